#pragma once

#include <cstdint>

// The generator x' = 48271 x mod (2^31 - 1) computed directly in 64 bits,
// as an independent reference for the streams under test.
namespace lehmer {

constexpr int64_t modulus = 2147483647;
constexpr int64_t multiplier = 48271;

inline int64_t power(int64_t base, int64_t exponent)
{
    int64_t result = 1;
    base %= modulus;
    for (; exponent > 0; exponent >>= 1) {
        if (exponent & 1)
            result = result * base % modulus;
        base = base * base % modulus;
    }
    return result;
}

// The state after n draws from x.
inline int64_t advance(int64_t x, int64_t n)
{
    return power(multiplier, n) * x % modulus;
}

// The state that the next draw turns into x.
inline int64_t before(int64_t x)
{
    return power(multiplier, modulus - 2) * x % modulus;
}

inline double uniform(int64_t state)
{
    return static_cast<double>(state) / modulus;
}

}
