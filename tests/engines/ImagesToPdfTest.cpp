/*
 * Tests ImagesToPdf::makePDF by building PDFs from files made in a temporary directory and
 * checking them with common command line tools. qpdf checks the structure and pdfinfo reads page
 * sizes and the producer. pdfimages lists or extracts how each picture was stored, and pdftoppm
 * and mutool draw pages for colour checks. vips, exiv2 and ImageMagick's convert prepare the
 * inputs. The tests cover pages sized from pixel density, JPEG bytes passed through, orientation,
 * transparency, grey, CMYK, wide-gamut and float pictures, and failures that throw EngineError and
 * leave no output file.
 */
#include "engines/pdf/ImagesToPdf.h"
#include "model/errors/EngineError.h"
#include "model/operations/Progress.h"
#include "support/ImageTestImages.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace qv;
using namespace qv::test;

namespace {

// "W x H" of every page, in points, as pdfinfo reports them.
QStringList pageSizes(const QString& pdf, int pages)
{
    // Limiting pdfinfo to pages 1 through the given count makes it print one "Page N size" line
    // for each.
    const QString info = QString::fromUtf8(
        programOutput("pdfinfo", {"-f", "1", "-l", QString::number(pages), pdf}));
    QStringList sizes;
    // Static so the pattern is built once; the groups capture width and height.
    static const QRegularExpression line(QStringLiteral("Page +\\d+ size: +([\\d.]+) x ([\\d.]+) pts"));
    for (auto it = line.globalMatch(info); it.hasNext();) {
        const auto match = it.next();
        // Converting through double drops trailing zeros, so "720.00" becomes "720".
        sizes << QString::number(match.captured(1).toDouble()) + " x " + QString::number(match.captured(2).toDouble());
    }
    return sizes;
}

} // namespace

TEST(ImagesToPdf, AJpegGoesInByteForByteOnAPageOfItsPhysicalSize)
{
    QTemporaryDir dir;
    // 3000 × 2000 pixels at 300 dpi is 10 × 6.67 inches, which is 720 × 480 points at 72 points
    // per inch.
    const QString jpeg = writeOpaqueImage(dir.filePath("cam.jpg"), 3000, 2000, 300);
    const QString pdf = dir.filePath("cam.pdf");
    // A thousand units of progress, all of which must be complete when makePDF returns.
    Progress progress(1000);
    ImagesToPdf::makePDF({jpeg}, pdf, &progress);
    EXPECT_EQ(runProgram("qpdf", {"--check", pdf}), 0);
    EXPECT_EQ(pageSizes(pdf, 1), QStringList{"720 x 480"});
    // The producer string must appear in the document info.
    EXPECT_TRUE(programOutput("pdfinfo", {pdf}).contains("Quorvenda"));
    EXPECT_EQ(progress.completedUnitCount(), 1000);
    // -j writes JPEG-encoded images out as stored, so byte equality with the input proves nothing
    // was re-encoded.
    ASSERT_EQ(runProgram("pdfimages", {"-j", pdf, dir.filePath("out")}), 0);
    EXPECT_EQ(readFile(dir.filePath("out-000.jpg")), readFile(jpeg));
}

TEST(ImagesToPdf, EveryImageBecomesAnUprightPageOfItsOwn)
{
    QTemporaryDir dir;
    const QString cam = writeOpaqueImage(dir.filePath("cam.jpg"), 3000, 2000, 300);
    const QString flat = writeOpaqueImage(dir.filePath("flat.png"), 320, 240, 72);
    const QString turned = writeOpaqueImage(dir.filePath("turned.jpg"), 144, 96, 72);
    // Orientation 6 is a quarter turn, so the 144 × 96 picture becomes a 96 × 144 page.
    ASSERT_EQ(runProgram("exiv2", {"-M", "set Exif.Image.Orientation 6", turned}), 0);
    const QString clear = writeHalfTransparentPng(dir.filePath("clear.png"), 100, 50, 72);
    const QString pdf = dir.filePath("all.pdf");
    ImagesToPdf::makePDF({cam, flat, turned, clear}, pdf);
    EXPECT_EQ(runProgram("qpdf", {"--check", pdf}), 0);
    EXPECT_EQ(pageSizes(pdf, 4), (QStringList{"720 x 480", "320 x 240", "96 x 144", "100 x 50"}));
    const QString list = QString::fromUtf8(programOutput("pdfimages", {"-list", pdf}));
    // mid(2) skips the two heading lines; four pictures give five rows because the
    // half-transparent PNG adds a soft mask.
    const QStringList rows = list.split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(rows.size(), 5) << list.toStdString();
    // The first three pictures are stored JPEG-encoded.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(rows[i].contains(" jpeg ")) << rows[i].toStdString();
    EXPECT_TRUE(rows[3].contains(" image ") && rows[3].contains(" image ")) << rows[3].toStdString();
    EXPECT_TRUE(rows[4].contains(" smask ")) << rows[4].toStdString();
}

