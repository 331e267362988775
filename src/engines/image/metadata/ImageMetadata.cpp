/*
 * Reads and edits EXIF and IPTC through Exiv2 without decoding pixels. It can make an EXIF block
 * upright, take a file's descriptive EXIF in JPEG form, and convert IPTC between bare records,
 * Photoshop resource blocks and a JPEG's APP13 payload. It can also add both kinds to a TIFF, or
 * copy a file byte for byte and then edit the copy's metadata. Before touching Exiv2 the methods
 * run quietExiv2, which mutes its logging and enables BMFF reading once per process. Exiv2 errors
 * are logged and become empty or false results, except in addMetadataToTiff, which rethrows them
 * as EngineError.
 */
#include "engines/image/metadata/ImageMetadata.h"

#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"
#include "model/Log.h"
#include "platform/files/FileItems.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

// Exiv2 0.27 hands images out as std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <mutex>

namespace qv {

namespace {

// This is the APP1 prefix, six bytes with two NULs; the explicit length keeps the NULs that a C
// string would cut off.
const QByteArray exifHeader("Exif\0\0", 6);

void quietExiv2()
{
    static std::once_flag once;
    // call_once sets these global Exiv2 switches a single time, even when several threads reach
    // metadata at once.
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // Exiv2 0.27 reads a JPEG XL's boxes only when asked to.
        Exiv2::enableBMFF(true);
    });
}

} // namespace

void ImageMetadata::loadAhead()
{
    // Any call of Exiv2's opens it where the build linked it through a stub.
    [[maybe_unused]] const uint32_t version = Exiv2::versionNumber();
}

QByteArray ImageMetadata::uprightExif(const QByteArray& exif)
{
    quietExiv2();
    // The block is accepted with or without the prefix; a non-empty result always carries it.
    const bool headed = exif.startsWith(exifHeader);
    const QByteArray tiff = headed ? exif.mid(6) : exif;
    if (tiff.isEmpty())
        return {};
    try {
        Exiv2::ExifData data;
        // The byte order found while decoding is reused for encoding, so the block keeps its
        // endianness; an undetermined order is written little-endian.
        const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(
            data, reinterpret_cast<const Exiv2::byte*>(tiff.constData()), uint32_t(tiff.size()));
        data["Exif.Image.Orientation"] = uint16_t(1);
        // Each dimension record is erased if present; a missing one is simply skipped.
        for (const char* key : {"Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension"}) {
            const auto it = data.findKey(Exiv2::ExifKey(key));
            if (it != data.end())
                data.erase(it);
        }
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : order, data);
        // An empty encoding is reported as no block, not as a bare prefix.
        if (blob.empty())
            return {};
        return exifHeader + QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
    } catch (const std::exception& error) {
        qCDebug(enginesLog, "Unreadable EXIF dropped: %s", error.what());
        return {};
    }
}

QByteArray ImageMetadata::exifOfFile(const QString& path)
{
    quietExiv2();
    // The first directory's records that say who, when and with what; the rest describe pixels.
    static const char* const described[] = {
        "Exif.Image.ImageDescription", "Exif.Image.Make", "Exif.Image.Model", "Exif.Image.Orientation",
        "Exif.Image.XResolution", "Exif.Image.YResolution", "Exif.Image.ResolutionUnit", "Exif.Image.Software",
        "Exif.Image.DateTime", "Exif.Image.Artist", "Exif.Image.HostComputer", "Exif.Image.Copyright"};
    try {
        // QFile::encodeName converts the path to the file system's encoding before Exiv2 opens it.
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get())
            return {};
        image->readMetadata();
        Exiv2::ExifData kept;
        // Whole Photo, GPSInfo and Iop groups are kept, plus the listed first-directory keys;
        // Image records such as ImageWidth or StripOffsets are dropped.
        for (const Exiv2::Exifdatum& record : image->exifData()) {
            const std::string group = record.groupName();
            const bool wanted = group == "Photo" || group == "GPSInfo" || group == "Iop"
                || std::any_of(std::begin(described), std::end(described),
                               [&](const char* key) { return record.key() == key; });
            if (wanted)
                kept.add(record);
        }
        if (kept.empty())
            return {};
        Exiv2::Blob blob;
        // Big-endian files stay big-endian; every other order, an unknown one included, is written
        // little-endian.
        Exiv2::ExifParser::encode(blob, image->byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian,
                                  kept);
        if (blob.empty())
            return {};
        return exifHeader + QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
    } catch (const std::exception& error) {
        qCDebug(enginesLog, "Unreadable EXIF left out: %s", error.what());
        return {};
    }
}

