/*
 * Runs the media probe and the FFmpeg runner against the real ffmpeg and ffprobe, on small files
 * each test makes in its own temporary folder. A probe either returns a MediaInfo of the streams
 * FFmpeg describes or throws an EngineError whose message names the refusal: damaged, playlist, no
 * usable streams, copy-protected, or no FFmpeg. Where the outcome rests on FFmpeg's own judgement,
 * ffprobe is asked first as an oracle. One test skips when the installed FFmpeg already reads its
 * file correctly. Other tests check the command line, environment and folder a probe runs with,
 * cancellation, the version line, progress reports and how a failed run becomes an FFmpegError.
 */
#include "engines/media/probe/IsoMediaFile.h"
#include "engines/media/probe/MediaProbe.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "model/errors/FFmpegError.h"
#include "model/operations/Capabilities.h"
#include "model/operations/Progress.h"
#include "platform/files/TemporaryRoot.h"
#include "platform/processes/FFmpegDemuxers.h"
#include "platform/processes/FFmpegInvocation.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <chrono>
#include <thread>

using namespace qv;

namespace {

// Each test gets a fresh QTemporaryDir, which is removed with the fixture. SetUp stops the test at
// once if ffmpeg cannot be found or the folder was not made.
class MediaProbe : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Capabilities::shared().ffmpegURL()) << "the tests need ffmpeg";
        ASSERT_TRUE(dir.isValid());
    }

    // Makes a file with ffmpeg from lavfi sources; tiny, so the tests stay quick.
    QString make(const QString& name, const QStringList& arguments)
    {
        const QString path = dir.filePath(name);
        // The output goes last, prefixed with "file:", so a name that begins with a dash or holds
        // a colon is still read as a path. -y lets a later make overwrite a file of the same name.
        const int status = test::runProgram(QStringLiteral("ffmpeg"),
                                            QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"}
                                                + arguments + QStringList{"file:" + path});
        // A failed make is noted but still returns the path, so the test goes on and fails at its
        // own checks.
        EXPECT_EQ(status, 0) << name.toStdString();
        return path;
    }

    QString movie(const QString& name = QStringLiteral("clip.mov"))
    {
        return make(name, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.5", "-f", "lavfi", "-i",
                           "sine=duration=0.5", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    }

    QString script(const QString& name, const QByteArray& body)
    {
        const QString path = test::writeFile(dir.filePath(name), "#!/bin/sh\n" + body);
        // Mode 0755 makes the script runnable, so tests can pass it where ffmpeg is expected.
        chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    }

    // An MP3 behind 100 kB of bytes that look like raw AMR frames to FFmpeg's guess.
    QString mp3AfterJunk(const QString& name)
    {
        const QString song = make("plain.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a",
                                                "libmp3lame"});
        // The junk is blocks of 32 bytes: 0x3C, then 31 bytes from a fixed-seed generator. Any of
        // those 31 equal to 0x3C becomes 0x3D, so the marker byte opens every block and appears
        // nowhere else. The fixed seed gives the same 100,000 bytes on every run.
        QByteArray junk;
        quint32 seed = 7;
        while (junk.size() < 100000) {
            junk.append(char(0x3C));
            for (int i = 0; i < 31; ++i) {
                seed = seed * 1103515245u + 12345u;
                const char byte = char(seed >> 16);
                junk.append(byte == char(0x3C) ? char(0x3D) : byte);
            }
        }
        return test::writeFile(dir.filePath(name), junk.left(100000) + test::readFile(song));
    }

    static MediaInfo probe(const QString& path)
    {
        // An empty stop token: this probe can never be cancelled.
        return probeMediaInfo(QUrl::fromLocalFile(path), {});
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(MediaProbe, DescribesRealFiles)
{
    const MediaInfo clip = probe(movie());
    ASSERT_TRUE(clip.video);
    ASSERT_TRUE(clip.audio);
    EXPECT_EQ(clip.video->codec, "h264");
    EXPECT_EQ(clip.video->width, 64);
    EXPECT_EQ(clip.video->height, 48);
    EXPECT_EQ(clip.video->fps, 10.0);
    EXPECT_EQ(clip.video->pixelFormat, "yuv420p");
    EXPECT_EQ(clip.audio->codec, "aac");
    EXPECT_EQ(clip.audio->sampleRate, 44100);
    EXPECT_EQ(clip.audioStreamCount, 1);
    EXPECT_NEAR(clip.duration.value_or(0), 0.5, 0.05);
    EXPECT_EQ(clip.container, "mov,mp4,m4a,3gp,3g2,mj2");

    // The samples are 24-bit but stored in s32, so the probe must report 24, not the 32 of the
    // sample format.
    const MediaInfo flac = probe(make("deep.flac", {"-f", "lavfi", "-i", "sine=duration=0.3:sample_rate=48000", "-c:a",
                                                    "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24"}));
    EXPECT_FALSE(flac.video);
    ASSERT_TRUE(flac.audio);
    EXPECT_EQ(flac.audio->bitDepth, 24);

    const QString source = movie(QStringLiteral("upright.mov"));
    // 5.1 writes rotate=270 as the display matrix of a clockwise quarter turn, as phones do.
    const MediaInfo phone = probe(make("phone.mp4", {"-i", "file:" + source, "-map", "0", "-c", "copy",
                                                     "-metadata:s:v:0", "rotate=270"}));
    ASSERT_TRUE(phone.video);
    EXPECT_EQ(phone.video->rotation, 90);
    EXPECT_EQ(phone.video->width, 64);

    const QString cover = make("cover.png", {"-f", "lavfi", "-i", "color=red:size=32x32", "-frames:v", "1"});
    // The PNG is stored as an attached picture, which the probe must not count as video.
    const MediaInfo song = probe(make("song.mp3", {"-f", "lavfi", "-i", "sine=duration=0.3", "-i", "file:" + cover,
                                                   "-map", "0", "-map", "1", "-c:a", "libmp3lame", "-c:v", "png",
                                                   "-disposition:v", "attached_pic"}));
    EXPECT_FALSE(song.video);
    ASSERT_TRUE(song.audio);
    EXPECT_EQ(song.audio->codec, "mp3");
}

TEST_F(MediaProbe, AFileFFmpegCannotDescribeIsRefusedWithItsText)
{
    const QString text = test::writeFile(dir.filePath("notes.mp4"), "hello, this is no movie\n");
    try {
        probe(text);
        FAIL() << "a text file passed for a movie";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.message(), "This file is damaged or not in a supported format");
        EXPECT_TRUE(e.log().contains("Invalid data found when processing input")) << e.log().toStdString();
    }
    // The refused file is left as it was.
    EXPECT_EQ(test::readFile(text), "hello, this is no movie\n");

    // A file holding only a subtitle stream has neither sound nor picture, and is refused too.
    const QString srt = test::writeFile(dir.filePath("words.srt"), "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
    const QString subtitlesOnly = make("words.mkv", {"-i", "file:" + srt, "-c:s", "srt"});
    EXPECT_THROW(probe(subtitlesOnly), EngineError);
}

// A playlist or concat list that names itself would open itself until the limits end it: it
// is refused for what it is before FFmpeg reads it.
TEST_F(MediaProbe, APlaylistIsRefusedAtOnceForWhatItIs)
{
    const QByteArray master = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nself.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=2000\nself.m3u8\n";
    const QByteArray id3 = QByteArray("ID3\x04\x00\x00\x00\x00\x00\x0a", 10) + QByteArray(10, '\0');
    // The same self-naming master playlist appears under its own extension, under .mp4, and behind
    // a tag header in .mp3. The two concat lists name themselves under .mp4 and .mkv. Each must
    // get the playlist message, whatever its name says.
    const QStringList lists{test::writeFile(dir.filePath("self.m3u8"), master),
                            test::writeFile(dir.filePath("self.mp4"), master),
                            test::writeFile(dir.filePath("tagged.mp3"), id3 + master),
                            test::writeFile(dir.filePath("loop.mp4"), "ffconcat version 1.0\nfile loop.mp4\nfile loop.mp4\n"),
                            test::writeFile(dir.filePath("loop.mkv"), "ffconcat version 1.0\nfile loop.mkv\n")};
    for (const QString& list : lists) {
        try {
            probe(list);
            // ADD_FAILURE rather than FAIL, so every list is still tried after one passes.
            ADD_FAILURE() << list.toStdString() << " passed for media";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.message(), "This file is a playlist, not a media file") << list.toStdString();
        }
    }
    // Media itself still is.
    EXPECT_TRUE(probe(movie(QStringLiteral("clip.mp4"))).video);
}

