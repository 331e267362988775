/*
 * Tests the rules behind the quick actions and the file-moving routine they use: shell escaping of
 * copied paths, toast and chooser texts, the move menu, the recent-destination list, terminal
 * folders and command, and device-list parsing. moveIntoFolder is run on real files to check
 * clashing names, refusals, and moves to a second filesystem. On a second filesystem the tree must
 * arrive identical, with dates, modes, links, empty folders and a non-UTF-8 name intact, or not
 * arrive at all. Cross-filesystem tests need /dev/shm on its own device, and some need permission
 * to mount; otherwise they skip.
 */
#include "app/actions/QuickActionRules.h"
#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"
#include "model/files/FileProbe.h"
#include "platform/settings/SettingsStore.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;

namespace {

QList<QUrl> files(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

// Separators become "-" so a whole menu compares as one list.
QStringList titles(const QList<MenuEntry>& entries)
{
    QStringList out;
    for (const MenuEntry& entry : entries)
        out.append(entry.isSeparator ? QStringLiteral("-") : entry.title);
    return out;
}

// Device id of the filesystem holding path, used to tell whether two folders share one.
dev_t deviceOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_dev;
}

// Sets access time to seconds and modification time to seconds plus a quarter second, on the link
// itself for symlinks. A copy that drops sub-second times or follows links would then differ.
void setModified(const QString& path, time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 250000000}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// A folder as a user keeps one: old dates everywhere, a script, a read-only file, an empty
// folder, links, a name that is not UTF-8 and one file big enough to fill a small disk.
QString makeProject(const QString& root, qint64 bigBytes = 0)
{
    const QString folder = root + QStringLiteral("/Project");
    test::writeFile(folder + QStringLiteral("/src/main.c"), "int main() {}\n");
    test::writeFile(folder + QStringLiteral("/run.sh"), "#!/bin/sh\n");
    ::chmod(QFile::encodeName(folder + QStringLiteral("/run.sh")).constData(), 0755);
    test::writeFile(folder + QStringLiteral("/LICENSE"), "keep as is");
    ::chmod(QFile::encodeName(folder + QStringLiteral("/LICENSE")).constData(), 0444);
    QDir().mkpath(folder + QStringLiteral("/build"));
    ::symlink("src/main.c", QFile::encodeName(folder + QStringLiteral("/main.c")).constData());
    // A name built from raw bytes that are not valid UTF-8, written with fopen so no text encoding
    // can alter it.
    const QByteArray latin1 = QFile::encodeName(folder) + "/r\xe9sum\xe9.txt";
    if (FILE* file = std::fopen(latin1.constData(), "wb")) {
        std::fputs("cv", file);
        std::fclose(file);
    }
    if (bigBytes > 0)
        test::writeFile(folder + QStringLiteral("/video.raw"), QByteArray(bigBytes, 'v'));
    // Each listed item gets its own time, 1000 seconds apart. The empty name stands for the
    // project folder itself.
    time_t when = 1300000000;
    for (const QString& name : {QStringLiteral("/src/main.c"), QStringLiteral("/run.sh"),
                                QStringLiteral("/LICENSE"), QStringLiteral("/main.c"),
                                QStringLiteral("/src"), QStringLiteral("/build"), QString()})
        setModified(folder + name, when += 1000);
    // The non-UTF-8 file gets whole-second times, set through the plain path.
    const timespec old[2] = {{1300000000, 0}, {1300000000, 0}};
    ::utimensat(AT_FDCWD, latin1.constData(), old, 0);
    // The project folder ends with its own distinct time, set after everything inside it is in
    // place.
    setModified(folder, 1310000000);
    return folder;
}

// The job's message for what moveIntoFolder throws.
template <typename F>
QString failureOf(F&& run)
{
    // Maps the outcome to one string: an engine message, errno for a system error, other for
    // anything else, or moved when nothing threw.
    try {
        run();
    } catch (const EngineError& error) {
        return error.message();
    } catch (const SystemError& error) {
        return QStringLiteral("errno %1").arg(error.code());
    } catch (...) {
        return QStringLiteral("other");
    }
    return QStringLiteral("moved");
}

} // namespace

