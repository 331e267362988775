#pragma once

#include "engines/media/arguments/MediaTargets.h"
#include "engines/media/probe/MediaInfo.h"
#include "model/files/FileInfo.h"
#include "model/operations/OperationContext.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace qv {

// Throw EngineError "This file has no video" / "This file has no audio".
VideoStreamInfo requireVideo(const MediaInfo& info);
AudioStreamInfo requireAudio(const MediaInfo& info);

// Throws EngineError "The trimmed part is too short" for a kept part shorter than the trim
// editor's shortest selection: a quarter of the file, at most half a second, at least the
// millisecond the times are written in.
void requireLongEnoughPart(double seconds, std::optional<double> fileSeconds);

// After a compression: notes how much smaller the output came out, or throws EngineError
// "Already as small as it gets" when it did not shrink.
void checkCompressed(const QUrl& output, const FileInfo& input, const OperationContext& context);

// Re-encodes a video like its source: HEVC stays HEVC, anything else becomes H.264, sound AAC.
QStringList encoderArgs(const MediaInfo& info);

// The audio target that keeps the input's own format.
AudioTarget audioTargetForFile(const FileInfo& input);

// The muxer that keeps the input's own container; Matroska when it is not known.
QString muxerForFile(const FileInfo& input);

// muxerForFile for a copy of these streams: a 3GP (or 3G2) goes into its own container wherever
// that takes every stream, and so does an MP4 holding a phone's H.263 or AMR, which the MP4
// writers refuse.
QString muxerForStreams(const FileInfo& input, const MediaInfo& info);

// Whether a sound file's own format can be written again by FFmpeg, its streams copied.
bool soundContainerIsWritable(const FileInfo& input);

inline const QString captionsLeftOutNote = QStringLiteral("MP4 can't hold this video's captions: they were left out");

// Tells the job, after a copy into `muxer`, that subtitles it cannot hold were left out.
void noteSubtitlesLeftOut(const QString& muxer, const MediaInfo& info, const OperationContext& context);

} // namespace qv
