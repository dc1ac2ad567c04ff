#pragma once

// Dialog, timer and tick calls of Windows. On Windows these are the
// system's own; elsewhere a stand-in with the same call shapes runs the
// dialog procedures headless, so that they build and can be tested there.

#ifdef _WIN32
#include <windows.h>
#else
#include <stdint.h>
#include <wchar.h>

#define CALLBACK
#define WINAPI
#define TRUE 1
#define FALSE 0

typedef int BOOL;
typedef unsigned int UINT;
typedef uint32_t DWORD;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef const wchar_t *LPCWSTR;
typedef struct StandInWindow *HWND;
typedef struct StandInModule *HINSTANCE;

typedef INT_PTR (CALLBACK *DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (CALLBACK *TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

enum {
	WM_INITDIALOG = 0x0110,
	WM_COMMAND = 0x0111,
	WM_TIMER = 0x0113,
};

enum {
	IDOK = 1,
	IDCANCEL = 2,
};

#define MAKEINTRESOURCEW(i) ((LPCWSTR)(uintptr_t)(uint16_t)(i))

// Runs a modal dialog: WM_INITDIALOG, then its timers, until EndDialog.
// Returns the EndDialog result, or -1 when no timer is left to end it.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR dialogTemplate,
    HWND owner, DLGPROC dialogProc, LPARAM initParam);
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc);
BOOL KillTimer(HWND window, UINT_PTR id);
BOOL EndDialog(HWND dialog, INT_PTR result);
// Milliseconds since system start, wrapping at 2^32.
DWORD GetTickCount(void);
#endif
