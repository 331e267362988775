/*
 * Tests the media conversion engine end to end: each test builds small sources with the real
 * ffmpeg, runs convertVideo or convertAudio (or a lower step such as runMediaCopyStep), then
 * checks what was placed with ffprobe, packet checksums or raw bytes. The fixture gives every test
 * a temporary tree with in, work and out folders. Work files get fresh UUID names in work, and
 * place renames a finished work file into out as placedBase plus the extension, so tests change
 * placedBase before conversions whose results must not collide. Several tests point work.ffmpeg at
 * a shell script that wraps the real ffmpeg and singles out the run carrying -progress, to count
 * it or spoil its output. Failures are checked by EngineError messages and by out staying empty;
 * tests that need a small tmpfs are skipped when mounting is refused.
 */
#include "engines/media/arguments/EncoderArguments.h"
#include "engines/media/MediaRun.h"
#include "engines/media/operations/MediaConversion.h"
#include "engines/media/probe/IsoMediaFile.h"
#include "engines/media/probe/MediaProbe.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "model/errors/FFmpegError.h"
#include "model/errors/JobFailure.h"
#include "model/operations/Capabilities.h"
#include "model/operations/Progress.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <QTemporaryDir>
#include <QUuid>

#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <thread>

using namespace qv;

namespace {

// Each test gets a fresh fixture: its own temporary tree, notes, progress and the two callbacks
// through which MediaWork names work files and places results.
class MediaConversion : public ::testing::Test {
protected:
    // Every test runs ffmpeg, so a missing ffmpeg fails them all here at once; the three folders
    // must exist before either callback is called.
    void SetUp() override
    {
        ASSERT_TRUE(Capabilities::shared().ffmpegURL()) << "the tests need ffmpeg";
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("in"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("work"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("out"));
        // A new JobNotes for each test, so messages() holds only the notes this test's conversions
        // left.
        context.notes = std::make_shared<JobNotes>();
        // The engine reports progress into the fixture's Progress; the remux test expects it to
        // reach a fraction of exactly 1.0.
        work.progress = &progress;
        // A new UUID per call, so no two work files of one job share a path, even with the same
        // extension.
        work.workFile = [this](const QString& extension) {
            return QUrl::fromLocalFile(dir.filePath("work/" + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                    + "." + extension));
        };
        // QFile::rename does not overwrite an existing file, so placing twice under one placedBase
        // and extension fails this EXPECT; that is why tests change placedBase between conversions
        // to the same extension.
        work.place = [this](const QUrl& file, const QString& extension) {
            const QString target = dir.filePath("out/" + placedBase + "." + extension);
            EXPECT_TRUE(QFile::rename(file.toLocalFile(), target));
            return QUrl::fromLocalFile(target);
        };
    }

    // Three seconds of H.264 and AAC, over 128 KB.
    QString threeSecondClip(const QString& name)
    {
        // Sources come from lavfi: a 160x120 test picture at 10 fps and a sine tone, three seconds
        // each, with -shortest ending the file at the shorter stream. The disk tests assert the
        // size above 128 KB instead of relying on the bitrate.
        return make(name, {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=3", "-f", "lavfi", "-i",
                           "sine=duration=3", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "300k", "-c:a",
                           "aac", "-shortest"});
    }

    // Writes in/name, overwriting (-y), reading no stdin and printing only errors; the file:
    // prefix makes ffmpeg take the path as a plain file even if it holds a colon.
    QString make(const QString& name, const QStringList& arguments)
    {
        const QString path = dir.filePath("in/" + name);
        const int status = test::runProgram(QStringLiteral("ffmpeg"),
                                            QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"}
                                                + arguments + QStringList{"file:" + path});
        // A failing ffmpeg is reported but the path is still returned, so the test carries on and
        // fails again at its next check on the missing file.
        EXPECT_EQ(status, 0) << name.toStdString();
        return path;
    }

    // A tiny 64x48 H.264 clip in yuv420p with AAC sound; QString::number prints 1.0 as "1" and 3.0
    // as "3", which lavfi takes as seconds.
    QString movie(const QString& name, double seconds = 1.0)
    {
        const QString d = QString::number(seconds);
        return make(name, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=" + d, "-f", "lavfi", "-i",
                           "sine=duration=" + d, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                           "-shortest"});
    }

    // Only url and category are set; every other FileInfo field keeps its default, so the engine
    // must find the rest by probing.
    static FileInfo file(const QString& path, FileCategory category)
    {
        FileInfo info;
        info.url = QUrl::fromLocalFile(path);
        info.category = category;
        return info;
    }

    // ffprobe with errors only; the output is trimmed so a one-line csv answer compares equal to a
    // literal such as "32,24".
    static QByteArray run(const QStringList& arguments)
    {
        QByteArray output;
        // A nonzero status is reported but the output, possibly empty, is still returned.
        EXPECT_EQ(test::runProgram(QStringLiteral("ffprobe"), QStringList{"-v", "error"} + arguments, &output), 0);
        return output.trimmed();
    }

    // Copies one stream's packets unchanged (-c copy) into ffmpeg's md5 muxer, giving one checksum
    // over all of them; equal checksums for source and result mean a remux kept every packet byte
    // for byte. stream is "v" or "a", so the map is "0:v" or "0:a".
    static QByteArray packets(const QString& path, const QString& stream)
    {
        QByteArray output;
        EXPECT_EQ(test::runProgram(QStringLiteral("ffmpeg"),
                                   {"-nostdin", "-v", "error", "-i", "file:" + path, "-map", "0:" + stream, "-c",
                                    "copy", "-f", "md5", "-"},
                                   &output),
                  0);
        return output.trimmed();
    }

    // csv=p=0 drops the section name, leaving bare values; several selected streams give one line
    // each, and no matching stream gives an empty answer, which the cover test relies on.
    static QByteArray stream(const QString& path, const QString& select, const QString& entry)
    {
        return run({"-select_streams", select, "-show_entries", "stream=" + entry, "-of", "csv=p=0",
                    "file:" + path});
    }

    static double duration(const QString& path)
    {
        return run({"-show_entries", "format=duration", "-of", "csv=p=0", "file:" + path}).toDouble();
    }

    // File names left in out and work together; a failure before any encode should leave both
    // empty.
    QStringList leftovers() const
    {
        return QDir(dir.filePath("out")).entryList(QDir::Files) + QDir(dir.filePath("work")).entryList(QDir::Files);
    }

    QTemporaryDir dir;
    OperationContext context;
    Progress progress{100};
    MediaWork work;
    // The default base matches the first test's expected movie.final.mp4.
    QString placedBase = QStringLiteral("movie.final");
};

// The sentence a call fails with; empty when it succeeds.
template <typename Call>
QString message(Call call)
{
    // Only EngineError and its subclasses are caught; any other exception leaves the helper and
    // fails the test.
    try {
        call();
    } catch (const EngineError& error) {
        return error.message();
    }
    return QString();
}

} // namespace

TEST_F(MediaConversion, AFittingVideoIsRemuxedPacketForPacketWithItsIndexFirst)
{
    // H.264 and AAC in a MOV are both streams an MP4 can hold as they are.
    const QString source = movie("movie.final.mov");
    const QUrl placed = convertVideo(file(source, FileCategory::video), VideoTarget::mp4, context, work);
    const QString result = placed.toLocalFile();
    // placedBase movie.final plus the target's extension.
    EXPECT_TRUE(result.endsWith("/movie.final.mp4"));
    // Equal checksums for both streams show nothing was re-encoded.
    EXPECT_EQ(packets(result, "v"), packets(source, "v"));
    EXPECT_EQ(packets(result, "a"), packets(source, "a"));
    const QByteArray bytes = test::readFile(result);
    ASSERT_GE(bytes.indexOf("mdat"), 0);
    // moov ahead of mdat means the index is written before the samples, so a player can start
    // before reading the whole file.
    EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat"));
    // A successful conversion drives the progress all the way to its end.
    EXPECT_DOUBLE_EQ(progress.fractionCompleted(), 1.0);
}

