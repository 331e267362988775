/*
 * Encodes and decodes the messages between the application and a sandboxed worker. Each message is
 * a JSON object with a type, preceded by a four-byte big-endian length and written to a file
 * descriptor. Open files travel separately as SCM_RIGHTS descriptors over a Unix socket. The
 * encoder lists the indexes of files with open descriptors. The decoder marks those files as
 * awaitedDescriptor, and receiveDescriptors later fills them in order from what arrives. The same
 * code works out which folders a worker may read or write from the paths a request names,
 * identifies files by device and inode, and passes pictures as raw pixel files under the temporary
 * root rather than inside a frame.
 */
#include "platform/sandbox/WorkerProtocol.h"

#include "model/errors/SystemError.h"
#include "model/files/FileCategory.h"
#include "model/files/FileFormat.h"
#include "model/files/FileInfo.h"
#include "model/settings/SettingsEnums.h"
#include "platform/files/TemporaryRoot.h"

#include <QHash>
#include <QJsonArray>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QUuid>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <poll.h>
#include <sys/socket.h>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::WorkerProtocol {

namespace {

QString type(const char* name)
{
    return QString::fromLatin1(name);
}

QJsonArray stringArray(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

// A value that enumFromString cannot turn into an enumerator gives the fallback; a value that is
// not a string is first read as an empty string.
template <typename E>
E enumOr(const QJsonValue& value, E fallback)
{
    return enumFromString<E>(value.toString()).value_or(fallback);
}

} // namespace

// Writes each setting under its own name, enums as their string forms and the memory budget as a
// double, so the budget comes back exact only up to 2^53 bytes.
QJsonObject settingsToJson(const SettingsSnapshot& s)
{
    QJsonObject suffixes;
    for (auto it = s.suffixes.cbegin(); it != s.suffixes.cend(); ++it)
        suffixes.insert(it.key(), it.value());
    QJsonObject o;
    o.insert(QStringLiteral("saveLocation"), toString(s.saveLocation));
    // An unset output folder becomes JSON null, which settingsFromJson reads back as unset because
    // null is not a string.
    o.insert(QStringLiteral("outputFolder"), s.outputFolder ? QJsonValue(s.outputFolder->toString(QUrl::FullyEncoded)) : QJsonValue());
    o.insert(QStringLiteral("fallbackFolder"), s.fallbackFolder.toString(QUrl::FullyEncoded));
    o.insert(QStringLiteral("suffixes"), suffixes);
    o.insert(QStringLiteral("preserveMetadata"), s.preserveMetadata);
    o.insert(QStringLiteral("preserveDates"), s.preserveDates);
    o.insert(QStringLiteral("jpegQuality"), s.jpegQuality);
    o.insert(QStringLiteral("heicQuality"), s.heicQuality);
    o.insert(QStringLiteral("webpQuality"), s.webpQuality);
    o.insert(QStringLiteral("cpuJobs"), s.cpuJobs);
    o.insert(QStringLiteral("batchMemoryBytes"), double(s.batchMemoryBytes));
    o.insert(QStringLiteral("avifQuality"), s.avifQuality);
    o.insert(QStringLiteral("imageMaxDimension"), s.imageMaxDimension);
    o.insert(QStringLiteral("alphaBackground"), s.alphaBackground);
    o.insert(QStringLiteral("videoCodec"), toString(s.videoCodec));
    o.insert(QStringLiteral("videoPreset"), toString(s.videoPreset));
    o.insert(QStringLiteral("videoMaxResolution"), s.videoMaxResolution);
    o.insert(QStringLiteral("videoAudioBitrate"), s.videoAudioBitrate);
    o.insert(QStringLiteral("hardwareEncoding"), s.hardwareEncoding);
    o.insert(QStringLiteral("mp3Bitrate"), s.mp3Bitrate);
    o.insert(QStringLiteral("aacBitrate"), s.aacBitrate);
    o.insert(QStringLiteral("sampleRate"), s.sampleRate);
    o.insert(QStringLiteral("pdfDPI"), s.pdfDPI);
    o.insert(QStringLiteral("pdfCompression"), toString(s.pdfCompression));
    o.insert(QStringLiteral("pageSize"), toString(s.pageSize));
    return o;
}

// Starts from a default snapshot and overwrites only what the object holds with a usable type, so
// a missing or mistyped key keeps its default instead of failing the whole decode.
SettingsSnapshot settingsFromJson(const QJsonObject& o)
{
    SettingsSnapshot s;
    s.saveLocation = enumOr(o.value(QStringLiteral("saveLocation")), s.saveLocation);
    if (o.value(QStringLiteral("outputFolder")).isString())
        s.outputFolder = QUrl(o.value(QStringLiteral("outputFolder")).toString());
    // When the key is absent, the default's own text is parsed back into the same URL.
    s.fallbackFolder = QUrl(o.value(QStringLiteral("fallbackFolder")).toString(s.fallbackFolder.toString()));
    const QJsonObject suffixes = o.value(QStringLiteral("suffixes")).toObject();
    // Each suffix is inserted over whatever the default snapshot holds under that key; a value
    // that is not a string is stored as an empty string.
    for (auto it = suffixes.begin(); it != suffixes.end(); ++it)
        s.suffixes.insert(it.key(), it.value().toString());
    s.preserveMetadata = o.value(QStringLiteral("preserveMetadata")).toBool(s.preserveMetadata);
    s.preserveDates = o.value(QStringLiteral("preserveDates")).toBool(s.preserveDates);
    s.jpegQuality = o.value(QStringLiteral("jpegQuality")).toDouble(s.jpegQuality);
    s.heicQuality = o.value(QStringLiteral("heicQuality")).toDouble(s.heicQuality);
    s.webpQuality = o.value(QStringLiteral("webpQuality")).toInt(s.webpQuality);
    s.cpuJobs = o.value(QStringLiteral("cpuJobs")).toInt(s.cpuJobs);
    // Read as a double and truncated toward zero, the form settingsToJson wrote it in.
    s.batchMemoryBytes = qint64(o.value(QStringLiteral("batchMemoryBytes")).toDouble(double(s.batchMemoryBytes)));
    s.avifQuality = o.value(QStringLiteral("avifQuality")).toInt(s.avifQuality);
    s.imageMaxDimension = o.value(QStringLiteral("imageMaxDimension")).toInt(s.imageMaxDimension);
    s.alphaBackground = o.value(QStringLiteral("alphaBackground")).toString(s.alphaBackground);
    s.videoCodec = enumOr(o.value(QStringLiteral("videoCodec")), s.videoCodec);
    s.videoPreset = enumOr(o.value(QStringLiteral("videoPreset")), s.videoPreset);
    s.videoMaxResolution = o.value(QStringLiteral("videoMaxResolution")).toInt(s.videoMaxResolution);
    s.videoAudioBitrate = o.value(QStringLiteral("videoAudioBitrate")).toInt(s.videoAudioBitrate);
    s.hardwareEncoding = o.value(QStringLiteral("hardwareEncoding")).toBool(s.hardwareEncoding);
    s.mp3Bitrate = o.value(QStringLiteral("mp3Bitrate")).toInt(s.mp3Bitrate);
    s.aacBitrate = o.value(QStringLiteral("aacBitrate")).toInt(s.aacBitrate);
    s.sampleRate = o.value(QStringLiteral("sampleRate")).toInt(s.sampleRate);
    s.pdfDPI = o.value(QStringLiteral("pdfDPI")).toDouble(s.pdfDPI);
    s.pdfCompression = enumOr(o.value(QStringLiteral("pdfCompression")), s.pdfCompression);
    s.pageSize = enumOr(o.value(QStringLiteral("pageSize")), s.pageSize);
    return s;
}

// The format is found in the catalogue by id, so an empty or unknown id leaves FileInfo's default
// format. Optional fields stay unset unless the value has the matching JSON type.
FileInfo fileInfoFromJson(const QJsonObject& o)
{
    FileInfo f;
    f.url = QUrl(o.value(QStringLiteral("url")).toString());
    f.name = o.value(QStringLiteral("name")).toString();
    f.baseName = o.value(QStringLiteral("baseName")).toString();
    f.ext = o.value(QStringLiteral("ext")).toString();
    const QString formatId = o.value(QStringLiteral("format")).toString();
    for (const FileFormat& format : formatCatalogue()) {
        if (!formatId.isEmpty() && format.id == formatId) {
            f.format = format;
            break;
        }
    }
    // A missing or unrecognised category counts as other.
    f.category = enumOr(o.value(QStringLiteral("category")), FileCategory::other);
    f.isDirectory = o.value(QStringLiteral("isDirectory")).toBool();
    f.size = qint64(o.value(QStringLiteral("size")).toDouble());
    if (o.value(QStringLiteral("contentType")).isString())
        f.contentType = o.value(QStringLiteral("contentType")).toString();
    f.isPromise = o.value(QStringLiteral("isPromise")).toBool();
    // A missing frame count means a single frame.
    f.frameCount = o.value(QStringLiteral("frameCount")).toInt(1);
    f.isEncrypted = o.value(QStringLiteral("isEncrypted")).toBool();
    if (o.value(QStringLiteral("hasAudio")).isBool())
        f.hasAudio = o.value(QStringLiteral("hasAudio")).toBool();
    if (o.value(QStringLiteral("mediaDescription")).isString())
        f.mediaDescription = o.value(QStringLiteral("mediaDescription")).toString();
    return f;
}

namespace {

// Device and inode joined by a colon; for example device 2049 and inode 131 give "2049:131". Equal
// texts mean the same file on the same device.
QString identityOf(const struct stat& status)
{
    return QString::number(quint64(status.st_dev)) + QLatin1Char(':') + QString::number(quint64(status.st_ino));
}

} // namespace

// Empty when stat fails, for example for a path that no longer exists. stat follows symbolic
// links, so a link gets its target's identity.
QString fileIdentity(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? identityOf(status) : QString();
}

// The identity of the file the descriptor is open on, whatever has since happened to its path;
// empty when fstat fails.
QString fileIdentity(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? identityOf(status) : QString();
}

QString replacedMessage()
{
    return QStringLiteral("This file was replaced after it was chosen, so it was not read");
}

QStringList writableFolders(const RunRequest& request)
{
    // cleanPath resolves . and .. and drops a trailing slash, so "/tmp/x/../" becomes "/tmp" and a
    // work folder given as "/a/.." is caught as the root.
    const QString clean = QDir::cleanPath(request.workFolder);
    // Never the whole disk, nor a folder that is not there.
    if (request.workFolder.isEmpty() || clean == QLatin1String("/") || !QFileInfo(clean).isDir())
        return {};
    return {clean};
}

namespace {

// Every file or folder the value names by its full path, as it lies.
void collectPaths(const QJsonValue& value, QStringList& paths)
{
    // Strings are the leaves: only file URLs and absolute paths count, and only those that exist
    // at this moment. Relative text such as "a/b" or any other URL scheme is ignored.
    if (value.isString()) {
        QString text = value.toString();
        if (text.startsWith(QLatin1String("file:///")))
            text = QUrl(text).toLocalFile();
        // A line feed is as good a byte of a name as any other.
        if (text.startsWith(QLatin1Char('/'))) {
            // The path is cleaned before the lookup, so "/a/b/../c" is both tested and kept as
            // "/a/c".
            const QFileInfo info(QDir::cleanPath(text));
            if (info.exists())
                paths.append(info.absoluteFilePath());
        }
    } else if (value.isArray()) {
        // Arrays and objects are walked to any depth; an object's keys are never taken as paths,
        // only its values.
        for (const QJsonValue& item : value.toArray())
            collectPaths(item, paths);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            collectPaths(it.value(), paths);
    }
}

// Maps each path to the folder it needs readable: a folder stands for itself and a file for its
// parent. A file listed in alone adds nothing, so "/m/clip.mp4" in alone gives no folder while
// "/m/pic.png" gives "/m".
QStringList foldersOf(const QStringList& paths, const QStringList& alone = {})
{
    QStringList folders;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir())
            folders.append(info.absoluteFilePath());
        else if (!alone.contains(path))
            folders.append(info.absolutePath());
    }
    return folders;
}

