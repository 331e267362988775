/*
 * Applies a user's edits to an image file: background removal, quarter turns and flips, crop,
 * photo adjustments, annotations, background fill and resizing, in that order inside editedImage.
 * applyEdits first tries a lossless road that copies the file's bytes and rewrites only
 * orientation or metadata, then a multi-page TIFF road that edits each page, and otherwise decodes
 * once, edits, settles alpha against the output format and writes. Photo adjustments run as a
 * chain of libvips steps on byte sRGB with the alpha band set aside. Every road holds its work
 * file in a guard until delivery.
 */
#include "engines/image/conversion/ImageEdits.h"

#include "engines/image/conversion/AnnotationRenderer.h"
#include "engines/image/conversion/ImageRotation.h"
#include "engines/image/conversion/ImageToolOutput.h"
#include "engines/image/conversion/ImageTransforms.h"
#include "engines/image/foreign/FloatGreyScale.h"
#include "engines/image/foreign/ImageDecoder.h"
#include "engines/image/foreign/ImageWriter.h"
#include "engines/image/foreign/TiffPages.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/metadata/ImageMetadata.h"
#include "engines/image/VipsPixels.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "model/operations/HexColor.h"
#include "model/operations/Progress.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>

namespace qv {

namespace {


// A daylight white of that colour temperature, 0...255 per channel.
std::array<double, 3> kelvinWhite(double kelvin)
{
    // For 6500 K, t is 65: the first branch sets green from the log curve, red stays 255, and
    // since t is under 66 blue also comes from its curve; above 6600 K red and green come from the
    // power curves and blue stays 255.
    const double t = kelvin / 100.0;
    double r = 255, g = 0, b = 255;
    if (t <= 66) {
        g = 99.4708025861 * std::log(t) - 161.1195681661;
    } else {
        r = 329.698727446 * std::pow(t - 60, -0.1332047592);
        g = 288.1221695283 * std::pow(t - 60, -0.0755148492);
    }
    if (t < 66)
        b = t <= 19 ? 0 : 138.5177312231 * std::log(t - 10) - 305.0447927307;
    auto clamp = [](double v) { return std::clamp(v, 1.0, 255.0); };
    return {clamp(r), clamp(g), clamp(b)};
}

bool rotates(const OperationOptions& options)
{
    // Any multiple of 360 is no turn: 360 gives false, while 90 and -90 give true.
    return options.rotation.value_or(0) % 360 != 0;
}

bool flips(const OperationOptions& options)
{
    return options.flipHorizontal.value_or(false) || options.flipVertical.value_or(false);
}

ImageOutput editOutput(const OperationOptions& options, const FileInfo& file)
{
    // An output format string that isn't recognised falls back to the source's own format rather
    // than failing.
    if (options.outputFormat)
        if (const std::optional<ImageOutput> chosen = imageOutputFromString(*options.outputFormat))
            return *chosen;
    return ImageEngine::sameFormatOutput(file);
}

// Drawn on through Qt, a picture loses its colour profile: a wide-gamut photo's numbers
// (Display P3) would then be read as sRGB's, its colours dulled.
DecodedImage withProfileOf(DecodedImage drawn, const DecodedImage& source)
{
    VipsImage* from = vipsImage(source);
    VipsImage* to = vipsImage(drawn);
    const void* data = nullptr;
    size_t length = 0;
    // Only an RGB picture's profile describes the RGB pixels Qt gives back.
    const VipsInterpretation kind = from ? vips_image_guess_interpretation(from) : VIPS_INTERPRETATION_ERROR;
    const bool rgb = from && from->Bands >= 3 && (kind == VIPS_INTERPRETATION_sRGB || kind == VIPS_INTERPRETATION_RGB16);
    if (!rgb || !to || !vips_image_get_typeof(from, VIPS_META_ICC_NAME)
        || vips_image_get_blob(from, VIPS_META_ICC_NAME, &data, &length) != 0 || !data) {
        // Failed lookups can leave text in libvips' error buffer, so it is cleared before
        // returning without a profile.
        vips_error_clear();
        return drawn;
    }
    // The blob is copied, so the profile outlives the source image; it is attached to the drawn
    // picture's own libvips image.
    vips_image_set_blob_copy(to, VIPS_META_ICC_NAME, data, length);
    return drawn;
}

void progressTo(const ImageWork& work, double fraction)
{
    if (work.progress)
        reportProgress(fraction, *work.progress);
}

} // namespace

QString ImageEdits::emptyCropMessage()
{
    return QStringLiteral("The crop area is empty");
}

DecodedImage ImageEdits::cropped(const DecodedImage& image, const QRectF& rect)
{
    // toAlignedRect rounds outward to whole pixels: x 10.5 with width 20.2 becomes x 10 and width
    // 21. The area is then clipped to the picture, so a rectangle partly outside is cut to the
    // part inside and one wholly outside throws.
    const QRect whole = rect.toAlignedRect();
    const QRect area = whole.intersected(QRect(0, 0, image.width(), image.height()));
    if (rect.isEmpty() || area.isEmpty())
        throw EngineError(emptyCropMessage());
    VipsImage* in = vipsImage(image);
    VipsRef out = vipsStep(in, [&area](VipsImage* i, VipsImage** o) {
        return vips_crop(i, o, area.x(), area.y(), area.width(), area.height(), nullptr);
    });
    // A failed libvips crop is reported with the same empty-crop message.
    if (!out)
        throw EngineError(emptyCropMessage());
    // The uncropped image's properties and DPI carry over.
    return decodedFromVips(out.release(), image.properties(), image.dpi());
}

DecodedImage ImageEdits::applyAdjustments(const DecodedImage& image, const PhotoAdjustments& a)
{
    // Neutral settings return the input untouched, with no colour conversion.
    if (a.isNeutral())
        return image;
    // The cast to bytes below would make grey floats from 0 to 1 black.
    const DecodedImage source = FloatGreyScale::widened(image, {});
    VipsRef current = mustStep(vipsImage(source), [](VipsImage* i, VipsImage** o) {
        return vips_colourspace(i, o, VIPS_INTERPRETATION_sRGB, nullptr);
    });
    // Everything after this works on 8-bit sRGB, which the contrast pivot at 128 assumes.
    current = mustStep(current.get(), [](VipsImage* i, VipsImage** o) { return vips_cast(i, o, VIPS_FORMAT_UCHAR, nullptr); });
    VipsRef alpha;
    // Alpha is split off here and rejoined at the end so none of the gains below touch
    // transparency.
    if (vips_image_hasalpha(current.get())) {
        alpha = mustStep(current.get(), [](VipsImage* i, VipsImage** o) { return vips_extract_band(i, o, 3, "n", 1, nullptr); });
        current = mustStep(current.get(), [](VipsImage* i, VipsImage** o) { return vips_extract_band(i, o, 0, "n", 3, nullptr); });
    }
    if (a.exposure != 0.0) {
        // Exposure is in stops and applied in linear scRGB light: +1 gives gain 2, doubling the
        // light, and -1 halves it.
        const double gain = std::exp2(a.exposure);
        current = mustStep(current.get(), [](VipsImage* i, VipsImage** o) {
            return vips_colourspace(i, o, VIPS_INTERPRETATION_scRGB, nullptr);
        });
        current = mustStep(current.get(), [gain](VipsImage* i, VipsImage** o) {
            double m = gain, b = 0;
            return vips_linear(i, o, &m, &b, 1, nullptr);
        });
        current = mustStep(current.get(), [](VipsImage* i, VipsImage** o) {
            return vips_colourspace(i, o, VIPS_INTERPRETATION_sRGB, nullptr);
        });
    }
    if (a.contrast != 1.0) {
        current = mustStep(current.get(), [c = a.contrast](VipsImage* i, VipsImage** o) {
            // Contrast pivots on mid-grey 128: with c = 1.5, 128 stays 128 and 200 becomes 236;
            // the uchar output clips results to 0...255.
            double m = c, b = 128.0 * (1.0 - c);
            return vips_linear(i, o, &m, &b, 1, "uchar", TRUE, nullptr);
        });
    }
    if (a.saturation != 1.0) {
        current = mustStep(current.get(), [](VipsImage* i, VipsImage** o) {
            return vips_colourspace(i, o, VIPS_INTERPRETATION_LCH, nullptr);
        });
        // Only chroma is scaled in LCh, lightness and hue kept; a negative saturation is clamped
        // to 0, which gives grey.
        current = mustStep(current.get(), [s = std::max(0.0, a.saturation)](VipsImage* i, VipsImage** o) {
            double m[3] = {1, s, 1}, b[3] = {0, 0, 0};
            return vips_linear(i, o, m, b, 3, nullptr);
        });
        current = mustStep(current.get(), [](VipsImage* i, VipsImage** o) {
            return vips_colourspace(i, o, VIPS_INTERPRETATION_sRGB, nullptr);
        });
    }
    if (a.warmth != 0.0) {
        const auto neutral = kelvinWhite(6500);
        // Warmth 1 aims at 4000 K and -1 at 9000 K; each channel is multiplied by the ratio of
        // that white to the 6500 K white, so warmth 0 would mean gains of 1.
        const auto target = kelvinWhite(std::clamp(6500 - 2500 * a.warmth, 1000.0, 40000.0));
        current = mustStep(current.get(), [&](VipsImage* i, VipsImage** o) {
            double m[3] = {target[0] / neutral[0], target[1] / neutral[1], target[2] / neutral[2]};
            double b[3] = {0, 0, 0};
            return vips_linear(i, o, m, b, 3, "uchar", TRUE, nullptr);
        });
    }
    if (a.sharpness > 0.0) {
        // The exposure and saturation steps can leave float pixels, so the picture is back in
        // bytes before sharpening.
        current = mustStep(current.get(), [](VipsImage* i, VipsImage** o) { return vips_cast(i, o, VIPS_FORMAT_UCHAR, nullptr); });
        current = mustStep(current.get(), [s = a.sharpness](VipsImage* i, VipsImage** o) {
            // The sharpening amount grows linearly with sharpness: 1.0 gives m2 4.5, with sigma
            // fixed at 1.6.
            return vips_sharpen(i, o, "sigma", 1.6, "m2", 3.0 * s * 1.5, nullptr);
        });
    }
    // Colour is cast back to bytes before the byte alpha band is joined, so all bands share one
    // format.
    current = mustStep(current.get(), [](VipsImage* i, VipsImage** o) { return vips_cast(i, o, VIPS_FORMAT_UCHAR, nullptr); });
    if (alpha) {
        current = mustStep(current.get(), [&alpha](VipsImage* i, VipsImage** o) {
            return vips_bandjoin2(i, alpha.get(), o, nullptr);
        });
    }
    // The copy tags the result as sRGB so later steps read its bands as such.
    current = mustStep(current.get(), [](VipsImage* i, VipsImage** o) {
        const int status = vips_copy(i, o, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
        return status;
    });
    return decodedFromVips(current.release(), image.properties(), image.dpi());
}

DecodedImage ImageEdits::editedImage(const DecodedImage& source, const OperationOptions& options,
                                     const SubjectLifter& lift, const std::optional<DecodedImage>& lifted)
{
    // The steps run in a fixed order: the crop rectangle is read in the coordinates of the turned
    // picture, and resizing comes last so it applies to the finished result.
    DecodedImage image = source;
    const bool removeBackground = options.removeBackground.value_or(false);
    if (removeBackground) {
        // A subject lifted earlier is reused, and lift is called only when none was given; a
        // freshly lifted picture gets the source's properties set back on it.
        if (lifted) {
            image = *lifted;
        } else {
            if (!lift)
                throw EngineError(QStringLiteral("No subject found in this image"));
            image = DecodedImage::fromPixels(lift(image.toQImage()), image.dpi());
            image.setProperties(source.properties());
        }
    }
    if (rotates(options) || flips(options))
        image = ImageTransforms::transformed(image, options.rotation.value_or(0),
                                             options.flipHorizontal.value_or(false),
                                             options.flipVertical.value_or(false));
    if (options.cropRect)
        image = cropped(image, *options.cropRect);
    if (options.photo && !options.photo->isNeutral())
        image = applyAdjustments(image, *options.photo);
    if (options.annotations && !options.annotations->isEmpty()) {
        const ImageProperties properties = image.properties();
        // Drawing through Qt drops the colour profile and properties, so the profile is copied
        // from the picture before drawing and the properties restored after.
        image = withProfileOf(DecodedImage::fromPixels(AnnotationRenderer::renderAnnotations(*options.annotations,
                                                                                             image.toQImage()),
                                                       image.dpi()),
                              image);
        image.setProperties(properties);
    }
    // A fill colour applies only after background removal; an unreadable one falls back to white.
    if (removeBackground && options.backgroundColor)
        image = ImageTransforms::flatten(image, colorFromHex(*options.backgroundColor).value_or(QColor(Qt::white)));
    // An exact size below 1 on either side is ignored, and the maximum dimension applies instead.
    if (options.exactSize && options.exactSize->width() >= 1 && options.exactSize->height() >= 1) {
        const int width = int(std::lround(options.exactSize->width()));
        const int height = int(std::lround(options.exactSize->height()));
        if (image.width() != width || image.height() != height)
            image = ImageTransforms::scaledImage(image, width, height);
    } else if (options.maxDimension && *options.maxDimension > 0) {
        const int longer = std::max(image.width(), image.height());
        // The longer side is scaled to exactly the maximum, up or down: 4000x3000 with a maximum
        // of 1000 gives scale 0.25 and 1000x750.
        if (longer != *options.maxDimension) {
            const double scale = double(*options.maxDimension) / longer;
            image = ImageTransforms::scaledImage(image, image.width() * scale, image.height() * scale);
        }
    }
    return image;
}

bool ImageEdits::isLosslessEdit(const OperationOptions& options, const FileInfo& file)
{
    // Only single-frame JPEG, PNG and TIFF written back in their own format qualify.
    const QString id = ImageToolOutput::formatId(file);
    static const QStringList losslessIds{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("tiff")};
    if (!losslessIds.contains(id) || file.frameCount >= 2)
        return false;
    if (toString(editOutput(options, file)) != id)
        return false;
    // Any edit that changes pixels, a flip, or an explicit quality needs a full re-encode.
    if (options.quality || (options.photo && !options.photo->isNeutral()) || options.cropRect
        || (options.maxDimension && *options.maxDimension != 0) || options.exactSize
        || options.removeBackground.value_or(false) || (options.annotations && !options.annotations->isEmpty())
        || flips(options))
        return false;
    // A quarter turn is an orientation change only where the orientation is honoured.
    return !rotates(options) || id == QLatin1String("jpg");
}

bool ImageEdits::applyLosslessEdit(const FileInfo& file, const OperationOptions& options, bool keepMetadata,
                                   const QString& destination)
{
    const int rotation = options.rotation.value_or(0);
    const QString source = file.path();
    // With metadata kept and no turn there is nothing to rewrite, so the file is copied as it is.
    if (keepMetadata && rotation % 360 == 0)
        return QFile::copy(source, destination);
    const int current = ImageDecoder::sourceOrientation(source);
    int orientation = current;
    if (rotation % 360 != 0) {
        const std::optional<int> turned = ImageRotation::turnedOrientation(current, rotation);
        // No orientation value fits this turn; returning false sends applyEdits on to a decode and
        // re-encode.
        if (!turned)
            return false;
        orientation = *turned;
    }
    ImageMetadata::CopyOptions copy;
    copy.orientation = orientation;
    copy.removeMetadata = !keepMetadata;
    return ImageMetadata::losslessCopy(source, destination, ImageEngine::sameFormatOutput(file), copy);
}

QUrl ImageEdits::applyEdits(const FileInfo& file, const OperationContext& context, const QString& operation,
                            const ImageWork& work, const SubjectLifter& lift)
{
    const OperationOptions& options = context.options;
    // An explicit strip option wins over the preserve setting.
    const bool keepMetadata =
        options.stripMetadata ? !*options.stripMetadata : context.settings.preserveMetadata;
    if (isLosslessEdit(options, file)) {
        // The bytes pass on undecoded, so a damaged file is refused here as every decode refuses it.
        ImageDecoder::verify(file.path());
        const QUrl copy = work.workFile(file.ext);
        ImageToolOutput::WorkFileGuard guard{copy.toLocalFile()};
        // When the lossless copy fails the guard stays un-kept and the edit continues down the
        // re-encoding roads.
        if (applyLosslessEdit(file, options, keepMetadata, copy.toLocalFile())) {
            throwIfCancelled(work.stop);
            const QUrl placed = ImageToolOutput::deliver(work, copy, context.settings, operation, file.ext);
            guard.kept = true;
            return placed;
        }
    }

    // Every page of a scan is cut, turned and adjusted alike; a subject lifted or a drawing
    // belongs to the page it was made on, so those keep the first page alone.
    const bool samePerPage = !options.removeBackground.value_or(false)
        && (!options.annotations || options.annotations->isEmpty());
    // Only a multi-page TIFF written back as TIFF, with edits that apply to every page alike,
    // takes this road.
    if (const int pages = TiffPages::count(file.path());
        pages > 1 && samePerPage && editOutput(options, file) == ImageOutput::tiff) {
        const QUrl result = work.workFile(toString(ImageOutput::tiff));
        ImageToolOutput::WorkFileGuard guard{result.toLocalFile()};
        bool first = true;
        // first is shared across calls of the callback, so it marks only the first page handed
        // over; any later page the crop misses entirely keeps its whole picture.
        TiffPages::write(file.path(), pages, result.toLocalFile(), [&](const DecodedImage& page) {
            // A later page the cut misses keeps its whole picture; the first one is the one shown.
            const bool whole = !first && options.cropRect
                && !options.cropRect->toAlignedRect().intersects(QRect(0, 0, page.width(), page.height()));
            first = false;
            OperationOptions own = options;
            if (whole)
                own.cropRect.reset();
            return editedImage(page, own, lift);
        }, work, std::nullopt, !keepMetadata);
        throwIfCancelled(work.stop);
        // A saving note is added only when a resize may have changed the file's size.
        if (options.maxDimension || options.exactSize)
            ImageToolOutput::noteSaving(context, file.size, result.toLocalFile());
        const QUrl placed = ImageToolOutput::deliver(work, result, context.settings, operation, toString(ImageOutput::tiff));
        guard.kept = true;
        return placed;
    }

    const DecodedImage decoded = ImageDecoder::decode(file.path()).materialized();
    progressTo(work, 0.15);
    // Recorded before editing, since lifting or annotation drawing can add an alpha band the
    // source never had.
    const bool sourceAlpha = decoded.hasAlpha();
    DecodedImage image = editedImage(decoded, options, lift);
    const ImageOutput output = editOutput(options, file);
    if (image.hasAlpha()) {
        const bool removeBackground = options.removeBackground.value_or(false);
        // Alpha is wanted when background removal left transparency with no fill colour, or,
        // without removal, when the source had it; an opaque photo that gained alpha through
        // annotation drawing is flattened onto white.
        const bool wanted = removeBackground ? !options.backgroundColor : sourceAlpha;
        // Flattening makes bytes, to which grey floats from 0 to 1 would be cast as 0 or 1.
        if (!wanted) {
            image = ImageTransforms::flatten(FloatGreyScale::widened(image, work.stop), Qt::white);
        } else if (lacksAlpha(output)) {
            image = ImageTransforms::flatten(FloatGreyScale::widened(image, work.stop),
                                             ImageToolOutput::alphaBackground(context));
        }
    }
    progressTo(work, 0.6);
    const QString extension = toString(output);
    const QUrl result = work.workFile(extension);
    ImageToolOutput::WorkFileGuard guard{result.toLocalFile()};
    // An explicit quality wins; otherwise it comes from the output format, the source's estimated
    // JPEG quality and the settings.
    const double quality = options.quality.value_or(
        ImageWriter::outputQuality(output, ImageEngine::estimatedJPEGQuality(file), context.settings));
    // Metadata is taken from the decoded source, not from the edited image.
    const ImageProperties properties = ImageWriter::destinationProperties(decoded.properties(), keepMetadata);
    ImageWriter::write(image, output, result.toLocalFile(), properties, quality, work);
    throwIfCancelled(work.stop);
    // A saving note is added only when an option that can change the file's size was given.
    if (options.quality || options.outputFormat || (options.maxDimension && *options.maxDimension > 0)
        || options.exactSize)
        ImageToolOutput::noteSaving(context, file.size, result.toLocalFile());
    const QUrl placed = ImageToolOutput::deliver(work, result, context.settings, operation, extension);
    // kept is set after delivery, so any throw before it leaves the work file to the guard.
    guard.kept = true;
    return placed;
}

} // namespace qv
