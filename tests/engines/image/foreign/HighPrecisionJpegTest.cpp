/*
 * Runs a 12-bit-sample JPEG with EXIF orientation 6 through conversion, compression, metadata
 * removal, thumbnailing and PDF making. Each test reads the results back with exiftool, libvips
 * fields or pdfimages. The fixture copies the sample into the work area and makes it writable,
 * then adds the camera tags. Orientation 6 turns the 149 x 227 picture into an upright 227 x 149
 * one, which is the size every output is checked against.
 */
#include "engines/image/ImageToolFixture.h"

#include "engines/image/conversion/ImageCompression.h"
#include "engines/image/conversion/ImageConversion.h"
#include "engines/image/metadata/ImageMetadataRemoval.h"
#include "engines/image/resample/ImageThumbnail.h"
#include "engines/pdf/ImagesToPdf.h"

using namespace qv;
using namespace qv::test;

namespace {

// A JPEG of 12-bit samples (libjpeg-turbo's monkey12.jpg, 149 x 227) given a camera's EXIF and
// orientation 6, as a user's file would carry them.
class HighPrecisionJpegTest : public ImageToolFixture {
protected:
    void SetUp() override
    {
        ImageToolFixture::SetUp();
        source = in("monkey12.jpg");
        // QFile::copy carries over the source file's permissions, so write access is set
        // explicitly on the next line before exiftool rewrites the file in place.
        ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/precision/monkey12.jpg"), source));
        QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner);
        // Skipping from SetUp also skips the test body, but it happens after the copy, so the file
        // is in place either way.
        if (programOutput("ffprobe", {"-version"}).isEmpty() || programOutput("exiftool", {"-ver"}).isEmpty())
            GTEST_SKIP() << "no ffprobe or exiftool";
        ASSERT_EQ(runProgram("exiftool", {"-q", "-overwrite_original", "-Make=Quorvenda Camera",
                                          "-GPSLatitude=10", "-GPSLatitudeRef=N", "-Orientation#=6", source}),
                  0);
    }

    static QString tag(const QString& path, const QString& name)
    {
        // -s3 prints the bare value with no tag name, so an absent tag reads as an empty string.
        return QString::fromUtf8(programOutput("exiftool", {"-s3", "-" + name, path})).trimmed();
    }

    QString source;
};

TEST_F(HighPrecisionJpegTest, ConvertsUprightWithItsExif)
{
    // The stored 149 x 227 pixels come out 227 wide and 149 high, showing orientation 6 was
    // applied rather than copied.
    const QString png = ImageConversion::convertImage(input(source), ImageOutput::png, context, work).toLocalFile();
    EXPECT_EQ(vipsField(png, "width"), "227");
    EXPECT_EQ(vipsField(png, "height"), "149");
    EXPECT_EQ(tag(png, "Make"), "Quorvenda Camera");
    EXPECT_FALSE(tag(png, "GPSLatitude").isEmpty());
    // An sRGB2014 profile description is expected on the PNG, so conversion gives the output a
    // profile even though the checks above do not cover one on the source.
    EXPECT_EQ(tag(png, "ICC_Profile:ProfileDescription"), "sRGB2014");

    // The preview's picture too, upright and of the picture's colours, not black.
    const std::optional<QImage> thumbnail = imageThumbnail(source, QSize(100, 100));
    ASSERT_TRUE(thumbnail);
    // Fitting the upright 227 x 149 into 100 x 100 keeps the width at 100. The height becomes 149
    // × 100 / 227 ≈ 65.6, which rounds to 66.
    EXPECT_EQ(thumbnail->size(), QSize(100, 66));
    // A grey above 20 at the centre rules out the all-black result that mishandled 12-bit samples
    // would give.
    EXPECT_GT(qGray(thumbnail->pixel(50, 33)), 20);
}

TEST_F(HighPrecisionJpegTest, CompressesAndRemovesMetadata)
{
    const QString compressed = ImageCompression::compress(input(source), context, work).toLocalFile();
    EXPECT_EQ(QFileInfo(compressed).fileName(), "monkey12 (compressed).jpg");
    EXPECT_EQ(tag(compressed, "Make"), "Quorvenda Camera");
    // Compression keeps the camera tag and reports the upright size.
    EXPECT_EQ(ImageDecoder::pixelSize(compressed), QSize(227, 149));

    const QString stripped = ImageMetadataRemoval::removeMetadata(input(source), context, work).toLocalFile();
    EXPECT_TRUE(tag(stripped, "Make").isEmpty());
    EXPECT_TRUE(tag(stripped, "GPSLatitude").isEmpty());
    EXPECT_EQ(ImageDecoder::pixelSize(stripped), QSize(227, 149));
    ImageDecoder::verify(stripped);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(HighPrecisionJpegTest, BecomesAnUprightPageOfEightBitSamples)
{
    const QString pdf = dir.filePath("out/monkey12.pdf");
    ImagesToPdf::makePDF({source}, pdf, nullptr, {});
    // page num type width height color comp bpc enc ...
    const QStringList rows = QString::fromUtf8(programOutput("pdfimages", {"-list", pdf})).split('\n');
    // pdfimages -list prints two heading lines before the first image row, so fewer than three
    // rows means the tool is missing or printed nothing.
    if (rows.size() < 3)
        GTEST_SKIP() << "no pdfimages";
    const QStringList columns = rows[2].simplified().split(' ');
    ASSERT_GE(columns.size(), 9);
    EXPECT_EQ(columns[3], "227");
    EXPECT_EQ(columns[4], "149");
    // Column 7 is bits per component; 8 means the 12-bit samples were reduced for the page.
    EXPECT_EQ(columns[7], "8");
}

} // namespace
