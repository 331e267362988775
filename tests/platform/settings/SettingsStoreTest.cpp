/*
 * Tests SettingsStore, which reads settings from a JSON file and answers typed reads from stored
 * values first and registered defaults second, coercing between numbers, text and Booleans. Writes
 * are kept in memory and saved later, by a timer, by a saving thread after saveSoon, by flush or
 * when the store is destroyed; a save merges onto what the file holds, so several stores on one
 * file share their changes. The tests also cover damaged files kept aside, full and read-only
 * disks, and a lock held elsewhere. The helpers read the file back as JSON, plant raw bytes,
 * collect changed signals and look for warnings in captured logs.
 */
#include "model/settings/SettingsKeys.h"
#include "model/settings/SettingsReaders.h"
#include "model/settings/Shortcut.h"
#include "platform/settings/SettingsStore.h"
#include "support/LogCapture.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

using namespace qv;

namespace {

// An unreadable file and text that is not a JSON object both give an empty object, so a comparison
// with the expected object fails instead of crashing.
QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The bytes are written as they are, with no JSON check, which is how damaged files are planted;
// the file is closed when it goes out of scope here, before any store reads it. The ASSERT only
// leaves this helper, not the calling test.
void writeText(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The keys of the changed signals a store sends while it lives.
QStringList& recordChanges(SettingsStore& store)
{
    // The list lives on the heap because the returned reference must outlast this function; it is
    // freed when the store is destroyed, so the reference must not be used after that.
    auto* keys = new QStringList;
    // The store is the context object, so the connection goes with it and the lambda never appends
    // to a freed list.
    QObject::connect(&store, &SettingsStore::changed, &store,
                     [keys](const QString& key) { keys->append(key); });
    QObject::connect(&store, &QObject::destroyed, [keys] { delete keys; });
    return *keys;
}

bool warned(const test::LogCapture& log, const QString& part)
{
    // Only warnings count: a message containing the same words at another level does not.
    for (const test::LogCapture::Line& line : log.lines()) {
        if (line.type == QtWarningMsg && line.message.contains(part))
            return true;
    }
    return false;
}

// What a busy user's file may hold: some 300 KB of recent results.
QStringList manyRecentResults()
{
    // Each path is 61 characters, so 4500 of them, with quotes, commas and layout, come to a file
    // of roughly 300 KB, above the 280 KB that the full-disk test asserts.
    QStringList paths;
    // The number is padded to five digits with zeros (7 becomes "00007"), so every path has the
    // same length and all are distinct.
    for (int i = 0; i < 4500; ++i)
        paths.append(QStringLiteral("/home/someone/Pictures/2024 holiday/IMG_%1 (converted).jpg")
                         .arg(i, 5, 10, QLatin1Char('0')));
    return paths;
}

QStringList filesIn(const QString& folder)
{
    // Hidden entries are listed so that a leftover dot-named temporary file would show; sorting by
    // name keeps the comparison stable.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

TEST(SettingsStore, LayersAndTypedReads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config/quorvenda/settings.json"));
    SettingsStore store(path);
    store.registerDefaults({{QStringLiteral("a.flag"), true},
                            {QStringLiteral("a.count"), 7},
                            {QStringLiteral("a.name"), QStringLiteral("shift")}});

    EXPECT_TRUE(store.boolValue(QStringLiteral("a.flag")));
    EXPECT_EQ(store.intValue(QStringLiteral("a.count")), 7);
    EXPECT_EQ(store.stringValue(QStringLiteral("a.name")), QStringLiteral("shift"));
    // A registered default does not count as a stored value.
    EXPECT_FALSE(store.hasStoredValue(QStringLiteral("a.flag")));

    // Neither stored nor registered: the empty value of each type.
    EXPECT_FALSE(store.boolValue(QStringLiteral("none")));
    EXPECT_EQ(store.intValue(QStringLiteral("none")), 0);
    EXPECT_EQ(store.doubleValue(QStringLiteral("none")), 0.0);
    // The string, data and dictionary reads return something that tests false when there is no
    // value, while the Boolean and number reads fall back to false and zero.
    EXPECT_FALSE(store.stringValue(QStringLiteral("none")));
    EXPECT_FALSE(store.dataValue(QStringLiteral("none")));
    EXPECT_FALSE(store.dictionaryValue(QStringLiteral("none")));

    // A stored value hides the registered one until it is removed.
    store.setValue(QStringLiteral("a.count"), 3);
    EXPECT_EQ(store.intValue(QStringLiteral("a.count")), 3);
    store.remove(QStringLiteral("a.count"));
    EXPECT_EQ(store.intValue(QStringLiteral("a.count")), 7);

    // Coercions between numbers, text and Booleans.
    store.setValue(QStringLiteral("b.text"), QStringLiteral(" 12.75 "));
    // The text is trimmed before it is read as a number, and the conversion truncates: 12.75 gives
    // 12, not 13.
    EXPECT_EQ(store.intValue(QStringLiteral("b.text")), 12);
    EXPECT_DOUBLE_EQ(store.doubleValue(QStringLiteral("b.text")), 12.75);
    EXPECT_TRUE(store.boolValue(QStringLiteral("b.text")));
    store.setValue(QStringLiteral("b.yes"), QStringLiteral("YES"));
    EXPECT_TRUE(store.boolValue(QStringLiteral("b.yes")));
    store.setValue(QStringLiteral("b.word"), QStringLiteral("hello"));
    EXPECT_FALSE(store.boolValue(QStringLiteral("b.word")));
    EXPECT_EQ(store.intValue(QStringLiteral("b.word")), 0);
    store.setValue(QStringLiteral("b.double"), 0.85);
    EXPECT_EQ(store.stringValue(QStringLiteral("b.double")), QStringLiteral("0.85"));
    // Truncation again: 0.85 gives 0.
    EXPECT_EQ(store.intValue(QStringLiteral("b.double")), 0);
    store.setValue(QStringLiteral("b.huge"), 1e30);
    // A double too large for an int is clamped to the int maximum rather than overflowing.
    EXPECT_EQ(store.intValue(QStringLiteral("b.huge")), std::numeric_limits<int>::max());
    store.setValue(QStringLiteral("b.bool"), true);
    EXPECT_EQ(store.intValue(QStringLiteral("b.bool")), 1);
    // Text is neither a dictionary nor data, whatever it looks like.
    EXPECT_FALSE(store.dictionaryValue(QStringLiteral("b.text")));
    EXPECT_FALSE(store.dataValue(QStringLiteral("b.text")));

    // Keys from both layers, each once, sorted by name; a.count is back to its registered value
    // after the removal above.
    EXPECT_EQ(store.allKeys(),
              (QStringList{QStringLiteral("a.count"), QStringLiteral("a.flag"),
                           QStringLiteral("a.name"), QStringLiteral("b.bool"),
                           QStringLiteral("b.double"), QStringLiteral("b.huge"),
                           QStringLiteral("b.text"), QStringLiteral("b.word"),
                           QStringLiteral("b.yes")}));
}

TEST(SettingsStore, FileHoldsOnlyStoredValuesAndRoundTrips)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvenda/settings.json"));
    // The length is given explicitly so that the leading zero byte and what follows are kept;
    // built from a plain C string, the array would end at that byte.
    const QByteArray data("\x00\x01\xFF" "binary", 9);
    {
        SettingsStore store(path);
        store.registerDefaults({{QStringLiteral("k.registered"), 1}});
        // Neither registering defaults nor reading creates the file; only stored values are
        // written.
        EXPECT_FALSE(QFile::exists(path)) << "registering or reading must not write";

        store.setValue(QStringLiteral("k.bool"), true);
        store.setValue(QStringLiteral("k.int"), 42);
        store.setValue(QStringLiteral("k.double"), 0.5);
        store.setValue(QStringLiteral("k.text"), QStringLiteral("Grüße"));
        store.setValue(QStringLiteral("k.list"), QStringList{QStringLiteral("x"), QStringLiteral("y")});
        store.setValue(QStringLiteral("k.dict"),
                       QVariantMap{{QStringLiteral("compress"), QStringLiteral("small")},
                                   {QStringLiteral("blob"), QByteArray("ab")}});
        store.setData(QStringLiteral("k.data"), data);
        // flush saves at once and reports whether the save succeeded.
        ASSERT_TRUE(store.flush());
    }
    const QJsonObject json = readJson(path);
    EXPECT_FALSE(json.contains(QStringLiteral("k.registered")));
    // Binary data is stored as an object whose only key, "$data", holds the bytes in base64.
    EXPECT_EQ(json.value(QStringLiteral("k.data")).toObject(),
              (QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(data.toBase64())}}));

