#include "catalogue/isolated/ItemWorkNeed.h"

#include "catalogue/isolated/IsolatedReading.h"
#include "model/files/FileInfo.h"

#include <cmath>

namespace qv {

double workSecondsPerMegapixel(const QString& extension)
{
    if (extension == QLatin1String("avif") || extension == QLatin1String("heic") || extension == QLatin1String("heif"))
        return 20;
    return 2;
}

qint64 itemWorkSeconds(const JobCenter::WorkItem& item, std::stop_token stop)
{
    double seconds = 0;
    for (const FileInfo& file : item.files) {
        if (stop.stop_requested())
            return 0;
        if (file.category != FileCategory::image || file.isDirectory)
            continue;
        const std::optional<IsolatedReading::Header> header = IsolatedReading::header(file.path(), false, stop);
        if (!header)
            continue;
        const QString extension = item.descriptor.outputExtension.value_or(file.ext);
        const double megapixels = double(header->size.width()) * double(header->size.height())
            * std::max(header->frames, 1) / 1e6;
        seconds += megapixels * workSecondsPerMegapixel(extension);
    }
    return qint64(std::ceil(seconds));
}

} // namespace qv
