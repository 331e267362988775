/*
 * Runs the driver's archive tools (test, extract and zip) against real archives and checks exit
 * codes, JSON results and what is left on disk. Some archives are made by system programs such as
 * zip and gzip, some are written with libarchive, some are copied from tests/files, and some are
 * assembled byte by byte as old zips or patched RAR files. The helpers put the assembled bytes
 * together little-endian. Other checks compare results with unar, unzip, Python's zipfile and xz
 * used as independent references, and skip or branch where those tools or a tmpfs mount are not
 * available. Each test uses its own temporary folder as the driver's home, so settings never leak
 * between tests.
 */
#include "support/DevDriver.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <zlib.h>

#include <sys/mount.h>
#include <sys/stat.h>

using namespace qv::test;

namespace {

mode_t umaskNow()
{
    // umask can only be read by setting it, so the mask is set to 022 and the old value is put
    // straight back. The process-wide mask is briefly 022 in between.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Runs `quorvenda-dev ARGS` with settings of its own; returns the last JSON line it printed.
QJsonObject driver(const QStringList& args, const QString& home, int* exitCode = nullptr)
{
    // Passes exitCode through so the caller can check it, and keeps only the last JSON line the
    // driver printed.
    return lastJsonLine(runDevDriver(args, home, exitCode));
}

QStringList entries(const QString& folder)
{
    // Hidden entries are included and the list is sorted by name, so any leftover work folder
    // shows up in comparisons.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A zip of files holding size bytes of a repeated byte each, streamed rather than held.
void writeFilledZip(const QString& path, int files, qint64 size)
{
    // Entries are named f0.bin, f1.bin and so on, each with mode 0644. Return codes from
    // libarchive are not checked here.
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, QFile::encodeName(path).constData());
    for (int i = 0; i < files; ++i) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, QByteArray("f" + QByteArray::number(i) + ".bin").constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, size);
        archive_write_header(a, entry);
        // Each file is filled with the byte i+1, so file 0 holds 0x01 bytes and file 1 holds 0x02
        // bytes; this data compresses to almost nothing.
        const QByteArray block(64 * 1024, char(i + 1));
        // Writes full 64 KiB blocks and a shorter last one, so exactly size bytes go in; 30 MiB is
        // 480 blocks.
        for (qint64 left = size; left > 0; left -= block.size())
            archive_write_data(a, block.constData(), size_t(std::min<qint64>(left, block.size())));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// The ids of the entries a wheel offers for the file.
QStringList offeredIds(const QString& wheel, const QString& file, const QString& home)
{
    QStringList ids;
    // The whole output of the wheel command is parsed as a single JSON document. An empty or
    // invalid result gives no segments and an empty list.
    const QJsonObject content = QJsonDocument::fromJson(runDevDriver({QStringLiteral("wheel"), wheel, file}, home)).object();
    for (const QJsonValue& segment : content.value(QStringLiteral("segments")).toArray())
        ids.append(segment.toObject().value(QStringLiteral("id")).toString());
    return ids;
}

// Little-endian fields, as zip and RAR headers keep them.
void put(QByteArray& bytes, quint32 value, int size)
{
    // Lowest byte first: put(bytes, 0x1234, 2) appends 0x34, then 0x12.
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xff));
}

struct OldZipEntry {
    QByteArray name;
    // The zip compression method number; 0 means stored and 6 means Implode.
    quint16 method = 0;
    // This goes in as the compressed size, while size is the uncompressed one.
    QByteArray data; // as packed
    quint32 crc = 0;
    quint32 size = 0;
    // Written into the high 16 bits of the central directory's external attributes, where
    // unzip-style readers look for Unix modes.
    quint32 mode = 0100644; // Unix, type included
    quint16 dosDate = 0;
    quint16 dosTime = 0;
};

