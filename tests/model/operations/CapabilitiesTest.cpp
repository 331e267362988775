/*
 * Checks how Capabilities finds external programs (LibreOffice, FFmpeg, KDE Connect, pandoc,
 * Ghostscript), image types and archive formats through a Capabilities::Lookups bundle of
 * replaceable functions. FakeMachine fills that bundle with lambdas that answer from its own
 * tables and count some calls, so a test can build a Capabilities, change the machine, then
 * refresh or query and see what was searched again. LogCapture keeps only the messages of the
 * engines logging category, so the archive probe's log lines can be compared. Tests built on
 * Lookups::basic() use real temporary files and real environment variables, replacing only the
 * lookups that would otherwise reach the host's installed programs.
 */
#include "catalogue/archives/ArchiveProbe.h"
#include "model/operations/Capabilities.h"
#include "support/FakeClock.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace qv;

namespace {

// A machine made of answers: which paths are executable programs, what PATH finds,
// which probe archives are bundled and what listing each gives.
struct FakeMachine {
    // Paths isExecutableFile answers true for; a path named by onPath or the environment but
    // missing here counts as not runnable.
    QSet<QString> executables;
    QHash<QString, QString> environment;
    // Program name to the path findOnPath returns; a name not in the table gives nullopt, as if
    // PATH lacked it.
    QHash<QString, QString> onPath;
    // Subfolder names listFolder returns for /opt only, in this order; every other folder lists as
    // empty and the second argument is ignored.
    QStringList optFolders;
    QSet<QString> readable;
    QSet<QString> writable;
    // Bundled resource name (such as probe.7z) to its bytes; those bytes are what listArchive
    // receives and then looks up in listings.
    QHash<QString, QByteArray> resources;
    // Keyed by the sample's bytes, not its name; bytes with no entry give an unreadable outcome
    // with the text "unknown".
    QHash<QByteArray, ArchiveListing> listings;
    test::FakeClock clock;
    // Counts only checks of /usr/bin/soffice, the first LibreOffice location, so the throttling
    // test reads each increment as one LibreOffice search.
    int officeLookups = 0;
    // Counts listArchive calls, that is, how many sample archives were actually listed.
    int listings_run = 0;

    // Every lambda captures this, so the FakeMachine must outlive each Capabilities built from the
    // result, and later edits to its fields are seen by the next refresh.
    Capabilities::Lookups lookups()
    {
        Capabilities::Lookups l;
        // An unset name gives an empty QString from QHash::value, which the search treats as no
        // choice made.
        l.environmentVariable = [this](const char* name) { return environment.value(name); };
        l.isExecutableFile = [this](const QString& path) {
            if (path == QLatin1String("/usr/bin/soffice"))
                ++officeLookups;
            return executables.contains(path);
        };
        l.findOnPath = [this](const QString& program) -> std::optional<QString> {
            if (!onPath.contains(program))
                return std::nullopt;
            return onPath.value(program);
        };
        l.listFolder = [this](const QString& folder, const QString&) {
            return folder == QLatin1String("/opt") ? optFolders : QStringList{};
        };
        // A fixed program folder; a program bundled beside it is found only if its path is also
        // put into executables.
        l.applicationDirPath = QStringLiteral("/app/bin");
        // The throttle reads time from this FakeClock, so clock.advance moves it without waiting.
        l.clock = &clock;
        l.readableImageFormatIds = [this] { return readable; };
        l.writableImageFormatIds = [this] { return writable; };
        l.probeResource = [this](const QString& name) -> std::optional<QByteArray> {
            if (!resources.contains(name))
                return std::nullopt;
            return resources.value(name);
        };
        l.listArchive = [this](const QByteArray& data) {
            ++listings_run;
            // The fallback answer keeps an unknown sample from being counted as a readable format.
            return listings.value(data, {ArchiveListing::Outcome::unreadable, "unknown"});
        };
        return l;
    }
};

// Collects the lines logged on the engines category while it lives.
class LogCapture {
public:
    // The message handler must be a plain function pointer, so the lambda captures nothing and
    // writes into the static list from lines(), which is cleared here so each capture starts
    // empty.
    LogCapture()
    {
        lines().clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                if (QLatin1String(context.category) == QLatin1String("quorvenda.engines"))
                    lines().append({type, text});
            });
    }
    // Putting the earlier handler back ends the capture, so lines logged after this scope are not
    // recorded.
    ~LogCapture() { qInstallMessageHandler(m_previous); }

    static QList<std::pair<QtMsgType, QString>>& lines()
    {
        static QList<std::pair<QtMsgType, QString>> captured;
        return captured;
    }

