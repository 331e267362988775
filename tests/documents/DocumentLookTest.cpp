/*
 * Reads DOCX, ODT and RTF sources built on the fly and checks what they look like after reading
 * and after writing. Most sources come from inline Python scripts run by /usr/bin/python3 with
 * python-docx or zipfile; a few RTFs are written directly. Each source is read through
 * RichTextReader into a QTextDocument plus page setup, and often through AttributedTextReader into
 * a DocumentModel of blocks and runs. The results are checked in the rich text, in the model, or
 * after DocumentWriter renders them to PDF, DOCX or plain text, where pdftotext, pdftoppm,
 * pdfimages, pdfinfo, unzip, python-docx or LibreOffice report what came out. Every test works in
 * its own QTemporaryDir and is skipped when Capabilities reports no pandoc; parts that also need
 * LibreOffice or a Chinese font skip without them.
 */
#include "documents/office/OfficeConverter.h"
#include "documents/readers/AttributedTextReader.h"
#include "documents/readers/RichTextReader.h"
#include "documents/writers/DocumentWriter.h"
#include "model/operations/Capabilities.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextFragment>
#include <QTextTable>

using namespace qv;
using namespace qv::test;

namespace {

// Headings set by hand, as most people set them: plain paragraphs in bigger or bolder type, a
// line of code in Courier, a red centred title, underline and a subscript.
constexpr char makeHandFormattedWord[] = R"(import sys, docx
from docx.shared import Pt, RGBColor
from docx.enum.text import WD_ALIGN_PARAGRAPH
d = docx.Document()
def para(text, size, bold=False, font=None):
    p = d.add_paragraph()
    r = p.add_run(text); r.font.size = Pt(size); r.bold = bold
    if font: r.font.name = font
    return p
para('Annual report', 20)
para('The body of the report, set at twelve points like most of it. ' * 3, 12)
para('First part', 16)
para('More body text that goes on for a while in the ordinary size. ' * 3, 12)
para('A smaller head', 13.5)
para('Body again, ordinary and plain, with words enough to make it the body. ' * 3, 12)
para('Bold small head', 12.5, bold=True)
para('print("hello")', 12, font='Courier New')
p = para('Red centred', 18); p.alignment = WD_ALIGN_PARAGRAPH.CENTER; p.runs[0].font.color.rgb = RGBColor(0xC0, 0, 0)
p = d.add_paragraph('Water is H'); r = p.add_run('2'); r.font.subscript = True
p.add_run('O and '); r = p.add_run('this'); r.underline = True; p.add_run(' is underlined.')
d.save(sys.argv[1])
)";

// Pairs the two views of one source file that most tests check: what RichTextReader produced, and
// the block model built from it by readFile.
struct Read {
    // The reader's result: the QTextDocument with the file's looks, plus the title, landscape
    // flag, margins and running heads where the file sets them.
    RichTextReader::Result rich;
    // Starts empty in the aggregate and is filled from rich's document after reading, so both
    // members always describe the same read.
    DocumentModel model;
};

// Reads file as format ("docx", "odt", "rtf") with work as the reader's scratch folder, then
// derives the block model from the document just read.
Read readFile(const QString& file, const QString& format, const QString& work)
{
    // The scratch folder may not exist yet; mkpath creates it with any missing parents and leaves
    // an existing one as it is.
    QDir().mkpath(work);
    // The model member is value-initialised here and assigned on the next line, because it can
    // only be derived once the reader has returned its document.
    Read read{RichTextReader::readAttributedFile(QUrl::fromLocalFile(file), format, QUrl::fromLocalFile(work), {}), {}};
    // Dereferences the reader's document, so the reader must return one; the file's title goes
    // with it into the model.
    read.model = AttributedTextReader::documentModelFromAttributedString(*read.rich.document, read.rich.title);
    return read;
}

// Lists the model one block per line, as kind name, level, a space and the block's plain text;
// used only as the message of a failed check, so a mismatch shows the whole model.
QString describe(const DocumentModel& model)
{
    QString text;
    for (const DocBlock& block : model.blocks)
        text += DocBlock::kindName(block.kind) + QString::number(block.level) + QLatin1Char(' ') + block.plainText() + QLatin1Char('\n');
    return text;
}

// The blocks of the model as kind and level, the code and headings of the hand-made file.
void expectHandHeadings(const DocumentModel& model)
{
    // Keeps headings with their level and code blocks with level 0, skipping paragraphs and all
    // other kinds, so the check is only about which lines became headings or code and in what
    // order.
    QList<std::pair<DocBlock::Kind, int>> found;
    for (const DocBlock& block : model.blocks) {
        if (block.kind == DocBlock::Kind::heading || block.kind == DocBlock::Kind::code)
            found.append({block.kind, block.kind == DocBlock::Kind::heading ? block.level : 0});
    }
    // The hand-made file's sizes map like this: the 20-point title to level 1, 16 points to level
    // 2, 13.5 points and bold 12.5 points both to level 3, the monospaced line to code, and the
    // 18-point red line to level 2; the 12-point body never enters the list.
    const QList<std::pair<DocBlock::Kind, int>> expected{
        {DocBlock::Kind::heading, 1}, {DocBlock::Kind::heading, 2}, {DocBlock::Kind::heading, 3},
        {DocBlock::Kind::heading, 3}, {DocBlock::Kind::code, 0},    {DocBlock::Kind::heading, 2}};
    // On a mismatch the whole model is printed, not only the filtered pairs, so every block's kind
    // and text can be seen.
    EXPECT_EQ(found, expected) << describe(model).toStdString();
}

// The character format of the text's first occurrence in the rich text.
QTextCharFormat formatAt(const QTextDocument& document, const QString& text)
{
    // QTextDocument::find with no flags matches case-insensitively and anywhere in the text, so
    // the first hit may lie inside a longer word.
    const QTextCursor found = document.find(text);
    // Text that is absent yields a default format, whose checks then fail rather than crash; its
    // fontPointSize() is 0, for example, far from an expected 20.
    if (found.isNull())
        return {};
    const QTextBlock block = found.block();
    // Offset of the match's first character within its block: fragments report document positions,
    // so both sides are made block-relative. For "this is" in "Water is H2O and this is
    // underlined." the offset is 10 + 1 + 6 = 17, the start of the underlined run.
    const int offset = found.selectionStart() - block.position();
    // Walks the block's fragments, each a run of one char format, and returns the one whose
    // half-open span [start, start + length) holds the offset; only the first character's format
    // counts, so a match spanning two runs reports the first run's format.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.position() - block.position() <= offset
            && offset < fragment.position() - block.position() + fragment.length())
            return fragment.charFormat();
    }
    return {};
}

// Alignment of the whole block that holds text's first match, found case-insensitively as in
// formatAt; an empty Alignment when the text is absent, so any flag test on it is false.
Qt::Alignment alignmentOf(const QTextDocument& document, const QString& text)
{
    const QTextCursor found = document.find(text);
    return found.isNull() ? Qt::Alignment() : found.block().blockFormat().alignment();
}

// An ODT as LibreOffice writes one, its looks in automatic styles: a red, centred 18-point
// title, underline, a superscript, a bold 16-point line, a "Quote" paragraph and a line in a
// face declared fixed, on a landscape A4 page.
constexpr char makeOpenDocument[] = R"(import sys, zipfile
ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3"')
content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content ' + ns + '>'
  '<office:font-face-decls><style:font-face style:name="Liberation Mono" svg:font-family="&apos;Liberation Mono&apos;" style:font-pitch="fixed"/></office:font-face-decls>'
  '<office:automatic-styles>'
  '<style:style style:name="P1" style:family="paragraph" style:parent-style-name="Standard"><style:paragraph-properties fo:text-align="center"/><style:text-properties fo:font-size="18pt" fo:color="#c9211e"/></style:style>'
  '<style:style style:name="P2" style:family="paragraph" style:parent-style-name="Standard"><style:text-properties style:font-name="Liberation Mono"/></style:style>'
  '<style:style style:name="T1" style:family="text"><style:text-properties style:text-underline-style="solid" style:text-underline-width="auto"/></style:style>'
  '<style:style style:name="T2" style:family="text"><style:text-properties style:text-position="super 58%"/></style:style>'
  '<style:style style:name="T3" style:family="text"><style:text-properties fo:font-size="16pt" fo:font-weight="bold"/></style:style>'
  '</office:automatic-styles><office:body><office:text>'
  '<text:p text:style-name="P1">Red centred title</text:p>'
  '<text:p text:style-name="Standard">Plain words with <text:span text:style-name="T1">underlined</text:span> ones and E=mc<text:span text:style-name="T2">2</text:span> in the body of the text, which goes on for a while.</text:p>'
  '<text:p text:style-name="Standard"><text:span text:style-name="T3">A part by hand</text:span></text:p>'
  '<text:p text:style-name="Quote">A wise remark stands here.</text:p>'
  '<text:p text:style-name="P2">let x = 1</text:p>'
  '<text:p text:style-name="Standard">More ordinary words in the body of the document, so that the body is the common size.</text:p>'
  '</office:text></office:body></office:document-content>')