bool soundOrVideo(FileCategory category)
{
    return category == FileCategory::audio || category == FileCategory::video;
}

// Of the paths named, the files that are sounds or videos: as the item's inputs say, else by
// their names.
QStringList soundsAndVideos(const QStringList& named, const QHash<QString, FileCategory>& known = {})
{
    // A directory is never a sound or video, whatever its name.
    QStringList found;
    for (const QString& path : named) {
        const QFileInfo info(path);
        if (info.isDir())
            continue;
        // A category from the request wins over the name: a path found in known is judged by it
        // alone, and formatForExtension is consulted only for paths not in known.
        const auto it = known.constFind(path);
        const std::optional<FileFormat> format =
            it == known.constEnd() ? formatForExtension(splitFileName(info.fileName()).ext) : std::nullopt;
        if (it != known.constEnd() ? soundOrVideo(*it) : format && soundOrVideo(format->category))
            found.append(path);
    }
    return found;
}

// Maps each input file's path, if collectPaths finds that it exists, to that file's category. When
// two files resolve to the same path, the later file's category is kept.
QHash<QString, FileCategory> inputCategories(const RunRequest& request)
{
    QHash<QString, FileCategory> categories;
    for (const FileInfo& file : request.files) {
        QStringList paths;
        collectPaths(QJsonValue(file.path()), paths);
        for (const QString& path : paths)
            categories.insert(path, file.category);
    }
    return categories;
}

