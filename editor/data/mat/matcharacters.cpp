/*
 * Converts between QString and the character data matio reads and writes, choosing the encoding by
 * the data type read or the file version written.
 */
#include "matcharacters.h"

#include "utf8orlatin1.h"

#include <QVector>

#include <limits>

bool decodeMatCharacters(const matvar_t *variable, QString &text)
{
    const char *bytes = static_cast<const char *>(variable->data);
    // Sizes beyond int are refused, since the Qt decoders take an int length.
    if (!bytes || variable->nbytes > size_t(std::numeric_limits<int>::max()))
        return false;
    const int size = int(variable->nbytes);
    switch (variable->data_type) {
    case MAT_T_UTF8:
        text = fromUtf8OrLatin1(bytes, size);
        return true;
    case MAT_T_UINT8:
    case MAT_T_INT8:
        text = QString::fromLatin1(bytes, size);
        return true;
    case MAT_T_UINT16:
    case MAT_T_UTF16:
        // Sizes count bytes, so they are halved for 16-bit units and quartered for 32-bit ones; a
        // trailing partial unit is dropped.
        text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes), size / 2);
        return true;
    case MAT_T_UTF32:
        text = QString::fromUcs4(reinterpret_cast<const char32_t *>(bytes), size / 4);
        return true;
    default:
        return false;
    }
}

MatCharacters encodeMatCharacters(const QString &text, int version)
{
    switch (version) {
    case MAT_FT_MAT4:
        // MAT 4 knows bytes only.
        return {MAT_T_UINT8, size_t(text.toLatin1().size()), text.toLatin1()};
    case MAT_FT_MAT73: {
        // The UTF-16 units are copied as they lie in memory, two bytes each, and the length counts
        // units.
        QByteArray units(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        return {MAT_T_UINT16, size_t(text.size()), units};
    }
    default:
        // The extent counts characters, the data holds their UTF-8 bytes.
        return {MAT_T_UTF8, size_t(text.toUcs4().size()), text.toUtf8()};
    }
}