styles = ('<?xml version="1.0" encoding="UTF-8"?><office:document-styles ' + ns + '><office:styles>'
  '<style:default-style style:family="paragraph"><style:text-properties fo:font-size="12pt"/></style:default-style>'
  '<style:style style:name="Standard" style:family="paragraph" style:class="text"/>'
  '<style:style style:name="Quote" style:display-name="Quote" style:family="paragraph" style:parent-style-name="Standard"/>'
  '</office:styles><office:automatic-styles><style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="29.7cm" '
  'fo:page-height="21cm" style:print-orientation="landscape" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/>'
  '</style:page-layout></office:automatic-styles><office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/>'
  '</office:master-styles></office:document-styles>')
manifest = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">'
  '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>'
  '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
  '<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/></manifest:manifest>')
z = zipfile.ZipFile(sys.argv[1], 'w')
z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.text')
z.writestr('content.xml', content, zipfile.ZIP_DEFLATED)
z.writestr('styles.xml', styles, zipfile.ZIP_DEFLATED)
z.writestr('META-INF/manifest.xml', manifest, zipfile.ZIP_DEFLATED)
z.close()
)";

// An RTF with a heading by its style, a subscript whose digit is on the next line, a paragraph
// that begins a page, a red centred line in big type, a line in a fixed face and a title.
constexpr char handRtf[] = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fmodern Courier New;}}\n"
                           "{\\colortbl;\\red200\\green0\\blue0;}\n"
                           "{\\stylesheet{\\s0 Normal;}{\\s1\\b\\fs32 heading 1;}}\n"
                           "{\\info{\\title Rich Test Title}}\n"
                           "\\pard\\s1\\b\\fs32 Chapter one\\par\n"
                           "\\pard\\plain\\fs24 Water is H{\\sub\n2}O and this is body text long enough to be the body.\\par\n"
                           "\\pard\\qc{\\cf1\\fs36 Red centred}\\par\n"
                           "\\pard\\pagebb Second page starts here.\\par\n"
                           "\\pard{\\f1 code line}\\par\n}";

// One word of a PDF page as pdftotext -bbox reports it: the text between spaces and its box in
// points, with the origin at the page's top left so y grows downwards.
struct Word {
    QString text;
    QRectF box;
};

// The words of a PDF's pages as pdftotext places them, page by page.
QList<QList<Word>> pdfWords(const QString& pdf)
{
    // pdftotext writes its XHTML to standard output ("-"), captured here whole.
    QByteArray xml;
    // A failed run gives no pages at all, so a later findWord returns nothing and the caller's
    // assertion fails.
    if (runProgram("pdftotext", {"-bbox", pdf, "-"}, &xml) != 0)
        return {};
    QList<QList<Word>> pages;
    // One pattern matches both the opening of a page element and a word element with its four
    // coordinates and text; matching them in one pass keeps words in order and lets each page tag
    // start a new list. Static, so the expression is built once and reused across calls.
    static const QRegularExpression item(QStringLiteral(
        "<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (auto it = item.globalMatch(QString::fromUtf8(xml)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The page branch of the alternation captures nothing, so it is told apart by how the
        // whole match begins.
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            pages.append(QList<Word>());
            continue;
        }
        // Words before the first page tag have no page to join and are dropped.
        if (pages.isEmpty())
            continue;
        // xMin and yMin make the top-left corner: xMin 72, yMin 60, xMax 100, yMax 72 give a 28 by
        // 12 box whose top is at 60.
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        // The word's text is taken as it stands between the tags; entity references in it are not
        // decoded.
        pages.last().append({m.captured(5), QRectF(topLeft, bottomRight)});
    }
    return pages;
}

// First word, page by page in the order pdftotext lists them, whose text equals text exactly, case
// and punctuation included; a word split across two lines is two words and is not found.
std::optional<Word> findWord(const QList<QList<Word>>& pages, const QString& text)
{
    for (const QList<Word>& page : pages) {
        for (const Word& word : page) {
            if (word.text == text)
                return word;
        }
    }
    return std::nullopt;
}

// Pixels of the first page that are clearly red.
int redPixels(const QString& pdf, const QString& work)
{
    // Because of -singlefile, pdftoppm adds .png to this stem, so the image is work/page.png,
    // overwritten by each call.
    const QString stem = QDir(work).filePath("page");
    // Renders only page 1 at 40 dots per inch, enough to count coloured pixels; an A4 page comes
    // out about 331 by 468 pixels. Failure returns -1, which fails any check that wants more than
    // 10.
    if (runProgram("pdftoppm", {"-r", "40", "-f", "1", "-l", "1", "-png", "-singlefile", pdf, stem}) != 0)
        return -1;
    const QImage image(stem + ".png");
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Clearly red means red above 150 with green and blue under 90: the DOCX's (192, 0,
            // 0), the RTF's (200, 0, 0) and the ODT's (201, 33, 30) all pass, while black text and
            // grey antialiased edges, whose three channels are equal, never do.
            red += c.red() > 150 && c.green() < 90 && c.blue() < 90;
        }
    }
    return red;
}

// On paper the red, centred, big line is red, centred and bigger than the body.
void expectLookOnPaper(QTextDocument& rich, const QString& redWord, const QString& bodyWord, const QString& work)
{
    // The PDF goes to work/look.pdf; removing an older one first means a failed write cannot leave
    // a stale file to be measured.
    const QString pdf = QDir(work).filePath("look.pdf");
    QFile::remove(pdf);
    // Lays the document out on A4 portrait, 595.28 by 841.89 points, with the writer's own margin
    // rather than the file's page setup.
    DocumentWriter::paginateToPDF(rich, QUrl::fromLocalFile(pdf), QSizeF(595.28, 841.89), DocumentWriter::margin);
    const QList<QList<Word>> pages = pdfWords(pdf);
    // Each word's first occurrence; unlike QTextDocument::find, case matters here, so "Red" must
    // begin with a capital.
    const std::optional<Word> red = findWord(pages, redWord);
    const std::optional<Word> body = findWord(pages, bodyWord);
    // Without both words the following checks would dereference empty optionals, so the test stops
    // here.
    ASSERT_TRUE(red && body);
    // Box heights follow type size: an 18-point red line against a 12-point body gives a ratio of
    // 1.5, above the 1.3 required, while a red line set at body size gives about 1.
    EXPECT_GT(red->box.height(), body->box.height() * 1.3);
    // The red line's first word must start beyond 150 points on the 595-point-wide page; centring
    // a line of roughly 100 points puts its start near 250.
    EXPECT_GT(red->box.left(), 150) << "centred, not at the margin";
    // More than 10 red pixels on page 1 at 40 dpi shows the colour reached the drawing and not
    // only the char format.
    EXPECT_GT(redPixels(pdf, work), 10);
}

// The file read as rich text and written as a DOCX beside it, in work; its path.
QString writeRichDocx(const QString& file, const QString& format, const QString& work)
{
    // Reads into a scratch folder named after the format under work, so reading an RTF and an ODT
    // into the same work keeps their scratch files apart.
    const Read read = readFile(file, format, QDir(work).filePath("work-" + format));
    // Titled after the model's title, or "x" when the file gives none.
    LoadedDocument document(read.model.title.value_or("x"), std::nullopt, true);
    // The read is const and owns its document, so a clone is handed to the LoadedDocument, which
    // takes ownership through the unique_ptr.
    document.setRichText(std::unique_ptr<QTextDocument>(read.rich.document->clone()));
    // Named after the format, such as work/rtf.docx; a later test converts these files again by
    // those names.
    const QString docx = QDir(work).filePath(format + ".docx");
    // Written through writeDocument as DOCX with default settings and options, and work as the
    // scratch location.
    DocumentWriter::writeDocument(document, DocumentOutput::docx, QUrl::fromLocalFile(docx), SettingsSnapshot{},
                                  OperationOptions{}, QUrl::fromLocalFile(work), {}, "x");
    return docx;
}

} // namespace

// Paragraphs marked only by size, weight or face become headings and code in the model, while the
// rich text keeps their colour, alignment, size and underline.
TEST(DocumentLook, HeadingsByHandFromWord)
{
    // Every test here needs pandoc, looked up through Capabilities; without it the test is
    // reported as skipped, not failed.
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    // The temporary folder and everything written into it are removed when dir goes out of scope.
    QTemporaryDir dir;
    const QString docx = dir.filePath("hand.docx");
    QByteArray output;
    // python-docx builds the source; a non-zero exit, such as from a missing docx module, fails
    // here and prints the script's output.
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", makeHandFormattedWord, docx}, &output), 0) << output.toStdString();
    const Read read = readFile(docx, "docx", dir.filePath("work"));
    expectHandHeadings(read.model);
    const QTextDocument& rich = *read.rich.document;
    // The exact colour RGBColor(0xC0, 0, 0) from the script, compared with no tolerance.
    EXPECT_EQ(formatAt(rich, "Red centred").foreground().color(), QColor(0xC0, 0, 0));
    EXPECT_TRUE(alignmentOf(rich, "Red centred") & Qt::AlignHCenter);
    // Read from the first character's own run format: 20 points as the script sets them, within
    // 0.01.
    EXPECT_NEAR(formatAt(rich, "Annual report").fontPointSize(), 20, 0.01);
    // "this is" starts at the underlined run "this"; the " is" after it is not underlined, but
    // formatAt looks only at the first character.
    EXPECT_TRUE(formatAt(rich, "this is").fontUnderline());
}

