/*
 * Checks that the in-process probe describes a file in the same text the FFmpeg program prints. It
 * does this by running `describeNatively`'s output and `probeWithFFmpeg`'s output through the same
 * `parseFFmpegProbeOutput` and comparing the results, then checking both against ffprobe's JSON.
 * The fixture builds sample media with the ffmpeg program in a temporary folder or copies it from
 * the source tree. It also switches native probing on for each test and off again afterwards.
 * Further tests cover the cases where the native path must return nothing, and what
 * `probeMediaInfo` can still do with no FFmpeg program.
 */
#include "engines/media/probe/NativeMediaProbe.h"

#include "engines/media/probe/FFmpegProbeParser.h"
#include "engines/media/probe/MediaProbe.h"
#include "model/operations/Capabilities.h"
#include "platform/processes/FFmpegInvocation.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>

using namespace qv;

namespace {

// Each test gets its own temporary folder, and the probe is allowed only between `SetUp` and
// `TearDown`.
class NativeMediaProbe : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in `SetUp` ends the test before its body runs, so no test body ever runs
        // without ffmpeg.
        ASSERT_TRUE(Capabilities::shared().ffmpegURL()) << "the tests need ffmpeg";
        ASSERT_TRUE(dir.isValid());
        // Native probing is a process-wide switch. Turning it off in `TearDown` keeps one test's
        // state from reaching the next.
        setNativeProbeAllowed(true);
    }
    void TearDown() override { setNativeProbeAllowed(false); }

    // Runs the ffmpeg program with the given arguments and writes to `name` in the temporary
    // folder. `-y` overwrites an earlier file, `-nostdin` keeps ffmpeg off the test's input, and
    // the `file:` prefix makes a name with spaces or a colon a plain file path. A failed run is
    // only an EXPECT, so the path is still returned and later checks report the missing file.
    QString make(const QString& name, const QStringList& arguments)
    {
        const QString path = dir.filePath(name);
        const int status = test::runProgram(QStringLiteral("ffmpeg"),
                                            QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"}
                                                + arguments + QStringList{"file:" + path});
        EXPECT_EQ(status, 0) << name.toStdString();
        return path;
    }

    // Copies a sample kept under `tests/files/sounds` into the temporary folder, so every probe
    // reads from the same place.
    QString copied(const QString& name)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/sounds/") + name, path));
        return path;
    }

    QTemporaryDir dir;
};

// What ffprobe says of a file, for the fields both probes give.
struct Oracle {
    // Seconds as ffprobe reports them. It stays 0 when the format has no duration.
    double duration = 0;
    int width = 0, height = 0, rotation = 0, audioStreams = 0, subtitleStreams = 0;
    bool video = false;
};

// Asks ffprobe, as JSON, for the format duration and for each stream's type, size,
// attached-picture flag and rotation side data. It then counts streams the same way the probe
// under test reports them.
Oracle ffprobe(const QString& path)
{
    QByteArray json;
    EXPECT_EQ(test::runProgram(QStringLiteral("ffprobe"),
                               {"-v", "error", "-show_entries",
                                "format=duration:stream=codec_type,width,height:stream_disposition=attached_pic:"
                                "stream_side_data=rotation",
                                "-of", "json", "file:" + path},
                               &json),
              0);
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    Oracle o;
    // ffprobe writes the duration as a JSON string, so it is read as text and then converted. A
    // missing field gives 0.
    o.duration = root["format"].toObject()["duration"].toString().toDouble();
    for (const QJsonValue& value : root["streams"].toArray()) {
        const QJsonObject stream = value.toObject();
        const QString type = stream["codec_type"].toString();
        if (type == "audio")
            ++o.audioStreams;
        if (type == "subtitle")
            ++o.subtitleStreams;
        // Only the first video stream that is not an attached picture, such as cover art, gives
        // the size and rotation. Later video streams are still looped over but change nothing.
        if (type == "video" && !o.video && stream["disposition"].toObject()["attached_pic"].toInt() == 0) {
            o.video = true;
            o.width = stream["width"].toInt();
            o.height = stream["height"].toInt();
            for (const QJsonValue& side : stream["side_data_list"].toArray()) {
                if (side.toObject().contains("rotation"))
                    o.rotation = (360 - side.toObject()["rotation"].toInt() % 360) % 360;
            }
        }
    }
    return o;
}

} // namespace

