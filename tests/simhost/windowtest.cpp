/*
 * Runs the program's start-up in this process and drives the shown control window through a timer.
 * The timer is installed as a Qt pre-routine, so it exists from the moment the application object
 * does. Each tick either dismisses a modal message box and records its text, or runs the current
 * step against the visible MainWindow. It moves on only when that step returns true. The fixture
 * prepares a temporary working and runtime directory and clears the program's switches, and each
 * case sets its own switches and steps. start() then checks the result, that the time limit was
 * not hit and that every step ran.
 */
#include "kwdll.h"
#include "mainwindow.h"
#include "simserver.h"
#include "simulation.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegExp>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// Runs the program's start-up in this process, with a driver that acts on
// the control window from the GUI thread. Each case needs a process of its
// own, as ctest gives it: the run controller lives once per process.
namespace {

using Clock = std::chrono::steady_clock;
using Step = std::function<bool(MainWindow &)>;

// The driver's tick in milliseconds; each step is tried at most once per tick.
constexpr int driverIntervalMs = 10;
// After this many milliseconds the case is marked timed out and the shown window is closed.
constexpr int scenarioLimitMs = 300000;

// Steps run in order. next is the index of the first step that has not yet returned true, and
// boxes holds the texts of the message boxes the driver dismissed, oldest first.
struct Scenario
{
    std::vector<Step> steps;
    std::size_t next = 0;
    QStringList boxes;
    bool timedOut = false;
};

// Global because driveOnce is a plain function connected to the timer. SetUp sets it before the
// application starts and TearDown clears it, and the driver dereferences it unchecked.
Scenario *scenario = nullptr;

// Null until the window is visible, so no step runs before it shows.
MainWindow *shownWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

void driveOnce()
{
    // A modal box takes the whole tick: no step runs while one is open, and it is closed as if Ok
    // were pressed.
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        scenario->boxes << box->text();
        box->done(QMessageBox::Ok);
        return;
    }
    MainWindow *window = shownWindow();
    // A step that returns false is tried again on the next tick; once all steps are done, ticks
    // only close boxes.
    if (window && scenario->next < scenario->steps.size() && scenario->steps[scenario->next](*window))
        ++scenario->next;
}

void installDriver()
{
    // Parented to the application object, so the timer is deleted with it.
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, driveOnce);
    timer->start(driverIntervalMs);
    // The limit runs from the application's creation, not from the first step.
    QTimer::singleShot(scenarioLimitMs, QCoreApplication::instance(), [] {
        scenario->timedOut = true;
        if (MainWindow *window = shownWindow())
            window->close();
    });
}

// Finds the first child of the given type whose text matches exactly, or returns null; the callers
// dereference the result directly.
template <class Widget>
Widget *findWidget(MainWindow &window, const QString &text)
{
    for (Widget *widget : window.findChildren<Widget *>()) {
        if (widget->text() == text)
            return widget;
    }
    return nullptr;
}

// Matched by exclusion because its text switches between Play and Pause. It returns the first
// action not named Stop, so it depends on the order in which the window creates its actions.
QAction *playPauseAction(MainWindow &window)
{
    const QList<QAction *> actions = window.findChildren<QAction *>();
    for (QAction *action : actions) {
        if (action->text() != QStringLiteral("Stop"))
            return action;
    }
    return nullptr;
}

QAction *stopAction(MainWindow &window)
{
    for (QAction *action : window.findChildren<QAction *>()) {
        if (action->text() == QStringLiteral("Stop"))
            return action;
    }
    return nullptr;
}

// The clock starts when the step is first tried, not when it is built, so the wait counts from the
// moment the earlier steps are done. The shared pointers let the copy stored in the Step keep its
// state from one call to the next.
Step waitMs(int ms)
{
    auto start = std::make_shared<Clock::time_point>();
    auto started = std::make_shared<bool>(false);
    return [=](MainWindow &) {
        if (!*started) {
            *started = true;
            *start = Clock::now();
        }
        return Clock::now() - *start >= std::chrono::milliseconds(ms);
    };
}

Step until(std::function<bool()> condition)
{
    return [condition](MainWindow &) { return condition(); };
}

// Runs once and always advances, even if an ASSERT inside it fails, because that only returns from
// the lambda.
Step act(std::function<void(MainWindow &)> action)
{
    return [action](MainWindow &window) {
        action(window);
        return true;
    };
}