// The same hand-formatted DOCX drawn on paper: its 18-point red centred line must stay red,
// centred and larger than the body.
TEST(DocumentLook, WordLookOnPaper)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString docx = dir.filePath("hand.docx");
    QByteArray output;
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", makeHandFormattedWord, docx}, &output), 0) << output.toStdString();
    Read read = readFile(docx, "docx", dir.filePath("work"));
    // "Red" is the first word of that line, and "body" first appears in the 12-point opening
    // paragraph.
    expectLookOnPaper(*read.rich.document, "Red", "body", dir.path());
}

// An ODT whose looks live in automatic styles comes through as blocks of the right kinds, keeps
// underline apart from italics, draws its red title and carries its landscape page.
TEST(DocumentLook, OpenDocumentLook)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString odt = dir.filePath("hand.odt");
    QByteArray output;
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", makeOpenDocument, odt}, &output), 0) << output.toStdString();
    Read read = readFile(odt, "odt", dir.filePath("work"));
    QList<std::pair<DocBlock::Kind, int>> kinds;
    for (const DocBlock& block : read.model.blocks)
        kinds.append({block.kind, block.kind == DocBlock::Kind::heading ? block.level : 0});
    // The 18-point red title and the bold 16-point line both become level-2 headings, the Quote
    // style a quote, the paragraph in a face declared fixed-pitch a code block, and the rest plain
    // paragraphs.
    const QList<std::pair<DocBlock::Kind, int>> expected{
        {DocBlock::Kind::heading, 2}, {DocBlock::Kind::paragraph, 0}, {DocBlock::Kind::heading, 2},
        {DocBlock::Kind::quote, 0},   {DocBlock::Kind::code, 0},      {DocBlock::Kind::paragraph, 0}};
    EXPECT_EQ(kinds, expected) << describe(read.model).toStdString();
    // Underline is underline, not emphasis.
    const QTextCharFormat underlined = formatAt(*read.rich.document, "underlined");
    EXPECT_TRUE(underlined.fontUnderline());
    EXPECT_FALSE(underlined.fontItalic());
    // Block 1 is the body paragraph with the underlined word and the superscript; value() gives an
    // empty block if the model is shorter, leaving the loop nothing to check.
    for (const DocRun& run : read.model.blocks.value(1).runs)
        EXPECT_FALSE(run.italic) << run.text.toStdString();
    expectLookOnPaper(*read.rich.document, "Red", "body", dir.path());
    // Its page is A4 on its side with 2 cm margins.
    EXPECT_TRUE(read.rich.landscape);
    // margins is optional and set only when the file gives them, so it must be present before it
    // is dereferenced.
    ASSERT_TRUE(read.rich.margins.has_value());
    // 2 cm is 2 / 2.54 × 72 ≈ 56.69 points, taken from fo:margin-top of the page layout in
    // styles.xml.
    EXPECT_NEAR(read.rich.margins->top(), 56.69, 0.05);
}

// A Word section turned to landscape is read as landscape, with its margins.
TEST(DocumentLook, WordLandscapeSection)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString docx = dir.filePath("wide.docx");
    QByteArray output;
    // Swaps the section's width and height as well as setting its orientation, so the page really
    // is wider than tall; only the left margin differs from the default.
    constexpr char make[] = R"(import sys, docx
from docx.enum.section import WD_ORIENT
from docx.shared import Cm
d = docx.Document()
s = d.sections[0]
s.orientation = WD_ORIENT.LANDSCAPE
s.page_width, s.page_height = s.page_height, s.page_width
s.left_margin = Cm(1.5)
d.add_paragraph('Across the page.')
d.save(sys.argv[1])
)";
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", make, docx}, &output), 0) << output.toStdString();
    const Read read = readFile(docx, "docx", dir.filePath("work"));
    EXPECT_TRUE(read.rich.landscape);
    ASSERT_TRUE(read.rich.margins.has_value());
    // 1.5 cm is 1.5 / 2.54 × 72 ≈ 42.52 points; the tolerance of 0.2 allows for DOCX storing
    // margins in twentieths of a point, where 850 twips give 42.5.
    EXPECT_NEAR(read.rich.margins->left(), 42.5, 0.2);
}

// An RTF whose heading comes from a stylesheet entry, whose title sits in the info group and whose
// page break is a paragraph property, read into blocks and drawn on paper.
TEST(DocumentLook, RichTextFormatHeadingsBreaksAndTitle)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString rtf = writeFile(dir.filePath("hand.rtf"), handRtf);
    Read read = readFile(rtf, "rtf", dir.filePath("work"));
    // The title comes from the \title inside \info, not from the first heading.
    EXPECT_EQ(read.rich.title.value_or(""), "Rich Test Title");
    QList<std::pair<DocBlock::Kind, int>> kinds;
    for (const DocBlock& block : read.model.blocks)
        kinds.append({block.kind, block.kind == DocBlock::Kind::heading ? block.level : 0});
    // \s1 makes "Chapter one" a level-1 heading; the red line at \fs36, 18 points against the
    // body's \fs24 of 12, becomes a level-2 heading; \pagebb yields a page-break block before its
    // paragraph; the \f1 line, whose font is declared \fmodern, becomes code.
    const QList<std::pair<DocBlock::Kind, int>> expected{
        {DocBlock::Kind::heading, 1},   {DocBlock::Kind::paragraph, 0}, {DocBlock::Kind::heading, 2},
        {DocBlock::Kind::pageBreak, 0}, {DocBlock::Kind::paragraph, 0}, {DocBlock::Kind::code, 0}};
    EXPECT_EQ(kinds, expected) << describe(read.model).toStdString();
    // The subscript group has a line break after \sub; that break only ends the control word and
    // adds no text, so the digit joins H and O with no space between.
    EXPECT_TRUE(read.model.blocks.value(1).plainText().startsWith("Water is H2O and")) << describe(read.model).toStdString();
    expectLookOnPaper(*read.rich.document, "Red", "body", dir.path());
}

// Underline and raised or lowered text of an RTF and of an ODT reach a DOCX, read back by
// python-docx.
TEST(DocumentLook, UnderlineAndScriptsReachWord)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString odt = dir.filePath("hand.odt");
    QByteArray output;
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", makeOpenDocument, odt}, &output), 0) << output.toStdString();
    // A one-line RTF with a subscript, a superscript and an underline, each in its own group so
    // the effect ends with the group.
    const QString rtf = writeFile(dir.filePath("scripts.rtf"),
                                  "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}\\f0 Water is H{\\sub 2}O, "
                                  "E=mc{\\super 2} and {\\ul marked} words.\\par}");
    // Prints one line per run that python-docx sees as underlined, superscript or subscript, in
    // document order; a run with two of these prints two lines.
    constexpr char readBack[] = R"(import sys, docx
for p in docx.Document(sys.argv[1]).paragraphs:
    for r in p.runs:
        if r.underline: print('underline:' + r.text)
        if r.font.superscript: print('super:' + r.text)
        if r.font.subscript: print('sub:' + r.text)
)";
    // Each source with its expected lines is converted and read back in turn; both sources write
    // into the same dir under different names.
    for (const auto& [file, format, expected] :
         {std::tuple{rtf, QString("rtf"), QStringList{"sub:2", "super:2", "underline:marked"}},
          std::tuple{odt, QString("odt"), QStringList{"underline:underlined", "super:2"}}}) {
        const QString docx = writeRichDocx(file, format, dir.path());
        ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", readBack, docx}, &output), 0) << output.toStdString();
        // Empty lines are dropped, so the last newline adds nothing.
        const QStringList lines = QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts);
        // Compared as a whole list: each effect must be one run holding exactly that text, in that
        // order, and no other run may be underlined, raised or lowered. The ODT's raised 2 comes
        // from style:text-position "super 58%".
        EXPECT_EQ(lines, expected) << format.toStdString();
    }
}

// The colour and alignment of an RTF's and an ODT's red centred line reach a DOCX, read back
// by python-docx.
TEST(DocumentLook, ColourAndAlignmentReachWord)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString odt = dir.filePath("hand.odt");
    QByteArray output;
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", makeOpenDocument, odt}, &output), 0) << output.toStdString();
    const QString rtf = writeFile(dir.filePath("hand.rtf"), handRtf);
    // Prints one line per non-empty paragraph: its text, its alignment as python-docx names it,
    // the set run colours as sorted hex joined by commas, and the paragraph style's name, all
    // separated by bars.
    constexpr char readBack[] = R"(import sys, docx