// Drops empty entries and duplicates and sorts, so the same set of paths gives the same list
// whatever order it was named in.
QStringList tidied(QStringList folders)
{
    folders.removeAll(QString());
    folders.removeDuplicates();
    folders.sort();
    return folders;
}

} // namespace

// The existing absolute paths named by each input file and anywhere in the options JSON. Options
// that do not parse as an object add nothing, because an invalid document yields an empty object.
QStringList namedPaths(const RunRequest& request)
{
    QStringList paths;
    for (const FileInfo& file : request.files)
        collectPaths(QJsonValue(file.path()), paths);
    collectPaths(QJsonDocument::fromJson(request.options).object(), paths);
    return tidied(paths);
}

// The same for a call: every string at any depth of its arguments.
QStringList namedPaths(const QJsonObject& callArguments)
{
    QStringList paths;
    collectPaths(callArguments, paths);
    return tidied(paths);
}

// Folders the worker may read for a request. Sounds and videos are passed as alone, so such a file
// lends no read access to the folder around it.
QStringList readableFolders(const RunRequest& request)
{
    const QStringList named = namedPaths(request);
    return tidied(foldersOf(named, shownAlone(request)));
}

QStringList readableFolders(const QJsonObject& callArguments)
{
    const QStringList named = namedPaths(callArguments);
    // A call has no input files, so its sounds and videos are found by name only.
    return tidied(foldersOf(named, shownAlone(callArguments)));
}

