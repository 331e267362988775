/*
 * Collects records of modes and times in one process-wide buffer under a mutex, but only while
 * noting is switched on. writeBelow moves the records of one tree out of that buffer into a new
 * NUL-separated file, with paths made relative to the tree's root. apply reads such a list and
 * sets each record on a tree through descriptors, opening each entry's folder beneath the root's
 * descriptor. Records for other trees stay in the buffer until their own writeBelow.
 */
#include "platform/files/TreeAttributes.h"

#include "platform/files/BeneathOpen.h"

#include <QFile>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// Records, each ended by a NUL: "m <octal mode> <path>" or "t <a s> <a ns> <m s> <m ns> <path>".
std::atomic<bool> notingOn{false};
// notingOn is atomic so it can be checked without the lock; noted is read and changed only under
// notedLock.
std::mutex notedLock;
QByteArray noted;

// Appends "head path" and its end; one record per entry of a tree, so no copy is made on the way.
void note(const char* head, int headSize, const QByteArray& path)
{
    std::lock_guard locker(notedLock);
    noted.append(head, headSize);
    noted += path;
    noted += '\0';
}

// The path a record names, and where its fields end.
qsizetype pathStart(QByteArrayView record, int fields)
{
    // Skips one space per field, so a path may hold spaces. Example: "m 755 a b" with 2 fields
    // gives 6, the start of "a b".
    qsizetype at = 0;
    for (int i = 0; i < fields; ++i) {
        at = record.indexOf(' ', at);
        if (at < 0)
            return -1;
        ++at;
    }
    return at;
}

int fieldsOf(char kind)
{
    return kind == 'm' ? 2 : kind == 't' ? 5 : -1;
}

// Caches one open folder, so consecutive records in the same folder reuse its descriptor. The root
// is returned as is and never closed here, and a failed open is retried on the next request.
class Parent {
public:
    ~Parent() { reset(); }
    // The folder holding relative, opened beneath root; -1 when it cannot be.
    int open(int root, const QByteArray& folder)
    {
        if (folder.isEmpty())
            return root;
        if (m_fd >= 0 && folder == m_path)
            return m_fd;
        reset();
        m_fd = BeneathOpen::open(root, folder, O_RDONLY | O_DIRECTORY);
        m_path = folder;
        return m_fd;
    }

private:
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
    QByteArray m_path;
};

} // namespace

void TreeAttributes::setNoting(bool on)
{
    notingOn = on;
}

bool TreeAttributes::noting()
{
    return notingOn;
}

void TreeAttributes::noteMode(const QString& path, mode_t mode)
{
    // Checked before encoding, so nothing is converted while noting is off.
    if (notingOn)
        noteMode(QFile::encodeName(path), mode);
}

void TreeAttributes::noteMode(const QByteArray& path, mode_t mode)
{
    if (!notingOn)
        return;
    char head[32];
    // Only the permission and set-ID bits are kept: a st_mode of 040755 gives "m 755 ".
    const int size = std::snprintf(head, sizeof head, "m %o ", unsigned(mode & 07777));
    note(head, size, path);
}

void TreeAttributes::noteTimes(const QString& path, const timespec& accessed, const timespec& modified)
{
    if (notingOn)
        noteTimes(QFile::encodeName(path), accessed, modified);
}

void TreeAttributes::noteTimes(const QByteArray& path, const timespec& accessed, const timespec& modified)
{
    if (!notingOn)
        return;
    char head[128];
    const int size = std::snprintf(head, sizeof head, "t %lld %lld %lld %lld ", static_cast<long long>(accessed.tv_sec),
                                   static_cast<long long>(accessed.tv_nsec), static_cast<long long>(modified.tv_sec),
                                   static_cast<long long>(modified.tv_nsec));
    note(head, size, path);
}

bool TreeAttributes::writeBelow(const QString& root, const QString& file)
{
    const QByteArray top = QFile::encodeName(root);
    QByteArray mine;
    QByteArray kept;
    {
        std::lock_guard locker(notedLock);
        mine.reserve(noted.size());
        // A record with no NUL after it runs to the end of the buffer.
        for (qsizetype at = 0; at < noted.size();) {
            qsizetype end = noted.indexOf('\0', at);
            if (end < 0)
                end = noted.size();
            // Looked at in place: a tree's records are most of what was noted.
            const QByteArrayView record(noted.constData() + at, end - at);
            at = end + 1;
            const qsizetype start = record.isEmpty() ? -1 : pathStart(record, fieldsOf(record.at(0)));
            const QByteArrayView path = start < 0 ? QByteArrayView() : record.sliced(start);
            // The root itself, or a path going on with '/' after it, so root "/t/a" does not take
            // "/t/ab/x".
            if (start >= 0 && (path == QByteArrayView(top) || (path.size() > top.size() && path.startsWith(top) && path.at(top.size()) == '/'))) {
                mine.append(record.first(start));
                // Drops the root and its slash: with top "/t/a", "m 755 /t/a/b" becomes "m 755 b",
                // and the root's own record keeps an empty path.
                mine.append(path.sliced(std::min(path.size(), top.size() + 1)));
                mine += '\0';
            } else {
                kept.append(record);
                kept += '\0';
            }
        }
        // Records of other trees stay for their own writeBelow.
        noted = kept;
    }
    if (mine.isEmpty())
        return false;
    QFile out(file);
    // NewOnly makes this fail when the file already exists. The records have already left the
    // buffer by then.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written = out.write(mine) == mine.size() && out.flush();
    out.close();
    return written && out.error() == QFile::NoError;
}

