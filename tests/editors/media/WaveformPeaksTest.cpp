/*
 * Tests the audio waveform reader, its sample binner and the ffmpeg argument lists for previews.
 * Test media are made with ffmpeg's lavfi sources. readWaveformPeaks turns a file into a fixed
 * number of levels whose loudest level is 1.0. WaveformBinner takes raw 16-bit samples in chunks
 * of any size. The argument builders must pass every input as a "file:" operand behind the
 * protocol and format whitelists. When a probe named the demuxer, it must be given as "-f" right
 * before "-i".
 */
#include "editors/media/MediaPreviewArguments.h"
#include "editors/media/WaveformPeaks.h"
#include "engines/media/probe/MediaProbe.h"
#include "model/errors/CancellationError.h"
#include "platform/processes/FFmpegDemuxers.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>

using namespace qv;

namespace {

// The output is passed as "file:" + path, so a name such as "-sine 'x'.wav" reaches ffmpeg as a
// file and never as an option. A failed run is reported, but the path is still returned.
QString makeAudio(const QString& path, const QStringList& source)
{
    EXPECT_EQ(test::runProgram(QStringLiteral("ffmpeg"),
                               QStringList{"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i"} + source
                                   + QStringList{"file:" + path}),
              0);
    return path;
}

} // namespace

TEST(WaveformPeaks, ASineGivesOneHundredEightyLevelsTheLoudestOne)
{
    QTemporaryDir dir;
    const QString sine = makeAudio(dir.filePath("-sine 'x'.wav"), {"sine=frequency=440:duration=2"});
    // Levels are scaled so that the loudest bin is exactly 1.0. For a steady 440 Hz tone every bin
    // then stays close to that peak.
    const QList<float> levels = readWaveformPeaks(QUrl::fromLocalFile(sine), std::nullopt, 2.0, 180, std::stop_token());
    ASSERT_EQ(levels.size(), 180);
    EXPECT_EQ(*std::max_element(levels.begin(), levels.end()), 1.0f);
    EXPECT_GT(*std::min_element(levels.begin(), levels.end()), 0.8f);

    const QString silence = makeAudio(dir.filePath("silence.wav"), {"anullsrc=r=8000:cl=mono", "-t", "1"});
    const QList<float> quiet = readWaveformPeaks(QUrl::fromLocalFile(silence), std::nullopt, 1.0, 180, std::stop_token());
    ASSERT_EQ(quiet.size(), 180);
    // All-silent audio gives zeros throughout and not a division by zero when the levels are
    // scaled.
    EXPECT_EQ(*std::max_element(quiet.begin(), quiet.end()), 0.0f);
}

TEST(WaveformPeaks, NoAudioOrNoMediaGivesNoLevelsAndAStopEndsTheRead)
{
    QTemporaryDir dir;
    const QString video = dir.filePath("mute.mp4");
    ASSERT_EQ(test::runProgram(QStringLiteral("ffmpeg"),
                               {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:duration=1",
                                "-c:v", "libx264", "file:" + video}),
              0);
    // A video with no audio stream, and a text file posing as MP3, both give an empty list rather
    // than an exception.
    EXPECT_TRUE(readWaveformPeaks(QUrl::fromLocalFile(video), std::nullopt, 1.0, 180, std::stop_token()).isEmpty());
    const QString text = test::writeFile(dir.filePath("notes.mp3"), "not media at all");
    EXPECT_TRUE(readWaveformPeaks(QUrl::fromLocalFile(text), std::nullopt, 1.0, 180, std::stop_token()).isEmpty());

    std::stop_source stop;
    stop.request_stop();
    // A stop requested before the call makes the read throw CancellationError instead of returning
    // levels.
    EXPECT_THROW(readWaveformPeaks(QUrl::fromLocalFile(video), std::nullopt, 1.0, 180, stop.get_token()), CancellationError);
}

TEST(WaveformBinner, SamplesCutBetweenChunksAndPastTheExpectedEndStillCount)
{
    // One second at 8000 Hz in 4 bins, the loud sample in the second bin split across chunks.
    WaveformBinner binner(1.0, 4);
    // 8000 little-endian 16-bit samples, so each of the 4 bins covers 2000 samples.
    QByteArray samples(8000 * 2, '\0');
    const auto put = [&samples](int index, std::int16_t value) {
        samples[2 * index] = char(value & 0xff);
        samples[2 * index + 1] = char((value >> 8) & 0xff);
    };
    // Full-scale −32768 at sample 2500 (bin 1) gives level 1.0. 8192 at sample 500 (bin 0) gives
    // 8192/32768 = 0.25.
    put(2500, -32768);
    put(500, 8192);
    put(7999, 16384);
    // The split at byte 5001 falls inside sample 2500, whose bytes are 5000 and 5001. The binner
    // has to keep the odd byte until the next chunk completes the sample.
    binner.add(QByteArrayView(samples).first(5001));
    binner.add(QByteArrayView(samples).sliced(5001));
    // Two samples beyond the expected total fall into the last bin.
    QByteArray extra(4, '\0');
    extra[2] = char(0x00);
    extra[3] = char(0x60); // 24576
    binner.add(extra);
    // Bin 3 holds 16384 (0.5) at sample 7999 and the extra 24576 (0.75), so its peak is 0.75. Bin
    // 2 stays silent at 0.
    const QList<float> levels = binner.finish();
    ASSERT_EQ(levels.size(), 4);
    EXPECT_FLOAT_EQ(levels[0], 0.25f);
    EXPECT_FLOAT_EQ(levels[1], 1.0f);
    EXPECT_FLOAT_EQ(levels[2], 0.0f);
    EXPECT_FLOAT_EQ(levels[3], 0.75f);
}

