/*
 * Checks that documents read from Word, RTF and OpenDocument files, and written back out as
 * Markdown or PDF, keep their structure and their look. Most tests build an input file on the fly
 * in a QTemporaryDir, through a python-docx script, pandoc or literal RTF and XML. They read it
 * with RichTextReader::readAttributedFile into a QTextDocument. Then they inspect that document,
 * the DocumentModel that AttributedTextReader derives from it, or the rendered output. Other tests
 * call the PandocInput XML rewriting helpers directly on hand-written parts. Tests that need
 * pandoc or LibreOffice ask Capabilities first and skip when the tool is absent, while python3,
 * unzip and the poppler tools are run from fixed /usr/bin paths.
 */
#include "documents/office/OfficeConverter.h"
#include "documents/readers/AttributedTextReader.h"
#include "documents/readers/PandocInput.h"
#include "documents/readers/RichTextReader.h"
#include "documents/writers/AttributedTextWriter.h"
#include "documents/writers/DocumentWriter.h"
#include "documents/writers/MarkdownWriter.h"
#include "model/errors/EngineError.h"
#include "model/operations/Capabilities.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextList>
#include <QXmlStreamReader>
#include <QTextTable>

using namespace qv;
using namespace qv::test;

namespace {

// A Word file as a new user makes one: its title in the properties, a gridded table of numbers
// beside one without lines, a list, inline styles, a quote, a heading below level 6 ("Heading 8"),
// a page break and a text box.
constexpr char makeWordFile[] = R"(import sys, docx, zipfile
from docx.enum.text import WD_BREAK
d = docx.Document()
d.core_properties.title = 'Quarterly Figures'
d.add_heading('Sales overview', 1)
p = d.add_paragraph('Some ')
p.add_run('bold').bold = True
p.add_run(' and ')
r = p.add_run('struck'); r.font.strike = True
p.add_run(' E=mc')
r = p.add_run('2'); r.font.superscript = True
d.add_paragraph('First point', style='List Bullet')
t = d.add_table(rows=2, cols=2)
t.style = 'Table Grid'
for i, (a, b) in enumerate([('Item', 'Count'), ('120', '135')]):
    t.cell(i, 0).text = a; t.cell(i, 1).text = b
plain = d.add_table(rows=1, cols=2)
plain.cell(0, 0).text = 'left'; plain.cell(0, 1).text = 'right'
d.add_paragraph('A wise remark stands here.', style='Quote')
d.add_heading('Deep note', 8)
d.add_paragraph().add_run().add_break(WD_BREAK.PAGE)
d.add_paragraph('ANCHOR')
d.save(sys.argv[1] + '.tmp')
box = ('<w:r><mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">'
       '<mc:Choice Requires="wps"><w:drawing><wps:txbx xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">'
       '<w:txbxContent><w:p><w:r><w:t>Boxed words inside</w:t></w:r></w:p></w:txbxContent></wps:txbx></w:drawing></mc:Choice>'
       '<mc:Fallback><w:pict><w:txbxContent><w:p><w:r><w:t>Boxed words inside</w:t></w:r></w:p></w:txbxContent></w:pict></mc:Fallback>'
       '</mc:AlternateContent></w:r>')
zin = zipfile.ZipFile(sys.argv[1] + '.tmp')
zout = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
for item in zin.infolist():
    data = zin.read(item.filename)
    if item.filename == 'word/document.xml':
        data = data.decode().replace('<w:r><w:t>ANCHOR</w:t></w:r>', box).encode()
    zout.writestr(item, data)
zout.close()
)";

// Collects every QTextTable under frame, depth first. Each child frame that is a table is added
// before the tables inside it, so an outer table precedes its nested ones, and sibling tables come
// in document order. Frames that are not tables are still searched, so tables inside them are
// found too.
QList<QTextTable*> tablesOf(QTextFrame* frame)
{
    QList<QTextTable*> tables;
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child))
            tables.append(table);
        tables += tablesOf(child);
    }
    return tables;
}

} // namespace