void TreeAttributes::apply(int rootFd, int listFd, qint64 mostRecords, mode_t (*modeFor)(mode_t given, bool folder))
{
    struct stat listed {};
    // Only a regular file is read as a list.
    if (::fstat(listFd, &listed) != 0 || !S_ISREG(listed.st_mode))
        return;
    // Read through a duplicate, so fclose closes the copy and leaves listFd open; the two share
    // one file offset.
    const int copy = ::dup(listFd);
    if (copy < 0)
        return;
    FILE* list = ::fdopen(copy, "r");
    if (!list) {
        ::close(copy);
        return;
    }
    char* line = nullptr;
    size_t capacity = 0;
    Parent parents;
    // Every record read counts towards mostRecords, including those skipped.
    for (qint64 count = 0; count < mostRecords; ++count) {
        const ssize_t got = ::getdelim(&line, &capacity, '\0', list);
        // A record longer than any path is no honest tree's.
        if (got <= 0 || got > PATH_MAX + 128)
            break;
        const QByteArray record(line, got - (line[got - 1] == '\0' ? 1 : 0));
        const int fields = fieldsOf(record.isEmpty() ? char(0) : record.at(0));
        const qsizetype start = pathStart(record, fields);
        // A malformed record ends the whole list, not just that entry.
        if (start < 0)
            break;
        // The fields before the path, without the space that ends them; values[0] is the kind
        // letter.
        const QList<QByteArray> values = record.left(start - 1).split(' ');
        const QByteArray relative = record.mid(start);
        const qsizetype slash = relative.lastIndexOf('/');
        const QByteArray leaf = slash < 0 ? relative : relative.mid(slash + 1);
        // Entries named "." or "..", or ending in a slash, are skipped.
        if (leaf == "." || leaf == ".." || (slash >= 0 && leaf.isEmpty()))
            continue;
        // Top-level entries and the root use the root's descriptor; deeper ones open their folder
        // beneath it.
        const int folder = parents.open(rootFd, slash < 0 ? QByteArray() : relative.left(slash));
        if (folder < 0)
            continue;
        // The root itself is reached through its descriptor, everything else by one component
        // beneath its folder, never through a link.
        struct stat status {};
        // An empty path is the root's own record, as writeBelow writes it.
        const bool isRoot = relative.isEmpty();
        bool ok = false;
        if (record.at(0) == 'm') {
            // chmod follows a link: only a file or folder takes a mode.
            if ((isRoot ? ::fstat(rootFd, &status) : ::fstatat(folder, leaf.constData(), &status, AT_SYMLINK_NOFOLLOW)) != 0)
                continue;
            const mode_t given = mode_t(values.value(1).toUInt(&ok, 8));
            if (!ok || !(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)))
                continue;
            const mode_t mode = modeFor(given, S_ISDIR(status.st_mode));
            // A mode already matching is left alone; a failed chmod is ignored.
            if ((status.st_mode & 07777) != mode)
                isRoot ? ::fchmod(rootFd, mode) : ::fchmodat(folder, leaf.constData(), mode, 0);
        } else {
            bool fine = true;
            qint64 numbers[4] = {};
            for (int i = 0; i < 4; ++i) {
                numbers[i] = values.value(i + 1).toLongLong(&ok);
                fine = fine && ok;
            }
            // Nanoseconds must lie in 0..999999999, which also keeps out utimensat's special
            // UTIME_NOW and UTIME_OMIT values.
            if (!fine || numbers[1] < 0 || numbers[1] > 999'999'999 || numbers[3] < 0 || numbers[3] > 999'999'999)
                continue;
            const timespec times[2] = {{time_t(numbers[0]), long(numbers[1])}, {time_t(numbers[2]), long(numbers[3])}};
            isRoot ? ::futimens(rootFd, times) : ::utimensat(folder, leaf.constData(), times, AT_SYMLINK_NOFOLLOW);
        }
    }
    // getdelim grew this buffer with malloc; fclose closes the duplicate descriptor.
    std::free(line);
    std::fclose(list);
}

} // namespace qv
