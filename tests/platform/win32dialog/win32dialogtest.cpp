/*
 * Exercises the dialog, timer and tick count functions of win32dialog.h, using the helpers from
 * win32standin.h. DialogBoxParamW sends WM_INITDIALOG with the caller's parameter to the dialog
 * procedure, runs the timers the procedure sets, and returns the value given to EndDialog. When no
 * timer is left to end it, it returns -1. The standIn helpers create and destroy a dialog directly
 * and reveal its timers and its ended state, so the Timers tests can check SetTimer, KillTimer and
 * EndDialog on their own. The callbacks record into the global seen, which is reset before each
 * dialog test.
 */
#include "win32dialog.h"
#include "win32standin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// What the dialog procedures below saw.
struct Seen
{
    int initDialogs = 0;
    LPARAM initParam = 0;
    int ticks = 0;
    UINT timerMsg = 0;
    UINT_PTR timerId = 0;
    // The tick on which countTicks kills its timer and ends the dialog.
    int endAfterTicks = 3;
};

Seen seen;

const UINT_PTR timerId = 7;
// The timer period in milliseconds; three ticks take at least 120 ms.
const UINT period = 40;

void CALLBACK countTicks(HWND dialog, UINT msg, UINT_PTR id, DWORD)
{
    seen.timerMsg = msg;
    seen.timerId = id;
    // On the third tick the timer is killed first, and the dialog then ends with 42, the result
    // the test expects.
    if (++seen.ticks == seen.endAfterTicks) {
        KillTimer(dialog, id);
        EndDialog(dialog, 42);
    }
}

INT_PTR CALLBACK timedDialog(HWND dialog, UINT msg, WPARAM, LPARAM lParam)
{
    // Only WM_INITDIALOG is handled; FALSE leaves every other message unhandled.
    if (msg != WM_INITDIALOG)
        return FALSE;
    ++seen.initDialogs;
    seen.initParam = lParam;
    SetTimer(dialog, timerId, period, countTicks);
    return TRUE;
}

// Sets no timer, so nothing will ever call EndDialog.
INT_PTR CALLBACK idleDialog(HWND, UINT msg, WPARAM, LPARAM)
{
    if (msg == WM_INITDIALOG)
        ++seen.initDialogs;
    return TRUE;
}

class DialogBox : public testing::Test
{
protected:
    void SetUp() override { seen = Seen(); }
};

TEST_F(DialogBox, runsTheTimersUntilEndDialogAndReturnsItsResult)
{
    auto start = std::chrono::steady_clock::now();
    // 99 must reach the procedure as the lParam of WM_INITDIALOG.
    INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(130), nullptr, timedDialog, 99);
    auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(result, 42);
    EXPECT_EQ(seen.initDialogs, 1);
    EXPECT_EQ(seen.initParam, 99);
    EXPECT_EQ(seen.ticks, 3);
    EXPECT_EQ(seen.timerMsg, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(seen.timerId, timerId);
    // At least three periods of 40 ms.
    EXPECT_GE(elapsed, std::chrono::milliseconds(3 * period));
    // Only a timeout, far beyond any load: periods taken as seconds would take two minutes.
    EXPECT_LT(elapsed, std::chrono::seconds(30));
}

TEST_F(DialogBox, failsWhenNothingIsLeftToEndTheDialog)
{
    // -1 rather than waiting forever, since no timer is left to end the dialog.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(130), nullptr, idleDialog, 0), -1);
    EXPECT_EQ(seen.initDialogs, 1);
}

TEST_F(DialogBox, freesItsWindowForTheNextDialog)
{
    // Each refused dialog must release its window, so a dialog made directly afterwards still
    // succeeds.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(130), nullptr, idleDialog, 0), -1);
    HWND dialog = standInCreateDialog();
    EXPECT_NE(dialog, nullptr);
    standInDestroyDialog(dialog);
}

class Timers : public testing::Test
{
protected:
    // The dialog is made without DialogBoxParamW, so timers can be set and inspected without
    // running any.
    void SetUp() override { dialog = standInCreateDialog(); ASSERT_NE(dialog, nullptr); }
    void TearDown() override { standInDestroyDialog(dialog); }
    HWND dialog = nullptr;
};

TEST_F(Timers, setReplacesATimerOfTheSameIdentifier)
{
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    EXPECT_EQ(SetTimer(dialog, timerId, 500, countTicks), timerId);
    // The same id again replaces the timer instead of adding one, and the id is returned both
    // times.
    EXPECT_EQ(SetTimer(dialog, timerId, 250, countTicks), timerId);
    // standInTimer reports the timer's period and procedure, or false when no timer runs under
    // that id.
    ASSERT_TRUE(standInTimer(dialog, timerId, &elapse, &proc));
    EXPECT_EQ(elapse, 250u);
    EXPECT_EQ(proc, countTicks);
    EXPECT_TRUE(KillTimer(dialog, timerId));
    EXPECT_FALSE(standInTimer(dialog, timerId, &elapse, &proc));
}

TEST_F(Timers, killFailsForATimerThatDoesNotRun)
{
    EXPECT_FALSE(KillTimer(dialog, timerId));
    EXPECT_EQ(SetTimer(dialog, timerId, 500, countTicks), timerId);
    EXPECT_TRUE(KillTimer(dialog, timerId));
    // A second kill finds nothing to kill, and so does a kill with no window.
    EXPECT_FALSE(KillTimer(dialog, timerId));
    EXPECT_FALSE(KillTimer(nullptr, timerId));
}

TEST_F(Timers, setRefusesTimersWithoutWindowOrProcedure)
{
    // 0 signals refusal, both without a window and without a procedure.
    EXPECT_EQ(SetTimer(nullptr, timerId, 500, countTicks), 0u);
    EXPECT_EQ(SetTimer(dialog, timerId, 500, nullptr), 0u);
}

TEST_F(Timers, endDialogRecordsTheResult)
{
    INT_PTR result = -1;
    // The dialog does not count as ended until EndDialog is called; after that the recorded result
    // is 5.
    EXPECT_FALSE(standInDialogEnded(dialog, &result));
    EXPECT_TRUE(EndDialog(dialog, 5));
    ASSERT_TRUE(standInDialogEnded(dialog, &result));
    EXPECT_EQ(result, 5);
    EXPECT_FALSE(EndDialog(nullptr, 0));
}

TEST(TickCount, countsMilliseconds)
{
    const auto outerStart = std::chrono::steady_clock::now();
    DWORD before = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Unsigned DWORD subtraction still gives the right difference if the count wraps around.
    DWORD passed = GetTickCount() - before;
    const auto outer = std::chrono::steady_clock::now() - outerStart;
    EXPECT_GE(passed, 200u);
    // Bounded by a clock read around it, not by a guess of how slow the machine is.
    EXPECT_LE(passed, std::chrono::duration_cast<std::chrono::milliseconds>(outer).count() + 1);
}

}