// Builds the Word file with the makeWordFile script and reads it through pandoc. It then checks
// three layers in turn: the Qt tables, the DocumentModel built from them, and the Markdown
// rendered from that model.
TEST(DocumentFidelity, WordFileKeepsItsLook)
{
    // Reading a docx goes through pandoc, so without it there is nothing to test; GTEST_SKIP
    // returns from the test.
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    // QTemporaryDir removes the directory and everything written into it when it goes out of
    // scope.
    QTemporaryDir dir;
    const QString docx = dir.filePath("figures.docx");
    QByteArray output;
    // runProgram returns the exit status and fills output with what the program printed, which the
    // assertion prints when the script fails.
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", makeWordFile, docx}, &output), 0) << output.toStdString();
    const QString work = dir.filePath("work");
    // The reader is handed this directory as its work location. It is created first because
    // QTemporaryDir makes only its own top directory.
    ASSERT_TRUE(QDir().mkpath(work));

    // The result carries the read document and, as an optional, the title found in the file's
    // properties; value_or turns a missing title into an empty string for the comparison.
    const RichTextReader::Result rich = RichTextReader::readAttributedFile(QUrl::fromLocalFile(docx), "docx",
                                                                           QUrl::fromLocalFile(work), {});
    EXPECT_EQ(rich.title.value_or(""), "Quarterly Figures");
    // tablesOf walks from the root frame, so tables[0] is the gridded table and tables[1] the
    // plain one, in the order the script added them.
    const QList<QTextTable*> tables = tablesOf(rich.document->rootFrame());
    ASSERT_EQ(tables.size(), 2);
    // The gridded table is drawn with lines, the other without; both keep their cells apart.
    EXPECT_GT(tables[0]->format().border(), 0);
    EXPECT_EQ(tables[1]->format().border(), 0);
    EXPECT_GE(tables[0]->format().cellPadding(), 2);
    // One width constraint for each of the two columns the script made.
    EXPECT_EQ(tables[0]->format().columnWidthConstraints().size(), 2);

    const DocumentModel model = AttributedTextReader::documentModelFromAttributedString(*rich.document, rich.title);
    // Each flag starts false and turns true only when some block matches. quoteUpright differs: a
    // quote block sets it, and any italic run in that quote clears it, so it ends true only if a
    // quote exists and none of its runs are italic.
    bool struck = false, pageBreak = false, box = false, quoteUpright = false;
    QList<bool> ruled;
    for (const DocBlock& block : model.blocks) {
        // ruled gets one entry per table block in model order, to be compared with {true, false}
        // for the gridded table and the plain one.
        if (block.kind == DocBlock::Kind::table)
            ruled.append(block.ruled);
        // The run text must be exactly "struck", so this passes only when the struck run stays
        // apart from its neighbours rather than being merged with them.
        for (const DocRun& run : block.runs)
            struck |= run.strike && run.text == "struck";
        pageBreak |= block.kind == DocBlock::Kind::pageBreak;
        // The text box was spliced in where the ANCHOR run stood. If python-docx did not write
        // that exact run markup, the replace changes nothing and this flag stays false.
        box |= block.plainText().contains("Boxed words inside");
        if (block.kind == DocBlock::Kind::quote) {
            quoteUpright = true;
            for (const DocRun& run : block.runs)
                quoteUpright &= !run.italic;
        }
    }
    EXPECT_TRUE(struck);
    EXPECT_TRUE(pageBreak);
    EXPECT_TRUE(box);
    EXPECT_TRUE(quoteUpright);
    EXPECT_EQ(ruled, (QList<bool>{true, false}));
    // pandoc reads a level past HTML's six; it stays a heading, at level 6.
    EXPECT_TRUE(model.blocks.contains(DocBlock::heading(6, {DocRun{QStringLiteral("Deep note")}})));

    const QString markdown = MarkdownWriter::renderMarkdown(model.blocks);
    // A pipe-table row holding the cells of the numbers table's second row; the whole Markdown is
    // printed on failure.
    EXPECT_TRUE(markdown.contains("| 120 | 135 |")) << markdown.toStdString();
    EXPECT_TRUE(markdown.contains("> A wise remark stands here.")) << markdown.toStdString();
    // Strikethrough is written with double tildes.
    EXPECT_TRUE(markdown.contains("~~struck~~"));
    // Six hashes show that the level-8 heading was clamped to 6, and the newlines on both sides
    // show that it stands on a line of its own.
    EXPECT_TRUE(markdown.contains("\n###### Deep note\n")) << markdown.toStdString();
}

// Text in a non-Latin code page reads as the characters the file means.
TEST(DocumentFidelity, RtfInItsCodePages)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString rtf = writeFile(dir.filePath("letters.rtf"),
                                  "{\\rtf1\\ansi\\ansicpg1250\\deff0{\\fonttbl{\\f0\\fcharset238 Arial;}"
                                  "{\\f1\\fcharset204 Arial;}{\\f2\\fcharset128 MS Gothic;}}"
                                  "\\f0 Prosz\\'ea.\\par\\f1 \\'d2\\'e0\\'e1\\'eb\\'e8\\'f6\\'ff\\par"
                                  "\\f2 \\'93\\'fa\\'96\\'7b\\'8c\\'ea\\par\\f0 Smile \\uc1\\u-10179?\\u-8704?\\par"
                                  "{\\pict\\pngblip\\picw1\\pich1\\bin3 abc}\\par}");
    const QString work = dir.filePath("work");
    ASSERT_TRUE(QDir().mkpath(work));
    const RichTextReader::Result rich = RichTextReader::readAttributedFile(QUrl::fromLocalFile(rtf), "rtf",
                                                                           QUrl::fromLocalFile(work), {});
    // The expected strings are written as Unicode escapes for the characters each line of the file
    // means. Reading with the wrong code page yields other characters and fails these checks.
    const QString text = rich.document->toPlainText();
    EXPECT_TRUE(text.contains(QString::fromUtf8("Prosz\u0119"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("\u0422\u0430\u0431\u043b\u0438\u0446\u044f")));
    EXPECT_TRUE(text.contains(QString::fromUtf8("\u65e5\u672c\u8a9e")));
    EXPECT_TRUE(text.contains(QString::fromUtf8("\xf0\x9f\x98\x80")));
}

