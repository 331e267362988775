#include "platform/processes/ProcessPriority.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace qv;

// A worker and what it starts later never preempt the desktop on waking and take the disk after
// others, but keep their nice value: a nice worker's threads end at a tenth of a share. A thread
// of it that only waits takes the normal policy back, alone.
TEST(ProcessPriority, BackgroundWorkAndWhatItStartsLaterYieldButKeepTheirShare)
{
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        ProcessPriority::lowerForBackground();
        // A thread started afterwards, as the worker's libraries start theirs.
        int seen[6] = {};
        std::thread([&] {
            ProcessPriority::normalForWaitingThread();
            seen[4] = ::sched_getscheduler(0);
        }).join();
        seen[5] = ::sched_getscheduler(0);
        std::thread([&] {
            seen[0] = ::getpriority(PRIO_PROCESS, 0);
            seen[1] = ::sched_getscheduler(0);
            const int io = int(::syscall(SYS_ioprio_get, 1, 0));
            seen[2] = io >> 13;
            seen[3] = io & 0xff;
        }).join();
        ::_exit(::write(pipeFds[1], seen, sizeof seen) == sizeof seen ? 0 : 1);
    }
    ::close(pipeFds[1]);
    int seen[6] = {};
    const ssize_t got = ::read(pipeFds[0], seen, sizeof seen);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, ssize_t(sizeof seen));
    EXPECT_EQ(seen[0], nice);
    EXPECT_EQ(seen[1], SCHED_BATCH);
    EXPECT_EQ(seen[2], 2) << "the best-effort I/O class, never starved as the idle one is";
    EXPECT_EQ(seen[3], ProcessPriority::ioLevel);
    EXPECT_EQ(ProcessPriority::ioLevel, 7);
    EXPECT_EQ(seen[4], SCHED_OTHER) << "a thread that only waits, without privileges";
    EXPECT_EQ(seen[5], SCHED_BATCH) << "the rest of the process";
}
