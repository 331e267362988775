#pragma once

#include <sys/resource.h>

namespace qv {

// How many files this process may hold open at once.
class OpenFilesLimit {
public:
    OpenFilesLimit() = delete;

    // Raises the soft limit to the hard one and returns the soft limit now in force.
    // Desktops start programs with 1024, which an item of a few hundred inputs, each held open
    // until it ends, would exhaust; the hard limit (524288 where systemd sets it) is what the
    // system grants. Nothing of ours waits with select(), the one call that 1024 protects.
    // Called before any worker starts, since a worker keeps the limit it started with.
    static rlim_t raise();

    // Makes room in this process's table of descriptors for that many now, while it runs one
    // thread. Grown later, beside other threads, each doubling of the table waits until the
    // kernel has seen every processor pass (a grace period): on a busy machine 40 ms each time
    // an item's descriptors outgrew it. Descriptors beyond the limit are left to grow later.
    static void makeRoom(int descriptors) noexcept;

    // In a child between fork and exec: the limit this process started with, for a program
    // that may use select() (a worker raises its own again). Async-signal-safe.
    static void restoreInChild() noexcept;
};

} // namespace qv
