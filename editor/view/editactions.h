#pragma once

class QAction;
class QObject;

// The six shared Edit-menu actions of one window and the view that last took
// them over. The window owns the actions; the record lives as long as it.
struct EditActions
{
    QObject *owner = nullptr;
    QAction *duplicateAction = nullptr;
    QAction *deleteAction = nullptr;
    QAction *copyAction = nullptr;
    QAction *copyWithScalesAction = nullptr;
    QAction *pasteAction = nullptr;
    QAction *pasteWithScalesAction = nullptr;

    // Disables every action and cuts every connection it sends on, whoever
    // made it, so that the next owner starts from a clean state.
    void release();
};
