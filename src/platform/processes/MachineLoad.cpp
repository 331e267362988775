/*
 * Judges how busy the machine is from the load average and the count of runnable tasks, then
 * stretches time limits by that crowding and by processor slowness.
 */
#include "platform/processes/MachineLoad.h"

#include "platform/processes/ProcessorSpeed.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qv {

double MachineLoad::busyTasks()
{
    double average = 0;
    int runnable = 0;
    if (FILE* loadavg = std::fopen("/proc/loadavg", "re")) {
        double five = 0, fifteen = 0;
        if (std::fscanf(loadavg, "%lf %lf %lf %d/", &average, &five, &fifteen, &runnable) != 4)
            runnable = 0;
        std::fclose(loadavg);
    } else if (::getloadavg(&average, 1) != 1) {
        return 0;
    }
    // The caller itself is one of the runnable tasks.
    return std::max(average, double(runnable - 1));
}

double MachineLoad::crowding()
{
    // Never below 1: 12 busy tasks on 8 threads give 1.5, and 4 give 1.0.
    return std::max(1.0, busyTasks() / std::max(1, QThread::idealThreadCount()));
}

std::chrono::milliseconds MachineLoad::forInput(std::chrono::seconds fixed, qint64 bytes, double bytesPerSecond)
{
    // Negative sizes count as 0. For example, 5 s fixed plus 2,000,000 bytes at 1,000,000 bytes/s
    // gives 7000 ms before slowness and crowding.
    const double idleMs = double(fixed.count()) * 1000 + double(std::max<qint64>(bytes, 0)) / bytesPerSecond * 1000;
    return stretched(std::chrono::milliseconds(qint64(std::ceil(idleMs * ProcessorSpeed::slowness()))));
}

std::chrono::milliseconds MachineLoad::stretched(std::chrono::milliseconds idle)
{
    return std::chrono::milliseconds(qint64(std::ceil(double(idle.count()) * crowding())));
}

} // namespace qv
