/*
 * Helpers for tests that create, read and compare files and run outside programs. The writers
 * create any missing parent folders and return the path they were given. runProgram and inCodePage
 * start a QProcess and wait for it with fixed timeouts. treeDescription walks a folder with POSIX
 * calls on byte paths, so names that are not UTF-8 keep their bytes, and builds one text per item
 * from lstat, readlink and the file's contents. RemoveAtExit hands its path to FileItems::remove
 * when it is destroyed.
 */
#include "support/TestFiles.h"

#include "model/errors/EngineError.h"
#include "platform/files/FileItems.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>

#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::test {

// Only EngineError is caught; any other exception passes through to the caller.
QString failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EngineError& error) {
        return error.message();
    }
    return QStringLiteral("<no failure>");
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

QByteArray amrLookingJunk(int size)
{
    // Each round adds a 32-byte frame: 0x3C, then 31 bytes from a fixed-seed linear congruential
    // sequence. Any 0x3C among those 31 is turned into 0x3D, so 0x3C only ever starts a frame. The
    // same size always yields the same bytes.
    QByteArray junk;
    quint32 seed = 11;
    while (junk.size() < size) {
        junk.append(char(0x3C));
        for (int i = 0; i < 31; ++i) {
            seed = seed * 1103515245u + 12345u;
            const char byte = char(seed >> 16);
            junk.append(byte == char(0x3C) ? char(0x3D) : byte);
        }
    }
    // Rounds add 32 bytes at a time, so the last frame may be cut: size 40 builds 64 bytes and
    // keeps the first 40, and a size of 0 or less gives an empty array.
    return junk.left(size);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QByteArray inCodePage(const QByteArray& utf8, const char* codePage)
{
    QProcess iconv;
    iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"),
                                           QString::fromLatin1(codePage)});
    if (!iconv.waitForStarted(10000))
        return {};
    // Closing the write channel after the whole input lets iconv see the end of its input and
    // exit; its output is read only once it has finished, within 120 s.
    iconv.write(utf8);
    iconv.closeWriteChannel();
    iconv.waitForFinished(120000);
    // A crash or a nonzero exit, such as an unknown code page name, gives an empty array, as does
    // a start that fails within 10 s.
    if (iconv.exitStatus() != QProcess::NormalExit || iconv.exitCode() != 0)
        return {};
    return iconv.readAllStandardOutput();
}

int runProgram(const QString& program, const QStringList& args, QByteArray* output)
{
    QProcess process;
    // Merged channels put stderr into output alongside stdout, interleaved as the program wrote
    // them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return -1;
    process.waitForFinished(120000);
    if (output)
        *output = process.readAll();
    // A crash also returns -1, so -1 alone does not tell a failed start from an abnormal end.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString writeIncompressibleFolder(const QString& path, int files, int megabytesEach)
{
    // One mebibyte is filled from a generator seeded with 42, so every run writes the same bytes.
    // fillRange takes its count in 32-bit words, a quarter of the byte size.
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator random(42);
    random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    if (!QDir().mkpath(path))
        return {};
    // Files are named part0.bin, part1.bin and so on; files 3 and megabytesEach 2 write 6 MiB in
    // all. Any failed step returns empty at once and leaves what was written so far.
    for (int i = 0; i < files; ++i) {
        QFile file(path + QStringLiteral("/part%1.bin").arg(i));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        for (int mb = 0; mb < megabytesEach; ++mb) {
            if (file.write(block) != block.size())
                return {};
        }
        if (!file.flush())
            return {};
        file.close();
        if (file.error() != QFileDevice::NoError)
            return {};
    }
    return path;
}

QString writePdf(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.drawText(100, 100, QStringLiteral("Hello"));
    // Ending the painter finishes the PDF before the path is returned.
    painter.end();
    return path;
}

QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

qint64 bytesBelow(const QString& folder)
{
    qint64 total = 0;
    // Only files are summed, hidden ones included, at every depth; folders add nothing of their
    // own.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += it.nextFileInfo().size();
    return total;
}

namespace {

// Mode is printed in octal and mtime as seconds.nanoseconds. A link adds its target, a regular
// file its byte count and at most 200 hex characters, which is its first 100 bytes. Any other
// kind, folders included, gets mode and mtime only.
QByteArray describeItem(const QByteArray& full, const struct stat& st)
{
    // Folder sizes differ between filesystems; a file's is in its contents.
    QByteArray text = QByteArray::number(st.st_mode, 8) + " mtime "
        + QByteArray::number(qint64(st.st_mtim.tv_sec)) + "." + QByteArray::number(qint64(st.st_mtim.tv_nsec));
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(4096, '\0');
        const ssize_t length = ::readlink(full.constData(), target.data(), size_t(target.size()));
        // A failed readlink returns -1, which leaves an empty target after the arrow.
        target.truncate(length < 0 ? 0 : length);
        text += " -> " + target;
    } else if (S_ISREG(st.st_mode)) {
        // Names that are not UTF-8 do not survive decoding; read them by their bytes.
        QByteArray data;
        if (FILE* raw = std::fopen(full.constData(), "rb")) {
            char buffer[4096];
            size_t got = 0;
            while ((got = std::fread(buffer, 1, sizeof buffer, raw)) > 0)
                data.append(buffer, qsizetype(got));
            std::fclose(raw);
        }
        text += " data " + QByteArray::number(data.size()) + " " + data.toHex().left(200);
    }
    return text;
}

void describeBelow(const QByteArray& root, const QByteArray& relative,
                   QMap<QByteArray, QByteArray>& out)
{
    const QByteArray folder = relative.isEmpty() ? root : root + '/' + relative;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    QList<QByteArray> names;
    // All names are gathered and the stream is closed before recursing, so only one directory
    // stream is open at a time on the way down.
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    for (const QByteArray& name : names) {
        const QByteArray path = relative.isEmpty() ? name : relative + '/' + name;
        const QByteArray full = root + '/' + path;
        struct stat st {};
        // lstat does not follow links, so a link to a folder is described as a link and is not
        // walked. An entry that vanished or cannot be stat'ed is skipped.
        if (::lstat(full.constData(), &st) != 0)
            continue;
        const QByteArray text = describeItem(full, st);
        // Keys are relative byte paths such as "a/b"; QMap orders them, so readdir's order does
        // not change the result.
        out.insert(path, text);
        if (S_ISDIR(st.st_mode))
            describeBelow(root, path, out);
    }
}

} // namespace

QMap<QByteArray, QByteArray> treeDescription(const QString& folder)
{
    QMap<QByteArray, QByteArray> out;
    // encodeName gives the path's bytes for the POSIX calls. When the folder does not exist, both
    // lstat and opendir fail and the map stays empty.
    const QByteArray root = QFile::encodeName(folder);
    struct stat st {};
    if (::lstat(root.constData(), &st) == 0)
        out.insert(".", describeItem(root, st));
    describeBelow(root, QByteArray(), out);
    return out;
}

RemoveAtExit::~RemoveAtExit()
{
    FileItems::remove(m_path);
}

} // namespace qv::test