// Where the tables of a Word file are ruled as a grid: by their own borders, their style's
// (through the styles it is based on), or their cells'; rules across alone make no grid.
TEST(DocumentFidelity, WordTableBordersFromStyles)
{
    // Grid's own borders set a top rule and an inside vertical rule. MyGrid sets nothing and is
    // based on Grid. Normal is a default table style with empty properties.
    const QByteArray styles =
        "<w:styles xmlns:w=\"w\"><w:style w:type=\"table\" w:default=\"1\" w:styleId=\"Normal\"><w:tblPr/></w:style>"
        "<w:style w:type=\"table\" w:styleId=\"Grid\"><w:tblPr><w:tblBorders><w:top w:val=\"single\" w:sz=\"4\"/>"
        "<w:insideV w:val=\"single\" w:sz=\"4\"/></w:tblBorders></w:tblPr></w:style>"
        "<w:style w:type=\"table\" w:styleId=\"MyGrid\"><w:basedOn w:val=\"Grid\"/></w:style></w:styles>";
    // Five tables in document order. The first is styled MyGrid and holds an unstyled nested
    // table. The third is styled Grid, but its own borders set only top to none. The fourth has a
    // single cell with left and bottom borders. The fifth has only top and bottom rules.
    const QByteArray document =
        "<w:document xmlns:w=\"w\"><w:body>"
        "<w:tbl><w:tblPr><w:tblStyle w:val=\"MyGrid\"/></w:tblPr><w:tr><w:tc><w:p/>"
        "<w:tbl><w:tblPr/><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl></w:tc></w:tr></w:tbl>"
        "<w:tbl><w:tblPr><w:tblStyle w:val=\"Grid\"/><w:tblBorders><w:top w:val=\"none\"/></w:tblBorders></w:tblPr></w:tbl>"
        "<w:tbl><w:tr><w:tc><w:tcPr><w:tcBorders><w:left w:val=\"single\" w:sz=\"8\"/><w:bottom w:val=\"single\"/>"
        "</w:tcBorders></w:tcPr></w:tc></w:tr></w:tbl>"
        "<w:tbl><w:tblPr><w:tblBorders><w:top w:val=\"single\" w:sz=\"8\"/><w:bottom w:val=\"single\" w:sz=\"8\"/>"
        "</w:tblBorders></w:tblPr></w:tbl>"
        "</w:body></w:document>";
    // One result per w:tbl in order of their start tags, with the nested table right after its
    // parent. The first is ruled through MyGrid's basedOn chain up to Grid's inside vertical rule.
    // The Grid table with its own tblBorders comes out unruled, so its own borders stand in place
    // of the style's. The fourth is ruled by its cell's left and bottom borders, and top and
    // bottom rules alone leave the fifth unruled.
    EXPECT_EQ(PandocInput::wordTableBorders(document, styles), (QList<bool>{true, false, false, true, false}));

    // OpenDocument keeps cell borders in automatic styles of family table-cell. Boxed sets
    // fo:border on every side, while Under sets only a bottom rule and sets its left to none.
    const QByteArray content =
        "<office:document-content xmlns:office=\"o\" xmlns:style=\"s\" xmlns:fo=\"f\" xmlns:table=\"t\">"
        "<office:automatic-styles>"
        "<style:style style:name=\"Boxed\" style:family=\"table-cell\"><style:table-cell-properties fo:border=\"0.5pt solid #000000\"/></style:style>"
        "<style:style style:name=\"Under\" style:family=\"table-cell\"><style:table-cell-properties fo:border-bottom=\"0.5pt solid #000000\" fo:border-left=\"none\"/></style:style>"
        "</office:automatic-styles><office:body>"
        "<table:table><table:table-row><table:table-cell table:style-name=\"Boxed\"/></table:table-row></table:table>"
        "<table:table><table:table-row><table:table-cell table:style-name=\"Under\"/></table:table-row></table:table>"
        "</office:body></office:document-content>";
    // One result per table:table; only the cell bordered on every side makes a grid.
    EXPECT_EQ(PandocInput::openDocumentTableBorders(content, {}), (QList<bool>{true, false}));
}