// The top-level boxes of a file, in order, with their sizes.
static QList<std::pair<QByteArray, qint64>> topBoxes(const QString& path)
{
    // Each top-level ISO box starts with a 32-bit big-endian size counting its own header, then a
    // four-byte type.
    const QByteArray bytes = test::readFile(path);
    QList<std::pair<QByteArray, qint64>> boxes;
    // A box header needs 8 bytes, so the walk ends when fewer remain.
    for (qsizetype at = 0; at + 8 <= bytes.size();) {
        qint64 size = qFromBigEndian<quint32>(bytes.constData() + at);
        // A size of 1 means a 64-bit size follows the type in bytes 8 to 15; without 16 bytes left
        // the 1 is kept, and the check below then ends the walk.
        if (size == 1 && at + 16 <= bytes.size())
            size = qint64(qFromBigEndian<quint64>(bytes.constData() + at + 8));
        boxes.append({bytes.mid(at + 4, 4), size});
        // Size 0 (a box running to the end of the file) or anything under 8 could not advance the
        // walk, so it stops after recording that box.
        if (size < 8)
            break;
        // Example: an ftyp of 32 bytes at offset 0 puts the next header at 32.
        at += size;
    }
    return boxes;
}

// A copy keeps room for its index ahead of the samples instead of writing itself twice; an index
// that outgrows the room spoils the first samples, and the copy is made again with the rewrite.
TEST_F(MediaConversion, ACopyKeepsRoomForItsIndexAndIsMadeAgainWhenTheRoomFallsShort)
{
    const QString source = movie("room.mov", 3.0);
    const MediaInfo info = probeMediaInfo(QUrl::fromLocalFile(source), {});
    const std::optional<IsoMediaFile::SampleTables> tables = IsoMediaFile::sampleTables(source);
    ASSERT_TRUE(tables);
    // The same sum movieBoxRoom is expected to give for one file: the source's movie box bytes, 64
    // bytes a sample and 64 KiB more. The second pass gives 64 bytes, far less than any index
    // needs.
    const qint64 room = tables->movieBytes + 64 * tables->samples + 64 * 1024;
    // The fixture's default settings and options.
    const VideoSettings settings = effectiveVideoSettings(context.settings, context.options);
    // Both passes must keep the same packets and duration; only the box layout tells the two
    // apart.
    for (const qint64 given : {room, qint64(64)}) {
        // A fresh work file each pass, so the second run does not write over the first result.
        const QUrl output = work.workFile(QStringLiteral("mp4"));
        const QStringList arguments =
            videoConvertArgs(QUrl::fromLocalFile(source), output, VideoTarget::mp4, info, settings, true);
        // The arguments ask for +faststart, which the copy step is expected to trade for kept room
        // when it has some.
        ASSERT_TRUE(arguments.contains(QStringLiteral("+faststart")));
        // info.duration lets the step measure its progress and check the result's length.
        runMediaCopyStep(arguments, given, info.duration, context, work);
        const QString result = output.toLocalFile();
        EXPECT_EQ(packets(result, "v"), packets(source, "v")) << given;
        EXPECT_EQ(packets(result, "a"), packets(source, "a")) << given;
        EXPECT_NEAR(duration(result), duration(source), 0.05) << given;
        const QList<std::pair<QByteArray, qint64>> boxes = topBoxes(result);
        QByteArrayList types;
        for (const auto& [type, size] : boxes)
            types.append(type);
        // Four boxes at least, so types[2] below is a box between moov and mdat.
        ASSERT_GE(types.size(), 4) << given;
        // ftyp then moov in both passes: a short room still ends with the index in front.
        EXPECT_EQ(types.mid(0, 2), (QByteArrayList{"ftyp", "moov"})) << given;
        EXPECT_EQ(types.last(), "mdat") << given;
        // The room left over is an empty box; the rewrite leaves one of eight bytes at most.
        EXPECT_EQ(types[2] == "free" && boxes[2].second > 8, given == room) << types.join(' ').toStdString();
    }
}

// A full disk would refuse the copy made again just the same.
TEST_F(MediaConversion, ACopyWithRoomForItsIndexThatMeetsAFullDiskIsNotMadeAgain)
{
    const QString source = threeSecondClip("clip.mov");
    // A 1 MiB tmpfs; mounting needs privileges, and without them the test is skipped.
    test::SmallDisk disk(1024 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // The source must be larger than the space left below, or the copy would fit.
    ASSERT_GT(QFileInfo(source).size(), 128 * 1024);
    // Fills the disk until only 96 KiB stay free.
    ASSERT_TRUE(disk.fillLeaving(96 * 1024));
    // Counts the runs that write a file, then runs the real FFmpeg.
    const QString script = dir.filePath("ffmpeg");
    const QString runs = dir.filePath("runs");
    // Spaces around $* let the pattern match -progress as a whole argument even when it comes
    // first or last; every run, counted or not, then execs the real ffmpeg from PATH.
    test::writeFile(script, QStringLiteral("#!/bin/sh\n"
                                           "case \" $* \" in *' -progress '*) echo \"$*\" >> '%1' ;; esac\n"
                                           "exec ffmpeg \"$@\"\n")
                                .arg(runs)
                                .toUtf8());
    // The engine can start the script only if its owner may execute it.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // From here the engine runs the script instead of ffmpeg.
    work.ffmpeg = std::optional<QUrl>(QUrl::fromLocalFile(script));
    const MediaInfo info = probeMediaInfo(QUrl::fromLocalFile(source), {});
    // The output lies on the small disk, so writing it is what runs out of space.
    const QUrl output = QUrl::fromLocalFile(disk.filePath(QStringLiteral("clip.mp4")));
    const QStringList arguments = videoConvertArgs(QUrl::fromLocalFile(source), output, VideoTarget::mp4, info,
                                                   effectiveVideoSettings(context.settings, context.options), true);
    try {
        // 64 KiB of room, which the step passes as -moov_size 65536.
        runMediaCopyStep(arguments, 64 * 1024, info.duration, context, work);
        FAIL() << "a copy that did not fit finished";
    } catch (const FFmpegError& e) {
        EXPECT_EQ(e.localizedDescription(), "Not enough disk space") << e.log().toStdString();
    }
    // One line per run carrying -progress; trimmed so a final newline does not add an empty entry.
    const QByteArrayList made = test::readFile(runs).trimmed().split('\n');
    // Exactly one such run: after the disk refused the copy it was not made again.
    ASSERT_EQ(made.size(), 1) << test::readFile(runs).toStdString();
    EXPECT_TRUE(made.first().contains("-moov_size 65536"));
}

TEST_F(MediaConversion, RoomForTheIndexIsKeptWhereTheSourceTellsItAndItIsASmallPart)
{
    // Raw pictures: many bytes to each of few samples.
    const QString big = make("big.mov", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=10", "-c:v",
                                         "rawvideo", "-pix_fmt", "yuv420p"});
    // Raw 320x240 yuv420p takes 115,200 bytes a frame, so 250 frames are about 28.8 MB, above the
    // 24 MiB asserted.
    ASSERT_GT(QFileInfo(big).size(), 24 << 20);
    const std::optional<IsoMediaFile::SampleTables> tables = IsoMediaFile::sampleTables(big);
    ASSERT_TRUE(tables);
    // Ten seconds at 25 fps is 250 samples, one frame each.
    EXPECT_EQ(tables->samples, 250);
    // One file's share of the room: its movie box bytes plus 64 bytes for each of its 250 samples.
    const qint64 one = tables->movieBytes + 64 * 250;
    const QUrl url = QUrl::fromLocalFile(big);
    // With a second argument of 0 the 64 KiB margin is added once however many sources there are,
    // so two copies give 2 * one + 64 KiB.
    EXPECT_EQ(movieBoxRoom({url}, 0), one + 64 * 1024);
    EXPECT_EQ(movieBoxRoom({url, url}, 0), 2 * one + 64 * 1024);
    // With the default second argument this one file gets no room at all.
    EXPECT_FALSE(movieBoxRoom({url})) << "a copy this small is rewritten in moments";
    // No sources, no room.
    EXPECT_FALSE(movieBoxRoom({}, 0));
    // A small file's room would be a large part of it.
    const QUrl small = QUrl::fromLocalFile(movie("small.mov"));
    // The small movie alone is too small for room to be worth keeping.
    EXPECT_FALSE(movieBoxRoom({small}, 0));
    // With the raw file beside it, the sum is large enough.
    EXPECT_TRUE(movieBoxRoom({url, small}, 0)) << "together they are large";
    // Boxes that do not tell: another container, a fragmented file.
    const QUrl avi = QUrl::fromLocalFile(make("big.avi", {"-i", "file:" + big, "-c", "copy"}));
    // An AVI has no sample tables to measure, and one such source takes the room away from the
    // whole set.
    EXPECT_FALSE(movieBoxRoom({avi}, 0));
    EXPECT_FALSE(movieBoxRoom({url, avi}, 0));
    const QUrl fragments =
        QUrl::fromLocalFile(make("fragments.mov", {"-i", "file:" + big, "-c", "copy", "-movflags", "frag_keyframe+empty_moov"}));
    // A fragmented file written with empty_moov gives no room either.
    EXPECT_FALSE(movieBoxRoom({fragments}, 0));

    // -movflags and its +faststart value both go, and -moov_size with the room takes their place.
    const QStringList arguments{"-i", "x", "-c", "copy", "-movflags", "+faststart", "-f", "mp4", "file:y"};
    EXPECT_EQ(withMovieBoxRoom(arguments, 1234),
              (QStringList{"-i", "x", "-c", "copy", "-moov_size", "1234", "-f", "mp4", "file:y"}));
    const QStringList other{"-i", "x", "-movflags", "+frag_keyframe", "-f", "mp4", "file:y"};
    // Other movflags are left alone and the list comes back unchanged.
    EXPECT_EQ(withMovieBoxRoom(other, 1234), other);
}

