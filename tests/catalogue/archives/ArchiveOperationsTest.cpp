/*
 * Runs the archive operations against archives built in the test, copied from the source tree's
 * fixtures, or made by system tools (gzip, xz, zip, 7z, python3): extract, test, convert, zip,
 * compress, flatten and the lower-level extractContents. Each run checks the names delivered, the
 * contents, modes and notes, and the engine messages for damage, passwords, size and entries that
 * lead outside. The fixture gives each of its tests a temporary folder with an inputs folder and
 * an outside folder holding a sentinel, points XDG_CACHE_HOME into it, and shares one settings
 * snapshot and one JobNotes among the planners it makes. A test writes its inputs, calls freeze()
 * to record them, then runs operations. TearDown checks that each frozen input is unchanged and
 * that outside still holds only the sentinel, while results() lists the top-level names a run
 * added. Tests that need unar, 7z, a mountable tmpfs or a FAT stick look for it first and skip or
 * branch when it is absent.
 */
#include "catalogue/ArchiveFixtures.h"

#include "catalogue/archives/ArchiveExtractor.h"
#include "catalogue/archives/ArchiveReader.h"
#include "catalogue/archives/ArchiveOperations.h"
#include "catalogue/archives/ArchiveSpace.h"
#include "catalogue/archives/Blake2sp.h"
#include "catalogue/lists/ArchiveCatalogue.h"
#include "catalogue/archives/GzipCheck.h"
#include "catalogue/archives/RarBlockChain.h"
#include "jobs/OutputPlanner.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"
#include "model/operations/Capabilities.h"
#include "model/operations/JobNotes.h"
#include "model/operations/Progress.h"
#include "support/FatStick.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// Lists each entry of the folder, hidden and system ones included, without . and .., sorted by
// name. A stray dot-file or link in an output therefore shows up in comparisons.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                      | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Reads the permission bits of the path itself with lstat, so a link reports its own mode rather
// than its target's. The mask 07777 keeps the set-id and sticky bits, which the set-user-id check
// needs. If lstat fails, the zeroed struct gives 0.
unsigned modeOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// True only for a symbolic link that exists. lstat does not follow it, so a link to a missing
// target still counts.
bool isLink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Sorts the entry names of a listed archive, so comparisons do not depend on the order the writer
// stored them in.
QStringList names(const QList<ListedEntry>& listed)
{
    QStringList result;
    for (const ListedEntry& e : listed)
        result.append(e.name);
    result.sort();
    return result;
}

// The errno value of the SystemError that run throws; 0 when it throws none.
template <typename F>
int systemErrorCode(F&& run)
{
    // Any other exception gives -1, which no errno equals, so the wrong kind of failure fails the
    // comparison instead of passing as 0.
    try {
        run();
    } catch (const SystemError& error) {
        return error.code();
    } catch (...) {
        return -1;
    }
    return 0;
}

// A tmpfs of its own size mounted at path for the scope's length.
class SmallDisk {
public:
    SmallDisk(const QString& path, const char* options)
        : m_path(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        // Mounting needs privilege. When it fails, the flag stays false and the caller skips the
        // test rather than filling the real disk.
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, options) == 0;
    }
    ~SmallDisk()
    {
        // MNT_DETACH unmounts even while something still holds the mount open.
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

// Returns the text of the EngineError the run throws, "other error: " plus the description of any
// other standard exception, or "no error" when the run returns. Exceptions outside std::exception
// pass through to the test.
template <typename F>
QString engineMessage(F&& run)
{
    try {
        run();
    } catch (const EngineError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QStringLiteral("other error: ") + QString::fromUtf8(error.what());
    }
    return QStringLiteral("no error");
}

class ArchiveOperationsTest : public ::testing::Test {
protected:
    // The cache location is moved inside the temporary folder, so anything placed there goes away
    // with it. A sentinel is written outside the inputs, which TearDown expects to find there
    // alone.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("cache"))));
        ASSERT_TRUE(QDir().mkpath(inputs()));
        writeFile(outside() + QStringLiteral("/sentinel"), "untouched");
        // Outputs that cannot go beside their input fall back to this Downloads folder inside the
        // temporary one.
        m_settings.fallbackFolder = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("Downloads")));
    }

    void TearDown() override
    {
        // Every input is exactly as it was, and nothing appeared outside the work.
        const QHash<QString, QByteArray> after = treeSnapshot(inputs());
        // Only paths recorded at the last freeze() are compared, so outputs a run adds do not fail
        // this check. A frozen path that vanished reads as an empty array here and fails the
        // comparison.
        for (auto it = m_frozen.cbegin(); it != m_frozen.cend(); ++it)
            EXPECT_EQ(after.value(it.key()), it.value()) << qPrintable(it.key());
        // Outside must still hold just the sentinel; anything written there through a climbing
        // name or a link would show up here.
        EXPECT_EQ(entries(outside()), QStringList{QStringLiteral("sentinel")});
        qputenv("XDG_CACHE_HOME", m_savedCache);
    }

    QString inputs() const { return m_dir.filePath(QStringLiteral("in")); }
    QString outside() const { return m_dir.filePath(QStringLiteral("outside")); }
    QString input(const QString& name) const { return inputs() + QLatin1Char('/') + name; }

    // Records the inputs as they are now; TearDown checks they stay so.
    void freeze() { m_frozen = treeSnapshot(inputs()); }

    FileInfo info(const QString& path) const { return fileInfoForURL(QUrl::fromLocalFile(path)); }

    // Each planner shares the fixture's settings and m_notes, so notes from all operations of a
    // test gather in one list, in order. Replacing m_notes affects only planners made afterwards.
    std::unique_ptr<OutputPlanner> plannerFor(const QString& path)
    {
        return std::make_unique<OutputPlanner>(QUrl::fromLocalFile(path), m_settings, m_notes);
    }

    // What the run added beside its inputs.
    QStringList results() const
    {
        QStringList added;
        // A top-level name counts as added when the last freeze() did not record it.
        for (const QString& name : entries(inputs())) {
            if (!m_frozen.contains(name))
                added.append(name);
        }
        return added;
    }

    QUrl extract(const QString& path)
    {
        // A successful extraction must complete all 1000 progress units; this is checked for each
        // call that returns.
        Progress progress(1000);
        const auto planner = plannerFor(path);
        const QUrl result = extractArchive(info(path), *planner, progress, {});
        EXPECT_EQ(progress.completedUnitCount(), 1000);
        return result;
    }

    QString test(const QString& path)
    {
        Progress progress(1000);
        const auto planner = plannerFor(path);
        // Returns the sentence a successful test produces. Failures arrive as exceptions for
        // engineMessage to read.
        return testArchive(info(path), *planner, progress, {});
    }

    QTemporaryDir m_dir;
    RemoveAtExit m_cleanup{m_dir.path()};
    QByteArray m_savedCache;
    SettingsSnapshot m_settings;
    std::shared_ptr<JobNotes> m_notes = std::make_shared<JobNotes>();
    QHash<QString, QByteArray> m_frozen;
};

} // namespace

TEST_F(ArchiveOperationsTest, ExtractionDeliversOneItemOrAFolderNamedAfterTheArchive)
{
    // Each archive covers one delivery case: a lone top folder, several top-level files, a single
    // file, a file beside hidden ones, a hidden file alone, metadata alone, a non-ASCII name, and
    // a compressed tar.
    writeFixtureArchive(input(QStringLiteral("album.zip")), QStringLiteral("zip"),
                        {folderEntry(QStringLiteral("Photos/")),
                         fileEntry(QStringLiteral("Photos/a.jpg"), "jpeg")});
    writeFixtureArchive(input(QStringLiteral("notes.zip")), QStringLiteral("zip"),
                        {fileEntry(QStringLiteral("a.txt"), "A"), fileEntry(QStringLiteral("b.txt"), "B")});
    writeFixtureArchive(input(QStringLiteral("readme.zip")), QStringLiteral("zip"),
                        {fileEntry(QStringLiteral("README.TXT"), "read me")});
    writeFixtureArchive(input(QStringLiteral("project.zip")), QStringLiteral("zip"),
                        {fileEntry(QStringLiteral("README.md"), "read me"), fileEntry(QStringLiteral(".gitignore"), "build/"),
                         fileEntry(QStringLiteral("._README.md"), "meta")});
    writeFixtureArchive(input(QStringLiteral("dotfile.zip")), QStringLiteral("zip"), {fileEntry(QStringLiteral(".env"), "A=1")});
    writeFixtureArchive(input(QStringLiteral("mac.zip")), QStringLiteral("zip"),
                        {fileEntry(QStringLiteral("__MACOSX/._a"), "meta"),
                         fileEntry(QStringLiteral(".DS_Store"), "store")});
    writeFixtureArchive(input(QStringLiteral("mixed.7z")), QStringLiteral("7z"),
                        {fileEntry(QStringLiteral("x.txt"), "X"),
                         fileEntry(QStringLiteral("Ünïcødé.txt"), "U")});
    writeFixtureArchive(input(QStringLiteral("bundle.tar.bz2")), QStringLiteral("tar.bz2"),
                        {fileEntry(QStringLiteral("one"), "1"), fileEntry(QStringLiteral("two"), "2")});
    writeFile(input(QStringLiteral("report.txt")), "the report\n");
    // gzip -k leaves report.txt beside report.txt.gz. It is removed before extraction so the
    // output can take that name.
    ASSERT_EQ(runProgram(QStringLiteral("gzip"), {QStringLiteral("-k"), input(QStringLiteral("report.txt"))}), 0);
    writeFile(input(QStringLiteral("data.bin")), QByteArray(5000, 'd'));
    // xz -k leaves data.bin in place, so extracting data.bin.xz must choose a free name.
    ASSERT_EQ(runProgram(QStringLiteral("xz"), {QStringLiteral("-k"), input(QStringLiteral("data.bin"))}), 0);
    freeze();

    // An archive holding one folder delivers that folder itself beside the archive, not wrapped in
    // a folder named after the archive.
    EXPECT_EQ(extract(input(QStringLiteral("album.zip"))).toLocalFile(), input(QStringLiteral("Photos")));
    EXPECT_EQ(readFile(input(QStringLiteral("Photos/a.jpg"))), "jpeg");

    const QString notes = extract(input(QStringLiteral("notes.zip"))).toLocalFile();
    // Two top-level files come out inside a folder named after the archive without its extension.
    EXPECT_EQ(notes, input(QStringLiteral("notes")));
    EXPECT_EQ(entries(notes), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    EXPECT_EQ(modeOf(notes), 0755u) << "a delivered folder has the usual mode, not the work folder's";

    // A lone file is delivered under its own name, with its upper-case extension lowered:
    // README.TXT becomes README.txt.
    EXPECT_EQ(extract(input(QStringLiteral("readme.zip"))).toLocalFile(), input(QStringLiteral("README.txt")));
    // A hidden file beside a lone one is the user's too: both come out in a folder.
    const QString project = extract(input(QStringLiteral("project.zip"))).toLocalFile();
    EXPECT_EQ(project, input(QStringLiteral("project")));
    EXPECT_EQ(readFile(project + QStringLiteral("/.gitignore")), "build/");
    EXPECT_EQ(readFile(extract(input(QStringLiteral("dotfile.zip"))).toLocalFile() + QStringLiteral("/.env")), "A=1");
    // An archive holding only a __MACOSX entry and .DS_Store counts as empty: both are dropped and
    // nothing is delivered.
    EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("mac.zip"))); }),
              ArchiveMessage::empty);

    const QString mixed = extract(input(QStringLiteral("mixed.7z"))).toLocalFile();
    EXPECT_EQ(readFile(mixed + QStringLiteral("/Ünïcødé.txt")), "U");
    const QString bundle = extract(input(QStringLiteral("bundle.tar.bz2"))).toLocalFile();
    // Both extensions of bundle.tar.bz2 are dropped from the folder name.
    EXPECT_EQ(bundle, input(QStringLiteral("bundle")));

    // Single compressed files come out under their base name; an empty one gives "file".
    QFile::remove(input(QStringLiteral("report.txt")));
    // Taking report.txt out of the frozen set stops TearDown from comparing it, and lets results()
    // count the extracted copy as output.
    m_frozen.remove(QStringLiteral("report.txt"));
    EXPECT_EQ(extract(input(QStringLiteral("report.txt.gz"))).toLocalFile(), input(QStringLiteral("report.txt")));
    EXPECT_EQ(readFile(input(QStringLiteral("report.txt"))), "the report\n");
    // data.bin is still there, so the output takes the next free name, with the number placed
    // before the extension: data 2.bin.
    EXPECT_EQ(extract(input(QStringLiteral("data.bin.xz"))).toLocalFile(), input(QStringLiteral("data 2.bin")));
    EXPECT_EQ(readFile(input(QStringLiteral("data 2.bin"))), QByteArray(5000, 'd'));
    FileInfo nameless = info(input(QStringLiteral("data.bin.xz")));
    // With the base name emptied, extractContents writes the single compressed file's data under
    // the fallback name checked below.
    nameless.baseName.clear();
    Progress progress(1000);
    const auto planner = plannerFor(nameless.path());
    // A work subfolder from the planner serves as the destination, so extractContents runs without
    // the delivery step.
    const QUrl folder = planner->makeWorkSubdirectory(QStringLiteral("x"));
    extractContents(nameless, folder, {});
    EXPECT_EQ(entries(folder.toLocalFile()), QStringList{QStringLiteral("file")});

    // Not compressed, not an archive: one sentence, no output.
    writeFile(input(QStringLiteral("plain.gz")), "just text");
    writeFile(input(QStringLiteral("junk.zip")), "not a zip at all");
    // Freezing again adds the two new inputs to those checked for staying untouched.
    freeze();
    EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("plain.gz"))); }),
              ArchiveMessage::damagedOrUnsupported);
    EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("junk.zip"))); }),
              ArchiveMessage::damagedOrUnsupported);
    // A failed extraction leaves no folder named after the input.
    EXPECT_FALSE(QFileInfo::exists(input(QStringLiteral("plain"))));
    EXPECT_FALSE(QFileInfo::exists(input(QStringLiteral("junk"))));
}

TEST_F(ArchiveOperationsTest, NothingIsWrittenOutsideTheExtractionFolder)
{
    // Eight ../ steps followed by the absolute path of outside. Past the root, further .. steps
    // stay at the root, so from a shallow enough folder this path names outside itself.
    const QString escape = QStringLiteral("../../../../../../../..") + outside();
    writeFixtureArchive(input(QStringLiteral("dotdot.tar")), QStringLiteral("tar"),
                        {fileEntry(QStringLiteral("fine.txt")), fileEntry(QStringLiteral("../evil"), "evil"),
                         fileEntry(escape + QStringLiteral("/evil"), "evil")});
    writeFixtureArchive(input(QStringLiteral("absolute.tar")), QStringLiteral("tar"),
                        {fileEntry(outside() + QStringLiteral("/evil"), "evil")});
    // A link that leads out is never made, so what follows it lands in a real folder.
    writeFixtureArchive(input(QStringLiteral("through.tar")), QStringLiteral("tar"),
                        {linkEntry(QStringLiteral("door"), outside()),
                         fileEntry(QStringLiteral("door/evil"), "evil")});
    writeFixtureArchive(input(QStringLiteral("through-relative.zip")), QStringLiteral("zip"),
                        {linkEntry(QStringLiteral("door"), escape),
                         fileEntry(QStringLiteral("door/evil"), "evil")});
    // The link leads to sub, inside the archive, and a file is then written through it. The check
    // below expects this archive refused whole, the same as the climbing names.
    writeFixtureArchive(input(QStringLiteral("inner.tar")), QStringLiteral("tar"),
                        {folderEntry(QStringLiteral("sub/")), linkEntry(QStringLiteral("inner"), QStringLiteral("sub")),
                         fileEntry(QStringLiteral("inner/evil"), "evil")});
    // The same link, with a folder entry made through it instead of a file.
    writeFixtureArchive(input(QStringLiteral("inner-folder.tar")), QStringLiteral("tar"),
                        {folderEntry(QStringLiteral("sub/")), linkEntry(QStringLiteral("inner"), QStringLiteral("sub")),
                         folderEntry(QStringLiteral("inner/deeper/"))});
    // A folder entry where a link stands replaces the link; the folder the link led to is left.
    writeFixtureArchive(input(QStringLiteral("replaced.tar")), QStringLiteral("tar"),
                        {folderEntry(QStringLiteral("sub/")), linkEntry(QStringLiteral("inner"), QStringLiteral("sub")),
                         folderEntry(QStringLiteral("inner/"), 0700), fileEntry(QStringLiteral("inner/kept"), "kept")});
    // Links that lead out are not made; the rest of the archive is.
    writeFixtureArchive(input(QStringLiteral("links.zip")), QStringLiteral("zip"),
                        {fileEntry(QStringLiteral("kept/file.txt"), "kept"),
                         linkEntry(QStringLiteral("kept/absolute"), outside() + QStringLiteral("/sentinel")),
                         linkEntry(QStringLiteral("kept/climbing"), QStringLiteral("../../sentinel")),
                         linkEntry(QStringLiteral("kept/self"), QStringLiteral(".")),
                         linkEntry(QStringLiteral("kept/bent"), QStringLiteral("self/self/../../..")),
                         linkEntry(QStringLiteral("kept/inside"), QStringLiteral("file.txt"))});
    freeze();

    // A folder already looked through on the way to an entry (a link to nothing, skipped), then
    // replaced by a link, then written through.
    writeFixtureArchive(input(QStringLiteral("swapped.tar")), QStringLiteral("tar"),
                        {folderEntry(QStringLiteral("other/")), folderEntry(QStringLiteral("sub/")),
                         hardlinkEntry(QStringLiteral("sub/link"), QStringLiteral("missing")),
                         linkEntry(QStringLiteral("sub"), QStringLiteral("other")),
                         fileEntry(QStringLiteral("sub/evil"), "evil")});
    // Frozen a second time so that swapped.tar is guarded as well.
    freeze();
    // The run fails whole and leaves nothing beside the inputs.
    EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("swapped.tar"))); }), ArchiveExtractor::outsideMessage);
    EXPECT_TRUE(results().isEmpty()) << qPrintable(results().join(QLatin1Char(',')));

    // The folder entry for inner replaced the link: inner is a real folder holding kept, and sub,
    // where the link led, stays empty.
    const QString replaced = extract(input(QStringLiteral("replaced.tar"))).toLocalFile();
    EXPECT_FALSE(isLink(replaced + QStringLiteral("/inner")));
    EXPECT_EQ(readFile(replaced + QStringLiteral("/inner/kept")), "kept");
    EXPECT_TRUE(entries(replaced + QStringLiteral("/sub")).isEmpty());
    // Removed so the later results() checks see only what the refused archives left.
    QDir(replaced).removeRecursively();

    // Each of these fails whole with the same message. The check after the loop shows that none of
    // them left an output.
    for (const char* name : {"dotdot.tar", "absolute.tar", "inner.tar", "inner-folder.tar"}) {
        EXPECT_EQ(engineMessage([&] { extract(input(QLatin1String(name))); }),
                  ArchiveExtractor::outsideMessage)
            << name;
    }
    EXPECT_TRUE(results().isEmpty()) << qPrintable(results().join(QLatin1Char(',')));

    // The link door is not made, so door/evil goes into a real folder named door. That folder is
    // the lone top item and therefore the result.
    for (const char* name : {"through.tar", "through-relative.zip"}) {
        const QString door = extract(input(QLatin1String(name))).toLocalFile();
        EXPECT_FALSE(isLink(door)) << name;
        EXPECT_EQ(readFile(door + QStringLiteral("/evil")), "evil") << name;
    }

    // Of the six entries, only file.txt, the link to it and the link to its own folder remain. The
    // absolute, climbing and bent links are dropped while the rest is extracted.
    const QString kept = extract(input(QStringLiteral("links.zip"))).toLocalFile();
    EXPECT_EQ(kept, input(QStringLiteral("kept")));
    // Reading through inside returns file.txt's content, so a kept link resolves within the
    // result.
    EXPECT_EQ(readFile(kept + QStringLiteral("/inside")), "kept");
    EXPECT_TRUE(isLink(kept + QStringLiteral("/inside")));
    EXPECT_TRUE(isLink(kept + QStringLiteral("/self")));
    EXPECT_EQ(entries(kept), (QStringList{QStringLiteral("file.txt"), QStringLiteral("inside"),
                                          QStringLiteral("self")}));

    // relativeEntryPath drops ./, empty components and the trailing slash. A .. component or a
    // leading slash gives no path at all, while a name that merely starts with two dots is kept.
    EXPECT_EQ(ArchiveExtractor::relativeEntryPath(QStringLiteral("./a//b/")), QStringLiteral("a/b"));
    EXPECT_EQ(ArchiveExtractor::relativeEntryPath(QStringLiteral("a/../b")), std::nullopt);
    EXPECT_EQ(ArchiveExtractor::relativeEntryPath(QStringLiteral("/etc/passwd")), std::nullopt);
    EXPECT_EQ(ArchiveExtractor::relativeEntryPath(QStringLiteral("..evil")), QStringLiteral("..evil"));
}

