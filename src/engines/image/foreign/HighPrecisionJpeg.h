#pragma once

#include <QString>

struct _VipsImage;

namespace qv {

// JPEGs of 12-bit samples, which libjpeg as libvips links it refuses and FFmpeg decodes. The
// decoder reads their pixels from a 16-bit PNG that FFmpeg makes, and their metadata from their
// own segments, read by libvips as it reads an ordinary JPEG's.
class HighPrecisionJpeg {
public:
    HighPrecisionJpeg() = delete;

    // Whether the file is a JPEG whose frame header states samples of more than 8 bits.
    static bool isHighPrecision(const QString& path);

    // A header-only image of the frame's size, bands and 16-bit samples, carrying what libvips
    // reads of the file's metadata segments (EXIF, orientation, XMP, IPTC, colour profile,
    // resolution); no pixel of it is ever made. Null when the segments do not read. The caller
    // owns it.
    static _VipsImage* header(const QString& path);

    // FFmpeg's decode of the file as a 16-bit PNG (grey or RGB as the file is, as stored: the
    // orientation is not applied), made once per process in its temporary folder and removed
    // when the process ends. Throws EngineError "This file is damaged or not in a supported
    // format" when FFmpeg finds the file damaged or writes no picture of the frame's size.
    static QString decodedCopy(const QString& path);
};

} // namespace qv
