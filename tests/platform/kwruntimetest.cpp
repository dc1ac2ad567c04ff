/*
 * Runs the sample model through runSampleModel with test callbacks installed, and compares what
 * the runtime reports with what the model should do. SetUp resets the global record, registers
 * onStep, onRequest and onUpdate, and puts hasUpdates into the model function table; TearDown
 * clears them all. onStep stores each output point, both the raw vector pointers and copied
 * values, and can raise the stop flag. onRequest logs the request text with the number of points
 * seen so far and marks updates as waiting. hasUpdates reports that flag until onUpdate consumes
 * it by writing a chosen omega.
 */
#include "caselabel.h"
#include "corvanemodel.h"
#include "kwdll.h"
#include "samplemodelrun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The runtime's callbacks are plain functions, so what they see goes here.
// Values are copied: the vectors live only as long as the run.
struct Point
{
    double time;
    // The pointers as the runtime passed them, stored in the order 0 to 6 whatever the callback's
    // argument order; after the run only their identity is compared.
    double *vectors[7];
    // Copied at the point from v0[0], v0[1], v1[0], v4[0] and v6[0], because the vectors do not
    // outlive the run.
    double x, v, derX, energy, omega;
    // What corvaneGetThreadData returned inside the callback.
    void *threadData;
};

struct Record
{
    std::vector<Point> points;
    std::vector<std::pair<std::string, std::size_t>> requests; // text, points seen before it
    std::vector<double *> updateVectors;
    // The time at which onStep raises the stop flag; the default lies far beyond any run here.
    double stopAt = 1e300;
    // Set by each request and cleared by the update callback; hasUpdates reports it to the
    // runtime.
    bool updatesWaiting = false;
    // Written into v6[0] by onUpdate, which the points then read back as omega.
    double omegaToWrite = 0;
};

// Global because plain-function callbacks cannot reach a test object; SetUp replaces it before
// each test.
Record record;

// The parameters do not come in vector order, so the point stores them by their number.
void onStep(double *time, double *v0, double *v5, double *v1, double *v6, double *v2, double *v4, double *v3,
            int *stopFlag)
{
    record.points.push_back(
        {*time, {v0, v1, v2, v3, v4, v5, v6}, v0[0], v0[1], v1[0], v4[0], v6[0], corvaneGetThreadData()});
    // Uses >= rather than == so that a time which lands past stopAt still ends the run.
    if (*time >= record.stopAt)
        *stopFlag = 1;
}

void onRequest(const char *text)
{
    // The point count places each request between output points; 0 means the request came before
    // the first point.
    record.requests.emplace_back(text, record.points.size());
    record.updatesWaiting = true;
}

int hasUpdates()
{
    return record.updatesWaiting ? 1 : 0;
}

int onUpdate(void *, double *v0, double *v5, double *v1, double *v6)
{
    // Kept in the callback's order 0, 5, 1, 6 so it can be compared with the point's vectors.
    record.updateVectors = {v0, v5, v1, v6};
    // The value the test chose lands in the vector that the points read as omega.
    v6[0] = record.omegaToWrite;
    record.updatesWaiting = false;
    return 1;
}

// The slot of the model function table that SetUp fills with hasUpdates. TearDown empties it again
// so that no later test calls into this one's record.
constexpr int hasUpdatesEntry = 7;

class KwRuntime : public testing::Test
{
protected:
    void SetUp() override
    {
        record = Record();
        setDdeUpdateFunction(onStep);
        setHandleRequest(onRequest);
        setUpdateParametersCB(onUpdate);
        CorvaneModelFunctions()[hasUpdatesEntry] = reinterpret_cast<void *>(&hasUpdates);
    }

    void TearDown() override
    {
        setDdeUpdateFunction(nullptr);
        setHandleRequest(nullptr);
        setUpdateParametersCB(nullptr);
        CorvaneModelFunctions()[hasUpdatesEntry] = nullptr;
    }
};

// memcpy reads a double at any byte offset, with no need for the offset to suit a double's
// alignment.
double field(const void *threadData, std::size_t offset)
{
    double value;
    std::memcpy(&value, static_cast<const char *>(threadData) + offset, sizeof value);
    return value;
}