// An archive of one folder gives that folder as the result: a link that climbs out through the
// folder's name and back in (Commons Compress's symlink test archive) leads out of the result,
// which the application would refuse whole, so it is left out with a note and the rest stays.
TEST_F(ArchiveOperationsTest, ALoneFolderKeepsOnlyLinksThatStayInsideIt)
{
    // back and deep/up leave top by climbing and come back in by name; inside points straight at
    // its neighbour.
    writeFixtureArchive(input(QStringLiteral("round.zip")), QStringLiteral("zip"),
                        {fileEntry(QStringLiteral("top/file.txt"), "kept"),
                         linkEntry(QStringLiteral("top/back"), QStringLiteral("../top/file.txt")),
                         linkEntry(QStringLiteral("top/deep/up"), QStringLiteral("../../top/file.txt")),
                         linkEntry(QStringLiteral("top/inside"), QStringLiteral("file.txt"))});
    const QString top = extract(input(QStringLiteral("round.zip"))).toLocalFile();
    EXPECT_EQ(top, input(QStringLiteral("top")));
    // deep is still made, though its only entry was left out; back and up are missing.
    EXPECT_EQ(entries(top), (QStringList{QStringLiteral("deep"), QStringLiteral("file.txt"),
                                         QStringLiteral("inside")}));
    EXPECT_EQ(readFile(top + QStringLiteral("/inside")), "kept");
    // The note counts the two links left out.
    EXPECT_TRUE(m_notes->messages().contains(QStringLiteral("2 links pointing outside the archive were left out")))
        << qPrintable(m_notes->messages().join(QLatin1Char('|')));
}

TEST_F(ArchiveOperationsTest, UnpackedItemsGiveTheirOwnerAccessButLinksAreLeftAlone)
{
    // The modes cover no access at all, a read-only folder holding a read-only file, an ordinary
    // file, a set-user-id file, and a link.
    writeFixtureArchive(input(QStringLiteral("modes.tar")), QStringLiteral("tar"),
                        {fileEntry(QStringLiteral("locked"), "secret", 0000),
                         folderEntry(QStringLiteral("readonly"), 0500),
                         fileEntry(QStringLiteral("readonly/inside"), "in", 0400),
                         fileEntry(QStringLiteral("normal"), "n", 0644),
                         fileEntry(QStringLiteral("setuid"), "s", 04755),
                         linkEntry(QStringLiteral("link"), QStringLiteral("normal"))});
    freeze();
    const auto planner = plannerFor(input(QStringLiteral("modes.tar")));
    const QUrl folder = planner->makeWorkSubdirectory(QStringLiteral("x"));
    // extractContents returns 6 entries but 5 items. Elsewhere in these tests folders count as no
    // items, which leaves the folder readonly out of the 5.
    const ExtractionSummary summary = extractContents(info(input(QStringLiteral("modes.tar"))), folder, {});
    const QString root = folder.toLocalFile();
    EXPECT_EQ(summary.entries, 6);
    EXPECT_EQ(summary.items, 5);
    // Owner access is added where it is missing (read and write on files, read, write and search
    // on folders), and group and other bits stay. So 0000 becomes 0600, 0500 becomes 0700, 0400
    // becomes 0600, and 0644 is unchanged.
    EXPECT_EQ(modeOf(root + QStringLiteral("/locked")), 0600u);
    EXPECT_EQ(modeOf(root + QStringLiteral("/readonly")), 0700u);
    EXPECT_EQ(modeOf(root + QStringLiteral("/readonly/inside")), 0600u);
    EXPECT_EQ(modeOf(root + QStringLiteral("/normal")), 0644u);
    // 04755 comes back as 0755: the archive's set-user-id bit is not kept.
    EXPECT_EQ(modeOf(root + QStringLiteral("/setuid")), 0755u) << "no set-user-id bit restored";
    EXPECT_TRUE(isLink(root + QStringLiteral("/link")));
    EXPECT_EQ(readFile(root + QStringLiteral("/locked")), "secret");

    // The repair on its own: only what lacks the bits changes.
    const QString tree = m_dir.filePath(QStringLiteral("tree"));
    // A tree built on disk checks ensureOwnerAccess alone: a folder and its file with no access, a
    // read-only target, and a link to it.
    writeFile(tree + QStringLiteral("/dir/file"), "f");
    writeFile(tree + QStringLiteral("/target"), "t");
    ASSERT_TRUE(QFile::link(tree + QStringLiteral("/target"), tree + QStringLiteral("/dir/link")));
    ::chmod(QFile::encodeName(tree + QStringLiteral("/target")).constData(), 0444);
    ::chmod(QFile::encodeName(tree + QStringLiteral("/dir/file")).constData(), 0);
    ::chmod(QFile::encodeName(tree + QStringLiteral("/dir")).constData(), 0);
    // The folder's mode is taken away last, because a folder with mode 0 cannot be entered to
    // change the file inside. The repair therefore has to restore the folder before it can reach
    // its file.
    ensureOwnerAccess(QUrl::fromLocalFile(tree));
    EXPECT_EQ(modeOf(tree + QStringLiteral("/dir")), 0700u);
    EXPECT_EQ(modeOf(tree + QStringLiteral("/dir/file")), 0600u);
    // 0444 becomes 0644: only the owner's write bit is added, and the group and other read bits
    // stay.
    EXPECT_EQ(modeOf(tree + QStringLiteral("/target")), 0644u);
    // A path that does not exist is passed as well; the call returns without throwing.
    ensureOwnerAccess(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing"))));
}

TEST_F(ArchiveOperationsTest, PasswordProtectedZipIsReportedSoWhenExtractedAndWhenTested)
{
    writeFile(inputs() + QStringLiteral("/src/secret.txt"), "top secret");
    QByteArray output;
    // zip -j stores the file without its folder, and -P sets the password.
    ASSERT_EQ(runProgram(QStringLiteral("zip"),
                         {QStringLiteral("-j"), QStringLiteral("-q"), QStringLiteral("-P"),
                          QStringLiteral("secret"), input(QStringLiteral("locked.zip")),
                          inputs() + QStringLiteral("/src/secret.txt")},
                         &output),
              0)
        << output.constData();
    // unzip with the right password tests the archive clean, so the refusals below are about the
    // password, not about damage.
    ASSERT_EQ(runProgram(QStringLiteral("unzip"), {QStringLiteral("-tqq"), QStringLiteral("-P"),
                                                   QStringLiteral("secret"),
                                                   input(QStringLiteral("locked.zip"))}),
              0)
        << "the archive itself is intact";
    freeze();

    EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("locked.zip"))); }),
              ArchiveMessage::passwordProtected);
    EXPECT_EQ(engineMessage([&] { test(input(QStringLiteral("locked.zip"))); }),
              ArchiveMessage::passwordProtected);
    // Neither the extraction nor the test left anything beside the inputs.
    EXPECT_TRUE(results().isEmpty());
}

TEST_F(ArchiveOperationsTest, TestingCountsItemsAndTellsDamageApart)
{
    // three.zip holds a folder, three files and a __MACOSX entry. The test counts 3 items, leaving
    // out both the folder and the metadata.
    writeFixtureArchive(input(QStringLiteral("three.zip")), QStringLiteral("zip"),
                        {folderEntry(QStringLiteral("a/")), fileEntry(QStringLiteral("a/1")),
                         fileEntry(QStringLiteral("a/2")), fileEntry(QStringLiteral("a/3")),
                         fileEntry(QStringLiteral("__MACOSX/a/._1"))});
    writeFixtureArchive(input(QStringLiteral("one.zip")), QStringLiteral("zip"),
                        {fileEntry(QStringLiteral("only.txt"))});
    writeFixtureArchive(input(QStringLiteral("folders.zip")), QStringLiteral("zip"),
                        {folderEntry(QStringLiteral("a/")), folderEntry(QStringLiteral("a/b/"))});
    writeFixtureArchive(input(QStringLiteral("two.tar.gz")), QStringLiteral("tar.gz"),
                        {fileEntry(QStringLiteral("x")), linkEntry(QStringLiteral("y"), QStringLiteral("x"))});
    // 20000 identical bytes are compressed three ways with -k so report.txt stays; an empty file
    // is then compressed with xz.
    writeFile(input(QStringLiteral("report.txt")), QByteArray(20000, 'r'));
    runProgram(QStringLiteral("gzip"), {QStringLiteral("-k"), input(QStringLiteral("report.txt"))});
    runProgram(QStringLiteral("bzip2"), {QStringLiteral("-k"), input(QStringLiteral("report.txt"))});
    runProgram(QStringLiteral("xz"), {QStringLiteral("-k"), input(QStringLiteral("report.txt"))});
    writeFile(input(QStringLiteral("nothing.txt")), QByteArray());
    runProgram(QStringLiteral("xz"), {QStringLiteral("-k"), input(QStringLiteral("nothing.txt"))});

    // A zip whose stored data no longer matches its checksum, and a cut-off tar.
    writeFixtureArchive(input(QStringLiteral("big.zip")), QStringLiteral("zip"),
                        {fileEntry(QStringLiteral("big.txt"), QByteArray(100000, 'b'))});
    // Two bytes of a copy of big.zip are altered and saved as corrupt.zip; big.zip itself stays
    // whole.
    QByteArray corrupt = readFile(input(QStringLiteral("big.zip")));
    corrupt[60] = char(corrupt[60] ^ 0x55);
    corrupt[70] = char(corrupt[70] ^ 0x55);
    writeFile(input(QStringLiteral("corrupt.zip")), corrupt);
    writeFixtureArchive(input(QStringLiteral("whole.tar")), QStringLiteral("tar"),
                        {fileEntry(QStringLiteral("big.txt"), QByteArray(100000, 'b'))});
    // The first 5000 bytes hold the tar header and part of big.txt's 100000 bytes; the rest and
    // the end blocks are gone.
    writeFile(input(QStringLiteral("cut.tar")), readFile(input(QStringLiteral("whole.tar"))).left(5000));
    QByteArray badChecksum = readFile(input(QStringLiteral("report.txt.gz")));
    // A gzip file ends with the CRC-32 and then the length, four bytes each, so size - 6 falls in
    // the CRC. The data still inflates but no longer matches it.
    badChecksum[badChecksum.size() - 6] = char(badChecksum[badChecksum.size() - 6] ^ 0x01);
    writeFile(input(QStringLiteral("checksum.gz")), badChecksum);
    freeze();

    // The middle dot separates the intact sentence from the item count.
    const QString dot = QStringLiteral(" is intact \u00B7 ");
    EXPECT_EQ(test(input(QStringLiteral("three.zip"))), QStringLiteral("three.zip") + dot + QStringLiteral("3 items"));
    EXPECT_EQ(test(input(QStringLiteral("one.zip"))), QStringLiteral("one.zip") + dot + QStringLiteral("1 item"));
    // Folders alone count as 0 items.
    EXPECT_EQ(test(input(QStringLiteral("folders.zip"))), QStringLiteral("folders.zip") + dot + QStringLiteral("0 items"));
    EXPECT_EQ(test(input(QStringLiteral("two.tar.gz"))), QStringLiteral("two.tar.gz") + dot + QStringLiteral("2 items"));
    // A single compressed file has no entries, so its sentence carries no count.
    EXPECT_EQ(test(input(QStringLiteral("report.txt.gz"))), QStringLiteral("report.txt.gz is intact"));
    EXPECT_EQ(test(input(QStringLiteral("report.txt.bz2"))), QStringLiteral("report.txt.bz2 is intact"));
    EXPECT_EQ(test(input(QStringLiteral("report.txt.xz"))), QStringLiteral("report.txt.xz is intact"));
    // An xz stream of nothing is whole, but holds nothing to unpack.
    EXPECT_EQ(test(input(QStringLiteral("nothing.txt.xz"))), QStringLiteral("nothing.txt.xz is intact"));
    EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("nothing.txt.xz"))); }), ArchiveMessage::empty);

    // Test reports a checksum mismatch as damaged. Extracting the same gzip gives the wider
    // damaged-or-unsupported message, and testing a cut tar gives that wider message too.
    EXPECT_EQ(engineMessage([&] { test(input(QStringLiteral("corrupt.zip"))); }), ArchiveMessage::damaged);
    EXPECT_EQ(engineMessage([&] { test(input(QStringLiteral("checksum.gz"))); }), ArchiveMessage::damaged);
    EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("checksum.gz"))); }),
              ArchiveMessage::damagedOrUnsupported);
    EXPECT_EQ(engineMessage([&] { test(input(QStringLiteral("cut.tar"))); }),
              ArchiveMessage::damagedOrUnsupported);
    EXPECT_TRUE(results().isEmpty()) << "a test never leaves a file";
    // intactNote builds the same sentence the test produced.
    EXPECT_EQ(intactNote(1, info(input(QStringLiteral("one.zip")))), QStringLiteral("one.zip") + dot + QStringLiteral("1 item"));
}

TEST_F(ArchiveOperationsTest, DamageThatLibarchiveOnlyWarnsAboutFailsTestAndExtraction)
{
    // Random data stays stored inside the deflate stream: a flipped byte still inflates, and
    // only the checksum at the entry's end tells.
    std::mt19937 random(7);
    // A fixed seed makes the 64 KB of noise, and so the archive's bytes, the same on each run.
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    for (char& byte : noise)
        byte = char(random());
    writeFixtureArchive(input(QStringLiteral("crc.zip")), QStringLiteral("zip"),
                        {fileEntry(QStringLiteral("first.txt"), "first"),
                         fileEntry(QStringLiteral("noise.bin"), noise)});
    // A 64-byte slice of the noise is looked for in the archive and one of its bytes flipped; the
    // test stops here if flipByteOf returns false.
    ASSERT_TRUE(flipByteOf(input(QStringLiteral("crc.zip")), noise.mid(30000, 64)));
    // A RAR 5 whose two entries are pipes carrying data under names that are not UTF-8.
    writeFile(input(QStringLiteral("pipes.rar")),
              rar5Archive({{QByteArray("\xff\xfe\x80" "a"), 010644, QByteArray(32, 'Z')},
                           {QByteArray("\xc3\x28" "b"), 010644, QByteArray(32, 'Z')}}));
    // Mode 0100644 carries the regular-file type. The entries of pipes.rar use 010644, the FIFO
    // type, so both of them are pipes carrying 32 bytes each.
    writeFile(input(QStringLiteral("good.rar")),
              rar5Archive({{QByteArray("good.txt"), 0100644, QByteArray("good data")}}));
    freeze();

    EXPECT_EQ(engineMessage([&] { test(input(QStringLiteral("crc.zip"))); }), ArchiveMessage::damaged);
    EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("crc.zip"))); }),
              ArchiveMessage::damagedOrUnsupported);
    // Converting to tar reads the damaged data too, and fails with the same message as extracting.
    Progress progress(1000);
    auto planner = plannerFor(input(QStringLiteral("crc.zip")));
    EXPECT_EQ(engineMessage([&] {
                  convertArchive(info(input(QStringLiteral("crc.zip"))), ArchiveTarget::tar, *planner,
                                 progress, {});
              }),
              ArchiveMessage::damagedOrUnsupported);
    planner.reset();

    // Names that are not the UTF-8 they claim to be are escaped, not damage; the pipes are
    // skipped, their data read and checked, and nothing is left to deliver.
    EXPECT_EQ(test(input(QStringLiteral("pipes.rar"))), QStringLiteral("pipes.rar is intact · 0 items"));
    EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("pipes.rar"))); }), ArchiveMessage::empty);
    EXPECT_TRUE(results().isEmpty()) << qPrintable(results().join(QLatin1Char(',')));

    // The hand-made RAR is otherwise sound.
    EXPECT_EQ(readFile(extract(input(QStringLiteral("good.rar"))).toLocalFile()), "good data");
}

// A 7-Zip start header zeroed in front of its data (Commons Compress's
// COMPRESS-542-endheadercorrupted.7z): libarchive read it as an empty archive, which Test called
// intact. Its CRC does not match; an archive that is empty indeed still tests intact.
TEST_F(ArchiveOperationsTest, ASevenZipStartHeaderThatDoesNotMatchIsDamage)
{
    writeFixtureArchive(input(QStringLiteral("whole.7z")), QStringLiteral("7z"),
                        {fileEntry(QStringLiteral("notes.txt"), "some notes to keep")});
    QByteArray bytes = readFile(input(QStringLiteral("whole.7z")));
    // The check on the leading bytes and the size guard keep the offsets used next inside the
    // file.
    ASSERT_TRUE(bytes.startsWith("7z\xBC\xAF\x27\x1C"));
    ASSERT_GT(bytes.size(), 64);
    // Bytes 8 to 31 are set to zero and the first eight are kept; everything after, the data
    // included, is unchanged.
    bytes.replace(8, 24, QByteArray(24, '\0'));
    writeFile(input(QStringLiteral("zeroed.7z")), bytes);
    // A truly empty archive from the same writer gives the contrast: it must still test intact.
    writeFixtureArchive(input(QStringLiteral("empty.7z")), QStringLiteral("7z"), {});
    freeze();

    const QString zeroed = input(QStringLiteral("zeroed.7z"));
    EXPECT_EQ(engineMessage([&] { test(zeroed); }), ArchiveMessage::damagedOrUnsupported);
    EXPECT_EQ(engineMessage([&] { extract(zeroed); }), ArchiveMessage::damagedOrUnsupported);
    EXPECT_EQ(test(input(QStringLiteral("whole.7z"))), QStringLiteral("whole.7z is intact \u00B7 1 item"));
    EXPECT_EQ(test(input(QStringLiteral("empty.7z"))), QStringLiteral("empty.7z is intact \u00B7 0 items"));
}

