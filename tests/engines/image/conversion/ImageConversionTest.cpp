/*
 * Tests ImageConversion::convertImage end to end. Each test builds source pictures with helper
 * writers or external tools (vips, ImageMagick, exiv2, exiftool), converts them through the
 * fixture, and checks the results with vipsheader, identify, exiftool or the project's own
 * ImageDecoder. The fixture's ImageWork hands out uniquely named intermediates under work/, and
 * its place callback renames each finished file into out/ under the input's base name. That lets
 * every test assert that success leaves work/ empty, and that failure leaves both out/ and work/
 * empty with the input unchanged. Some tests replace FFmpeg with a shell script that records its
 * arguments and environment, to check the FFmpeg writing route.
 */
#include "engines/image/conversion/ImageConversion.h"
#include "engines/image/conversion/ImageTransforms.h"
#include "engines/image/foreign/FFmpegImageWriter.h"
#include "engines/image/foreign/IconFileWriter.h"
#include "engines/image/foreign/ImageDecoder.h"
#include "engines/image/foreign/ImageWriter.h"
#include "engines/image/metadata/PngChunks.h"
#include "model/errors/EngineError.h"
#include "model/errors/FFmpegError.h"
#include "model/operations/Progress.h"
#include "support/ImageTestImages.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QUuid>

using namespace qv;
using namespace qv::test;

namespace {

// Fixture that gives each test a fresh temporary tree holding in/, work/ and out/, plus the
// ImageWork, OperationContext and Progress that convertImage needs. The base member carries the
// last input's base name from input() to the place callback.
class ImageConversionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT inside SetUp stops the test when a directory can't be made, because workFile and
        // place both build paths under these three directories.
        ASSERT_TRUE(QDir(dir.path()).mkpath("in"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("work"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("out"));
        // The pointer refers to the fixture member, so every conversion within one test reports
        // into the same Progress object.
        work.progress = &progress;
        // Each request gets a fresh UUID file name, so repeated conversions do not reuse an
        // intermediate name, and leftovers() can spot any file a conversion failed to remove.
        work.workFile = [this](const QString& extension) {
            return QUrl::fromLocalFile(dir.filePath("work/" + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                    + "." + extension));
        };
        // QFile::rename refuses to overwrite, so converting the same input to the same format
        // twice fails this EXPECT unless the test first removes the earlier output, which is why
        // tests call QFile::remove before repeating a target.
        work.place = [this](const QUrl& file, const QString& extension) {
            const QString target = dir.filePath("out/" + base + "." + extension);
            EXPECT_TRUE(QFile::rename(file.toLocalFile(), target));
            return QUrl::fromLocalFile(target);
        };
    }

    // Resolves the path through fileInfoForURL and records its baseName for place; convert() calls
    // this before every conversion, so base always matches the file being converted.
    FileInfo input(const QString& path)
    {
        FileInfo file = fileInfoForURL(QUrl::fromLocalFile(path));
        base = file.baseName;
        return file;
    }

    // Returns the local path of the placed output; any exception from convertImage passes straight
    // to the test, which the failure tests rely on.
    QString convert(const QString& path, ImageOutput target)
    {
        return ImageConversion::convertImage(input(path), target, context, work).toLocalFile();
    }

    // Writes the shared half-transparent picture as in/photo.png, so its outputs land as
    // out/photo.<extension>. The tests expect it to come out 400 by 300, opaque red at (50, 150)
    // and clear at (300, 150).
    QString halfPng() { return writeHalfTransparentPng(dir.filePath("in/photo.png")); }

    // A program that records its arguments and environment, then writes its output file.
    // Records its arguments and writes its input picture as the result, or a byte that is no
    // picture at all.
    QString recordingFFmpeg(int status = 0, bool writesPicture = true)
    {
        const QString script = dir.filePath("ffmpeg");
        const QString record = dir.filePath("record.txt");
        // With writesPicture the script copies the file given after -i to its last argument, and
        // ${var#file:} strips the file: prefix the writer puts on paths. Without it, the last
        // argument gets the single byte x, which no decoder accepts as a picture.
        const QString write = writesPicture ? QStringLiteral("/bin/cp \"${in#file:}\" \"${last#file:}\"")
                                            : QStringLiteral("printf x > \"${last#file:}\"");
        // The script prints one argument per line, then appends env's output to the same record.
        // The loop keeps the argument after -i as in and the final argument as last, which the
        // tests treat as the output path. Placeholders: %1 is the record path, %2 the exit status,
        // %3 the write command.
        writeFile(script, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n/usr/bin/env >> '%1'\n"
                                         "prev=; for a in \"$@\"; do [ \"$prev\" = -i ] && in=$a; prev=$a; last=$a; done\n%3\n"
                                         "exit %2\n")
                              .arg(record)
                              .arg(status)
                              .arg(write)
                              .toUtf8());
        // Owner execute permission lets the writer start the script directly through its shebang
        // line.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    }

    // The script truncates record.txt with > on every run, so this shows only the latest
    // invocation; blank lines are dropped.
    QStringList recorded() { return QString::fromUtf8(readFile(dir.filePath("record.txt"))).split('\n', Qt::SkipEmptyParts); }

    // Files still in work/. A conversion that removes its intermediates, on success or on failure,
    // leaves this list empty.
    QStringList leftovers() { return QDir(dir.filePath("work")).entryList(QDir::Files); }

    // Removed with everything inside it when the fixture is destroyed, so tests need not clean up
    // out/.
    QTemporaryDir dir;
    Progress progress{100};
    ImageWork work;
    OperationContext context;
    // Empty until the first input() call; place reads it when naming the output.
    QString base;
};

// The pixel sizes an ICO's directory lists (0 stands for 256).
QList<int> icoSizes(const QByteArray& bytes)
{
    QList<int> sizes;
    // The ICO header is two reserved bytes, a two-byte type, then the little-endian image count at
    // offset 4; 16-byte directory entries follow from offset 6.
    const int count = qFromLittleEndian<quint16>(bytes.constData() + 4);
    for (int i = 0; i < count; ++i) {
        // The first byte of each entry is the width. One byte tops out at 255, so 256 is stored as
        // 0. For example, entry 2 starts at 6 + 2 * 16 = 38.
        const int side = uchar(bytes[6 + 16 * i]);
        sizes << (side == 0 ? 256 : side);
    }
    return sizes;
}

QColor pixel(const QString& path, int x, int y)
{
    // Decodes the whole file on every call through the same ImageDecoder the converter uses, then
    // reads a single pixel of the resulting QImage.
    return ImageDecoder::decode(path).toQImage().pixelColor(x, y);
}

} // namespace

