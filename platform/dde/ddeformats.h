#pragma once

#include "dde.h"
#include "ddeframe.h"

// A registered format's number holds only in its process; frames carry its name.
bool setWireFormat(DdeFrame *frame, UINT format);
// The local number of a frame's format; 0 when its name cannot be registered.
UINT localFormat(const DdeFrame &frame);