for p in docx.Document(sys.argv[1]).paragraphs:
    if not p.text.strip(): continue
    colours = sorted({str(r.font.color.rgb) for r in p.runs if r.font.color and r.font.color.type is not None})
    print('%s|%s|%s|%s' % (p.text, p.alignment, ','.join(colours), p.style.name))
)";
    // The expected start of the red line's report: centred, one colour and the bar before the
    // style. The RTF's colour table entry 200, 0, 0 prints as C80000, and the ODT's fo:color as
    // C9211E.
    for (const auto& [file, format, red] : {std::tuple{rtf, QString("rtf"), QString("Red centred|CENTER (1)|C80000|")},
                                            std::tuple{odt, QString("odt"), QString("Red centred title|CENTER (1)|C9211E|")}}) {
        const QString docx = writeRichDocx(file, format, dir.path());
        ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", readBack, docx}, &output), 0) << output.toStdString();
        const QStringList lines = QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts);
        // Only the prefix is matched, so any paragraph style passes for the red line.
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(red); });
        EXPECT_NE(line, lines.end()) << format.toStdString() << "\n" << output.toStdString();
        // The body stays black and aligned as the page says.
        for (const QString& l : lines) {
            // Only lines whose text contains "body" are looked at; neither source's red may appear
            // anywhere on them.
            if (l.contains("body")) {
                EXPECT_FALSE(l.contains("C80000") || l.contains("C9211E")) << l.toStdString();
            }
        }
        QByteArray xml;
        // unzip -p prints one member of the archive to standard output, so the raw XML can be
        // searched directly.
        ASSERT_EQ(runProgram("/usr/bin/unzip", {"-p", docx, "word/document.xml"}, &xml), 0);
        // Searched byte for byte, so the element must be written in exactly this self-closing
        // form.
        EXPECT_TRUE(xml.contains("<w:jc w:val=\"center\"/>")) << format.toStdString();
        // Only the start of a colour element is required here; which colour it names is checked
        // through python-docx above.
        EXPECT_TRUE(xml.contains("<w:color w:val=\"")) << format.toStdString();
    }
    // The RTF's heading keeps its outline level.
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", readBack, dir.filePath("rtf.docx")}, &output), 0);
    // rtf.docx is the file writeRichDocx wrote for the RTF in the loop; "Chapter one" must be a
    // paragraph's text and some paragraph's report must end in the style "Heading 1" and the
    // script's newline.
    EXPECT_TRUE(output.contains("Chapter one|")) << output.toStdString();
    EXPECT_TRUE(output.contains("|Heading 1\n")) << output.toStdString();

    // Word's other reader takes them whole.
    if (!Capabilities::shared().libreOfficeURL())
        GTEST_SKIP() << "LibreOffice is not installed";
    // Converts each DOCX written above to PDF with a headless LibreOffice whose profile lives
    // inside dir rather than in the user's home.
    for (const QString format : {"rtf", "odt"}) {
        ASSERT_EQ(runProgram("soffice", {"-env:UserInstallation=file://" + dir.filePath("lo"), "--headless", "--convert-to",
                                         "pdf", "--outdir", dir.filePath("lo-out"), dir.filePath(format + ".docx")},
                             &output),
                  0)
            << output.toStdString();
        // The PDF keeps the DOCX's base name, such as lo-out/rtf.pdf; finding the red line's text
        // there shows LibreOffice opened the file and kept that paragraph.
        ASSERT_EQ(runProgram("pdftotext", {dir.filePath("lo-out/" + format + ".pdf"), "-"}, &output), 0);
        EXPECT_TRUE(output.contains("Red centred")) << format.toStdString();
    }
}

// Plain text keeps a list's markers: a dash for bullets, the number for numbered items.
TEST(DocumentLook, PlainTextKeepsListMarkers)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString docx = dir.filePath("lists.docx");
    QByteArray output;
    // Two plain paragraphs, each followed by two items in python-docx's built-in List Bullet or
    // List Number style.
    ASSERT_EQ(runProgram("/usr/bin/python3",
                         {"-c", "import sys, docx\nd = docx.Document()\nd.add_paragraph('Shopping')\n"
                                "d.add_paragraph('Milk', style='List Bullet')\nd.add_paragraph('Bread', style='List Bullet')\n"
                                "d.add_paragraph('Steps')\nd.add_paragraph('Open', style='List Number')\n"
                                "d.add_paragraph('Close', style='List Number')\nd.save(sys.argv[1])\n",
                          docx},
                         &output),
              0)
        << output.toStdString();
    const Read read = readFile(docx, "docx", dir.filePath("work"));
    // A LoadedDocument holding a clone of the rich text, then written out as plain text through
    // writeDocument.
    LoadedDocument document("lists", std::nullopt, true);
    document.setRichText(std::unique_ptr<QTextDocument>(read.rich.document->clone()));
    const QString txt = dir.filePath("lists.txt");
    DocumentWriter::writeDocument(document, DocumentOutput::txt, QUrl::fromLocalFile(txt), SettingsSnapshot{},
                                  OperationOptions{}, QUrl::fromLocalFile(dir.path()), {}, "x");
    // qv::test::readFile is qualified to name the one-argument file reader rather than the local
    // readFile. Bullets must come out as "- " and numbered items as "1. " and "2. ", with the
    // plain paragraphs unmarked; trimmed() drops blank lines at either end.
    EXPECT_EQ(QString::fromUtf8(qv::test::readFile(txt)).trimmed(), "Shopping\n- Milk\n- Bread\nSteps\n1. Open\n2. Close");
}

// A landscape RTF holding a twelve-column table is laid out on landscape pages, and the table's
// type shrinks so that no word is broken.
TEST(DocumentLook, LandscapeSourceAndWideTable)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    // Twelve long Cyrillic names, one per column; each must reach the PDF as one whole word.
    const QStringList towns{"Кіровоградська", "Дніпропетровська", "Житомирська", "Хмельницька",
                            "Тернопільська", "Чернівецька",     "Закарпатська", "Миколаївська",
                            "Запорізька",    "Полтавська",      "Вінницька",    "Харківська"};
    // Paper of 16840 by 11907 twips, 842 by about 595.35 points and so wider than tall, 1134-twip
    // margins on every side, and \lndscpsxn marking the section landscape.
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\paperw16840\\paperh11907\\margl1134\\margr1134"
                     "\\margt1134\\margb1134\\lndscpsxn\n";
    // Two identical rows, each opened by \trowd with its cell definitions before the cells' text.
    for (int row = 0; row < 2; ++row) {
        rtf += "\\trowd";
        for (int c = 1; c <= towns.size(); ++c)
            rtf += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" + QByteArray::number(c * 1200);
        rtf += "\n";
        for (const QString& town : towns) {
            rtf += "\\pard\\intbl ";
            for (const QChar c : town)
                rtf += "\\u" + QByteArray::number(int(c.unicode())) + "?";
            rtf += "\\cell\n";
        }
        rtf += "\\row\n";
    }
    rtf += "\\pard After the table.\\par}";
    const QString file = writeFile(dir.filePath("wide.rtf"), rtf);
    const QString work = dir.filePath("work");
    QDir().mkpath(work);
    // Read directly rather than through readFile, since the document is moved into a
    // LoadedDocument below and no model is needed.
    RichTextReader::Result rich = RichTextReader::readAttributedFile(QUrl::fromLocalFile(file), "rtf", QUrl::fromLocalFile(work), {});
    EXPECT_TRUE(rich.landscape);
    ASSERT_TRUE(rich.margins.has_value());
    // 1134 twips / 20 = 56.7 points.
    EXPECT_NEAR(rich.margins->left(), 56.7, 0.1);

    LoadedDocument document("wide", std::nullopt, true);
    // Only the document is moved out of rich; its landscape and margins members stay usable on the
    // next line.
    document.setRichText(std::move(rich.document));
    // The orientation and margins read from the RTF go with the document to the PDF writer.
    document.setPageSetup({rich.landscape, rich.margins});
    const QString pdf = dir.filePath("wide.pdf");
    DocumentWriter::writeDocument(document, DocumentOutput::pdf, QUrl::fromLocalFile(pdf), SettingsSnapshot{},
                                  OperationOptions{}, QUrl::fromLocalFile(work), {}, "x");
    QByteArray info;
    ASSERT_EQ(runProgram("pdfinfo", {pdf}, &info), 0);
    // pdfinfo prints the size in points, width first; the two-decimal and the rounded landscape A4
    // forms are both accepted.
    EXPECT_TRUE(info.contains("841.89 x 595.28") || info.contains("842 x 595")) << info.toStdString();
    const QList<QList<Word>> pages = pdfWords(pdf);
    // pdftotext splits words at spaces and line ends, so a name hyphenated or wrapped mid-word
    // shows up as two words and is not found.
    for (const QString& town : towns)
        EXPECT_TRUE(findWord(pages, town).has_value()) << town.toStdString() << " is broken";
}

