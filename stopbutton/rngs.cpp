/*
 * Keeps 256 generator states in one array; stream picks the one that Random advances and that
 * PutSeed and GetSeed touch. PlantSeeds derives every state from stream 0's seed by repeated jump
 * multiplication. SelectStream calls it with DEFAULT_SEED when a nonzero stream is first chosen
 * before any planting.
 */
#include "rngs.h"

#include <stdint.h>
#include <stdio.h>
#include <time.h>

namespace {

const long MODULUS = 2147483647;
const long MULTIPLIER = 48271;
const long CHECK_STATE = 399268537; // after CHECK_DRAWS draws from seed 1
const int CHECK_DRAWS = 10000;
const int STREAMS = 256;
const long JUMP_MULTIPLIER = 22925;
const long DEFAULT_SEED = 123456789;
// Schrage's method needs r < q: here q = 44488 and r = 3399; for the jump multiplier q = 93674 and
// r = 7197.
const long Q = MODULUS / MULTIPLIER;
const long R = MODULUS % MULTIPLIER;
const long JUMP_Q = MODULUS / JUMP_MULTIPLIER;
const long JUMP_R = MODULUS % JUMP_MULTIPLIER;
const int SEED_LINE_MAX = 64;

// Only stream 0 starts seeded; the other states stay zero until PlantSeeds runs.
int32_t seed[STREAMS] = {DEFAULT_SEED};
int stream = 0;
int initialized = 0;

// Schrage's method: a x mod m without overflowing 32 bits.
long
schrage(long x, long a, long q, long r)
{
	long t = a * (x % q) - r * (x / q);

	return t > 0 ? t : t + MODULUS;
}

// Asks on the console until a seed in range arrives. At end of input the
// stream keeps its current state rather than asking forever.
long
askSeed(long current)
{
	char line[SEED_LINE_MAX];
	long x = 0;

	while (x <= 0 || x >= MODULUS) {
		printf("\nEnter a positive integer seed (9 digits or less) >> ");
		fflush(stdout);
		if (fgets(line, sizeof(line), stdin) == NULL)
			return current;
		if (sscanf(line, "%ld", &x) != 1)
			x = 0;
		if (x <= 0 || x >= MODULUS)
			printf("\nInput out of range ... try again\n");
	}
	return x;
}

}

double
Random(void)
{
	seed[stream] = (int32_t)schrage(seed[stream], MULTIPLIER, Q, R);
	return (double)seed[stream] / MODULUS;
}

void
PutSeed(long x)
{
	// 2147483648 becomes 1 here, while MODULUS itself becomes 0 and goes on to the prompt.
	if (x > 0)
		x = x % MODULUS;
	if (x < 0)
		x = (long)((unsigned long)time(NULL) % MODULUS);
	if (x == 0)
		x = askSeed(seed[stream]);
	seed[stream] = (int32_t)x;
}

void
GetSeed(long *x)
{
	*x = seed[stream];
}

void
SelectStream(int index)
{
	stream = (int)((unsigned int)index % STREAMS);
	if (initialized == 0 && stream != 0)
		PlantSeeds(DEFAULT_SEED);
}

void
PlantSeeds(long x)
{
	int current = stream;

	initialized = 1;
	stream = 0;
	// PutSeed works on the current stream, so stream 0 is selected around the call.
	PutSeed(x);
	stream = current;
	for (int j = 1; j < STREAMS; j++)
		seed[j] = (int32_t)schrage(seed[j - 1], JUMP_MULTIPLIER, JUMP_Q, JUMP_R);
}

void
TestRandom(void)
{
	long x;
	int ok;

	SelectStream(0);
	PutSeed(1);
	for (int i = 0; i < CHECK_DRAWS; i++)
		Random();
	GetSeed(&x);
	ok = x == CHECK_STATE;
	SelectStream(1);
	PlantSeeds(1);
	GetSeed(&x);
	// From seed 1, stream 1 is 1 × 22925 mod MODULUS, which is the jump multiplier itself.
	ok = ok && x == JUMP_MULTIPLIER;
	if (ok)
		printf("\n The implementation of rngs.c is correct.\n\n");
	else
		printf("\n\a ERROR -- the implementation of rngs.c is not correct.\n\n");
}
