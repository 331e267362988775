#include "engines/media/MediaToolFixture.h"

#include "engines/media/MediaRun.h"
#include "engines/media/operations/MediaReverse.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"

#include <cstdlib>

using namespace qv;

namespace {

class MediaReverse : public test::MediaTool {
protected:
    // Frames whose brightness counts them: frame n has luma 16 + 5n.
    QString countingClip(const QString& name, double seconds)
    {
        return make(name, {"-f", "lavfi", "-i",
                           "color=c=black:s=160x120:r=10:d=" + QString::number(seconds)
                               + ",geq=lum='16+5*N':cb=128:cr=128",
                           "-f", "lavfi", "-i", "sine=duration=" + QString::number(seconds), "-c:v", "libx264",
                           "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    }

    static int luma(const QString& path, double seconds)
    {
        QByteArray raw;
        EXPECT_EQ(test::runProgram(QStringLiteral("ffmpeg"),
                                   {"-nostdin", "-v", "error", "-ss", QString::number(seconds), "-i", "file:" + path,
                                    "-frames:v", "1", "-vf", "crop=8:8:76:56,format=gray", "-f", "rawvideo", "-"},
                                   &raw),
                  0);
        int sum = 0;
        for (char c : raw)
            sum += quint8(c);
        return raw.isEmpty() ? -1 : sum / int(raw.size());
    }

    // A black clip at 20 fps whose one white frame and 50 ms beep come together at each of
    // `moments`; `pictureSeconds` and `soundSeconds` may differ.
    QString flashes(const QString& name, const QList<double>& moments, double pictureSeconds, double soundSeconds)
    {
        QStringList frames;
        QStringList beeps;
        for (double moment : moments) {
            if (moment < pictureSeconds)
                frames << "lt(abs(T-" + QString::number(moment) + "),0.01)";
            if (moment < soundSeconds)
                beeps << "between(t," + QString::number(moment) + "," + QString::number(moment + 0.049) + ")";
        }
        return make(name, {"-f", "lavfi", "-i",
                           "color=c=black:s=160x120:r=20:d=" + QString::number(pictureSeconds) + ",geq=lum='if("
                               + (frames.isEmpty() ? "0" : frames.join('+')) + ",235,16)':cb=128:cr=128",
                           "-f", "lavfi", "-i",
                           "aevalsrc='if(" + (beeps.isEmpty() ? "0" : beeps.join('+'))
                               + ",0.8*sin(2*PI*1000*t),0)':s=48000:d=" + QString::number(soundSeconds),
                           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    }

    // Where white frames begin, in seconds, read frame by frame at 20 fps.
    static QList<double> flashTimes(const QString& path)
    {
        QByteArray raw;
        EXPECT_EQ(test::runProgram(QStringLiteral("ffmpeg"),
                                   {"-nostdin", "-v", "error", "-i", "file:" + path, "-map", "0:v:0", "-vf",
                                    "fps=20,scale=8:8,format=gray", "-f", "rawvideo", "-"},
                                   &raw),
                  0);
        QList<double> times;
        bool white = false;
        for (qsizetype frame = 0; (frame + 1) * 64 <= raw.size(); ++frame) {
            int sum = 0;
            for (int i = 0; i < 64; ++i)
                sum += quint8(raw[frame * 64 + i]);
            const bool now = sum / 64 > 120;
            if (now && !white)
                times << frame / 20.0;
            white = now;
        }
        return times;
    }

    // Where beeps begin, in seconds: the first loud sample after at least 0.2 s of quiet.
    static QList<double> beepTimes(const QString& path)
    {
        QByteArray raw;
        EXPECT_EQ(test::runProgram(QStringLiteral("ffmpeg"),
                                   {"-nostdin", "-v", "error", "-i", "file:" + path, "-map", "0:a:0", "-ac", "1",
                                    "-ar", "8000", "-f", "s16le", "-"},
                                   &raw),
                  0);
        QList<double> times;
        qsizetype lastLoud = -8000;
        const qsizetype samples = raw.size() / 2;
        for (qsizetype i = 0; i < samples; ++i) {
            const qint16 value = qint16(quint8(raw[2 * i]) | (quint8(raw[2 * i + 1]) << 8));
            if (std::abs(int(value)) > 8000) {
                if (i - lastLoud > 1600)
                    times << i / 8000.0;
                lastLoud = i;
            }
        }
        return times;
    }

    // Each flash and each beep where the source's, turned round on its `seconds`, puts them.
    static void expectTogether(const QString& placed, const QList<double>& pictures, const QList<double>& sounds,
                               double seconds)
    {
        const QList<double> flashesFound = flashTimes(placed);
        const QList<double> beepsFound = beepTimes(placed);
        ASSERT_EQ(flashesFound.size(), pictures.size());
        ASSERT_EQ(beepsFound.size(), sounds.size());
        // A frame at t lasting 50 ms shows from seconds - t - 0.05 once turned round; so does
        // its 50 ms beep. One frame is the tolerance.
        for (qsizetype i = 0; i < pictures.size(); ++i)
            EXPECT_NEAR(flashesFound[i], seconds - pictures[pictures.size() - 1 - i] - 0.05, 0.051) << i;
        for (qsizetype i = 0; i < sounds.size(); ++i)
            EXPECT_NEAR(beepsFound[i], seconds - sounds[sounds.size() - 1 - i] - 0.05, 0.051) << i;
    }

    static double streamSeconds(const QString& path, const QString& select)
    {
        return stream(path, select, "duration").toDouble();
    }
};

} // namespace

TEST_F(MediaReverse, PiecesJoinLastFirstIntoAClipOfTheSameLength)
{
    // 4 s: two pieces of 3 s and 1 s, so the join order matters.
    const QString source = countingClip("clip.mov", 4.0);
    const QString placed = reverseVideo(input(source), context, work).toLocalFile();
    EXPECT_EQ(placed, out("clip (reversed).mp4"));
    EXPECT_NEAR(duration(placed), 4.0, 0.2);
    EXPECT_NEAR(luma(placed, 0), luma(source, 3.9), 4);
    EXPECT_NEAR(luma(placed, 3.9), luma(source, 0), 4);
    EXPECT_NEAR(luma(placed, 1.0), luma(source, 2.9), 4);
    EXPECT_EQ(stream(placed, "a", "codec_name"), "aac");
    const QString list = QString::fromUtf8(test::readFile(dir.filePath("work/reverse/list.txt")));
    EXPECT_EQ(list, "file 'piece00001.mp4'\nfile 'piece00000.mp4'\n");
}

// Each piece's sound had been encoded alone and the pieces joined as they were: every piece's
// encoder delay stayed, and the sound fell 40 ms further behind the picture with each.
TEST_F(MediaReverse, SoundAndPictureStayTogetherFromStartToEnd)
{
    const QList<double> moments{1.5, 7.5, 16.5};
    const QString source = flashes("flashes.mp4", moments, 18.0, 18.0);
    const QString placed = reverseVideo(input(source), context, work).toLocalFile();
    EXPECT_NEAR(streamSeconds(placed, "v"), 18.0, 0.06);
    EXPECT_NEAR(streamSeconds(placed, "a"), 18.0, 0.06);
    expectTogether(placed, moments, moments, 18.0);
}

// A sound that outlasts the picture: the picture's last frame is held over the sound's
// overhang, which comes first, and the rest stays in step; the reverse of a picture longer
// than its sound begins in the silence the sound left at its end.
TEST_F(MediaReverse, APictureAndASoundOfDifferentLengthsAreBothKeptInStep)
{
    const QList<double> moments{1.5, 6.5, 10.5};
    const QString longSound = flashes("long sound.mp4", moments, 8.0, 11.3);
    QString placed = reverseVideo(input(longSound), context, work).toLocalFile();
    EXPECT_EQ(stream(placed, "v", "codec_name"), "h264");
    EXPECT_NEAR(streamSeconds(placed, "v"), 11.3, 0.06);
    EXPECT_NEAR(streamSeconds(placed, "a"), 11.3, 0.06);
    expectTogether(placed, {1.5, 6.5}, moments, 11.3);

    const QString longPicture = flashes("long picture.mp4", moments, 11.3, 8.0);
    placed = reverseVideo(input(longPicture), context, work).toLocalFile();
    EXPECT_NEAR(streamSeconds(placed, "v"), 11.3, 0.06);
    EXPECT_NEAR(streamSeconds(placed, "a"), 11.3, 0.06);
    expectTogether(placed, moments, {1.5, 6.5}, 11.3);
}

// A still of one frame under 10 s of sound had given 3 s; a slideshow of a frame every 5 s,
// 25 s with 12 s of sound.
TEST_F(MediaReverse, AStillAndASlideshowLastAsLongAsTheirSound)
{
    const QString still = make("still.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=0.04", "-f",
                                             "lavfi", "-i", "sine=frequency=440:duration=10", "-c:v", "libx264",
                                             "-pix_fmt", "yuv420p", "-c:a", "aac"});
    QString placed = reverseVideo(input(still), context, work).toLocalFile();
    EXPECT_NEAR(streamSeconds(placed, "v"), 10.0, 0.05);
    EXPECT_NEAR(streamSeconds(placed, "a"), 10.0, 0.05);
    EXPECT_NEAR(luma(placed, 0.5), luma(still, 0), 3);
    EXPECT_NEAR(luma(placed, 9.5), luma(still, 0), 3);

    // Frames growing brighter at 0, 5 and 10 s.
    const QString slides = make("slides.mp4", {"-f", "lavfi", "-i",
                                               "color=c=black:s=160x120:r=0.2:d=15,geq=lum='40+80*N':cb=128:cr=128",
                                               "-f", "lavfi", "-i", "sine=frequency=440:duration=15", "-c:v",
                                               "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-r", "0.2"});
    placed = reverseVideo(input(slides), context, work).toLocalFile();
    EXPECT_NEAR(streamSeconds(placed, "v"), 15.0, 0.1);
    EXPECT_NEAR(streamSeconds(placed, "a"), 15.0, 0.05);
    const std::optional<double> heard = decodedSoundSeconds(QUrl::fromLocalFile(placed), context, work);
    ASSERT_TRUE(heard);
    EXPECT_NEAR(*heard, 15.0, 0.05);
    // A seek in the source lands on the next slide, so each is read just before it starts.
    EXPECT_NEAR(luma(placed, 1.0), luma(slides, 9.0), 4);
    EXPECT_NEAR(luma(placed, 7.0), luma(slides, 4.0), 4);
    EXPECT_NEAR(luma(placed, 14.0), luma(slides, 0), 4);
    EXPECT_GT(luma(slides, 9.0), luma(slides, 4.0) + 40);
}

TEST_F(MediaReverse, AStoppedReverseLeavesNothingPlaced)
{
    std::stop_source stop;
    stop.request_stop();
    context.stopToken = stop.get_token();
    EXPECT_THROW(reverseVideo(input(countingClip("clip.mp4", 1.0)), context, work), CancellationError);
    EXPECT_TRUE(outputs().isEmpty());
}

// A recording written as it went (a browser's WebM) keeps no length: its packets tell it.
TEST_F(MediaReverse, AVideoWithoutALengthIsReversedWhole)
{
    const QString source = make("live.mkv", {"-f", "lavfi", "-i", "color=c=black:s=160x120:r=10:d=4,geq=lum='16+5*N':cb=128:cr=128",
                                             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-live", "1"});
    ASSERT_EQ(format(source, "duration"), "N/A");
    const QString placed = reverseVideo(input(source), context, work).toLocalFile();
    EXPECT_NEAR(duration(placed), 4.0, 0.2);
    EXPECT_NEAR(luma(placed, 0), luma(source, 3.9), 4);
    EXPECT_NEAR(luma(placed, 3.9), luma(source, 0), 4);
}
