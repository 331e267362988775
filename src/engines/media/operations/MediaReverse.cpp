#include "engines/media/operations/MediaReverse.h"

#include "engines/media/arguments/ConcatListLink.h"
#include "engines/media/arguments/EncoderArguments.h"
#include "engines/media/arguments/MediaTargets.h"
#include "engines/media/MediaRoutines.h"
#include "engines/media/MediaRun.h"
#include "engines/media/probe/MediaProbe.h"
#include "engines/media/probe/WaveSamples.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "model/operations/Progress.h"
#include "platform/files/FileContents.h"

#include <cmath>

namespace qv {

namespace {

// The pictures' rate as FFmpeg reads it, and its value. The pieces are cut on this grid of
// frames, so that every frame falls in one piece whatever the source's own timing (a phone's
// varying rate, a slideshow): a rate under 10 is raised by a whole multiple, so that a piece
// holds frames and the source's changes still fall on them.
struct PictureRate {
    QString text;
    double value = 25.0;
};

PictureRate pictureRate(const VideoStreamInfo& video)
{
    double fps = video.fps.value_or(0.0);
    if (!(fps > 0.0))
        return {QStringLiteral("25"), 25.0};
    fps = std::min(fps, 120.0);
    for (int whole : {24, 30, 48, 60, 120}) {
        const double ntsc = whole * 1000.0 / 1001.0;
        if (std::abs(fps - ntsc) < 0.005 * ntsc)
            return {QString::number(whole * 1000) + QStringLiteral("/1001"), ntsc};
    }
    if (fps < 10.0)
        fps *= std::ceil(10.0 / fps);
    fps = std::round(fps * 1000.0) / 1000.0;
    return {QString::number(fps, 'f', 3), fps};
}

QString exactSeconds(double seconds)
{
    return QString::number(seconds, 'f', 6);
}

} // namespace

QUrl reverseVideo(const FileInfo& file, const OperationContext& context, const MediaWork& work)
{
    MediaInfo info = probeMediaInput(file, context, work);
    const VideoStreamInfo video = requireVideo(info);
    // Its pieces are cut by time: a header that keeps no length leaves it to the packets.
    if (!info.duration || *info.duration <= 0)
        info.duration = copiedMediaSeconds(file.url, context, work, info.demuxer);
    if (!info.duration || *info.duration <= 0)
        throw EngineError(QStringLiteral("This video has no duration"));

    // The result lasts whole frames over the longer of picture and sound: a picture that ends
    // first is held on its last frame (first in the result), a sound that ends first is
    // followed by silence, so that each moment of both stays where the other has it.
    const PictureRate rate = pictureRate(video);
    const qint64 frames = std::max<qint64>(1, qint64(std::ceil(*info.duration * rate.value - 1e-6)));
    const double total = double(frames) / rate.value;
    const double length = qint64(video.width) * video.height > 2'500'000 ? 1.5 : 3.0;
    // Pieces of whole frames of that grid, so that none falls between two.
    const qint64 perPiece = std::max<qint64>(1, qint64(std::floor(length * rate.value + 1e-6)));
    const qint64 count = (frames + perPiece - 1) / perPiece;
    const QString folder = work.workFolder(QStringLiteral("reverse")).toLocalFile();
    const QStringList encoder = h264EncoderArgs(videoBitrate(info, QualityPreset::high, std::nullopt));

    // The sound is turned round whole and encoded once: encoded piece by piece, each piece's
    // encoder delay stayed in the join and the sound fell behind the picture as it went.
    std::optional<QString> sound;
    int soundRate = 48000;
    if (info.audio) {
        soundRate = audioKeptSampleRate(AudioTarget::m4a, info.audio).value_or(48000);
        int channels = info.audio->channels.value_or(2);
        channels = channels < 1 ? 2 : channels == 7 ? 6 : std::min(channels, 8);
        const qint64 samples = std::llround(total * soundRate);
        sound = folder + QStringLiteral("/sound.wav");
        runMediaStep(mediaInput(file.url, info) << "-map_metadata" << "-1" << "-map" << "0:a:0" << "-vn" << "-sn" << "-dn" << "-map_chapters" << "-1" << "-af"
                         << QStringLiteral("aresample=%1:async=1:min_hard_comp=0.01:first_pts=0,"
                                           "apad=whole_len=%2,atrim=end_sample=%2")
                                .arg(soundRate)
                                .arg(samples)
                         << "-ac" << QString::number(channels) << "-c:a" << "pcm_s16le" << "-rf64" << "auto"
                         << "-fflags" << "+bitexact" << "-f" << "wav" << mediaOperand(QUrl::fromLocalFile(*sound)),
                     total, context, work, false);
        WaveSamples::reverse(*sound, context.stopToken);
    }

    QStringList pieces;
    for (qint64 i = 0; i < count; ++i) {
        throwIfCancelled(context.stopToken);
        const QString name = QStringLiteral("piece%1.mp4").arg(i, 5, 10, QLatin1Char('0'));
        const qint64 first = i * perPiece;
        const qint64 end = std::min(first + perPiece, frames);
        const double start = double(first) / rate.value;
        // Read from the key frame before the piece with the source's own times, so that the
        // frame showing at its start (a slideshow's, held for seconds) is there to be held. The
        // first rate filter gives the frames a rate to be held at past the picture's end; the
        // second holds the picture back to the piece's start where it begins later.
        QStringList args{"-copyts", "-start_at_zero", "-ss", mediaSeconds(start), "-noaccurate_seek"};
        // Chapters would come out neither reversed nor in place: none are kept.
        args << mediaInput(file.url, info) << "-map" << "0:V:0" << "-an" << "-sn" << "-dn" << "-map_chapters" << "-1"
             << "-vf"
             << QStringLiteral("fps=%1,tpad=stop=-1:stop_mode=clone,fps=%1:start_time=%2,trim=start_pts=%3:end_pts=%4,"
                               "setpts=PTS-STARTPTS,reverse,")
                        .arg(rate.text, exactSeconds(start))
                        .arg(first)
                        .arg(end)
                    + scaleFilter(std::nullopt);
        args << encoder << "-f" << "mp4" << mediaOperand(QUrl::fromLocalFile(folder + QLatin1Char('/') + name));
        runMediaStep(args, std::nullopt, context, work, false);
        pieces.prepend(name);
        if (work.progress)
            reportProgress(double(i + 1) / double(count) * 0.9, *work.progress);
    }

    // Bare names, read beside the list: no path reaches the demuxer's parser.
    QString list;
    for (const QString& piece : pieces)
        list += QStringLiteral("file '") + piece + QStringLiteral("'\n");
    const QString listPath = folder + QStringLiteral("/list.txt");
    if (const auto error = FileContents::replace(listPath, list.toUtf8()))
        throw *error;

    const QUrl output = work.workFile(QStringLiteral("mp4"));
    const ConcatListLink listLink(listPath);
    QStringList join{"-f", "concat", "-i", mediaOperand(QUrl::fromLocalFile(listLink.path()))};
    if (sound)
        join << "-i" << mediaOperand(QUrl::fromLocalFile(*sound)) << "-map" << "0:v:0" << "-map" << "1:a:0" << "-c:v"
             << "copy" << "-c:a" << "aac" << "-b:a" << "192k";
    else
        join << "-c" << "copy";
    join << "-movflags" << "+faststart" << "-f" << "mp4" << mediaOperand(output);
    runMediaStep(join, total, context, work, false);
    return placeWithSuffix(work, output, context.settings.suffixForOperation(QStringLiteral("reverse")),
                           QStringLiteral("mp4"));
}

} // namespace qv
