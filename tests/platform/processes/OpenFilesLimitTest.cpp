#include "platform/processes/OpenFilesLimit.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace qv;

namespace {

int tableSize()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("FDSize:"))
            return line.mid(7).trimmed().toInt();
    }
    return -1;
}

qsizetype openCount()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size();
}

} // namespace

// Grown in a fresh process, where the table still has its first 64 places: room for a split's
// parts later, and no descriptor left behind.
TEST(OpenFilesLimit, RoomIsMadeForManyDescriptorsAndNoneIsLeftOpen)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        const qsizetype before = openCount();
        OpenFilesLimit::makeRoom(512);
        const int seen[2] = {tableSize(), int(openCount() - before)};
        ::_exit(::write(pipeFds[1], seen, sizeof seen) == sizeof seen ? 0 : 1);
    }
    ::close(pipeFds[1]);
    int seen[2] = {};
    const ssize_t got = ::read(pipeFds[0], seen, sizeof seen);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, ssize_t(sizeof seen));
    EXPECT_GE(seen[0], 512) << "the table's places";
    EXPECT_EQ(seen[1], 0) << "descriptors left open";
}
