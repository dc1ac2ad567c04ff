/*
 * Hands the shared actions back: each non-null action is disabled and loses every connection it
 * sends on.
 */
#include "editactions.h"

#include <QAction>

void EditActions::release()
{
    for (QAction *action : {duplicateAction, deleteAction, copyAction, copyWithScalesAction, pasteAction,
                            pasteWithScalesAction}) {
        if (!action)
            continue;
        action->setEnabled(false);
        QObject::disconnect(action, nullptr, nullptr, nullptr);
    }
}