// Sounds and videos among the named paths. A path belonging to an input is judged by that input's
// category, any other path by its extension.
QStringList shownAlone(const RunRequest& request)
{
    return soundsAndVideos(namedPaths(request), inputCategories(request));
}

QStringList shownAlone(const QJsonObject& callArguments)
{
    return soundsAndVideos(namedPaths(callArguments));
}

// Options travel as a UTF-8 string rather than parsed JSON. Descriptors never go in the frame:
// held lists the indexes of files whose descriptor is non-negative, and sendDescriptors sends
// those descriptors separately.
QJsonObject runMessage(const RunRequest& request)
{
    QJsonArray files;
    for (const FileInfo& file : request.files)
    {
        QJsonObject described = file.toJson();
        if (file.mediaDescription)
            described.insert(QStringLiteral("mediaDescription"), *file.mediaDescription);
        files.append(described);
    }
    QJsonObject o;
    o.insert(QStringLiteral("type"), type("run"));
    o.insert(QStringLiteral("operation"), request.operationId);
    o.insert(QStringLiteral("files"), files);
    o.insert(QStringLiteral("options"), QString::fromUtf8(request.options));
    o.insert(QStringLiteral("settings"), settingsToJson(request.settings));
    o.insert(QStringLiteral("memoryLimit"), double(request.memoryLimitBytes));
    o.insert(QStringLiteral("cpuSeconds"), double(request.cpuSeconds));
    o.insert(QStringLiteral("workFolder"), request.workFolder);
    o.insert(QStringLiteral("identities"), QJsonArray::fromStringList(request.identities));
    QJsonArray held;
    // Indexes past the end of files are never listed; for example descriptors {5, -1, 7} with
    // three files give held [0, 2].
    for (qsizetype i = 0; i < request.descriptors.size() && i < request.files.size(); ++i) {
        if (request.descriptors[i] >= 0)
            held.append(double(i));
    }
    if (!held.isEmpty())
        o.insert(QStringLiteral("held"), held);
    return o;
}

