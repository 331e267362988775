#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <sys/types.h>

namespace qv {

class ChildProcess;

// Watches a worker's whole sandbox (every process in it, however started) while it serves a
// request: the resident memory and the processes of all of them together (with the memory
// files they hold open, mapped or not), and whether it moves at all. The limits of the kernel count each process alone; these count the sandbox.
class SandboxWatch {
public:
    struct Limits {
        qint64 residentBytes = 0; // 0: none
        int processes = 0;        // 0: none
        // The longest it may go without reporting progress while it barely works (less than a
        // twentieth of that time using a processor or waiting for one), and without progress
        // or working at all (under a twentieth at every look); zero: no limit. A step that keeps using processor time, or waits for it on
        // a busy machine, is working: only the work limit below bounds it.
        std::chrono::milliseconds quiet{0};
        std::chrono::milliseconds still{0};
        // The processor time the whole sandbox may use for the request, whatever progress it
        // reports: a decoder that spins while it reports progress is still ended. Zero: no limit.
        std::chrono::milliseconds work{0};
    };

    SandboxWatch(const ChildProcess& process, Limits limits);

    // Progress moved on.
    void progressed();
    // Counts from now, as a watch begun now: what the sandbox used and how long it went
    // without progress before are forgotten (a worker's own start, before its request).
    void restart();
    // Looks at the sandbox now; a sentence for the details when a limit was passed.
    std::optional<QString> check();

    // The processor time the sandbox used since the watch began, and when it last used any or
    // waited for it, as the last check() saw them.
    std::chrono::milliseconds processorTime() const;
    std::chrono::steady_clock::time_point movedAt() const { return m_movedAt; }
    // Whether the kernel tells when the sandbox waits for a processor: where it does not, a
    // worker kept waiting by other work looks as idle as one that waits on nothing.
    bool seesWaiting() const { return m_seesWaiting; }

    // How often check() is worth calling.
    static constexpr std::chrono::milliseconds interval{500};

private:
    QList<pid_t> sandboxMembers();

    const ChildProcess& m_process;
    Limits m_limits;
    std::chrono::steady_clock::time_point m_progressAt;
    std::chrono::steady_clock::time_point m_movedAt;
    std::chrono::steady_clock::time_point m_checkedAt;
    qint64 m_cpuTicks = -1;
    qint64 m_ticksInAll = 0;
    // The time each thread waited for a processor, in nanoseconds, by thread id.
    QHash<pid_t, qint64> m_waited;
    bool m_seesWaiting = false;
    // The time it used a processor or waited for one since the last progress.
    std::chrono::milliseconds m_busySinceProgress{0};
    // Processes of the namespace outside the tree, as the last look through all of /proc found
    // them; that look is made every few checks, as it costs with every process of the machine.
    QList<pid_t> m_strays;
    int m_checks = 0;
};

} // namespace qv