// A zip entry of a method libarchive does not read (Deflate64, 9, as Commons Compress's
// lorem-ipsum-deflate64.zip has it) is not called damaged by Test: without unar its checksums
// were never read; with it, the entry is read and checked (deflate's data is Deflate64's too).
TEST_F(ArchiveOperationsTest, AnUnknownCompressionMethodIsNotCalledDamage)
{
    writeFixtureArchive(input(QStringLiteral("plain.zip")), QStringLiteral("zip"),
                        {fileEntry(QStringLiteral("lorem.txt"), "lorem ipsum dolor sit amet")});
    QByteArray zip = readFile(input(QStringLiteral("plain.zip")));
    // Finds the offset of the first central directory record, whose method field sits 10 bytes in.
    // The local header's method field sits 8 bytes in, right after its signature.
    const qsizetype central = zip.indexOf(QByteArrayView("PK\x01\x02"));
    ASSERT_TRUE(zip.startsWith("PK\x03\x04"));
    ASSERT_GT(central, 0);
    // The method field of the local header and of the central directory's entry.
    zip[8] = char(9);
    zip[9] = char(0);
    zip[central + 10] = char(9);
    zip[central + 11] = char(0);
    writeFile(input(QStringLiteral("deflate64.zip")), zip);
    freeze();
    const QString path = input(QStringLiteral("deflate64.zip"));
    // With unar the entry is unpacked and checked. Without it, test and extract refuse with the
    // same message and leave nothing.
    if (Capabilities::shared().unarURL()) {
        EXPECT_EQ(test(path), QStringLiteral("deflate64.zip is intact \u00B7 1 item"));
        EXPECT_EQ(readFile(extract(path).toLocalFile()), "lorem ipsum dolor sit amet");
        return;
    }
    EXPECT_EQ(engineMessage([&] { test(path); }), ArchiveMessage::damagedOrUnsupported);
    EXPECT_EQ(engineMessage([&] { extract(path); }), ArchiveMessage::damagedOrUnsupported);
    EXPECT_TRUE(results().isEmpty()) << qPrintable(results().join(QLatin1Char(',')));
}

// libarchive ends a RAR whose next header runs past the file, a zip read from its local
// headers and a tar without its end blocks as if the archive ended there; RAR 4's stored data
// it does not check at all, nor a zip's local header that disagrees with its directory where
// the entry holds no data.
TEST_F(ArchiveOperationsTest, ArchivesCutBetweenEntriesOrWithDamagedStoredDataAreRefused)
{
    // Two RAR 5 archives built here: one with a single entry, and one with that entry followed by
    // a second.
    const QByteArray one = rar5Archive({{QByteArray("one.txt"), 0100644, QByteArray("first")}});
    const QByteArray two = rar5Archive({{QByteArray("one.txt"), 0100644, QByteArray("first")},
                                        {QByteArray("two.txt"), 0100644, QByteArray("second")}});
    // Without its 8-byte end block, the first archive is the second cut after its first entry.
    ASSERT_TRUE(two.startsWith(one.left(one.size() - 8)));
    // cut.rar is the one-entry archive without its end block, so its bytes end right after its
    // only entry.
    writeFile(input(QStringLiteral("cut.rar")), one.left(one.size() - 8));
    // headless.rar takes ten bytes more than that from the two-entry archive, so it stops ten
    // bytes into the second entry's header.
    writeFile(input(QStringLiteral("headless.rar")), two.left(one.size() - 8 + 10));
    // Cut before its first file header: the signature and the main header alone.
    const QByteArray none = rar5Archive({});
    // rar5Archive({}) without its 8-byte end block leaves only the signature and the main header.
    writeFile(input(QStringLiteral("bare.rar")), none.left(none.size() - 8));
    writeFile(input(QStringLiteral("two.rar")), two);

    // Only the central directory tells a link from a file in a zip.
    writeFixtureArchive(input(QStringLiteral("two.zip")), QStringLiteral("zip"),
                        {fileEntry(QStringLiteral("one.txt"), "first"),
                         linkEntry(QStringLiteral("two.txt"), QStringLiteral("one.txt"))});
    const QByteArray zip = readFile(input(QStringLiteral("two.zip")));
    const qsizetype directory = zip.indexOf(QByteArrayView("PK\x01\x02"));
    ASSERT_GT(directory, 0);
    // cut.zip stops 10 bytes into the first central directory record, after the local headers and
    // data of both entries.
    writeFile(input(QStringLiteral("cut.zip")), zip.left(directory + 10));

    // A RAR 4 from libarchive's tests whose entries are stored; one flipped byte in a shortcut.
    const QString stored = QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/stored-entries.rar");
    writeFile(input(QStringLiteral("stored.rar")), readFile(stored));
    QByteArray flipped = readFile(stored);
    const qsizetype shortcut = flipped.indexOf(QByteArrayView("testshortcut.lnk"));
    ASSERT_GT(shortcut, 0);
    flipped[shortcut + 200] = char(flipped[shortcut + 200] ^ 0x01);
    writeFile(input(QStringLiteral("flipped.rar")), flipped);

    // Three files of a block each: cut before the third's header, and before the end blocks.
    writeFixtureArchive(input(QStringLiteral("three.tar")), QStringLiteral("tar"),
                        {fileEntry(QStringLiteral("a.txt"), "a"), fileEntry(QStringLiteral("b.txt"), "b"),
                         fileEntry(QStringLiteral("c.txt"), "c")});
    const QByteArray tar = readFile(input(QStringLiteral("three.tar")));
    const qsizetype third = tar.indexOf(QByteArrayView("c.txt"));
    // Tar headers start on 512-byte boundaries, which this confirms for c.txt, so cutting at third
    // drops exactly the third entry.
    ASSERT_EQ(third % 512, 0);
    // two-of-three keeps a.txt and b.txt whole, each as a header block plus one data block.
    writeFile(input(QStringLiteral("two-of-three.tar")), tar.left(third));
    // endless keeps the third header and its single data block (512 + 512 = 1024), but none of the
    // end blocks.
    writeFile(input(QStringLiteral("endless.tar")), tar.left(third + 1024));
    QByteArray packed;
    // The same two-entry cut is gzipped, so the missing end blocks are met inside a compressed
    // stream.
    ASSERT_EQ(runProgram(QStringLiteral("gzip"), {QStringLiteral("-c"), input(QStringLiteral("two-of-three.tar"))}, &packed), 0);
    writeFile(input(QStringLiteral("two-of-three.tar.gz")), packed);

    // A zip whose first entry, a folder, has its local header zeroed after the signature.
    writeFixtureArchive(input(QStringLiteral("folder.zip")), QStringLiteral("zip"),
                        {folderEntry(QStringLiteral("Photos/")), fileEntry(QStringLiteral("Photos/a.jpg"), "jpeg")});
    QByteArray headless = readFile(input(QStringLiteral("folder.zip")));
    ASSERT_TRUE(headless.startsWith("PK\x03\x04"));
    // The 26 fixed header bytes after the signature, plus the 7 bytes of "Photos/", are zeroed;
    // the signature and everything after the name are kept.
    headless.replace(4, 26 + 7, QByteArray(26 + 7, '\0'));
    writeFile(input(QStringLiteral("headless.zip")), headless);
    // A name that differs beyond ASCII is no damage (some writers keep two encodings of it);
    // within ASCII, it is.
    QByteArray renamed = readFile(input(QStringLiteral("folder.zip")));
    // Byte 30 + 4 is the fifth character of the local header's name "Photos/", its second o. 0xF6
    // makes the name differ from the directory's outside ASCII, and 'O' makes it differ within
    // ASCII.
    renamed[30 + 4] = char(0xF6);
    writeFile(input(QStringLiteral("renamed.zip")), renamed);
    renamed[30 + 4] = 'O';
    writeFile(input(QStringLiteral("misnamed.zip")), renamed);
    writeFile(input(QStringLiteral("two-encodings.zip")),
              readFile(QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/zip-two-encodings.zip")));
    // A zip whose first entry is a zip, stored: cut in half, the inner zip's end record is the
    // last in the file.
    const QByteArray nested = readFile(QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/zip-nested.zip"));
    writeFile(input(QStringLiteral("nested.zip")), nested);
    // Half of the outer zip ends inside the stored inner zip, whose end record is then the last
    // one in the file.
    writeFile(input(QStringLiteral("nested-cut.zip")), nested.left(nested.size() / 2));
    freeze();

    const QString dot = QStringLiteral(" is intact \u00B7 ");
    EXPECT_EQ(test(input(QStringLiteral("three.tar"))), QStringLiteral("three.tar") + dot + QStringLiteral("3 items"));
    EXPECT_EQ(test(input(QStringLiteral("folder.zip"))), QStringLiteral("folder.zip") + dot + QStringLiteral("1 item"));
    EXPECT_EQ(test(input(QStringLiteral("renamed.zip"))), QStringLiteral("renamed.zip") + dot + QStringLiteral("1 item"));
    EXPECT_EQ(test(input(QStringLiteral("two-encodings.zip"))),
              QStringLiteral("two-encodings.zip") + dot + QStringLiteral("4 items"));
    EXPECT_EQ(test(input(QStringLiteral("two.rar"))), QStringLiteral("two.rar") + dot + QStringLiteral("2 items"));
    EXPECT_EQ(test(input(QStringLiteral("nested.zip"))), QStringLiteral("nested.zip") + dot + QStringLiteral("2 items"));
    EXPECT_EQ(test(input(QStringLiteral("two.zip"))), QStringLiteral("two.zip") + dot + QStringLiteral("2 items"));
    EXPECT_EQ(test(input(QStringLiteral("stored.rar"))), QStringLiteral("stored.rar") + dot + QStringLiteral("3 items"));
    // Each must fail test with some message, which may differ between them. Extract and the tar
    // repack must both give damaged-or-unsupported.
    for (const char* name : {"cut.rar", "headless.rar", "bare.rar", "cut.zip", "flipped.rar", "two-of-three.tar", "endless.tar",
                             "two-of-three.tar.gz", "headless.zip", "misnamed.zip", "nested-cut.zip"}) {
        const QString path = input(QString::fromLatin1(name));
        EXPECT_NE(engineMessage([&] { test(path); }), QString()) << name;
        EXPECT_EQ(engineMessage([&] { extract(path); }), ArchiveMessage::damagedOrUnsupported) << name;
        Progress progress(1000);
        auto planner = plannerFor(path);
        EXPECT_EQ(engineMessage([&] { convertArchive(info(path), ArchiveTarget::tar, *planner, progress, {}); }),
                  ArchiveMessage::damagedOrUnsupported)
            << name;
    }
    // None of the refused runs left anything; up to here stored.rar has only been tested.
    EXPECT_TRUE(results().isEmpty()) << qPrintable(results().join(QLatin1Char(',')));
    // Extracted whole, the shortcut keeps its 441 bytes.
    EXPECT_EQ(readFile(extract(input(QStringLiteral("stored.rar"))).toLocalFile()
                       + QStringLiteral("/testshortcut.lnk")).size(),
              441);
}

TEST_F(ArchiveOperationsTest, AHeaderThatListsNoEntryIsDamageUnlessTheArchiveHoldsNothing)
{
    const QString files = QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/");
    // A 7-Zip header of one folder and no file list; a tar of one volume label whose size
    // libarchive cannot read, without end blocks; a tar of a label and end blocks alone.
    writeFile(input(QStringLiteral("listless.7z")), readFile(files + QStringLiteral("7z-header-without-entries.7z")));
    writeFile(input(QStringLiteral("label.tar")), readFile(files + QStringLiteral("tar-label-negative-size.tar")));
    writeFile(input(QStringLiteral("labelled.tar")), readFile(files + QStringLiteral("tar-empty-with-label.tar")));
    // 1024 zero bytes are the two end blocks alone: an empty tar.
    writeFile(input(QStringLiteral("empty.tar")), QByteArray(1024, '\0'));
    // What 7-Zip writers make of nothing: a start header that points at no header.
    QByteArray sevenZip("7z\xBC\xAF\x27\x1C\x00\x04", 8);
    const QByteArray zeros(20, '\0');
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(zeros.constData()), 20));
    for (int i = 0; i < 4; ++i)
        sevenZip.append(char(crc >> (8 * i)));
    // The eight bytes of the literal are followed by the CRC-32 of twenty zero bytes, low byte
    // first, and then those twenty bytes.
    writeFile(input(QStringLiteral("empty.7z")), sevenZip + zeros);
    freeze();

    // Archives that hold nothing test intact with 0 items, but extracting them gives the
    // empty-archive message.
    for (const char* name : {"labelled.tar", "empty.tar", "empty.7z"}) {
        const QString path = input(QString::fromLatin1(name));
        EXPECT_EQ(test(path), QString::fromLatin1(name) + QStringLiteral(" is intact \u00B7 0 items"));
        EXPECT_EQ(engineMessage([&] { extract(path); }), ArchiveMessage::empty) << name;
    }
    // A header that declares entries but lists none is refused by test and extract alike.
    for (const char* name : {"listless.7z", "label.tar"}) {
        const QString path = input(QString::fromLatin1(name));
        EXPECT_EQ(engineMessage([&] { test(path); }), ArchiveMessage::damagedOrUnsupported) << name;
        EXPECT_EQ(engineMessage([&] { extract(path); }), ArchiveMessage::damagedOrUnsupported) << name;
    }
    EXPECT_TRUE(results().isEmpty()) << qPrintable(results().join(QLatin1Char(',')));
}

// A name taken by an earlier entry: a later file of that name wins, as with bsdtar, and a file
// named as a folder the archive already filled is kept beside it.
TEST_F(ArchiveOperationsTest, ALaterEntryOfATakenNameWinsOrIsKeptBesideAFolder)
{
    // top/notes.txt appears twice, the second time with mode 0600; top/day is first a folder, then
    // a file.
    writeFixtureArchive(input(QStringLiteral("again.tar")), QStringLiteral("tar"),
                        {fileEntry(QStringLiteral("top/notes.txt"), "first"),
                         fileEntry(QStringLiteral("top/day/one.txt"), "one"),
                         fileEntry(QStringLiteral("top/notes.txt"), "second", 0600),
                         fileEntry(QStringLiteral("top/day"), "a file")});
    const QString top = extract(input(QStringLiteral("again.tar"))).toLocalFile();
    ASSERT_EQ(top, input(QStringLiteral("top")));
    // The file named day cannot replace the folder filled before it, so it is kept as "day (2)".
    // The later notes.txt replaced the earlier one, mode included.
    EXPECT_EQ(entries(top), (QStringList{QStringLiteral("day"), QStringLiteral("day (2)"), QStringLiteral("notes.txt")}));
    EXPECT_EQ(readFile(top + QStringLiteral("/notes.txt")), "second");
    EXPECT_EQ(modeOf(top + QStringLiteral("/notes.txt")), 0600u);
    EXPECT_EQ(readFile(top + QStringLiteral("/day/one.txt")), "one");
    EXPECT_EQ(readFile(top + QStringLiteral("/day (2)")), "a file");

    // bsdtar's own tree gives the later contents too.
    const QString oracle = m_dir.filePath(QStringLiteral("oracle"));
    ASSERT_TRUE(QDir().mkpath(oracle));
    // bsdtar extracts only top/notes.txt into a folder of its own, as a reference for which copy
    // wins.
    ASSERT_EQ(runProgram(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), input(QStringLiteral("again.tar")),
                                                   QStringLiteral("-C"), oracle, QStringLiteral("top/notes.txt")}),
              0);
    EXPECT_EQ(readFile(oracle + QStringLiteral("/top/notes.txt")), "second");
}

TEST_F(ArchiveOperationsTest, PipesAndDevicesAreSkippedNeverWrittenAsData)
{
    // A FIFO, a hard link to that FIFO, and one ordinary file.
    writeFixtureArchive(input(QStringLiteral("pipe.tar")), QStringLiteral("tar"),
                        {fifoEntry(QStringLiteral("pipe")), hardlinkEntry(QStringLiteral("pipe-link"), QStringLiteral("pipe")),
                         fileEntry(QStringLiteral("keep.txt"), "kept")});
    writeFile(input(QStringLiteral("pipes.rar")),
              rar5Archive({{QByteArray("one"), 010644, QByteArray(32, 'Z')},
                           {QByteArray("two"), 010644, QByteArray(32, 'Z')}}));
    freeze();

    const auto planner = plannerFor(input(QStringLiteral("pipe.tar")));
    const QUrl folder = planner->makeWorkSubdirectory(QStringLiteral("x"));
    const ExtractionSummary summary = extractContents(info(input(QStringLiteral("pipe.tar"))), folder, {});
    EXPECT_EQ(entries(folder.toLocalFile()), QStringList{QStringLiteral("keep.txt")});
    // Neither the FIFO nor its hard link is written, so keep.txt is the one item.
    EXPECT_EQ(summary.items, 1) << "a pipe is not an item";
    EXPECT_EQ(test(input(QStringLiteral("pipe.tar"))),
              QStringLiteral("pipe.tar is intact \u00B7 1 item"));
    // With one item left, extract delivers keep.txt itself rather than a folder.
    EXPECT_EQ(extract(input(QStringLiteral("pipe.tar"))).toLocalFile(), input(QStringLiteral("keep.txt")));
    // After the three runs, the notes hold a single sentence naming both left-out entries in
    // quotes.
    EXPECT_EQ(m_notes->messages(),
              QStringList{QStringLiteral("\u201Cpipe\u201D, \u201Cpipe-link\u201D were left out: devices, pipes and sockets are "
                                          "not extracted")});

    // Both entries of pipes.rar carry the FIFO type, so nothing is left to deliver.
    EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("pipes.rar"))); }), ArchiveMessage::empty);
    EXPECT_EQ(test(input(QStringLiteral("pipes.rar"))),
              QStringLiteral("pipes.rar is intact \u00B7 0 items"));
    // Only keep.txt, from pipe.tar, was delivered.
    EXPECT_EQ(results(), QStringList{QStringLiteral("keep.txt")});
}

