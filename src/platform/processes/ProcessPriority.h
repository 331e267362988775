#pragma once

namespace qv {

// The standing of a process beside what the user is doing.
class ProcessPriority {
public:
    ProcessPriority() = delete;

    // Work the user asked for and waits on, run beside the desktop: the batch scheduling policy
    // (it never preempts the desktop on waking) and the lowest best-effort I/O level (the disk
    // goes to others first, and still comes to it). The nice value is left as it is: a nice
    // process ends at a fraction of a processor share (the kernel takes an exiting thread out of
    // its session's group), which on a busy machine cost every worker's end a tenth of a second
    // or more. Called first thing in main, so that every thread and program started later
    // inherits it. Returns whether both held.
    static bool lowerForBackground();

    // For a thread of such a process that only waits, for the disk or another process, and uses
    // next to no processor time: the normal policy again for it alone. Under batch scheduling
    // each of its wakeups waited for a busy processor's next tick, and a split's part syncs, a
    // few waits each, added a fifth to it beside busy programs.
    static void normalForWaitingThread();

    // The best-effort I/O level it takes: the lowest of eight.
    static constexpr int ioLevel = 7;
};

} // namespace qv
