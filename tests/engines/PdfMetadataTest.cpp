/*
 * Checks that PDFEngine::removeMetadata strips a PDF's document information and its XMP packets
 * while keeping what the user made. Each test builds a PDF in a temporary folder and runs the
 * removal through a WorkBench. It then inspects the result with outside checks such as qpdf's
 * validation, pdfinfo's listing, a search of the decompressed bytes and the page texts. The tests
 * cover packets on the document, a page and an image; attachments and XFA forms; and page text
 * that merely names XMP.
 */
#include "support/PdfFixtures.h"
#include "support/TestFiles.h"

#include "engines/pdf/PDFEngine.h"
#include "model/errors/EngineError.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace qv;
using namespace qv::test;

TEST(PdfMetadata, RemovesInformationAndEveryXmpPacket)
{
    QTemporaryDir dir;
    FixtureDocument doc;
    // The third page carries a photo, so that an image, not just a page, can hold a packet of its
    // own.
    doc.pages = {FixturePage{"First"}, FixturePage{"Second"}, FixturePage{"Photo", 612, 792, 0, photoImage(300, 300)}};
    doc.pages[2].photoXmp = xmpPacket("Zebulon Quintavalle");
    doc.pages[1].xmp = xmpPacket("Zebulon Quintavalle");
    doc.xmp = xmpPacket("Zebulon Quintavalle");
    // Every information key is filled, one for each of the eight labels the pdfinfo check looks
    // for below.
    doc.info = {{"/Title", "Secret plans"}, {"/Author", "Zebulon Quintavalle"}, {"/Subject", "Plans"},
                {"/Keywords", "plans, secret"}, {"/Creator", "Writer"}, {"/Producer", "Press"},
                {"/CreationDate", "D:20200101000000Z"}, {"/ModDate", "D:20200202000000Z"}};
    const QString meta = writeFixturePdf(dir.filePath("meta.pdf"), doc);
    ASSERT_TRUE(decompressed(meta).contains("xmpmeta"));
    // The three packets plus the Author entry give four occurrences; proving they are there first
    // gives the zero counts after removal their meaning.
    ASSERT_EQ(decompressed(meta).count("Quintavalle"), 4);

    WorkBench bench;
    const QUrl result = PDFEngine::removeMetadata(meta, std::nullopt, bench.work(meta));
    EXPECT_EQ(result.fileName(), "meta (no metadata).pdf");
    const QString out = result.toLocalFile();
    EXPECT_TRUE(qpdfCheckPasses(out));
    const QString info = QString::fromUtf8(toolOutput("pdfinfo", {out}));
    for (const char* key : {"Title:", "Author:", "Subject:", "Keywords:", "Creator:", "Producer:",
                            "CreationDate:", "ModDate:"})
        EXPECT_FALSE(info.contains(QLatin1String(key))) << key;
    // Searching the decompressed bytes finds a packet inside a compressed stream, which pdfinfo
    // would not report.
    const QByteArray all = decompressed(out);
    EXPECT_FALSE(all.contains("xmpmeta"));
    EXPECT_FALSE(all.contains("Quintavalle"));
    EXPECT_EQ(pageTexts(out), (QStringList{"First", "Second", "Photo"}));
    // The photo lost its packet, not its picture.
    const QImage photo = PDFEngine::renderPage(PDFEngine::open(out), 2, 72);
    // A gray below 250 at (200, 200) shows that something darker than blank paper is still drawn
    // on the third page.
    EXPECT_LT(qGray(photo.pixel(200, 200)), 250);
}

