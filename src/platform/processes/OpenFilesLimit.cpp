/*
 * Raises this process's soft open-files limit, keeps the limit it started with so a forked child
 * can return to it, and grows the descriptor table in advance. raise stores g_started before
 * g_raised, under the mutex; restoreInChild reads only those atomics and takes no lock.
 */
#include "platform/processes/OpenFilesLimit.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace {

std::mutex g_mutex;
std::atomic<bool> g_raised{false};
std::atomic<rlim_t> g_started{0};

} // namespace

rlim_t OpenFilesLimit::raise()
{
    const std::lock_guard lock(g_mutex);
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    // When the soft limit already equals the hard one, nothing changes and g_raised stays false,
    // so restoreInChild leaves a child alone.
    if (limit.rlim_cur < limit.rlim_max) {
        const rlim_t started = limit.rlim_cur;
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) {
            g_started = started;
            g_raised = true;
        } else {
            limit.rlim_cur = started;
        }
    }
    return limit.rlim_cur;
}

void OpenFilesLimit::makeRoom(int descriptors) noexcept
{
    for (int open = STDIN_FILENO; open <= STDERR_FILENO; ++open) {
        // A copy at number descriptors-1 or above makes the table grow to hold it (300 makes slot
        // 299 exist); the copy is closed at once. A closed standard descriptor (EBADF) moves on to
        // the next one.
        const int highest = ::fcntl(open, F_DUPFD_CLOEXEC, descriptors - 1);
        if (highest >= 0) {
            ::close(highest);
            return;
        }
        if (errno != EBADF)
            return;
    }
}

void OpenFilesLimit::restoreInChild() noexcept
{
    if (!g_raised)
        return;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    limit.rlim_cur = g_started;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace qv
