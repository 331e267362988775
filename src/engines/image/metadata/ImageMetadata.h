#pragma once

#include "engines/image/foreign/ImageOutput.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv {

// Metadata edits without touching the pixels (Exiv2).
class ImageMetadata {
public:
    ImageMetadata() = delete;

    // Opens Exiv2 now, as a picture's first metadata would: a worker made for a picture tool does
    // it while it starts.
    static void loadAhead();

    // What a lossless copy changes on its way.
    struct CopyOptions {
        std::optional<int> orientation; // the EXIF orientation to state
        bool removeMetadata = false;    // EXIF, IPTC and XMP dropped (the colour profile stays)
    };

    // The EXIF block with orientation 1 and without the pixel dimensions; empty when it cannot
    // be read.
    static QByteArray uprightExif(const QByteArray& exif);

    // The EXIF block a file holds as Exiv2 reads it (a TIFF's first directory, a PNG's eXIf or
    // text chunk, a JPEG 2000 or JPEG XL box) with the EXIF, GPS and interoperability
    // directories, as a JPEG would carry it: the picture's own records (size, strips, samples)
    // left out. Empty when there is none or it cannot be read.
    static QByteArray exifOfFile(const QString& path);

    // The IPTC records as a JPEG's APP13 segment carries them: "Photoshop 3.0" and resource
    // blocks. libvips hands a TIFF's records out bare and writes any form as it stands. Empty
    // when there are none or they cannot be read.
    static QByteArray jpegIptc(const QByteArray& iptc);

    // The same from the Photoshop resource block of a PNG's "Raw profile type iptc" chunk, or
    // bare records there.
    static QByteArray jpegIptcOfResource(const QByteArray& resource);

    // The one Photoshop resource block of the IPTC records in a JPEG's IPTC segment, as PNG's
    // "Raw profile type iptc" holds it; empty when there are none.
    static QByteArray iptcResource(const QByteArray& jpegIptc);

    // Writes the EXIF block's records (GPS among them) and the IPTC records (a JPEG's form) into
    // a TIFF file written without them: libvips' TIFF writer leaves EXIF out and writes IPTC in a
    // form nobody reads. The file's own picture records (size, strips, resolution) stay and the
    // block's thumbnail is left out, which would make a second page. False when neither can be
    // read; a failed write throws.
    static bool addMetadataToTiff(const QString& path, const QByteArray& exif, const QByteArray& iptc);

    // Copies the source's bytes to destination (a new file) and edits the copy's metadata. jpg,
    // png, tiff and webp only; false (and nothing left) for anything else or any failure, so the
    // caller re-encodes. A disk too full for the copy throws: a picture encoded again would not
    // fit either.
    static bool losslessCopy(const QString& source, const QString& destination, ImageOutput output,
                             const CopyOptions& options);
};

} // namespace qv