// A manifest whose start hides what it is (padding before it, or none of the words a first look
// knows it by) reaches FFmpeg, which may read it with no demuxer that opens other files: it is
// refused for what it is, and the clip it names beside it is never read.
TEST_F(MediaProbe, AManifestWhoseStartHidesItIsRefusedForWhatItIs)
{
    // The clip the manifests name by BaseURL exists, so a probe that followed a manifest would
    // find something to read.
    make("beside.mp4", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
    const auto manifest = [](const QByteArray& nameSpace, const QByteArray& profile) {
        return "<MPD xmlns=\"" + nameSpace + "\" profiles=\"" + profile
            + "\" type=\"static\" mediaPresentationDuration=\"PT1S\" minBufferTime=\"PT1S\"><Period>"
              "<AdaptationSet mimeType=\"audio/mp4\"><Representation id=\"a\" bandwidth=\"64000\">"
              "<BaseURL>beside.mp4</BaseURL></Representation></AdaptationSet></Period></MPD>\n";
    };
    // The first manifest hides behind 5 KiB of spaces. The other two start plainly but with an
    // unusual namespace and profile, once as .mp4 and once as .m4a.
    const QStringList lists{
        test::writeFile(dir.filePath("padded.mp4"), QByteArray(5 * 1024, ' ') + "\n"
                            + manifest("urn:mpeg:dash:schema:mpd:2011", "urn:mpeg:dash:profile:isoff-on-demand:2011")),
        test::writeFile(dir.filePath("plain.mp4"), manifest("http://example.org/mpd", "dash:profile:isoff-live:2011")),
        test::writeFile(dir.filePath("plain.m4a"), manifest("http://example.org/mpd", "dash:profile:isoff-live:2011"))};
    for (const QString& list : lists) {
        // The oracle: FFmpeg on its own reads it as DASH.
        QByteArray told;
        test::runProgram(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=format_name", "-of",
                                                     "csv=p=0", "file:" + list}, &told);
        EXPECT_EQ(told.trimmed(), "dash") << list.toStdString();
        try {
            const MediaInfo info = probe(list);
            ADD_FAILURE() << list.toStdString() << " passed for media: " << info.container.value_or(QString()).toStdString();
        } catch (const EngineError& e) {
            EXPECT_EQ(e.message(), "This file is a playlist, not a media file") << list.toStdString();
        }
    }
}

