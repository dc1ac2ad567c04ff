// quellwick-x11 run as a program on a private X server, in a directory of
// its own, watched through its marker files and its window.

#include "caselabel.h"
#include "childprocess.h"
#include "lehmer.h"
#include "markerdirectory.h"
#include "markerwatch.h"
#include "xvfb.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The marker placed by the test or optimizer; the program's own marker is this name followed by
// digits.
const std::string shared = "__ContinueOptimization";
const std::string title = "Stop Optimization";
// Generous for a program with sanitizers on a loaded machine.
const auto startTimeout = 120s;
// The program's check interval as the tests assume it: the stop scenarios sleep past two of these,
// and the plain start must last at least one.
const auto checkPeriod = 500ms;

// Position relative to the root window, and size in pixels.
struct WindowGeometry
{
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
};

// An X client of our own to find and poke the button's window.
class XClient
{
public:
    explicit XClient(const std::string &display) : dpy(XOpenDisplay(display.c_str())) {}
    ~XClient()
    {
        if (dpy != nullptr)
            XCloseDisplay(dpy);
    }
    bool connected() const { return dpy != nullptr; }

    // The viewable top-level window with the title, if any.
    std::optional<Window> findWindow(const std::string &name)
    {
        // Only direct children of the root are searched. The first whose name equals name and
        // which is mapped and viewable is taken, and both the name and the child list are freed
        // with XFree.
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
            return found;
        for (unsigned i = 0; i < count && !found; ++i) {
            char *wmName = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(dpy, children[i], &wmName) && wmName != nullptr && name == wmName &&
                XGetWindowAttributes(dpy, children[i], &attributes) && attributes.map_state == IsViewable)
                found = children[i];
            if (wmName != nullptr)
                XFree(wmName);
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }

    // Returns the first entry of XQueryTree's child list, which Xlib gives in stacking order from
    // bottom to top. Gives nullopt when w has no children or the query fails.
    std::optional<Window> firstChild(Window w)
    {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        std::optional<Window> child;
        if (XQueryTree(dpy, w, &root, &parent, &children, &count) && count > 0)
            child = children[0];
        if (children != nullptr)
            XFree(children);
        return child;
    }

    // The size comes from XGetGeometry and the position from translating the window's origin into
    // root coordinates, so x and y are absolute even for nested windows.
    WindowGeometry geometry(Window w)
    {
        WindowGeometry g;
        Window root, child;
        int x, y;
        unsigned border, depth;
        XGetGeometry(dpy, w, &root, &x, &y, &g.width, &g.height, &border, &depth);
        XTranslateCoordinates(dpy, w, root, 0, 0, &g.x, &g.y, &child);
        return g;
    }

    // What a window manager sends when the user closes the window.
    void sendDeleteWindow(Window w)
    {
        // A WM_PROTOCOLS message carrying WM_DELETE_WINDOW in data.l[0]. With an empty event mask
        // XSendEvent delivers to the client that created w, and XFlush sends the request at once
        // instead of leaving it in Xlib's buffer.
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, w, False, NoEventMask, &event);
        XFlush(dpy);
    }

private:
    Display *dpy;
};

// Runs a helper command on the given display and returns what waitExit reports within ten seconds.
std::optional<int> runTool(const std::vector<std::string> &argv, const std::string &display)
{
    ChildProcess tool(argv, {".", display, false, {}, {}});
    return tool.waitExit(10s);
}

// A file outside the marker directory that takes what the program prints on standard error.
class ErrorCapture
{
public:
    // mkstemp only reserves a unique name here. The descriptor is closed at once and the path is
    // handed to the program, so text() later reads whatever it wrote. A failed mkstemp records a
    // test failure rather than throwing.
    ErrorCapture()
    {
        char templ[] = "/tmp/quellwick-stderrXXXXXX";
        const int fd = mkstemp(templ);
        EXPECT_GE(fd, 0);
        close(fd);
        file = templ;
    }
    // Removes the file when the fixture ends, so captures do not pile up in /tmp.
    ~ErrorCapture() { std::remove(file.c_str()); }
    const std::string &path() const { return file; }
    std::string text() const
    {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string file;
};

class QuellwickX11 : public testing::Test
{
protected:
    // An empty display name means the Xvfb member did not start, and every test needs it.
    void SetUp() override { ASSERT_FALSE(x.display().empty()) << "Xvfb did not start"; }

    // The start of the complaint printed when the shared marker is absent; tests look for it
    // inside the captured text rather than matching the text whole.
    std::string sharedMissingMessage() const
    {
        return "quellwick-x11: " + shared + " is not in " + dir.path() + ", so no optimization runs there to stop;";
    }

    // Bits for start(), combined with |, as in withSharedMarker | withoutDisplay.
    enum StartFlags { plain = 0, withSharedMarker = 1, directoryRemoved = 2, withoutDisplay = 4 };