// Letters, digits and these punctuation marks pass through bare. Anything a shell would split on
// or expand makes the whole path single-quoted, and an inner quote becomes '\''.
TEST(CopyPath, EscapesOnlyWhatAShellWouldSplitOrExpand)
{
    EXPECT_EQ(shellEscapedPath(QStringLiteral("/a/B_9.-+,:@%x")), QStringLiteral("/a/B_9.-+,:@%x"));
    EXPECT_EQ(shellEscapedPath(QStringLiteral("/tmp/a b.txt")), QStringLiteral("'/tmp/a b.txt'"));
    EXPECT_EQ(shellEscapedPath(QStringLiteral("/tmp/it's.txt")), QStringLiteral("'/tmp/it'\\''s.txt'"));
    // Accented letters, precomposed or with a combining mark, and other scripts need no quotes.
    EXPECT_EQ(shellEscapedPath(QStringLiteral("/tmp/café.txt")), QStringLiteral("/tmp/café.txt"));
    EXPECT_EQ(shellEscapedPath(QStringLiteral("/tmp/cafe\u0301")), QStringLiteral("/tmp/cafe\u0301"));
    EXPECT_EQ(shellEscapedPath(QStringLiteral("/tmp/日本")), QStringLiteral("/tmp/日本"));
    for (const char* risky : {"/a$b", "/a*b", "/a;b", "/a`b", "/a\"b", "/a\\b", "/a\nb", "/a~b", "/a!b"})
        EXPECT_EQ(shellEscapedPath(QString::fromUtf8(risky)).front(), QLatin1Char('\'')) << risky;
    // An empty path still yields an empty quoted argument.
    EXPECT_EQ(shellEscapedPath(QString()), QStringLiteral("''"));

    // Escaping applies to each path separately, and the lines join with a newline.
    EXPECT_EQ(copiedPathsText(files({"/x/a b", "/x/c"}), true), QStringLiteral("'/x/a b'\n/x/c"));
    EXPECT_EQ(copiedPathsText(files({"/x/a b", "/x/c"}), false), QStringLiteral("/x/a b\n/x/c"));
}

TEST(QuickActionTexts, CountsAndNames)
{
    EXPECT_EQ(copyToastText(files({"/x/a.txt"})), QStringLiteral("Copied a.txt — paste it in your file manager"));
    // A file's name is shown as it is, whatever words it holds.
    EXPECT_EQ(copyToastText(files({"/x/Finder notes from this Mac.txt"})),
              QStringLiteral("Copied Finder notes from this Mac.txt — paste it in your file manager"));
    EXPECT_EQ(copyToastText(files({"/x/a", "/x/b", "/x/c"})), QStringLiteral("Copied 3 items"));
    EXPECT_EQ(copyPathToastText(1, false), QStringLiteral("Copied path"));
    EXPECT_EQ(copyPathToastText(2, false), QStringLiteral("Copied 2 paths"));
    EXPECT_EQ(copyPathToastText(1, true), QStringLiteral("Copied escaped path"));
    EXPECT_EQ(copyPathToastText(3, true), QStringLiteral("Copied escaped 3 paths"));
    // Move toasts name only the last path component and ignore a trailing slash; the root stays /.
    EXPECT_EQ(moveToastText(1, QStringLiteral("/x/Photos/")), QStringLiteral("Moved 1 item to Photos"));
    EXPECT_EQ(moveToastText(4, QStringLiteral("/x/Photos")), QStringLiteral("Moved 4 items to Photos"));
    EXPECT_EQ(moveToastText(2, QStringLiteral("/")), QStringLiteral("Moved 2 items to /"));
    EXPECT_EQ(moveChooserMessage(files({"/x/a.txt"})), QStringLiteral("Move “a.txt” to:"));
    EXPECT_EQ(moveChooserMessage(files({"/x/a", "/x/b"})), QStringLiteral("Move 2 items to:"));
    // A folder's URL may end in a slash; its name is still its own.
    EXPECT_EQ(moveMenuHeader({QUrl(QStringLiteral("file:///x/Folder/"))}), QStringLiteral("Move “Folder” to"));
}