namespace {

// The 14 bytes are the text plus its NUL, the start of a JPEG APP13 IPTC payload.
const QByteArray photoshopHeader("Photoshop 3.0\0", 14);

// The IPTC records of a JPEG's IPTC segment; false when there are none or they cannot be read.
bool readIptc(const QByteArray& jpegIptc, Exiv2::IptcData& records)
{
    if (!jpegIptc.startsWith(photoshopHeader))
        return false;
    const auto* resources = reinterpret_cast<const Exiv2::byte*>(jpegIptc.constData() + photoshopHeader.size());
    const long size = long(jpegIptc.size() - photoshopHeader.size());
    const Exiv2::byte* record = nullptr;
    uint32_t headerSize = 0;
    uint32_t dataSize = 0;
    try {
        // locateIptcIrb finds the IPTC resource among the blocks and reports its header and data
        // sizes; nonzero means none was found.
        if (Exiv2::Photoshop::locateIptcIrb(resources, size, &record, &headerSize, &dataSize) != 0)
            return false;
        // The located header and data must end inside the given bytes, or nothing is decoded.
        if (record + headerSize + dataSize > resources + size)
            return false;
        return Exiv2::IptcParser::decode(records, record + headerSize, dataSize) == 0 && !records.empty();
    } catch (const std::exception& error) {
        qCDebug(enginesLog, "Unreadable IPTC left out: %s", error.what());
        return false;
    }
}

QByteArray resourceOf(const Exiv2::IptcData& records)
{
    // With no existing resources passed in, setIptcIrb builds a block holding only these IPTC
    // records.
    const Exiv2::DataBuf resource = Exiv2::Photoshop::setIptcIrb(nullptr, 0, records);
    if (resource.size_ <= 0)
        return {};
    return QByteArray(reinterpret_cast<const char*>(resource.pData_), qsizetype(resource.size_));
}

} // namespace

QByteArray ImageMetadata::jpegIptc(const QByteArray& iptc)
{
    // IPTC already in JPEG form is returned unchanged, without parsing.
    if (iptc.startsWith(photoshopHeader))
        return iptc;
    // Bare records start with a record marker.
    if (iptc.isEmpty() || iptc.front() != '\x1c')
        return {};
    quietExiv2();
    try {
        Exiv2::IptcData records;
        if (Exiv2::IptcParser::decode(records, reinterpret_cast<const Exiv2::byte*>(iptc.constData()),
                                      uint32_t(iptc.size()))
                != 0
            || records.empty())
            return {};
        const QByteArray resource = resourceOf(records);
        return resource.isEmpty() ? QByteArray() : photoshopHeader + resource;
    } catch (const std::exception& error) {
        qCDebug(enginesLog, "Unreadable IPTC left out: %s", error.what());
        return {};
    }
}

QByteArray ImageMetadata::jpegIptcOfResource(const QByteArray& resource)
{
    // Input without an 8BIM signature is handed to jpegIptc as bare records or JPEG form.
    if (!resource.startsWith("8BIM"))
        return jpegIptc(resource);
    // Only the IPTC block: a text chunk is anybody's to fill.
    const QByteArray records = iptcResource(photoshopHeader + resource);
    return records.isEmpty() ? QByteArray() : photoshopHeader + records;
}