    SettingsStore again(path);
    EXPECT_TRUE(again.boolValue(QStringLiteral("k.bool")));
    EXPECT_EQ(again.intValue(QStringLiteral("k.int")), 42);
    EXPECT_DOUBLE_EQ(again.doubleValue(QStringLiteral("k.double")), 0.5);
    EXPECT_EQ(again.stringValue(QStringLiteral("k.text")), QStringLiteral("Grüße"));
    EXPECT_EQ(again.stringListValue(QStringLiteral("k.list")),
              (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_EQ(again.dataValue(QStringLiteral("k.data")), data);
    const auto dict = again.dictionaryValue(QStringLiteral("k.dict"));
    ASSERT_TRUE(dict);
    // Bytes inside a dictionary come back as bytes too.
    EXPECT_EQ(dict->value(QStringLiteral("blob")).toByteArray(), QByteArray("ab"));
    EXPECT_FALSE(again.hasStoredValue(QStringLiteral("k.registered")));
}

TEST(SettingsStore, WritesAreDebouncedAndSignalled)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    SettingsStore store(path);
    const QStringList& changes = recordChanges(store);
    store.setValue(QStringLiteral("k"), 1);
    // Setting a key to the value it already has sends no signal, and neither does removing a key
    // that is not there.
    store.setValue(QStringLiteral("k"), 1); // unchanged: no second signal
    store.remove(QStringLiteral("missing"));
    EXPECT_EQ(changes, QStringList{QStringLiteral("k")});
    // Nothing is written at the moment of the change; saving is left to the timer.
    EXPECT_FALSE(QFile::exists(path));
    // Saved by the timer without an explicit flush (generous bound).
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path); }, 5000));
    EXPECT_EQ(readJson(path).value(QStringLiteral("k")).toInt(), 1);
}

