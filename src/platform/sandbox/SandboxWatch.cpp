#include "platform/sandbox/SandboxWatch.h"

#include "platform/processes/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

SandboxWatch::SandboxWatch(const ChildProcess& process, Limits limits)
    : m_process(process)
    , m_limits(limits)
    , m_progressAt(std::chrono::steady_clock::now())
    , m_movedAt(m_progressAt)
    , m_checkedAt(m_progressAt)
{
}

void SandboxWatch::progressed()
{
    m_progressAt = std::chrono::steady_clock::now();
    m_movedAt = m_progressAt;
    m_busySinceProgress = std::chrono::milliseconds(0);
}

void SandboxWatch::restart()
{
    progressed();
    // The next check takes the counts it starts from.
    m_cpuTicks = -1;
    m_ticksInAll = 0;
    m_waited.clear();
    // Nothing read from a file yet either: the namespace is looked through from the next look.
    m_checks = 0;
}

std::chrono::milliseconds SandboxWatch::processorTime() const
{
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    return std::chrono::milliseconds(m_ticksInAll * 1000 / ticksPerSecond);
}

namespace {

// Memory files (memfd_create) the process holds open, by inode: their pages are nobody's
// resident memory until mapped, and a process may hold gigabytes of them.
void addMemoryFiles(pid_t pid, QHash<quint64, qint64>& files)
{
    const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd/";
    const QStringList entries = QDir(QString::fromLatin1(folder)).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const QByteArray link = folder + entry.toLatin1();
        char target[16];
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        if (length < 7 || std::memcmp(target, "/memfd:", 7) != 0)
            continue;
        struct stat status {};
        if (::stat(link.constData(), &status) == 0)
            files.insert(quint64(status.st_ino), qint64(status.st_blocks) * 512);
    }
}

// The time each thread of the process waited for a processor while it could run (the second
// figure of its schedstat), in nanoseconds; readable whatever its namespace and dumpable state.
void addWaits(pid_t pid, QHash<pid_t, qint64>& waits)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (!schedstat.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> figures = schedstat.readAll().split(' ');
        if (figures.size() >= 2)
            waits.insert(pid_t(task.toInt()), figures[1].trimmed().toLongLong());
    }
}

} // namespace

QList<pid_t> SandboxWatch::sandboxMembers()
{
    constexpr int scanEvery = 8;
    if (!m_process.isolated())
        return m_process.treeMembers();
    // The first look comes as the request is sent (or as the worker begins it), before anything
    // of the file was read that could leave the tree: the whole namespace is looked through from
    // the second look on.
    if (m_checks++ % scanEvery == 1) {
        const QList<pid_t> all = m_process.sandboxMembers();
        const QList<pid_t> tree = m_process.treeMembers();
        m_strays.clear();
        for (const pid_t pid : all) {
            if (!tree.contains(pid))
                m_strays.append(pid);
        }
        return all;
    }
    QList<pid_t> members = m_process.treeMembers();
    // A stray's pid may since have been given to a process of another namespace.
    m_strays.removeIf([this](pid_t pid) { return !m_process.sharesNamespace(pid); });
    for (const pid_t pid : std::as_const(m_strays)) {
        if (!members.contains(pid))
            members.append(pid);
    }
    return members;
}

std::optional<QString> SandboxWatch::check()
{
    const auto now = std::chrono::steady_clock::now();
    QList<pid_t> members = sandboxMembers();
    qint64 resident = 0;
    qint64 ticks = 0;
    int processes = 0;
    QHash<quint64, qint64> memoryFiles;
    QHash<pid_t, qint64> waits;
    static const long pageSize = ::sysconf(_SC_PAGESIZE);
    for (const pid_t pid : members) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 22 || fields[0] == "Z")
            continue;
        ++processes;
        // utime, stime, and those of its children it reaped; resident pages.
        ticks += fields[11].toLongLong() + fields[12].toLongLong() + fields[13].toLongLong() + fields[14].toLongLong();
        resident += fields[21].toLongLong() * pageSize;
        addMemoryFiles(pid, memoryFiles);
        addWaits(pid, waits);
    }
    for (const qint64 bytes : std::as_const(memoryFiles))
        resident += bytes;
    if (m_limits.processes > 0 && processes > m_limits.processes)
        return QStringLiteral("It started more than %1 processes, which no file needs").arg(m_limits.processes);
    if (m_limits.residentBytes > 0 && resident > m_limits.residentBytes)
        return QStringLiteral("It needs more memory than a worker may use (%1 MB), counting every program it started")
            .arg(m_limits.residentBytes >> 20);
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    // What it used of a processor since the last look, and what it waited for one: a step that
    // computes, on an idle machine or a busy one, is moving, whether it reports progress or not.
    if (m_cpuTicks >= 0) {
        // A process that ended unreaped takes its count with it: only growth is used time.
        const qint64 used = std::max<qint64>(0, ticks - m_cpuTicks);
        qint64 waited = 0;
        for (auto it = waits.cbegin(); it != waits.cend(); ++it)
            waited += std::max<qint64>(0, it.value() - m_waited.value(it.key(), 0));
        m_ticksInAll += used;
        const std::chrono::milliseconds busy{used * 1000 / ticksPerSecond + waited / 1000000};
        // Threads woken now and then (a timer, a poll) get and wait for a processor a few
        // thousandths of the time on a busy machine; one that computes, most of it.
        if (20 * busy >= now - m_checkedAt)
            m_movedAt = now;
        m_busySinceProgress += busy;
    }
    m_cpuTicks = ticks;
    m_seesWaiting = !waits.isEmpty();
    m_waited = std::move(waits);
    m_checkedAt = now;
    const auto seconds = [](std::chrono::milliseconds span) { return QString::number((span.count() + 999) / 1000); };
    if (m_limits.still.count() > 0 && now - m_movedAt > m_limits.still)
        return QStringLiteral("It stopped: no progress and no processor time for %1 seconds").arg(seconds(m_limits.still));
    if (m_limits.work.count() > 0 && processorTime() > m_limits.work)
        return QStringLiteral("It used more processor time than a file of this size needs (%1 seconds), whatever progress it reported")
            .arg(seconds(m_limits.work));
    // A worker that only stirs now and then (a timer, a poll) is as stuck as one that sleeps.
    const auto quiet = now - m_progressAt;
    if (m_limits.quiet.count() > 0 && quiet > m_limits.quiet && 20 * m_busySinceProgress < quiet)
        return QStringLiteral("It made no progress for %1 seconds, far longer than a file of this size needs")
            .arg(seconds(m_limits.quiet));
    return std::nullopt;
}

} // namespace qv
