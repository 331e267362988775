#include "engines/image/foreign/FloatGreyScale.h"
#include "engines/image/foreign/ImageDecoder.h"
#include "engines/image/resample/ImageThumbnail.h"
#include "model/errors/CancellationError.h"
#include "support/ImageTestImages.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <stop_token>

using namespace qv;
using namespace qv::test;

namespace {

// An 8 x 8 grey float TIFF from ImageMagick, which states the range of its samples; extra
// options go before the file name.
QString magickFloatTiff(const QString& path, const QStringList& extra = {}, const QString& depth = "32")
{
    QStringList arguments{"-size", "8x8", "xc:gray(50%)", "-colorspace", "Gray", "-define",
                          "quantum:format=floating-point", "-depth", depth, "-compress", "zip"};
    runProgram("convert", arguments + extra + QStringList{path});
    return path;
}

} // namespace

// The range is read from the page's own directory, in either byte order, classic or BigTIFF,
// as a float or a double stored apart; a file that states none, or is cut short, states nothing.
TEST(FloatGreyScale, TheStatedMaximumIsThePagesOwn)
{
    QTemporaryDir dir;
    const QString unit = magickFloatTiff(dir.filePath("unit.tif"));
    const QString wide = magickFloatTiff(dir.filePath("wide.tif"), {"-define", "quantum:maximum=255"});
    const QString doubles = magickFloatTiff(dir.filePath("doubles.tif"), {}, "64");
    ASSERT_TRUE(programOutput("tiffdump", {doubles}).contains("SMaxSampleValue (341) DOUBLE (12) 1<1>"));
    EXPECT_EQ(FloatGreyScale::statedMaximum(unit, 0), 1.0);
    EXPECT_EQ(FloatGreyScale::statedMaximum(wide, 0), 255.0);
    EXPECT_EQ(FloatGreyScale::statedMaximum(doubles, 0), 1.0);

    const QString two = dir.filePath("two.tif");
    const QString twoBig = dir.filePath("two-big.tif");
    ASSERT_EQ(runProgram("tiffcp", {unit, wide, two}), 0);
    ASSERT_EQ(runProgram("tiffcp", {"-B", "-8", wide, unit, twoBig}), 0);
    EXPECT_EQ(FloatGreyScale::statedMaximum(two, 0), 1.0);
    EXPECT_EQ(FloatGreyScale::statedMaximum(two, 1), 255.0);
    EXPECT_EQ(FloatGreyScale::statedMaximum(two, 2), std::nullopt);
    EXPECT_EQ(FloatGreyScale::statedMaximum(twoBig, 0), 255.0);
    EXPECT_EQ(FloatGreyScale::statedMaximum(twoBig, 1), 1.0);

    const QString flat = dir.filePath("flat.v");
    const QString plain = dir.filePath("plain.tif");
    ASSERT_EQ(runProgram("vips", {"black", flat, "8", "8"}), 0);
    ASSERT_EQ(runProgram("vips", {"linear", flat, plain, "1", "0.5"}), 0);
    EXPECT_EQ(FloatGreyScale::statedMaximum(plain, 0), std::nullopt);
    const QByteArray bytes = readFile(unit);
    for (const int length : {0, 3, 8, 40, int(bytes.size()) - 20})
        EXPECT_EQ(FloatGreyScale::statedMaximum(writeFile(dir.filePath("cut.tif"), bytes.left(length)), 0),
                  std::nullopt)
            << length;
    EXPECT_EQ(FloatGreyScale::statedMaximum(writeFile(dir.filePath("note.txt"), "II*\0 not a directory"), 0),
              std::nullopt);
}

// Without a stated range the pixels tell: none above 1 is a picture from 0 to 1. The range is a
// page's own, and a stop asked for ends the pass.
TEST(FloatGreyScale, PixelsWithoutAStatedRangeAreMeasured)
{
    QTemporaryDir dir;
    const QString flat = dir.filePath("flat.v");
    ASSERT_EQ(runProgram("vips", {"black", flat, "64", "48"}), 0);
    const auto picture = [&](const QString& name, double level) {
        const QString path = dir.filePath(name);
        EXPECT_EQ(runProgram("vips", {"linear", flat, path, "1", QString::number(level)}), 0);
        return path;
    };
    const auto unitRange = [](const QString& path, std::stop_token stop = {}) {
        return FloatGreyScale::holdsUnitRange(ImageDecoder::decode(path), stop);
    };
    EXPECT_TRUE(unitRange(picture("half.tif", 0.5)));
    EXPECT_TRUE(unitRange(picture("white.tif", 1.0)));
    EXPECT_FALSE(unitRange(picture("hundred.tif", 100)));
    EXPECT_FALSE(unitRange(picture("over.tif", 1.5)));

    const QString two = dir.filePath("two.tif");
    ASSERT_EQ(runProgram("tiffcp", {dir.filePath("half.tif"), dir.filePath("hundred.tif"), two}), 0);
    EXPECT_TRUE(unitRange(two));
    EXPECT_FALSE(FloatGreyScale::holdsUnitRange(ImageDecoder::decode(two, std::nullopt, 1), {}));

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(unitRange(dir.filePath("half.tif"), stopped.get_token()), CancellationError);

    // Bytes are no floats, whatever their level, and pixels made in memory have no file to tell.
    EXPECT_FALSE(unitRange(writeGreyPng(dir.filePath("grey.png"), 8, 8, 1)));
    QImage grey(8, 8, QImage::Format_Grayscale8);
    grey.fill(1);
    EXPECT_FALSE(FloatGreyScale::holdsUnitRange(DecodedImage::fromPixels(grey), {}));
}

