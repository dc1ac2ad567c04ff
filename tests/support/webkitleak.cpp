// Qt's offscreen platform leaks its screen objects when the application object
// is destroyed, and WebKit never frees the process-wide caches that its first
// page fills; full stacks let the suppressions see where the blocks come from.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:libQt5WebKit.so\n";
}
