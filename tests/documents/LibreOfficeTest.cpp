/*
 * Drives OfficeConverter::convertWithLibreOffice, and the document conversions built on it, mostly
 * against a shell script that acts as LibreOffice, and in a few tests against the installed
 * program. ProgramOverride points the shared Capabilities record at the script through
 * QUORVENDA_SOFFICE. PrivateCacheHome moves XDG_CACHE_HOME to a directory of the test's own, and
 * the script writes its arguments and environment to files that the test then reads back. The
 * tests cover the command line, time limits, cancelling, kills from outside, checks on the input
 * before any run, checks on what LibreOffice leaves behind, the limit on runs at once, and the
 * memory limit for children. Several end by checking that no soffice-* folder is left.
 */
#include "catalogue/adapters/DocumentPlannerAdapter.h"
#include "documents/DocumentConversion.h"
#include "documents/model/DocumentMetadata.h"
#include "documents/office/OfficeConverter.h"
#include "documents/readers/DocumentLoader.h"
#include "documents/writers/DocumentOutput.h"
#include "documents/writers/ZipPackageWriter.h"
#include "jobs/OutputPlanner.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "model/errors/JobFailure.h"
#include "model/operations/Capabilities.h"
#include "platform/files/TemporaryRoot.h"
#include "platform/processes/ChildProcess.h"
#include "platform/processes/ProcessRunner.h"
#include "platform/processes/StopFromOutside.h"
#include "support/SmallDisk.h"
#include "support/CompoundFiles.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QtEndian>

#include <csignal>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

// Points the shared record at another LibreOffice program while it lives.
class ProgramOverride {
public:
    // Sets the program path in the environment, then has Capabilities refresh its external
    // programs, so the next conversion finds the script. The destructor removes the variable and
    // refreshes again, so later tests see the usual program.
    explicit ProgramOverride(const QString& program)
    {
        qputenv("QUORVENDA_SOFFICE", program.toUtf8());
        Capabilities::shared().refreshExternalApps(true);
    }
    ~ProgramOverride()
    {
        qunsetenv("QUORVENDA_SOFFICE");
        Capabilities::shared().refreshExternalApps(true);
    }
};