TEST_F(KwRuntime, IntegratesTheOscillatorAndReportsEveryPointWithTheVectorsInOrder)
{
    ASSERT_EQ(runSampleModel({"-stop", "1", "-interval", "0.1"}), 0);
    // Eleven points: times 0 to 1 in steps of 0.1, with both ends included.
    ASSERT_EQ(record.points.size(), 11u);
    const double pi = 3.14159265358979323846;
    for (std::size_t i = 0; i < record.points.size(); ++i) {
        const Point &p = record.points[i];
        SCOPED_TRACE(p.time);
        EXPECT_NEAR(p.time, 0.1 * double(i), 1e-12);
        // At every point omega stays pi, the derivative entry equals the velocity, and the energy
        // entry equals kinetic plus potential energy.
        EXPECT_DOUBLE_EQ(p.omega, pi);
        EXPECT_DOUBLE_EQ(p.derX, p.v);
        EXPECT_DOUBLE_EQ(p.energy, 0.5 * p.v * p.v + 0.5 * p.omega * p.omega * p.x * p.x);
    }
    // Underdamped solution started at rest from x0 = 1.
    const double zeta = 0.05;
    // The damped angular frequency for omega = pi and zeta = 0.05.
    const double omegaD = pi * std::sqrt(1 - zeta * zeta);
    const double t = 1.0;
    // x(t) = e^(-zeta omega t) (cos(omegaD t) + zeta omega / omegaD sin(omegaD t)) is the free
    // response from x0 = 1 at zero velocity, checked at t = 1 to within 1e-6.
    const double expected = std::exp(-zeta * pi * t)
        * (std::cos(omegaD * t) + zeta * pi / omegaD * std::sin(omegaD * t));
    EXPECT_NEAR(record.points.back().x, expected, 1e-6);
}

TEST_F(KwRuntime, TheStopFlagEndsTheRunAtThatPoint)
{
    record.stopAt = 0.5;
    EXPECT_EQ(runSampleModel({"-stop", "10", "-interval", "0.25"}), 0);
    ASSERT_FALSE(record.points.empty());
    // With a 0.25 interval, the point at 0.5 raises the flag and is the last one reported,
    // although the run was set to end at 10.
    EXPECT_DOUBLE_EQ(record.points.back().time, 0.5);
}

struct OptionCase
{
    std::string label;
    std::vector<std::string> arguments;
    bool succeeds;
    std::size_t points;
    double firstTime;
    double lastTime;
};

class KwRuntimeOptions : public KwRuntime, public testing::WithParamInterface<OptionCase>
{
};

TEST_P(KwRuntimeOptions, ShapeTheRun)
{
    const OptionCase &c = GetParam();
    // A failing run may still report points: FailsAtATime reports four points, at 0, 0.1, 0.2 and
    // 0.3, before it fails.
    EXPECT_EQ(runSampleModel(c.arguments) == 0, c.succeeds);
    ASSERT_EQ(record.points.size(), c.points);
    if (c.points) {
        EXPECT_NEAR(record.points.front().time, c.firstTime, 1e-12);
        EXPECT_NEAR(record.points.back().time, c.lastTime, 1e-12);
    }
}

// Defaults give 1001 points from 0 to 10, that is one point every 0.01. The host switches -t and
// -i are passed over. A start of 2 gives points at 2, 2.5 and 3. Malformed, missing or
// out-of-range options fail before any point.
INSTANTIATE_TEST_SUITE_P(
    Table, KwRuntimeOptions,
    testing::Values(OptionCase{"Defaults", {}, true, 1001, 0.0, 10.0},
                    OptionCase{"EndsEarly", {"-stop", "0.5", "-interval", "0.25"}, true, 3, 0.0, 0.5},
                    OptionCase{"StartsLater", {"-start", "2", "-stop", "3", "-interval", "0.5"}, true, 3, 2.0, 3.0},
                    OptionCase{"HostSwitchesPassOver", {"-t", "-i", "-stop", "0.1", "-interval", "0.1"}, true, 2,
                               0.0, 0.1},
                    OptionCase{"FailsBeforeTheFirstPoint", {"-fail"}, false, 0, 0, 0},
                    OptionCase{"FailsAtATime", {"-fail-at", "0.3", "-interval", "0.1"}, false, 4, 0.0, 0.3},
                    OptionCase{"MalformedNumber", {"-stop", "soon"}, false, 0, 0, 0},
                    OptionCase{"MissingValue", {"-interval"}, false, 0, 0, 0},
                    OptionCase{"ZeroInterval", {"-interval", "0"}, false, 0, 0, 0},
                    OptionCase{"MalformedRequest", {"-request", "no time"}, false, 0, 0, 0},
                    OptionCase{"SlowStepsKeepThePoints", {"-step-delay", "0.01", "-stop", "0.2", "-interval", "0.1"},
                               true, 3, 0.0, 0.2},
                    OptionCase{"NegativeStepDelay", {"-step-delay", "-1"}, false, 0, 0, 0}),
    CaseLabel());

