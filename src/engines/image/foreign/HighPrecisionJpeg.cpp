#include "engines/image/foreign/HighPrecisionJpeg.h"

#include "engines/image/foreign/ImageDecoder.h"
#include "engines/image/foreign/ImageHeader.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "platform/processes/FFmpegInvocation.h"

#include <QFile>
#include <QSize>

#include <optional>

namespace qv {

namespace {

struct Frame {
    int precision = 0;
    QSize size;
    int components = 0;
};

// The first frame header, walking the segments before it by their lengths.
std::optional<Frame> firstFrame(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray start = file.read(2);
    if (start.size() != 2 || quint8(start[0]) != 0xFF || quint8(start[1]) != 0xD8)
        return std::nullopt;
    for (;;) {
        const QByteArray marker = file.read(2);
        if (marker.size() != 2 || quint8(marker[0]) != 0xFF)
            return std::nullopt;
        const quint8 code = quint8(marker[1]);
        if (code == 0xFF) {
            // Fill bytes before a marker.
            file.seek(file.pos() - 1);
            continue;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD9))
            return std::nullopt;
        const QByteArray lengthBytes = file.read(2);
        if (lengthBytes.size() != 2)
            return std::nullopt;
        const int length = (quint8(lengthBytes[0]) << 8) | quint8(lengthBytes[1]);
        if (length < 2)
            return std::nullopt;
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame) {
            const QByteArray header = file.read(6);
            if (header.size() != 6 || length < 8)
                return std::nullopt;
            const auto* s = reinterpret_cast<const quint8*>(header.constData());
            return Frame{s[0], QSize((s[3] << 8) | s[4], (s[1] << 8) | s[2]), s[5]};
        }
        if (!file.seek(file.pos() + length - 2) || file.atEnd())
            return std::nullopt;
    }
}

[[noreturn]] void fail(const QString& log)
{
    throw EngineError(ImageDecoder::damagedMessage(), log);
}

} // namespace

bool HighPrecisionJpeg::isHighPrecision(const QString& path)
{
    const std::optional<Frame> frame = firstFrame(path);
    return frame && frame->precision > 8;
}

QString HighPrecisionJpeg::decodedCopy(const QString& path, const ImageWork& work)
{
    const std::optional<Frame> frame = firstFrame(path);
    if (!frame || frame->precision <= 8 || frame->size.isEmpty())
        fail(QStringLiteral("not a JPEG of more than 8 bits a sample"));
    const QString copy = work.workFile(QStringLiteral("png")).toLocalFile();
    const QString jpeg = QStringLiteral("jpeg_pipe");
    const QString samples = frame->components == 1 ? QStringLiteral("gray16be") : QStringLiteral("rgb48be");
    const QStringList arguments = QStringList{QStringLiteral("-err_detect"), QStringLiteral("explode")}
        + ffmpegInputArgs(path, jpeg)
        + QStringList{QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-frames:v"),
                      QStringLiteral("1"), QStringLiteral("-pix_fmt"), samples, QStringLiteral("-c:v"),
                      QStringLiteral("png"), QStringLiteral("-f"), QStringLiteral("image2"),
                      QStringLiteral("-update"), QStringLiteral("1"), QStringLiteral("-y"),
                      QStringLiteral("file:") + copy};
    try {
        const ProcessRunner::Output result = runFFmpeg(work.ffmpegProgram(), arguments, work.stop);
        throwIfCancelled(work.stop);
        const QString log = result.stderrText();
        // A refusal of the input is the file's fault; a full disk or a crash stays FFmpeg's own.
        if (result.status != 0 && !result.terminatedBySignal && !result.reachedMemoryLimit
            && !ffmpegRunFailedToWrite(result.status, log))
            fail(log);
        checkFFmpegRun(result);
        if (ffmpegLogTellsOfDamagedInput(log))
            fail(log);
        // The picture must be the frame the header states, whole.
        if (imagePixelSize(copy) != std::optional<QSize>(frame->size))
            fail(QStringLiteral("FFmpeg's decode is not the frame's size"));
    } catch (...) {
        QFile::remove(copy);
        throw;
    }
    return copy;
}

HighPrecisionJpeg::Readable::Readable(const QString& source, const ImageWork& work)
    : path(source), decoded(isHighPrecision(source))
{
    if (decoded)
        path = decodedCopy(source, work);
}

HighPrecisionJpeg::Readable::~Readable()
{
    if (decoded)
        QFile::remove(path);
}

} // namespace qv
