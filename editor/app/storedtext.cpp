#include "storedtext.h"

#include <QLineEdit>

#include <algorithm>
#include <climits>

namespace {

// Room to type beyond the stored text: as much as an empty field takes.
constexpr qint64 typingRoom = 32767;

} // namespace

void StoredText::showIn(QLineEdit *field, const QString &text)
{
    const qint64 limit = std::min<qint64>(INT_MAX, text.size() + typingRoom);
    field->setMaxLength(std::max(field->maxLength(), int(limit)));
    field->setText(text);
    stored = text;
    shown = field->text();
}

QString StoredText::takeFrom(const QLineEdit *field) const
{
    const QString current = field->text();
    return current == shown ? stored : current;
}
