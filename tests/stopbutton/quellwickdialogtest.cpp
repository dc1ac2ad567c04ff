#include "quellwick.h"
#include "win32standin.h"

#include "caselabel.h"
#include "lehmer.h"
#include "markerdirectory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// The marker whose removal tells the dialog to end; the own marker's name begins with the same
// text.
const std::string shared = "__ContinueOptimization";

struct TickCase
{
    std::string label;
    DWORD ticks;
    long seed;
};

class PrepareOwnMarker : public testing::TestWithParam<TickCase>
{
protected:
    MarkerDirectory dir;
};

// The table's seeds are half the tick count, for example 1000 giving 500. Halves of 0 are raised
// to 1, and halves equal to the modulus drop to 2147483646. The expected name is one step from the
// seed, so tick count 0 gives ownMarker(48271).
TEST_P(PrepareOwnMarker, namesItFromHalfTheTickCount)
{
    prepareOwnMarker(GetParam().ticks);
    EXPECT_EQ(dir.files(), std::set<std::string>{ownMarker(lehmer::advance(GetParam().seed, 1))});
}

INSTANTIATE_TEST_SUITE_P(Quellwick, PrepareOwnMarker, testing::Values(
    TickCase{"zero", 0, 1},
    TickCase{"one", 1, 1},
    TickCase{"oneSecond", 1000, 500},
    TickCase{"secondLast", 0xFFFFFFFEu, 2147483646},
    TickCase{"last", 0xFFFFFFFFu, 2147483646}), CaseLabel());

// A dialog window driven directly, with the own marker of tick count 0.
class StopDialog : public testing::Test
{
protected:
    void SetUp() override
    {
        dialog = standInCreateDialog();
        ASSERT_NE(dialog, nullptr);
        // One step from the seed 1 that tick count 0 gets gives 48271, the number in own.
        prepareOwnMarker(0);
        ASSERT_TRUE(dir.exists(own));
    }
    void TearDown() override { standInDestroyDialog(dialog); }

    bool ended(INT_PTR *result) const { return standInDialogEnded(dialog, result); }

    MarkerDirectory dir;
    HWND dialog = nullptr;
    const std::string own = ownMarker(48271);
};

TEST_F(StopDialog, initDialogStartsTheHalfSecondCheck)
{
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    EXPECT_EQ(stopDialogProc(dialog, WM_INITDIALOG, 0, 0), TRUE);
    // The timer is looked up under the id the tests use for the marker check, and is expected at
    // 500 ms with checkMarkersTimerProc as its callback.
    ASSERT_TRUE(standInTimer(dialog, 289037, &elapse, &proc));
    EXPECT_EQ(elapse, 500u);
    EXPECT_EQ(proc, checkMarkersTimerProc);
}

struct CommandCase
{
    std::string label;
    WPARAM wParam;
    bool sharedBefore;
    INT_PTR handled;
};

class StopDialogCommand : public StopDialog, public testing::WithParamInterface<CommandCase>
{
};

