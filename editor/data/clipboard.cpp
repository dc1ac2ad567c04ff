#include "clipboard.h"

Clipboard *Clipboard::instance()
{
    // Lives until the process ends: windows reach it until the very last.
    static Clipboard *const clipboard = new Clipboard;
    return clipboard;
}
