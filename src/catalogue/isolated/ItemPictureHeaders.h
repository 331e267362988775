#pragma once

#include "catalogue/isolated/IsolatedReading.h"
#include "jobs/JobCenter.h"

#include <stop_token>

namespace qv {

struct ItemPicture {
    const FileInfo* file = nullptr; // the item's own
    IsolatedReading::Header header;
};

// The pictures of a work item whose headers read, in the item's order; nothing once stopped.
QList<ItemPicture> itemPictureHeaders(const JobCenter::WorkItem& item, std::stop_token stop);

} // namespace qv
