#pragma once

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QString>
#include <QTest>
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

// A text longer than a line edit holds by default (32767 characters), whose
// every part differs, so that a cut anywhere shows.
inline QString longText(int length)
{
    QString text;
    text.reserve(length);
    for (int i = 0; text.size() < length; ++i)
        text += QString::number(i) + QLatin1Char(' ');
    text.truncate(length);
    return text;
}

// Types `keys` at the end of the field, as the user would.
inline void typeAtEnd(QLineEdit *field, const QString &keys)
{
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, keys);
}

// Pastes `text` into the field with the paste key, as the user would.
inline void pasteInto(QLineEdit *field, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keySequence(field, QKeySequence::Paste);
}