// A picture from 0 to 1 becomes 16-bit grey that reads as its grey; any other stays itself.
TEST(FloatGreyScale, OnlyPicturesFromZeroToOneAreWidened)
{
    QTemporaryDir dir;
    const QString flat = dir.filePath("flat.v");
    const QString half = dir.filePath("half.tif");
    const QString hundred = dir.filePath("hundred.tif");
    ASSERT_EQ(runProgram("vips", {"black", flat, "64", "48"}), 0);
    ASSERT_EQ(runProgram("vips", {"linear", flat, half, "1", "0.5"}), 0);
    ASSERT_EQ(runProgram("vips", {"linear", flat, hundred, "1", "100"}), 0);
    EXPECT_NEAR(qGray(FloatGreyScale::widened(ImageDecoder::decode(half), {}).toQImage().pixel(30, 20)), 128, 1);
    const DecodedImage same = ImageDecoder::decode(hundred);
    const DecodedImage kept = FloatGreyScale::widened(same, {});
    EXPECT_EQ(kept.pixels(), same.pixels());
    EXPECT_EQ(qGray(kept.toQImage().pixel(30, 20)), 100);
}

// Qt's pixels of a decoded picture (what PDFs, text recognition and subject lifting take) and the
// thumbnail a preview shows: a ramp from 0 to 1 that states its range and a grey with alpha that
// states none show their greys, libvips' grey floats of 100 stay 100, with alpha or without. The
// pass that measures a range stops when asked.
TEST(FloatGreyScale, QtPixelsAndThumbnailsShowGreysFromZeroToOne)
{
    QTemporaryDir dir;
    const QString ramp = dir.filePath("ramp.tiff");
    ASSERT_EQ(runProgram("convert", {"-size", "64x64", "gradient:", "-define", "quantum:format=floating-point",
                                     "-depth", "32", "-compress", "zip", ramp}),
              0);
    ASSERT_EQ(programOutput("vipsheader", {ramp}).trimmed(), ramp.toUtf8() + ": 64x64 float, 1 band, b-w, tiffload");
    const QImage rampPixels = ImageDecoder::decode(ramp).toQImage();
    const std::optional<QImage> rampThumbnail = imageThumbnail(ramp, QSize(32, 32));
    ASSERT_TRUE(rampThumbnail);
    ASSERT_EQ(rampThumbnail->size(), QSize(32, 32));
    // White in the top row, black in the bottom one.
    for (int y : {5, 32, 60}) {
        EXPECT_NEAR(qGray(rampPixels.pixel(32, y)), 255.0 * (63 - y) / 63, 2) << y;
        EXPECT_NEAR(qGray(rampThumbnail->pixel(16, y / 2)), 255.0 * (63 - y) / 63, 6) << y;
    }

    const QString flat = dir.filePath("flat.v");
    ASSERT_EQ(runProgram("vips", {"black", flat, "64", "48"}), 0);
    struct Case {
        QString name;
        double level;
        double alpha;
        int grey;
    };
    for (const Case& picture : {Case{"quarter-alpha.tif", 0.25, 1, 64}, Case{"hundred.tif", 100, -1, 100},
                                Case{"hundred-alpha.tif", 100, 255, 100}}) {
        const QString grey = dir.filePath("grey.v");
        const QString path = dir.filePath(picture.name);
        ASSERT_EQ(runProgram("vips", {"linear", flat, picture.alpha < 0 ? path : grey, "1",
                                      QString::number(picture.level)}),
                  0);
        if (picture.alpha >= 0) {
            ASSERT_EQ(runProgram("vips", {"bandjoin_const", grey, path, QString::number(picture.alpha)}), 0);
        }
        ASSERT_TRUE(programOutput("vipsheader", {path}).contains(" float, ")) << picture.name.toStdString();
        const QImage pixels = ImageDecoder::decode(path).toQImage();
        EXPECT_EQ(pixels.hasAlphaChannel(), picture.alpha >= 0) << picture.name.toStdString();
        EXPECT_EQ(pixels.pixelColor(30, 20), QColor(picture.grey, picture.grey, picture.grey))
            << picture.name.toStdString();
        const std::optional<QImage> thumbnail = imageThumbnail(path, QSize(32, 32));
        ASSERT_TRUE(thumbnail) << picture.name.toStdString();
        EXPECT_EQ(thumbnail->pixelColor(15, 10), QColor(picture.grey, picture.grey, picture.grey))
            << picture.name.toStdString();
    }

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(ImageDecoder::decode(dir.filePath("quarter-alpha.tif")).toQImage(stopped.get_token()),
                 CancellationError);
}