TEST_F(MediaConversion, ReEncodingTargetsHoldWhatTheirNamesSay)
{
    const QString source = movie("clip.mov");
    const FileInfo input = file(source, FileCategory::video);
    // WebM holds VP9 pictures.
    EXPECT_EQ(stream(convertVideo(input, VideoTarget::webm, context, work).toLocalFile(), "v", "codec_name"),
              "vp9");
    // AVI's sound is MP3.
    EXPECT_EQ(stream(convertVideo(input, VideoTarget::avi, context, work).toLocalFile(), "a", "codec_name"),
              "mp3");

    // The 48-pixel height comes down to 24 and the width keeps the 4:3 shape, so 64x48 becomes
    // 32x24.
    context.options.maxResolution = 24;
    placedBase = QStringLiteral("small");
    const QString small = convertVideo(input, VideoTarget::mkv, context, work).toLocalFile();
    EXPECT_EQ(stream(small, "v", "width,height"), "32,24");
}

TEST_F(MediaConversion, AOnePixelPictureGrowsToTheSmallestEvenSize)
{
    // A 2x2 red colour source scaled to 1x1, written as a one-frame GIF.
    const FileInfo pixel = file(make("pixel.gif", {"-f", "lavfi", "-i", "color=c=red:s=2x2:r=10:d=0.1", "-vf", "scale=1:1", "-frames:v", "1"}),
                                FileCategory::video);
    // libx265 takes nothing under 16 pixels a side.
    const QList<std::pair<VideoTarget, QByteArray>> targets{{VideoTarget::mp4, "2,2,1"},
                                                            {VideoTarget::hevc, "16,16,1"},
                                                            {VideoTarget::webm, "2,2,1"},
                                                            {VideoTarget::avi, "2,2,1"}};
    // Each target is placed under its own label so no result collides with another.
    for (const auto& [target, expected] : targets) {
        placedBase = videoTargetLabel(target);
        const QString result = convertVideo(pixel, target, context, work).toLocalFile();
        // -count_packets fills nb_read_packets; one packet per result shows the single frame came
        // through.
        EXPECT_EQ(run({"-count_packets", "-select_streams", "v:0", "-show_entries", "stream=width,height,nb_read_packets",
                       "-of", "csv=p=0", "file:" + result}),
                  expected)
            << result.toStdString();
    }
    // A 720-pixel bound is far above one pixel, so only the even-size rule applies and the picture
    // becomes 2x2.
    context.options.maxResolution = 720;
    placedBase = QStringLiteral("bounded");
    EXPECT_EQ(stream(convertVideo(pixel, VideoTarget::mkv, context, work).toLocalFile(), "v", "width,height"), "2,2");
}

