/*
 * Decodes bytes as UTF-8 when every sequence is valid and complete, and otherwise takes them as
 * Latin-1.
 */
#include "utf8orlatin1.h"

#include <QTextCodec>

#include <algorithm>
#include <cstring>

QString fromUtf8OrLatin1(const char *bytes, int size)
{
    // Plain ASCII, as nearly every name is, needs no decoder.
    if (std::all_of(bytes, bytes + size, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(bytes, size);
    // Invalid sequences become nulls, not replacement characters, but the text is dropped anyway
    // whenever any sequence is invalid.
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    const QString text = QTextCodec::codecForMib(106)->toUnicode(bytes, size, &state);
    // "caf\xC3" ends inside a sequence, so remainingChars is 1 and it reads as Latin-1 "cafÃ".
    return state.invalidChars == 0 && state.remainingChars == 0 ? text : QString::fromLatin1(bytes, size);
}

QString fromUtf8OrLatin1(const char *text)
{
    return fromUtf8OrLatin1(text, int(std::strlen(text)));
}
