#include "platform/processes/OpenFilesLimit.h"

#include "support/ChildFigures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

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
    const auto seen = test::figuresOfChild<2>([](std::array<int, 2>& out) {
        const qsizetype before = openCount();
        OpenFilesLimit::makeRoom(512);
        out = {tableSize(), int(openCount() - before)};
    });
    ASSERT_TRUE(seen);
    EXPECT_GE((*seen)[0], 512) << "the table's places";
    EXPECT_EQ((*seen)[1], 0) << "descriptors left open";
}
