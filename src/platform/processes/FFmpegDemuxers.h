#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// The demuxers FFmpeg may use on a user's file, as its `format_whitelist` takes them: each
// reads the one file it is given. A demuxer that opens what a file names (a playlist's
// segments, a concat list's entries, a manifest's streams, the numbered siblings of a picture)
// is never among them, however the file starts; FFmpeg refuses a file it would read with one.

// The demuxers that read the catalogue's format of this id; empty for one that is no sound or
// video.
QStringList ffmpegDemuxersOfFormat(const QString& formatId);

// The sounds and videos the catalogue knows by their content type alone (a file whose name
// tells nothing, or one the catalogue does not list): their demuxers.
const QStringList& ffmpegContentTypeDemuxers();

// The demuxers of single pictures and animations, never of a numbered sequence.
const QStringList& ffmpegSinglePictureDemuxers();

// Every demuxer a user's file is read with: those of the catalogue's sounds and videos, those
// above, and those of single pictures. Comma-separated.
const QString& ffmpegMediaDemuxers();

// Those a picture or an animation is read with where it can be nothing else. Comma-separated.
const QString& ffmpegPictureDemuxers();

// What FFmpeg's log says it refused to read a file with: the demuxer it chose that was not
// allowed; empty when it refused none.
QString ffmpegRefusedDemuxer(const QString& log);

} // namespace qv