// A PDF becomes slides through LibreOffice's PDF import: one slide to a page.
TEST(DocumentFidelity, PdfToSlidesThroughLibreOffice)
{
    if (!Capabilities::shared().libreOfficeURL())
        GTEST_SKIP() << "LibreOffice is not installed";
    QTemporaryDir dir;
    const QString docx = dir.filePath("figures.docx");
    QByteArray output;
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", makeWordFile, docx}, &output), 0) << output.toStdString();
    const QString pdf = dir.filePath("figures.pdf");
    // The Word file is first made into a PDF. Then the PDF is opened with the impress_pdf_import
    // filter and saved as pptx. The conversions' results are not checked here, only the slides
    // that come out.
    OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(docx), QUrl::fromLocalFile(pdf), "pdf", {});
    const QString pptx = dir.filePath("figures.pptx");
    OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(pptx), "pptx", {},
                                            "impress_pdf_import");
    // unzip -l lists the package entries. Each slide is its own ppt/slides/slideN.xml part, so the
    // two names show two slides.
    ASSERT_EQ(runProgram("/usr/bin/unzip", {"-l", pptx}, &output), 0);
    EXPECT_TRUE(output.contains("ppt/slides/slide1.xml"));
    EXPECT_TRUE(output.contains("ppt/slides/slide2.xml")) << "the page break makes a second page";
}

// On paper a rule right after a code block spans the page, and a quote stands in from the text.
TEST(DocumentFidelity, RulesAndQuotesOnPaper)
{
    QTemporaryDir dir;
    // A paragraph, a code block, a rule right after it, a quote and a closing paragraph. The two
    // plain paragraphs give the left edge that the quote is measured against.
    const QList<DocBlock> blocks{DocBlock::paragraph({DocRun{"Body words"}}), DocBlock::code("int x = 1;"),
                                DocBlock::rule(), DocBlock::quote({DocRun{"Quoted words"}}),
                                DocBlock::paragraph({DocRun{"Closing words"}})};
    auto text = AttributedTextWriter::attributedStringFromDocumentModel({}, blocks);
    const QString pdf = dir.filePath("page.pdf");
    // Paginates onto A4, given in points as 595.28 by 841.89.
    DocumentWriter::paginateToPDF(*text, QUrl::fromLocalFile(pdf), QSizeF(595.28, 841.89), 56.7);

    QByteArray output;
    // pdftoppm renders the single page in grey at 50 dots per inch into page.png. At that
    // resolution A4 is about 413 pixels wide (595.28 / 72 × 50).
    ASSERT_EQ(runProgram("/usr/bin/pdftoppm", {"-r", "50", "-gray", "-png", "-singlefile", pdf, dir.filePath("page")}, &output), 0);
    const QImage page(dir.filePath("page.png"));
    ASSERT_FALSE(page.isNull());
    // Runs of rows inked across most of the page: the code block, then the rule.
    int runs = 0;
    bool inRun = false;
    // A row counts as full when more than 70% of its pixels are darker than grey level 250, which
    // at 413 pixels wide means at least 290 inked pixels. runs grows only on a change from a
    // non-full row to a full one, so a band of many full rows counts once.
    for (int y = 0; y < page.height(); ++y) {
        int inked = 0;
        for (int x = 0; x < page.width(); ++x)
            inked += qGray(page.pixel(x, y)) < 250;
        const bool full = inked > page.width() * 0.7;
        runs += full && !inRun;
        inRun = full;
    }
    // Exactly two bands are expected; a rule drawn narrower than 70% of the page would leave only
    // one.
    EXPECT_EQ(runs, 2);

    // pdftotext -bbox writes each word as a word element carrying its bounding box, here to
    // standard output.
    ASSERT_EQ(runProgram("/usr/bin/pdftotext", {"-bbox", pdf, "-"}, &output), 0);
    const auto left = [&](const QString& word) {
        const QRegularExpression box("<word xMin=\"([0-9.]+)\"[^>]*>" + word + "</word>");
        return box.match(QString::fromUtf8(output)).captured(1).toDouble();
    };
    // The quote's first word must start more than 12 points right of the body text, while the
    // closing paragraph returns to within one point of the body's left edge.
    EXPECT_GT(left("Quoted"), left("Body") + 12);
    EXPECT_NEAR(left("Closing"), left("Body"), 1);
}

