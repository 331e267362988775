/*
 * Pins down the ffmpeg command lines of the operations that copy streams without re-encoding:
 * splitting, muting, stripping metadata, setting rotation metadata, grabbing a frame, writing
 * concat lists and choosing subtitle maps. Every command starts with the file-only protocol and
 * demuxer whitelists. An optional probed demuxer adds "-f" right before "-i". Seeking arguments go
 * before the whitelists.
 */
#include "engines/media/arguments/StreamCopyArguments.h"
#include "platform/processes/FFmpegDemuxers.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

const QUrl in = QUrl::fromLocalFile("/in/clip.mov");
const QUrl out = QUrl::fromLocalFile("/out/clip.mov");
// The %03d in the file name is left in the output path as is, so segmentArgs passes it through
// unchanged for ffmpeg to number the pieces.
const QUrl pattern = QUrl::fromLocalFile("/out/clip %03d.mov");

} // namespace

TEST(StreamCopyArguments, Segments)
{
    // Without a length the segment time defaults to 60.000 seconds; mov segments also get
    // faststart through -segment_format_options.
    EXPECT_EQ(segmentArgs(in, pattern, std::nullopt, std::nullopt, "mov", false),
              (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-i", "file:/in/clip.mov", "-map", "0:V:0", "-map", "0:a?", "-map_chapters", "-1", "-c", "copy", "-f", "segment",
                           "-reset_timestamps", "1", "-segment_format", "mov", "-segment_time", "60.000",
                           "-segment_format_options", "movflags=+faststart", "file:/out/clip %03d.mov"}));
    // The time is rounded to three decimals (12.346), and an empty list of split times falls back
    // to -segment_time.
    EXPECT_EQ(segmentArgs(in, pattern, 12.34567, QList<double>{}, "matroska", false),
              (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-i", "file:/in/clip.mov", "-map", "0:V:0", "-map", "0:a?", "-map_chapters", "-1", "-c", "copy", "-f", "segment",
                           "-reset_timestamps", "1", "-segment_format", "matroska", "-segment_time", "12.346",
                           "file:/out/clip %03d.mov"}));
    // Audio-only mode maps the first audio stream and adds -vn; a negative length is clamped to
    // 0.000.
    EXPECT_EQ(segmentArgs(in, pattern, -5, std::nullopt, "mp3", true),
              (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-i", "file:/in/clip.mov", "-map", "0:a:0", "-vn", "-map_chapters", "-1", "-c", "copy", "-f", "segment",
                           "-reset_timestamps", "1", "-segment_format", "mp3", "-segment_time", "0.000",
                           "file:/out/clip %03d.mov"}));
    // A non-empty list replaces -segment_time with -segment_times. The times keep the given order,
    // unsorted, and a negative one becomes 0.000.
    const QStringList times = segmentArgs(in, pattern, 30, QList<double>{90.5, 10, -1}, "ipod", true);
    EXPECT_EQ(times.mid(times.indexOf("ipod") + 1),
              (QStringList{"-segment_times", "90.500,10.000,0.000", "-segment_format_options", "movflags=+faststart",
                           "file:/out/clip %03d.mov"}));
}

