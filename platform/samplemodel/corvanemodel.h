#pragma once

#include <cstdint>

// Exports of the model library corvane.dll, as the host calls them.

extern "C" {

// Seconds since *stamp for a nonzero mode; for mode 0 the counter is stored
// in *stamp (when given) and returned.
typedef double (*TimerCounterFunction)(std::int64_t *stamp, int mode);

// The model's function table (see the runtime's modeltable.h); null when the
// model cannot be run.
void **CorvaneModelFunctions(void);
void setTimerCounterCB(TimerCounterFunction callback);
}
