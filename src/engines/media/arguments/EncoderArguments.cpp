/*
 * Builds the FFmpeg arguments that pick encoders, bitrates, scaling and stream mapping for video
 * and audio results. Options override settings field by field in effectiveVideoSettings, and
 * videoConvertArgs uses the result. videoConvertArgs either copies the streams or re-encodes them,
 * using videoCodecArgs (with videoBitrate for H.264), scaleFilter and audioArgsForVideo. WebP and
 * GIF targets skip all of that and take a fixed filter with withAlphaDecoder. audioTargetArgs
 * gives only the codec part for an audio target. Small preset tables turn each QualityPreset into
 * a factor, CRF or quality value.
 */
#include "engines/media/arguments/EncoderArguments.h"

#include "platform/processes/FFmpegInvocation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qv {

namespace {

// Bits per pixel per frame used by videoBitrate. The return after the switch gives the medium
// value for any preset outside the three cases, as the tables below also do.
double bitrateFactor(QualityPreset preset)
{
    switch (preset) {
    case QualityPreset::small: return 0.05;
    case QualityPreset::medium: return 0.08;
    case QualityPreset::high: return 0.12;
    }
    return 0.08;
}

// Constant-rate factor for libx265, where a lower number means higher quality.
int hevcCRF(QualityPreset preset)
{
    switch (preset) {
    case QualityPreset::small: return 30;
    case QualityPreset::medium: return 27;
    case QualityPreset::high: return 24;
    }
    return 27;
}

// The mpeg4 encoder's -q:v scale, where 2 is the best of the three and 7 the smallest.
int mpeg4Quality(QualityPreset preset)
{
    switch (preset) {
    case QualityPreset::small: return 7;
    case QualityPreset::medium: return 4;
    case QualityPreset::high: return 2;
    }
    return 4;
}

// VP9 CRF, paired with "-b:v 0" in videoCodecArgs so quality alone governs the size.
int vp9CRF(QualityPreset preset)
{
    switch (preset) {
    case QualityPreset::small: return 38;
    case QualityPreset::medium: return 32;
    case QualityPreset::high: return 26;
    }
    return 32;
}

QString kilobits(int value)
{
    return QString::number(value) + QLatin1Char('k');
}

QString operand(const QUrl& url)
{
    return ffmpegFileOperand(url.toLocalFile());
}

// More than 16 bits per sample; the codec name still counts for PCM sources whose depth the
// probe did not report.
bool isDeepAudio(const std::optional<MediaInfo>& info)
{
    // With no probe or no audio stream the answer is false, so the output stays 16-bit. A reported
    // depth wins over the codec name. Without a depth, a name such as "pcm_s24le" counts as deep.
    if (!info || !info->audio)
        return false;
    if (info->audio->bitDepth)
        return *info->audio->bitDepth > 16;
    const QString& codec = info->audio->codec;
    return codec.contains(QLatin1String("24")) || codec.contains(QLatin1String("32"));
}

} // namespace

// A resolution under 1, such as 0, leaves maxResolution empty, which means no limit. Hardware
// encoding comes only from the settings.
VideoSettings effectiveVideoSettings(const SettingsSnapshot& settings, const OperationOptions& options)
{
    VideoSettings result;
    result.codec = options.videoCodec.value_or(settings.videoCodec);
    result.preset = options.videoPreset.value_or(settings.videoPreset);
    const int resolution = options.maxResolution.value_or(settings.videoMaxResolution);
    if (resolution >= 1)
        result.maxResolution = resolution;
    result.audioBitrate = options.audioBitrate.value_or(settings.videoAudioBitrate);
    result.hardwareEncoding = settings.hardwareEncoding;
    return result;
}