// existingDestinations keeps the order and drops folders gone from disk. The menu then shows a
// disabled header, up to eight folders by name with the full path as tooltip, a separator, and
// Choose Folder….
TEST(MoveMenu, HeaderTheFirstEightExistingFoldersAndChoose)
{
    QTemporaryDir dir;
    QStringList stored;
    for (int i = 0; i < 10; ++i) {
        const QString folder = dir.filePath(QStringLiteral("f%1").arg(i));
        QDir().mkpath(folder);
        stored.append(folder);
    }
    QDir(stored[2]).removeRecursively();
    const QStringList existing = existingDestinations(stored);
    ASSERT_EQ(existing.size(), 9);
    EXPECT_FALSE(existing.contains(stored[2]));
    EXPECT_EQ(existing.first(), stored[0]);

    const QList<MenuEntry> entries = moveMenuEntries(files({"/x/a.txt"}), existing);
    EXPECT_EQ(titles(entries), QStringList({"Move “a.txt” to", "f0", "f1", "f3", "f4", "f5", "f6", "f7",
                                            "f8", "-", "Choose Folder…"}));
    EXPECT_FALSE(entries.first().enabled);
    EXPECT_EQ(entries[3].toolTip, stored[3]);
    EXPECT_TRUE(entries[3].enabled);
    EXPECT_TRUE(entries.last().enabled);
    // With no folders, the menu still has the header, the separator and the chooser entry.
    EXPECT_EQ(titles(moveMenuEntries(files({"/x/a", "/x/b"}), {})),
              QStringList({"Move 2 items to", "-", "Choose Folder…"}));
}

// Eleven inserts keep ten, newest first. Re-adding /d5 moves it to the front without changing the
// size.
TEST(RecentDestinations, MostRecentFirstWithoutDuplicatesAtMostTen)
{
    QStringList list;
    for (int i = 0; i < 11; ++i)
        list = rememberDestination(list, QStringLiteral("/d%1").arg(i));
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(list.first(), QStringLiteral("/d10"));
    EXPECT_EQ(list.last(), QStringLiteral("/d1"));
    list = rememberDestination(list, QStringLiteral("/d5"));
    EXPECT_EQ(list.size(), 10);
    EXPECT_EQ(list.first(), QStringLiteral("/d5"));
    EXPECT_EQ(list.count(QStringLiteral("/d5")), 1);
    EXPECT_EQ(list[1], QStringLiteral("/d10"));
}