// Photos reach the PDF as the JPEG bytes they came in, once however often they are shown.
TEST(DocumentLook, PhotosKeepTheirOwnBytes)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    // An 800 by 600 pattern of varied colours, so the JPEG is a photo-like file rather than a flat
    // image.
    QImage photo(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 3 + (x ^ y)) % 256, (x * y / 97) % 256));
    }
    const QString jpeg = dir.filePath("photo.jpg");
    // Quality 80; these saved bytes are what the PDF must embed unchanged.
    ASSERT_TRUE(photo.save(jpeg, "JPEG", 80));
    const QString docx = dir.filePath("photos.docx");
    QByteArray output;
    // Three captions, each followed by the same JPEG at 4 inches wide.
    ASSERT_EQ(runProgram("/usr/bin/python3",
                         {"-c", "import sys, docx\nfrom docx.shared import Inches\nd = docx.Document()\n"
                                "for i in range(3):\n    d.add_paragraph('Photo %d' % i)\n"
                                "    d.add_picture(sys.argv[2], width=Inches(4))\nd.save(sys.argv[1])\n",
                          docx, jpeg},
                         &output),
              0)
        << output.toStdString();
    Read read = readFile(docx, "docx", dir.filePath("work"));
    const QString pdf = dir.filePath("photos.pdf");
    // Laid out on A4 with the writer's margin through paginateToPDF, not through writeDocument.
    DocumentWriter::paginateToPDF(*read.rich.document, QUrl::fromLocalFile(pdf), QSizeF(595.28, 841.89), DocumentWriter::margin);
    // pdfimages -list prints one row per image shown, including its encoding column; " jpeg " with
    // its spaces matches that column.
    ASSERT_EQ(runProgram("pdfimages", {"-list", pdf}, &output), 0);
    EXPECT_EQ(output.count(" jpeg "), 3) << output.toStdString();
    const QString out = dir.filePath("out");
    QDir().mkpath(out);
    // -j saves JPEG-coded images as their stored streams; only page 1 is taken, and its first
    // image becomes img-000.jpg.
    ASSERT_EQ(runProgram("pdfimages", {"-j", "-f", "1", "-l", "1", pdf, out + "/img"}, &output), 0);
    const QByteArray original = qv::test::readFile(jpeg);
    // Byte for byte equal to the source file: the photo was neither decoded nor coded again.
    EXPECT_EQ(qv::test::readFile(out + "/img-000.jpg"), original);
    // Three embedded copies would add the photo's size twice over; the whole file must stay within
    // one copy plus 60000 bytes for text and structure.
    EXPECT_LT(QFileInfo(pdf).size(), original.size() + 60000) << "one copy of the photo";
}

// Drawn pictures reach the PDF with their own pixels, one object however often they are shown,
// and the text around them stays as it was.
TEST(DocumentLook, DrawnPicturesKeepTheirPixelsOnce)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    // A white 640 by 480 diagram with twelve bars of rising height and hue, outlined in dark blue,
    // and a diagonal line across it.
    QImage diagram(640, 480, QImage::Format_RGB32);
    diagram.fill(Qt::white);
    {
        // The painter lives in its own scope so it has finished with the image before the image is
        // saved.
        QPainter painter(&diagram);
        painter.setPen(QPen(Qt::darkBlue, 3));
        for (int i = 0; i < 12; ++i) {
            painter.setBrush(QColor::fromHsv(i * 30, 200, 230));
            // Bar i is 40 wide, starts at x = 20 + 50i and rises i × 35 from y = 460; bar 0 has
            // zero height, bar 11 rises 385.
            painter.drawRect(20 + i * 50, 460 - i * 35, 40, i * 35);
        }
        painter.drawLine(0, 0, 639, 479);
    }
    // A colour PNG as it came, and a palette one whose rows the PDF cannot take as they are.
    const QString rgbPng = dir.filePath("diagram.png");
    ASSERT_TRUE(diagram.save(rgbPng, "PNG"));
    // Mirrored left to right so its pixels differ from the colour diagram, then reduced to an
    // 8-bit palette with threshold dithering.
    const QImage palette = diagram.mirrored(true, false).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    const QString palettePng = dir.filePath("palette.png");
    ASSERT_TRUE(palette.save(palettePng, "PNG"));
    const QString docx = dir.filePath("diagrams.docx");
    QByteArray output;
    // Three captions each with the colour PNG, then a last caption with the palette PNG.
    ASSERT_EQ(runProgram("/usr/bin/python3",
                         {"-c", "import sys, docx\nfrom docx.shared import Inches\nd = docx.Document()\n"
                                "for i in range(3):\n    d.add_paragraph('Figure number %d' % i)\n"
                                "    d.add_picture(sys.argv[2], width=Inches(4))\n"
                                "d.add_paragraph('Figure mirrored')\nd.add_picture(sys.argv[3], width=Inches(4))\n"
                                "d.save(sys.argv[1])\n",
                          docx, rgbPng, palettePng},
                         &output),
              0)
        << output.toStdString();
    Read read = readFile(docx, "docx", dir.filePath("work"));
    const QString pdf = dir.filePath("diagrams.pdf");
    DocumentWriter::paginateToPDF(*read.rich.document, QUrl::fromLocalFile(pdf), QSizeF(595.28, 841.89), DocumentWriter::margin);

    ASSERT_EQ(runProgram("pdfimages", {"-list", pdf}, &output), 0);
    // Drops pdfimages' two header lines, the column names and the dashes.
    const QList<QByteArray> rows = output.split('\n').mid(2);
    QSet<QByteArray> objects;
    int shown = 0;
    for (const QByteArray& row : rows) {
        // After simplified(), fields split on single spaces: index 8 is the encoding and index 10
        // the object number; rows with fewer than 12 fields, such as the trailing empty line, are
        // skipped.
        const QList<QByteArray> fields = row.simplified().split(' ');
        if (fields.size() < 12)
            continue;
        ++shown;
        // "image" is how pdfimages names pixel data that is not JPEG-coded, so neither PNG was
        // turned into a lossy JPEG.
        EXPECT_EQ(fields[8], "image") << "lossless: " << row.toStdString();
        objects.insert(fields[10]);
    }
    // Four showings from two objects: the three showings of the colour PNG share one object and
    // the mirrored palette picture has its own.
    EXPECT_EQ(shown, 4) << output.toStdString();
    EXPECT_EQ(objects.size(), 2) << output.toStdString();

    const QString out = dir.filePath("out");
    QDir().mkpath(out);
    ASSERT_EQ(runProgram("pdfimages", {"-png", pdf, out + "/img"}, &output), 0);
    // Both images are converted to 24-bit RGB first, so a palette PNG and an RGB extraction
    // compare pixel by pixel.
    const auto samePixels = [](const QString& a, const QString& b) {
        return QImage(a).convertToFormat(QImage::Format_RGB888) == QImage(b).convertToFormat(QImage::Format_RGB888);
    };
    // pdfimages numbers files in the order it meets images, so the first three are the colour
    // diagram's showings and the fourth the palette one.
    for (const char* name : {"/img-000.png", "/img-001.png", "/img-002.png"})
        EXPECT_TRUE(samePixels(out + name, rgbPng)) << name;
    EXPECT_TRUE(samePixels(out + "/img-003.png", palettePng));

    ASSERT_EQ(runProgram("pdftotext", {pdf, "-"}, &output), 0);
    const QString text = QString::fromUtf8(output).simplified();
    // The captions must appear in source order, so no text moved around the pictures.
    EXPECT_TRUE(text.contains(QRegularExpression("Figure number 0.*Figure number 1.*Figure number 2.*Figure mirrored")))
        << text.toStdString();
    // The rewritten file keeps the page's exact size.
    ASSERT_EQ(runProgram("pdfinfo", {pdf}, &output), 0);
    // Printed with two decimals, exactly A4 in points.
    EXPECT_TRUE(output.contains("595.28 x 841.89")) << output.toStdString();
}

// A Word footer with page fields prints on every page with its numbers; a header likewise.
TEST(DocumentLook, HeadersAndFootersWithPageNumbers)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString docx = dir.filePath("numbered.docx");
    QByteArray output;
    // The footer holds "Page ", a simple PAGE field, " of " and a NUMPAGES field built from begin,
    // instruction, separate and end runs; both fields store 9 as their last result. A paragraph
    // holding a page break splits the body over two pages.
    constexpr char make[] = R"(import sys, docx