// Returns nothing for a message of another type, or when held names an index out of range or names
// one twice. Any other missing field decodes to an empty or zero value.
std::optional<RunRequest> runRequest(const QJsonObject& message)
{
    if (message.value(QStringLiteral("type")).toString() != QLatin1String("run"))
        return std::nullopt;
    RunRequest request;
    request.operationId = message.value(QStringLiteral("operation")).toString();
    for (const QJsonValue& file : message.value(QStringLiteral("files")).toArray())
        request.files.append(fileInfoFromJson(file.toObject()));
    request.options = message.value(QStringLiteral("options")).toString().toUtf8();
    request.settings = settingsFromJson(message.value(QStringLiteral("settings")).toObject());
    request.memoryLimitBytes = qint64(message.value(QStringLiteral("memoryLimit")).toDouble());
    request.cpuSeconds = qint64(message.value(QStringLiteral("cpuSeconds")).toDouble());
    request.workFolder = message.value(QStringLiteral("workFolder")).toString();
    for (const QJsonValue& identity : message.value(QStringLiteral("identities")).toArray())
        request.identities.append(identity.toString());
    const QJsonArray held = message.value(QStringLiteral("held")).toArray();
    if (!held.isEmpty()) {
        // Every file starts with no descriptor; held ones become awaitedDescriptor, a marker that
        // receiveDescriptors later replaces in order.
        request.descriptors = QList<int>(request.files.size(), -1);
        for (const QJsonValue& index : held) {
            // A non-numeric index reads as -1 and is refused; a fractional one is truncated, so
            // 1.7 means file 1.
            const qsizetype at = qsizetype(index.toDouble(-1));
            if (at < 0 || at >= request.files.size() || request.descriptors[at] != -1)
                return std::nullopt;
            request.descriptors[at] = awaitedDescriptor;
        }
    }
    return request;
}

// The memory limit goes as a double, like every 64-bit count in these messages.
QJsonObject callMessage(const QString& name, const QJsonObject& arguments, qint64 memoryLimitBytes)
{
    return {{QStringLiteral("type"), type("call")},
            {QStringLiteral("name"), name},
            {QStringLiteral("arguments"), arguments},
            {QStringLiteral("memoryLimit"), double(memoryLimitBytes)}};
}

QJsonObject answerMessage(const QJsonObject& result)
{
    return {{QStringLiteral("type"), type("answer")}, {QStringLiteral("result"), result}};
}

QJsonObject pingMessage()
{
    return {{QStringLiteral("type"), type("ping")}};
}

namespace {

// Starts the name of every picture file, so pictureFromJson can refuse any path whose file name
// lacks it.
constexpr const char* picturePrefix = "picture-";

} // namespace

