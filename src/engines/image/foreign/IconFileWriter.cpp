/*
 * Builds ICO and ICNS icon files from one picture. It is widened from float grey, shrunk to the
 * largest icon side, padded to a square and held in memory, then scaled to each side of the
 * format's set and encoded as PNG. The PNGs are wrapped in the little-endian ICO directory or the
 * big-endian ICNS chunk list and written to a new file.
 */
#include "engines/image/foreign/IconFileWriter.h"

#include "engines/image/conversion/ImageTransforms.h"
#include "engines/image/foreign/FloatGreyScale.h"
#include "engines/image/foreign/ImageWriter.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "platform/files/FileContents.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

void appendLE16(QByteArray& out, quint16 value)
{
    out.append(char(value & 0xFF)).append(char(value >> 8));
}

void appendLE32(QByteArray& out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

void appendBE32(QByteArray& out, quint32 value)
{
    for (int i = 3; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// Gives the ICNS PNG chunk type for a side; the only side of the set not listed, 1024, falls to
// ic10.
const char* icnsType(int size)
{
    switch (size) {
    case 16: return "icp4";
    case 32: return "icp5";
    case 64: return "icp6";
    case 128: return "ic07";
    case 256: return "ic08";
    case 512: return "ic09";
    default: return "ic10";
    }
}

} // namespace

const QList<int>& IconFileWriter::iconSizes(ImageOutput output)
{
    // The ICO set stops at 256 because its directory stores a side in one byte.
    static const QList<int> ico{16, 24, 32, 48, 64, 256};
    static const QList<int> icns{16, 32, 64, 128, 256, 512, 1024};
    return output == ImageOutput::icns ? icns : ico;
}

QByteArray IconFileWriter::icoContainer(const QList<int>& sizes, const QList<QByteArray>& pngs)
{
    QByteArray out;
    appendLE16(out, 0);
    appendLE16(out, 1); // icon
    appendLE16(out, quint16(sizes.size()));
    // The first image follows the 6-byte header and one 16-byte entry per image. Six ICO sizes put
    // the first PNG at 6 + 96 = 102, and each later one right after the previous PNG's bytes.
    quint32 offset = quint32(6 + 16 * sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const int side = sizes[i];
        // One byte holds at most 255, so a 256 side is written as 0, which ICO readers take as
        // 256.
        out.append(char(side >= 256 ? 0 : side)).append(char(side >= 256 ? 0 : side));
        out.append(char(0)).append(char(0)); // no palette, reserved
        appendLE16(out, 1);                  // planes
        appendLE16(out, 32);                 // bits per pixel
        appendLE32(out, quint32(pngs[i].size()));
        appendLE32(out, offset);
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray& png : pngs)
        out += png;
    return out;
}

QByteArray IconFileWriter::icnsContainer(const QList<int>& sizes, const QList<QByteArray>& pngs)
{
    QByteArray body;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        body.append(icnsType(sizes[i]), 4);
        // A chunk's length counts its 4-byte type and 4-byte length too, so a 1000-byte PNG gives
        // 1008.
        appendBE32(body, quint32(8 + pngs[i].size()));
        body += pngs[i];
    }
    QByteArray out("icns");
    // The file length likewise counts the 8-byte file header in front of the chunks.
    appendBE32(out, quint32(8 + body.size()));
    return out + body;
}

void IconFileWriter::writeIconFile(const DecodedImage& image, const QString& path, ImageOutput output,
                                   std::stop_token stop)
{
    const QList<int>& sizes = iconSizes(output);
    // The sets are ascending, so the last side is the largest: 256 for ICO, 1024 for ICNS.
    const int largest = sizes.last();
    // The square canvas is made of bytes, to which grey floats from 0 to 1 would be cast as 0 or 1.
    DecodedImage fitted = FloatGreyScale::widened(image, stop);
    // Shrunk before it is made square, so that a source claiming a huge size costs what its
    // data holds (a damaged one fails at its first rows) and not a canvas of that size.
    const int longest = std::max(image.width(), image.height());
    if (longest > largest) {
        // A 3000 by 1500 source for ICO scales by 256/3000 to 256 by 128. The floor of 1 keeps a
        // thin side from rounding to 0, as 5 becomes 0.43 here.
        const double scale = double(largest) / longest;
        fitted = ImageTransforms::scaledImage(fitted, std::max(1.0, std::round(image.width() * scale)),
                                              std::max(1.0, std::round(image.height() * scale)));
    }
    // Every size is read from one small copy in memory: the source itself streams once.
    DecodedImage square = ImageTransforms::squareCanvas(fitted.materialized()).materialized();
    QList<QByteArray> pngs;
    for (int side : sizes) {
        throwIfCancelled(stop);
        const DecodedImage scaled =
            side == square.width() ? square : ImageTransforms::scaledImage(square, side, side);
        try {
            // A PNG encoding failure is thrown again under the icon format's own write message,
            // keeping the encoder's log.
            pngs << ImageWriter::encode(scaled, ImageOutput::png, 1.0, stop);
        } catch (const EngineError& error) {
            throw EngineError(ImageWriter::writeFailedMessage(output), error.log());
        }
    }
    const QByteArray bytes =
        output == ImageOutput::icns ? icnsContainer(sizes, pngs) : icoContainer(sizes, pngs);
    // A failure to create the file is reported under the same write message, with the file error's
    // description as the log.
    if (const auto error = FileContents::createNew(path, bytes))
        throw EngineError(ImageWriter::writeFailedMessage(output), error->localizedDescription());
}

} // namespace qv