from docx.enum.text import WD_BREAK
from docx.oxml import parse_xml
d = docx.Document()
s = d.sections[0]
s.header.paragraphs[0].text = 'Quarterly report'
f = s.footer.paragraphs[0]
f.add_run('Page ')
w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
f._p.append(parse_xml('<w:fldSimple %s w:instr=" PAGE "><w:r><w:t>9</w:t></w:r></w:fldSimple>' % w))
f.add_run(' of ')
f._p.append(parse_xml('<w:r %s><w:fldChar w:fldCharType="begin"/></w:r>' % w))
f._p.append(parse_xml('<w:r %s><w:instrText> NUMPAGES </w:instrText></w:r>' % w))
f._p.append(parse_xml('<w:r %s><w:fldChar w:fldCharType="separate"/></w:r>' % w))
f._p.append(parse_xml('<w:r %s><w:t>9</w:t></w:r>' % w))
f._p.append(parse_xml('<w:r %s><w:fldChar w:fldCharType="end"/></w:r>' % w))
d.add_paragraph('First page text.')
d.add_paragraph().add_run().add_break(WD_BREAK.PAGE)
d.add_paragraph('Second page text.')
d.save(sys.argv[1])
)";
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", make, docx}, &output), 0) << output.toStdString();
    const QString work = dir.filePath("work");
    QDir().mkpath(work);
    // Read directly so its header and footer, as well as orientation and margins, can be passed to
    // the page setup.
    RichTextReader::Result rich = RichTextReader::readAttributedFile(QUrl::fromLocalFile(docx), "docx", QUrl::fromLocalFile(work), {});
    LoadedDocument document("numbered", std::nullopt, true);
    document.setRichText(std::move(rich.document));
    // Orientation, margins, header and footer, in that order.
    document.setPageSetup({rich.landscape, rich.margins, rich.header, rich.footer});
    const QString pdf = dir.filePath("numbered.pdf");
    DocumentWriter::writeDocument(document, DocumentOutput::pdf, QUrl::fromLocalFile(pdf), SettingsSnapshot{},
                                  OperationOptions{}, QUrl::fromLocalFile(work), {}, "x");
    // Each page is extracted alone with -f and -l so its own running heads can be checked.
    for (int page = 1; page <= 2; ++page) {
        ASSERT_EQ(runProgram("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), pdf, "-"}, &output), 0);
        // Page 2 must read "Page 2 of 2": PAGE follows the page and NUMPAGES the page count.
        EXPECT_TRUE(output.contains(QStringLiteral("Page %1 of 2").arg(page).toUtf8())) << output.toStdString();
        EXPECT_TRUE(output.contains("Quarterly report")) << output.toStdString();
        // No digit 9 may appear anywhere on the page, so neither field's stored result can slip
        // into the text.
        EXPECT_FALSE(output.contains("9")) << "the field's stored result is not shown";
    }
}

// A SAVEDATE field shows the date the file's properties say it was saved, not a stale result.
TEST(DocumentLook, SaveDateFieldsShowTheSavedDate)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString docx = dir.filePath("dated.docx");
    QByteArray output;
    // Sets the core modified property and a SAVEDATE field whose picture asks for the month's
    // name, the unpadded day and a four-digit year, with a different date stored as its last
    // result.
    constexpr char make[] = R"(import sys, docx, datetime
from docx.oxml import parse_xml
d = docx.Document()
d.core_properties.modified = datetime.datetime(2023, 11, 24, 13, 12)
p = d.add_paragraph('Last update: ')
w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
for run in ['<w:fldChar w:fldCharType="begin"/>', '<w:instrText xml:space="preserve"> SAVEDATE  \\@ "MMMM d, yyyy"  \\* MERGEFORMAT </w:instrText>',
            '<w:fldChar w:fldCharType="separate"/>', '<w:t>May 1, 2017</w:t>', '<w:fldChar w:fldCharType="end"/>']:
    p._p.append(parse_xml('<w:r %s>%s</w:r>' % (w, run)))
d.save(sys.argv[1])
)";
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", make, docx}, &output), 0) << output.toStdString();
    const Read read = readFile(docx, "docx", dir.filePath("work"));
    // The first block must show the modified property's date in the picture's form; value(0) gives
    // an empty block if there is none.
    EXPECT_EQ(read.model.blocks.value(0).plainText(), "Last update: November 24, 2023") << describe(read.model).toStdString();
}

// A numbered list that starts at 7 on its own shows 7 and 8, and stays a list in the model.
TEST(DocumentLook, NumberedListStartingPastOne)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    // A Markdown list that starts at 7, between two paragraphs; pandoc turns it into the DOCX.
    const QString markdown = writeFile(dir.filePath("list.md"), "Before the list.\n\n7. Seven\n8. Eight\n\nAfter it.\n");
    const QString docx = dir.filePath("list.docx");
    // Output is not captured; only the exit status is checked.
    ASSERT_EQ(runProgram("pandoc", {markdown, "-o", docx}), 0);
    const Read read = readFile(docx, "docx", dir.filePath("work"));
    // The rich text must show the markers as text, counting from 7 rather than 1.
    EXPECT_FALSE(read.rich.document->find("7. Seven").isNull()) << read.rich.document->toPlainText().toStdString();
    EXPECT_FALSE(read.rich.document->find("8. Eight").isNull());
    // Each item must be in the model as a whole list-item block built from these arguments and its
    // text.
    EXPECT_TRUE(read.model.blocks.contains(DocBlock::listItem(true, 1, {DocRun("Seven")}))) << describe(read.model).toStdString();
    EXPECT_TRUE(read.model.blocks.contains(DocBlock::listItem(true, 1, {DocRun("Eight")})));
    const QString text = AttributedTextReader::plainText(*read.rich.document);
    // Newlines on both sides mean each item is a line of its own with its marker at the start.
    EXPECT_TRUE(text.contains("\n7. Seven\n8. Eight\n")) << text.toStdString();
}

// A Word table cell's shading is the cell's background in the rich text, and so on paper.
TEST(DocumentLook, ShadedWordCells)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString docx = dir.filePath("shaded.docx");
    QByteArray output;
    // One row of two cells; only the first gets a w:shd element with fill 99CCFF.
    constexpr char make[] = R"(import sys, docx
from docx.oxml import parse_xml
d = docx.Document()
t = d.add_table(rows=1, cols=2)
t.cell(0, 0).text = 'Shaded'; t.cell(0, 1).text = 'Plain'
w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
t.cell(0, 0)._tc.get_or_add_tcPr().append(parse_xml('<w:shd %s w:val="clear" w:color="auto" w:fill="99CCFF"/>' % w))
d.save(sys.argv[1])
)";
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", make, docx}, &output), 0) << output.toStdString();
    const Read read = readFile(docx, "docx", dir.filePath("work"));
    // The background of the table cell holding text's first match, or an invalid QColor when the
    // text is missing or not in a table.
    const auto background = [&](const QString& text) {
        const QTextCursor found = read.rich.document->find(text);
        QTextTable* table = found.isNull() ? nullptr : found.currentTable();
        // cellAt takes a document position; the start of the match's block lies inside the cell.
        return table ? table->cellAt(found.block().position()).format().background().color() : QColor();
    };
    EXPECT_EQ(background("Shaded"), QColor(0x99, 0xCC, 0xFF));
    // The plain cell must not carry the shade, whatever background it has.
    EXPECT_NE(background("Plain"), QColor(0x99, 0xCC, 0xFF));
}

// LibreOffice writes a control word and the text after it on separate lines; the RTF it makes
// of a subscript reads back as H2O, not "H 2 O".
TEST(DocumentLook, LibreOfficeRtfKeepsSubscriptsTight)
{
    if (!Capabilities::shared().pandocURL() || !Capabilities::shared().libreOfficeURL())
        GTEST_SKIP() << "pandoc or LibreOffice is not installed";
    QTemporaryDir dir;
    const QString docx = dir.filePath("water.docx");
    QByteArray output;
    ASSERT_EQ(runProgram("/usr/bin/python3",
                         {"-c", "import sys, docx\nd = docx.Document()\np = d.add_paragraph('Water is H')\n"
                                "p.add_run('2').font.subscript = True\np.add_run('O and E=mc')\n"
                                "p.add_run('2').font.superscript = True\nd.save(sys.argv[1])\n",
                          docx},
                         &output),
              0)
        << output.toStdString();
    const QString rtf = dir.filePath("water.rtf");
    // LibreOffice writes the RTF, putting a control word and the text after it on separate lines,
    // which the reader must join without spaces.
    OfficeConverter::convertWithLibreOffice(QUrl::fromLocalFile(docx), QUrl::fromLocalFile(rtf), "rtf", {});
    const Read read = readFile(rtf, "rtf", dir.filePath("work"));
    ASSERT_FALSE(read.model.blocks.isEmpty());
    // Both the subscript 2 and the superscript 2 sit tight against their neighbours.
    EXPECT_EQ(read.model.blocks[0].plainText(), "Water is H2O and E=mc2") << describe(read.model).toStdString();
    bool lowered = false;
    // At least one run must be the digit 2 with a negative script value, that is, lowered.
    for (const DocRun& run : read.model.blocks[0].runs)
        lowered |= run.script < 0 && run.text == "2";
    EXPECT_TRUE(lowered);
}

namespace {

// A PDF of a word-processing file through the whole road: the file's page setup, margins and
// running heads.
QString richToPdf(const QString& file, const QString& work)
{
    // work holds both the reader's scratch files and the PDF.
    QDir().mkpath(work);
    // The format is the file's suffix, such as docx for margins.docx.
    RichTextReader::Result rich = RichTextReader::readAttributedFile(QUrl::fromLocalFile(file), QFileInfo(file).suffix(),
                                                                     QUrl::fromLocalFile(work), {});
    // Titled with the file's name without its last suffix.
    LoadedDocument document(QFileInfo(file).completeBaseName(), std::nullopt, true);
    document.setRichText(std::move(rich.document));
    // Everything the reader found about the page goes with the document: orientation, margins,
    // header and footer.
    document.setPageSetup({rich.landscape, rich.margins, rich.header, rich.footer});
    // Named after the source, such as work/margins.pdf for margins.docx.
    const QString pdf = QDir(work).filePath(QFileInfo(file).completeBaseName() + ".pdf");
    DocumentWriter::writeDocument(document, DocumentOutput::pdf, QUrl::fromLocalFile(pdf), SettingsSnapshot{},
                                  OperationOptions{}, QUrl::fromLocalFile(work), {}, "x");
    return pdf;
}

// Soft noise in colour, in 8-pixel squares: alike to another at a glance (both grey from afar),
// different up close, and coded anew by Qt with little loss.
QString writeNoisePhoto(const QString& path, quint32 seed)
{
    // 640 by 480 makes 80 by 60 squares of 8 by 8 pixels.
    QImage photo(640, 480, QImage::Format_RGB32);
    quint32 state = seed;
    // A linear congruential step on 32-bit state that wraps on overflow; the upper bits modulo 81,
    // plus 88, give a channel from 88 to 168, so every square is a muted colour near grey.
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return 88 + int((state >> 16) % 81);
    };
    // One new colour per square, its red, green and blue drawn in that order; the same seed always
    // gives the same picture, and seeds 1 and 2 give different ones.
    for (int y = 0; y < photo.height(); y += 8) {
        for (int x = 0; x < photo.width(); x += 8) {
            const QColor square(next(), next(), next());
            for (int j = 0; j < 8; ++j) {
                for (int i = 0; i < 8; ++i)
                    photo.setPixelColor(x + i, y + j, square);
            }
        }
    }
    // Saved at quality 90; an empty string tells the caller the save failed.
    return photo.save(path, "JPEG", 90) ? path : QString();
}

} // namespace

