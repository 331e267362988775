#include "engines/media/probe/MediaListFile.h"

#include "model/errors/EngineError.h"
#include "model/errors/JobFailure.h"
#include "platform/processes/FFmpegDemuxers.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// What libavformat looks at before it guesses: the start of the file, past an ID3v2 tag, which
// it skips as well.
QByteArray head(const QString& path)
{
    // A pipe or a device is no list: never waited on here.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {};
    QByteArray bytes = file.read(4096);
    if (bytes.size() >= 10 && bytes.startsWith("ID3")) {
        const auto byte = [&](int i) { return quint32(quint8(bytes.at(i))) & 0x7f; };
        const qint64 tag = 10 + qint64(byte(6) << 21 | byte(7) << 14 | byte(8) << 7 | byte(9)) + (bytes.at(5) & 0x10 ? 10 : 0);
        if (file.seek(tag))
            bytes = file.read(4096);
    }
    return bytes;
}

const char* kindOf(const QByteArray& bytes)
{
    QByteArray start = bytes;
    if (start.startsWith("\xEF\xBB\xBF"))
        start.remove(0, 3);
    if (start.startsWith("#EXTM3U"))
        return "hls";
    if (start.startsWith("ffconcat version"))
        return "concat";
    const QByteArray lower = start.toLower();
    if (lower.contains("<mpd") && lower.contains("urn:mpeg:dash"))
        return "dash";
    if (lower.contains("<compositionplaylist"))
        return "imf";
    if ((lower.startsWith("v=0") || lower.contains("\nv=0")) && lower.contains("\nc=in ip"))
        return "sdp";
    return nullptr;
}

} // namespace

std::optional<MediaListFile::Refusal> MediaListFile::refusal(const QString& path)
{
    const char* kind = kindOf(head(path));
    if (!kind)
        return std::nullopt;
    const QString name = QString::fromLatin1(kind);
    const QString details = QStringLiteral("FFmpeg would read it as %1, which opens the files or streams it names").arg(name);
    if (name == QLatin1String("sdp"))
        return Refusal{QStringLiteral("This file describes a network stream, not a media file"), details};
    return Refusal{QStringLiteral("This file is a playlist, not a media file"), details};
}

std::optional<MediaListFile::Refusal> MediaListFile::refusalOfLog(const QString& log)
{
    const QString demuxer = ffmpegRefusedDemuxer(log);
    if (demuxer.isEmpty())
        return std::nullopt;
    return Refusal{ffmpegLogMessage(log),
                   QStringLiteral("FFmpeg would read it as %1, which reads no sound or video of its own").arg(demuxer)};
}

void MediaListFile::refuse(const QUrl& file)
{
    if (!file.isLocalFile())
        return;
    if (const std::optional<Refusal> found = refusal(file.toLocalFile()))
        throw EngineError(found->message, found->details);
}

} // namespace qv
