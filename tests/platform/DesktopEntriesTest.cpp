/*
 * Checks the desktop-integration files under data/ and how they install. The helpers read a
 * source-tree file as UTF-8 and pull out the first "key=" value. The tests compare those values
 * with the expected launch command. They run the XDG tools inside XDG folders built in a temporary
 * directory, to confirm the application claims no default. They run the Nautilus script with a
 * recording program on PATH. Last, they install into a temporary prefix and run the installed
 * set-up script twice against prepared user folders. Tests that need missing external tools skip.
 */
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QImage>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

using namespace qv;

namespace {

// Joins relative onto the source root fixed at compile time by plain concatenation, with no
// normalisation.
QString sourceFile(const QString& relative)
{
    return QStringLiteral(QV_SOURCE_DIR "/") + relative;
}

QString readText(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file yields an empty string, so later value checks fail by
    // comparison instead of aborting.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString entryValue(const QString& text, const QString& key)
{
    // Returns the value of the first line beginning "key=", ignoring [group] headers, so a key in
    // a later action group is seen only if no earlier line matched. Example: key "Exec" on line
    // "Exec=quorvenda %F" gives mid(5), "quorvenda %F". Only '\n' splits lines, so a CRLF file
    // would keep a trailing '\r'.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    // An absent key and an empty value both give an empty string.
    return {};
}

} // namespace

TEST(DesktopEntries, TheEntryRunsTheFilesItIsGivenAndContextMenusRunTheSame)
{
    const QString entry = readText(sourceFile(QStringLiteral("data/quorvenda.desktop")));
    // The multiline anchors require the group header to stand alone on its own line, not merely
    // appear inside some value.
    ASSERT_TRUE(entry.contains(QRegularExpression(QStringLiteral("^\\[Desktop Entry\\]$"), QRegularExpression::MultilineOption)));
    EXPECT_EQ(entryValue(entry, QStringLiteral("Exec")), QStringLiteral("quorvenda %F"));
    EXPECT_EQ(entryValue(entry, QStringLiteral("Type")), QStringLiteral("Application"));
    // Listed among all applications, where "Open With" dialogs offer it for any file.
    EXPECT_FALSE(entry.contains(QStringLiteral("NoDisplay=true")));
    // The installed icon (share/icons/hicolor), which menus and Open With show.
    EXPECT_EQ(entryValue(entry, QStringLiteral("Icon")), QStringLiteral("quorvenda"));

    // Every context-menu entry runs the same command with the selected items.
    for (const QString& file : {QStringLiteral("data/file-manager/dolphin/quorvenda-convert.desktop"),
                                QStringLiteral("data/file-manager/nemo/quorvenda.nemo_action")})
        EXPECT_EQ(entryValue(readText(sourceFile(file)), QStringLiteral("Exec")),
                  QStringLiteral("quorvenda %F"))
            << file.toStdString();
    // Thunar's actions are XML, so the command element's text is searched instead of a key=value
    // line.
    EXPECT_TRUE(readText(sourceFile(QStringLiteral("data/file-manager/thunar/quorvenda-uca.xml")))
                    .contains(QStringLiteral("<command>quorvenda %F</command>")));
}

// Installed in the user's own folder, which xdg-mime and GLib read before the system's, beside
// a viewer that handles the same files and whose name sorts after ours: a double-click still
// opens the viewer, and a file nothing else handles gets no default from us either.
TEST(DesktopEntries, QuorvendaNeverBecomesTheDefaultApplication)
{
    // Every one of these tools is launched below, so a missing one skips the test rather than
    // yielding empty output.
    for (const char* tool : {"xdg-mime", "update-desktop-database", "gio"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    QTemporaryDir dir;
    // The last type is left out of the viewer's list below, making it the case that no other entry
    // handles.
    const QStringList types{QStringLiteral("application/pdf"), QStringLiteral("video/mp4"), QStringLiteral("audio/mpeg"),
                            QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("text/plain"),
                            QStringLiteral("application/zip"),
                            QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")};
    const QString user = dir.filePath(QStringLiteral("home/applications"));
    const QString system = dir.filePath(QStringLiteral("system/applications"));
    ASSERT_TRUE(QDir().mkpath(user) && QDir().mkpath(system));
    ASSERT_TRUE(QFile::copy(sourceFile(QStringLiteral("data/quorvenda.desktop")), user + QStringLiteral("/quorvenda.desktop")));
    // mid(0, size - 1) keeps all but the last type: with 8 types the viewer claims the first 7,
    // joined by ';' and ending in ';' as desktop-entry lists do.
    test::writeFile(system + QStringLiteral("/zz-viewer.desktop"),
                    "[Desktop Entry]\nType=Application\nName=Viewer\nExec=/bin/true %F\nMimeType="
                        + types.mid(0, types.size() - 1).join(QLatin1Char(';')).toUtf8() + ";\n");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Pointing data and config lookups into the temporary directory hides the real user's and
    // system's associations, defaults lists and caches from the tools.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), dir.filePath(QStringLiteral("system")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir.filePath(QStringLiteral("config")));
    // A fixed C.UTF-8 locale keeps gio's message untranslated, so the English sentence with curly
    // quotes matched below appears as written.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Removing desktop-session variables keeps the tools on their generic lookup instead of a
    // desktop-specific path.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "KDE_SESSION_VERSION", "KDE_FULL_SESSION", "DESKTOP_SESSION"})
        environment.remove(QString::fromLatin1(name));
    // Runs a tool in the prepared environment. A timeout is recorded as a failure, but whatever
    // stdout arrived is still returned, trimmed, so callers compare against text without a
    // trailing newline.
    const auto run = [&](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    // Builds the MIME cache in each applications folder, which the default-application lookups
    // consult.
    run(QStringLiteral("update-desktop-database"), {user});
    run(QStringLiteral("update-desktop-database"), {system});

    for (const QString& type : types) {
        // The expected default is empty for the last, unhandled type and the viewer for every
        // other.
        const QString handled = type == types.constLast() ? QString() : QStringLiteral("zz-viewer.desktop");
        EXPECT_EQ(run(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type}), handled)
            << type.toStdString();
        const QString gio = run(QStringLiteral("gio"), {QStringLiteral("mime"), type});
        EXPECT_FALSE(gio.contains(QStringLiteral("quorvenda"))) << gio.toStdString();
        // The "Default application" line is only checked where a default exists; with none, gio
        // words its output differently.
        if (!handled.isEmpty())
            EXPECT_TRUE(gio.startsWith(QStringLiteral("Default application for “%1”: %2").arg(type, handled)))
                << gio.toStdString();
    }
}

TEST(DesktopEntries, TheNautilusScriptPassesAbsolutePaths)
{
    QTemporaryDir dir;
    // A stand-in "quorvenda" that writes down its arguments, one a line.
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString record = dir.filePath(QStringLiteral("args.txt"));
    // The recorder appends each argument on its own line, so an argument containing spaces stays
    // on one line. The record path is spliced into the script inside double quotes.
    test::writeFile(bin + QStringLiteral("/quorvenda"),
                    "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + record.toUtf8()
                        + "\"; done\n");
    // Owner read and execute are enough for the shell to find and run it through PATH.
    QFile::setPermissions(bin + QStringLiteral("/quorvenda"),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The space in the folder name checks that the script does not split paths on whitespace.
    const QString shown = dir.filePath(QStringLiteral("shown folder"));
    QDir().mkpath(shown);

    QProcess script;
    script.setWorkingDirectory(shown);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Prepending puts the recorder ahead of any installed program of the same name.
    environment.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + environment.value("PATH"));
    script.setProcessEnvironment(environment);
    // The three arguments are a relative name with a space, an absolute path that must pass
    // unchanged, and a name starting with '-'. The last must become a path, not an option. For
    // example, "-c.txt" is expected as shown + "/-c.txt".
    script.start(QStringLiteral("/bin/sh"),
                 {sourceFile(QStringLiteral("data/file-manager/nautilus/convert-with-quorvenda")),
                  QStringLiteral("a photo.jpg"), QStringLiteral("/elsewhere/b.png"),
                  QStringLiteral("-c.txt")});
    ASSERT_TRUE(script.waitForFinished(30000));
    EXPECT_EQ(script.exitCode(), 0);
    EXPECT_EQ(readText(record), shown + QStringLiteral("/a photo.jpg\n/elsewhere/b.png\n") + shown
                                    + QStringLiteral("/-c.txt\n"));
}

TEST(DesktopEntries, InstallPutsThemWhereDesktopsLook)
{
    QTemporaryDir prefix;
    QByteArray output;
    // Installs the already built tree at QV_BUILD_DIR into a fresh prefix. Installer output is
    // shown only on failure.
    ASSERT_EQ(test::runProgram(QStringLiteral("cmake"),
                               {QStringLiteral("--install"), QStringLiteral(QV_BUILD_DIR),
                                QStringLiteral("--prefix"), prefix.path()},
                               &output),
              0)
        << output.constData();
    const QDir share(prefix.filePath(QStringLiteral("share")));
    EXPECT_TRUE(share.exists(QStringLiteral("applications/quorvenda.desktop")));
    // Each hicolor size folder must hold a square image of exactly that size. An unreadable file
    // loads as a null image of size 0x0 and fails the comparison.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString icon = QStringLiteral("icons/hicolor/%1x%1/apps/quorvenda.png").arg(size);
        EXPECT_TRUE(share.exists(icon)) << icon.toStdString();
        EXPECT_EQ(QImage(share.filePath(icon)).size(), QSize(size, size)) << icon.toStdString();
    }
    EXPECT_TRUE(share.exists(QStringLiteral("nemo/actions/quorvenda.nemo_action")));
    EXPECT_TRUE(share.exists(QStringLiteral("quorvenda/thunar/quorvenda-uca.xml")));
    const QFileInfo dolphin(share.filePath(QStringLiteral("kio/servicemenus/quorvenda-convert.desktop")));
    EXPECT_TRUE(dolphin.isExecutable());
    const QFileInfo nautilus(share.filePath(QStringLiteral("quorvenda/nautilus-scripts/Convert with Quorvenda")));
    EXPECT_TRUE(nautilus.isExecutable());

    // The one command that sets up Nautilus and Thunar, which read entries only from the user's
    // folders: nothing the user saw before is lost, ours comes once, and a second run adds nothing.
    const auto setUp = [&share](const QTemporaryDir& user, const QString& configDirs) {
        // Running twice checks that a repeat run adds nothing: the checks afterwards compare whole
        // lists, so a duplicate action would fail them. An ASSERT inside this lambda only returns
        // from the lambda.
        for (int run = 0; run < 2; ++run) {
            QProcess setUp;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_DATA_HOME"), user.filePath(QStringLiteral("data")));
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), user.filePath(QStringLiteral("config")));
            // configDirs decides where the script can find a system action list when the user has
            // none.
            environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), configDirs);
            setUp.setProcessEnvironment(environment);
            // Started directly, so the installed file's executable bit and interpreter line must
            // be right.
            setUp.start(share.filePath(QStringLiteral("quorvenda/set-up-file-managers")), {});
            ASSERT_TRUE(setUp.waitForFinished(30000));
            EXPECT_EQ(setUp.exitCode(), 0) << setUp.readAllStandardError().constData();
        }
    };
    // Each action's command, as Thunar reads them.
    const auto commands = [](const QString& uca) {
        QFile actions(uca);
        EXPECT_TRUE(actions.open(QIODevice::ReadOnly)) << uca.toStdString();
        // Collects the text of every command element in document order. A file that cannot be
        // opened gives an empty list plus a recorded failure.
        QXmlStreamReader xml(&actions);
        QStringList found;
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("command"))
                found.append(xml.readElementText());
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        return found;
    };
    // A minimal one-action list with no trailing newline, used both as the user's file and as a
    // system file.
    const QByteArray terminal = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<icon>utilities-terminal</icon>\n"
                                "\t<name>Open Terminal Here</name>\n\t<unique-id>1-1</unique-id>\n\t<command>exo-open %f</command>\n"
                                "\t<patterns>*</patterns>\n\t<directories/>\n</action>\n</actions>";

    // The user's own file, and a script of the user's under our script's name.
    QTemporaryDir user;
    const QString uca = user.filePath(QStringLiteral("config/Thunar/uca.xml"));
    test::writeFile(uca, terminal + "\n");
    const QString ownScript = user.filePath(QStringLiteral("data/nautilus/scripts/Convert with Quorvenda"));
    test::writeFile(ownScript, "#!/bin/sh\nexec my-converter \"$@\"\n");
    // With "/nonexistent" as the only config folder no system list exists, so the user's own file
    // is the one extended.
    setUp(user, QStringLiteral("/nonexistent"));
    // The user's action stays first and ours is appended exactly once, even after two runs.
    EXPECT_EQ(commands(uca), (QStringList{QStringLiteral("exo-open %f"), QStringLiteral("quorvenda %F")}));
    // A user script already using our script's name must be left byte for byte as it was.
    EXPECT_EQ(test::readFile(ownScript), QByteArray("#!/bin/sh\nexec my-converter \"$@\"\n"));

    // No file of the user's: the system's actions (the first folder that has them) stay in sight.
    QTemporaryDir fresh;
    // With no user file, the search order is empty (no file), xdg (the terminal list), then later
    // (no actions). The first folder holding a list wins, so the user copy must start from the
    // terminal list.
    test::writeFile(fresh.filePath(QStringLiteral("xdg/Thunar/uca.xml")), terminal);
    test::writeFile(fresh.filePath(QStringLiteral("later/Thunar/uca.xml")), "<actions>\n</actions>\n");
    setUp(fresh, fresh.filePath(QStringLiteral("empty")) + ":" + fresh.filePath(QStringLiteral("xdg")) + ":"
                     + fresh.filePath(QStringLiteral("later")));
    EXPECT_EQ(commands(fresh.filePath(QStringLiteral("config/Thunar/uca.xml"))),
              (QStringList{QStringLiteral("exo-open %f"), QStringLiteral("quorvenda %F")}));
    // The system list itself is unchanged; the script writes its result under the user's config
    // folder.
    EXPECT_EQ(test::readFile(fresh.filePath(QStringLiteral("xdg/Thunar/uca.xml"))), terminal);
    // Here the script name is free, so our script is installed and executable.
    EXPECT_TRUE(QFileInfo(fresh.filePath(QStringLiteral("data/nautilus/scripts/Convert with Quorvenda"))).isExecutable());
    // Nemo's and Dolphin's entries are read beside the user's own: nothing is written for them.
    EXPECT_FALSE(QFileInfo::exists(fresh.filePath(QStringLiteral("data/nemo"))));
    EXPECT_FALSE(QFileInfo::exists(fresh.filePath(QStringLiteral("data/kio"))));

    // The system's own list, where Debian installs one, keeps every action it had.
    if (QFileInfo(QStringLiteral("/etc/xdg/Thunar/uca.xml")).size() > 0) {
        QTemporaryDir debian;
        setUp(debian, QStringLiteral("/etc/xdg"));
        // Expected is whatever commands that system file holds, followed by ours.
        QStringList expected = commands(QStringLiteral("/etc/xdg/Thunar/uca.xml"));
        expected.append(QStringLiteral("quorvenda %F"));
        EXPECT_EQ(commands(debian.filePath(QStringLiteral("config/Thunar/uca.xml"))), expected);
    }
}
