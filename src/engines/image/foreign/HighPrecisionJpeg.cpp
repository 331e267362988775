/*
 * Finds JPEGs whose frame header states more than 8 bits a sample and serves them in two halves.
 * firstFrame walks the segments to the frame header for its precision, size and components,
 * keeping the APPn and comment segments when asked. header grafts those segments onto a one-pixel
 * 8-bit JPEG so that libvips reads their metadata, then puts it on a blank 16-bit image of the
 * frame's size. decodedCopy has FFmpeg decode the pixels into a temporary 16-bit PNG, cached per
 * file identity in one process-wide table under a mutex.
 */
#include "engines/image/foreign/HighPrecisionJpeg.h"

#include "engines/image/foreign/ImageDecoder.h"
#include "engines/image/foreign/ImageHeader.h"
#include "engines/image/VipsPixels.h"
#include "engines/image/VipsRuntime.h"
#include "model/errors/EngineError.h"
#include "model/operations/Capabilities.h"
#include "platform/processes/FFmpegInvocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSize>
#include <QTemporaryFile>

#include <algorithm>
#include <mutex>
#include <optional>

#include <sys/stat.h>

namespace qv {

namespace {

// Precision is bits per sample, size is width by height as the header states them, and components
// is the number of colour channels.
struct Frame {
    int precision = 0;
    QSize size;
    int components = 0;
    // The metadata segments before the frame (APPn and comments), each with its marker.
    QByteArray segments;
};

// The first frame header, walking the segments before it by their lengths.
std::optional<Frame> firstFrame(const QString& path, bool keepSegments)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A JPEG starts with the start-of-image marker FF D8; anything else is refused.
    const QByteArray start = file.read(2);
    if (start.size() != 2 || quint8(start[0]) != 0xFF || quint8(start[1]) != 0xD8)
        return std::nullopt;
    QByteArray segments;
    for (;;) {
        const QByteArray marker = file.read(2);
        if (marker.size() != 2 || quint8(marker[0]) != 0xFF)
            return std::nullopt;
        const quint8 code = quint8(marker[1]);
        if (code == 0xFF) {
            // Fill bytes before a marker.
            file.seek(file.pos() - 1);
            // Stepping back one byte lets the repeated FF be read again as the first byte of the
            // next marker pair.
            continue;
        }
        // TEM, the restart markers, SOI and EOI carry no length, and none of them belongs before a
        // frame header.
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD9))
            return std::nullopt;
        const QByteArray lengthBytes = file.read(2);
        if (lengthBytes.size() != 2)
            return std::nullopt;
        // The big-endian length counts its own two bytes, so FF E1 00 10 is followed by 14 bytes
        // of body; a length below 2 cannot be.
        const int length = (quint8(lengthBytes[0]) << 8) | quint8(lengthBytes[1]);
        if (length < 2)
            return std::nullopt;
        // The start-of-frame markers are C0 to CF, less C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic conditioning).
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame) {
            const QByteArray header = file.read(6);
            if (header.size() != 6 || length < 8)
                return std::nullopt;
            const auto* s = reinterpret_cast<const quint8*>(header.constData());
            // The header bytes are precision, height, width and component count. For example, 0C
            // 0F A0 17 70 03 is 12-bit, 6000 wide, 4000 high and 3 components. QSize takes the
            // width first, hence bytes 3 and 4 before 1 and 2.
            return Frame{s[0], QSize((s[3] << 8) | s[4], (s[1] << 8) | s[2]), s[5], segments};
        }
        // libjpeg keeps the same segments of an ordinary JPEG for libvips to read.
        if (keepSegments && ((code >= 0xE0 && code <= 0xEF) || code == 0xFE)) {
            const QByteArray body = file.read(length - 2);
            if (body.size() != length - 2)
                return std::nullopt;
            segments += marker + lengthBytes + body;
            continue;
        }
        // Every other segment is skipped by its length; reaching the end before a frame header
        // means there is none.
        if (!file.seek(file.pos() + length - 2) || file.atEnd())
            return std::nullopt;
    }
}

[[noreturn]] void fail(const QString& log)
{
    throw EngineError(ImageDecoder::damagedMessage(), log);
}

