#include "engines/pdf/PdfSyncBatch.h"

#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace qv {

namespace {

// Open files a batch holds before syncing them; with the batch being synced, well inside the
// descriptors a process may open.
constexpr size_t batchFiles = 64;

// Each file's errno, 0 where its sync succeeded. Waiting threads, not working ones: the disk
// gathers their syncs into fewer commits.
std::vector<int> syncEach(const std::vector<int>& files)
{
    std::vector<int> errors(files.size(), 0);
    std::atomic<size_t> next{0};
    const auto syncSome = [&] {
        for (size_t k = next++; k < files.size(); k = next++) {
            if (::fsync(files[k]) != 0 && errno != EINVAL && errno != ENOTSUP)
                errors[k] = errno;
        }
    };
    const size_t helpers = std::min<size_t>(files.size(), 8);
    std::vector<std::jthread> threads;
    try {
        for (size_t i = 1; i < helpers; ++i)
            threads.emplace_back(syncSome);
    } catch (const std::system_error&) {
        // No thread to spare: fewer wait.
    }
    syncSome();
    return errors;
}

void closeAll(std::vector<int>& files)
{
    for (int file : files)
        ::close(file);
    files.clear();
}

void throwFirst(const std::vector<int>& errors)
{
    for (int code : errors) {
        if (code == ENOSPC || code == EDQUOT)
            throw SystemError::fromErrno(code, QStringLiteral("Couldn't write the PDF: ")
                                                   + QString::fromLocal8Bit(std::strerror(code)));
        if (code != 0)
            throw EngineError(QStringLiteral("Couldn't write the PDF"), QString::fromLocal8Bit(std::strerror(code)));
    }
}

} // namespace

struct PdfSyncBatch::Syncing {
    std::vector<int> files;
    std::vector<int> errors;
    std::jthread thread;
};

PdfSyncBatch::PdfSyncBatch() = default;

PdfSyncBatch::~PdfSyncBatch()
{
    if (m_syncing) {
        if (m_syncing->thread.joinable())
            m_syncing->thread.join();
        closeAll(m_syncing->files);
    }
    closeAll(m_files);
}

void PdfSyncBatch::add(int descriptor)
{
    // The writing is left to the syncs: started here file by file, it cost the writer a call to
    // the disk per file and saved no time.
    m_files.push_back(descriptor);
    if (m_files.size() < batchFiles)
        return;
    finishSyncing();
    auto syncing = std::make_unique<Syncing>();
    syncing->files = std::move(m_files);
    m_files.clear();
    try {
        Syncing* batch = syncing.get();
        syncing->thread = std::jthread([batch] { batch->errors = syncEach(batch->files); });
    } catch (const std::system_error&) {
        syncing->errors = syncEach(syncing->files);
    }
    m_syncing = std::move(syncing);
}

void PdfSyncBatch::finishSyncing()
{
    if (!m_syncing)
        return;
    const std::unique_ptr<Syncing> syncing = std::move(m_syncing);
    if (syncing->thread.joinable())
        syncing->thread.join();
    closeAll(syncing->files);
    throwFirst(syncing->errors);
}

void PdfSyncBatch::sync()
{
    finishSyncing();
    const std::vector<int> errors = syncEach(m_files);
    closeAll(m_files);
    throwFirst(errors);
}

} // namespace qv
