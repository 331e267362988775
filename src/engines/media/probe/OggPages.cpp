/*
 * Checks that a file is nothing but Ogg pages laid end to end from its first byte to its last,
 * each matching its stored checksum. Both public checks run the one private walk. allWhole gives
 * it no size limit and no callback, while holdsNoSound refuses files over 16 MB and accepts only
 * granule positions 0 and -1. The walk reads each page's 27-byte header, then its segment table,
 * then the body whose length the table sums to. It recomputes the checksum over all three with the
 * stored field zeroed.
 */
#include "engines/media/probe/OggPages.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <array>
#include <limits>

namespace qv {

namespace {

constexpr qint64 headerSize = 27;
// holdsNoSound refuses a file larger than this before reading a single page.
constexpr qint64 headersAloneLimit = 16 * 1024 * 1024;

const std::array<quint32, 256>& crcTable()
{
    // Built once, on first use. Entry i is byte i placed in the top eight bits of the register and
    // run through eight MSB-first shift steps.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    return table;
}

} // namespace

quint32 OggPages::checksum(const QByteArray& bytes, quint32 crc)
{
    const auto& table = crcTable();
    for (const char c : bytes)
        crc = (crc << 8) ^ table[((crc >> 24) ^ quint8(c)) & 0xFF];
    return crc;
}

bool OggPages::allWhole(const QString& path)
{
    return walk(path, std::numeric_limits<qint64>::max(), nullptr);
}

bool OggPages::holdsNoSound(const QString& path)
{
    // 0 on a header's page, -1 on a page where no packet ends; a page with sound counts its
    // samples, and the walk stops there. Headers alone are small: a long walk is given up.
    return walk(path, headersAloneLimit, [](qint64 granule) { return granule == 0 || granule == -1; });
}

bool OggPages::walk(const QString& path, qint64 limit, const std::function<bool(qint64)>& goOn)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size > limit)
        return false;
    qint64 at = 0;
    while (at < size) {
        QByteArray header = file.read(headerSize);
        // Byte 4 is the stream structure version. Any value other than 0, a short read or a
        // missing capture pattern makes the file not whole.
        if (header.size() != headerSize || !header.startsWith("OggS") || header[4] != 0)
            return false;
        // Byte 26 counts lacing values, from 0 to 255, and each adds 0 to 255 body bytes. For
        // example, lacing values 255, 255 and 10 give a 520-byte body.
        const int segments = quint8(header[26]);
        const QByteArray table = file.read(segments);
        if (table.size() != segments)
            return false;
        qint64 bodySize = 0;
        for (const char lacing : table)
            bodySize += quint8(lacing);
        const QByteArray body = file.read(bodySize);
        if (body.size() != bodySize)
            return false;
        const quint32 stored = quint8(header[22]) | quint8(header[23]) << 8 | quint8(header[24]) << 16
            | quint32(quint8(header[25])) << 24;
        if (goOn && !goOn(qFromLittleEndian<qint64>(header.constData() + 6)))
            return false;
        // The stored checksum was computed with its own four bytes set to zero, so they are
        // cleared in this local copy before summing.
        header[22] = header[23] = header[24] = header[25] = 0;
        if (checksum(body, checksum(table, checksum(header))) != stored)
            return false;
        at += headerSize + segments + bodySize;
    }
    // An empty file holds no page and so counts as false.
    return at > 0;
}

} // namespace qv