TEST_F(KwRuntime, GivesPerThreadDataWithTheFieldsAtTheirOffsets)
{
    ASSERT_EQ(runSampleModel({"-start", "1.5", "-stop", "2", "-interval", "0.5"}), 0);
    ASSERT_FALSE(record.points.empty());
    void *data = record.points.front().threadData;
    ASSERT_NE(data, nullptr);
    // The double stored at this fixed offset of the thread data must hold the start time 1.5.
    EXPECT_DOUBLE_EQ(field(data, 170488), 1.5);
    EXPECT_EQ(corvaneGetThreadData(), nullptr) << "a finished run leaves the thread without data";

    int typeIx = 0;
    int index = 0;
    int sign = 0;
    getVariableAllIndex("oscillator.x", &typeIx, &index, &sign);
    EXPECT_EQ(typeIx, -1) << "without data the thread knows no model";

    // Another thread adopts the run's data and then finds variables by name.
    std::thread adopter([data] {
        // Adopting the run's data is what lets getVariableAllIndex resolve names on this new
        // thread.
        corvaneSetThreadData(data);
        struct Lookup
        {
            const char *name;
            int typeIx, index, sign;
        };
        // A typeIx of -1 means the name was not found, and then index and sign are not checked.
        // oscillator.depth is expected with sign -1, and oscillator.X in capitals is expected not
        // to be found.
        for (const Lookup &l : {Lookup{"oscillator.depth", 0, 0, -1}, Lookup{"oscillator.energy", 4, 0, 1},
                                Lookup{"oscillator.zeta", 6, 1, 1}, Lookup{"der(oscillator.v)", 1, 1, 1},
                                Lookup{"oscillator.X", -1, 0, 0}}) {
            int t = 0;
            int i = 0;
            int s = 0;
            getVariableAllIndex(l.name, &t, &i, &s);
            EXPECT_EQ(t, l.typeIx) << l.name;
            if (l.typeIx >= 0) {
                EXPECT_EQ(i, l.index) << l.name;
                EXPECT_EQ(s, l.sign) << l.name;
            }
        }
    });
    adopter.join();
}

TEST_F(KwRuntime, NoThreadDataOptionHidesTheRecord)
{
    ASSERT_EQ(runSampleModel({"-no-thread-data", "-stop", "0.1", "-interval", "0.1"}), 0);
    ASSERT_EQ(record.points.size(), 2u);
    // With this option the step callback receives no thread data.
    EXPECT_EQ(record.points.front().threadData, nullptr);
}

TEST_F(KwRuntime, DeliversRequestsAndAppliesWaitingValuesBeforeThePoint)
{
    // Writing 0 as omega through the update stops the oscillation from the update's time on.
    record.omegaToWrite = 0.0;
    // Requests take the form time:text. The one at 0 comes before any point, and the one at 0.2
    // comes after the points at 0 and 0.1, as the stored counts 0 and 2 show.
    ASSERT_EQ(
        runSampleModel({"-stop", "0.5", "-interval", "0.1", "-request", "0:first", "-request", "0.2:tscale_=2"}), 0);
    ASSERT_EQ(record.requests.size(), 2u);
    EXPECT_EQ(record.requests[0], std::make_pair(std::string("first"), std::size_t(0)));
    EXPECT_EQ(record.requests[1], std::make_pair(std::string("tscale_=2"), std::size_t(2)));
    // The update callback gets vector entries 0, 5, 1 and 6.
    const Point &p = record.points.front();
    const std::vector<double *> expected = {p.vectors[0], p.vectors[5], p.vectors[1], p.vectors[6]};
    EXPECT_EQ(record.updateVectors, expected);
    // omega written as 0 at t = 0.2 holds the oscillator still from then on.
    for (std::size_t i = 2; i < record.points.size(); ++i) {
        // The point at t = 0.2 already shows omega 0, so the waiting update was applied before
        // that point was reported.
        EXPECT_EQ(record.points[i].omega, 0.0);
        EXPECT_DOUBLE_EQ(record.points[i].x, record.points[2].x);
    }
}

} // namespace
