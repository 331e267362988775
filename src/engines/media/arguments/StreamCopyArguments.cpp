/*
 * Builds FFmpeg argument lists for work that copies packets without re-encoding: splitting,
 * muting, stripping metadata, setting the display rotation and grabbing one frame, plus the list
 * file of the concat demuxer. Each builder starts from the input arguments for a local path and
 * optional demuxer, and ends with the output path from ffmpegFileOperand. Subtitle maps come from
 * copiedSubtitleMaps, which keeps only the subtitles MP4 holds when the muxer is mp4 or ipod.
 */
#include "engines/media/arguments/StreamCopyArguments.h"

#include "platform/processes/FFmpegInvocation.h"

#include <algorithm>

namespace qv {

namespace {

QString operand(const QUrl& url)
{
    return ffmpegFileOperand(url.toLocalFile());
}

QStringList inputArgs(const QUrl& url, const std::optional<QString>& demuxer)
{
    return ffmpegInputArgs(url.toLocalFile(), demuxer);
}

// Negative times clamp to zero and three decimals give millisecond steps: -0.5 gives 0.000 and
// 12.34567 gives 12.346.
QString seconds(double value)
{
    return QString::number(std::max(value, 0.0), 'f', 3);
}

// MP4 and its iPod flavour hold timed text and DVD pictures; CEA-608 captions, as Apple's tools
// write them, have no place there, and FFmpeg refuses the whole copy for them.
bool mp4HoldsSubtitle(const QString& codec)
{
    static const QStringList held{"mov_text", "dvd_subtitle"};
    return held.contains(codec);
}

// mov is not in this set, so a MOV copy maps every subtitle.
bool keepsOnlyHeldSubtitles(const QString& muxer)
{
    return muxer == QLatin1String("mp4") || muxer == QLatin1String("ipod");
}

} // namespace

// Without codec names, or for any other muxer, every subtitle is mapped optionally. Otherwise each
// held codec is mapped by its index among the subtitle streams: [subrip, mov_text] gives -map
// 0:s:1 alone, and none held gives an empty list, so no subtitle is copied.
QStringList copiedSubtitleMaps(const QString& muxer, const std::optional<QStringList>& subtitleCodecs)
{
    if (!subtitleCodecs || !keepsOnlyHeldSubtitles(muxer))
        return {"-map", "0:s?"};
    QStringList maps;
    for (qsizetype i = 0; i < subtitleCodecs->size(); ++i) {
        if (mp4HoldsSubtitle(subtitleCodecs->at(i)))
            maps << "-map" << QStringLiteral("0:s:%1").arg(i);
    }
    return maps;
}

// An empty codec list gives false.
bool subtitlesLeftOut(const QString& muxer, const QStringList& subtitleCodecs)
{
    return keepsOnlyHeldSubtitles(muxer)
        && std::any_of(subtitleCodecs.begin(), subtitleCodecs.end(),
                       [](const QString& codec) { return !mp4HoldsSubtitle(codec); });
}

QStringList segmentArgs(const QUrl& input, const QUrl& outputPattern, std::optional<double> segmentLength,
                        const std::optional<QList<double>>& splitTimes, const QString& muxer, bool audioOnly,
                        const std::optional<QString>& demuxer)
{
    // Audio-only takes the first audio stream; otherwise the first video stream (capital V leaves
    // attached pictures out) and every audio stream.
    QStringList args = inputArgs(input, demuxer);
    if (audioOnly)
        args << "-map" << "0:a:0" << "-vn";
    else
        args << "-map" << "0:V:0" << "-map" << "0:a?";
    // Each piece would carry every chapter of the whole, past its own end.
    args << "-map_chapters" << "-1";
    // -reset_timestamps 1 makes each piece start at zero.
    args << "-c" << "copy" << "-f" << "segment" << "-reset_timestamps" << "1" << "-segment_format" << muxer;
    // An empty time list counts as absent and falls back to equal lengths; given times join as,
    // e.g., 10.000,25.500.
    if (!splitTimes || splitTimes->isEmpty()) {
        args << "-segment_time" << seconds(segmentLength.value_or(60));
    } else {
        QStringList times;
        for (double time : *splitTimes)
            times << seconds(time);
        args << "-segment_times" << times.join(QLatin1Char(','));
    }
    // Faststart goes through -segment_format_options, which the segment muxer passes to each
    // piece's muxer.
    if (muxer == QLatin1String("mp4") || muxer == QLatin1String("mov") || muxer == QLatin1String("ipod"))
        args << "-segment_format_options" << "movflags=+faststart";
    args << operand(outputPattern);
    return args;
}

QStringList muteArgs(const QUrl& input, const QUrl& output, const QString& muxer,
                     const std::optional<QString>& demuxer, const std::optional<QStringList>& subtitleCodecs)
{
    QStringList args = inputArgs(input, demuxer);
    // 0:V carries no '?', so FFmpeg stops when the input has no video stream.
    args << "-map" << "0:V" << copiedSubtitleMaps(muxer, subtitleCodecs) << "-c" << "copy" << "-an";
    if (muxer == QLatin1String("mp4") || muxer == QLatin1String("mov"))
        args << "-movflags" << "+faststart";
    args << "-f" << muxer << operand(output);
    return args;
}

QStringList stripMetadataArgs(const QUrl& input, const QUrl& output, const QString& muxer, bool audioOnly,
                              const std::optional<QString>& demuxer, const std::optional<QStringList>& subtitleCodecs)
{
    QStringList args = inputArgs(input, demuxer);
    if (audioOnly)
        args << "-map" << "0:a";
    else
        args << "-map" << "0:V?" << "-map" << "0:a?" << copiedSubtitleMaps(muxer, subtitleCodecs);
    // The bitexact flags keep FFmpeg from writing its own version strings into the copy.
    args << "-map_metadata" << "-1" << "-map_chapters" << "-1" << "-c" << "copy" << "-fflags" << "+bitexact"
         << "-flags:v" << "+bitexact" << "-flags:a" << "+bitexact";
    if (muxer == QLatin1String("mp4") || muxer == QLatin1String("mov") || muxer == QLatin1String("ipod")
        || muxer == QLatin1String("3gp") || muxer == QLatin1String("3g2"))
        args << "-movflags" << "+faststart";
    args << "-f" << muxer << operand(output);
    return args;
}

QStringList rotationMetadataArgs(const QUrl& input, const QUrl& output, int degrees, const QString& muxer,
                                 const std::optional<QString>& demuxer, const std::optional<QStringList>& subtitleCodecs)
{
    // FFmpeg's display rotation turns counter-clockwise. 5.1 has no -display_rotation; its
    // "rotate" stream tag takes the same value.
    const int remainder = degrees % 360;
    // Clockwise degrees become the counter-clockwise value: 90 gives 270, 270 gives 90, -90 gives
    // 90, and 0 or 360 give 0.
    const int value = remainder > 0 ? 360 - remainder : -remainder;
    return inputArgs(input, demuxer)
        + QStringList{"-map", "0:V", "-map", "0:a?"} + copiedSubtitleMaps(muxer, subtitleCodecs)
        + QStringList{"-metadata:s:v:0", QStringLiteral("rotate=") + QString::number(value),
                      "-c", "copy", "-movflags", "+faststart", "-f", muxer, operand(output)};
}

QStringList frameGrabArgs(const QUrl& input, const QUrl& output, double time,
                          const std::optional<QString>& demuxer)
{
    // -ss before the input seeks in the input; -update 1 lets image2 write one fixed file name
    // instead of a numbered pattern.
    return QStringList{"-ss", seconds(time)} + inputArgs(input, demuxer)
        + QStringList{"-map", "0:V:0", "-frames:v", "1", "-update", "1", "-f", "image2", operand(output)};
}

QString concatList(const QList<QUrl>& files)
{
    QString text;
    for (const QUrl& file : files) {
        QString path = file.toLocalFile();
        // Inside single quotes each ' closes the quote, adds an escaped quote and reopens, so it's
        // becomes file 'it'\''s'.
        path.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        text += QStringLiteral("file '") + path + QStringLiteral("'\n");
    }
    return text;
}

} // namespace qv
