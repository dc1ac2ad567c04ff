/*
 * Checks GetUserNameW from winuser.h against the login name of the effective user, as the password
 * database gives it. It also checks that the reported size counts the terminator, and that a
 * buffer too small is refused.
 */
#include "winuser.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <string>

namespace {

std::wstring loginNameOfThisProcess()
{
    const passwd *entry = getpwuid(geteuid());
    if (!entry)
        return {};
    const std::string name = entry->pw_name;
    // Copies each byte into one wide character.
    return std::wstring(name.begin(), name.end());
}

TEST(GetUserName, NamesTheEffectiveUserWithTheTerminatorCounted)
{
    const std::wstring expected = loginNameOfThisProcess();
    ASSERT_FALSE(expected.empty());
    WCHAR buffer[257];
    DWORD size = 257;
    ASSERT_TRUE(GetUserNameW(buffer, &size));
    EXPECT_EQ(std::wstring(buffer), expected);
    EXPECT_EQ(size, DWORD(expected.size() + 1));
}

TEST(GetUserName, TooSmallABufferFailsUntouchedAndSaysHowMuchIsNeeded)
{
    const std::wstring expected = loginNameOfThisProcess();
    ASSERT_FALSE(expected.empty());
    WCHAR buffer[2] = {L'x', L'y'};
    // The size covers the name but not its terminator. The call must fail, leave the buffer alone
    // and report the name length plus one.
    DWORD size = DWORD(expected.size());
    EXPECT_FALSE(GetUserNameW(buffer, &size));
    EXPECT_EQ(size, DWORD(expected.size() + 1));
    EXPECT_EQ(buffer[0], L'x');
    EXPECT_FALSE(GetUserNameW(buffer, nullptr));
}

} // namespace