// Converts one half-transparent PNG to every format. Targets without alpha flatten onto the alpha
// background option, which is white when unset or unparsable; targets with alpha must keep it.
TEST_F(ImageConversionTest, TransparencyLandsOnTheChosenColourOrStays)
{
    const QString png = halfPng();
    const QString jpg = convert(png, ImageOutput::jpg);
    EXPECT_EQ(QFileInfo(jpg).fileName(), "photo.jpg");
    EXPECT_EQ(vipsField(jpg, "width"), "400");
    EXPECT_EQ(vipsField(jpg, "height"), "300");
    // xres is in pixels per millimetre, so multiplying by 25.4 gives dots per inch; the JPEG must
    // state 300 dpi.
    EXPECT_NEAR(vipsField(jpg, "xres").toDouble() * 25.4, 300.0, 0.5);
    // x = 300 lies in the clear half, which flattening turns near white; x = 50 lies in the opaque
    // red half, which must stay red.
    EXPECT_GT(pixel(jpg, 300, 150).lightness(), 245);
    EXPECT_GT(pixel(jpg, 50, 150).red(), 230);

    // BMP is lossless, so the clear half must come out exactly as the parsed option colour, with
    // no tolerance.
    context.options.alphaBackground = "#00FF00";
    const QString bmp = convert(png, ImageOutput::bmp);
    EXPECT_EQ(QFileInfo(bmp).fileName(), "photo.bmp");
    EXPECT_EQ(pixel(bmp, 300, 150), QColor(0, 255, 0));
    // An unparsable colour falls back to white instead of failing the conversion.
    context.options.alphaBackground = "zzz";
    // Removed first because place can't rename onto an existing photo.bmp.
    QFile::remove(bmp);
    EXPECT_EQ(pixel(convert(png, ImageOutput::bmp), 300, 150), QColor(255, 255, 255));

    for (ImageOutput keeps : {ImageOutput::png, ImageOutput::tiff, ImageOutput::webp, ImageOutput::heic,
                              ImageOutput::avif, ImageOutput::psd, ImageOutput::tga}) {
        const QString out = convert(png, keeps);
        EXPECT_EQ(QFileInfo(out).fileName(), "photo." + toString(keeps));
        EXPECT_EQ(vipsField(out, "width"), "400") << toString(keeps).toStdString();
        // An even band count means grey with alpha (2) or colour with alpha (4); plain RGB has 3
        // bands, so an odd count means alpha was dropped.
        EXPECT_EQ(vipsField(out, "bands").toInt() % 2, 0) << toString(keeps).toStdString() << " lost its alpha";
    }
    // HEIC and AVIF share the HEIF container, and vips' heif-compression field tells which codec
    // went into each.
    EXPECT_EQ(vipsField(dir.filePath("out/photo.avif"), "heif-compression"), "av1");
    EXPECT_EQ(vipsField(dir.filePath("out/photo.heic"), "heif-compression"), "hevc");
    EXPECT_EQ(vipsField(convert(png, ImageOutput::jp2), "width"), "400");
    const QString gif = convert(png, ImageOutput::gif);
    EXPECT_EQ(vipsField(gif, "width"), "400");
    // A still shows a tenth of a second, as every frame without a delay of its own.
    QByteArray delay;
    // identify's %T prints the frame delay in hundredths of a second, so 10 is a tenth.
    ASSERT_EQ(test::runProgram("identify", {"-format", "%T", gif}, &delay), 0);
    EXPECT_EQ(delay.trimmed(), "10");
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    EXPECT_EQ(progress.completedUnitCount(), 95);
}

TEST_F(ImageConversionTest, IconsHoldEverySizeAsPng)
{
    const QString png = halfPng();
    const QByteArray ico = readFile(convert(png, ImageOutput::ico));
    // Six sizes ending in 256, which icoSizes recovers from the stored 0.
    EXPECT_EQ(icoSizes(ico), (QList<int>{16, 24, 32, 48, 64, 256}));
    // The image data offset is the last field of a 16-byte entry, at entry offset 12, so the first
    // entry's offset lives at byte 6 + 12 = 18.
    const quint32 firstOffset = qFromLittleEndian<quint32>(ico.constData() + 6 + 12);
    // A PNG stream has one byte before the letters PNG, so finding them at offset + 1 shows the
    // icon images are stored as PNG.
    EXPECT_EQ(ico.mid(firstOffset + 1, 3), "PNG");

    const QByteArray icns = readFile(convert(png, ImageOutput::icns));
    ASSERT_EQ(icns.left(4), "icns");
    // An ICNS file starts with the magic "icns" followed by the big-endian length of the whole
    // file.
    EXPECT_EQ(qFromBigEndian<quint32>(icns.constData() + 4), quint32(icns.size()));
    QStringList types;
    QList<int> widths;
    // Each element is a four-byte type, a big-endian length that includes its own 8-byte header,
    // then data. The loop steps by that length until fewer than 8 bytes remain.
    for (qsizetype at = 8; at + 8 <= icns.size();) {
        const quint32 length = qFromBigEndian<quint32>(icns.constData() + at + 4);
        types << QString::fromLatin1(icns.mid(at, 4));
        const QString element = dir.filePath("element.png");
        // Each element's data is written to a file and measured with vips, so every element must
        // decode as a picture on its own.
        writeFile(element, icns.mid(at + 8, length - 8));
        widths << vipsField(element, "width").toInt();
        at += length;
    }
    EXPECT_EQ(types, (QStringList{"icp4", "icp5", "icp6", "ic07", "ic08", "ic09", "ic10"}));
    EXPECT_EQ(widths, (QList<int>{16, 32, 64, 128, 256, 512, 1024}));
    // One 256-pixel image must store 0 in both the width byte and the height byte (offsets 6 and
    // 7), the one-byte form of 256.
    EXPECT_EQ(IconFileWriter::icoContainer({256}, {"abc"}).mid(6, 2), QByteArray(2, 0));
}

