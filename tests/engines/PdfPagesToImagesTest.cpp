/*
 * Tests for PDFEngine::pagesToImages, which draws a PDF's pages as image files: one page gives a
 * single file named after the source, several give a folder of numbered files. Each test writes a
 * small PDF into a temporary directory and runs the conversion with the work context that a
 * WorkBench hands out through work(path). The tests then check the pixel sizes that follow from
 * page size and resolution, the resolution stored in the files, progress, refusals, cancellation
 * and the notes left for the user.
 */
#include "support/PdfFixtures.h"

#include "engines/pdf/PDFEngine.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>

using namespace qv;
using namespace qv::test;

TEST(PdfPagesToImages, OnePageGivesOneImageNamedAfterTheSource)
{
    QTemporaryDir dir;
    const QString invoice = writeTextPdf(dir.filePath("invoice.pdf"), {"Invoice"});
    WorkBench bench;
    // At 300 dots per inch a 612 by 792 point page is 612/72*300 = 2550 by 792/72*300 = 3300
    // pixels.
    const QUrl result = PDFEngine::pagesToImages(invoice, std::nullopt, ImageOutput::png, std::nullopt, 300,
                                                 SettingsSnapshot{}, bench.work(invoice));
    EXPECT_EQ(result.fileName(), "invoice.png");
    const QImage image(result.toLocalFile());
    EXPECT_EQ(image.size(), QSize(2550, 3300));
    // Dots per metre times 0.0254 gives dots per inch; the tolerance of 1 absorbs rounding, since
    // 300 dpi is about 11811.02 dots per metre and QImage stores a whole number.
    EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, 300, 1);
    // A finished conversion reports the full 100 units of progress.
    EXPECT_EQ(bench.progress.completedUnitCount(), 100);
}

// A TIFF page says its resolution in dots per inch, as the pictures converted from other images
// do: not the same figure per centimetre.
TEST(PdfPagesToImages, ATiffPageSaysItsDotsPerInch)
{
    QTemporaryDir dir;
    const QString invoice = writeTextPdf(dir.filePath("invoice.pdf"), {"Invoice"});
    WorkBench bench;
    const QUrl result = PDFEngine::pagesToImages(invoice, std::nullopt, ImageOutput::tiff, std::nullopt, 150,
                                                 SettingsSnapshot{}, bench.work(invoice));
    // With -s3 exiftool prints only the values, one per line, in the order asked: the unit, then
    // the X resolution.
    EXPECT_EQ(toolOutput("exiftool", {"-s3", "-ResolutionUnit", "-XResolution", result.toLocalFile()}).trimmed(),
              "inches\n150");
}

TEST(PdfPagesToImages, SeveralPagesGiveAFolderOfNumberedImages)
{
    QTemporaryDir dir;
    FixtureDocument doc;
    // The 90 on the second page turns it a quarter, so its image comes out wide rather than tall.
    doc.pages = {FixturePage{"One"}, FixturePage{"Two", 612, 792, 90}, FixturePage{"Three"}};
    const QString brochure = writeFixturePdf(dir.filePath("brochure.pdf"), doc);
    WorkBench bench;
    const QUrl folder = PDFEngine::pagesToImages(brochure, std::nullopt, ImageOutput::jpg, std::nullopt, 150,
                                                 SettingsSnapshot{}, bench.work(brochure));
    // Several pages go into a folder named after the source's base name plus " (pages)".
    EXPECT_EQ(folder.fileName(), "brochure (pages)");
    QStringList names = QDir(folder.toLocalFile()).entryList(QDir::Files);
    // Sorting makes the comparison independent of the order the directory lists its files in.
    names.sort();
    EXPECT_EQ(names, (QStringList{"brochure 1.jpg", "brochure 2.jpg", "brochure 3.jpg"}));
    const auto sizeOf = [&](const QString& name) {
        return QImageReader(QDir(folder.toLocalFile()).filePath(name)).size();
    };
    // At 150 dpi a 612 by 792 point page gives 612/72*150 = 1275 by 792/72*150 = 1650 pixels; the
    // turned page swaps them.
    EXPECT_EQ(sizeOf("brochure 1.jpg"), QSize(1275, 1650));
    EXPECT_EQ(sizeOf("brochure 2.jpg"), QSize(1650, 1275));
    EXPECT_EQ(sizeOf("brochure 3.jpg"), QSize(1275, 1650));
    // The resolution the pages were drawn at, as other programs read it.
    EXPECT_EQ(toolOutput("identify", {"-format", "%x", QDir(folder.toLocalFile()).filePath("brochure 3.jpg")}), "150");
}