// A valid file pandoc refuses (ISO Strict DOCX) is read through LibreOffice.
TEST(DocumentFidelity, StrictWordFileThroughLibreOffice)
{
    if (!Capabilities::shared().pandocURL() || !Capabilities::shared().libreOfficeURL())
        GTEST_SKIP() << "pandoc and LibreOffice are needed";
    QTemporaryDir dir;
    const QString docx = dir.filePath("strict.docx");
    QByteArray output;
    // Saves a plain document with a title. It then rewrites the namespace URIs of the main,
    // relationship and drawing schemas in every .xml and .rels part to their Strict forms, and
    // marks the first w:document tag with w:conformance="strict".
    ASSERT_EQ(runProgram("/usr/bin/python3",
                         {"-c", R"(import sys, zipfile, docx
d = docx.Document(); d.core_properties.title = 'Strict Memo'
d.add_paragraph('Strict words stand here.')
d.save(sys.argv[1] + '.tmp')
pairs = [('http://schemas.openxmlformats.org/wordprocessingml/2006/main', 'http://purl.oclc.org/ooxml/wordprocessingml/main'),
         ('http://schemas.openxmlformats.org/officeDocument/2006/relationships', 'http://purl.oclc.org/ooxml/officeDocument/relationships'),
         ('http://schemas.openxmlformats.org/drawingml/2006/main', 'http://purl.oclc.org/ooxml/drawingml/main')]
zin = zipfile.ZipFile(sys.argv[1] + '.tmp'); zout = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
for item in zin.infolist():
    data = zin.read(item.filename)
    if item.filename.endswith('.xml') or item.filename.endswith('.rels'):
        text = data.decode()
        for a, b in pairs: text = text.replace(a, b)
        data = text.replace('<w:document ', '<w:document w:conformance="strict" ', 1).encode()
    zout.writestr(item, data)
zout.close()
)",
                          docx},
                         &output),
              0)
        << output.toStdString();
    const QString work = dir.filePath("work");
    ASSERT_TRUE(QDir().mkpath(work));
    const RichTextReader::Result rich = RichTextReader::readAttributedFile(QUrl::fromLocalFile(docx), "docx",
                                                                           QUrl::fromLocalFile(work), {});
    // Both the body words and the core-properties title must survive the LibreOffice route.
    EXPECT_TRUE(rich.document->toPlainText().contains("Strict words stand here."));
    EXPECT_EQ(rich.title.value_or(""), "Strict Memo");

    // A file nobody can read still fails as damaged.
    const QString broken = writeFile(dir.filePath("broken.docx"), QByteArray("PK\x03\x04 not really a package", 31));
    // Reading must throw EngineError with the damaged-file message. Returning normally is recorded
    // as a failure, and other exception types are not caught here.
    try {
        RichTextReader::readAttributedFile(QUrl::fromLocalFile(broken), "docx", QUrl::fromLocalFile(work), {});
        ADD_FAILURE() << "a broken file was read";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.message(), "This document is damaged or not in a supported format");
    }
}

// The Title, Author and Abstract paragraphs pandoc takes out of the body stay text, and pictures
// keep the size the file gives them, never wider than the page.
TEST(DocumentFidelity, WordHeadAndPictureSizes)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString docx = dir.filePath("report.docx");
    QByteArray output;
    // The script hand-builds a 400 by 100 pixel RGB PNG from IHDR, IDAT and IEND chunks, each with
    // its length and CRC. It writes a Title paragraph, adds Author and Abstract paragraph styles
    // and uses them, and inserts the picture twice, 12 inches wide and then 2 inches wide.
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", R"(import sys, struct, zlib, docx
from docx.shared import Inches
from docx.enum.style import WD_STYLE_TYPE
def png(w, h):
    raw = b''.join(b'\x00' + b'\x80\x20\x20' * w for _ in range(h))
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
open(sys.argv[1] + '.png', 'wb').write(png(400, 100))
d = docx.Document()
d.add_paragraph('Report title words', style='Title')
for name in ('Author', 'Abstract'):
    d.styles.add_style(name, WD_STYLE_TYPE.PARAGRAPH)
d.add_paragraph('Ada Writer', style='Author')
d.add_paragraph('This abstract sums it up.', style='Abstract')
d.add_paragraph('Body text here.')
d.add_picture(sys.argv[1] + '.png', width=Inches(12))
d.add_picture(sys.argv[1] + '.png', width=Inches(2))
d.save(sys.argv[1])
)", docx}, &output), 0) << output.toStdString();
    const QString work = dir.filePath("work");
    ASSERT_TRUE(QDir().mkpath(work));
    const RichTextReader::Result rich = RichTextReader::readAttributedFile(QUrl::fromLocalFile(docx), "docx",
                                                                           QUrl::fromLocalFile(work), {});
    const QString text = rich.document->toPlainText();
    EXPECT_TRUE(text.contains("Report title words"));
    EXPECT_TRUE(text.contains("Ada Writer"));
    EXPECT_TRUE(text.contains("This abstract sums it up."));
    QList<double> widths;
    // Walks every fragment of every block in the document and records the width of each image, in
    // document order.
    for (QTextBlock block = rich.document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                widths.append(it.fragment().charFormat().toImageFormat().width());
        }
    }
    // Pixels of 1/96 inch: the text width of A4 at most, and two inches as given.
    EXPECT_EQ(widths, (QList<double>{640, 192}));
}