TEST_F(ArchiveOperationsTest, ExtractionStopsBeforeTheDiskIsFullAndLeavesItAsItWas)
{
    const QString disk = m_dir.filePath(QStringLiteral("small"));
    // A 24 MB tmpfs; the archives below are small on disk but unpack to more than that.
    const SmallDisk mount(disk, "size=24m");
    if (!mount.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const QStringList three{QStringLiteral("a.bin"), QStringLiteral("b.bin"), QStringLiteral("c.bin")};
    // The zip declares its sizes up front; the tar.gz only entry by entry; the single
    // compressed files not at all, so only the writing tells.
    writeZeroArchive(disk + QStringLiteral("/big.zip"), QStringLiteral("zip"), three, 12 << 20);
    // Three entries of 12 << 20 bytes each make 36 MiB in all, against a 24 MiB disk.
    writeZeroArchive(disk + QStringLiteral("/big.tar.gz"), QStringLiteral("tar.gz"), three, 12 << 20);
    // 37748736 bytes is 36 MiB of zeros, the same total as the archives above, compressed at the
    // fastest level.
    ASSERT_EQ(runProgram(QStringLiteral("sh"),
                         {QStringLiteral("-c"),
                          QStringLiteral("head -c 37748736 /dev/zero | gzip -1 > '%1/zeros.gz' && "
                                         "head -c 37748736 /dev/zero | xz -0 > '%1/zeros.xz'")
                              .arg(disk)}),
              0);
    // Two 8 MiB entries, 16 MiB together, fit in the space left beside the archives.
    writeZeroArchive(disk + QStringLiteral("/fits.zip"), QStringLiteral("zip"),
                     {QStringLiteral("x.bin"), QStringLiteral("y.bin")}, 8 << 20);

    // The disk's whole tree is recorded before the runs; each refusal must leave it byte for byte
    // as it was.
    const QHash<QString, QByteArray> before = treeSnapshot(disk);
    for (const char* name : {"big.zip", "big.tar.gz", "zeros.gz", "zeros.xz"}) {
        const QString path = disk + QLatin1Char('/') + QLatin1String(name);
        EXPECT_EQ(engineMessage([&] { extract(path); }), ArchiveSpace::noRoomMessage) << name;
        EXPECT_EQ(treeSnapshot(disk), before) << name << ": no new entries, the archive untouched";
    }
    // What fits is extracted, on the same disk.
    const QString fits = extract(disk + QStringLiteral("/fits.zip")).toLocalFile();
    // y.bin comes out at its full 8 MiB.
    EXPECT_EQ(QFileInfo(fits + QStringLiteral("/y.bin")).size(), 8 << 20);
}

TEST_F(ArchiveOperationsTest, AShortWriteFailsTheExtractionAndLeavesNothing)
{
    // 3 MiB of random bytes from a fixed seed, so unpacking has to write well past the 1 MiB limit
    // set below.
    QByteArray noise(3 << 20, Qt::Uninitialized);
    std::mt19937 random(11);
    for (char& byte : noise)
        byte = char(random());
    writeFixtureArchive(input(QStringLiteral("big.zip")), QStringLiteral("zip"),
                        {fileEntry(QStringLiteral("a.bin"), noise), fileEntry(QStringLiteral("b.bin"), "b")});
    writeFile(input(QStringLiteral("noise.bin")), noise);
    ASSERT_EQ(runProgram(QStringLiteral("gzip"), {QStringLiteral("-k"), input(QStringLiteral("noise.bin"))}), 0);
    freeze();

    // Files may not grow past 1 MB: writes come back short, then fail, as on a full disk.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ turns writes past the limit into EFBIG errors instead of a signal that ends
    // the process.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised back to the saved value afterwards.
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int zipCode = systemErrorCode([&] { extract(input(QStringLiteral("big.zip"))); });
    const int gzipCode = systemErrorCode([&] { extract(input(QStringLiteral("noise.bin.gz"))); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and the handler are restored before the expectations, so a failure report and
    // later tests can write files again.
    std::signal(SIGXFSZ, savedHandler);

    // Both extractions report the file-size errno through SystemError.
    EXPECT_EQ(zipCode, EFBIG);
    EXPECT_EQ(gzipCode, EFBIG);
    EXPECT_TRUE(results().isEmpty()) << qPrintable(results().join(QLatin1Char(',')));
}

TEST_F(ArchiveOperationsTest, ArchivesThatUnpackToAbsurdSizesAreRefused)
{
    // A hundred overlapping entries of one 1 MB kernel, in under 10 KB.
    writeFile(input(QStringLiteral("overlap.zip")), overlappingZip(100, 1 << 20));
    // A tar.gz compressed once more: each layer is modest, the two together are not.
    writeZeroArchive(input(QStringLiteral("nested.tar.gz")), QStringLiteral("tar.gz"),
                     {QStringLiteral("zeros.bin")}, 70 << 20);
    // The tar.gz holds 70 MiB of zeros and is gzipped again as a whole. gzip -c writes to n, which
    // then replaces nested.tar.gz, so the input keeps its name.
    ASSERT_EQ(runProgram(QStringLiteral("sh"), {QStringLiteral("-c"),
                                                QStringLiteral("cd '%1' && gzip -c nested.tar.gz > n && mv n nested.tar.gz")
                                                    .arg(inputs())}),
              0);
    freeze();

    for (const char* name : {"overlap.zip", "nested.tar.gz"}) {
        // Both are refused by size, by extract and by test alike, and leave nothing.
        EXPECT_EQ(engineMessage([&] { extract(input(QLatin1String(name))); }),
                  ArchiveSpace::tooLargeMessage)
            << name;
        EXPECT_EQ(engineMessage([&] { test(input(QLatin1String(name))); }),
                  ArchiveSpace::tooLargeMessage)
            << name;
    }
    EXPECT_TRUE(results().isEmpty()) << qPrintable(results().join(QLatin1Char(',')));

    // Each overlapping entry is sound on its own: the refusal is about the total.
    QByteArray listing;
    EXPECT_EQ(runProgram(QStringLiteral("unzip"), {QStringLiteral("-l"), input(QStringLiteral("overlap.zip"))}, &listing), 0);
    // unzip lists the 100 entries without complaint.
    EXPECT_TRUE(listing.contains("100 files")) << listing.constData();
}

TEST_F(ArchiveOperationsTest, GzipIsReadOnceAndItsErrorsAreTheRealOnes)
{
    writeFile(input(QStringLiteral("report.txt")), QByteArray(200000, 'r'));
    ASSERT_EQ(runProgram(QStringLiteral("gzip"), {QStringLiteral("-k"), input(QStringLiteral("report.txt"))}), 0);
    const QByteArray compressed = readFile(input(QStringLiteral("report.txt.gz")));
    freeze();

    // Through a pipe the data can be read only once: a second pass finds it empty.
    const QString pipe = m_dir.filePath(QStringLiteral("stream/report.txt.gz"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(pipe).absolutePath()));
    // The gzip data is served through a FIFO, so it can be read only as it is written.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QByteArray encodedPipe = QFile::encodeName(pipe);
    // A reader that closes early turns the writer's writes into EPIPE errors instead of a signal
    // that ends the process.
    const auto savedPipeHandler = std::signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> finished = false;
    std::thread writer([&] {
        // Opening the FIFO for writing blocks until the extraction opens it for reading.
        int fd = ::open(encodedPipe.constData(), O_WRONLY | O_CLOEXEC);
        for (qsizetype done = 0; fd >= 0 && done < compressed.size();) {
            const ssize_t n = ::write(fd, compressed.constData() + done, size_t(compressed.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
        // Every later reader gets a writer that writes nothing, so a second pass ends at once
        // instead of waiting for data that never comes.
        while (!finished) {
            // Each open here blocks until a reader arrives and is then closed at once, so that
            // reader sees end of file.
            fd = ::open(encodedPipe.constData(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    });
    FileInfo streamed = info(input(QStringLiteral("report.txt.gz")));
    // The file info keeps the real file's names, but its URL points at the FIFO.
    streamed.url = QUrl::fromLocalFile(pipe);
    const auto planner = plannerFor(input(QStringLiteral("report.txt.gz")));
    const QUrl folder = planner->makeWorkSubdirectory(QStringLiteral("x"));
    // extractContents succeeds from a single pass over the FIFO and writes report.txt into the
    // work folder.
    EXPECT_EQ(engineMessage([&] { extractContents(streamed, folder, {}); }), QStringLiteral("no error"));
    // A reader of our own lets the writer's last open return.
    finished = true;
    // finished is set first, so the writer leaves its loop once this open lets its last blocking
    // open return. O_NONBLOCK keeps this open from waiting itself.
    const int release = ::open(encodedPipe.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (release >= 0)
        ::close(release);
    std::signal(SIGPIPE, savedPipeHandler);
    EXPECT_EQ(readFile(folder.toLocalFile() + QStringLiteral("/report.txt")), QByteArray(200000, 'r'));

    // verifyGzipFile reports the real errno: ENOENT for a missing file and EISDIR for a folder.
    EXPECT_EQ(systemErrorCode([&] { verifyGzipFile(input(QStringLiteral("missing.gz")), {}); }), ENOENT);
    EXPECT_EQ(systemErrorCode([&] { verifyGzipFile(inputs(), {}); }), EISDIR);
}

TEST_F(ArchiveOperationsTest, RepackingKeepsEntriesAtTheTopAndLinksAsLinks)
{
    // Files at the top of the archive, with a non-ASCII name, a hidden file, Mac metadata and a
    // link.
    writeFixtureArchive(input(QStringLiteral("photos.tar.gz")), QStringLiteral("tar.gz"),
                        {fileEntry(QStringLiteral("one.jpg"), "1"), fileEntry(QStringLiteral("Ünï.jpg"), "2"),
                         fileEntry(QStringLiteral(".hidden"), "h"), fileEntry(QStringLiteral("._one.jpg"), "meta"),
                         fileEntry(QStringLiteral(".DS_Store"), "store"),
                         linkEntry(QStringLiteral("latest"), QStringLiteral("one.jpg"))});
    writeFixtureArchive(input(QStringLiteral("folder.zip")), QStringLiteral("zip"),
                        {folderEntry(QStringLiteral("Photos/")), fileEntry(QStringLiteral("Photos/a"), "a"),
                         fileEntry(QStringLiteral("Photos/.inner"), "i")});
    writeFixtureArchive(input(QStringLiteral("mac.zip")), QStringLiteral("zip"),
                        {fileEntry(QStringLiteral("__MACOSX/._a"), "meta")});
    freeze();

    Progress progress(1000);
    auto planner = plannerFor(input(QStringLiteral("photos.tar.gz")));
    // The zip is named after the archive with its new extension and placed beside it.
    const QUrl zip = convertArchive(info(input(QStringLiteral("photos.tar.gz"))), ArchiveTarget::zip,
                                    *planner, progress, {});
    EXPECT_EQ(zip.toLocalFile(), input(QStringLiteral("photos.zip")));
    EXPECT_EQ(progress.completedUnitCount(), 1000);
    QByteArray listing;
    ASSERT_EQ(runProgram(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip.toLocalFile()}, &listing), 0);
    // The listing leaves out ._one.jpg and .DS_Store but keeps .hidden and the link latest.
    QStringList unzipNames = QString::fromUtf8(listing).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    unzipNames.sort();
    // A hidden file is the user's (".gitignore"); a Mac's metadata beside the files is not.
    EXPECT_EQ(unzipNames, (QStringList{QStringLiteral(".hidden"), QStringLiteral("latest"), QStringLiteral("one.jpg"),
                                       QStringLiteral("Ünï.jpg")}));
    // Read back, latest is still a link to one.jpg, not a copy of it.
    for (const ListedEntry& e : readFixtureArchive(zip.toLocalFile())) {
        if (e.name == QLatin1String("latest")) {
            EXPECT_TRUE(e.isLink);
            EXPECT_EQ(e.target, QStringLiteral("one.jpg"));
        }
    }

    planner = plannerFor(input(QStringLiteral("folder.zip")));
    const QUrl tgz = convertArchive(info(input(QStringLiteral("folder.zip"))), ArchiveTarget::tarGz,
                                    *planner, progress, {});
    EXPECT_EQ(tgz.toLocalFile(), input(QStringLiteral("folder.tar.gz")));
    ASSERT_EQ(runProgram(QStringLiteral("tar"), {QStringLiteral("-tzf"), tgz.toLocalFile()}, &listing), 0);
    QStringList tarNames = QString::fromUtf8(listing).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    tarNames.sort();
    // Photos/ keeps its folder entry and its hidden file.
    EXPECT_EQ(tarNames, (QStringList{QStringLiteral("Photos/"), QStringLiteral("Photos/.inner"),
                                     QStringLiteral("Photos/a")}));

    planner = plannerFor(input(QStringLiteral("folder.zip")));
    const QUrl tar = convertArchive(info(input(QStringLiteral("folder.zip"))), ArchiveTarget::tar,
                                    *planner, progress, {});
    EXPECT_EQ(tar.toLocalFile(), input(QStringLiteral("folder.tar")));

    // mac.zip holds only metadata, so repacking it finds nothing to pack.
    planner = plannerFor(input(QStringLiteral("mac.zip")));
    EXPECT_EQ(engineMessage([&] {
                  convertArchive(info(input(QStringLiteral("mac.zip"))), ArchiveTarget::tar, *planner,
                                 progress, {});
              }),
              ArchiveMessage::empty);

    // For tar.gz, the target's extension, display text and parsing from text all agree.
    EXPECT_EQ(archiveExtension(ArchiveTarget::tarGz), QStringLiteral("tar.gz"));
    EXPECT_EQ(archiveDisplayText(ArchiveTarget::tarGz), QStringLiteral("TAR.GZ"));
    EXPECT_EQ(enumFromString<ArchiveTarget>(QStringLiteral("tar.gz")), ArchiveTarget::tarGz);
}

TEST_F(ArchiveOperationsTest, EntryNamesThatLookLikeOptionsStayNames)
{
    // Each name begins with a dash, as a command-line option would; read as options, some of them
    // would run touch and make a file named PWNED.
    const QStringList hostile{QStringLiteral("-T"), QStringLiteral("--unzip-command=touch PWNED"),
                              QStringLiteral("--checkpoint=1"),
                              QStringLiteral("--checkpoint-action=exec=touch PWNED"),
                              QStringLiteral("-TPWNED")};
    QList<FixtureEntry> fixture;
    for (const QString& name : hostile)
        fixture.append(fileEntry(name, name.toUtf8()));
    writeFixtureArchive(input(QStringLiteral("hostile.tar")), QStringLiteral("tar"), fixture);
    freeze();

    // Every archive target is made from the same tar.
    for (const ArchiveTarget target : allCases<ArchiveTarget>()) {
        Progress progress(1000);
        const auto planner = plannerFor(input(QStringLiteral("hostile.tar")));
        const QUrl result = convertArchive(info(input(QStringLiteral("hostile.tar"))), target,
                                           *planner, progress, {});
        const QList<ListedEntry> listed = readFixtureArchive(result.toLocalFile());
    QStringList expected = hostile;
        expected.sort();
        EXPECT_EQ(names(listed), expected) << qPrintable(archiveExtension(target));
        // Each entry's data still equals its name, so no two entries were swapped or merged.
        for (const ListedEntry& e : listed)
            EXPECT_EQ(e.data, e.name.toUtf8());
    }
    // Nothing ran: no file of that name anywhere, here or where a tool would have started.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("PWNED")));
    // PWNED is looked for relative to the working directory and in every folder of the test's
    // tree.
    QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        EXPECT_NE(it.next().section(QLatin1Char('/'), -1), QStringLiteral("PWNED"));
}

TEST_F(ArchiveOperationsTest, ZippingNamesTheArchiveAndNeverMergesTwoItemsOfOneName)
{
    // report.pdf.zip already exists, so zipping report.pdf must choose another name.
    writeFile(input(QStringLiteral("report.pdf")), "pdf");
    writeFile(input(QStringLiteral("Photos/a.jpg")), "a");
    writeFile(input(QStringLiteral("Photos/.hidden")), "h");
    ASSERT_TRUE(QFile::link(QStringLiteral("a.jpg"), input(QStringLiteral("Photos/link"))));
    writeFile(input(QStringLiteral("a/x.txt")), "first");
    writeFile(input(QStringLiteral("b/x.txt")), "second");
    writeFile(input(QStringLiteral("c/x.txt")), "third");
    writeFile(input(QStringLiteral("d/x 2.txt")), "own name");
    writeFile(input(QStringLiteral("report.pdf.zip")), "an older archive");
    freeze();

    Progress progress(1000);
    auto planner = plannerFor(input(QStringLiteral("report.pdf")));
    // The taken name gets a number before the archive extension: report.pdf 2.zip.
    EXPECT_EQ(zipFiles({info(input(QStringLiteral("report.pdf")))}, *planner, progress, {}).toLocalFile(),
              input(QStringLiteral("report.pdf 2.zip")));
    // The existing archive is left untouched.
    EXPECT_EQ(readFile(input(QStringLiteral("report.pdf.zip"))), "an older archive");

    planner = plannerFor(input(QStringLiteral("Photos")));
    // A folder is packed under its own name, with a folder entry, its hidden file and its link.
    const QUrl photos = zipFiles({info(input(QStringLiteral("Photos")))}, *planner, progress, {});
    EXPECT_EQ(photos.toLocalFile(), input(QStringLiteral("Photos.zip")));
    EXPECT_EQ(names(readFixtureArchive(photos.toLocalFile())),
              (QStringList{QStringLiteral("Photos/"), QStringLiteral("Photos/.hidden"),
                           QStringLiteral("Photos/a.jpg"), QStringLiteral("Photos/link")}));

    // Three items named x.txt plus one already named x 2.txt, in the order a, b, d, c. d keeps its
    // own name although it comes after b, so b and c take x 3.txt and x 4.txt.
    const QList<FileInfo> clashing{info(input(QStringLiteral("a/x.txt"))), info(input(QStringLiteral("b/x.txt"))),
                                   info(input(QStringLiteral("d/x 2.txt"))), info(input(QStringLiteral("c/x.txt")))};
    planner = plannerFor(input(QStringLiteral("a/x.txt")));
    const QUrl archive = zipFiles(clashing, *planner, progress, {});
    // Several items give an archive named Archive.zip in the first item's folder.
    EXPECT_EQ(archive.toLocalFile(), input(QStringLiteral("a/Archive.zip")));
    QHash<QString, QByteArray> contents;
    for (const ListedEntry& e : readFixtureArchive(archive.toLocalFile()))
        contents.insert(e.name, e.data);
    EXPECT_EQ(contents.size(), 4);
    EXPECT_EQ(contents.value(QStringLiteral("x.txt")), "first");
    EXPECT_EQ(contents.value(QStringLiteral("x 3.txt")), "second");
    EXPECT_EQ(contents.value(QStringLiteral("x 2.txt")), "own name");
    EXPECT_EQ(contents.value(QStringLiteral("x 4.txt")), "third");

    planner = plannerFor(input(QStringLiteral("report.pdf")));
    // An empty list fails with the nothing-to-compress message.
    EXPECT_EQ(engineMessage([&] { zipFiles({}, *planner, progress, {}); }),
              ArchiveMessage::nothingToCompress);

    // The compress step never replaces what is already at its output.
    const QUrl taken = QUrl::fromLocalFile(input(QStringLiteral("report.pdf.zip")));
    try {
        // compressItems is given an output path that is already taken; it must throw with EEXIST.
        compressItems({QUrl::fromLocalFile(input(QStringLiteral("report.pdf")))}, ArchiveTarget::zip, taken, {});
        ADD_FAILURE() << "an existing output was written over";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.code(), EEXIST);
    }
    m_frozen.remove(QStringLiteral("a/Archive.zip"));
}

TEST_F(ArchiveOperationsTest, FlatteningCopiesVisibleFilesUnderFreeNames)
{
    // The folder mixes same-named files at several depths, upper-case extensions, a hidden file
    // and folder, a folder named Notes.rtfd, and a link.
    const QString folder = input(QStringLiteral("Mixed"));
    writeFile(folder + QStringLiteral("/a/x.txt"), "a");
    writeFile(folder + QStringLiteral("/b/x.txt"), "b");
    writeFile(folder + QStringLiteral("/c/deeper/x.txt"), "c");
    writeFile(folder + QStringLiteral("/a/Y.JPG"), "ya");
    writeFile(folder + QStringLiteral("/b/Y.JPG"), "yb");
    writeFile(folder + QStringLiteral("/.secret"), "hidden");
    writeFile(folder + QStringLiteral("/.git/config"), "hidden");
    writeFile(folder + QStringLiteral("/Notes.rtfd/TXT.rtf"), "package");
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/a/x.txt"), folder + QStringLiteral("/link.txt")));
    // Single holds one file two folders down; Empty holds only folders and a hidden file.
    writeFile(input(QStringLiteral("Single/only/one.txt")), "1");
    ASSERT_TRUE(QDir().mkpath(input(QStringLiteral("Empty/sub/subsub"))));
    writeFile(input(QStringLiteral("Empty/sub/.hidden")), "h");
    writeFile(input(QStringLiteral("file.txt")), "not a folder");
    freeze();

    Progress progress(1000);
    auto planner = plannerFor(folder);
    const QString flat = flattenFolder(info(folder), *planner, progress, {}).toLocalFile();
    // The result is a new folder beside the original, named with " (flattened)" added.
    EXPECT_EQ(flat, input(QStringLiteral("Mixed (flattened)")));
    // Hidden entries and the link are left out, and Notes.rtfd is copied as a whole folder.
    // Clashes are numbered in the order a, b, c, and the renamed Y.JPG gets a lower-case
    // extension.
    EXPECT_EQ(entries(flat), (QStringList{QStringLiteral("Notes.rtfd"), QStringLiteral("Y 2.jpg"),
                                          QStringLiteral("Y.JPG"), QStringLiteral("x 2.txt"),
                                          QStringLiteral("x 3.txt"), QStringLiteral("x.txt")}));
    EXPECT_EQ(readFile(flat + QStringLiteral("/x.txt")), "a");
    EXPECT_EQ(readFile(flat + QStringLiteral("/x 2.txt")), "b");
    EXPECT_EQ(readFile(flat + QStringLiteral("/x 3.txt")), "c");
    EXPECT_EQ(readFile(flat + QStringLiteral("/Y 2.jpg")), "yb");
    EXPECT_EQ(readFile(flat + QStringLiteral("/Notes.rtfd/TXT.rtf")), "package");
    EXPECT_EQ(progress.completedUnitCount(), 1000);

    planner = plannerFor(input(QStringLiteral("Single")));
    flattenFolder(info(input(QStringLiteral("Single"))), *planner, progress, {});
    // The notes count the copied entries: six for Mixed (three x.txt, two Y.JPG and Notes.rtfd),
    // then 1 for Single.
    EXPECT_EQ(m_notes->messages(), (QStringList{QStringLiteral("6 files"), QStringLiteral("1 file")}));

    planner = plannerFor(input(QStringLiteral("Empty")));
    // A folder with only hidden files counts as having none.
    EXPECT_EQ(engineMessage([&] { flattenFolder(info(input(QStringLiteral("Empty"))), *planner, progress, {}); }),
              ArchiveMessage::folderHasNoFiles);
    planner = plannerFor(input(QStringLiteral("file.txt")));
    EXPECT_EQ(engineMessage([&] { flattenFolder(info(input(QStringLiteral("file.txt"))), *planner, progress, {}); }),
              ArchiveMessage::unreadableFolder);
    // Only the two successful flattenings left outputs.
    EXPECT_EQ(results(), (QStringList{QStringLiteral("Mixed (flattened)"), QStringLiteral("Single (flattened)")}));
}

TEST_F(ArchiveOperationsTest, CancellingMidwayLeavesNoOutput)
{
    QByteArray noise;
    noise.reserve(3 * 1024 * 1024);
    // 3 MiB of varied bytes from a multiplicative hash, so cancellation can come while work is
    // still under way.
    for (quint32 i = 0; i < 3u * 1024 * 1024; ++i)
        noise.append(char((i * 2654435761u) >> 24));
    writeFixtureArchive(input(QStringLiteral("big.zip")), QStringLiteral("zip"),
                        {fileEntry(QStringLiteral("a.bin"), noise), fileEntry(QStringLiteral("b.bin"), noise)});
    writeFile(input(QStringLiteral("big/a.bin")), noise);
    writeFile(input(QStringLiteral("big/b.bin")), noise);
    freeze();

    // The handler counts its calls and asks to stop at the first fraction strictly between 0 and
    // 0.5, so the run is cancelled partway.
    const auto cancelling = [](std::stop_source& source, int& calls) {
        return [&source, &calls](double fraction) {
            ++calls;
            if (fraction > 0.0 && fraction < 0.5)
                source.request_stop();
        };
    };
    // Each operation must throw CancellationError after at least one progress call, and leave
    // nothing beside the inputs.
    const auto expectCancelled = [&](const char* what, const auto& run) {
        std::stop_source source;
        int calls = 0;
        EXPECT_THROW(run(source.get_token(), cancelling(source, calls)), CancellationError) << what;
        EXPECT_GE(calls, 1) << what;
        EXPECT_TRUE(results().isEmpty()) << what << ": " << qPrintable(results().join(QLatin1Char(',')));
    };

    Progress progress(1000);
    const FileInfo zip = info(input(QStringLiteral("big.zip")));
    expectCancelled("extract", [&](std::stop_token stop, const FractionHandler& handler) {
        const auto planner = plannerFor(zip.path());
        extractArchive(zip, *planner, progress, stop, handler);
    });
    expectCancelled("test", [&](std::stop_token stop, const FractionHandler& handler) {
        const auto planner = plannerFor(zip.path());
        testArchive(zip, *planner, progress, stop, handler);
    });
    expectCancelled("convert", [&](std::stop_token stop, const FractionHandler& handler) {
        const auto planner = plannerFor(zip.path());
        convertArchive(zip, ArchiveTarget::tarGz, *planner, progress, stop, handler);
    });
    expectCancelled("zip", [&](std::stop_token stop, const FractionHandler& handler) {
        const auto planner = plannerFor(input(QStringLiteral("big")));
        zipFiles({info(input(QStringLiteral("big")))}, *planner, progress, stop, handler);
    });
    // compressItems writes to a path outside the inputs, so its partial file is checked separately
    // below.
    const QString output = m_dir.filePath(QStringLiteral("partial.tar"));
    expectCancelled("compress", [&](std::stop_token stop, const FractionHandler& handler) {
        compressItems({QUrl::fromLocalFile(input(QStringLiteral("big")))}, ArchiveTarget::tar,
                      QUrl::fromLocalFile(output), stop, handler);
    });
    EXPECT_FALSE(QFileInfo::exists(output)) << "a partial archive is removed";

    // The token is stopped before the call; flattenFolder must throw and leave no folder.
    std::stop_source stopped;
    stopped.request_stop();
    const auto planner = plannerFor(input(QStringLiteral("big")));
    EXPECT_THROW(flattenFolder(info(input(QStringLiteral("big"))), *planner, progress, stopped.get_token()),
                 CancellationError);
    EXPECT_TRUE(results().isEmpty());
}

namespace {

// Archives as other systems write them, made with Python's own writers: zip names in code page
// 437 without the UTF-8 flag (and one in UTF-8 without it), tar names in Latin-1, a pax name
// marked binary and one that claims UTF-8 but is not, names with control characters, and the
// same archives with damaged data.
const char* foreignArchivesScript = R"PY(
import io, struct, sys, tarfile, zlib
out = sys.argv[1]

def raw_zip(path, entries, bad_crc=False):
    body = b""; directory = b""
    for name, data in entries:
        crc = zlib.crc32(data) ^ (1 if bad_crc else 0)
        local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 0, 0, 0, crc, len(data), len(data), len(name), 0)
        offset = len(body)
        body += local + name + data
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 0x031e, 20, 0, 0, 0, 0, crc,
                                 len(data), len(data), len(name), 0, 0, 0, 0, 0o100644 << 16, offset) + name
    end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, len(entries), len(entries), len(directory), len(body), 0)
    open(path, "wb").write(body + directory + end)

legacy = [("Grüße.txt".encode("cp437"), b"gruss"), ("dir/über.txt".encode("cp437"), b"uber"),
          ("naïve.txt".encode("utf-8"), b"naive")]
raw_zip(out + "/legacy.zip", legacy)
raw_zip(out + "/legacy-crc.zip", legacy, bad_crc=True)

def add(archive, name, data=None, link=None, folder=False):
    info = tarfile.TarInfo(name)
    if folder:
        info.type = tarfile.DIRTYPE; info.mode = 0o755
        archive.addfile(info)
    elif link is not None:
        info.type = tarfile.SYMTYPE; info.linkname = link
        archive.addfile(info)
    else:
        info.size = len(data)
        archive.addfile(info, io.BytesIO(data))

def latin1(name):
    return name.encode("latin-1").decode("utf-8", "surrogateescape")

with tarfile.open(out + "/latin1.tar", "w", format=tarfile.GNU_FORMAT,
                  encoding="utf-8", errors="surrogateescape") as t:
    add(t, latin1("café.txt"), b"cafe" * 2000)
    add(t, "menu", link=latin1("café.txt"))
    add(t, latin1("déjà"), folder=True)
    add(t, latin1("déjà/vu.txt"), b"vu")
whole = open(out + "/latin1.tar", "rb").read()
open(out + "/latin1-cut.tar", "wb").write(whole[:512 + 4000])

with tarfile.open(out + "/binary.tar", "w", format=tarfile.PAX_FORMAT,
                  encoding="utf-8", errors="surrogateescape") as t:
    add(t, latin1("résumé.txt"), b"cv")

# A pax path that claims UTF-8 but is not: written as UTF-8, then one byte bent.
with tarfile.open(out + "/bent.tar", "w", format=tarfile.PAX_FORMAT) as t:
    add(t, "notes-\u00e9.txt", b"bent")
data = bytearray(open(out + "/bent.tar", "rb").read())
at = data.find("path=notes-\u00e9".encode())
data[at + 11:at + 13] = b"\xe9x"
open(out + "/bent.tar", "wb").write(bytes(data))

with tarfile.open(out + "/control.tar", "w", format=tarfile.GNU_FORMAT) as t:
    add(t, "bad\nname\x1b.txt", b"c")
    add(t, "invoice\u202etxt.exe", b"e")

with tarfile.open(out + "/climb.tar", "w", format=tarfile.GNU_FORMAT,
                  encoding="utf-8", errors="surrogateescape") as t:
    add(t, latin1("é/../../evil"), b"evil")
)PY";

} // namespace

TEST_F(ArchiveOperationsTest, NamesFromOtherSystemsAreReadOrEscapedNeverRefused)
{
    // The script writes each archive into the inputs folder; it needs python3 at /usr/bin.
    ASSERT_EQ(runProgram(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral("-c"), QString::fromUtf8(foreignArchivesScript), inputs()}),
              0);
    freeze();

    // Listing: testing a zip reads every entry, names included.
    EXPECT_EQ(test(input(QStringLiteral("legacy.zip"))), QStringLiteral("legacy.zip is intact · 3 items"));
    EXPECT_EQ(test(input(QStringLiteral("latin1.tar"))), QStringLiteral("latin1.tar is intact · 3 items"));

    const QString legacy = extract(input(QStringLiteral("legacy.zip"))).toLocalFile();
    // Zip names without the UTF-8 flag are read as code page 437, while naïve.txt, stored as UTF-8
    // without the flag, is read as UTF-8.
    EXPECT_EQ(readFile(legacy + QStringLiteral("/Grüße.txt")), "gruss");
    EXPECT_EQ(readFile(legacy + QStringLiteral("/dir/über.txt")), "uber");
    EXPECT_EQ(readFile(legacy + QStringLiteral("/naïve.txt")), "naive");

    const QString latin1 = extract(input(QStringLiteral("latin1.tar"))).toLocalFile();
    // Latin-1 bytes that are not UTF-8 are escaped as % and two hex digits: é, byte E9, gives
    // caf%E9.txt.
    EXPECT_EQ(entries(latin1), (QStringList{QStringLiteral("caf%E9.txt"), QStringLiteral("d%E9j%E0"),
                                            QStringLiteral("menu")}));
    EXPECT_EQ(readFile(latin1 + QStringLiteral("/caf%E9.txt")), QByteArray("cafe").repeated(2000));
    EXPECT_TRUE(isLink(latin1 + QStringLiteral("/menu")));
    EXPECT_EQ(readFile(latin1 + QStringLiteral("/menu")), QByteArray("cafe").repeated(2000))
        << "a link finds its target under the target's escaped name";
    EXPECT_EQ(readFile(latin1 + QStringLiteral("/d%E9j%E0/vu.txt")), "vu");

    EXPECT_EQ(readFile(extract(input(QStringLiteral("binary.tar"))).toLocalFile()), "cv");
    // The pax name marked binary is escaped the same way.
    EXPECT_TRUE(QFileInfo::exists(input(QStringLiteral("r%E9sum%E9.txt"))));
    EXPECT_EQ(readFile(extract(input(QStringLiteral("bent.tar"))).toLocalFile()), "bent");
    // The bent path's two bytes, E9 and x, give notes-%E9x.txt.
    EXPECT_TRUE(QFileInfo::exists(input(QStringLiteral("notes-%E9x.txt"))));

    const QString control = extract(input(QStringLiteral("control.tar"))).toLocalFile();
    // Control characters are escaped byte by byte, newline to %0A and escape to %1B; the
    // right-to-left override is escaped as its three UTF-8 bytes.
    EXPECT_EQ(entries(control), (QStringList{QStringLiteral("bad%0Aname%1B.txt"),
                                             QStringLiteral("invoice%E2%80%AEtxt.exe")}));

    // Repacking writes the names as read: UTF-8 from then on.
    Progress progress(1000);
    auto planner = plannerFor(input(QStringLiteral("latin1.tar")));
    // Repacking carries the escaped names, the link's target included, into the zip.
    const QUrl zip = convertArchive(info(input(QStringLiteral("latin1.tar"))), ArchiveTarget::zip,
                                    *planner, progress, {});
    planner.reset();
    QStringList packed;
    for (const ListedEntry& e : readFixtureArchive(zip.toLocalFile())) {
        packed.append(e.name);
        if (e.name == QLatin1String("menu")) {
            EXPECT_EQ(e.target, QStringLiteral("caf%E9.txt"));
        }
    }
    packed.sort();
    EXPECT_EQ(packed, (QStringList{QStringLiteral("caf%E9.txt"), QStringLiteral("d%E9j%E0/"),
                                   QStringLiteral("d%E9j%E0/vu.txt"), QStringLiteral("menu")}));

    // Escaping makes no way out, and damage to the data stays damage.
    EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("climb.tar"))); }),
              ArchiveExtractor::outsideMessage);
    EXPECT_EQ(engineMessage([&] { test(input(QStringLiteral("legacy-crc.zip"))); }),
              ArchiveMessage::damaged);
    EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("legacy-crc.zip"))); }),
              ArchiveMessage::damagedOrUnsupported);
    EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("latin1-cut.tar"))); }),
              ArchiveMessage::damagedOrUnsupported);
    EXPECT_EQ(engineMessage([&] { test(input(QStringLiteral("latin1-cut.tar"))); }),
              ArchiveMessage::damagedOrUnsupported);
    // Escaping é leaves the .. components in place, so climb.tar is refused as leading outside;
    // none of the refused archives left a folder.
    EXPECT_FALSE(QFileInfo::exists(input(QStringLiteral("climb"))));
    EXPECT_FALSE(QFileInfo::exists(input(QStringLiteral("legacy-crc"))));
    EXPECT_FALSE(QFileInfo::exists(input(QStringLiteral("latin1-cut"))));
}