TEST(ImagesToPdf, ADamagedImageEndsTheDocumentWithNothingLeft)
{
    QTemporaryDir dir;
    const QString good = writeOpaqueImage(dir.filePath("good.png"), 40, 30);
    const QString bad = writeFile(dir.filePath("bad.png"), "not a picture");
    const QString pdf = dir.filePath("out.pdf");
    try {
        // The good image comes first, so a partly written document exists when the bad one fails
        // and must be removed.
        ImagesToPdf::makePDF({good, bad}, pdf);
        ADD_FAILURE() << "written";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "This file is damaged or not in a supported format");
    }
    EXPECT_FALSE(QFileInfo::exists(pdf));
    // pagePoints converts pixels at a density to points: 3000 at 300 dpi is 720; 100 pixels at 30
    // dpi gives 100 points, the same as at 72 dpi, not 240.
    EXPECT_DOUBLE_EQ(ImagesToPdf::pagePoints(3000, 300), 720.0);
    EXPECT_DOUBLE_EQ(ImagesToPdf::pagePoints(100, 30), 100.0);
}

TEST(ImagesToPdf, AFullDiskFailsWithNothingLeft)
{
    QTemporaryDir dir;
    // A 128 KiB tmpfs, which needs root to mount; without it the test is skipped.
    SmallDisk disk(128 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << "needs root for a tmpfs";
    const QString png = writeHalfTransparentPng(dir.filePath("clear.png"), 800, 600, 72);
    const QString noisy = dir.filePath("noisy.png");
    // Gaussian noise barely compresses, so the pictures overflow the small disk.
    ASSERT_EQ(runProgram("vips", {"gaussnoise", noisy, "800", "600"}), 0);
    const QString pdf = disk.filePath("out.pdf");
    try {
        // The noisy picture goes in twice, so the write runs past the disk's capacity.
        ImagesToPdf::makePDF({png, noisy, noisy}, pdf);
        ADD_FAILURE() << "written";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "Couldn't create the PDF");
    }
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

namespace {

// The page as poppler draws it, at one pixel per point.
QImage renderedPage(const QString& pdf, int page)
{
    // With -singlefile pdftoppm writes base plus ".png" with no page number suffix; a failed run
    // gives a null image.
    const QString base = pdf + ".page";
    if (runProgram("pdftoppm", {"-r", "72", "-png", "-singlefile", "-f", QString::number(page), "-l",
                                QString::number(page), pdf, base})
        != 0)
        return {};
    return QImage(base + ".png");
}

// The page as MuPDF draws it, at one pixel per point.
QImage renderedByMuPdf(const QString& pdf, int page)
{
    const QString png = pdf + ".mupdf.png";
    // mutool writes the one page to the named PNG at 72 dpi; a failure gives a null image.
    if (runProgram("mutool", {"draw", "-q", "-r", "72", "-o", png, pdf, QString::number(page)}) != 0)
        return {};
    return QImage(png);
}

// pdfimages -list rows of the document's images, without the two heading lines.
QStringList imageRows(const QString& pdf)
{
    return QString::fromUtf8(programOutput("pdfimages", {"-list", pdf})).split('\n', Qt::SkipEmptyParts).mid(2);
}

} // namespace

TEST(ImagesToPdf, GreyAndCmykPicturesKeepTheirColours)
{
    QTemporaryDir dir;
    const QString grey = writeGreyPng(dir.filePath("grey.png"), 64, 48, 90);
    const QString cmyk = writeCmykJpeg(dir.filePath("cmyk.jpg"), 64, 48, QColor(200, 30, 30));
    ASSERT_FALSE(grey.isEmpty());
    ASSERT_FALSE(cmyk.isEmpty());
    // Four bands confirms that the JPEG really is CMYK.
    ASSERT_EQ(vipsField(cmyk, "bands"), "4");
    const QString greyJpeg = dir.filePath("grey.jpg");
    // vips picks the encoder from the .jpg name, giving a one-band grey JPEG.
    ASSERT_EQ(runProgram("vips", {"copy", grey, greyJpeg}), 0);
    ASSERT_EQ(vipsField(greyJpeg, "bands"), "1");
    const QString pdf = dir.filePath("all.pdf");
    ImagesToPdf::makePDF({grey, cmyk, greyJpeg}, pdf);
    EXPECT_EQ(runProgram("qpdf", {"--check", pdf}), 0);

    // page type width height color comp bpc enc ...
    const QStringList rows = imageRows(pdf);
    ASSERT_EQ(rows.size(), 3);
    auto columns = [&](int row) { return rows[row].split(' ', Qt::SkipEmptyParts); };
    // Columns 5 to 7 are colour, components and bits per component; the grey PNG stays one grey
    // channel of 8 bits.
    EXPECT_EQ(columns(0).mid(5, 3), (QStringList{"gray", "1", "8"})) << rows[0].toStdString();
    // The CMYK JPEG goes in as its own bytes, not as a second generation in RGB.
    EXPECT_EQ(columns(1).mid(5, 4), (QStringList{"cmyk", "4", "8", "jpeg"})) << rows[1].toStdString();
    EXPECT_EQ(columns(2).mid(5, 4), (QStringList{"gray", "1", "8", "jpeg"})) << rows[2].toStdString();
    ASSERT_EQ(runProgram("pdfimages", {"-j", "-f", "3", "-l", "3", pdf, dir.filePath("passed")}), 0);
    EXPECT_EQ(readFile(dir.filePath("passed-000.jpg")), readFile(greyJpeg));
    // The whole CMYK file appears unchanged inside the PDF.
    EXPECT_TRUE(readFile(pdf).contains(readFile(cmyk)));
    // ImageMagick stores CMYK inverted under Adobe's marker, as Photoshop does.
    EXPECT_TRUE(ImagesToPdf::hasAdobeMarker(cmyk));
    EXPECT_FALSE(ImagesToPdf::hasAdobeMarker(greyJpeg));
    EXPECT_FALSE(ImagesToPdf::hasAdobeMarker(grey));
    // Every picture asks to be smoothed when scaled.
    EXPECT_EQ(readFile(pdf).count("/Interpolate true"), 3);

    for (int page : {1, 3}) {
        // Pages 1 and 3 are the two grey pictures, and both must draw their 90 grey within 3.
        const QColor seen = renderedPage(pdf, page).pixelColor(30, 20);
        EXPECT_NEAR(seen.red(), 90, 3) << page;
        EXPECT_NEAR(seen.green(), 90, 3) << page;
        EXPECT_NEAR(seen.blue(), 90, 3) << page;
    }
    // The CMYK picture's colour profile is the libvips fallback, not ImageMagick's plain
    // arithmetic, so it comes back a red near, not at, the one it was made from.
    // Poppler and MuPDF alike.
    for (const QImage& page : {renderedPage(pdf, 2), renderedByMuPdf(pdf, 2)}) {
        // A failed render gives a null image, which would make the pixel checks meaningless.
        ASSERT_FALSE(page.isNull());
        const QColor red = page.pixelColor(30, 20);
        EXPECT_GT(red.red(), 160);
        EXPECT_LT(red.green(), 90);
        EXPECT_LT(red.blue(), 90);
    }
}

TEST(ImagesToPdf, ADamagedJpegIsNotPassedThrough)
{
    QTemporaryDir dir;
    const QString whole = writeNoisyImage(dir.filePath("whole.jpg"));
    ASSERT_FALSE(whole.isEmpty());
    const QString cut = writeCutCopy(whole, dir.filePath("cut.jpg"));
    const QString scrambled = writeScrambledCopy(whole, dir.filePath("scrambled.jpg"));
    const QString empty = writeFile(dir.filePath("empty.jpg"), {});
    for (const QString& bad : {cut, scrambled, empty}) {
        const QString pdf = dir.filePath("out.pdf");
        try {
            ImagesToPdf::makePDF({whole, bad}, pdf);
            ADD_FAILURE() << "written from " << bad.toStdString();
        } catch (const EngineError& error) {
            EXPECT_EQ(error.message(), "This file is damaged or not in a supported format") << bad.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(pdf));
    }
}

TEST(ImagesToPdf, PicturesInAWiderProfileShowTheirOwnColours)
{
    QTemporaryDir dir;
    const QString red = dir.filePath("red.png");
    QImage plain(64, 48, QImage::Format_RGB888);
    plain.fill(QColor(200, 30, 30));
    ASSERT_TRUE(plain.save(red));
    // The same red in Display P3 numbers, with the profile that says so.
    const QString jpeg = dir.filePath("p3.jpg");
    const QString png = dir.filePath("p3.png");
    // Both copies are converted to Display P3, the JPEG at quality 95.
    ASSERT_EQ(runProgram("vips", {"icc_transform", red, jpeg + "[Q=95]", "p3"}), 0);
    ASSERT_EQ(runProgram("vips", {"icc_transform", red, png, "p3"}), 0);
    const QString pdf = dir.filePath("p3.pdf");
    ImagesToPdf::makePDF({jpeg, png}, pdf);
    EXPECT_EQ(runProgram("qpdf", {"--check", pdf}), 0);
    const QStringList rows = imageRows(pdf);
    ASSERT_EQ(rows.size(), 2);
    // pdfimages lists the JPEG's colour as icc and the PNG's as rgb, yet both pages must draw
    // close to the original red.
    EXPECT_EQ(rows[0].split(' ', Qt::SkipEmptyParts).value(5), "icc") << rows[0].toStdString();
    EXPECT_EQ(rows[1].split(' ', Qt::SkipEmptyParts).value(5), "rgb") << rows[1].toStdString();
    for (int page : {1, 2}) {
        const QColor seen = renderedPage(pdf, page).pixelColor(30, 20);
        // Within 6 of the original red on every channel, on both pages.
        EXPECT_NEAR(seen.red(), 200, 6) << page;
        EXPECT_NEAR(seen.green(), 30, 6) << page;
        EXPECT_NEAR(seen.blue(), 30, 6) << page;
    }
}

// Grey floats from 0 to 1 (ImageMagick's ramp, which states its range, alone and with alpha; a
// flat grey of libvips with alpha, which states none) show their greys on the page, not black;
// libvips' own grey floats with alpha, which run to 255, show as they did.
TEST(ImagesToPdf, GreyFloatPicturesShowTheirGreys)
{
    QTemporaryDir dir;
    const QString ramp = dir.filePath("ramp.tiff");
    const QString rampAlpha = dir.filePath("ramp-alpha.tiff");
    const QStringList floats{"-define", "quantum:format=floating-point", "-depth", "32", "-compress", "zip"};
    // A 64 × 64 gradient in 32-bit floats, alone and with an alpha band, both zip-compressed
    // TIFFs.
    ASSERT_EQ(runProgram("convert", QStringList{"-size", "64x64", "gradient:"} + floats + QStringList{ramp}), 0);
    ASSERT_EQ(runProgram("convert", QStringList{"-size", "64x64", "gradient:", "-alpha", "set"} + floats
                                        + QStringList{rampAlpha}),
              0);
    // vipsheader confirms one float band of grey, so the input is the case under test.
    ASSERT_EQ(programOutput("vipsheader", {ramp}).trimmed(), ramp.toUtf8() + ": 64x64 float, 1 band, b-w, tiffload");
    ASSERT_EQ(programOutput("vipsheader", {rampAlpha}).trimmed(),
              rampAlpha.toUtf8() + ": 64x64 float, 2 bands, b-w, tiffload");
    const QString flat = dir.filePath("flat.v");
    const QString quarterGrey = dir.filePath("quarter.v");
    const QString hundredGrey = dir.filePath("hundred.v");
    const QString quarter = dir.filePath("quarter.tif");
    const QString hundred = dir.filePath("hundred.tif");
    // A black 64 × 48 image; linear computes 1 × value + 0.25 for the quarter grey and + 100 for
    // the other.
    ASSERT_EQ(runProgram("vips", {"black", flat, "64", "48"}), 0);
    ASSERT_EQ(runProgram("vips", {"linear", flat, quarterGrey, "1", "0.25"}), 0);
    // The quarter grey gets an alpha of 1, on the 0-to-1 scale, while the hundred grey gets 255.
    ASSERT_EQ(runProgram("vips", {"bandjoin_const", quarterGrey, quarter, "1"}), 0);
    ASSERT_EQ(runProgram("vips", {"linear", flat, hundredGrey, "1", "100"}), 0);
    ASSERT_EQ(runProgram("vips", {"bandjoin_const", hundredGrey, hundred, "255"}), 0);
    ASSERT_TRUE(programOutput("vipsheader", {quarter}).contains(" float, 2 bands, b-w"));
    ASSERT_TRUE(programOutput("vipsheader", {hundred}).contains(" float, 2 bands, b-w"));

    const QString pdf = dir.filePath("greys.pdf");
    ImagesToPdf::makePDF({ramp, rampAlpha, quarter, hundred}, pdf);
    EXPECT_EQ(runProgram("qpdf", {"--check", pdf}), 0);
    for (int page : {1, 2}) {
        const QImage drawn = renderedPage(pdf, page);
        ASSERT_EQ(drawn.size(), QSize(64, 64)) << page;
        // The ramp runs from white in the top row to black in the bottom one.
        for (int y : {5, 32, 60})
            EXPECT_NEAR(qGray(drawn.pixel(32, y)), 255.0 * (63 - y) / 63, 4) << page << " row " << y;
    }
    // 0.25 of the 0-to-1 range is about 64 of 255, while 100 stays 100 because that picture
    // already runs to 255.
    EXPECT_NEAR(qGray(renderedPage(pdf, 3).pixel(30, 20)), 64, 3);
    EXPECT_NEAR(qGray(renderedPage(pdf, 4).pixel(30, 20)), 100, 3);
}
