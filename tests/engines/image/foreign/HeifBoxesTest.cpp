#include "engines/image/ImageToolFixture.h"

#include "engines/image/conversion/ImageRotation.h"
#include "engines/image/foreign/HeifBoxes.h"
#include "engines/image/metadata/ImageMetadataRemoval.h"

using namespace qv;
using namespace qv::test;

namespace {

// HEIF pictures are judged by ImageMagick, which reads them through libheif with their
// transformations applied, and by exiftool.
class HeifBoxesTest : public ImageToolFixture {
protected:
    void SetUp() override
    {
        ImageToolFixture::SetUp();
        QByteArray formats;
        runProgram("convert", {"-list", "format"}, &formats);
        if (!formats.contains("HEIC") || runProgram("exiftool", {"-ver"}) != 0)
            GTEST_SKIP() << "needs ImageMagick with HEIC and exiftool";
    }

    // Left half red, right half blue, with a camera's and a map's records and an XMP title.
    QString photo()
    {
        const QString png = in("halves.png");
        EXPECT_TRUE(halves(400, 200).save(png));
        const QString heic = in("photo.heic");
        EXPECT_EQ(runProgram("vips", {"copy", png, heic}), 0);
        EXPECT_EQ(runProgram("exiftool", {"-q", "-overwrite_original", "-Make=Quorvenda Camera", "-GPSLatitude=59.9",
                                          "-GPSLatitudeRef=N", "-XMP-dc:Title=Holiday", "-Orientation#=1", heic}),
                  0);
        return heic;
    }

    static QByteArray shown(const QString& path, const QString& format)
    {
        QByteArray out;
        runProgram("convert", {path, "-colorspace", "sRGB", "-format", format, "info:"}, &out);
        return out.trimmed();
    }

    static bool isRed(const QString& path, const QString& at)
    {
        const QString pixel = "p{" + at + "}";
        return shown(path, "%[fx:" + pixel + ".r>0.8&&" + pixel + ".b<0.2]") == "1";
    }

    static QByteArray tag(const QString& path, const QString& name)
    {
        QByteArray out;
        runProgram("exiftool", {"-s3", "-" + name, path}, &out);
        return out.trimmed();
    }

    // The coded picture: what the mdat box holds.
    static QByteArray codedData(const QString& path)
    {
        const QByteArray bytes = readFile(path);
        const qsizetype at = bytes.indexOf("mdat");
        return at < 4 ? QByteArray() : bytes.mid(at + 4);
    }

    static qsizetype differingBytes(const QByteArray& a, const QByteArray& b)
    {
        if (a.size() != b.size())
            return std::max(a.size(), b.size());
        qsizetype n = 0;
        for (qsizetype i = 0; i < a.size(); ++i)
            n += a[i] != b[i] ? 1 : 0;
        return n;
    }

    QString rotate(const QString& path, int degrees)
    {
        return ImageRotation::rotate(input(path), degrees, false, false, context, work).toLocalFile();
    }
};

} // namespace

