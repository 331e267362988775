/*
 * Checks the snapshot operation against real ffmpeg output. A fixture helper hashes one decoded
 * rgb24 frame, so a written PNG can be compared pixel for pixel with the source frame at a chosen
 * seek time. The tests cover the default middle frame, a time past the end that raises EngineError
 * and writes nothing, and alpha kept from a VP9 WebM.
 */
#include "engines/media/MediaToolFixture.h"

#include "engines/media/operations/MediaSnapshot.h"
#include "model/errors/EngineError.h"

using namespace qv;

namespace {
class MediaSnapshot : public test::MediaTool {
protected:
    // ffmpeg's md5 muxer prints one MD5= line for the first decoded frame; trimming drops the
    // newline, so two hashes match only when the pixels do.
    static QByteArray rgb(const QStringList& input)
    {
        QByteArray output;
        EXPECT_EQ(test::runProgram(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error"} + input
                                       + QStringList{"-frames:v", "1", "-pix_fmt", "rgb24", "-f", "md5", "-"},
                                   &output),
                  0);
        return output.trimmed();
    }
};
} // namespace

TEST_F(MediaSnapshot, TheMiddleFrameBecomesAPng)
{
    // Without sound the length is exactly 4 s, so the middle is the frame at 2 s.
    const QString source = clip("clip.mov", 4.0, "160x120", {"-an"});
    const QString placed = takeSnapshot(input(source), context, work).toLocalFile();
    EXPECT_EQ(placed, out("clip (snapshot).png"));
    EXPECT_EQ(stream(placed, "v", "codec_name,width,height"), "png,160,120");
    EXPECT_EQ(rgb({"-i", "file:" + placed}), rgb({"-ss", "2.000", "-i", "file:" + source}));
    // The frame at 1 s must differ, so the match above cannot come from every frame hashing alike.
    EXPECT_NE(rgb({"-i", "file:" + placed}), rgb({"-ss", "1.000", "-i", "file:" + source}));
}

TEST_F(MediaSnapshot, ATimePastTheEndHasNoFrame)
{
    // 99 s lies far past the 1 s clip.
    context.options.snapshotTime = 99;
    try {
        takeSnapshot(input(clip("clip.mp4", 1.0)), context, work);
        FAIL();
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "No frame at that time");
    }
    EXPECT_TRUE(outputs().isEmpty());
}

// A WebM sticker's clear parts stay clear in its picture.
TEST_F(MediaSnapshot, AClearWebmGivesAClearPng)
{
    // The geq alpha makes only the block with X from 16 to 47 and Y from 12 to 35 opaque (32×24
    // pixels); luma and chroma pass through unchanged.
    const QString source = make("sticker.webm", {"-f", "lavfi", "-i",
                                                 "color=c=red:s=64x48:r=10:d=1,format=yuva420p,geq=lum='lum(X,Y)':"
                                                 "cb='cb(X,Y)':cr='cr(X,Y)':a='if(between(X,16,47)*between(Y,12,35),255,0)'",
                                                 "-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p"});
    const QString placed = takeSnapshot(input(source), context, work).toLocalFile();
    EXPECT_EQ(stream(placed, "v", "pix_fmt"), "rgba");
    QByteArray rgba;
    ASSERT_EQ(test::runProgram("ffmpeg", {"-v", "error", "-i", "file:" + placed, "-f", "rawvideo", "-pix_fmt", "rgba",
                                          "-"},
                               &rgba),
              0);
    // 64 × 48 pixels × 4 bytes = 12288 bytes, exactly one RGBA frame.
    ASSERT_EQ(rgba.size(), 64 * 48 * 4);
    EXPECT_EQ(uchar(rgba[3]), 0) << "a corner";
    // Byte (24 × 64 + 32) × 4 + 3 is the alpha of pixel (32, 24), inside the opaque block; byte 3
    // above is pixel (0, 0), outside it.
    EXPECT_EQ(uchar(rgba[(24 * 64 + 32) * 4 + 3]), 255) << "the middle";
}
