#include "catalogue/isolated/ItemWorkNeed.h"

#include "catalogue/isolated/ItemPictureHeaders.h"
#include "model/files/FileInfo.h"

#include <algorithm>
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
    for (const ItemPicture& picture : itemPictureHeaders(item, stop)) {
        const QString extension = item.descriptor.outputExtension.value_or(picture.file->ext);
        const double megapixels = double(picture.header.size.width()) * double(picture.header.size.height())
            * std::max(picture.header.frames, 1) / 1e6;
        seconds += megapixels * workSecondsPerMegapixel(extension);
    }
    return qint64(std::ceil(seconds));
}

} // namespace qv
