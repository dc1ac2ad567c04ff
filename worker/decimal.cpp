/*
 * Parses a whole decimal text with strtol, rejecting empty text, trailing characters, overflow
 * (errno set) and values outside [min, max].
 */
#include "decimal.h"

#include <cerrno>
#include <cstdlib>

int parseDecimal(const char *text, long min, long max, long *value)
{
    char *end;
    long number;

    if (*text == '\0')
        return -1;
    errno = 0;
    number = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || number < min || number > max)
        return -1;
    *value = number;
    return 0;
}
