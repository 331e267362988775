#pragma once

#include <QtGlobal>

#include <chrono>

namespace qv {

// How crowded the machine's processors are now, for limits on how long something may take
// by the clock: a task that needs a second of processor time takes about this many seconds
// when every processor is shared by that many runnable tasks.
class MachineLoad {
public:
    MachineLoad() = delete;

    // Tasks that want a processor besides the caller: the last minute's average, or the tasks
    // that can run this moment when more (the average lags a burst that has just started).
    static double busyTasks();

    // Busy tasks per processor, at least 1.
    static double crowding();

    // A limit that holds on an idle machine, stretched as the machine is crowded now.
    static std::chrono::milliseconds stretched(std::chrono::milliseconds idle);

    // The limit of a program's run over an input: a fixed part and a second for every so many
    // bytes, both measured on an idle machine as fast as the reference one, times this
    // processor's slowness (ProcessorSpeed) and stretched as the machine is crowded now.
    static std::chrono::milliseconds forInput(std::chrono::seconds fixed, qint64 bytes, double bytesPerSecond);
};

} // namespace qv
