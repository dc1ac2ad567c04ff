// quellwick-x11: a one-button X11 window that stops a running optimization
// through the marker files, and closes by itself when either marker goes.

#include <X11/Intrinsic.h>
#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Form.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "filesizelimit.h"
#include "stopmarker.h"
#include "uptime.h"

namespace {

const Dimension WINDOW_WIDTH = 180;
const Dimension WINDOW_HEIGHT = 25;
const Position WINDOW_X = 1;
const Position WINDOW_Y = 1;
const Dimension BUTTON_WIDTH = 3;
const Dimension BUTTON_HEIGHT = 20;
// The toolkit's error messages take at most this many parameters.
const Cardinal XT_MESSAGE_PARAMS = 10;
const size_t XT_MESSAGE_MAX = 1024;

void quitAction(Widget, XEvent *, String *, Cardinal *);

}

char filename0[MARKER_NAME_MAX];
char filenameTmp[MARKER_NAME_MAX];
XtAppContext ac;
Atom wm_protocols;
Atom wm_delete_window;
XtActionsRec wm_actions[] = {
	{(String)"QuitAction", quitAction},
};

namespace {

void
quit(void)
{
	stopOptimization(filename0, filenameTmp);
	exit(0);
}

void
quitCB(Widget, XtPointer, XtPointer)
{
	quit();
}

void
quitAction(Widget, XEvent *event, String *, Cardinal *)
{
	if (event->type == ClientMessage &&
	    event->xclient.message_type == wm_protocols &&
	    (Atom)event->xclient.data.l[0] == wm_delete_window)
		quit();
}

// A button that closes by itself says why: started in the wrong folder it
// would otherwise vanish without a trace.
void
TimerCB(XtPointer, XtIntervalId *)
{
	char cwd[PATH_MAX];

	if (!FileExists(filenameTmp)) {
		fprintf(stderr, "quellwick-x11: its own marker %s is gone; "
		    "closing\n", filenameTmp);
	} else if (!FileExists(filename0)) {
		if (getcwd(cwd, sizeof(cwd)) == NULL)
			snprintf(cwd, sizeof(cwd), "the working folder");
		fprintf(stderr, "quellwick-x11: %s is not in %s, so no "
		    "optimization runs there to stop; closing\n", filename0, cwd);
	} else {
		XtAppAddTimeOut(ac, CHECK_PERIOD_MS, TimerCB, NULL);
		return;
	}
	withdrawOwnMarker(filenameTmp);
	exit(0);
}

// Without a display, or when it goes away, the toolkit would end the
// program with an error and leave the own marker behind; the button says
// what happened and ends as it always does.
void
abandon(String, String, String, String defaultp, String *params,
    Cardinal *num_params)
{
	String par[XT_MESSAGE_PARAMS];
	char message[XT_MESSAGE_MAX];
	Cardinal i;

	for (i = 0; i < XT_MESSAGE_PARAMS; i++)
		par[i] = params != NULL && num_params != NULL &&
		    i < *num_params ? params[i] : (String)"";
	snprintf(message, sizeof(message), defaultp, par[0], par[1], par[2],
	    par[3], par[4], par[5], par[6], par[7], par[8], par[9]);
	fprintf(stderr, "quellwick-x11: %s\n", message);
	withdrawOwnMarker(filenameTmp);
	exit(0);
}

int
abandonDisplay(Display *)
{
	fprintf(stderr, "quellwick-x11: lost the connection to the display; "
	    "closing\n");
	withdrawOwnMarker(filenameTmp);
	exit(0);
}

}

int
main(int argc, char **argv)
{
	Widget shell, form, ok;
	Display *display;

	failWritesPastTheFileSizeLimit();
	snprintf(filename0, sizeof(filename0), "%s", SHARED_MARKER);
	// A marker that cannot be made is found missing by the first check,
	// which then ends the button.
	if (createOwnMarker(filenameTmp, sizeof(filenameTmp),
	    seedFromUptime(GetTickCount())) == -1)
		fprintf(stderr, "quellwick-x11: cannot create %s: %s\n",
		    filenameTmp, strerror(errno));

	XtSetErrorMsgHandler(abandon);
	XSetIOErrorHandler(abandonDisplay);
	shell = XtVaAppInitialize(&ac, NULL, NULL, 0, &argc, argv, NULL,
	    XtNtitle, "Stop Optimization", NULL);
	XtAppAddActions(ac, wm_actions, XtNumber(wm_actions));
	XtOverrideTranslations(shell,
	    XtParseTranslationTable("<Message>WM_PROTOCOLS: QuitAction()"));
	form = XtVaCreateManagedWidget("form", formWidgetClass, shell, NULL);
	ok = XtVaCreateManagedWidget("OK", commandWidgetClass, form,
	    XtNheight, BUTTON_HEIGHT, XtNwidth, BUTTON_WIDTH, NULL);
	XtAddCallback(ok, XtNcallback, quitCB, NULL);

	XtRealizeWidget(shell);
	display = XtDisplay(shell);
	wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
	wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
	XSetWMProtocols(display, XtWindow(shell), &wm_delete_window, 1);
	XtResizeWidget(shell, WINDOW_WIDTH, WINDOW_HEIGHT, 0);
	XtMoveWidget(shell, WINDOW_X, WINDOW_Y);

	XtAppAddTimeOut(ac, CHECK_PERIOD_MS, TimerCB, NULL);
	XtAppMainLoop(ac);
	return 0;
}
