// Lists of other files named like sounds and videos, beside the clip they name: a DASH manifest
// whose start hides it (padding, or none of the words a first look knows it by), an HLS
// playlist and an ffconcat list. Converted through the application's own road, in a forked and
// in an executed worker, with and without the workers' namespaces: each fails with a sentence,
// and nothing of the clip comes out. A sound or video of every type the catalogue lists still
// converts; ffprobe says what came out.

#include "support/DevDriver.h"
#include "support/NamespacesChoice.h"
#include "support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <optional>
#include <tuple>

using namespace qv::test;

namespace {

// DASH as FFmpeg knows it: "<MPD" and a profile, anywhere in what it reads first.
QByteArray manifest(const QByteArray& nameSpace, const QByteArray& profile)
{
    return "<MPD xmlns=\"" + nameSpace + "\" profiles=\"" + profile
        + "\" type=\"static\" mediaPresentationDuration=\"PT2S\" minBufferTime=\"PT1S\">\n"
          " <Period>\n  <AdaptationSet mimeType=\"audio/mp4\">\n"
          "   <Representation id=\"a\" bandwidth=\"64000\" codecs=\"mp4a.40.2\">\n"
          "    <BaseURL>sibling.mp4</BaseURL>\n"
          "   </Representation>\n  </AdaptationSet>\n </Period>\n</MPD>\n";
}

// With namespaces or without, in a worker forked from the driver's template or executed.
class ListsNamedLikeMedia : public ::testing::TestWithParam<std::tuple<bool, bool>> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid() && files.isValid());
        namespaces.emplace(std::get<0>(GetParam()));
        saved = qgetenv("QUORVENDA_WORKER");
        if (std::get<1>(GetParam())) {
            // A program of another name is executed, not forked from the template.
            const QString wrapper = writeFile(home.filePath(QStringLiteral("worker.sh")),
                                              "#!/bin/sh\nexec " QV_BUILD_DIR "/quorvenda-worker \"$@\"\n");
            QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
            qputenv("QUORVENDA_WORKER", QFile::encodeName(wrapper));
        } else {
            qunsetenv("QUORVENDA_WORKER");
        }
        // The clip the lists name: two seconds of sound.
        ASSERT_EQ(runProgram(QStringLiteral("ffmpeg"),
                             {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                              "-c:a", "aac", "file:" + files.filePath(QStringLiteral("sibling.mp4"))}),
                  0);
    }

    void TearDown() override
    {
        namespaces.reset();
        if (saved.isNull())
            qunsetenv("QUORVENDA_WORKER");
        else
            qputenv("QUORVENDA_WORKER", saved);
    }

    // Converts the list and checks that nothing came of it. What the user meets: the job's
    // sentence, or, where the look at the file already found nothing to read, a wheel that
    // offers it nothing (the run is then refused before any job).
    QString refusal(const QString& operation, const QString& name, const QByteArray& bytes)
    {
        const QString list = writeFile(files.filePath(name), bytes);
        const QStringList before = QDir(files.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        int code = -1;
        const QJsonObject run = lastJsonLine(runDevDriver({QStringLiteral("run"), operation, list}, home.path(), &code));
        EXPECT_NE(code, 0) << name.toStdString();
        EXPECT_TRUE(run.value(QStringLiteral("outputs")).toArray().isEmpty()) << name.toStdString();
        EXPECT_EQ(QDir(files.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before)
            << name.toStdString();
        // No job line: the driver's own look at the file found nothing to offer. A second look
        // is not asked for here, as a look that runs out of time leaves the choice to the name.
        if (!run.isEmpty())
            return run.value(QStringLiteral("failure")).toObject().value(QStringLiteral("message")).toString();
        return offeredNothing;
    }

    static inline const QString offeredNothing = QStringLiteral("offered nothing");
    static inline const QString playlist = QStringLiteral("This file is a playlist, not a media file");

    QTemporaryDir home;
    QTemporaryDir files;

private:
    std::optional<NamespacesChoice> namespaces;
    QByteArray saved;
};

} // namespace

TEST_P(ListsNamedLikeMedia, ADashManifestBehindPaddingIsRefused)
{
    const QByteArray padded = QByteArray(5 * 1024, ' ') + "\n"
        + manifest("urn:mpeg:dash:schema:mpd:2011", "urn:mpeg:dash:profile:isoff-on-demand:2011");
    EXPECT_THAT(refusal(QStringLiteral("convert.video.mp3"), QStringLiteral("padded.mp4"), padded),
                ::testing::AnyOf(playlist, offeredNothing));
}

TEST_P(ListsNamedLikeMedia, ADashManifestWithoutTheDashNamespaceIsRefused)
{
    const QByteArray plain = manifest("http://example.org/manifest", "dash:profile:isoff-on-demand:2011");
    EXPECT_THAT(refusal(QStringLiteral("convert.video.mp3"), QStringLiteral("plain.mp4"), plain),
                ::testing::AnyOf(playlist, offeredNothing));
}

