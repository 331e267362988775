/*
 * Parses an animated PNG's chunk stream into frame controls and byte spans, then plays the frames
 * in order onto one RGBA canvas. parse checks the chunk order and records, for each fcTL, which
 * IDAT or fdAT spans hold its compressed rows, plus the palette and colour chunks every frame
 * shares; header and the constructor both run it. next applies the previous frame's dispose step,
 * has decodeFrame rebuild the frame as a standalone PNG for libpng's simplified reader, saves what
 * a dispose-to-previous frame will cover, and copies or blends the frame in. Frames must be taken
 * from first to last, since each one is drawn over the canvas the earlier ones left.
 */
#include "engines/image/foreign/ApngStream.h"

#include <QFile>

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace qv {

namespace {

constexpr uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

enum Dispose : uint8_t { disposeNone = 0, disposeBackground = 1, disposePrevious = 2 };
enum Blend : uint8_t { blendSource = 0, blendOver = 1 };

// Reads the four bytes at p as one integer, most significant byte first, the way PNG stores every
// length and dimension.
quint32 bigEndian32(const uchar* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint16 bigEndian16(const uchar* p)
{
    return quint16((p[0] << 8) | p[1]);
}

void appendBigEndian32(QByteArray& out, quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

} // namespace

// The CRC-32 that PNG uses, with its 256-entry table built once on the first call; the type's four
// bytes and then the data go through one running value, so the result matches the CRC stored after
// any chunk.
quint32 ApngStream::chunkCrc(const char* type, const uchar* data, size_t length)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xffffffffu;
    const auto feed = [&crc](const uchar* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i)
            crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
    };
    feed(reinterpret_cast<const uchar*>(type), 4);
    feed(data, length);
    return crc ^ 0xffffffffu;
}

namespace {

// Writes a complete chunk: length, type, data, then the CRC over type and data; a zero length with
// null data gives an empty chunk such as IEND.
void appendChunk(QByteArray& out, const char* type, const uchar* data, size_t length)
{
    appendBigEndian32(out, quint32(length));
    out.append(type, 4);
    out.append(reinterpret_cast<const char*>(data), qsizetype(length));
    appendBigEndian32(out, ApngStream::chunkCrc(type, data, length));
}

} // namespace

struct ApngStream::Control {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    int delayMs = 0;
    uint8_t dispose = disposeNone;
    uint8_t blend = blendSource;
    // Half-open range [firstSpan, endSpan) into Parsed::spans; equal values mean the frame has no
    // compressed data yet.
    size_t firstSpan = 0;
    size_t endSpan = 0;
};

struct ApngStream::Parsed {
    struct Span {
        qint64 offset = 0; // of the chunk's data
        quint32 length = 0;
        bool sequenced = false; // fdAT: a sequence number before the compressed bytes
    };
    // The file's IHDR data, kept so each frame's own header can start from it.
    uchar ihdr[13] = {};
    std::vector<Span> shared; // chunks every frame's picture needs: PLTE, tRNS, gAMA...
    std::vector<Control> frames;
    // Every IDAT or fdAT data span in file order; each frame indexes a run of them.
    std::vector<Span> spans;
    // The acTL play count, clamped to int; 0 loops forever.
    int plays = 0;
};

namespace {

// Walks the chunks; false when the file is no animated PNG whose frames hold together.
bool parse(const uchar* data, qint64 size, ApngStream::Parsed& parsed, bool* tooLarge)
{
    // 33 bytes is the signature plus one IHDR chunk of 13 data bytes and 12 of length, type and
    // CRC; anything shorter cannot be a PNG.
    if (size < 8 + 25 || std::memcmp(data, signature, 8) != 0)
        return false;
    qint64 at = 8;
    bool seenHeader = false;
    bool seenAnimation = false;
    bool seenData = false;
    bool defaultIsFrame = false;
    quint32 declaredFrames = 0;
    qint64 canvasWidth = 0;
    qint64 canvasHeight = 0;
    std::optional<ApngStream::Control> open; // the frame whose data is being collected
    // Ends the frame being collected and keeps it only if it gathered data; it returns false when
    // an fcTL got no data, and the fcTL branch then rejects the file.
    const auto close = [&parsed, &open] {
        if (open && open->endSpan > open->firstSpan)
            parsed.frames.push_back(*open);
        const bool complete = !open || open->endSpan > open->firstSpan;
        open.reset();
        return complete;
    };
    // Each chunk needs 12 bytes beyond its data for its length, type and CRC.
    while (at + 12 <= size) {
        const quint32 length = bigEndian32(data + at);
        const char* type = reinterpret_cast<const char*>(data + at + 4);
        const qint64 body = at + 8;
        if (length > 0x7fffffffu || body + qint64(length) + 4 > size)
            break; // cut short: the frames complete so far stand, as browsers show them
        const uchar* chunk = data + body;
        const auto is = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
        // IHDR must come first and is the only chunk accepted there.
        if (!seenHeader) {
            if (!is("IHDR") || length != 13)
                return false;
            std::memcpy(parsed.ihdr, chunk, 13);
            canvasWidth = bigEndian32(chunk);
            canvasHeight = bigEndian32(chunk + 4);
            if (canvasWidth < 1 || canvasHeight < 1)
                return false;
            seenHeader = true;
        } else if (is("acTL")) {
            // acTL is accepted once, and only before any image data.
            if (length != 8 || seenData || seenAnimation)
                return false;
            declaredFrames = bigEndian32(chunk);
            parsed.plays = int(std::min<quint32>(bigEndian32(chunk + 4), 0x7fffffff));
            seenAnimation = true;
        } else if (is("fcTL")) {
            if (!seenAnimation || length != 26)
                return false;
            // A new fcTL closes the previous frame, which must hold data by then.
            if (!close())
                return false;
            ApngStream::Control control;
            const qint64 width = bigEndian32(chunk + 4);
            const qint64 height = bigEndian32(chunk + 8);
            const qint64 x = bigEndian32(chunk + 12);
            const qint64 y = bigEndian32(chunk + 16);
            const quint16 numerator = bigEndian16(chunk + 20);
            const quint16 denominator = bigEndian16(chunk + 22);
            control.dispose = chunk[24];
            control.blend = chunk[25];
            // The frame must lie inside the canvas; the 64-bit values keep x + width from
            // wrapping.
            if (width < 1 || height < 1 || x + width > canvasWidth || y + height > canvasHeight
                || control.dispose > disposePrevious || control.blend > blendOver)
                return false;
            if (!seenData) {
                // Before the default image: that image is the first frame and fills the canvas.
                if (x != 0 || y != 0 || width != canvasWidth || height != canvasHeight)
                    return false;
                defaultIsFrame = true;
            }
            control.width = int(width);
            control.height = int(height);
            control.x = int(x);
            control.y = int(y);
            // A zero denominator counts as 100, so the numerator is read as hundredths: 3/25 gives
            // 120 ms, 1/0 gives 10 ms.
            control.delayMs = int(std::lround(double(numerator) * 1000.0 / (denominator == 0 ? 100 : denominator)));
            control.firstSpan = control.endSpan = parsed.spans.size();
            // Checked before this frame is kept, so a file with more frames than maxFrames fails
            // as too large instead of being cut short.
            if (int(parsed.frames.size()) >= ApngStream::maxFrames) {
                if (tooLarge)
                    *tooLarge = true;
                return false;
            }
            open = control;
        } else if (is("IDAT")) {
            // A still: nothing further is read of it.
            if (!seenAnimation)
                return false;
            seenData = true;
            // The default image's IDAT chunks count as the first frame only when an fcTL came
            // before them and that frame is still open; otherwise they are a picture outside the
            // animation and are skipped.
            if (defaultIsFrame && open && parsed.frames.empty()) {
                parsed.spans.push_back({body, length, false});
                open->endSpan = parsed.spans.size();
            }
        } else if (is("fdAT")) {
            if (!seenData || !open || length < 4)
                return false;
            // fdAT spans include their sequence number; decodeFrame skips those four bytes.
            parsed.spans.push_back({body, length, true});
            open->endSpan = parsed.spans.size();
        } else if (is("IEND")) {
            break;
        } else if (!seenData
                   && (is("PLTE") || is("tRNS") || is("gAMA") || is("cHRM") || is("sRGB") || is("iCCP")
                       || is("sBIT"))) {
            // Unlike the data spans, these cover the whole chunk from its length to its CRC, so
            // decodeFrame copies them as they are.
            parsed.shared.push_back({at, length + 12, false});
        }
        at = body + qint64(length) + 4;
    }
    // The last open frame is kept if it has data; the result is ignored so that a file cut inside
    // a frame keeps the frames before it.
    close();
    // Fewer than two frames is treated as a still and left to the ordinary PNG path.
    if (!seenAnimation || parsed.frames.size() < 2 || declaredFrames < 2)
        return false;
    // A file that claims fewer frames than it holds plays the ones it claims.
    if (parsed.frames.size() > declaredFrames)
        parsed.frames.resize(declaredFrames);
    // Checked after the walk; 2^27 is 134,217,728 pixels, so once this passes each dimension fits
    // an int.
    if (canvasWidth * canvasHeight > ApngStream::maxCanvasPixels) {
        if (tooLarge)
            *tooLarge = true;
        return false;
    }
    return true;
}

ApngStream::Header headerOf(const ApngStream::Parsed& parsed)
{
    ApngStream::Header header;
    header.width = int(bigEndian32(parsed.ihdr));
    header.height = int(bigEndian32(parsed.ihdr + 4));
    header.frames = int(parsed.frames.size());
    header.plays = parsed.plays;
    header.delays.reserve(parsed.frames.size());
    for (const ApngStream::Control& control : parsed.frames)
        header.delays.push_back(control.delayMs);
    return header;
}

} // namespace

std::optional<ApngStream::Header> ApngStream::header(const uchar* data, qint64 size, bool* tooLarge)
{
    Parsed parsed;
    if (!parse(data, size, parsed, tooLarge))
        return std::nullopt;
    return headerOf(parsed);
}

// The signature is checked with a plain read first, so only PNG files get mapped.
std::optional<ApngStream::Header> ApngStream::header(const QString& path, bool* tooLarge)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    uchar head[8] = {};
    if (size < 8 || file.read(reinterpret_cast<char*>(head), 8) != 8 || std::memcmp(head, signature, 8) != 0)
        return std::nullopt;
    // Mapped: the chunk walk touches only the pages holding chunk headers.
    const uchar* mapped = file.map(0, size);
    if (!mapped)
        return std::nullopt;
    return header(mapped, size, tooLarge);
}

