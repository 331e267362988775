/*
 * Writes a copy of a picture without its metadata, trying routes from least to most change. First
 * it walks JPEG segments or PNG chunks by hand or takes HEIF boxes apart, then rewrites every TIFF
 * page, then tries an Exiv2 copy with metadata cleared, and last re-encodes the animation or
 * single picture. copied records whether a route has written the work file; the TIFF, Exiv2 and
 * re-encode routes run only while it is false. The work file is held by WorkFileGuard, whose kept
 * flag is set only after deliver has placed the result.
 */
#include "engines/image/metadata/ImageMetadataRemoval.h"

#include "engines/image/conversion/AnimationTransform.h"
#include "engines/image/conversion/ImageToolOutput.h"
#include "engines/image/foreign/CheckedVipsTarget.h"
#include "engines/image/foreign/HeifBoxes.h"
#include "engines/image/foreign/ImageDecoder.h"
#include "engines/image/foreign/ImageWriter.h"
#include "engines/image/foreign/TiffPages.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/metadata/ImageMetadata.h"
#include "engines/image/metadata/MetadataStripper.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"

#include <QFile>

#include <cerrno>

namespace qv {

namespace {

QString resultExtension(const FileInfo& file, ImageOutput output)
{
    const QString formatId = ImageToolOutput::formatId(file);
    // When the output matches the source's format, the file's own extension is kept rather than
    // the format name; heic output from a heif source counts as a match.
    if (formatId == toString(output) || (output == ImageOutput::heic && formatId == QLatin1String("heif")))
        return file.ext;
    return toString(output);
}

} // namespace

QUrl ImageMetadataRemoval::removeMetadata(const FileInfo& file, const OperationContext& context,
                                          const ImageWork& work)
{
    const QString operation = QStringLiteral("removeMetadata");
    const ImageOutput output = ImageEngine::sameFormatOutput(file);
    const QString extension = resultExtension(file, output);
    const QString formatId = ImageToolOutput::formatId(file);
    const QString source = file.path();
    const QUrl result = work.workFile(toString(output));
    ImageToolOutput::WorkFileGuard guard{result.toLocalFile()};

    // Exiv2 cannot write HEIF: its items are taken out of its boxes by hand below.
    static const QStringList copyable{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("tiff"),
                                      QStringLiteral("webp")};
    bool copied = false;
    // Hand walking covers JPEG and PNG kept in their format; a multi-frame PNG qualifies because
    // its frame chunks are kept, while a multi-frame JPEG does not.
    const bool walkable = (formatId == QLatin1String("jpg") || formatId == QLatin1String("png"))
        && formatId == toString(output) && (file.frameCount < 2 || formatId == QLatin1String("png"));
    if (walkable) {
        // Segments and chunks are walked by hand: Exiv2 leaves others, and trailers, behind.
        ImageDecoder::verify(source);
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            throw SystemError::fromErrno(EACCES, source);
        const QByteArray bytes = in.readAll();
        // The source's orientation is passed on so the stripped file still states it.
        const std::optional<int> orientation = ImageDecoder::sourceOrientation(source);
        const std::optional<QByteArray> stripped = formatId == QLatin1String("jpg")
            ? MetadataStripper::jpeg(bytes, orientation)
            : MetadataStripper::png(bytes, orientation);
        // nullopt from the stripper means the structure could not be walked, leaving copied false
        // for the later routes.
        if (stripped) {
            CheckedVipsTarget::writeFile(result.toLocalFile(), stripped->constData(), stripped->size());
            copied = true;
        }
    }
    const bool heif = formatId == QLatin1String("heic") || formatId == QLatin1String("heif");
    if (heif && output == ImageOutput::heic && file.frameCount < 2) {
        ImageDecoder::verify(source);
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            throw SystemError::fromErrno(EACCES, source);
        if (const std::optional<QByteArray> stripped = HeifBoxes::withoutMetadata(in.readAll())) {
            CheckedVipsTarget::writeFile(result.toLocalFile(), stripped->constData(), stripped->size());
            try {
                // The stripped HEIF is decoded once as a check; if that fails, the file is removed
                // and the later routes take over.
                ImageDecoder::verify(result.toLocalFile());
                copied = true;
            } catch (const EngineError&) {
                QFile::remove(result.toLocalFile());
            }
        }
    }
    if (const int pages = TiffPages::count(source); !copied && pages > 1 && output == ImageOutput::tiff) {
        // Every page is written again: Exiv2 and the single-picture road keep the first alone.
        TiffPages::write(source, pages, result.toLocalFile(), [](const DecodedImage& page) { return page; },
                         work, std::nullopt, true);
        copied = true;
    }
    // The Exiv2 route handles a single-frame jpg, png, tiff or webp kept in its format, clearing
    // metadata but restating the orientation.
    if (!copied && copyable.contains(formatId) && formatId == toString(output) && file.frameCount < 2) {
        // The bytes pass on undecoded, so a damaged file is refused here as every decode refuses it.
        ImageDecoder::verify(source);
        ImageMetadata::CopyOptions options;
        options.orientation = ImageDecoder::sourceOrientation(source);
        options.removeMetadata = true;
        // False here means the copy or the Exiv2 edit failed, so the re-encode below runs.
        copied = ImageMetadata::losslessCopy(source, result.toLocalFile(), output, options);
    }
    if (!copied && file.frameCount >= 2 && (output == ImageOutput::gif || output == ImageOutput::webp)) {
        // An animation stays one: every frame is written again, and the writer keeps no metadata.
        AnimationTransform::Edit unchanged;
        unchanged.quality = 0.95;
        AnimationTransform::write(source, result.toLocalFile(), output, unchanged, work.stop);
    } else if (!copied) {
        const DecodedImage image = ImageDecoder::decode(source);
        // Lossy outputs take the calibrated equivalent of 0.95 and lossless ones take 1.0.
        const double quality = isLossy(output) ? ImageEngine::calibratedJPEGQuality(0.95) : 1.0;
        ImageProperties bare;
        // A fresh ImageProperties with only dpiWidth set means nothing else of the source's
        // properties goes to the writer.
        bare.dpiWidth = image.dpi();
        ImageWork writing = work;
        // Progress is left unset for this write.
        writing.progress = nullptr;
        ImageWriter::write(image, output, result.toLocalFile(), bare, quality, writing);
    }
    // Cancellation is checked after every route, so a stop during any of them prevents delivery.
    throwIfCancelled(work.stop);
    const QUrl placed = ImageToolOutput::deliver(work, result, context.settings, operation, extension);
    guard.kept = true;
    return placed;
}

} // namespace qv