// A zip made on Unix, its entries' packed data given as it stands.
QByteArray oldZip(const QList<OldZipEntry>& entries)
{
    QByteArray local;
    QByteArray central;
    for (const OldZipEntry& e : entries) {
        // The local header's position, written later into the central record so readers can find
        // the entry.
        const quint32 offset = quint32(local.size());
        const auto common = [&](QByteArray& out) {
            // These fields are the same in both headers: version needed 20, no flags, method,
            // time, date, CRC, packed size, real size, name length, and no extra field.
            put(out, 20, 2), put(out, 0, 2), put(out, e.method, 2), put(out, e.dosTime, 2), put(out, e.dosDate, 2);
            put(out, e.crc, 4), put(out, quint32(e.data.size()), 4), put(out, e.size, 4);
            put(out, quint32(e.name.size()), 2), put(out, 0, 2);
        };
        put(local, 0x04034b50, 4);
        common(local);
        local += e.name + e.data;
        put(central, 0x02014b50, 4);
        // "Version made by" has 3 in the high byte, which marks the entry as Unix so readers
        // honour the mode in the external attributes.
        put(central, (3 << 8) | 20, 2);
        common(central);
        // The central record adds comment length, disk number and internal attributes (all zero),
        // then the mode shifted into the upper half and the local header's offset.
        put(central, 0, 2), put(central, 0, 2), put(central, 0, 2), put(central, e.mode << 16, 4), put(central, offset, 4);
        central += e.name;
    }
    QByteArray zip = local + central;
    // The end record has no disk numbers, the entry count twice, the directory's size, its offset
    // (where the local part ends) and an empty comment.
    put(zip, 0x06054b50, 4), put(zip, 0, 2), put(zip, 0, 2), put(zip, quint32(entries.size()), 2);
    put(zip, quint32(entries.size()), 2), put(zip, quint32(central.size()), 4), put(zip, quint32(local.size()), 4), put(zip, 0, 2);
    return zip;
}

quint16 dosDate(int year, int month, int day)
{
    // The year is counted from 1980 in bits 9 and up. For example, dosDate(2001, 2, 3) = (21 << 9)
    // | (2 << 5) | 3 = 10819.
    return quint16(((year - 1980) << 9) | (month << 5) | day);
}

quint16 dosTime(int hour, int minute, int second)
{
    // Seconds are kept halved, so odd seconds are lost. For example, dosTime(4, 5, 6) = (4 << 11)
    // | (5 << 5) | 3 = 8355.
    return quint16((hour << 11) | (minute << 5) | (second / 2));
}

// Each entry below folder by relative path: its mode and the second it was last changed.
QMap<QString, QPair<unsigned, qint64>> modesAndTimes(const QString& folder)
{
    QMap<QString, QPair<unsigned, qint64>> found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status {};
        // lstat reports a symlink itself rather than its target. Entries it cannot stat are left
        // out.
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0)
            found.insert(QDir(folder).relativeFilePath(path), {unsigned(status.st_mode & 07777), qint64(status.st_mtim.tv_sec)});
    }
    return found;
}

} // namespace

