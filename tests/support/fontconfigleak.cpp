// Fontconfig keeps its configuration blocks until FcFini, which Qt never
// calls; the first text a test draws loads it.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
