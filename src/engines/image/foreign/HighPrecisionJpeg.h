#pragma once

#include "engines/image/ImageWork.h"

#include <QString>

namespace qv {

// JPEGs of 12-bit samples, which libjpeg as libvips links it refuses and FFmpeg decodes. They
// reach libvips as a 16-bit PNG that FFmpeg makes in the work folder.
class HighPrecisionJpeg {
public:
    HighPrecisionJpeg() = delete;

    // Whether the file is a JPEG whose frame header states samples of more than 8 bits.
    static bool isHighPrecision(const QString& path);

    // FFmpeg's decode of the file as a 16-bit PNG (grey or RGB as the file is) in a new work
    // file; returns its path. Throws EngineError "This file is damaged or not in a supported
    // format" when FFmpeg finds the file damaged or writes no picture of the frame's size,
    // CancellationError when stopped. The work file is removed on failure.
    static QString decodedCopy(const QString& path, const ImageWork& work);

    // The file libvips reads for `source`: the source itself, or its decoded copy, which lives
    // as long as this (the decoded pixels are read from it only when they are written).
    struct Readable {
        Readable(const QString& source, const ImageWork& work);
        ~Readable();
        Readable(const Readable&) = delete;
        Readable& operator=(const Readable&) = delete;
        QString path;
        bool decoded = false;
    };
};

} // namespace qv
