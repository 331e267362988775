/*
 * Strips metadata from JPEG and PNG bytes by walking their segments or chunks directly. It keeps
 * what affects appearance and drops the rest, along with anything after the end marker. Given an
 * orientation from 2 to 8, it inserts a minimal EXIF holding only that value: in JPEG as an APP1
 * segment after JFIF, and in PNG as an eXIf chunk before the first IDAT. Any structure that does
 * not add up returns nullopt so the caller can try another route.
 */
#include "engines/image/metadata/MetadataStripper.h"

#include "engines/image/metadata/PngChunks.h"

#include <QList>

#include <array>
#include <cstring>

namespace qv {

namespace {

quint32 be32(const char* p)
{
    const auto* u = reinterpret_cast<const uchar*>(p);
    // Reads four bytes big-endian, the way PNG stores chunk lengths.
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | u[3];
}

void appendBe32(QByteArray& out, quint32 value)
{
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

// A big-endian TIFF structure holding the orientation alone.
QByteArray orientationTiff(int orientation)
{
    // The header is "MM", magic 42 and a first directory at offset 8; the whole structure is 26
    // bytes.
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    tiff.append("\0\x01", 2);                  // one entry
    tiff.append("\x01\x12\0\x03\0\0\0\x01", 8); // Orientation, SHORT, count 1
    // A SHORT sits left-aligned in the four-byte value field, so orientation 6 becomes 00 06 00
    // 00.
    tiff.append(char(0)).append(char(orientation)).append("\0\0", 2);
    tiff.append("\0\0\0\0", 4); // no next directory
    return tiff;
}

bool startsWith(const QByteArray& bytes, qsizetype at, const char* text, qsizetype length)
{
    // Bounds are checked before comparing, so a prefix running past the end counts as a mismatch.
    return at + length <= bytes.size() && std::memcmp(bytes.constData() + at, text, size_t(length)) == 0;
}

} // namespace

std::optional<QByteArray> MetadataStripper::jpeg(const QByteArray& bytes, std::optional<int> orientation)
{
    if (!startsWith(bytes, 0, "\xFF\xD8", 2))
        return std::nullopt;
    QByteArray out("\xFF\xD8", 2);
    bool oriented = false;
    const auto addOrientation = [&] {
        // Orientation 1 needs no record and values outside 2 to 8 are ignored; the flag limits the
        // record to one segment.
        if (oriented || !orientation || *orientation <= 1 || *orientation > 8)
            return;
        oriented = true;
        const QByteArray body = QByteArray("Exif\0\0", 6) + orientationTiff(*orientation);
        // The segment length counts its own two bytes: 6 + 26 + 2 = 34.
        const qsizetype length = body.size() + 2;
        out.append("\xFF\xE1", 2).append(char(length >> 8)).append(char(length & 0xFF)).append(body);
    };
    qsizetype at = 2;
    bool scanned = false;
    // The end marker may be the file's last two bytes, as it is in most.
    while (at + 2 <= bytes.size()) {
        if (uchar(bytes[at]) != 0xFF)
            return std::nullopt;
        const uchar marker = uchar(bytes[at + 1]);
        // The second 0xFF is treated as the marker's start, so at advances by one.
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9) { // the end: whatever trails it goes
            out.append("\xFF\xD9", 2);
            // An end marker before any scan means no picture data, so the result is refused.
            return scanned ? std::optional<QByteArray>(out) : std::nullopt;
        }
        if (at + 4 > bytes.size())
            return std::nullopt;
        const qsizetype length = (qsizetype(uchar(bytes[at + 2])) << 8) | uchar(bytes[at + 3]);
        // The length includes its own two bytes, so a value below 2 is malformed, and a segment
        // running past the end is refused.
        if (length < 2 || at + 2 + length > bytes.size())
            return std::nullopt;
        const qsizetype body = at + 4;
        bool keep = true;
        if (marker >= 0xE0 && marker <= 0xEF) {
            // Of the APPn segments only JFIF/JFXX, the ICC profile and the Adobe segment stay;
            // EXIF, XMP, IPTC and all others go.
            keep = (marker == 0xE0 && (startsWith(bytes, body, "JFIF\0", 5) || startsWith(bytes, body, "JFXX\0", 5)))
                || (marker == 0xE2 && startsWith(bytes, body, "ICC_PROFILE\0", 12))
                || (marker == 0xEE && startsWith(bytes, body, "Adobe", 5));
        } else if (marker == 0xFE) { // comment
            keep = false;
        }
        // The orientation goes after JFIF, which must come first, and before the frame.
        if (marker != 0xE0)
            addOrientation();
        if (keep)
            out.append(bytes.constData() + at, 2 + length);
        at += 2 + length;
        if (marker != 0xDA)
            continue;
        // The scan's coded data runs to the next marker that is not a restart or a stuffed byte.
        scanned = true;
        qsizetype end = at;
        // 0xFF 0x00 is a stuffed byte and 0xD0 to 0xD7 are restarts, both part of the data; any
        // other pair starts the next marker.
        while (end + 1 < bytes.size()) {
            if (uchar(bytes[end]) == 0xFF) {
                const uchar next = uchar(bytes[end + 1]);
                if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7) && next != 0xFF)
                    break;
            }
            ++end;
        }
        // Coded data that runs to the end without another marker is refused as cut short.
        if (end + 1 >= bytes.size())
            return std::nullopt;
        out.append(bytes.constData() + at, end - at);
        at = end;
    }
    // Running out of bytes without reaching the end marker is also refused.
    return std::nullopt;
}

std::optional<QByteArray> MetadataStripper::png(const QByteArray& bytes, std::optional<int> orientation)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.startsWith(signature))
        return std::nullopt;
    // What the picture needs to look as it does, and an animation's frames.
    static const QList<QByteArray> kept{"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM", "sRGB", "iCCP",
                                        "sBIT", "pHYs", "bKGD", "hIST", "acTL", "fcTL", "fdAT", "cICP"};
    QByteArray out = signature;
    qsizetype at = signature.size();
    while (at + 12 <= bytes.size()) {
        const quint32 length = be32(bytes.constData() + at);
        // The check is done unsigned against what remains after the 12 framing bytes, so a length
        // near 2^32 is refused.
        if (length > quint32(bytes.size() - at - 12))
            return std::nullopt;
        const QByteArray type = bytes.mid(at + 4, 4);
        const qsizetype whole = 12 + qsizetype(length);
        // The record is inserted once, before the first IDAT; on later IDATs the check on out
        // finds the chunk already written.
        if (type == "IDAT" && orientation && *orientation > 1 && *orientation <= 8
            && !out.contains(QByteArrayView("eXIf"))) {
            const QByteArray chunk = QByteArray("eXIf") + orientationTiff(*orientation);
            // The length leaves out the four type bytes, while the checksum covers type and data.
            appendBe32(out, quint32(chunk.size() - 4));
            out.append(chunk);
            appendBe32(out, PngChunks::checksum(chunk));
        }
        // Chunks not in the list, text and EXIF among them, are dropped.
        if (kept.contains(type))
            out.append(bytes.constData() + at, whole);
        at += whole;
        if (type == "IEND")
            return out; // whatever trails it goes
    }
    return std::nullopt;
}

} // namespace qv