TEST_F(ArchiveOperationsTest, FoldersWithNamesThatAreNotUtf8AreZippedAndFlattenedWhole)
{
    // The folders and files are made through POSIX calls with raw byte names, é and à as single
    // Latin-1 bytes.
    const QByteArray folder = QFile::encodeName(input(QStringLiteral("Old files")));
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    ASSERT_EQ(::mkdir((folder + "/d\xe9j\xe0").constData(), 0755), 0);
    for (const QByteArray& name : {QByteArray("/caf\xe9.txt"), QByteArray("/d\xe9j\xe0/vu.txt"),
                                   QByteArray("/plain.txt")}) {
        const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        // Each file holds its own path suffix, so a mixed-up name would show as wrong content.
        ASSERT_EQ(::write(fd, name.constData(), size_t(name.size())), name.size());
        ::close(fd);
    }
    freeze();

    Progress progress(1000);
    auto planner = plannerFor(QFile::decodeName(folder));
    const QUrl zip = zipFiles({info(QFile::decodeName(folder))}, *planner, progress, {});
    planner.reset();
    QHash<QString, QByteArray> packed;
    for (const ListedEntry& e : readFixtureArchive(zip.toLocalFile()))
        packed.insert(e.name, e.data);
    // In the zip those bytes become %E9 and %E0, and each entry keeps its own content.
    EXPECT_EQ(packed.value(QStringLiteral("Old files/caf%E9.txt")), QByteArray("/caf\xe9.txt"));
    EXPECT_EQ(packed.value(QStringLiteral("Old files/d%E9j%E0/vu.txt")), QByteArray("/d\xe9j\xe0/vu.txt"));
    EXPECT_EQ(packed.value(QStringLiteral("Old files/plain.txt")), QByteArray("/plain.txt"));

    planner = plannerFor(QFile::decodeName(folder));
    const QUrl flat = flattenFolder(info(QFile::decodeName(folder)), *planner, progress, {});
    planner.reset();
    // Flattening gives the same escaped names, with vu.txt taken from inside the escaped folder.
    EXPECT_EQ(entries(flat.toLocalFile()), (QStringList{QStringLiteral("caf%E9.txt"),
                                                        QStringLiteral("plain.txt"),
                                                        QStringLiteral("vu.txt")}));
    EXPECT_EQ(readFile(flat.toLocalFile() + QStringLiteral("/caf%E9.txt")), QByteArray("/caf\xe9.txt"));
    EXPECT_EQ(m_notes->messages(), QStringList{QStringLiteral("3 files")});
}