// A temporary root of the test's own: other test programs run LibreOffice at the same time.
class PrivateCacheHome {
public:
    // Saves the old value before pointing XDG_CACHE_HOME at a fresh directory. The destructor puts
    // the saved value back; m_dir itself is removed only after that, as members are destroyed
    // after the destructor body runs.
    PrivateCacheHome() : m_old(qgetenv("XDG_CACHE_HOME")) { qputenv("XDG_CACHE_HOME", m_dir.path().toUtf8()); }
    ~PrivateCacheHome() { qputenv("XDG_CACHE_HOME", m_old); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

// Hidden entries are included. An empty list after a run means the converter removed its private
// folder.
QStringList sofficeFolders()
{
    return QDir(TemporaryRoot::path()).entryList({"soffice-*"}, QDir::AllEntries | QDir::Hidden);
}

// A stand-in that logs its arguments and environment, then behaves as the script says.
QString writeFake(const QString& folder, const QByteArray& behaviour)
{
    // The script exits at once when called with --terminate_after_init, skipping the logging.
    // Every other call writes one argument per line to args and its whole environment to env in
    // folder, then runs behaviour.
    const QString path = folder + "/soffice";
    writeFile(path, "#!/bin/sh\ncase \"$*\" in *--terminate_after_init*) exit 0;; esac\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + folder.toUtf8() + "/args'\n"
                    "env > '" + folder.toUtf8() + "/env'\n" + behaviour);
    // Without the owner's execute bit the converter could not start the script.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}

// A compound file holding an empty WordDocument stream: a Word 97 file as far as its bytes tell.
QString writeMinimalWordFile(const QString& path)
{
    return writeFile(path, compoundFile({"WordDocument"}));
}

// The context, output planner and progress that a DocumentConversion call needs. The planner is
// built from the first path, so paths must not be empty.
struct Item {
    OperationContext context;
    std::unique_ptr<OutputPlanner> planner;
    Progress progress{100};

    explicit Item(const QStringList& paths)
    {
        for (const QString& path : paths)
            context.files.append(fileInfoForURL(QUrl::fromLocalFile(path)));
        // Notes are made before the planner, which takes them as it is built.
        context.notes = std::make_shared<JobNotes>();
        planner = std::make_unique<OutputPlanner>(QUrl::fromLocalFile(paths.first()), context.settings, context.notes);
    }
};

QString pdfText(const QString& pdf)
{
    QByteArray out;
    // With "-" as the output, pdftotext writes the text to standard output, which is collected in
    // out. The exit status is not looked at.
    runProgram("pdftotext", {pdf, "-"}, &out);
    return QString::fromUtf8(out);
}

} // namespace

TEST(LibreOfficeRoad, CommandLineEnvironmentAndPrivateFolder)
{
    const PrivateCacheHome cache;
    QTemporaryDir dir;
    const QString converted = writePdf(dir.filePath("converted.pdf"));
    // The script finds the value after --outdir and copies the prepared PDF there as input.pdf,
    // the name an output made from input.odt takes.
    const QString fake = writeFake(dir.path(),
                                   "while [ $# -gt 1 ]; do if [ \"$1\" = --outdir ]; then out=\"$2\"; fi; shift; done\n"
                                   "[ -n \"$out\" ] && cp '" + converted.toUtf8() + "' \"$out/input.pdf\"\nexit 0\n");
    const ProgramOverride program(fake);
    const QString input = writeFile(dir.filePath("input.odt"), "x");
    const QString output = dir.filePath("output.pdf");
    // A default stop token means this run is never cancelled.
    OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(input), QUrl::fromLocalFile(output), "pdf", {});
    EXPECT_EQ(readFile(output), readFile(converted));

    const QStringList args = QString::fromUtf8(readFile(dir.filePath("args"))).split('\n', Qt::SkipEmptyParts);
    // Eleven: five fixed flags, the profile, --convert-to and its target, --outdir and its folder,
    // then the input.
    ASSERT_EQ(args.size(), 11) << args.join(' ').toStdString();
    EXPECT_EQ(args.mid(0, 5), (QStringList{"--headless", "--norestore", "--nologo", "--nodefault", "--nolockcheck"}));
    // The profile lives in a per-run soffice-<36 characters> folder of hex and dashes, so no two
    // runs share a LibreOffice profile.
    const QRegularExpression profile("^-env:UserInstallation=file:///.+/soffice-[0-9a-f-]{36}/profile$");
    EXPECT_TRUE(profile.match(args[5]).hasMatch()) << args[5].toStdString();
    EXPECT_EQ(args.mid(6, 2), (QStringList{"--convert-to", "pdf"}));
    EXPECT_EQ(args[8], "--outdir");
    // LibreOffice writes to out inside that private folder, not into the requested output's
    // folder, yet the file compared above is at output. So the converter puts the result in its
    // place after the run.
    EXPECT_TRUE(args[9].endsWith("/out") && args[9].contains("/soffice-"));
    EXPECT_EQ(args[10], input);
    const QString env = QString::fromUtf8(readFile(dir.filePath("env")));
    // PATH is cut down to /usr/bin:/bin. The check accepts it on the first line of env or on any
    // later one.
    EXPECT_TRUE(env.contains("\nPATH=/usr/bin:/bin\n") || env.startsWith("PATH=/usr/bin:/bin\n"));
    EXPECT_TRUE(env.contains("HOME=" + QDir::homePath()));
    // The override variable does not reach LibreOffice.
    EXPECT_FALSE(env.contains("QUORVENDA_SOFFICE"));
    // The private folder is gone once the call returns.
    EXPECT_TRUE(sofficeFolders().isEmpty()) << sofficeFolders().join(' ').toStdString();
}

TEST(LibreOfficeRoad, NothingWrittenHangsAndCancelsAllFail)
{
    const PrivateCacheHome cache;
    QTemporaryDir dir;
    const QString input = writeFile(dir.filePath("input.odt"), "x");
    const QUrl output = QUrl::fromLocalFile(dir.filePath("output.pdf"));
    {
        // The script exits 0 but writes nothing: a success status with no output still fails.
        const ProgramOverride program(writeFake(dir.path(), "exit 0\n"));
        try {
            OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(input), output, "pdf", {});
            FAIL();
        } catch (const EngineError& error) {
            EXPECT_EQ(error.message(), "LibreOffice couldn't convert this file");
        }
        try {
            // pages is refused with its own message, which names the target in capitals.
            OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(input), output, "pages", {});
            FAIL();
        } catch (const EngineError& error) {
            EXPECT_EQ(error.message(), "LibreOffice can't write PAGES");
        }
    }
    {
        // A dialog nobody answers: the run is stopped at the limit.
        const ProgramOverride program(writeFake(dir.path(), "touch '" + dir.path().toUtf8() + "/started'\nexec sleep 600\n"));
        const auto saved = OfficeConverter::timeLimit;
        // A one-second limit keeps the hanging run short. The saved value is put back because
        // timeLimit is shared by later tests.
        OfficeConverter::timeLimit = std::chrono::seconds(1);
        try {
            OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(input), output, "pdf", {});
            FAIL();
        } catch (const EngineError& error) {
            EXPECT_EQ(error.message(), "LibreOffice couldn't convert this file");
            // The log records the timeout, while the message stays the same as for a plain
            // failure.
            EXPECT_TRUE(error.log().contains("timed out")) << error.log().toStdString();
        }
        OfficeConverter::timeLimit = saved;

        // Cancelling ends the run as soon as it has started.
        QFile::remove(dir.filePath("started"));
        // The canceller waits for the started file, so the stop lands while the run is going and
        // not before it begins.
        std::stop_source stop;
        std::thread canceller([&] {
            waitFor([&] { return QFile::exists(dir.filePath("started")); });
            stop.request_stop();
        });
        EXPECT_THROW(OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(input), output, "pdf", stop.get_token()),
                     CancellationError);
        canceller.join();
    }
    // Neither the timed-out run nor the cancelled run left an output or a private folder.
    EXPECT_FALSE(QFile::exists(output.toLocalFile()));
    EXPECT_TRUE(sofficeFolders().isEmpty());
    QByteArray sleeping;
    runProgram("pgrep", {"-f", "sleep 600"}, &sleeping);
    // The script exec's sleep, so finding no "sleep 600" shows that both stopped runs ended the
    // program itself, not only the converter's wait on it.
    EXPECT_TRUE(sleeping.isEmpty());
}

