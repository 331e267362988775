#include "engines/media/operations/MediaStreamRemoval.h"

#include "engines/media/arguments/StreamCopyArguments.h"
#include "engines/media/MediaRoutines.h"
#include "engines/media/MediaRun.h"
#include "engines/media/operations/OggTagStripper.h"
#include "engines/media/probe/MediaProbe.h"
#include "engines/media/probe/AsfFileProperties.h"
#include "engines/media/probe/MpegAudioFrames.h"
#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"
#include "model/operations/Capabilities.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cerrno>

namespace qv {

QUrl muteVideo(const FileInfo& file, const OperationContext& context, const MediaWork& work)
{
    const MediaInfo info = probeMediaInput(file, context, work);
    requireVideo(info);
    const QUrl output = work.workFile(file.ext);
    const QString muxer = muxerForStreams(file, info);
    runMediaCopyStep(muteArgs(file.url, output, muxer, info.demuxer, info.subtitleCodecs), movieBoxRoom({file.url}),
                     info.duration, context, work);
    noteSubtitlesLeftOut(muxer, info, context);
    return placeWithSuffix(work, output, context.settings.suffixForOperation(QStringLiteral("mute")), file.ext);
}

QUrl removeMediaMetadata(const FileInfo& file, const OperationContext& context, const MediaWork& work)
{
    const MediaInfo info = probeMediaInput(file, context, work);
    // Copied packets are never decoded: damage in a sound's frames would pass into its copy.
    if (file.category == FileCategory::audio && info.audio)
        requireSoundDecodes(file.url, info, context, work);
    const QUrl output = work.workFile(file.ext);
    QString muxer = muxerForStreams(file, info);
    // The iPod flavour of MP4 holds AAC, ALAC and AC-3 only; FLAC, Opus, MP3 and E-AC-3 go into
    // plain MP4 under the same name.
    static const QStringList ipodCodecs{"aac", "alac", "ac3"};
    if (muxer == QLatin1String("ipod") && info.audio && !ipodCodecs.contains(info.audio->codec))
        muxer = QStringLiteral("mp4");
    QStringList arguments =
        stripMetadataArgs(file.url, output, muxer, file.category == FileCategory::audio, info.demuxer, info.subtitleCodecs);
    // FFmpeg 5.1 reads a 3GP's AMR in packets of many frames, which its MOV writer refuses and its
    // decoder reads only the first frame of: the AMR writer copies them whole, and the AMR reader
    // gives them back a frame at a time.
    const bool amr = info.audio && (info.audio->codec == QLatin1String("amr_nb") || info.audio->codec == QLatin1String("amr_wb"));
    static const QStringList quickTime{"3gp", "3g2", "mov"};
    if (amr && info.audioStreamCount == 1 && quickTime.contains(muxer)) {
        const QUrl frames = work.workFile(QStringLiteral("amr"));
        runMediaCopyStep(mediaInput(file.url, info) + QStringList{"-map", "0:a:0", "-c", "copy", "-f", "amr", mediaOperand(frames)},
                         std::nullopt, info.duration, context, work);
        // A sound file maps its sound outright, a video's sound where there is one.
        qsizetype sound = arguments.indexOf(QStringLiteral("0:a?"));
        if (sound < 0)
            sound = arguments.indexOf(QStringLiteral("0:a"));
        const qsizetype firstMap = arguments.indexOf(QStringLiteral("-map"));
        if (sound < 0 || firstMap < 0)
            throw EngineError(QStringLiteral("This combination of codec and format isn't supported"));
        arguments[sound] = QStringLiteral("1:a");
        arguments.insert(firstMap, mediaOperand(frames));
        arguments.insert(firstMap, QStringLiteral("-i"));
    }
    // FFmpeg calls FLAC in MP4 experimental, though players read it.
    if (muxer == QLatin1String("mp4") && info.audio && info.audio->codec == QLatin1String("flac")) {
        const qsizetype format = arguments.lastIndexOf(QStringLiteral("-f"));
        arguments.insert(format, QStringLiteral("-2"));
        arguments.insert(format, QStringLiteral("-strict"));
    }
    try {
        runMediaCopyStep(arguments, movieBoxRoom({file.url}), info.duration, context, work);
    } catch (const EngineError& error) {
        // FFmpeg's Ogg muxer turns a last packet trimmed at its end into hours of sound, and its
        // own check refuses that copy: the pages are copied here instead, and held to the same check.
        const bool oggSound = (muxer == QLatin1String("ogg") || muxer == QLatin1String("opus")) && info.audio && !info.video
            && (info.audio->codec == QLatin1String("vorbis") || info.audio->codec == QLatin1String("opus"));
        if (!oggSound || error.message() != QLatin1String("Conversion failed"))
            throw;
        QFile::remove(output.toLocalFile());
        if (!OggTagStripper::write(file.path(), output.toLocalFile()))
            throw;
        const MediaInfo copied = probeMediaInfo(work.ffmpeg ? *work.ffmpeg : Capabilities::shared().ffmpegURL(),
                                                output, context.stopToken);
        if (!copied.audio || copied.audio->codec != info.audio->codec || !copied.duration || !info.duration
            || std::abs(*copied.duration - *info.duration) > 0.001) {
            QFile::remove(output.toLocalFile());
            throw;
        }
    }
    if (file.category != FileCategory::audio)
        noteSubtitlesLeftOut(muxer, info, context);
    if (muxer == QLatin1String("asf") && info.audio) {
        // The muxer states the length from the last packet's time and duration, which a copied
        // WMA Lossless packet lacks: its header fell short of the sound by that packet.
        const std::optional<double> stated = AsfFileProperties::playSeconds(output.toLocalFile());
        const std::optional<double> decoded = decodedSoundSeconds(output, context, work);
        if (stated && decoded && *decoded > *stated + 0.02)
            AsfFileProperties::setPlaySeconds(output.toLocalFile(), *decoded);
    }
    if (muxer == QLatin1String("mp3")) {
        // FFmpeg copies what follows the last frame with it: an ID3v1 or APE tag behind a
        // recorder's junk stayed, names and all, and so did one behind a frame cut short.
        qint64 end = MpegAudioFrames::endTagsStart(output.toLocalFile());
        if (const std::optional<qint64> trailer = MpegAudioFrames::trailerStart(output.toLocalFile()))
            end = std::min(end, *trailer);
        QFile result(output.toLocalFile());
        if (end < result.size() && !result.resize(end))
            throw SystemError::fromErrno(EIO, QStringLiteral("Cannot write ") + output.toLocalFile());
    }
    return placeWithSuffix(work, output, context.settings.suffixForOperation(QStringLiteral("removeMetadata")),
                           file.ext);
}

} // namespace qv