TEST_P(StopDialogCommand, onlyOkRemovesBothMarkersAndEnds)
{
    const CommandCase &c = GetParam();
    if (c.sharedBefore)
        dir.touch(shared);
    ASSERT_EQ(stopDialogProc(dialog, WM_INITDIALOG, 0, 0), TRUE);
    // Only a command whose high word is zero and whose low word is IDOK counts as handled; Cancel,
    // OK with a notification code and other controls return FALSE.
    EXPECT_EQ(stopDialogProc(dialog, WM_COMMAND, c.wParam, 0), c.handled);
    INT_PTR result = -1;
    if (c.handled) {
        ASSERT_TRUE(ended(&result));
        EXPECT_EQ(result, 0);
        // OK ends the dialog with 0 and removes both markers, and it still works when the shared
        // marker is already gone.
        EXPECT_TRUE(dir.files().empty());
    } else {
        EXPECT_FALSE(ended(&result));
        std::set<std::string> expected{own};
        if (c.sharedBefore)
            expected.insert(shared);
        // A command that is not handled leaves the dialog open and the files as they were.
        EXPECT_EQ(dir.files(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Quellwick, StopDialogCommand, testing::Values(
    CommandCase{"ok", IDOK, true, TRUE},
    CommandCase{"okWithSharedAlreadyGone", IDOK, false, TRUE},
    CommandCase{"cancelFromEscOrCloseBox", IDCANCEL, true, FALSE},
    CommandCase{"okWithANotification", (1u << 16) | IDOK, true, FALSE},
    CommandCase{"otherControl", 1001, true, FALSE}), CaseLabel());

TEST_F(StopDialog, otherMessagesAreLeftToTheDialogManager)
{
    dir.touch(shared);
    // A timer message sent to the dialog procedure itself is not handled there; the check runs
    // only in the timer callback.
    EXPECT_EQ(stopDialogProc(dialog, WM_TIMER, 289037, 0), FALSE);
    EXPECT_EQ(stopDialogProc(dialog, 0x0010, 0, 0), FALSE);
    INT_PTR result;
    EXPECT_FALSE(ended(&result));
    EXPECT_EQ(dir.files(), (std::set<std::string>{own, shared}));
}

struct CheckCase
{
    std::string label;
    bool shared;
    bool own;
    bool ends;
};

class MarkerCheck : public StopDialog, public testing::WithParamInterface<CheckCase>
{
};

TEST_P(MarkerCheck, endsUnlessBothMarkersExist)
{
    const CheckCase &c = GetParam();
    if (c.shared)
        dir.touch(shared);
    if (!c.own)
        std::remove(own.c_str());
    ASSERT_EQ(stopDialogProc(dialog, WM_INITDIALOG, 0, 0), TRUE);
    // The callback is invoked directly, as one tick of the timer.
    checkMarkersTimerProc(dialog, WM_TIMER, 289037, 0);

    UINT elapse;
    TIMERPROC proc;
    INT_PTR result = -1;
    EXPECT_EQ(ended(&result), c.ends);
    // On ending, the timer is gone and the own marker is removed, while the shared marker, if
    // present, stays; otherwise everything is left in place.
    EXPECT_EQ(standInTimer(dialog, 289037, &elapse, &proc), !c.ends);
    std::set<std::string> expected;
    if (c.shared)
        expected.insert(shared);
    if (!c.ends)
        expected.insert(own);
    EXPECT_EQ(dir.files(), expected);
    EXPECT_EQ(result, c.ends ? 0 : -1);
}

INSTANTIATE_TEST_SUITE_P(Quellwick, MarkerCheck, testing::Values(
    CheckCase{"bothPresent", true, true, false},
    CheckCase{"sharedRemovedByTheOptimizer", false, true, true},
    CheckCase{"ownDeletedByTheUser", true, false, true},
    CheckCase{"neither", false, false, true}), CaseLabel());

// The whole program on the stand-in's modal loop, judged by how many marker
// checks it took rather than by how long, which depends on the machine's load.
class StopButtonRun : public testing::Test
{
protected:
    MarkerDirectory dir;
    unsigned long checksOfRun(DWORD ticks)
    {
        const unsigned long before = standInTimerCalls();
        EXPECT_EQ(runStopButton(nullptr, ticks), 0);
        return standInTimerCalls() - before;
    }
};

TEST_F(StopButtonRun, withoutSharedMarkerEndsAtTheFirstCheck)
{
    // With no shared marker the first check ends the run, and the run's own marker is removed too.
    EXPECT_EQ(checksOfRun(12345), 1u);
    EXPECT_TRUE(dir.files().empty());
}

TEST_F(StopButtonRun, endsAtTheFirstCheckAfterTheOptimizerRemovesItsMarker)
{
    dir.touch(shared);
    const unsigned long before = standInTimerCalls();
    std::atomic<unsigned long> checksBeforeRemoval{0};
    std::thread optimizer([&] {
        // Two checks pass while both markers are there; a run that ends sooner ends this wait too.
        for (int i = 0; i < 4000 && standInTimerCalls() - before < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::remove((dir.path() + "/" + shared).c_str());
        checksBeforeRemoval = standInTimerCalls() - before;
    });
    const unsigned long checks = checksOfRun(12345);
    optimizer.join();
    EXPECT_GE(checksBeforeRemoval.load(), 2u);
    // Allows one extra check, since a check under way at the removal may still see the marker.
    EXPECT_LE(checks, checksBeforeRemoval.load() + 1) << "a check under way at the removal may still see the marker";
    EXPECT_TRUE(dir.files().empty());
}

TEST_F(StopButtonRun, removesItsMarkerWhenTheDialogCannotBeShown)
{
    dir.touch(shared);
    std::vector<HWND> taken;
    for (HWND w; (w = standInCreateDialog()) != nullptr;)
        taken.push_back(w);
    const unsigned long checks = checksOfRun(12345);
    for (HWND w : taken)
        standInDestroyDialog(w);
    // No dialog means no check; the run removes its own marker and leaves only the shared one.
    EXPECT_EQ(checks, 0u);
    EXPECT_EQ(dir.files(), std::set<std::string>{shared});
}

TEST_F(StopButtonRun, endsNormallyAtTheFirstCheckWhenTheOwnMarkerCannotBeCreated)
{
    // Removing the working directory stops the own marker from being created. The run still ends
    // with 0 after one check, because the own marker is then missing.
    ASSERT_EQ(rmdir(dir.path().c_str()), 0);
    EXPECT_EQ(checksOfRun(0xFFFFFFFFu), 1u);
}

}
