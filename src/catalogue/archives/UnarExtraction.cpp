#include "catalogue/archives/UnarExtraction.h"

#include "catalogue/archives/ArchiveReader.h"
#include "catalogue/archives/ArchiveSpace.h"
#include "catalogue/archives/RarBlockChain.h"
#include "catalogue/archives/ZipCentralDirectory.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "model/Log.h"
#include "model/operations/Capabilities.h"
#include "platform/files/TreeAttributes.h"
#include "platform/processes/ChildProcess.h"
#include "platform/processes/ProcessRunner.h"
#include "platform/sandbox/WorkerSandbox.h"

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// Entries counted for the room an archive needs; the extractor refuses more than this anyway.
constexpr qsizetype largestListing = 1'000'000;

// unar's lister, beside it.
QUrl listerURL()
{
    const std::optional<QUrl> unar = Capabilities::shared().unarURL();
    const QFileInfo lister(unar ? QFileInfo(unar->toLocalFile()).dir().filePath(QStringLiteral("lsar")) : QString());
    if (!unar || !lister.isExecutable())
        throw ArchiveReadError(QStringLiteral("unar is not installed"));
    return QUrl::fromLocalFile(lister.absoluteFilePath());
}

void throwIfListingFailed(const ProcessRunner::Output& output)
{
    if (output.status != 0 || output.terminatedBySignal)
        throw ArchiveReadError(output.stderrText().trimmed().isEmpty() ? QStringLiteral("lsar failed")
                                                                       : output.stderrText().trimmed().right(2000));
}

// "2011-06-12 12:53:32 +0000", as the lister writes a date.
std::optional<timespec> listedTime(const QString& text)
{
    static const QRegularExpression date(
        QStringLiteral("^(\\d{4})-(\\d\\d)-(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d) ([+-])(\\d\\d)(\\d\\d)$"));
    const QRegularExpressionMatch match = date.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int i) { return match.captured(i).toInt(); };
    const int offset = (match.captured(7) == QLatin1String("-") ? -1 : 1) * (number(8) * 3600 + number(9) * 60);
    const QDateTime when(QDate(number(1), number(2), number(3)), QTime(number(4), number(5), number(6)),
                         Qt::OffsetFromUTC, offset);
    if (!when.isValid())
        return std::nullopt;
    return timespec{time_t(when.toSecsSinceEpoch()), 0};
}

// Notes what unar would have set on one item it made, which the walls kept it from setting.
void noteListed(const QString& item, const struct stat& status, const UnarExtraction::Entry& entry)
{
    const bool folder = S_ISDIR(status.st_mode);
    if (folder != entry.folder || !(folder || S_ISREG(status.st_mode)))
        return;
    if (entry.mode)
        TreeAttributes::noteMode(item, *entry.mode & 07777);
    // An access time the archive does not give stays the one the item has.
    if (entry.modified)
        TreeAttributes::noteTimes(item, entry.accessed.value_or(status.st_atim), *entry.modified);
}

} // namespace

bool UnarExtraction::needs(const QString& path, const QString& formatKey)
{
    if (formatKey == QLatin1String("rar"))
        return RarBlockChain::isSolidVersion4(path);
    if (formatKey == QLatin1String("zip")) {
        // Only a zip whose directory is whole: unar would also take the entries of one cut
        // short from their local headers, which libarchive's reader refuses as it should.
        const ZipCentralDirectory::Walk walk = ZipCentralDirectory::walk(path);
        return walk.sound && walk.holdsOlderMethods;
    }
    return false;
}

bool UnarExtraction::isAvailable()
{
    return Capabilities::shared().unarURL().has_value();
}

