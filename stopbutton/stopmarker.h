#pragma once

#include <stddef.h>
#include <stdint.h>

// The stop protocol between a button and the optimizer: empty marker files
// in the working directory whose presence alone carries the meaning.

// Made by the optimizer; removing it tells the optimizer to stop.
#define SHARED_MARKER "__ContinueOptimization"

enum {
	MARKER_NAME_MAX = 100,
	CHECK_PERIOD_MS = 500,
};

// Largest seed the generator keeps as it is.
const long SEED_MAX = 2147483646;

int FileExists(const char *name);

// Seeds from the platform's tick count, always in 1 .. SEED_MAX.
long seedFromMilliseconds(uint32_t ticks);
long seedFromUptime(long seconds);

// Seeds stream 0, names the button's own marker after one draw into name
// and creates it empty. Returns -1 when the name does not fit or the
// marker cannot be created; name is filled in either case.
int createOwnMarker(char *name, size_t size, long seed);

// True while the own marker and the shared marker both exist.
int markersPresent(const char *shared, const char *own);

// The button ends by itself: only its own marker goes.
void withdrawOwnMarker(const char *own);

// The user stops the optimization: the shared marker goes, then the own one.
void stopOptimization(const char *shared, const char *own);
