#pragma once

#include <cstddef>

// The runtime's record for one thread that runs a model. Hosts know four of
// its fields by their byte offsets, so the layout is fixed per pointer width.
namespace threaddatalayout {
constexpr bool wide = sizeof(void *) == 8;
constexpr std::size_t requestFlag = wide ? 168296 : 135704;
constexpr std::size_t appliedTag = wide ? 168300 : 135708;
constexpr std::size_t auxRequestFlag = wide ? 168312 : 135720;
constexpr std::size_t experimentStartTime = wide ? 170488 : 137888;
} // namespace threaddatalayout

struct KwThreadData
{
    void **functionTable;
    unsigned char reservedBeforeRequest[threaddatalayout::requestFlag - sizeof(void **)];
    int requestFlag;
    unsigned int appliedTag;
    unsigned char reservedBeforeAux[threaddatalayout::auxRequestFlag - threaddatalayout::appliedTag - sizeof(unsigned int)];
    int auxRequestFlag;
    unsigned char reservedBeforeStart[threaddatalayout::experimentStartTime - threaddatalayout::auxRequestFlag - sizeof(int)];
    double experimentStartTime;
};

static_assert(offsetof(KwThreadData, requestFlag) == threaddatalayout::requestFlag, "requestFlag offset");
static_assert(offsetof(KwThreadData, appliedTag) == threaddatalayout::appliedTag, "appliedTag offset");
static_assert(offsetof(KwThreadData, auxRequestFlag) == threaddatalayout::auxRequestFlag, "auxRequestFlag offset");
static_assert(offsetof(KwThreadData, experimentStartTime) == threaddatalayout::experimentStartTime,
              "experimentStartTime offset");

// A fresh zeroed record for a run. Records live until the process ends, since
// other threads may have adopted a pointer to one.
KwThreadData *newThreadData();

// The record of the calling thread: the one of the run it runs, or the one it
// adopted; null when it has none.
KwThreadData *currentThreadData();
void setCurrentThreadData(KwThreadData *record);
