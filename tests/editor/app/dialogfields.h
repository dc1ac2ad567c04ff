#pragma once

#include <QByteArray>
#include <QWidget>
#include <QtGlobal>

// The widget a dialog's form names; a missing name stops the test program,
// since every later step would only test a null pointer.
template <class Widget>
Widget *field(const QWidget &dialog, const char *objectName)
{
    auto *widget = dialog.findChild<Widget *>(QString::fromLatin1(objectName));
    if (!widget)
        qFatal("no %s named %s", Widget::staticMetaObject.className(), objectName);
    return widget;
}

// Whether the window flags are those of a fixed-size dialog without a help button.
inline bool hasFixedFrame(const QWidget &dialog)
{
    const Qt::WindowFlags flags = dialog.windowFlags();
    return !(flags & Qt::WindowContextHelpButtonHint) && (flags & Qt::MSWindowsFixedSizeDialogHint);
}
