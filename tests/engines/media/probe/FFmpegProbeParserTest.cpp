/*
 * Feeds parseFFmpegProbeOutput the text that "ffmpeg -i" prints on stderr and compares the
 * MediaInfo it builds, field by field. The string constants hold whole captured outputs.
 * streamLine builds single stream lines, which tests join to try one rule at a time: bit depth,
 * rotation, alpha, cover pictures, channel layouts, durations and stream counts. Text with no
 * Duration or Stream line gives an empty MediaInfo. firstMatchCaptures, the regular-expression
 * helper, is checked on its own at the end.
 */
#include "engines/media/probe/FFmpegProbeParser.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// What Debian's FFmpeg 5.1 prints for "ffmpeg -hide_banner -i FILE".
const char* const h264AacMov = R"(Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'file:a.mov':
  Metadata:
    major_brand     : qt  
    encoder         : Lavf59.27.100
  Duration: 00:00:00.50, start: 0.000000, bitrate: 127 kb/s
  Stream #0:0[0x1]: Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 64x48 [SAR 1:1 DAR 4:3], 24 kb/s, 10 fps, 10 tbr, 10240 tbn (default)
    Metadata:
      handler_name    : VideoHandler
  Stream #0:1[0x2]: Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 72 kb/s (default)
    Metadata:
      handler_name    : SoundHandler
At least one output file must be specified
)";

const char* const flac24 = R"(Input #0, flac, from 'file:b.flac':
  Metadata:
    encoder         : Lavf59.27.100
  Duration: 00:00:00.30, start: 0.000000, bitrate: 329 kb/s
  Stream #0:0: Audio: flac, 48000 Hz, mono, s32 (24 bit)
At least one output file must be specified
)";

// The side data under the video stream holds a display matrix, which the parser reads as that
// stream's rotation.
const char* const rotatedMp4 = R"(Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'file:c.mp4':
  Duration: 00:00:00.50, start: 0.000000, bitrate: 39 kb/s
  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 64x48 [SAR 1:1 DAR 4:3], 24 kb/s, 10 fps, 10 tbr, 10240 tbn (default)
    Metadata:
      handler_name    : VideoHandler
    Side data:
      displaymatrix: rotation of -90.00 degrees
At least one output file must be specified
)";

// The cover PNG is marked "(attached pic)" and carries its own display matrix; neither may turn
// the song into a video.
const char* const mp3WithCover = R"(Input #0, mp3, from 'file:d.mp3':
  Metadata:
    encoder         : Lavf59.27.100
  Duration: 00:00:00.34, start: 0.025056, bitrate: 72 kb/s
  Stream #0:0: Audio: mp3, 44100 Hz, mono, fltp, 64 kb/s
  Stream #0:1: Video: png, rgb24(pc), 32x32 [SAR 1:1 DAR 1:1], 90k tbr, 90k tbn (attached pic)
    Metadata:
      comment         : Other
    Side data:
      displaymatrix: rotation of -90.00 degrees
At least one output file must be specified
)";

// Only FFmpeg's complaints, with no Input, Duration or Stream line, as when a text file bears a
// movie's extension.
const char* const textAsMp4 = R"([mov,mp4,m4a,3gp,3g2,mj2 @ 0x562f04167880] Format mov,mp4,m4a,3gp,3g2,mj2 detected only with low score of 1, misdetection possible!
[mov,mp4,m4a,3gp,3g2,mj2 @ 0x562f04167880] moov atom not found
file:e.mp4: Invalid data found when processing input
)";

MediaInfo parse(const char* text)
{
    return parseFFmpegProbeOutput(QString::fromUtf8(text));
}

// Every line claims stream #0:0. Tests still stack several such lines, and each one is counted, as
// the three audio lines further down show.
QString streamLine(const char* kind, const char* details)
{
    return QStringLiteral("  Stream #0:0: %1: %2\n").arg(QLatin1StringView(kind), QLatin1StringView(details));
}

} // namespace

TEST(FFmpegProbeParser, ReadsAnH264AacMovie)
{
    MediaInfo expected;
    expected.duration = 0.5;
    expected.bitrate = 127;
    expected.container = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
    // Codec and pixel format lose their notes in parentheses: "h264 (High)" gives h264 and
    // "yuv420p(progressive)" gives yuv420p. The stream's 24 kb/s stays apart from the whole file's
    // 127 kb/s.
    expected.video = VideoStreamInfo{"h264", 64, 48, 10.0, 0, QStringLiteral("yuv420p"), 24};
    expected.audio = AudioStreamInfo{"aac", 44100, 1, 72, std::nullopt};
    expected.audioStreamCount = 1;
    EXPECT_EQ(parse(h264AacMov), expected);
}

