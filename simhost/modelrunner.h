#pragma once

// Tells the runtime whether values wait to be applied; nonzero when they do.
using HasUpdatesCallback = int (*)();

// Runs the model once, to its end, on the calling thread: loads the model
// library by name, hands it the arguments (the pointer array copied, the
// strings shared) and the callback, if any. True when the run succeeded.
bool runModel(int argc, char **argv, HasUpdatesCallback hasUpdates);
