/*
 * Grabs one frame at a chosen time, by default the middle of the video, into a PNG. It checks that
 * a frame was written before placing the PNG with the snapshot suffix.
 */
#include "engines/media/operations/MediaSnapshot.h"

#include "engines/media/arguments/EncoderArguments.h"
#include "engines/media/arguments/StreamCopyArguments.h"
#include "engines/media/MediaRoutines.h"
#include "engines/media/MediaRun.h"
#include "model/errors/EngineError.h"

#include <QFileInfo>

#include <algorithm>

namespace qv {

QUrl takeSnapshot(const FileInfo& file, const OperationContext& context, const MediaWork& work)
{
    const MediaInfo info = probeMediaInput(file, context, work);
    requireVideo(info);
    // With no time chosen and no known duration the first frame is taken; a negative time is moved
    // to 0.
    double time = context.options.snapshotTime ? *context.options.snapshotTime
                                               : (info.duration ? *info.duration / 2 : 0.0);
    time = std::max(time, 0.0);
    const QUrl output = work.workFile(QStringLiteral("png"));
    runMediaStep(withAlphaDecoder(frameGrabArgs(file.url, output, time, info.demuxer), info), std::nullopt, context,
                 work);
    const QFileInfo written(output.toLocalFile());
    // FFmpeg can finish without writing a frame, so an absent or empty PNG is reported as no frame
    // at that time.
    if (!written.isFile() || written.size() <= 0)
        throw EngineError(QStringLiteral("No frame at that time"));
    return placeWithSuffix(work, output, context.settings.suffixForOperation(QStringLiteral("snapshot")),
                           QStringLiteral("png"));
}

} // namespace qv
