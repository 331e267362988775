/*
 * These tests check how audio is pulled out of a video and where the result lands. An AAC track is
 * copied unchanged into an .m4a named after the source. MP2 sound is turned into AAC. AMR and AC-3
 * tracks are copied into files of their own kind. A video with no sound raises an EngineError.
 */
#include "engines/media/MediaToolFixture.h"

#include "engines/media/operations/AudioExtraction.h"
#include "model/errors/EngineError.h"

using namespace qv;

namespace {
class MediaExtractAudio : public test::MediaTool {};
} // namespace

TEST_F(MediaExtractAudio, AacIsCopiedIntoAnM4aOfTheVideosName)
{
    const QString source = clip("clip.mov", 1.0);
    const QString placed = extractAudio(input(source), context, work).toLocalFile();
    EXPECT_EQ(placed, out("clip.m4a"));
    EXPECT_EQ(packets(placed, "a"), packets(source, "a"));
    EXPECT_EQ(stream(placed, "v", "codec_name"), "");
}

TEST_F(MediaExtractAudio, SoundWithoutACopyContainerBecomesAac)
{
    const QString source = clip("clip.mkv", 1.0, "160x120", {"-c:a", "mp2"});
    const QString placed = extractAudio(input(source), context, work).toLocalFile();
    EXPECT_EQ(placed, out("clip.m4a"));
    EXPECT_EQ(stream(placed, "a", "codec_name"), "aac");
}

TEST_F(MediaExtractAudio, ASilentVideoIsRefused)
{
    try {
        extractAudio(input(clip("silent.mp4", 1.0, "160x120", {"-an"})), context, work);
        // This line is reached only if extractAudio returned instead of throwing.
        FAIL();
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "This file has no audio");
    }
}

namespace {
// Seconds of sound a file decodes to, counted in samples.
double decodedSeconds(const QString& path, int rate)
{
    QByteArray pcm;
    test::runProgram("ffmpeg", {"-v", "error", "-i", "file:" + path, "-map", "0:a:0", "-f", "s16le", "-ac", "1",
                                "-ar", QString::number(rate), "-"}, &pcm);
    // The output is mono 16-bit, so each sample is 2 bytes and seconds equal bytes / 2 / rate. For
    // example, 243200 bytes at 8000 Hz is 15.2 s.
    return double(pcm.size()) / 2.0 / rate;
}
} // namespace

// A phone's AMR comes out whole, copied into an AMR file, not cut to what FFmpeg's 3GP reading
// decodes of it; AC-3 keeps its own kind too.
TEST_F(MediaExtractAudio, APhonesAmrAndAc3AreCopiedIntoFilesOfTheirOwn)
{
    const QString phone = dir.filePath("in/phone.3gp");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/phone/h263-amr.3gp"), phone));
    const QString placed = extractAudio(input(phone), context, work).toLocalFile();
    EXPECT_EQ(placed, out("phone.amr"));
    EXPECT_EQ(stream(placed, "a", "codec_name"), "amr_nb");
    // This compares the decoded length of the placed file with 15.2 s, allowing 20 ms either way.
    EXPECT_NEAR(decodedSeconds(placed, 8000), 15.2, 0.02);

    const QString dolby = clip("dolby.mkv", 1.0, "160x120", {"-c:a", "ac3"});
    const QString copied = extractAudio(input(dolby), context, work).toLocalFile();
    EXPECT_EQ(copied, out("dolby.ac3"));
    EXPECT_EQ(packets(copied, "a"), packets(dolby, "a"));
}