// LibreOffice's launcher outlives the office it starts, and ends with 128 and the signal that
// ended it, as a shell does: an office killed from outside (the out-of-memory killer) is told
// as such a stop, for the worker to say the work was stopped rather than the file bad.
TEST(LibreOfficeRoad, AnOfficeKilledUnderItsLauncherIsAStopFromOutside)
{
    const PrivateCacheHome cache;
    QTemporaryDir dir;
    const QString input = writeFile(dir.filePath("input.odt"), "x");
    const QUrl output = QUrl::fromLocalFile(dir.filePath("output.pdf"));
    const QString office = dir.filePath("office");
    // The script starts a background sleep as the office. It publishes the sleep's pid through a
    // rename, so the killer never reads a half-written file, then waits and exits with the sleep's
    // status, which a shell gives as 128 plus the signal.
    const ProgramOverride program(writeFake(dir.path(), "sleep 3599 &\necho $! > '" + office.toUtf8() + ".tmp'\nmv '"
                                                           + office.toUtf8() + ".tmp' '" + office.toUtf8() + "'\nwait $!\nexit $?\n"));
    // SIGKILL and SIGTERM are tried in turn. Each must be named by its number and by its
    // description.
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        // The old pid file is removed first, so the killer waits for the new run's pid.
        QFile::remove(office);
        std::thread killer([&] {
            // Waits up to 60000 ms for the script to publish its pid.
            ASSERT_TRUE(waitFor([&] { return QFile::exists(office); }, 60000));
            QFile pid(office);
            ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
            ::kill(pid_t(pid.readAll().trimmed().toInt()), signal);
        });
        try {
            OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(input), output, "pdf", {});
            ADD_FAILURE() << "a killed office converted";
        } catch (const EngineError& error) {
            EXPECT_EQ(error.message(), "LibreOffice couldn't convert this file");
        }
        killer.join();
        // The converter turns the 128-plus-signal status into a note held by StopFromOutside,
        // giving the signal's number and name.
        EXPECT_EQ(StopFromOutside::notedProgram().value_or(QString()),
                  QStringLiteral("LibreOffice was ended by signal %1 (%2) from outside")
                      .arg(signal)
                      .arg(signal == SIGKILL ? QStringLiteral("Killed") : QStringLiteral("Terminated")));
    }
    EXPECT_FALSE(QFile::exists(output.toLocalFile()));
}

