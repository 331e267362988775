/*
 * Turns or mirrors an image file into a work file of its own format and delivers it under the
 * operation's name. rotate tries the lossless paths first: a JPEG gets a new orientation tag, or a
 * plain copy for whole turns, and a single-frame HEIF gets its rotation box rewritten by
 * turnedByItsBoxes. When either of those declines, the pixels are decoded and redrawn: frame by
 * frame for animations, page by page for multi-page TIFFs, otherwise as one image. Each work file
 * sits in a WorkFileGuard that deletes it unless delivery returns, and cancellation is checked
 * just before each delivery.
 */
#include "engines/image/conversion/ImageRotation.h"

#include "engines/image/conversion/AnimationTransform.h"
#include "engines/image/conversion/ImageToolOutput.h"
#include "engines/image/conversion/ImageTransforms.h"
#include "engines/image/foreign/CheckedVipsTarget.h"
#include "engines/image/foreign/HeifBoxes.h"
#include "engines/image/foreign/ImageDecoder.h"
#include "engines/image/foreign/ImageWriter.h"
#include "engines/image/foreign/TiffPages.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/metadata/ImageMetadata.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"
#include "platform/files/FileItems.h"

#include <QFile>

#include <array>
#include <cerrno>

namespace qv {

namespace {

// False when the copy fails for a reason re-encoding might not meet; a full disk throws.
bool plainCopy(const QString& source, const QString& destination)
{
    // FileItems::copy gives a nonzero errno on failure, and the partial destination is removed
    // whether the failure then throws or returns false.
    if (const int error = FileItems::copy(source, destination)) {
        FileItems::remove(destination);
        if (error == ENOSPC || error == EDQUOT || error == EFBIG)
            throw SystemError::fromErrno(error, QStringLiteral("Cannot write ") + destination);
        return false;
    }
    return true;
}

} // namespace

std::optional<int> ImageRotation::turnedOrientation(int current, int degrees)
{
    // Any value outside this cycle, such as 0 or an unknown tag, also gives none.
    static constexpr std::array cycle{1, 6, 3, 8};
    const auto at = std::find(cycle.begin(), cycle.end(), current);
    if (at == cycle.end())
        return std::nullopt;
    const int turns = degrees / 90;
    // The & 3 wraps the index both ways. From 6 (index 1), a 270-degree turn gives (1 + 3) & 3 =
    // 0, orientation 1; from 1, a turn of -90 gives -1 & 3 = 3, orientation 8. Degrees between
    // multiples of 90 are truncated to whole turns.
    return cycle[size_t((int(at - cycle.begin()) + turns) & 3)];
}

// A HEIF picture is turned by its rotation property, its coded pictures untouched; none when
// its boxes are not ones that can be rewritten, or the copy does not read back.
std::optional<QUrl> ImageRotation::turnedByItsBoxes(const FileInfo& file, int degrees, const OperationContext& context,
                                                    const ImageWork& work, const QString& operation)
{
    const QString source = file.path();
    // The source is checked because its bytes are copied without decoding; an open failure is
    // reported as EACCES whatever its cause.
    ImageDecoder::verify(source);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw SystemError::fromErrno(EACCES, source);
    // A nullopt means the boxes cannot be rewritten, and rotate then redraws the pixels instead.
    const std::optional<QByteArray> turned = HeifBoxes::turned(in.readAll(), degrees / 90);
    if (!turned)
        return std::nullopt;
    const QUrl copy = work.workFile(file.ext);
    ImageToolOutput::WorkFileGuard guard{copy.toLocalFile()};
    CheckedVipsTarget::writeFile(copy.toLocalFile(), turned->constData(), turned->size());
    try {
        // A copy that does not decode is dropped: returning nullopt lets the guard delete it and
        // rotate re-encode, while other errors still propagate.
        ImageDecoder::verify(copy.toLocalFile());
    } catch (const EngineError&) {
        return std::nullopt;
    }
    throwIfCancelled(work.stop);
    const QUrl placed = ImageToolOutput::deliver(work, copy, context.settings, operation, file.ext);
    // Set only after deliver returns, so a throwing delivery still removes the work file.
    guard.kept = true;
    return placed;
}

QUrl ImageRotation::rotate(const FileInfo& file, int degrees, bool flipHorizontally, bool flipVertically,
                           const OperationContext& context, const ImageWork& work)
{
    const bool flips = flipHorizontally || flipVertically;
    const QString operation = flips && degrees == 0 ? QStringLiteral("flip") : QStringLiteral("rotate");
    const ImageOutput output = ImageEngine::sameFormatOutput(file);
    const QString formatId = ImageToolOutput::formatId(file);
    const QString source = file.path();
    // A JPEG, of 8 or 12 bits a sample, turns by its orientation tag with every byte else kept;
    // whole turns are the file as it stands. Re-encoded, a 12-bit JPEG would come back at 8.
    if (!flips && output == ImageOutput::jpg && formatId == QLatin1String("jpg")) {
        // Whole turns such as 0, 360 or -360 need no tag change, so the file is copied as is, even
        // when its current orientation is mirrored and turnedOrientation gives none.
        const bool whole = degrees % 360 == 0;
        const int current = ImageDecoder::sourceOrientation(source);
        if (const std::optional<int> orientation = turnedOrientation(current, degrees); whole || orientation) {
            // The bytes pass on undecoded, so a damaged file is refused here as every decode refuses it.
            ImageDecoder::verify(source);
            const QUrl copy = work.workFile(file.ext);
            ImageToolOutput::WorkFileGuard guard{copy.toLocalFile()};
            // orientation is dereferenced only when the turn is not whole, where the condition
            // above guarantees it. A false result leaves this block; the guard then deletes the
            // copy and the pixels are redrawn below.
            const bool copied = whole ? plainCopy(source, copy.toLocalFile())
                                      : ImageMetadata::losslessCopy(source, copy.toLocalFile(), output, {*orientation, false});
            if (copied) {
                throwIfCancelled(work.stop);
                const QUrl placed = ImageToolOutput::deliver(work, copy, context.settings, operation, file.ext);
                guard.kept = true;
                return placed;
            }
        }
    }

    // Only an unmirrored, single-frame HEIF or HEIC tries the box rewrite; a nullopt falls through
    // to re-encoding.
    if (!flips && output == ImageOutput::heic && file.frameCount < 2
        && (formatId == QLatin1String("heic") || formatId == QLatin1String("heif"))) {
        if (const std::optional<QUrl> placed = turnedByItsBoxes(file, degrees, context, work, operation))
            return *placed;
    }

    const QString extension = toString(output);
    const QUrl result = work.workFile(extension);
    ImageToolOutput::WorkFileGuard guard{result.toLocalFile()};
    const double quality =
        ImageWriter::outputQuality(output, ImageEngine::estimatedJPEGQuality(file), context.settings);
    if (file.frameCount >= 2
        && (output == ImageOutput::gif || output == ImageOutput::webp || output == ImageOutput::png)) {
        AnimationTransform::Edit edit;
        edit.degrees = degrees;
        edit.flipHorizontally = flipHorizontally;
        edit.flipVertically = flipVertically;
        edit.quality = quality;
        AnimationTransform::write(source, result.toLocalFile(), output, edit, work.stop);
    } else if (const int pages = TiffPages::count(source); pages > 1 && output == ImageOutput::tiff) {
        TiffPages::write(source, pages, result.toLocalFile(), [&](const DecodedImage& page) {
            return ImageTransforms::transformed(page, degrees, flipHorizontally, flipVertically);
        }, work);
    } else {
        const DecodedImage decoded = ImageDecoder::decode(source);
        DecodedImage image = ImageTransforms::transformed(decoded, degrees, flipHorizontally, flipVertically);
        ImageToolOutput::writeResult(image, decoded.properties(), output, result.toLocalFile(), quality, context,
                                     work);
    }
    // Checked once more after the write, so a job stopped during encoding places nothing.
    throwIfCancelled(work.stop);
    const QUrl placed = ImageToolOutput::deliver(work, result, context.settings, operation, extension);
    guard.kept = true;
    return placed;
}

} // namespace qv
