#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <ctime>
#include <optional>
#include <sys/types.h>

namespace qv {

// The modes and times a tree's maker meant for its entries, where it may not set them itself (a
// worker's filter refuses chmod and utimensat: without namespaces they would reach every file of
// the user). The maker notes them as it goes; staging writes those of one tree to a list beside
// it, and the process that places the tree sets them, within the modes its placing allows.
class TreeAttributes {
public:
    // Noting is on in a worker only; elsewhere the calls set what they note themselves.
    static void setNoting(bool on);
    static bool noting();

    // A folder's mode (given with its owner's bits) and an entry's times, by absolute path.
    static void noteMode(const QString& path, mode_t mode);
    static void noteTimes(const QString& path, const timespec& accessed, const timespec& modified);
    // The same with the path as the file system names it.
    static void noteMode(const QByteArray& path, mode_t mode);
    static void noteTimes(const QByteArray& path, const timespec& accessed, const timespec& modified);

    // Writes what was noted at and below root (its path as noted) to file, paths relative to
    // root, and forgets it. False when nothing was noted there (no file is made) or the write
    // failed.
    static bool writeBelow(const QString& root, const QString& file);

    // Sets what the list at listFd says on the tree held by rootFd, reached beneath it only and
    // never through a link; at most mostRecords records are read. Modes pass through modeFor.
    // Entries that are not there, or a list that is no list, leave the tree as it is.
    static void apply(int rootFd, int listFd, qint64 mostRecords, mode_t (*modeFor)(mode_t given, bool folder));
};

} // namespace qv