// An 8-bit JPEG of one grey pixel after its start marker, without metadata segments: what the
// file's own segments are put in front of, for libvips to read them as an ordinary JPEG's.
QByteArray onePixelBody()
{
    VipsImage* black = nullptr;
    if (vips_black(&black, 1, 1, nullptr) != 0) {
        vips_error_clear();
        return {};
    }
    VipsRef pixel(black);
    void* data = nullptr;
    size_t length = 0;
    // strip keeps libvips' own metadata out of the encoded pixel.
    if (vips_jpegsave_buffer(pixel.get(), &data, &length, "strip", TRUE, nullptr) != 0) {
        vips_error_clear();
        return {};
    }
    const QByteArray jpeg(static_cast<const char*>(data), qsizetype(length));
    g_free(data);
    QByteArray body;
    // The walk starts after SOI. It keeps the tables and frame, then returns everything from the
    // start of scan (DA) on unchanged; a walk that never meets DA gives an empty result, which
    // header treats as failure.
    qsizetype at = 2;
    while (at + 4 <= jpeg.size()) {
        const quint8 code = quint8(jpeg[at + 1]);
        const int length = (quint8(jpeg[at + 2]) << 8) | quint8(jpeg[at + 3]);
        if (code == 0xDA)
            return body + jpeg.mid(at);
        // APPn segments such as the encoder's JFIF header are dropped, so that only the file's own
        // metadata segments sit in front.
        if (!(code >= 0xE0 && code <= 0xEF))
            body += jpeg.mid(at, 2 + length);
        at += 2 + length;
    }
    return {};
}

// Maps a file's identity to the path of its decoded PNG; the destructor removes every copy still
// listed.
struct Copies {
    std::mutex lock;
    QHash<QString, QString> byFile;
    ~Copies()
    {
        for (const QString& copy : std::as_const(byFile))
            QFile::remove(copy);
    }
};

Copies& copies()
{
    // As a function-local static it is built on first use and destroyed at normal process exit,
    // which is when the copies are removed.
    static Copies shared;
    return shared;
}

// The file as it is now: a changed or replaced file gets a decode of its own.
QString identity(const QString& path)
{
    // Device, inode, size and modification time to the nanosecond; the result is empty when stat
    // fails, which decodedCopy reports as unreadable.
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return QStringLiteral("%1:%2:%3:%4.%5")
        .arg(quint64(status.st_dev))
        .arg(quint64(status.st_ino))
        .arg(qint64(status.st_size))
        .arg(qint64(status.st_mtim.tv_sec))
        .arg(qint64(status.st_mtim.tv_nsec));
}

void decodeInto(const QString& path, const Frame& frame, const QString& copy)
{
    // One component decodes to grey, any other count to RGB, each sample 16-bit big-endian as PNG
    // stores it.
    const QString samples = frame.components == 1 ? QStringLiteral("gray16be") : QStringLiteral("rgb48be");
    // The pixels as stored: the decoder turns them by the file's orientation, mirrors included.
    const QStringList arguments = QStringList{QStringLiteral("-err_detect"), QStringLiteral("explode"),
                                              QStringLiteral("-noautorotate")}
        + ffmpegInputArgs(path, QStringLiteral("jpeg_pipe"))
        + QStringList{QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-frames:v"),
                      QStringLiteral("1"), QStringLiteral("-pix_fmt"), samples, QStringLiteral("-c:v"),
                      QStringLiteral("png"), QStringLiteral("-f"), QStringLiteral("image2"),
                      QStringLiteral("-update"), QStringLiteral("1"), QStringLiteral("-y"),
                      QStringLiteral("file:") + copy};
    const ProcessRunner::Output result = runFFmpeg(Capabilities::shared().ffmpegURL(), arguments, {});
    const QString log = result.stderrText();
    // A refusal of the input is the file's fault; a full disk or a crash stays FFmpeg's own.
    if (result.status != 0 && !result.terminatedBySignal && !result.reachedMemoryLimit
        && !ffmpegRunFailedToWrite(result.status, log))
        fail(log);
    checkFFmpegRun(result);
    if (ffmpegLogTellsOfDamagedInput(log))
        fail(log);
    // The picture must be the frame the header states, whole.
    if (imagePixelSize(copy) != std::optional<QSize>(frame.size))
        fail(QStringLiteral("FFmpeg's decode is not the frame's size"));
}

} // namespace

