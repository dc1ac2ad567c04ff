#pragma once

#include <QString>

// A folder only this user may enter, for the editor's hand-over socket and
// the copies that in-place saves keep: $XDG_RUNTIME_DIR when it is private
// to this user, else "vrxeditor-<uid>" in the temporary folder, made with
// mode 0700. Empty when no private folder can be had.
QString privateRuntimeFolder();