TEST_F(MediaConversion, TheWrongKindOfInputFailsBeforeAnyEncode)
{
    // A sound with no picture, then a picture with no sound.
    const QString sound = make("tone.mp3", {"-f", "lavfi", "-i", "sine=duration=0.5"});
    const QString silent = make("silent.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.5",
                                               "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    // Each target kind fails on an input lacking the stream it needs.
    EXPECT_EQ(message([&] { convertVideo(file(sound, FileCategory::audio), VideoTarget::mp4, context, work); }),
              "This file has no video");
    EXPECT_EQ(message([&] { convertAudio(file(silent, FileCategory::video), AudioTarget::mp3, context, work); }),
              "This file has no audio");

    // An empty optional: the engine finds no ffmpeg to run and reports it missing.
    work.ffmpeg = std::optional<QUrl>();
    EXPECT_EQ(message([&] { convertAudio(file(sound, FileCategory::audio), AudioTarget::wav, context, work); }),
              "FFmpeg is missing from this copy of Quorvenda");
    // None of the three failures left anything in work or out.
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(MediaConversion, ARingtoneKeepsTheFirstFortySecondsAndSaysSo)
{
    placedBase = QStringLiteral("song");
    // Sixty seconds at 8 kHz, longer than the forty a ringtone keeps.
    const QString song = make("song.mp3", {"-f", "lavfi", "-i", "sine=duration=60:sample_rate=8000"});
    const QString result = convertAudio(file(song, FileCategory::audio), AudioTarget::m4r, context, work).toLocalFile();
    EXPECT_TRUE(result.endsWith("/song.m4r"));
    // The result ends at forty seconds.
    EXPECT_NEAR(duration(result), 40.0, 0.05);
    // The cut is reported once, as ringtoneLimitNote.
    EXPECT_EQ(context.notes->messages(), QStringList{ringtoneLimitNote});

    const QString shortSong = make("short.mp3", {"-f", "lavfi", "-i", "sine=duration=1"});
    // A copy of the context with its own notes, so the earlier note cannot count against the short
    // song.
    auto quiet = context;
    quiet.notes = std::make_shared<JobNotes>();
    placedBase = QStringLiteral("short");
    convertAudio(file(shortSong, FileCategory::audio), AudioTarget::m4r, quiet, work);
    // A one-second song needs no cut, so no note.
    EXPECT_TRUE(quiet.notes->messages().isEmpty());
}

TEST_F(MediaConversion, SoundTargetsCopyWhatFitsAndCarryCovers)
{
    const QString source = movie("clip.mp4");
    placedBase = QStringLiteral("clip");
    // The movie's AAC suits M4A and is copied packet for packet.
    const QString m4a = convertAudio(file(source, FileCategory::video), AudioTarget::m4a, context, work).toLocalFile();
    EXPECT_EQ(packets(m4a, "a"), packets(source, "a"));
    placedBase = QStringLiteral("clip-wav");
    // WAV gets 16-bit little-endian PCM from the AAC source.
    const QString wav = convertAudio(file(source, FileCategory::video), AudioTarget::wav, context, work).toLocalFile();
    EXPECT_EQ(stream(wav, "a", "codec_name"), "pcm_s16le");

    const QString cover = make("cover.png", {"-f", "lavfi", "-i", "color=red:size=32x32", "-frames:v", "1"});
    // An MP3 carrying the PNG as an attached picture in an ID3v2.3 tag.
    const QString song = make("covered.mp3", {"-f", "lavfi", "-i", "sine=duration=0.5", "-i", "file:" + cover,
                                              "-map", "0:a", "-map", "1:v", "-c:v", "png", "-disposition:v",
                                              "attached_pic", "-id3v2_version", "3"});
    placedBase = QStringLiteral("covered");
    const QString flac = convertAudio(file(song, FileCategory::audio), AudioTarget::flac, context, work).toLocalFile();
    // FLAC keeps the cover as a PNG stream.
    EXPECT_EQ(stream(flac, "v", "codec_name"), "png");
    placedBase = QStringLiteral("covered-wav");
    const QString wave = convertAudio(file(song, FileCategory::audio), AudioTarget::wav, context, work).toLocalFile();
    // WAV drops it: no video stream, so ffprobe prints nothing.
    EXPECT_TRUE(stream(wave, "v", "codec_name").isEmpty());

    // 32-bit sample format given to the FLAC encoder.
    const QString deep = make("deep.flac", {"-f", "lavfi", "-i", "sine=duration=0.3:sample_rate=48000", "-c:a",
                                            "flac", "-sample_fmt", "s32"});
    placedBase = QStringLiteral("deep");
    // WAV gets 24-bit PCM, little-endian as WAV stores it.
    EXPECT_EQ(stream(convertAudio(file(deep, FileCategory::audio), AudioTarget::wav, context, work).toLocalFile(),
                     "a", "codec_name"),
              "pcm_s24le");
    // AIFF gets the same depth big-endian.
    EXPECT_EQ(stream(convertAudio(file(deep, FileCategory::audio), AudioTarget::aiff, context, work).toLocalFile(),
                     "a", "codec_name"),
              "pcm_s24be");
}

TEST_F(MediaConversion, ACancelledEncodeLeavesNothing)
{
    // Twenty seconds of 640x480 at 25 fps, long enough that the VP9 encode is still running when
    // the stop arrives.
    const QString source = make("long.mov", {"-f", "lavfi", "-i", "testsrc=size=640x480:rate=25:duration=20", "-c:v",
                                             "mpeg4", "-q:v", "31"});
    std::stop_source stop;
    // The engine sees the stop through the context's token.
    context.stopToken = stop.get_token();
    // Declared after stop, the jthread is joined when the test ends before the stop source is
    // destroyed.
    std::jthread canceller([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        stop.request_stop();
    });
    // Cancelling surfaces as CancellationError, not as a failed conversion.
    EXPECT_THROW(convertVideo(file(source, FileCategory::video), VideoTarget::webm, context, work),
                 CancellationError);
    // Nothing was placed in out.
    EXPECT_TRUE(QDir(dir.filePath("out")).entryList(QDir::Files).isEmpty());
}

TEST(ReplacingOptionValue, ChangesTheValueAfterTheFirstOptionOnly)
{
    // Only the first -c:v gets the new value; the second keeps b.
    EXPECT_EQ(replacingOptionValue("-c:v", "prores_ks", {"-i", "x", "-c:v", "a", "-c:v", "b"}),
              (QStringList{"-i", "x", "-c:v", "prores_ks", "-c:v", "b"}));
    // An option with no value after it is left as it is.
    EXPECT_EQ(replacingOptionValue("-pix_fmt", "y", {"-i", "-pix_fmt"}), (QStringList{"-i", "-pix_fmt"}));
}

// A WebM sticker's transparency travels beside its VP9 pictures, which FFmpeg's own decoder
// leaves out: its GIF and WebP were opaque, the hidden colour where it should be clear.
TEST_F(MediaConversion, AClearWebmStaysClearAsAGifOrAWebp)
{
    // A 64x48 red clip whose alpha is 255 for x in 16 to 47 and y in 12 to 35 and 0 elsewhere,
    // written as VP9 with alpha.
    const QString source = make("sticker.webm", {"-f", "lavfi", "-i",
                                                 "color=c=red:s=64x48:r=10:d=1,format=yuva420p,geq=lum='lum(X,Y)':"
                                                 "cb='cb(X,Y)':cr='cr(X,Y)':a='if(between(X,16,47)*between(Y,12,35),255,0)'",
                                                 "-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p"});
    const FileInfo sticker = file(source, FileCategory::video);
    placedBase = QStringLiteral("sticker");
    const QString gif = convertVideo(sticker, VideoTarget::gif, context, work).toLocalFile();
    QByteArray rgba;
    // The GIF's first frame as raw RGBA, 4 bytes a pixel.
    ASSERT_EQ(test::runProgram("ffmpeg", {"-v", "error", "-i", "file:" + gif, "-frames:v", "1", "-f", "rawvideo",
                                          "-pix_fmt", "rgba", "-"},
                               &rgba),
              0);
    // 64x48 pixels of 4 bytes each: 12,288 bytes.
    ASSERT_EQ(rgba.size(), 64 * 48 * 4);
    // Byte 3 is the alpha of pixel (0,0), outside the box.
    EXPECT_EQ(uchar(rgba[3]), 0) << "a corner";
    // Pixel (32,24) lies inside the box: (24 * 64 + 32) * 4 = 6272, plus 3 for its alpha.
    EXPECT_EQ(uchar(rgba[(24 * 64 + 32) * 4 + 3]), 255) << "the box";

    // FFmpeg 5.1 reads back no animated WebP: what matters is that libvpx decodes its source.
    MediaInfo clear;
    // A hand-made MediaInfo: only the video codec and its alpha flag matter here.
    clear.video = VideoStreamInfo{};
    clear.video->codec = "vp9";
    clear.video->alpha = true;
    const QStringList webp = videoConvertArgs(QUrl::fromLocalFile("/in/sticker.webm"),
                                              QUrl::fromLocalFile("/out/sticker.webp"), VideoTarget::webp, clear,
                                              VideoSettings{}, true);
    // The arguments open with a protocol whitelist that allows only file.
    EXPECT_EQ(webp.mid(0, 2), (QStringList{"-protocol_whitelist", "file"}));
    // Items 4 to 7: with alpha, -c:v libvpx-vp9 before -i names that decoder for the input.
    EXPECT_EQ(webp.mid(4, 4), (QStringList{"-c:v", "libvpx-vp9", "-i", "file:/in/sticker.webm"}));
    clear.video->alpha = false;
    // Without alpha no decoder is named, so -i comes straight at item 4.
    EXPECT_EQ(videoConvertArgs(QUrl::fromLocalFile("/in/sticker.webm"), QUrl::fromLocalFile("/out/sticker.webp"),
                               VideoTarget::webp, clear, VideoSettings{}, true)
                  .mid(4, 2),
              (QStringList{"-i", "file:/in/sticker.webm"}));
}

TEST_F(MediaConversion, EveryOtherTargetWritesTheCodecItsNamePromises)
{
    const QString source = movie("clip.mov");
    const FileInfo clip = file(source, FileCategory::video);
    // hevc is checked by codec name only: the tag after the comma is dropped at the comparison.
    const QList<std::pair<VideoTarget, QByteArray>> videos{
        {VideoTarget::hevc, "hevc,hvc1"}, {VideoTarget::prores, "prores"}, {VideoTarget::gif, "gif"},
        {VideoTarget::webp, "webp"}};
    for (const auto& [target, expected] : videos) {
        placedBase = videoTargetLabel(target);
        const QString result = convertVideo(clip, target, context, work).toLocalFile();
        // The placed name ends with the target's own extension.
        EXPECT_TRUE(result.endsWith("." + videoTargetFileExtension(target))) << result.toStdString();
        // WebP's animation is a container FFmpeg 5.1 writes but cannot read back.
        if (target == VideoTarget::webp)
            EXPECT_TRUE(test::readFile(result).startsWith("RIFF"));
        else
            EXPECT_TRUE(stream(result, "v:0", "codec_name,codec_tag_string").startsWith(expected.split(',').first()));
    }

    const QString song = make("song.mp3", {"-f", "lavfi", "-i", "sine=duration=0.5"});
    // CAF and WAV both hold 16-bit little-endian PCM.
    const QList<std::pair<AudioTarget, QByteArray>> sounds{
        {AudioTarget::m4a, "aac"},      {AudioTarget::alac, "alac"}, {AudioTarget::aiff, "pcm_s16be"},
        {AudioTarget::flac, "flac"},    {AudioTarget::ogg, "vorbis"}, {AudioTarget::opus, "opus"},
        {AudioTarget::caf, "pcm_s16le"}, {AudioTarget::wav, "pcm_s16le"}};
    for (const auto& [target, codec] : sounds) {
        placedBase = audioTargetRawValue(target);
        const QString result = convertAudio(file(song, FileCategory::audio), target, context, work).toLocalFile();
        EXPECT_EQ(stream(result, "a", "codec_name"), codec) << result.toStdString();
    }
    placedBase = QStringLiteral("back");
    // MP3 made from the movie's sound.
    const QString mp3 = convertAudio(file(source, FileCategory::video), AudioTarget::mp3, context, work).toLocalFile();
    // The file opens with an ID3 tag of version 2.3.
    EXPECT_EQ(test::readFile(mp3).left(4), QByteArray("ID3\x03", 4));
}

TEST_F(MediaConversion, APhoneClipKeepsItsTurnInMp4AndStandsUprightInMkv)
{
    const QString plain = make("plain.mov", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=0.5",
                                             "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    // The copied video carries a rotate tag of 270.
    const QString phone = make("phone.mov", {"-i", "file:" + plain, "-c", "copy", "-metadata:s:v:0", "rotate=270"});
    const FileInfo input = file(phone, FileCategory::video);
    placedBase = QStringLiteral("phone");
    const QString mp4 = convertVideo(input, VideoTarget::mp4, context, work).toLocalFile();
    // MP4 copies the packets unchanged.
    EXPECT_EQ(packets(mp4, "v"), packets(phone, "v"));
    // The turn survives as display rotation, which ffprobe reports as -90.
    EXPECT_TRUE(run({"-show_streams", "file:" + mp4}).contains("rotation=-90"));
    const QString mkv = convertVideo(input, VideoTarget::mkv, context, work).toLocalFile();
    // MKV gets the pictures turned upright: 320x240 becomes 240x320.
    EXPECT_EQ(stream(mkv, "v", "width,height"), "240,320");

    // A single SRT cue.
    const QString subtitles = test::writeFile(dir.filePath("in/s.srt"), "1\n00:00:00,000 --> 00:00:00,400\nhello\n");
    const QString withText = make("sub.mkv", {"-i", "file:" + plain, "-i", "file:" + subtitles, "-c:v", "copy",
                                              "-c:s", "srt"});
    placedBase = QStringLiteral("sub");
    const QString carried = convertVideo(file(withText, FileCategory::video), VideoTarget::mp4, context, work)
                                .toLocalFile();
    // MP4 carries text subtitles as mov_text.
    EXPECT_EQ(stream(carried, "s", "codec_name"), "mov_text");
}

// FFmpeg may end with status 0 over a file it never finished; what it wrote is read back and
// measured before anything is placed.
TEST_F(MediaConversion, AResultIsReadBackAndMeasuredBeforeItIsPlaced)
{
    const QString song = make("song.mp3", {"-f", "lavfi", "-i", "sine=duration=3"});
    // Runs the real FFmpeg, then spoils what a media run wrote the way `mode` says.
    const QString script = dir.filePath("ffmpeg");
    const QString mode = dir.filePath("mode");
    // Runs without -progress go straight to ffmpeg. The conversion run goes through ffmpeg first
    // and keeps a failing status; the loop leaves out as the last argument with file: stripped,
    // and the mode file then picks garbage (a few bytes that are no sound) or short (a half-second
    // WAV instead of three seconds).
    test::writeFile(script, QStringLiteral("#!/bin/sh\n"
                                           "case \" $* \" in *' -progress '*) ;; *) exec ffmpeg \"$@\" ;; esac\n"
                                           "ffmpeg \"$@\" || exit $?\n"
                                           "for a in \"$@\"; do out=${a#file:}; done\n"
                                           "case $(cat '%1') in\n"
                                           "garbage) printf 'not a sound' > \"$out\" ;;\n"
                                           "short) ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=0.5 -f wav "
                                           "\"file:$out\" ;;\n"
                                           "esac\nexit 0\n")
                                .arg(mode)
                                .toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    work.ffmpeg = std::optional<QUrl>(QUrl::fromLocalFile(script));
    placedBase = QStringLiteral("song");
    const FileInfo input = file(song, FileCategory::audio);
    // Each spoil in turn, with the mode file rewritten before the run.
    for (const char* spoil : {"garbage", "short"}) {
        test::writeFile(mode, spoil);
        try {
            convertAudio(input, AudioTarget::wav, context, work);
            ADD_FAILURE() << spoil << ": a spoilt result was placed";
        } catch (const EngineError& e) {
            // Both spoils end in the same message; the log tells them apart.
            EXPECT_EQ(e.message(), "Conversion failed") << spoil;
            // A short result is named by its length, garbage by the failed read back.
            EXPECT_TRUE(e.log().contains(QLatin1String(spoil) == QLatin1String("short") ? "lasts" : "read back"))
                << e.log().toStdString();
        }
        // The spoilt result never reached out.
        EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty()) << spoil;
    }
    // Any other mode leaves ffmpeg's output as it is, and a three-second WAV is placed.
    test::writeFile(mode, "none");
    EXPECT_NEAR(duration(convertAudio(input, AudioTarget::wav, context, work).toLocalFile()), 3.0, 0.05);
}

TEST_F(MediaConversion, AFullDiskUnderARemuxFailsThoughFFmpegEndsWell)
{
    const QString source = threeSecondClip("clip.mp4");
    test::SmallDisk disk(1024 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // Room for most of the packets: FFmpeg's last write, the index, is the one that fails.
    ASSERT_GT(QFileInfo(source).size(), 128 * 1024);
    // 96 KiB left for a source over 128 KiB.
    ASSERT_TRUE(disk.fillLeaving(96 * 1024));
    // Work files go on the small disk, so the conversion's own output is what runs out of space.
    work.workFile = [&disk](const QString& extension) {
        return QUrl::fromLocalFile(disk.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + "." + extension));
    };
    placedBase = QStringLiteral("clip");
    try {
        convertVideo(file(source, FileCategory::video), VideoTarget::mov, context, work);
        FAIL() << "a MOV without its index was placed";
    } catch (const FFmpegError& e) {
        // ffmpeg can end with status 0 here; the failure still names the disk.
        EXPECT_EQ(e.localizedDescription(), "Not enough disk space") << e.log().toStdString();
    }
    // The MOV without its index was not placed.
    EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty());
}

// A remux that meets a full disk or the file size limit fails with that cause: an encode would be
// smaller and might fit, but it is not what was asked for.
TEST_F(MediaConversion, ARemuxThatCannotBeWrittenIsNeverEncodedInstead)
{
    // Lossless pictures: a copy is large, an encode at the usual quality a tenth of it.
    const QString source = make("big.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=4", "-c:v",
                                            "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p"});
    // Lossless H.264 from the ultrafast preset is large, so halving the size below leaves a copy
    // no room.
    const qint64 size = QFileInfo(source).size();
    ASSERT_GT(size, 1024 * 1024);
    placedBase = QStringLiteral("big");

    // The file size limit is lowered for this process, and the ffmpeg it starts inherits it.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ would kill the writer at the limit; ignored, which a started program inherits, the
    // write fails with an error instead.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Half the source size: a copy cannot fit.
    small.rlim_cur = static_cast<rlim_t>(size / 2);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString limited;
    try {
        // limited stays empty if nothing is thrown, and the EXPECT below then fails.
        convertVideo(file(source, FileCategory::video), VideoTarget::mkv, context, work);
    } catch (const Error& e) {
        limited = e.localizedDescription();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    EXPECT_EQ(limited, fileTooLargeMessage());
    EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty());

    // A tmpfs of half the source plus 64 KiB, filled until half the source stays free.
    test::SmallDisk disk(size / 2 + 64 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    ASSERT_TRUE(disk.fillLeaving(size / 2));
    work.workFile = [&disk](const QString& extension) {
        return QUrl::fromLocalFile(disk.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + "." + extension));
    };
    try {
        convertVideo(file(source, FileCategory::video), VideoTarget::mkv, context, work);
        FAIL() << "a remux that did not fit finished";
    } catch (const FFmpegError& e) {
        EXPECT_EQ(e.localizedDescription(), "Not enough disk space") << e.log().toStdString();
        // No libx264 in the log: no encode was tried after the copy failed to write.
        EXPECT_FALSE(e.log().contains("libx264")) << "the copy was encoded after it failed to write";
    }
    EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty());
}

