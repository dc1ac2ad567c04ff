/*
 * Runs the model from its library for a single run. runModel copies the argument pointers into a
 * null-terminated array, loads the library, runs it and frees it again. runLoadedModel fetches the
 * exported function table, puts the optional has-updates callback into it and calls the model's
 * main.
 */
#include "modelrunner.h"

#include "corvanemodel.h"
#include "kwdll.h"
#include "winload.h"

#include <new>

namespace {

const char modelLibraryName[] = "corvane.dll";
const char modelFunctionsExport[] = "CorvaneModelFunctions";
// Slot of the function table that receives the has-updates callback.
constexpr int hasUpdatesEntry = 7;

using ModelFunctionsProc = void **(*)();

bool runLoadedModel(HMODULE library, int argc, char **arguments, HasUpdatesCallback hasUpdates)
{
    const auto modelFunctions = reinterpret_cast<ModelFunctionsProc>(GetProcAddress(library, modelFunctionsExport));
    if (!modelFunctions)
        return false;
    void **table = modelFunctions();
    if (!table)
        return false;
    // Without a callback the table's own entry is left as it is.
    if (hasUpdates)
        table[hasUpdatesEntry] = reinterpret_cast<void *>(hasUpdates);
    // Only a main result of zero counts as success.
    return corvaneMainModel(argc, arguments, table) == 0;
}

} // namespace

bool runModel(int argc, char **argv, HasUpdatesCallback hasUpdates)
{
    if (argc < 0)
        return false;
    // One extra slot holds the terminating null pointer.
    char **arguments = new (std::nothrow) char *[std::size_t(argc) + 1];
    if (!arguments)
        return false;
    for (int i = 0; i < argc; ++i)
        arguments[i] = argv[i];
    arguments[argc] = nullptr;
    bool succeeded = false;
    if (HMODULE library = LoadLibraryA(modelLibraryName)) {
        succeeded = runLoadedModel(library, argc, arguments, hasUpdates);
        FreeLibrary(library);
    }
    delete[] arguments;
    return succeeded;
}
