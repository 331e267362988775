#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace qv {

// A file that FFmpeg would read as a list of other files or streams (an HLS or DASH playlist, a
// concat list, an IMF composition, a session description) rather than as media: its demuxer
// opens what the list names, and a list that names itself opens itself without end. A user's
// file is read as media only.
class MediaListFile {
public:
    // The sentence the user reads for such a file, with FFmpeg's name for what it is in the
    // details; nothing for any other file.
    struct Refusal {
        QString message;
        QString details;
    };
    static std::optional<Refusal> refusal(const QString& path);

    // Throws that refusal as an EngineError where there is one.
    static void refuse(const QUrl& file);

    // The same for a file whose start hid what it is, told by FFmpeg's log when it refused the
    // demuxer it would have read the file with (ffmpegMediaDemuxers); nothing for any other log.
    static std::optional<Refusal> refusalOfLog(const QString& log);
};

} // namespace qv