TEST(ArchiveRun, ExtractsBesideTheArchiveWithoutOverwriting)
{
    QTemporaryDir dir;
    const QString work = dir.filePath(QStringLiteral("work"));
    writeFile(work + QStringLiteral("/src/a.txt"), "alpha");
    writeFile(work + QStringLiteral("/src/b.txt"), "beta");
    ASSERT_EQ(runProgram(QStringLiteral("sh"), {QStringLiteral("-c"),
                                                QStringLiteral("cd '%1/src' && zip -q ../notes.zip a.txt b.txt").arg(work)}),
              0);
    const QString zip = work + QStringLiteral("/notes.zip");
    const QByteArray before = readFile(zip);

    int code = -1;
    QJsonObject result = driver({QStringLiteral("run"), QStringLiteral("tool.archive.extract"), zip}, dir.path(), &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(result.value(QStringLiteral("state")).toString(), QStringLiteral("finished"));
    // The archive is extracted into a new folder named after the archive without its extension,
    // next to the archive.
    EXPECT_EQ(entries(work + QStringLiteral("/notes")), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(readFile(work + QStringLiteral("/notes/b.txt")), "beta");

    result = driver({QStringLiteral("run"), QStringLiteral("tool.archive.extract"), zip}, dir.path());
    // Because "notes" already exists, the second extraction goes to "notes 2", and the archive's
    // bytes stay unchanged.
    EXPECT_EQ(result.value(QStringLiteral("outputs")).toArray().first().toString(), work + QStringLiteral("/notes 2"));
    EXPECT_EQ(readFile(zip), before);

    // Testing reports the count as a message.
    result = driver({QStringLiteral("run"), QStringLiteral("tool.archive.test"), zip}, dir.path());
    EXPECT_EQ(result.value(QStringLiteral("messages")).toArray().first().toString(),
              QStringLiteral("notes.zip is intact \u00B7 2 items"));
    // A compressed single file has no items to count: its note is the name alone.
    writeFile(work + QStringLiteral("/report.txt"), "report");
    // The -k option keeps report.txt, so only the .gz file is new.
    ASSERT_EQ(runProgram(QStringLiteral("gzip"), {QStringLiteral("-k"), work + QStringLiteral("/report.txt")}), 0);
    result = driver({QStringLiteral("run"), QStringLiteral("tool.archive.test"), work + QStringLiteral("/report.txt.gz")},
                    dir.path());
    EXPECT_EQ(result.value(QStringLiteral("messages")).toArray(), QJsonArray{QStringLiteral("report.txt.gz is intact")});

    // Unknown operations and missing files are usage errors.
    driver({QStringLiteral("run"), QStringLiteral("tool.archive.nope"), zip}, dir.path(), &code);
    // Exit code 2 marks a usage error, unlike the code 1 that failed jobs return below.
    EXPECT_EQ(code, 2);
}

TEST(ArchiveRun, ZipsItemsOfOneNameUnderDistinctNames)
{
    QTemporaryDir dir;
    const QString a = writeFile(dir.filePath(QStringLiteral("a/x.txt")), "first");
    const QString b = writeFile(dir.filePath(QStringLiteral("b/x.txt")), "second");
    int code = -1;
    const QJsonObject result = driver({QStringLiteral("run"), QStringLiteral("tool.folder.zip"), a, b}, dir.path(), &code);
    ASSERT_EQ(code, 0);
    const QString archive = result.value(QStringLiteral("outputs")).toArray().first().toString();
    EXPECT_TRUE(archive.endsWith(QStringLiteral("/Archive.zip")));
    QByteArray listing;
    ASSERT_EQ(runProgram(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive}, &listing), 0);
    // The two files named x.txt get distinct names inside the zip, and the second one is numbered.
    EXPECT_EQ(listing.trimmed().split('\n'), (QList<QByteArray>{"x.txt", "x 2.txt"}));
}

TEST(ArchiveRun, DamagedAndProtectedArchivesLeaveNothingBehind)
{
    QTemporaryDir dir;
    const QString work = dir.filePath(QStringLiteral("work"));
    writeFile(work + QStringLiteral("/secret.txt"), QByteArray(4096, 's'));
    // locked.zip is encrypted with a password. whole.zip is stored uncompressed so that cutting it
    // in half surely breaks its data. The source file is then deleted.
    ASSERT_EQ(runProgram(QStringLiteral("sh"), {QStringLiteral("-c"),
                                                QStringLiteral("cd '%1' && zip -q -P pw locked.zip secret.txt && "
                                                               "zip -q -0 whole.zip secret.txt && rm secret.txt").arg(work)}),
              0);
    const QByteArray whole = readFile(work + QStringLiteral("/whole.zip"));
    writeFile(work + QStringLiteral("/cut.zip"), whole.left(whole.size() / 2));
    // Removing whole.zip leaves only the two bad archives, so the listing at the end shows
    // anything an extraction left behind.
    QFile::remove(work + QStringLiteral("/whole.zip"));

    int code = -1;
    QJsonObject result = driver({QStringLiteral("run"), QStringLiteral("tool.archive.test"),
                                 work + QStringLiteral("/locked.zip")}, dir.path(), &code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(result.value(QStringLiteral("failure")).toObject().value(QStringLiteral("message")).toString(),
              QStringLiteral("This archive is password-protected"));

    result = driver({QStringLiteral("run"), QStringLiteral("tool.archive.extract"), work + QStringLiteral("/cut.zip")},
                    dir.path(), &code);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(result.value(QStringLiteral("failure")).toObject().value(QStringLiteral("message")).toString()
                    .startsWith(QStringLiteral("This archive is damaged")));
    // A failed extraction leaves neither an output folder nor a partial file.
    EXPECT_EQ(entries(work), (QStringList{"cut.zip", "locked.zip"}));
}

TEST(ArchiveRun, SevenZipAndRarExtract)
{
    QTemporaryDir dir;
    for (const char* name : {"probe.7z", "probe.rar"}) {
        const QString copy = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/resources/probes/") + QString::fromLatin1(name), copy));
        int code = -1;
        const QJsonObject result = driver({QStringLiteral("run"), QStringLiteral("tool.archive.extract"), copy},
                                          dir.path(), &code);
        EXPECT_EQ(code, 0) << name;
        const QString output = result.value(QStringLiteral("outputs")).toArray().first().toString();
        EXPECT_FALSE(readFile(output).isEmpty()) << name << " " << output.toStdString();
        QFile::remove(output);
    }
}

TEST(ArchiveRun, ExtractingMoreThanTheDiskHoldsFailsAndLeavesNoTrace)
{
    QTemporaryDir dir;
    const QString disk = dir.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    // Mounting needs privileges, so without them the test is skipped.
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=40m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const QString zip = disk + QStringLiteral("/four.zip");
    // Four files of 30 MiB each (30 << 20 = 31457280 bytes), 120 MiB in total. The zip itself
    // stays small, so it fits on the 40 MiB tmpfs but its contents do not.
    writeFilledZip(zip, 4, 30 << 20);
    const QByteArray before = readFile(zip);

    int code = -1;
    const QJsonObject result = driver({QStringLiteral("run"), QStringLiteral("tool.archive.extract"), zip},
                                      dir.path(), &code);
    // The listing and the archive's bytes are taken before unmounting, because once detached the
    // path shows the empty folder underneath.
    const QStringList left = entries(disk);
    const QByteArray after = readFile(zip);
    ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);

    EXPECT_EQ(code, 1);
    EXPECT_EQ(result.value(QStringLiteral("state")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(result.value(QStringLiteral("failure")).toObject().value(QStringLiteral("message")).toString(),
              QStringLiteral("There isn't enough free space to extract this archive"));
    EXPECT_EQ(left, QStringList{QStringLiteral("four.zip")}) << "no partial folder, no work folder";
    EXPECT_EQ(after, before);
}

// A solid RAR 4 is read by unar where it is installed, behind the worker's walls; without it
// nothing is offered that libarchive would fail on.
TEST(ArchiveRun, ASolidRar4IsOfferedOnlyWhereUnarReadsIt)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("solid.rar");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/rar3-solid.rar"), archive));
    const auto offered = [&](const QString& wheel) { return offeredIds(wheel, archive, dir.path()); };

    // unar -v exiting with 0 is taken to mean that unar is installed.
    if (runProgram(QStringLiteral("unar"), {QStringLiteral("-v")}) == 0) {
        EXPECT_TRUE(offered(QStringLiteral("tools")).contains(QStringLiteral("tool.archive.extract")));
        const QJsonObject result = driver({QStringLiteral("run"), QStringLiteral("tool.archive.extract"), archive},
                                          dir.path());
        EXPECT_EQ(stringList(result.value(QStringLiteral("outputs"))), QStringList{dir.filePath("solid")});
        EXPECT_EQ(entries(dir.filePath("solid")), (QStringList{"stest1.txt", "stest2.txt"}));
        // Both files as the archive's listing in rarfile's suite gives them: 2048 bytes, CRC
        // 0xc5b7e6a2.
        for (const char* name : {"stest1.txt", "stest2.txt"}) {
            const QByteArray bytes = readFile(dir.filePath("solid/") + QString::fromLatin1(name));
            EXPECT_EQ(bytes.size(), 2048);
            // Each extracted file is checked by size and by CRC-32 computed with zlib.
            EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())), 0xc5b7e6a2u);
        }
    }

    // Pointing the driver at a unar that does not exist shows what is offered without it. The
    // variable is cleared afterwards so later tests see the real lookup again.
    qputenv("QUORVENDA_UNAR", "/nonexistent/unar");
    // Only zipping remains: neither extract nor test is offered.
    EXPECT_EQ(offered(QStringLiteral("tools")), QStringList{"tool.folder.zip"});
    EXPECT_TRUE(offered(QStringLiteral("convert")).isEmpty());
    qunsetenv("QUORVENDA_UNAR");
}