// A decoder that gives up part way (FFmpeg's MPEG-4 ALS decoder on some files) ends the run well
// with all it decoded: the result agrees with what FFmpeg says it wrote, not with the source.
TEST_F(MediaConversion, ASoundWhoseDecoderGivesUpIsNoResult)
{
    const QString song = make("song.m4a", {"-f", "lavfi", "-i", "sine=duration=3", "-c:a", "aac"});
    // The conversion reads only the first half second, as a decoder that stops there would; its
    // packets are read whole.
    const QString script = dir.filePath("ffmpeg");
    // Probe runs, and decoding checks writing with -f null or -f framecrc, see the whole file;
    // only the run carrying -progress gets -t 0.5, placed ahead of every argument so it applies to
    // the first input.
    test::writeFile(script, QByteArray("#!/bin/sh\n"
                                       "case \" $* \" in *' -progress '*) ;; *) exec ffmpeg \"$@\" ;; esac\n"
                                       "case \" $* \" in *' -f null '*|*' -f framecrc '*) exec ffmpeg \"$@\" ;; esac\n"
                                       "exec ffmpeg -t 0.5 \"$@\"\n"));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    work.ffmpeg = std::optional<QUrl>(QUrl::fromLocalFile(script));
    placedBase = QStringLiteral("song");
    // Lossless and lossy targets alike.
    for (const AudioTarget target : {AudioTarget::wav, AudioTarget::flac, AudioTarget::opus}) {
        try {
            convertAudio(file(song, FileCategory::audio), target, context, work);
            ADD_FAILURE() << "half a second of three was placed";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.message(), "This file is damaged or not in a supported format");
            // The log states the shortfall against the sound the source holds.
            EXPECT_TRUE(e.log().contains("of sound the source holds")) << e.log().toStdString();
        }
    }
    EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty());
}