// Writes the premultiplied ARGB32 pixels, with each row padded to bytesPerLine, to a new uniquely
// named file in folder. It returns the small object pictureFromJson needs, so the frame never
// carries the pixels themselves.
QJsonObject pictureToJson(const QImage& picture, const QString& folder)
{
    const QImage pixels = picture.format() == QImage::Format_ARGB32_Premultiplied
        ? picture
        : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QString path = folder + QLatin1Char('/') + QLatin1String(picturePrefix)
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QFile file(path);
    // NewOnly fails if the name already exists, so an existing file is never overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw SystemError::fromErrno(EIO, QStringLiteral("Cannot write %1").arg(path));
    // For example 100 by 50 pixels at 400 bytes per line make 20000 bytes.
    const qint64 size = qint64(pixels.bytesPerLine()) * pixels.height();
    if (file.write(reinterpret_cast<const char*>(pixels.constBits()), size) != size || !file.flush()) {
        // A partly written file is removed before throwing, so no half-written picture stays in
        // the folder.
        file.remove();
        throw SystemError::fromErrno(ENOSPC, QStringLiteral("Cannot write %1").arg(path));
    }
    file.close();
    return {{QStringLiteral("path"), path},
            {QStringLiteral("width"), pixels.width()},
            {QStringLiteral("height"), pixels.height()},
            {QStringLiteral("bytesPerLine"), double(pixels.bytesPerLine())},
            {QStringLiteral("dpmX"), pixels.dotsPerMeterX()},
            {QStringLiteral("dpmY"), pixels.dotsPerMeterY()}};
}

// Refuses an empty path, a name without the prefix, or a path outside the temporary root, before
// touching any file.
std::optional<QImage> pictureFromJson(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    const QString path = o.value(QStringLiteral("path")).toString();
    if (path.isEmpty() || !QFileInfo(path).fileName().startsWith(QLatin1String(picturePrefix))
        || !TemporaryRoot::contains(path))
        return std::nullopt;
    QFile file(path);
    // From here every return, success included, removes the file, so each picture file can be read
    // only once.
    const auto removeFile = qScopeGuard([&file] { file.remove(); });
    const qint64 width = o.value(QStringLiteral("width")).toInteger();
    const qint64 height = o.value(QStringLiteral("height")).toInteger();
    const qint64 bytesPerLine = o.value(QStringLiteral("bytesPerLine")).toInteger();
    // Up to 65535 pixels a side, at least 4 bytes per pixel in each row, at most 64 bytes of
    // padding, and a file exactly bytesPerLine times height long. Width 100 allows 400 to 464
    // bytes per line, and with height 50 and 400 bytes per line the file must be 20000 bytes.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535 || bytesPerLine < width * 4
        || bytesPerLine > width * 4 + 64 || !file.open(QIODevice::ReadOnly)
        || file.size() != bytesPerLine * height)
        return std::nullopt;
    QImage picture(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    // A null image means it could not be allocated at this size.
    if (picture.isNull())
        return std::nullopt;
    for (int y = 0; y < picture.height(); ++y) {
        const QByteArray line = file.read(bytesPerLine);
        if (line.size() != bytesPerLine)
            return std::nullopt;
        // Only width times 4 bytes of each row are copied, skipping the sender's padding, since
        // the QImage has its own row stride.
        std::memcpy(picture.scanLine(y), line.constData(), std::size_t(width) * 4);
    }
    // Resolution is taken as sent; a missing value reads as 0.
    picture.setDotsPerMeterX(o.value(QStringLiteral("dpmX")).toInt());
    picture.setDotsPerMeterY(o.value(QStringLiteral("dpmY")).toInt());
    return picture;
}

QJsonObject begunMessage()
{
    return {{QStringLiteral("type"), type("begun")}};
}

QJsonObject progressMessage(double fraction)
{
    return {{QStringLiteral("type"), type("progress")}, {QStringLiteral("fraction"), fraction}};
}

QJsonObject workMessage(const QString& path)
{
    return {{QStringLiteral("type"), type("work")}, {QStringLiteral("path"), path}};
}

QJsonObject placedMessage(const QString& path)
{
    return {{QStringLiteral("type"), type("placed")}, {QStringLiteral("path"), path}};
}

