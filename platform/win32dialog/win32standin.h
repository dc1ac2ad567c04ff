#pragma once

// What the stand-in's windows hold, for tests that drive a dialog
// procedure directly instead of through DialogBoxParamW.

#include "win32dialog.h"

// A dialog window outside any modal loop; NULL when all are in use.
HWND standInCreateDialog(void);
void standInDestroyDialog(HWND dialog);
// True once EndDialog was called on the dialog, with its result.
BOOL standInDialogEnded(HWND dialog, INT_PTR *result);
// True while the timer runs, with its period and procedure.
BOOL standInTimer(HWND window, UINT_PTR id, UINT *elapse, TIMERPROC *timerProc);
// How many timer procedures the modal loops have called so far; safe to
// read from another thread.
unsigned long standInTimerCalls(void);
