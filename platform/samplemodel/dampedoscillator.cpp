// A damped harmonic oscillator, x'' + 2 zeta omega x' + omega^2 x = 0,
// started at rest from x0: the sample model of the suite's model runtime.
#include "corvanemodel.h"

#include "modeltable.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

enum StateIndex { StatePosition, StateVelocity, StateCount };
enum AuxIndex { AuxEnergy, AuxEvalSeconds, AuxCount };
enum ParameterIndex { ParOmega, ParZeta, ParStartPosition, ParCount };

constexpr double pi = 3.14159265358979323846;

struct Variable
{
    const char *name;
    int typeIx;
    int index;
    int sign;
};

// Maps each public name to a vector, slot and sign; "oscillator.depth" shares the position slot
// with sign -1, so it reads as the negated position.
const Variable variables[] = {
    {"oscillator.x", VectorStates, StatePosition, 1},
    {"oscillator.v", VectorStates, StateVelocity, 1},
    {"oscillator.depth", VectorStates, StatePosition, -1},
    {"der(oscillator.x)", VectorDerivatives, StatePosition, 1},
    {"der(oscillator.v)", VectorDerivatives, StateVelocity, 1},
    {"oscillator.energy", VectorAuxiliaries, AuxEnergy, 1},
    {"evalSeconds", VectorAuxiliaries, AuxEvalSeconds, 1},
    {"oscillator.omega", VectorParameters, ParOmega, 1},
    {"oscillator.zeta", VectorParameters, ParZeta, 1},
    {"oscillator.x0", VectorParameters, ParStartPosition, 1},
};

struct StateInfo
{
    const char *name;
    const char *unit;
    const char *description;
};

const StateInfo stateInfos[StateCount] = {
    {"oscillator.x", "m", "Position of the mass"},
    {"oscillator.v", "m/s", "Velocity of the mass"},
};

std::atomic<TimerCounterFunction> timerCounter{nullptr};

// Fills the vector lengths in index order; the zero entries are vectors this model leaves empty.
void vectorSizes(int sizes[ModelVectorCount])
{
    const int counts[ModelVectorCount] = {StateCount, StateCount, 0, 0, AuxCount, 0, ParCount};
    std::memcpy(sizes, counts, sizeof counts);
}

void initialize(double **vectors)
{
    double *parameters = vectors[VectorParameters];
    // 2π·0.5 ≈ 3.14 rad/s, an undamped period of 2 s, lightly damped by zeta 0.05.
    parameters[ParOmega] = 2 * pi * 0.5;
    parameters[ParZeta] = 0.05;
    parameters[ParStartPosition] = 1.0;
    vectors[VectorStates][StatePosition] = parameters[ParStartPosition];
    vectors[VectorStates][StateVelocity] = 0.0;
}

void evaluate(double, double **vectors)
{
    // Loaded once, so both counter calls go to the same callback even if setTimerCounterCB runs
    // meanwhile; mode 0 stamps the start.
    const TimerCounterFunction counter = timerCounter.load();
    std::int64_t stamp = 0;
    if (counter)
        counter(&stamp, 0);
    const double *states = vectors[VectorStates];
    const double *parameters = vectors[VectorParameters];
    const double omega = parameters[ParOmega];
    const double x = states[StatePosition];
    const double v = states[StateVelocity];
    vectors[VectorDerivatives][StatePosition] = v;
    // The equation solved for acceleration; omega and zeta are read on every call, while x0 only
    // matters in initialize.
    vectors[VectorDerivatives][StateVelocity] = -2 * parameters[ParZeta] * omega * v - omega * omega * x;
    // Energy per unit mass; at the start, with x = 1 and v = 0, it is 0.5·π² ≈ 4.93.
    vectors[VectorAuxiliaries][AuxEnergy] = 0.5 * v * v + 0.5 * omega * omega * x * x;
    // Mode 1 returns the seconds since the stamp; with no callback, evalSeconds keeps its last
    // value.
    if (counter)
        vectors[VectorAuxiliaries][AuxEvalSeconds] = counter(&stamp, 1);
}

int findVariable(const char *name, int *typeIx, int *index, int *sign)
{
    for (const Variable &variable : variables) {
        if (std::strcmp(variable.name, name) == 0) {
            *typeIx = variable.typeIx;
            *index = variable.index;
            *sign = variable.sign;
            return 1;
        }
    }
    *typeIx = -1;
    return 0;
}

int stateInfo(int index, const char **name, const char **unit, const char **description)
{
    // Only indices 0 and 1 are known; on a miss the outputs are untouched.
    if (index < 0 || index >= StateCount)
        return 0;
    *name = stateInfos[index].name;
    *unit = stateInfos[index].unit;
    *description = stateInfos[index].description;
    return 1;
}

void experiment(ModelExperimentSettings *settings)
{
    settings->startTime = 0.0;
    settings->stopTime = 10.0;
    // 1000 steps of 0.01 s over 10 s, five undamped periods.
    settings->interval = 0.01;
}

char modelName[] = "Corvane.Samples.DampedOscillator";

// The slots follow the table's fixed order; three stay null and the model name's text is the last
// entry.
void *functionTable[ModelTableSize] = {
    reinterpret_cast<void *>(&vectorSizes),
    reinterpret_cast<void *>(&initialize),
    reinterpret_cast<void *>(&evaluate),
    reinterpret_cast<void *>(&findVariable),
    reinterpret_cast<void *>(&experiment),
    reinterpret_cast<void *>(&stateInfo),
    nullptr,
    nullptr,
    nullptr,
    modelName,
};

} // namespace

extern "C" {

void **CorvaneModelFunctions(void)
{
    return functionTable;
}

void setTimerCounterCB(TimerCounterFunction callback)
{
    timerCounter.store(callback);
}
}
