#include "quellwick.h"

#include "stopmarker.h"

namespace {

const char sharedMarker[] = SHARED_MARKER;
char ownMarker[MARKER_NAME_MAX];

}

void CALLBACK
checkMarkersTimerProc(HWND dialog, UINT, UINT_PTR, DWORD)
{
	if (markersPresent(sharedMarker, ownMarker))
		return;
	KillTimer(dialog, CHECK_TIMER);
	withdrawOwnMarker(ownMarker);
	EndDialog(dialog, 0);
}

// Only OK and the check end the dialog: Esc and the close box, which
// arrive as IDCANCEL, leave it open.
INT_PTR CALLBACK
stopDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM)
{
	switch (msg) {
	case WM_INITDIALOG:
		SetTimer(dialog, CHECK_TIMER, CHECK_PERIOD_MS, checkMarkersTimerProc);
		return TRUE;
	case WM_COMMAND:
		if (wParam != IDOK)
			return FALSE;
		stopOptimization(sharedMarker, ownMarker);
		EndDialog(dialog, 0);
		return TRUE;
	default:
		return FALSE;
	}
}

void
prepareOwnMarker(DWORD ticks)
{
	// A marker that cannot be made is found missing by the first check,
	// which then ends the dialog.
	(void)createOwnMarker(ownMarker, sizeof(ownMarker),
	    seedFromMilliseconds(ticks));
}

int
runStopButton(HINSTANCE instance, DWORD ticks)
{
	prepareOwnMarker(ticks);
	// A dialog that cannot be shown ends the button like any other end.
	if (DialogBoxParamW(instance, MAKEINTRESOURCEW(STOP_DIALOG), NULL,
	    stopDialogProc, 0) == -1)
		withdrawOwnMarker(ownMarker);
	return 0;
}