// Archives from libarchive's own tests, which it reads as valid and other programs extract whole:
// RAR 5 folders (which have no data to read), a pax attribute left without its newline, a zip
// whose extra fields are padded and whose end record libarchive's seeking reader refuses.
// Cut short, each is still refused.
TEST_F(ArchiveOperationsTest, ArchivesLibarchiveHoldsValidAreReadWhole)
{
    const QString files = QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/");
    for (const char* name : {"rar5-fileattr.rar", "rar5-symlink.rar", "rar5-win32.rar", "zip-extra-padding.zip",
                             "pax-empty-value.tar"}) {
        const QByteArray bytes = readFile(files + QString::fromLatin1(name));
        ASSERT_FALSE(bytes.isEmpty()) << name;
        writeFile(input(QString::fromLatin1(name)), bytes);
        // Each archive is also kept in a copy cut to two thirds of its length.
        writeFile(input(QStringLiteral("cut-") + QString::fromLatin1(name)), bytes.left(bytes.size() * 2 / 3));
    }
    freeze();

    const QString dot = QStringLiteral(" is intact \u00B7 ");
    EXPECT_EQ(test(input("rar5-fileattr.rar")), "rar5-fileattr.rar" + dot + "4 items");
    EXPECT_EQ(test(input("rar5-symlink.rar")), "rar5-symlink.rar" + dot + "3 items");
    EXPECT_EQ(test(input("rar5-win32.rar")), "rar5-win32.rar" + dot + "7 items");
    EXPECT_EQ(test(input("zip-extra-padding.zip")), "zip-extra-padding.zip" + dot + "1 item");
    EXPECT_EQ(test(input("pax-empty-value.tar")), "pax-empty-value.tar" + dot + "1 item");

    const QString attributes = extract(input("rar5-fileattr.rar")).toLocalFile();
    // All eight entries come out, the four folders among them.
    EXPECT_EQ(entries(attributes),
              QStringList({"dir_hidden", "dir_readonly", "dir_rohidden", "dir_system", "hidden.txt", "readonly.txt",
                           "ro_hidden.txt", "system.txt"}));
    const QString links = extract(input("rar5-symlink.rar")).toLocalFile();
    EXPECT_TRUE(isLink(links + "/symlink.txt"));
    EXPECT_TRUE(isLink(links + "/dirlink"));
    EXPECT_EQ(readFile(links + "/file.txt").size(), 5);
    const QString windows = extract(input("rar5-win32.rar")).toLocalFile();
    EXPECT_EQ(QFileInfo(windows + "/test3.bin").size(), 4096);
    EXPECT_TRUE(QFileInfo(windows + "/testdir").isDir());
    EXPECT_EQ(readFile(extract(input("zip-extra-padding.zip")).toLocalFile()), "b\n");
    EXPECT_EQ(readFile(extract(input("pax-empty-value.tar")).toLocalFile()), "");

    // Each cut copy fails test with some message.
    for (const char* name : {"rar5-win32.rar", "zip-extra-padding.zip", "pax-empty-value.tar"}) {
        const QString cut = input(QStringLiteral("cut-") + QString::fromLatin1(name));
        EXPECT_NE(engineMessage([&] { test(cut); }), QString()) << name;
    }
}

// libarchive leaves a stored RAR 5 entry's checksums unchecked: a changed byte would be called
// intact and extracted as it is.
TEST_F(ArchiveOperationsTest, Rar5DataThatNoLongerMatchesItsCrcOrBlake2IsNeverIntact)
{
    QByteArray data;
    // 1000 bytes of a fixed pattern, the same one the Blake2sp test hashes.
    for (int i = 0; i < 1000; ++i)
        data.append(char((i * 7 + 3) % 251));
    const QByteArray blake2 = QByteArray::fromHex("763a8f5500435999f361527a9f30019a2c54cfdee59f06ccd4414cbc5ee2f819");
    QByteArray wrongHash = blake2;
    wrongHash[5] = char(wrongHash[5] ^ 0x01);
    // Finds the data, stored as it is in the archive, and flips one bit of its 501st byte.
    const auto flipped = [&data](QByteArray archive) {
        const qsizetype at = archive.indexOf(data);
        EXPECT_GT(at, 0);
        archive[at + 500] = char(archive[at + 500] ^ 0x01);
        return archive;
    };
    // good.rar carries whole data with the BLAKE2 value. Each damaged copy is named after the
    // checksum it keeps, and hash.rar keeps whole data under a BLAKE2 value with one bit changed.
    writeFile(input(QStringLiteral("good.rar")), rar5Archive({{"a.bin", 0100644, data, true, blake2}}));
    writeFile(input(QStringLiteral("crc.rar")), flipped(rar5Archive({{"a.bin", 0100644, data, true, {}}})));
    writeFile(input(QStringLiteral("both.rar")), flipped(rar5Archive({{"a.bin", 0100644, data, true, blake2}})));
    writeFile(input(QStringLiteral("blake2.rar")), flipped(rar5Archive({{"a.bin", 0100644, data, false, blake2}})));
    writeFile(input(QStringLiteral("hash.rar")), rar5Archive({{"a.bin", 0100644, data, true, wrongHash}}));
    freeze();

    EXPECT_EQ(test(input(QStringLiteral("good.rar"))), QStringLiteral("good.rar is intact \u00B7 1 item"));
    // Each is refused as damaged-or-unsupported by test, by extract and by the zip repack.
    for (const char* name : {"crc.rar", "both.rar", "blake2.rar", "hash.rar"}) {
        const QString path = input(QString::fromLatin1(name));
        EXPECT_EQ(engineMessage([&] { test(path); }), ArchiveMessage::damagedOrUnsupported) << name;
        EXPECT_EQ(engineMessage([&] { extract(path); }), ArchiveMessage::damagedOrUnsupported) << name;
        Progress progress(1000);
        auto planner = plannerFor(path);
        EXPECT_EQ(engineMessage([&] { convertArchive(info(path), ArchiveTarget::zip, *planner, progress, {}); }),
                  ArchiveMessage::damagedOrUnsupported)
            << name;
    }
    EXPECT_TRUE(results().isEmpty()) << qPrintable(results().join(QLatin1Char(',')));
    // good.rar extracts to exactly the 1000 bytes.
    EXPECT_EQ(readFile(extract(input(QStringLiteral("good.rar"))).toLocalFile()), data);
}

TEST_F(ArchiveOperationsTest, Rar5WithEncryptedDataAsksForAPassword)
{
    // The entry's last field is set, marking its data as encrypted.
    writeFile(input(QStringLiteral("locked.rar")),
              rar5Archive({{"a.bin", 0100644, QByteArray(64, 'e'), true, {}, true}}));
    freeze();
    const QString path = input(QStringLiteral("locked.rar"));
    EXPECT_EQ(engineMessage([&] { test(path); }), ArchiveMessage::passwordProtected);
    EXPECT_EQ(engineMessage([&] { extract(path); }), ArchiveMessage::passwordProtected);
    EXPECT_TRUE(results().isEmpty()) << qPrintable(results().join(QLatin1Char(',')));
}

// Links that lead out of the archive hold no damage: bsdtar and 7-Zip test such a RAR 5 clean,
// and so does Test, saying what it holds. Extract keeps to its rules for links.
TEST_F(ArchiveOperationsTest, Rar5LinksLeadingOutAreNotedByTestNotCalledDamage)
{
    // hard is given a redirect that climbs out of the archive; soft, with the link type in its
    // mode, points at an absolute path.
    Rar5Entry hard{"up", 0100644, {}};
    hard.redirect = "../outside.txt";
    hard.redirectType = 4;
    Rar5Entry soft{"etc", 0120777, {}};
    soft.redirect = "/etc/passwd";
    writeFile(input(QStringLiteral("links.rar")), rar5Archive({{"a.txt", 0100644, "hello"}, hard, soft}));
    writeFile(input(QStringLiteral("soft.rar")), rar5Archive({{"a.txt", 0100644, "hello"}, soft}));
    freeze();
    for (const QString& name : {QStringLiteral("links.rar"), QStringLiteral("soft.rar")}) {
        // bsdtar and 7z accept both archives.
        EXPECT_EQ(runProgram(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), input(name)}), 0) << qPrintable(name);
        EXPECT_EQ(runProgram(QStringLiteral("7z"), {QStringLiteral("t"), input(name)}), 0) << qPrintable(name);
    }

    // links.rar tests intact, with a note counting its two links.
    EXPECT_EQ(test(input(QStringLiteral("links.rar"))), QStringLiteral("links.rar is intact \u00B7 2 items"));
    EXPECT_EQ(m_notes->messages(), QStringList{QStringLiteral("It holds 2 links pointing outside the archive")});
    // Extract refuses links.rar whole as leading outside.
    EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("links.rar"))); }), ArchiveExtractor::outsideMessage);

    // A fresh JobNotes, so the next note is read alone; planners made from here on report into it.
    m_notes = std::make_shared<JobNotes>();
    EXPECT_EQ(test(input(QStringLiteral("soft.rar"))), QStringLiteral("soft.rar is intact \u00B7 2 items"));
    EXPECT_EQ(m_notes->messages(), QStringList{QStringLiteral("It holds 1 link pointing outside the archive")});
    // soft.rar extracts with its absolute link left out, delivering a.txt alone.
    EXPECT_EQ(readFile(extract(input(QStringLiteral("soft.rar"))).toLocalFile()), "hello");
    EXPECT_EQ(results(), QStringList{QStringLiteral("a.txt")});
}

TEST(Blake2sp, GivesTheReferenceDigestsHoweverTheDataIsCut)
{
    // Digests for lengths 0, 1, 64, 511, 512, 513 and 5000 of that pattern. 512 is one 64-byte
    // block in each of the eight lanes, so 511 and 513 fall on either side of it.
    const std::pair<int, const char*> digests[] = {
        {0, "dd0e891776933f43c7d032b08a917e25741f8aa9a12c12e1cac8801500f2ca4f"},
        {1, "456da349adc8eaa1ee5fd8397d9c181c21a8e9173ad90f22613fd34e1d576d44"},
        {64, "fdf085ce974e8b8faf93fa550382d1fcfe943744924954dc445004d7807a64db"},
        {511, "88caca50e8c7bab5146f41f3d865feaff89c0da476949044909dd2f88e1780eb"},
        {512, "c4b95164374d38e74afb4da11bf2dcc3f229811c06cfb0196a404fcb7cec0815"},
        {513, "7e060d7b0e891d654af7835b71edee577dd03e5a11cc34313e01ec69e910a782"},
        {5000, "cb15d56fec39e3e2f345b87a7c63848806c9d33ca525b01ce80896f5f11408e2"},
    };
    for (const auto& [size, hex] : digests) {
        QByteArray data;
        for (int i = 0; i < size; ++i)
            data.append(char((i * 7 + 3) % 251));
        Blake2sp whole;
        whole.add(data);
        EXPECT_EQ(whole.digest().toHex(), QByteArray(hex)) << size;
        // In pieces that straddle the blocks and the rounds of eight.
        Blake2sp pieces;
        // Pieces of 1, 4, 13, 40, 121, 364, 393 and so on (each step times three, mod 700, plus
        // one), the last one cut to what remains.
        for (qsizetype at = 0, step = 1; at < data.size(); at += step, step = step * 3 % 700 + 1)
            pieces.add(QByteArrayView(data.constData() + at, std::min(step, data.size() - at)));
        EXPECT_EQ(pieces.digest().toHex(), QByteArray(hex)) << size << " in pieces";
    }
}

// A name longer than the disk holds is shortened, and the note says so: no internal path, no
// failed job.
TEST_F(ArchiveOperationsTest, NamesTheDiskRefusesAreShortenedWithANote)
{
    // 262 n's plus .txt make a 266-byte name, past the 255 bytes a Linux file name may hold.
    const QString longName = QString(262, QLatin1Char('n')) + QStringLiteral(".txt");
    writeFixtureArchive(input(QStringLiteral("long.tar")), QStringLiteral("tar"),
                        {fileEntry(longName, "long"), fileEntry(QStringLiteral("short.txt"), "short")});
    freeze();
    const QString folder = extract(input(QStringLiteral("long.tar"))).toLocalFile();
    const QStringList made = entries(folder);
    ASSERT_EQ(made.size(), 2) << qPrintable(made.join(QLatin1Char(',')));
    EXPECT_TRUE(made.contains(QStringLiteral("short.txt")));
    // The shortened name is whichever entry is not short.txt.
    const QString shortened = made.first() == QStringLiteral("short.txt") ? made.last() : made.first();
    EXPECT_TRUE(shortened.endsWith(QStringLiteral(".txt")));
    // The shortened name keeps its .txt and fits in 255 bytes.
    EXPECT_LE(shortened.toUtf8().size(), 255);
    EXPECT_EQ(readFile(folder + QLatin1Char('/') + shortened), "long");
    ASSERT_EQ(m_notes->messages().size(), 1);
    EXPECT_TRUE(m_notes->messages().first().contains(QStringLiteral("this disk can't hold its name")));

    // portablePath replaces :, ?, * and a component's trailing dot and space with _, so "what?. "
    // becomes "what___".
    EXPECT_EQ(ArchiveExtractor::portablePath(QStringLiteral("a:b/what?. /x*y.txt")),
              QStringLiteral("a_b/what___/x_y.txt"));
}

// On a FAT stick "CASE.txt" and "case.txt" are one name and ":" is refused: every file is kept,
// under a name the stick takes, and the note says which.
TEST_F(ArchiveOperationsTest, NamesAStickFoldsOrRefusesAreKeptUnderNamesItTakes)
{
    // If FatStick cannot mount a FAT file system, whyNot explains the skip.
    const FatStick fat;
    if (!fat.isMounted())
        GTEST_SKIP() << qPrintable(fat.whyNot());
    const QString stick = fat.path();
    writeFixtureArchive(input(QStringLiteral("case.zip")), QStringLiteral("zip"),
                        {fileEntry(QStringLiteral("CASE.txt"), "upper"), fileEntry(QStringLiteral("case.txt"), "lower"),
                         fileEntry(QStringLiteral("a:b.txt"), "colon"), fileEntry(QStringLiteral("Dir/a.txt"), "a"),
                         fileEntry(QStringLiteral("dir/b.txt"), "b")});
    freeze();
    const QString folder = stick + QStringLiteral("/x");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Extraction goes straight into a folder on the stick, with no delivery step.
    const ExtractionSummary summary =
        extractContents(info(input(QStringLiteral("case.zip"))), QUrl::fromLocalFile(folder), {});
    EXPECT_EQ(readFile(folder + QStringLiteral("/CASE.txt")), "upper");
    // FAT holds CASE.txt and case.txt as one name, so the second becomes case (2).txt; a:b.txt
    // becomes a_b.txt.
    EXPECT_EQ(readFile(folder + QStringLiteral("/case (2).txt")), "lower");
    EXPECT_EQ(readFile(folder + QStringLiteral("/a_b.txt")), "colon");
    // Dir and dir are one folder on FAT, so both files read back through either spelling.
    EXPECT_EQ(readFile(folder + QStringLiteral("/Dir/a.txt")), "a");
    EXPECT_EQ(readFile(folder + QStringLiteral("/dir/b.txt")), "b");
    // renamed pairs each original name with its new one, in the order the entries were met.
    ASSERT_EQ(summary.renamed.size(), 2);
    EXPECT_EQ(summary.renamed.first().second, QStringLiteral("case (2).txt"));
    EXPECT_EQ(summary.renamed.last().second, QStringLiteral("a_b.txt"));
    EXPECT_TRUE(renamedEntriesNote(summary.renamed).startsWith(QStringLiteral("2 items were saved under other names")));

    // Every character FAT refuses becomes "_"; a trailing dot and space it takes stay. A disk without
    // links holds copies of what they lead to, whatever the order of link and target.
    writeFixtureArchive(input(QStringLiteral("refused.tar")), QStringLiteral("tar"),
                        {fileEntry(QStringLiteral("q?s*d\"<l>p|b\\.txt"), "all"), fileEntry(QStringLiteral("dot."), "dot"),
                         fileEntry(QStringLiteral("space "), "space"),
                         linkEntry(QStringLiteral("early"), QStringLiteral("data/a.txt")),
                         fileEntry(QStringLiteral("data/a.txt"), "data"), hardlinkEntry(QStringLiteral("b.txt"), QStringLiteral("data/a.txt")),
                         linkEntry(QStringLiteral("folder"), QStringLiteral("data")),
                         linkEntry(QStringLiteral("nowhere"), QStringLiteral("missing"))});
    freeze();
    const QString refused = stick + QStringLiteral("/refused");
    ASSERT_TRUE(QDir().mkpath(refused));
    const ExtractionSummary renamed =
        extractContents(info(input(QStringLiteral("refused.tar"))), QUrl::fromLocalFile(refused), {});
    EXPECT_EQ(readFile(refused + QStringLiteral("/q_s_d__l_p_b_.txt")), "all");
    EXPECT_EQ(readFile(refused + QStringLiteral("/dot.")), "dot"); // taken as it is: no refusal, no renaming
    EXPECT_EQ(readFile(refused + QStringLiteral("/space ")), "space");
    // early is met before its target, yet still holds the target's data.
    EXPECT_EQ(readFile(refused + QStringLiteral("/early")), "data");
    EXPECT_EQ(readFile(refused + QStringLiteral("/b.txt")), "data");
    // The folder link becomes a copy of data, with a.txt inside.
    EXPECT_EQ(readFile(refused + QStringLiteral("/folder/a.txt")), "data");
    // A link to nothing has nothing to copy; it is left out and counted in linksLeftOut.
    EXPECT_FALSE(QFileInfo::exists(refused + QStringLiteral("/nowhere")));
    // copiedLinks lists b.txt, early and folder, although early comes first in the archive.
    EXPECT_EQ(renamed.copiedLinks, (QStringList{QStringLiteral("b.txt"), QStringLiteral("early"), QStringLiteral("folder")}));
    EXPECT_EQ(renamed.linksLeftOut, 1);
    EXPECT_EQ(copiedLinksNote(renamed.copiedLinks),
              QStringLiteral("\u201Cb.txt\u201D, \u201Cearly\u201D, \u201Cfolder\u201D were saved as copies of what they link "
                             "to: this disk has no links"));
}

// 7-Zip writes no file-type bits for some entries; other extractors take them for files.
TEST_F(ArchiveOperationsTest, SevenZipEntriesWithoutATypeAreFiles)
{
    writeFixtureArchive(input(QStringLiteral("typeless.7z")), QStringLiteral("7z"),
                        {fileEntry(QStringLiteral("a.txt"), "first")});
    QByteArray archive = readFile(input(QStringLiteral("typeless.7z")));
    // libarchive stores the header of one small entry: its attributes property holds the Unix
    // mode in the top 16 bits, whose type bits go.
    const qsizetype attributes = archive.indexOf(QByteArrayView("\x15\x06\x01\x00", 4));
    // The byte pattern locates the attributes property in the packed header; the test stops if it
    // is not found past the 32-byte start.
    ASSERT_GT(attributes, 32) << "libarchive wrote a packed header";
    // The byte seven past the match holds the type bits in its high nibble; clearing that nibble
    // keeps the rest.
    ASSERT_EQ(quint8(archive[attributes + 7]) & 0xf0, 0x80);
    archive[attributes + 7] = char(quint8(archive[attributes + 7]) & 0x0f);
    // le32 and putLe32 read and write little-endian 32-bit fields at byte offsets in the file.
    const auto le32 = [&archive](qsizetype at) {
        quint32 v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | quint8(archive[at + i]);
        return v;
    };
    const auto putLe32 = [&archive](qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            archive[at + i] = char(v >> (8 * i));
    };
    // The next header's offset, read at byte 12, counts from the end of the 32-byte start; its
    // size is read at byte 20.
    const qsizetype header = 32 + qsizetype(le32(12));
    const qsizetype headerSize = qsizetype(le32(20));
    // The header's CRC at byte 28 is recomputed first, because the start header's CRC written at
    // byte 8 covers bytes 12 to 31, that field included.
    putLe32(28, quint32(crc32(0, reinterpret_cast<const Bytef*>(archive.constData() + header), uInt(headerSize))));
    putLe32(8, quint32(crc32(0, reinterpret_cast<const Bytef*>(archive.constData() + 12), 20)));
    writeFile(input(QStringLiteral("typeless.7z")), archive);
    freeze();

    EXPECT_EQ(test(input(QStringLiteral("typeless.7z"))), QStringLiteral("typeless.7z is intact \u00B7 1 item"));
    EXPECT_EQ(readFile(extract(input(QStringLiteral("typeless.7z"))).toLocalFile()), "first");
    Progress progress(1000);
    auto planner = plannerFor(input(QStringLiteral("typeless.7z")));
    const QUrl zip = convertArchive(info(input(QStringLiteral("typeless.7z"))), ArchiveTarget::zip, *planner, progress, {});
    EXPECT_EQ(names(readFixtureArchive(zip.toLocalFile())), QStringList{QStringLiteral("a.txt")});
    // Read as a plain file, the entry raises no note.
    EXPECT_TRUE(m_notes->messages().isEmpty()) << qPrintable(m_notes->messages().join(QLatin1Char('|')));
}