bool HighPrecisionJpeg::isHighPrecision(const QString& path)
{
    // Segments are not kept, since only the precision is needed.
    const std::optional<Frame> frame = firstFrame(path, false);
    return frame && frame->precision > 8;
}

VipsImage* HighPrecisionJpeg::header(const QString& path)
{
    const std::optional<Frame> frame = firstFrame(path, true);
    if (!frame || frame->precision <= 8 || frame->size.isEmpty() || !ensureVips())
        return nullptr;
    const QByteArray body = onePixelBody();
    if (body.isEmpty())
        return nullptr;
    // SOI, then the file's metadata segments, then the one pixel's tables, frame, scan and EOI.
    const QByteArray twin = QByteArray("\xFF\xD8", 2) + frame->segments + body;
    VipsRef metadata(vips_image_new_from_buffer(twin.constData(), size_t(twin.size()), "", nullptr));
    VipsImage* black = nullptr;
    if (!metadata
        || vips_black(&black, frame->size.width(), frame->size.height(), "bands", frame->components == 1 ? 1 : 3,
                      nullptr)
            != 0) {
        vips_error_clear();
        return nullptr;
    }
    VipsRef blank(black);
    const VipsInterpretation samples = frame->components == 1 ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_RGB16;
    // vips_black makes 8-bit samples, so they are cast to 16 bits, then tagged grey or RGB at 16
    // bits with the resolution libvips read from the file's segments.
    VipsRef out = vipsStep(blank.get(), [&](VipsImage* in, VipsImage** o) {
        return vips_cast(in, o, VIPS_FORMAT_USHORT, nullptr);
    });
    out = vipsStep(out.get(), [&](VipsImage* in, VipsImage** o) {
        return vips_copy(in, o, "interpretation", samples, "xres", metadata->Xres, "yres", metadata->Yres, nullptr);
    });
    if (!out)
        return nullptr;
    // Every other field, such as the EXIF, XMP, orientation and ICC blobs read from the segments,
    // is copied across by value.
    if (gchar** fields = vips_image_get_fields(metadata.get())) {
        // The header's own fields describe the one pixel, not the file.
        static const char* const own[] = {"width", "height", "bands", "format", "coding", "interpretation",
                                          "xoffset", "yoffset", "xres", "yres", "filename", "mode", "history"};
        for (gchar** field = fields; *field; ++field) {
            if (std::any_of(std::begin(own), std::end(own), [&](const char* name) { return qstrcmp(name, *field) == 0; }))
                continue;
            GValue value = G_VALUE_INIT;
            if (vips_image_get(metadata.get(), *field, &value) == 0) {
                vips_image_set(out.get(), *field, &value);
                g_value_unset(&value);
            }
        }
        g_strfreev(fields);
    }
    // Clears errors left by any field that did not read, since those fields are simply skipped.
    vips_error_clear();
    return out.release();
}

QString HighPrecisionJpeg::decodedCopy(const QString& path)
{
    const std::optional<Frame> frame = firstFrame(path, false);
    if (!frame || frame->precision <= 8 || frame->size.isEmpty())
        fail(QStringLiteral("not a JPEG of more than 8 bits a sample"));
    const QString key = identity(path);
    if (key.isEmpty())
        fail(QStringLiteral("cannot be read"));
    Copies& made = copies();
    // One decode at a time: the same file asked for twice at once is decoded once.
    const std::lock_guard locker(made.lock);
    // A cached copy is reused only while its PNG still exists; otherwise the file is decoded again
    // and the entry replaced.
    if (const auto found = made.byFile.constFind(key); found != made.byFile.cend() && QFile::exists(*found))
        return *found;
    QTemporaryFile file(QDir::temp().filePath(QStringLiteral("quorvenda-samples-XXXXXX.png")));
    // The name must outlive the QTemporaryFile object; the file is closed so that FFmpeg can write
    // into it.
    file.setAutoRemove(false);
    if (!file.open())
        throw EngineError(QStringLiteral("Couldn't write the PNG file"), file.errorString());
    const QString copy = file.fileName();
    file.close();
    // On any failure the partly written copy is removed and nothing is cached, so a later call
    // tries again.
    try {
        decodeInto(path, *frame, copy);
    } catch (...) {
        QFile::remove(copy);
        throw;
    }
    made.byFile.insert(key, copy);
    return copy;
}

} // namespace qv
