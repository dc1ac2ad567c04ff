/*
 * Maps the Windows loader calls onto dlopen, dlsym and dlclose, renaming bare .dll module names to
 * their shared-object form.
 */
#include "winload.h"

#include <dlfcn.h>

#include <string>

namespace {

std::string sharedObjectName(const std::string &fileName)
{
    static const std::string windowsSuffix = ".dll";
    // "Corvane.DLL" compares its lowered suffix and becomes "libCorvane.so", keeping the stem's
    // case; "dir/a.dll" and a bare ".dll" pass unchanged.
    if (fileName.find('/') != std::string::npos || fileName.size() <= windowsSuffix.size())
        return fileName;
    const std::size_t stemLength = fileName.size() - windowsSuffix.size();
    std::string suffix = fileName.substr(stemLength);
    for (char &c : suffix)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (suffix != windowsSuffix)
        return fileName;
    return "lib" + fileName.substr(0, stemLength) + ".so";
}

} // namespace

HMODULE LoadLibraryA(const char *fileName)
{
    if (!fileName)
        return nullptr;
    // RTLD_NOW resolves every symbol at load, so a missing one fails here instead of at its first
    // call.
    return dlopen(sharedObjectName(fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, const char *procName)
{
    if (!module || !procName)
        return nullptr;
    return reinterpret_cast<FARPROC>(dlsym(module, procName));
}

BOOL FreeLibrary(HMODULE module)
{
    return module && dlclose(module) == 0;
}
