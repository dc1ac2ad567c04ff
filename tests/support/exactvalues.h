#pragma once

// Doubles that a short decimal text does not carry exactly, for tests that a
// value comes back from its edit or clipboard text bit for bit.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

struct ExactValue
{
    std::string label;
    double value;
};

inline const ExactValue exactValues[] = {
    {"pi", M_PI},
    {"point_one_plus_point_two", 0.1 + 0.2},
    {"two_thirds", 2.0 / 3.0},
    {"a_third_of_ten_to_the_minus_seven", 1e-7 / 3},
    {"seventeen_digits", 123456789.12345679},
    {"ten_to_the_three_hundred", 1e300},
    {"largest", std::numeric_limits<double>::max()},
    {"negative_zero", -0.0},
    {"smallest_normal", std::numeric_limits<double>::min()},
    {"smallest_denormal", std::numeric_limits<double>::denorm_min()},
    {"largest_denormal", std::numeric_limits<double>::min() - std::numeric_limits<double>::denorm_min()},
    {"negative_tenth", -0.1},
};

// Equality of the bits: tells -0 from 0 and needs no tolerance.
inline bool sameBits(double a, double b)
{
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}