TEST(StreamCopyArguments, TheProbedDemuxerIsNamedBeforeTheInput)
{
    const std::optional<QString> mp3 = QStringLiteral("mp3");
    // The probed demuxer name goes just before "-i", after the whitelists.
    EXPECT_EQ(segmentArgs(in, pattern, 5, std::nullopt, "mp3", true, mp3).mid(0, 8),
              (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-f", "mp3", "-i", "file:/in/clip.mov"}));
    EXPECT_EQ(muteArgs(in, out, "mp4", mp3).mid(0, 8), (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-f", "mp3", "-i", "file:/in/clip.mov"}));
    EXPECT_EQ(stripMetadataArgs(in, out, "mp3", true, mp3).mid(0, 8),
              (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-f", "mp3", "-i", "file:/in/clip.mov"}));
    EXPECT_EQ(rotationMetadataArgs(in, out, 90, "mp4", QStringLiteral("mov")).mid(0, 8),
              (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-f", "mov", "-i", "file:/in/clip.mov"}));
    // For a frame grab, "-ss 1.500" comes before everything else, so the two extra elements push
    // "-i" to index 10.
    EXPECT_EQ(frameGrabArgs(in, out, 1.5, QStringLiteral("mov")).mid(0, 10),
              (QStringList{"-ss", "1.500", "-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-f", "mov", "-i", "file:/in/clip.mov"}));
}

TEST(StreamCopyArguments, MuteAndStrip)
{
    // Mute keeps every video and subtitle stream, copies them, drops audio with -an and adds
    // faststart for mp4.
    EXPECT_EQ(muteArgs(in, out, "mp4"),
              (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-i", "file:/in/clip.mov", "-map", "0:V", "-map", "0:s?", "-c", "copy", "-an", "-movflags",
                           "+faststart", "-f", "mp4", "file:/out/clip.mov"}));
    EXPECT_EQ(muteArgs(in, out, "matroska"),
              (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-i", "file:/in/clip.mov", "-map", "0:V", "-map", "0:s?", "-c", "copy", "-an", "-f",
                           "matroska", "file:/out/clip.mov"}));
    // For ipod, "-f" sits at index 13, directly after -an, so mute adds no -movflags for ipod.
    EXPECT_EQ(muteArgs(in, out, "ipod").mid(13, 2), (QStringList{"-f", "ipod"}));

    // Every strip clears global metadata and chapters, copies streams and sets bitexact flags on
    // the format and on both stream types.
    const QStringList common{"-map_metadata", "-1", "-map_chapters", "-1", "-c", "copy", "-fflags", "+bitexact",
                             "-flags:v", "+bitexact", "-flags:a", "+bitexact"};
    EXPECT_EQ(stripMetadataArgs(in, out, "mov", false),
              QStringList({"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-i", "file:/in/clip.mov", "-map", "0:V?", "-map", "0:a?", "-map", "0:s?"}) + common
                  + QStringList({"-movflags", "+faststart", "-f", "mov", "file:/out/clip.mov"}));
    // Audio-only strips map all audio streams; ipod still gets faststart here, unlike in muteArgs.
    EXPECT_EQ(stripMetadataArgs(in, out, "ipod", true),
              QStringList({"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-i", "file:/in/clip.mov", "-map", "0:a"}) + common
                  + QStringList({"-movflags", "+faststart", "-f", "ipod", "file:/out/clip.mov"}));
    // flac gets no -movflags.
    EXPECT_EQ(stripMetadataArgs(in, out, "flac", true),
              QStringList({"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-i", "file:/in/clip.mov", "-map", "0:a"}) + common
                  + QStringList({"-f", "flac", "file:/out/clip.mov"}));
}

TEST(StreamCopyArguments, RotationMetadata)
{
    // The written value is the opposite turn reduced to 0–359; for example 450 reduces to 90,
    // which gives 270, and 45 gives 315.
    const QList<std::pair<int, int>> values{{90, 270}, {270, 90}, {180, 180}, {-90, 90}, {0, 0},
                                            {360, 0}, {450, 270}, {-270, 270}, {45, 315}};
    for (const auto& [degrees, value] : values)
        EXPECT_EQ(rotationMetadataArgs(in, out, degrees, "mp4"),
                  (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-i", "file:/in/clip.mov", "-map", "0:V", "-map", "0:a?", "-map", "0:s?",
                               "-metadata:s:v:0", "rotate=" + QString::number(value), "-c", "copy", "-movflags",
                               "+faststart", "-f", "mp4", "file:/out/clip.mov"}))
            << degrees;
}

TEST(StreamCopyArguments, FrameGrab)
{
    const QUrl png = QUrl::fromLocalFile("/out/frame.png");
    // The seek time is rounded to three decimals. Exactly one frame is written through image2 with
    // -update 1, so the output path is used as a single file.
    EXPECT_EQ(frameGrabArgs(in, png, 1.23456),
              (QStringList{"-ss", "1.235", "-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(), "-i", "file:/in/clip.mov", "-map", "0:V:0", "-frames:v", "1", "-update",
                           "1", "-f", "image2", "file:/out/frame.png"}));
    // A negative time is clamped to 0.000.
    EXPECT_EQ(frameGrabArgs(in, png, -3)[1], "0.000");
}

TEST(StreamCopyArguments, ConcatList)
{
    // An empty list gives an empty string, not a line per file.
    EXPECT_EQ(concatList({}), "");
    // Each path is put in single quotes, and an embedded quote becomes '\'' (close, escaped quote,
    // reopen).
    EXPECT_EQ(concatList({QUrl::fromLocalFile("/a/one.mp4"), QUrl::fromLocalFile("/a/it's mine's.mp4")}),
              "file '/a/one.mp4'\nfile '/a/it'\\''s mine'\\''s.mp4'\n");
}

TEST(StreamCopyArguments, Mp4KeepsOnlyTheSubtitlesItHolds)
{
    const QStringList codecs{"eia_608", "mov_text"};
    // For mp4, only mov_text streams are mapped, by their index among subtitle streams, so eia_608
    // at index 0 is skipped.
    EXPECT_EQ(copiedSubtitleMaps("mp4", codecs), (QStringList{"-map", "0:s:1"}));
    // If no subtitle fits mp4, no subtitle map is emitted at all.
    EXPECT_EQ(copiedSubtitleMaps("mp4", QStringList{"eia_608"}), QStringList());
    EXPECT_EQ(copiedSubtitleMaps("mov", codecs), (QStringList{"-map", "0:s?"}));
    // When the codecs are unknown, or for mov, every subtitle stream is mapped optionally.
    EXPECT_EQ(copiedSubtitleMaps("mp4", std::nullopt), (QStringList{"-map", "0:s?"}));
    // Reports whether the map choice above dropped any subtitle, which happens only for mp4 with
    // an unsupported codec.
    EXPECT_TRUE(subtitlesLeftOut("mp4", codecs));
    EXPECT_FALSE(subtitlesLeftOut("mov", codecs));
    EXPECT_FALSE(subtitlesLeftOut("mp4", QStringList{"mov_text"}));
    // With only eia_608, the subtitle map vanishes, so the rotation metadata comes straight after
    // the audio map.
    EXPECT_EQ(rotationMetadataArgs(in, out, 90, "mp4", std::nullopt, QStringList{"eia_608"}).mid(6, 6),
              (QStringList{"-map", "0:V", "-map", "0:a?", "-metadata:s:v:0", "rotate=270"}));
}