// The first part of a volume set extracts with its other parts; without them it cannot.
TEST_F(ArchiveOperationsTest, ARarVolumeSetExtractsFromItsFirstPart)
{
    // Kept as volume-N.rar; a set is named as RAR names its volumes.
    for (int volume = 1; volume <= 3; ++volume)
        writeFile(input(QStringLiteral("single.part%1.rar").arg(volume)),
                  readFile(QStringLiteral(QV_SOURCE_DIR "/tests/files/volumes/volume-%1.rar").arg(volume)));
    freeze();
    // Testing the first part reads through all three parts and finds one item.
    EXPECT_EQ(test(input(QStringLiteral("single.part1.rar"))),
              QStringLiteral("single.part1.rar is intact \u00B7 1 item"));
    const QString page = extract(input(QStringLiteral("single.part1.rar"))).toLocalFile();
    // The single file is delivered on its own: 20111 bytes ending in </HTML>.
    EXPECT_EQ(QFileInfo(page).fileName(), QStringLiteral("LibarchiveAddingTest.html"));
    EXPECT_EQ(QFileInfo(page).size(), 20111);
    EXPECT_TRUE(readFile(page).trimmed().endsWith("</HTML>"));

    // Without part 3, the message names the missing part.
    QFile::remove(input(QStringLiteral("single.part3.rar")));
    m_frozen.remove(QStringLiteral("single.part3.rar"));
    EXPECT_EQ(engineMessage([&] { test(input(QStringLiteral("single.part1.rar"))); }),
              QStringLiteral("A part of this multi-part archive is missing: \u201Csingle.part3.rar\u201D"));
}

// A later RAR 5 volume alone holds only ends and starts of files: it read as an intact archive of
// nothing, and the repacks as an empty one. It is named for what it is, and offered nothing.
TEST_F(ArchiveOperationsTest, ALaterRar5VolumeAloneIsNamedAsOneAndOfferedNothing)
{
    writeFile(input(QStringLiteral("set.part02.rar")),
              readFile(QStringLiteral(QV_SOURCE_DIR "/tests/files/volumes/rar5-later-volume.rar")));
    freeze();
    const QString path = input(QStringLiteral("set.part02.rar"));
    EXPECT_EQ(engineMessage([&] { test(path); }), laterVolumeMessage);
    EXPECT_EQ(engineMessage([&] { extract(path); }), laterVolumeMessage);
    EXPECT_TRUE(RarBlockChain::isLaterVolumeFile(path));
    EXPECT_FALSE(isReadableArchive(info(path)));
    // The first volume of a set, and a RAR 4 volume, are no later volume.
    writeFile(input(QStringLiteral("single.part1.rar")),
              readFile(QStringLiteral(QV_SOURCE_DIR "/tests/files/volumes/volume-1.rar")));
    // The first volume of a set and a solid RAR 5 that is no volume both answer false.
    EXPECT_FALSE(RarBlockChain::isLaterVolumeFile(input(QStringLiteral("single.part1.rar"))));
    EXPECT_FALSE(RarBlockChain::isLaterVolumeFile(QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/rar5-solid.rar")));
}

// Older RAR sets name their parts "x.rar", "x.r00", "x.r01": the first opens with the others,
// and says which is missing.
TEST_F(ArchiveOperationsTest, AnOlderRarVolumeSetExtractsFromItsFirstPart)
{
    const QStringList names{QStringLiteral("single.rar"), QStringLiteral("single.r00"), QStringLiteral("single.r01")};
    for (int volume = 1; volume <= 3; ++volume)
        writeFile(input(names.at(volume - 1)),
                  readFile(QStringLiteral(QV_SOURCE_DIR "/tests/files/volumes/volume-%1.rar").arg(volume)));
    freeze();
    // rarVolumes lists the set's parts in order: .rar, then .r00 and .r01.
    EXPECT_EQ(ArchiveReader::rarVolumes(input(QStringLiteral("single.rar"))),
              QStringList({input(names.at(0)), input(names.at(1)), input(names.at(2))}));
    EXPECT_EQ(test(input(QStringLiteral("single.rar"))), QStringLiteral("single.rar is intact \u00B7 1 item"));
    const QString page = extract(input(QStringLiteral("single.rar"))).toLocalFile();
    EXPECT_EQ(QFileInfo(page).size(), 20111);
    EXPECT_TRUE(readFile(page).trimmed().endsWith("</HTML>"));

    QFile::remove(input(QStringLiteral("single.r01")));
    m_frozen.remove(QStringLiteral("single.r01"));
    // Extract names the missing .r01 in the same message.
    EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("single.rar"))); }),
              QStringLiteral("A part of this multi-part archive is missing: \u201Csingle.r01\u201D"));
    // A RAR that is no set has no parts.
    EXPECT_TRUE(ArchiveReader::rarVolumes(QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/rar5-solid.rar")).isEmpty());
}

// Other programs' zips and RARs that bsdtar and unzip read: a zip64 archive behind another
// program's bytes, an empty zip with more after its comment than it counts, a zip of one link,
// a RAR 5 with Windows' links to folders and a junction.
TEST_F(ArchiveOperationsTest, ZipsAndRarsOtherProgramsReadAreReadAlike)
{
    const QString files = QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/");
    for (const char* name : {"zip64-after-other-bytes.zip", "zip-empty-comment-cut.zip", "zip-lone-symlink.zip",
                             "rar5-windows-links.rar"})
        writeFile(input(QString::fromLatin1(name)), readFile(files + QString::fromLatin1(name)));
    freeze();
    const QString dot = QStringLiteral(" is intact \u00B7 ");

    EXPECT_EQ(test(input("zip64-after-other-bytes.zip")), "zip64-after-other-bytes.zip" + dot + "1 item");
    // The zip64 archive is read past the bytes in front of it.
    EXPECT_EQ(readFile(extract(input("zip64-after-other-bytes.zip")).toLocalFile()), "Hello, world!\n");

    EXPECT_EQ(test(input("zip-empty-comment-cut.zip")), "zip-empty-comment-cut.zip" + dot + "0 items");
    // The empty zip tests intact with 0 items and extracts to the empty-archive message.
    EXPECT_EQ(engineMessage([&] { extract(input("zip-empty-comment-cut.zip")); }), ArchiveMessage::empty);

    // A link is no result of its own: it comes in a folder named after the archive.
    const QString linkFolder = extract(input("zip-lone-symlink.zip")).toLocalFile();
    // The folder is named after the archive without its extension.
    EXPECT_EQ(QFileInfo(linkFolder).fileName(), QStringLiteral("zip-lone-symlink"));
    EXPECT_TRUE(isLink(linkFolder + "/bar"));
    // The link's target resolves to foo inside the same folder.
    EXPECT_EQ(QFileInfo(linkFolder + "/bar").symLinkTarget(), linkFolder + "/foo");

    EXPECT_EQ(test(input("rar5-windows-links.rar")), "rar5-windows-links.rar" + dot + "4 items");
    const QString windows = extract(input("rar5-windows-links.rar")).toLocalFile();
    EXPECT_EQ(readFile(windows + "/content/file.txt"), "a-file \r\n");
    EXPECT_TRUE(isLink(windows + "/links/file_link"));
    EXPECT_TRUE(isLink(windows + "/links/dir_link"));
    // dir_link leads to a folder, and the junction comes out as a folder too.
    EXPECT_TRUE(QFileInfo(windows + "/links/dir_link").isDir());
    EXPECT_TRUE(QFileInfo(windows + "/links/dir_junction").isDir());
    // The link to an item beside the archive leads out of it.
    EXPECT_FALSE(QFileInfo::exists(windows + "/links/bad_link") || isLink(windows + "/links/bad_link"));
}

// libarchive unpacks only the first file of a solid RAR 4: unar unpacks it, checking each file's
// CRC, and without unar no archive entry is offered. A solid RAR 5 libarchive reads whole.
TEST_F(ArchiveOperationsTest, ASolidRar4IsReadWholeByUnarOrOfferedNothing)
{
    const QString files = QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/");
    for (const char* name : {"rar3-solid.rar", "rar5-solid.rar", "stored-entries.rar"})
        writeFile(input(QString::fromLatin1(name)), readFile(files + QString::fromLatin1(name)));
    QByteArray damaged = readFile(files + QStringLiteral("rar3-solid.rar"));
    // One bit of byte 100 of the solid RAR 4 is flipped.
    damaged[100] = char(damaged[100] ^ 0x01);
    writeFile(input(QStringLiteral("damaged.rar")), damaged);
    writeFile(input(QStringLiteral("locked.rar")),
              readFile(QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/rar4-solid-encrypted.rar")));
    // The first file's header (after the marker and the main header) declares 2 GB, its CRC made
    // to match: a bomb of 221 bytes.
    QByteArray bomb = readFile(files + QStringLiteral("rar3-solid.rar"));
    // The four bytes at header + 11 become ff ff ff 7f, which read low byte first give 0x7FFFFFFF,
    // just under 2 GiB.
    constexpr int header = 20, headerSize = 44;
    for (int i = 0; i < 4; ++i)
        bomb[header + 11 + i] = char(i == 3 ? 0x7f : 0xff);
    // The CRC-32 runs over the header from its third byte, 42 of its 44 bytes; its low 16 bits go
    // into the first two bytes, so the changed size passes the header check.
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(bomb.constData()) + header + 2, headerSize - 2));
    bomb[header] = char(crc & 0xff);
    bomb[header + 1] = char((crc >> 8) & 0xff);
    writeFile(input(QStringLiteral("bomb.rar")), bomb);
    freeze();

    const QString solid4 = input(QStringLiteral("rar3-solid.rar"));
    QByteArray oracle;
    // bsdtar fails on the solid RAR 4; the message flags it if libarchive starts reading it.
    EXPECT_NE(runProgram(QStringLiteral("bsdtar"), {QStringLiteral("-xOf"), solid4}, &oracle), 0)
        << "libarchive reads solid RAR 4 now";
    EXPECT_TRUE(isReadableArchive(info(input(QStringLiteral("stored-entries.rar")))));
    // A file still to be written cannot be looked into.
    FileInfo promised = info(solid4);
    // A promised file is taken as readable without being read, since its data does not exist yet.
    promised.isPromise = true;
    promised.url = QUrl::fromLocalFile(input(QStringLiteral("not-yet.rar")));
    EXPECT_TRUE(isReadableArchive(promised));

    // Without unar the solid RAR 4 is not offered. With unar, its test, extraction, zip repack and
    // the three failing archives are checked.
    if (!Capabilities::shared().unarURL()) {
        EXPECT_FALSE(isReadableArchive(info(solid4)));
    } else {
        EXPECT_TRUE(isReadableArchive(info(solid4)));
        EXPECT_EQ(test(solid4), QStringLiteral("rar3-solid.rar is intact \u00B7 2 items"));
        const QString folder = extract(solid4).toLocalFile();
        EXPECT_EQ(entries(folder), (QStringList{"stest1.txt", "stest2.txt"}));
        // The CRC-32 the archive's headers keep for both (rarfile's listing of it), by zlib.
        for (const char* name : {"stest1.txt", "stest2.txt"}) {
            const QByteArray bytes = readFile(folder + QLatin1Char('/') + QString::fromLatin1(name));
            EXPECT_EQ(bytes.size(), 2048) << name;
            // Both files are 2048 bytes with the same CRC-32.
            EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())), 0xc5b7e6a2u)
                << name;
        }
        Progress progress(1000);
        auto planner = plannerFor(solid4);
        const QString zip = convertArchive(info(solid4), ArchiveTarget::zip, *planner, progress, {}).toLocalFile();
        // bsdtar reads stest2.txt back from the repacked zip, and it matches the extraction.
        ASSERT_EQ(runProgram(QStringLiteral("bsdtar"), {QStringLiteral("-xOf"), zip, QStringLiteral("stest2.txt")},
                             &oracle),
                  0);
        EXPECT_EQ(oracle, readFile(folder + QStringLiteral("/stest2.txt")));

        const QString bad = input(QStringLiteral("damaged.rar"));
        EXPECT_EQ(engineMessage([&] { test(bad); }), ArchiveMessage::damagedOrUnsupported);
        EXPECT_EQ(engineMessage([&] { extract(bad); }), ArchiveMessage::damagedOrUnsupported);
        // The declared 2 GiB makes extract refuse bomb.rar as too large.
        EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("bomb.rar"))); }), ArchiveSpace::tooLargeMessage);
        const QString locked = input(QStringLiteral("locked.rar"));
        EXPECT_EQ(engineMessage([&] { extract(locked); }), ArchiveMessage::passwordProtected);
        // Nothing of the failed ones is left.
        EXPECT_EQ(results(), (QStringList{"rar3-solid", "rar3-solid.zip"}));
    }

    // The solid RAR 5 is checked whether or not unar is present.
    const QString solid5 = input(QStringLiteral("rar5-solid.rar"));
    ASSERT_TRUE(isReadableArchive(info(solid5)));
    EXPECT_EQ(test(solid5), QStringLiteral("rar5-solid.rar is intact \u00B7 2 items"));
    const QString folder = extract(solid5).toLocalFile();
    EXPECT_EQ(entries(folder), (QStringList{"stest1.txt", "stest2.txt"}));
    for (const char* name : {"stest1.txt", "stest2.txt"}) {
        // bsdtar's own output for each file serves as the reference.
        ASSERT_EQ(runProgram(QStringLiteral("bsdtar"), {QStringLiteral("-xOf"), solid5, QString::fromLatin1(name)}, &oracle),
                  0);
        EXPECT_EQ(oracle.size(), 2048);
        EXPECT_EQ(readFile(folder + QLatin1Char('/') + QString::fromLatin1(name)), oracle) << name;
    }
}

namespace {

// CRC-32 of the whole array by zlib, compared against the values the archives' records keep.
quint32 crcOf(const QByteArray& bytes)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

// Replaces every occurrence of what by with, which is as long.
QByteArray replacedBytes(QByteArray bytes, const QByteArray& what, const QByteArray& with)
{
    // Equal lengths keep every offset after the change in place. A miss is reported, and the bytes
    // come back unchanged.
    EXPECT_EQ(what.size(), with.size());
    EXPECT_TRUE(bytes.contains(what));
    return bytes.replace(what, with);
}

} // namespace

