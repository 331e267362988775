#include "engines/pdf/PdfFileSink.h"

#include "engines/pdf/PdfSyncBatch.h"

#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr qint64 startEvery = qint64(4) << 20;

} // namespace

PdfFileSink::PdfFileSink(const QString& path)
    : Pipeline("quorvenda file", nullptr), m_file(path)
{
    // A taken name is someone else's file: leave it.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw EngineError(QStringLiteral("Couldn't write the PDF"), m_file.errorString());
}

PdfFileSink::~PdfFileSink()
{
    // Not finished: the writer gave up half-way, so the file is no PDF.
    if (!m_finished && m_file.isOpen()) {
        m_file.close();
        m_file.remove();
    }
}

// qpdf writes and finishes its pipelines from destructors too (a compressed object stream's
// last bytes), where a throw ends the process: a failed write is kept for commit() to throw,
// and what the writer sends after it is dropped.
void PdfFileSink::write(unsigned char const* data, size_t len)
{
    if (m_failure)
        return;
    const auto count = m_file.write(reinterpret_cast<const char*>(data), qint64(len));
    if (count != qint64(len))
        return keepFailure();
    m_written += count;
    // The disk writes a big result while the rest is made, so that the sync at the end has
    // little left to wait for. Only a start: the sync reports what fails.
    if (m_written - m_started >= startEvery) {
        if (!m_file.flush())
            return keepFailure();
        ::sync_file_range(m_file.handle(), m_started, m_written - m_started, SYNC_FILE_RANGE_WRITE);
        m_started = m_written;
    }
}

void PdfFileSink::finish()
{
    // The writer may finish more than once; only commit() ends the file.
    if (!m_finished && !m_failure && !m_file.flush())
        keepFailure();
}

void PdfFileSink::keepFailure()
{
    // The refused write's own errno, before closing and removing set another.
    m_failure = Failure{errno, m_file.errorString()};
    m_file.close();
    m_file.remove();
}

void PdfFileSink::commit(PdfSyncBatch* later)
{
    if (m_failure) {
        errno = m_failure->code;
        fail(m_failure->why);
    }
    if (m_finished)
        return;
    if (!m_file.flush())
        fail(m_file.errorString());
    int kept = -1;
    if (later) {
        kept = ::dup(m_file.handle());
        if (kept < 0)
            fail(QString::fromLocal8Bit(std::strerror(errno)));
    } else if (::fsync(m_file.handle()) != 0) {
        fail(m_file.errorString());
    }
    m_file.close();
    if (m_file.error() != QFileDevice::NoError) {
        if (kept >= 0)
            ::close(kept);
        fail(m_file.errorString());
    }
    m_finished = true;
    if (later)
        later->add(kept);
}

void PdfFileSink::fail(const QString& why)
{
    // The refused write's own errno, before closing and removing set another.
    const int code = errno;
    m_file.close();
    m_file.remove();
    m_finished = true;
    if (code == ENOSPC || code == EDQUOT)
        throw SystemError::fromErrno(code, QStringLiteral("Couldn't write the PDF: ") + why);
    throw EngineError(QStringLiteral("Couldn't write the PDF"), why);
}

} // namespace qv
