/*
 * Pins down, through exact expected lists, the ffmpeg argument lists that the encoder helpers
 * build for video and audio conversion. The small helpers build MediaInfo values, and each test
 * checks one stage of the pipeline. Settings and options first merge into VideoSettings. A bitrate
 * and the per-codec arguments follow, then the scale filter and the audio choice. The last stage
 * is the full videoConvertArgs command line, which decides between stream copy and re-encoding.
 * The audio tests then cover the audio-only targets and how each one picks its bitrate or sample
 * format.
 */
#include "engines/media/arguments/EncoderArguments.h"
#include "platform/processes/FFmpegDemuxers.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Builds a clip whose video stream is always yuv420p; an audio stream is added only when a codec
// is given, so passing std::nullopt yields the silent source that the "-an" rows of AudioForVideo
// rely on.
MediaInfo clip(const QString& video, int width, int height, std::optional<double> fps = 30,
               const std::optional<QString>& audio = QStringLiteral("aac"))
{
    MediaInfo info;
    info.video = VideoStreamInfo{};
    info.video->codec = video;
    info.video->width = width;
    info.video->height = height;
    info.video->fps = fps;
    info.video->pixelFormat = QStringLiteral("yuv420p");
    if (audio) {
        info.audio = AudioStreamInfo{};
        info.audio->codec = *audio;
    }
    return info;
}

// Builds an audio-only source with no video stream; bitDepth stays unset by default, so rows can
// check depth that is inferred from the codec name alone.
MediaInfo sound(const QString& codec, std::optional<int> bitDepth = std::nullopt)
{
    MediaInfo info;
    info.audio = AudioStreamInfo{};
    info.audio->codec = codec;
    info.audio->bitDepth = bitDepth;
    return info;
}

// The space in the path shows that the expected lists carry "file:/in/a b.mov" as one unquoted
// element, with no shell quoting.
const QUrl in = QUrl::fromLocalFile("/in/a b.mov");
const QUrl out = QUrl::fromLocalFile("/out/a b.mp4");

} // namespace

TEST(EncoderArguments, EffectiveVideoSettings)
{
    SettingsSnapshot settings;
    settings.videoCodec = VideoCodecChoice::hevc;
    settings.videoPreset = QualityPreset::small;
    settings.videoMaxResolution = 720;
    settings.videoAudioBitrate = 128;
    settings.hardwareEncoding = true;

    // Empty options leave every field taken from the settings snapshot, including the hardware
    // flag.
    VideoSettings fromSettings = effectiveVideoSettings(settings, {});
    EXPECT_EQ(fromSettings, (VideoSettings{VideoCodecChoice::hevc, QualityPreset::small, 720, 128, true}));

    OperationOptions options;
    options.videoCodec = VideoCodecChoice::h264;
    options.videoPreset = QualityPreset::high;
    options.maxResolution = 480;
    options.audioBitrate = 256;
    EXPECT_EQ(effectiveVideoSettings(settings, options),
              (VideoSettings{VideoCodecChoice::h264, QualityPreset::high, 480, 256, true}));

    // A zero in the options does not fall back to the settings' 720; it yields no limit at all.
    options.maxResolution = 0;
    EXPECT_EQ(effectiveVideoSettings(settings, options).maxResolution, std::nullopt);
    settings.videoMaxResolution = 0;
    EXPECT_EQ(effectiveVideoSettings(settings, {}).maxResolution, std::nullopt);
    // A negative maximum is treated like zero, as no limit.
    settings.videoMaxResolution = -5;
    EXPECT_EQ(effectiveVideoSettings(settings, {}).maxResolution, std::nullopt);
}

