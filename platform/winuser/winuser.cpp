/*
 * Answers GetUserNameW from the password entry of the effective user, converting the name to wide
 * characters in the current locale: one pass measures and a second writes.
 */
#include "winuser.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <cwchar>
#include <vector>

namespace {

constexpr std::size_t passwordBufferFallbackSize = 16384;

// The login name of the effective user, or an empty string.
std::vector<char> effectiveUserName()
{
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may return -1 when there is no limit; the buffer then takes 16384 bytes.
    std::vector<char> storage(suggested > 0 ? std::size_t(suggested) : passwordBufferFallbackSize);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, storage.data(), storage.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    const char *name = found->pw_name;
    return std::vector<char>(name, name + std::strlen(name) + 1);
}

} // namespace

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size)
{
    if (!size)
        return 0;
    const std::vector<char> name = effectiveUserName();
    if (name.size() <= 1)
        return 0;
    const char *source = name.data();
    std::mbstate_t state{};
    const std::size_t length = std::mbsrtowcs(nullptr, &source, 0, &state);
    if (length == std::size_t(-1))
        return 0;
    // Counts the terminator: the name "ada" needs 4, so a size of 3 comes back as 4 with failure.
    const DWORD needed = DWORD(length + 1);
    if (!buffer || *size < needed) {
        *size = needed;
        return 0;
    }
    source = name.data();
    state = std::mbstate_t{};
    std::mbsrtowcs(buffer, &source, length + 1, &state);
    *size = needed;
    return 1;
}