// A Speex file of its headers alone is whole and holds no sound; the same pages cut short, or
// with a byte changed, are damaged. The oracle: ffprobe finds no stream in any of them.
TEST_F(MediaProbe, AnOggOfHeadersAloneHoldsNoSoundAndIsNoDamage)
{
    // -t 0 gives the Speex headers with no audio pages after them.
    const QString empty = make("empty.spx", {"-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t", "0", "-c:a", "libspeex"});
    const QByteArray pages = test::readFile(empty);
    QByteArray changed = pages;
    // Flipping bit 0x20 of the tenth byte from the end, and dropping the last ten bytes, give two
    // damaged copies of the same pages.
    changed[changed.size() - 10] = char(changed[changed.size() - 10] ^ 0x20);
    const QString cut = test::writeFile(dir.filePath("cut.spx"), pages.left(pages.size() - 10));
    const QString flipped = test::writeFile(dir.filePath("flipped.spx"), changed);
    for (const QString& path : {empty, cut, flipped})
        EXPECT_NE(test::runProgram("ffprobe", {"-v", "error", "-show_streams", "file:" + path}), 0) << path.toStdString();

    // ffprobe fails on all three, yet the probe tells the whole, empty file apart from the two
    // damaged ones.
    EXPECT_EQ(test::failureOf([&] { probe(empty); }), "This file has no usable audio or video");
    EXPECT_EQ(test::failureOf([&] { probe(cut); }), "This file is damaged or not in a supported format");
    EXPECT_EQ(test::failureOf([&] { probe(flipped); }), "This file is damaged or not in a supported format");
}

