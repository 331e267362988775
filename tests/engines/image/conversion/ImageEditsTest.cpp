/*
 * Tests image edits: cropping, photo adjustments, lossless quarter turns of JPEGs, annotation
 * drawing, and every image tool's refusal of damaged input. The fixture's edit helper runs
 * ImageEdits::applyEdits on a file with the shared context and work objects, so each test sets
 * context.options before calling it and then reads the returned output path. expectRefused drives
 * a table of named tools over damaged files. It checks that each tool throws the decoder's damaged
 * message and that no output or leftover remains. Some tests build inputs or read results with
 * ImageMagick, libvips and exiftool, and skip when exiftool is absent.
 */
#include "engines/image/ImageToolFixture.h"

#include "engines/image/conversion/AnnotationRenderer.h"
#include "engines/image/conversion/ImageCompression.h"
#include "engines/image/conversion/ImageEdits.h"
#include "engines/image/conversion/ImageRotation.h"
#include "engines/image/foreign/ImageDecoder.h"
#include "engines/image/foreign/ImageWriter.h"
#include "engines/image/metadata/ImageMetadataRemoval.h"
#include "engines/image/resample/ImageResize.h"
#include "model/errors/EngineError.h"

#include <QFileInfo>

#include <functional>

using namespace qv;
using namespace qv::test;

namespace {

using Tool = std::function<void(const FileInfo&)>;
using Tools = QList<std::pair<std::string, Tool>>;

// Fixture for the ImageEdits tests; its helpers share the fixture's context and work, so options a
// test sets carry into every edit it runs until they are reset.
class ImageEditsTest : public ImageToolFixture {
protected:
    // Runs the full edit pipeline on path with the current context.options and returns the output
    // as a local path; the tests show "edit" naming the result " (edited)" and "annotate" naming
    // it " (annotated)".
    QString edit(const QString& path, const QString& operation = "edit")
    {
        return ImageEdits::applyEdits(input(path), context, operation, work).toLocalFile();
    }

    // Each tool that `applies` to a file refuses it as damaged, and nothing is left behind.
    void expectRefused(const QStringList& damaged, const Tools& tools,
                       const std::function<bool(const QString&, const std::string&)>& applies = {})
    {
        for (const QString& path : damaged) {
            for (const auto& [name, tool] : tools) {
                // With no filter, every tool meets every file; a filter returning false skips that
                // pair without any check.
                if (applies && !applies(path, name))
                    continue;
                // Label for failure messages, for example "rotate of cut.jpg".
                const std::string what = name + " of " + QFileInfo(path).fileName().toStdString();
                try {
                    tool(input(path));
                    // Reaching here means the tool returned instead of throwing, which counts as a
                    // failure for that pair.
                    ADD_FAILURE() << what << " finished";
                } catch (const EngineError& error) {
                    // Only EngineError is caught; any other exception escapes and fails the test
                    // outright.
                    EXPECT_EQ(error.message(), ImageDecoder::damagedMessage()) << what;
                }
            }
        }
        // Checked once after all pairs, so a single tool that wrote an output or left a work file
        // makes this fail; the joined list names those files.
        EXPECT_TRUE(outputs().isEmpty()) << outputs().join(' ').toStdString();
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    }
};

// Returns the EngineError message from cropping, or an empty string when the crop succeeds, so
// refusals can be compared with EXPECT_EQ.
QString cropMessage(const DecodedImage& image, const QRectF& rect)
{
    try {
        ImageEdits::cropped(image, rect);
    } catch (const EngineError& error) {
        return error.message();
    }
    return {};
}

} // namespace