TEST(FFmpegProbeParser, KeepsTheBitDepthOfIntegerSamplesOnly)
{
    const MediaInfo flac = parse(flac24);
    ASSERT_TRUE(flac.audio);
    EXPECT_EQ(flac.audio->codec, "flac");
    EXPECT_EQ(flac.audio->bitDepth, 24);
    EXPECT_EQ(flac.audio->sampleRate, 48000);
    EXPECT_FALSE(flac.video);
    EXPECT_EQ(flac.container, "flac");

    // "(24 bit)" outranks the sample format it follows, so 24-bit samples stored as s32 read as
    // 24. A bare s24, s32, s16 or u8 gives its own width, and the float formats fltp and flt give
    // no depth at all.
    const struct {
        const char* details;
        std::optional<int> depth;
    } rows[] = {
        {"pcm_s24le ([1][0][0][0] / 0x0001), 44100 Hz, mono, s32 (24 bit), 1058 kb/s", 24},
        {"alac (alac / 0x63616C61), 44100 Hz, stereo, s32p (24 bit), 844 kb/s (default)", 24},
        {"pcm_s24be, 48000 Hz, stereo, s24, 2304 kb/s", 24},
        {"pcm_s32le, 48000 Hz, stereo, s32, 3072 kb/s", 32},
        {"pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz, stereo, s16, 1411 kb/s", 16},
        {"flac, 44100 Hz, stereo, s16", 16},
        {"pcm_u8, 8000 Hz, mono, u8, 64 kb/s", 8},
        {"aac (LC), 48000 Hz, stereo, fltp, 128 kb/s", std::nullopt},
        {"mp3, 44100 Hz, stereo, fltp, 320 kb/s", std::nullopt},
        {"pcm_f32le, 48000 Hz, stereo, flt, 3072 kb/s", std::nullopt},
    };
    for (const auto& row : rows) {
        const MediaInfo info = parseFFmpegProbeOutput(streamLine("Audio", row.details));
        ASSERT_TRUE(info.audio) << row.details;
        EXPECT_EQ(info.audio->bitDepth, row.depth) << row.details;
    }
}

TEST(FFmpegProbeParser, TurnsTheDisplayMatrixIntoAClockwiseRotation)
{
    const MediaInfo phone = parse(rotatedMp4);
    ASSERT_TRUE(phone.video);
    EXPECT_EQ(phone.video->rotation, 90);
    EXPECT_EQ(phone.video->width, 64);
    EXPECT_EQ(phone.video->height, 48);

    // The rows give the clockwise turn as the negated angle, in whole degrees from 0 to 359: -90
    // gives 90, 90 gives 270, either 180 gives 180, and -0.50 gives 1.
    const struct {
        const char* degrees;
        int rotation;
    } rows[] = {{"-90.00", 90}, {"90.00", 270}, {"180.00", 180}, {"-180.00", 180}, {"-0.50", 1}, {"0.00", 0}};
    for (const auto& row : rows) {
        const QString text = streamLine("Video", "h264, yuv420p, 64x48, 10 fps")
            + QStringLiteral("    Side data:\n      displaymatrix: rotation of %1 degrees\n").arg(QLatin1StringView(row.degrees));
        EXPECT_EQ(parseFFmpegProbeOutput(text).video->rotation, row.rotation) << row.degrees;
    }
}

TEST(FFmpegProbeParser, RotationBelongsOnlyToTheFirstVideoStream)
{
    // A display matrix counts only under the first video stream, before any other stream line.
    // Placed before every stream, after an audio stream, or after a second video stream, it leaves
    // the rotation at 0.
    const QString rotation = QStringLiteral("    displaymatrix: rotation of -90.00 degrees\n");
    const QString video = streamLine("Video", "h264, yuv420p, 64x48");
    EXPECT_EQ(parseFFmpegProbeOutput(rotation + video).video->rotation, 0);
    EXPECT_EQ(parseFFmpegProbeOutput(video + streamLine("Audio", "aac, 44100 Hz, stereo") + rotation).video->rotation, 0);
    EXPECT_EQ(parseFFmpegProbeOutput(video + streamLine("Video", "png, rgb24, 32x32 (attached pic)") + rotation)
                  .video->rotation,
              0);
}

TEST(FFmpegProbeParser, AWebmsTransparencyIsNoted)
{
    const QString video = streamLine("Video", "vp9 (Profile 0), yuv420p(tv), 200x200, 30 fps");
    // alpha_mode 1 in the stream's metadata marks transparency; 0, or no metadata at all, leaves
    // it unset.
    EXPECT_TRUE(parseFFmpegProbeOutput(video + "    Metadata:\n      alpha_mode      : 1\n").video->alpha);
    EXPECT_FALSE(parseFFmpegProbeOutput(video + "    Metadata:\n      alpha_mode      : 0\n").video->alpha);
    EXPECT_FALSE(parseFFmpegProbeOutput(video).video->alpha);
}