class StartUp : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(workDir.isValid());
        previousDir = QDir::currentPath();
        // The program writes its status file into the working directory, so each case gets a
        // fresh, empty one.
        QDir::setCurrent(workDir.path());
        setDdeUpdateFunction(ddeUpdateCallback);
        scenario = &current;
        // Must come before start(), since pre-routines run when the application object is
        // constructed.
        qAddPreRoutine(installDriver);
        // Only the switches a case sets itself can affect it.
        for (const char *name : {"CORVANEGUI", "CORVANEREALTIME", "CORVANENODDE", "CORVANELOGDDE"})
            unsetenv(name);
        // The DDE service starts with the window; its socket goes to a folder of this case's own.
        ASSERT_TRUE(runtimeDir.isValid());
        setenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit().constData(), 1);
    }

    void TearDown() override
    {
        QDir::setCurrent(previousDir);
        scenario = nullptr;
    }

    int start(std::vector<std::string> arguments)
    {
        // argv points into these strings, so they have to outlive startApplication.
        storage = std::move(arguments);
        // Becomes argv[0], as a program name would be.
        storage.insert(storage.begin(), "corvane");
        for (std::string &argument : storage)
            argv.push_back(&argument[0]);
        // The terminating null is not counted in argc.
        argv.push_back(nullptr);
        const int result = startApplication(int(storage.size()), argv.data());
        EXPECT_FALSE(current.timedOut) << "steps done: " << current.next;
        EXPECT_EQ(current.next, current.steps.size());
        return result;
    }

    QByteArray statusFile() const
    {
        QFile status(workDir.filePath(QStringLiteral("status")));
        return status.open(QIODevice::ReadOnly) ? status.readAll() : QByteArray("<none>");
    }

    Scenario current;
    QTemporaryDir workDir;
    QTemporaryDir runtimeDir;
    QString previousDir;
    std::vector<std::string> storage;
    std::vector<char *> argv;
};

TEST_F(StartUp, WithTheGuiSwitchTheRunWaitsForPlayThenPausesResumesAndStops)
{
    // An empty value counts as set: with the GUI switch the run starts paused until Play is
    // pressed.
    setenv("CORVANEGUI", "", 1);
    setenv("CORVANEREALTIME", "", 1);
    Simulation *simulation = Simulation::instance();
    double pausedAt = 0;
    current.steps = {
        waitMs(300),
        act([&](MainWindow &w) {
            EXPECT_EQ(simulation->state(), Simulation::Paused);
            EXPECT_EQ(playPauseAction(w)->text(), QStringLiteral("Play"));
            EXPECT_EQ(simulation->simulationTime(), 0.0);
            EXPECT_EQ(w.windowTitle(), QStringLiteral("DampedOscillator"));
            playPauseAction(w)->trigger();
            EXPECT_EQ(simulation->state(), Simulation::Running);
            EXPECT_EQ(playPauseAction(w)->text(), QStringLiteral("Pause"));
            EXPECT_TRUE(stopAction(w)->isEnabled());
        }),
        until([&] { return simulation->simulationTime() > 0.2; }),
        act([&](MainWindow &w) {
            playPauseAction(w)->trigger();
            EXPECT_EQ(simulation->state(), Simulation::Paused);
            EXPECT_EQ(playPauseAction(w)->text(), QStringLiteral("Play"));
        }),
        waitMs(200),
        act([&](MainWindow &) { pausedAt = simulation->simulationTime(); }),
        waitMs(300),
        act([&](MainWindow &w) {
            // Exact equality holds because a paused run does not step the simulation time.
            EXPECT_EQ(simulation->simulationTime(), pausedAt) << "paused runs do not advance";
            playPauseAction(w)->trigger();
        }),
        until([&] { return simulation->simulationTime() > pausedAt + 0.1; }),
        act([&](MainWindow &w) { stopAction(w)->trigger(); }),
    };
    // Stopped by hand long before the 30 s stop time, the run returns -1 and writes the status
    // Failed.
    EXPECT_EQ(start({"-stop", "30", "-interval", "0.01"}), -1);
    EXPECT_EQ(statusFile(), QByteArray("Failed"));
    EXPECT_TRUE(current.boxes.isEmpty()) << current.boxes.join(QLatin1Char('|')).toStdString();
}

