/*
 * Runs dialog procedures headless, using four fixed windows with eight timer slots each.
 * DialogBoxParamW claims a free window and sends WM_INITDIALOG. It then loops: it sleeps until the
 * earliest due timer, advances that deadline and calls its procedure, until EndDialog marks the
 * window ended or no timer is active. The windows are plain globals shared without locks; only the
 * count of timer calls is atomic.
 */
#include "win32dialog.h"

#include <errno.h>
#include <string.h>
#include <time.h>

#include "win32standin.h"

#include <atomic>

namespace {

const int WINDOW_MAX = 4;
const int TIMER_MAX = 8;
const long long NS_PER_MS = 1000000;
const long long NS_PER_S = 1000000000;

struct Timer {
	BOOL active;
	UINT_PTR id;
	UINT elapse;
	TIMERPROC proc;
	long long due; // nanoseconds of the monotonic clock
};

}

struct StandInWindow {
	BOOL used;
	BOOL ended;
	INT_PTR result;
	struct Timer timers[TIMER_MAX];
};

namespace {

struct StandInWindow windows[WINDOW_MAX];
std::atomic<unsigned long> timerCalls;

long long
nowNs(clockid_t clock)
{
	struct timespec ts;

	if (clock_gettime(clock, &ts) != 0)
		return 0;
	return (long long)ts.tv_sec * NS_PER_S + ts.tv_nsec;
}

struct Timer *
findTimer(HWND window, UINT_PTR id)
{
	for (int i = 0; i < TIMER_MAX; i++)
		if (window->timers[i].active && window->timers[i].id == id)
			return &window->timers[i];
	return NULL;
}

struct Timer *
nextTimer(HWND window)
{
	struct Timer *next = NULL;

	for (int i = 0; i < TIMER_MAX; i++) {
		struct Timer *t = &window->timers[i];
		// Strict less-than, so among equal deadlines the lowest slot fires first.
		if (t->active && (next == NULL || t->due < next->due))
			next = t;
	}
	return next;
}

void
sleepUntil(long long due)
{
	long long wait = due - nowNs(CLOCK_MONOTONIC);
	struct timespec ts;

	if (wait <= 0)
		return;
	ts.tv_sec = wait / NS_PER_S;
	ts.tv_nsec = wait % NS_PER_S;
	// A signal hands back the remaining time in ts, so the sleep resumes instead of starting over.
	while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
		;
}

// Fires timers until the dialog ends or none is left to end it.
BOOL
runTimers(HWND dialog)
{
	struct Timer *t;

	while (!dialog->ended) {
		if ((t = nextTimer(dialog)) == NULL)
			return FALSE;
		sleepUntil(t->due);
		// Advanced from the old deadline, not from now, so calls stay on a fixed grid, and after a
		// slow procedure the next deadline may already be past and fire at once. It is set before
		// the call, so a SetTimer or KillTimer inside the procedure wins.
		t->due += t->elapse * NS_PER_MS;
		timerCalls++;
		t->proc(dialog, WM_TIMER, t->id, GetTickCount());
	}
	return TRUE;
}

}

HWND
standInCreateDialog(void)
{
	for (int i = 0; i < WINDOW_MAX; i++) {
		if (!windows[i].used) {
			memset(&windows[i], 0, sizeof(windows[i]));
			windows[i].used = TRUE;
			return &windows[i];
		}
	}
	return NULL;
}

void
standInDestroyDialog(HWND dialog)
{
	if (dialog != NULL)
		memset(dialog, 0, sizeof(*dialog));
}

BOOL
standInDialogEnded(HWND dialog, INT_PTR *result)
{
	if (!dialog->ended)
		return FALSE;
	*result = dialog->result;
	return TRUE;
}

unsigned long
standInTimerCalls(void)
{
	return timerCalls.load();
}

BOOL
standInTimer(HWND window, UINT_PTR id, UINT *elapse, TIMERPROC *timerProc)
{
	struct Timer *t = findTimer(window, id);

	if (t == NULL)
		return FALSE;
	*elapse = t->elapse;
	*timerProc = t->proc;
	return TRUE;
}

INT_PTR
DialogBoxParamW(HINSTANCE, LPCWSTR, HWND, DLGPROC dialogProc, LPARAM initParam)
{
	HWND dialog;
	INT_PTR result = -1;

	if ((dialog = standInCreateDialog()) == NULL)
		return -1;
	dialogProc(dialog, WM_INITDIALOG, 0, initParam);
	// Stays -1 when the loop ran out of timers before EndDialog.
	if (runTimers(dialog))
		result = dialog->result;
	standInDestroyDialog(dialog);
	return result;
}

UINT_PTR
SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc)
{
	struct Timer *t;

	if (window == NULL || timerProc == NULL)
		return 0;
	if ((t = findTimer(window, id)) == NULL) {
		// An id already in use is reset in place; otherwise the first free slot takes it, and with
		// all eight active the call returns 0.
		for (int i = 0; i < TIMER_MAX && t == NULL; i++)
			if (!window->timers[i].active)
				t = &window->timers[i];
		if (t == NULL)
			return 0;
	}
	t->active = TRUE;
	t->id = id;
	t->elapse = elapse;
	t->proc = timerProc;
	// Multiplying by NS_PER_MS widens elapse to long long, so 1000 ms gives 10^9 ns without
	// overflowing UINT.
	t->due = nowNs(CLOCK_MONOTONIC) + elapse * NS_PER_MS;
	return id;
}

BOOL
KillTimer(HWND window, UINT_PTR id)
{
	struct Timer *t;

	if (window == NULL || (t = findTimer(window, id)) == NULL)
		return FALSE;
	t->active = FALSE;
	return TRUE;
}

BOOL
EndDialog(HWND dialog, INT_PTR result)
{
	if (dialog == NULL)
		return FALSE;
	dialog->ended = TRUE;
	dialog->result = result;
	return TRUE;
}

DWORD
GetTickCount(void)
{
	// Truncated to 32 bits, the count wraps after 2^32 ms, about 49.7 days.
	return (DWORD)(nowNs(CLOCK_BOOTTIME) / NS_PER_MS);
}