// LibreOffice would repair the package and convert what it could read.
TEST(LibreOfficeRoad, APackageWithADamagedPartIsRefusedBeforeLibreOfficeRuns)
{
    const PrivateCacheHome cache;
    QTemporaryDir dir;
    const QString sound = dir.filePath("sound.pptx");
    {
        ZipPackageWriter zip(sound, {});
        zip.add("[Content_Types].xml", "<Types/>", ZipPackageWriter::Method::deflated);
        // Stored, not deflated, so the slide text appears as is in the file's bytes and can be
        // changed in place.
        zip.add("ppt/slides/slide1.xml", "<p:sld>the only slide</p:sld>", ZipPackageWriter::Method::stored);
        zip.finish();
    }
    QByteArray bytes = readFile(sound);
    const qsizetype text = bytes.indexOf("the only slide");
    ASSERT_GT(text, 0);
    // One changed byte leaves the zip structure readable, but the data no longer matches the CRC
    // the zip recorded for it.
    bytes[text] = 'T';
    const QString damaged = writeFile(dir.filePath("damaged.pptx"), bytes);
    // An old Word file under a new name is no zip: LibreOffice reads it by its content.
    const QString renamed = writeFile(dir.filePath("renamed.docx"), readFile(writeMinimalWordFile(dir.filePath("old.doc"))));
    const ProgramOverride program(writeFake(dir.path(), "exit 0\n"));
    const QUrl output = QUrl::fromLocalFile(dir.filePath("output.pdf"));
    const auto convert = [&](const QString& input) {
        // args is removed before each call, so if it is there afterwards, the script was started.
        QFile::remove(dir.filePath("args"));
        try {
            OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(input), output, "pdf", {});
        } catch (const EngineError& error) {
            return error.message();
        }
        return QString();
    };

    // The damaged part is found before LibreOffice runs.
    EXPECT_EQ(convert(damaged), "This file is damaged or not in a supported format");
    EXPECT_FALSE(QFile::exists(dir.filePath("args"))) << "LibreOffice was started";
    // The intact package and the renamed Word file both reach the script. It writes nothing, so
    // both fail afterwards with the conversion message.
    for (const QString& input : {sound, renamed}) {
        EXPECT_EQ(convert(input), "LibreOffice couldn't convert this file") << qPrintable(input);
        EXPECT_TRUE(QFile::exists(dir.filePath("args"))) << qPrintable(input);
    }
    EXPECT_FALSE(QFile::exists(output.toLocalFile()));
}

// LibreOffice reads what it does not know as text: noise, a picture, a PDF or another kind's
// package under an office name is damaged before it runs, with the sentence of the kind the name
// says; what it reads as that kind (a page or text saved as a workbook, an old Word file renamed)
// reaches it.
TEST(LibreOfficeRoad, ContentThatIsNoneOfTheKindTheNameSaysIsRefusedBeforeLibreOfficeRuns)
{
    const PrivateCacheHome cache;
    QTemporaryDir dir;
    // Bytes from a fixed formula, so every run sees the same noise.
    QByteArray noise(20'000, Qt::Uninitialized);
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + i / 7) % 251);
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const QByteArray pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    // A minimal package of a content-types part and one part whose path marks its kind, such as a
    // workbook or a presentation.
    const auto package = [&](const QString& name, const QString& part) {
        ZipPackageWriter zip(dir.filePath(name), {});
        zip.add("[Content_Types].xml", "<Types/>", ZipPackageWriter::Method::deflated);
        zip.add(part, "<x/>", ZipPackageWriter::Method::deflated);
        zip.finish();
        return dir.filePath(name);
    };
    const QString workbook = package("book.xlsx", "xl/workbook.xml");
    const QString slides = package("deck.pptx", "ppt/presentation.xml");
    // A zip holding only a picture, which is no office package.
    const QString photos = dir.filePath("photos.zip");
    {
        ZipPackageWriter zip(photos, {});
        zip.add("holiday.jpg", "\xff\xd8\xff\xe0", ZipPackageWriter::Method::stored);
        zip.finish();
    }
    const ProgramOverride program(writeFake(dir.path(), "exit 0\n"));
    const QUrl output = QUrl::fromLocalFile(dir.filePath("output.pdf"));
    const auto convert = [&](const QString& input) {
        QFile::remove(dir.filePath("args"));
        try {
            OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(input), output, "pdf", {});
        } catch (const EngineError& error) {
            return error.message();
        }
        return QString();
    };
    // The extension chooses the sentence: spreadsheets and documents have their own, and
    // presentations get the general one. Contents are noise, another format, a package of another
    // kind, plain words, or a package or an RTF cut short.
    const struct {
        QString name;
        QByteArray bytes;
        const char* message;
    } refused[] = {
        {"noise.xls", noise, "This spreadsheet is damaged"},
        {"noise.xlsx", noise, "This spreadsheet is damaged"},
        {"noise.ods", noise, "This spreadsheet is damaged"},
        {"noise.csv", noise, "This spreadsheet is damaged"},
        {"noise.ppt", noise, "This file is damaged or not in a supported format"},
        {"noise.pptx", noise, "This file is damaged or not in a supported format"},
        {"noise.odp", noise, "This file is damaged or not in a supported format"},
        {"noise.doc", noise, "This document is damaged or not in a supported format"},
        {"noise.rtf", noise, "This document is damaged or not in a supported format"},
        {"noise.odt", noise, "This document is damaged or not in a supported format"},
        {"picture.docx", png + noise.left(100), "This document is damaged or not in a supported format"},
        {"paper.xls", pdf + noise.left(100), "This spreadsheet is damaged"},
        {"photos.pptx", readFile(photos), "This file is damaged or not in a supported format"},
        {"sheet.docx", readFile(workbook), "This document is damaged or not in a supported format"},
        {"words.ppt", "Plain words, no slides\n", "This file is damaged or not in a supported format"},
        {"cut.pptx", readFile(slides).left(readFile(slides).size() - 40), "This file is damaged or not in a supported format"},
        {"cut.rtf", "{\\rtf1\\ansi Words cut {\\b short", "This document is damaged or not in a supported format"},
    };
    // args must stay absent, since each refusal happens before the script starts.
    for (const auto& file : refused) {
        EXPECT_EQ(convert(writeFile(dir.filePath(file.name), file.bytes)), file.message) << qPrintable(file.name);
        EXPECT_FALSE(QFile::exists(dir.filePath("args"))) << "LibreOffice was started for " << qPrintable(file.name);
    }
    // Content that LibreOffice can read as the named kind: HTML or CSV under .xls, HTML under
    // .doc, and a Word file, a workbook or a slide deck renamed within its own kind.
    const struct {
        QString name;
        QByteArray bytes;
    } taken[] = {
        {"table.xls", "<html><body><table><tr><td>1</td></tr></table></body></html>"},
        {"rows.xls", "a,b\n1,2\n"},
        {"export.doc", "<html><body><p>Exported</p></body></html>"},
        {"renamed.docx", readFile(writeMinimalWordFile(dir.filePath("word.doc")))},
        {"renamed.ods", readFile(workbook)},
        {"renamed.ppt", readFile(slides)},
    };
    for (const auto& file : taken) {
        // The result is ignored, because the script writes nothing and the call fails later. Only
        // whether the script was started matters here.
        convert(writeFile(dir.filePath(file.name), file.bytes));
        EXPECT_TRUE(QFile::exists(dir.filePath("args"))) << "LibreOffice was not started for " << qPrintable(file.name);
    }
    EXPECT_FALSE(QFile::exists(output.toLocalFile()));
}