// MPEG audio's decoder skips a frame it cannot read and carries on: a hole in the sound, in a
// bare MP3 or inside another container. Junk before the first frame or after the last is no
// hole: the sound is whole.
TEST_F(MediaConversion, AnMpegAudioFrameThatDoesNotDecodeIsDamage)
{
    const QString song = make("song.mp3", {"-f", "lavfi", "-i", "sine=duration=3", "-c:a", "libmp3lame",
                                           "-b:a", "64k"});
    // The same MP3 frames copied into an MP4 container.
    const QString boxed = make("boxed.m4a", {"-i", "file:" + song, "-c:a", "copy", "-f", "mp4"});
    QFile in(song);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    // 2 KiB of patterned bytes, each (i * 37 + 11) & 0xFF.
    QByteArray junk(2048, '\0');
    for (qsizetype i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 37 + 11) & 0xFF);
    // Junk before the first frame and 700 more bytes after the last; the frames between stay
    // whole.
    const QString framed = test::writeFile(dir.filePath("in/framed.mp3"), junk + bytes + junk.left(700));
    // XORs 1500 bytes from the middle with 0x5A, spoiling frames inside the sound.
    const auto scrambled = [](QByteArray data) {
        for (qsizetype i = data.size() / 2; i < data.size() / 2 + 1500; ++i)
            data[i] = char(data[i] ^ 0x5A);
        return data;
    };
    const QString holed = test::writeFile(dir.filePath("in/holed.mp3"), scrambled(bytes));
    QFile box(boxed);
    ASSERT_TRUE(box.open(QIODevice::ReadOnly));
    const QString holedBox = test::writeFile(dir.filePath("in/holed.m4a"), scrambled(box.readAll()));

    // Both the bare MP3 and the one inside MP4 fail.
    for (const QString& damaged : {holed, holedBox}) {
        placedBase = QFileInfo(damaged).completeBaseName();
        EXPECT_EQ(message([&] { convertAudio(file(damaged, FileCategory::audio), AudioTarget::wav, context, work); }),
                  "This file is damaged or not in a supported format")
            << damaged.toStdString();
    }
    EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty());
    placedBase = QStringLiteral("framed");
    // The file with junk around its frames converts and keeps its three seconds.
    const QString wav = convertAudio(file(framed, FileCategory::audio), AudioTarget::wav, context, work).toLocalFile();
    EXPECT_NEAR(duration(wav), 3.0, 0.1);
}

// A FLAC whose middle is scrambled: its parser loses its place and hands frames of a later time
// before earlier ones, no decoder says a word, and the result jumped and fell short (a quarter
// of TinyTag's one-second flac1sMono.flac so). The whole FLAC converts.
TEST_F(MediaConversion, ASoundWhoseTimeRunsBackwardsIsDamage)
{
    // Mono FLAC at 16 kHz.
    const QString song = make("song.flac", {"-f", "lavfi", "-i", "sine=duration=3:sample_rate=16000", "-ac", "1"});
    QFile in(song);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    const qsizetype middle = bytes.size() / 2;
    // From the middle, 4096 bytes or an eighth of the file, whichever is less, are XORed with
    // 0x5A.
    for (qsizetype i = middle; i < middle + std::min<qsizetype>(4096, bytes.size() / 8); ++i)
        bytes[i] = char(bytes[i] ^ 0x5A);
    const QString scrambled = test::writeFile(dir.filePath("in/scrambled.flac"), bytes);
    placedBase = QStringLiteral("scrambled");
    EXPECT_EQ(message([&] { convertAudio(file(scrambled, FileCategory::audio), AudioTarget::mp3, context, work); }),
              "This file is damaged or not in a supported format");
    EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty());
    placedBase = QStringLiteral("song");
    // The unspoilt song converts and lasts three seconds.
    const QString mp3 = convertAudio(file(song, FileCategory::audio), AudioTarget::mp3, context, work).toLocalFile();
    EXPECT_NEAR(duration(mp3), 3.0, 0.1);
}

// An H.264 stream without its key frames decodes to no picture at all (ffmpeg's own count is the
// oracle): every target says so, not that an encoder failed.
TEST_F(MediaConversion, AVideoWithNoDecodableFrameSaysSo)
{
    // -g 100 and scenecut=0 keep the only key frame at the start of the ten-frame clip.
    const QString whole = make("whole.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v",
                                             "libx264", "-pix_fmt", "yuv420p", "-g", "100", "-x264-params", "scenecut=0"});
    const QString keyless = dir.filePath("in/keyless.mp4");
    // filter_units drops NAL units of type 5, the IDR slices, leaving no picture to start decoding
    // from.
    ASSERT_EQ(test::runProgram("ffmpeg", {"-v", "error", "-i", "file:" + whole, "-c", "copy", "-bsf:v",
                                          "filter_units=remove_types=5", "file:" + keyless}),
              0);
    QByteArray frames;
    // Status ignored: only the framecrc lines matter.
    test::runProgram("ffmpeg", {"-v", "quiet", "-i", "file:" + keyless, "-f", "framecrc", "-"}, &frames);
    // A framecrc line for stream 0 starts with "0,"; none means ffmpeg decoded no frame.
    ASSERT_FALSE(frames.contains("0,")) << frames.constData();
    placedBase = QStringLiteral("keyless");
    for (const VideoTarget target : {VideoTarget::mov, VideoTarget::webm}) {
        try {
            convertVideo(file(keyless, FileCategory::video), target, context, work);
            ADD_FAILURE() << "converted";
        } catch (...) {
            // Any exception is mapped through jobFailure, so the message is checked whatever type
            // was thrown.
            EXPECT_EQ(jobFailure(std::current_exception()).message, "This file has no frames to convert");
        }
    }
    EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty());
}

// A WMA whose packets overlap by a few milliseconds: FFmpeg says its time runs backwards at
// every packet, and the sound is whole. Its results last what the source does.
TEST_F(MediaConversion, ASoundWhoseTimeOverlapsAndStaysWholeConverts)
{
    const QString source = dir.filePath("in/overlapping.wma");
    // A stored sample from the source tree, copied into in.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/sounds/wma-overlapping-packets.wma"), source));
    for (const AudioTarget target : {AudioTarget::mp3, AudioTarget::m4a, AudioTarget::ogg, AudioTarget::opus}) {
        placedBase = QStringLiteral("overlapping-") + audioTargetFileExtension(target);
        const QString result = convertAudio(file(source, FileCategory::audio), target, context, work).toLocalFile();
        // Each result lasts within 0.1 s of 3.712 s.
        EXPECT_NEAR(duration(result), 3.712, 0.1) << result.toStdString();
    }
}

// A WAV's channel mask may name one speaker ("front left") for a mono sound: AAC and Opus take
// only mono for one channel.
TEST_F(MediaConversion, AMonoSoundOfAnotherLayoutTakesEveryTarget)
{
    // pan=FL|c0=c0 gives one channel labelled front left, not mono.
    const QString source = make("left.wav", {"-f", "lavfi", "-i", "sine=duration=1", "-af", "pan=FL|c0=c0", "-c:a",
                                             "pcm_s16le"});
    // ffprobe names that layout as one channel at FL.
    ASSERT_EQ(stream(source, "a:0", "channel_layout"), "1 channels (FL)");
    for (const AudioTarget target : {AudioTarget::m4a, AudioTarget::m4r, AudioTarget::opus, AudioTarget::mp3,
                                     AudioTarget::flac, AudioTarget::ogg}) {
        placedBase = QStringLiteral("left-") + audioTargetFileExtension(target);
        const QString result = convertAudio(file(source, FileCategory::audio), target, context, work).toLocalFile();
        // Every result keeps one channel and its one second.
        EXPECT_EQ(stream(result, "a:0", "channels"), "1") << result.toStdString();
        EXPECT_NEAR(duration(result), 1.0, 0.1) << result.toStdString();
    }
}

// A sound that decodes to not one sample gives a header alone: no result, but a sentence.
TEST_F(MediaConversion, ASoundThatDecodesToNothingIsNoResult)
{
    const QString source = dir.filePath("in/short.dsf");
    // A stored DSD file three milliseconds long.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/sounds/dsd-three-milliseconds.dsf"), source));
    placedBase = QStringLiteral("short");
    for (const AudioTarget target : {AudioTarget::wav, AudioTarget::flac, AudioTarget::aiff}) {
        // Every lossless target gives the same sentence instead of a header-only file.
        EXPECT_EQ(message([&] { convertAudio(file(source, FileCategory::audio), target, context, work); }),
                  QStringLiteral("This file has no usable audio or video"));
    }
    EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty());
}

