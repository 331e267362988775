/*
 * Makes a copy of an image file, in the same format, whose longer side reaches a target length.
 * targetLength picks that length, and resize takes one of three paths: every frame of an animated
 * GIF, WebP or PNG; every page of a multi-page TIFF; or one decoded picture. Each path writes into
 * a work file, which is delivered only after a last check for cancellation.
 */
#include "engines/image/resample/ImageResize.h"

#include "engines/image/conversion/AnimationTransform.h"
#include "engines/image/conversion/ImageToolOutput.h"
#include "engines/image/conversion/ImageTransforms.h"
#include "engines/image/foreign/ImageDecoder.h"
#include "engines/image/foreign/ImageWriter.h"
#include "engines/image/foreign/TiffPages.h"
#include "engines/image/ImageEngine.h"
#include "model/errors/CancellationError.h"

#include <algorithm>

namespace qv {

int ImageResize::targetLength(QSize displayed, const OperationOptions& options)
{
    // A maxDimension of 0 or below counts as unset. For a 4000×3000 picture with no options, this
    // gives 0.5 × 4000 = 2000.
    int target = 0;
    if (options.maxDimension && *options.maxDimension >= 1)
        target = *options.maxDimension;
    else
        target = int(options.resizeScale.value_or(0.5) * std::max(displayed.width(), displayed.height()));
    // A tiny scale can truncate to 0: 0.0001 × 4000 = 0.4 gives int 0, which is raised to 1.
    return std::max(1, target);
}

QUrl ImageResize::resize(const FileInfo& file, const OperationContext& context, const ImageWork& work)
{
    const QString source = file.path();
    const int target = targetLength(ImageDecoder::pixelSize(source), context.options);
    const ImageOutput output = ImageEngine::sameFormatOutput(file);
    const QString extension = toString(output);
    const QUrl result = work.workFile(extension);
    // kept is set only after deliver returns, so a throw from decoding, writing, cancellation or
    // delivery reaches the guard with kept still false.
    ImageToolOutput::WorkFileGuard guard{result.toLocalFile()};
    const double quality =
        ImageWriter::outputQuality(output, ImageEngine::estimatedJPEGQuality(file), context.settings);

    // Only these three formats take the frame path; an animated file in any other format falls to
    // the single-picture path.
    if (file.frameCount >= 2
        && (output == ImageOutput::gif || output == ImageOutput::webp || output == ImageOutput::png)) {
        AnimationTransform::Edit edit;
        edit.longerSide = target;
        edit.quality = quality;
        AnimationTransform::write(source, result.toLocalFile(), output, edit, work.stop);
    } else if (const int pages = TiffPages::count(source); pages > 1 && output == ImageOutput::tiff) {
        TiffPages::write(source, pages, result.toLocalFile(), [&](const DecodedImage& page) {
            const int longer = std::max(page.width(), page.height());
            // A page whose longer side already reaches the target is passed on as it is; only
            // shorter pages are enlarged. A 500×250 page with a target of 1000 gets scale 2 and
            // becomes 1000×500.
            if (longer >= target)
                return page;
            const double scale = double(target) / longer;
            return ImageTransforms::scaledImage(page, page.width() * scale, page.height() * scale);
        }, work, target);
    } else {
        // The target goes to the decoder, which shrinks the picture while it loads; enlarging can
        // only happen afterwards.
        const DecodedImage decoded = ImageDecoder::decode(source, target);
        DecodedImage image = decoded;
        const int longer = std::max(decoded.width(), decoded.height());
        // An 800×600 picture with a target of 2000 decodes at 800 wide, gets scale 2.5 and becomes
        // 2000×1500.
        if (longer < target) {
            const double scale = double(target) / longer;
            image = ImageTransforms::scaledImage(decoded, decoded.width() * scale, decoded.height() * scale);
        }
        // The properties come from the decoded picture, not from the scaled copy.
        ImageToolOutput::writeResult(image, decoded.properties(), output, result.toLocalFile(), quality, context,
                                     work);
    }
    // Cancellation is checked after writing and before delivery, so a stopped job delivers
    // nothing.
    throwIfCancelled(work.stop);
    const QUrl placed = ImageToolOutput::deliver(work, result, context.settings, QStringLiteral("resize"), extension);
    guard.kept = true;
    return placed;
}

} // namespace qv