TEST(MoveIntoFolder, KeepsTheNameAndNumbersOnlyAClash)
{
    QTemporaryDir dir;
    const QString to = dir.filePath(QStringLiteral("to"));
    QDir().mkpath(to);
    test::writeFile(to + QStringLiteral("/IMG_0001.jpg"), "old");
    test::writeFile(to + QStringLiteral("/x.tar.gz"), "old");
    const QString photo = test::writeFile(dir.filePath(QStringLiteral("IMG_0001.JPG")), "new");
    const QString archive = test::writeFile(dir.filePath(QStringLiteral("x.tar.gz")), "tar");
    const QString plain = test::writeFile(dir.filePath(QStringLiteral("Notes.MD")), "md");
    const QString shouted = test::writeFile(dir.filePath(QStringLiteral("Backup.TAR.GZ")), "tgz");
    const QString bare = test::writeFile(dir.filePath(QStringLiteral("README")), "r");
    const QString backup = dir.filePath(QStringLiteral("Backup.OLD"));
    QDir().mkpath(backup);

    // The base name keeps its case; the extension arrives in lower case, and a name taken in
    // that spelling is numbered.
    EXPECT_EQ(moveIntoFolder(QUrl::fromLocalFile(photo), to)->toLocalFile(), to + QStringLiteral("/IMG_0001 2.jpg"));
    EXPECT_EQ(moveIntoFolder(QUrl::fromLocalFile(archive), to)->toLocalFile(), to + QStringLiteral("/x 2.tar.gz"));
    // Backup.TAR.GZ lowers both parts of its extension. README has no extension. The folder
    // Backup.OLD keeps its name exactly.
    EXPECT_EQ(moveIntoFolder(QUrl::fromLocalFile(plain), to)->toLocalFile(), to + QStringLiteral("/Notes.md"));
    EXPECT_EQ(moveIntoFolder(QUrl::fromLocalFile(shouted), to)->toLocalFile(), to + QStringLiteral("/Backup.tar.gz"));
    EXPECT_EQ(moveIntoFolder(QUrl::fromLocalFile(bare), to)->toLocalFile(), to + QStringLiteral("/README"));
    EXPECT_EQ(moveIntoFolder(QUrl::fromLocalFile(backup), to)->toLocalFile(), to + QStringLiteral("/Backup.OLD"));
    EXPECT_EQ(test::readFile(to + QStringLiteral("/IMG_0001.jpg")), "old");
    EXPECT_EQ(test::readFile(to + QStringLiteral("/IMG_0001 2.jpg")), "new");
    EXPECT_FALSE(QFile::exists(photo));

    // Already there: nothing happens, the name stays as it is.
    const QString there = test::writeFile(to + QStringLiteral("/Draft.TXT"), "d");
    // Returns an empty optional when the item already lies in the destination.
    EXPECT_FALSE(moveIntoFolder(QUrl::fromLocalFile(there), to + QStringLiteral("/")));
    EXPECT_TRUE(QFile::exists(there));
}

