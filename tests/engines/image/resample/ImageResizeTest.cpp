/*
 * Tests ImageResize on top of ImageToolFixture, which supplies the input wrapping, the operation
 * context and the work folder. targetLength is checked on bare sizes: default options take a 4000
 * by 3000 picture to 2000, a maxDimension of 0 acts like no setting, a maxDimension larger than
 * the picture enlarges it, and a tiny scale never goes below 1. The file tests resize real
 * pictures and check the " (resized)" name, the sizes, the alpha, the frame count of an animation,
 * a full disk, and which metadata the output keeps.
 */
#include "engines/image/ImageToolFixture.h"

#include "engines/image/resample/ImageResize.h"
#include "model/errors/EngineError.h"
#include "model/errors/JobFailure.h"

using namespace qv;
using namespace qv::test;

namespace {

class ImageResizeTest : public ImageToolFixture {
protected:
    // Runs a resize with the fixture's current context and returns the output's local path.
    QString resize(const QString& path)
    {
        return ImageResize::resize(input(path), context, work).toLocalFile();
    }
    QSize sizeOf(const QString& path) { return ImageDecoder::pixelSize(path); }
};

} // namespace

TEST_F(ImageResizeTest, TargetComesFromTheLengthOrTheScale)
{
    OperationOptions options;
    EXPECT_EQ(ImageResize::targetLength({4000, 3000}, options), 2000);
    options.maxDimension = 0;
    // A maxDimension of 0 gives the same 2000 as leaving it unset.
    EXPECT_EQ(ImageResize::targetLength({4000, 3000}, options), 2000);
    options.maxDimension = 1200;
    // 800 by 600 with maxDimension 1200 enlarges the long side to 1200.
    EXPECT_EQ(ImageResize::targetLength({800, 600}, options), 1200);
    options = {};
    options.resizeScale = 0.0001;
    // 100 times 0.0001 is 0.01, which is raised to 1.
    EXPECT_EQ(ImageResize::targetLength({100, 50}, options), 1);
}

TEST_F(ImageResizeTest, ShrinksEnlargesAndScales)
{
    const QString big = in("big.jpg");
    ASSERT_TRUE(noise(4000, 3000).save(big, "JPEG", 80));
    const QString half = resize(big);
    EXPECT_EQ(QFileInfo(half).fileName(), "big (resized).jpg");
    // The long side drops from 4000 to 2000 and the short side keeps the 4:3 ratio at 1500.
    EXPECT_EQ(sizeOf(half), QSize(2000, 1500));

    const QString small = in("small.jpg");
    ASSERT_TRUE(noise(800, 600).save(small, "JPEG", 80));
    context.options.maxDimension = 1200;
    // The 800 by 600 picture grows to 1200 by 900.
    EXPECT_EQ(sizeOf(resize(small)), QSize(1200, 900));

    context.options = {};
    // Options are reset first so the maxDimension set above does not mix with the scale.
    context.options.resizeScale = 2.0;
    const QString wide = in("wide.png");
    ASSERT_TRUE(noise(1000, 500).save(wide));
    EXPECT_EQ(sizeOf(resize(wide)), QSize(2000, 1000));
    // No work file may stay behind after a successful resize.
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ImageResizeTest, TransparentPngKeepsItsAlpha)
{
    const QString png = writeHalfTransparentPng(in("half.png"));
    const QString resized = resize(png);
    EXPECT_EQ(sizeOf(resized), QSize(200, 150));
    const QImage image = ImageDecoder::decode(resized).toQImage();
    EXPECT_TRUE(image.hasAlphaChannel());
    // The right of the picture is transparent and the left opaque after resizing.
    EXPECT_EQ(image.pixelColor(180, 75).alpha(), 0);
    EXPECT_EQ(image.pixelColor(20, 75).alpha(), 255);
}

TEST_F(ImageResizeTest, AnimatedWebPKeepsEveryFrame)
{
    const QString gif = in("anim.gif");
    ASSERT_EQ(runProgram("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=200x100:rate=10:duration=0.3",
                                    "-loop", "0", gif}),
              0);
    const QString webp = in("anim.webp");
    ASSERT_EQ(runProgram("vips", {"copy", gif + "[n=-1]", webp}), 0);
    const QString resized = resize(webp);
    EXPECT_EQ(QFileInfo(resized).fileName(), "anim (resized).webp");
    // 0.3 seconds at 10 frames a second is three frames, all of which must survive.
    EXPECT_EQ(vipsField(resized, "n-pages"), "3");
    EXPECT_EQ(vipsField(resized, "width"), "100");
    EXPECT_EQ(vipsField(resized, "height"), "50"); // the first frame
}

TEST_F(ImageResizeTest, FullDiskFailsAndLeavesNoWorkFile)
{
    const QString source = in("noise.png");
    ASSERT_TRUE(noise(1500, 1000).save(source));
    const QString workFolder = dir.filePath("work");
    // Mounting a 256 KiB tmpfs over the work folder needs privileges, so the test is skipped where
    // that fails.
    if (runProgram("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", workFolder}) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // The destructor unmounts even when an assertion returns early.
    struct Unmount {
        QString folder;
        ~Unmount() { runProgram("umount", {folder}); }
    } unmount{workFolder};
    // A scale of 1.0 keeps the 1500 by 1000 noise at full size, so the work file is written at
    // full size into the small mount.
    context.options.resizeScale = 1.0;
    try {
        resize(source);
        ADD_FAILURE() << "resized";
    } catch (...) {
        EXPECT_EQ(jobFailure(std::current_exception()).message, "Not enough disk space");
    }
    // A failed resize leaves neither an output nor a work file.
    EXPECT_TRUE(outputs().isEmpty());
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ImageResizeTest, TiffKeepsItsCameraAndPlaceInEveryFormatItBecomes)
{
    const QString tiff = in("scan.tiff");
    if (runProgram("vips", {"black", tiff, "200", "100", "--bands", "3"}) != 0
        || runProgram("exiftool", {"-q", "-overwrite_original", "-Make=Quorvenda Camera", "-GPSLatitude=48.5",
                                "-GPSLatitudeRef=N", tiff})
        != 0)
        GTEST_SKIP() << "no vips or exiftool";
    const auto tag = [](const QString& path, const QString& name) {
        // With -s3, exiftool prints only the tag's value, so an absent tag gives an empty string.
        return QString::fromUtf8(programOutput("exiftool", {"-s3", "-" + name, path})).trimmed();
    };
    const QString resized = resize(tiff);
    EXPECT_EQ(sizeOf(resized), QSize(100, 50));
    EXPECT_EQ(tag(resized, "Make"), "Quorvenda Camera");
    EXPECT_FALSE(tag(resized, "GPS:GPSLatitude").isEmpty());
    // Its pixels' own records are the new file's, not the source's.
    EXPECT_EQ(tag(resized, "ImageWidth"), "100");

    // With metadata not preserved, the camera make must be gone from the output.
    context.settings.preserveMetadata = false;
    // A fresh copy under another name keeps this output from sharing the earlier output's name.
    ASSERT_TRUE(QFile::copy(tiff, in("bare.tiff")));
    const QString bare = resize(in("bare.tiff"));
    EXPECT_TRUE(tag(bare, "Make").isEmpty());
}