// Returns kilobits per second. A 90 or 270 rotation swaps the sides so the displayed shorter side
// is limited. Example: 1920x1080 with max 720 becomes 1280x720. At 60 fps the rate counts as
// 30+(60-30)/2 = 45, so medium gives 45*1280*720*0.08/1000 = 3317.
int videoBitrate(const MediaInfo& info, QualityPreset preset, std::optional<int> maxResolution,
                 std::optional<double> factor)
{
    if (!info.video)
        return 4000;
    const VideoStreamInfo& video = *info.video;
    double width = video.width;
    double height = video.height;
    if (std::abs(video.rotation) % 180 == 90)
        std::swap(width, height);
    const double shorter = std::min(width, height);
    if (maxResolution && *maxResolution < shorter) {
        width = std::trunc(width * *maxResolution / shorter);
        height = std::trunc(height * *maxResolution / shorter);
    }
    double rate = 30;
    if (video.fps) {
        const double fps = *video.fps;
        if (fps <= 30)
            rate = fps;
        else if (fps <= 120)
            rate = 30 + (fps - 30) / 2;
        else
            rate = 75;
    }
    // An explicit factor replaces the preset's.
    const double used = factor.value_or(bitrateFactor(preset));
    const int computed = std::max(300, static_cast<int>(std::trunc(rate * width * height * used / 1000)));
    // The stream's bitrate is preferred and the file's is the fallback. Without either, the
    // computed value stands, never below 300.
    const std::optional<int> source = video.bitrate ? video.bitrate : info.bitrate;
    if (!source || *source < 1)
        return computed;
    // Caps the result at 1.5 times the source but never below 800. Example: a 2000 source caps
    // 3317 at 3000, and a 400 source caps at 800.
    const int cap = static_cast<int>(std::trunc(1.5 * *source));
    return std::max(300, std::min(computed, std::max(cap, 800)));
}

// A given bitrate replaces CRF. The hvc1 tag is written for the HEVC result in every case.
QStringList hevcEncoderArgs(const MediaInfo& info, QualityPreset preset, std::optional<int> kilobitsPerSecond)
{
    QStringList args{"-c:v", "libx265", "-preset", "fast"};
    if (kilobitsPerSecond)
        args << "-b:v" << kilobits(*kilobitsPerSecond);
    else
        args << "-crf" << QString::number(hevcCRF(preset));
    args << "-x265-params" << "log-level=error" << "-tag:v" << "hvc1";
    // Any pixel format naming "10", such as yuv420p10le, keeps 10-bit output with the main10
    // profile.
    const bool tenBit = info.video && info.video->pixelFormat
                     && info.video->pixelFormat->contains(QLatin1String("10"));
    if (tenBit)
        args << "-pix_fmt" << "yuv420p10le" << "-profile:v" << "main10";
    else
        args << "-pix_fmt" << "yuv420p";
    return args;
}

QStringList h264EncoderArgs(int kilobitsPerSecond)
{
    return {"-c:v", "libx264", "-preset", "fast", "-b:v", kilobits(kilobitsPerSecond),
            "-profile:v", "high", "-tag:v", "avc1", "-pix_fmt", "yuv420p"};
}

// mp4, mov and mkv follow the codec choice. The hevc target is always HEVC at CRF. GIF and WebP
// get nothing here because videoConvertArgs builds them itself.
QStringList videoCodecArgs(VideoTarget target, const MediaInfo& info, VideoCodecChoice codec,
                           QualityPreset preset, std::optional<int> maxResolution, bool hardware)
{
    // The hardware flag is accepted but never read.
    Q_UNUSED(hardware) // there is no hardware encoder to choose
    switch (target) {
    case VideoTarget::mp4:
    case VideoTarget::mov:
    case VideoTarget::mkv:
        if (codec == VideoCodecChoice::hevc)
            return hevcEncoderArgs(info, preset);
        return h264EncoderArgs(videoBitrate(info, preset, maxResolution));
    case VideoTarget::hevc: return hevcEncoderArgs(info, preset);
    case VideoTarget::prores:
        return {"-c:v", "prores_ks", "-profile:v", "standard", "-pix_fmt", "yuv422p10le"};
    case VideoTarget::avi:
        return {"-c:v", "mpeg4", "-vtag", "xvid", "-q:v", QString::number(mpeg4Quality(preset)),
                "-pix_fmt", "yuv420p"};
    case VideoTarget::webm:
        return {"-c:v", "libvpx-vp9", "-crf", QString::number(vp9CRF(preset)), "-b:v", "0",
                "-row-mt", "1", "-deadline", "good", "-cpu-used", "3", "-pix_fmt", "yuv420p"};
    case VideoTarget::gif:
    case VideoTarget::webp: return {};
    }
    return {};
}

