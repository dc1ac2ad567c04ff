#pragma once

#include "quellwickres.h"
#include "win32dialog.h"

// The stop dialog and its marker check.
const UINT_PTR CHECK_TIMER = 289037;

INT_PTR CALLBACK stopDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
void CALLBACK checkMarkersTimerProc(HWND dialog, UINT msg, UINT_PTR id, DWORD time);

// Names the own marker from the tick count and creates it.
void prepareOwnMarker(DWORD ticks);

// Prepares the own marker, runs the dialog until it ends and returns the
// program's exit code.
int runStopButton(HINSTANCE instance, DWORD ticks);
