/*
 * Runs the image tools and image conversions end to end through the dev driver, one driver process
 * per run, and checks what reaches the disk: the result's name beside its input, and its size,
 * orientation or colours as vipsheader, exiv2, pdftoppm or pdfimages read them. For each refusal
 * it checks the failure sentence, a non-zero exit code, and a folder that still holds only its
 * inputs. runTool builds the driver's command line and keeps only its last JSON line, the job's
 * result. The stick test uses runDriverJob instead, to read outputs and messages.
 */
#include "support/DevDriver.h"
#include "support/FatStick.h"
#include "support/ImageTestImages.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace qv::test;

namespace {

// Runs "run <id> [--options <json>] <files...>" with home as the driver's home, stores the exit
// code in *code, and returns the last JSON line the driver printed.
QJsonObject runTool(const QString& id, const QStringList& files, const QString& home, int* code,
                    const QString& options = {})
{
    QStringList arguments{"run", id};
    // An empty options string leaves out the --options pair entirely, so the tool runs with its
    // defaults.
    if (!options.isEmpty())
        arguments += QStringList{"--options", options};
    arguments += files;
    return lastJsonLine(runDevDriver(arguments, home, code));
}

} // namespace

// The three tools are run in turn on one 400 x 300 JPEG. Each leaves its result in the same folder
// under the photo's name with a suffix in brackets.
TEST(ImageToolsRun, RotateResizeAndMergeLandBesideThePhoto)
{
    QTemporaryDir dir;
    const QString photo = writeOpaqueImage(dir.filePath("photo.jpeg"), 400, 300);
    int code = -1;
    QJsonObject result = runTool("tool.image.rotate", {photo}, dir.path(), &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(result.value("outputs").toArray().first().toString(), dir.filePath("photo (rotated).jpeg"));
    QByteArray orientation;
    // The rotated copy's Exif orientation tag is read back; 6 is the only value the test accepts.
    runProgram("exiv2", {"-g", "Exif.Image.Orientation", "-Pv", dir.filePath("photo (rotated).jpeg")}, &orientation);
    EXPECT_EQ(orientation.trimmed(), "6");

    // Resize makes the longer side 1200, so the 400-wide photo grows by three times. Its result is
    // named .jpg, while rotate kept the photo's .jpeg.
    result = runTool("tool.image.resize", {photo}, dir.path(), &code, R"({"maxDimension":1200})");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(vipsField(dir.filePath("photo (resized).jpg"), "width"), "1200");

    const QString other = writeOpaqueImage(dir.filePath("second.jpg"), 200, 300);
    result = runTool("tool.image.merge", {photo, other}, dir.path(), &code, R"({"mergeLayout":"vertical"})");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(result.value("outputs").toArray().first().toString(), dir.filePath("photo (merged).jpg"));
    // A height of 900 matches 300 from the photo plus 600 from the 200 x 300 picture, once that
    // picture is brought to the photo's 400 width.
    EXPECT_EQ(vipsField(dir.filePath("photo (merged).jpg"), "height"), "900");
}

TEST(ImageToolsRun, CompressRefusesWhatCannotShrinkAndLeavesNothing)
{
    QTemporaryDir dir;
    const QString dot = dir.filePath("dot.png");
    // A single black pixel with a one-colour palette leaves compress nothing to shrink.
    QImage image(1, 1, QImage::Format_Indexed8);
    image.setColorTable({qRgb(0, 0, 0)});
    image.fill(0);
    ASSERT_TRUE(image.save(dot));
    int code = -1;
    const QJsonObject result = runTool("tool.image.compress", {dot}, dir.path(), &code);
    EXPECT_NE(code, 0);
    EXPECT_TRUE(QJsonDocument(result).toJson().contains("Already as small as it gets"));
    // The refusal must not leave a partial or unchanged copy beside the input.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"dot.png"});
}

TEST(ImageToolsRun, AnEmptyJpegIsRefusedByEditAndAnnotateAsByEveryTool)
{
    QTemporaryDir dir;
    // The file has zero bytes; the same file goes through every tool and conversion in the list.
    const QString zero = writeFile(dir.filePath("zero.jpg"), {});
    for (const QString id : {"tool.image.edit", "tool.image.annotate", "tool.image.rotate", "tool.image.compress",
                             "tool.image.removeMetadata", "tool.image.toPDF", "convert.image.png"}) {
        int code = -1;
        const QJsonObject result = runTool(id, {zero}, dir.path(), &code);
        EXPECT_NE(code, 0) << id.toStdString();
        EXPECT_EQ(result.value("state").toString(), "failed") << id.toStdString();
        EXPECT_TRUE(QJsonDocument(result).toJson().contains("This file is damaged or not in a supported format"))
            << id.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"zero.jpg"});
}