// Each side is rounded down to even but kept at least smallestSide. Example: 1921x1081 becomes
// 1920x1080. With a limit, only the shorter side is capped and -2 gives the other an even,
// proportional size. Example: 1920x1080 with limit 720 becomes 1280x720.
QString scaleFilter(std::optional<int> maxResolution, int smallestSide)
{
    const QString m = QString::number(smallestSide);
    const QString width = QStringLiteral("max(") + m + QStringLiteral(",trunc(iw/2)*2)");
    const QString height = QStringLiteral("max(") + m + QStringLiteral(",trunc(ih/2)*2)");
    if (!maxResolution)
        return QStringLiteral("scale='") + width + QStringLiteral("':'") + height + QLatin1Char('\'');
    const QString n = QString::number(*maxResolution);
    return QStringLiteral("scale='if(gte(iw,ih),-2,min(") + n + QLatin1Char(',') + width
         + QStringLiteral("))':'if(gte(iw,ih),min(") + n + QLatin1Char(',') + height + QStringLiteral("),-2)'");
}

// Audio is copied when the target's container holds the source codec, otherwise it is re-encoded.
// A file with no audio gets "-an".
QStringList audioArgsForVideo(VideoTarget target, const MediaInfo& info, int audioBitrate)
{
    if (!info.audio)
        return {"-an"};
    const QString& codec = info.audio->codec;
    const QStringList aac{"-c:a", "aac", "-b:a", kilobits(audioBitrate)};
    switch (target) {
    case VideoTarget::mp4:
    case VideoTarget::mov:
    case VideoTarget::hevc:
        return codec == QLatin1String("aac") ? QStringList{"-c:a", "copy"} : aac;
    case VideoTarget::mkv:
        return mkvAudioCodecs().contains(codec) ? QStringList{"-c:a", "copy"} : aac;
    case VideoTarget::webm:
        if (codec == QLatin1String("opus") || codec == QLatin1String("vorbis"))
            return {"-c:a", "copy"};
        return {"-c:a", "libopus", "-b:a", "128k"};
    case VideoTarget::avi:
        if (codec == QLatin1String("mp3"))
            return {"-c:a", "copy"};
        return {"-c:a", "libmp3lame", "-b:a", "192k"};
    case VideoTarget::gif:
    case VideoTarget::webp: return {"-an"};
    case VideoTarget::prores: return {"-c:a", "pcm_s16le"};
    }
    return {"-an"};
}

QStringList withAlphaDecoder(QStringList arguments, const MediaInfo& info)
{
    if (!info.video || !info.video->alpha)
        return arguments;
    // Only VP8 and VP9 with alpha get the libvpx decoders. Any other alpha video is left
    // unchanged.
    const QString decoder = info.video->codec == QLatin1String("vp9") ? QStringLiteral("libvpx-vp9")
                          : info.video->codec == QLatin1String("vp8") ? QStringLiteral("libvpx")
                                                                      : QString();
    // Both inserts go at the same index, so the result reads "-c:v decoder -i". That makes the
    // choice an input decoder rather than an encoder.
    const qsizetype at = arguments.indexOf(QStringLiteral("-i"));
    if (!decoder.isEmpty() && at >= 0) {
        arguments.insert(at, decoder);
        arguments.insert(at, QStringLiteral("-c:v"));
    }
    return arguments;
}

