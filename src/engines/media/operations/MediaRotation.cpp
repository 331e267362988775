/*
 * Rotates or flips a video. A pure rotation of an MP4, MOV or M4V is copied, with only its
 * display-rotation metadata changed. Any flip, or any other container, re-encodes the picture
 * through a rotate/flip filter and keeps every audio stream. The result's suffix word is "flip"
 * only when a flip comes with a whole-turn rotation.
 */
#include "engines/media/operations/MediaRotation.h"

#include "engines/media/arguments/EncoderArguments.h"
#include "engines/media/arguments/MediaFilters.h"
#include "engines/media/arguments/StreamCopyArguments.h"
#include "engines/media/MediaRoutines.h"
#include "engines/media/MediaRun.h"

namespace qv {

QUrl rotateVideo(const FileInfo& file, const OperationContext& context, const MediaWork& work)
{
    const MediaInfo info = probeMediaInput(file, context, work);
    const VideoStreamInfo video = requireVideo(info);
    const int degrees = context.options.rotation.value_or(90);
    const bool flipH = context.options.flipHorizontal.value_or(false);
    const bool flipV = context.options.flipVertical.value_or(false);
    const bool flips = flipH || flipV;
    const QString word = flips && degrees % 360 == 0 ? QStringLiteral("flip") : QStringLiteral("rotate");
    const QString suffix = context.settings.suffixForOperation(word);
    const QString id = file.format ? file.format->id : QString();

    // Matroska, WebM and AVI keep no display rotation through a copy, so they are turned for real.
    const bool lossless = !flips
        && (id == QLatin1String("mp4") || id == QLatin1String("mov") || id == QLatin1String("m4v"));
    if (lossless) {
        const QUrl output = work.workFile(file.ext);
        // The turn asked is added to the rotation already stored: 270 kept plus 90 asked gives 0,
        // the upright picture.
        const int total = (video.rotation + degrees) % 360;
        // A phone's H.263 and AMR under an MP4 name go back into the 3GP writer, which holds them.
        const QString muxer = muxerForStreams(file, info);
        runMediaCopyStep(rotationMetadataArgs(file.url, output, total, muxer, info.demuxer, info.subtitleCodecs),
                         movieBoxRoom({file.url}), info.duration, context, work);
        noteSubtitlesLeftOut(muxer, info, context);
        return placeWithSuffix(work, output, suffix, file.ext);
    }

    // Re-encoding writes to a container chosen for the file, so the result's extension can differ
    // from the source's.
    const VideoContainer container = reencodedVideoContainer(file);
    const QUrl output = work.workFile(container.extension);
    QStringList args = mediaInput(file.url, info);
    // 0:V:0 takes the first video stream that is not an attached picture; 0:a? keeps every audio
    // stream and does not fail when there is none.
    args << "-map" << "0:V:0" << "-map" << "0:a?" << "-vf"
         << rotateFlipFilter(degrees, flipH, flipV) + QLatin1Char(',') + scaleFilter(std::nullopt);
    args << encoderArgs(info) << "-movflags" << "+faststart" << "-f" << container.muxer << mediaOperand(output);
    runMediaStep(args, info.duration, context, work);
    return placeWithSuffix(work, output, suffix, container.extension);
}

} // namespace qv