// A result's entries key is left out when unset, and the clipboard is JSON null when absent;
// stagedResults tells a missing entries key apart from a count.
QJsonObject doneMessage(const QStringList& outputs, const QStringList& messages,
                        const std::optional<QString>& clipboard, const QList<StagedResult>& staged)
{
    QJsonArray results;
    for (const StagedResult& result : staged) {
        QJsonObject o{{QStringLiteral("path"), result.path},
                      {QStringLiteral("baseName"), result.baseName},
                      {QStringLiteral("extension"), result.extension}};
        if (result.entries)
            o.insert(QStringLiteral("entries"), double(*result.entries));
        results.append(o);
    }
    return {{QStringLiteral("type"), type("done")},
            {QStringLiteral("outputs"), stringArray(outputs)},
            {QStringLiteral("staged"), results},
            {QStringLiteral("messages"), stringArray(messages)},
            {QStringLiteral("clipboard"), clipboard ? QJsonValue(*clipboard) : QJsonValue()}};
}

QList<StagedResult> stagedResults(const QJsonObject& done)
{
    QList<StagedResult> results;
    for (const QJsonValue& value : done.value(QStringLiteral("staged")).toArray()) {
        const QJsonObject o = value.toObject();
        // A count that is no count bounds the folder to nothing.
        std::optional<qint64> entries;
        if (o.contains(QStringLiteral("entries"))) {
            const double count = o.value(QStringLiteral("entries")).toDouble(-1);
            // The 9e15 bound keeps the count below 2^53, where every whole double is exact and
            // fits qint64. So 12 gives 12, while -3, 2.5, a string or 1e16 give 0.
            entries = count >= 0 && count < 9e15 && count == std::floor(count) ? qint64(count) : 0;
        }
        results.append({o.value(QStringLiteral("path")).toString(), o.value(QStringLiteral("baseName")).toString(),
                        o.value(QStringLiteral("extension")).toString(), entries});
    }
    return results;
}

QJsonObject failedMessage(const QString& message, const QString& details, bool cancelled,
                          const QStringList& messages)
{
    return {{QStringLiteral("type"), type("failed")},
            {QStringLiteral("message"), message},
            {QStringLiteral("details"), details},
            {QStringLiteral("cancelled"), cancelled},
            {QStringLiteral("messages"), stringArray(messages)}};
}

namespace {

// The most one message carries (the kernel's SCM_MAX_FD is 253).
constexpr int descriptorsPerMessage = 250;

} // namespace

// Sends the non-negative descriptors in order, at most descriptorsPerMessage per message, each
// message with one data byte holding its count. For example 600 open descriptors go as 250, 250
// and 100. Returns false at the first message not sent whole, after earlier ones may already have
// gone.
bool sendDescriptors(int socket, const QList<int>& fds)
{
    QList<int> open;
    for (const int fd : fds) {
        if (fd >= 0)
            open.append(fd);
    }
    for (qsizetype from = 0; from < open.size(); from += descriptorsPerMessage) {
        const qsizetype count = std::min<qsizetype>(descriptorsPerMessage, open.size() - from);
        char byte = char(count);
        iovec data{&byte, 1};
        // CMSG_SPACE leaves room for the header, the ints and alignment padding, zeroed as the
        // CMSG macros expect.
        std::vector<char> control(CMSG_SPACE(sizeof(int) * std::size_t(count)), 0);
        msghdr header{};
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control.data();
        header.msg_controllen = control.size();
        cmsghdr* rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * std::size_t(count));
        std::memcpy(CMSG_DATA(rights), open.constData() + from, sizeof(int) * std::size_t(count));
        ssize_t sent;
        do {
            // MSG_NOSIGNAL makes a closed peer an error return instead of SIGPIPE; an interrupted
            // call is retried.
            sent = ::sendmsg(socket, &header, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        if (sent != 1)
            return false;
    }
    return true;
}

// Fills each awaitedDescriptor entry, in order, from the socket until as many descriptors arrived
// as were awaited. MSG_DONTWAIT means it stops at the first message not yet there. On any
// shortfall, surplus or truncation it closes all it received and sets every awaited entry to -1,
// so the caller holds all the descriptors or none.
bool receiveDescriptors(int socket, QList<int>& descriptors)
{
    // Counts the markers runRequest set; with none, nothing is read.
    const qsizetype awaited = std::count(descriptors.begin(), descriptors.end(), awaitedDescriptor);
    QList<int> received;
    bool whole = true;
    while (whole && received.size() < awaited) {
        char byte = 0;
        iovec data{&byte, 1};
        // Room for the most one message may carry.
        std::vector<char> control(CMSG_SPACE(sizeof(int) * descriptorsPerMessage), 0);
        msghdr header{};
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control.data();
        header.msg_controllen = control.size();
        ssize_t got;
        do {
            // A negative socket counts as a failed receive. MSG_CMSG_CLOEXEC marks each received
            // descriptor close-on-exec as it arrives, so none is inherited by a program started
            // later.
            got = socket < 0 ? -1 : ::recvmsg(socket, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        } while (got < 0 && errno == EINTR);
        // Zero means the peer closed; -1 with EAGAIN means nothing is waiting. Either ends the
        // loop early.
        if (got != 1)
            break;
        for (cmsghdr* part = CMSG_FIRSTHDR(&header); part; part = CMSG_NXTHDR(&header, part)) {
            if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS)
                continue;
            const std::size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(part) + i * sizeof(int), sizeof fd);
                received.append(fd);
            }
        }
        // Cut short: the rest of what was sent is lost, and so is the item.
        if (header.msg_flags & MSG_CTRUNC)
            whole = false;
    }
    // Receiving more than awaited also fails, for example two messages of 250 each when 280 were
    // awaited.
    if (!whole || received.size() != awaited) {
        closeDescriptors(received);
        for (int& fd : descriptors) {
            if (fd == awaitedDescriptor)
                fd = -1;
        }
        return false;
    }
    qsizetype next = 0;
    for (int& fd : descriptors) {
        // Entries are filled in the order the markers appear, which is the order of held's indexes
        // and so the order sendDescriptors sent the open descriptors in.
        if (fd == awaitedDescriptor)
            fd = received[next++];
    }
    return true;
}

