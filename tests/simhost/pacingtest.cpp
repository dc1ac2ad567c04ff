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

TEST_P(PacedRun, TakesTheFactorTimesTheSimulatedTime)
{
    const PacingCase &c = GetParam();
    setArguments({"-stop", c.stopTime, "-interval", "0.01"});
    simulation->setSlowdownFactor(c.factor);
    const auto start = Clock::now();
    simulation->play(false);
    ASSERT_TRUE(SimThread::instance()->wait(generousWaitMs));
    const double elapsed = secondsSince(start);
    EXPECT_GE(elapsed, c.expectedSeconds - 0.05);
    EXPECT_LT(elapsed, c.expectedSeconds + 2.0);
    ASSERT_TRUE(waitUntil([this] { return simulation->state() == Simulation::Finished; }));
    EXPECT_TRUE(SimThread::instance()->succeeded());
}

INSTANTIATE_TEST_SUITE_P(Table, PacedRun,
                         testing::Values(PacingCase{"RealTime", 1.0, "1", 1.0},
                                         PacingCase{"TwiceAsSlow", 2.0, "0.5", 1.0},
                                         PacingCase{"TwiceAsFast", 0.5, "1", 0.5},
                                         PacingCase{"PacingOff", -1.0, "1", 0.0}),
                         CaseLabel());

TEST_F(SimulationTest, StopEndsALongPacingWaitAtOnce)
{
    setArguments({"-stop", "100", "-interval", "5"});
    simulation->setSlowdownFactor(1.0);
    simulation->play(false);
    ASSERT_TRUE(waitUntil([this] { return simulation->simulationTime() >= 5.0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto stopped = Clock::now();
    simulation->stop();
    ASSERT_TRUE(SimThread::instance()->wait(generousWaitMs));
    EXPECT_LT(secondsSince(stopped), 0.5);
    EXPECT_EQ(simulation->state(), Simulation::Stopped);
    EXPECT_LT(simulation->simulationTime(), 10.5) << "the run ends at its next communication point";
}

TEST_F(SimulationTest, LoweringTheFactorEndsTheWaitWhileRaisingItDoesNot)
{
    setArguments({"-stop", "2", "-interval", "1"});
    simulation->setSlowdownFactor(2.0);
    simulation->play(false);
    ASSERT_TRUE(waitUntil([this] { return simulation->simulationTime() >= 1.0; }));
    simulation->setSlowdownFactor(3.0);
    EXPECT_FALSE(SimThread::instance()->wait(1000)) << "the two-second wait goes on";
    const auto lowered = Clock::now();
    simulation->setSlowdownFactor(0.1);
    ASSERT_TRUE(SimThread::instance()->wait(generousWaitMs));
    EXPECT_LT(secondsSince(lowered), 1.0);
}

TEST_F(SimulationTest, PacingSwitchedOnMidRunStartsFromTheCurrentSimulationTime)
{
    setArguments({"-stop", "1000000", "-interval", "0.01"});
    simulation->setSlowdownFactor(-1.0);
    simulation->play(false);
    ASSERT_TRUE(waitUntil([this] { return simulation->simulationTime() > 2.0; }));
    simulation->setSlowdownFactor(1.0);
    const double switchedAt = simulation->simulationTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double advanced = simulation->simulationTime() - switchedAt;
    EXPECT_GT(advanced, 0.2) << "no catch-up wait for the time run unpaced";
    EXPECT_LT(advanced, 1.5);
    EXPECT_LT(simulation->delayed(), 0.5);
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