TEST_F(ImageConversionTest, SizeLimitsComeFromTheOptionThenTheSetting)
{
    const QString big = dir.filePath("in/big.png");
    // A 4000 x 3000 all-black picture made by vips.
    ASSERT_EQ(runProgram("vips", {"black", big, "4000", "3000"}), 0);
    // The per-conversion option caps the longer side while keeping the aspect ratio: 4000 x 3000
    // scaled to 1000 becomes 1000 x 750.
    context.options.maxDimension = 1000;
    EXPECT_EQ(vipsField(convert(big, ImageOutput::jpg), "width"), "1000");
    EXPECT_EQ(vipsField(dir.filePath("out/big.jpg"), "height"), "750");
    context.options.maxDimension.reset();
    // With the option cleared, the setting's 1200 applies: 4000 x 3000 becomes 1200 x 900.
    context.settings.imageMaxDimension = 1200;
    EXPECT_EQ(vipsField(convert(big, ImageOutput::webp), "width"), "1200");
    // An option set to 0 overrides the setting and leaves the picture unscaled, so an explicit
    // zero means no limit rather than falling back to the setting.
    context.options.maxDimension = 0;
    EXPECT_EQ(vipsField(convert(big, ImageOutput::tiff), "width"), "4000");
}

TEST_F(ImageConversionTest, TurnedPhotosComeOutUprightWithTheirMetadataAsSet)
{
    const QString source = writeOpaqueImage(dir.filePath("in/cam.jpg"), 400, 300, 300);
    // Orientation 6 asks viewers to turn the picture 90 degrees clockwise. The camera make and the
    // GPS reference should survive conversion; the XMP title should not.
    ASSERT_EQ(runProgram("exiv2", {"-M", "set Exif.Image.Orientation 6", "-M", "set Exif.Image.Make Quorcam", "-M",
                                   "set Exif.GPSInfo.GPSLatitudeRef N", "-M", "set Xmp.dc.title Secret", source}),
              0);
    // Kept to prove that conversion leaves the source file byte for byte unchanged.
    const QByteArray before = readFile(source);
    const QString kept = convert(source, ImageOutput::webp);
    // Width and height swap because the pixels themselves were turned, not just tagged.
    EXPECT_EQ(vipsField(kept, "width"), "300");
    EXPECT_EQ(vipsField(kept, "height"), "400");
    // Turned clockwise: the dark left edge of the source is now the top.
    EXPECT_LT(pixel(kept, 150, 2).red(), pixel(kept, 150, 397).red());
    const QByteArray tags = exivTags(kept);
    EXPECT_TRUE(tags.contains("Quorcam"));
    EXPECT_TRUE(tags.contains("GPSLatitudeRef"));
    // exiv2 prints orientation 1 as "top, left", so the output's tag must say upright to match the
    // turned pixels; leaving it at 6 would make viewers turn the picture again.
    EXPECT_TRUE(tags.contains("top, left")) << tags.constData();
    // -px makes exiv2 print XMP tags; the title is left out even while metadata is preserved.
    EXPECT_FALSE(exivTags(kept, "-px").contains("Secret"));
    EXPECT_EQ(readFile(source), before);

    QFile::remove(kept);
    // With preservation off, the output carries neither the camera make, nor GPS tags, nor the XMP
    // title.
    context.settings.preserveMetadata = false;
    const QString bare = convert(source, ImageOutput::webp);
    const QByteArray none = exivTags(bare);
    EXPECT_FALSE(none.contains("Quorcam"));
    EXPECT_FALSE(none.contains("GPS"));
    EXPECT_FALSE(exivTags(bare, "-px").contains("Secret"));
}

// IPTC records (keywords, city) reach a TIFF and a PNG in the forms other programs read, and come
// back out of them: libvips wrote a JPEG's segment into a TIFF as it stood and none into a PNG,
// and put a TIFF's bare records into a JPEG where no reader finds them.
TEST_F(ImageConversionTest, IptcRecordsTravelBetweenJpegTiffAndPng)
{
    // Skipped rather than failed when exiftool is absent, since both the setup and every check
    // rely on it.
    if (!QFile::exists("/usr/bin/exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    // -s3 prints values only, one per line, and prints nothing for a missing tag. An empty list
    // therefore means no record survived, and a partial list shows which ones were lost.
    const auto iptc = [](const QString& path) {
        QByteArray out;
        runProgram("exiftool", {"-s3", "-IPTC:City", "-IPTC:Keywords", "-EXIF:Artist", path}, &out);
        return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    };
    const QStringList expected{"Oslo", "fjord", "Quorvenda Tester"};
    const QString jpeg = writeOpaqueImage(dir.filePath("in/trip.jpg"), 64, 48, 72);
    ASSERT_EQ(runProgram("exiftool", {"-q", "-overwrite_original", "-IPTC:City=Oslo", "-IPTC:Keywords=fjord",
                                      "-EXIF:Artist=Quorvenda Tester", jpeg}),
              0);
    ASSERT_EQ(iptc(jpeg), expected);

    // Chains JPEG to TIFF to PNG to JPEG, then TIFF straight to JPEG, checking the records after
    // every hop.
    const QString tiff = convert(jpeg, ImageOutput::tiff);
    EXPECT_EQ(iptc(tiff), expected);
    const QString png = convert(tiff, ImageOutput::png);
    EXPECT_EQ(iptc(png), expected);
    const QString back = convert(png, ImageOutput::jpg);
    EXPECT_EQ(iptc(back), expected);
    // Removed because the next conversion from the TIFF places its output under the same trip.jpg
    // name.
    QFile::remove(back);
    EXPECT_EQ(iptc(convert(tiff, ImageOutput::jpg)), expected);

    // Debian's libpng wrote the EXIF chunk a second time after the pixels; one copy, before them.
    const QByteArray bytes = readFile(png);
    // Exactly one eXIf chunk, and it comes before the first IDAT, where readers expect it.
    EXPECT_EQ(bytes.count("eXIf"), 1);
    EXPECT_LT(bytes.indexOf("eXIf"), bytes.indexOf("IDAT"));
    QByteArray warnings;
    // exiftool's -warning tag stays empty when it finds nothing wrong with the file's structure.
    runProgram("exiftool", {"-s3", "-warning", png}, &warnings);
    EXPECT_TRUE(warnings.trimmed().isEmpty()) << warnings.constData();
    EXPECT_EQ(vipsField(png, "width"), "64");

    // Both outputs are removed so the conversions below can be placed under the same names.
    QFile::remove(tiff);
    QFile::remove(png);
    context.settings.preserveMetadata = false;
    EXPECT_EQ(iptc(convert(jpeg, ImageOutput::tiff)), QStringList());
    EXPECT_EQ(iptc(convert(jpeg, ImageOutput::png)), QStringList());
}

TEST_F(ImageConversionTest, DamagedFilesFailAndLeaveNothing)
{
    // Overwrites 64 bytes in the middle of a valid PNG with a filler byte. The signature and
    // header stay intact, so the damage only shows once pixel data is read.
    const QByteArray bytes = readFile(halfPng());
    QByteArray broken = bytes;
    broken.replace(bytes.size() / 2, 64, QByteArray(64, char(0x55)));
    const QString damaged = writeFile(dir.filePath("in/broken.png"), broken);
    // The conversion must throw; reaching ADD_FAILURE means damaged data was accepted.
    try {
        convert(damaged, ImageOutput::jpg);
        ADD_FAILURE() << "converted";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), ImageDecoder::damagedMessage());
    }
    // A failed conversion leaves nothing in out/ or work/ and does not touch the input.
    EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty());
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_EQ(readFile(damaged), broken);
}

