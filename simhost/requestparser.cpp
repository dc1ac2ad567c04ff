/*
 * Parses the request texts the runtime hands to the host into time-scale, real-time and set parts.
 * parseRequest walks the ';'-separated parts and tries the three forms at the start of each one.
 * The small readers advance a shared character pointer and report whether they matched, so a form
 * fails as soon as one of its pieces is missing. Numbers are read in the C locale; names and
 * values are read as runs of non-space characters.
 */
#include "requestparser.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

const char *skipSpace(const char *p)
{
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// A floating-point number after optional white space, as scanf's %lg reads it,
// always with a decimal point whatever the user's locale.
bool readNumber(const char *&p, double &number)
{
    // Created on the first call and reused by every later one.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char *end = nullptr;
    errno = 0;
    number = strtod_l(p, &end, cLocale);
    // Refuses text with no number, an overflow reported through ERANGE, and the infinities and NaN
    // that strtod also accepts.
    if (end == p || errno == ERANGE || !std::isfinite(number))
        return false;
    p = end;
    return true;
}

// Unsigned decimal digits after optional white space, refused beyond 32 bits.
bool readTag(const char *&p, std::uint32_t &tag)
{
    p = skipSpace(p);
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    std::uint64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + std::uint64_t(*p - '0');
        // Checked after each digit, so the 64-bit sum can never wrap: 4294967295 passes, and
        // 4294967296 is refused at its last digit.
        if (value > UINT32_MAX)
            return false;
    }
    tag = std::uint32_t(value);
    return true;
}

// A run of non-space characters after optional white space.
bool readWord(const char *&p, QByteArray &word)
{
    p = skipSpace(p);
    const char *start = p;
    while (*p && !std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    word = QByteArray(start, int(p - start));
    return p != start;
}

bool readAssignment(const char *p, const char *key, double &number)
{
    const std::size_t length = std::strlen(key);
    if (std::strncmp(p, key, length) != 0)
        return false;
    p += length;
    return readNumber(p, number);
}

bool readSet(const char *p, RequestPart &part)
{
    if (std::strncmp(p, "set", 3) != 0)
        return false;
    p += 3;
    // The tag must be followed at once by 'l': "set 12l x 3" matches, but "set 12 l x 3" does not.
    if (!readTag(p, part.tag) || *p != 'l')
        return false;
    ++p;
    if (!readWord(p, part.name) || !readWord(p, part.value))
        return false;
    // Overlong names and values still match, so they can be reported; fits marks them for refusal.
    part.fits = part.name.size() <= maxRequestNameLength && part.value.size() <= maxRequestValueLength;
    return true;
}

} // namespace

ParsedRequest parseRequest(const char *text)
{
    ParsedRequest parsed;
    if (!text)
        return parsed;
    for (const char *part = text;;) {
        RequestPart found{RequestPart::TimeScale, 0, 0, {}, {}, true};
        // Keys are compared from the part's first character, so a space after a ';' keeps that
        // part from matching.
        if (readAssignment(part, "tscale_=", found.number)) {
            parsed.parts.append(found);
        } else if (readAssignment(part, "realtime_=", found.number)) {
            found.kind = RequestPart::Realtime;
            parsed.parts.append(found);
        } else if (readSet(part, found)) {
            found.kind = RequestPart::Set;
            parsed.parts.append(found);
            parsed.setRequest = true;
        }
        const char *separator = std::strchr(part, ';');
        if (!separator)
            break;
        // Any ';' raises the request flag, even when no part matched.
        parsed.setRequest = true;
        part = separator + 1;
    }
    return parsed;
}
