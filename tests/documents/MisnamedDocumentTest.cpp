/*
 * Checks that a document is judged by its bytes and not by its file name. DocumentContent::of
 * sorts bytes into kinds, familyOfName maps a name's extension to a family, and fitsFamily decides
 * whether a kind may be opened as that family. The conversion tests run the whole path through
 * Item, which builds an OperationContext and OutputPlanner for one file and calls
 * DocumentConversion::convertDocument. A kind that does not fit its name must fail with the
 * damaged-document message and leave no output behind, while a page, RTF or text saved under a
 * Word name converts to its words. The parts that need pandoc skip when Capabilities reports it
 * missing.
 */
#include "catalogue/adapters/DocumentPlannerAdapter.h"
#include "documents/DocumentConversion.h"
#include "documents/readers/DocumentContent.h"
#include "documents/writers/ZipPackageWriter.h"
#include "jobs/OutputPlanner.h"
#include "model/errors/EngineError.h"
#include "model/operations/Capabilities.h"
#include "model/operations/JobNotes.h"
#include "support/CompoundFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

using namespace qv;
using namespace qv::test;

namespace {

using Kind = DocumentContent::Kind;
using Family = DocumentContent::Family;

// The exact EngineError message the refused files must give; the comparisons are whole-string, so
// a change of wording must be made here as well.
const QString damagedDocument = QStringLiteral("This document is damaged or not in a supported format");

// One file's conversion job: the context, planner and progress that convertDocument takes, kept
// together so a test can read the job's notes after converting.
struct Item {
    OperationContext context;
    std::unique_ptr<OutputPlanner> planner;
    Progress progress{100};

    explicit Item(const QString& path)
    {
        context.files.append(fileInfoForURL(QUrl::fromLocalFile(path)));
        // Notes are set before the planner is built, so the planner receives the same shared
        // JobNotes that the tests later read through context.notes.
        context.notes = std::make_shared<JobNotes>();
        planner = std::make_unique<OutputPlanner>(QUrl::fromLocalFile(path), context.settings, context.notes);
    }