TEST(EncoderArguments, VideoBitrate)
{
    MediaInfo hd = clip("h264", 1920, 1080, 30);
    // With no video stream there is nothing to scale by, so the medium preset falls back to a flat
    // 4000.
    EXPECT_EQ(videoBitrate(MediaInfo{}, QualityPreset::medium, std::nullopt), 4000);
    EXPECT_EQ(videoBitrate(hd, QualityPreset::medium, std::nullopt), 4976);
    // Small gives 0.625 times the medium rate of 4976 (3110) and high gives 1.5 times it (7464).
    EXPECT_EQ(videoBitrate(hd, QualityPreset::small, std::nullopt), 3110);
    EXPECT_EQ(videoBitrate(hd, QualityPreset::high, std::nullopt), 7464);
    // The extra fourth argument of 0.1 raises the medium rate from 4976 to 6220, a factor of 1.25.
    EXPECT_EQ(videoBitrate(hd, QualityPreset::medium, std::nullopt, 0.1), 6220);
    // 1080 shorter side limited to 720: 1280 x 720.
    EXPECT_EQ(videoBitrate(hd, QualityPreset::medium, 720), 2211);
    // A limit of 2000 is above the source's shorter side of 1080, so nothing is scaled and the
    // rate stays 4976.
    EXPECT_EQ(videoBitrate(hd, QualityPreset::medium, 2000), 4976);

    // Frame rate: unknown counts as 30, above 30 half counts, above 120 stays at 75.
    EXPECT_EQ(videoBitrate(clip("h264", 1920, 1080, std::nullopt), QualityPreset::medium, std::nullopt), 4976);
    // At 24 fps the rate scales by 24/30: 4976 × 0.8 ≈ 3981.
    EXPECT_EQ(videoBitrate(clip("h264", 1920, 1080, 24), QualityPreset::medium, std::nullopt), 3981);
    // At 60 fps the 30 frames above 30 count half, so 45 effective fps, and 4976 × 45/30 = 7464.
    EXPECT_EQ(videoBitrate(clip("h264", 1920, 1080, 60), QualityPreset::medium, std::nullopt), 7464);
    // At 240 fps the effective rate is capped at 75, so 4976 × 2.5 ≈ 12441.
    EXPECT_EQ(videoBitrate(clip("h264", 1920, 1080, 240), QualityPreset::medium, std::nullopt), 12441);

    // At least 300.
    EXPECT_EQ(videoBitrate(clip("h264", 64, 48), QualityPreset::small, std::nullopt), 300);

    // The source's bitrate caps at 1.5 times, never below 800.
    hd.video->bitrate = 2000;
    // A stream bitrate of 2000 caps the result at 1.5 × 2000 = 3000, below the computed 4976.
    EXPECT_EQ(videoBitrate(hd, QualityPreset::medium, std::nullopt), 3000);
    hd.video->bitrate = 400;
    // 1.5 × 400 is only 600, so the cap is raised to its floor of 800.
    EXPECT_EQ(videoBitrate(hd, QualityPreset::medium, std::nullopt), 800);
    hd.video->bitrate = std::nullopt;
    // Without a stream bitrate, the container's overall bitrate is used for the cap instead.
    hd.bitrate = 2000;
    EXPECT_EQ(videoBitrate(hd, QualityPreset::medium, std::nullopt), 3000);
    // A container bitrate of zero counts as unknown, so no cap applies and the rate is 4976 again.
    hd.bitrate = 0;
    EXPECT_EQ(videoBitrate(hd, QualityPreset::medium, std::nullopt), 4976);
    MediaInfo tiny = clip("h264", 64, 48);
    tiny.bitrate = 50;
    // The 800 floor only limits the cap; it never lifts a computed rate, so the tiny clip keeps
    // the minimum of 300.
    EXPECT_EQ(videoBitrate(tiny, QualityPreset::small, std::nullopt), 300);
}