TEST_F(HeifBoxesTest, APhotoTurnsByItsRotationWithItsPictureUntouched)
{
    const QString source = photo();
    const QByteArray before = readFile(source);
    // Red on the left turns to the top (clockwise), the bottom (anticlockwise), the right.
    for (const auto& [degrees, size, redAt] : {std::tuple{90, "200,400", "100,50"}, std::tuple{-90, "200,400", "100,350"},
                                             std::tuple{180, "400,200", "350,100"}}) {
        const QString turned = rotate(source, degrees);
        EXPECT_EQ(QFileInfo(turned).fileName(), "photo (rotated).heic");
        EXPECT_EQ(shown(turned, "%w,%h"), size) << degrees;
        EXPECT_TRUE(isRed(turned, redAt)) << degrees;
        // Only boxes changed: the media data is the source's but for the EXIF orientation's byte.
        EXPECT_LE(differingBytes(codedData(turned), codedData(source)), 1) << degrees;
        EXPECT_EQ(tag(turned, "Make"), "Quorvenda Camera");
        ASSERT_TRUE(QFile::remove(turned));
    }
    // The EXIF orientation says the same turn as the picture's rotation.
    const QString once = rotate(source, 90);
    EXPECT_EQ(tag(once, "Orientation"), "Rotate 90 CW");
    // Turned again, the turns add up.
    const QString twice = rotate(once, 90);
    EXPECT_EQ(shown(twice, "%w,%h"), "400,200");
    EXPECT_TRUE(isRed(twice, "350,100"));
    EXPECT_EQ(tag(twice, "Orientation"), "Rotate 180");
    // A full turn is the file as it was.
    ASSERT_TRUE(QFile::remove(once));
    ASSERT_TRUE(QFile::remove(twice));
    EXPECT_EQ(readFile(rotate(source, 360)), before);
    EXPECT_EQ(readFile(source), before);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(HeifBoxesTest, RemovingMetadataTakesOutEveryRecordAndKeepsTheTurn)
{
    const QString source = photo();
    const QString turned = rotate(source, 90);
    const QString bare = ImageMetadataRemoval::removeMetadata(input(turned), context, work).toLocalFile();
    EXPECT_EQ(QFileInfo(bare).fileName(), "photo (rotated) (no metadata).heic");
    QByteArray all;
    runProgram("exiftool", {"-a", "-G1", bare}, &all);
    EXPECT_FALSE(all.contains("Quorvenda")) << all.toStdString();
    EXPECT_FALSE(all.contains("GPS")) << all.toStdString();
    EXPECT_FALSE(all.contains("Holiday")) << all.toStdString();
    // Not in the file at all, not only out of the readers' sight.
    EXPECT_FALSE(readFile(bare).contains("Holiday"));
    EXPECT_FALSE(readFile(bare).contains("Quorvenda"));
    EXPECT_EQ(shown(bare, "%w,%h"), "200,400");
    EXPECT_TRUE(isRed(bare, "100,50"));
    // The records' bytes are cleared where they lay; the picture is the same to the pixel.
    EXPECT_EQ(codedData(bare).size(), codedData(turned).size());
    QByteArray difference;
    runProgram("compare", {"-metric", "AE", turned, bare, "null:"}, &difference);
    EXPECT_EQ(difference.trimmed(), "0");
}

// Another program's HEIF, cropped by a clean aperture, with XMP that states its orientation.
TEST_F(HeifBoxesTest, AnotherProgramsCroppedPictureTurnsAndIsStripped)
{
    const QString source = in("rainbow.heic");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/heif/rainbow-451x461.heic"), source));
    const QString turned = rotate(source, 90);
    EXPECT_EQ(shown(turned, "%w,%h"), "461,451");
    // The same pixels as ImageMagick's own turn of the picture.
    const QString expected = in("expected.png");
    ASSERT_EQ(runProgram("convert", {source, "-rotate", "90", expected}), 0);
    QByteArray difference;
    runProgram("compare", {"-metric", "AE", "-fuzz", "3%", expected, turned, "null:"}, &difference);
    EXPECT_EQ(difference.trimmed(), "0");
    EXPECT_EQ(tag(turned, "XMP-tiff:Orientation"), "Rotate 90 CW");

    const QString bare = ImageMetadataRemoval::removeMetadata(input(source), context, work).toLocalFile();
    EXPECT_EQ(shown(bare, "%w,%h"), "451,461");
    EXPECT_TRUE(tag(bare, "XMP-tiff:Orientation").isEmpty());
}

TEST_F(HeifBoxesTest, WhatItCannotRewriteIsLeftToTheEncoder)
{
    const QByteArray photoBytes = readFile(photo());
    EXPECT_FALSE(HeifBoxes::turned("not a picture", 1));
    EXPECT_FALSE(HeifBoxes::withoutMetadata(QByteArray(64, '\0')));
    // Cut anywhere, the boxes no longer add up.
    for (const qsizetype cut : {qsizetype(12), qsizetype(100), photoBytes.size() / 2, photoBytes.size() - 1}) {
        EXPECT_FALSE(HeifBoxes::turned(photoBytes.left(cut), 1)) << cut;
        EXPECT_FALSE(HeifBoxes::withoutMetadata(photoBytes.left(cut))) << cut;
    }
    // A picture stated as mirrored leaves the turns' cycle.
    QByteArray mirrored = photoBytes;
    const qsizetype rotation = mirrored.indexOf("ispe");
    ASSERT_GT(rotation, 4);
    mirrored.replace(rotation, 4, "imir");
    EXPECT_FALSE(HeifBoxes::turned(mirrored, 1));
}
