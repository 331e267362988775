/*
 * Checks the driver's "action" subcommand end to end under an X server, including copying to the
 * clipboard, copying shell-quoted paths, moving, opening terminals, and sending files to devices
 * or mail. Each test builds a scratch folder holding a settings file and a bin folder, and that
 * bin folder is the only thing on the driver's PATH, so the driver finds only the small shell
 * scripts a test writes there. The start helper runs the driver and parses the first JSON line it
 * prints. The run helper also waits for the driver to exit. Tests then check the toast, menu or
 * chooser in that JSON and the files or logs the fake programs leave behind.
 */
#include "support/RequireX11.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace qv::test;

namespace {

// The driver binary comes from the build directory; every test runs it as a separate process with
// the "action" subcommand.
const QString driver = QStringLiteral(QV_BUILD_DIR "/quorvenda-dev");

QString writeScript(const QString& path, const QByteArray& body)
{
    // The shebang is prepended so the driver can execute the file directly.
    writeFile(path, "#!/bin/sh\n" + body);
    // Owner-only read, write and execute is enough for the driver, which runs as the same user.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Returns the file's UTF-8 lines with empty ones dropped, so a trailing newline adds nothing. An
// unreadable or missing file gives an empty list, which lets the waitFor loops keep polling until
// a fake program has written its log.
QStringList lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class ActionCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests talk to X11 through xclip and the xcb platform, so any other Qt platform skips
        // them.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (DISPLAY)";
        QDir().mkpath(bin());
        // Starting from the system environment keeps DISPLAY. The settings file is redirected so
        // each test can write settings.json before a run and read back what the driver stored
        // after it.
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QUORVENDA_SETTINGS_FILE"), path("settings.json"));
        // Only the programs a test puts there.
        env.insert(QStringLiteral("PATH"), bin());
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString bin() const { return dir.filePath(QStringLiteral("bin")); }

    // Starts the driver; the JSON line once it is printed. The process runs on for --stay.
    QJsonObject start(QProcess& process, const QStringList& args)
    {
        // Each call gets the fixture's env, so whatever PATH and settings the test has set up at
        // this point are the ones the driver sees.
        process.setProcessEnvironment(env);
        process.start(driver, QStringList{QStringLiteral("action")} + args);
        QByteArray out;
        // Reads until the first newline or until 30 seconds pass with no new output. Anything
        // printed after that first line stays unread.
        while (!out.contains('\n') && process.waitForReadyRead(30000))
            out += process.readAllStandardOutput();
        // Only the first line is parsed. Bad or missing JSON gives an empty object, which the
        // expectation reports together with the driver's stdout and stderr.
        const QJsonObject json = QJsonDocument::fromJson(out.left(out.indexOf('\n'))).object();
        EXPECT_FALSE(json.isEmpty()) << out.constData() << process.readAllStandardError().constData();
        return json;
    }

    QJsonObject run(const QStringList& args)
    {
        QProcess process;
        const QJsonObject json = start(process, args);
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0);
        return json;
    }

    static QByteArray clipboard(const char* type)
    {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", type});
        xclip.waitForFinished(10000);
        return xclip.readAllStandardOutput();
    }

    // Searches the test process's PATH, the same one clipboard() uses.
    static bool haveXclip() { return !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty(); }

    // A fresh temporary folder for each test, removed when the fixture is destroyed; it holds bin,
    // settings.json and every test file.
    QTemporaryDir dir;
    QProcessEnvironment env;
};

QString toast(const QJsonObject& json)
{
    // Gives an empty string when the JSON has no toast or a null one.
    return json.value(QStringLiteral("toast")).toString();
}

} // namespace