TEST(MediaResultLength, ShortIsCutOffAndLongIsAtMostAGroupOfPictures)
{
    // asked is the expected length, found what the result lasts, both in seconds.
    struct Case {
        double asked;
        double found;
        bool fits;
    };
    // Each pair of cases straddles a bound from both sides: about 9 and 90 below for 10 and 100
    // asked, about 20 and 220 above for 10 and 200. Half a second asked accepts an empty result,
    // while 1 of 3 is cut off.
    const Case cases[] = {
        {10.0, 10.0, true},   {10.0, 9.01, true},  {10.0, 8.99, false}, {100.0, 90.5, true}, {100.0, 89.0, false},
        {0.5, 0.0, true},     {3.0, 1.0, false},   {10.0, 19.9, true},  {10.0, 20.5, false}, {200.0, 219.0, true},
        {200.0, 221.0, false},
    };
    // The streamed values name the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(mediaDurationFits(c.asked, c.found), c.fits) << c.asked << " s asked, " << c.found << " s found";
}

// The file lasts as long as its picture; its sound, and so the sound taken from it, less.
TEST_F(MediaConversion, ASoundEndingBeforeThePictureIsNoCutOffResult)
{
    // Six seconds of picture and two of sound.
    const QString source = make("early.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=6", "-f",
                                              "lavfi", "-i", "sine=duration=2", "-c:v", "libx264", "-pix_fmt",
                                              "yuv420p", "-c:a", "aac"});
    placedBase = QStringLiteral("early");
    const QString wav = convertAudio(file(source, FileCategory::video), AudioTarget::wav, context, work).toLocalFile();
    // The WAV lasts what the sound does, and that is not taken for a cut.
    EXPECT_NEAR(duration(wav), 2.0, 0.1);
}

TEST_F(MediaConversion, ACutOrScrambledInputFailsThoughFFmpegCarriesOn)
{
    const QString whole = make("whole.mkv", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3",
                                             "-f", "lavfi", "-i", "sine=duration=3", "-c:v", "libx264",
                                             "-pix_fmt", "yuv420p", "-c:a", "flac", "-shortest"});
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // Half of the file, as an interrupted download leaves it: FFmpeg writes what it read.
    const QString cut = dir.filePath("in/cut.mkv");
    QFile half(cut);
    ASSERT_TRUE(half.open(QIODevice::WriteOnly));
    // The first half of the bytes, written whole.
    ASSERT_EQ(half.write(bytes.left(bytes.size() / 2)), bytes.size() / 2);
    half.close();
    // A sound whose frames were scrambled on an old disk.
    const QString tone = make("tone.flac", {"-f", "lavfi", "-i", "sine=duration=3"});
    QFile flac(tone);
    ASSERT_TRUE(flac.open(QIODevice::ReadWrite));
    QByteArray sound = flac.readAll();
    // At 30%, 60% and 85% of the file, 16 bytes each are XORed with 0x5A.
    for (const double at : {0.3, 0.6, 0.85}) {
        const qsizetype from = qsizetype(sound.size() * at);
        for (qsizetype i = from; i < from + 16; ++i)
            sound[i] = char(sound[i] ^ 0x5a);
    }
    // Written back over the same file from its start, at the same size.
    ASSERT_TRUE(flac.seek(0));
    ASSERT_EQ(flac.write(sound), sound.size());
    flac.close();

    const QString damaged = "This file is damaged or not in a supported format";
    // A cut video and a scrambled sound give the same sentence.
    EXPECT_EQ(message([&] { convertVideo(file(cut, FileCategory::video), VideoTarget::mp4, context, work); }), damaged);
    EXPECT_EQ(message([&] { convertAudio(file(tone, FileCategory::audio), AudioTarget::mp3, context, work); }), damaged);
    // Nothing is placed; the job clears its work folder.
    EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty());
    // The whole file converts.
    EXPECT_EQ(message([&] { convertVideo(file(whole, FileCategory::video), VideoTarget::mp4, context, work); }), "");
}

// An M4A cut right where its sound begins holds an index and no packets: FFmpeg writes a header
// alone (a 78-byte WAV) with no word. Lossless targets are read back as the lossy ones are, and
// a result without sound is no result.
TEST_F(MediaConversion, ASoundWithNothingInItIsNoResultForAnyTarget)
{
    // +faststart puts the index before mdat, so cutting at mdat keeps a complete index.
    const QString whole = make("whole.m4a", {"-f", "lavfi", "-i", "sine=duration=3", "-c:a", "aac", "-movflags", "+faststart"});
    const QByteArray bytes = test::readFile(whole);
    const qsizetype data = bytes.indexOf("mdat");
    ASSERT_GT(data, 0);
    // Keeps everything up to and including the four type bytes "mdat", and no samples.
    const QString cut = test::writeFile(dir.filePath("in/cut.m4a"), bytes.left(data + 4));
    placedBase = QStringLiteral("cut");
    for (AudioTarget target : {AudioTarget::wav, AudioTarget::aiff, AudioTarget::caf, AudioTarget::flac,
                               AudioTarget::mp3, AudioTarget::m4a}) {
        // The target's number, for failure messages only.
        const int index = int(target);
        try {
            convertAudio(file(cut, FileCategory::audio), target, context, work);
            ADD_FAILURE() << "target " << index << ": an empty result was placed";
        } catch (const EngineError& e) {
            // Any message at all, so long as nothing is placed.
            EXPECT_FALSE(e.message().isEmpty());
        }
        EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty()) << "target " << index;
    }
}

// A VBR MP3 whose Xing header counts twice the frames and bytes it holds plays everywhere;
// FFmpeg only warns that the size and the length disagree. Its frames run whole to the end, so
// it converts, lasting what its frames last. The same file cut inside a frame is still damaged.
TEST_F(MediaConversion, AVbrMp3WhoseHeaderMiscountsIsReadByItsFrames)
{
    // -q:a 4 makes a VBR MP3; the ASSERT below checks it carries a Xing header.
    const QString vbr = make("vbr.mp3", {"-f", "lavfi", "-i", "sine=duration=4", "-c:a", "libmp3lame", "-q:a", "4"});
    QByteArray bytes = test::readFile(vbr);
    const qsizetype xing = bytes.indexOf("Xing");
    ASSERT_GT(xing, 0);
    // Reads four big-endian bytes, doubles the number and writes it back big-endian; a value past
    // 32 bits wraps.
    const auto doubled = [&](qsizetype at) {
        quint32 value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | uchar(bytes[at + i]);
        value *= 2;
        for (int i = 3; i >= 0; --i, value >>= 8)
            bytes[at + i] = char(value & 0xFF);
    };
    // The frame count sits 8 bytes after the tag, behind the flags; the byte count follows it.
    doubled(xing + 8);  // frames
    doubled(xing + 12); // bytes
    const QString miscounted = test::writeFile(dir.filePath("in/miscounted.mp3"), bytes);
    const QString cut = test::writeFile(dir.filePath("in/cut.mp3"), bytes.left(bytes.size() / 2 + 77));

    placedBase = QStringLiteral("miscounted");
    // The probe reads about four seconds from the frames, not eight from the doubled count.
    const MediaInfo info = probeMediaInfo(QUrl::fromLocalFile(miscounted), {});
    ASSERT_TRUE(info.duration);
    EXPECT_NEAR(*info.duration, 4.0, 0.2);
    const QString wav = convertAudio(file(miscounted, FileCategory::audio), AudioTarget::wav, context, work).toLocalFile();
    // The WAV lasts what the frames hold.
    EXPECT_NEAR(duration(wav), 4.0, 0.2);

    placedBase = QStringLiteral("cut");
    EXPECT_EQ(message([&] { convertAudio(file(cut, FileCategory::audio), AudioTarget::wav, context, work); }),
              "This file is damaged or not in a supported format");
}

