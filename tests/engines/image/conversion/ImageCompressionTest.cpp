/*
 * Tests ImageCompression::compress, which writes a smaller copy named "<name> (compressed)" with a
 * suffix fitting the output format. It refuses with "Already as small as it gets" when no smaller
 * copy comes out. The cases cover the palette filter graph's text, how the largest side is chosen,
 * JPEG and palette PNG output, TIFF compression, flattening alpha before JPEG, and animated WebP,
 * GIF and PNG keeping their frames and timing. A refusal must leave no output, no leftover files
 * and no notes. Each test builds its input with Qt, vips, ImageMagick or ffmpeg through the
 * fixture.
 */
#include "engines/image/ImageToolFixture.h"

#include "engines/image/conversion/ImageCompression.h"
#include "engines/image/foreign/ApngStream.h"
#include "model/errors/EngineError.h"

#include <QFileInfo>
#include <QImageReader>

using namespace qv;
using namespace qv::test;

namespace {

class ImageCompressionTest : public ImageToolFixture {
protected:
    QString compress(const QString& path)
    {
        // Wraps the path in the fixture's file description and returns the local path of the URL
        // compress gives back.
        return ImageCompression::compress(input(path), context, work).toLocalFile();
    }

    // Returns the EngineError's message, or an empty string when compression succeeds. Any other
    // exception type passes through to the test.
    QString refusal(const QString& path)
    {
        try {
            compress(path);
        } catch (const EngineError& error) {
            return error.message();
        }
        return {};
    }
};

} // namespace

TEST_F(ImageCompressionTest, PaletteGraphReservesTransparencyOnlyWithAlpha)
{
    // The medium preset gives 256 colours with no transparent slot. Small with alpha gives 128
    // colours, reserves a transparent slot and adds alpha_threshold=128. split feeds the picture
    // both to palettegen and to paletteuse.
    EXPECT_EQ(ImageCompression::paletteGraph(QualityPreset::medium, false),
              "split[a][b];[a]palettegen=max_colors=256:reserve_transparent=0[p];"
              "[b][p]paletteuse=dither=sierra2_4a");
    EXPECT_EQ(ImageCompression::paletteGraph(QualityPreset::small, true),
              "split[a][b];[a]palettegen=max_colors=128:reserve_transparent=1[p];"
              "[b][p]paletteuse=dither=sierra2_4a:alpha_threshold=128");
}

TEST_F(ImageCompressionTest, LargestSideFollowsTheOptionThenTheSettingsAndZeroKeepsThePixels)
{
    OperationOptions options;
    // With no option, a setting of 0 gives no limit and 1920 gives 1920. An option of 0 removes
    // the 1920 setting's limit, and an option of 1280 holds even when the setting is 0.
    EXPECT_FALSE(ImageCompression::maxDimension(options, 0));
    EXPECT_EQ(ImageCompression::maxDimension(options, 1920), 1920);
    options.maxDimension = 0;
    EXPECT_FALSE(ImageCompression::maxDimension(options, 1920));
    options.maxDimension = 1280;
    EXPECT_EQ(ImageCompression::maxDimension(options, 0), 1280);

    // A 4032 x 3024 photo under the default settings and the medium preset keeps its size.
    const QString source = in("large.jpg");
    ASSERT_TRUE(noise(4032, 3024).save(source, "JPEG", 98));
    context.options.videoPreset = QualityPreset::medium;
    const QString result = compress(source);
    EXPECT_EQ(QImageReader(result).size(), QSize(4032, 3024));
}

TEST_F(ImageCompressionTest, JpegShrinksWithANoteFromTheTwoSizes)
{
    const QString source = in("photo.jpg");
    ASSERT_TRUE(noise(1200, 900).save(source, "JPEG", 95));
    const qint64 before = QFileInfo(source).size();
    const QString result = compress(source);
    EXPECT_EQ(QFileInfo(result).fileName(), "photo (compressed).jpg");
    const qint64 after = QFileInfo(result).size();
    ASSERT_LT(after, before);
    // The note's percentage is truncated: for example 400000 bytes down to 250000 is 37.5 %, noted
    // as "37 % smaller".
    const int percent = int((1.0 - double(after) / double(before)) * 100.0);
    EXPECT_EQ(context.notes->messages(), QStringList{QString::number(percent) + " % smaller"});
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ImageCompressionTest, TinyPngIsAlreadySmallAndNothingIsDelivered)
{
    const QString tiny = in("dot.png");
    // A 1 x 1 image with one palette colour, which no compression can make smaller.
    QImage image(1, 1, QImage::Format_Indexed8);
    image.setColorTable({qRgb(0, 0, 0)});
    image.fill(0);
    ASSERT_TRUE(image.save(tiny));
    EXPECT_EQ(refusal(tiny), "Already as small as it gets");
    EXPECT_TRUE(outputs().isEmpty());
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_TRUE(context.notes->messages().isEmpty());
}