TEST_F(ActionCommand, CopyPutsTheFilesOnTheClipboard)
{
    if (!haveXclip())
        GTEST_SKIP() << "needs xclip";
    const QString a = writeFile(path("a.txt"));
    QProcess process;
    // Under X11 the clipboard's owner must keep running to hand out its data, so --stay keeps the
    // driver alive while xclip reads both formats. The driver is killed afterwards.
    const QJsonObject json = start(process, {"action.copy", "--stay", "10", a});
    EXPECT_EQ(toast(json), QStringLiteral("Copied a.txt — paste it in your file manager"));
    EXPECT_TRUE(json.value(QStringLiteral("menu")).isNull());
    EXPECT_TRUE(json.value(QStringLiteral("chooser")).isNull());
    const QByteArray uri = QUrl::fromLocalFile(a).toEncoded();
    EXPECT_EQ(clipboard("text/uri-list").trimmed(), uri);
    // The GNOME format is the word "copy" on its own line followed by the URI.
    EXPECT_EQ(clipboard("x-special/gnome-copied-files"), "copy\n" + uri);
    process.kill();
    process.waitForFinished();

    // The missing path "gone" still counts, so the toast says three items.
    EXPECT_EQ(toast(run({"action.copy", a, writeFile(path("b")), path("gone")})), QStringLiteral("Copied 3 items"));
}

TEST_F(ActionCommand, CopyPathWithAltQuotesForTheShell)
{
    if (!haveXclip())
        GTEST_SKIP() << "needs xclip";
    const QStringList names{"a b.txt", "it's.txt", "café.txt"};
    QStringList files;
    for (const QString& name : names)
        files.append(writeFile(path(name)));
    QProcess process;
    const QJsonObject json = start(process, QStringList{"action.copypath", "--alt", "--stay", "10"} + files);
    EXPECT_EQ(toast(json), QStringLiteral("Copied escaped 3 paths"));
    // One path per line. Paths with a space or an apostrophe are wrapped in single quotes, and the
    // apostrophe becomes '\''. The café path, with no such characters, is left bare.
    const QString expected = QLatin1Char('\'') + path("a b.txt") + QStringLiteral("'\n'") + dir.path()
        + QStringLiteral("/it'\\''s.txt'\n") + path("café.txt");
    EXPECT_EQ(QString::fromUtf8(clipboard("UTF8_STRING")), expected);
    process.kill();
    process.waitForFinished();

    // Without --alt the toast has no "escaped" and counts two paths.
    EXPECT_EQ(toast(run({"action.copypath", files[0], files[1]})), QStringLiteral("Copied 2 paths"));
}

