/*
 * Answers questions about a file's contents (image header and picture, an office package's
 * preview, an external thumbnailer's picture, content type, text check, ebook chapters, frame
 * count, PDF lock, media streams, image format ids) either in this process or, when enabled, by
 * sending a named question with JSON arguments to the catalogue workers. workerCalls registers the
 * worker-side handlers under the same names, and they run the same local helpers, so question
 * names and JSON keys must match on both sides. Content questions pass through the shared
 * ContentAnswers store, keyed by question and path. lookAhead fills that store in parallel
 * batches. A header question that times out is recorded there under overranQuestion, and later
 * header and picture calls for that path then give nothing.
 */
#include "catalogue/isolated/IsolatedReading.h"

#include "catalogue/archives/ZipCentralDirectory.h"
#include "catalogue/isolated/CatalogueWorkers.h"
#include "catalogue/isolated/ContentAnswers.h"
#include "documents/readers/TextLoaders.h"
#include "documents/readers/ZipPackageReader.h"
#include "engines/image/foreign/ImageHeader.h"
#include "engines/image/ImageTypes.h"
#include "engines/image/resample/ImageThumbnail.h"
#include "engines/media/MediaCategory.h"
#include "engines/pdf/PdfLock.h"
#include "jobs/QuestionTimeout.h"
#include "jobs/WorkerPool.h"
#include "model/errors/Error.h"
#include "model/files/FileCategory.h"
#include "model/operations/Capabilities.h"
#include "model/settings/Settings.h"
#include "model/settings/SettingsKeys.h"
#include "platform/processes/ProcessRunner.h"
#include "platform/sandbox/WorkerProtocol.h"
#include "platform/thumbnails/ThumbnailCache.h"
#include "platform/thumbnails/Thumbnailers.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeDatabase>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

namespace {

// Set by setEnabled and read by every public method; false runs every read in this process and
// bypasses ContentAnswers entirely.
std::atomic<bool> enabled = false;

// Qt's own readers decode whole for most formats: only for what libvips cannot read, and small.
constexpr qint64 qtReaderPixelLimit = 40'000'000;

// imagePixelSize is tried first; when it gives a size, unknown alpha counts as none and an unknown
// frame count as 1. QImageReader is used only when that fails and qtFallback is set.
std::optional<IsolatedReading::Header> readHeader(const QString& path, bool qtFallback)
{
    if (const std::optional<QSize> size = imagePixelSize(path)) {
        IsolatedReading::Header header;
        header.size = *size;
        header.alpha = imageHasAlpha(path).value_or(false);
        header.frames = imageFrameCount(path).value_or(1);
        return header;
    }
    if (!qtFallback)
        return std::nullopt;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid())
        return std::nullopt;
    IsolatedReading::Header header;
    // With auto-transform on, size() still reports the stored orientation, so a 90° rotation swaps
    // it: a 4000x3000 file marked rotated reports 3000x4000.
    header.size = (reader.transformation() & QImageIOHandler::TransformationRotate90) ? size.transposed() : size;
    // Alpha is inferred from the pixel format alone, by asking whether a 1x1 image of that format
    // has an alpha channel; an invalid format counts as no alpha.
    header.alpha = reader.imageFormat() != QImage::Format_Invalid && QImage(1, 1, reader.imageFormat()).hasAlphaChannel();
    // imageCount() can be 0 when the handler cannot count, so at least 1 is reported.
    header.frames = std::max(reader.imageCount(), 1);
    return header;
}

std::optional<QImage> readPicture(const QString& path, QSize box, bool wholeFile, bool qtFallback)
{
    // The Qt reader below is only a fallback for when imageThumbnail gives nothing.
    if (std::optional<QImage> thumbnail = imageThumbnail(path, box, wholeFile))
        return thumbnail;
    if (!qtFallback)
        return std::nullopt;
    QImageReader reader(path);
    const QSize full = reader.size();
    // The product is taken in qint64 so large sides cannot overflow int; for example, 8000x6000 is
    // 48,000,000 pixels, which is over the limit, so the file is refused.
    if (full.isEmpty() || qint64(full.width()) * full.height() > qtReaderPixelLimit)
        return std::nullopt;
    reader.setAutoTransform(true);
    // Fits the box keeping aspect ratio but never enlarges: 4000x3000 into 256x256 gives 256x192,
    // while 400x300 into 800x800 stays 400x300.
    reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio).boundedTo(full));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