TEST_F(MediaProbe, AWeakGuessThatDisagreesWithTheNameIsOverruled)
{
    const QString junk = mp3AfterJunk("junk.mp3");
    QByteArray guessed;
    test::runProgram(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0",
                                                 "file:" + junk}, &guessed);
    // The test means something only where FFmpeg's own guess is wrong, so an FFmpeg that reads the
    // junk as MP3 skips it.
    if (guessed.trimmed() == "mp3")
        GTEST_SKIP() << "this FFmpeg reads the junk as MP3 by itself";
    const MediaInfo info = probe(junk);
    EXPECT_EQ(info.container, "mp3");
    EXPECT_EQ(info.demuxer, "mp3");
    // The extension's demuxer, mp3, was used, and guessOverruled records that FFmpeg's guess was
    // set aside.
    EXPECT_TRUE(info.guessOverruled);
    ASSERT_TRUE(info.audio);
    EXPECT_EQ(info.audio->codec, "mp3");
    EXPECT_EQ(info.audio->sampleRate, 44100);
    // Three seconds of tone, not the six more the junk would add to a length guessed from the
    // bitrate.
    ASSERT_TRUE(info.duration);
    EXPECT_NEAR(*info.duration, 3.0, 0.6);

    // A real header wins over the name: an M4A called .mp3 is read as what it is.
    const QString m4a = make("tone.m4a", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
    const QString misnamed = dir.filePath("misnamed.mp3");
    ASSERT_TRUE(QFile::copy(m4a, misnamed));
    const MediaInfo real = probe(misnamed);
    EXPECT_EQ(real.demuxer, "mov");
    EXPECT_FALSE(real.guessOverruled);
    ASSERT_TRUE(real.audio);
    EXPECT_EQ(real.audio->codec, "aac");

    // A file whose name agrees is read as FFmpeg found it, and every run is told so.
    const MediaInfo clip = probe(movie());
    EXPECT_EQ(clip.demuxer, "mov");
    EXPECT_FALSE(clip.guessOverruled);
}

// A recorder's header that makes FFmpeg sure of AMR (its magic, then 100 kB of its own) before
// an MP3: the chain of MPEG audio frames further in says the name is right, and the file lasts
// what its frames last.
TEST_F(MediaProbe, AConfidentGuessGivesWayToTheFramesAnMp3Holds)
{
    const QString plain = mp3AfterJunk("plain-junk.mp3");
    QByteArray bytes = test::readFile(plain);
    // The first six bytes become the AMR magic, so FFmpeg is now sure of AMR, as the ffprobe check
    // below confirms.
    bytes.replace(0, 6, "#!AMR\n");
    const QString junk = test::writeFile(dir.filePath("recorder.mp3"), bytes);
    QByteArray guessed;
    test::runProgram(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0",
                                                 "file:" + junk}, &guessed);
    EXPECT_EQ(guessed.trimmed(), "amr");
    const MediaInfo info = probe(junk);
    EXPECT_EQ(info.demuxer, "mp3");
    EXPECT_TRUE(info.guessOverruled);
    ASSERT_TRUE(info.duration);
    EXPECT_NEAR(*info.duration, 3.0, 0.6);
}