TEST_F(ActionCommand, MoveAsksThenOffersTheRememberedFolders)
{
    const QString to = path("to");
    writeFile(to + QStringLiteral("/IMG_0001.jpg"), "old");
    const QString photo = writeFile(path("from/IMG_0001.JPG"), "new");

    // Without a destination the driver asks through a chooser opened at the file's folder, and the
    // file stays where it is.
    QJsonObject json = run({"action.move", photo});
    EXPECT_TRUE(json.value(QStringLiteral("toast")).isNull());
    EXPECT_EQ(json.value(QStringLiteral("chooser")).toObject(),
              QJsonObject({{"message", "Move “IMG_0001.JPG” to:"}, {"folder", path("from")}}));
    EXPECT_TRUE(QFile::exists(photo));

    json = run({"action.move", "--folder", to, photo});
    // The toast names only the destination folder's last part, "to".
    EXPECT_EQ(toast(json), QStringLiteral("Moved 1 item to to"));
    // The extension arrives in lower case, and the name taken is numbered.
    EXPECT_EQ(readFile(to + QStringLiteral("/IMG_0001 2.jpg")), "new");
    EXPECT_EQ(readFile(to + QStringLiteral("/IMG_0001.jpg")), "old");

    // Ten remembered folders, one of them gone: the first eight that exist.
    QJsonArray stored;
    QJsonArray expectedMenu{QStringLiteral("Move “a.txt” to")};
    // f1 is listed but never created. The menu expected is the title, then f0 and f2 through f8
    // (eight folders, capped once the array reaches nine), then a separator and "Choose Folder…".
    for (int i = 0; i < 10; ++i) {
        const QString folder = path(QStringLiteral("f%1").arg(i));
        if (i != 1)
            QDir().mkpath(folder);
        stored.append(folder);
        if (i != 1 && expectedMenu.size() < 9)
            expectedMenu.append(QStringLiteral("f%1").arg(i));
    }
    expectedMenu.append(QStringLiteral("-"));
    expectedMenu.append(QStringLiteral("Choose Folder…"));
    writeFile(path("settings.json"),
              QJsonDocument(QJsonObject{{"quorvenda.actions.recentMoveDestinations", stored}}).toJson());
    const QString a = writeFile(path("f0/a.txt"));
    // f0 is a.txt's own folder.
    json = run({"action.move", "--pick", "f0", a});
    EXPECT_EQ(json.value(QStringLiteral("menu")).toArray(), expectedMenu);
    // Its own folder: nothing moves and nothing is said, but the folder comes first.
    EXPECT_TRUE(json.value(QStringLiteral("toast")).isNull());
    EXPECT_TRUE(QFile::exists(a));

    json = run({"action.move", "--pick", "f3", a});
    EXPECT_EQ(toast(json), QStringLiteral("Moved 1 item to f3"));
    EXPECT_TRUE(QFile::exists(path("f3/a.txt")));

    // "Choose Folder…" with --folder sends a.txt to f2, while "gone" fails and its reason becomes
    // the toast even though the other file moved.
    json = run({"action.move", "--pick", "Choose Folder…", "--folder", path("f2"), path("f3/a.txt"), path("gone")});
    EXPECT_EQ(toast(json), QStringLiteral("Couldn't move: The file is no longer there"));
    EXPECT_TRUE(QFile::exists(path("f2/a.txt")));
    const QJsonArray recent = QJsonDocument::fromJson(readFile(path("settings.json")))
                                  .object()
                                  .value(QStringLiteral("quorvenda.actions.recentMoveDestinations"))
                                  .toArray();
    // The list stays at ten entries with the newest first: f2, then f3, then f0, which was stored
    // even though nothing moved.
    ASSERT_EQ(recent.size(), 10);
    EXPECT_EQ(recent[0].toString(), path("f2"));
    EXPECT_EQ(recent[1].toString(), path("f3"));
    EXPECT_EQ(recent[2].toString(), path("f0"));
}

TEST_F(ActionCommand, TerminalStartsInEachFolderOnce)
{
    const QString log = path("terminal.log");
    writeScript(bin() + QStringLiteral("/x-terminal-emulator"),
                "pwd >> '" + log.toUtf8() + "'\nprintf '%s\\n' \"$#\" >> '" + log.toUtf8() + ".args'\n");
    QStringList folders;
    for (int i = 0; i < 7; ++i) {
        folders.append(path(QStringLiteral("d %1").arg(i)));
        QDir().mkpath(folders.last());
    }
    EXPECT_TRUE(run(QStringList{"action.terminal"} + folders).value(QStringLiteral("toast")).isNull());
    // Seven folders are given but only five terminals are awaited.
    ASSERT_TRUE(waitFor([&] { return lines(log).size() >= 5; }));
    // The first five, each once; the terminals start side by side and write in any order.
    QStringList started = lines(log);
    // Sorting is needed because the terminals write in any order. The names "d 0" to "d 4" share a
    // prefix, so the sorted list matches the order they were created in.
    started.sort();
    EXPECT_EQ(started, folders.mid(0, 5));
    // Each terminal gets no arguments; the folder reaches it only as the working folder.
    EXPECT_EQ(lines(log + QStringLiteral(".args")), QStringList(5, QStringLiteral("0")));

    QFile::remove(log);
    // A file and its own folder lead to a single terminal in that folder.
    run({"action.terminal", writeFile(folders[6] + QStringLiteral("/f.txt")), folders[6]});
    ASSERT_TRUE(waitFor([&] { return !lines(log).isEmpty(); }));
    EXPECT_EQ(lines(log), QStringList({folders[6]}));

    // The chosen terminal before the usual ones.
    const QString chosenLog = path("chosen.log");
    // The name contains a space, so the chosen program must be launched as one path.
    const QString chosen = writeScript(path("my terminal"), "pwd > '" + chosenLog.toUtf8() + "'\n");
    writeFile(path("settings.json"), QJsonDocument(QJsonObject{{"quorvenda.actions.terminalApp", chosen}}).toJson());
    run({"action.terminal", folders[2]});
    ASSERT_TRUE(waitFor([&] { return !lines(chosenLog).isEmpty(); }));
    EXPECT_EQ(lines(chosenLog), QStringList({folders[2]}));

    // A desktop entry whose program is gone: the reason, not a silent nothing.
    const QString entry = writeFile(path("t.desktop"), "[Desktop Entry]\nExec=/nonexistent/term %U\n");
    writeFile(path("settings.json"), QJsonDocument(QJsonObject{{"quorvenda.actions.terminalApp", entry}}).toJson());
    // The toast names the missing program by its last part, "term".
    EXPECT_EQ(toast(run({"action.terminal", folders[0]})), QStringLiteral("Couldn't open the terminal: term was not found"));

    // With settings emptied and the fake terminal removed, nothing on PATH can serve as a
    // terminal.
    writeFile(path("settings.json"), "{}");
    QFile::remove(bin() + QStringLiteral("/x-terminal-emulator"));
    EXPECT_EQ(toast(run({"action.terminal", folders[0]})),
              QStringLiteral("No terminal was found: install one (xterm, for example) or choose yours in Settings, Advanced"));
}

