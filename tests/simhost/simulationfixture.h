/*
 * Shared gtest fixture for tests of the process-wide Simulation and SimThread singletons. The
 * suite setup creates the one QCoreApplication and installs the DDE update callback. Each test's
 * SetUp rewinds a stopped or finished run so that play starts from the beginning, and TearDown
 * stops the run, waits for the thread, handles pending events and shuts the simulation down.
 * setArguments passes a corvane-style argument list, and waitUntil polls a condition while
 * handling events.
 */
#pragma once

#include "kwdll.h"
#include "simulation.h"
#include "simthread.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Runs the sample model through the process's one Simulation, without a
// window. Bounds every wait generously; timings are checked loosely only.
class SimulationTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Static because QCoreApplication keeps references to argc and argv for as long as it
        // lives.
        static int argc = 1;
        static char name[] = "simhost_tests";
        static char *argv[] = {name, nullptr};
        // Only the first suite creates the application; later suites find the existing instance.
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        setDdeUpdateFunction(ddeUpdateCallback);
    }

    void SetUp() override
    {
        simulation = Simulation::instance();
        const Simulation::State s = simulation->state();
        // Initial, Running and Paused are left alone; play on a finished run does nothing until
        // rewind.
        if (s == Simulation::Stopped || s == Simulation::Finished)
            simulation->rewind();
    }

    void TearDown() override
    {
        simulation->stop();
        SimThread::instance()->wait(generousWaitMs);
        QCoreApplication::processEvents();
        simulation->shutdown();
    }

    void setArguments(const std::vector<std::string> &arguments)
    {
        // storage owns the strings and argv points into them, so both are members and stay valid
        // while the simulation may read argv. The first entry is the program name corvane.
        storage = arguments;
        storage.insert(storage.begin(), "corvane");
        argv.clear();
        for (std::string &argument : storage)
            argv.push_back(&argument[0]);
        // argv ends with a null pointer, as in main, while argc counts only the strings.
        argv.push_back(nullptr);
        simulation->setArguments(int(storage.size()), argv.data());
    }

    // Processes events until the condition holds; false after the limit.
    static bool waitUntil(const std::function<bool()> &condition, int limitMs = int(generousWaitMs))
    {
        // The deadline is checked only after a miss, so a condition that already holds returns
        // true at once, even with a zero limit.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents();
            // A short sleep between polls keeps the loop from spinning while events are still
            // handled.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    static double secondsSince(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    static constexpr unsigned long generousWaitMs = 60000;
    Simulation *simulation = nullptr;

private:
    std::vector<std::string> storage;
    std::vector<char *> argv;
};