// LibreOffice ends with status 0 whatever became of the file it wrote; its words on standard
// error and the file itself tell.
TEST(LibreOfficeRoad, AConversionLibreOfficeCouldNotFinishFails)
{
    const PrivateCacheHome cache;
    QTemporaryDir dir;
    const QString input = writeFile(dir.filePath("input.odt"), "x");
    const QString pdf = writePdf(dir.filePath("whole.pdf"));
    const QByteArray pdfBytes = readFile(pdf);
    // python3 writes a zip with one large deflated part, so cutting its last 30 bytes breaks the
    // end of the archive.
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", "import sys, zipfile\n"
                                                    "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                                    "    z.writestr('word/document.xml', 'w' * 100000)\n",
                                              dir.filePath("whole.docx")}),
              0);
    const QByteArray docxBytes = readFile(dir.filePath("whole.docx"));
    struct Case {
        const char* target;
        QByteArray written; // what the stand-in leaves as its result
        QByteArray said;    // on standard error
        const char* message;
    };
    // The first five leave a truncated or invalid file for their target. The sixth leaves a whole
    // PDF but reports a failed store on standard error, and the last leaves part of a file along
    // with a disk-full message.
    const Case cases[] = {
        {"pdf", pdfBytes.left(pdfBytes.size() / 3), "", "LibreOffice couldn't convert this file"},
        {"docx", docxBytes.left(docxBytes.size() - 30), "", "LibreOffice couldn't convert this file"},
        {"rtf", "{\\rtf1\\ansi Cut he", "", "LibreOffice couldn't convert this file"},
        {"doc", "not a compound file", "", "LibreOffice couldn't convert this file"},
        {"html", "<html><body><p>Cut", "", "LibreOffice couldn't convert this file"},
        {"pdf", pdfBytes, "Error: Please verify input parameters... (SfxBaseModel::impl_store failed: 0xc10)",
         "LibreOffice couldn't convert this file"},
        {"pdf", pdfBytes.left(100), "write error: No space left on device", "Not enough disk space"},
    };
    for (const Case& c : cases) {
        const QString result = dir.filePath(QStringLiteral("result.") + c.target);
        writeFile(result, c.written);
        // The script copies the prepared result into the output folder under the name LibreOffice
        // would use, writes the case's words to standard error and exits 0.
        const ProgramOverride program(writeFake(
            dir.path(), "while [ $# -gt 1 ]; do if [ \"$1\" = --outdir ]; then out=\"$2\"; fi; shift; done\n"
                        "cp '" + result.toUtf8() + "' \"$out/input." + c.target + "\"\necho '" + c.said + "' >&2\nexit 0\n"));
        const QString output = dir.filePath(QStringLiteral("output.") + c.target);
        try {
            OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(input), QUrl::fromLocalFile(output), c.target, {});
            ADD_FAILURE() << c.target << ": a broken result passed";
        } catch (...) {
            // jobFailure turns whichever exception was thrown into its failure message, so cases
            // that end in different error types compare the same way.
            EXPECT_EQ(jobFailure(std::current_exception()).message, c.message) << c.target;
        }
        // A rejected result must not be left at the requested output.
        EXPECT_FALSE(QFile::exists(output)) << c.target;
    }
    EXPECT_TRUE(sofficeFolders().isEmpty());

    // What LibreOffice says when its store fails on a full disk; it removes the file itself.
    SmallDisk disk(512 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // The cache home is moved onto the small disk so the converter's private folder is made there.
    // It is restored by hand before PrivateCacheHome restores its own value.
    const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", disk.path().toUtf8());
    // Only 64 KiB is left free on the disk.
    ASSERT_TRUE(disk.fillLeaving(64 * 1024));
    // This script writes no file. Only the store error it prints, together with the nearly full
    // disk, leads to the disk-space message.
    const ProgramOverride program(writeFake(
        dir.path(), "echo 'Error: Please verify input parameters... (SfxBaseModel::impl_store <file:///x/out/input.pdf> "
                    "failed: 0x20d(Error Area:Io Class:General Code:13)' >&2\nexit 0\n"));
    QString message;
    try {
        OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(input), QUrl::fromLocalFile(dir.filePath("full.pdf")),
                                                "pdf", {});
    } catch (...) {
        message = jobFailure(std::current_exception()).message;
    }
    qputenv("XDG_CACHE_HOME", cacheHome);
    EXPECT_EQ(message, "Not enough disk space");
}

