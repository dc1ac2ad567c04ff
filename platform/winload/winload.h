#pragma once

// Dynamic loading of a module by name, with the call shapes of the Windows
// loader that the host was written against, on top of dlopen.

using HMODULE = void *;
using FARPROC = void (*)();
using BOOL = int;

// "name.dll" without a directory names the shared object "libname.so", so the
// host can keep the Windows module names; any other name goes to dlopen as is.
HMODULE LoadLibraryA(const char *fileName);
FARPROC GetProcAddress(HMODULE module, const char *procName);
BOOL FreeLibrary(HMODULE module);
