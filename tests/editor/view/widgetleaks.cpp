// Font lookup through fontconfig keeps caches that it never frees, and Qt's
// offscreen plugin leaks its screens; neither is ours to fix.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libqoffscreen.so\n";
}