TEST(LibreOfficeRoad, AtMostTwoRunsAtOnce)
{
    QTemporaryDir dir;
    const QString gate = dir.filePath("go");
    // Each run of the script waits for the gate file, so runs that have started stay running until
    // the test creates it.
    const ProgramOverride program(writeFake(dir.path(), "while [ ! -e '" + gate.toUtf8() + "' ]; do sleep 0.05; done\nexit 0\n"));
    const QString input = writeFile(dir.filePath("input.odt"), "x");
    std::vector<std::thread> runs;
    std::atomic<int> failed{0};
    // Three runs are started against a limit of two.
    for (int i = 0; i < 3; ++i)
        runs.emplace_back([&, i] {
            try {
                OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(input),
                                                        QUrl::fromLocalFile(dir.filePath(QString::number(i))), "pdf", {});
            } catch (const EngineError&) {
                ++failed;
            }
        });
    // Two runs reach the program while the third waits.
    EXPECT_TRUE(waitFor([] { return OfficeConverter::runningCount() == 2; }));
    // The pause gives the third thread time to start a run too, which the count must still not
    // show.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(OfficeConverter::runningCount(), 2);
    writeFile(gate, "");
    for (auto& run : runs)
        run.join();
    EXPECT_EQ(failed, 3); // the stand-in writes nothing
    // The count returns to zero once every run, the waiting one included, has ended.
    EXPECT_EQ(OfficeConverter::runningCount(), 0);
}

