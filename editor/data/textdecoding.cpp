/*
 * Decodes bytes as UTF-8 when they form valid UTF-8 throughout, and as Latin-1 otherwise.
 */
#include "textdecoding.h"

#include <QTextCodec>

#include <cstring>

QString decodeUtf8OrLatin1(const char *bytes, int size)
{
    for (int i = 0; i < size; ++i) {
        // Only a byte of 0x80 or above reads differently in UTF-8 and in Latin-1, so ASCII text
        // takes the plain path.
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
            QTextCodec::ConverterState state;
            const QString text = QTextCodec::codecForMib(106)->toUnicode(bytes, size, &state);
            // remainingChars counts a sequence cut off at the end of the bytes.
            if (state.invalidChars == 0 && state.remainingChars == 0)
                return text;
            return QString::fromLatin1(bytes, size);
        }
    }
    return QString::fromLatin1(bytes, size);
}

QString decodeUtf8OrLatin1(const char *text)
{
    return decodeUtf8OrLatin1(text, int(std::strlen(text)));
}