    // The shared marker is made before launch, so the program's first look at the directory
    // already finds it. started is taken before the launch too, so the time measured to exit is
    // never shorter than the program's run.
    void start(int flags)
    {
        if (flags & withSharedMarker)
            dir.touch(shared);
        started = std::chrono::steady_clock::now();
        program.emplace(std::vector<std::string>{QUELLWICK_X11},
                        ChildProcess::Options{dir.path(), flags & withoutDisplay ? "" : x.display(),
                                              (flags & directoryRemoved) != 0, {}, errors.path()});
    }

    // The own marker once the program has made it.
    std::string awaitOwnMarker()
    {
        std::optional<std::string> own;
        // Polls the watch for the first file created other than shared; the empty string stands
        // for none seen in time.
        waitUntil([&] { return (own = watch.firstCreatedOtherThan(shared)).has_value(); }, startTimeout);
        return own.value_or("");
    }

    Window awaitWindow(XClient &client)
    {
        std::optional<Window> w;
        // The wait also ends once the program has exited, so a program that dies at start does not
        // hold the test for the whole timeout; None is returned then.
        waitUntil([&] { return (w = client.findWindow(title)).has_value() || !program->running(); }, startTimeout);
        return w.value_or(None);
    }

    Xvfb x;
    MarkerDirectory dir;
    ErrorCapture errors;
    MarkerWatch watch{dir.path()};
    std::optional<ChildProcess> program;
    std::chrono::steady_clock::time_point started;
};

TEST_F(QuellwickX11, withoutSharedMarkerMakesItsOwnAndEndsAtTheFirstCheck)
{
    start(plain);
    std::string own = awaitOwnMarker();
    ASSERT_FALSE(own.empty());
    std::smatch m;
    // The own marker must be the shared name plus one to ten digits, and its number must not
    // exceed 2147483646.
    ASSERT_TRUE(std::regex_match(own, m, std::regex("__ContinueOptimization([0-9]{1,10})")));
    EXPECT_LE(std::stoll(m[1]), 2147483646LL);

    EXPECT_EQ(program->waitExit(startTimeout), 0);
    // Nothing but the first check's timer ends the program, so it cannot end sooner however the machine is loaded.
    EXPECT_GE(std::chrono::steady_clock::now() - started, checkPeriod);
    ASSERT_TRUE(watch.first(own, false).has_value());
    // Having ended at the first check, the program has removed its own marker, leaving the
    // directory empty.
    EXPECT_TRUE(dir.files().empty());
    EXPECT_NE(errors.text().find(sharedMissingMessage()), std::string::npos) << errors.text();
}

enum class Action { OptimizerRemovesShared, UserDeletesOwn, ClickOk, CloseFromWindowManager };

// Why the button closed, when it closed by itself.
enum class Reason { Silent, SharedMissing, OwnGone };

// One stop scenario: the action that ends the wait, whether the shared marker should remain, and
// what the program should print on standard error.
struct Scenario
{
    std::string label;
    Action action;
    bool sharedLeft;
    Reason said;
};

class QuellwickX11Stop : public QuellwickX11, public testing::WithParamInterface<Scenario>
{
};

TEST_P(QuellwickX11Stop, waitsWhileBothMarkersExistThenEndsAsTheEventSays)
{
    start(withSharedMarker);
    XClient client(x.display());
    ASSERT_TRUE(client.connected());
    std::string own = awaitOwnMarker();
    ASSERT_FALSE(own.empty());
    Window window = awaitWindow(client);
    ASSERT_NE(window, static_cast<Window>(None));

    // Two checks pass while both markers are there.
    std::this_thread::sleep_for(1200ms);
    // The program still running with both markers present shows that it keeps waiting while both
    // exist.
    ASSERT_TRUE(program->running());
    ASSERT_EQ(dir.files(), (std::set<std::string>{shared, own}));

    switch (GetParam().action) {
    case Action::OptimizerRemovesShared:
        std::remove(shared.c_str());
        break;
    case Action::UserDeletesOwn:
        std::remove(own.c_str());
        break;
    case Action::ClickOk: {
        // The button is the first child of the first child of the top-level window; xdotool clicks
        // mouse button 1 four pixels inside it.
        std::optional<Window> form = client.firstChild(window);
        ASSERT_TRUE(form);
        std::optional<Window> ok = client.firstChild(*form);
        ASSERT_TRUE(ok);
        EXPECT_EQ(runTool({"/usr/bin/xdotool", "mousemove", "--window", std::to_string(*ok), "4", "4",
                           "click", "1"}, x.display()), 0);
        break;
    }
    case Action::CloseFromWindowManager:
        client.sendDeleteWindow(window);
        break;
    }

    EXPECT_EQ(program->waitExit(startTimeout), 0);
    // Per the table below, only the user deleting the own marker leaves the shared one. After the
    // optimizer's removal, an OK click or a window manager close, the directory must end empty.
    std::set<std::string> left;
    if (GetParam().sharedLeft)
        left.insert(shared);
    EXPECT_EQ(dir.files(), left);
    switch (GetParam().said) {
    case Reason::Silent:
        EXPECT_EQ(errors.text(), "");
        break;
    case Reason::SharedMissing:
        EXPECT_NE(errors.text().find(sharedMissingMessage()), std::string::npos) << errors.text();
        break;
    case Reason::OwnGone:
        EXPECT_NE(errors.text().find("quellwick-x11: its own marker " + own + " is gone;"), std::string::npos)
            << errors.text();
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(QuellwickX11, QuellwickX11Stop, testing::Values(
    Scenario{"optimizerRemovesSharedMarker", Action::OptimizerRemovesShared, false, Reason::SharedMissing},
    Scenario{"userDeletesOwnMarker", Action::UserDeletesOwn, true, Reason::OwnGone},
    Scenario{"okClicked", Action::ClickOk, false, Reason::Silent},
    Scenario{"closedThroughWindowManager", Action::CloseFromWindowManager, false, Reason::Silent}), CaseLabel());

// The uptime given to the fixed-uptime build and the seed its marker must come from. In the table
// the seed is the uptime halved by integer division, 7201 giving 3600, while -1 and 1 both give 1.
struct UptimeCase
{
    std::string label;
    long uptime;
    long seed;
};

class QuellwickX11Uptime : public QuellwickX11, public testing::WithParamInterface<UptimeCase>
{
};

TEST_P(QuellwickX11Uptime, namesItsMarkerFromHalfTheUptime)
{
    // A separate build that takes its uptime from FIXED_UPTIME, run without a shared marker so
    // that it ends at its first check.
    ChildProcess fixed({QUELLWICK_X11_FIXED_UPTIME},
                       {dir.path(), x.display(), false, {{"FIXED_UPTIME", std::to_string(GetParam().uptime)}}, {}});
    EXPECT_EQ(fixed.waitExit(startTimeout), 0);
    // The marker must be named after the first draw from the seed, a one-step advance of the
    // reference.
    EXPECT_EQ(watch.firstCreatedOtherThan(shared), ownMarker(lehmer::advance(GetParam().seed, 1)));
    EXPECT_TRUE(dir.files().empty());
}

INSTANTIATE_TEST_SUITE_P(QuellwickX11, QuellwickX11Uptime, testing::Values(
    UptimeCase{"sysinfoFailed", -1, 1},
    UptimeCase{"justStarted", 1, 1},
    UptimeCase{"twoHoursUp", 7201, 3600},
    UptimeCase{"sixYearsUp", 200000000, 100000000}), CaseLabel());

TEST_F(QuellwickX11, showsItsTitledWindowAt1x1Sized180x25)
{
    start(withSharedMarker);
    XClient client(x.display());
    ASSERT_TRUE(client.connected());
    Window window = awaitWindow(client);
    ASSERT_NE(window, static_cast<Window>(None));
    WindowGeometry g;
    // The window can be mapped before it reaches its final place and size, so the geometry is
    // polled for up to five seconds. The exact checks then report whatever was last seen.
    waitUntil([&] {
        g = client.geometry(window);
        return g.width == 180 && g.height == 25 && g.x == 1 && g.y == 1;
    }, 5s);
    EXPECT_EQ(g.width, 180u);
    EXPECT_EQ(g.height, 25u);
    EXPECT_EQ(g.x, 1);
    EXPECT_EQ(g.y, 1);
}

TEST_F(QuellwickX11, endsNormallyWhenItsMarkerCannotBeCreatedAndSaysWhy)
{
    // With the marker directory gone, creating the marker fails with ENOENT. The program must
    // still print why and exit with status 0.
    start(directoryRemoved);
    EXPECT_EQ(program->waitExit(startTimeout), 0);
    EXPECT_TRUE(std::regex_search(errors.text(), std::regex("quellwick-x11: cannot create __ContinueOptimization[0-9]+: "
                                                            "No such file or directory\n")))
        << errors.text();
}

TEST_F(QuellwickX11, removesItsMarkerAndEndsNormallyWhenTheDisplayGoesAway)
{
    start(withSharedMarker);
    std::string own = awaitOwnMarker();
    {
        XClient client(x.display());
        ASSERT_TRUE(client.connected());
        ASSERT_NE(awaitWindow(client), static_cast<Window>(None));
    }
    x.stop();
    EXPECT_EQ(program->waitExit(startTimeout), 0);
    // The program removes only its own marker, leaving the shared one in place.
    EXPECT_EQ(dir.files(), std::set<std::string>{shared});
    EXPECT_NE(errors.text().find("quellwick-x11: lost the connection to the display; closing\n"), std::string::npos)
        << errors.text();
}

TEST_F(QuellwickX11, withoutDisplayRemovesItsMarkerAndEndsNormally)
{
    // An empty display name makes opening the display fail. The program still creates its marker
    // first and removes it before exiting with 0.
    start(withSharedMarker | withoutDisplay);
    EXPECT_EQ(program->waitExit(startTimeout), 0);
    EXPECT_TRUE(watch.firstCreatedOtherThan(shared).has_value());
    EXPECT_EQ(dir.files(), std::set<std::string>{shared});
    EXPECT_NE(errors.text().find("quellwick-x11: Can't open display: \n"), std::string::npos) << errors.text();
}

}