// A folder moved into itself or into its own subfolder throws and leaves the tree as it was. A
// missing item throws too.
TEST(MoveIntoFolder, RefusesAFolderIntoItselfAndAMissingItem)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("top"));
    QDir().mkpath(folder + QStringLiteral("/inner"));
    EXPECT_ANY_THROW(moveIntoFolder(QUrl::fromLocalFile(folder), folder + QStringLiteral("/inner")));
    EXPECT_ANY_THROW(moveIntoFolder(QUrl::fromLocalFile(folder), folder));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/inner")).isDir());
    EXPECT_ANY_THROW(moveIntoFolder(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone"))), folder));
    // A sibling whose name starts like the folder is not inside it.
    QDir().mkpath(folder + QStringLiteral("-2"));
    EXPECT_TRUE(moveIntoFolder(QUrl::fromLocalFile(folder), folder + QStringLiteral("-2")));
}

TEST(MoveIntoFolder, AcrossFilesystemsKeepsDatesModesLinksAndEmptyFolders)
{
    QTemporaryDir disk;
    QTemporaryDir memory(QStringLiteral("/dev/shm/qv-move-XXXXXX"));
    const test::RemoveAtExit cleanDisk(disk.path()), cleanMemory(memory.path());
    // The test only means something when the two temporaries lie on different devices.
    if (!memory.isValid() || deviceOf(memory.path()) == deviceOf(disk.path()))
        GTEST_SKIP() << "no second filesystem";
    const QString project = makeProject(disk.path());
    // Snapshot of the whole tree, compared after the move.
    const QMap<QByteArray, QByteArray> before = test::treeDescription(project);

    const std::optional<QUrl> placed = moveIntoFolder(QUrl::fromLocalFile(project), memory.path());
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->toLocalFile(), memory.path() + QStringLiteral("/Project"));
    EXPECT_EQ(test::treeDescription(placed->toLocalFile()), before);
    EXPECT_FALSE(QFileInfo::exists(project));
    // The destination holds only the project.
    EXPECT_EQ(test::folderEntries(memory.path()), QStringList{QStringLiteral("Project")});

    // A single file keeps its date too.
    const QString note = test::writeFile(disk.filePath(QStringLiteral("note.txt")), "n");
    setModified(note, 1200000000);
    const std::optional<QUrl> movedNote = moveIntoFolder(QUrl::fromLocalFile(note), memory.path());
    ASSERT_TRUE(movedNote);
    struct stat st {};
    ::stat(QFile::encodeName(movedNote->toLocalFile()).constData(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
}

TEST(MoveIntoFolder, AFailedMoveAcrossFilesystemsLeavesTheOriginalWholeAndNoCopy)
{
    QTemporaryDir disk;
    QTemporaryDir memory(QStringLiteral("/dev/shm/qv-move-XXXXXX"));
    const test::RemoveAtExit cleanDisk(disk.path()), cleanMemory(memory.path());
    if (!memory.isValid() || deviceOf(memory.path()) == deviceOf(disk.path()))
        GTEST_SKIP() << "no second filesystem";
    // A 1 MiB file, far above the 64 KiB size limit set below.
    const QString project = makeProject(disk.path(), 1 << 20);
    const QMap<QByteArray, QByteArray> before = test::treeDescription(project);

    // A file size limit stops the copy partway, as a full disk would.
    struct sigaction ignore {}, saved {};
    // SIGXFSZ is ignored, so exceeding the limit makes a write fail with EFBIG instead of killing
    // the test process.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved);
    rlimit limit {}, savedLimit {};
    ::getrlimit(RLIMIT_FSIZE, &savedLimit);
    limit = savedLimit;
    // Lowers the soft file-size limit to 64 KiB for this process only; it is restored right after
    // the move.
    limit.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const QString failure = failureOf([&] { moveIntoFolder(QUrl::fromLocalFile(project), memory.path()); });
    ::setrlimit(RLIMIT_FSIZE, &savedLimit);
    ::sigaction(SIGXFSZ, &saved, nullptr);
    // The copy fails with EFBIG as a system error, the original is untouched, and nothing is left
    // at the destination.
    EXPECT_EQ(failure, QStringLiteral("errno %1").arg(EFBIG));
    EXPECT_EQ(test::treeDescription(project), before);
    EXPECT_TRUE(test::folderEntries(memory.path()).isEmpty()) << "no copy, whole or part, is left";

    // A disk mounted inside the folder would stop its removal after the copy: refused first.
    const QByteArray mountPoint = QFile::encodeName(project + QStringLiteral("/build"));
    // A read-only 64 KiB tmpfs is mounted on the project's build folder.
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
        GTEST_SKIP() << "mounting needs root";
    {
        // Lazy unmount on leaving the block, even when an expectation fails.
        const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
        EXPECT_EQ(failureOf([&] { moveIntoFolder(QUrl::fromLocalFile(project), memory.path()); }),
                  QStringLiteral("A disk is mounted inside “Project”"));
    }
    EXPECT_EQ(test::treeDescription(project), before);
    EXPECT_TRUE(test::folderEntries(memory.path()).isEmpty());

    // A truly full disk.
    test::SmallDisk small(256 * 1024);
    ASSERT_TRUE(small.isMounted());
    EXPECT_EQ(failureOf([&] { moveIntoFolder(QUrl::fromLocalFile(project), small.path()); }),
              QStringLiteral("errno %1").arg(ENOSPC));
    EXPECT_EQ(test::treeDescription(project), before);
    EXPECT_TRUE(test::folderEntries(small.path()).isEmpty());
}

TEST(TerminalFolders, EachFolderOnceTheFirstFive)
{
    QTemporaryDir dir;
    QStringList folders;
    for (int i = 0; i < 7; ++i) {
        folders.append(dir.filePath(QStringLiteral("d%1").arg(i)));
        QDir().mkpath(folders.last());
    }
    const QString file = test::writeFile(folders[0] + QStringLiteral("/a.txt"));
    // A folder named Doc.rtfd serves as a document bundle.
    QDir().mkpath(folders[1] + QStringLiteral("/Doc.rtfd"));
    const FileProbe& probe = FileProbe::system();

    // Seven folders give the first five.
    EXPECT_EQ(terminalFolders(files(folders), probe), folders.mid(0, 5));
    // A file maps to its parent folder, and the duplicate is dropped.
    EXPECT_EQ(terminalFolders(files({file, folders[0]}), probe), QStringList({folders[0]}));
    // A document bundle opens where it lies; so does an item that is gone.
    EXPECT_EQ(terminalFolders(files({folders[1] + QStringLiteral("/Doc.rtfd"),
                                     folders[2] + QStringLiteral("/missing")}),
                              probe),
              QStringList({folders[1], folders[2]}));
}

TEST(TerminalCommand, ChosenProgramOrDesktopEntryElseTheUsualOnes)
{
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath(QStringLiteral("settings.json")));
    QStringList asked;
    QString present = QStringLiteral("konsole");
    // Records every name asked for and finds only the one held in present.
    const auto find = [&](const QString& name) {
        asked.append(name);
        return name == present ? QStringLiteral("/usr/bin/") + name : QString();
    };
    // Without a chosen terminal, the usual names are tried in order; the first three asked are
    // x-terminal-emulator, gnome-terminal and konsole.
    ASSERT_TRUE(terminalCommand(settings, find));
    EXPECT_EQ(terminalCommand(settings, find)->program, QStringLiteral("/usr/bin/konsole"));
    EXPECT_EQ(asked.mid(0, 3), QStringList({"x-terminal-emulator", "gnome-terminal", "konsole"}));
    present.clear();
    // When nothing is found, the result is empty.
    EXPECT_FALSE(terminalCommand(settings, find));

    // An executable script set as the terminal is used directly as the program.
    const QString script = test::writeFile(dir.filePath(QStringLiteral("term.sh")), "#!/bin/sh\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner);
    settings.setValue(QStringLiteral("quorvenda.actions.terminalApp"), script);
    EXPECT_EQ(terminalCommand(settings, find)->program, script);

    // A desktop entry: only Exec in the [Desktop Entry] group counts, not the earlier action
    // group. The quoted program path keeps its space, the escaped quotes in the title come out as
    // plain quotes, %% becomes %, and %U is dropped.
    const QString entry = test::writeFile(dir.filePath(QStringLiteral("t.desktop")),
                                          "[Desktop Action New]\nExec=wrong\n[Desktop Entry]\nName=T\n"
                                          "Exec=\"/opt/my term/run\" --title \"A \\\\\"b\\\\\"\" 100%% %U\n");
    settings.setValue(QStringLiteral("quorvenda.actions.terminalApp"), entry);
    const auto command = terminalCommand(settings, find);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, QStringLiteral("/opt/my term/run"));
    EXPECT_EQ(command->arguments, QStringList({"--title", "A \"b\"", "100%"}));

    // A chosen terminal that is gone falls back to the usual ones.
    settings.setValue(QStringLiteral("quorvenda.actions.terminalApp"), dir.filePath(QStringLiteral("gone")));
    present = QStringLiteral("xterm");
    EXPECT_EQ(terminalCommand(settings, find)->program, QStringLiteral("/usr/bin/xterm"));
}

// Each line is an id, then a name after the first space. Blank lines are skipped, and a lone word
// serves as both id and name.
TEST(DeviceList, IdThenNameOnEachLine)
{
    EXPECT_EQ(parseDeviceList(QStringLiteral("abc123 Phone\n\nff00 Jo's Tablet 2\nlonely\n")),
              QList<Device>({{"abc123", "Phone"}, {"ff00", "Jo's Tablet 2"}, {"lonely", "lonely"}}));
    // Empty output gives no devices.
    EXPECT_TRUE(parseDeviceList(QString()).isEmpty());
    // 1000 lines give 64 entries, so the list is capped there.
    EXPECT_EQ(parseDeviceList(QStringLiteral("x y\n").repeated(1000)).size(), 64);
}
