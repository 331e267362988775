/*
 * Tests ImageRotation's turns and flips, the metadata remover, and how both handle animations,
 * damaged files, a full disk and 12-bit JPEGs. The photo helper writes a 400x200 JPEG, red on the
 * left and blue on the right, and tags its orientation with exiv2. The rotate helper runs
 * ImageRotation::rotate on a path with the shared context and work and returns the output path.
 * JPEG quarter turns are checked to change only the orientation tag, by comparing scan data with
 * the source; other formats are checked by decoding pixels. External programs build the inputs and
 * read back the results.
 */
#include "engines/image/ImageToolFixture.h"

#include "engines/image/conversion/ImageConversion.h"
#include "engines/image/conversion/ImageRotation.h"
#include "engines/image/foreign/ApngStream.h"
#include "engines/image/metadata/ImageMetadataRemoval.h"
#include "engines/image/resample/ImageResize.h"
#include "model/errors/EngineError.h"
#include "model/errors/JobFailure.h"
#include "support/ImageTestImages.h"
#include "support/SmallDisk.h"

using namespace qv;
using namespace qv::test;

namespace {

class ImageRotationTest : public ImageToolFixture {
protected:
    // Always writes to the same photo.jpeg, so a second call overwrites the first; its
    // expectations record failures without stopping the test.
    QString photo(int orientation)
    {
        const QString path = in("photo.jpeg");
        EXPECT_TRUE(halves(400, 200).save(path, "JPEG", 90));
        // exiv2 -M sets the EXIF orientation tag in place.
        EXPECT_EQ(runProgram("exiv2", {"-M", QString("set Exif.Image.Orientation %1").arg(orientation), path}), 0);
        return path;
    }

    int orientationOf(const QString& path) { return ImageDecoder::sourceOrientation(path); }

    // h and v ask for horizontal and vertical mirroring alongside the turn in degrees.
    QString rotate(const QString& path, int degrees, bool h = false, bool v = false)
    {
        return ImageRotation::rotate(input(path), degrees, h, v, context, work).toLocalFile();
    }
};

} // namespace

TEST_F(ImageRotationTest, OrientationCycleTurnsBothWaysAndRefusesMirrors)
{
    // Quarter turns step the tag through the cycle 1, 6, 3, 8: +90 from 1 gives 6 and −90 gives 8.
    EXPECT_EQ(ImageRotation::turnedOrientation(1, 90), 6);
    EXPECT_EQ(ImageRotation::turnedOrientation(1, -90), 8);
    // Angles are reduced modulo 360, so 270 and 630 (360 + 270) both act as −90.
    EXPECT_EQ(ImageRotation::turnedOrientation(1, 270), 8);
    EXPECT_EQ(ImageRotation::turnedOrientation(1, 630), 8);
    EXPECT_EQ(ImageRotation::turnedOrientation(6, 90), 3);
    EXPECT_EQ(ImageRotation::turnedOrientation(1, 360), 1);
    // A turn that isn't a multiple of 90 leaves the orientation as it was.
    EXPECT_EQ(ImageRotation::turnedOrientation(1, 45), 1);
    // Orientation 2 is mirrored, and turning it gives a false value instead of an orientation.
    EXPECT_FALSE(ImageRotation::turnedOrientation(2, 90));
}

TEST_F(ImageRotationTest, JpegTurnsByOrientationWithItsScanDataUntouched)
{
    const QString source = photo(1);
    const QByteArray before = readFile(source);
    const QString turned = rotate(source, 90);
    // A lossless turn keeps the source's ".jpeg" extension.
    EXPECT_EQ(QFileInfo(turned).fileName(), "photo (rotated).jpeg");
    EXPECT_EQ(orientationOf(turned), 6);
    EXPECT_EQ(scanData(turned), scanData(source));
    EXPECT_EQ(readFile(source), before);

    ASSERT_TRUE(QFile::remove(turned));
    // Turning the untouched source the other way gives orientation 8.
    EXPECT_EQ(orientationOf(rotate(source, -90)), 8);
}

TEST_F(ImageRotationTest, PngTurnsItsPixelsClockwise)
{
    const QString source = in("wide.png");
    ASSERT_TRUE(halves(40, 20).save(source));
    // A PNG has its pixels turned instead, so 40x20 becomes 20x40.
    const QString turned = rotate(source, 90);
    EXPECT_EQ(QFileInfo(turned).fileName(), "wide (rotated).png");
    const QImage image = ImageDecoder::decode(turned).toQImage();
    ASSERT_EQ(image.size(), QSize(20, 40));
    // The left (red) half is now on top.
    EXPECT_EQ(image.pixelColor(10, 5), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(10, 35), QColor(Qt::blue));
}