TEST(FFmpegProbeParser, ACoverPictureIsNoVideo)
{
    const MediaInfo song = parse(mp3WithCover);
    EXPECT_FALSE(song.video);
    ASSERT_TRUE(song.audio);
    EXPECT_EQ(song.audio->codec, "mp3");
    EXPECT_EQ(song.audio->bitrate, 64);
    EXPECT_EQ(song.audio->bitDepth, std::nullopt);
    EXPECT_EQ(song.audioStreamCount, 1);

    // A cover before the movie's own stream does not take its place.
    const MediaInfo movie = parseFFmpegProbeOutput(streamLine("Video", "mjpeg, yuvj420p, 600x600 (attached pic)")
                                                   + streamLine("Video", "hevc (Main), yuv420p10le, 1920x1080, 30 fps"));
    ASSERT_TRUE(movie.video);
    EXPECT_EQ(movie.video->codec, "hevc");
    EXPECT_EQ(movie.video->pixelFormat, "yuv420p10le");
}

TEST(FFmpegProbeParser, AnythingElseGivesNoStream)
{
    EXPECT_EQ(parse(textAsMp4), MediaInfo{});
    EXPECT_EQ(parse(""), MediaInfo{});
    // A Data stream is neither audio nor video, so it fills neither field.
    const MediaInfo data = parseFFmpegProbeOutput(streamLine("Data", "none (rtp  / 0x20707472), 0 kb/s"));
    EXPECT_FALSE(data.video);
    EXPECT_FALSE(data.audio);
}

TEST(FFmpegProbeParser, ReadsDurationsBitRatesAndStreamDetails)
{
    // 01:02:03.50 is 1*3600 + 2*60 + 3.5 = 3723.5 seconds. A bitrate of "N/A" leaves the value
    // empty rather than zero.
    MediaInfo info = parseFFmpegProbeOutput(QStringLiteral("  Duration: 01:02:03.50, start: 0.000000, bitrate: N/A\n"));
    EXPECT_EQ(info.duration, 3723.5);
    EXPECT_FALSE(info.bitrate);
    info = parseFFmpegProbeOutput(QStringLiteral("  Duration: N/A, start: 0.000000, bitrate: 2500 kb/s\n"));
    EXPECT_FALSE(info.duration);
    EXPECT_EQ(info.bitrate, 2500);

    const MediaInfo hd = parseFFmpegProbeOutput(streamLine(
        "Video", "h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709), 1920x1080 [SAR 1:1 DAR 16:9], 5000 kb/s, 29.97 fps, 29.97 tbr"));
    EXPECT_EQ(hd.video, (VideoStreamInfo{"h264", 1920, 1080, 29.97, 0, QStringLiteral("yuv420p"), 5000}));

    // Only known layouts give a channel count: 5.1(side) is 6 and 7.1 is 8. quad gives none, and
    // its 128 kb/s is still read.
    const struct {
        const char* layout;
        std::optional<int> channels;
    } layouts[] = {{"mono", 1}, {"stereo", 2}, {"5.1(side)", 6}, {"7.1", 8}, {"quad", std::nullopt}};
    for (const auto& row : layouts) {
        const QString details = QStringLiteral("aac (LC), 48000 Hz, %1, fltp, 128 kb/s").arg(QLatin1StringView(row.layout));
        const MediaInfo sound = parseFFmpegProbeOutput(streamLine("Audio", details.toLatin1().constData()));
        EXPECT_EQ(sound.audio->channels, row.channels) << row.layout;
        EXPECT_EQ(sound.audio->bitrate, 128);
    }

    const MediaInfo many = parseFFmpegProbeOutput(
        streamLine("Audio", "aac, 48000 Hz, stereo") + streamLine("Audio", "ac3, 48000 Hz, 5.1(side)")
        + streamLine("Audio", "mp3, 44100 Hz, mono") + streamLine("Subtitle", "subrip")
        + streamLine("Subtitle", "mov_text (tx3g / 0x67337874), 0 kb/s"));
    // Every audio stream is counted, but the details kept are the first stream's. Each subtitle
    // codec is listed in order, with the "(tx3g / ...)" note dropped.
    EXPECT_EQ(many.audioStreamCount, 3);
    EXPECT_EQ(many.audio->codec, "aac");
    EXPECT_EQ(many.subtitleCodecs, (QStringList{"subrip", "mov_text"}));
}

TEST(FFmpegProbeParser, FirstMatchCapturesGivesEveryGroupOfTheFirstMatch)
{
    // Groups come back in order from the first match only; the optional group that did not match
    // is an empty string, not left out.
    EXPECT_EQ(firstMatchCaptures(QRegularExpression("(a)(x)?(b)"), "cab ab"), (QStringList{"a", "", "b"}));
    // A match with no groups gives an empty list. No match at all, or a pattern that does not
    // compile, gives no list.
    EXPECT_EQ(firstMatchCaptures(QRegularExpression("ab"), "cab"), QStringList{});
    EXPECT_FALSE(firstMatchCaptures(QRegularExpression("ab"), "ba"));
    EXPECT_FALSE(firstMatchCaptures(QRegularExpression("(a"), "(a"));
}
