#pragma once

// What start-up settles before anything else runs: a request for the usage
// text, and whether the window could open at all.

// True when an argument is exactly "--help".
bool asksForHelp(int argc, char **argv);

// The command line, the batch switches and the environment switches.
const char *usageText();

// Whether the toolkit's platform would find its display: the one named by
// "-platform NAME" or QT_QPA_PLATFORM (a ';'-separated list, each name with
// optional ":options"), else the X11 default. X11 needs DISPLAY (or
// "-display"), Wayland WAYLAND_DISPLAY; other platforms need no display.
bool displayAvailable(int argc, char **argv);