TEST_F(ImageRotationTest, ALargePictureTurnsAndFlipsThoughItIsDecodedTopDown)
{
    // Far taller than the lines a top-down decoder keeps: a turn reads them all out of order.
    const QString source = in("large.png");
    // 1600x1200, red where x < 800 and blue to the right.
    ASSERT_TRUE(halves(1600, 1200).save(source));
    // Each case gives an angle, a vertical flip, the expected size and a point that must be red.
    // The red half moves to the top at 90, to the right at 180 and to the bottom at 270; a
    // vertical flip keeps it on the left.
    for (const auto& [degrees, vertical, size, redAt] :
         {std::tuple{90, false, QSize(1200, 1600), QPoint(600, 100)}, std::tuple{180, false, QSize(1600, 1200), QPoint(1500, 600)},
          std::tuple{270, false, QSize(1200, 1600), QPoint(600, 1500)}, std::tuple{0, true, QSize(1600, 1200), QPoint(100, 600)}}) {
        const QString turned = rotate(source, degrees, false, vertical);
        const QImage image = ImageDecoder::decode(turned).toQImage();
        EXPECT_EQ(image.size(), size) << degrees;
        EXPECT_EQ(image.pixelColor(redAt), QColor(Qt::red)) << degrees;
        // Each result is removed, so the final check expects no leftovers at all.
        ASSERT_TRUE(QFile::remove(turned));
    }
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ImageRotationTest, FlipMirrorsAndIsNamedFlipped)
{
    const QString source = photo(1);
    const QString flipped = rotate(source, 0, true, false);
    // A flip is named with ".jpg", unlike the ".jpeg" a lossless turn keeps.
    EXPECT_EQ(QFileInfo(flipped).fileName(), "photo (flipped).jpg");
    // Thresholds allow for JPEG loss; after a horizontal flip blue is on the left and red on the
    // right.
    EXPECT_GT(pixel(flipped, 20, 100).blue(), 200);
    EXPECT_GT(pixel(flipped, 380, 100).red(), 200);

    const QString tall = in("tall.png");
    // 10x20, red in rows 0..9 and blue below.
    QImage image(10, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter(&image).fillRect(0, 10, 10, 10, Qt::blue);
    ASSERT_TRUE(image.save(tall));
    // A vertical flip swaps the halves: blue at y=2 and red at y=17.
    const QString vertical = rotate(tall, 0, false, true);
    EXPECT_EQ(pixel(vertical, 5, 2), QColor(Qt::blue));
    EXPECT_EQ(pixel(vertical, 5, 17), QColor(Qt::red));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ImageRotationTest, AnimatedGifTurnsEveryFrame)
{
    const QString gif = in("anim.gif");
    // testsrc at 10 frames a second for 0.3 s gives three 64x32 frames, looping forever.
    ASSERT_EQ(runProgram("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x32:rate=10:duration=0.3",
                                    "-loop", "0", gif}),
              0);
    const QString turned = rotate(gif, 90);
    EXPECT_EQ(QFileInfo(turned).fileName(), "anim (rotated).gif");
    // All three pages are kept, each turned to 32x64.
    EXPECT_EQ(vipsField(turned, "n-pages"), "3");
    EXPECT_EQ(vipsField(turned, "width"), "32");
    EXPECT_EQ(vipsField(turned, "height"), "64"); // the first frame
}