TEST(SettingsStore, SaveSoonWritesWithoutWaitingForTheTimer)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    SettingsStore store(path);
    store.setValue(QStringLiteral("k"), 1);
    store.saveSoon();
    // No event is processed here, so the save timer cannot fire: only the saving thread writes.
    for (int i = 0; i < 500 && !QFile::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(readJson(path).value(QStringLiteral("k")).toInt(), 1);
    // A flush after it finds nothing left and waits for nothing that failed.
    EXPECT_TRUE(store.flush());
}

TEST(SettingsStore, LastWritesGoWithTheStore)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    {
        SettingsStore store(path);
        store.setValue(QStringLiteral("k"), 1);
        ASSERT_TRUE(test::waitFor([&] { return QFile::exists(path); }));
        // Due for a save in the background when the store goes: saved on the way out.
        store.setValue(QStringLiteral("k"), 2);
        store.setValue(QStringLiteral("j"), 3);
    }
    // The destructor saves both pending changes, the changed k and the new j, into the file
    // already on disk.
    EXPECT_EQ(readJson(path), (QJsonObject{{QStringLiteral("j"), 3}, {QStringLiteral("k"), 2}}));
}

TEST(SettingsStore, TwoStoresOnOneFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    SettingsStore first(path);
    SettingsStore second(path);

    first.setValue(QStringLiteral("from.first"), QStringLiteral("one"));
    second.setValue(QStringLiteral("from.second"), QStringLiteral("two"));
    ASSERT_TRUE(first.flush());
    // The second save reads the file first and merges its own change onto it, so the first store's
    // key survives.
    ASSERT_TRUE(second.flush());

    // The second save merged onto the first one's file instead of replacing it.
    const QJsonObject json = readJson(path);
    EXPECT_EQ(json.value(QStringLiteral("from.first")).toString(), QStringLiteral("one"));
    EXPECT_EQ(json.value(QStringLiteral("from.second")).toString(), QStringLiteral("two"));
    // That merge also brought the first store's value into the second store.
    EXPECT_EQ(second.stringValue(QStringLiteral("from.first")), QStringLiteral("one"));

    const QStringList& changes = recordChanges(first);
    first.reload();
    EXPECT_EQ(first.stringValue(QStringLiteral("from.second")), QStringLiteral("two"));
    // reload signals only the keys whose values differ from what this store held.
    EXPECT_EQ(changes, QStringList{QStringLiteral("from.second")});

    // A removal travels too, and a fresh instance reads the merged result.
    second.remove(QStringLiteral("from.first"));
    ASSERT_TRUE(second.flush());
    SettingsStore third(path);
    EXPECT_FALSE(third.hasStoredValue(QStringLiteral("from.first")));
    EXPECT_EQ(third.stringValue(QStringLiteral("from.second")), QStringLiteral("two"));
    // No lock file is left behind after the saves.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".lock")));
}

