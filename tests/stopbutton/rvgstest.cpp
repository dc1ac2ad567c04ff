/*
 * Checks the random variate generators built on the Lehmer module. One-draw variates are tested by
 * planting stream 0 so its next uniform is a chosen value, then comparing with the known result
 * for that value. Multi-draw variates are rebuilt from the same uniforms taken one by one from the
 * reference sequence. Composed variates are compared with their parts drawn by the module from the
 * same seed. The module's state is checked after each variate, so one that draws more or fewer
 * uniforms than expected fails.
 */
#include "rngs.h"
#include "rvgs.h"

#include "caselabel.h"
#include "lehmer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

// Seeds stream 0 so that its next draw returns u, to the generator's grain.
int64_t plantNextUniform(double u)
{
    // The state nearest u times the modulus. PutSeed receives the state one step before it, so the
    // next draw lands exactly there.
    int64_t state = std::llround(u * lehmer::modulus);
    SelectStream(0);
    PutSeed(lehmer::before(state));
    return state;
}

long currentState()
{
    long x = 0;
    GetSeed(&x);
    return x;
}

struct SingleDrawCase
{
    std::string label;
    double u;
    std::function<double()> variate;
    double expected;
    double tolerance;
};

class VariateOfOneUniform : public testing::TestWithParam<SingleDrawCase>
{
};

TEST_P(VariateOfOneUniform, mapsTheUniformAndDrawsOnce)
{
    const SingleDrawCase &c = GetParam();
    int64_t state = plantNextUniform(c.u);
    EXPECT_NEAR(c.variate(), c.expected, c.tolerance);
    // Equal states show that the variate drew exactly one uniform.
    EXPECT_EQ(currentState(), state);
}

// Thresholds are shifted by eps so the planted uniform, rounded to the generator's grain, falls
// clearly on one side of a boundary: Equilikely(1, 6) gives 1 just below a sixth and 2 just above.
const double eps = 1e-6;

// For exponentialAtItsMean, u = 1 − e^−1 makes −ln(1 − u) exactly 1, so Exponential(2.5) must
// return 2.5. For normalShiftedScaled, 10 + 2 × 1.959963985 gives 13.91992797.
INSTANTIATE_TEST_SUITE_P(Rvgs, VariateOfOneUniform, testing::Values(
    SingleDrawCase{"uniformMidpoint", 0.5, [] { return Uniform(2.0, 6.0); }, 4.0, 1e-8},
    SingleDrawCase{"uniformTheButtonsRange", 0.25, [] { return Uniform(0.0, 2147483647.0); }, 536870912.0, 1.0},
    SingleDrawCase{"bernoulliBelowThreshold", 0.7 - eps, [] { return double(Bernoulli(0.3)); }, 0, 0},
    SingleDrawCase{"bernoulliAtThreshold", 0.7 + eps, [] { return double(Bernoulli(0.3)); }, 1, 0},
    SingleDrawCase{"equilikelyLowest", eps, [] { return double(Equilikely(1, 6)); }, 1, 0},
    SingleDrawCase{"equilikelyBelowASixth", 1.0 / 6 - eps, [] { return double(Equilikely(1, 6)); }, 1, 0},
    SingleDrawCase{"equilikelyAboveASixth", 1.0 / 6 + eps, [] { return double(Equilikely(1, 6)); }, 2, 0},
    SingleDrawCase{"equilikelyHighest", 1 - eps, [] { return double(Equilikely(1, 6)); }, 6, 0},
    SingleDrawCase{"equilikelyNegativeRange", 0.5 + eps, [] { return double(Equilikely(-3, 0)); }, -1, 0},
    SingleDrawCase{"geometricZero", 0.5 - eps, [] { return double(Geometric(0.5)); }, 0, 0},
    SingleDrawCase{"geometricOne", 0.5 + eps, [] { return double(Geometric(0.5)); }, 1, 0},
    SingleDrawCase{"geometricTwo", 0.75 + eps, [] { return double(Geometric(0.5)); }, 2, 0},
    SingleDrawCase{"exponentialAtItsMean", 1 - std::exp(-1.0), [] { return Exponential(2.5); }, 2.5, 1e-8},
    SingleDrawCase{"exponentialMedian", 0.5, [] { return Exponential(1.0); }, std::log(2.0), 1e-8},
    SingleDrawCase{"normalMedian", 0.5, [] { return Normal(0.0, 1.0); }, 0.0, 1e-7},
    SingleDrawCase{"normalUpperQuantile", 0.975, [] { return Normal(0.0, 1.0); }, 1.959963985, 1e-6},
    SingleDrawCase{"normalLowerQuantile", 0.025, [] { return Normal(0.0, 1.0); }, -1.959963985, 1e-6},
    SingleDrawCase{"normalOneSigma", 0.8413447461, [] { return Normal(0.0, 1.0); }, 1.0, 1e-6},
    SingleDrawCase{"normalFarTail", 0.001, [] { return Normal(0.0, 1.0); }, -3.090232306, 1e-6},
    SingleDrawCase{"normalShiftedScaled", 0.975, [] { return Normal(10.0, 2.0); }, 13.91992797, 2e-6},
    SingleDrawCase{"lognormal", 0.975, [] { return Lognormal(0.0, 1.0); }, std::exp(1.959963985), 1e-5}), CaseLabel());

