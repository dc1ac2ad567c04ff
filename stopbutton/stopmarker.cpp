#include "stopmarker.h"

#include <stdio.h>
#include <sys/stat.h>

#include "rngs.h"
#include "rvgs.h"

namespace {

// Upper end of the drawn number's range, exclusive.
const double DRAW_LIMIT = 2147483647.0;

long
boundedSeed(long long half)
{
	if (half < 1)
		half = 1 - half;
	if (half > SEED_MAX)
		half = SEED_MAX;
	return (long)half;
}

}

int
FileExists(const char *name)
{
	struct stat sb;

	return stat(name, &sb) == 0;
}

long
seedFromMilliseconds(uint32_t ticks)
{
	return boundedSeed(ticks >> 1);
}

long
seedFromUptime(long seconds)
{
	return boundedSeed(seconds / 2);
}

int
createOwnMarker(char *name, size_t size, long seed)
{
	FILE *fp;
	int n, len;

	PutSeed(seed);
	n = (int)Uniform(0.0, DRAW_LIMIT);
	len = snprintf(name, size, "%s%d", SHARED_MARKER, n);
	if (len < 0 || (size_t)len >= size)
		return -1;
	if ((fp = fopen(name, "w")) == NULL)
		return -1;
	if (fclose(fp) != 0)
		return -1;
	return 0;
}

int
markersPresent(const char *shared, const char *own)
{
	return FileExists(own) && FileExists(shared);
}

// Removal failures are of no consequence: a marker that cannot be removed
// is either gone already or out of the button's reach.
void
withdrawOwnMarker(const char *own)
{
	(void)remove(own);
}

void
stopOptimization(const char *shared, const char *own)
{
	(void)remove(shared);
	(void)remove(own);
}
