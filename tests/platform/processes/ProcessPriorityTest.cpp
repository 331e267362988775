#include "platform/processes/ProcessPriority.h"

#include "support/ChildFigures.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace qv;

// A worker and what it starts later never preempt the desktop on waking and take the disk after
// others, but keep their nice value: a nice worker's threads end at a tenth of a share. A thread
// of it that only waits takes the normal policy back, alone.
TEST(ProcessPriority, BackgroundWorkAndWhatItStartsLaterYieldButKeepTheirShare)
{
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    const auto seen = test::figuresOfChild<6>([](std::array<int, 6>& out) {
        ProcessPriority::lowerForBackground();
        std::thread([&] {
            ProcessPriority::normalForWaitingThread();
            out[4] = ::sched_getscheduler(0);
        }).join();
        out[5] = ::sched_getscheduler(0);
        // A thread started afterwards, as the worker's libraries start theirs.
        std::thread([&] {
            out[0] = ::getpriority(PRIO_PROCESS, 0);
            out[1] = ::sched_getscheduler(0);
            const int io = int(::syscall(SYS_ioprio_get, 1, 0));
            out[2] = io >> 13;
            out[3] = io & 0xff;
        }).join();
    });
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)[0], nice);
    EXPECT_EQ((*seen)[1], SCHED_BATCH);
    EXPECT_EQ((*seen)[2], 2) << "the best-effort I/O class, never starved as the idle one is";
    EXPECT_EQ((*seen)[3], ProcessPriority::ioLevel);
    EXPECT_EQ(ProcessPriority::ioLevel, 7);
    EXPECT_EQ((*seen)[4], SCHED_OTHER) << "a thread that only waits, without privileges";
    EXPECT_EQ((*seen)[5], SCHED_BATCH) << "the rest of the process";
}