TEST_F(StartUp, ClosingWhilePausedGivesMinusOneAndAFailedStatus)
{
    setenv("CORVANEGUI", "1", 1);
    // The window is closed while the run still waits for Play.
    current.steps = {waitMs(100), act([](MainWindow &w) { w.close(); })};
    EXPECT_EQ(start({"-stop", "5"}), -1);
    EXPECT_EQ(statusFile(), QByteArray("Failed"));
}

TEST_F(StartUp, ARunThatFinishesClosesTheWindowWithTheEventLoopsResult)
{
    // Pacing is off by default: paced, the run would outlast the scenario's limit many times over.
    EXPECT_EQ(start({"-stop", "3000", "-interval", "1"}), 0);
    // With no switches set there are no steps and no status file, and the window closes on its own
    // when the run reaches its stop time.
    EXPECT_EQ(statusFile(), QByteArray("<none>"));
    EXPECT_TRUE(Simulation::instance()->closeAccepted());
}

TEST_F(StartUp, TheRealtimeSwitchChecksEnableAndPacesTheRun)
{
    setenv("CORVANEREALTIME", "", 1);
    current.steps = {act([](MainWindow &w) {
        EXPECT_TRUE(w.isRealtimeChecked());
        EXPECT_EQ(Simulation::instance()->slowdownFactor(), 1.0);
    })};
    const auto begin = Clock::now();
    // Paced at factor 1.0, a run of 1 simulated second takes close to 1 s of wall time; the 50 ms
    // of slack covers timer granularity.
    EXPECT_EQ(start({"-stop", "1", "-interval", "0.01"}), 0);
    EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(950));
}

TEST_F(StartUp, AnInvalidSlowdownIsRefusedAndUncheckingResetsTheField)
{
    setenv("CORVANEGUI", "1", 1);
    setenv("CORVANEREALTIME", "1", 1);
    QLineEdit *edit = nullptr;
    current.steps = {
        act([&](MainWindow &w) {
            edit = w.findChild<QLineEdit *>();
            ASSERT_TRUE(edit);
            EXPECT_TRUE(edit->isEnabled());
            // A factor of 0 is rejected with an "Invalid number" box, and the factor stays at 1.0.
            edit->setText(QStringLiteral("0"));
            // Pressed outside the driver's own tick, which must run again to close the box.
            QTimer::singleShot(0, edit, [edit] { emit edit->returnPressed(); });
        }),
        until([&] { return !current.boxes.isEmpty(); }),
        act([&](MainWindow &w) {
            EXPECT_EQ(current.boxes, QStringList{QStringLiteral("Invalid number")});
            EXPECT_EQ(Simulation::instance()->slowdownFactor(), 1.0);
            // Unchecking resets the field to "1", disables it and turns pacing off, which shows as
            // a negative factor.
            findWidget<QCheckBox>(w, QStringLiteral("Enable"))->setChecked(false);
            EXPECT_EQ(edit->text(), QStringLiteral("1"));
            EXPECT_FALSE(edit->isEnabled());
            EXPECT_LT(Simulation::instance()->slowdownFactor(), 0.0);
            edit->setText(QStringLiteral("2.5"));
            // A remote 4 is accepted and shown in the field, while a remote 0 is refused. Neither
            // changes the factor while the box is unchecked; re-checking applies the field's 4.
            EXPECT_TRUE(w.setSlowDownFromRemote(4));
            EXPECT_FALSE(w.setSlowDownFromRemote(0));
            EXPECT_EQ(edit->text(), QStringLiteral("4"));
            EXPECT_LT(Simulation::instance()->slowdownFactor(), 0.0) << "only the field changes while unchecked";
            w.setRealtimeChecked(true);
            EXPECT_EQ(Simulation::instance()->slowdownFactor(), 4.0);
            w.close();
        }),
    };
    EXPECT_EQ(start({"-stop", "5"}), -1);
}

QLabel *label(MainWindow &window, int pointSize)
{
    for (QLabel *l : window.findChildren<QLabel *>()) {
        // The time and delay values are bold labels told apart by point size; the "Delayed:"
        // caption is skipped because it has the same style.
        if (l->font().pointSize() == pointSize && l->font().bold() && l->text() != QStringLiteral("Delayed:"))
            return l;
    }
    return nullptr;
}