ApngStream::ApngStream(const uchar* data, qint64 size) : m_data(data), m_size(size), m_parsed(std::make_unique<Parsed>())
{
    if (!parse(data, size, *m_parsed, nullptr))
        return;
    m_header = headerOf(*m_parsed);
    // The canvas starts fully transparent black, which is also what a dispose to previous after
    // the first frame restores.
    m_canvas.assign(size_t(m_header->width) * size_t(m_header->height) * 4, 0);
}

ApngStream::~ApngStream() = default;

bool ApngStream::decodeFrame(const Control& control, std::vector<uint8_t>& pixels)
{
    // The frame alone as a PNG of its own size: the file's header and palette chunks, its
    // compressed rows as IDAT.
    QByteArray png(reinterpret_cast<const char*>(signature), 8);
    uchar ihdr[13];
    std::memcpy(ihdr, m_parsed->ihdr, 13);
    // Puts the frame's size in place of the canvas size in the copied IHDR, most significant byte
    // first; bit depth, colour type and the rest stay as the file has them.
    for (int shift = 0; shift < 4; ++shift) {
        ihdr[shift] = uchar(quint32(control.width) >> (24 - 8 * shift));
        ihdr[4 + shift] = uchar(quint32(control.height) >> (24 - 8 * shift));
    }
    appendChunk(png, "IHDR", ihdr, 13);
    for (const Parsed::Span& span : m_parsed->shared)
        png.append(reinterpret_cast<const char*>(m_data + span.offset), span.length);
    for (size_t index = control.firstSpan; index < control.endSpan; ++index) {
        const Parsed::Span& span = m_parsed->spans[index];
        // fdAT data starts with a four-byte sequence number that IDAT data lacks.
        const int skip = span.sequenced ? 4 : 0;
        appendChunk(png, "IDAT", m_data + span.offset + skip, span.length - skip);
    }
    appendChunk(png, "IEND", nullptr, 0);

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.constData(), size_t(png.size()))) {
        m_fault = QString::fromUtf8(image.message);
        png_image_free(&image);
        return false;
    }
    // Eight-bit RGBA whatever the file stores, so every frame's rows are width × 4 bytes, the
    // layout next copies from.
    image.format = PNG_FORMAT_RGBA;
    // Without gAMA or sRGB, 16-bit samples are read as the 8-bit ones are, not as linear light.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    if (int(image.width) != control.width || int(image.height) != control.height) {
        png_image_free(&image);
        m_fault = QStringLiteral("frame size differs from its control chunk");
        return false;
    }
    // With the row stride of 0 passed below, rows are packed at width × 4 bytes, matching the size
    // PNG_IMAGE_SIZE gives.
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        m_fault = QString::fromUtf8(image.message);
        png_image_free(&image);
        return false;
    }
    return true;
}