// Variates of several draws, against the same draws taken one by one from
// the 64-bit reference sequence.
struct SequenceCase
{
    std::string label;
    std::function<double()> variate;
    std::function<double(const std::function<double()> &)> expected;
};

class VariateOfSequence : public testing::TestWithParam<SequenceCase>
{
};

TEST_P(VariateOfSequence, combinesTheReferenceUniforms)
{
    const SequenceCase &c = GetParam();
    const int64_t seed = 20240611;
    int64_t state = seed;
    int drawn = 0;
    // Each call advances the reference one step and counts it, so drawn ends as the number of
    // uniforms the expected value consumed.
    auto next = [&state, &drawn] {
        state = lehmer::advance(state, 1);
        ++drawn;
        return lehmer::uniform(state);
    };
    double expected = c.expected(next);
    SelectStream(0);
    PutSeed(seed);
    EXPECT_NEAR(c.variate(), expected, 1e-9);
    // The module's state must have moved exactly drawn steps, the same number of uniforms the
    // reference used.
    EXPECT_EQ(currentState(), lehmer::advance(seed, drawn));
}

INSTANTIATE_TEST_SUITE_P(Rvgs, VariateOfSequence, testing::Values(
    SequenceCase{"binomial", [] { return double(Binomial(25, 0.4)); },
        [](const std::function<double()> &u) {
            double x = 0;
            for (int i = 0; i < 25; ++i)
                x += u() >= 0.6 ? 1 : 0;
            return x;
        }},
    SequenceCase{"pascal", [] { return double(Pascal(12, 0.3)); },
        [](const std::function<double()> &u) {
            double x = 0;
            for (int i = 0; i < 12; ++i)
                x += std::floor(std::log(1 - u()) / std::log(0.3));
            return x;
        }},
    SequenceCase{"erlang", [] { return Erlang(7, 1.5); },
        [](const std::function<double()> &u) {
            double x = 0;
            for (int i = 0; i < 7; ++i)
                x -= 1.5 * std::log(1 - u());
            return x;
        }},
    SequenceCase{"poisson", [] { return double(Poisson(6.5)); },
        [](const std::function<double()> &u) {
            double t = 0;
            double arrivals = 0;
            // Exponential gaps of mean 1 are summed until they pass 6.5. The gap that passes is
            // drawn but not counted as an arrival.
            while ((t -= std::log(1 - u())) < 6.5)
                ++arrivals;
            return arrivals;
        }}), CaseLabel());

TEST(Chisquare, sumsTheSquaresOfNormalDraws)
{
    // Uses whichever stream is current. Seeding it twice with the same value gives both runs the
    // same uniforms.
    PutSeed(31337);
    double sum = 0;
    for (int i = 0; i < 9; ++i) {
        double z = Normal(0.0, 1.0);
        sum += z * z;
    }
    long after = currentState();
    PutSeed(31337);
    EXPECT_NEAR(Chisquare(9), sum, 1e-12);
    // An equal state after both runs shows that Chisquare(9) took exactly the draws of nine Normal
    // calls.
    EXPECT_EQ(currentState(), after);
}

TEST(Student, dividesANormalByTheRootOfAScaledChisquare)
{
    PutSeed(4711);
    // The normal is drawn before the chi-square, the order Student must follow for both the value
    // and the final state to match.
    double z = Normal(0.0, 1.0);
    double c = Chisquare(5);
    long after = currentState();
    PutSeed(4711);
    EXPECT_NEAR(Student(5), z / std::sqrt(c / 5), 1e-12);
    EXPECT_EQ(currentState(), after);
}

}
