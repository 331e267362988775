#include "platform/processes/ProcessPriority.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv {

namespace {

// From linux/ioprio.h, which older kernel headers lack.
constexpr int ioprioWhoProcess = 1;
constexpr int ioprioClassBestEffort = 2;
constexpr int ioprioClassShift = 13;

} // namespace

bool ProcessPriority::lowerForBackground()
{
    const sched_param none{};
    bool held = ::sched_setscheduler(0, SCHED_BATCH, &none) == 0;
    held = ::syscall(SYS_ioprio_set, ioprioWhoProcess, 0, (ioprioClassBestEffort << ioprioClassShift) | ioLevel) == 0
        && held;
    return held;
}

void ProcessPriority::normalForWaitingThread()
{
    // Switching between the normal and batch policies at the same nice value needs no privilege.
    const sched_param none{};
    ::sched_setscheduler(0, SCHED_OTHER, &none);
}

} // namespace qv
