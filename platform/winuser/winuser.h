#pragma once

#include <cstdint>

// The Windows call that names the user of the calling process, with the call
// shape the editor was written against, answered from the password database.

using BOOL = int;
using DWORD = std::uint32_t;
using WCHAR = wchar_t;
using LPWSTR = WCHAR *;
using LPDWORD = DWORD *;

// On entry `size` holds the room of `buffer` in characters. On success the
// name and a terminating zero are in `buffer` and `size` counts both. When the
// room is too small, `size` gets the room needed and the call fails; it also
// fails when the user has no name or the name cannot be decoded in the
// current locale.
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