TEST(MediaProbeNames, DemuxersOfExtensions)
{
    // Extensions map to the demuxer that reads them, several to a shared one: m4b and 3g2 to mov,
    // webm to matroska, oga to ogg. An extension with no media demuxer, or no extension at all,
    // gives no name.
    EXPECT_EQ(demuxerForExtension("mp3"), "mp3");
    EXPECT_EQ(demuxerForExtension("m4b"), "mov");
    EXPECT_EQ(demuxerForExtension("3g2"), "mov");
    EXPECT_EQ(demuxerForExtension("webm"), "matroska");
    EXPECT_EQ(demuxerForExtension("oga"), "ogg");
    EXPECT_EQ(demuxerForExtension("asf"), "asf");
    EXPECT_EQ(demuxerForExtension("eac3"), "eac3");
    EXPECT_EQ(demuxerForExtension("jpg"), std::nullopt);
    EXPECT_EQ(demuxerForExtension(""), std::nullopt);
    // containerIs matches one whole name from FFmpeg's comma-separated list. matroska is in
    // "matroska,webm", but amr does not match "amrnb", and an unknown container matches nothing.
    EXPECT_TRUE(containerIs(QStringLiteral("matroska,webm"), "matroska"));
    EXPECT_FALSE(containerIs(QStringLiteral("amrnb"), "amr"));
    EXPECT_FALSE(containerIs(std::nullopt, "mp3"));
}

TEST_F(MediaProbe, NamesFilesSoNoNameIsAnOption)
{
    // A name that starts like an option and holds a colon must still be probed as a file.
    const QString dashed = movie(QStringLiteral("-i clip:1.mov"));
    const MediaInfo info = probe(dashed);
    EXPECT_TRUE(info.video);

    // The probe's exact command line, environment and folder, as a stand-in program sees them.
    const QString echo = script("echo-ffmpeg", "printf '%s|' \"$@\" >&2; echo >&2; /usr/bin/env >&2; echo \"cwd=$(pwd -P)\" >&2\n");
    const QString seen = probeWithFFmpeg(QUrl::fromLocalFile(echo), QUrl::fromLocalFile(dashed), {});
    const QStringList lines = seen.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // The whitelists allow only the file protocol and the media demuxers, and the input carries
    // the "file:" prefix.
    EXPECT_EQ(lines.first(), "-nostdin|-hide_banner|-protocol_whitelist|file|-format_whitelist|" + ffmpegMediaDemuxers()
                                 + "|-i|file:" + dashed + "|");
    // PATH and HOME are absent from the environment. The folder is compared in canonical form, so
    // symlinks in the temporary root's path do not break the match.
    EXPECT_FALSE(seen.contains("PATH=")) << seen.toStdString();
    EXPECT_FALSE(seen.contains("HOME=")) << seen.toStdString();
    EXPECT_TRUE(seen.contains("cwd=" + QDir(appTemporaryRoot().toLocalFile()).canonicalPath())) << seen.toStdString();
}

TEST_F(MediaProbe, WithoutFFmpegNothingRuns)
{
    const QString clip = movie();
    try {
        // With no ffmpeg URL the probe throws before running anything, which is why the log is
        // empty.
        probeMediaInfo(std::nullopt, QUrl::fromLocalFile(clip), {});
        FAIL() << "probed without ffmpeg";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.message(), "FFmpeg is missing from this copy of Quorvenda");
        EXPECT_TRUE(e.log().isEmpty());
    }
    EXPECT_THROW(runFFmpeg(std::nullopt, {"-version"}, {}), EngineError);
    // Without ffmpeg, ffmpegVersion returns no version instead of throwing.
    EXPECT_FALSE(ffmpegVersion(std::nullopt, {}));
}