// libarchive cannot unpack a zip's Shrink, Implode or Deflate64 entries, nor 7-Zip's Deflate64:
// unar reads them, with every CRC checked and the rules of libarchive's road (names that climb
// out refused, declared sizes held to the disk and the archive's size); without unar such a
// zip is offered nothing.
TEST_F(ArchiveOperationsTest, OlderZipMethodsAndCodecsLibarchiveLacksAreReadByUnar)
{
    const QString files = QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/");
    for (const char* name : {"implode-4k-2trees.zip", "shrunk.zip", "deflate64.7z", "deflate-powerpc.7z"})
        writeFile(input(QString::fromLatin1(name)), readFile(files + QString::fromLatin1(name)));
    QByteArray flipped = readFile(files + QStringLiteral("implode-4k-2trees.zip"));
    flipped[300] = char(flipped[300] ^ 0x10); // inside the packed data
    writeFile(input(QStringLiteral("flipped.zip")), flipped);
    QByteArray flipped7z = readFile(files + QStringLiteral("deflate64.7z"));
    flipped7z[100] = char(flipped7z[100] ^ 0x01);
    writeFile(input(QStringLiteral("flipped.7z")), flipped7z);
    const QByteArray implode = readFile(files + QStringLiteral("implode-4k-2trees.zip"));
    // The last 30 bytes are cut from the imploded zip.
    writeFile(input(QStringLiteral("cut.zip")), implode.left(implode.size() - 30));

    // Deflate64 zips made by 7-Zip: a whole one, one whose entry climbs out ("xx/" made "../"),
    // and one whose sizes (local header and directory) declare 2 GB.
    const bool sevenZip = runProgram(QStringLiteral("7z"), {QStringLiteral("i")}) == 0;
    QByteArray words;
    // 4000 numbers from a fixed formula make a few KB of text for 7z to pack.
    for (int i = 0; i < 4000; ++i)
        words += QByteArray::number(i * 7919 % 1000) + ' ';
    // 7z i succeeds only when 7z is installed; without it the Deflate64 zips are not made and
    // their checks are left out.
    if (sevenZip) {
        const QString made = m_dir.filePath(QStringLiteral("made"));
        writeFile(made + QStringLiteral("/xx/words.txt"), words);
        // 7z runs inside from, so entry names are relative to it; it is given up to 60 seconds.
        const auto pack = [&](const QString& zip, const QString& what, const QString& from) {
            QProcess p;
            p.setWorkingDirectory(from);
            p.start(QStringLiteral("7z"), {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mm=Deflate64"), zip, what});
            return p.waitForFinished(60000) && p.exitCode() == 0;
        };
        ASSERT_TRUE(pack(input(QStringLiteral("deflate64.zip")), QStringLiteral("words.txt"), made + QStringLiteral("/xx")));
        // Packing the folder xx gives entries named xx/..., and xx/ is swapped for ../, which has
        // the same length.
        ASSERT_TRUE(pack(made + QStringLiteral("/nested.zip"), QStringLiteral("xx"), made));
        writeFile(input(QStringLiteral("climbs.zip")),
                  replacedBytes(readFile(made + QStringLiteral("/nested.zip")), "xx/", "../"));
        QByteArray bomb = readFile(input(QStringLiteral("deflate64.zip")));
        // The length of words as four little-endian bytes (top byte zero) is replaced wherever it
        // appears by 0x7FFFFFFF, just under 2 GiB.
        const QByteArray size(reinterpret_cast<const char*>(std::array<uchar, 4>{
                                  uchar(words.size()), uchar(words.size() >> 8), uchar(words.size() >> 16), 0}.data()),
                              4);
        writeFile(input(QStringLiteral("bomb.zip")), replacedBytes(bomb, size, QByteArray("\xff\xff\xff\x7f", 4)));
    }
    freeze();

    const QString imploded = input(QStringLiteral("implode-4k-2trees.zip"));
    QByteArray said;
    // bsdtar fails on the imploded zip; the message flags it if libarchive starts reading Implode.
    EXPECT_NE(runProgram(QStringLiteral("bsdtar"), {QStringLiteral("-xOf"), imploded}, &said), 0)
        << "libarchive unpacks Implode now";
    // Without unar the older-method zips are not offered, and the rest of the test is skipped.
    if (!Capabilities::shared().unarURL()) {
        EXPECT_FALSE(isReadableArchive(info(imploded)));
        EXPECT_FALSE(isReadableArchive(info(input(QStringLiteral("shrunk.zip")))));
        GTEST_SKIP() << "unar is not installed";
    }
    // A zip cut short of its directory is left to libarchive, which refuses it.
    EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("cut.zip"))); }), ArchiveMessage::damagedOrUnsupported);

    // The CRC-32 each entry's directory record keeps (unar's listing of them).
    ASSERT_TRUE(isReadableArchive(info(imploded)));
    EXPECT_EQ(test(imploded), QStringLiteral("implode-4k-2trees.zip is intact \u00B7 1 item"));
    const QString header = extract(imploded).toLocalFile();
    EXPECT_EQ(QFileInfo(header).fileName(), QStringLiteral("HEADER.txt"));
    EXPECT_EQ(readFile(header).size(), 818);
    // 818 bytes, whose CRC-32 matches the directory record's.
    EXPECT_EQ(crcOf(readFile(header)), 841144519u);

    const QString shrunk = input(QStringLiteral("shrunk.zip"));
    EXPECT_EQ(test(shrunk), QStringLiteral("shrunk.zip is intact \u00B7 2 items"));
    const QString folder = extract(shrunk).toLocalFile();
    EXPECT_EQ(entries(folder), (QStringList{"TEST1.XML", "TEST2.XML"}));
    EXPECT_EQ(crcOf(readFile(folder + QStringLiteral("/TEST1.XML"))), 960121210u);
    EXPECT_EQ(crcOf(readFile(folder + QStringLiteral("/TEST2.XML"))), 3516579730u);
    Progress progress(1000);
    // bsdtar reads TEST2.XML back from the repacked tar, and it matches the extraction.
    const QString tar =
        convertArchive(info(shrunk), ArchiveTarget::tar, *plannerFor(shrunk), progress, {}).toLocalFile();
    ASSERT_EQ(runProgram(QStringLiteral("bsdtar"), {QStringLiteral("-xOf"), tar, QStringLiteral("TEST2.XML")}, &said), 0);
    EXPECT_EQ(said, readFile(folder + QStringLiteral("/TEST2.XML")));

    // 7-Zip's Deflate64 is met only while unpacking: unar takes over from libarchive.
    const QString deflate64 = input(QStringLiteral("deflate64.7z"));
    EXPECT_EQ(test(deflate64), QStringLiteral("deflate64.7z is intact \u00B7 2 items"));
    const QString xml = extract(deflate64).toLocalFile();
    EXPECT_EQ(crcOf(readFile(xml + QStringLiteral("/test1.xml"))), 0x0F54EACBu);
    EXPECT_EQ(crcOf(readFile(xml + QStringLiteral("/test2.xml"))), 0xCE356C1Cu);
    // So is a filter it lacks (PowerPC's), as 7-Zip lists the one file: 68340 bytes of CRC 71FB03C9.
    const QString powerpc = input(QStringLiteral("deflate-powerpc.7z"));
    EXPECT_EQ(test(powerpc), QStringLiteral("deflate-powerpc.7z is intact \u00B7 1 item"));
    const QByteArray program = readFile(extract(powerpc).toLocalFile());
    EXPECT_EQ(program.size(), 68340);
    EXPECT_EQ(crcOf(program), 0x71FB03C9u);

    // Damage anywhere fails Test as damage, and Extract and the repacks with nothing left.
    const QString bad = input(QStringLiteral("flipped.zip"));
    EXPECT_EQ(engineMessage([&] { test(bad); }), ArchiveMessage::damaged);
    EXPECT_EQ(engineMessage([&] { extract(bad); }), ArchiveMessage::damagedOrUnsupported);
    EXPECT_EQ(engineMessage([&] { convertArchive(info(bad), ArchiveTarget::zip, *plannerFor(bad), progress, {}); }),
              ArchiveMessage::damagedOrUnsupported);
    EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("flipped.7z"))); }), ArchiveMessage::damagedOrUnsupported);
    // The expected outputs: HEADER.txt from the imploded zip, the folders from deflate64.7z and
    // shrunk.zip, shrunk.tar, and hw-powerpc from the PowerPC archive. The damaged archives leave
    // nothing.
    QStringList expected{"HEADER.txt", "deflate64", "hw-powerpc", "shrunk", "shrunk.tar"};

    if (sevenZip) {
        const QString made = input(QStringLiteral("deflate64.zip"));
        ASSERT_TRUE(isReadableArchive(info(made)));
        EXPECT_EQ(readFile(extract(made).toLocalFile()), words);
        EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("climbs.zip"))); }),
                  ArchiveExtractor::outsideMessage);
        EXPECT_EQ(engineMessage([&] { test(input(QStringLiteral("bomb.zip"))); }), ArchiveSpace::tooLargeMessage);
        // With 7z present, the made zip's lone words.txt joins the expected outputs.
        expected.append(QStringLiteral("words.txt"));
    }
    expected.sort();
    QStringList made = results();
    made.sort();
    EXPECT_EQ(made, expected);
}

// 7-Zip's filters and coders, made by 7z and judged by "7z t": what libarchive or unar reads is
// unpacked and tested intact (libarchive 3.6 calls PPMd behind x86 code's filter and ARM Thumb's
// filter with LZMA damaged; unar reads them); what neither knows (the Delta filter before anything
// but LZMA, which unar fails as a wrong checksum; ARM64's filter) is refused as a method, never as
// damage; damage stays damage.
TEST_F(ArchiveOperationsTest, SevenZipMethodsAreReadOrRefusedAsMethodsNeverCalledDamage)
{
    if (runProgram(QStringLiteral("7z"), {QStringLiteral("i")}) != 0)
        GTEST_SKIP() << "7z is not installed";
    // 20000 numbers from a fixed formula, packed by 7z under each pair of methods.
    QByteArray words;
    for (int i = 0; i < 20000; ++i)
        words += QByteArray::number(i * 7919 % 1000) + ' ';
    const QString made = m_dir.filePath(QStringLiteral("made"));
    writeFile(made + QStringLiteral("/words.txt"), words);
    // Methods are numbered in order, -m0=, -m1= and so on, so the first given is the filter and
    // the second the coder.
    const auto pack = [&](const QString& name, const QStringList& methods) {
        QStringList arguments{QStringLiteral("a")};
        for (qsizetype i = 0; i < methods.size(); ++i)
            arguments.append(QStringLiteral("-m%1=%2").arg(i).arg(methods[i]));
        arguments << input(name) << QStringLiteral("words.txt");
        QProcess p;
        p.setWorkingDirectory(made);
        p.start(QStringLiteral("7z"), arguments);
        return p.waitForFinished(60000) && p.exitCode() == 0;
    };
    const QStringList sound{"delta-lzma2.7z", "bcj-ppmd.7z", "armt-lzma.7z", "arm-bzip2.7z"};
    ASSERT_TRUE(pack(sound[0], {QStringLiteral("Delta:4"), QStringLiteral("LZMA2")}));
    ASSERT_TRUE(pack(sound[1], {QStringLiteral("BCJ"), QStringLiteral("PPMd")}));
    ASSERT_TRUE(pack(sound[2], {QStringLiteral("ARMT"), QStringLiteral("LZMA")}));
    ASSERT_TRUE(pack(sound[3], {QStringLiteral("ARM"), QStringLiteral("BZip2")}));
    const QStringList unknown{"delta-ppmd.7z", "delta-bzip2.7z", "delta-copy.7z", "arm64-lzma2.7z"};
    ASSERT_TRUE(pack(unknown[0], {QStringLiteral("Delta:4"), QStringLiteral("PPMd")}));
    ASSERT_TRUE(pack(unknown[1], {QStringLiteral("Delta:2"), QStringLiteral("BZip2")}));
    ASSERT_TRUE(pack(unknown[2], {QStringLiteral("Delta:1"), QStringLiteral("Copy")}));
    // Not every 7z knows ARM64; when packing fails, that archive is left out of each check.
    const bool arm64 = pack(unknown[3], {QStringLiteral("ARM64"), QStringLiteral("LZMA2")});
    // Damage in the packed data of one that libarchive reads and of one that unar reads.
    for (const QString& name : {sound[0], sound[1]}) {
        QByteArray bytes = readFile(input(name));
        // One bit of byte 200, in the packed data, is flipped in copies of the first two sound
        // archives.
        bytes[200] = char(bytes[200] ^ 0x20);
        writeFile(input(QStringLiteral("flipped-") + name), bytes);
    }
    freeze();
    // 7z t passes each archive made, so a refusal below is not damage.
    for (const QString& name : sound + unknown) {
        if (name == unknown[3] && !arm64)
            continue;
        EXPECT_EQ(runProgram(QStringLiteral("7z"), {QStringLiteral("t"), input(name)}), 0) << qPrintable(name);
    }
    if (!Capabilities::shared().unarURL())
        GTEST_SKIP() << "unar is not installed";

    for (const QString& name : sound) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(test(input(name)), name + QStringLiteral(" is intact \u00B7 1 item"));
        EXPECT_EQ(readFile(extract(input(name)).toLocalFile()), words);
    }
    for (const QString& name : unknown) {
        if (name == unknown[3] && !arm64)
            continue;
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(engineMessage([&] { test(input(name)); }), ArchiveMessage::unsupportedMethod);
        EXPECT_EQ(engineMessage([&] { extract(input(name)); }), ArchiveMessage::unsupportedMethod);
    }
    // The damaged copies fail 7z's own test and are refused as damaged-or-unsupported; only the
    // four sound archives leave outputs.
    for (const QString& name : {sound[0], sound[1]}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_NE(runProgram(QStringLiteral("7z"), {QStringLiteral("t"), input(QStringLiteral("flipped-") + name)}), 0);
        EXPECT_EQ(engineMessage([&] { extract(input(QStringLiteral("flipped-") + name)); }),
                  ArchiveMessage::damagedOrUnsupported);
    }
    // What each extraction made is its own: none is left of the refused and the damaged.
    EXPECT_EQ(results().size(), sound.size()) << qPrintable(results().join(QLatin1Char(',')));
}

// A 7-Zip archive may hold files without names: each is extracted and repacked under the
// archive's own name, made unique, as 7-Zip names them, with a note saying so.
TEST_F(ArchiveOperationsTest, FilesWithoutNamesTakeTheArchivesName)
{
    writeFile(input(QStringLiteral("bla.7z")), readFile(QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/nameless.7z")));
    freeze();
    const QString archive = input(QStringLiteral("bla.7z"));
    ASSERT_TRUE(isReadableArchive(info(archive)));
    EXPECT_EQ(test(archive), QStringLiteral("bla.7z is intact \u00B7 2 items"));

    const QString folder = extract(archive).toLocalFile();
    EXPECT_EQ(QFileInfo(folder).fileName(), QStringLiteral("bla"));
    // The two nameless files are named after the archive: bla and bla (2).
    EXPECT_EQ(entries(folder), (QStringList{"bla", "bla (2)"}));
    // 7-Zip's listing: 82 bytes of CRC CE356C1C, then 610 of 0F54EACB.
    EXPECT_EQ(crcOf(readFile(folder + QStringLiteral("/bla"))), 0xCE356C1Cu);
    EXPECT_EQ(crcOf(readFile(folder + QStringLiteral("/bla (2)"))), 0x0F54EACBu);
    EXPECT_EQ(m_notes->messages(), QStringList{namelessEntriesNote(2)});
    EXPECT_EQ(namelessEntriesNote(2), QStringLiteral("2 items without names were saved under the archive's name"));
    EXPECT_EQ(namelessEntriesNote(1), QStringLiteral("1 item without a name was saved under the archive's name"));

    Progress progress(1000);
    const QString zip = convertArchive(info(archive), ArchiveTarget::zip, *plannerFor(archive), progress, {}).toLocalFile();
    QByteArray listed;
    ASSERT_EQ(runProgram(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip}, &listed), 0);
    // The repacked zip lists the same two names.
    EXPECT_EQ(listed, "bla\nbla (2)\n");
    QByteArray second;
    ASSERT_EQ(runProgram(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, QStringLiteral("bla (2)")}, &second), 0);
    EXPECT_EQ(crcOf(second), 0x0F54EACBu);
}

namespace {

// A zip of stored entries, written by hand so that a name may be anything, empty too.
QByteArray storedZip(const QList<std::pair<QByteArray, QByteArray>>& entries)
{
    // Writes value as the given number of bytes, low byte first.
    const auto le = [](quint32 value, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i)
            out += char((value >> (8 * i)) & 0xff);
        return out;
    };
    QByteArray zip, directory;
    for (const auto& [name, data] : entries) {
        const quint32 crc = crcOf(data);
        // Fields shared by a local header and its directory record: version needed 10, no flags,
        // method 0 (stored), time and date, CRC, the same compressed and uncompressed size, name
        // length, and no extra field.
        const QByteArray common = le(10, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0x21, 2) + le(crc, 4)
            + le(quint32(data.size()), 4) + le(quint32(data.size()), 4) + le(quint32(name.size()), 2) + le(0, 2);
        // The directory record adds version made by, no comment, disk, attributes, and the local
        // header's offset. The offset is taken before the local header is appended, so it points
        // at that header.
        directory += "PK\x01\x02" + le(20, 2) + common + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4)
            + le(quint32(zip.size()), 4) + name;
        zip += "PK\x03\x04" + common + name + data;
    }
    // The end record holds zero disk numbers, the entry count twice, the directory's size, and its
    // offset, which is where the local data ends.
    return zip + directory + "PK\x05\x06" + le(0, 2) + le(0, 2) + le(quint32(entries.size()), 2)
        + le(quint32(entries.size()), 2) + le(quint32(directory.size()), 4) + le(quint32(zip.size()), 4) + le(0, 2);
}

// The bytes as gzip data of stored (uncompressed) deflate blocks: a changed byte inside them
// still inflates, and only the gzip trailer's CRC tells.
QByteArray storedGzip(const QByteArray& data)
{
    z_stream z{};
    // Level 0 writes only stored blocks, and 16 + MAX_WBITS wraps the stream in a gzip header and
    // trailer.
    EXPECT_EQ(deflateInit2(&z, 0, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives room for the whole output, so a single Z_FINISH call ends the stream.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace

// libarchive's gzip reader never checks a member's CRC and length: a .tar.gz whose data still
// inflates after damage is checked by zlib beside the extraction. Zeros after the data are
// padding; other bytes there are damage.
TEST_F(ArchiveOperationsTest, ACompressedTarIsHeldToItsGzipChecksums)
{
    QByteArray text;
    // 300 numbered lines, used as the text of both a.txt and b.txt.
    for (int i = 0; i < 300; ++i)
        text += "line " + QByteArray::number(i) + '\n';
    writeFixtureArchive(input(QStringLiteral("plain.tar")), QStringLiteral("tar"),
                        {fileEntry(QStringLiteral("a.txt"), text), fileEntry(QStringLiteral("b.txt"), text)});
    const QByteArray gz = storedGzip(readFile(input(QStringLiteral("plain.tar"))));
    // Only the gzip copies are inputs, so the plain tar is removed first.
    QFile::remove(input(QStringLiteral("plain.tar")));
    writeFile(input(QStringLiteral("whole.tar.gz")), gz);
    // Zero padding after the member must still test intact; eight bytes of other text after it
    // must not.
    writeFile(input(QStringLiteral("padded.tar.gz")), gz + QByteArray(512, '\0'));
    writeFile(input(QStringLiteral("trailing.tar.gz")), gz + "not gzip");
    // Inside a.txt's data: the gzip header (10 bytes), a stored block's (5), a tar header (512).
    QByteArray changed = gz;
    changed[10 + 5 + 512 + 40] = 'X';
    writeFile(input(QStringLiteral("changed.tar.gz")), changed);
    freeze();

    QByteArray said;
    // bsdtar extracts the changed archive without an error, and its output differs from the
    // original text.
    EXPECT_EQ(runProgram(QStringLiteral("bsdtar"), {QStringLiteral("-xOf"), input(QStringLiteral("changed.tar.gz"))}, &said), 0)
        << "libarchive checks gzip's CRC now";
    EXPECT_NE(said, text + text);
    const QString dot = QStringLiteral(" is intact \u00B7 ");
    EXPECT_EQ(test(input(QStringLiteral("whole.tar.gz"))), QStringLiteral("whole.tar.gz") + dot + QStringLiteral("2 items"));
    EXPECT_EQ(test(input(QStringLiteral("padded.tar.gz"))), QStringLiteral("padded.tar.gz") + dot + QStringLiteral("2 items"));
    // Test, extract and the zip repack each refuse both archives.
    for (const char* name : {"changed.tar.gz", "trailing.tar.gz"}) {
        const QString path = input(QString::fromLatin1(name));
        EXPECT_EQ(engineMessage([&] { test(path); }), ArchiveMessage::damagedOrUnsupported) << name;
        EXPECT_EQ(engineMessage([&] { extract(path); }), ArchiveMessage::damagedOrUnsupported) << name;
        Progress progress(1000);
        EXPECT_EQ(engineMessage([&] { convertArchive(info(path), ArchiveTarget::zip, *plannerFor(path), progress, {}); }),
                  ArchiveMessage::damagedOrUnsupported)
            << name;
    }
    EXPECT_TRUE(results().isEmpty()) << qPrintable(results().join(QLatin1Char(',')));
}

// Only a 7-Zip entry may go without a name; a zip's file without one is a damaged header, never
// left out in silence.
TEST_F(ArchiveOperationsTest, AZipFileWithoutANameIsDamage)
{
    writeFile(input(QStringLiteral("named.zip")), storedZip({{"a.txt", "data"}, {"b.txt", "b"}}));
    // The first entry's name is empty.
    writeFile(input(QStringLiteral("nameless.zip")), storedZip({{"", "data"}, {"b.txt", "b"}}));
    freeze();
    EXPECT_EQ(test(input(QStringLiteral("named.zip"))), QStringLiteral("named.zip is intact \u00B7 2 items"));
    const QString nameless = input(QStringLiteral("nameless.zip"));
    // Test calls it damaged and extract damaged-or-unsupported, and nothing is left.
    EXPECT_EQ(engineMessage([&] { test(nameless); }), ArchiveMessage::damaged);
    EXPECT_EQ(engineMessage([&] { extract(nameless); }), ArchiveMessage::damagedOrUnsupported);
    EXPECT_TRUE(results().isEmpty()) << qPrintable(results().join(QLatin1Char(',')));
}

// An archive whose first bytes name its format is read as that format: a RAR that stores a zip
// near its end is not read as that zip.
TEST_F(ArchiveOperationsTest, ARarHoldingAZipIsReadAsTheRar)
{
    writeFile(input(QStringLiteral("payload.rar")),
              readFile(QStringLiteral(QV_SOURCE_DIR "/tests/files/archives/rar5-zip-inside.rar")));
    freeze();
    const QString rar = input(QStringLiteral("payload.rar"));
    EXPECT_EQ(test(rar), QStringLiteral("payload.rar is intact \u00B7 2 items"));
    const QString folder = extract(rar).toLocalFile();
    // The RAR's own two entries come out, inner.zip among them at its 165 bytes.
    EXPECT_EQ(folder, input(QStringLiteral("payload")));
    EXPECT_EQ(entries(folder), (QStringList{"inner.zip", "real_after.txt"}));
    EXPECT_EQ(readFile(folder + QStringLiteral("/inner.zip")).size(), 165);
}