// A zip packed with Implode is read by unar behind the worker's walls where it is installed;
// without it nothing is offered that libarchive would fail on.
TEST(ArchiveRun, AnImplodedZipIsOfferedOnlyWhereUnarReadsIt)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("old.zip");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/implode-4k-2trees.zip"), archive));
    const auto offered = [&](const QString& wheel) { return offeredIds(wheel, archive, dir.path()); };

    if (runProgram(QStringLiteral("unar"), {QStringLiteral("-v")}) == 0) {
        EXPECT_TRUE(offered(QStringLiteral("tools")).contains(QStringLiteral("tool.archive.test")));
        const QJsonObject tested =
            driver({QStringLiteral("run"), QStringLiteral("tool.archive.test"), archive}, dir.path());
        EXPECT_EQ(stringList(tested.value(QStringLiteral("messages"))),
                  QStringList{QStringLiteral("old.zip is intact \u00B7 1 item")});
        const QJsonObject result =
            driver({QStringLiteral("run"), QStringLiteral("tool.archive.extract"), archive}, dir.path());
        // The zip holds a single file, so extraction yields that file directly, not a folder.
        EXPECT_EQ(stringList(result.value(QStringLiteral("outputs"))), QStringList{dir.filePath("HEADER.txt")});
        // The CRC-32 the zip's directory keeps for it.
        const QByteArray bytes = readFile(dir.filePath("HEADER.txt"));
        EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())), 841144519u);
    }

    qputenv("QUORVENDA_UNAR", "/nonexistent/unar");
    EXPECT_EQ(offered(QStringLiteral("tools")), QStringList{"tool.folder.zip"});
    EXPECT_TRUE(offered(QStringLiteral("convert")).isEmpty());
    qunsetenv("QUORVENDA_UNAR");
}

