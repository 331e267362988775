/*
 * Turns the text FFmpeg prints about its first input into a MediaInfo. The main parser walks the
 * lines in order: the "Input #0" line gives the container, the "Duration:" line gives length and
 * overall bitrate, and each "Stream #" line goes to a video or audio parser or yields a codec
 * token. Only the first video stream that is no cover picture and the first audio stream are
 * parsed in detail; other audio streams are only counted. Lines after that video stream's line, up
 * to the next stream line, are searched for its rotation and alpha flag. Each pattern is a
 * function-local static, built on first use.
 */
#include "engines/media/probe/FFmpegProbeParser.h"

#include <cmath>

namespace qv {

namespace {

// Each pattern is compiled once, here, so that the threads that share it afterwards only read it.
QRegularExpression compiled(const QString& pattern)
{
    QRegularExpression re(pattern);
    re.optimize();
    return re;
}

const QRegularExpression& durationPattern()
{
    static const QRegularExpression re = compiled(QStringLiteral(R"(Duration: (\d+):(\d{2}):(\d{2}(?:\.\d+)?))"));
    return re;
}
const QRegularExpression& overallBitratePattern()
{
    static const QRegularExpression re = compiled(QStringLiteral(R"(bitrate: (\d+) kb/s)"));
    return re;
}
const QRegularExpression& frameSizePattern()
{
    // Two digits at least, so a codec tag such as 0x31637661 is no size.
    static const QRegularExpression re = compiled(QStringLiteral(R"((\d{2,5})x(\d{2,5}))"));
    return re;
}
const QRegularExpression& frameRatePattern()
{
    static const QRegularExpression re = compiled(QStringLiteral(R"(([\d.]+) fps)"));
    return re;
}
const QRegularExpression& streamBitratePattern()
{
    static const QRegularExpression re = compiled(QStringLiteral(R"((\d+) kb/s)"));
    return re;
}
const QRegularExpression& pixelFormatPattern()
{
    static const QRegularExpression re = compiled(QStringLiteral(
        R"(, ((?:yuv|yuvj|nv|p0|rgb|bgr|gray|pal|argb|rgba|bgra|abgr|gbr|ya)[a-z0-9]*))"));
    return re;
}
const QRegularExpression& sampleRatePattern()
{
    static const QRegularExpression re = compiled(QStringLiteral(R"((\d+) Hz)"));
    return re;
}
const QRegularExpression& channelLayoutPattern()
{
    // A layout such as " 5.1" gives captures "5" and "1", which parseAudio adds to 6 channels.
    static const QRegularExpression re = compiled(QStringLiteral(R"( (\d)\.(\d))"));
    return re;
}
// "1 channels (FL)": a count, where the layout has no name.
const QRegularExpression& channelCountPattern()
{
    static const QRegularExpression re = compiled(QStringLiteral(R"(, (\d+) channels\b)"));
    return re;
}
// An integer sample format, planar or not, with the bits that matter when the decoder says
// ("s32 (24 bit)" for 24-bit FLAC and ALAC). Float formats are left out on purpose.
const QRegularExpression& sampleFormatPattern()
{
    // The lookahead keeps the match to a whole comma-separated field, so "s16p" and "s32 (24 bit)"
    // match but longer words do not.
    static const QRegularExpression re = compiled(QStringLiteral(R"(, [su](8|16|24|32|64)p?(?: \((\d+) bit\))?(?=,|$))"));
    return re;
}
const QRegularExpression& rotationPattern()
{
    static const QRegularExpression re = compiled(QStringLiteral(R"(rotation of (-?\d+(?:\.\d+)?) degrees)"));
    return re;
}
const QRegularExpression& tokenSeparators()
{
    static const QRegularExpression re = compiled(QStringLiteral(R"([\s,]+)"));
    return re;
}

std::optional<int> toInt(const QString& text)
{
    // Empty if the text is not an integer or does not fit an int.
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<double> toDouble(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Text such as "inf" or "nan" parses, but an infinite or NaN value is refused here.
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<int> firstInt(const QRegularExpression& pattern, const QString& text)
{
    const auto captures = firstMatchCaptures(pattern, text);
    // Guards against a pattern with no groups, whose captures list is empty.
    return captures && !captures->isEmpty() ? toInt(captures->first()) : std::nullopt;
}

std::optional<QString> codecToken(const QString& details)
{
    // The first word of the details, split on spaces and commas: "h264 (High), yuv420p" gives
    // "h264".
    const QStringList pieces = details.split(tokenSeparators(), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? std::nullopt : std::optional<QString>(pieces.first());
}

QString detailsAfter(const QString& line, QLatin1StringView marker)
{
    // Uses the marker's last occurrence; callers pass only lines that contain it.
    return line.mid(line.lastIndexOf(marker) + marker.size());
}

VideoStreamInfo parseVideo(const QString& details)
{
    VideoStreamInfo video;
    video.codec = codecToken(details).value_or(QStringLiteral("unknown"));
    if (const auto size = firstMatchCaptures(frameSizePattern(), details)) {
        const auto width = toInt(size->at(0));
        const auto height = toInt(size->at(1));
        if (width && height) {
            video.width = *width;
            video.height = *height;
        }
    }
    if (const auto rate = firstMatchCaptures(frameRatePattern(), details))
        video.fps = toDouble(rate->first());
    video.bitrate = firstInt(streamBitratePattern(), details);
    if (const auto format = firstMatchCaptures(pixelFormatPattern(), details))
        video.pixelFormat = format->first();
    return video;
}

AudioStreamInfo parseAudio(const QString& details)
{
    AudioStreamInfo audio;
    audio.codec = codecToken(details).value_or(QStringLiteral("unknown"));
    audio.sampleRate = firstInt(sampleRatePattern(), details);
    // Named layouts are tried first; a numeric layout is read only when neither " mono" nor "
    // stereo" appears.
    if (details.contains(QLatin1StringView(" mono"))) {
        audio.channels = 1;
    } else if (details.contains(QLatin1StringView(" stereo"))) {
        audio.channels = 2;
    } else if (const auto layout = firstMatchCaptures(channelLayoutPattern(), details)) {
        const auto front = toInt(layout->at(0));
        const auto low = toInt(layout->at(1));
        if (front && low)
            audio.channels = *front + *low;
    } else if (const auto counted = firstMatchCaptures(channelCountPattern(), details)) {
        // "1 channels (FL)": a count and the speakers a channel mask names.
        audio.channels = toInt(counted->first());
    }
    audio.bitrate = firstInt(streamBitratePattern(), details);
    if (const auto format = firstMatchCaptures(sampleFormatPattern(), details))
        audio.bitDepth = toInt(format->at(1).isEmpty() ? format->at(0) : format->at(1));
    return audio;
}

// The display matrix turns counter-clockwise; we keep the clockwise angle, in 0 to 359.
std::optional<int> rotationFrom(const QString& line)
{
    if (!line.toLower().contains(QLatin1StringView("rotation of")))
        return std::nullopt;
    const auto captures = firstMatchCaptures(rotationPattern(), line);
    if (!captures)
        return std::nullopt;
    const auto value = toDouble(captures->first());
    // The bound keeps the rounded value within the range of long.
    if (!value || std::fabs(*value) > 1e9)
        return std::nullopt;
    // The sign flip gives the clockwise angle: "rotation of -90.00 degrees" gives 90, and
    // "rotation of 90" gives -90, which becomes 270.
    const long turned = std::lround(-*value) % 360;
    return int(turned < 0 ? turned + 360 : turned);
}

} // namespace

// Gives one entry per capture group, an empty string for a group that took no part, so indexes
// stay aligned with the groups. An invalid pattern or no match gives nullopt.
std::optional<QStringList> firstMatchCaptures(const QRegularExpression& pattern, const QString& text)
{
    if (!pattern.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QStringList captures;
    for (int group = 1; group <= pattern.captureCount(); ++group)
        captures.append(match.hasCaptured(group) ? match.captured(group) : QString(QLatin1StringView("")));
    return captures;
}

MediaInfo parseFFmpegProbeOutput(const QString& text)
{
    static constexpr QLatin1StringView inputPrefix("Input #0, ");
    static constexpr QLatin1StringView videoMarker(": Video: ");
    static constexpr QLatin1StringView audioMarker(": Audio: ");
    static constexpr QLatin1StringView subtitleMarker(": Subtitle: ");

    MediaInfo info;
    bool afterVideo = false;
    // Splitting on '\n' leaves any '\r', and the trimming below removes it.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(inputPrefix)) {
            const QString rest = line.mid(inputPrefix.size());
            // Keeps the text before ", from"; without it, left(-1) keeps the whole rest of the
            // line.
            info.container = rest.left(rest.indexOf(QLatin1StringView(", from")));
        } else if (line.startsWith(QLatin1StringView("Duration:"))) {
            if (const auto time = firstMatchCaptures(durationPattern(), line)) {
                const auto hours = toDouble(time->at(0));
                const auto minutes = toDouble(time->at(1));
                const auto seconds = toDouble(time->at(2));
                // "Duration: 01:02:03.50" gives 3600 + 120 + 3.5 = 3723.5 seconds. "N/A" does not
                // match, so the duration stays unset.
                if (hours && minutes && seconds)
                    info.duration = *hours * 3600 + *minutes * 60 + *seconds;
            }
            // A "bitrate: N/A" does not match and leaves the bitrate unset.
            if (const auto bitrate = firstInt(overallBitratePattern(), line))
                info.bitrate = bitrate;
        } else if (line.startsWith(QLatin1StringView("Stream #"))) {
            // A later video stream or a cover picture clears afterVideo, so side data under it is
            // not given to the first video.
            const bool firstVideo = line.contains(videoMarker) && !info.video
                && !line.contains(QLatin1StringView("attached pic"));
            afterVideo = firstVideo;
            if (firstVideo) {
                info.video = parseVideo(detailsAfter(line, videoMarker));
            } else if (line.contains(videoMarker)) {
                // A later video stream or a cover picture.
                if (line.contains(QLatin1StringView("attached pic")))
                    if (const auto codec = codecToken(detailsAfter(line, videoMarker)))
                        info.coverCodecs.append(*codec);
            } else if (line.contains(audioMarker)) {
                // Every audio stream is counted, but only the first one's details are kept.
                ++info.audioStreamCount;
                if (!info.audio)
                    info.audio = parseAudio(detailsAfter(line, audioMarker));
            } else if (line.contains(subtitleMarker)) {
                if (const auto codec = codecToken(detailsAfter(line, subtitleMarker)))
                    info.subtitleCodecs.append(*codec);
            }
        } else if (afterVideo) {
            // info.video is set here, because afterVideo is true only after the first video stream
            // was parsed.
            if (const auto rotation = rotationFrom(line))
                info.video->rotation = *rotation;
            else if (line.startsWith(QLatin1StringView("alpha_mode"))
                     && line.mid(10).trimmed() == QLatin1StringView(": 1"))
                info.video->alpha = true;
        }
    }
    return info;
}

} // namespace qv