TEST(SettingsStore, ASaveOfWhatTheFileSaysAlreadyLeavesItInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    // A save that replaces the file gives it a new inode, while an untouched file keeps its inode,
    // so an unchanged inode shows that nothing was written.
    const auto inode = [&path] {
        struct stat status {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    SettingsStore store(path);
    store.setValue(QStringLiteral("k"), 1);
    ASSERT_TRUE(store.flush());
    const ino_t first = inode();
    ASSERT_NE(first, ino_t(0));

    // The same value again, from this store and from another one on the file.
    store.setValue(QStringLiteral("k"), 1);
    ASSERT_TRUE(store.flush());
    SettingsStore other(path);
    other.setValue(QStringLiteral("k"), 1);
    ASSERT_TRUE(other.flush());
    // Neither store rewrote the file, since its contents already matched.
    EXPECT_EQ(inode(), first);
    {
        // Nor does it wait for the lock of another process's save: it writes nothing.
        QLockFile saving(path + QStringLiteral(".lock"));
        ASSERT_TRUE(saving.tryLock(0));
        store.setValue(QStringLiteral("k"), 1);
        // With the lock held by this test, the flush still succeeds, because comparing with the
        // file shows there is nothing to write.
        EXPECT_TRUE(store.flush());
        EXPECT_EQ(inode(), first);
    }

    // A change is written, and so is a file that holds the same values written otherwise.
    store.setValue(QStringLiteral("k"), 2);
    ASSERT_TRUE(store.flush());
    EXPECT_NE(inode(), first);
    EXPECT_EQ(readJson(path), (QJsonObject{{QStringLiteral("k"), 2}}));
    // The same value as the last save, but in bytes the store did not write itself.
    writeText(path, "{\"k\": 2}");
    const ino_t handWritten = inode();
    store.setValue(QStringLiteral("k"), 2);
    ASSERT_TRUE(store.flush());
    // The file is replaced anyway, so a matching value alone does not prevent a write when the
    // bytes differ.
    EXPECT_NE(inode(), handWritten);
    EXPECT_EQ(readJson(path), (QJsonObject{{QStringLiteral("k"), 2}}));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".lock")));
}

