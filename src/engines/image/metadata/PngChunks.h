#pragma once

#include <QByteArray>
#include <QString>

namespace qv {

// Chunks of a PNG file libvips has written: what it cannot write, and what libpng writes twice.
class PngChunks {
public:
    PngChunks() = delete;

    // IPTC records as a "Raw profile type iptc" text chunk, the form exiftool, Exiv2 and
    // ImageMagick read, holding the Photoshop resource block. Empty for an empty block.
    static QByteArray iptcChunk(const QByteArray& resource);

    // The checksum a chunk ends with, of its type and data.
    static quint32 checksum(const QByteArray& typeAndData);

    // The chunk's text: the profile's name, its length and its bytes in hexadecimal lines.
    static QByteArray profileText(const QByteArray& resource);

    // The bytes such a text holds; empty when it is not one or its length is not what it says.
    static QByteArray profileBytes(const QByteArray& text);

    // Puts the given chunks right after the file's header chunk and keeps only its first EXIF
    // chunk: Debian's libpng writes EXIF again after the pixels, a second copy readers warn
    // about. Done in place, needing room for the new chunks only; a failed write throws and
    // leaves a broken file for the caller to remove.
    static void tidy(const QString& path, const QByteArray& afterHeader);
};

} // namespace qv