// Two photos that look alike from afar each stay where the source shows them, as their own bytes,
// and a photo moved to the next page leaves nothing at the foot of the one before.
TEST(DocumentLook, AlikePhotosKeepTheirPlaces)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString first = writeNoisePhoto(dir.filePath("first.jpg"), 1);
    const QString second = writeNoisePhoto(dir.filePath("second.jpg"), 2);
    // An empty path means a photo could not be saved.
    ASSERT_FALSE(first.isEmpty() || second.isEmpty());
    const QString docx = dir.filePath("alike.docx");
    QByteArray output;
    // Four captions and photos alternating first, second, first, second, picked by sys.argv[2 + i
    // % 2].
    ASSERT_EQ(runProgram("/usr/bin/python3",
                         {"-c", "import sys, docx\nfrom docx.shared import Inches\nd = docx.Document()\n"
                                "for i in range(4):\n    d.add_paragraph('Photo %d' % i)\n"
                                "    d.add_picture(sys.argv[2 + i % 2], width=Inches(4))\nd.save(sys.argv[1])\n",
                          docx, first, second},
                         &output),
              0)
        << output.toStdString();
    // Through richToPdf, so the file's own page setup applies.
    const QString pdf = richToPdf(docx, dir.filePath("work"));
    ASSERT_EQ(runProgram("pdfimages", {"-list", pdf}, &output), 0);
    // Exactly four JPEG showings: a photo moved to the next page must not also be drawn at the
    // foot of the page before.
    EXPECT_EQ(output.count(" jpeg "), 4) << "each photo drawn once: " << output.toStdString();
    const QString out = dir.filePath("out");
    QDir().mkpath(out);
    // All pages this time; files are numbered from img-000 in the order pdfimages meets them.
    ASSERT_EQ(runProgram("pdfimages", {"-j", pdf, out + "/img"}, &output), 0);
    const QByteArray bytes[2] = {qv::test::readFile(first), qv::test::readFile(second)};
    // Photo i must be first's bytes for even i and second's for odd; arg pads i to three digits,
    // so i = 2 names img-002.jpg.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(qv::test::readFile(out + QStringLiteral("/img-%1.jpg").arg(i, 3, 10, QLatin1Char('0'))), bytes[i % 2]) << i;
}

// The text stands inside the margins the file sets, on every page: no frame of Qt's own added.
TEST(DocumentLook, TextStandsAtTheSourceMargins)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString docx = dir.filePath("margins.docx");
    QByteArray output;
    // An A4 page set explicitly, 2.5 cm side margins and 2 cm top and bottom, filled with 60
    // numbered paragraphs that run past one page.
    constexpr char make[] = R"(import sys, docx
from docx.shared import Cm
d = docx.Document()
s = d.sections[0]
s.page_width, s.page_height = Cm(21), Cm(29.7)
s.left_margin = s.right_margin = Cm(2.5)
s.top_margin = s.bottom_margin = Cm(2)
for i in range(60):
    d.add_paragraph('Lorem harbour lantern meadow orchard granite willow thunder velvet copper ribbon saddle %d.' % i)
d.save(sys.argv[1])
)";
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", make, docx}, &output), 0) << output.toStdString();
    const QList<QList<Word>> pages = pdfWords(richToPdf(docx, dir.filePath("work")));
    // At least two pages, so a following page is checked as well as the first.
    ASSERT_GE(pages.size(), 2);
    QStringList numbers;
    for (const QList<Word>& page : pages) {
        ASSERT_FALSE(page.isEmpty());
        // Bounding box of every word on the page, seeded so the first word sets it.
        double left = 1e9, top = 1e9, right = 0, bottom = 0;
        for (const Word& word : page) {
            left = std::min(left, word.box.left());
            top = std::min(top, word.box.top());
            right = std::max(right, word.box.right());
            bottom = std::max(bottom, word.box.bottom());
            // Collects each paragraph's closing number, a word such as "12." that starts with a
            // digit and ends with a full stop.
            if (word.text.endsWith(QLatin1Char('.')) && word.text.front().isDigit())
                numbers.append(word.text);
        }
        // "Lorem" begins at the margin, less the L's own bearing of a point or so; the first
        // line's box (its glyphs' full height) reaches up to the margin.
        EXPECT_NEAR(left, 70.87, 1.6);
        // Top near 2 cm, 56.69 points, within a point.
        EXPECT_NEAR(top, 56.69, 1);
        // Right and bottom must stay inside the margins: 595.28 - 70.87 = 524.41 and 841.89 -
        // 56.69 = 785.20 points.
        EXPECT_LE(right, 595.28 - 70.87);
        EXPECT_LE(bottom, 841.89 - 56.69);
    }
    // Each paragraph's text once: no line of one page comes back, hidden, on the next.
    EXPECT_EQ(numbers.size(), 60);
    // Sixty entries and sixty distinct ones: no number repeats, so each paragraph appears exactly
    // once.
    EXPECT_EQ(numbers.size(), QSet<QString>(numbers.begin(), numbers.end()).size()) << numbers.join(' ').toStdString();
}

// Chinese breaks between any two characters: a table of Chinese sentences keeps the body's type
// and wraps, where a sentence measured as one word shrank it to the smallest.
TEST(DocumentLook, ChineseTableKeepsItsType)
{
    QByteArray fonts;
    // fc-list :lang=zh lists fonts covering Chinese; empty output means none is installed and the
    // test is skipped.
    if (!Capabilities::shared().pandocURL() || runProgram("fc-list", {":lang=zh"}, &fonts) != 0 || fonts.trimmed().isEmpty())
        GTEST_SKIP() << "pandoc and a Chinese font are needed";
    QTemporaryDir dir;
    const QString docx = dir.filePath("table.docx");
    QByteArray output;
    // One body paragraph, then a 2 by 3 grid table whose cells each hold a long Chinese sentence
    // without spaces, prefixed by a marker character and the cell's row and column digits.
    constexpr char make[] = R"(import sys, docx
d = docx.Document()
d.add_paragraph('表格前的正文。')
t = d.add_table(rows=2, cols=3); t.style = 'Table Grid'
for i in range(2):
    for j in range(3):
        t.cell(i, j).text = '格%d%d这是一个比较长的中文句子，用来看表格里的字是否和正文一样大。' % (i, j)
d.save(sys.argv[1])
)";
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", make, docx}, &output), 0) << output.toStdString();
    const QList<QList<Word>> pages = pdfWords(richToPdf(docx, dir.filePath("work")));
    ASSERT_FALSE(pages.isEmpty());
    double body = 0, cell = 0;
    // Without spaces, pdftotext treats each line of Chinese as one word; the body line and the
    // first line of cell (1, 1) are picked out by how they start.
    for (const Word& word : pages.first()) {
        if (word.text.startsWith(QStringLiteral("表格前")))
            body = word.box.height();
        if (word.text.startsWith(QStringLiteral("格11")))
            cell = word.box.height();
    }
    ASSERT_GT(body, 0);
    ASSERT_GT(cell, 0);
    // A cell whose type had shrunk to the smallest would have a much lower box; at least 80% of
    // the body's height counts as the same type.
    EXPECT_GT(cell, body * 0.8) << "body " << body << ", table " << cell;
}

// Chinese characters reach the PDF when a font for them is installed, and a Symbol-font
// character comes out as the sign the font draws.
TEST(DocumentLook, ChineseAndSymbolFontCharacters)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString docx = dir.filePath("signs.docx");
    QByteArray output;
    // The paragraph holds Latin text, two Chinese characters given as escapes, and a w:sym element
    // naming a Symbol-font character by its code.
    constexpr char make[] = R"(import sys, docx