TEST_F(StartUp, TheDisplayShowsTheTimeAndTheDelayOnlyWhilePacingAndTheStatusBarTheLog)
{
    // Without the DDE service, whose own start message would take the status bar's line.
    setenv("CORVANENODDE", "", 1);
    QLabel *time = nullptr;
    QLabel *delay = nullptr;
    current.steps = {
        act([&](MainWindow &w) {
            time = label(w, 12);
            delay = label(w, 10);
            ASSERT_TRUE(time && delay);
        }),
        until([&] { return time->text().toDouble() > 0.5; }),
        act([&](MainWindow &w) {
            // The time is shown with exactly two decimals, for example "0.53".
            EXPECT_TRUE(time->text().contains(QRegExp(QStringLiteral("^[0-9]+\\.[0-9]{2}$"))))
                << time->text().toStdString();
            EXPECT_EQ(delay->text(), QString()) << "pacing is off";
            findWidget<QCheckBox>(w, QStringLiteral("Enable"))->setChecked(true);
        }),
        until([&] { return !delay->text().isEmpty(); }),
        until([&] { return shownWindow()->statusBar()->currentMessage() == QStringLiteral("Request: hello"); }),
        act([](MainWindow &w) { w.close(); }),
    };
    // The stop time is far beyond the scenario, so the run only ends when the last step closes the
    // window.
    EXPECT_EQ(start({"-stop", "1000000", "-interval", "0.01", "-request", "0.4:hello\r\n"}), -1);
}

TEST_F(StartUp, WithoutRemoteControlThereIsNoLogSwitch)
{
    setenv("CORVANENODDE", "", 1);
    setenv("CORVANEGUI", "", 1);
    current.steps = {act([](MainWindow &w) {
        // With CORVANENODDE set the server is off, and the window has no "Log on file" box.
        EXPECT_FALSE(SimServer::enabled());
        EXPECT_EQ(findWidget<QCheckBox>(w, QStringLiteral("Log on file")), nullptr);
        EXPECT_NE(findWidget<QCheckBox>(w, QStringLiteral("Enable")), nullptr);
        w.close();
    })};
    EXPECT_EQ(start({"-stop", "5"}), -1);
}

TEST_F(StartUp, WithRemoteControlTheWindowOffersTheLogSwitch)
{
    setenv("CORVANEGUI", "", 1);
    current.steps = {act([](MainWindow &w) {
        EXPECT_TRUE(SimServer::enabled());
        EXPECT_NE(findWidget<QCheckBox>(w, QStringLiteral("Log on file")), nullptr);
        w.close();
    })};
    EXPECT_EQ(start({"-stop", "5"}), -1);
}

// label names the generated case. With stopFile set, a step creates a file named "stop" in the
// working directory, and boxes lists the message texts the case expects, in order.
struct EndingCase
{
    const char *label;
    std::vector<std::string> arguments;
    bool stopFile;
    QStringList boxes;
};

class RunEnding : public StartUp, public testing::WithParamInterface<EndingCase>
{
};

TEST_P(RunEnding, ShowsTheErrorsOfTheRun)
{
    const EndingCase &c = GetParam();
    // Paced, so the driver acts before the run ends.
    setenv("CORVANEREALTIME", "", 1);
    if (c.stopFile)
        current.steps = {act([this](MainWindow &) {
            QFile stop(workDir.filePath(QStringLiteral("stop")));
            ASSERT_TRUE(stop.open(QIODevice::WriteOnly));
        })};
    EXPECT_EQ(start(c.arguments), 0);
    // With the stop file present a failed run shows no box, so FailedRunWithStopFile expects an
    // empty list.
    EXPECT_EQ(current.boxes, c.boxes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunEnding,
    testing::Values(EndingCase{"FailedRun", {"-fail-at", "0.5", "-interval", "0.01"}, false,
                               {QStringLiteral("Simulation failed")}},
                    EndingCase{"FailedRunWithStopFile", {"-fail-at", "0.5", "-interval", "0.01"}, true, {}},
                    EndingCase{"FailedBeforeTheFirstPoint", {"-fail"}, false, {QStringLiteral("Simulation failed")}},
                    EndingCase{"NoThreadData",
                               {"-no-thread-data", "-stop", "0.2"},
                               false,
                               {QStringLiteral("Failed to fetch experiment start time, using t=0")}}),
    [](const testing::TestParamInfo<EndingCase> &info) { return std::string(info.param.label); });

} // namespace