TEST_F(ImageEditsTest, CropIsClippedAndAnEmptyOneRefused)
{
    // halves(200, 100) is red left of x=100 and blue right of it.
    const DecodedImage image = DecodedImage::fromPixels(halves(200, 100)).materialized();
    // The rect starts at (50,50), so cut pixel (10,10) is source (60,60), left of the midline and
    // red; (90,10) is source (140,60) and blue.
    const DecodedImage cut = ImageEdits::cropped(image, QRectF(50, 50, 100, 50));
    EXPECT_EQ(cut.width(), 100);
    EXPECT_EQ(cut.height(), 50);
    const QImage pixels = cut.toQImage();
    EXPECT_EQ(pixels.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(pixels.pixelColor(90, 10), QColor(Qt::blue));

    // The rect overruns the 200x100 picture: x runs 150..200 and y runs 80..100, so it is clipped
    // to 50x20 rather than refused.
    const DecodedImage clipped = ImageEdits::cropped(image, QRectF(150, 80, 100, 100));
    EXPECT_EQ(clipped.width(), 50);
    EXPECT_EQ(clipped.height(), 20);
    // A rect wholly outside the picture clips to nothing, and a null QRectF is refused with the
    // same message.
    EXPECT_EQ(cropMessage(image, QRectF(300, 300, 10, 10)), "The crop area is empty");
    EXPECT_EQ(cropMessage(image, QRectF()), "The crop area is empty");
}

TEST_F(ImageEditsTest, CropAppliesToTheTurnedPicture)
{
    const QString source = in("wide.png");
    ASSERT_TRUE(halves(200, 100).save(source));
    // The turn comes before the crop, so the crop rect is in the turned picture's coordinates:
    // 200x100 becomes 100x200, and (0,0,100,50) is its top strip.
    context.options.rotation = 90;
    context.options.cropRect = QRectF(0, 0, 100, 50);
    const QString result = edit(source);
    // The output keeps the source's extension and adds " (edited)".
    EXPECT_EQ(QFileInfo(result).fileName(), "wide (edited).png");
    EXPECT_EQ(ImageDecoder::pixelSize(result), QSize(100, 50));
    // Turned clockwise, the red half is on top.
    EXPECT_EQ(pixel(result, 50, 25), QColor(Qt::red));
}

TEST_F(ImageEditsTest, WarmthRaisesRedOverBlueOnGrey)
{
    QImage grey(40, 40, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    PhotoAdjustments warm;
    warm.warmth = 0.4;
    const QImage result = ImageEdits::applyAdjustments(DecodedImage::fromPixels(grey), warm).toQImage();
    const QColor c = result.pixelColor(20, 20);
    // The 10-level margin keeps the check from depending on exact colour maths.
    EXPECT_GT(c.red(), c.blue() + 10);

    PhotoAdjustments bright;
    // Exposure 1.0 brightens mid-grey 128 past 160 in the red channel; only a lower bound is
    // tested.
    bright.exposure = 1.0;
    EXPECT_GT(ImageEdits::applyAdjustments(DecodedImage::fromPixels(grey), bright).toQImage().pixelColor(5, 5).red(),
              160);
}

TEST_F(ImageEditsTest, QuarterTurnAloneKeepsJpegScanData)
{
    const QString source = in("photo.jpg");
    ASSERT_TRUE(halves(300, 200).save(source, "JPEG", 90));
    context.options.rotation = 90;
    // A quarter turn with nothing else set counts as lossless for a JPEG. The result keeps the
    // source's scan data, records the turn as orientation 6 and adds no notes.
    EXPECT_TRUE(ImageEdits::isLosslessEdit(context.options, input(source)));
    const QString result = edit(source);
    EXPECT_EQ(scanData(result), scanData(source));
    EXPECT_EQ(ImageDecoder::sourceOrientation(result), 6);
    EXPECT_TRUE(context.notes->messages().isEmpty());

    // Adding a mirror to the same options makes the edit no longer lossless.
    context.options.flipHorizontal = true;
    EXPECT_FALSE(ImageEdits::isLosslessEdit(context.options, input(source)));
}

TEST_F(ImageEditsTest, AnnotationsDrawAnArrowAndReadBadColoursAsRed)
{
    QImage white(200, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    Annotation arrow;
    arrow.kind = Annotation::Kind::arrow;
    // A horizontal arrow along y=50; (100,50) is on its shaft and (186,50) lies in the head near
    // the tip at x=190.
    arrow.points = {QPointF(10, 50), QPointF(190, 50)};
    arrow.colorHex = "#00FF00";
    arrow.lineWidth = 5;
    Annotation box;
    box.kind = Annotation::Kind::rectangle;
    // The points are given bottom-right first; the rectangle still spans x 20..60 and y 70..90.
    box.points = {QPointF(60, 90), QPointF(20, 70)};
    // An unparseable colour falls back to red, as pixel (40,70) on the top edge shows.
    box.colorHex = "not a colour";
    box.lineWidth = 4;
    const QImage drawn = AnnotationRenderer::renderAnnotations({arrow, box}, white);
    ASSERT_EQ(drawn.size(), white.size());
    EXPECT_EQ(drawn.pixelColor(100, 50), QColor(0, 255, 0));
    EXPECT_EQ(drawn.pixelColor(186, 50), QColor(0, 255, 0)); // inside the head
    EXPECT_EQ(drawn.pixelColor(40, 70), QColor(Qt::red));
    // (40,80) is inside the box; rectangles are drawn as outlines, so it stays white.
    EXPECT_EQ(drawn.pixelColor(40, 80), QColor(Qt::white));
    // The head length depends on the line width; only these two values are pinned.
    EXPECT_EQ(AnnotationRenderer::arrowHeadLength(2), 12);
    EXPECT_EQ(AnnotationRenderer::arrowHeadLength(5), 20);

    Annotation dot;
    dot.kind = Annotation::Kind::arrow;
    // An arrow with a single point draws nothing, so the pixel under it stays white.
    dot.points = {QPointF(5, 5)};
    EXPECT_EQ(AnnotationRenderer::renderAnnotations({dot}, white).pixelColor(5, 5), QColor(Qt::white));
}

TEST_F(ImageEditsTest, AClickWithThePenOrHighlighterLeavesARoundDot)
{
    QImage white(100, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    Annotation pen;
    pen.kind = Annotation::Kind::pen;
    // Two identical points, as a click without movement gives.
    pen.points = {QPointF(30, 30), QPointF(30, 30)};
    pen.colorHex = "#0000FF";
    pen.lineWidth = 10;
    Annotation highlight = pen;
    highlight.kind = Annotation::Kind::highlight;
    highlight.points = {QPointF(70, 70), QPointF(70, 70)};
    const QImage drawn = AnnotationRenderer::renderAnnotations({pen, highlight}, white);
    EXPECT_EQ(drawn.pixelColor(30, 30), QColor(0, 0, 255));
    // With width 10 the dot's radius is 5: (32,32) is under 3 pixels from the centre and coloured,
    // while (30,37) is 7 away and white.
    EXPECT_EQ(drawn.pixelColor(32, 32), QColor(0, 0, 255));
    EXPECT_EQ(drawn.pixelColor(30, 37), QColor(Qt::white)); // a dot as wide as the line, no wider
    // The highlighter's dot: four line widths across, translucent.
    const QColor marked = drawn.pixelColor(70, 88);
    EXPECT_LT(marked.red(), 200);
    EXPECT_GT(marked.red(), 100);
    EXPECT_EQ(marked.blue(), 255);
    EXPECT_EQ(drawn.pixelColor(70, 92), QColor(Qt::white));
}

// Grey floats from 0 to 1 (ImageMagick's, which states its range; libvips' with alpha, which does
// not) keep their greys through the adjustments, the annotations and a crop flattened for JPEG;
// libvips' own grey floats, which run to 255, edit as they did.
TEST_F(ImageEditsTest, GreyFloatsFromZeroToOneKeepTheirGreys)
{
    const QString magick = in("magick.tif");
    // ImageMagick writes a 64x48 grey at 50% as 32-bit floats; the expected grey is 128.
    ASSERT_EQ(runProgram("convert", {"-size", "64x48", "xc:gray(50%)", "-colorspace", "Gray", "-define",
                                     "quantum:format=floating-point", "-depth", "32", "-compress", "zip", magick}),
              0);
    const QString flat = dir.filePath("flat.v");
    const QString quarterGrey = dir.filePath("quarter.v");
    const QString quarter = in("quarter.tif");
    const QString hundred = in("hundred.tif");
    // A black float image from libvips; the next steps derive the other two inputs from it.
    ASSERT_EQ(runProgram("vips", {"black", flat, "64", "48"}), 0);
    // linear with a=1 and b=0.25 adds 0.25 to every pixel, a 0–1 grey expected to read as 64.
    ASSERT_EQ(runProgram("vips", {"linear", flat, quarterGrey, "1", "0.25"}), 0);
    // Appends a constant band of 1, giving grey plus a fully opaque alpha band.
    ASSERT_EQ(runProgram("vips", {"bandjoin_const", quarterGrey, quarter, "1"}), 0);
    // Adding 100 puts the floats on libvips' 0–255 scale, expected to read as grey 100.
    ASSERT_EQ(runProgram("vips", {"linear", flat, hundred, "1", "100"}), 0);
    // Confirms that each input really is float, so a pass can't come from an integer file.
    for (const QString& path : {magick, quarter, hundred})
        ASSERT_TRUE(programOutput("vipsheader", {path}).contains(" float, ")) << path.toStdString();

    Annotation arrow;
    arrow.kind = Annotation::Kind::arrow;
    arrow.points = {QPointF(5, 40), QPointF(60, 40)};
    arrow.colorHex = "#00FF00";
    arrow.lineWidth = 3;
    PhotoAdjustments paler;
    paler.saturation = 0.5;
    struct Case {
        QString file;
        int grey;
    };
    // Each case runs three edits on the same file: adjusted to JPEG, annotated to PNG and cropped
    // to JPEG.
    for (const Case& picture : {Case{magick, 128}, Case{quarter, 64}, Case{hundred, 100}}) {
        const std::string name = QFileInfo(picture.file).fileName().toStdString();
        // Fresh OperationOptions for each edit, so the photo settings, annotations and crop don't
        // carry from one edit to the next.
        OperationOptions adjusted;
        adjusted.photo = paler;
        adjusted.outputFormat = "jpg";
        context.options = adjusted;
        const QString jpeg = edit(picture.file);
        // Halving the saturation leaves a grey unchanged, and ±3 allows for JPEG loss.
        EXPECT_NEAR(pixel(jpeg, 30, 20).green(), picture.grey, 3) << name << " adjusted";
        QFile::remove(jpeg);
        OperationOptions annotated;
        annotated.annotations = QList<Annotation>{arrow};
        annotated.outputFormat = "png";
        context.options = annotated;
        const QString png = edit(picture.file, "annotate");
        // PNG is lossless, so the grey off the arrow must match exactly, and the arrow's line at
        // y=40 must be pure green.
        EXPECT_EQ(pixel(png, 30, 20), QColor(picture.grey, picture.grey, picture.grey)) << name << " annotated";
        EXPECT_EQ(pixel(png, 30, 40), QColor(0, 255, 0)) << name << " annotated";
        QFile::remove(png);
        OperationOptions cut;
        // The crop origin is (10,10), so result pixel (20,10) is source (30,20), the same spot the
        // other checks read.
        cut.cropRect = QRectF(10, 10, 40, 30);
        cut.outputFormat = "jpg";
        context.options = cut;
        const QString cropped = edit(picture.file);
        EXPECT_NEAR(pixel(cropped, 20, 10).green(), picture.grey, 3) << name << " cropped";
        QFile::remove(cropped);
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(ImageEditsTest, AnnotateNamesItsResult)
{
    const QString source = in("page.png");
    QImage white(100, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    ASSERT_TRUE(white.save(source));
    Annotation pen;
    pen.kind = Annotation::Kind::pen;
    pen.points = {QPointF(10, 10), QPointF(90, 10)};
    // Without a leading '#' the colour is still read as blue, not the red fallback.
    pen.colorHex = "0000FF";
    pen.lineWidth = 6;
    context.options.annotations = QList<Annotation>{pen};
    const QString result = edit(source, "annotate");
    // Annotating adds " (annotated)" to the name instead of " (edited)".
    EXPECT_EQ(QFileInfo(result).fileName(), "page (annotated).png");
    EXPECT_EQ(pixel(result, 50, 10), QColor(Qt::blue));
    // Drawing on an opaque PNG does not add an alpha channel.
    EXPECT_FALSE(ImageDecoder::decode(result).hasAlpha());
}

TEST_F(ImageEditsTest, EmptyCutOrScrambledJpegsAreRefusedByEveryTool)
{
    const QString whole = writeNoisyImage(dir.filePath("whole.jpg"));
    ASSERT_FALSE(whole.isEmpty());
    // The GIF's first frame decodes, its later ones do not: the tools that keep every frame fail.
    const QString laterFrame = in("frames.gif");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/damaged/second-frame-damaged.gif"), laterFrame));
    // Four damaged inputs: an empty file, a truncated copy, a scrambled copy and the GIF.
    const QStringList damaged{writeFile(in("zero.jpg"), {}), writeCutCopy(whole, in("cut.jpg")),
                              writeScrambledCopy(whole, in("scrambled.jpg")), laterFrame};
    // The tools that process every frame, which are the only ones expected to hit the GIF's bad
    // later frames.
    const QStringList everyFrame{"rotate", "flip", "remove metadata", "resize"};
    context.settings.preserveMetadata = true;
    OperationOptions annotate;
    // An empty annotation list runs the annotate path with nothing to draw.
    annotate.annotations = QList<Annotation>{};
    const Tools tools{
        {"edit", [&](const FileInfo& file) { ImageEdits::applyEdits(file, context, "edit", work); }},
        {"annotate",
         [&](const FileInfo& file) {
             // Each lambda edits its own copy of the context, so one tool's options never reach
             // the others.
             OperationContext withNone = context;
             withNone.options = annotate;
             ImageEdits::applyEdits(file, withNone, "annotate", work);
         }},
        {"strip", [&](const FileInfo& file) {
             OperationContext stripping = context;
             stripping.options.stripMetadata = true;
             ImageEdits::applyEdits(file, stripping, "edit", work);
         }},
        {"quarter turn",
         [&](const FileInfo& file) {
             OperationContext turning = context;
             turning.options.rotation = 90;
             ImageEdits::applyEdits(file, turning, "edit", work);
         }},
        {"rotate", [&](const FileInfo& file) { ImageRotation::rotate(file, 90, false, false, context, work); }},
        {"flip", [&](const FileInfo& file) { ImageRotation::rotate(file, 0, true, false, context, work); }},
        {"remove metadata", [&](const FileInfo& file) { ImageMetadataRemoval::removeMetadata(file, context, work); }},
        {"compress", [&](const FileInfo& file) { ImageCompression::compress(file, context, work); }},
        {"resize",
         [&](const FileInfo& file) {
             OperationContext sizing = context;
             sizing.options.maxDimension = 100;
             ImageResize::resize(file, sizing, work);
         }},
    };
    expectRefused(damaged, tools, [&](const QString& path, const std::string& name) {
        // Every non-GIF file goes to every tool; the GIF goes only to the every-frame tools,
        // matched by name.
        return path != laterFrame || everyFrame.contains(QString::fromStdString(name));
    });

    // The same roads still pass a sound file on untouched.
    const QString sound = writeNoisyImage(in("sound.jpg"));
    // With the default options the edit changes nothing, and the output is byte-identical to the
    // source.
    const QString copied = edit(sound);
    EXPECT_EQ(readFile(copied), readFile(sound));
}

TEST_F(ImageEditsTest, JpegsDamagedInTheirLastRowsOrTailAreRefusedByTheTurnAndTheResizes)
{
    // A larger 1200x800 noisy JPEG, so cuts near the end fall in its last rows.
    const QString whole = writeNoisyImage(dir.filePath("whole.jpg"), 1200, 800);
    ASSERT_FALSE(whole.isEmpty());
    const QByteArray bytes = readFile(whole);
    // Cut in the last rows: a decode that stops at the last pixel finds nothing wrong.
    const QString lastRows = writeFile(in("last rows.jpg"), bytes.left(bytes.size() - 200));
    // Bytes that belong to no scan before the end marker.
    const QString tail = writeFile(in("tail.jpg"), bytes.left(bytes.size() - 2) + QByteArray(40, '\x11') + "\xFF\xD9");
    const QStringList damaged{lastRows, tail, writeCutCopy(whole, in("cut.jpg")),
                              writeScrambledCopy(whole, in("scrambled.jpg"), 0.9, 50)};
    // Each resampling tool gets a limit below the 1200x800 size: 600, 300 and 400.
    const Tools tools{
        {"rotate", [&](const FileInfo& file) { ImageRotation::rotate(file, 90, false, false, context, work); }},
        {"remove metadata", [&](const FileInfo& file) { ImageMetadataRemoval::removeMetadata(file, context, work); }},
        {"compress",
         [&](const FileInfo& file) {
             OperationContext smaller = context;
             smaller.options.maxDimension = 600;
             ImageCompression::compress(file, smaller, work);
         }},
        {"resize",
         [&](const FileInfo& file) {
             OperationContext sizing = context;
             sizing.options.maxDimension = 300;
             ImageResize::resize(file, sizing, work);
         }},
        {"resize to a third",
         [&](const FileInfo& file) {
             OperationContext sizing = context;
             sizing.options.maxDimension = 400;
             ImageResize::resize(file, sizing, work);
         }},
    };
    // No filter, so every tool meets every damaged file.
    expectRefused(damaged, tools);
    // The sound file goes through each road (the two resizes give one name).
    for (qsizetype i = 0; i + 1 < tools.size(); ++i)
        EXPECT_NO_THROW(tools[i].second(input(whole))) << tools[i].first;
}

// An iPhone photo's HEIC carries a version-4 Display P3 profile. libvips 8.14's HEIF loader left
// it in memory freed with the file's image, so an edit (decoded whole, then written) read a
// profile of freed bytes: "Couldn't write the HEIC file" in most runs. Each run finishes, and the
// edited and the annotated copy keep the profile, byte for byte, as exiftool reads it.
TEST_F(ImageEditsTest, AWideGamutHeicIsEditedAndAnnotatedWithItsProfileEveryTime)
{
    // Skips when exiftool isn't at this path, since both the profile and its description come from
    // it.
    if (!QFile::exists("/usr/bin/exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    const QString heic = in("IMG_0001.heic");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/colour/iphone-xs-p3.heic"), heic));
    // Extracts the raw ICC profile bytes with exiftool -b.
    const auto profile = [](const QString& path) {
        QByteArray bytes;
        runProgram("exiftool", {"-b", "-ICC_Profile", path}, &bytes);
        return bytes;
    };
    // Reads the profile's description and version, one per line, with the output trimmed.
    const auto described = [](const QString& path) {
        QByteArray out;
        runProgram("exiftool", {"-s3", "-ProfileDescription", "-ProfileVersion", path}, &out);
        return out.trimmed();
    };
    const QByteArray original = profile(heic);
    // Larger than the 128-byte ICC header, so a real profile with tags was found.
    ASSERT_GT(original.size(), 128);
    ASSERT_EQ(described(heic), "Display P3\n4.0.0");
    Annotation box;
    box.kind = Annotation::Kind::rectangle;
    box.points = {QPointF(10, 10), QPointF(60, 40)};
    box.colorHex = "#FF0000";
    box.lineWidth = 3;
    // Three runs, since the failure this test covers did not happen on every run.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // The options are reset before each edit, so the brightening and the annotation never
        // combine.
        context.options = {};
        PhotoAdjustments brighter;
        brighter.exposure = 0.5;
        context.options.photo = brighter;
        const QString edited = edit(heic);
        EXPECT_EQ(profile(edited), original);
        // The output is removed, so each run writes its result afresh under the same name.
        ASSERT_TRUE(QFile::remove(edited));

        context.options = {};
        context.options.annotations = QList<Annotation>{box};
        const QString drawn = edit(heic, "annotate");
        EXPECT_EQ(profile(drawn), original);
        ASSERT_TRUE(QFile::remove(drawn));
    }
    // No work files remain after the six edits.
    EXPECT_TRUE(leftovers().isEmpty());
}

// The decoded picture owns its profile: written after the file's image is gone and its memory
// handed out again, it carries the file's profile.
TEST_F(ImageEditsTest, ADecodedHeicKeepsItsProfileAfterItsFileIsClosed)
{
    if (!QFile::exists("/usr/bin/exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    const QString heic = in("wide.heic");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/colour/iphone-xs-p3.heic"), heic));
    QByteArray expected;
    runProgram("exiftool", {"-b", "-ICC_Profile", heic}, &expected);
    ASSERT_GT(expected.size(), 128);
    for (int run = 0; run < 3; ++run) {
        // Only kept is used afterwards; the file it was decoded from plays no further part.
        const DecodedImage kept = ImageDecoder::decode(heic).materialized();
        // 64 buffers, each the profile's size and filled with a fixed byte, take up freed memory;
        // a profile still pointing into it would then come out changed.
        QList<QByteArray> churn;
        for (int i = 0; i < 64; ++i)
            churn.append(QByteArray(expected.size(), char(0x5a)));
        const QString written = dir.filePath(QStringLiteral("out/kept%1.heic").arg(run));
        // Written as HEIC with quality 0.8 and no extra options.
        ImageWriter::write(kept, ImageOutput::heic, written, {}, 0.8, work);
        QByteArray profile;
        runProgram("exiftool", {"-b", "-ICC_Profile", written}, &profile);
        EXPECT_EQ(profile, expected) << run;
    }
}