TEST_F(ImageRotationTest, AnimatedPngTurnsEveryFrameAndStaysAnimated)
{
    const QString png = in("anim.png");
    // 4 frames a second for 0.75 s gives three frames of 250 ms each, played three times.
    ASSERT_EQ(runProgram("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x32:rate=4:duration=0.75",
                                    "-plays", "3", "-f", "apng", png}),
              0);
    const QString turned = rotate(png, 90);
    EXPECT_EQ(QFileInfo(turned).fileName(), "anim (rotated).png");
    const std::optional<ApngStream::Header> header = ApngStream::header(turned);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frames, 3);
    EXPECT_EQ(header->width, 32);
    EXPECT_EQ(header->height, 64);
    EXPECT_EQ(header->plays, 3);
    // The frame delays in milliseconds and the play count survive the turn.
    EXPECT_EQ(header->delays, (std::vector<int>{250, 250, 250}));
    // FFmpeg reads every frame of it.
    QByteArray frames;
    ASSERT_EQ(runProgram("ffprobe", {"-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames,width",
                                     "-of", "csv=p=0", turned},
                         &frames),
              0);
    // ffprobe prints the width and the decoded frame count: 32 wide, with all three frames read.
    EXPECT_EQ(frames.trimmed(), "32,3");
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ImageRotationTest, RemovingMetadataKeepsScanDataAndOrientationOnly)
{
    const QString source = photo(6);
    // Adds a camera make, a GPS tag and an XMP title on top of orientation 6, so each kind of
    // metadata can be checked as gone.
    ASSERT_EQ(runProgram("exiv2", {"-M", "set Exif.Image.Make Quorvenda Camera", "-M",
                                   "set Exif.GPSInfo.GPSLatitudeRef N", "-M", "set Xmp.dc.title Holiday", source}),
              0);
    ASSERT_TRUE(exivTags(source).contains("GPSLatitudeRef"));
    const QByteArray before = readFile(source);
    const QString bare = ImageMetadataRemoval::removeMetadata(input(source), context, work).toLocalFile();
    EXPECT_EQ(QFileInfo(bare).fileName(), "photo (no metadata).jpeg");
    // The scan data is identical, so metadata is dropped without re-encoding.
    EXPECT_EQ(scanData(bare), scanData(source));
    EXPECT_EQ(orientationOf(bare), 6);
    const QByteArray tags = exivTags(bare);
    EXPECT_FALSE(tags.contains("GPS"));
    EXPECT_FALSE(tags.contains("Make"));
    // The XMP title is checked through exiv2's XMP listing.
    EXPECT_FALSE(exivTags(bare, "-px").contains("Holiday"));
    EXPECT_EQ(readFile(source), before);
}

TEST_F(ImageRotationTest, RemovingMetadataKeepsEveryFrameOfAnAnimation)
{
    const QString gif = in("anim.gif");
    // The same three-frame GIF, this time with a comment to remove.
    ASSERT_EQ(runProgram("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x32:rate=10:duration=0.3",
                                    "-metadata", "comment=Holiday", "-loop", "0", gif}),
              0);
    const QString webp = in("anim.webp");
    // [n=-1] makes libvips load every page, so the WebP keeps all three frames.
    ASSERT_EQ(runProgram("vips", {"copy", gif + "[n=-1]", webp}), 0);
    for (const QString& source : {gif, webp}) {
        const QString bare = ImageMetadataRemoval::removeMetadata(input(source), context, work).toLocalFile();
        EXPECT_EQ(vipsField(bare, "n-pages"), "3") << bare.toStdString();
        EXPECT_EQ(vipsField(bare, "width"), "64");
        EXPECT_EQ(vipsField(bare, "height"), "32");
    }
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ImageRotationTest, UnreadableFileIsDamagedAndLeavesNothing)
{
    // Text under a .png name, which no decoder accepts.
    const QString junk = writeFile(in("junk.png"), "not a picture at all");
    try {
        rotate(junk, 90);
        FAIL() << "no error";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "This file is damaged or not in a supported format");
    }
    // A refused file leaves neither an output nor a work file.
    EXPECT_TRUE(outputs().isEmpty());
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ImageRotationTest, AFullDiskSaysSoForTheLosslessTurnAndTheReencodedOne)
{
    // Too large for what is left of the disk, as a copy and as a picture encoded again.
    const QString jpeg = in("big.jpg");
    // Noise compresses poorly, so each 600x600 file is far larger than the 8 KiB left on the disk.
    ASSERT_TRUE(noise(600, 600).save(jpeg, "JPEG", 95));
    const QString png = in("big.png");
    ASSERT_TRUE(noise(600, 600).save(png));
    // A 256 KiB tmpfs; mounting it needs root, hence the skip.
    SmallDisk disk(256 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << "needs root for a tmpfs";
    // filled records the disk's contents after filling, for comparison after each failure.
    ASSERT_TRUE(disk.fillLeaving(8 * 1024));
    const QStringList filled = QDir(disk.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Work files are created on the small disk under unique names, so both the lossless copy and
    // the re-encode run out of space there.
    work.workFile = [&](const QString& extension) {
        return QUrl::fromLocalFile(disk.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + "." + extension));
    };
    for (const QString& source : {jpeg, png}) {
        try {
            rotate(source, 90);
            ADD_FAILURE() << source.toStdString() << " turned";
        } catch (...) {
            // Any exception is caught and mapped through jobFailure, so both paths are judged by
            // one message.
            const JobFailure failure = jobFailure(std::current_exception());
            EXPECT_EQ(failure.message, "Not enough disk space") << source.toStdString() << ": " << failure.details.toStdString();
        }
        // The disk holds exactly what it held before, so partial work files were removed.
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), filled) << source.toStdString();
    }
    EXPECT_TRUE(outputs().isEmpty());
}