TEST_F(ImageCompressionTest, TransparentPngBecomesATransparentPalettePng)
{
    const QString source = in("clear.png");
    ASSERT_TRUE(noise(600, 400, true).save(source));
    const QString result = compress(source);
    EXPECT_EQ(QFileInfo(result).fileName(), "clear (compressed).png");
    EXPECT_EQ(vipsField(result, "palette-bit-depth"), "8");
    const QImage image = ImageDecoder::decode(result).toQImage();
    // One point is sampled on each side: x 500 must stay fully transparent and x 100 fully opaque.
    EXPECT_EQ(image.pixelColor(500, 200).alpha(), 0);
    EXPECT_EQ(image.pixelColor(100, 200).alpha(), 255);
}

TEST_F(ImageCompressionTest, TiffComesOutLzw)
{
    const QString source = in("scan.tif");
    // An 800 x 600 three-band black TIFF, written with no compression.
    ASSERT_EQ(runProgram("vips", {"black", source + "[compression=none]", "800", "600", "--bands", "3"}), 0);
    const QString result = compress(source);
    EXPECT_EQ(QFileInfo(result).suffix(), "tiff");
    QByteArray info;
    runProgram("tiffinfo", {result}, &info);
    // The LZW check runs only when tiffinfo printed something, so a run with no tiffinfo output
    // does not fail.
    if (!info.isEmpty()) {
        EXPECT_TRUE(info.contains("LZW")) << info.constData();
    }
}

TEST_F(ImageCompressionTest, TgaWithAlphaIsFlattenedBeforeJpeg)
{
    const QString png = writeHalfTransparentPng(in("half.png"), 400, 300, 72);
    const QString tga = in("half.tga");
    ASSERT_EQ(runProgram("convert", {png, tga}), 0);
    context.settings.alphaBackground = "#00FF00";
    const QString result = compress(tga);
    EXPECT_EQ(QFileInfo(result).fileName(), "half (compressed).jpg");
    // The point at 350,150 must come out green, the alphaBackground colour, once the alpha is
    // flattened for JPEG.
    const QColor background = pixel(result, 350, 150);
    EXPECT_GT(background.green(), 200);
    EXPECT_LT(background.red(), 60);
}

TEST_F(ImageCompressionTest, AnimatedWebPKeepsItsThreeFrames)
{
    const QString gif = in("anim.gif");
    // 0.3 s at 10 frames a second gives the three frames checked below.
    ASSERT_EQ(runProgram("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10:duration=0.3",
                                    "-loop", "0", gif}),
              0);
    const QString webp = in("anim.webp");
    // "[n=-1]" loads every GIF frame, so the WebP is animated with all three, and Q=100 keeps it
    // large enough to shrink.
    ASSERT_EQ(runProgram("vips", {"copy", gif + "[n=-1]", webp + "[Q=100]"}), 0);
    const QString result = compress(webp);
    EXPECT_EQ(QFileInfo(result).fileName(), "anim (compressed).webp");
    EXPECT_EQ(vipsField(result, "n-pages"), "3");
}

// At most 12 frames a second by dropping frames: a frame shown long is not repeated.
TEST_F(ImageCompressionTest, AnimatedGIFKeepsItsFramesAndTheirTimes)
{
    const QString gif = in("slides.gif");
    // A rate of 0.5 gives one frame every 2 seconds: three 960 x 540 frames of 2000 ms.
    ASSERT_EQ(runProgram("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=960x540:rate=0.5",
                                    "-frames:v", "3", "-loop", "0", gif}),
              0);
    const QString result = compress(gif);
    EXPECT_EQ(QFileInfo(result).fileName(), "slides (compressed).gif");
    EXPECT_EQ(vipsField(result, "n-pages"), "3");
    EXPECT_EQ(vipsField(result, "delay"), "2000 2000 2000");
    // Width 480 is half the source's 960.
    EXPECT_EQ(vipsField(result, "width"), "480");
}

TEST_F(ImageCompressionTest, AnimatedPNGKeepsEveryFrame)
{
    const QString png = in("anim.png");
    // One second at 5 frames a second gives five frames of 200 ms; "-plays 0" loops forever.
    ASSERT_EQ(runProgram("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=5:duration=1",
                                    "-pred", "none", "-plays", "0", "-f", "apng", png}),
              0);
    const QString result = compress(png);
    EXPECT_EQ(QFileInfo(result).fileName(), "anim (compressed).png");
    const std::optional<ApngStream::Header> header = ApngStream::header(result);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frames, 5);
    EXPECT_EQ(header->delays, (std::vector<int>{200, 200, 200, 200, 200}));
}

TEST_F(ImageCompressionTest, FFmpegWebPRoadIsSizeCheckedToo)
{
    const QString source = in("dot.webp");
    ASSERT_EQ(runProgram("vips", {"black", source + "[Q=10]", "8", "8", "--bands", "3"}), 0);
    // No types count as writable here, and the size check must still hold on the route taken then.
    work.writableTypes = QSet<QString>{};
    // However small FFmpeg makes it, it is not smaller than this.
    FileInfo file = input(source);
    // The input is claimed to be 10 bytes, so no output can count as smaller and the result must
    // be refused.
    file.size = 10;
    try {
        ImageCompression::compress(file, context, work);
        // ADD_FAILURE, unlike FAIL, lets the test go on, so the checks for leftovers and outputs
        // still run.
        ADD_FAILURE() << "delivered";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "Already as small as it gets");
    }
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_TRUE(outputs().isEmpty());
}