bool ApngStream::next()
{
    // m_current starts at -1, so the first call draws frame 0; past the last frame it returns
    // false and does not loop.
    if (!m_header || m_current + 1 >= m_header->frames)
        return false;
    const size_t stride = size_t(m_header->width) * 4;
    // Calls each with the canvas row under every row of the control's rectangle, together with
    // that row's index inside the frame.
    const auto region = [this, stride](const Control& control, const auto& each) {
        for (int row = 0; row < control.height; ++row)
            each(m_canvas.data() + size_t(control.y + row) * stride + size_t(control.x) * 4, row);
    };

    // The dispose step of the frame shown last is applied now, just before the next one is drawn.
    if (m_current >= 0) {
        const Control& last = m_parsed->frames[size_t(m_current)];
        const size_t rowBytes = size_t(last.width) * 4;
        // The first frame's "previous" is the cleared canvas.
        if (last.dispose == disposeBackground || (last.dispose == disposePrevious && m_current == 0))
            region(last, [rowBytes](uint8_t* row, int) { std::memset(row, 0, rowBytes); });
        else if (last.dispose == disposePrevious)
            region(last, [this, rowBytes](uint8_t* row, int y) {
                std::memcpy(row, m_saved.data() + size_t(y) * rowBytes, rowBytes);
            });
    }

    const int index = m_current + 1;
    const Control& control = m_parsed->frames[size_t(index)];
    if (!decodeFrame(control, m_frame)) {
        m_fault = QStringLiteral("frame %1 does not decode: %2").arg(index).arg(m_fault);
        return false;
    }
    const size_t rowBytes = size_t(control.width) * 4;
    // Saved before drawing, so the next call can put back what lay under this frame; frame 0 needs
    // no copy because its previous state is the cleared canvas.
    if (control.dispose == disposePrevious && index > 0) {
        m_saved.resize(rowBytes * size_t(control.height));
        region(control, [this, rowBytes](uint8_t* row, int y) {
            std::memcpy(m_saved.data() + size_t(y) * rowBytes, row, rowBytes);
        });
    }
    // Frame 0 always replaces, since nothing lies beneath it yet.
    if (control.blend == blendSource || index == 0) {
        region(control, [this, rowBytes](uint8_t* row, int y) {
            std::memcpy(row, m_frame.data() + size_t(y) * rowBytes, rowBytes);
        });
    } else {
        region(control, [this, &control, rowBytes](uint8_t* row, int y) {
            const uint8_t* source = m_frame.data() + size_t(y) * rowBytes;
            for (int x = 0; x < control.width; ++x, row += 4, source += 4) {
                const int sourceAlpha = source[3];
                if (sourceAlpha == 255) {
                    std::memcpy(row, source, 4);
                } else if (sourceAlpha != 0) {
                    // Straight alpha, source over destination.
                    const int below = row[3] * (255 - sourceAlpha);
                    const int alpha = sourceAlpha * 255 + below; // × 255
                    // Worked for source alpha 128 over an opaque pixel: below is 255 × 127 =
                    // 32385, alpha is 32640 + 32385 = 65025, the new alpha (65025 + 127) / 255 is
                    // 255, and each colour is the weighted sum over 65025, rounded by adding half
                    // the divisor.
                    for (int c = 0; c < 3; ++c)
                        row[c] = uint8_t((source[c] * sourceAlpha * 255 + row[c] * below + alpha / 2) / alpha);
                    row[3] = uint8_t((alpha + 127) / 255);
                }
            }
        });
    }
    // The index advances only once the frame has been drawn.
    m_current = index;
    return true;
}

} // namespace qv
