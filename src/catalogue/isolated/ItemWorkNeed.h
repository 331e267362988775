#pragma once

#include "jobs/JobCenter.h"

#include <stop_token>

namespace qv {

// The processor time a work item of pictures may take, in seconds, told from the files'
// headers: every frame's pixels at what the item's encoder costs for them. 0 for items of other
// files, and for pictures whose header does not read (they fail soon enough on their own).
qint64 itemWorkSeconds(const JobCenter::WorkItem& item, std::stop_token stop);

// The processor seconds a megapixel may take when written as the extension given: ten times
// what libvips took here, AV1 and HEVC coders at their default effort about two seconds.
double workSecondsPerMegapixel(const QString& extension);

} // namespace qv