// Every entry ends as -1, so a second call on the same list closes nothing twice.
void closeDescriptors(QList<int>& descriptors)
{
    for (int& fd : descriptors) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

// Writes the compact JSON after its length in four big-endian bytes; a 300-byte body starts with
// 00 00 01 2C. A body over frameLimit is refused before anything is written. Short writes continue
// until all is out, and an error or zero-byte write returns false, possibly after part of the
// frame was written.
bool writeFrame(int fd, const QJsonObject& message)
{
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    if (body.size() > frameLimit)
        return false;
    const quint32 size = quint32(body.size());
    QByteArray frame;
    frame.reserve(body.size() + 4);
    frame.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
    frame.append(body);
    const char* data = frame.constData();
    qsizetype left = frame.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

// Takes one whole frame off the front of the buffer, or nothing while the frame is not all there.
// A length over frameLimit or a body that is not a JSON object sets broken, since the next frame's
// start can no longer be found; while broken is set, this returns nothing.
std::optional<QJsonObject> FrameReader::next()
{
    if (m_broken || m_buffer.size() < 4)
        return std::nullopt;
    const auto byte = [this](int i) { return quint32(quint8(m_buffer[i])); };
    // For example bytes 00 00 01 2C give 256 + 44 = 300.
    const quint32 size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    // The length is judged before its body arrives, so an oversized claim fails without waiting
    // for those bytes.
    if (size > frameLimit) {
        m_broken = true;
        return std::nullopt;
    }
    if (m_buffer.size() < qsizetype(size) + 4)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(m_buffer.mid(4, size), &error);
    // The frame is consumed before the parse is judged, whatever the outcome.
    m_buffer.remove(0, qsizetype(size) + 4);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        m_broken = true;
        return std::nullopt;
    }
    return document.object();
}

// Blocks on fd until a whole message is buffered; bytes past it stay in reader for the next call.
// Returns nothing at end of file, on a read error, or once the reader is broken.
std::optional<QJsonObject> readFrame(int fd, FrameReader& reader)
{
    // A frame larger than one chunk takes several reads before next can return it.
    char chunk[65536];
    for (;;) {
        if (std::optional<QJsonObject> message = reader.next())
            return message;
        if (reader.broken())
            return std::nullopt;
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        reader.append(QByteArray(chunk, qsizetype(got)));
    }
}

} // namespace qv::WorkerProtocol
