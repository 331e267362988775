#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace qv {

// Splits by copying: every `segmentLength` seconds (60 when absent), or at the given times.
// `demuxer`, in these builders, is the input format named before "-i" (MediaInfo::demuxer).
QStringList segmentArgs(const QUrl& input, const QUrl& outputPattern, std::optional<double> segmentLength,
                        const std::optional<QList<double>>& splitTimes, const QString& muxer, bool audioOnly,
                        const std::optional<QString>& demuxer = std::nullopt);

// `subtitleCodecs` in these copies are the input's, in stream order (MediaInfo::subtitleCodecs):
// into MP4 goes only what it holds. Absent, every subtitle is copied.

// The maps of the subtitles a copy into `muxer` keeps.
QStringList copiedSubtitleMaps(const QString& muxer, const std::optional<QStringList>& subtitleCodecs);

// Whether such a copy leaves a subtitle out.
bool subtitlesLeftOut(const QString& muxer, const QStringList& subtitleCodecs);

// Copies every picture and subtitle, drops the sound.
QStringList muteArgs(const QUrl& input, const QUrl& output, const QString& muxer,
                     const std::optional<QString>& demuxer = std::nullopt,
                     const std::optional<QStringList>& subtitleCodecs = std::nullopt);

// Copies the streams without the file's metadata and chapters.
QStringList stripMetadataArgs(const QUrl& input, const QUrl& output, const QString& muxer, bool audioOnly,
                              const std::optional<QString>& demuxer = std::nullopt,
                              const std::optional<QStringList>& subtitleCodecs = std::nullopt);

// Turns the picture `degrees` clockwise by its display rotation alone; nothing is re-encoded.
QStringList rotationMetadataArgs(const QUrl& input, const QUrl& output, int degrees, const QString& muxer,
                                 const std::optional<QString>& demuxer = std::nullopt,
                                 const std::optional<QStringList>& subtitleCodecs = std::nullopt);

// One picture at `seconds`, in the format the output's extension names.
QStringList frameGrabArgs(const QUrl& input, const QUrl& output, double seconds,
                          const std::optional<QString>& demuxer = std::nullopt);

// The list file of FFmpeg's concat demuxer.
QString concatList(const QList<QUrl>& files);

} // namespace qv
