/*
 * Estimates a picture item's processor seconds from its headers. The header pass comes from
 * itemPictureHeaders, and a header given up at its limit raises an error. Each picture's
 * megapixels are priced by the output encoder, and for an SVG also by its drawing's size in bytes,
 * and the total is scaled to this machine.
 */
#include "catalogue/isolated/ItemWorkNeed.h"

#include "catalogue/isolated/ItemPictureHeaders.h"
#include "jobs/WorkerPool.h"
#include "model/errors/EngineError.h"
#include "model/files/FileInfo.h"
#include "platform/processes/ProcessorSpeed.h"

#include <algorithm>
#include <cmath>

namespace qv {

double workSecondsPerMegapixel(const QString& extension)
{
    if (extension == QLatin1String("avif") || extension == QLatin1String("heic") || extension == QLatin1String("heif"))
        return 20;
    return 2;
}

double svgWorkSecondsPerMegapixel(qint64 bytes)
{
    // A negative size counts as 0. Example: a 2 MiB SVG gives 45 + 23 × 2 = 91 seconds a
    // megapixel.
    return 45 + 23 * double(std::max<qint64>(bytes, 0)) / double(1 << 20);
}

qint64 itemWorkSeconds(const JobCenter::WorkItem& item, std::stop_token stop)
{
    const QList<ItemPicture> pictures = itemPictureHeaders(item, stop);
    // Counts the item's images, so a header that did not read shows up as a shorter pictures list.
    qsizetype expected = 0;
    for (const FileInfo& file : item.files) {
        if (file.category != FileCategory::image || file.isDirectory)
            continue;
        ++expected;
        // The item would read that header first, and be stopped at the same work or later.
        if (IsolatedReading::headerOverran(file.path()))
            throw EngineError(QStringLiteral("This file took too long and was stopped"),
                              QStringLiteral("Reading its size alone took more than %1 seconds of processor time")
                                  .arg(std::chrono::duration_cast<std::chrono::seconds>(WorkerPool::callLimit).count()));
    }
    // With no pictures, or with any picture whose header did not read, the estimate is 0.
    if (pictures.isEmpty() || pictures.size() != expected)
        return 0;
    double seconds = pictureItemSeconds;
    for (const ItemPicture& picture : pictures) {
        const QString extension = item.descriptor.outputExtension.value_or(picture.file->ext);
        const QString source = picture.file->ext.toLower();
        const bool drawing = source == QLatin1String("svg") || source == QLatin1String("svgz");
        // An SVG is drawn at twice the size its header states.
        const double megapixels = double(picture.header.size.width()) * double(picture.header.size.height())
            * std::max(picture.header.frames, 1) / 1e6 * (drawing ? 4 : 1);
        // Example: a 2000×1500 one-frame HEIC written as AVIF is 3 MP × 20 = 60 s, beside the 10 s
        // base.
        seconds += megapixels * workSecondsPerMegapixel(extension);
        if (drawing)
            seconds += megapixels * svgWorkSecondsPerMegapixel(picture.file->size);
    }
    // Scaled by the machine's slowness and rounded up to whole seconds.
    return qint64(std::ceil(seconds * ProcessorSpeed::slowness()));
}

} // namespace qv