private:
    QtMessageHandler m_previous = nullptr;
};

// The URL expected whenever /usr/bin/soffice is executable, the first place the LibreOffice search
// looks.
const QUrl kSoffice = QUrl::fromLocalFile("/usr/bin/soffice");

} // namespace

TEST(Capabilities, RefreshIsThrottledToOncePerThirtySeconds)
{
    FakeMachine machine;
    Capabilities caps(machine.lookups());
    // Construction runs a forced refresh, which is the first LibreOffice search.
    EXPECT_EQ(machine.officeLookups, 1) << "creation refreshes, forced";
    EXPECT_FALSE(caps.libreOfficeURL());

    // LibreOffice appears; the 10 s later drag does not look again.
    machine.executables.insert("/usr/bin/soffice");
    // 10,000 ms after the creating refresh is inside the 30 s window, so the unforced refresh
    // skips the search and the earlier answer stays.
    machine.clock.advance(10'000);
    caps.refreshExternalApps(false);
    EXPECT_EQ(machine.officeLookups, 1);
    EXPECT_FALSE(caps.libreOfficeURL());

    // Exactly 30 s after the last refresh began: still throttled.
    machine.clock.advance(20'000);
    // The clock now stands at 30,000 ms after the refresh began; the window still holds at exactly
    // 30 s, so only a later time passes it.
    caps.refreshExternalApps(false);
    EXPECT_EQ(machine.officeLookups, 1);

    machine.clock.advance(1'000);
    // At 31,000 ms the window has passed, so the search runs a second time and finds the newly
    // executable program.
    caps.refreshExternalApps(false);
    EXPECT_EQ(machine.officeLookups, 2);
    EXPECT_EQ(caps.libreOfficeURL(), kSoffice);

    // Throttled again from the refresh just made; a forced one always looks.
    machine.executables.clear();
    machine.clock.advance(10'000);
    caps.refreshExternalApps(false);
    EXPECT_EQ(caps.libreOfficeURL(), kSoffice) << "an uninstalled program stays until a refresh";
    // Forced refreshes ignore the window; two of them make two more searches, taking the count
    // from 2 to 4, and the second finds nothing.
    caps.refreshExternalApps(true);
    caps.refreshExternalApps(true);
    EXPECT_EQ(machine.officeLookups, 4);
    EXPECT_FALSE(caps.libreOfficeURL());

    // A clock set back does not hold refreshes off until it catches up.
    machine.clock.advance(-3'600'000);
    // The clock is set one hour back; the negative elapsed time does not count as inside the
    // window, so the search runs again and the count reaches 5.
    caps.refreshExternalApps(false);
    EXPECT_EQ(machine.officeLookups, 5);
}

TEST(Capabilities, LibreOfficeSearchOrder)
{
    FakeMachine machine;
    // listFolder gives 24.2 before 7.6, yet 7.6 is chosen: comparing the numbers inside the names
    // puts 7 before 24, while a plain string compare would put "2" before "7".
    machine.optFolders = {"libreoffice24.2", "libreoffice7.6"};
    machine.executables = {"/opt/libreoffice24.2/program/soffice",
                           "/opt/libreoffice7.6/program/soffice", "/home/u/bin/soffice"};
    // This PATH answer is executable as well, yet loses to every fixed location; it wins only once
    // they are all gone.
    machine.onPath = {{"soffice", "/home/u/bin/soffice"}};
    EXPECT_EQ(Capabilities(machine.lookups()).libreOfficeURL(),
              QUrl::fromLocalFile("/opt/libreoffice7.6/program/soffice"))
        << "folders under /opt in natural order";

    // A copy under /usr/lib/libreoffice is searched before the /opt folders.
    machine.executables.insert("/usr/lib/libreoffice/program/soffice");
    EXPECT_EQ(Capabilities(machine.lookups()).libreOfficeURL(),
              QUrl::fromLocalFile("/usr/lib/libreoffice/program/soffice"))
        << "the system's copy before one under /opt";

    machine.executables.insert("/usr/bin/soffice");
    // /usr/bin/soffice comes before every other location.
    EXPECT_EQ(Capabilities(machine.lookups()).libreOfficeURL(), kSoffice);

    machine.executables = {"/home/u/bin/soffice"};
    EXPECT_EQ(Capabilities(machine.lookups()).libreOfficeURL(),
              QUrl::fromLocalFile("/home/u/bin/soffice"));

    // findOnPath still names the home copy, but the search also checks that the file is
    // executable, so no URL results.
    machine.executables.clear(); // PATH names a file that is not executable
    EXPECT_FALSE(Capabilities(machine.lookups()).libreOfficeURL());
}

TEST(Capabilities, EngineAvailability)
{
    FakeMachine machine;
    machine.executables.insert("/usr/bin/soffice");
    Capabilities withOffice(machine.lookups());
    // No iWork application is ever found through these lookups, so the iWork engines stay
    // unavailable, while each office engine follows LibreOffice alone.
    for (IWorkApp app : allCases<IWorkApp>()) {
        EXPECT_FALSE(withOffice.iworkAppURL(app));
        EXPECT_FALSE(withOffice.isAvailable(EngineID::iwork(app)));
        EXPECT_TRUE(withOffice.isAvailable(EngineID::office(app)));
    }
    EXPECT_TRUE(withOffice.isAvailable(EngineID::of(EngineID::Kind::libreOffice)));
    EXPECT_FALSE(withOffice.isAvailable(EngineID::of(EngineID::Kind::ffmpeg)));
    EXPECT_FALSE(withOffice.hasFFmpeg());

    machine.executables = {"/usr/local/bin/ffmpeg"};
    machine.onPath = {{"ffmpeg", "/usr/local/bin/ffmpeg"}};
    Capabilities bare(machine.lookups());
    EXPECT_FALSE(bare.isAvailable(EngineID::office(IWorkApp::pages)));
    EXPECT_FALSE(bare.isAvailable(EngineID::of(EngineID::Kind::libreOffice)));
    EXPECT_TRUE(bare.isAvailable(EngineID::of(EngineID::Kind::ffmpeg)));

    using K = EngineID::Kind;
    // These engine kinds are available both with and without any external program found.
    for (K kind : {K::imageIO, K::pdfKit, K::text, K::epub, K::ooxml, K::archive, K::subtitle,
                   K::system}) {
        EXPECT_TRUE(bare.isAvailable(EngineID::of(kind))) << int(kind);
        EXPECT_TRUE(withOffice.isAvailable(EngineID::of(kind))) << int(kind);
    }

    // Sending to devices needs KDE Connect's program.
    EXPECT_FALSE(bare.isAvailable(EngineID::of(K::deviceSharing)));
    EXPECT_FALSE(bare.kdeConnectURL());
    machine.executables.insert("/usr/bin/kdeconnect-cli");
    // The program must be both on PATH and executable; either alone leaves device sharing
    // unavailable.
    machine.onPath.insert("kdeconnect-cli", "/usr/bin/kdeconnect-cli");
    Capabilities paired(machine.lookups());
    EXPECT_TRUE(paired.isAvailable(EngineID::of(K::deviceSharing)));
    EXPECT_EQ(paired.kdeConnectURL(), QUrl::fromLocalFile("/usr/bin/kdeconnect-cli"));
}

TEST(Capabilities, VisionNeedsTheTextDataAndSubjectsTheirOwnCheck)
{
    FakeMachine machine;
    // FakeMachine leaves both of these lookups unset, and an unset lookup counts as false for
    // vision and for subject lifting alike.
    Capabilities unknown(machine.lookups());
    EXPECT_FALSE(unknown.isAvailable(EngineID::of(EngineID::Kind::vision)));
    EXPECT_FALSE(unknown.subjectLifting());

    Capabilities::Lookups lookups = machine.lookups();
    lookups.hasTextRecognitionData = [] { return true; };
    lookups.canLiftSubjects = [] { return false; };
    // Vision follows hasTextRecognitionData while subjectLifting follows canLiftSubjects, each
    // independent of the other, as the two opposite cases show.
    Capabilities withData(lookups);
    EXPECT_TRUE(withData.isAvailable(EngineID::of(EngineID::Kind::vision)));
    EXPECT_FALSE(withData.subjectLifting());

    lookups.hasTextRecognitionData = [] { return false; };
    lookups.canLiftSubjects = [] { return true; };
    Capabilities withoutData(lookups);
    EXPECT_FALSE(withoutData.isAvailable(EngineID::of(EngineID::Kind::vision)));
    EXPECT_TRUE(withoutData.subjectLifting());
}

TEST(Capabilities, ThePictureEngineNeedsItsLibraryWhereTheLookUpIsGiven)
{
    FakeMachine machine;
    const EngineID image = EngineID::of(EngineID::Kind::imageIO);
    // With hasImageLibrary unset the image engine counts as available; once the lookup is given,
    // its answer decides.
    EXPECT_TRUE(Capabilities(machine.lookups()).isAvailable(image));
    Capabilities::Lookups lookups = machine.lookups();
    lookups.hasImageLibrary = [] { return false; };
    EXPECT_FALSE(Capabilities(lookups).isAvailable(image));
    lookups.hasImageLibrary = [] { return true; };
    EXPECT_TRUE(Capabilities(lookups).isAvailable(image));
}

TEST(Capabilities, FFmpegSearchOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes a small shell script at a path under the temporary folder, creating the missing
    // folders, and sets owner permissions with or without the execute bit; the basic lookups check
    // the real file system, so fake tables cannot stand in.
    const auto makeProgram = [&](const QString& relative, bool executable) {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                       : QFile::ReadOwner | QFile::WriteOwner);
        return path;
    };
    const QString fromEnv = makeProgram("custom/ffmpeg", true);
    // With applicationDirPath set to dir/bin below, this is the bundled location the search tries:
    // libexec/quorvenda beside the program's bin folder.
    const QString bundled = makeProgram("libexec/quorvenda/ffmpeg", true);
    const QString notExecutable = makeProgram("plain/ffmpeg", false);

    QString environment = fromEnv;
    Capabilities::Lookups lookups = Capabilities::Lookups::basic();
    // Only QUORVENDA_FFMPEG has a value here; it reads the local string by reference, so
    // reassigning environment changes what later Capabilities see.
    lookups.environmentVariable = [&](const char* name) {
        return QByteArray(name) == "QUORVENDA_FFMPEG" ? environment : QString();
    };
    lookups.applicationDirPath = dir.filePath("bin");
    // Empty answers, so any image-type question is settled without asking the image library.
    lookups.readableImageFormatIds = [] { return QSet<QString>{}; };
    lookups.writableImageFormatIds = [] { return QSet<QString>{}; };

    // The environment's program is executable, so it wins over the bundled one.
    EXPECT_EQ(Capabilities(lookups).ffmpegURL(), QUrl::fromLocalFile(fromEnv));

    environment = notExecutable;
    // The environment names a file without the execute bit, so the search falls back to the
    // bundled copy rather than giving up.
    EXPECT_EQ(Capabilities(lookups).ffmpegURL(), QUrl::fromLocalFile(bundled));

    QFile::remove(bundled);
    // The host's PATH is cut off here so an FFmpeg installed on the machine cannot answer.
    lookups.findOnPath = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    const Capabilities none(lookups);
    EXPECT_FALSE(none.ffmpegURL());
    EXPECT_FALSE(none.hasFFmpeg());

    // The real environment variable is read by the default lookups.
    const QByteArray saved = qgetenv("QUORVENDA_FFMPEG");
    qputenv("QUORVENDA_FFMPEG", fromEnv.toUtf8());
    EXPECT_EQ(Capabilities(Capabilities::Lookups::basic()).ffmpegURL(),
              QUrl::fromLocalFile(fromEnv));
    qunsetenv("QUORVENDA_FFMPEG");
    // Debian's FFmpeg on PATH, since nothing sits beside the test program.
    EXPECT_EQ(Capabilities(Capabilities::Lookups::basic()).ffmpegURL(),
              QUrl::fromLocalFile("/usr/bin/ffmpeg"));
    if (!saved.isNull())
        qputenv("QUORVENDA_FFMPEG", saved);
}

TEST(Capabilities, ImageTypesAreTypeIdentifiersAndIncludeOwnWriters)
{
    FakeMachine machine;
    // Short format ids become type identifiers, so jpg turns into public.jpeg; an id with no known
    // type, such as nonsense, is dropped rather than passed through.
    machine.readable = {"jpg", "png", "nonsense"};
    machine.writable = {"webp"};
    Capabilities caps(machine.lookups());
    EXPECT_EQ(caps.imageIOReadable(), (QSet<QString>{"public.jpeg", "public.png"}));
    // Besides the library's webp writer, the writable set always gains the ico and icns types,
    // which the code writes itself.
    EXPECT_EQ(caps.imageIOWritable(),
              (QSet<QString>{"org.webmproject.webp", "com.microsoft.ico", "com.apple.icns"}));

    FakeMachine empty;
    empty.readable.clear();
    EXPECT_TRUE(Capabilities(empty.lookups()).imageIOReadable().isEmpty());
}

// Asking the image library loads every format module it has; a job on an archive or a
// document never needs them, so they are asked for only when an image type is.
TEST(Capabilities, ImageTypesAreAskedForOnlyWhenReadAndOnce)
{
    FakeMachine machine;
    machine.readable = {"jpg"};
    machine.writable = {"png"};
    int asked = 0;
    Capabilities::Lookups lookups = machine.lookups();
    lookups.readableImageFormatIds = [&] { ++asked; return machine.readable; };
    lookups.writableImageFormatIds = [&] { ++asked; return machine.writable; };
    Capabilities caps(lookups);
    // Neither an availability check on another engine nor a forced refresh asks the image library.
    EXPECT_TRUE(caps.isAvailable(EngineID{EngineID::Kind::archive}));
    caps.refreshExternalApps(true);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(caps.imageIOReadable().contains("public.jpeg"));
    EXPECT_TRUE(caps.imageIOWritable().contains("public.png"));
    caps.warmUp();
    caps.imageIOReadable();
    // The first read of each set asks once, making 2; warmUp and a second read use the stored
    // answers.
    EXPECT_EQ(asked, 2);
}

// A base format is read whatever the probe finds: asking about one lists no sample, asking
// about another probes once, and each answer is the probe's.
TEST(Capabilities, ABaseArchiveFormatIsReadWithoutTheProbe)
{
    FakeMachine machine;
    // Two bundled samples: the 7z one lists cleanly, while the rar one is unreadable with an error
    // text.
    machine.resources = {{"probe.7z", "seven"}, {"probe.rar", "rar"}};
    machine.listings = {{"seven", {ArchiveListing::Outcome::listed, {}}},
                        {"rar", {ArchiveListing::Outcome::unreadable, "Damaged data"}}};
    Capabilities caps(machine.lookups());
    for (const QString& format : Capabilities::baseArchiveFormats())
        EXPECT_TRUE(caps.readsArchiveFormat(format)) << format.toStdString();
    // No listing ran, since every base format is answered without the probe.
    EXPECT_EQ(machine.listings_run, 0);
    EXPECT_TRUE(caps.readsArchiveFormat(QStringLiteral("7z")));
    // Reading rar is false because its sample was unreadable; pdf has no bundled sample, so it is
    // false without a listing.
    EXPECT_FALSE(caps.readsArchiveFormat(QStringLiteral("rar")));
    EXPECT_FALSE(caps.readsArchiveFormat(QStringLiteral("pdf")));
    // Two listings in total, one per bundled sample, although three non-base formats were asked
    // about.
    EXPECT_EQ(machine.listings_run, 2);
    // Every format in the reported set also reads as true, whether it came from the base list or
    // from the probe.
    for (const QString& format : caps.archiveFormats())
        EXPECT_TRUE(caps.readsArchiveFormat(format)) << format.toStdString();
}

TEST(Capabilities, ArchiveProbeRunsOnceAndLogs)
{
    // The base formats read without a probe; the probe only adds to them.
    const QSet<QString> base{"zip", "tar", "tar.gz", "tar.bz2", "tar.xz", "gz", "bz2", "xz"};
    FakeMachine machine;
    machine.resources = {{"probe.7z", "seven"}, {"probe.rar", "rar"}};
    machine.listings = {{"seven", {ArchiveListing::Outcome::listed, {}}},
                        {"rar", {ArchiveListing::Outcome::unreadable, "Damaged data"}}};
    {
        LogCapture log;
        Capabilities caps(machine.lookups());
        // The first call runs the probe, so both samples are listed here.
        const QSet<QString> formats = caps.archiveFormats();
        EXPECT_EQ(formats, base + QSet<QString>{"7z"});
        EXPECT_FALSE(formats.contains("rar")) << "a rar file is not readable";
        EXPECT_EQ(machine.listings_run, 2);
        // Both calls return the stored set, and the listing count below shows no sample was listed
        // again.
        EXPECT_EQ(caps.probeArchiveFormats(), formats);
        EXPECT_EQ(caps.archiveFormats(), formats);
        EXPECT_EQ(machine.listings_run, 2) << "the stored set is returned without probing";
        ASSERT_EQ(LogCapture::lines().size(), 1) << "an unreadable probe logs nothing";
        EXPECT_EQ(LogCapture::lines()[0].first, QtInfoMsg);
        // One info line lists the formats sorted as strings, which is why 7z comes before bz2.
        EXPECT_EQ(LogCapture::lines()[0].second,
                  "Archive formats: 7z, bz2, gz, tar, tar.bz2, tar.gz, tar.xz, xz, zip");
    }
    {
        // A missing resource is skipped silently; a reader that cannot start is logged.
        machine.resources.remove("probe.7z");
        // A failed outcome, unlike an unreadable one, means the reader could not start, and it
        // alone is logged as an error.
        machine.listings["rar"] = {ArchiveListing::Outcome::failed, "Out of memory"};
        LogCapture log;
        // A new Capabilities has no stored set, so it runs the probe again against the changed
        // machine.
        Capabilities caps(machine.lookups());
        EXPECT_EQ(caps.probeArchiveFormats(), base);
        ASSERT_EQ(LogCapture::lines().size(), 2);
        // The failure is logged before the summary line, and the summary then holds only the base
        // formats.
        EXPECT_EQ(LogCapture::lines()[0].first, QtCriticalMsg);
        EXPECT_EQ(LogCapture::lines()[0].second, "Archive probe for rar failed: Out of memory");
        EXPECT_EQ(LogCapture::lines()[1].second,
                  "Archive formats: bz2, gz, tar, tar.bz2, tar.gz, tar.xz, xz, zip");
    }
}


TEST(Capabilities, LibreOfficeFromTheEnvironmentFirst)
{
    QTemporaryDir dir;
    const QString program = dir.filePath("my-soffice");
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    // The basic lookups test real permissions, so the file needs its execute bit to be accepted.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    Capabilities::Lookups lookups = Capabilities::Lookups::basic();
    QString chosen = program;
    lookups.environmentVariable = [&](const char* name) {
        // Only QUORVENDA_SOFFICE has a value; the lambda reads chosen by reference, so the change
        // below reaches the next Capabilities.
        return QByteArray(name) == "QUORVENDA_SOFFICE" ? chosen : QString();
    };
    lookups.readableImageFormatIds = [] { return QSet<QString>{}; };
    lookups.writableImageFormatIds = [] { return QSet<QString>{}; };
    EXPECT_EQ(Capabilities(lookups).libreOfficeURL(), QUrl::fromLocalFile(program));
    // A path that cannot run falls back to the usual places.
    chosen = dir.filePath("missing");
    // With every path reported as not executable and PATH empty, none of the host's LibreOffice
    // copies can answer the second query.
    lookups.isExecutableFile = [](const QString&) { return false; };
    lookups.findOnPath = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    EXPECT_FALSE(Capabilities(lookups).libreOfficeURL());
}

TEST(Capabilities, PandocAndGhostscriptAreFoundAgainWithEachRefresh)
{
    FakeMachine machine;
    Capabilities caps(machine.lookups());
    // Neither program is found on a machine with empty tables.
    EXPECT_FALSE(caps.pandocURL());
    EXPECT_FALSE(caps.ghostscriptURL());

    // Installed while running: found by the next refresh, not before.
    machine.onPath = {{"pandoc", "/usr/bin/pandoc"}, {"gs", "/usr/bin/gs"}};
    machine.executables = {"/usr/bin/pandoc"};
    // A change on the machine stays unseen until a refresh runs.
    EXPECT_FALSE(caps.pandocURL());
    caps.refreshExternalApps(true);
    EXPECT_EQ(caps.pandocURL(), QUrl::fromLocalFile("/usr/bin/pandoc"));
    EXPECT_FALSE(caps.ghostscriptURL()) << "a name on the PATH that is not executable";

    // A chosen program wins; a chosen one that is missing is not replaced by the PATH's.
    machine.executables += {"/usr/bin/gs", "/opt/gs/bin/gs"};
    // The chosen gs path is executable and wins; the chosen pandoc path does not exist, and unlike
    // FFmpeg's bundled fallback, the pandoc on PATH is not used in its place.
    machine.environment = {{"QUORVENDA_GS", "/opt/gs/bin/gs"}, {"QUORVENDA_PANDOC", "/nowhere/pandoc"}};
    caps.refreshExternalApps(true);
    EXPECT_EQ(caps.ghostscriptURL(), QUrl::fromLocalFile("/opt/gs/bin/gs"));
    EXPECT_FALSE(caps.pandocURL());

    // Uninstalled: gone after the next refresh.
    machine.environment.clear();
    machine.onPath.clear();
    // With the environment and PATH empty, both programs are forgotten at the next refresh even
    // though /usr/bin/gs is still marked executable.
    caps.refreshExternalApps(true);
    EXPECT_FALSE(caps.pandocURL());
    EXPECT_FALSE(caps.ghostscriptURL());
}