TEST(EncoderArguments, VideoCodecArguments)
{
    const MediaInfo hd = clip("h264", 1920, 1080);
    // The loop shows that neither the container (mp4, mov, mkv) nor the hardware flag changes the
    // H.264 arguments, which always use a bitrate rather than a quality number.
    const QStringList h264{"-c:v", "libx264", "-preset", "fast", "-b:v", "4976k", "-profile:v", "high",
                           "-tag:v", "avc1", "-pix_fmt", "yuv420p"};
    for (VideoTarget target : {VideoTarget::mp4, VideoTarget::mov, VideoTarget::mkv})
        for (bool hardware : {false, true})
            EXPECT_EQ(videoCodecArgs(target, hd, VideoCodecChoice::h264, QualityPreset::medium, std::nullopt,
                                     hardware),
                      h264);
    // Element 5 is the "-b:v" value; a 720 limit lowers it to the same 2211k that videoBitrate
    // gives for 1280 × 720.
    EXPECT_EQ(videoCodecArgs(VideoTarget::mp4, hd, VideoCodecChoice::h264, QualityPreset::medium, 720, true)[5],
              "2211k");

    // HEVC in these containers uses constant quality, crf 27 for medium, and ignores the hardware
    // flag.
    const QStringList hevcMedium{"-c:v", "libx265", "-preset", "fast", "-crf", "27", "-x265-params",
                                 "log-level=error", "-tag:v", "hvc1", "-pix_fmt", "yuv420p"};
    for (VideoTarget target : {VideoTarget::mp4, VideoTarget::mov, VideoTarget::mkv})
        EXPECT_EQ(videoCodecArgs(target, hd, VideoCodecChoice::hevc, QualityPreset::medium, std::nullopt, true),
                  hevcMedium);
    // The hevc target forces libx265 even when the chosen codec is H.264; small gives crf 30 and
    // high gives crf 24.
    EXPECT_EQ(videoCodecArgs(VideoTarget::hevc, hd, VideoCodecChoice::h264, QualityPreset::medium, std::nullopt, false),
              hevcMedium);
    EXPECT_EQ(videoCodecArgs(VideoTarget::hevc, hd, VideoCodecChoice::h264, QualityPreset::small, std::nullopt, false)[5],
              "30");
    EXPECT_EQ(videoCodecArgs(VideoTarget::hevc, hd, VideoCodecChoice::h264, QualityPreset::high, std::nullopt, false)[5],
              "24");

    MediaInfo tenBit = clip("hevc", 1920, 1080);
    tenBit.video->pixelFormat = QStringLiteral("yuv420p10le");
    // A 10-bit source keeps its yuv420p10le pixel format and adds the main10 profile at the end.
    EXPECT_EQ(hevcEncoderArgs(tenBit, QualityPreset::high),
              (QStringList{"-c:v", "libx265", "-preset", "fast", "-crf", "24", "-x265-params", "log-level=error",
                           "-tag:v", "hvc1", "-pix_fmt", "yuv420p10le", "-profile:v", "main10"}));

    // When a bitrate is passed, "-b:v 2500k" takes the place of the crf pair at the same position,
    // regardless of the preset.
    EXPECT_EQ(hevcEncoderArgs(tenBit, QualityPreset::small, 2500),
              (QStringList{"-c:v", "libx265", "-preset", "fast", "-b:v", "2500k", "-x265-params", "log-level=error",
                           "-tag:v", "hvc1", "-pix_fmt", "yuv420p10le", "-profile:v", "main10"}));

    // ProRes gives one fixed list in 4:2:2 10-bit, whatever the preset, codec choice or hardware
    // flag.
    EXPECT_EQ(videoCodecArgs(VideoTarget::prores, hd, VideoCodecChoice::hevc, QualityPreset::small, std::nullopt, true),
              (QStringList{"-c:v", "prores_ks", "-profile:v", "standard", "-pix_fmt", "yuv422p10le"}));
    // AVI uses mpeg4 with an xvid tag and a fixed quantiser: 7 for small and 2 for high.
    EXPECT_EQ(videoCodecArgs(VideoTarget::avi, hd, VideoCodecChoice::h264, QualityPreset::small, std::nullopt, true),
              (QStringList{"-c:v", "mpeg4", "-vtag", "xvid", "-q:v", "7", "-pix_fmt", "yuv420p"}));
    EXPECT_EQ(videoCodecArgs(VideoTarget::avi, hd, VideoCodecChoice::h264, QualityPreset::high, std::nullopt, true)[5],
              "2");
    // WebM uses VP9 in constant-quality mode, with "-b:v 0"; crf is 32 for medium, 38 for small
    // and 26 for high.
    EXPECT_EQ(videoCodecArgs(VideoTarget::webm, hd, VideoCodecChoice::h264, QualityPreset::medium, std::nullopt, true),
              (QStringList{"-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-row-mt", "1", "-deadline", "good",
                           "-cpu-used", "3", "-pix_fmt", "yuv420p"}));
    EXPECT_EQ(videoCodecArgs(VideoTarget::webm, hd, VideoCodecChoice::h264, QualityPreset::small, std::nullopt, true)[3],
              "38");
    EXPECT_EQ(videoCodecArgs(VideoTarget::webm, hd, VideoCodecChoice::h264, QualityPreset::high, std::nullopt, true)[3],
              "26");
    // GIF and animated WebP get no codec arguments here; their command lines come from the
    // filter-based path checked in AnimatedImageCommandLines.
    EXPECT_TRUE(videoCodecArgs(VideoTarget::gif, hd, VideoCodecChoice::h264, QualityPreset::high, std::nullopt, true).isEmpty());
    EXPECT_TRUE(videoCodecArgs(VideoTarget::webp, hd, VideoCodecChoice::h264, QualityPreset::high, std::nullopt, true).isEmpty());
}

