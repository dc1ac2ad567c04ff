#pragma once

// Random-number streams: 256 streams of the Lehmer generator
// x' = 48271 x mod (2^31 - 1), their seeds 8367782 draws apart.

double Random(void);
void PutSeed(long x);
void GetSeed(long *x);
void SelectStream(int index);
void PlantSeeds(long x);
void TestRandom(void);