// What pandoc reads short is mended: a list that goes on counting after a paragraph, an ODT
// table's header row, an RTF table inside a table (through LibreOffice).
TEST(DocumentFidelity, ListsHeaderRowsAndNestedTables)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString work = dir.filePath("work");
    ASSERT_TRUE(QDir().mkpath(work));
    // The list is numbered 1 and 2, then comes a paragraph, then a list item numbered 3. The pipe
    // table below supplies the header row for the ODT check.
    const QString markdown = writeFile(dir.filePath("steps.md"),
                                       "1. Mix\n2. Stir\n\nA pause between.\n\n3. Bake\n\n"
                                       "| Region | Sales |\n|---|---|\n| North | 120 |\n");
    QByteArray output;
    // pandoc writes the same Markdown out as docx and as odt; both runs must exit with 0.
    ASSERT_EQ(runProgram("/usr/bin/pandoc", {markdown, "-o", dir.filePath("steps.docx")}, &output), 0);
    ASSERT_EQ(runProgram("/usr/bin/pandoc", {markdown, "-o", dir.filePath("steps.odt")}, &output), 0);

    const RichTextReader::Result word = RichTextReader::readAttributedFile(
        QUrl::fromLocalFile(dir.filePath("steps.docx")), "docx", QUrl::fromLocalFile(work), {});
    int bakeNumber = 0;
    for (QTextBlock block = word.document->begin(); block.isValid(); block = block.next()) {
        // itemNumber counts from 0 within its QTextList, so the third item gives 2 and the +1
        // makes it 3. If Bake is not in a list, bakeNumber stays 0 and the check fails.
        if (block.text() == "Bake" && block.textList())
            bakeNumber = block.textList()->itemNumber(block) + 1;
    }
    EXPECT_EQ(bakeNumber, 3);

    const RichTextReader::Result open = RichTextReader::readAttributedFile(
        QUrl::fromLocalFile(dir.filePath("steps.odt")), "odt", QUrl::fromLocalFile(work), {});
    // The header cell's text must survive the ODT read.
    EXPECT_TRUE(open.document->toPlainText().contains("Region")) << open.document->toPlainText().toStdString();

    // Skipping here still keeps the outcome of the expectations above.
    if (!Capabilities::shared().libreOfficeURL())
        GTEST_SKIP() << "LibreOffice is not installed";
    // \itap gives each paragraph's table nesting depth. \nestcell, and \nestrow inside
    // \*\nesttableprops, close the inner cell and row. \nonesttables holds text meant for readers
    // that do not handle nested tables.
    const QString rtf = writeFile(dir.filePath("nested.rtf"),
                                  "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\n\\pard Before\\par\n"
                                  "\\trowd\\cellx4000\\cellx8000\n\\pard\\intbl\\itap1 Outer A\\cell\n"
                                  "\\pard\\intbl\\itap2 Inner deep\\nestcell\n"
                                  "{\\*\\nesttableprops\\trowd\\cellx3000\\nestrow}{\\nonesttables FALLBACK\\par}\n"
                                  "\\pard\\intbl\\itap1\\cell\n\\row\n\\pard After\\par}");
    const RichTextReader::Result nested = RichTextReader::readAttributedFile(QUrl::fromLocalFile(rtf), "rtf",
                                                                             QUrl::fromLocalFile(work), {});
    const QString text = nested.document->toPlainText();
    EXPECT_TRUE(text.contains("Inner deep")) << text.toStdString();
    // Seeing FALLBACK would mean the alternative text was read as well as, or instead of, the
    // nested table.
    EXPECT_FALSE(text.contains("FALLBACK")) << text.toStdString();
}

// An RTF whose tables nest past a missing level, which LibreOffice writes as an empty
// document, keeps its words.
TEST(DocumentFidelity, TablesNestedPastAMissingLevelKeepTheirWords)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString work = dir.filePath("work");
    ASSERT_TRUE(QDir().mkpath(work));
    // The depth jumps from 2 to 4 with no level-3 row in between. The outer row at depth 1 closes
    // with \cell and \row.
    const QString rtf = writeFile(dir.filePath("skipped.rtf"),
                                  "{\\rtf1\\ansi\n\\trowd\\cellx6000\n"
                                  "\\pard\\intbl\\itap2 Harbour fees\\par\n"
                                  "\\pard\\intbl\\itap4 Berth seven\\nestcell\n"
                                  "{\\*\\nesttableprops\\trowd\\cellx3000\\nestrow}\n"
                                  "\\pard\\intbl\\itap2 Pilotage\\nestcell\n"
                                  "{\\*\\nesttableprops\\trowd\\cellx5000\\nestrow}\n"
                                  "\\pard\\intbl\\itap1 Total due\\cell\n\\row\n}");
    const RichTextReader::Result read = RichTextReader::readAttributedFile(QUrl::fromLocalFile(rtf), "rtf",
                                                                           QUrl::fromLocalFile(work), {});
    const QString text = read.document->toPlainText();
    // Words from the deepest table and from the outer cell must both remain.
    EXPECT_TRUE(text.contains("Berth seven")) << text.toStdString();
    EXPECT_TRUE(text.contains("Total due")) << text.toStdString();
}

