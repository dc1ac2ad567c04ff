// quellwick: a one-button dialog that stops a running optimization through
// the marker files, and closes by itself when either marker goes.

#include "quellwick.h"

int WINAPI
WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
	return runStopButton(instance, GetTickCount());
}