// The real program, a few runs only: each costs seconds.
TEST(LibreOfficeRoad, WordFilesBothWays)
{
    if (!Capabilities::shared().libreOfficeURL())
        GTEST_SKIP() << "LibreOffice is not installed";
    const PrivateCacheHome cache;
    QTemporaryDir dir;
    // A DOC as LibreOffice itself writes one.
    QTextDocument text;
    text.setPlainText("Quarterly numbers were steady");
    // Qt writes an ODT, which LibreOffice turns into old.doc.
    QTextDocumentWriter odt(dir.filePath("source.odt"), "odf");
    ASSERT_TRUE(odt.write(&text));
    OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(dir.filePath("source.odt")),
                                            QUrl::fromLocalFile(dir.filePath("old.doc")), "doc", {});

    // The conversion names its output after the input, with the new extension, in the same folder.
    Item toPdf({dir.filePath("old.doc")});
    const QUrl pdf = DocumentConversion::convertDocument(toPdf.context.files.first(), DocumentOutput::pdf, toPdf.context,
                                                         documentPlanner(*toPdf.planner), toPdf.progress);
    EXPECT_EQ(pdf.toLocalFile(), dir.filePath("old.pdf"));
    EXPECT_TRUE(pdfText(pdf.toLocalFile()).contains("Quarterly numbers were steady"));

    // Bytes that are no Word file, and a Word file cut short, are damaged documents: never a
    // PDF of the bytes read as text.
    QByteArray noise;
    for (int i = 0; i < 3000; ++i)
        noise += char((i * 7919) % 256);
    QFile::copy(dir.filePath("old.doc"), dir.filePath("cut.doc"));
    // Half the bytes of a real DOC, so the file starts well but ends early.
    QFile::resize(dir.filePath("cut.doc"), QFileInfo(dir.filePath("old.doc")).size() / 2);
    // Both inputs must fail with the document sentence, and no PDF may be written for either.
    for (const QString& name : {writeFile(dir.filePath("noise.doc"), noise), dir.filePath("cut.doc")}) {
        Item broken({name});
        try {
            DocumentConversion::convertDocument(broken.context.files.first(), DocumentOutput::pdf, broken.context,
                                                documentPlanner(*broken.planner), broken.progress);
            ADD_FAILURE() << name.toStdString() << " converted";
        } catch (...) {
            EXPECT_EQ(jobFailure(std::current_exception()).message, "This document is damaged or not in a supported format");
        }
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("noise.pdf")) || QFile::exists(dir.filePath("cut.pdf")));

    // A Markdown memo goes to DOC, then back to text through LibreOffice, to check the words
    // survive the round trip.
    Item toDoc({writeFile(dir.filePath("memo.md"), "# Memo\n\nPlease read this\n")});
    const QUrl doc = DocumentConversion::convertDocument(toDoc.context.files.first(), DocumentOutput::doc, toDoc.context,
                                                         documentPlanner(*toDoc.planner), toDoc.progress);
    EXPECT_EQ(doc.toLocalFile(), dir.filePath("memo.doc"));
    OfficeConverter::convertWithLibreOffice(doc, QUrl::fromLocalFile(dir.filePath("back.txt")), "txt", {});
    EXPECT_TRUE(readFile(dir.filePath("back.txt")).contains("Please read this"));

    // Metadata removal rewrites an RTF through the same road.
    writeFile(dir.filePath("y.rtf"), "{\\rtf1\\ansi{\\info{\\author Alice}}Plain words\\par}");
    Item strip({dir.filePath("y.rtf")});
    // The cleaned copy gets " (no metadata)" before its extension. The author in the info group is
    // gone while the text stays.
    const QUrl clean = DocumentMetadata::removeDocumentMetadata(strip.context.files.first(), strip.context, documentPlanner(*strip.planner));
    EXPECT_EQ(clean.toLocalFile(), dir.filePath("y (no metadata).rtf"));
    const QByteArray rtf = readFile(clean.toLocalFile());
    EXPECT_TRUE(rtf.startsWith("{\\rtf1") && rtf.contains("Plain words") && !rtf.contains("Alice"));
    EXPECT_TRUE(sofficeFolders().isEmpty());
}

// A text saved as flat XML converts to its words, not to its markup.
TEST(LibreOfficeRoad, FlatXmlTextConvertsToItsWords)
{
    if (!Capabilities::shared().libreOfficeURL() || !Capabilities::shared().pandocURL())
        GTEST_SKIP() << "LibreOffice or pandoc is not installed";
    const PrivateCacheHome cache;
    QTemporaryDir dir;
    writeFile(dir.filePath("minutes.fodt"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
              "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
              "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
              "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>"
              "<text:p>Minutes of the harbour board</text:p></office:text></office:body></office:document>\n");
    Item toText({dir.filePath("minutes.fodt")});
    const QUrl text = DocumentConversion::convertDocument(toText.context.files.first(), DocumentOutput::txt,
                                                          toText.context, documentPlanner(*toText.planner),
                                                          toText.progress);
    // trimmed drops any whitespace the text output adds around the words.
    EXPECT_EQ(readFile(text.toLocalFile()).trimmed(), "Minutes of the harbour board");
    EXPECT_TRUE(sofficeFolders().isEmpty());
}

// A Word document with macros converts to its words, as its plain form does.
TEST(LibreOfficeRoad, MacroDocumentConvertsToItsWords)
{
    if (!Capabilities::shared().libreOfficeURL() || !Capabilities::shared().pandocURL())
        GTEST_SKIP() << "LibreOffice or pandoc is not installed";
    const PrivateCacheHome cache;
    QTemporaryDir dir;
    QTextDocument words;
    words.setPlainText("Budget approved for the new quay");
    QTextDocumentWriter odt(dir.filePath("source.odt"), "odf");
    ASSERT_TRUE(odt.write(&words));
    // The content is DOCX but written under a .docm name.
    OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(dir.filePath("source.odt")),
                                            QUrl::fromLocalFile(dir.filePath("budget.docm")), "docx", {});
    Item toText({dir.filePath("budget.docm")});
    // The loader must send this file through the office road for the conversion below.
    EXPECT_TRUE(DocumentLoader::readThroughOffice(toText.context.files.first()));
    const QUrl text = DocumentConversion::convertDocument(toText.context.files.first(), DocumentOutput::txt,
                                                          toText.context, documentPlanner(*toText.planner),
                                                          toText.progress);
    EXPECT_EQ(readFile(text.toLocalFile()).trimmed(), "Budget approved for the new quay");
    EXPECT_TRUE(sofficeFolders().isEmpty());
}