// A recorder writing a WAV or CAF to a pipe cannot go back to fill in its sizes, and FFmpeg calls
// the short last block of such a file corrupt: its sound is whole and converts. A WAV whose real
// size says more than the file holds was cut off, and stays damaged.
TEST_F(MediaConversion, ASoundWrittenToAPipeConvertsWhileACutOneIsDamaged)
{
    QByteArray piped;
    ASSERT_EQ(test::runProgram(QStringLiteral("ffmpeg"),
                               {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=duration=2", "-f", "wav", "pipe:1"},
                               &piped),
              0);
    const qsizetype data = piped.indexOf("data");
    ASSERT_GT(data, 0);
    // ffmpeg on a pipe cannot seek back, so the data chunk's size stays 0xFFFFFFFF; this assert
    // fails if that changes.
    ASSERT_EQ(piped.mid(data + 4, 4), QByteArray(4, char(0xFF))) << "FFmpeg filled in the size of a WAV on a pipe";
    QByteArray zeroed = piped;
    // A copy with that size zeroed instead.
    zeroed.replace(data + 4, 4, QByteArray(4, '\0'));
    // CAF says so in its own words: a data size of -1 runs to the end of the file.
    QByteArray pipedCaf;
    ASSERT_EQ(test::runProgram(QStringLiteral("ffmpeg"),
                               {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=duration=2", "-f", "caf", "pipe:1"},
                               &pipedCaf),
              0);
    QFile whole(make("whole.wav", {"-f", "lavfi", "-i", "sine=duration=2"}));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QByteArray cut = whole.readAll();
    // Drops the last third, so the header's size claims more than the file holds.
    cut.chop(cut.size() / 3);

    for (const auto& [name, bytes] : {std::pair{"piped.wav", piped}, std::pair{"zeroed.wav", zeroed},
                                      std::pair{"piped.caf", pipedCaf}}) {
        SCOPED_TRACE(name);
        const QString input = test::writeFile(dir.filePath(QStringLiteral("in/%1").arg(name)), bytes);
        for (const AudioTarget target : {AudioTarget::mp3, AudioTarget::flac}) {
            // The name and target number keep each placed result apart.
            placedBase = QStringLiteral("%1-%2").arg(name).arg(int(target));
            const QString placed = convertAudio(file(input, FileCategory::audio), target, context, work).toLocalFile();
            // Each piped file converts to its full two seconds.
            EXPECT_NEAR(duration(placed), 2.0, 0.06);
        }
    }
    placedBase = QStringLiteral("cut");
    const QString cutInput = test::writeFile(dir.filePath("in/cut.wav"), cut);
    EXPECT_EQ(message([&] { convertAudio(file(cutInput, FileCategory::audio), AudioTarget::mp3, context, work); }),
              "This file is damaged or not in a supported format");
}

// Offers that could only fail fit the encoder instead: a DSD-rate sound (352.8 kHz) goes into
// Vorbis at 176.4 kHz, a four-channel AIFF into Opus in its mapping family's layout, and Speex
// into AAC.
TEST_F(MediaConversion, EncodersTakeRatesAndLayoutsTheyCanHold)
{
    // 352.8 kHz 24-bit PCM.
    const QString high = make("high.wav", {"-f", "lavfi", "-i", "sine=duration=1:sample_rate=352800", "-c:a",
                                           "pcm_s24le"});
    placedBase = QStringLiteral("high");
    const QString ogg = convertAudio(file(high, FileCategory::audio), AudioTarget::ogg, context, work).toLocalFile();
    EXPECT_EQ(test::readFile(ogg).left(4), "OggS");
    const QByteArray rate = [&] {
        QByteArray out;
        test::runProgram("ffprobe", {"-v", "error", "-show_entries", "stream=sample_rate", "-of", "csv=p=0",
                                     "file:" + ogg}, &out);
        return out.trimmed();
    }();
    // Half of 352,800.
    EXPECT_EQ(rate, "176400");

    // pan=4.0 gives four channels, each the same tone.
    const QString four = make("four.aiff", {"-f", "lavfi", "-i", "sine=duration=1", "-af",
                                            "pan=4.0|c0=c0|c1=c0|c2=c0|c3=c0", "-c:a", "pcm_s16be"});
    placedBase = QStringLiteral("four");
    const QString opus = convertAudio(file(four, FileCategory::audio), AudioTarget::opus, context, work).toLocalFile();
    QByteArray channels;
    test::runProgram("ffprobe", {"-v", "error", "-show_entries", "stream=channels", "-of", "csv=p=0", "file:" + opus},
                     &channels);
    // Opus keeps all four channels.
    EXPECT_EQ(channels.trimmed(), "4");

    // Speex' decoder names no layout, which AAC wants.
    const QString speex = make("voice.spx", {"-f", "lavfi", "-i", "sine=duration=1:sample_rate=16000", "-c:a",
                                             "libspeex"});
    placedBase = QStringLiteral("voice");
    const QString m4a = convertAudio(file(speex, FileCategory::audio), AudioTarget::m4a, context, work).toLocalFile();
    // Speex converts to AAC and keeps its one second.
    EXPECT_NEAR(duration(m4a), 1.0, 0.2);
}

// Headers that promise sound the packets do not hold: an iTunes MP3 whose frames are the
// encoder's header and its delay, an audiobook's boxes kept without their data. FFmpeg decodes
// neither to one sample; every target says so, not that the conversion failed.
TEST_F(MediaConversion, SoundOnlyPromisedByItsHeadersIsSaidToBeNone)
{
    for (const char* name : {"itunes-encoder-delay.mp3", "chapters-without-data.m4b"}) {
        SCOPED_TRACE(name);
        const QString source = dir.filePath(QStringLiteral("in/") + QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/sounds/") + QString::fromLatin1(name),
                                source));
        QByteArray decoded;
        // Decodes the first audio stream to raw 16-bit samples; the status must be 0 while nothing
        // comes out.
        ASSERT_EQ(test::runProgram(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "quiet", "-i", "file:" + source, "-map",
                                                              "0:a:0", "-f", "s16le", "-"},
                                   &decoded),
                  0);
        EXPECT_TRUE(decoded.isEmpty()) << decoded.size() << " bytes decode from " << name;
        placedBase = QFileInfo(source).completeBaseName();
        // Every audio target gives the same sentence.
        for (const AudioTarget target : allAudioTargets()) {
            EXPECT_EQ(message([&] { convertAudio(file(source, FileCategory::audio), target, context, work); }),
                      QStringLiteral("This file has no usable audio or video"))
                << audioTargetRawValue(target).toStdString();
        }
    }
    // What the engine wrote in its work folder goes with the job's.
    EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty());
}

// MPEG-4 ALS in MP4, as the reference encoder writes it: 16-bit samples keep all 1.43 s in
// every target; FFmpeg's decoder stops early on floating-point ones, which fail whole.
TEST_F(MediaConversion, AnAlsTrackKeepsItsWholeLengthOrFails)
{
    const QString whole = dir.filePath(QStringLiteral("in/als.mp4"));
    const QString floating = dir.filePath(QStringLiteral("in/als-float.mp4"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/sounds/als-integer.mp4"), whole));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/sounds/als-float.mp4"), floating));
    // The integer sample decodes as MPEG-4 ALS.
    ASSERT_EQ(stream(whole, "a:0", "codec_name"), "mp4als");
    placedBase = QStringLiteral("als");
    for (const AudioTarget target : {AudioTarget::wav, AudioTarget::flac, AudioTarget::aiff, AudioTarget::alac,
                                     AudioTarget::caf, AudioTarget::ogg, AudioTarget::opus}) {
        SCOPED_TRACE(audioTargetRawValue(target).toStdString());
        placedBase = QStringLiteral("als-") + audioTargetRawValue(target);
        const QString result = convertAudio(file(whole, FileCategory::audio), target, context, work).toLocalFile();
        EXPECT_NEAR(duration(result), 1.43, 0.03);
        EXPECT_EQ(stream(result, "a:0", "channels"), "2");
        // Decoded to its end, not just declared.
        QByteArray pcm;
        // Decodes the result to mono 22050 Hz 16-bit, so bytes / 2 / 22050 is seconds: 1.43 s is
        // about 63,063 bytes.
        ASSERT_EQ(test::runProgram(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", "file:" + result, "-map",
                                                              "0:a:0", "-ac", "1", "-ar", "22050", "-f", "s16le", "-"},
                                   &pcm),
                  0);
        EXPECT_NEAR(double(pcm.size()) / 2 / 22050, 1.43, 0.03);

        placedBase = QStringLiteral("float-") + audioTargetRawValue(target);
        // The floating-point file fails on this target too.
        EXPECT_EQ(message([&] { convertAudio(file(floating, FileCategory::audio), target, context, work); }),
                  QStringLiteral("This file is damaged or not in a supported format"));
    }
    const QStringList placed = QDir(dir.filePath("out")).entryList(QDir::Files);
    // No float result was ever placed.
    EXPECT_EQ(placed.filter(QStringLiteral("float-")), QStringList());
}