TEST_F(MediaProbe, ACancelledProbeStopsFFmpeg)
{
    // FFmpeg waits for a writer to open the pipe, so it is surely running when the stop comes.
    const QString fifo = dir.filePath("never.mp4");
    // The fifo stands in for a movie; mkfifo returns 0 when it is made.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::stop_source stop;
    // The stop is sent 200 ms in; the jthread joins when the test body ends.
    std::jthread canceller([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    EXPECT_THROW(probeMediaInfo(QUrl::fromLocalFile(fifo), stop.get_token()), CancellationError);

    // A token already stopped before the call cancels even the probe of a good movie.
    std::stop_source before;
    before.request_stop();
    EXPECT_THROW(probeMediaInfo(QUrl::fromLocalFile(movie()), before.get_token()), CancellationError);
}

TEST_F(MediaProbe, VersionIsTheFirstLineOrNothing)
{
    const auto version = ffmpegVersion({});
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->startsWith("ffmpeg version")) << version->toStdString();
    // A program that prints nothing, and a path with no program at all, both give no version.
    EXPECT_FALSE(ffmpegVersion(QUrl::fromLocalFile(script("silent", "exit 0\n")), {}));
    EXPECT_FALSE(ffmpegVersion(QUrl::fromLocalFile(dir.filePath("absent")), {}));
}

TEST(FFmpegProgress, FillsItsStretchFromOutTimeLines)
{
    Progress progress(1000);
    // The length is 10 s, and the report fills 0.2 to 0.6 of the 1000 units. An out_time of 5 s is
    // half the length: 0.2 + 0.5 * (0.6 - 0.2) = 0.4, so 400.
    const FFmpegProgressContext context{&progress, 10.0, 0.2, 0.6};
    // N/A, a negative time and lines with other keys report nothing.
    ffmpegProgress("out_time_us=N/A", context);
    ffmpegProgress("out_time_us=-5", context);
    ffmpegProgress("frame=12", context);
    EXPECT_EQ(progress.completedUnitCount(), 0);
    // out_time_ms is read in microseconds, just like out_time_us: 5000000 is 5 s.
    ffmpegProgress("out_time_ms=5000000", context);
    EXPECT_EQ(progress.completedUnitCount(), 400);
    // 99 s is past the 10 s length, so the report stops at the end of the stretch, 600.
    ffmpegProgress("out_time_us=99000000", context);
    EXPECT_EQ(progress.completedUnitCount(), 600);

    Progress still(1000);
    // Nothing is reported when the length is zero, when there is no length, or when there is no
    // Progress to fill.
    ffmpegProgress("out_time_us=5000000", {&still, 0.0, 0.0, 1.0});
    ffmpegProgress("out_time_us=5000000", {&still, std::nullopt, 0.0, 1.0});
    ffmpegProgress("out_time_us=5000000", {nullptr, 10.0, 0.0, 1.0});
    EXPECT_EQ(still.completedUnitCount(), 0);
}

TEST_F(MediaProbe, ARunReportsLiveProgress)
{
    const QString clip = movie();
    Progress progress(100);
    // A length of 0.5 s and a stretch from 0 to 0.5 of 100 units cap the count at 50.
    const auto output = runFFmpeg({"-i", ffmpegFileOperand(clip), "-f", "null", "-"}, {},
                                  {&progress, 0.5, 0.0, 0.5});
    EXPECT_EQ(output.status, 0) << output.stderrText().toStdString();
    // Never beyond the stretch given; how near its end the last report comes is FFmpeg's affair.
    EXPECT_GT(progress.completedUnitCount(), 0);
    EXPECT_LE(progress.completedUnitCount(), 50);
    // A clean run leaves nothing on stderr, progress included.
    EXPECT_TRUE(output.stderrText().trimmed().isEmpty()) << output.stderrText().toStdString();
}

TEST_F(MediaProbe, AFailedRunBecomesAnFFmpegErrorWithItsLog)
{
    const QString clip = movie();
    const auto success = runFFmpeg({"-i", ffmpegFileOperand(clip), "-f", "null", "-"}, {});
    EXPECT_NO_THROW(checkFFmpegRun(success));

    const QString text = test::writeFile(dir.filePath("notes.mp4"), "no movie\n");
    const auto damaged = runFFmpeg({"-i", ffmpegFileOperand(text), "-f", "null", "-"}, {});
    try {
        checkFFmpegRun(damaged);
        FAIL() << "a failed run passed";
    } catch (const FFmpegError& e) {
        EXPECT_NE(e.status(), 0);
        EXPECT_EQ(e.localizedDescription(), "This file is damaged or not in a supported format");
        // The log is kept with no leading or trailing whitespace.
        EXPECT_EQ(e.log(), e.log().trimmed());
        EXPECT_TRUE(e.log().contains("Invalid data found")) << e.log().toStdString();
    }

    // 256 KiB is far less than two seconds of raw 320x240 video, so this write must fail.
    test::SmallDisk disk(256 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a small disk needs root";
    const auto full = runFFmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v", "rawvideo",
                                 "-f", "nut", ffmpegFileOperand(disk.filePath("big.nut"))},
                                {});
    try {
        checkFFmpegRun(full);
        FAIL() << "a run that filled the disk passed";
    } catch (const FFmpegError& e) {
        EXPECT_EQ(e.localizedDescription(), "Not enough disk space") << e.log().toStdString();
    }

    // A MOV's index is written last: when that write fails FFmpeg still ends with status 0.
    ASSERT_TRUE(QFile::remove(disk.filePath("big.nut")));
    // Only 96 KiB is left free, so the run starts writing and runs out of room before it ends.
    ASSERT_TRUE(disk.fillLeaving(96 * 1024));
    const auto unfinished = runFFmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4", "-c:v", "mpeg4",
                                       "-q:v", "2", "-f", "mov", ffmpegFileOperand(disk.filePath("clip.mov"))},
                                      {});
    EXPECT_EQ(unfinished.status, 0);
    // Even with status 0, checkFFmpegRun must throw, with the disk-space message.
    EXPECT_TRUE(ffmpegLogTellsOfAWriteFailure(unfinished.stderrText())) << unfinished.stderrText().toStdString();
    try {
        checkFFmpegRun(unfinished);
        FAIL() << "a run that could not write its index passed";
    } catch (const FFmpegError& e) {
        EXPECT_EQ(e.localizedDescription(), "Not enough disk space") << e.log().toStdString();
    }
}

// Encrypted samples decode to noise and copy into a file nothing plays: such a movie is refused
// for what it is, and the same movie in the clear is read.
TEST_F(MediaProbe, AnEncryptedMovieIsRefusedAsCopyProtected)
{
    const QString clear = movie("clear.mp4");
    // The same streams are copied unchanged, except for CENC encryption.
    const QString locked = make("locked.mp4", {"-i", "file:" + clear, "-c", "copy", "-encryption_scheme", "cenc-aes-ctr",
                                               "-encryption_key", "00112233445566778899aabbccddeeff", "-encryption_kid",
                                               "0123456789abcdef0123456789abcdef"});
    // hasProtectedTrack reads the ISO file itself, with no probe: false for the clear copy, true
    // for the encrypted one.
    EXPECT_FALSE(IsoMediaFile::hasProtectedTrack(clear));
    EXPECT_TRUE(IsoMediaFile::hasProtectedTrack(locked));
    EXPECT_TRUE(probe(clear).video);
    try {
        probe(locked);
        FAIL() << "an encrypted movie passed as a movie";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.message(), "This file is copy-protected");
    }
}
