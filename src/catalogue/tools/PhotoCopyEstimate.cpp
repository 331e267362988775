/*
 * Estimates how large a photo will be after a recipe, by actually writing a trial copy into a
 * folder and measuring it. If the recipe allows a lossless edit, that copy is tried first.
 * Otherwise the full-size decode and the subject cutout are taken from a FullSize cache shared
 * between estimates under its mutex, so each is computed at most once. Requests can be turned into
 * JSON and back, so an estimate can be described to a worker.
 */
#include "catalogue/tools/PhotoCopyEstimate.h"

#include "engines/image/conversion/ImageEdits.h"
#include "engines/image/conversion/ImageTransforms.h"
#include "engines/image/foreign/ImageDecoder.h"
#include "engines/image/foreign/ImageWriter.h"
#include "engines/image/ImageEngine.h"
#include "engines/vision/VisionEngine.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "model/operations/HexColor.h"
#include "platform/files/WorkFolderRegistry.h"
#include "platform/sandbox/WorkerProtocol.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace qv {

namespace {

// A trial copy's name, kept from any purge while it exists and removed however the estimate
// ends.
struct TrialCopy {
    QString path;
    // The name joins the folder, "estimate-", a new UUID and the extension, so two trial copies
    // never share a path. It is registered as soon as it exists.
    TrialCopy(const QString& folder, const QString& extension)
        : path(folder + QStringLiteral("/estimate-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
               + QLatin1Char('.') + extension)
    {
        WorkFolderRegistry::add(path);
    }
    // The file is removed and unregistered whether the estimate returns or throws. Copying is
    // disabled, so each path is cleaned up exactly once.
    ~TrialCopy()
    {
        QFile::remove(path);
        WorkFolderRegistry::remove(path);
    }
    TrialCopy(const TrialCopy&) = delete;
    TrialCopy& operator=(const TrialCopy&) = delete;

    // No file, or a file of zero bytes, gives no size.
    std::optional<qint64> size() const
    {
        const QFileInfo info(path);
        if (!info.isFile() || info.size() <= 0)
            return std::nullopt;
        return info.size();
    }
};

// Decodes the source once and keeps it in the cache. A failed decode sets the unreadable flag, so
// later calls throw the damaged message without trying again.
DecodedImage fullImage(PhotoCopyEstimate::FullSize& full, const FileInfo& file)
{
    const std::lock_guard lock(full.mutex);
    if (!full.image) {
        if (full.unreadable)
            throw EngineError(ImageDecoder::damagedMessage());
        try {
            ++full.decodes;
            // Read into memory once: every later estimate reads it again.
            full.image = ImageDecoder::decode(file.path()).materialized();
        } catch (...) {
            full.unreadable = true;
            throw;
        }
    }
    // Callers get a copy of the cached image. The lock is released after the copy is made.
    return *full.image;
}

// Lifts the subject once per cache. The lock is held during the lift, so a second estimate waits
// for the first lift instead of lifting again. If the lift fails, nothing is cached and the next
// call tries again.
DecodedImage fullCutout(PhotoCopyEstimate::FullSize& full, const DecodedImage& image, std::stop_token stop)
{
    const std::lock_guard lock(full.mutex);
    if (!full.cutout) {
        ++full.lifts;
        DecodedImage lifted =
            DecodedImage::fromPixels(VisionEngine::liftSubject(image.toQImage(stop), stop), image.dpi());
        // The cutout takes on the source image's properties, which the vision output lacks.
        lifted.setProperties(image.properties());
        full.cutout = lifted;
    }
    return *full.cutout;
}

ImageOutput estimateOutput(const OperationOptions& recipe, const FileInfo& file)
{
    // An output format in the recipe wins only if it names a known image output. Otherwise the
    // file's own format is used.
    if (recipe.outputFormat)
        if (const std::optional<ImageOutput> chosen = imageOutputFromString(*recipe.outputFormat))
            return *chosen;
    return ImageEngine::sameFormatOutput(file);
}

} // namespace

std::optional<PhotoCopyEstimate::Result> PhotoCopyEstimate::estimate(FullSize& full, const QString& folder,
                                                             const Request& request, std::stop_token stop)
{
    const OperationOptions& recipe = request.recipe;
    // An explicit stripMetadata decides. Without one, metadata is kept when the settings preserve
    // it. For example, if stripMetadata is unset and preserveMetadata is true, value_or gives
    // false, so keepMetadata is true.
    const bool keepMetadata = !recipe.stripMetadata.value_or(!request.settings.preserveMetadata);

    if (ImageEdits::isLosslessEdit(recipe, request.file)) {
        const TrialCopy copy(folder, request.file.ext);
        if (ImageEdits::applyLosslessEdit(request.file, recipe, keepMetadata, copy.path)) {
            throwIfCancelled(stop);
            // A lossless copy that fails or has no size falls through to the full decode path
            // below. A successful one is reported with the lossless flag set.
            if (const std::optional<qint64> size = copy.size())
                return Result{*size, true};
        }
    }

    // The width is widened to 64 bits before multiplying, so large sizes do not overflow. Pictures
    // above the limit get no estimate.
    if (qint64(request.pixelSize.width()) * request.pixelSize.height() > pixelLimit)
        return std::nullopt;
    throwIfCancelled(stop);
    const DecodedImage image = fullImage(full, request.file);
    throwIfCancelled(stop);
    const bool removeBackground = recipe.removeBackground.value_or(false);
    std::optional<DecodedImage> cutout;
    if (removeBackground)
        cutout = fullCutout(full, image, stop);
    throwIfCancelled(stop);

    DecodedImage edited = ImageEdits::editedImage(image, recipe, {}, cutout);
    const ImageOutput output = estimateOutput(recipe, request.file);
    if (edited.hasAlpha()) {
        // After background removal, transparency is wanted only when no background colour is set.
        // Otherwise it is wanted only if the source had it.
        const bool wanted = removeBackground ? !recipe.backgroundColor : request.sourceHasAlpha;
        try {
            if (!wanted) {
                edited = ImageTransforms::flatten(edited, Qt::white);
            } else if (lacksAlpha(output)) {
                const QString background = recipe.alphaBackground.value_or(request.settings.alphaBackground);
                // A colour that is not valid hex falls back to white.
                edited = ImageTransforms::flatten(edited, colorFromHex(background).value_or(QColor(Qt::white)));
            }
        } catch (const EngineError&) {
            // The writer takes the unflattened picture.
        }
    }
    const double quality =
        recipe.quality.value_or(ImageWriter::outputQuality(output, request.originalQuality, request.settings));
    const ImageProperties properties = ImageWriter::destinationProperties(image.properties(), keepMetadata);
    // This is a second trial copy, named with the output format's extension. The work object
    // carries only the stop token, so writing reports no progress.
    const TrialCopy copy(folder, toString(output));
    ImageWork work;
    work.stop = stop;
    ImageWriter::write(edited, output, copy.path, properties, quality, work);
    throwIfCancelled(stop);
    if (const std::optional<qint64> size = copy.size())
        return Result{*size, false};
    return std::nullopt;
}

QJsonObject PhotoCopyEstimate::requestToJson(const Request& request)
{
    // A recipe that fails to encode is sent as an empty string. The quality key is added only when
    // the original quality is known.
    QJsonObject json{{QStringLiteral("recipe"), QString::fromUtf8(encodeOperationOptions(request.recipe).value_or(QByteArray()))},
                     {QStringLiteral("file"), request.file.toJson()},
                     {QStringLiteral("width"), request.pixelSize.width()},
                     {QStringLiteral("height"), request.pixelSize.height()},
                     {QStringLiteral("alpha"), request.sourceHasAlpha},
                     {QStringLiteral("settings"), WorkerProtocol::settingsToJson(request.settings)}};
    if (request.originalQuality)
        json.insert(QStringLiteral("quality"), *request.originalQuality);
    return json;
}

std::optional<PhotoCopyEstimate::Request> PhotoCopyEstimate::requestFromJson(const QJsonObject& json)
{
    const std::optional<OperationOptions> recipe =
        decodeOperationOptions(json.value(QStringLiteral("recipe")).toString().toUtf8());
    // A recipe that cannot be decoded, or a file entry that is not an object, rejects the whole
    // request.
    if (!recipe || !json.value(QStringLiteral("file")).isObject())
        return std::nullopt;
    Request request;
    request.recipe = *recipe;
    request.file = WorkerProtocol::fileInfoFromJson(json.value(QStringLiteral("file")).toObject());
    // Missing width or height values become 0.
    request.pixelSize = QSize(json.value(QStringLiteral("width")).toInt(), json.value(QStringLiteral("height")).toInt());
    request.sourceHasAlpha = json.value(QStringLiteral("alpha")).toBool();
    // The quality is read only when it is a JSON number, and it is then taken as a whole number.
    if (json.value(QStringLiteral("quality")).isDouble())
        request.originalQuality = json.value(QStringLiteral("quality")).toInt();
    request.settings = WorkerProtocol::settingsFromJson(json.value(QStringLiteral("settings")).toObject());
    return request;
}

} // namespace qv
