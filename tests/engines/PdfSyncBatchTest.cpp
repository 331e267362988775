#include "engines/pdf/PdfSyncBatch.h"
#include "model/errors/EngineError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace qv;

namespace {

// A new file in dir holding the bytes of part i, still open for writing.
int writtenPart(const QTemporaryDir& dir, int i)
{
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("part%1.pdf").arg(i)));
    const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const QByteArray bytes = QByteArray::number(i).repeated(1000);
    if (file >= 0 && ::write(file, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
        ::close(file);
        return -1;
    }
    return file;
}

// Count parts written and handed to the batch; their descriptors.
std::vector<int> addParts(PdfSyncBatch& batch, const QTemporaryDir& dir, int count)
{
    std::vector<int> files;
    for (int i = 0; i < count; ++i) {
        const int file = writtenPart(dir, i);
        if (file < 0) {
            ADD_FAILURE() << "part " << i << " could not be written";
            break;
        }
        files.push_back(file);
        batch.add(file);
    }
    return files;
}

void expectClosed(const std::vector<int>& files)
{
    for (int file : files) {
        errno = 0;
        EXPECT_EQ(::fcntl(file, F_GETFD), -1) << "descriptor " << file << " is still open";
        EXPECT_EQ(errno, EBADF);
    }
}

} // namespace

// Files past a batch's worth are synced a batch at a time: every one is written whole and closed
// once the batch is synced, whichever batch it went in; a batch left without a sync (its writer
// failed) closes what it holds all the same.
TEST(PdfSyncBatch, EveryFileOfSeveralBatchesIsWrittenAndClosed)
{
    QTemporaryDir dir;
    QTemporaryDir left;
    ASSERT_TRUE(dir.isValid() && left.isValid());
    std::vector<int> files;
    {
        PdfSyncBatch batch;
        files = addParts(batch, dir, 150);
        batch.sync();
        expectClosed(files);
    }
    for (int i = 0; i < 150; ++i) {
        QFile part(dir.filePath(QStringLiteral("part%1.pdf").arg(i)));
        ASSERT_TRUE(part.open(QIODevice::ReadOnly));
        EXPECT_EQ(part.readAll(), QByteArray::number(i).repeated(1000)) << i;
    }
    {
        PdfSyncBatch unsynced;
        files = addParts(unsynced, left, 100);
    }
    expectClosed(files);
}

// A batch is synced while the next one is written: a file of it that failed to sync fails the
// writing all the same, at the latest when the rest is synced, and every file is closed.
TEST(PdfSyncBatch, AFileThatFailsInABatchSyncedBehindTheWriterFailsTheWriting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<int> files;
    bool failed = false;
    {
        PdfSyncBatch batch;
        try {
            // No such descriptor: its sync fails as a disk's would, with an errno.
            batch.add(1 << 20);
            for (int i = 0; i < 150; ++i) {
                const int file = writtenPart(dir, i);
                ASSERT_GE(file, 0);
                files.push_back(file);
                batch.add(file);
            }
            batch.sync();
        } catch (const EngineError& error) {
            failed = true;
            EXPECT_EQ(error.message(), QStringLiteral("Couldn't write the PDF"));
        }
    }
    EXPECT_TRUE(failed);
    expectClosed(files);
}

// A file is synced as soon as a thread is free, not once a batch of them is full: on a busy
// machine the parts' syncs overlap the writing of the next ones instead of following it.
TEST(PdfSyncBatch, AFileIsSyncedAndClosedWithoutWaitingForMore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PdfSyncBatch batch;
    const std::vector<int> files = addParts(batch, dir, 3);
    ASSERT_EQ(files.size(), 3U);
    const auto closed = [&files] {
        for (int file : files) {
            if (::fcntl(file, F_GETFD) != -1)
                return false;
        }
        return true;
    };
    // Generous: only a stuck file fails it.
    for (int tries = 0; tries < 6000 && !closed(); ++tries)
        ::usleep(10000);
    EXPECT_TRUE(closed()) << "the files wait for sync()";
    batch.sync();
}
