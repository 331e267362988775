/*
 * Finds out which helper programs and format readers this machine offers, and answers whether an
 * engine can run. Every question goes to the disk or the environment through a Lookups bundle of
 * functions, so tests can substitute answers. shared() builds the one process-wide instance from
 * the maker that start-up installs, and aborts if none was installed. FFmpeg and the
 * text-recognition, image-library and subject-lifting flags are fixed at construction. The other
 * program URLs are searched again by refreshExternalApps at most once per interval and are read
 * under m_lock. The image type sets are computed once on demand, and archive support is probed
 * once and then cached.
 */
#include "model/operations/Capabilities.h"

#include "model/Clock.h"
#include "model/files/FileFormat.h"
#include "model/Log.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <mutex>
#include <QStandardPaths>

#include <algorithm>

namespace qv {

namespace {

// A refresh that is not forced is skipped when the last one began at most 30000 ms earlier.
constexpr qint64 kRefreshIntervalMs = 30 * 1000;

// Our own writers, not libvips, make these.
const QStringList kOwnWriterFormatIds{QStringLiteral("ico"), QStringLiteral("icns")};

// A format id paired with the name of a sample resource; the format counts as readable only if
// that sample lists successfully.
struct ProbeRow {
    const char* format;
    const char* resource;
};
constexpr ProbeRow kProbeRows[] = {{"7z", "probe.7z"}, {"rar", "probe.rar"}};

// Turns format ids into the catalogue's type identifiers; ids missing from the catalogue are
// dropped, and formats sharing one identifier collapse into one entry.
QSet<QString> typeIdentifiers(const QSet<QString>& formatIds)
{
    QSet<QString> types;
    for (const FileFormat& format : formatCatalogue()) {
        if (formatIds.contains(format.id))
            types.insert(format.uti);
    }
    return types;
}

// An unset lookup contributes nothing. For example, a writable lookup answering {"png"} plus the
// extra ids "ico" and "icns" yields the identifiers of those three formats.
QSet<QString> imageTypes(const std::function<QSet<QString>()>& lookup, const QStringList& extra = {})
{
    QSet<QString> ids = lookup ? lookup() : QSet<QString>{};
    for (const QString& id : extra)
        ids.insert(id);
    return typeIdentifiers(ids);
}

// Sorted so that the logged list reads the same on every run.
QStringList sorted(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

// Fills only the general-purpose look-ups. The image-format, archive-probe, text-recognition and
// subject-lifting functions stay empty, which the constructor and the probes read as absent,
// except hasImageLibrary, whose absence counts as present.
Capabilities::Lookups Capabilities::Lookups::basic()
{
    Lookups lookups;
    lookups.environmentVariable = [](const char* name) { return qEnvironmentVariable(name); };
    lookups.isExecutableFile = [](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable();
    };
    lookups.findOnPath = [](const QString& program) -> std::optional<QString> {
        const QString found = QStandardPaths::findExecutable(program);
        if (found.isEmpty())
            return std::nullopt;
        return found;
    };
    lookups.listFolder = [](const QString& folder, const QString& pattern) {
        // Lists only subfolders whose names match the pattern, without "." and "..".
        return QDir(folder).entryList({pattern}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    lookups.applicationDirPath = QCoreApplication::applicationDirPath();
    lookups.clock = &Clock::system();
    return lookups;
}

namespace {

std::mutex& lookupsLock()
{
    static std::mutex lock;
    return lock;
}

// The installed maker is read and written only under lookupsLock.
std::function<Capabilities::Lookups()>& installedLookups()
{
    static std::function<Capabilities::Lookups()> make;
    return make;
}

} // namespace

// Only the first call to shared() reads what is stored here; installing afterwards does not change
// the instance that already exists.
void Capabilities::installSystemLookups(std::function<Lookups()> makeLookups)
{
    std::lock_guard locker(lookupsLock());
    installedLookups() = std::move(makeLookups);
}

Capabilities& Capabilities::shared()
{
    // Never destroyed: readers on other threads may still be running when the process ends.
    static Capabilities* const instance = [] {
        // The maker is copied out under the lock so that building the look-ups runs without
        // holding it.
        std::function<Lookups()> make;
        {
            std::lock_guard locker(lookupsLock());
            make = installedLookups();
        }
        if (!make)
            qFatal("The capabilities were read before start-up installed their look-ups");
        return new Capabilities(make());
    }();
    return *instance;
}

// FFmpeg is located once here and never searched for again. An absent text-recognition or
// subject-lifting check means false, while an absent image-library check means true. The forced
// refresh at the end searches for the other programs immediately.
Capabilities::Capabilities(Lookups lookups, QObject* parent)
    : QObject(parent)
    , m_lookups(std::move(lookups))
    , m_lastExternalCheck(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)
    , m_ffmpegURL(findFFmpeg())
    , m_textRecognition(m_lookups.hasTextRecognitionData && m_lookups.hasTextRecognitionData())
    , m_imageLibrary(!m_lookups.hasImageLibrary || m_lookups.hasImageLibrary())
    , m_subjectLifting(m_lookups.canLiftSubjects && m_lookups.canLiftSubjects())
{
    refreshExternalApps(true);
}

// std::call_once lets concurrent first callers compute the set exactly once; the reference stays
// valid because the set is never rebuilt.
const QSet<QString>& Capabilities::imageIOWritable() const
{
    std::call_once(m_writableOnce, [this] {
        m_imageIOWritable = imageTypes(m_lookups.writableImageFormatIds, kOwnWriterFormatIds);
    });
    return m_imageIOWritable;
}

const QSet<QString>& Capabilities::imageIOReadable() const
{
    std::call_once(m_readableOnce, [this] {
        m_imageIOReadable = imageTypes(m_lookups.readableImageFormatIds);
    });
    return m_imageIOReadable;
}

// Pays the cost of the archive probe and both image type sets up front, so later callers get
// cached answers.
void Capabilities::warmUp()
{
    probeArchiveFormats();
    imageIOWritable();
    imageIOReadable();
}

// Formats treated as readable without probing; the archive probe starts from this list.
const QStringList& Capabilities::baseArchiveFormats()
{
    static const QStringList formats{"zip", "tar", "tar.gz", "tar.bz2",
                                     "tar.xz", "gz", "bz2", "xz"};
    return formats;
}

// The search order is the QUORVENDA_FFMPEG variable, then a copy bundled beside the application,
// then PATH. An unusable variable falls through to the next step; for example, an application
// folder of /usr/bin gives /usr/libexec/quorvenda/ffmpeg.
std::optional<QUrl> Capabilities::findFFmpeg() const
{
    const auto executable = [this](const QString& path) -> std::optional<QUrl> {
        if (path.isEmpty() || !m_lookups.isExecutableFile(path))
            return std::nullopt;
        return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    };
    if (auto url = executable(m_lookups.environmentVariable("QUORVENDA_FFMPEG")))
        return url;
    if (!m_lookups.applicationDirPath.isEmpty()) {
        const QString bundled = QDir::cleanPath(m_lookups.applicationDirPath
                                                + QStringLiteral("/../libexec/quorvenda/ffmpeg"));
        if (auto url = executable(bundled))
            return url;
    }
    // A PATH hit that is not executable yields no FFmpeg; nothing further is searched.
    if (const auto onPath = m_lookups.findOnPath(QStringLiteral("ffmpeg")))
        return executable(*onPath);
    return std::nullopt;
}

std::optional<QUrl> Capabilities::findLibreOffice() const
{
    // An explicit choice wins, as for FFmpeg.
    const QString chosen = m_lookups.environmentVariable("QUORVENDA_SOFFICE");
    // Unlike findProgram, an unusable explicit choice falls back to the search below.
    if (!chosen.isEmpty() && m_lookups.isExecutableFile(chosen))
        return QUrl::fromLocalFile(QFileInfo(chosen).absoluteFilePath());
    QStringList candidates{QStringLiteral("/usr/bin/soffice"),
                           QStringLiteral("/usr/lib/libreoffice/program/soffice")};
    // Installs from the LibreOffice site go to /opt/libreoffice<version>.
    QStringList optInstalls = m_lookups.listFolder(QStringLiteral("/opt"), QStringLiteral("libreoffice*"));
    // Version numbers in natural order, whatever the user's locale.
    QCollator collator{QLocale(QLocale::English)};
    // Numeric mode orders libreoffice7.6 before libreoffice24.2. Because the first executable
    // candidate wins, the fixed /usr paths come first, then the lowest-numbered /opt install, then
    // PATH.
    collator.setNumericMode(true);
    std::sort(optInstalls.begin(), optInstalls.end(), collator);
    for (const QString& name : optInstalls)
        candidates.append(QStringLiteral("/opt/") + name + QStringLiteral("/program/soffice"));

    for (const QString& path : candidates) {
        if (m_lookups.isExecutableFile(path))
            return QUrl::fromLocalFile(path);
    }
    if (const auto onPath = m_lookups.findOnPath(QStringLiteral("soffice"))) {
        if (m_lookups.isExecutableFile(*onPath))
            return QUrl::fromLocalFile(*onPath);
    }
    return std::nullopt;
}

// A non-empty variable alone decides the answer: if it does not name an executable, the result is
// absent and PATH is not consulted.
std::optional<QUrl> Capabilities::findProgram(const char* variable, const QString& name) const
{
    const QString chosen = m_lookups.environmentVariable(variable);
    if (!chosen.isEmpty())
        return m_lookups.isExecutableFile(chosen) ? std::optional<QUrl>(QUrl::fromLocalFile(QFileInfo(chosen).absoluteFilePath()))
                                                  : std::nullopt;
    if (const auto onPath = m_lookups.findOnPath(name)) {
        if (m_lookups.isExecutableFile(*onPath))
            return QUrl::fromLocalFile(*onPath);
    }
    return std::nullopt;
}

// The timestamp is updated under the lock before searching, so concurrent callers within the
// interval return at once. The searches run unlocked, and all results are swapped in together
// under the lock. A negative elapsed time, from a clock set back, also counts as due.
void Capabilities::refreshExternalApps(bool force)
{
    {
        std::lock_guard locker(m_lock);
        const QDateTime now = m_lookups.clock->now();
        const qint64 elapsed = m_lastExternalCheck.msecsTo(now);
        // A clock set back would otherwise hold every refresh off until it caught up.
        if (!force && elapsed >= 0 && elapsed <= kRefreshIntervalMs)
            return;
        m_lastExternalCheck = now;
    }

    // Keynote, Pages and Numbers do not exist here: the dictionary stays empty.
    QHash<IWorkApp, QUrl> iworkApps;
    const std::optional<QUrl> libreOffice = findLibreOffice();
    const std::optional<QUrl> pandoc = findProgram("QUORVENDA_PANDOC", QStringLiteral("pandoc"));
    const std::optional<QUrl> ghostscript = findProgram("QUORVENDA_GS", QStringLiteral("gs"));
    const std::optional<QUrl> kdeConnect = findProgram("QUORVENDA_KDECONNECT", QStringLiteral("kdeconnect-cli"));
    const std::optional<QUrl> unar = findProgram("QUORVENDA_UNAR", QStringLiteral("unar"));

    std::lock_guard locker(m_lock);
    // Replaces any earlier results, including with absence when a program has disappeared.
    m_iworkApps = iworkApps;
    m_libreOfficeURL = libreOffice;
    m_pandocURL = pandoc;
    m_ghostscriptURL = ghostscript;
    m_kdeConnectURL = kdeConnect;
    m_unarURL = unar;
}

// Each getter copies its value under the lock, so a concurrent refresh is never seen half done.
std::optional<QUrl> Capabilities::kdeConnectURL() const
{
    std::lock_guard locker(m_lock);
    return m_kdeConnectURL;
}

std::optional<QUrl> Capabilities::unarURL() const
{
    std::lock_guard locker(m_lock);
    return m_unarURL;
}

std::optional<QUrl> Capabilities::pandocURL() const
{
    std::lock_guard locker(m_lock);
    return m_pandocURL;
}

std::optional<QUrl> Capabilities::ghostscriptURL() const
{
    std::lock_guard locker(m_lock);
    return m_ghostscriptURL;
}

std::optional<QUrl> Capabilities::libreOfficeURL() const
{
    std::lock_guard locker(m_lock);
    return m_libreOfficeURL;
}

std::optional<QUrl> Capabilities::iworkAppURL(IWorkApp app) const
{
    std::lock_guard locker(m_lock);
    const auto it = m_iworkApps.constFind(app);
    if (it == m_iworkApps.constEnd())
        return std::nullopt;
    return *it;
}

// An office engine runs with either its iWork application or LibreOffice. Text recognition and the
// image library use the flags fixed at construction, and any kind not listed counts as always
// available.
bool Capabilities::isAvailable(const EngineID& engine) const
{
    switch (engine.kind) {
    case EngineID::Kind::iwork:
        return engine.app && iworkAppURL(*engine.app).has_value();
    case EngineID::Kind::office:
        return (engine.app && iworkAppURL(*engine.app).has_value())
            || libreOfficeURL().has_value();
    case EngineID::Kind::ffmpeg:
        return hasFFmpeg();
    case EngineID::Kind::libreOffice:
        return libreOfficeURL().has_value();
    case EngineID::Kind::vision:
        return m_textRecognition;
    case EngineID::Kind::imageIO:
        return m_imageLibrary;
    case EngineID::Kind::deviceSharing:
        return kdeConnectURL().has_value();
    default:
        return true;
    }
}

QSet<QString> Capabilities::probeArchiveFormats()
{
    {
        std::lock_guard locker(m_lock);
        // Once cached, the answer is returned without probing again.
        if (m_archiveFormats)
            return *m_archiveFormats;
    }

    QSet<QString> formats(baseArchiveFormats().begin(), baseArchiveFormats().end());
    for (const ProbeRow& row : kProbeRows) {
        // Without both probe functions only the base formats are kept.
        if (!m_lookups.probeResource || !m_lookups.listArchive)
            break;
        const QString format = QString::fromLatin1(row.format);
        const std::optional<QByteArray> data = m_lookups.probeResource(QString::fromLatin1(row.resource));
        // A sample that cannot be loaded leaves its format out without logging.
        if (!data)
            continue;
        const ArchiveListing listing = m_lookups.listArchive(*data);
        switch (listing.outcome) {
        case ArchiveListing::Outcome::listed:
            formats.insert(format);
            break;
        // A sample the reader cannot open excludes the format quietly; only a failed listing is
        // logged as critical.
        case ArchiveListing::Outcome::unreadable:
            break;
        case ArchiveListing::Outcome::failed:
            qCCritical(enginesLog, "Archive probe for %s failed: %s", qUtf8Printable(format),
                       qUtf8Printable(listing.error));
            break;
        }
    }

    {
        std::lock_guard locker(m_lock);
        m_archiveFormats = formats;
    }
    qCInfo(enginesLog, "Archive formats: %s", qUtf8Printable(sorted(formats).join(QStringLiteral(", "))));
    return formats;
}

bool Capabilities::readsArchiveFormat(const QString& format)
{
    // The base list is checked first, so common formats never trigger the probe.
    return baseArchiveFormats().contains(format) || archiveFormats().contains(format);
}

// Returns the cached set, or runs the probe on first use.
QSet<QString> Capabilities::archiveFormats()
{
    {
        std::lock_guard locker(m_lock);
        if (m_archiveFormats)
            return *m_archiveFormats;
    }
    return probeArchiveFormats();
}

} // namespace qv