QByteArray ImageMetadata::iptcResource(const QByteArray& jpegIptc)
{
    quietExiv2();
    Exiv2::IptcData records;
    if (!readIptc(jpegIptc, records))
        return {};
    try {
        return resourceOf(records);
    } catch (const std::exception& error) {
        qCDebug(enginesLog, "IPTC left out: %s", error.what());
        return {};
    }
}

bool ImageMetadata::addMetadataToTiff(const QString& path, const QByteArray& exif, const QByteArray& iptc)
{
    quietExiv2();
    Exiv2::ExifData records;
    const QByteArray tiff = exif.startsWith(exifHeader) ? exif.mid(6) : exif;
    if (!tiff.isEmpty()) {
        try {
            Exiv2::ExifParser::decode(records, reinterpret_cast<const Exiv2::byte*>(tiff.constData()),
                                      uint32_t(tiff.size()));
        } catch (const std::exception& error) {
            qCDebug(enginesLog, "Unreadable EXIF left out: %s", error.what());
            records.clear();
        }
        // The thumbnail's records are removed from the decoded set before merging, so none reach
        // the TIFF.
        Exiv2::ExifThumb(records).erase();
    }
    Exiv2::IptcData iptcRecords;
    // The result is ignored: unreadable IPTC just leaves iptcRecords empty.
    readIptc(iptc, iptcRecords);
    // False only when both sets are empty; either one alone is still written.
    if (records.empty() && iptcRecords.empty())
        return false;
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get())
            throw Exiv2::Error(Exiv2::kerErrorMessage, "no image");
        image->readMetadata();
        Exiv2::ExifData& written = image->exifData();
        for (const Exiv2::Exifdatum& record : records) {
            // The first directory's records that describe the picture are the file's own.
            if (record.groupName() == "Image" && written.findKey(Exiv2::ExifKey(record.key())) != written.end())
                continue;
            written[record.key()] = record.value();
        }
        if (!iptcRecords.empty())
            image->setIptcData(iptcRecords);
        image->writeMetadata();
    } catch (const std::exception& error) {
        throw EngineError(QStringLiteral("Couldn't write the TIFF file"), QString::fromUtf8(error.what()));
    }
    return true;
}

bool ImageMetadata::losslessCopy(const QString& source, const QString& destination, ImageOutput output,
                                 const CopyOptions& options)
{
    if (output != ImageOutput::jpg && output != ImageOutput::png && output != ImageOutput::tiff
        && output != ImageOutput::webp)
        return false;
    quietExiv2();
    // A nonzero errno from the copy removes any partial destination first.
    if (const int error = FileItems::copy(source, destination)) {
        FileItems::remove(destination);
        // Space and size errors throw; any other copy failure returns false so the caller
        // re-encodes.
        if (error == ENOSPC || error == EDQUOT || error == EFBIG)
            throw SystemError::fromErrno(error, QStringLiteral("Cannot write ") + destination);
        return false;
    }
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(destination).toStdString());
        if (!image.get())
            throw Exiv2::Error(Exiv2::kerErrorMessage, "no image");
        image->readMetadata();
        if (options.removeMetadata) {
            image->clearExifData();
            image->clearIptcData();
            image->clearXmpData();
            // The packet as read is written back when the data is empty (Exiv2's WebP writer);
            // clearing it asks for the packet to be written, which the TIFF writer then takes
            // from what it read: the packet is cleared and the (empty) data written instead.
            image->clearXmpPacket();
            image->writeXmpFromPacket(false);
            image->clearComment();
        }
        if (options.orientation)
            image->exifData()["Exif.Image.Orientation"] = uint16_t(*options.orientation);
        image->writeMetadata();
        return true;
    } catch (const std::exception& error) {
        qCDebug(enginesLog, "Lossless copy failed: %s", error.what());
        // The copy is removed so that a false result leaves nothing at destination.
        QFile::remove(destination);
        return false;
    }
}

} // namespace qv

#pragma GCC diagnostic pop