TEST_P(ListsNamedLikeMedia, AnHlsPlaylistNamedLikeASoundIsRefused)
{
    const QByteArray hls = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                           "#EXTINF:2.0,\nsibling.mp4\n#EXT-X-ENDLIST\n";
    EXPECT_THAT(refusal(QStringLiteral("convert.audio.wav"), QStringLiteral("playlist.mp3"), hls),
                ::testing::AnyOf(playlist, offeredNothing));
}

TEST_P(ListsNamedLikeMedia, AConcatListNamedLikeAVideoIsRefused)
{
    EXPECT_THAT(refusal(QStringLiteral("convert.video.mp3"), QStringLiteral("list.mp4"),
                        "ffconcat version 1.0\nfile sibling.mp4\n"),
                ::testing::AnyOf(playlist, offeredNothing));
}

TEST(MediaOfEveryType, StillConverts)
{
    QTemporaryDir home;
    QTemporaryDir dir;
    // MPEG-1 and MXF take broadcast frame rates only.
    const QStringList picture{"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=1"};
    const QStringList sound{"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=48000"};
    const QStringList both = picture + sound + QStringList{"-shortest"};
    const QStringList h264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    // The catalogue's sounds and videos, as FFmpeg writes them (no encoder writes APE or AMR here).
    const QList<std::pair<QString, QStringList>> made{
        {"clip.mp4", both + h264 + QStringList{"-c:a", "aac"}},
        {"clip.mov", both + h264 + QStringList{"-c:a", "aac"}},
        {"clip.m4v", both + h264 + QStringList{"-c:a", "aac", "-f", "mp4"}},
        {"clip.mkv", both + h264 + QStringList{"-c:a", "libvorbis"}},
        {"clip.webm", both + QStringList{"-c:v", "libvpx", "-c:a", "libopus"}},
        {"clip.avi", both + QStringList{"-c:v", "mpeg4", "-c:a", "libmp3lame"}},
        {"clip.wmv", both + QStringList{"-c:v", "wmv2", "-c:a", "wmav2"}},
        {"clip.flv", both + QStringList{"-c:v", "flv", "-c:a", "libmp3lame", "-ar", "44100"}},
        {"clip.ts", both + QStringList{"-c:v", "mpeg2video", "-c:a", "mp2"}},
        {"clip.3gp", both + h264 + QStringList{"-c:a", "aac"}},
        {"clip.ogv", both + QStringList{"-c:v", "libtheora", "-c:a", "libvorbis"}},
        {"clip.mxf", both + QStringList{"-c:v", "mpeg2video", "-c:a", "pcm_s16le"}},
        {"clip.mpg", both + QStringList{"-c:v", "mpeg1video", "-c:a", "mp2"}},
        {"tone.mp3", sound + QStringList{"-c:a", "libmp3lame"}},
        {"tone.m4a", sound + QStringList{"-c:a", "aac"}},
        {"tone.aac", sound + QStringList{"-c:a", "aac", "-f", "adts"}},
        {"tone.wav", sound},
        {"tone.aiff", sound},
        {"tone.caf", sound + QStringList{"-c:a", "alac"}},
        {"tone.flac", sound},
        {"tone.ogg", sound + QStringList{"-c:a", "libvorbis"}},
        {"tone.opus", sound + QStringList{"-c:a", "libopus"}},
        {"tone.wma", sound + QStringList{"-c:a", "wmav2"}},
        {"tone.ac3", sound + QStringList{"-c:a", "ac3"}},
        {"tone.dts", sound + QStringList{"-c:a", "dca", "-strict", "-2", "-ac", "2"}},
        {"tone.mka", sound + QStringList{"-c:a", "libvorbis"}},
        {"tone.m4r", sound + QStringList{"-c:a", "aac", "-f", "ipod"}},
        {"tone.wv", sound + QStringList{"-c:a", "wavpack"}}};
    for (const auto& [name, arguments] : made) {
        const QString path = dir.filePath(name);
        ASSERT_EQ(runProgram(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + arguments
                                                            + QStringList{"file:" + path}),
                  0)
            << name.toStdString();
        const bool video = name.startsWith(QLatin1String("clip"));
        const QString target = video ? (name.endsWith(QLatin1String(".mkv")) ? "mp4" : "mkv")
                                     : (name.endsWith(QLatin1String(".wav")) ? "flac" : "wav");
        const DriverRun run = runDriverJob(
            {QStringLiteral("convert.%1.%2").arg(video ? QStringLiteral("video") : QStringLiteral("audio"), target), path}, home.path());
        ASSERT_EQ(run.code, 0) << name.toStdString() << ": " << run.failure().toStdString();
        ASSERT_EQ(run.outputs().size(), 1) << name.toStdString();
        QByteArray streams;
        runProgram(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                                               "file:" + run.outputs().first()},
                   &streams);
        EXPECT_TRUE(streams.contains("audio")) << name.toStdString() << ": " << streams.toStdString();
        if (video)
            EXPECT_TRUE(streams.contains("video")) << name.toStdString() << ": " << streams.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, ListsNamedLikeMedia,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                             return std::string(std::get<0>(info.param) ? "Namespaces" : "Landlock")
                                 + (std::get<1>(info.param) ? "Executed" : "Forked");
                         });
