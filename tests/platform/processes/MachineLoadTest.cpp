#include "platform/processes/MachineLoad.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

using namespace qv;

// Limits by the clock stretch with the tasks that want a processor now: three busy threads for
// every processor make a second's limit at least two seconds long at once, before the minute's
// average has caught up, and never shrink one below what it is on an idle machine.
TEST(MachineLoad, AMachineCrowdedNowStretchesALimit)
{
    EXPECT_GE(MachineLoad::crowding(), 1.0);
    EXPECT_GE(MachineLoad::stretched(std::chrono::milliseconds(1000)), std::chrono::milliseconds(1000));

    const int processors = std::max(1, QThread::idealThreadCount());
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < 3 * processors; ++i)
        busy.emplace_back([&stop] {
            volatile unsigned spin = 0;
            while (!stop.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
    // A thread counts as runnable once it has been scheduled; the count is read a few times.
    std::chrono::milliseconds longest{0};
    for (int look = 0; look < 20 && longest < std::chrono::milliseconds(2000); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        longest = std::max(longest, MachineLoad::stretched(std::chrono::milliseconds(1000)));
    }
    stop = true;
    for (std::thread& thread : busy)
        thread.join();
    EXPECT_GE(longest, std::chrono::milliseconds(2000));
}

// A program's limit over an input grows with the input: a second for every so many bytes on top
// of its fixed part, never less on a slower or busier machine.
TEST(MachineLoad, ALimitOverAnInputGrowsWithIt)
{
    using namespace std::chrono_literals;
    EXPECT_GE(MachineLoad::forInput(30s, 0, 100'000), 30s);
    EXPECT_GE(MachineLoad::forInput(30s, 12'000'000, 100'000), 150s);
    EXPECT_GE(MachineLoad::forInput(0s, 50'000, 100'000), 500ms);
    EXPECT_LT(MachineLoad::forInput(0s, 50, 100'000), 1s);
}
