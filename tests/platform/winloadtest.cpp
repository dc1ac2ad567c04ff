/*
 * Checks LoadLibraryA, GetProcAddress and FreeLibrary from winload.h. Loading the model library by
 * its Windows name, with either case of extension, must resolve CorvaneModelFunctions to the same
 * table the test links against. Missing names, null arguments and missing exports must fail.
 */
#include "corvanemodel.h"
#include "winload.h"

#include <gtest/gtest.h>

namespace {

using ModelFunctionsProc = void **(*)();

TEST(WinLoad, LoadsTheModelLibraryByItsWindowsNameAsTheLinkedModule)
{
    // Both spellings of the extension must load the same library.
    for (const char *name : {"corvane.dll", "corvane.DLL"}) {
        SCOPED_TRACE(name);
        HMODULE library = LoadLibraryA(name);
        ASSERT_NE(library, nullptr);
        const auto functions = reinterpret_cast<ModelFunctionsProc>(GetProcAddress(library, "CorvaneModelFunctions"));
        ASSERT_NE(functions, nullptr);
        // Loading by name only adds a reference to the module already linked.
        EXPECT_EQ(functions(), CorvaneModelFunctions());
        // Each load is paired with a free, which must succeed.
        EXPECT_TRUE(FreeLibrary(library));
    }
}

TEST(WinLoad, ReportsMissingLibrariesAndExports)
{
    EXPECT_EQ(LoadLibraryA("nosuchmodel.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    HMODULE library = LoadLibraryA("corvane.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(GetProcAddress(library, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "CorvaneModelFunctions"), nullptr);
    EXPECT_TRUE(FreeLibrary(library));
    // Freeing a null module fails.
    EXPECT_FALSE(FreeLibrary(nullptr));
}

} // namespace
