#pragma once

// The four fields of the runtime's per-thread data that the host uses, at the
// byte offsets of the runtime's layout for this build.
namespace threaddatafields {

double experimentStartTime(const void *threadData);
int requestFlag(const void *threadData);
void setRequestFlag(void *threadData, int value);
unsigned int appliedTag(const void *threadData);
void setAppliedTag(void *threadData, unsigned int tag);
void setAuxRequestFlag(void *threadData, int value);

} // namespace threaddatafields