// A paragraph set to begin a page begins one, in a DOCX and in an ODT; the title of their
// properties is the document's.
TEST(DocumentFidelity, ParagraphsThatBeginAPage)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString work = dir.filePath("work");
    ASSERT_TRUE(QDir().mkpath(work));
    const QString docx = dir.filePath("pages.docx");
    QByteArray output;
    // The second paragraph carries page_break_before rather than a break character, and the title
    // lives only in the core properties.
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", "import sys, docx\nd = docx.Document()\n"
                                                    "d.core_properties.title = 'Two Pages'\n"
                                                    "d.add_paragraph('Page one words.')\n"
                                                    "d.add_paragraph('Page two words.').paragraph_format.page_break_before = True\n"
                                                    "d.save(sys.argv[1])\n", docx}, &output), 0)
        << output.toStdString();
    // Reads the file, checks the title taken from its properties, and returns the kind of each
    // block of the model built without a title.
    const auto kinds = [&](const QString& file, const QString& format) {
        const RichTextReader::Result rich = RichTextReader::readAttributedFile(QUrl::fromLocalFile(file), format,
                                                                               QUrl::fromLocalFile(work), {});
        // The title the file's properties hold (the body has none).
        EXPECT_EQ(rich.title.value_or(""), "Two Pages") << format.toStdString();
        QList<DocBlock::Kind> kinds;
        for (const DocBlock& block : AttributedTextReader::documentModelFromAttributedString(*rich.document, {}).blocks)
            kinds.append(block.kind);
        return kinds;
    };
    // The page-break-before setting must become a pageBreak block between the two paragraphs.
    const QList<DocBlock::Kind> expected{DocBlock::Kind::paragraph, DocBlock::Kind::pageBreak, DocBlock::Kind::paragraph};
    EXPECT_EQ(kinds(docx, "docx"), expected);

    if (!Capabilities::shared().libreOfficeURL())
        GTEST_SKIP() << "LibreOffice is not installed";
    const QString odt = dir.filePath("pages.odt");
    // The ODT is made from the same docx by LibreOffice, so the same title and page break must
    // come through the OpenDocument route.
    OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(docx), QUrl::fromLocalFile(odt), "odt", {});
    EXPECT_EQ(kinds(odt, "odt"), expected);
}

// Text boxes, a box within a box among them, come out after the paragraph that holds them, and
// the part stays well-formed.
TEST(DocumentFidelity, TextBoxesLiftedOutOfTheirParagraph)
{
    // The inner box sits in a run of the outer box's paragraph, which makes it a box within a box.
    const QByteArray inner = "<w:drawing><w:txbxContent><w:p><w:r><w:t>Inner box</w:t></w:r></w:p></w:txbxContent></w:drawing>";
    // The outer box appears twice, once in mc:Choice and once as the mc:Fallback copy, inside the
    // run that follows Anchor.
    const QByteArray xml = "<w:document xmlns:w=\"w\" xmlns:mc=\"m\"><w:body><w:p><w:r><w:t>Anchor</w:t></w:r><w:r>"
                           "<mc:AlternateContent><mc:Choice><w:drawing><w:txbxContent><w:p><w:r><w:t>Outer box</w:t></w:r>"
                           "<w:r>" + inner + "</w:r></w:p></w:txbxContent></w:drawing></mc:Choice>"
                           "<mc:Fallback><w:pict><w:txbxContent><w:p><w:r><w:t>Outer box</w:t></w:r></w:p></w:txbxContent>"
                           "</w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>"
                           "<w:p><w:r><w:t>After</w:t></w:r></w:p></w:body></w:document>";
    const QByteArray lifted = PandocInput::liftTextBoxes(xml);
    // No txbxContent may remain at any depth, the nested one included.
    EXPECT_FALSE(lifted.contains("txbxContent")) << lifted.toStdString();
    const qsizetype anchor = lifted.indexOf("Anchor"), outer = lifted.indexOf("Outer box"),
                    innerAt = lifted.indexOf("Inner box"), after = lifted.indexOf("After");
    // Only one copy of the outer box's text remains, so the Choice and Fallback versions are not
    // both lifted.
    EXPECT_EQ(lifted.count("Outer box"), 1);
    // Lifted content follows the paragraph that anchored it and precedes the next paragraph, with
    // the outer box before the inner one it held.
    EXPECT_TRUE(anchor < outer && outer < innerAt && innerAt < after) << lifted.toStdString();
    // Reading to the end with QXmlStreamReader reports an error if the rewrite left the XML
    // malformed.
    QXmlStreamReader reader(lifted);
    while (!reader.atEnd())
        reader.readNext();
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
}

