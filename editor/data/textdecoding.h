#pragma once

#include <QString>

// Names and texts in files are UTF-8; older files hold Latin-1, whose text
// beyond ASCII almost never forms valid UTF-8, so bytes that do not decode
// as UTF-8 are taken as Latin-1.
QString decodeUtf8OrLatin1(const char *bytes, int size);
QString decodeUtf8OrLatin1(const char *text);