// The files in-process reading meets: movies turned on their side, several sounds and subtitles,
// sounds of every native extension, and the real files the project keeps. Each is described
// as the FFmpeg program describes it, and as ffprobe counts it.
TEST_F(NativeMediaProbe, DescribesFilesAsTheProgramAndFfprobeDo)
{
    // Test-pattern video and sine sound from lavfi, 1.2 s each, so every made file has a known
    // length.
    const QStringList video{"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=1.2"};
    const QStringList sound{"-f", "lavfi", "-i", "sine=frequency=330:duration=1.2"};
    QStringList files{
        make("portrait.mov", video + sound + QStringList{"-c:v", "libx264", "-c:a", "aac", "-metadata:s:v:0", "rotate=90"}),
        make("upside.mp4", video + QStringList{"-c:v", "mpeg4", "-metadata:s:v:0", "rotate=180"}),
        make("two sounds.m4v", video + sound + sound + QStringList{"-map", "0", "-map", "1", "-map", "2", "-c:v",
                                                                  "libx264", "-c:a", "aac"}),
        make("tones.m4a", sound + QStringList{"-c:a", "aac"}),
        make("tones.mp3", sound + QStringList{"-c:a", "libmp3lame"}),
        make("tones.wav", sound),
        make("tones.aiff", sound),
        make("tones.caf", sound + QStringList{"-c:a", "alac"}),
        make("tones.aac", sound + QStringList{"-c:a", "aac"}),
        make("phone.3gp", QStringList{"-f", "lavfi", "-i", "testsrc=size=176x144:rate=15:duration=1"}
                              + QStringList{"-f", "lavfi", "-i", "sine=sample_rate=8000:duration=1", "-c:v", "h263",
                                            "-c:a", "aac"}),
        copied("chapters-without-data.m4b"),
        copied("itunes-encoder-delay.mp3"),
        copied("als-integer.mp4"),
    };
    for (const QString& path : std::as_const(files)) {
        SCOPED_TRACE(path.toStdString());
        const QUrl url = QUrl::fromLocalFile(path);
        // An empty stop token means the probe is never asked to stop.
        const std::optional<QString> native = describeNatively(url, {});
        ASSERT_TRUE(native);
        const MediaInfo info = parseFFmpegProbeOutput(*native);
        // Both texts go through one parser, so the native text must match the program's text in
        // everything the parser reads.
        EXPECT_EQ(info, parseFFmpegProbeOutput(probeWithFFmpeg(url, {})));

        const Oracle o = ffprobe(path);
        ASSERT_TRUE(info.duration);
        // Durations may differ by up to 0.011 s.
        EXPECT_NEAR(*info.duration, o.duration, 0.011);
        EXPECT_EQ(info.video.has_value(), o.video);
        if (info.video) {
            EXPECT_EQ(info.video->width, o.width);
            EXPECT_EQ(info.video->height, o.height);
            EXPECT_EQ(info.video->rotation, o.rotation);
        }
        EXPECT_EQ(info.audioStreamCount, o.audioStreams);
        // ffprobe's subtitle streams are compared with the number of subtitle codecs the probe
        // lists.
        EXPECT_EQ(info.subtitleCodecs.size(), o.subtitleStreams);
    }
}

TEST_F(NativeMediaProbe, GivesNothingWhereTheProgramMustSpeak)
{
    const QString clip = make("clip.mp4", {"-f", "lavfi", "-i", "sine=duration=0.3", "-c:a", "aac"});
    const QUrl url = QUrl::fromLocalFile(clip);
    // A text file with a movie's extension, so the extension alone cannot make it look readable.
    const QString text = test::writeFile(dir.filePath("notes.mp4"), "not a movie at all\n");

    EXPECT_FALSE(describeNatively(QUrl::fromLocalFile(text), {}));
    // A demuxer the library does not know, forced with `-f`, gives nothing.
    EXPECT_FALSE(describeNatively(url, {}, {"-f", "no-such-demuxer"}));
    // Too short an analysis time also gives nothing.
    EXPECT_FALSE(describeNatively(url, {}, {"-analyzeduration", "1"}));
    std::stop_source stopped;
    stopped.request_stop();
    // The stop is requested before the call, so the probe must notice it before it returns a
    // description.
    EXPECT_FALSE(describeNatively(url, stopped.get_token()));
    // The guess's score, which the probe weighs, comes at the debug level only.
    const std::optional<QString> debug = describeNatively(url, {}, {"-loglevel", "debug"});
    ASSERT_TRUE(debug);
    EXPECT_TRUE(debug->contains("probed with size=")) << debug->toStdString();
    EXPECT_FALSE(describeNatively(url, {})->contains("probed with size="));
    // Forcing `mov` on an mp4 still gives a description.
    EXPECT_TRUE(describeNatively(url, {}, {"-f", "mov"}));

    // Outside a worker nothing is read in process.
    setNativeProbeAllowed(false);
    EXPECT_FALSE(describeNatively(url, {}));
    // `probeNatively` obeys the same switch as `describeNatively`.
    EXPECT_FALSE(probeNatively(url));
}

// A file read as media opens itself only: a list that names other files, or itself, gives
// nothing at once instead of opening itself without end.
TEST_F(NativeMediaProbe, OpensNothingAFileNames)
{
    const QString list = test::writeFile(dir.filePath("loop.mp4"), "file loop.mp4\nfile loop.mp4\n");
    // The list names itself twice and is forced through the concat demuxer.
    EXPECT_FALSE(describeNatively(QUrl::fromLocalFile(list), {}, {"-f", "concat"}));
    const QString headed = test::writeFile(dir.filePath("again.mp4"), "ffconcat version 1.0\nfile again.mp4\n");
    // Here no demuxer is forced; the `ffconcat` header alone would make it a list.
    EXPECT_FALSE(describeNatively(QUrl::fromLocalFile(headed), {}));
}

// Without the FFmpeg program a native type is still described; any other type needs the program.
TEST_F(NativeMediaProbe, TheProgramIsNeededOnlyForOtherTypes)
{
    const QStringList sound{"-f", "lavfi", "-i", "sine=duration=0.4"};
    const QString m4a = make("tone.m4a", sound + QStringList{"-c:a", "aac"});
    const QString mka = make("tone.mka", sound + QStringList{"-c:a", "aac"});
    // With no FFmpeg program given, the m4a is still described, with its sound codec and the `mov`
    // demuxer.
    const MediaInfo info = probeMediaInfo(std::nullopt, QUrl::fromLocalFile(m4a), {});
    ASSERT_TRUE(info.audio);
    EXPECT_EQ(info.audio->codec, "aac");
    EXPECT_EQ(info.demuxer, "mov");
    // The Matroska file has no native path and no program, so the probe throws.
    EXPECT_THROW(probeMediaInfo(std::nullopt, QUrl::fromLocalFile(mka), {}), std::exception);
}