// What unar extracts behind the walls keeps the modes and times unar gives the same archive
// outside them: a folder's and a file's Unix modes and every entry's time, in a solid RAR 4
// and in an imploded zip.
TEST(ArchiveRun, AnUnarExtractedTreeKeepsTheModesAndTimesUnarGives)
{
    if (runProgram(QStringLiteral("unar"), {QStringLiteral("-v")}) != 0)
        GTEST_SKIP() << "unar is not installed";
    QTemporaryDir dir;

    // rarfile's solid RAR 4, its first file given mode 0750 (the header's CRC made again).
    QByteArray rar = readFile(QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/rar3-solid.rar"));
    // The file header is located 32 bytes before the first file's name, and its header type byte
    // must be the expected one before anything is patched.
    const qsizetype header = rar.indexOf("stest1.txt") - 32;
    ASSERT_GT(header, 0);
    ASSERT_EQ(quint8(rar.at(header + 2)), 0x74);
    QByteArray attributes;
    put(attributes, 0100750, 4);
    // The four attribute bytes at offset 28 are replaced with a regular file of mode 0750.
    rar.replace(header + 28, 4, attributes);
    // The header's size is read little-endian from bytes 5 and 6.
    const int headerSize = quint8(rar.at(header + 5)) | (quint8(rar.at(header + 6)) << 8);
    const uLong headerCrc =
        crc32(0, reinterpret_cast<const Bytef*>(rar.constData() + header + 2), uInt(headerSize - 2));
    QByteArray crcField;
    put(crcField, quint32(headerCrc & 0xffff), 2);
    rar.replace(header, 2, crcField);
    writeFile(dir.filePath("solid.rar"), rar);

    // Commons Compress's imploded file in a folder of mode 0750, beside a stored file of mode 0755.
    const QByteArray imploded = readFile(QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/implode-4k-2trees.zip"));
    const QByteArray hello("hello\n");
    // Three entries are assembled: a folder of mode 0750 with a date in 2001, an imploded file
    // (method 6) of mode 0600 whose packed bytes are sliced out of the fixture, and a stored
    // script of mode 0755. Each carries its own DOS date and time.
    writeFile(dir.filePath("old.zip"),
              oldZip({{"docs/", 0, {}, 0, 0, 040750, dosDate(2001, 2, 3), dosTime(4, 5, 6)},
                      {"docs/HEADER.TXT", 6, imploded.mid(40, 555), 841144519u, 818, 0100600, dosDate(2003, 4, 5),
                       dosTime(6, 7, 8)},
                      {"run.sh", 0, hello, quint32(crc32(0, reinterpret_cast<const Bytef*>(hello.constData()), uInt(hello.size()))),
                       quint32(hello.size()), 0100755, dosDate(2004, 5, 6), dosTime(7, 8, 10)}}));

    for (const QString& name : {QStringLiteral("solid"), QStringLiteral("old")}) {
        // The name picks the archive: solid.rar or old.zip.
        const QString archive = dir.filePath(name + (name == QLatin1String("solid") ? ".rar" : ".zip"));
        const QJsonObject result = driver({QStringLiteral("run"), QStringLiteral("tool.archive.extract"), archive}, dir.path());
        ASSERT_EQ(stringList(result.value(QStringLiteral("outputs"))), QStringList{dir.filePath(name)}) << name.toStdString();
        const QString outside = dir.filePath("unar-" + name);
        // unar run outside the driver with -no-directory writes straight into "outside", giving
        // the reference tree.
        ASSERT_EQ(runProgram(QStringLiteral("unar"),
                             {QStringLiteral("-q"), QStringLiteral("-no-directory"), QStringLiteral("-o"), outside, archive}),
                  0);
        const auto placed = modesAndTimes(dir.filePath(name));
        const auto unars = modesAndTimes(outside);
        // Both trees must hold the same relative paths, each with the same permission bits
        // (compared in octal for readable failures) and the same modification second.
        EXPECT_EQ(placed.keys(), unars.keys()) << name.toStdString();
        for (auto it = unars.cbegin(); it != unars.cend(); ++it) {
            EXPECT_EQ(QString::number(placed.value(it.key()).first, 8), QString::number(it.value().first, 8))
                << it.key().toStdString();
            EXPECT_EQ(placed.value(it.key()).second, it.value().second) << it.key().toStdString();
        }
    }
    // Not what a new file or folder gets anyway.
    EXPECT_EQ(modesAndTimes(dir.filePath("solid")).value("stest1.txt").first, 0750u & ~umaskNow());
    const auto old = modesAndTimes(dir.filePath("old"));
    EXPECT_EQ(old.value("docs").first, 0750u & ~umaskNow());
    EXPECT_EQ(old.value("docs/HEADER.TXT").first, 0600u);
    EXPECT_EQ(old.value("run.sh").first, 0755u & ~umaskNow());
    // 1,000,000,000 seconds after the epoch falls in September 2001, so a February 2001 time stays
    // below it in any time zone.
    EXPECT_LT(old.value("docs").second, 1'000'000'000); // 2001, in whatever zone
}

// Files a 7-Zip archive holds without names come out under the archive's name, and the user is
// told why.
TEST(ArchiveRun, FilesWithoutNamesComeOutUnderTheArchivesNameWithANote)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("report.7z");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/nameless.7z"), archive));
    const QJsonObject result = driver({QStringLiteral("run"), QStringLiteral("tool.archive.extract"), archive}, dir.path());
    EXPECT_EQ(result.value(QStringLiteral("state")).toString(), QStringLiteral("finished"));
    EXPECT_EQ(stringList(result.value(QStringLiteral("outputs"))), QStringList{dir.filePath("report")});
    // Both nameless files take the archive's name, and the second is numbered "(2)".
    EXPECT_EQ(entries(dir.filePath("report")), (QStringList{"report", "report (2)"}));
    EXPECT_EQ(readFile(dir.filePath("report/report (2)")).size(), 610);
    EXPECT_EQ(stringList(result.value(QStringLiteral("messages"))),
              QStringList{QStringLiteral("2 items without names were saved under the archive's name")});
}

// What Extract leaves out reaches the user through the worker's walls, named.
TEST(ArchiveRun, APipeLeftOutIsNamedInANote)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("pipe.tar");
    struct archive* w = archive_write_new();
    archive_write_set_format_pax_restricted(w);
    // A pax tar holding a named pipe and a regular four-byte file.
    ASSERT_EQ(archive_write_open_filename(w, QFile::encodeName(archive).constData()), ARCHIVE_OK);
    for (const char* name : {"fifo", "keep.txt"}) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name);
        // The pipe gets a zero size and no data; keep.txt gets the four bytes "kept".
        const bool fifo = qstrcmp(name, "fifo") == 0;
        archive_entry_set_filetype(entry, fifo ? AE_IFIFO : AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, fifo ? 0 : 4);
        archive_write_header(w, entry);
        if (!fifo)
            archive_write_data(w, "kept", 4);
        archive_entry_free(entry);
    }
    archive_write_close(w);
    archive_write_free(w);

    const QJsonObject result = driver({QStringLiteral("run"), QStringLiteral("tool.archive.extract"), archive}, dir.path());
    // Only keep.txt is output, placed directly in the folder because it is the only entry
    // extracted.
    EXPECT_EQ(stringList(result.value(QStringLiteral("outputs"))), QStringList{dir.filePath("keep.txt")});
    EXPECT_EQ(stringList(result.value(QStringLiteral("messages"))),
              QStringList{QStringLiteral("\u201Cfifo\u201D was left out: devices, pipes and sockets are not extracted")});
}