ExtractionSummary UnarExtraction::extract(const QString& path, const QString& root, std::stop_token stop)
{
    const std::optional<QUrl> unar = Capabilities::shared().unarURL();
    if (!unar)
        throw ArchiveReadError(QStringLiteral("unar is not installed"));
    // unar writes whatever the archive holds: what its headers declare must fit first, and a
    // name that would climb out is refused, as on libarchive's road (unar would write it
    // below a "__Parent__" folder).
    constexpr qint64 beyondAnyDisk = qint64(1) << 60;
    qint64 declared = 0;
    const QList<Entry> entries = describe(path, largestListing, stop);
    // Each name's first entry, as unar skips what is already there.
    QHash<QString, qsizetype> byName;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries.at(i);
        const std::optional<QString> relative = ArchiveExtractor::relativeEntryPath(entry.name);
        if (!relative)
            throw EngineError(ArchiveExtractor::outsideMessage, QStringLiteral("Entry name: ") + entry.name);
        declared = std::min(declared + std::clamp<qint64>(entry.size, 0, beyondAnyDisk), beyondAnyDisk);
        if (!entry.link && !relative->isEmpty())
            byName.insert(*relative, i);
    }
    ArchiveSpace(root, QFileInfo(path).size()).expectTotal(declared);
    // The archive's path is absolute, so no name reaches unar as an option. Without a password
    // an encrypted archive fails, saying it needs one. Resource forks are Mac metadata, left
    // out as "__MACOSX" is.
    const QStringList arguments{QStringLiteral("-q"),
                                QStringLiteral("-no-directory"),
                                QStringLiteral("-no-recursion"),
                                QStringLiteral("-force-skip"),
                                QStringLiteral("-forks"),
                                QStringLiteral("skip"),
                                QStringLiteral("-output-directory"),
                                root,
                                QFileInfo(path).absoluteFilePath()};
    // unar counts an entry whose mode or times it could not set as failed, and the walls refuse
    // both: they do nothing instead.
    const QByteArray quiet = TreeAttributes::noting() ? WorkerSandbox::attributeChangesIgnored() : QByteArray();
    std::optional<ChildProcess::ExtraFilter> filtered;
    if (!quiet.isEmpty())
        filtered.emplace(quiet);
    const ProcessRunner::Output output =
        ProcessRunner::run(*unar, arguments, stop, QHash<QString, QString>{{QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}});
    throwIfCancelled(stop);
    if (output.status != 0 || output.terminatedBySignal) {
        // unar names the folder it unpacked into, which is ours, not the user's.
        QString said = (output.stdoutText() + QLatin1Char('\n') + output.stderrText()).trimmed();
        said.replace(root, QStringLiteral("the folder"));
        qCInfo(enginesLog) << "unar failed on" << path << ":" << said;
        const bool password = said.contains(QLatin1String("requires a password"), Qt::CaseInsensitive);
        throw ArchiveReadError(said.isEmpty() ? QStringLiteral("unar failed") : said.right(2000), password);
    }

    ExtractionSummary summary;
    summary.madeLinks = true; // what unar made is not known entry by entry
    summary.linksLeftOut = ArchiveExtractor::removeEscapingLinks(root);
    QStringList folders{root};
    while (!folders.isEmpty()) {
        const QString folder = folders.takeLast();
        const QStringList names =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            const QString item = folder + QLatin1Char('/') + name;
            struct stat st {};
            if (::lstat(QFile::encodeName(item).constData(), &st) != 0)
                continue;
            ++summary.entries;
            // Only what the listing named and unar made as it said: a name matched to an item
            // found below root.
            if (const auto listed = byName.constFind(QDir(root).relativeFilePath(item)); listed != byName.cend())
                noteListed(item, st, entries.at(*listed));
            // What the archive's modes locked stays the worker's to read, walk and repack.
            const mode_t required = S_ISDIR(st.st_mode) ? 0700 : 0600;
            if (!S_ISLNK(st.st_mode) && (st.st_mode & required) != required)
                ::chmod(QFile::encodeName(item).constData(), (st.st_mode & 07777) | required);
            if (S_ISDIR(st.st_mode)) {
                folders.append(item);
            } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
                ++summary.items;
            } else {
                ::unlink(QFile::encodeName(item).constData());
                summary.specialsLeftOut.append(QDir(root).relativeFilePath(item));
            }
        }
    }
    return summary;
}

QList<UnarExtraction::Entry> UnarExtraction::list(const QString& path, qsizetype limit, std::stop_token stop)
{
    const QUrl lister = listerURL();
    // "  0. -----        2048  95.5%  Nr29  2011-06-12 12:53  name": flags, size, ratio,
    // method, date and time, two spaces, the name.
    static const QRegularExpression row(
        QStringLiteral("^\\s*\\d+\\.\\s+(\\S{5})\\s+(\\d+)\\s+\\S+\\s+\\S+\\s+\\S+\\s+\\S+  (.*)$"));
    QList<Entry> entries;
    const ProcessRunner::Output output = ProcessRunner::run(
        lister, {QStringLiteral("-l"), QFileInfo(path).absoluteFilePath()}, stop,
        QHash<QString, QString>{{QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}}, std::nullopt,
        [&](const QString& line) {
            const QRegularExpressionMatch match = row.match(line);
            if (!match.hasMatch() || entries.size() >= limit)
                return;
            // A link is listed as "name -> target".
            QString name = match.captured(3);
            if (match.captured(1).contains(QLatin1Char('L')) && name.contains(QLatin1String(" -> ")))
                name.truncate(name.indexOf(QLatin1String(" -> ")));
            entries.append({name, match.captured(1).contains(QLatin1Char('D')), match.captured(2).toLongLong()});
        });
    throwIfCancelled(stop);
    throwIfListingFailed(output);
    return entries;
}

