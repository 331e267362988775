/*
 * Builds an animated PNG out of ordinary PNGs that libvips encodes, one per frame. The chunks of
 * each encoded frame are walked: the first frame supplies the signature, its IHDR followed by an
 * acTL, and the chunks ahead of its data, and every frame gets an fcTL before its first data
 * chunk. The first frame's data stays IDAT, so readers without animation show it as the default
 * image, while later frames' data is rewrapped as fdAT. One sequence counter numbers every fcTL
 * and fdAT in the order they are written.
 */
#include "engines/image/foreign/ApngWriter.h"

#include "engines/image/foreign/ApngStream.h"
#include "engines/image/foreign/CheckedVipsTarget.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv {

namespace {

constexpr char signature[8] = {char(0x89), 'P', 'N', 'G', '\r', '\n', char(0x1a), '\n'};

void append32(QByteArray& out, quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void append16(QByteArray& out, quint16 value)
{
    const char bytes[2] = {char(value >> 8), char(value)};
    out.append(bytes, 2);
}

quint32 read32(const uchar* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// Builds the whole chunk first and hands it to the target in one write, with the CRC over type and
// data.
void writeChunk(CheckedVipsTarget& file, const char* type, const QByteArray& data)
{
    QByteArray chunk;
    chunk.reserve(data.size() + 12);
    append32(chunk, quint32(data.size()));
    chunk.append(type, 4);
    chunk.append(data);
    append32(chunk, ApngStream::chunkCrc(type, reinterpret_cast<const uchar*>(data.constData()), size_t(data.size())));
    file.write(chunk.constData(), chunk.size());
}

// A delay as the fraction fcTL holds, both parts 16 bits: milliseconds while they fit, then
// hundredths, then whole seconds.
std::pair<quint16, quint16> delayFraction(int milliseconds)
{
    // Zero or negative delays become 100 ms. Worked: 70000 ms is over 65535, so it becomes
    // 7000/100; 700000 ms becomes 700/1; anything past 65535 s is held at 65535/1.
    if (milliseconds <= 0)
        milliseconds = 100;
    if (milliseconds <= 65535)
        return {quint16(milliseconds), 1000};
    if (milliseconds <= 655350)
        return {quint16(std::lround(milliseconds / 10.0)), 100};
    return {quint16(std::min<long>(std::lround(milliseconds / 1000.0), 65535)), 1};
}

} // namespace

int ApngWriter::write(const std::vector<VipsImage*>& frames, const std::vector<int>& delays, int plays,
                      CheckedVipsTarget& file)
{
    if (frames.empty()) {
        vips_error("apngsave", "no frames");
        return -1;
    }
    quint32 sequence = 0;
    for (size_t index = 0; index < frames.size(); ++index) {
        void* buffer = nullptr;
        size_t length = 0;
        // strip leaves metadata out of each frame's PNG.
        if (vips_pngsave_buffer(frames[index], &buffer, &length, "strip", TRUE, nullptr) != 0)
            return -1;
        const QByteArray png(static_cast<const char*>(buffer), qsizetype(length));
        g_free(buffer);
        // Too short to hold the signature and an IHDR, or not starting with the signature.
        if (png.size() < 8 + 25 || std::memcmp(png.constData(), signature, 8) != 0) {
            vips_error("apngsave", "frame %d encoded as no PNG", int(index));
            return -1;
        }
        const auto* bytes = reinterpret_cast<const uchar*>(png.constData());
        QByteArray control;
        // fcTL fields in order: sequence number, frame size, offset 0,0 because every frame covers
        // the whole canvas, the delay fraction, then dispose and blend.
        append32(control, sequence++);
        append32(control, quint32(frames[index]->Xsize));
        append32(control, quint32(frames[index]->Ysize));
        append32(control, 0);
        append32(control, 0);
        const auto [numerator, denominator] = delayFraction(index < delays.size() ? delays[index] : 0);
        append16(control, numerator);
        append16(control, denominator);
        control.append(char(0)); // dispose: none
        control.append(char(0)); // blend: source
        qsizetype at = 8;
        bool wroteControl = false;
        while (at + 12 <= png.size()) {
            const quint32 size = read32(bytes + at);
            // A chunk whose declared length runs past the buffer ends the walk.
            if (qint64(size) + 12 > png.size() - at)
                break;
            const QByteArray type = png.mid(at + 4, 4);
            const QByteArray data = png.mid(at + 8, qsizetype(size));
            // Only the first frame's chunks ahead of its data are copied; later frames' other
            // chunks, and anything after the first frame's data, are dropped, which is why every
            // frame must share the first one's size and format.
            if (index == 0 && type != "IDAT" && type != "IEND" && !wroteControl) {
                if (type == "IHDR") {
                    file.write(signature, 8);
                    writeChunk(file, "IHDR", data);
                    QByteArray animation;
                    append32(animation, quint32(frames.size()));
                    // A negative play count is written as 0, which loops forever.
                    append32(animation, quint32(std::max(0, plays)));
                    writeChunk(file, "acTL", animation);
                } else {
                    writeChunk(file, type.constData(), data);
                }
            } else if (type == "IDAT") {
                if (!wroteControl) {
                    writeChunk(file, "fcTL", control);
                    wroteControl = true;
                }
                if (index == 0) {
                    writeChunk(file, "IDAT", data);
                } else {
                    QByteArray sequenced;
                    append32(sequenced, sequence++);
                    sequenced.append(data);
                    writeChunk(file, "fdAT", sequenced);
                }
            }
            at += qsizetype(size) + 12;
        }
        // A frame that gave no IDAT would have no fcTL and would not match the frame count written
        // in acTL.
        if (!wroteControl) {
            vips_error("apngsave", "frame %d holds no pixels", int(index));
            return -1;
        }
    }
    writeChunk(file, "IEND", {});
    return 0;
}

} // namespace qv