TEST(MediaPreviewArguments, NamesReachFFmpegOnlyAsFileOperands)
{
    const QString odd = QStringLiteral("/tmp/-rf 'é x\".mkv");
    // The odd name has a leading dash, quotes and a non-ASCII letter. It must appear only as the
    // "file:" operand after the whitelists, and "0:a:0?" maps the first audio stream only when one
    // exists.
    const QStringList proxy = proxyArguments(false, odd, std::nullopt, "/tmp/proxy-A.mp4");
    EXPECT_EQ(proxy.mid(0, 6), (QStringList{"-protocol_whitelist", "file", "-format_whitelist", ffmpegMediaDemuxers(),
                                            "-i", "file:" + odd}));
    EXPECT_EQ(proxy.last(), "file:/tmp/proxy-A.mp4");
    EXPECT_TRUE(proxy.contains("0:a:0?"));
    const QStringList audio = proxyArguments(true, odd, std::nullopt, "/tmp/proxy-B.m4a");
    // An audio-only proxy is written with the ipod muxer, which produces .m4a, and maps no video
    // stream.
    EXPECT_EQ(audio.mid(audio.indexOf("-f"), 2), (QStringList{"-f", "ipod"}));
    EXPECT_FALSE(audio.contains("0:V:0"));
    const QStringList frame = frameArguments(2.5, odd, std::nullopt);
    // "-ss" before "-i" seeks within the input, which lets ffmpeg jump near the time before
    // decoding.
    EXPECT_LT(frame.indexOf("-ss"), frame.indexOf("-i")); // input seeking
    EXPECT_TRUE(frame.contains("file:" + odd));
    EXPECT_TRUE(waveformArguments(odd, std::nullopt).contains("file:" + odd));
}

TEST(MediaPreviewArguments, TheProbedDemuxerComesRightBeforeTheInput)
{
    const QString song = QStringLiteral("/tmp/song.mp3");
    const QStringList input{"-f", "mp3", "-i", "file:" + song};
    const auto readsAsProbed = [&input](const QStringList& arguments) {
        // Takes the two items before "-i" and the two from it, and matches them against "-f mp3 -i
        // file:…".
        return arguments.mid(arguments.indexOf("-i") - 2, 4) == input;
    };
    EXPECT_TRUE(readsAsProbed(proxyArguments(true, song, QStringLiteral("mp3"), "/tmp/proxy-C.m4a")));
    EXPECT_TRUE(readsAsProbed(proxyArguments(false, song, QStringLiteral("mp3"), "/tmp/proxy-D.mp4")));
    const QStringList frame = frameArguments(1.0, song, QStringLiteral("mp3"));
    EXPECT_TRUE(readsAsProbed(frame));
    // In frame arguments the seek comes first, then the demuxer, then the input.
    EXPECT_LT(frame.indexOf("-ss"), frame.indexOf("-f"));
    EXPECT_TRUE(readsAsProbed(waveformArguments(song, QStringLiteral("mp3"))));
}

TEST(WaveformPeaks, AnMp3BehindJunkIsReadAsItsProbeSaid)
{
    QTemporaryDir dir;
    const QString song = makeAudio(dir.filePath("plain.mp3"), {"sine=frequency=440:duration=6", "-c:a", "libmp3lame"});
    // The junk prefix looks like a different format. Only the demuxer the probe reported lets the
    // read find the MP3 behind it.
    const QUrl junk = QUrl::fromLocalFile(
        test::writeFile(dir.filePath("junk.mp3"), test::amrLookingJunk(20000) + test::readFile(song)));
    const MediaInfo info = probeMediaInfo(junk, std::stop_token());
    ASSERT_EQ(info.demuxer, "mp3");
    const QList<float> levels = readWaveformPeaks(junk, info.demuxer, 6.0, 60, std::stop_token());
    ASSERT_EQ(levels.size(), 60);
    // A steady tone from start to end, not noise.
    const auto [quietest, loudest] = std::minmax_element(levels.begin() + 2, levels.end() - 2);
    EXPECT_EQ(*loudest, 1.0f);
    EXPECT_GT(*quietest, 0.8f);
}
