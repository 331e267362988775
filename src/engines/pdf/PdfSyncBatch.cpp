#include "engines/pdf/PdfSyncBatch.h"

#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"
#include "platform/processes/ProcessPriority.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

namespace qv {

namespace {

// Files open at once, written and not yet synced: well inside the descriptors a process may open.
constexpr size_t openFiles = 128;
// Waiting threads, not working ones: their waits for the disk overlap.
constexpr size_t syncingThreads = 8;

// Syncs and closes the file: 0, or the errno of a sync that failed.
int syncAndClose(int file)
{
    const int code = ::fsync(file) != 0 && errno != EINVAL && errno != ENOTSUP ? errno : 0;
    ::close(file);
    return code;
}

[[noreturn]] void throwFor(int code)
{
    if (code == ENOSPC || code == EDQUOT)
        throw SystemError::fromErrno(code, QStringLiteral("Couldn't write the PDF: ")
                                               + QString::fromLocal8Bit(std::strerror(code)));
    throw EngineError(QStringLiteral("Couldn't write the PDF"), QString::fromLocal8Bit(std::strerror(code)));
}

} // namespace

struct PdfSyncBatch::Syncing {
    std::mutex lock;
    std::condition_variable work;  // a file to sync, or the end
    std::condition_variable synced; // a file synced and closed
    std::deque<int> waiting;
    size_t busy = 0;  // files being synced
    size_t idle = 0;  // threads waiting for a file
    int failure = 0;  // the first failed sync's errno
    bool ending = false;
    std::vector<std::jthread> threads;

    void serve()
    {
        ProcessPriority::normalForWaitingThread();
        std::unique_lock held(lock);
        for (;;) {
            ++idle;
            work.wait(held, [this] { return ending || !waiting.empty(); });
            --idle;
            if (waiting.empty())
                return;
            const int file = waiting.front();
            waiting.pop_front();
            ++busy;
            held.unlock();
            const int code = syncAndClose(file);
            held.lock();
            --busy;
            if (code != 0 && failure == 0)
                failure = code;
            synced.notify_all();
        }
    }
};

PdfSyncBatch::PdfSyncBatch()
    : m_syncing(std::make_unique<Syncing>())
{
}

PdfSyncBatch::~PdfSyncBatch()
{
    Syncing& s = *m_syncing;
    {
        const std::lock_guard held(s.lock);
        for (const int file : s.waiting)
            ::close(file);
        s.waiting.clear();
        s.ending = true;
    }
    s.work.notify_all();
    s.threads.clear();
}

void PdfSyncBatch::add(int descriptor)
{
    Syncing& s = *m_syncing;
    std::unique_lock held(s.lock);
    s.waiting.push_back(descriptor);
    // A thread more while every one has a file, up to the limit.
    if (s.waiting.size() > s.idle && s.threads.size() < syncingThreads) {
        try {
            s.threads.emplace_back([&s] { s.serve(); });
        } catch (const std::system_error&) {
            // No thread to spare: fewer wait, or the writer itself.
        }
    }
    if (s.threads.empty()) {
        s.waiting.pop_back();
        held.unlock();
        if (const int code = syncAndClose(descriptor); code != 0)
            throwFor(code);
        return;
    }
    s.work.notify_one();
    s.synced.wait(held, [&s] { return s.waiting.size() + s.busy < openFiles || s.failure != 0; });
    if (s.failure != 0)
        throwFor(s.failure);
}

void PdfSyncBatch::sync()
{
    Syncing& s = *m_syncing;
    std::unique_lock held(s.lock);
    s.synced.wait(held, [&s] { return s.waiting.empty() && s.busy == 0; });
    if (s.failure != 0)
        throwFor(s.failure);
}

} // namespace qv
