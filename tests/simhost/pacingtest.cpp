#include "caselabel.h"
#include "simulationfixture.h"

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct PacingCase
{
    std::string label;
    double factor;
    const char *stopTime;
    double expectedSeconds;
};

class PacedRun : public SimulationTest, public testing::WithParamInterface<PacingCase>
{
};

// Pacing can only make a run slower than it would be, and load only slower
// still, so the run's length is checked from below; the unpaced row runs a
// span whose pacing would outlast the generous wait.
TEST_P(PacedRun, TakesTheFactorTimesTheSimulatedTime)
{
    const PacingCase &c = GetParam();
    setArguments({"-stop", c.stopTime, "-interval", "0.01"});
    simulation->setSlowdownFactor(c.factor);
    const auto start = Clock::now();
    simulation->play(false);
    ASSERT_TRUE(SimThread::instance()->wait(generousWaitMs));
    EXPECT_GE(secondsSince(start), c.expectedSeconds - 0.05);
    ASSERT_TRUE(waitUntil([this] { return simulation->state() == Simulation::Finished; }));
    EXPECT_TRUE(SimThread::instance()->succeeded());
}

INSTANTIATE_TEST_SUITE_P(Table, PacedRun,
                         testing::Values(PacingCase{"RealTime", 1.0, "1", 1.0},
                                         PacingCase{"TwiceAsSlow", 2.0, "0.5", 1.0},
                                         PacingCase{"TwiceAsFast", 0.5, "1", 0.5},
                                         PacingCase{"PacingOff", -1.0, "1200", 0.0}),
                         CaseLabel());

// Each wait below would outlast the generous wait many times over, so a run
// that ends within it shows that the wait was cut short.
TEST_F(SimulationTest, StopEndsALongPacingWaitAtOnce)
{
    setArguments({"-stop", "10000", "-interval", "1000"});
    simulation->setSlowdownFactor(1.0);
    simulation->play(false);
    ASSERT_TRUE(waitUntil([this] { return simulation->state() == Simulation::Running; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    simulation->stop();
    ASSERT_TRUE(SimThread::instance()->wait(generousWaitMs));
    EXPECT_EQ(simulation->state(), Simulation::Stopped);
    EXPECT_LE(simulation->simulationTime(), 1000.0) << "the run ends at its next communication point";
}

TEST_F(SimulationTest, LoweringTheFactorEndsTheWaitWhileRaisingItDoesNot)
{
    setArguments({"-stop", "2", "-interval", "1"});
    simulation->setSlowdownFactor(2.0);
    simulation->play(false);
    ASSERT_TRUE(waitUntil([this] { return simulation->simulationTime() >= 1.0; }));
    simulation->setSlowdownFactor(2000.0);
    EXPECT_FALSE(SimThread::instance()->wait(1000)) << "the wait for time 2 goes on";
    simulation->setSlowdownFactor(0.1);
    ASSERT_TRUE(SimThread::instance()->wait(generousWaitMs)) << "at the raised factor the wait would last minutes";
}

TEST_F(SimulationTest, PacingSwitchedOnMidRunStartsFromTheCurrentSimulationTime)
{
    setArguments({"-stop", "1000000", "-interval", "0.01"});
    simulation->setSlowdownFactor(-1.0);
    simulation->play(false);
    // Far enough ahead of the wall clock that a catch-up wait would outlast the generous wait.
    ASSERT_TRUE(waitUntil([this] { return simulation->simulationTime() > 1000.0; }));
    const auto switched = Clock::now();
    simulation->setSlowdownFactor(1.0);
    const double switchedAt = simulation->simulationTime();
    ASSERT_TRUE(waitUntil([&] { return simulation->simulationTime() >= switchedAt + 0.2; }))
        << "no catch-up wait for the time run unpaced";
    const double advanced = simulation->simulationTime() - switchedAt;
    EXPECT_LE(advanced, secondsSince(switched) + 0.011) << "paced, the run keeps to the wall clock";
}

TEST_F(SimulationTest, NonFiniteFactorsAreRefused)
{
    simulation->setSlowdownFactor(2.0);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        simulation->setSlowdownFactor(bad);
        EXPECT_EQ(simulation->slowdownFactor(), 2.0) << bad;
    }
}

} // namespace
