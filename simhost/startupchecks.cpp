/*
 * Answers two start-up questions from the command line and the environment alone, before the
 * toolkit is created: whether help was asked for, and whether the window's platform could reach a
 * display. displayAvailable takes the platform list from "-platform", else QT_QPA_PLATFORM, else
 * the X11 default, and succeeds as soon as one entry passes platformWorks. An environment variable
 * counts only when it is set and not empty.
 */
#include "startupchecks.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char defaultPlatform[] = "xcb";

// An empty value counts as unset, so DISPLAY="" does not make X11 look available.
bool environmentSet(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

// The value of the last "-option VALUE" pair; the toolkit takes "--option" alike.
const char *optionValue(int argc, char **argv, const char *option)
{
    const char *value = nullptr;
    // Stopping at argc-2 ignores a last option that has no value: "prog -display" yields null.
    // Later pairs overwrite earlier ones, and "--platform" matches "-platform" because one leading
    // dash is dropped.
    for (int i = 1; i + 1 < argc; ++i) {
        const char *name = std::strncmp(argv[i], "--", 2) == 0 ? argv[i] + 1 : argv[i];
        if (std::strcmp(name, option) == 0)
            value = argv[i + 1];
    }
    return value;
}

// The name arrives with its ":options" removed. Any name that starts with "wayland", such as
// "wayland-egl", needs WAYLAND_DISPLAY, and any name other than X11 or Wayland, such as
// "offscreen", counts as working.
bool platformWorks(const std::string &name, bool x11Display)
{
    if (name == "xcb")
        return x11Display;
    if (name.rfind("wayland", 0) == 0)
        return environmentSet("WAYLAND_DISPLAY");
    return true;
}

} // namespace

bool asksForHelp(int argc, char **argv)
{
    // Only an exact "--help" counts; "-help" and "-h" do not.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0)
            return true;
    }
    return false;
}

const char *usageText()
{
    return "Usage: corvane [-i | -l | -t] [run options] [Qt options]\n"
           "Runs the sample model through the simulator runtime.\n"
           "\n"
           "  -i, -l, -t    run the model once without a window; the exit code is 1 when\n"
           "                the run succeeded, 0 when it failed\n"
           "  -result FILE  write the run's time and states to FILE\n"
           "  -stop T       end the run at simulation time T\n"
           "  --help        print this text\n"
           "\n"
           "Without -i, -l or -t the control window opens (it needs a display) and the run\n"
           "starts at once; closing the window before the run ends exits with 255.\n"
           "\n"
           "Environment (only whether a variable is set counts):\n"
           "  CORVANEGUI       the window waits, paused, until Play is pressed\n"
           "  CORVANEREALTIME  the Realtime box starts enabled: the run is paced to the wall\n"
           "                   clock, slowed by the slowdown factor\n"
           "  CORVANENODDE     no DDE service \"corvane\"\n"
           "  CORVANELOGDDE    log the DDE traffic to ddelog.txt from the start\n";
}

bool displayAvailable(int argc, char **argv)
{
    // A "-display" pair counts whatever its value is, even an empty one.
    const bool x11Display = environmentSet("DISPLAY") || optionValue(argc, argv, "-display");
    const char *named = optionValue(argc, argv, "-platform");
    // A "-platform" option on the command line wins over the environment.
    if (!named && environmentSet("QT_QPA_PLATFORM"))
        named = std::getenv("QT_QPA_PLATFORM");
    const std::string platforms = named ? named : defaultPlatform;
    std::size_t start = 0;
    // Example: "wayland;xcb:opt" without WAYLAND_DISPLAY fails on "wayland", then checks "xcb"
    // against x11Display. A trailing ';' leaves an empty entry, which is skipped, and after the
    // last entry start becomes size+1, which ends the loop. An empty "-platform" value returns
    // false.
    while (start <= platforms.size()) {
        std::size_t end = platforms.find(';', start);
        if (end == std::string::npos)
            end = platforms.size();
        const std::string entry = platforms.substr(start, end - start);
        if (!entry.empty() && platformWorks(entry.substr(0, entry.find(':')), x11Display))
            return true;
        start = end + 1;
    }
    return false;
}
