/*
 * Reads the header of each image file of a work item, skipping folders, through the isolated
 * header question, and keeps only the headers that read, in item order.
 */
#include "catalogue/isolated/ItemPictureHeaders.h"

#include "model/files/FileInfo.h"

namespace qv {

QList<ItemPicture> itemPictureHeaders(const JobCenter::WorkItem& item, std::stop_token stop)
{
    QList<ItemPicture> pictures;
    for (const FileInfo& file : item.files) {
        // Checked before each file, so a stop drops the headers already read and returns an empty
        // list.
        if (stop.stop_requested())
            return {};
        if (file.category != FileCategory::image || file.isDirectory)
            continue;
        if (const std::optional<IsolatedReading::Header> header = IsolatedReading::header(file.path(), false, stop))
            pictures.append({&file, *header});
    }
    return pictures;
}

} // namespace qv