// The preview an office package carries: OpenDocument files always, Office files when saved
// with one. Never larger than this.
constexpr qint64 packagePictureByteLimit = 8 << 20;

// Only the first entry in archive order whose name is in the list is kept, read up to
// packagePictureByteLimit; any exception while opening or walking the package means no picture.
std::optional<QImage> readPackagePicture(const QString& path, QSize box, std::stop_token stop)
{
    static const QStringList names{QStringLiteral("Thumbnails/thumbnail.png"), QStringLiteral("docProps/thumbnail.jpeg"),
                                   QStringLiteral("docProps/thumbnail.jpg"), QStringLiteral("docProps/thumbnail.png")};
    QByteArray bytes;
    try {
        ZipPackageReader reader(path, {QStringLiteral("damaged"), QStringLiteral("too large")}, stop);
        reader.forEachEntry([&](const QString& name, ZipPackageReader::Entry& entry) {
            if (bytes.isEmpty() && names.contains(name))
                bytes = entry.readAll(packagePictureByteLimit);
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer(&bytes);
    // Decodes from memory under the same pixel limit and fit as readPicture, without
    // auto-transform.
    QImageReader reader(&buffer);
    const QSize full = reader.size();
    if (full.isEmpty() || qint64(full.width()) * full.height() > qtReaderPixelLimit)
        return std::nullopt;
    reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio).boundedTo(full));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

// The thumbnailer's picture of the file, drawn into a folder of our own.
std::optional<QImage> runThumbnailer(const QString& path, const QString& exec, QSize box, std::stop_token stop)
{
    // The folder is removed when this function returns, so the output must be read before then, as
    // the last line does.
    const QTemporaryDir folder;
    if (!folder.isValid())
        return std::nullopt;
    const QString output = folder.filePath(QStringLiteral("thumbnail.png"));
    // The thumbnailer is given the box's longer side as its single size.
    const QStringList words = Thumbnailers::command(exec, path, ThumbnailCache::fileUri(path), output,
                                                    std::max(box.width(), box.height()));
    if (words.isEmpty())
        return std::nullopt;
    // A bare program name is looked up on PATH; an unresolved one gives no picture.
    const QString program = QDir::isAbsolutePath(words.first()) ? words.first()
                                                                 : QStandardPaths::findExecutable(words.first());
    if (program.isEmpty())
        return std::nullopt;
    try {
        // Runs with the temporary folder as working directory; a non-zero exit or a death by
        // signal counts as failure.
        const ProcessRunner::Output ran = ProcessRunner::run(QUrl::fromLocalFile(program), words.mid(1), stop,
                                                             std::nullopt, QUrl::fromLocalFile(folder.path()));
        if (ran.status != 0 || ran.terminatedBySignal)
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The result is read with wholeFile and the Qt fallback both on, since the output is a PNG the
    // thumbnailer wrote.
    return readPicture(output, box, true, true);
}

// Kept with the answers: a header question about the file given up at its limit.
const QString overranQuestion = QStringLiteral("headerOverran");

// The setting is in megabytes, and anything under 256 (an unset 0 included) becomes 4096; shifting
// by 20 gives bytes, so 1024 gives 1,073,741,824.
qint64 memoryLimit()
{
    const int megabytes = Settings::shared().intValue(SettingsKey::workerMemory);
    return qint64(megabytes >= 256 ? megabytes : 4096) << 20;
}

// A worker's answer, or nothing when the file could not be read there (the worker's death
// included).
std::optional<QJsonObject> ask(const QString& name, const QJsonObject& arguments, std::stop_token stop = {},
                               std::chrono::milliseconds limit = WorkerPool::callLimit,
                               std::chrono::milliseconds processorLimit = {})
{
    // The memory limit is read from settings on every call; only Error is caught, and any Error
    // becomes nullopt.
    try {
        return catalogueWorkers().call(name, arguments, stop, memoryLimit(), limit, processorLimit);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// A missing "path" key yields an empty string.
QString pathArgument(const QJsonObject& arguments)
{
    return arguments.value(QStringLiteral("path")).toString();
}

// A question about one file's contents: answered from what a look ahead found while the file is
// unchanged, else asked, and its answer kept for the next look at the same file.
std::optional<QJsonObject> askAboutContents(const QString& name, const QString& path)
{
    ContentAnswers& answers = ContentAnswers::shared();
    if (std::optional<QJsonObject> known = answers.find(name, path))
        return known;
    // Only answers that arrived are stored; a failed ask leaves nothing behind, so the next call
    // asks the worker again.
    std::optional<QJsonObject> answer = ask(name, {{QStringLiteral("path"), path}});
    if (answer)
        answers.store(name, path, *answer);
    return answer;
}

QJsonObject contentTypeAnswer(const QString& path)
{
    // Shared by every call; an invalid type gives an empty object, which contentType reads as no
    // type.
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(path);
    return type.isValid() ? QJsonObject{{QStringLiteral("type"), type.name()}} : QJsonObject();
}

QJsonObject textAnswer(const QString& path)
{
    return QJsonObject{{QStringLiteral("text"), TextLoaders::looksLikeText(path)}};
}

// A file whose zip directory cannot be listed is assumed to hold chapters. Otherwise it needs one
// entry that is not a folder, the mimetype file, under META-INF/, or of a listed suffix
// (case-insensitive). Only content.opf, style.css and cover.jpg gives false; any name without a
// suffix gives true.
QJsonObject chaptersAnswer(const QString& path)
{
    bool may = true;
    if (const std::optional<QStringList> names = ZipCentralDirectory::names(path)) {
        static const QStringList notPages{"opf", "ncx", "css", "jpg", "jpeg", "png", "gif", "svg", "webp", "ttf",
                                          "otf", "woff", "woff2", "mp3", "mp4", "m4a", "smil", "xpgt", "js"};
        may = std::any_of(names->cbegin(), names->cend(), [](const QString& name) {
            if (name.endsWith(QLatin1Char('/')) || name == QLatin1String("mimetype") || name.startsWith(QLatin1String("META-INF/")))
                return false;
            return !notPages.contains(QFileInfo(name).suffix().toLower());
        });
    }
    return QJsonObject{{QStringLiteral("chapters"), may}};
}

QJsonObject frameCountAnswer(const QString& path)
{
    // An empty object means the count is unknown; frameCount reads a missing "frames" key as
    // nullopt.
    const std::optional<int> frames = imageFrameCount(path);
    return frames ? QJsonObject{{QStringLiteral("frames"), *frames}} : QJsonObject();
}

QJsonObject pdfLockAnswer(const QString& path)
{
    // An empty object means the lock could not be determined; pdfNeedsPassword reads a missing
    // "locked" key as nullopt.
    const std::optional<bool> locked = qv::pdfNeedsPassword(path);
    return locked ? QJsonObject{{QStringLiteral("locked"), *locked}} : QJsonObject();
}

// Absent when the streams could not be told in time: a later look may do better.
std::optional<QJsonObject> mediaStreamsAnswer(const QString& path, std::chrono::milliseconds limit)
{
    const std::optional<MediaStreams> streams = mediaStreamsOfFile(Capabilities::shared().ffmpegURL(), path, limit);
    if (!streams)
        return std::nullopt;
    QJsonObject answer{{QStringLiteral("video"), streams->video}, {QStringLiteral("audio"), streams->audio}};
    if (streams->description)
        answer.insert(QStringLiteral("description"), *streams->description);
    return answer;
}

std::optional<MediaStreams> mediaStreamsFromAnswer(const QJsonObject& answer)
{
    // "video" marks a real answer, so the empty object a worker returns when it gave up becomes
    // nullopt; a description is taken only when it is a string.
    if (!answer.contains(QStringLiteral("video")))
        return std::nullopt;
    MediaStreams streams{answer.value(QStringLiteral("video")).toBool(), answer.value(QStringLiteral("audio")).toBool()};
    if (answer.value(QStringLiteral("description")).isString())
        streams.description = answer.value(QStringLiteral("description")).toString();
    return streams;
}

// What a media question waits at most for one file.
constexpr std::chrono::milliseconds mediaLookLimit{3000};

// What a worker looking ahead may spend on its files: a question's own patience, less what its
// start and the answer's way back may take. Files it had no time for are left unanswered.
constexpr std::chrono::milliseconds lookAheadSpend = WorkerPool::callLimit - std::chrono::milliseconds(5000);

// A file whose name tells nothing: its type, and what the file model asks next of a file of
// that type (a PDF's lock, a video's streams), read in the same look.
QJsonObject contentTypeAhead(const QString& path)
{
    // Only PDF and video types get extras, nested under "lock" and "streams"; storeAhead splits
    // them out again.
    QJsonObject answer = contentTypeAnswer(path);
    const QString type = answer.value(QStringLiteral("type")).toString();
    if (type.isEmpty())
        return answer;
    const FileCategory category = categoryForContentType(type);
    if (category == FileCategory::pdf) {
        const QJsonObject lock = pdfLockAnswer(path);
        if (!lock.isEmpty())
            answer.insert(QStringLiteral("lock"), lock);
    } else if (category == FileCategory::video) {
        if (const std::optional<QJsonObject> streams = mediaStreamsAnswer(path, mediaLookLimit))
            answer.insert(QStringLiteral("streams"), *streams);
    }
    return answer;
}

// Keeps a look ahead's answer, and those it brought for the questions after it.
void storeAhead(ContentAnswers& answers, const QString& question, const QString& path, QJsonObject answer)
{
    // The extras are stored under the questions that would ask for them, so later pdfNeedsPassword
    // and mediaStreams calls find them, and they are removed so the stored contentType answer has
    // the same shape as contentTypeAnswer's.
    if (question == QLatin1String("contentType")) {
        if (answer.value(QStringLiteral("lock")).isObject())
            answers.store(QStringLiteral("pdfNeedsPassword"), path, answer.value(QStringLiteral("lock")).toObject());
        if (answer.value(QStringLiteral("streams")).isObject())
            answers.store(QStringLiteral("mediaStreams"), path, answer.value(QStringLiteral("streams")).toObject());
        answer.remove(QStringLiteral("lock"));
        answer.remove(QStringLiteral("streams"));
    }
    // Empty answers are stored too, so the public methods read them as unknown without asking
    // again.
    answers.store(question, path, answer);
}

} // namespace

void IsolatedReading::setEnabled(bool on)
{
    enabled = on;
}

bool IsolatedReading::isEnabled()
{
    return enabled;
}

// Calls the workers directly instead of through ask so a QuestionTimeout, caught first, can be
// recorded as an overrun; other Errors give nothing and are not recorded.
std::optional<IsolatedReading::Header> IsolatedReading::header(const QString& path, bool qtFallback,
                                                               std::stop_token stop)
{
    if (!enabled)
        return readHeader(path, qtFallback);
    if (headerOverran(path))
        return std::nullopt;
    std::optional<QJsonObject> answer;
    try {
        answer = catalogueWorkers().call(QStringLiteral("header"),
                                         {{QStringLiteral("path"), path}, {QStringLiteral("qt"), qtFallback}}, stop,
                                         memoryLimit());
    } catch (const QuestionTimeout&) {
        ContentAnswers::shared().store(overranQuestion, path, {});
    } catch (const Error&) {
    }
    // A worker whose readHeader found nothing answers without "width".
    if (!answer || !answer->contains(QStringLiteral("width")))
        return std::nullopt;
    Header header;
    header.size = QSize(answer->value(QStringLiteral("width")).toInt(), answer->value(QStringLiteral("height")).toInt());
    header.alpha = answer->value(QStringLiteral("alpha")).toBool();
    // Frames default to 1 when the answer leaves them out.
    header.frames = answer->value(QStringLiteral("frames")).toInt(1);
    return header;
}

// Always false when disabled, so local reads never consult the overrun record.
bool IsolatedReading::headerOverran(const QString& path)
{
    return enabled && ContentAnswers::shared().find(overranQuestion, path).has_value();
}

std::optional<QImage> IsolatedReading::picture(const QString& path, QSize box, bool wholeFile, bool qtFallback,
                                               std::stop_token stop)
{
    if (!enabled)
        return readPicture(path, box, wholeFile, qtFallback);
    // A file whose header question timed out is not sent to be decoded either.
    if (headerOverran(path))
        return std::nullopt;
    const std::optional<QJsonObject> answer =
        ask(QStringLiteral("picture"),
            {{QStringLiteral("path"), path},
             {QStringLiteral("width"), box.width()},
             {QStringLiteral("height"), box.height()},
             {QStringLiteral("whole"), wholeFile},
             {QStringLiteral("qt"), qtFallback}},
            stop);
    if (!answer)
        return std::nullopt;
    // The worker encodes the picture with WorkerProtocol::pictureToJson; a missing key is left to
    // pictureFromJson.
    return WorkerProtocol::pictureFromJson(answer->value(QStringLiteral("picture")));
}

std::optional<QImage> IsolatedReading::packagePicture(const QString& path, QSize box, std::stop_token stop)
{
    // Unlike header and picture, no overrun check is made here.
    if (!enabled)
        return readPackagePicture(path, box, stop);
    const std::optional<QJsonObject> answer =
        ask(QStringLiteral("packagePicture"),
            {{QStringLiteral("path"), path}, {QStringLiteral("width"), box.width()}, {QStringLiteral("height"), box.height()}},
            stop);
    if (!answer)
        return std::nullopt;
    return WorkerProtocol::pictureFromJson(answer->value(QStringLiteral("picture")));
}

std::optional<QImage> IsolatedReading::thumbnailerPicture(const QString& path, const QString& exec, QSize box,
                                                          std::stop_token stop)
{
    if (!enabled)
        return runThumbnailer(path, exec, box, stop);
    const std::optional<QJsonObject> answer =
        ask(QStringLiteral("thumbnailer"),
            {{QStringLiteral("path"), path},
             {QStringLiteral("exec"), exec},
             {QStringLiteral("width"), box.width()},
             {QStringLiteral("height"), box.height()}},
            stop, std::chrono::seconds(thumbnailerSeconds));
    if (!answer)
        return std::nullopt;
    return WorkerProtocol::pictureFromJson(answer->value(QStringLiteral("picture")));
}

std::optional<QString> IsolatedReading::contentType(const QString& path)
{
    const std::optional<QJsonObject> answer =
        enabled ? askAboutContents(QStringLiteral("contentType"), path) : contentTypeAnswer(path);
    if (!answer || !answer->value(QStringLiteral("type")).isString())
        return std::nullopt;
    return answer->value(QStringLiteral("type")).toString();
}

bool IsolatedReading::looksLikeText(const QString& path)
{
    const std::optional<QJsonObject> answer =
        enabled ? askAboutContents(QStringLiteral("looksLikeText"), path) : textAnswer(path);
    // A failed ask counts as not text.
    return answer && answer->value(QStringLiteral("text")).toBool();
}

bool IsolatedReading::ebookMayHoldChapters(const QString& path)
{
    const std::optional<QJsonObject> answer =
        enabled ? askAboutContents(QStringLiteral("ebookChapters"), path) : chaptersAnswer(path);
    // A failed ask or a missing key counts as possibly holding chapters, the same as an unlistable
    // archive in chaptersAnswer.
    return !answer || answer->value(QStringLiteral("chapters")).toBool(true);
}

std::optional<int> IsolatedReading::frameCount(const QString& path)
{
    if (!enabled)
        return imageFrameCount(path);
    const std::optional<QJsonObject> answer = askAboutContents(QStringLiteral("frameCount"), path);
    if (!answer || !answer->contains(QStringLiteral("frames")))
        return std::nullopt;
    return answer->value(QStringLiteral("frames")).toInt();
}

std::optional<bool> IsolatedReading::pdfNeedsPassword(const QString& path)
{
    if (!enabled)
        return qv::pdfNeedsPassword(path);
    const std::optional<QJsonObject> answer = askAboutContents(QStringLiteral("pdfNeedsPassword"), path);
    if (!answer || !answer->contains(QStringLiteral("locked")))
        return std::nullopt;
    return answer->value(QStringLiteral("locked")).toBool();
}

// Only pairs not already in ContentAnswers are asked; unnamed files get two questions each, a
// content type and a text check.
void IsolatedReading::lookAhead(const FilesAhead& files)
{
    if (!enabled)
        return;
    ContentAnswers& answers = ContentAnswers::shared();
    struct Asked {
        QString question;
        QString path;
    };
    QList<Asked> unknown;
    const auto add = [&](const QStringList& paths, const QString& question) {
        for (const QString& path : paths)
            if (!answers.find(question, path))
                unknown.append({question, path});
    };
    add(files.pdfs, QStringLiteral("pdfNeedsPassword"));
    add(files.animations, QStringLiteral("frameCount"));
    add(files.media, QStringLiteral("mediaStreams"));
    add(files.unnamed, QStringLiteral("contentType"));
    add(files.unnamed, QStringLiteral("looksLikeText"));
    // Side by side, a worker a core, each asked about its share of the files: no fewer than a
    // worker's start is worth, no more than lookAheadBatch. Files a worker had no time for go
    // to the next round; those of a worker that died or overran are asked alone later.
    const qsizetype cores = std::max(1, QThread::idealThreadCount());
    // A single leftover pair is not batched; it is asked alone when its public method is called.
    while (unknown.size() >= 2) {
        const auto shares = [](qsizetype count, qsizetype each) { return (count + each - 1) / each; };
        // Batch count is at least ceil(n/lookAheadBatch), and raised toward one per core while
        // each batch keeps about lookAheadLeast pairs. With n=10 and count=3, each is
        // ceil(10/3)=4, giving batches of 4, 4 and 2.
        const qsizetype count = std::max(shares(unknown.size(), lookAheadBatch),
                                         std::min(cores, shares(unknown.size(), lookAheadLeast)));
        const qsizetype each = shares(unknown.size(), count);
        // Each fetch_add claims a disjoint slice starting at the returned index, so threads never
        // ask about the same pair twice in a round.
        std::atomic<qsizetype> next{0};
        std::mutex lock;
        QList<Asked> left;
        const auto work = [&] {
            for (qsizetype start = next.fetch_add(each); start < unknown.size(); start = next.fetch_add(each)) {
                const QList<Asked> batch = unknown.mid(start, each);
                QJsonArray asked;
                for (const Asked& one : batch)
                    asked.append(QJsonObject{{QStringLiteral("question"), one.question}, {QStringLiteral("path"), one.path}});
                const std::optional<QJsonObject> answer =
                    ask(QStringLiteral("lookAhead"),
                        {{QStringLiteral("files"), asked}, {QStringLiteral("ms"), qint64(lookAheadSpend.count())}});
                // A failed or malformed batch is dropped, not put back in left, so its pairs leave
                // the rounds and wait for their public methods.
                if (!answer)
                    continue;
                const QJsonArray found = answer->value(QStringLiteral("answers")).toArray();
                if (found.size() != batch.size())
                    continue;
                QList<Asked> unanswered;
                for (qsizetype i = 0; i < batch.size(); ++i) {
                    // Objects are stored, "later" goes to the next round, and a null (media not
                    // told in time, or an unknown question) is dropped.
                    if (found.at(i).isObject())
                        storeAhead(answers, batch.at(i).question, batch.at(i).path, found.at(i).toObject());
                    else if (found.at(i).toString() == QLatin1String("later"))
                        unanswered.append(batch.at(i));
                }
                // left is shared by every thread, so each batch appends to it under the mutex.
                const std::lock_guard locked(lock);
                left += unanswered;
            }
        };
        {
            // jthreads join when this block ends, so left is complete before it is read below; the
            // calling thread works as one of the workers.
            std::vector<std::jthread> workers;
            for (qsizetype i = 1; i < std::min(cores, count); ++i)
                workers.emplace_back(work);
            work();
        }
        // If every pair came back "later", another round could make no progress, so the loop
        // stops.
        if (left.size() == unknown.size())
            break;
        unknown = std::move(left);
    }
}

std::optional<MediaStreams> IsolatedReading::mediaStreams(const QString& path, std::chrono::milliseconds limit)
{
    if (!enabled)
        return mediaStreamsOfFile(Capabilities::shared().ffmpegURL(), path, limit);
    // A stored answer, such as one a look ahead brought, is used without asking.
    if (const std::optional<QJsonObject> known = ContentAnswers::shared().find(QStringLiteral("mediaStreams"), path))
        return mediaStreamsFromAnswer(*known);
    // The limit is the look's processor time: on a busy machine an honest look waits longer for
    // its share, and one told too late would offer a soundless video its sound tools.
    const std::chrono::milliseconds waited = std::min<std::chrono::milliseconds>(10 * limit, WorkerPool::callLimit);
    const std::optional<QJsonObject> answer =
        ask(QStringLiteral("mediaStreams"), {{QStringLiteral("path"), path}, {QStringLiteral("ms"), qint64(waited.count())}},
            {}, waited, limit);
    if (!answer)
        return std::nullopt;
    return mediaStreamsFromAnswer(*answer);
}

std::optional<QSet<QString>> IsolatedReading::imageFormatIds(bool writable)
{
    if (!enabled)
        return writable ? vipsWritableFormatIds() : vipsReadableFormatIds();
    const std::optional<QJsonObject> answer =
        ask(QStringLiteral("imageFormatIds"), {{QStringLiteral("writable"), writable}});
    // A missing or non-array "ids" gives nullopt; the worker's sorted order is lost in the set.
    if (!answer || !answer->value(QStringLiteral("ids")).isArray())
        return std::nullopt;
    QSet<QString> ids;
    for (const QJsonValue& id : answer->value(QStringLiteral("ids")).toArray())
        ids.insert(id.toString());
    return ids;
}

WorkerServer::Calls IsolatedReading::workerCalls()
{
    // Each handler returns an empty object when nothing was found, which the calling side reads as
    // unknown.
    WorkerServer::Calls calls;
    calls.insert(QStringLiteral("imageFormatIds"), [](const QJsonObject& arguments) {
        const QSet<QString> ids = arguments.value(QStringLiteral("writable")).toBool() ? vipsWritableFormatIds()
                                                                                       : vipsReadableFormatIds();
        QStringList sorted(ids.begin(), ids.end());
        sorted.sort();
        return QJsonObject{{QStringLiteral("ids"), QJsonArray::fromStringList(sorted)}};
    });
    calls.insert(QStringLiteral("mediaStreams"), [](const QJsonObject& arguments) {
        const std::chrono::milliseconds limit{
            std::clamp<qint64>(arguments.value(QStringLiteral("ms")).toInteger(), 0, WorkerPool::callLimit.count())};
        return mediaStreamsAnswer(pathArgument(arguments), limit).value_or(QJsonObject());
    });
    calls.insert(QStringLiteral("header"), [](const QJsonObject& arguments) {
        const std::optional<Header> header = readHeader(pathArgument(arguments), arguments.value(QStringLiteral("qt")).toBool());
        if (!header)
            return QJsonObject();
        return QJsonObject{{QStringLiteral("width"), header->size.width()},
                           {QStringLiteral("height"), header->size.height()},
                           {QStringLiteral("alpha"), header->alpha},
                           {QStringLiteral("frames"), header->frames}};
    });
    calls.insert(QStringLiteral("picture"), [](const QJsonObject& arguments) {
        const QSize box(arguments.value(QStringLiteral("width")).toInt(), arguments.value(QStringLiteral("height")).toInt());
        const std::optional<QImage> picture =
            readPicture(pathArgument(arguments), box, arguments.value(QStringLiteral("whole")).toBool(),
                        arguments.value(QStringLiteral("qt")).toBool());
        if (!picture || picture->isNull())
            return QJsonObject();
        // The worker's TMPDIR is passed to pictureToJson along with the image.
        return QJsonObject{{QStringLiteral("picture"),
                            WorkerProtocol::pictureToJson(*picture, qEnvironmentVariable("TMPDIR"))}};
    });
    calls.insert(QStringLiteral("packagePicture"), [](const QJsonObject& arguments) {
        const QSize box(arguments.value(QStringLiteral("width")).toInt(), arguments.value(QStringLiteral("height")).toInt());
        // No stop token inside the worker; stopping is left to the caller's stop on the call.
        const std::optional<QImage> picture = readPackagePicture(pathArgument(arguments), box, {});
        if (!picture || picture->isNull())
            return QJsonObject();
        return QJsonObject{{QStringLiteral("picture"),
                            WorkerProtocol::pictureToJson(*picture, qEnvironmentVariable("TMPDIR"))}};
    });
    calls.insert(QStringLiteral("thumbnailer"), [](const QJsonObject& arguments) {
        const QSize box(arguments.value(QStringLiteral("width")).toInt(), arguments.value(QStringLiteral("height")).toInt());
        const std::optional<QImage> picture =
            runThumbnailer(pathArgument(arguments), arguments.value(QStringLiteral("exec")).toString(), box, {});
        if (!picture || picture->isNull())
            return QJsonObject();
        return QJsonObject{{QStringLiteral("picture"),
                            WorkerProtocol::pictureToJson(*picture, qEnvironmentVariable("TMPDIR"))}};
    });
    calls.insert(QStringLiteral("contentType"), [](const QJsonObject& arguments) {
        return contentTypeAnswer(pathArgument(arguments));
    });
    calls.insert(QStringLiteral("looksLikeText"), [](const QJsonObject& arguments) {
        return textAnswer(pathArgument(arguments));
    });
    calls.insert(QStringLiteral("ebookChapters"), [](const QJsonObject& arguments) {
        return chaptersAnswer(pathArgument(arguments));
    });
    calls.insert(QStringLiteral("frameCount"), [](const QJsonObject& arguments) {
        return frameCountAnswer(pathArgument(arguments));
    });
    calls.insert(QStringLiteral("pdfNeedsPassword"), [](const QJsonObject& arguments) {
        return pdfLockAnswer(pathArgument(arguments));
    });
    calls.insert(QStringLiteral("lookAhead"), [](const QJsonObject& arguments) {
        // Answers go out in the same count and order as the files, which the calling side checks
        // before using any of them.
        QJsonArray answers;
        // Each file's look is bounded on its own (a few kilobytes read, a media look's limit);
        // the files past the time given are left for another look.
        const std::chrono::milliseconds spend{
            std::clamp<qint64>(arguments.value(QStringLiteral("ms")).toInteger(), 0, lookAheadSpend.count())};
        // Elapsed time is checked before each file, so one file started just before the deadline
        // can still run past it; every file after that gets "later".
        const auto started = std::chrono::steady_clock::now();
        for (const QJsonValue& asked : arguments.value(QStringLiteral("files")).toArray()) {
            const QString question = asked[QStringLiteral("question")].toString();
            const QString path = asked[QStringLiteral("path")].toString();
            if (std::chrono::steady_clock::now() - started >= spend)
                answers.append(QStringLiteral("later"));
            else if (question == QLatin1String("pdfNeedsPassword"))
                answers.append(pdfLockAnswer(path));
            else if (question == QLatin1String("frameCount"))
                answers.append(frameCountAnswer(path));
            else if (question == QLatin1String("contentType"))
                answers.append(contentTypeAhead(path));
            else if (question == QLatin1String("looksLikeText"))
                answers.append(textAnswer(path));
            else if (question == QLatin1String("mediaStreams")) {
                // A file not told in time is left to be asked alone later.
                const std::optional<QJsonObject> streams = mediaStreamsAnswer(path, mediaLookLimit);
                // Null, not "later", so the calling side drops it from the rounds.
                answers.append(streams ? QJsonValue(*streams) : QJsonValue());
            }
            else
                answers.append(QJsonValue());
        }
        return QJsonObject{{QStringLiteral("answers"), answers}};
    });
    return calls;
}

} // namespace qv