TEST(EncoderArguments, ScaleFilter)
{
    // Each side is rounded down to an even number and never drops below 2.
    EXPECT_EQ(scaleFilter(std::nullopt), "scale='max(2,trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)'");
    // With hevcSmallestSide the lower bound becomes 16 instead of 2.
    EXPECT_EQ(scaleFilter(std::nullopt, hevcSmallestSide), "scale='max(16,trunc(iw/2)*2)':'max(16,trunc(ih/2)*2)'");
    // With a limit, the shorter side is held to 720 and the longer side is "-2", which keeps the
    // aspect ratio and an even size. For landscape (iw ≥ ih) that is the height; for portrait it
    // is the width.
    EXPECT_EQ(scaleFilter(720),
              "scale='if(gte(iw,ih),-2,min(720,max(2,trunc(iw/2)*2)))':'if(gte(iw,ih),min(720,max(2,trunc(ih/2)*2)),-2)'");
}

TEST(EncoderArguments, AudioForVideo)
{
    struct Row {
        VideoTarget target;
        std::optional<QString> codec;
        QStringList args;
    };
    const QStringList copy{"-c:a", "copy"};
    const QStringList aac{"-c:a", "aac", "-b:a", "160k"};
    // Audio is copied when the container accepts the source codec and re-encoded otherwise.
    // Matroska takes flac and pcm_s24le but not big-endian pcm_s16be. GIF and WebP always drop
    // audio, and ProRes always converts to 16-bit PCM.
    const QList<Row> rows{
        {VideoTarget::mp4, std::nullopt, {"-an"}},
        {VideoTarget::prores, std::nullopt, {"-an"}},
        {VideoTarget::mp4, "aac", copy},
        {VideoTarget::mov, "aac", copy},
        {VideoTarget::hevc, "aac", copy},
        {VideoTarget::mp4, "mp3", aac},
        {VideoTarget::hevc, "pcm_s16le", aac},
        {VideoTarget::mkv, "flac", copy},
        {VideoTarget::mkv, "pcm_s24le", copy},
        {VideoTarget::mkv, "pcm_s16be", aac},
        {VideoTarget::webm, "opus", copy},
        {VideoTarget::webm, "vorbis", copy},
        {VideoTarget::webm, "aac", {"-c:a", "libopus", "-b:a", "128k"}},
        {VideoTarget::avi, "mp3", copy},
        {VideoTarget::avi, "aac", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {VideoTarget::gif, "aac", {"-an"}},
        {VideoTarget::webp, "aac", {"-an"}},
        {VideoTarget::prores, "aac", {"-c:a", "pcm_s16le"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(videoTargetLabel(row.target).toStdString() + " " + row.codec.value_or("none").toStdString());
        // The 160 kbps request only reaches the aac rows; the WebM (128k) and AVI (192k) fallbacks
        // use their own fixed rates.
        EXPECT_EQ(audioArgsForVideo(row.target, clip("h264", 64, 48, 30, row.codec), 160), row.args);
    }
}

TEST(EncoderArguments, AnimatedImageCommandLines)
{
    const MediaInfo info = clip("h264", 1920, 1080);
    const QUrl gif = QUrl::fromLocalFile("/out/a.gif");
    // GIF runs at 15 fps and at most 640 px wide. It splits the stream to build a palette from
    // frame differences, then applies that palette with bayer dithering and loops forever.
    EXPECT_EQ(videoConvertArgs(in, gif, VideoTarget::gif, info, {}, true),
              (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-i", "file:/in/a b.mov", "-filter_complex",
                           "fps=15,scale='min(640,iw)':-1:flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];"
                           "[b][p]paletteuse=dither=bayer:bayer_scale=5",
                           "-loop", "0", "-f", "gif", "file:/out/a.gif"}));
    const QUrl webp = QUrl::fromLocalFile("/out/a.webp");
    // Animated WebP uses the same frame rate and size filter without a palette, drops audio and
    // encodes at quality 75.
    EXPECT_EQ(videoConvertArgs(in, webp, VideoTarget::webp, info, {}, true),
              (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-i", "file:/in/a b.mov", "-vf", "fps=15,scale='min(640,iw)':-1:flags=lanczos", "-an",
                           "-c:v", "libwebp_anim", "-quality", "75", "-loop", "0", "-f", "webp",
                           "file:/out/a.webp"}));
}

TEST(EncoderArguments, VideoConvertCopiesWhenItCan)
{
    MediaInfo info = clip("hevc", 1920, 1080);
    info.subtitleCodecs = {"subrip"};
    // HEVC video and aac audio are copied into MP4 with the hvc1 tag, while subrip subtitles are
    // converted to mov_text.
    EXPECT_EQ(videoConvertArgs(in, out, VideoTarget::mp4, info, {}, true),
              (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-i", "file:/in/a b.mov", "-map", "0:V:0", "-map", "0:a?", "-map", "0:s?", "-c:s",
                           "mov_text", "-c:v", "copy", "-c:a", "copy", "-tag:v", "hvc1", "-movflags", "+faststart",
                           "-f", "mp4", "file:/out/a b.mp4"}));
    // The container comes from the target, not from the file extension: the .mp4 path still gets
    // "-f matroska". Matroska copies subtitles as they are and gets no faststart.
    EXPECT_EQ(videoConvertArgs(in, out, VideoTarget::mkv, info, {}, true),
              (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-i", "file:/in/a b.mov", "-map", "0:V:0", "-map", "0:a?", "-map", "0:s?", "-c:s",
                           "copy", "-c:v", "copy", "-c:a", "copy", "-f", "matroska", "file:/out/a b.mp4"}));
    const MediaInfo h264 = clip("h264", 1920, 1080);
    // With no subtitle codecs listed, no subtitle map is emitted at all.
    EXPECT_EQ(videoConvertArgs(in, out, VideoTarget::mov, h264, {}, true),
              (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-i", "file:/in/a b.mov", "-map", "0:V:0", "-map", "0:a?", "-c:v", "copy", "-c:a",
                           "copy", "-movflags", "+faststart", "-f", "mov", "file:/out/a b.mp4"}));
}