namespace {

// Holds every program started from here to this much address space while it lives.
class ChildMemoryLimit {
public:
    // Saves the current limit before setting the new one and restores it on destruction, so later
    // code runs under the previous limit.
    explicit ChildMemoryLimit(qint64 bytes) : m_previous(ChildProcess::memoryLimit())
    {
        ChildProcess::setMemoryLimit(bytes);
    }
    ~ChildMemoryLimit() { ChildProcess::setMemoryLimit(m_previous); }

private:
    qint64 m_previous;
};

} // namespace

// Under a kilobyte, yet a thousand columns of a value repeated down every row: LibreOffice fills
// memory until it is stopped.
TEST(LibreOfficeRoad, ASheetThatRepeatsWithoutEndIsTooLargeToConvert)
{
    if (!Capabilities::shared().libreOfficeURL())
        GTEST_SKIP() << "LibreOffice is not installed";
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "no python3 to write the spreadsheet";
    PrivateCacheHome cache;
    QTemporaryDir dir;
    const QString ods = dir.filePath(QStringLiteral("repeats.ods"));
    // 1,048,576 repeated rows of 1,024 repeated cells come to 1,073,741,824 cells, yet the package
    // stays under 2000 bytes. The mimetype entry is written first and uncompressed.
    const QString script = QStringLiteral(R"(import sys, zipfile
ns = 'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content ' + ns + ' office:version="1.2"><office:body><office:spreadsheet>'
  '<table:table table:name="Sheet1"><table:table-row table:number-rows-repeated="1048576">'
  '<table:table-cell table:number-columns-repeated="1024" office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell>'
  '</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>')
manifest = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
  '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>'
  '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.spreadsheet')
    z.writestr('content.xml', content, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('META-INF/manifest.xml', manifest, compress_type=zipfile.ZIP_DEFLATED)
)");
    const ProcessRunner::Output made = ProcessRunner::run(QUrl::fromLocalFile(QStringLiteral("/usr/bin/python3")),
                                                          {QStringLiteral("-c"), script, ods}, {});
    // The script's standard error is shown if python3 failed.
    ASSERT_EQ(made.status, 0) << qPrintable(made.stderrText());
    ASSERT_LT(QFileInfo(ods).size(), 2000);

    // Lower than the 4 GB default, so the test costs the machine less; LibreOffice starts in it.
    const ChildMemoryLimit limit(qint64(2048) << 20);
    const QString out = dir.filePath(QStringLiteral("repeats.xlsx"));
    try {
        OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(ods), QUrl::fromLocalFile(out), "xlsx", {});
        FAIL() << "a billion cells were converted";
    } catch (const EngineError& error) {
        // Running out of memory is reported as a document too large, not as damage. The log is
        // printed if the message differs.
        EXPECT_EQ(error.message(), QStringLiteral("This document is too large to convert")) << qPrintable(error.log());
    }
    EXPECT_FALSE(QFile::exists(out));
    // The stopped run still removed its private folder.
    EXPECT_TRUE(sofficeFolders().isEmpty());

    // An ordinary sheet still converts under the same limit.
    QTextDocument text;
    text.setPlainText("Budget");
    QTextDocumentWriter odt(dir.filePath("small.odt"), "odf");
    ASSERT_TRUE(odt.write(&text));
    OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(dir.filePath("small.odt")),
                                            QUrl::fromLocalFile(dir.filePath("small.pdf")), "pdf", {});
    // The ordinary file converts even under the 2 GiB limit.
    EXPECT_TRUE(pdfText(dir.filePath("small.pdf")).contains("Budget"));
}