QStringList videoConvertArgs(const QUrl& input, const QUrl& output, VideoTarget target,
                             const MediaInfo& info, const VideoSettings& settings, bool allowCopy)
{
    // Both animated targets use 15 fps, a width of at most 640 and no audio.
    const QString scaling = QStringLiteral("fps=15,scale='min(640,iw)':-1:flags=lanczos");
    if (target == VideoTarget::webp)
        return withAlphaDecoder(ffmpegInputArgs(input.toLocalFile(), info.demuxer), info)
            + QStringList{"-vf", scaling, "-an", "-c:v", "libwebp_anim", "-quality", "75",
                          "-loop", "0", "-f", "webp", operand(output)};
    if (target == VideoTarget::gif) {
        // The graph splits the frames, builds a palette from their differences, then applies it
        // with Bayer dithering in one pass.
        const QString graph = QStringLiteral(
            "fps=15,scale='min(640,iw)':-1:flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];"
            "[b][p]paletteuse=dither=bayer:bayer_scale=5");
        return withAlphaDecoder(ffmpegInputArgs(input.toLocalFile(), info.demuxer), info)
            + QStringList{"-filter_complex", graph, "-loop", "0", "-f", "gif", operand(output)};
    }

    QStringList args = ffmpegInputArgs(input.toLocalFile(), info.demuxer);
    // "V" maps the first video stream that is not an attached picture.
    args << "-map" << "0:V:0";
    if (const std::optional<QString> mapping = videoTargetAudioMapping(target))
        args << "-map" << *mapping;
    args << subtitleArgs(info, target);
    // Copying requires no resolution limit, because scaling needs a re-encode.
    const bool copy = allowCopy && !settings.maxResolution && canCopyStreams(info, target);
    if (copy) {
        args << "-c:v" << "copy" << "-c:a" << "copy";
        const bool mp4Family = target == VideoTarget::mp4 || target == VideoTarget::mov
                            || target == VideoTarget::hevc;
        // A copied HEVC stream in the MP4 family gets the hvc1 tag, as re-encoded HEVC does.
        if (mp4Family && info.video && info.video->codec == QLatin1String("hevc"))
            args << "-tag:v" << "hvc1";
    } else {
        args << videoCodecArgs(target, info, settings.codec, settings.preset, settings.maxResolution,
                               settings.hardwareEncoding);
        // HEVC output must not fall below hevcSmallestSide, while H.264 and the other codecs only
        // need even sides of at least 2.
        const bool hevc = target == VideoTarget::hevc
                       || (settings.codec == VideoCodecChoice::hevc
                           && (target == VideoTarget::mp4 || target == VideoTarget::mov || target == VideoTarget::mkv));
        args << "-vf" << scaleFilter(settings.maxResolution, hevc ? hevcSmallestSide : 2);
        args << audioArgsForVideo(target, info, settings.audioBitrate);
    }
    // Whether faststart is added depends on videoTargetAddsFaststart for the target.
    if (videoTargetAddsFaststart(target))
        args << "-movflags" << "+faststart";
    args << "-f" << videoTargetMuxer(target) << operand(output);
    return args;
}

QStringList audioTargetArgs(AudioTarget target, const std::optional<MediaInfo>& info,
                            const SettingsSnapshot& settings, const OperationOptions& options)
{
    // An option bitrate overrides both the MP3 and AAC settings.
    const int mp3Bitrate = options.audioBitrate.value_or(settings.mp3Bitrate);
    const int aacBitrate = options.audioBitrate.value_or(settings.aacBitrate);
    switch (target) {
    case AudioTarget::mp3: return {"-c:a", "libmp3lame", "-b:a", kilobits(mp3Bitrate)};
    case AudioTarget::m4a: return {"-c:a", "aac", "-b:a", kilobits(aacBitrate)};
    case AudioTarget::alac: return {"-c:a", "alac"};
    // WAV and AIFF move to 24-bit only for deep sources, little-endian for WAV and big-endian for
    // AIFF.
    case AudioTarget::wav: return {"-c:a", isDeepAudio(info) ? "pcm_s24le" : "pcm_s16le"};
    case AudioTarget::aiff: return {"-c:a", isDeepAudio(info) ? "pcm_s24be" : "pcm_s16be"};
    case AudioTarget::flac: return {"-c:a", "flac"};
    case AudioTarget::ogg: return {"-c:a", "libvorbis", "-q:a", "5"};
    case AudioTarget::opus: {
        // Opus takes two thirds of the AAC bitrate, using integer division, capped at 256.
        // Example: 192 gives 128, 256 gives 170, and 95 or less gives 64.
        const int opus = aacBitrate > 95 ? std::min(aacBitrate / 3 * 2, 256) : 64;
        return {"-c:a", "libopus", "-b:a", kilobits(opus)};
    }
    case AudioTarget::caf: return {"-c:a", "pcm_s16le"};
    // The m4r target ignores both bitrate settings.
    case AudioTarget::m4r: return {"-c:a", "aac", "-b:a", "256k"};
    }
    return {};
}

} // namespace qv