TEST(EncoderArguments, VideoConvertEncodesOtherwise)
{
    const MediaInfo info = clip("h264", 1920, 1080, 30, QStringLiteral("mp3"));
    VideoSettings settings;
    // The audio bitrate in the settings is used only when the mp3 audio must be re-encoded to aac
    // for MP4.
    settings.audioBitrate = 128;
    // Copy not allowed by the caller.
    EXPECT_EQ(videoConvertArgs(in, out, VideoTarget::mp4, info, settings, false),
              (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-i", "file:/in/a b.mov", "-map", "0:V:0", "-map", "0:a?", "-c:v", "libx264", "-preset",
                           "fast", "-b:v", "4976k", "-profile:v", "high", "-tag:v", "avc1", "-pix_fmt", "yuv420p",
                           "-vf", "scale='max(2,trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)'", "-c:a", "aac", "-b:a", "128k", "-movflags",
                           "+faststart", "-f", "mp4", "file:/out/a b.mp4"}));
    // A maximum resolution always encodes.
    settings.maxResolution = 720;
    // A maximum resolution forces the video to be re-encoded, yet the mp3 audio can still be
    // copied into Matroska.
    const QStringList scaled = videoConvertArgs(in, out, VideoTarget::mkv, info, settings, true);
    EXPECT_EQ(scaled.mid(scaled.indexOf("-c:v"), 2), (QStringList{"-c:v", "libx264"}));
    EXPECT_EQ(scaled.mid(scaled.indexOf("-c:a"), 2), (QStringList{"-c:a", "copy"}));
    EXPECT_EQ(scaled.mid(scaled.indexOf("-vf"), 2), (QStringList{"-vf", scaleFilter(720)}));
    // The bitrate matches videoBitrate at a 720 limit: 2211k.
    EXPECT_EQ(scaled.mid(scaled.indexOf("-b:v"), 2), (QStringList{"-b:v", "2211k"}));

    // WebM of the first sound stream only, never faststart.
    settings = {};
    // With default settings, WebM maps only the first audio stream, encodes it to Opus at 128k and
    // adds no faststart.
    EXPECT_EQ(videoConvertArgs(in, out, VideoTarget::webm, info, settings, true),
              (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-i", "file:/in/a b.mov", "-map", "0:V:0", "-map", "0:a:0?", "-c:v", "libvpx-vp9",
                           "-crf", "32", "-b:v", "0", "-row-mt", "1", "-deadline", "good", "-cpu-used", "3",
                           "-pix_fmt", "yuv420p", "-vf", "scale='max(2,trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)'", "-c:a", "libopus",
                           "-b:a", "128k", "-f", "webm", "file:/out/a b.mp4"}));
    // ProRes is never copied, even from ProRes.
    const MediaInfo prores = clip("prores", 1920, 1080, 30, QStringLiteral("pcm_s16le"));
    // Even a ProRes source is re-encoded with prores_ks, and the PCM audio is written as pcm_s16le
    // in a mov container.
    EXPECT_EQ(videoConvertArgs(in, out, VideoTarget::prores, prores, settings, true),
              (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-i", "file:/in/a b.mov", "-map", "0:V:0", "-map", "0:a?", "-c:v", "prores_ks",
                           "-profile:v", "standard", "-pix_fmt", "yuv422p10le", "-vf",
                           "scale='max(2,trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)'", "-c:a", "pcm_s16le", "-movflags", "+faststart",
                           "-f", "mov", "file:/out/a b.mp4"}));
    // A turned clip is encoded into Matroska, upright.
    MediaInfo turned = clip("h264", 1920, 1080);
    turned.video->rotation = 90;
    // A rotation of 90 rules out a video copy into Matroska, while the aac audio is still copied.
    const QStringList upright = videoConvertArgs(in, out, VideoTarget::mkv, turned, settings, true);
    EXPECT_TRUE(upright.contains("libx264"));
    EXPECT_EQ(upright.mid(upright.indexOf("-c:a"), 2), (QStringList{"-c:a", "copy"}));
}

