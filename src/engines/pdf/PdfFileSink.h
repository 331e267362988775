#pragma once

#include <qpdf/Pipeline.hh>

#include <QFile>
#include <QString>

#include <optional>

namespace qv {

class PdfSyncBatch;

// The end of qpdf's writer: a new file whose every write is counted and which is synced and
// closed by commit() before it counts as written. Any failure removes the file, and commit()
// throws it: a full disk SystemError (ENOSPC, "Not enough disk space"), anything else
// EngineError "Couldn't write the PDF".
class PdfFileSink : public Pipeline {
public:
    explicit PdfFileSink(const QString& path);
    ~PdfFileSink() override;

    void write(unsigned char const* data, size_t len) override;
    void finish() override;
    // Syncs and closes the file once the writer is done: only now is it written. With a batch,
    // the file is closed and its sync left to the batch, which must sync before it counts.
    void commit(PdfSyncBatch* later = nullptr);

private:
    struct Failure {
        int code = 0;
        QString why;
    };

    [[noreturn]] void fail(const QString& why);
    void keepFailure();

    QFile m_file;
    bool m_finished = false;
    std::optional<Failure> m_failure; // a write or flush that failed, for commit() to throw
    // Bytes written, and those whose writing to the disk was started.
    qint64 m_written = 0;
    qint64 m_started = 0;
};

} // namespace qv
