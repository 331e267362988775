#pragma once

#include "engines/image/DecodedImage.h"

#include <QString>

#include <optional>
#include <stop_token>

struct _VipsImage;

namespace qv {

// Grey pictures of floating-point samples come on two scales: libvips' own run to 255 like its
// bytes, most other programs' (ImageMagick, GIMP, scientific tools) from 0 to 1. Tells which a
// picture is by the file it is read from, and brings one from 0 to 1 to 16-bit grey over the full
// range, which savers and steps of fewer bits take as they take any 16-bit grey.
class FloatGreyScale {
public:
    FloatGreyScale() = delete;

    // Whether the image is grey floats (alone or with alpha) whose file holds them from 0 to 1:
    // its TIFF directory says so (SMaxSampleValue at most 1), or, where it says nothing, no sample
    // of the page is above 1. The second is a pass over the page read again from the file, in
    // rows, ended by a stop (CancellationError). False for any other image, and for pixels from
    // no file or whose page cannot be read again: those stay on libvips' scale, as before.
    static bool holdsUnitRange(const DecodedImage& image, std::stop_token stop);
    // The same of libvips' image of page `page` of the file at path, one made without the decoder
    // (a thumbnail libvips read from it).
    static bool holdsUnitRange(_VipsImage* image, const QString& path, int page, std::stop_token stop);

    // The image as 16-bit grey from 0 to 65535, alpha alike, where it holds grey floats from 0 to
    // 1; else the image itself. Throws CancellationError, and EngineError "Not enough memory for
    // this image".
    static DecodedImage widened(const DecodedImage& image, std::stop_token stop);

    // The largest SMaxSampleValue of a TIFF's page, read from its directory alone; none when the
    // file is no TIFF, the page has no such float field or cannot be reached within bounds.
    static std::optional<double> statedMaximum(const QString& path, int page);
};

} // namespace qv