TEST(ImageToolsRun, GreyAndCmykPicturesMakeAPdfInTheirOwnColours)
{
    QTemporaryDir dir;
    const QString grey = writeGreyPng(dir.filePath("grey.png"), 64, 48, 90);
    const QString cmyk = writeCmykJpeg(dir.filePath("cmyk.jpg"), 64, 48, QColor(200, 30, 30));
    ASSERT_FALSE(grey.isEmpty());
    ASSERT_FALSE(cmyk.isEmpty());
    int code = -1;
    // The CMYK picture is given first, so pdftoppm names its page page-1.png and the grey one
    // page-2.png.
    const QJsonObject result = runTool("tool.image.toPDF", {cmyk, grey}, dir.path(), &code);
    ASSERT_EQ(code, 0);
    const QString pdf = result.value("outputs").toArray().first().toString();
    ASSERT_EQ(runProgram("pdftoppm", {"-r", "72", "-png", pdf, dir.filePath("page")}), 0);
    const QColor greyPage = QImage(dir.filePath("page-2.png")).pixelColor(30, 20);
    // The grey level of 90 must come back within 3, which shows the grey page was not tinted on
    // its way into the PDF.
    EXPECT_NEAR(greyPage.red(), 90, 3);
    EXPECT_NEAR(greyPage.green(), 90, 3);
    const QColor redPage = QImage(dir.filePath("page-1.png")).pixelColor(30, 20);
    // A strong red with little green shows the CMYK colour survived the conversion.
    EXPECT_GT(redPage.red(), 160);
    EXPECT_LT(redPage.green(), 90);

    const QJsonObject single = runTool("convert.image.pdf", {grey}, dir.path(), &code);
    ASSERT_EQ(code, 0);
    // pdfimages must list the embedded image as gray, not as an RGB image that only looks grey.
    EXPECT_TRUE(programOutput("pdfimages", {"-list", single.value("outputs").toArray().first().toString()})
                    .contains(" gray "));
}

TEST(ImageToolsRun, AnUndecodableWebpIsCalledDamagedNotUnwritable)
{
    QTemporaryDir dir;
    const QString webp = writeUndecodableWebp(dir.filePath("broken.webp"));
    ASSERT_FALSE(webp.isEmpty());
    int code = -1;
    const QJsonObject result = runTool("convert.image.jpg", {webp}, dir.path(), &code);
    EXPECT_NE(code, 0);
    const QByteArray json = QJsonDocument(result).toJson();
    EXPECT_TRUE(json.contains("This file is damaged or not in a supported format")) << json.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"broken.webp"});
}