TEST(SettingsStore, DamagedFileReadsEmptyAndIsKeptOnWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    // Truncated JSON that cannot be parsed.
    const QByteArray damaged("{\"quorvenda.sounds\": tru");
    writeText(path, damaged);
    {
        SettingsStore store(path);
        EXPECT_TRUE(store.allKeys().isEmpty());
        store.registerDefaults({{QStringLiteral("quorvenda.sounds"), true}});
        EXPECT_TRUE(store.boolValue(QStringLiteral("quorvenda.sounds")));
        // A reload of the damaged file does not replace it either.
        store.reload();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged) << "a damaged file is not replaced until a write";
    file.close();
    // It was kept aside at once, and the user is told where; a later start finds the same copy.
    EXPECT_EQ(test::readFile(path + QStringLiteral(".damaged")), damaged);
    {
        SettingsStore again(path);
        EXPECT_TRUE(again.startedFromDamagedFile());
        EXPECT_EQ(again.damagedCopyPath(), path + QStringLiteral(".damaged"));
        EXPECT_TRUE(again.damagedFileMessage().contains(path + QStringLiteral(".damaged")));
        // A later start reuses the existing copy rather than making a second, numbered one.
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".damaged-2")));
    }
    ASSERT_TRUE(QFile::remove(path + QStringLiteral(".damaged")));

    // A top-level array is not a settings file either.
    writeText(path, "[1, 2]");
    SettingsStore store(path);
    EXPECT_TRUE(store.allKeys().isEmpty());
    store.setValue(QStringLiteral("k"), 1);
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(readJson(path).value(QStringLiteral("k")).toInt(), 1);
    // A temporary store on the file, which is now valid, reports no damaged-file message.
    EXPECT_TRUE(SettingsStore(path).damagedFileMessage().isEmpty()) << "a sound file says nothing";
    QFile kept(path + QStringLiteral(".damaged"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The array was kept aside as the damaged copy before the file was replaced with the new
    // settings.
    EXPECT_EQ(kept.readAll(), QByteArray("[1, 2]"));

    // A value that only looks like data stays a dictionary.
    writeText(path, R"({"k": {"$data": "not base64!"}, "n": null})");
    SettingsStore odd(path);
    EXPECT_FALSE(odd.dataValue(QStringLiteral("k")));
    EXPECT_TRUE(odd.dictionaryValue(QStringLiteral("k")));
    EXPECT_FALSE(odd.hasStoredValue(QStringLiteral("n")));
}

TEST(SettingsStore, UnwritableFileKeepsPendingWrites)
{
    QTemporaryDir dir;
    // The folder the file should live in is a file: nothing can be saved there.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    writeText(blocker, "x");
    // The parent of this path is a regular file, so the settings file can never be created.
    SettingsStore store(blocker + QStringLiteral("/settings.json"));
    store.setValue(QStringLiteral("k"), 5);
    EXPECT_FALSE(store.flush());
    // The value stays in memory after the failed save.
    EXPECT_EQ(store.intValue(QStringLiteral("k")), 5);

    // With an empty path the store keeps its values only in memory, and a flush has nothing to
    // fail at.
    SettingsStore memory{QString()};
    memory.setValue(QStringLiteral("k"), 5);
    EXPECT_TRUE(memory.flush());
    EXPECT_EQ(memory.intValue(QStringLiteral("k")), 5);
}

TEST(SettingsStore, DefaultFileFollowsXdgConfigHome)
{
    QTemporaryDir dir;
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    const QString path = SettingsStore::defaultFilePath();
    // The environment is restored before the check, so a failing check does not leave the
    // temporary folder as the config home for later tests; isNull tells a variable that was unset
    // from one set to an empty value.
    if (before.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", before);
    EXPECT_EQ(path, dir.path() + QStringLiteral("/quorvenda/settings.json"));
}

TEST(SettingsStore, FullDiskKeepsTheOldFileByteForByte)
{
    // A 420 KB disk: once the file of about 300 KB is written, there is no room for a second copy
    // beside it, so the save cannot write a new file before replacing the old one.
    test::SmallDisk disk(420 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString path = disk.filePath(QStringLiteral("settings.json"));
    QStringList recent = manyRecentResults();
    {
        SettingsStore store(path);
        store.setValue(QStringLiteral("recent"), recent);
        ASSERT_TRUE(store.flush());
    }
    const QByteArray before = test::readFile(path);
    ASSERT_GT(before.size(), 280 * 1024);
    ASSERT_LT(disk.freeBytes(), before.size()) << "the disk must not hold a second copy";

    test::LogCapture log;
    SettingsStore store(path);
    // A job recording its result: saved by the timer, not by an explicit flush.
    recent.prepend(QStringLiteral("/home/someone/new.png"));
    store.setValue(QStringLiteral("recent"), recent);
    // The timer's save fails and logs a warning, while the file stays exactly as it was.
    ASSERT_TRUE(test::waitFor([&] { return warned(log, QStringLiteral("Settings not saved")); }));
    EXPECT_EQ(test::readFile(path), before);
    EXPECT_EQ(store.stringListValue(QStringLiteral("recent")), recent) << "kept in memory";

    // An explicit save reports the failure too, and leaves nothing half written behind.
    EXPECT_FALSE(store.flush());
    EXPECT_EQ(test::readFile(path), before);
    // The failed save left no temporary file on the disk.
    EXPECT_EQ(filesIn(disk.path()), QStringList{QStringLiteral("settings.json")});

    // With room again, the next change saves everything still pending.
    ASSERT_TRUE(disk.resize(2 * 1024 * 1024));
    store.setValue(QStringLiteral("other"), 1);
    ASSERT_TRUE(store.flush());
    SettingsStore again(path);
    // The recent list that failed to save earlier is written along with the newer key, so pending
    // changes are kept across failures.
    EXPECT_EQ(again.stringListValue(QStringLiteral("recent")), recent);
    EXPECT_EQ(again.intValue(QStringLiteral("other")), 1);
}

TEST(SettingsStore, DamagedFileThatCannotBeKeptIsNotReplaced)
{
    test::SmallDisk disk(320 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString path = disk.filePath(QStringLiteral("settings.json"));
    // Too big to copy aside on this disk, while the new file would fit.
    const QByteArray damaged = "{\"notes\": \"" + QByteArray(200 * 1024, 'n');
    test::writeFile(path, damaged);
    ASSERT_LT(disk.freeBytes(), damaged.size());

    test::LogCapture log;
    SettingsStore store(path);
    store.setValue(QStringLiteral("k"), 1);
    EXPECT_FALSE(store.flush());
    // Since the damaged file cannot be copied aside first, it is left in place rather than
    // overwritten.
    EXPECT_EQ(test::readFile(path), damaged);
    EXPECT_EQ(filesIn(disk.path()), QStringList{QStringLiteral("settings.json")});
    EXPECT_TRUE(warned(log, QStringLiteral("cannot be kept aside")));
    EXPECT_TRUE(store.startedFromDamagedFile());
    // No copy exists, so there is no copy path to report.
    EXPECT_TRUE(store.damagedCopyPath().isEmpty());
    EXPECT_TRUE(store.damagedFileMessage().contains(QStringLiteral("could not be kept aside")));
    EXPECT_EQ(store.intValue(QStringLiteral("k")), 1);

    ASSERT_TRUE(disk.resize(2 * 1024 * 1024));
    ASSERT_TRUE(store.flush());
    // Once there is room, the same flush first keeps the damaged copy and then writes the new
    // file.
    EXPECT_EQ(test::readFile(path + QStringLiteral(".damaged")), damaged);
    EXPECT_EQ(readJson(path).value(QStringLiteral("k")).toInt(), 1);
}

TEST(SettingsStore, LockHeldElsewhereIsRetriedAndToldFromNoPermission)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    {
        // Another process saving: this store waits for it on its own, without a new change.
        QLockFile other(path + QStringLiteral(".lock"));
        // tryLock with a timeout of 0 takes the lock without waiting; the store sees the lock as
        // held by another process.
        ASSERT_TRUE(other.tryLock(0));
        test::LogCapture log;
        SettingsStore store(path);
        store.setValue(QStringLiteral("k"), 1);
        // The store keeps retrying on its own, warning each time, and writes nothing meanwhile.
        ASSERT_TRUE(test::waitFor(
            [&] { return warned(log, QStringLiteral("locked by another process")); }));
        EXPECT_FALSE(QFile::exists(path));
        // A write made meanwhile is newer than the one that waits.
        store.setValue(QStringLiteral("k"), 2);
        store.setValue(QStringLiteral("j"), 3);
        other.unlock();
        ASSERT_TRUE(test::waitFor([&] { return QFile::exists(path); }));
        // The save that finally goes through carries the changes made while it waited, not only
        // the one that started it.
        EXPECT_EQ(readJson(path),
                  (QJsonObject{{QStringLiteral("j"), 3}, {QStringLiteral("k"), 2}}));
        EXPECT_FALSE(warned(log, QStringLiteral("permission")));
    }

    test::SmallDisk disk(1024 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString readOnlyPath = disk.filePath(QStringLiteral("settings.json"));
    test::writeFile(readOnlyPath, R"({"k": 1})");
    // On a read-only mount the failure is reported as missing permission and not as a lock held
    // elsewhere.
    ASSERT_TRUE(disk.setReadOnly(true));
    test::LogCapture log;
    SettingsStore store(readOnlyPath);
    store.setValue(QStringLiteral("k"), 2);
    EXPECT_FALSE(store.flush());
    EXPECT_TRUE(warned(log, QStringLiteral("no permission")));
    EXPECT_FALSE(warned(log, QStringLiteral("locked by another process")));
    EXPECT_EQ(test::readFile(readOnlyPath), QByteArray(R"({"k": 1})"));
    // The value is still kept in memory after the save was refused.
    EXPECT_EQ(store.intValue(QStringLiteral("k")), 2);
}

TEST(SettingsStore, AFileFromAnEarlierVersionStillReads)
{
    // Keys, stored field names and ids keep the words the first versions wrote.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    writeText(path, R"({
  "quorvenda.finderHotkey" : {"$data":"eyJjYXJib25Nb2RpZmllcnMiOjQzNTIsImtleUNvZGUiOjB9"},
  "quorvenda.wheel.actions.image" : ["action.quicklook", "action.airdrop", "action.copy"],
  "quorvenda.quality.jpeg" : 0.7
}
)");
    SettingsStore store(path);
    // The shortcut is decoded from the data value stored under its key.
    EXPECT_EQ(storedShortcut(store), (Shortcut{0, Shortcut::controlKey | Shortcut::superKey}));
    EXPECT_EQ(store.stringListValue(wheelOrderKey(WheelKind::actions, FileCategory::image)),
              (QStringList{"action.quicklook", "action.airdrop", "action.copy"}));
    EXPECT_DOUBLE_EQ(store.doubleValue(SettingsKey::jpegQuality), 0.7);

    // A new shortcut is written in the same form, for earlier versions to read.
    store.setData(SettingsKey::convertHotkey, encodeShortcut(Shortcut{49, Shortcut::altKey}));
    ASSERT_TRUE(store.flush());
    const QJsonObject hotkey = readJson(path).value(QStringLiteral("quorvenda.finderHotkey")).toObject();
    const QByteArray saved = QByteArray::fromBase64(hotkey.value(QStringLiteral("$data")).toString().toLatin1());
    // The shortcut is saved as JSON bytes: key code 49 and, for altKey, a modifier field of 2048.
    EXPECT_EQ(saved, QByteArray(R"({"carbonModifiers":2048,"keyCode":49})"));
}