bool UnarExtraction::knowsEveryMethod(const QString& path, std::stop_token stop)
{
    const QUrl lister = listerURL();
    bool unknown = false;
    // One line a value: a method's name is read off its own line, nothing of the listing is held.
    const ProcessRunner::Output output = ProcessRunner::run(
        lister, {QStringLiteral("-j"), QStringLiteral("-nr"), QFileInfo(path).absoluteFilePath()}, stop,
        QHash<QString, QString>{{QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}}, std::nullopt,
        [&unknown](const QString& line) {
            if (line.contains(QLatin1String("\"XADCompressionName\"")) && line.contains(QLatin1String("(null)")))
                unknown = true;
        });
    throwIfCancelled(stop);
    return !unknown;
}

QList<UnarExtraction::Entry> UnarExtraction::describe(const QString& path, qsizetype limit, std::stop_token stop)
{
    const QUrl lister = listerURL();
    // The lister prints one value a line, nested objects and arrays opened at a line's end and
    // closed at a line's start: an entry's own values are those at the third level, inside
    // "lsarContents". Only those few are parsed, each line on its own, so no listing is held.
    QList<Entry> entries;
    int depth = 0;
    bool inContents = false;
    std::optional<Entry> current;
    const ProcessRunner::Output output = ProcessRunner::run(
        lister, {QStringLiteral("-j"), QStringLiteral("-nr"), QFileInfo(path).absoluteFilePath()}, stop,
        QHash<QString, QString>{{QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}}, std::nullopt,
        [&](const QString& line) {
            QStringView text = QStringView(line).trimmed();
            if (text.endsWith(QLatin1Char(',')))
                text.chop(1);
            if (text.isEmpty())
                return;
            if (text.front() == QLatin1Char('}') || text.front() == QLatin1Char(']')) {
                if (depth == 3 && inContents && current && entries.size() < limit)
                    entries.append(std::move(*current));
                if (depth == 3)
                    current.reset();
                if (--depth < 2)
                    inContents = false;
                return;
            }
            if (text.back() == QLatin1Char('{') || text.back() == QLatin1Char('[')) {
                ++depth;
                if (depth == 2)
                    inContents = text.startsWith(QLatin1String("\"lsarContents\""));
                if (depth == 3 && inContents)
                    current.emplace();
                return;
            }
            if (depth != 3 || !current || !text.startsWith(QLatin1String("\"XAD")))
                return;
            const QJsonObject pair =
                QJsonDocument::fromJson(QByteArray("{") + text.toUtf8() + QByteArray("}")).object();
            if (pair.size() != 1)
                return;
            const QString key = pair.constBegin().key();
            const QJsonValue value = pair.constBegin().value();
            if (key == QLatin1String("XADFileName") && value.isString())
                current->name = value.toString();
            else if (key == QLatin1String("XADFileSize") && value.isDouble())
                current->size = qint64(value.toDouble());
            else if (key == QLatin1String("XADIsDirectory"))
                current->folder = value.toInt() != 0 || value.toBool();
            else if (key == QLatin1String("XADIsLink"))
                current->link = value.toInt() != 0 || value.toBool();
            else if (key == QLatin1String("XADPosixPermissions") && value.isDouble() && value.toDouble() >= 0
                     && value.toDouble() <= 0177777)
                current->mode = mode_t(value.toInt());
            else if (key == QLatin1String("XADLastModificationDate"))
                current->modified = listedTime(value.toString());
            else if (key == QLatin1String("XADLastAccessDate"))
                current->accessed = listedTime(value.toString());
        });
    throwIfCancelled(stop);
    throwIfListingFailed(output);
    return entries;
}

} // namespace qv