from docx.oxml import parse_xml
d = docx.Document()
p = d.add_paragraph('Hello, \u4e16\u754c. Either ')
w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
p._p.append(parse_xml('<w:r %s><w:sym w:font="Symbol" w:char="F0DA"/></w:r>' % w))
p.add_run(' or.')
d.save(sys.argv[1])
)";
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", make, docx}, &output), 0) << output.toStdString();
    const QString pdf = richToPdf(docx, dir.filePath("work"));
    // -enc UTF-8 so both the Chinese characters and the sign come out decodable by fromUtf8.
    ASSERT_EQ(runProgram("pdftotext", {"-enc", "UTF-8", pdf, "-"}, &output), 0);
    const QString text = QString::fromUtf8(output);
    // The Symbol character must come out as U+2228 with its spaces on both sides.
    EXPECT_TRUE(text.contains(QStringLiteral("Either \u2228 or."))) << output.toStdString();
    QByteArray fonts;
    // The Chinese check runs only when a Chinese font is installed; the symbol check above always
    // runs.
    if (runProgram("fc-list", {":lang=zh"}, &fonts) == 0 && !fonts.trimmed().isEmpty()) {
        EXPECT_TRUE(text.contains(QStringLiteral("\u4e16\u754c"))) << output.toStdString();
    }
}

namespace {

// Each page of the PDF shows the running head and "Page N of M" in its foot.
void expectRunningHeads(const QString& pdf, int pages)
{
    // Checks pages 1 to pages, extracting each alone.
    for (int page = 1; page <= pages; ++page) {
        QByteArray output;
        ASSERT_EQ(runProgram("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), pdf, "-"}, &output), 0);
        // Page 1 of a two-page file must read "Page 1 of 2": PAGE gives the page, NUMPAGES the
        // total passed in.
        EXPECT_TRUE(output.contains(QStringLiteral("Page %1 of %2").arg(page).arg(pages).toUtf8())) << output.toStdString();
        EXPECT_TRUE(output.contains("Quarterly report")) << output.toStdString();
        // Every source here stores 9 as its fields' result, so any 9 on a page means a stored
        // result was shown.
        EXPECT_FALSE(output.contains("9")) << "the field's stored result is not shown";
    }
}

} // namespace

// An RTF's \header and \footer print on every page, their PAGE and NUMPAGES fields as numbers:
// written by hand, and as LibreOffice writes them from a Word file.
TEST(DocumentLook, RichTextFormatRunningHeads)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    // Centred header and footer groups; the footer's PAGE field and its NUMPAGES field, whose
    // instruction sits in a group of its own, both store 9. \page starts the second page.
    const QString rtf = writeFile(dir.filePath("hand.rtf"),
                                  "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\n"
                                  "{\\header\\pard\\qc\\plain Quarterly report\\par}\n"
                                  "{\\footer\\pard\\qc\\plain Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 9}} of "
                                  "{\\field{\\*\\fldinst { NUMPAGES }}{\\fldrslt 9}}\\par}\n"
                                  "\\pard First page text.\\par\n\\page Second page text.\\par}");
    // Separate work folders keep the hand-written file's PDF and scratch files apart from the
    // converted one's.
    expectRunningHeads(richToPdf(rtf, dir.filePath("hand")), 2);

    if (!Capabilities::shared().libreOfficeURL())
        GTEST_SKIP() << "LibreOffice is not installed";
    const QString docx = dir.filePath("office.docx");
    QByteArray output;
    // The same header and footer as before, but with both fields as simple fields, for LibreOffice
    // to turn into RTF.
    constexpr char make[] = R"(import sys, docx
from docx.enum.text import WD_BREAK
from docx.oxml import parse_xml
d = docx.Document()
s = d.sections[0]
s.header.paragraphs[0].text = 'Quarterly report'
f = s.footer.paragraphs[0]
f.add_run('Page ')
w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
f._p.append(parse_xml('<w:fldSimple %s w:instr=" PAGE "><w:r><w:t>9</w:t></w:r></w:fldSimple>' % w))
f.add_run(' of ')
f._p.append(parse_xml('<w:fldSimple %s w:instr=" NUMPAGES "><w:r><w:t>9</w:t></w:r></w:fldSimple>' % w))
d.add_paragraph('First page text.')
d.add_paragraph().add_run().add_break(WD_BREAK.PAGE)
d.add_paragraph('Second page text.')
d.save(sys.argv[1])
)";
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", make, docx}, &output), 0) << output.toStdString();
    // LibreOffice takes its profile folder as a file URL.
    const QString profile = QUrl::fromLocalFile(dir.filePath("profile")).toString();
    // The RTF lands beside the DOCX as office.rtf, named after it.
    ASSERT_EQ(runProgram("soffice", {"--headless", "-env:UserInstallation=" + profile, "--convert-to", "rtf", "--outdir",
                                     dir.path(), docx},
                         &output),
              0)
        << output.toStdString();
    expectRunningHeads(richToPdf(dir.filePath("office.rtf"), dir.filePath("office")), 2);
}

// An ODT table cell's background (an automatic cell style) shades the cell in the rich text.
TEST(DocumentLook, ShadedOpenDocumentCells)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString odt = dir.filePath("shaded.odt");
    QByteArray output;
    // A minimal ODT holding content.xml only, with automatic cell styles, the first giving #99ccff
    // as background; the mimetype entry comes first and is stored uncompressed, ZipInfo's default.
    constexpr char make[] = R"(import sys, zipfile
ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.3"')
content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content ' + ns + '><office:automatic-styles>'
  '<style:style style:name="Table1.A1" style:family="table-cell"><style:table-cell-properties fo:background-color="#99ccff" fo:border="none"/></style:style>'
  '<style:style style:name="Table1.B1" style:family="table-cell"><style:table-cell-properties fo:border="none"/></style:style>'
  '</office:automatic-styles><office:body><office:text>'
  '<table:table table:name="Table1"><table:table-column table:number-columns-repeated="2"/><table:table-row>'
  '<table:table-cell table:style-name="Table1.A1" office:value-type="string"><text:p>Shaded</text:p></table:table-cell>'
  '<table:table-cell table:style-name="Table1.B1" office:value-type="string"><text:p>Plain</text:p></table:table-cell>'
  '</table:table-row></table:table><text:p>After the table.</text:p>'
  '</office:text></office:body></office:document-content>')
manifest = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">'
  '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>'
  '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>')
z = zipfile.ZipFile(sys.argv[1], 'w')
z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.text')
z.writestr('content.xml', content, zipfile.ZIP_DEFLATED)
z.writestr('META-INF/manifest.xml', manifest, zipfile.ZIP_DEFLATED)
z.close()
)";
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", make, odt}, &output), 0) << output.toStdString();
    const Read read = readFile(odt, "odt", dir.filePath("work"));
    // The same lookup as in the DOCX shading test: the cell holding the text's first match, or an
    // invalid colour.
    const auto background = [&](const QString& text) {
        const QTextCursor found = read.rich.document->find(text);
        QTextTable* table = found.isNull() ? nullptr : found.currentTable();
        return table ? table->cellAt(found.block().position()).format().background().color() : QColor();
    };
    // On failure the document's plain text is printed to show where the cell text went.
    EXPECT_EQ(background("Shaded"), QColor(0x99, 0xCC, 0xFF)) << read.rich.document->toPlainText().toStdString();
    EXPECT_NE(background("Plain"), QColor(0x99, 0xCC, 0xFF));
}

// Text set in the Symbol font reads as the signs the font draws, whether the file holds the
// font's codes as Word does or as LibreOffice writes them into ODT and RTF ("Ú" for the
// logical or, "a" for alpha).
TEST(DocumentLook, SymbolFontTextReadsAsItsSigns)
{
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString docx = dir.filePath("signs.docx");
    QByteArray output;
    // Two Symbol-font signs: a w:sym element giving the character code, and an ordinary run "a"
    // whose font is set to Symbol.
    constexpr char make[] = R"(import sys, docx
from docx.oxml import parse_xml
d = docx.Document()
p = d.add_paragraph('Either ')
w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
p._p.append(parse_xml('<w:r %s><w:sym w:font="Symbol" w:char="F0DA"/></w:r>' % w))
p.add_run(' or, angle ')
r = p.add_run('a'); r.font.name = 'Symbol'
p.add_run(' here.')
d.save(sys.argv[1])
)";
    ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", make, docx}, &output), 0) << output.toStdString();
    // The sym code must read as U+2228 and the Symbol "a" as U+03B1, in the first block's plain
    // text.
    const QString expected = QStringLiteral("Either \u2228 or, angle \u03B1 here.");
    // Read with its own scratch folder named docx under dir.
    EXPECT_EQ(readFile(docx, "docx", dir.filePath("docx")).model.blocks.value(0).plainText(), expected);

    if (!Capabilities::shared().libreOfficeURL())
        GTEST_SKIP() << "LibreOffice is not installed";
    // One LibreOffice profile inside dir, given as a file URL and shared by both conversions.
    const QString profile = QUrl::fromLocalFile(dir.filePath("profile")).toString();
    for (const QString& format : {QStringLiteral("odt"), QStringLiteral("rtf")}) {
        // Converts the same DOCX to ODT, then RTF, each written beside it as signs.odt or
        // signs.rtf.
        ASSERT_EQ(runProgram("soffice", {"--headless", "-env:UserInstallation=" + profile, "--convert-to", format,
                                         "--outdir", dir.path(), docx},
                             &output),
                  0)
            << output.toStdString();
        // Each format reads into a scratch folder of its own name, and must give the same signs as
        // the DOCX.
        const Read read = readFile(dir.filePath("signs." + format), format, dir.filePath(format));
        EXPECT_EQ(read.model.blocks.value(0).plainText(), expected) << format.toStdString();
    }
}