// hippopotamus.interlaced.truncated.png (Wuffs' test data, see tests/files/damaged/README.md):
// its header says 36 x 28, its interlaced pixels stop short. libvips' decoder gives no words for
// that on some paths; the blame still goes to the file, never to memory.
TEST(ImageToolsRun, ATruncatedPictureIsCalledDamagedByEveryEntry)
{
    QTemporaryDir dir;
    const QString png = dir.filePath("hippopotamus.png");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/damaged/hippopotamus.interlaced.truncated.png"), png));
    // Preconditions: vipsheader still reads the 36 x 28 header, while ImageMagick with
    // -regard-warnings rejects the file. The truncation therefore lies in the pixels, not the
    // header.
    EXPECT_TRUE(programOutput("vipsheader", {png}).contains("36x28"));
    EXPECT_NE(runProgram(QStringLiteral("identify"), {"-regard-warnings", png}), 0);
    for (const char* id : {"tool.image.rotate", "tool.image.flip", "tool.image.compress", "tool.image.resize",
                           "tool.image.removeMetadata", "convert.image.jpg", "convert.image.pdf"}) {
        int code = -1;
        const QJsonObject result = runTool(QString::fromLatin1(id), {png}, dir.path(), &code);
        EXPECT_NE(code, 0) << id;
        EXPECT_EQ(result.value("failure").toObject().value("message").toString(),
                  QStringLiteral("This file is damaged or not in a supported format"))
            << id;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"hippopotamus.png"});
}

// A stick refuses ":" (FUSE's FAT as the kernel's vfat does): a result named after "a:b.jpg" is
// saved there under a name it takes, and the note says so, as extracted trees are.
TEST(ImageToolsRun, AResultTheStickCannotNameIsSavedUnderANameItTakes)
{
    const FatStick fat;
    // The test needs a FAT filesystem mounted by FatStick and is skipped when none is available.
    if (!fat.isMounted())
        GTEST_SKIP() << qPrintable(fat.whyNot());
    QTemporaryDir dir;
    const QString out = fat.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(out));
    // These settings send every result to the out folder on the stick instead of beside the input.
    writeFile(dir.filePath("config/quorvenda/settings.json"),
              QJsonDocument(QJsonObject{{"quorvenda.output.location", "folder"}, {"quorvenda.output.folder", out}}).toJson());
    const QString jpeg = dir.filePath("a:b.jpg");
    // ImageMagick writes an 8 x 8 red JPEG whose name holds a colon.
    ASSERT_EQ(runProgram(QStringLiteral("convert"), {"-size", "8x8", "xc:red", jpeg}), 0);
    const DriverRun run = runDriverJob({"convert.image.png", jpeg}, dir.path());
    EXPECT_EQ(run.outputs(), QStringList{out + "/a_b.png"}) << run.failure().toStdString();
    EXPECT_EQ(run.messages(), QStringList{QStringLiteral("Saved as \u201Ca_b.png\u201D: this disk can't hold the name \u201Ca:b.png\u201D")});
    EXPECT_TRUE(programOutput("vipsheader", {out + "/a_b.png"}).contains("8x8"));
    // Only the renamed file is on the stick, with no temporary or half-written entry left behind.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"a_b.png"});
}

// Crop without an area fails alike for every picture: a multi-page TIFF made an unchanged copy.
TEST(ImageToolsRun, CropWithoutAnAreaFailsForEveryPicture)
{
    QTemporaryDir dir;
    const QString page = writeOpaqueImage(dir.filePath("page.png"), 40, 30);
    const QString pages = dir.filePath("pages.tiff");
    // vips stacks the two 40 x 30 pictures one above the other. page-height=30 then stores the 40
    // x 60 result as a two-page TIFF.
    ASSERT_EQ(runProgram("vips", {"arrayjoin", page + " " + page, pages + "[page-height=30]", "--across", "1"}), 0);
    ASSERT_EQ(vipsField(pages, "n-pages"), "2");
    const QString photo = writeOpaqueImage(dir.filePath("photo.jpg"), 40, 30);
    for (const QString& file : {pages, photo, page}) {
        // Each picture is tried once with no options and once with a crop rectangle of zero size;
        // both must be refused.
        for (const QString& options : {QString(), QStringLiteral(R"({"cropRect":[[0,0],[0,0]]})")}) {
            int code = -1;
            const QJsonObject result = runTool("tool.image.crop", {file}, dir.path(), &code, options);
            EXPECT_EQ(result.value("state").toString(), "failed") << file.toStdString() << options.toStdString();
            EXPECT_TRUE(QJsonDocument(result).toJson().contains("The crop area is empty")) << file.toStdString();
        }
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"page.png", "pages.tiff", "photo.jpg"}));
}
