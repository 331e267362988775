/*
 * Turns an animated file into a resized GIF, or into a folder of PNG frames plus an ffconcat list,
 * and reports each frame's delay. openAnimation opens the file as one tall image with the frames
 * stacked top to bottom, and framesOf reads their delays from it. writeGIF and writeFrameSequence
 * then pull that image through chains of step calls. Each step consumes its input and, on failure,
 * goes through throwPipelineError, which sorts libvips' error text into cancellation, memory,
 * damaged source or the caller's write sentence. KillOnStop ties the stop token to libvips' kill
 * flag while a pipeline runs, and any half-written output is removed on failure or cancellation.
 */
#include "engines/image/ImageFrames.h"

#include "engines/image/foreign/AnimationReader.h"
#include "engines/image/foreign/ApngStream.h"
#include "engines/image/foreign/ImageDecoder.h"
#include "engines/image/VipsPixels.h"
#include "engines/image/VipsRuntime.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "platform/files/FileContents.h"

#include <QDir>
#include <QFile>

#include <vips/vips.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>

namespace qv {

namespace {

const QString damagedMessage = QStringLiteral("This file is damaged or not in a supported format");
const QString memoryMessage = QStringLiteral("Not enough memory for this image");

struct Unref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using VipsPointer = std::unique_ptr<VipsImage, Unref>;

struct TargetUnref {
    void operator()(VipsTarget* target) const { g_object_unref(target); }
};

// A failed run of a pipeline: stopped, the source did not decode, memory ran out, or the
// writing side failed with the given sentence. Loaders name themselves in libvips' errors.
[[noreturn]] void throwPipelineError(const std::stop_token& stop, const QString& writeMessage)
{
    // The error text is taken first, so the buffer is emptied even when the stop check below
    // throws; a stopped run reports CancellationError rather than whatever libvips logged when it
    // was killed.
    const QString log = takeVipsError();
    throwIfCancelled(stop);
    // Memory exhaustion is recognised only by libvips' wording, checked without regard to case.
    if (log.contains(QLatin1String("out of memory"), Qt::CaseInsensitive)
        || log.contains(QLatin1String("unable to allocate"), Qt::CaseInsensitive))
        throw EngineError(memoryMessage, log);
    if (ImageDecoder::isReadingFault(log))
        throw EngineError(damagedMessage, log);
    throw EngineError(writeMessage, log);
}

// Each step consumes its input and throws with the write sentence when libvips refuses it.
template <typename Operation>
VipsPointer step(VipsPointer in, Operation operation, const std::stop_token& stop,
                 const QString& writeMessage)
{
    VipsImage* out = nullptr;
    // On failure out is never wrapped, and in is still released by its deleter as the exception
    // leaves the function.
    if (operation(in.get(), &out) != 0)
        throwPipelineError(stop, writeMessage);
    return VipsPointer(out);
}

// pages starts at 1, so even a single still image counts as one frame.
struct Animation {
    VipsPointer image;   // every frame stacked top to bottom, decoded only when pulled
    int width = 0;
    int pageHeight = 0;
    int pages = 1;
    QList<ImageFrames::Frame> frames;
};

// A missing or unreadable "delay" field leaves count at 0, so every frame gets frameDelay's
// default. A delay array shorter than pages gives the default only to the frames past its end. The
// array belongs to the image and is not freed here.
QList<ImageFrames::Frame> framesOf(VipsImage* image, int pages)
{
    int* delays = nullptr;
    int count = 0;
    if (vips_image_get_typeof(image, "delay") == 0
        || vips_image_get_array_int(image, "delay", &delays, &count) != 0) {
        // Clearing the buffer keeps a failed lookup from being mistaken for a pipeline failure by
        // a later VipsErrorWatch or throwPipelineError.
        vips_error_clear();
        count = 0;
    }
    QList<ImageFrames::Frame> frames;
    frames.reserve(pages);
    for (int index = 0; index < pages; ++index) {
        const std::optional<int> delay = index < count ? std::optional<int>(delays[index]) : std::nullopt;
        frames.append({index, ImageFrames::frameDelay(delay)});
    }
    return frames;
}

VipsPointer openHeader(const QString& path)
{
    requireVips();
    if (!ensureVips())
        throw EngineError(damagedMessage);
    const QByteArray native = QFile::encodeName(path);
    // Sequential access: only the header is read here, and pixels are decoded only if something
    // pulls them.
    VipsImage* image = vips_image_new_from_file(native.constData(), "access", VIPS_ACCESS_SEQUENTIAL,
                                                nullptr);
    if (!image)
        throw EngineError(damagedMessage, takeVipsError());
    return VipsPointer(image);
}

// Every frame as one tall image read from top to bottom: a frame is decoded when the pipeline
// reaches it and none is kept once passed.
Animation openAnimation(const QString& path)
{
    requireVips();
    if (!ensureVips())
        throw EngineError(damagedMessage);
    Animation animation;
    VipsImage* opened = openAnimationImage(path);
    if (!opened) {
        const QString log = takeVipsError();
        // A loader that calls the image "too large" is reported as a memory problem; any other
        // open failure is reported as a damaged file.
        throw EngineError(log.contains(QLatin1String("too large")) ? memoryMessage : damagedMessage, log);
    }
    animation.image.reset(opened);
    VipsImage* image = animation.image.get();
    animation.pages = std::max(1, vips_image_get_n_pages(image));
    animation.width = image->Xsize;
    animation.pageHeight = vips_image_get_page_height(image);
    // The stack must be exactly pages × pageHeight rows tall, e.g. 10 frames of 100 rows need
    // Ysize 1000; otherwise the frame offsets used later would be wrong.
    if (animation.width <= 0 || animation.pageHeight <= 0
        || image->Ysize != animation.pageHeight * animation.pages)
        throw EngineError(damagedMessage);
    animation.frames = framesOf(image, animation.pages);
    return animation;
}

// Reaches libvips while the pipeline runs: a kill ends its evaluation at the next region.
class KillOnStop {
public:
    // std::stop_callback runs the lambda at once if stop was already requested, so a pipeline
    // built after cancellation is killed before it evaluates.
    KillOnStop(const std::stop_token& stop, VipsImage* image)
        : m_callback(stop, [image] { vips_image_set_kill(image, TRUE); })
    {
    }

private:
    std::stop_callback<std::function<void()>> m_callback;
};

// sRGB with 8 bits a sample, keeping alpha.
VipsPointer inSRGB(VipsPointer image, const std::stop_token& stop, const QString& writeMessage)
{
    // vips_colourspace can leave a wider sample format such as 16-bit, which is why the cast below
    // is needed.
    image = step(std::move(image), [](VipsImage* in, VipsImage** out) {
        return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
    }, stop, writeMessage);
    if (image->BandFmt != VIPS_FORMAT_UCHAR)
        image = step(std::move(image), [](VipsImage* in, VipsImage** out) {
            return vips_cast(in, out, VIPS_FORMAT_UCHAR, nullptr);
        }, stop, writeMessage);
    return image;
}

// Formats with four decimals, then trims trailing zeros and a bare point: 0.1 becomes "0.1000" and
// then "0.1", and 2.0 becomes "2.0000", then "2.", then "2".
QString secondsText(double seconds)
{
    QString text = QString::asprintf("%.4f", seconds);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

void removeLeftover(const QString& path)
{
    // The result of the remove is ignored, since the caller is already reporting a failure.
    QFile::remove(path);
}

} // namespace

double ImageFrames::frameDelay(std::optional<int> milliseconds)
{
    // No delay, or one below shortestDelay rounded to whole milliseconds, gives defaultDelay; any
    // other value is converted to seconds, e.g. 120 becomes 0.12.
    if (!milliseconds || *milliseconds < std::lround(shortestDelay * 1000))
        return defaultDelay;
    return *milliseconds / 1000.0;
}

std::pair<int, int> ImageFrames::scaledSize(int width, int height, int maxDimension)
{
    const int longer = std::max(width, height);
    // A maxDimension of 0 or less means no limit, and the size is never enlarged.
    if (maxDimension <= 0 || longer <= maxDimension)
        return {width, height};
    const double scale = double(maxDimension) / longer;
    // Scales so the longer side equals maxDimension, e.g. 1000×500 with a limit of 400 gives a
    // scale of 0.4 and a result of 400×200. Each side is kept at least 1, so 4000×2 gives 400×1
    // instead of 400×0.
    return {std::max(1, int(std::lround(width * scale))), std::max(1, int(std::lround(height * scale)))};
}

QList<ImageFrames::Frame> ImageFrames::frames(const QString& path)
{
    // Only the header is opened; no frame is decoded.
    const VipsPointer header = openHeader(path);
    const int pages = vips_image_get_n_pages(header.get());
    if (pages < 1 || header->Xsize <= 0 || header->Ysize <= 0)
        throw EngineError(damagedMessage);
    // When ApngStream reads an APNG header, its frame count and delays are used instead of
    // libvips' page count.
    if (const auto animation = ApngStream::header(path)) {
        QList<Frame> frames;
        for (int index = 0; index < animation->frames; ++index)
            frames.append({index, frameDelay(animation->delays[size_t(index)])});
        return frames;
    }
    return framesOf(header.get(), pages);
}

QString ImageFrames::frameFileName(int index)
{
    // Five zero-padded digits, e.g. index 7 gives "frame00007.png".
    return QString::asprintf("frame%05d.png", index);
}

QString ImageFrames::concatList(const QList<Frame>& frames)
{
    // An empty list yields only this header line.
    QString text = QStringLiteral("ffconcat version 1.0\n");
    for (const Frame& frame : frames) {
        text += QStringLiteral("file '") + frameFileName(frame.index) + QStringLiteral("'\n");
        text += QStringLiteral("duration ") + secondsText(frame.delay) + QLatin1Char('\n');
    }
    // The last file is listed again after its duration line, because the concat demuxer applies a
    // final duration only when another file entry follows it.
    if (!frames.isEmpty())
        text += QStringLiteral("file '") + frameFileName(frames.last().index) + QStringLiteral("'\n");
    return text;
}

void ImageFrames::writeGIF(const QString& sourcePath, const QString& destinationPath, int maxDimension,
                           std::stop_token stop)
{
    const QString writeMessage = QStringLiteral("Couldn't write the GIF");
    // Checked before the file is opened, so a stop that was already requested costs no decoding.
    throwIfCancelled(stop);
    Animation animation = openAnimation(sourcePath);
    const KillOnStop killSource(stop, animation.image.get());
    VipsPointer image = inSRGB(std::move(animation.image), stop, writeMessage);

    // Scaled from a single frame's size, not from the stacked image, so each frame fits within
    // maxDimension.
    const auto [width, pageHeight] = scaledSize(animation.width, animation.pageHeight, maxDimension);
    if (width != animation.width || pageHeight != animation.pageHeight) {
        // One resize over the stacked frames, with the vertical scale chosen so every frame
        // lands on whole rows; premultiplied so transparent pixels do not darken the edges.
        const double hscale = double(width) / animation.width;
        const double vscale = double(pageHeight) / animation.pageHeight;
        const bool alpha = vips_image_hasalpha(image.get());
        if (alpha)
            image = step(std::move(image), [](VipsImage* in, VipsImage** out) {
                return vips_premultiply(in, out, nullptr);
            }, stop, memoryMessage);
        image = step(std::move(image), [hscale, vscale](VipsImage* in, VipsImage** out) {
            return vips_resize(in, out, hscale, "vscale", vscale, nullptr);
        }, stop, memoryMessage);
        if (alpha)
            image = step(std::move(image), [](VipsImage* in, VipsImage** out) {
                return vips_unpremultiply(in, out, nullptr);
            }, stop, memoryMessage);
        // Resize rounding can miss the exact total, so the stack is cropped or edge-extended from
        // the top left to precisely width × pageHeight × pages, e.g. 10 frames of 40 rows need 400
        // rows.
        const int height = pageHeight * animation.pages;
        if (image->Xsize != width || image->Ysize != height)
            image = step(std::move(image), [width, height](VipsImage* in, VipsImage** out) {
                return vips_gravity(in, out, VIPS_COMPASS_DIRECTION_NORTH_WEST, width, height, "extend",
                                    VIPS_EXTEND_COPY, nullptr);
            }, stop, memoryMessage);
        // Premultiplying and resizing produce floating-point samples, which the GIF saver is given
        // back as 8-bit.
        image = step(std::move(image), [](VipsImage* in, VipsImage** out) {
            return vips_cast(in, out, VIPS_FORMAT_UCHAR, nullptr);
        }, stop, memoryMessage);
    }

    // A private copy carries the GIF's own fields and none of the source's.
    image = step(std::move(image), [](VipsImage* in, VipsImage** out) { return vips_copy(in, out, nullptr); },
                 stop, writeMessage);
    QList<int> delays;
    for (const Frame& frame : std::as_const(animation.frames))
        delays.append(int(std::lround(frame.delay * 1000)));
    // The page height tells the saver where one frame ends, and loop 0 asks for endless
    // repetition. The two source fields are removed so the saver sees only the timing set here.
    vips_image_set_int(image.get(), VIPS_META_PAGE_HEIGHT, pageHeight);
    vips_image_set_array_int(image.get(), "delay", delays.constData(), int(delays.size()));
    vips_image_set_int(image.get(), "loop", 0);
    vips_image_remove(image.get(), "gif-delay");
    vips_image_remove(image.get(), "gif-comment");
    // Killing the result image stops the save's own evaluation, while killSource stops the
    // decoding feeding it.
    const KillOnStop killResult(stop, image.get());

    const QByteArray native = QFile::encodeName(destinationPath);
    std::unique_ptr<VipsTarget, TargetUnref> target(vips_target_new_to_file(native.constData()));
    if (!target)
        throw EngineError(QStringLiteral("Couldn't create the GIF"), takeVipsError());
    const VipsErrorWatch lostFailure;
    // A save that returns 0 still counts as failed if the error buffer grew while it ran.
    const int status = vips_gifsave_target(image.get(), target.get(), "strip", TRUE, nullptr) != 0 || lostFailure.failed();
    // The target is released, closing the file, before the file is removed or the error is read.
    target.reset();
    if (status != 0) {
        removeLeftover(destinationPath);
        throwPipelineError(stop, writeMessage);
    }
    // A run whose stop arrived during a successful-looking save still deletes the file and reports
    // cancellation.
    if (stop.stop_requested()) {
        removeLeftover(destinationPath);
        throw CancellationError();
    }
}

QString ImageFrames::writeFrameSequence(const QString& sourcePath, const QString& folderPath,
                                        std::stop_token stop)
{
    const QString writeMessage = QStringLiteral("Couldn't write the PNG file");
    throwIfCancelled(stop);
    Animation animation = openAnimation(sourcePath);
    const KillOnStop killSource(stop, animation.image.get());
    // One sRGB conversion serves every crop below.
    const VipsPointer image = inSRGB(std::move(animation.image), stop, writeMessage);
    const QDir folder(folderPath);

    // Frames are cut out in file order, so the loader moves forward only; each is written and
    // its pixels let go before the next is decoded.
    for (const Frame& frame : std::as_const(animation.frames)) {
        throwIfCancelled(stop);
        VipsImage* raw = nullptr;
        // A frame's rows start at index × pageHeight, e.g. frame 3 of 100-row frames starts at row
        // 300.
        if (vips_crop(image.get(), &raw, 0, frame.index * animation.pageHeight, animation.width,
                      animation.pageHeight, nullptr)
            != 0)
            throwPipelineError(stop, writeMessage);
        const VipsPointer page(raw);
        const QString path = folder.filePath(frameFileName(frame.index));
        const QByteArray native = QFile::encodeName(path);
        std::unique_ptr<VipsTarget, TargetUnref> target(vips_target_new_to_file(native.constData()));
        // When the file cannot be created, nothing was written for this frame, so there is nothing
        // to remove.
        if (!target)
            throw EngineError(writeMessage, takeVipsError());
        // A fast deflate: the file lives only until FFmpeg has read it.
        const VipsErrorWatch lostFailure;
        const int status = vips_pngsave_target(page.get(), target.get(), "compression", 1, "strip", TRUE,
                                               nullptr)
                != 0
            || lostFailure.failed();
        target.reset();
        if (status != 0) {
            removeLeftover(path);
            throwPipelineError(stop, writeMessage);
        }
    }
    // The list is written only after every frame has been written without a stop.
    throwIfCancelled(stop);

    const QString listPath = folder.filePath(QStringLiteral("frames.ffconcat"));
    if (const std::optional<SystemError> error =
            FileContents::replace(listPath, concatList(animation.frames).toUtf8()))
        throw *error;
    // The list's path is returned; its file entries name the frames by bare file name, in the same
    // folder.
    return listPath;
}

} // namespace qv
