/*
 * Tests the Simulation's run lifecycle with the sample model. It covers how the paused start's
 * hand-over of thread data ends when the run fails early or has no data to give. It also checks
 * reading variables and preparing writes by name while paused, and that a finished run plays again
 * only after a rewind.
 */
#include "simulationfixture.h"

#include <cmath>
#include <memory>

namespace {

TEST_F(SimulationTest, TheHandOverEndsWhenTheRunEndsBeforeItsFirstPoint)
{
    // With -fail the run ends before its first point, yet waitForThreadData still returns and the
    // end is seen.
    setArguments({"-fail"});
    simulation->play(true);
    simulation->waitForThreadData();
    ASSERT_TRUE(waitUntil([this] { return simulation->state() == Simulation::Finished; }))
        << "a run that ends while paused is noticed";
    EXPECT_FALSE(SimThread::instance()->succeeded());
}

TEST_F(SimulationTest, TheHandOverEndsWhenTheRunHasNoDataToGive)
{
    // With no thread data the hand-over still ends, and the run stays Paused until play(false)
    // lets it finish.
    setArguments({"-no-thread-data", "-stop", "0.5", "-interval", "0.1"});
    simulation->play(true);
    simulation->waitForThreadData();
    EXPECT_EQ(simulation->state(), Simulation::Paused);
    simulation->play(false);
    ASSERT_TRUE(waitUntil([this] { return simulation->state() == Simulation::Finished; }));
    EXPECT_TRUE(SimThread::instance()->succeeded());
}

TEST_F(SimulationTest, ReadsAndPreparesWritesOfVariablesByNameOnlyDuringTheRun)
{
    double value = 0;
    // No run has started, so no name can be read.
    EXPECT_FALSE(simulation->getValueByName(QStringLiteral("oscillator.x"), value)) << "Initial";
    setArguments({"-stop", "0.5", "-interval", "0.1"});
    simulation->play(true);
    simulation->waitForThreadData();
    // The vectors follow the hand-over at the same communication point.
    ASSERT_TRUE(waitUntil([&] { return simulation->getValueByName(QStringLiteral("oscillator.x"), value); }));

    struct Read
    {
        const char *name;
        bool found;
        double value;
    };
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so computed values such as energy
    // compare despite rounding.
    for (const Read &r : {Read{"oscillator.depth", true, -1.0}, Read{"oscillator.omega", true, M_PI},
                          Read{"oscillator.x0", true, 1.0}, Read{"oscillator.energy", true, 0.5 * M_PI * M_PI},
                          Read{"nosuch", false, 0}}) {
        value = 0;
        EXPECT_EQ(simulation->getValueByName(QString::fromLatin1(r.name), value), r.found) << r.name;
        if (r.found) {
            EXPECT_DOUBLE_EQ(value, r.value) << r.name;
        }
    }

    // Returns an owned PendingUpdate, or null for a name that is not writable. depth maps to a
    // state with sign -1, so writing 0.25 makes x read -0.25.
    std::unique_ptr<PendingUpdate> update(simulation->createUpdateItem(QStringLiteral("oscillator.depth"), 0.25));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->typeIx, IxState);
    EXPECT_EQ(update->sign, -1);
    simulation->setValue(*update);
    ASSERT_TRUE(simulation->getValueByName(QStringLiteral("oscillator.x"), value));
    EXPECT_DOUBLE_EQ(value, -0.25);
    EXPECT_EQ(simulation->createUpdateItem(QStringLiteral("der(oscillator.x)"), 1.0), nullptr)
        << "derivatives are no states, auxiliaries or parameters";

    simulation->play(false);
    ASSERT_TRUE(waitUntil([this] { return simulation->state() == Simulation::Finished; }));
    // Reads by name fail again once the run has finished.
    EXPECT_FALSE(simulation->getValueByName(QStringLiteral("oscillator.x"), value)) << "after the run";
}

TEST_F(SimulationTest, PlayAfterTheRunFinishedNeedsARewind)
{
    setArguments({"-stop", "0.1", "-interval", "0.1"});
    simulation->play(false);
    ASSERT_TRUE(waitUntil([this] { return simulation->state() == Simulation::Finished; }));
    // Play on a finished run changes nothing; the state stays Finished until rewind returns it to
    // Initial.
    simulation->play(false);
    EXPECT_EQ(simulation->state(), Simulation::Finished);
    simulation->rewind();
    EXPECT_EQ(simulation->state(), Simulation::Initial);
    simulation->play(false);
    ASSERT_TRUE(waitUntil([this] { return simulation->state() == Simulation::Finished; }));
    EXPECT_TRUE(SimThread::instance()->succeeded());
}

} // namespace