// Files from other projects' tests (tests/files/archives/README.md), judged by unzip, Python's
// zipfile and xz.
TEST(ArchiveRun, Zip64AndXzFilesEndAsTheirOwnToolsJudgeThem)
{
    QTemporaryDir dir;
    const QString work = dir.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    const auto copied = [&](const char* name) {
        const QString path = work + QLatin1Char('/') + QString::fromLatin1(name);
        EXPECT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/") + QString::fromLatin1(name), path));
        return path;
    };
    const QString sound = copied("zip64-end-records.zip");
    const QString damaged = copied("zip64-end-record-damaged.zip");
    const QString xz = copied("256.bytes.two-concatenated-streams.xz");

    // A zip64 end record and locator before an end record of real values: whole.
    ASSERT_EQ(runProgram(QStringLiteral("unzip"), {QStringLiteral("-tqq"), sound}), 0);
    ASSERT_EQ(runProgram(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral("-c"), QStringLiteral("import sys,zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)"),
                          sound}),
              0);
    DriverRun run = runDriverJob({QStringLiteral("tool.archive.test"), sound}, dir.path());
    EXPECT_EQ(run.messages(), QStringList{QStringLiteral("zip64-end-records.zip is intact \u00B7 1 item")}) << run.failure().toStdString();
    run = runDriverJob({QStringLiteral("tool.archive.extract"), sound}, dir.path());
    ASSERT_EQ(run.outputs().size(), 1) << run.failure().toStdString();
    QByteArray oracle;
    // unzip -p writes the single member to stdout, and that serves as the reference for the
    // driver's output.
    ASSERT_EQ(runProgram(QStringLiteral("unzip"), {QStringLiteral("-p"), sound}, &oracle), 0);
    EXPECT_EQ(readFile(run.outputs().first()), oracle);
    // The output is removed so that the final listing shows only what later jobs leave behind.
    QFile::remove(run.outputs().first());

    // Its zip64 end record damaged, the directory cannot be found: damage, not an empty archive.
    EXPECT_NE(runProgram(QStringLiteral("unzip"), {QStringLiteral("-tqq"), damaged}), 0);
    EXPECT_EQ(runDriverJob({QStringLiteral("tool.archive.test"), damaged}, dir.path()).failure(),
              QStringLiteral("This archive is damaged"));
    // Test and extract report this damage with different wording.
    EXPECT_EQ(runDriverJob({QStringLiteral("tool.archive.extract"), damaged}, dir.path()).failure(),
              QStringLiteral("This archive is damaged or uses an unsupported format"));

    // A zip64 end record whose size leaves a gap before its locator: libarchive finds no entry
    // where the end record counts one. Not an intact archive of nothing.
    const QString gap = copied("zip64-end-record-gap.zip");
    QByteArray listed;
    // bsdtar lists no entries yet exits with 0, so a zero count must not be reported as an intact,
    // empty archive.
    ASSERT_EQ(runProgram(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), gap}, &listed), 0);
    EXPECT_TRUE(listed.trimmed().isEmpty());
    EXPECT_EQ(runDriverJob({QStringLiteral("tool.archive.test"), gap}, dir.path()).failure(), QStringLiteral("This archive is damaged"));

    // Two streams under a name whose last part is no extension: it comes out under that name.
    ASSERT_EQ(runProgram(QStringLiteral("xz"), {QStringLiteral("-t"), xz}), 0);
    // xz -dc decompresses both concatenated streams in order.
    ASSERT_EQ(runProgram(QStringLiteral("xz"), {QStringLiteral("-dc"), xz}, &oracle), 0);
    run = runDriverJob({QStringLiteral("tool.archive.extract"), xz}, dir.path());
    // ".streams" is not treated as an extension, so only ".xz" is stripped from the name.
    EXPECT_EQ(run.outputs(), QStringList{work + QStringLiteral("/256.bytes.two-concatenated-streams")}) << run.failure().toStdString();
    EXPECT_EQ(readFile(work + QStringLiteral("/256.bytes.two-concatenated-streams")), oracle);
    EXPECT_EQ(oracle.size(), 256);

    // Only the four copied archives and the one xz output remain: the failed jobs left nothing
    // behind.
    EXPECT_EQ(entries(work), (QStringList{QStringLiteral("256.bytes.two-concatenated-streams"),
                                          QStringLiteral("256.bytes.two-concatenated-streams.xz"),
                                          QStringLiteral("zip64-end-record-damaged.zip"),
                                          QStringLiteral("zip64-end-record-gap.zip"), QStringLiteral("zip64-end-records.zip")}));
}
