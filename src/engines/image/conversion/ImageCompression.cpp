/*
 * Shrinks an image file in its own format and keeps the result only when it is smaller than the
 * source. compress picks one road: GIF and PNG go through FFmpeg's palette filters (animated
 * sources as whole animations, stills through an intermediate PNG), animated WebP through
 * AnimationTransform, multi-page TIFF page by page, and everything else through a decode and
 * re-encode at a preset-derived quality, with lossless formats other than TIFF re-encoded as JPEG.
 * The work file stays in a guard until delivery, and a result no smaller than the source is
 * refused with the already-small message.
 */
#include "engines/image/conversion/ImageCompression.h"

#include "engines/image/conversion/AnimationTransform.h"
#include "engines/image/conversion/ImageToolOutput.h"
#include "engines/image/conversion/ImageTransforms.h"
#include "engines/image/foreign/ImageDecoder.h"
#include "engines/image/foreign/ImageHeader.h"
#include "engines/image/foreign/ImageWriter.h"
#include "engines/image/foreign/TiffPages.h"
#include "engines/image/ImageEngine.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "model/operations/Progress.h"
#include "platform/processes/FFmpegDemuxers.h"
#include "platform/processes/FFmpegInvocation.h"

#include <QFileInfo>

namespace qv {

namespace {

// Shrinks any animation wider than 480 pixels to that width, keeping the aspect through -1: a
// 1000-wide GIF comes out 480 wide, a 300-wide one stays 300.
const QString animatedGIFPrefix = QStringLiteral("scale='min(480,iw)':-1:flags=lanczos,");

// Without a progress sink, progress is simply not reported.
void progressTo(const ImageWork& work, double fraction)
{
    if (work.progress)
        reportProgress(fraction, *work.progress);
}

void runPalette(const QStringList& arguments, const ImageWork& work)
{
    // Cancellation is checked before the exit status is judged, so a stopped run reports
    // cancellation rather than an FFmpeg failure.
    const ProcessRunner::Output result = runFFmpeg(work.ffmpegProgram(), arguments, work.stop);
    throwIfCancelled(work.stop);
    checkFFmpegRun(result);
    // FFmpeg may end well having written a file that holds no picture.
    const QString written = arguments.last().mid(QStringLiteral("file:").size());
    if (!imagePixelSize(written))
        throw EngineError(QStringLiteral("Couldn't write the %1 file").arg(QFileInfo(written).suffix().toUpper()),
                          result.stderrText());
}

// The user's animation as FFmpeg's input: read as the picture it is, never as a numbered
// sequence of the files beside it.
QStringList animationInput(const QString& path)
{
    return ffmpegInputArgs(path, std::nullopt, ffmpegPictureDemuxers());
}

// The palette road: FFmpeg writes `result` as a GIF or PNG (an APNG for an animated PNG).
void paletteRoad(const FileInfo& file, ImageOutput output, QualityPreset preset, std::optional<int> limit,
                 const QString& result, const ImageWork& work)
{
    const QString in = file.path();
    // Two or more frames make an animation; a single frame is treated as a still.
    const bool animated = file.frameCount >= 2;
    const QString fileOperand = QStringLiteral("file:");
    // Animated sources go straight from the original file into FFmpeg, so every frame and its
    // timing pass through the palette graph; -loop 0 makes the GIF repeat without end.
    if (output == ImageOutput::gif && animated) {
        // The width limit of the filter stands in for the maximum dimension.
        const bool alpha = ImageDecoder::decode(in, 64).hasAlpha();
        // At most 12 frames a second, by dropping the frames that come sooner: the fps filter
        // also repeats a frame shown long, so a slideshow of 655 s frames became 47,000 frames.
        runPalette(animationInput(in) + QStringList{QStringLiteral("-filter_complex"),
                    animatedGIFPrefix + ImageCompression::paletteGraph(preset, alpha), QStringLiteral("-r"),
                    QStringLiteral("12"), QStringLiteral("-fps_mode"), QStringLiteral("vfr"), QStringLiteral("-loop"),
                    QStringLiteral("0"), QStringLiteral("-f"), QStringLiteral("gif"), fileOperand + result},
                   work);
        return;
    }
    if (output == ImageOutput::png && animated) {
        // The decode at a 64-pixel limit only answers whether there is alpha, which picks the
        // graph's transparency options; -plays 0 makes the APNG loop without end.
        const bool alpha = ImageDecoder::decode(in, 64).hasAlpha();
        runPalette(animationInput(in) + QStringList{QStringLiteral("-filter_complex"),
                    ImageCompression::paletteGraph(preset, alpha), QStringLiteral("-plays"), QStringLiteral("0"),
                    QStringLiteral("-c:v"), QStringLiteral("apng"), QStringLiteral("-f"), QStringLiteral("apng"),
                    fileOperand + result},
                   work);
        return;
    }
    // A still is decoded under the size limit and written as a plain PNG first, so FFmpeg always
    // reads one known format whatever the source was.
    const DecodedImage image = ImageDecoder::decode(in, limit);
    const bool alpha = image.hasAlpha();
    const QUrl sourcePNG = work.workFile(QStringLiteral("png"));
    ImageToolOutput::WorkFileGuard sourceGuard{sourcePNG.toLocalFile()};
    ImageWork writing = work;
    // Progress is cleared for the intermediate write so its own reports don't move the operation's
    // bar.
    writing.progress = nullptr;
    ImageWriter::write(image, ImageOutput::png, sourcePNG.toLocalFile(), {}, 1.0, writing);
    const bool gif = output == ImageOutput::gif;
    // -frames:v 1 makes FFmpeg write one picture; image2 is the muxer for a single PNG file, while
    // GIF has its own.
    runPalette({QStringLiteral("-i"), fileOperand + sourcePNG.toLocalFile(), QStringLiteral("-filter_complex"),
                ImageCompression::paletteGraph(preset, alpha), QStringLiteral("-frames:v"), QStringLiteral("1"),
                QStringLiteral("-c:v"), gif ? QStringLiteral("gif") : QStringLiteral("png"), QStringLiteral("-f"),
                gif ? QStringLiteral("gif") : QStringLiteral("image2"), fileOperand + result},
               work);
}

} // namespace

QString ImageCompression::alreadySmallMessage()
{
    return QStringLiteral("Already as small as it gets");
}

// Splits the stream: one copy builds the palette, the other is mapped onto it with Sierra
// dithering. The small preset gets 128 colours, others 256, and with alpha one palette entry is
// kept for transparency; for small with alpha the graph reads max_colors=128:reserve_transparent=1
// and ends with :alpha_threshold=128.
QString ImageCompression::paletteGraph(QualityPreset preset, bool alpha)
{
    QString graph = QStringLiteral("split[a][b];[a]palettegen=max_colors=%1:reserve_transparent=%2[p];"
                                   "[b][p]paletteuse=dither=sierra2_4a")
                        .arg(preset == QualityPreset::small ? 128 : 256)
                        .arg(alpha ? 1 : 0);
    if (alpha)
        graph += QStringLiteral(":alpha_threshold=128");
    return graph;
}

// The per-operation option wins over the setting, and either below 1 means no limit: option unset
// with setting 0 gives none, option 2000 gives 2000.
std::optional<int> ImageCompression::maxDimension(const OperationOptions& options, int settingsLimit)
{
    // Settings shows 0 as "Keep original size", so a preset never shrinks the pixels on its own.
    const int limit = options.maxDimension.value_or(settingsLimit);
    if (limit < 1)
        return std::nullopt;
    return limit;
}

QUrl ImageCompression::compress(const FileInfo& file, const OperationContext& context, const ImageWork& work)
{
    const QualityPreset preset = context.options.videoPreset.value_or(QualityPreset::medium);
    const std::optional<int> limit = maxDimension(context.options, context.settings.imageMaxDimension);
    // The target is always the source's own format; encoded may switch below.
    const ImageOutput output = ImageEngine::sameFormatOutput(file);
    progressTo(work, 0.1);

    ImageOutput encoded = output;
    QUrl result;
    ImageToolOutput::WorkFileGuard guard;
    if (output == ImageOutput::gif || output == ImageOutput::png) {
        result = work.workFile(toString(output));
        guard.path = result.toLocalFile();
        paletteRoad(file, output, preset, limit, result.toLocalFile(), work);
    } else {
        // A lossless source other than GIF, PNG and TIFF is re-encoded as JPEG, so the delivered
        // file takes the JPEG extension.
        if (!isLossy(output) && output != ImageOutput::tiff)
            encoded = ImageOutput::jpg;
        // An explicit quality wins; otherwise the preset sets it, given the source's estimated
        // JPEG quality.
        const double quality = context.options.quality.value_or(
            ImageEngine::compressionQuality(encoded, preset, ImageEngine::estimatedJPEGQuality(file)));
        result = work.workFile(toString(encoded));
        guard.path = result.toLocalFile();
        // An animated WebP keeps its frames: longerSide none leaves every frame at its own size,
        // and only the quality changes.
        if (file.frameCount >= 2 && encoded == ImageOutput::webp) {
            AnimationTransform::Edit edit;
            edit.longerSide = std::nullopt;
            edit.quality = quality;
            AnimationTransform::write(file.path(), result.toLocalFile(), encoded, edit, work.stop);
        } else if (const int pages = TiffPages::count(file.path()); pages > 1 && encoded == ImageOutput::tiff) {
            // Each page passes to the writer unchanged, with the size limit still applied.
            TiffPages::write(file.path(), pages, result.toLocalFile(), [](const DecodedImage& page) { return page; },
                             work, limit);
        } else {
            const DecodedImage decoded = ImageDecoder::decode(file.path(), limit);
            DecodedImage image = decoded;
            // Whatever the source held, the encoder decides whether alpha survives.
            if (lacksAlpha(encoded) && image.hasAlpha())
                image = ImageTransforms::flatten(image, ImageToolOutput::settingsAlphaBackground(context.settings));
            // Metadata is taken from the decoded source, not the flattened copy, and kept only
            // when the settings ask for it.
            ImageProperties properties =
                ImageWriter::destinationProperties(decoded.properties(), context.settings.preserveMetadata);
            ImageWriter::write(image, encoded, result.toLocalFile(), properties, quality, work);
        }
    }
    // Checked again after encoding so a stop during the write never reaches the size comparison.
    throwIfCancelled(work.stop);
    progressTo(work, 1.0);

    const QFileInfo written(result.toLocalFile());
    const qint64 after = written.exists() ? written.size() : 0;
    // A missing or empty result never counts; a source size of 0 accepts any non-empty result. A
    // 500 KB source with a 520 KB result throws the already-small message.
    const bool smaller = after > 0 && (file.size == 0 || after < file.size);
    if (!smaller)
        throw EngineError(alreadySmallMessage());
    // The saving note needs a real source size to compute a percentage, and notes are optional.
    if (file.size > 0 && context.notes) {
        if (const std::optional<int> percent = ImageToolOutput::savedPercent(file.size, after))
            context.notes->addMessage(ImageToolOutput::savingNote(*percent));
    }
    const QUrl placed =
        ImageToolOutput::deliver(work, result, context.settings, QStringLiteral("compress"), toString(encoded));
    // kept is set only after delivery succeeds, so any throw before it leaves the work file to the
    // guard.
    guard.kept = true;
    return placed;
}

} // namespace qv
