/*
 * Builds and checks the TCP frames described in frame.h. The writers return -1 instead of a
 * cut-short frame. frameSize and checkFrame judge received bytes. splitFields then cuts the
 * checked text into tokens in place.
 */
#include "frame.h"

#include "protocol.h"

#include <cstdio>
#include <cstring>

static const char CLOSING[] = "#$#";
static const size_t CLOSING_LENGTH = sizeof(CLOSING) - 1;
static const int MAX_LENGTH_DIGITS = 4;  // MAX_MESSAGE has four digits

int wrapBody(char *out, size_t size, const char *body)
{
    size_t length = strlen(body);
    int written;

    written = snprintf(out, size, "#%zu%s", length, body);
    // snprintf returns the length it needed, so a value of size or more means the frame did not
    // fit.
    if (written < 0 || (size_t)written >= size)
        return -1;
    return written;
}

int encodeFrame(char *out, size_t size, const char *const fields[], int count)
{
    char body[MAX_MESSAGE + 1];
    size_t used = 0;
    int written;
    int i;

    for (i = 0; i < count; i++) {
        // Each field gets a leading '#'. For example, fields S, 3 and tok give the body
        // "#S#3#tok#$#", and wrapBody turns it into "#11#S#3#tok#$#".
        written = snprintf(body + used, sizeof(body) - used, "#%s", fields[i]);
        if (written < 0 || (size_t)written >= sizeof(body) - used)
            return -1;
        used += (size_t)written;
    }
    written = snprintf(body + used, sizeof(body) - used, "%s", CLOSING);
    if (written < 0 || (size_t)written >= sizeof(body) - used)
        return -1;
    return wrapBody(out, size, body);
}

int frameSize(const char *bytes, size_t have)
{
    size_t digits = 0;
    size_t total;
    size_t i;

    if (have == 0)
        return 0;
    if (bytes[0] != '#')
        return -1;
    for (i = 1; i < have && bytes[i] >= '0' && bytes[i] <= '9'; i++)
        digits++;
    if (digits > (size_t)MAX_LENGTH_DIGITS)
        return -1;
    if (i == have)
        return 0;
    if (digits == 0 || bytes[i] != '#')
        return -1;
    total = 0;
    for (i = 1; i <= digits; i++)
        total = total * 10 + (size_t)(bytes[i] - '0');
    if (total < CLOSING_LENGTH)
        return -1;
    // Adds the leading '#' and the digits, so "#11#..." gives 11 + 1 + 2 = 14 bytes.
    total += 1 + digits;
    if (total > (size_t)MAX_MESSAGE)
        return -1;
    return (int)total;
}

int checkFrame(const char *bytes, size_t length)
{
    // A buffer holding more or fewer bytes than its header announces fails here.
    if (frameSize(bytes, length) != (int)length)
        return -1;
    if (memchr(bytes, '\0', length) != NULL)
        return -1;
    if (memcmp(bytes + length - CLOSING_LENGTH, CLOSING, CLOSING_LENGTH) != 0)
        return -1;
    return 0;
}

int splitFields(char *text, char *tokens[], int max)
{
    size_t length = strlen(text);
    int count = 0;
    char *p;

    if (length >= CLOSING_LENGTH && strcmp(text + length - CLOSING_LENGTH, CLOSING) == 0)
        text[length - CLOSING_LENGTH + 1] = '\0';
    p = text;
    while (count < max) {
        while (*p == '#')
            p++;
        if (*p == '\0')
            break;
        tokens[count++] = p;
        p = strchr(p, '#');
        if (p == NULL)
            break;
        *p++ = '\0';
    }
    return count;
}
