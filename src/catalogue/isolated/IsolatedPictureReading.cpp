/*
 * Reads animations, photo-copy size estimates and subject cut-outs, either in this process or,
 * while IsolatedReading is enabled, by asking a catalogue worker process, whose answers are read
 * back into the same types. An animation is first planned to fit a box and a byte budget, then
 * decoded frame by frame into a sink, by Qt's reader or, for animated PNGs, from a memory-mapped
 * file. Between processes, pictures travel as files named in the JSON, and each side removes files
 * that will not be read, on failure too. workerCalls gives the worker side of all three calls, and
 * the worker keeps the last estimated file's full-size state until it goes unused for
 * fullSizeKept.
 */
#include "catalogue/isolated/IsolatedPictureReading.h"

#include "catalogue/isolated/CatalogueWorkers.h"
#include "catalogue/isolated/IsolatedReading.h"
#include "engines/image/foreign/ApngStream.h"
#include "engines/image/ImageFrames.h"
#include "engines/vision/VisionEngine.h"
#include "jobs/WorkerPool.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "model/errors/Error.h"
#include "model/settings/Settings.h"
#include "model/settings/SettingsKeys.h"
#include "platform/files/TemporaryRoot.h"
#include "platform/sandbox/WorkerProtocol.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qv {

namespace {

// Qt's readers decode every frame whole before it is scaled.
constexpr qint64 animationPixelLimit = 40'000'000;

// How long a worker keeps the picture it last estimated without being asked again.
constexpr auto fullSizeKept = std::chrono::seconds(60);
// Nobody waits on an estimate, which may decode, cut out and encode 50 megapixels on a slow
// machine; only a hang is cut short.
constexpr auto estimateLimit = std::chrono::milliseconds(180000);

using FrameSink = std::function<void(const QImage& frame, int delayMs)>;

// The size frames are read at and how many are read, for an animation of count frames (0 when
// unknown) at full size; nothing when it is too large to show.
std::optional<std::pair<QSize, int>> animationPlan(QSize full, int count, QSize box)
{
    // An empty size (as from a reader that cannot tell), an empty box, or more than
    // animationPixelLimit pixels per frame means no plan at all.
    if (full.isEmpty() || qint64(full.width()) * full.height() > animationPixelLimit || box.isEmpty())
        return std::nullopt;
    // A count of 0 (unknown) or 1 plans for the whole frame limit; otherwise the smaller of the
    // count and the limit.
    const int planned = count > 1 ? std::min(count, IsolatedPictureReading::animationFrameLimit)
                                  : IsolatedPictureReading::animationFrameLimit;
    // Fits the box keeping the aspect ratio but never enlarges: in an 800x800 box a 4000x3000
    // animation becomes 800x600, while a 400x300 one stays 400x300.
    QSize size = full.scaled(box, Qt::KeepAspectRatio).boundedTo(full);
    const auto bytes = [](QSize s) { return qint64(s.width()) * s.height() * 4; };
    // Each planned frame gets an equal share of the byte limit.
    const qint64 share = IsolatedPictureReading::animationByteLimit / planned;
    if (bytes(size) > share) {
        // Shrinking both sides by the square root of share/bytes cuts the area by that ratio, but
        // never below half a side: a share of a quarter of the frame's bytes gives 0.5, a ninth
        // would give a third and is held at 0.5, leaving the frame count to absorb the rest.
        const double factor = std::max(std::sqrt(double(share) / double(bytes(size))), 0.5);
        size = QSize(std::max(int(size.width() * factor), 1), std::max(int(size.height() * factor), 1));
    }
    // The count is then cut to what fits the whole limit at the chosen size, keeping at least one
    // frame even when a single frame exceeds it.
    const qint64 fitting = std::max<qint64>(IsolatedPictureReading::animationByteLimit / bytes(size), 1);
    return std::pair(size, int(std::min<qint64>(planned, fitting)));
}

// As the GIFs we write: missing or very short delays show for a tenth of a second.
int shownDelay(int milliseconds)
{
    // frameDelay works in seconds; a zero or negative delay is passed as absent, and the result is
    // rounded back to whole milliseconds.
    return int(std::lround(ImageFrames::frameDelay(milliseconds > 0 ? std::optional<int>(milliseconds) : std::nullopt) * 1000));
}

// An animated PNG, which Qt's reader shows as its default image only.
std::optional<int> readAnimatedPng(const QString& path, QSize box, const FrameSink& sink, std::stop_token stop)
{
    QFile file(path);
    // Eight bytes is the PNG signature, so anything shorter cannot be a PNG.
    if (!file.open(QIODevice::ReadOnly) || file.size() < 8)
        return std::nullopt;
    const uchar* mapped = file.map(0, file.size());
    if (!mapped)
        return std::nullopt;
    // The stream reads straight from the mapping, which lasts only as long as file, so every frame
    // must be copied out before returning.
    ApngStream stream(mapped, file.size());
    if (!stream.isValid())
        return std::nullopt;
    const ApngStream::Header& info = stream.info();
    const QSize full(info.width, info.height);
    const auto plan = animationPlan(full, info.frames, box);
    if (!plan)
        return std::nullopt;
    const auto [size, wanted] = *plan;
    for (int index = 0; index < wanted; ++index) {
        throwIfCancelled(stop);
        if (!stream.next())
            break;
        const QImage canvas(stream.canvas(), full.width(), full.height(), qsizetype(full.width()) * 4,
                            QImage::Format_RGBA8888);
        // The canvas image wraps the stream's buffer without copying, so at full size it is
        // copied; scaling already makes a new image.
        sink(size == full ? canvas.copy() : canvas.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
             shownDelay(info.delays[size_t(index)]));
    }
    // APNG counts total plays with 0 for forever; this turns it into QImageReader's convention of
    // -1 for forever or the repeats after the first play, so 3 plays become 2.
    return info.plays == 0 ? -1 : info.plays - 1;
}

// Reads the frames into sink; the loop count, or nothing when the file is no animation Qt
// plays. The frames' sizes and count follow IsolatedPictureReading::animation.
std::optional<int> readAnimation(const QString& path, QSize box, const FrameSink& sink, std::stop_token stop)
{
    QImageReader reader(path);
    // Anything Qt cannot animate is tried as an APNG; readAnimatedPng gives nothing for other
    // files.
    if (!reader.supportsAnimation())
        return readAnimatedPng(path, box, sink, stop);
    const QSize full = reader.size();
    const int count = reader.imageCount();
    // Only a known single frame is ruled out; 0 (unknown) goes on and is settled by how many
    // frames read returns.
    if (count == 1)
        return std::nullopt;
    const auto plan = animationPlan(full, count, box);
    if (!plan)
        return std::nullopt;
    const auto [size, wanted] = *plan;
    // The decoder does the scaling, so frames arrive at the planned size.
    if (size != full)
        reader.setScaledSize(size);
    for (int index = 0; index < wanted; ++index) {
        throwIfCancelled(stop);
        const QImage frame = reader.read();
        // A null frame ends reading early, and the frames read so far are kept.
        if (frame.isNull())
            break;
        sink(frame, shownDelay(reader.nextImageDelay()));
    }
    return reader.loopCount();
}

std::optional<IsolatedPictureReading::Animation> animationHere(const QString& path, QSize box, std::stop_token stop)
{
    IsolatedPictureReading::Animation animation;
    const std::optional<int> loops = readAnimation(
        path, box,
        [&animation](const QImage& frame, int delay) {
            animation.frames.append(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
            animation.delays.append(delay);
        },
        stop);
    // Fewer than two frames counts as no animation even when the reader claimed more, for instance
    // when the second frame fails to decode.
    if (!loops || animation.frames.size() < 2)
        return std::nullopt;
    animation.loopCount = *loops;
    return animation;
}

qint64 memoryLimit()
{
    const int megabytes = Settings::shared().intValue(SettingsKey::workerMemory);
    // A setting below 256 MB falls back to 4096 MB; the shift turns megabytes into bytes, so 512
    // becomes 536,870,912.
    return qint64(megabytes >= 256 ? megabytes : 4096) << 20;
}

QString workerFolder()
{
    // Empty when TMPDIR is not set.
    return qEnvironmentVariable("TMPDIR");
}

// The worker's picture of the file it last estimated, let go when no estimate came for a
// while. Never destroyed: the thread that lets it go may outlive main.
class KeptFullSize {
public:
    static KeptFullSize& shared()
    {
        static auto* kept = new KeptFullSize;
        return *kept;
    }

    std::shared_ptr<PhotoCopyEstimate::FullSize> forFile(const QString& path)
    {
        const QFileInfo info(path);
        // The size and modification time in the key mean a file rewritten under the same path gets
        // a fresh FullSize rather than state left from its old contents.
        const QString key = path + QLatin1Char('\n') + QString::number(info.size()) + QLatin1Char('\n')
            + QString::number(info.lastModified().toMSecsSinceEpoch());
        std::lock_guard locker(m_lock);
        // Replacing drops only this holder's reference; a caller still holding the old pointer
        // keeps using it.
        if (!m_full || key != m_key) {
            m_full = std::make_shared<PhotoCopyEstimate::FullSize>();
            m_key = key;
        }
        touchLocked();
        return m_full;
    }

    void touch()
    {
        std::lock_guard locker(m_lock);
        touchLocked();
    }

private:
    void touchLocked()
    {
        m_lastUse = std::chrono::steady_clock::now();
        if (m_watching)
            return;
        // m_watching, read and set under m_lock, keeps at most one watcher thread running.
        m_watching = true;
        std::thread([this] { watch(); }).detach();
    }

    void watch()
    {
        std::unique_lock locker(m_lock);
        // Nothing notifies m_wake, so the thread wakes at the deadline and, if a touch moved
        // m_lastUse meanwhile, waits again for the new one; the wait releases m_lock so forFile
        // and touch can go on.
        while (std::chrono::steady_clock::now() < m_lastUse + fullSizeKept)
            m_wake.wait_until(locker, m_lastUse + fullSizeKept);
        m_full.reset();
        m_key.clear();
        // Clearing this under the same lock as the reset means a later forFile builds a new
        // FullSize and starts a new watcher.
        m_watching = false;
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    QString m_key;
    std::shared_ptr<PhotoCopyEstimate::FullSize> m_full;
    std::chrono::steady_clock::time_point m_lastUse;
    bool m_watching = false;
};

} // namespace

std::optional<IsolatedPictureReading::Animation> IsolatedPictureReading::animation(const QString& path, QSize box,
                                                                                 std::stop_token stop)
{
    // In process, any Error from reading becomes nothing, just as a worker's failure does below.
    if (!IsolatedReading::isEnabled()) {
        try {
            return animationHere(path, box, stop);
        } catch (const Error&) {
            return std::nullopt;
        }
    }
    QJsonObject answer;
    try {
        answer = catalogueWorkers().call(
            QStringLiteral("animation"),
            {{QStringLiteral("path"), path}, {QStringLiteral("width"), box.width()}, {QStringLiteral("height"), box.height()}},
            stop, memoryLimit());
    } catch (const Error&) {
        return std::nullopt;
    }
    const QJsonArray frames = answer.value(QStringLiteral("frames")).toArray();
    const QJsonArray delays = answer.value(QStringLiteral("delays")).toArray();
    Animation animation;
    // The answer counts as whole only with matching counts and at least two frames; the empty
    // object a worker sends for no animation has neither.
    bool whole = frames.size() == delays.size() && frames.size() >= 2;
    // Every frame's file is read, and so removed, even once one turned out bad.
    for (qsizetype index = 0; index < frames.size(); ++index) {
        std::optional<QImage> frame = WorkerProtocol::pictureFromJson(frames[index]);
        if (!frame || !whole) {
            whole = false;
            continue;
        }
        animation.frames.append(std::move(*frame));
        // Delays below 1 ms, a missing one read as 0 included, become 1.
        animation.delays.append(std::max(delays[index].toInt(), 1));
    }
    if (!whole)
        return std::nullopt;
    // A missing loop count reads as -1, playing forever.
    animation.loopCount = answer.value(QStringLiteral("loopCount")).toInt(-1);
    return animation;
}

std::optional<PhotoCopyEstimate::Result> IsolatedPictureReading::photoEstimate(const PhotoCopyEstimate::Request& request,
                                                                          PhotoCopyEstimate::FullSize& full,
                                                                          const QString& folder, std::stop_token stop)
{
    // In process, the caller's full carries state from one estimate to the next; through the
    // worker it goes unused, the worker keeping its own in KeptFullSize.
    if (!IsolatedReading::isEnabled())
        return PhotoCopyEstimate::estimate(full, folder, request, stop);
    // Errors from the worker are not caught here and reach the caller; estimateLimit bounds the
    // call.
    const QJsonObject answer = catalogueWorkers().call(QStringLiteral("photoEstimate"),
                                                       PhotoCopyEstimate::requestToJson(request), stop, memoryLimit(),
                                                       estimateLimit);
    // A stop that arrived while the answer was on its way still ends in cancellation rather than a
    // result.
    throwIfCancelled(stop);
    // The worker answers an empty object when the request did not parse or no estimate came of it;
    // bytes travel as a JSON double.
    if (!answer.value(QStringLiteral("bytes")).isDouble())
        return std::nullopt;
    return PhotoCopyEstimate::Result{qint64(answer.value(QStringLiteral("bytes")).toDouble()),
                                 answer.value(QStringLiteral("exact")).toBool()};
}

QImage IsolatedPictureReading::liftSubject(const QImage& picture, std::stop_token stop)
{
    if (!IsolatedReading::isEnabled())
        return VisionEngine::liftSubject(picture, stop);
    // The picture goes to the worker as a file in the secure temporary root, and this side removes
    // it after the call, whether the call returns or throws.
    QJsonObject sent = WorkerProtocol::pictureToJson(picture, TemporaryRoot::secure());
    const QString sentPath = sent.value(QStringLiteral("path")).toString();
    QJsonObject answer;
    try {
        answer = catalogueWorkers().call(QStringLiteral("liftSubject"), QJsonObject{{QStringLiteral("picture"), sent}},
                                         stop, memoryLimit(), estimateLimit);
    } catch (...) {
        QFile::remove(sentPath);
        throw;
    }
    QFile::remove(sentPath);
    throwIfCancelled(stop);
    const std::optional<QImage> cutout = WorkerProtocol::pictureFromJson(answer.value(QStringLiteral("cutout")));
    if (!cutout)
        throw EngineError(QStringLiteral("Couldn't find the subject of this image"),
                          QStringLiteral("The worker's cut-out could not be read"));
    // The cut-out is returned in ARGB32 whatever format its file carried.
    return cutout->convertToFormat(QImage::Format_ARGB32);
}

WorkerServer::Calls IsolatedPictureReading::workerCalls()
{
    WorkerServer::Calls calls;
    calls.insert(QStringLiteral("liftSubject"), [](const QJsonObject& arguments) {
        // A picture that did not arrive whole becomes an EngineError rather than an empty cut-out.
        const std::optional<QImage> picture = WorkerProtocol::pictureFromJson(arguments.value(QStringLiteral("picture")));
        if (!picture)
            throw EngineError(QStringLiteral("Couldn't find the subject of this image"),
                              QStringLiteral("The picture did not arrive whole"));
        VisionEngine::shareCores(1);
        return QJsonObject{{QStringLiteral("cutout"),
                            WorkerProtocol::pictureToJson(VisionEngine::liftSubject(*picture, {}), workerFolder())}};
    });
    calls.insert(QStringLiteral("animation"), [](const QJsonObject& arguments) {
        const QString folder = workerFolder();
        const QSize box(arguments.value(QStringLiteral("width")).toInt(), arguments.value(QStringLiteral("height")).toInt());
        QJsonArray frames;
        QJsonArray delays;
        // Each frame leaves as it is read, so the worker holds one at a time.
        const auto removeWritten = [&frames] {
            for (const QJsonValue& frame : std::as_const(frames))
                QFile::remove(frame.toObject().value(QStringLiteral("path")).toString());
        };
        std::optional<int> loops;
        try {
            loops = readAnimation(
                arguments.value(QStringLiteral("path")).toString(), box,
                [&](const QImage& frame, int delay) {
                    frames.append(WorkerProtocol::pictureToJson(frame, folder));
                    delays.append(delay);
                },
                {});
        } catch (...) {
            removeWritten();
            throw;
        }
        // An empty object tells the parent there is no animation; the files already written are
        // removed first.
        if (!loops || frames.size() < 2) {
            removeWritten();
            return QJsonObject();
        }
        return QJsonObject{{QStringLiteral("frames"), frames},
                           {QStringLiteral("delays"), delays},
                           {QStringLiteral("loopCount"), *loops}};
    });
    calls.insert(QStringLiteral("photoEstimate"), [](const QJsonObject& arguments) {
        const std::optional<PhotoCopyEstimate::Request> request = PhotoCopyEstimate::requestFromJson(arguments);
        if (!request)
            return QJsonObject();
        KeptFullSize& kept = KeptFullSize::shared();
        // The estimate works through its own pointer, so a release by the watcher during a long
        // estimate does not free the state in use.
        const std::shared_ptr<PhotoCopyEstimate::FullSize> full = kept.forFile(request->file.path());
        const std::optional<PhotoCopyEstimate::Result> estimate =
            PhotoCopyEstimate::estimate(*full, workerFolder(), *request, {});
        // Touching again after the estimate counts the keep time from its end, so a long estimate
        // does not leave the state close to release.
        kept.touch();
        if (!estimate)
            return QJsonObject();
        return QJsonObject{{QStringLiteral("bytes"), double(estimate->bytes)}, {QStringLiteral("exact"), estimate->exact}};
    });
    return calls;
}

} // namespace qv