// A file attached to the document is the user's, whatever it holds; an XFA form's own XMP packet
// goes, as a part of its own or inside the one stream of all its packets.
TEST(PdfMetadata, AttachmentsStayWholeAndXfaFormsLoseTheirPacket)
{
    QTemporaryDir dir;
    const QByteArray xmp = xmpPacket("Zebulon Quintavalle");
    // Builds a stream object whose /Length is the payload's byte count, so the hand-written
    // objects stay well-formed.
    const auto stream = [](const QByteArray& dictionary, const QByteArray& data) {
        return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                            " /Resources << /Font << /F1 5 0 R >> >> >>";
    const QByteArray content = stream({}, "BT /F1 24 Tf 72 700 Td (Form) Tj ET");
    const QByteArray font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // The "n 0 R" references count each list entry as an object numbered by its place from 1:
    // object 6 is the file specification and 7 the embedded stream holding a packet.
    const QString attached = writeObjectsPdf(
        dir.filePath("attached.pdf"),
        {"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(photo.xmp) 6 0 R] >> >> >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page, content, font,
         "<< /Type /Filespec /F (photo.xmp) /UF (photo.xmp) /EF << /F 7 0 R >> >>",
         stream("/Type /EmbeddedFile /Params << /ModDate (D:20200101000000Z) /Size " + QByteArray::number(xmp.size()) + " >>",
                xmp)});
    const QByteArray template_ = "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\"/></template>";
    const QString parts = writeObjectsPdf(
        dir.filePath("parts.pdf"),
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA [(template) 6 0 R (xmpmeta) 7 0 R] >> >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page, content, font, stream({}, template_), stream({}, xmp)});
    // One XDP stream wraps the template and the packet together, so the packet must be cut out of
    // the stream rather than dropped whole.
    const QString whole = writeObjectsPdf(
        dir.filePath("whole.pdf"),
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA 6 0 R >> >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         page, content, font, stream({}, "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">" + template_ + xmp + "</xdp:xdp>")});

    WorkBench bench;
    const QString out = PDFEngine::removeMetadata(attached, std::nullopt, bench.work(attached)).toLocalFile();
    EXPECT_TRUE(qpdfCheckPasses(out));
    QByteArray listed;
    // qpdf prints the attachment's bytes, which must equal the packet written in.
    ASSERT_EQ(runProgram("qpdf", {"--show-attachment=photo.xmp", out}, &listed), 0);
    EXPECT_EQ(listed, xmp);
    // The date in the attachment's parameters still goes, though its content stays.
    EXPECT_FALSE(decompressed(out).contains("D:20200101000000Z"));

    for (const QString& form : {parts, whole}) {
        WorkBench formBench;
        const QString cleaned = PDFEngine::removeMetadata(form, std::nullopt, formBench.work(form)).toLocalFile();
        EXPECT_TRUE(qpdfCheckPasses(cleaned));
        const QByteArray all = decompressed(cleaned);
        EXPECT_FALSE(all.contains("Quintavalle")) << form.toStdString();
        // The template's subform shows that the form itself survived.
        EXPECT_TRUE(all.contains("subform name=\"form1\"")) << form.toStdString();
        EXPECT_EQ(pageTexts(cleaned), QStringList{"Form"});
    }
}

// A page that tells of XMP shows the word on the page: the document itself, not a packet of
// metadata left behind.
TEST(PdfMetadata, APageThatNamesXmpIsNoPacketLeftBehind)
{
    QTemporaryDir dir;
    FixtureDocument doc;
    // The page's own text contains the word the packet search in the first test looks for.
    doc.pages = {FixturePage{"The xmpmeta element holds the packet"}};
    doc.info = {{"/Title", "About XMP"}};
    const QString about = writeFixturePdf(dir.filePath("about.pdf"), doc);
    WorkBench bench;
    QUrl result;
    EXPECT_EQ(failureOf([&] { result = PDFEngine::removeMetadata(about, std::nullopt, bench.work(about)); }),
              "<no failure>");
    // A failure has already been reported, and there is no file to inspect.
    if (result.isEmpty())
        return;
    EXPECT_EQ(pageTexts(result.toLocalFile()), QStringList{"The xmpmeta element holds the packet"});
    EXPECT_FALSE(QString::fromUtf8(toolOutput("pdfinfo", {result.toLocalFile()})).contains(QLatin1String("Title:")));
}