TEST_F(ImageRotationTest, JpegOfTwelveBitSamplesConvertsTurnsAndResizesThroughFFmpeg)
{
    const QString source = in("monkey12.jpg");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/precision/monkey12.jpg"), source));
    const QByteArray probed = programOutput("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                        "stream=width,height", "-of", "csv=p=0", source});
    // An empty probe means ffprobe is missing or can't read the file, and the test is skipped.
    if (probed.isEmpty())
        GTEST_SKIP() << "no ffprobe";
    ASSERT_EQ(probed.trimmed(), "149,227");
    const QByteArray before = readFile(source);

    // The PNG keeps the source's 149x227 size and samples wider than 8 bits.
    const QString png = ImageConversion::convertImage(input(source), ImageOutput::png, context, work).toLocalFile();
    EXPECT_EQ(vipsField(png, "width"), "149");
    EXPECT_EQ(vipsField(png, "height"), "227");
    // The samples keep more than 8 bits.
    EXPECT_TRUE(vipsField(png, "format").contains("USHORT"));

    const QString turned = rotate(source, 90);
    EXPECT_EQ(QFileInfo(turned).fileName(), "monkey12 (rotated).jpg");
    EXPECT_EQ(orientationOf(turned), 6);
    EXPECT_EQ(scanData(turned), scanData(source));
    // With the default options this resize halves each side, rounding down: 149 gives 74 and 227
    // gives 113.
    const QString half = ImageResize::resize(input(source), context, work).toLocalFile();
    EXPECT_EQ(vipsField(half, "width"), "74");
    EXPECT_EQ(vipsField(half, "height"), "113");
    EXPECT_EQ(readFile(source), before);
    EXPECT_TRUE(leftovers().isEmpty());

    const QString cut = writeCutCopy(source, in("cut12.jpg"));
    // A cut 12-bit JPEG is refused like an 8-bit one.
    EXPECT_THROW(rotate(cut, 90), EngineError);
    // Three outputs from earlier steps (the PNG, the turned JPEG and the resized one), with none
    // added by the refused turn.
    EXPECT_EQ(outputs().size(), 3);
    EXPECT_TRUE(leftovers().isEmpty());
}

// A 12-bit JPEG turns by its orientation tag as an 8-bit one does, keeping its samples and its
// XMP (it came back an 8-bit JPEG without them); a whole turn is the file itself. Judged by
// exiftool.
TEST_F(ImageRotationTest, JpegOfTwelveBitSamplesTurnsByItsTagWithItsSamplesAndXmp)
{
    if (!QFile::exists("/usr/bin/exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    const QString source = in("monkey12.jpg");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/precision/monkey12.jpg"), source));
    // The copy keeps the source tree's permissions, and exiftool rewrites it in place, so it must
    // be writable.
    ASSERT_TRUE(QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner));
    // Orientation#=6 writes the numeric value directly, along with an XMP title and an EXIF make.
    ASSERT_EQ(runProgram("exiftool", {"-q", "-overwrite_original", "-XMP-dc:Title=Monkey", "-EXIF:Make=Quorcam",
                                      "-EXIF:Orientation#=6", source}),
              0);
    // Returns the bits per sample, the numeric orientation, the XMP title and the make, one per
    // line, with empty lines dropped.
    const auto tags = [](const QString& path) {
        QByteArray out;
        runProgram("exiftool", {"-s3", "-n", "-BitsPerSample", "-Orientation", "-XMP-dc:Title", "-EXIF:Make", path}, &out);
        return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    };
    ASSERT_EQ(tags(source), (QStringList{"12", "6", "Monkey", "Quorcam"}));
    const QByteArray before = readFile(source);
    // Starting from orientation 6: +90 gives 3, −90 gives 1, 270 also gives 1, and 180 gives 8.
    const std::pair<int, QString> turns[]{{90, "3"}, {-90, "1"}, {270, "1"}, {180, "8"}};
    for (const auto& [degrees, orientation] : turns) {
        SCOPED_TRACE(degrees);
        const QString turned = rotate(source, degrees);
        EXPECT_EQ(tags(turned), (QStringList{"12", orientation, "Monkey", "Quorcam"}));
        EXPECT_EQ(scanData(turned), scanData(source));
        // Removed so that each angle starts with no earlier output.
        ASSERT_TRUE(QFile::remove(turned));
    }
    // A full 360° turn yields the file byte for byte.
    const QString whole = rotate(source, 360);
    EXPECT_EQ(readFile(whole), before);
    EXPECT_EQ(readFile(source), before);
    EXPECT_TRUE(leftovers().isEmpty());
}