TEST_F(ActionCommand, DevicesAndMailGetEachFileAsOneArgument)
{
    const QString a = writeFile(path("a b.jpg"));
    const QString b = writeFile(path("it's.pdf"));
    // Neither fake program exists yet, so each action reports what to install.
    EXPECT_EQ(toast(run({"action.airdrop", a})), QStringLiteral("Install KDE Connect to send files to a device"));
    EXPECT_EQ(toast(run({"action.share", a})), QStringLiteral("Install xdg-utils or KDE Connect to share files"));

    const QByteArray deviceLog = path("kdeconnect.log").toUtf8();
    // The fake kdeconnect-cli lists one available device and logs each argument of every other
    // call on its own line.
    writeScript(bin() + QStringLiteral("/kdeconnect-cli"),
                "if [ \"$1\" = --list-available ]; then echo 'c0ffee01 Phone'; exit 0; fi\n"
                "printf '%s\\n' \"$@\" >> '" + deviceLog + "'\n");
    const QByteArray mailLog = path("email.log").toUtf8();
    writeScript(bin() + QStringLiteral("/xdg-email"), "printf '%s\\n' \"$@\" >> '" + mailLog + "'\n");

    EXPECT_TRUE(run({"action.airdrop", a, b}).value(QStringLiteral("toast")).isNull());
    // One call per file, each with its own --device and --share pair, so a file name with a space
    // or apostrophe stays a single argument.
    EXPECT_EQ(lines(QString::fromUtf8(deviceLog)),
              QStringList({"--device", "c0ffee01", "--share", a, "--device", "c0ffee01", "--share", b}));

    QJsonObject json = run({"action.share", "--pick", "Email…", "--at", "200,300", a, b});
    // The menu offers Email… and one entry per listed device, named after the device.
    EXPECT_EQ(json.value(QStringLiteral("menu")).toArray(), QJsonArray({"Email…", "Send to Phone"}));
    // The fake xdg-email's log is polled until all four argument lines appear.
    ASSERT_TRUE(waitFor([&] { return lines(QString::fromUtf8(mailLog)).size() >= 4; }));
    EXPECT_EQ(lines(QString::fromUtf8(mailLog)), QStringList({"--attach", a, "--attach", b}));

    QFile::remove(QString::fromUtf8(deviceLog));
    // Picking the device entry sends only b, with the device id from the listing.
    json = run({"action.share", "--pick", "Send to Phone", b});
    EXPECT_EQ(lines(QString::fromUtf8(deviceLog)), QStringList({"--device", "c0ffee01", "--share", b}));
}