TEST(PdfPagesToImages, RefusesEmptyLockedAndCancelledDocuments)
{
    QTemporaryDir dir;
    const QString empty = writeFixturePdf(dir.filePath("empty.pdf"), {});
    const QString locked = lockedCopy(writeTextPdf(dir.filePath("open.pdf"), {"x", "y"}), dir.filePath("locked.pdf"), "pw");
    // Returns the EngineError's message, or "<no error>" when the conversion succeeds; on an error
    // it also checks that nothing was left among the outputs.
    const auto failure = [&](const QString& path, std::optional<QString> password = std::nullopt) {
        WorkBench bench;
        try {
            PDFEngine::pagesToImages(path, std::nullopt, ImageOutput::png, password, 72, SettingsSnapshot{},
                                     bench.work(path));
        } catch (const EngineError& e) {
            EXPECT_TRUE(bench.outputs().isEmpty());
            return e.message();
        }
        return QStringLiteral("<no error>");
    };
    EXPECT_EQ(failure(empty), "This PDF has no pages");
    EXPECT_EQ(failure(locked), "PDF is password-protected");
    // The right password opens the locked copy, so no error is thrown.
    EXPECT_EQ(failure(locked, QStringLiteral("pw")), "<no error>");

    WorkBench cancelled;
    // A stop requested before the call makes the conversion throw CancellationError, with no
    // output kept.
    cancelled.stop.request_stop();
    EXPECT_THROW(PDFEngine::pagesToImages(locked, std::nullopt, ImageOutput::png, QStringLiteral("pw"), 72,
                                          SettingsSnapshot{}, cancelled.work(locked)),
                 CancellationError);
    EXPECT_TRUE(cancelled.outputs().isEmpty());

    // Stopped once the folder for the pages is made, before any page is drawn.
    WorkBench midway;
    PDFWork work = midway.work(locked);
    const auto makeFolder = work.workFolder;
    // The locked copy has two pages, so the engine asks for a folder; this wrapper makes it as
    // before, then requests the stop, so the cancellation comes after the folder exists.
    work.workFolder = [&](const QString& name) {
        const QUrl folder = makeFolder(name);
        midway.stop.request_stop();
        return folder;
    };
    EXPECT_THROW(PDFEngine::pagesToImages(locked, std::nullopt, ImageOutput::png, QStringLiteral("pw"), 72,
                                          SettingsSnapshot{}, work),
                 CancellationError);
    // The folder made before the stop does not remain among the outputs.
    EXPECT_TRUE(midway.outputs().isEmpty());
}

// A font that does not load (its embedded program is no font) is drawn with a system font, as
// other readers draw it: the page comes out, with a word that stand-ins were used.
TEST(PdfPagesToImages, AFontThatDoesNotLoadIsDrawnWithAStandInAndANote)
{
    QTemporaryDir dir;
    // The objects are referred to as 1 to 7 in list order; object 7, the TrueType font program,
    // holds ten bytes that are not a font.
    const QString path = writeObjectsPdf(
        dir.filePath("stand-in.pdf"),
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
         "<< /Length 41 >>\nstream\nBT /F1 24 Tf 72 700 Td (Hello font) Tj ET\nendstream",
         "<< /Type /Font /Subtype /TrueType /BaseFont /NoSuchFont /FirstChar 32 /LastChar 126 /FontDescriptor 6 0 R >>",
         "<< /Type /FontDescriptor /FontName /NoSuchFont /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 "
         "/Descent -200 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>",
         "<< /Length 10 >>\nstream\nNOTAFONT!!\nendstream"});
    // An empty path means the fixture PDF could not be written.
    ASSERT_FALSE(path.isEmpty());
    WorkBench bench;
    const QUrl result = PDFEngine::pagesToImages(path, std::nullopt, ImageOutput::png, std::nullopt, 72,
                                                 SettingsSnapshot{}, bench.work(path));
    // At 72 dpi one point is one pixel, so the page keeps its 612 by 792 size.
    EXPECT_EQ(QImage(result.toLocalFile()).size(), QSize(612, 792));
    ASSERT_EQ(bench.notes->messages().size(), 1);
    EXPECT_TRUE(bench.notes->messages().first().contains("stand-ins")) << bench.notes->messages().first().toStdString();
}

// A presentation's movie is a Screen annotation with no picture of its own; MuPDF says it cannot
// make one. The page is drawn as other readers draw it, without a word of damage.
TEST(PdfPagesToImages, APresentationsMediaIsNoDamage)
{
    QTemporaryDir dir;
    // The stream's /Length is taken from this text so that the two always agree.
    const QByteArray text = "BT /F1 24 Tf 72 700 Td (Slide with a movie) Tj ET";
    const QString path = writeObjectsPdf(
        dir.filePath("slide.pdf"),
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [6 0 R] /Resources << /Font << /F1 5 0 R >> >> >>",
         "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         "<< /Type /Annot /Subtype /Screen /Rect [100 100 300 300] /P 3 0 R /T (movie) >>"});
    ASSERT_FALSE(path.isEmpty());
    WorkBench bench;
    const QUrl result = PDFEngine::pagesToImages(path, std::nullopt, ImageOutput::png, std::nullopt, 72,
                                                 SettingsSnapshot{}, bench.work(path));
    EXPECT_EQ(QImage(result.toLocalFile()).size(), QSize(612, 792));
    // The missing appearance leaves no note at all.
    EXPECT_TRUE(bench.notes->messages().isEmpty());
}
