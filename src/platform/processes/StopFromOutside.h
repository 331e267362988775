#pragma once

#include <QString>

#include <optional>

namespace qv {

// A process of ours ended by someone else: the kernel's out-of-memory killer, a user's kill, the
// session's end. Its work was cut short; the file it read may be sound.
class StopFromOutside {
public:
    StopFromOutside() = delete;

    // SIGKILL, SIGTERM, SIGINT and SIGHUP, which no decoder that fails on a file sends itself:
    // it crashes or aborts instead.
    static bool isStopSignal(int signal);
    static QString message();

    // A program this process ran ended by such a signal that we did not send: what the failure
    // of the work it was doing owes to. The last one noted, or nothing.
    static void noteProgram(const QString& program, int signal);
    static std::optional<QString> notedProgram();
};

} // namespace qv
