#pragma once

#include <QString>

// Text from files that may hold Latin-1 where UTF-8 is expected: such bytes
// are rarely valid UTF-8, so an invalid sequence means Latin-1.
QString fromUtf8OrLatin1(const char *bytes, int size);
// The same for a NUL-terminated text.
QString fromUtf8OrLatin1(const char *text);