TEST(EncoderArguments, AudioTargets)
{
    SettingsSnapshot settings;
    settings.mp3Bitrate = 256;
    settings.aacBitrate = 192;
    const std::optional<MediaInfo> none;
    // Binds the shared settings so that each check states only the target, the optional source and
    // the options.
    auto args = [&](AudioTarget target, const std::optional<MediaInfo>& info = std::nullopt,
                    const OperationOptions& options = {}) {
        return audioTargetArgs(target, info, settings, options);
    };
    EXPECT_EQ(args(AudioTarget::mp3), (QStringList{"-c:a", "libmp3lame", "-b:a", "256k"}));
    EXPECT_EQ(args(AudioTarget::m4a), (QStringList{"-c:a", "aac", "-b:a", "192k"}));
    EXPECT_EQ(args(AudioTarget::alac), (QStringList{"-c:a", "alac"}));
    EXPECT_EQ(args(AudioTarget::wav), (QStringList{"-c:a", "pcm_s16le"}));
    EXPECT_EQ(args(AudioTarget::aiff), (QStringList{"-c:a", "pcm_s16be"}));
    EXPECT_EQ(args(AudioTarget::flac), (QStringList{"-c:a", "flac"}));
    EXPECT_EQ(args(AudioTarget::ogg), (QStringList{"-c:a", "libvorbis", "-q:a", "5"}));
    EXPECT_EQ(args(AudioTarget::opus), (QStringList{"-c:a", "libopus", "-b:a", "128k"}));
    EXPECT_EQ(args(AudioTarget::caf), (QStringList{"-c:a", "pcm_s16le"}));
    EXPECT_EQ(args(AudioTarget::m4r), (QStringList{"-c:a", "aac", "-b:a", "256k"}));

    OperationOptions options;
    options.audioBitrate = 96;
    // An option bitrate overrides the settings for mp3 and m4a.
    EXPECT_EQ(args(AudioTarget::mp3, none, options), (QStringList{"-c:a", "libmp3lame", "-b:a", "96k"}));
    EXPECT_EQ(args(AudioTarget::m4a, none, options), (QStringList{"-c:a", "aac", "-b:a", "96k"}));
    // Opus does not pass the option through unchanged: 96 and 95 both give 64k, 320 gives 212k,
    // and 400 is capped at 256k.
    EXPECT_EQ(args(AudioTarget::opus, none, options)[3], "64k");
    EXPECT_EQ(args(AudioTarget::m4r, none, options)[3], "256k");
    options.audioBitrate = 95;
    EXPECT_EQ(args(AudioTarget::opus, none, options)[3], "64k");
    options.audioBitrate = 320;
    EXPECT_EQ(args(AudioTarget::opus, none, options)[3], "212k");
    options.audioBitrate = 400;
    EXPECT_EQ(args(AudioTarget::opus, none, options)[3], "256k");
}

