#include "engines/pdf/PdfSyncBatch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace qv;

// Files past a batch's worth are synced a batch at a time: every one is written whole and closed
// once the batch is synced, whichever batch it went in.
TEST(PdfSyncBatch, EveryFileOfSeveralBatchesIsWrittenAndClosed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<int> files;
    {
        PdfSyncBatch batch;
        for (int i = 0; i < 150; ++i) {
            const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("part%1.pdf").arg(i)));
            const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(file, 0);
            const QByteArray bytes = QByteArray::number(i).repeated(1000);
            ASSERT_EQ(::write(file, bytes.constData(), size_t(bytes.size())), bytes.size());
            files.push_back(file);
            batch.add(file);
        }
        batch.sync();
        for (int file : files) {
            errno = 0;
            EXPECT_EQ(::fcntl(file, F_GETFD), -1) << "descriptor " << file << " is still open";
            EXPECT_EQ(errno, EBADF);
        }
    }
    for (int i = 0; i < 150; ++i) {
        QFile part(dir.filePath(QStringLiteral("part%1.pdf").arg(i)));
        ASSERT_TRUE(part.open(QIODevice::ReadOnly));
        EXPECT_EQ(part.readAll(), QByteArray::number(i).repeated(1000)) << i;
    }
}

// A batch left without a sync (its writer failed) closes what it holds.
TEST(PdfSyncBatch, ABatchLeftUnsyncedClosesItsFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<int> files;
    {
        PdfSyncBatch batch;
        for (int i = 0; i < 100; ++i) {
            const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("part%1.pdf").arg(i)));
            const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(file, 0);
            files.push_back(file);
            batch.add(file);
        }
    }
    for (int file : files) {
        errno = 0;
        EXPECT_EQ(::fcntl(file, F_GETFD), -1) << "descriptor " << file << " is still open";
    }
}