// Word keeps a displayed equation in the paragraph of the text around it, on a line of its own;
// pandoc reads only the first such equation and drops the paragraph's text, and stops at an
// accent without a mark. Each equation becomes a paragraph of its own between its text.
TEST(DocumentFidelity, EquationsDisplayedInsideTheirParagraph)
{
    // The first paragraph is centred. It holds text, a break, a display equation, a bold break,
    // more text, and a second display equation with an accent whose m:chr has no value. The next
    // paragraph holds only a display equation, and the last holds only text.
    const QByteArray xml =
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"><w:body>"
        "<w:p w:rsidR=\"1\"><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t>Lead words</w:t></w:r><w:r><w:br/></w:r>"
        "<m:oMathPara><m:oMath><m:r><m:t>x=1</m:t></m:r></m:oMath></m:oMathPara><w:r><w:rPr><w:b/></w:rPr><w:br/></w:r>"
        "<w:r><w:t>Middle words</w:t></w:r>"
        "<m:oMathPara><m:oMath><m:acc><m:accPr><m:chr m:val=\"\"/></m:accPr><m:e><m:r><m:t>y</m:t></m:r></m:e></m:acc>"
        "</m:oMath></m:oMathPara></w:p>"
        "<w:p><m:oMathPara><m:oMath><m:r><m:t>z</m:t></m:r></m:oMath></m:oMathPara></w:p>"
        "<w:p><w:r><w:t>After</w:t></w:r></w:p></w:body></w:document>";
    // Paragraphs are split first, then the accents without a mark are boxed in the result.
    const QByteArray separated = PandocInput::boxEmptyAccents(PandocInput::separateDisplayMath(xml));
    QXmlStreamReader reader(separated);
    QStringList paragraphs;
    int centred = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        // Each w:p start opens a new entry, each w:br adds a | to the current entry, and character
        // data is appended to it; text before the first paragraph is ignored. A break left in any
        // paragraph would therefore show as | in the expected strings.
        if (reader.isStartElement() && reader.qualifiedName() == QLatin1String("w:p"))
            paragraphs.append(QString());
        if (reader.isStartElement() && reader.qualifiedName() == QLatin1String("w:jc"))
            ++centred;
        if (reader.isStartElement() && reader.qualifiedName() == QLatin1String("w:br"))
            paragraphs.last() += QLatin1Char('|');
        if (reader.isCharacters() && !paragraphs.isEmpty())
            paragraphs.last() += reader.text();
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString() << separated.toStdString();
    // The breaks that set the equations on their own lines go with them; the alone one stays.
    EXPECT_EQ(paragraphs, (QStringList{"Lead words", "x=1", "Middle words", "y", "z", "After"})) << separated.toStdString();
    // The centred paragraph's properties go with each of the four pieces it is split into: Lead
    // words, x=1, Middle words and y. The z and After paragraphs have no w:jc.
    EXPECT_EQ(centred, 4);
    EXPECT_FALSE(separated.contains("<m:acc>"));
    // The accent without a mark is replaced by an m:box around the same base, y.
    EXPECT_TRUE(separated.contains("<m:box><m:e><m:r><m:t>y</m:t>"));
    // A second pass changes nothing, so separateDisplayMath leaves its own output as it is.
    EXPECT_EQ(PandocInput::separateDisplayMath(separated), separated);

    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString docx = dir.filePath("worked.docx");
    QByteArray output;
    // Six paragraphs, each with text, a break, a display fraction of a over b, another break and
    // closing text. Then a paragraph with an inline equation holding an accent without a mark.
    ASSERT_EQ(runProgram("/usr/bin/python3",
                         {"-c", R"(import sys, docx
from docx.oxml import parse_xml
M = 'xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"'
def display(body): return parse_xml('<m:oMathPara %s><m:oMath>%s</m:oMath></m:oMathPara>' % (M, body))
frac = '<m:f><m:num><m:r><m:t>a</m:t></m:r></m:num><m:den><m:r><m:t>b</m:t></m:r></m:den></m:f>'
d = docx.Document()
for n in range(6):
    p = d.add_paragraph('Worked example %d begins with these words of explanation' % n)
    p.add_run().add_break()
    p._p.append(display(frac))
    p.add_run().add_break()
    p.add_run('and ends with the conclusion drawn from example %d' % n)
bare = d.add_paragraph('Accent ')
bare._p.append(parse_xml('<m:oMath %s><m:acc><m:accPr><m:chr m:val=""/></m:accPr><m:e><m:r><m:t>v</m:t></m:r></m:e></m:acc></m:oMath>' % M))
d.save(sys.argv[1])
)",
                          docx},
                         &output),
              0)
        << output.toStdString();
    const QString work = dir.filePath("work");
    ASSERT_TRUE(QDir().mkpath(work));
    const RichTextReader::Result rich = RichTextReader::readAttributedFile(QUrl::fromLocalFile(docx), "docx",
                                                                           QUrl::fromLocalFile(work), {});
    const QString text = rich.document->toPlainText();
    for (int n = 0; n < 6; ++n) {
        EXPECT_TRUE(text.contains(QStringLiteral("Worked example %1 begins").arg(n))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("conclusion drawn from example %1").arg(n))) << text.toStdString();
    }
    // Every equation is pandoc's reading of it, none left out.
    EXPECT_EQ(text.count(QStringLiteral("\\frac{a}{b}")), 6) << text.toStdString();
    // The inline accent without a mark must not stop the reading: its base v follows the
    // paragraph's own text.
    EXPECT_TRUE(text.contains(QStringLiteral("Accent v"))) << text.toStdString();
}