    QUrl convert(DocumentOutput target)
    {
        // Converts the single file the constructor added, with the planner wrapped by the document
        // adapter; it returns the output's URL or throws, and each call reuses the same context,
        // notes and progress.
        return DocumentConversion::convertDocument(context.files.first(), target, context, documentPlanner(*planner), progress);
    }
};

// The message a conversion fails with; empty when it finished.
QString failureOf(const QString& path, DocumentOutput target = DocumentOutput::txt)
{
    // Only EngineError is turned into a message; any other exception escapes and fails the test,
    // so a crash cannot pass as an expected refusal.
    Item item(path);
    try {
        item.convert(target);
    } catch (const EngineError& error) {
        return error.message();
    }
    return {};
}

// Pseudo-random bytes from a fixed seed: every call with the same size returns the same bytes, so
// a failing case replays exactly.
QByteArray noise(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(20'000);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}


// Parts are written in list order; an entry named mimetype is stored uncompressed, as OpenDocument
// and EPUB ask, and callers list it first. The path is returned so the call can be passed straight
// to DocumentContent::of.
QString writePackage(const QString& path, const QList<std::pair<QString, QByteArray>>& parts)
{
    ZipPackageWriter zip(path, {});
    for (const auto& [name, bytes] : parts)
        zip.add(name, bytes, name == QLatin1String("mimetype") ? ZipPackageWriter::Method::stored
                                                               : ZipPackageWriter::Method::deflated);
    zip.finish();
    return path;
}

} // namespace

// Each kind is told by its bytes, whatever the name says; a container cut short is broken.
TEST(DocumentContent, TellsEachKindByItsBytes)
{
    QTemporaryDir dir;
    // Writes the bytes under the given name and returns the detected kind, so each check pairs a
    // misleading extension with contents of another kind.
    const auto kindOf = [&](const QString& name, const QByteArray& bytes) {
        return DocumentContent::of(writeFile(dir.filePath(name), bytes));
    };
    EXPECT_EQ(kindOf("noise.xls", noise(20'000)), Kind::binary);
    EXPECT_EQ(kindOf("empty.doc", {}), Kind::empty);
    // The bytes of a picture under a .docx name are no package, so they fall to binary, the same
    // as noise.
    EXPECT_EQ(kindOf("picture.docx", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + noise(200)), Kind::binary);
    EXPECT_EQ(kindOf("paper.xls", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj"), Kind::pdf);
    EXPECT_EQ(kindOf("word.xls", compoundFile({"WordDocument", "1Table"})), Kind::word);
    EXPECT_EQ(kindOf("book.doc", compoundFile({"Workbook"})), Kind::workbook);
    EXPECT_EQ(kindOf("deck.doc", compoundFile({"Current User", "PowerPoint Document"})), Kind::slides);
    // The second stream name is in upper case and is still read as encrypted.
    EXPECT_EQ(kindOf("locked.doc", compoundFile({"EncryptionInfo", "ENCRYPTEDPACKAGE"})), Kind::encrypted);
    EXPECT_EQ(kindOf("mail.doc", compoundFile({"__properties_version1.0"})), Kind::otherCompound);
    // A compound file cut to its first 700 bytes still starts like one but is incomplete, and is
    // reported as a broken container rather than as Word.
    EXPECT_EQ(kindOf("cut.doc", compoundFile({"WordDocument"}).left(700)), Kind::brokenContainer);

    const QByteArray types = "<Types/>";
    const QString word = writePackage(dir.filePath("w.zip"), {{"[Content_Types].xml", types}, {"word/document.xml", "<w/>"}});
    EXPECT_EQ(DocumentContent::of(word), Kind::wordPackage);
    // Dropping the last 30 bytes of a valid Word package makes it a broken container, not text or
    // binary.
    EXPECT_EQ(kindOf("cut.docx", readFile(word).left(QFileInfo(word).size() - 30)), Kind::brokenContainer);
    EXPECT_EQ(DocumentContent::of(writePackage(dir.filePath("b.docx"), {{"[Content_Types].xml", types}, {"xl/workbook.xml", "<w/>"}})),
              Kind::workbookPackage);
    EXPECT_EQ(DocumentContent::of(writePackage(dir.filePath("p.docx"), {{"[Content_Types].xml", types}, {"ppt/presentation.xml", "<p/>"}})),
              Kind::slidesPackage);
    EXPECT_EQ(DocumentContent::of(writePackage(dir.filePath("o.docx"), {{"mimetype", "application/vnd.oasis.opendocument.text"},
                                                                         {"content.xml", "<c/>"}})),
              Kind::openText);
    EXPECT_EQ(DocumentContent::of(writePackage(dir.filePath("s.docx"), {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                                                         {"content.xml", "<c/>"}})),
              Kind::openSheet);
    EXPECT_EQ(DocumentContent::of(writePackage(dir.filePath("e.docx"), {{"mimetype", "application/epub+zip"},
                                                                         {"META-INF/container.xml", "<c/>"}})),
              Kind::epub);
    // A zip holding none of the marker parts used above is otherZip, whatever its name says.
    EXPECT_EQ(DocumentContent::of(writePackage(dir.filePath("z.pptx"), {{"photo.jpg", "\xff\xd8\xff"}})), Kind::otherZip);

    EXPECT_EQ(kindOf("whole.doc", "{\\rtf1\\ansi {\\b bold} and \\{ braces \\}\\par}\r\n"), Kind::rtf);
    // \bin4 makes the next four bytes raw data: after its space come five closing braces, four of
    // them those raw bytes and the fifth closing \pict, so the groups balance only when the raw
    // bytes are skipped.
    EXPECT_EQ(kindOf("binary.rtf", "{\\rtf1{\\pict\\bin4 }}}}}\\par}"), Kind::rtf);
    // An RTF whose braces never close was cut short, hence a broken container.
    EXPECT_EQ(kindOf("cut.rtf", "{\\rtf1\\ansi {\\b bold} and the rest was"), Kind::brokenContainer);
    EXPECT_EQ(kindOf("page.doc", "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><body><p>Hi</p></body></html>"),
              Kind::html);
    // A bare table with no html element still counts as a page.
    EXPECT_EQ(kindOf("bare.doc", "<table><tr><td>1</td></tr></table>"), Kind::html);
    EXPECT_EQ(kindOf("archive.doc", "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"x\"\r\n\r\n--x\r\n"),
              Kind::webArchive);
    EXPECT_EQ(kindOf("xml.doc", "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Word.Document\"?>\n"
                                "<w:wordDocument xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\"/>"),
              Kind::officeXml);
    // Plain lines with no other marker fall through to text.
    EXPECT_EQ(kindOf("notes.doc", "Just a few lines\nof plain text.\n"), Kind::text);
}

// What LibreOffice would read as the kind the name says; the rest is damaged.
TEST(DocumentContent, FamiliesTakeWhatLibreOfficeReadsAsThem)
{
    // Extensions compare without case: .DOC gives the text family.
    EXPECT_EQ(DocumentContent::familyOfName("/a/b.DOC"), Family::text);
    EXPECT_EQ(DocumentContent::familyOfName("/a/b.xlsx"), Family::spreadsheet);
    EXPECT_EQ(DocumentContent::familyOfName("/a/b.odp"), Family::presentation);
    // A .csv name belongs to the spreadsheet family; a .pdf name belongs to none.
    EXPECT_EQ(DocumentContent::familyOfName("/a/b.csv"), Family::spreadsheet);
    EXPECT_EQ(DocumentContent::familyOfName("/a/b.pdf"), Family::none);

    // html and text appear in both the text and the spreadsheet lists, and an encrypted compound
    // file is accepted for the text family.
    for (Kind kind : {Kind::word, Kind::wordPackage, Kind::openText, Kind::rtf, Kind::html, Kind::webArchive, Kind::text,
                      Kind::officeXml, Kind::encrypted})
        EXPECT_TRUE(DocumentContent::fitsFamily(kind, Family::text)) << int(kind);
    for (Kind kind : {Kind::workbook, Kind::workbookPackage, Kind::openSheet, Kind::html, Kind::text})
        EXPECT_TRUE(DocumentContent::fitsFamily(kind, Family::spreadsheet)) << int(kind);
    for (Kind kind : {Kind::slides, Kind::slidesPackage, Kind::openSlides})
        EXPECT_TRUE(DocumentContent::fitsFamily(kind, Family::presentation)) << int(kind);
    for (Family family : {Family::text, Family::spreadsheet, Family::presentation}) {
        // None of these kinds fits any family, so under any office name they end as damaged.
        for (Kind kind : {Kind::empty, Kind::binary, Kind::brokenContainer, Kind::pdf, Kind::epub, Kind::otherZip,
                          Kind::otherCompound})
            EXPECT_FALSE(DocumentContent::fitsFamily(kind, family)) << int(kind) << " " << int(family);
    }
    // Each package kind fits only its own family, and text does not fit presentations; these cross
    // pairs must be refused.
    EXPECT_FALSE(DocumentContent::fitsFamily(Kind::workbookPackage, Family::text));
    EXPECT_FALSE(DocumentContent::fitsFamily(Kind::wordPackage, Family::spreadsheet));
    EXPECT_FALSE(DocumentContent::fitsFamily(Kind::text, Family::presentation));
    EXPECT_FALSE(DocumentContent::fitsFamily(Kind::word, Family::presentation));
}

// A Word, OpenDocument or RTF name over noise, a picture, a PDF, a cut file or another kind's
// package is a damaged document, never text of its bytes; a page, RTF or text saved as .doc (as
// web applications export Word files) converts as what it is.
TEST(MisnamedDocuments, EachIsReadAsWhatItHoldsOrIsDamaged)
{
    QTemporaryDir dir;
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0", 26);
    // A real workbook package, copied below under a .docx name.
    const QString book = writePackage(dir.filePath("book.zip"), {{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "<w/>"}});
    // In each file the kind does not fit the family its name implies: noise, a picture, a PDF, a
    // workbook package or a slides compound file under text names, RTF whose braces never close,
    // and noise under .txt and .md.
    for (const QString& name : {writeFile(dir.filePath("noise.rtf"), noise(20'000)),
                                writeFile(dir.filePath("noise.docx"), noise(20'000)),
                                writeFile(dir.filePath("noise.odt"), noise(20'000)),
                                writeFile(dir.filePath("picture.docx"), png + noise(300)),
                                writeFile(dir.filePath("paper.doc"), "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n" + noise(300)),
                                writeFile(dir.filePath("sheet.docx"), readFile(book)),
                                writeFile(dir.filePath("deck.doc"), compoundFile({"PowerPoint Document"})),
                                writeFile(dir.filePath("cut.rtf"), "{\\rtf1\\ansi First words {\\b and"),
                                writeFile(dir.filePath("noise.txt"), noise(20'000)),
                                writeFile(dir.filePath("noise.md"), noise(20'000))}) {
        // The folder listing before and after must match: a refused conversion leaves no partial
        // output beside its input.
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        EXPECT_EQ(failureOf(name), damagedDocument) << qPrintable(name);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before) << qPrintable(name);
    }

    // An HTML page with Office namespaces under a .doc name; the text output must hold its words
    // and none of its markup.
    const QString page = writeFile(dir.filePath("export.doc"),
                                   "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
                                   "xmlns:w=\"urn:schemas-microsoft-com:office:word\"><head><meta charset=\"utf-8\">"
                                   "<title>Invoice</title></head><body><h1>Invoice 42</h1>"
                                   "<table><tr><td>Rope</td><td>12 m</td></tr></table></body></html>");
    Item fromPage(page);
    const QUrl text = fromPage.convert(DocumentOutput::txt);
    const QString words = QString::fromUtf8(readFile(text.toLocalFile()));
    EXPECT_TRUE(words.contains("Invoice 42")) << qPrintable(words);
    EXPECT_TRUE(words.contains("Rope")) << qPrintable(words);
    EXPECT_FALSE(words.contains("<html")) << qPrintable(words);

    // Plain text under .docx converts to itself, apart from surrounding whitespace.
    const QString plain = writeFile(dir.filePath("notes.docx"), "Meeting at nine.\n\nBring the maps.\n");
    Item fromText(plain);
    EXPECT_EQ(QString::fromUtf8(readFile(fromText.convert(DocumentOutput::txt).toLocalFile())).trimmed(),
              "Meeting at nine.\n\nBring the maps.");

    // Only the RTF case below needs pandoc; the checks above have already run when the test skips
    // here.
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    // RTF under a .doc name; only the paragraph's words may reach the output, not the font table.
    const QString rtf = writeFile(dir.filePath("letter.doc"), "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}\\f0 Dear reader,\\par}");
    Item fromRtf(rtf);
    EXPECT_EQ(QString::fromUtf8(readFile(fromRtf.convert(DocumentOutput::txt).toLocalFile())).trimmed(), "Dear reader,");
}

// A page saved with its pictures as one MIME message (Word's "single file web page", which web
// applications hand out as .doc): LibreOffice reads it as the message's own text, headers and
// markup. It is read as the page it holds, in its part's code page, with the pictures it carries;
// a part named outside the page's folder is left where it is. A message with no page is damaged.
TEST(MisnamedDocuments, AWebPageSavedWithItsPicturesAsADocIsReadAsThatPage)
{
    QTemporaryDir dir;
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    QByteArray base64 = png.toBase64();
    // Wraps the base64 into 76-character lines as MIME bodies do: each inserted CRLF adds two
    // characters, so the next break is 78 further on, at 76, 154, 232 and so on.
    for (qsizetype at = 76; at < base64.size(); at += 78)
        base64.insert(at, "\r\n");
    // Three parts: a quoted-printable HTML page in windows-1252, the PNG it refers to by a
    // relative path, and a text part whose location climbs two folders above the page's. In the
    // page =3D stands for '=', and the '=' ending 'per=' is a soft line break, so the words must
    // come out joined as 'percent'.
    const QByteArray message = "MIME-Version: 1.0\r\n"
                               "Content-Type: multipart/related;\r\n\tboundary=\"----=_NextPart_01D9.7A\"\r\n\r\n"
                               "This document is a Single File Web Page, also known as a Web Archive file.\r\n\r\n"
                               "------=_NextPart_01D9.7A\r\n"
                               "Content-Location: file:///C:/7A/report.htm\r\n"
                               "Content-Transfer-Encoding: quoted-printable\r\n"
                               "Content-Type: text/html; charset=\"windows-1252\"\r\n\r\n"
                               "<html><head><meta http-equiv=3DContent-Type content=3D\"text/html; charset=3Dwindows-1252\">"
                               "</head><body><h1>Quarterly report</h1><p>Revenue grew at the caf=E9 by twelve per=\r\n"
                               "cent.</p><p><img src=3D\"report_files/image001.png\"></p></body></html>\r\n\r\n"
                               "------=_NextPart_01D9.7A\r\n"
                               "Content-Location: file:///C:/7A/report_files/image001.png\r\n"
                               "Content-Transfer-Encoding: base64\r\n"
                               "Content-Type: image/png\r\n\r\n" + base64 + "\r\n\r\n"
                               "------=_NextPart_01D9.7A\r\n"
                               "Content-Location: file:///C:/7A/../../escaped.txt\r\n"
                               "Content-Type: text/plain\r\n\r\nout of its folder\r\n"
                               "------=_NextPart_01D9.7A--\r\n";
    const QString saved = writeFile(dir.filePath("report.doc"), message);
    Item toText(saved);
    const QString words = QString::fromUtf8(readFile(toText.convert(DocumentOutput::txt).toLocalFile()));
    EXPECT_TRUE(words.contains("Quarterly report")) << qPrintable(words);
    // The =E9 escape must be decoded in the part's windows-1252 code page into the é written here
    // in UTF-8.
    EXPECT_TRUE(words.contains(QString::fromUtf8("Revenue grew at the caf\xc3\xa9 by twelve percent."))) << qPrintable(words);
    // Neither the MIME headers nor HTML markup may leak into the text.
    EXPECT_FALSE(words.contains("MIME-Version")) << qPrintable(words);
    EXPECT_FALSE(words.contains("<html")) << qPrintable(words);
    // The job must finish without adding any notes.
    EXPECT_TRUE(toText.context.notes->messages().isEmpty()) << qPrintable(toText.context.notes->messages().join(' '));

    // The picture goes into a Word file with the words.
    Item toWord(saved);
    // A second job on the same file, converting to docx so the embedded picture has somewhere to
    // go.
    const QString word = toWord.convert(DocumentOutput::docx).toLocalFile();
    QByteArray listing;
    // Needs unzip on the path; its listing is searched for the Word media folder that holds
    // embedded pictures.
    ASSERT_EQ(runProgram("unzip", {"-l", word}, &listing), 0);
    EXPECT_TRUE(listing.contains("word/media/")) << listing.constData();
    EXPECT_TRUE(toWord.context.notes->messages().isEmpty()) << qPrintable(toWord.context.notes->messages().join(' '));
    // The part located at ../../escaped.txt must not be written into the input's folder.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("escaped.txt")));

    // A message whose only part is the picture has no page to read, so it is damaged.
    const QString pictureOnly = writeFile(dir.filePath("pictures.doc"),
                                          "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=b\r\n\r\n--b\r\n"
                                          "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                                          + base64 + "\r\n--b--\r\n");
    EXPECT_EQ(failureOf(pictureOnly), damagedDocument);
}

// pandoc drops a page, section or column break inside a paragraph, joining the words on
// either side; they come apart, with no space left at either edge.
TEST(MisnamedDocuments, BreaksInsideAnRtfParagraphKeepWordsApartWithoutStraySpaces)
{
    // Skips before creating anything, since every check here reads pandoc's output.
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    // One paragraph per break kind, each break standing between two words inside the paragraph.
    const QString rtf = writeFile(dir.filePath("breaks.rtf"),
                                  "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}\\f0 Before page\\page After page\\par\n"
                                  "Before line\\line After line\\par\n"
                                  "Before section\\sect After section\\par\n"
                                  "Before column\\column After column\\par}");
    Item item(rtf);
    const QString text = QString::fromUtf8(readFile(item.convert(DocumentOutput::txt).toLocalFile()));
    // Page and section breaks are checked edge by edge, a newline on each side; line and column
    // breaks must leave exactly one newline between the words.
    for (const char* edge : {"Before page\n", "\nAfter page", "Before line\nAfter line", "Before section\n",
                             "\nAfter section", "Before column\nAfter column"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(edge))) << edge << "\n" << qPrintable(text);
    // No space may sit against a newline on either side anywhere in the output.
    EXPECT_FALSE(text.contains(" \n")) << qPrintable(text);
    EXPECT_FALSE(text.contains("\n ")) << qPrintable(text);
}
