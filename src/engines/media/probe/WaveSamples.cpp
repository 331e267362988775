/*
 * Reverses the order of sample frames in a WAV file in place and leaves every header byte
 * unchanged. findData walks the chunk list to the data chunk and takes the frame size from the fmt
 * chunk's block align. reverse then swaps blocks of up to about 4 MB between the two ends,
 * reversing the frames inside each block, and moves inward until the two ranges meet. Read, write,
 * flush and close failures go through failedAt as SystemError. A missing data chunk or a zero
 * frame size becomes EngineError.
 */
#include "engines/media/probe/WaveSamples.h"

#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace qv {

namespace {

// start stays -1 and frameBytes stays 0 when no data chunk or fmt chunk is met before the walk
// ends, and reverse checks both before using them.
struct DataChunk {
    qint64 start = -1;
    std::optional<qint64> bytes; // absent in an RF64 file: to the end
    qint64 frameBytes = 0;
};

[[noreturn]] void failedAt(const QString& path)
{
    // errno is cleared before each checked call. A 0 here means Qt failed without a system error,
    // and EIO is reported in its place.
    throw SystemError::fromErrno(errno ? errno : EIO, QStringLiteral("Cannot write ") + path);
}

// Where the samples begin and how many bytes a frame of them takes. An RF64 file's data chunk
// states no size: the samples run to the end of the file, as FFmpeg writes them.
DataChunk findData(QFile& file)
{
    DataChunk found;
    const QByteArray head = file.read(12);
    if (head.size() != 12 || (!head.startsWith("RIFF") && !head.startsWith("RF64")) || head.mid(8, 4) != "WAVE")
        return found;
    qint64 at = 12;
    for (int chunks = 0; chunks < 64; ++chunks) {
        if (!file.seek(at))
            return found;
        const QByteArray chunk = file.read(8);
        if (chunk.size() != 8)
            return found;
        const quint32 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (chunk.startsWith("fmt ")) {
            const QByteArray format = file.read(16);
            if (format.size() != 16)
                return found;
            // Only an fmt chunk that comes before the data chunk is seen. If it comes after,
            // frameBytes stays 0.
            found.frameBytes = qFromLittleEndian<quint16>(format.constData() + 12); // block align
        } else if (chunk.startsWith("data")) {
            found.start = at + 8;
            // Only a RIFF file with a real size keeps bytes. RF64, or the 0xFFFFFFFF size, leaves
            // it empty so the samples run to the end of the file.
            if (head.startsWith("RIFF") && size != 0xFFFFFFFFu)
                found.bytes = size;
            return found;
        }
        // Chunks are padded to an even length. A 7-byte chunk at offset 12 puts the next one at 12
        // + 8 + 7 + 1 = 28.
        at += 8 + qint64(size) + (size & 1);
    }
    return found;
}

void reverseFrames(char* bytes, qint64 length, qint64 frameBytes)
{
    // A trailing partial frame is left where it is. Frames i and j are exchanged whole, moving
    // toward the middle.
    const qint64 frames = length / frameBytes;
    for (qint64 i = 0, j = frames - 1; i < j; ++i, --j)
        std::swap_ranges(bytes + i * frameBytes, bytes + (i + 1) * frameBytes, bytes + j * frameBytes);
}

} // namespace

void WaveSamples::reverse(const QString& path, std::stop_token stop)
{
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadWrite))
        failedAt(path);
    const DataChunk data = findData(file);
    if (data.start < 0 || data.frameBytes <= 0)
        throw EngineError(QStringLiteral("Conversion failed"), QStringLiteral("no WAV samples in ") + path);

    // Takes the smaller of the stated size and the bytes actually present, counted in whole
    // frames. For example, 1000 bytes stated with 800 present and 4-byte frames gives 200 frames,
    // and any leftover bytes are not moved.
    const qint64 frames = std::min(file.size() - data.start, data.bytes.value_or(file.size())) / data.frameBytes;
    // About 4 MB from each end, whole frames only.
    const qint64 blockFrames = std::max<qint64>(1, (qint64(4) << 20) / data.frameBytes);
    QByteArray front;
    QByteArray back;
    qint64 low = 0;       // frames done from the start
    qint64 high = frames; // frames left before those done from the end
    while (low < high) {
        throwIfCancelled(stop);
        // At most half the remaining span, so the front and back blocks never overlap. With 5
        // frames left, count is 2, and after that swap 1 frame remains.
        const qint64 count = std::min(blockFrames, (high - low) / 2);
        // Since low < high, this is reached only when exactly one frame is left between the ends;
        // that frame keeps its place.
        if (count == 0) {
            // One block in the middle (or a single frame): turned where it stands.
            const qint64 bytes = (high - low) * data.frameBytes;
            front.resize(bytes);
            errno = 0;
            if (!file.seek(data.start + low * data.frameBytes) || file.read(front.data(), bytes) != bytes)
                failedAt(path);
            reverseFrames(front.data(), bytes, data.frameBytes);
            if (!file.seek(data.start + low * data.frameBytes) || file.write(front.constData(), bytes) != bytes)
                failedAt(path);
            break;
        }
        const qint64 bytes = count * data.frameBytes;
        const qint64 frontAt = data.start + low * data.frameBytes;
        const qint64 backAt = data.start + (high - count) * data.frameBytes;
        front.resize(bytes);
        back.resize(bytes);
        errno = 0;
        if (!file.seek(frontAt) || file.read(front.data(), bytes) != bytes || !file.seek(backAt)
            || file.read(back.data(), bytes) != bytes)
            failedAt(path);
        // Each block is reversed internally and then written to the opposite end, so the frame
        // order across the whole range ends up reversed.
        reverseFrames(front.data(), bytes, data.frameBytes);
        reverseFrames(back.data(), bytes, data.frameBytes);
        if (!file.seek(frontAt) || file.write(back.constData(), bytes) != bytes || !file.seek(backAt)
            || file.write(front.constData(), bytes) != bytes)
            failedAt(path);
        low += count;
        high -= count;
    }
    errno = 0;
    // Both the flush and the close are checked, so a write that fails only when buffered data
    // reaches the disk still throws.
    if (!file.flush())
        failedAt(path);
    file.close();
    if (file.error() != QFileDevice::NoError)
        failedAt(path);
}

} // namespace qv
