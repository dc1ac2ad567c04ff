// Qt's offscreen platform plugin leaks its screen objects when the
// application object is destroyed; full stacks let the suppression see that
// the blocks come from the plugin.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}
