#pragma once

#include "jobs/JobCenter.h"

#include <stop_token>

namespace qv {

// The processor time a work item of pictures may take, in seconds, told from the files'
// headers: every frame's pixels as they are drawn, at what the item's encoder costs for them
// (an SVG drawn at twice its size, at what its drawing costs), beside what any item costs, for
// this machine's processor. 0 for items of other files, and when a picture's header does not
// read (the size in bytes bounds those). Throws "This file took too long and was stopped" when
// a picture's header question was given up at its limit: the item would only read it again.
qint64 itemWorkSeconds(const JobCenter::WorkItem& item, std::stop_token stop);

// The processor seconds a megapixel may take when written as the extension given: ten times
// what libvips took here, AV1 and HEVC coders at their default effort about two seconds.
double workSecondsPerMegapixel(const QString& extension);

// The processor seconds a megapixel of a drawn SVG may take, for a file of that many bytes:
// libvips draws it a band at a time and the drawing whole for every band, so its elements count
// with every row. Ten times what the heaviest drawings took here: filters over the whole
// picture 4.5 s a megapixel, 60,000 shapes (9 MB) 2.3 s a megapixel for every megabyte.
double svgWorkSecondsPerMegapixel(qint64 bytes);

// What an item of a few small pictures costs at most: the worker's start, reading, writing.
constexpr double pictureItemSeconds = 10;

} // namespace qv