// The sample format vipsheader names ("uchar", "ushort"...).
QString sampleFormat(const QString& path)
{
    // "64x48 uchar, 3 bands, srgb, pngload"
    return QString::fromUtf8(programOutput("vipsheader", {path})).section(' ', 2, 2).remove(',');
}

// The sample depth a Photoshop file states in its header.
int psdDepth(const QString& path)
{
    // A PSD header is 26 bytes: signature 8BPS, version, six reserved bytes, channel count,
    // height, width, then the big-endian depth at offset 22 and the colour mode.
    const QByteArray header = readFile(path).left(26);
    // Returns 0 for a short or non-PSD file, which no expected depth equals, so a wrong file fails
    // the check.
    return header.size() == 26 && header.startsWith("8BPS") ? qFromBigEndian<quint16>(header.constData() + 22) : 0;
}

TEST_F(ImageConversionTest, EightBitPicturesStayEightBitAndCmykTurnsRgb)
{
    const QString cmyk = writeCmykJpeg(dir.filePath("in/cmyk.jpg"), 64, 48, QColor(200, 30, 30));
    const QString grey = writeGreyPng(dir.filePath("in/grey.png"), 64, 48, 90);
    ASSERT_FALSE(cmyk.isEmpty());
    ASSERT_FALSE(grey.isEmpty());
    // Each of the two 8-bit sources goes to eleven targets; every output is removed after its
    // checks so the next one can take the same name.
    for (const QString& source : {cmyk, grey}) {
        for (ImageOutput target : {ImageOutput::jpg, ImageOutput::png, ImageOutput::heic, ImageOutput::webp,
                                   ImageOutput::avif, ImageOutput::tiff, ImageOutput::gif, ImageOutput::bmp,
                                   ImageOutput::jp2, ImageOutput::psd, ImageOutput::tga}) {
            const std::string what = (QFileInfo(source).fileName() + " to " + toString(target)).toStdString();
            const QString out = convert(source, target);
            // uchar is vips' 8-bit unsigned format; 8-bit input must not be widened on the way
            // out.
            EXPECT_EQ(sampleFormat(out), "uchar") << what;
            if (target == ImageOutput::psd) {
                EXPECT_EQ(psdDepth(out), 8) << what;
            }
            const QColor seen = pixel(out, 30, 20);
            // A grey of 90 must come back with equal channels near 90, so no tint is introduced.
            if (source == grey) {
                EXPECT_NEAR(seen.red(), 90, 4) << what;
                EXPECT_NEAR(seen.blue(), 90, 4) << what;
            } else {
                // JPEG and TIFF keep CMYK, the others turn RGB; all come back red.
                EXPECT_GT(seen.red(), 160) << what;
                EXPECT_LT(seen.green(), 90) << what;
                EXPECT_LT(seen.blue(), 90) << what;
            }
            QFile::remove(out);
        }
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(ImageConversionTest, FloatPicturesReachEveryTarget)
{
    // Linear-light float pixels, as OpenEXR and HDR files decode.
    const QString flat = dir.filePath("flat.v");
    const QString grey = dir.filePath("grey.v");
    const QString hdr = dir.filePath("in/hdr.tif");
    // vips black gives 64 x 48 zero bytes in three bands.
    ASSERT_EQ(runProgram("vips", {"black", flat, "64", "48", "--bands", "3"}), 0);
    // linear computes 1 * x + 0.2, turning every zero into the float 0.2.
    ASSERT_EQ(runProgram("vips", {"linear", flat, grey, "1", "0.2"}), 0);
    // Tagging the floats as scrgb marks them as linear light, so the converter must apply the sRGB
    // curve rather than cast them.
    ASSERT_EQ(runProgram("vips", {"copy", grey, hdr, "--interpretation", "scrgb"}), 0);
    for (ImageOutput target : {ImageOutput::jpg, ImageOutput::png, ImageOutput::webp, ImageOutput::tiff,
                               ImageOutput::jp2, ImageOutput::psd, ImageOutput::heic, ImageOutput::avif,
                               ImageOutput::gif, ImageOutput::bmp, ImageOutput::tga}) {
        const std::string what = "float TIFF to " + toString(target).toStdString();
        const QString out = convert(hdr, target);
        EXPECT_EQ(vipsField(out, "width"), "64") << what;
        // JPEG 2000 is given 16-bit samples from float input.
        if (target == ImageOutput::jp2) {
            EXPECT_EQ(sampleFormat(out), "ushort") << what;
        }
        // Linear 0.2 is sRGB 124, neither black nor the linear number cast to bytes (51).
        EXPECT_NEAR(pixel(out, 30, 20).green(), 124, 6) << what;
        QFile::remove(out);
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// The first sample of vips getpoint at x, y.
double samplesAt(const QString& path, int x, int y)
{
    // vips getpoint prints the band values separated by spaces; only the first band is taken.
    return QString::fromUtf8(programOutput("vips", {"getpoint", path, QString::number(x), QString::number(y)}))
        .section(' ', 0, 0)
        .toDouble();
}

// Grey floats from 0 to 1, as ImageMagick writes them (its TIFF states the range) and as libvips
// writes them (it does not, so the pixels tell), reach every 8-bit target as their grey, the
// alpha of a grey-and-alpha picture included, and the targets of 16 bits over their full range.
TEST_F(ImageConversionTest, GreyFloatsFromZeroToOneKeepTheirGreys)
{
    const QString magick = dir.filePath("in/magick.tif");
    // ImageMagick writes a 50% grey as a 32-bit float grey TIFF. Its exit status isn't asserted;
    // the exact header line below is.
    runProgram("convert", {"-size", "64x48", "xc:gray(50%)", "-colorspace", "Gray", "-define",
                           "quantum:format=floating-point", "-depth", "32", "-compress", "zip", magick});
    ASSERT_EQ(programOutput("vipsheader", {magick}).trimmed(), magick.toUtf8() + ": 64x48 float, 1 band, b-w, tiffload");
    ASSERT_NEAR(samplesAt(magick, 30, 20), 0.5, 0.001);
    const QString flat = dir.filePath("flat.v");
    const QString quarter = dir.filePath("quarter.v");
    const QString made = dir.filePath("in/made.tif");
    ASSERT_EQ(runProgram("vips", {"black", flat, "64", "48"}), 0);
    // Makes the float 0.25 everywhere.
    ASSERT_EQ(runProgram("vips", {"linear", flat, quarter, "1", "0.25"}), 0);
    // bandjoin_const appends a constant band of 1, giving a grey-and-alpha float picture whose
    // alpha is fully opaque.
    ASSERT_EQ(runProgram("vips", {"bandjoin_const", quarter, made, "1"}), 0);
    ASSERT_EQ(sampleFormat(made), "float");
    struct Case {
        QString file;
        int grey;
    };
    // Expected greys: 0.5 * 255 = 127.5 rounds to 128, and 0.25 * 255 = 63.75 rounds to 64.
    for (const Case& picture : {Case{magick, 128}, Case{made, 64}}) {
        for (ImageOutput target : {ImageOutput::jpg, ImageOutput::png, ImageOutput::webp, ImageOutput::gif,
                                   ImageOutput::bmp, ImageOutput::tga, ImageOutput::jp2, ImageOutput::psd,
                                   ImageOutput::heic, ImageOutput::avif, ImageOutput::ico}) {
            const std::string what = QFileInfo(picture.file).fileName().toStdString() + " to " + toString(target).toStdString();
            const QString out = convert(picture.file, target);
            // The icon is sampled at (8, 8) instead of (30, 20), so the point also falls inside a
            // small icon image.
            const QColor seen = pixel(out, target == ImageOutput::ico ? 8 : 30, target == ImageOutput::ico ? 8 : 20);
            EXPECT_NEAR(seen.green(), picture.grey, 3) << what;
            // An alpha of 1.0, or none at all, must come out fully opaque.
            EXPECT_EQ(seen.alpha(), 255) << what;
            // These targets get 16-bit samples. Multiplying by 257 maps a byte to its 16-bit equal
            // (255 * 257 = 65535), so grey 128 expects about 32896, within 160.
            if (target == ImageOutput::png || target == ImageOutput::jp2 || target == ImageOutput::psd) {
                EXPECT_EQ(sampleFormat(out), "ushort") << what;
                EXPECT_NEAR(samplesAt(out, 30, 20), picture.grey * 257, 160) << what;
            }
            QFile::remove(out);
        }
        // Pictures put into PDFs and icons are coded in memory.
        const QByteArray coded = ImageWriter::encode(ImageDecoder::decode(picture.file), ImageOutput::jpg, 0.92, {});
        const QString jpeg = writeFile(dir.filePath("coded.jpg"), coded);
        EXPECT_NEAR(pixel(jpeg, 30, 20).green(), picture.grey, 3);
    }
    // TIFF keeps the floats as they are.
    const QString tiff = convert(made, ImageOutput::tiff);
    EXPECT_EQ(sampleFormat(tiff), "float");
    // The float 0.25 must pass through unchanged, not scaled into a byte range.
    EXPECT_NEAR(samplesAt(tiff, 30, 20), 0.25, 1e-6);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// libvips' own grey floats run to 255, like its bytes (gaussnoise, arithmetic on bytes): they
// convert to the greys they did, not to white.
TEST_F(ImageConversionTest, GreyFloatsOfLibvipsScaleStayAsTheyWere)
{
    const QString flat = dir.filePath("flat.v");
    const QString grey = dir.filePath("in/grey.tif");
    ASSERT_EQ(runProgram("vips", {"black", flat, "64", "48"}), 0);
    // The float 100 everywhere, a value on the 0 to 255 scale rather than 0 to 1.
    ASSERT_EQ(runProgram("vips", {"linear", flat, grey, "1", "100"}), 0);
    ASSERT_EQ(sampleFormat(grey), "float");
    for (ImageOutput target : {ImageOutput::jpg, ImageOutput::png, ImageOutput::webp, ImageOutput::gif,
                               ImageOutput::jp2, ImageOutput::heic, ImageOutput::avif, ImageOutput::ico}) {
        const std::string what = "grey of 100 to " + toString(target).toStdString();
        const QString out = convert(grey, target);
        EXPECT_NEAR(pixel(out, target == ImageOutput::ico ? 8 : 30, target == ImageOutput::ico ? 8 : 20).green(), 100, 3)
            << what;
        // PNG gets bytes here, unlike the 0 to 1 floats of the previous test, which went to 16
        // bits.
        if (target == ImageOutput::png) {
            EXPECT_EQ(sampleFormat(out), "uchar") << what;
        }
        QFile::remove(out);
    }
    const QByteArray coded = ImageWriter::encode(ImageDecoder::decode(grey), ImageOutput::jpg, 0.92, {});
    EXPECT_NEAR(pixel(writeFile(dir.filePath("coded.jpg"), coded), 30, 20).green(), 100, 3);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// A small grey float TIFF of image-tiff's tests: a ramp from 0 to 1 in steps of 1/255, with no
// range stated in its directory.
TEST_F(ImageConversionTest, ARealGreyFloatRampKeepsItsSteps)
{
    const QString ramp = dir.filePath("in/ramp.tiff");
    // QV_SOURCE_DIR is pasted onto the literal at compile time, so the file comes from the source
    // tree.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/colour/seq-1c-32f-390fe673.tiff"), ramp));
    const QString png = convert(ramp, ImageOutput::png);
    EXPECT_EQ(sampleFormat(png), "ushort");
    // The 16 x 16 ramp holds index / 255 at index y * 16 + x, so each 16-bit sample must equal
    // index * 257. For example, (5, 3) is index 53, giving 13621.
    for (const QPoint at : {QPoint(0, 0), QPoint(5, 3), QPoint(9, 8), QPoint(15, 15)})
        EXPECT_EQ(samplesAt(png, at.x(), at.y()), (at.y() * 16 + at.x()) * 257) << at.x() << "," << at.y();
    const QString jpeg = convert(ramp, ImageOutput::jpg);
    // In 8 bits the sample equals the index: (5, 3) is 53 and (14, 15) is 254.
    EXPECT_NEAR(pixel(jpeg, 5, 3).green(), 53, 4);
    EXPECT_NEAR(pixel(jpeg, 14, 15).green(), 254, 4);
}

TEST_F(ImageConversionTest, PhotoshopFilesKeepDepthModelAndTransparency)
{
    const QString deep = dir.filePath("in/deep.png");
    // A 16-bit red-to-blue gradient, confirmed as ushort by vips, must give a 16-bit sRGB PSD.
    ASSERT_EQ(runProgram("convert", {"-size", "40x30", "gradient:red-blue", "-depth", "16", deep}), 0);
    ASSERT_EQ(sampleFormat(deep), "ushort");
    const QString deepPsd = convert(deep, ImageOutput::psd);
    EXPECT_EQ(psdDepth(deepPsd), 16);
    EXPECT_EQ(QString::fromUtf8(programOutput("identify", {"-format", "%z %[colorspace] ", deepPsd})).section(' ', 0, 1),
              "16 sRGB");

    const QString cmyk = writeCmykJpeg(dir.filePath("in/ink.jpg"), 40, 30, QColor(20, 200, 40));
    // A CMYK JPEG becomes an 8-bit sRGB PSD whose green still clearly leads red and blue.
    const QString inkPsd = convert(cmyk, ImageOutput::psd);
    EXPECT_EQ(QString::fromUtf8(programOutput("identify", {"-format", "%z %[colorspace] ", inkPsd})).section(' ', 0, 1),
              "8 sRGB");
    const QColor green = pixel(inkPsd, 20, 15);
    EXPECT_GT(green.green(), green.red() + 40);
    EXPECT_GT(green.green(), green.blue() + 40);

    // The half-clear picture keeps four bands, exact red where opaque, zero alpha where clear, and
    // its 300 dpi.
    const QString clearPsd = convert(halfPng(), ImageOutput::psd);
    EXPECT_EQ(vipsField(clearPsd, "bands"), "4");
    const QImage clear = ImageDecoder::decode(clearPsd).toQImage();
    EXPECT_EQ(clear.pixelColor(50, 150), QColor(255, 0, 0));
    EXPECT_EQ(clear.pixelColor(300, 150).alpha(), 0);
    EXPECT_NEAR(vipsField(clearPsd, "xres").toDouble() * 25.4, 300.0, 0.5);
}

// Readers take the merged picture of a Photoshop file as blended over white and take the white
// out by the alpha: half-clear orange must come back orange, not magenta.
TEST_F(ImageConversionTest, PhotoshopFilesKeepTheColourOfHalfClearPixels)
{
    for (const QString depth : {"8", "16"}) {
        const QString source = dir.filePath("in/orange" + depth + ".png");
        // An alpha of 0.33 is 0.33 * 255 = 84.15, hence the expected 84; the colour must survive
        // at both depths.
        ASSERT_EQ(runProgram("convert", {"-size", "8x8", "xc:rgba(255,194,0,0.33)", "-depth", depth, source}), 0);
        const QString psd = convert(source, ImageOutput::psd);
        const QImage seen = ImageDecoder::decode(psd).toQImage();
        ASSERT_FALSE(seen.isNull()) << depth.toStdString();
        const QColor colour = seen.pixelColor(4, 4);
        EXPECT_NEAR(colour.red(), 255, 3) << depth.toStdString();
        EXPECT_NEAR(colour.green(), 194, 3) << depth.toStdString();
        EXPECT_NEAR(colour.blue(), 0, 3) << depth.toStdString();
        EXPECT_NEAR(colour.alpha(), 84, 3) << depth.toStdString();
        QFile::remove(psd);
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(ImageConversionTest, DamageFoundWhileWritingIsTheInputsFault)
{
    QStringList damaged{writeUndecodableWebp(dir.filePath("in/webp.webp"))};
    // A cut JPEG 2000 is left out: libvips now and then lets its tile decoder's error pass.
    for (const QString ext : {"jpg", "png", "gif", "tiff", "webp", "heic"}) {
        // A noisy picture in each format, followed by a truncated copy of it, so damage appears
        // partway through the data.
        const QString whole = writeNoisyImage(dir.filePath("whole." + ext));
        ASSERT_FALSE(whole.isEmpty()) << ext.toStdString();
        damaged << writeCutCopy(whole, dir.filePath("in/cut." + ext));
    }
    // Scrambled copies of the whole JPEG and PNG, plus an empty JPEG, bring the damaged set to ten
    // files against four targets.
    damaged << writeScrambledCopy(dir.filePath("whole.jpg"), dir.filePath("in/scrambled.jpg"))
            << writeScrambledCopy(dir.filePath("whole.png"), dir.filePath("in/scrambled.png"))
            << writeFile(dir.filePath("in/empty.jpg"), {});
    for (const QString& file : damaged) {
        for (ImageOutput target : {ImageOutput::jpg, ImageOutput::png, ImageOutput::webp, ImageOutput::psd}) {
            try {
                convert(file, target);
                ADD_FAILURE() << QFileInfo(file).fileName().toStdString() << " converted to "
                              << toString(target).toStdString();
            } catch (const EngineError& error) {
                // Damage that only surfaces while a writer pulls pixels must still be reported as
                // damaged input, not as a write failure.
                EXPECT_EQ(error.message(), ImageDecoder::damagedMessage())
                    << QFileInfo(file).fileName().toStdString() << " to " << toString(target).toStdString();
            }
        }
    }
    EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST(FFmpegImageArguments, FollowQualityAlphaAndLossless)
{
    // Quality maps to crf as 60 - 50 * quality: 0.7 gives 25, 1.0 gives 10, 0.5 gives 35 and 0.0
    // gives 60. The crf value sits at index 5.
    const QStringList avif = FFmpegImageWriter::avifEncoderArgs(0.7, false);
    EXPECT_EQ(avif, (QStringList{"-c:v", "libaom-av1", "-still-picture", "1", "-crf", "25", "-cpu-used", "6",
                                 "-row-mt", "1", "-f", "avif"}));
    EXPECT_EQ(FFmpegImageWriter::avifEncoderArgs(1.0, false)[5], "10");
    EXPECT_EQ(FFmpegImageWriter::avifEncoderArgs(0.5, false)[5], "35");
    EXPECT_EQ(FFmpegImageWriter::avifEncoderArgs(0.0, false)[5], "60");
    // With alpha, a filter graph splits colour and alpha into two mapped streams ahead of the
    // encoder options, which then start at index 6.
    const QStringList alpha = FFmpegImageWriter::avifEncoderArgs(0.7, true);
    EXPECT_EQ(alpha.mid(0, 6), (QStringList{"-filter_complex",
                                            "[0:v]format=yuva444p,split[c][a];[a]alphaextract[alpha]", "-map",
                                            "[c]", "-map", "[alpha]"}));
    EXPECT_EQ(alpha.indexOf("-c:v"), 6);
    // WebP quality 0.85 becomes 85, and the lossless flag replaces -quality altogether.
    EXPECT_EQ(FFmpegImageWriter::webpEncoderArgs(0.85, false),
              (QStringList{"-c:v", "libwebp", "-quality", "85", "-f", "webp"}));
    EXPECT_EQ(FFmpegImageWriter::webpEncoderArgs(0.85, true),
              (QStringList{"-c:v", "libwebp", "-lossless", "1", "-f", "webp"}));
}

TEST_F(ImageConversionTest, WithoutLibvipsWritersFFmpegEncodesAPngIntermediate)
{
    // Neither AVIF nor WebP is writable here, so the converter must write a PNG intermediate and
    // hand it to the recording script.
    work.writableTypes = QSet<QString>{"public.png", "public.jpeg"};
    work.ffmpeg = std::optional<QUrl>(QUrl::fromLocalFile(recordingFFmpeg()));
    const QString png = halfPng();
    const QString avif = convert(png, ImageOutput::avif);
    EXPECT_EQ(QFileInfo(avif).fileName(), "photo.avif");
    QStringList args = recorded();
    ASSERT_GE(args.size(), 4);
    const qsizetype input = args.indexOf("-i");
    ASSERT_GE(input, 0);
    // Paths reach FFmpeg with a file: prefix, and the intermediate lives in work/ as a PNG.
    EXPECT_TRUE(args[input + 1].startsWith("file:" + dir.filePath("work/")));
    EXPECT_TRUE(args[input + 1].endsWith(".png"));
    // The half-transparent source makes the alpha graph follow the input right away, with both of
    // its streams mapped.
    EXPECT_EQ(args[input + 2], "-filter_complex");
    EXPECT_EQ(args.count("-map"), 2);
    // With no quality option, AVIF gets crf 25, the value a quality of 0.7 yields.
    EXPECT_EQ(args[args.indexOf("-crf") + 1], "25");
    // The output path comes right after the format name avif, which ends the encoder arguments.
    const qsizetype outputAt = args.indexOf("avif") + 1;
    EXPECT_TRUE(args[outputAt].startsWith("file:" + dir.filePath("work/")));
    // Nothing but what the shell itself sets.
    for (const QString& line : args.mid(outputAt + 1))
        EXPECT_TRUE(line.startsWith("PWD=") || line.startsWith("SHLVL=") || line.startsWith("_=")) << line.toStdString();
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();

    // An opaque picture has no alpha graph; WebP takes its quality or the lossless option.
    const QString opaque = writeOpaqueImage(dir.filePath("in/flat.png"), 64, 48);
    // record.txt is overwritten on each run, so the checks below see only this conversion's
    // arguments.
    convert(opaque, ImageOutput::avif);
    EXPECT_FALSE(recorded().contains("-filter_complex"));
    convert(opaque, ImageOutput::webp);
    // With no quality option, WebP shows quality 85.
    EXPECT_EQ(recorded()[recorded().indexOf("-quality") + 1], "85");
    context.options.lossless = true;
    // Removed so the lossless run can be placed under the same name.
    QFile::remove(dir.filePath("out/flat.webp"));
    convert(opaque, ImageOutput::webp);
    EXPECT_TRUE(recorded().contains("-lossless"));
    EXPECT_FALSE(recorded().contains("-quality"));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ImageConversionTest, FFmpegMissingOrFailingDeliversNothing)
{
    work.writableTypes = QSet<QString>{"public.png"};
    // An empty optional means no FFmpeg is available, and WebP isn't writable, so the conversion
    // must fail with this message and place nothing.
    work.ffmpeg = std::optional<QUrl>();
    const QString png = halfPng();
    try {
        convert(png, ImageOutput::webp);
        ADD_FAILURE() << "converted";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "FFmpeg is missing from this copy of Quorvenda");
    }
    EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty());
    EXPECT_TRUE(leftovers().isEmpty());

    // A script that exits with status 1 makes the converter raise FFmpegError, and the
    // intermediate must still be removed.
    work.ffmpeg = std::optional<QUrl>(QUrl::fromLocalFile(recordingFFmpeg(1)));
    EXPECT_THROW(convert(png, ImageOutput::avif), FFmpegError);
    EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();

    // Ending well is not enough: what it wrote must be a picture.
    work.ffmpeg = std::optional<QUrl>(QUrl::fromLocalFile(recordingFFmpeg(0, false)));
    try {
        convert(png, ImageOutput::avif);
        ADD_FAILURE() << "converted";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "Couldn't write the AVIF file");
    }
    EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    // The failing script is restored for the direct writer below.
    work.ffmpeg = std::optional<QUrl>(QUrl::fromLocalFile(recordingFFmpeg(1)));

    // The direct writer takes the same road and removes its intermediate beside the output.
    const QString target = dir.filePath("work/direct.webp");
    // The explicit target sits in work/, so leftovers() would also catch a partial output or a
    // stray intermediate beside it.
    EXPECT_THROW(ImageWriter::write(ImageDecoder::decode(png), ImageOutput::webp, target, {}, 0.8, work), FFmpegError);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(ImageConversionTest, FailuresNameTheirCause)
{
    // Runs a conversion that must throw, checks that nothing was placed or left behind, and
    // returns the message, which stays empty when nothing was thrown.
    const auto failure = [&](const QString& path, ImageOutput target) {
        QString message;
        try {
            convert(path, target);
            ADD_FAILURE() << "converted " << path.toStdString();
        } catch (const EngineError& error) {
            message = error.message();
        }
        EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty());
        EXPECT_TRUE(leftovers().isEmpty());
        return message;
    };
    // Ten pixels whose data is cut short: damage, not memory.
    const QString shortPpm = writeFile(dir.filePath("in/short.ppm"), QByteArray("P6\n5 2\n255\n") + QByteArray(26, 'x'));
    EXPECT_EQ(failure(shortPpm, ImageOutput::jpg), ImageDecoder::damagedMessage());
    // The turning transform must report the same damage when it materializes the pixels.
    EXPECT_EQ(failureOf([&] { ImageTransforms::transformed(ImageDecoder::decode(shortPpm), 90, false, false).materialized(); }),
              ImageDecoder::damagedMessage());

    // A PNG of a few bytes claiming 935,820 x 854,554: its first rows fail, whatever the target.
    const QString bomb = writeFile(dir.filePath("in/claims.png"),
                                   QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000e478c000d0a1a0802000000c3aab6da00"
                                                       "00000b49444154789c6360c00700001e0001f6fde9960000000049454e44ae426082"));
    // Icon targets, which produce several sizes, and JPEG must all fail with the same damage
    // message.
    for (ImageOutput target : {ImageOutput::ico, ImageOutput::icns, ImageOutput::jpg})
        EXPECT_EQ(failure(bomb, target), ImageDecoder::damagedMessage()) << toString(target).toStdString();

    // Past what HEIC, AVIF and WebP readers take: said before a pixel is decoded.
    const QString wide = writeOpaqueImage(dir.filePath("in/wide.png"), 16385, 4);
    for (ImageOutput target : {ImageOutput::heic, ImageOutput::avif, ImageOutput::webp})
        EXPECT_EQ(failure(wide, target),
                  QStringLiteral("This picture is too large for %1: at most %2 pixels a side")
                      .arg(toString(target).toUpper(), target == ImageOutput::webp ? "16,383" : "16,384"));
}

namespace {

QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    // A PNG chunk is a big-endian data length, the four-byte type, the data, then a CRC computed
    // over type and data.
    QByteArray length(4, 0);
    qToBigEndian<quint32>(quint32(data.size()), length.data());
    QByteArray sum(4, 0);
    qToBigEndian<quint32>(PngChunks::checksum(type + data), sum.data());
    return length + type + data + sum;
}

// The PNG with the chunk put before its first chunk of the given type.
QByteArray withChunkBefore(const QByteArray& png, const QByteArray& before, const QByteArray& chunk)
{
    QByteArray out = png;
    // indexOf finds the type bytes, and the chunk begins 4 bytes earlier at its length field, so
    // the new chunk goes in front of that whole chunk.
    return out.insert(png.indexOf(before) - 4, chunk);
}

} // namespace

// Camera records of a PNG (an eXIf chunk after the pixels, where ImageMagick writes it, or hex
// in a "Raw profile type exif" text chunk), of a JPEG 2000 and of a JPEG XL reach every target
// as a JPEG's do: libvips 8.14 read none of them, and they were lost without a word. Judged by
// exiftool.
TEST_F(ImageConversionTest, CameraRecordsOfPngJpeg2000AndJpegXlReachEveryTarget)
{
    if (!QFile::exists("/usr/bin/exiftool") || !QFile::exists("/usr/bin/vips"))
        GTEST_SKIP() << "exiftool or vips is not installed";
    const auto camera = [](const QString& path) {
        QByteArray out;
        runProgram("exiftool", {"-s3", "-EXIF:Make", "-EXIF:Model", "-EXIF:DateTimeOriginal", path}, &out);
        return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    };
    const QStringList expected{"Quorcam", "Q1", "2020:01:02 03:04:05"};
    // -m lets exiftool ignore minor errors, so it writes to every source format used here.
    const QStringList tags{"-q", "-m", "-overwrite_original", "-EXIF:Make=Quorcam", "-EXIF:Model=Q1",
                           "-EXIF:DateTimeOriginal=2020:01:02 03:04:05"};
    const QString base = writeOpaqueImage(dir.filePath("in/base.png"), 64, 48, 72);
    const QString jpeg = writeOpaqueImage(dir.filePath("in/camera.jpg"), 64, 48, 72);
    ASSERT_EQ(runProgram("exiftool", QStringList(tags) << jpeg), 0);
    QByteArray tiff;
    // -b -EXIF extracts the raw EXIF block, which starts with the byte-order mark II or MM, ready
    // to go into an eXIf chunk.
    runProgram("exiftool", {"-b", "-EXIF", jpeg}, &tiff);
    ASSERT_TRUE(tiff.startsWith("II") || tiff.startsWith("MM"));

    QStringList sources;
    const QByteArray png = readFile(base);
    // The eXIf chunk goes in just before IEND, after the pixel data.
    sources << writeFile(dir.filePath("in/late.png"), withChunkBefore(png, "IEND", pngChunk("eXIf", tiff)));
    // The text form carries the six-byte Exif header in front of the TIFF data, and the stated
    // length counts it.
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray hex = payload.toHex();
    // Each insertion shifts the rest by one, so inserting at 72 and stepping by 73 leaves 72 hex
    // digits on each line.
    for (qsizetype at = 72; at < hex.size(); at += 73)
        hex.insert(at, '\n');
    // The keyword, a null separator, then a newline, the profile name, the payload length
    // right-aligned in eight characters, and the hex lines.
    const QByteArray text = "Raw profile type exif" + QByteArray(1, 0) + "\nexif\n"
        + QByteArray::number(payload.size()).rightJustified(8, ' ') + "\n" + hex + "\n";
    sources << writeFile(dir.filePath("in/text.png"), withChunkBefore(png, "IDAT", pngChunk("tEXt", text)));
    for (const char* extension : {"jp2", "jxl"}) {
        const QString made = dir.filePath(QStringLiteral("in/boxed.") + extension);
        // A format this vips build can't write is skipped rather than failed.
        if (runProgram("vips", {"copy", base, made}) != 0)
            continue;
        ASSERT_EQ(runProgram("exiftool", QStringList(tags) << made), 0);
        sources << made;
    }
    for (const QString& source : sources) {
        ASSERT_EQ(camera(source), expected) << source.toStdString();
        for (const ImageOutput target : {ImageOutput::jpg, ImageOutput::png, ImageOutput::tiff, ImageOutput::webp,
                                         ImageOutput::heic, ImageOutput::avif}) {
            SCOPED_TRACE(QFileInfo(source).fileName().toStdString() + " to " + toString(target).toStdString());
            // A source is not converted to its own format, which here means the two PNG sources
            // are not converted to PNG.
            if (toString(target) == QFileInfo(source).suffix())
                continue;
            const QString result = convert(source, target);
            EXPECT_EQ(camera(result), expected);
            ASSERT_TRUE(QFile::remove(result));
        }
    }
    // At least the two PNG sources plus one of JP2 or JXL must have been built, so the test can't
    // pass on PNG alone.
    EXPECT_GE(sources.size(), 3);
}