// A 24-bit lossless source keeps its 24 bits in WAV and AIFF; 16-bit and float sources of lossy
// decoders stay at 16.
TEST(EncoderArguments, DeepSoundKeepsItsBits)
{
    // Default settings are enough, because only the sample format depends on the source here.
    const SettingsSnapshot settings;
    struct Row {
        MediaInfo info;
        const char* wav;
        const char* aiff;
    };
    // 32-bit sources are capped at 24 bits. pcm_s24le and pcm_s32be with no bitDepth still count
    // as deep because of their codec names, while lossy codecs and 8-bit input become 16-bit.
    const QList<Row> rows{
        {sound("flac", 24), "pcm_s24le", "pcm_s24be"},
        {sound("alac", 24), "pcm_s24le", "pcm_s24be"},
        {sound("flac", 32), "pcm_s24le", "pcm_s24be"},
        {sound("pcm_s24le", 24), "pcm_s24le", "pcm_s24be"},
        {sound("pcm_s24le"), "pcm_s24le", "pcm_s24be"},
        {sound("pcm_s32be"), "pcm_s24le", "pcm_s24be"},
        {sound("flac", 16), "pcm_s16le", "pcm_s16be"},
        {sound("pcm_s16le", 16), "pcm_s16le", "pcm_s16be"},
        {sound("mp3"), "pcm_s16le", "pcm_s16be"},
        {sound("aac"), "pcm_s16le", "pcm_s16be"},
        {sound("pcm_u8", 8), "pcm_s16le", "pcm_s16be"},
    };
    for (const Row& row : rows) {
        // A bitDepth of 0 in the trace only marks an unset depth.
        SCOPED_TRACE(row.info.audio->codec.toStdString() + " " + std::to_string(row.info.audio->bitDepth.value_or(0)));
        EXPECT_EQ(audioTargetArgs(AudioTarget::wav, row.info, settings, {}), (QStringList{"-c:a", row.wav}));
        EXPECT_EQ(audioTargetArgs(AudioTarget::aiff, row.info, settings, {}), (QStringList{"-c:a", row.aiff}));
    }
    // CAF stays 16-bit whatever the source.
    EXPECT_EQ(audioTargetArgs(AudioTarget::caf, sound("flac", 24), settings, {}), (QStringList{"-c:a", "pcm_s16le"}));
}
