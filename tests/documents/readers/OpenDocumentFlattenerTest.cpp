/*
 * Checks that reading an ODT through RichTextReader keeps the words LibreOffice shows and leaves
 * out what it hides, and tests OpenDocumentFlattener::flatten and bodyText directly on content.xml
 * bytes. Helpers wrap a body in a content.xml document, pack it with a styles part and manifest
 * into an ODT through Python's zipfile, have a headless LibreOffice export it as UTF-8 text, and
 * compare the two readings word by word with WordsKept. Tests that need pandoc or LibreOffice skip
 * when Capabilities lacks either one. The flattener tests run without any outside program.
 */
#include "documents/readers/OpenDocumentFlattener.h"
#include "documents/readers/RichTextReader.h"
#include "model/WordsKept.h"
#include "model/errors/JobFailure.h"
#include "model/operations/Capabilities.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>

using namespace qv;
using namespace qv::test;

namespace {

// Declares every prefix the test bodies use, so each body parses. A body with an undeclared prefix
// would not parse, and flatten hands back unparsable input unchanged, which would hide what it
// does.
const char* const namespaces =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"";

// The flattener tests compare flatten's bytes against content() of the expected body, so flatten
// must leave this wrapper exactly as it is.
QByteArray content(const QByteArray& body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content ") + namespaces
        + " office:version=\"1.2\"><office:body><office:text>" + body
        + "</office:text></office:body></office:document-content>";
}

// An ODT of that body, packed by Python's zipfile as any writer would.
QString writeOdt(const QString& path, const QByteArray& body)
{
    // The parts are written beside the target under suffixed names so the Python script can take
    // them as file arguments.
    const QString contentPath = path + ".content.xml";
    writeFile(contentPath, content(body));
    const QByteArray styles = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles ") + namespaces
        + " office:version=\"1.2\"><office:styles/></office:document-styles>";
    writeFile(path + ".styles.xml", styles);
    // The mimetype entry comes first and uses ZipInfo's default stored method, so it is
    // uncompressed, as the ODF package layout requires. The other parts are deflated.
    const int status = runProgram(
        "/usr/bin/python3",
        {"-c",
         "import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
         "    z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.text')\n"
         "    z.write(sys.argv[2], 'content.xml', zipfile.ZIP_DEFLATED)\n"
         "    z.write(sys.argv[3], 'styles.xml', zipfile.ZIP_DEFLATED)\n"
         "    z.writestr('META-INF/manifest.xml', '<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
         "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
         "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
         "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
         "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
         "</manifest:manifest>', zipfile.ZIP_DEFLATED)\n",
         path, contentPath, path + ".styles.xml"});
    // A failed packing gives an empty path, which the caller asserts against.
    return status == 0 ? path : QString();
}

// The words LibreOffice shows of the file, as its own text export writes them.
QString officeText(const QString& file, const QString& folder)
{
    const QString out = folder + "/office";
    QDir().mkpath(out);
    // The profile lives inside the temporary folder, apart from the user's own. The exit status is
    // ignored: success is judged by whether the .txt file appears.
    runProgram("soffice", {"-env:UserInstallation=file://" + folder + "/profile", "--headless", "--norestore",
                           "--convert-to", "txt:Text (encoded):UTF8", "--outdir", out, file});
    // The export is named after the input's complete base name, so "probe.odt" becomes
    // "office/probe.txt".
    const QByteArray text = readFile(out + "/" + QFileInfo(file).completeBaseName() + ".txt");
    // readFile's "<missing>" answer counts as no export, so the caller's isEmpty assertion catches
    // a failed conversion.
    return text == "<missing>" ? QString() : QString::fromUtf8(text);
}

// The text without its numbers: LibreOffice writes a heading's outline number and the contents
// list's page numbers, which are its own layout, not the document's words.
QString withoutNumbers(const QString& text)
{
    QString out;
    for (const QString& word : WordsKept::words(text)) {
        // A word made only of digits is dropped. For example, "Entry juliet 3" keeps "entry juliet
        // " and loses the page number.
        bool digits = true;
        for (const QChar c : word)
            digits = digits && c.isDigit();
        if (!digits)
            out += word + QLatin1Char(' ');
    }
    return out;
}

QString readText(const QString& file, const QString& work)
{
    QDir().mkpath(work);
    // The work folder is made first because the reader is handed it as a URL. The format is named
    // as "odt" explicitly, and the result is the plain text of the built QTextDocument.
    return RichTextReader::readAttributedFile(QUrl::fromLocalFile(file), "odt", QUrl::fromLocalFile(work), {})
        .document->toPlainText();
}

} // namespace

// Sections, indexes, fields, references, numbered paragraphs, row groups, a table in a cell, the
// text of frames and shapes: pandoc passed over all of them, and their words with them.
TEST(OpenDocumentFlattener, EveryWordLibreOfficeShowsIsRead)
{
    if (!Capabilities::shared().pandocURL() || !Capabilities::shared().libreOfficeURL())
        GTEST_SKIP() << "pandoc or LibreOffice is not installed";
    QTemporaryDir dir;
    // Each construct carries its own distinct words, so a missing word names the construct that
    // was lost. "Template hotel" sits only in the index's source template, which is not shown on
    // the page.
    const QByteArray body =
        "<text:p>Opening alpha.</text:p>"
        "<text:section text:name=\"S1\"><text:p>Section bravo.</text:p>"
        "<text:section text:name=\"S2\"><text:h text:outline-level=\"2\">Nested charlie</text:h></text:section>"
        "<text:list><text:list-item><text:p>Listed delta.</text:p></text:list-item></text:list>"
        "<table:table table:name=\"T1\"><table:table-column/><table:table-header-rows><table:table-row><table:table-cell>"
        "<text:p>Header echo</text:p></table:table-cell></table:table-row></table:table-header-rows>"
        "<table:table-rows><table:table-row><table:table-cell><text:p>Cell foxtrot</text:p>"
        "<table:table table:name=\"T2\"><table:table-column/><table:table-row><table:table-cell>"
        "<text:p>Inner golf</text:p></table:table-cell></table:table-row></table:table></table:table-cell></table:table-row>"
        "</table:table-rows></table:table></text:section>"
        "<text:table-of-content text:name=\"C\"><text:table-of-content-source text:outline-level=\"3\">"
        "<text:index-title-template>Template hotel</text:index-title-template></text:table-of-content-source>"
        "<text:index-body><text:index-title text:name=\"CT\"><text:p>Contents india</text:p></text:index-title>"
        "<text:p>Entry juliet<text:tab/>3</text:p></text:index-body></text:table-of-content>"
        "<text:p>See <text:bookmark-ref text:reference-format=\"text\" text:ref-name=\"b\">kilo</text:bookmark-ref>, "
        "<text:sequence-ref text:reference-format=\"value\" text:ref-name=\"s\">lima</text:sequence-ref>, "
        "<text:span><text:author-name>Mike November</text:author-name></text:span> and "
        "<text:a xlink:href=\"#x\"><text:chapter text:display=\"name\">Oscar</text:chapter></text:a>.</text:p>"
        "<text:numbered-paragraph text:list-id=\"L1\"><text:number>1.</text:number><text:p>Numbered papa</text:p>"
        "</text:numbered-paragraph>"
        "<text:p>Boxed <draw:frame draw:name=\"F\" text:anchor-type=\"paragraph\" svg:width=\"5cm\"><draw:text-box>"
        "<text:p>Quebec romeo</text:p><text:p>Sierra tango</text:p></draw:text-box></draw:frame> and "
        "<draw:custom-shape draw:name=\"C\" text:anchor-type=\"paragraph\" svg:width=\"5cm\" svg:height=\"2cm\">"
        "<text:p>Uniform victor</text:p></draw:custom-shape> beside.</text:p>"
        // What LibreOffice does not show stays out.
        "<text:section text:name=\"H\" text:display=\"none\"><text:p>Hiddensection xray</text:p></text:section>"
        "<text:p>Last <text:hidden-text text:condition=\"true\" text:string-value=\"x\" text:is-hidden=\"true\">"
        "Hiddentext yankee</text:hidden-text><text:variable-set text:name=\"v\" text:display=\"none\">Unshown zulu"
        "</text:variable-set>word.<office:annotation><dc:creator>A</dc:creator><text:p>Commented</text:p>"
        "</office:annotation></text:p>";
    const QString odt = writeOdt(dir.filePath("probe.odt"), body);
    ASSERT_FALSE(odt.isEmpty());
    const QString read = readText(odt, dir.filePath("work"));
    // words() yields lowercase words, so "Mike November" is found as "november".
    const QStringList got = WordsKept::words(read);
    for (const char* word : {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "india", "juliet", "kilo",
                             "lima", "november", "oscar", "papa", "quebec", "romeo", "sierra", "tango", "uniform",
                             "victor", "word"})
        EXPECT_TRUE(got.contains(QString::fromLatin1(word))) << word << " in: " << read.toStdString();
    // These come from the template, the hidden section, hidden text, an undisplayed variable and
    // an annotation.
    for (const char* hidden : {"hotel", "hiddensection", "hiddentext", "unshown", "commented"})
        EXPECT_FALSE(got.contains(QString::fromLatin1(hidden))) << hidden;
    // LibreOffice's own text export, which leaves out frames and writes hidden text as well,
    // shows nothing else the reading lacks.
    QString office = officeText(odt, dir.path());
    // Without an export there is nothing to compare against, so the test stops here.
    ASSERT_FALSE(office.isEmpty());
    // The export writes hidden text too, so those words are removed before comparing. The reading
    // keeps frame words the export lacks, and a share of 1.0 still holds because it asks only that
    // every exported word be read.
    office.remove(QStringLiteral("Hiddensection xray")).remove(QStringLiteral("Hiddentext yankee"));
    EXPECT_EQ(WordsKept::share(office, read), 1.0) << office.toStdString() << "\n---\n" << read.toStdString();
}

// Two real files: a play whose preamble and licence are sections, a manual whose contents list
// sits in a section and whose cross-references show their targets' names. pandoc kept 11,314
// of the play's 14,315 words and 2,541 of the manual's 23,698.
TEST(OpenDocumentFlattener, RealDocumentsKeepTheWordsLibreOfficeShows)
{
    if (!Capabilities::shared().pandocURL() || !Capabilities::shared().libreOfficeURL())
        GTEST_SKIP() << "pandoc or LibreOffice is not installed";
    // Each file gets its own temporary folder, so one file's export and work files never meet the
    // other's.
    for (const char* name : {"electra-sections.odt", "odfpy-manual-indexed.odt"}) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/documents/") + name, file));
        const QString office = officeText(file, dir.path());
        ASSERT_FALSE(office.isEmpty()) << name;
        const QString read = readText(file, dir.filePath("work"));
        // Numbers are dropped on both sides, because LibreOffice's outline and page numbers are
        // its layout and not words of the document.
        const QString officeWords = withoutNumbers(office);
        const QString readWords = withoutNumbers(read);
        // A share just under one leaves room for a few words the two readings split differently.
        EXPECT_GT(WordsKept::share(officeWords, readWords), 0.995) << name;
        // Integer division truncates. For 23,698 exported words, at least 23,461 must be read.
        EXPECT_GE(WordsKept::words(readWords).size(), WordsKept::words(officeWords).size() * 99 / 100) << name;
    }
}

// A part pandoc reads whole is handed on as it is; one that does not parse too.
TEST(OpenDocumentFlattener, APartWithNothingToOpenUpStaysAsItIs)
{
    const QByteArray plain = content("<text:p>One <text:span>two</text:span></text:p><table:table><table:table-column/>"
                                     "<table:table-row><table:table-cell><text:p>three</text:p></table:table-cell>"
                                     "</table:table-row></table:table>");
    // A part with nothing to open up comes back byte for byte.
    EXPECT_EQ(OpenDocumentFlattener::flatten(plain), plain);
    const QByteArray broken = content("<text:section><text:p>cut");
    // An unclosed section does not parse, and it is handed back unchanged rather than
    // half-flattened.
    EXPECT_EQ(OpenDocumentFlattener::flatten(broken), broken);
    const QByteArray sectioned = content("<text:section text:name=\"a\"><text:p>In &amp; out</text:p></text:section>");
    // Only the section wrapper goes. Its paragraph and the escaped "&amp;" stay as written.
    EXPECT_EQ(OpenDocumentFlattener::flatten(sectioned), content("<text:p>In &amp; out</text:p>"));
}

// What the body shows, for judging a reading: no comments, deletions, templates or hidden text.
TEST(OpenDocumentFlattener, TheBodyTextIsWhatThePageShows)
{
    // The tracked deletion, the annotation inside the paragraph and the section with display none
    // all fall out. The tab still keeps "Shown" and "words" apart.
    const QString text = OpenDocumentFlattener::bodyText(content(
        "<text:tracked-changes><text:changed-region text:id=\"c\"><text:deletion><text:p>Deleted</text:p>"
        "</text:deletion></text:changed-region></text:tracked-changes>"
        "<text:p>Shown<text:tab/>words<office:annotation><text:p>Comment</text:p></office:annotation></text:p>"
        "<text:section text:display=\"none\"><text:p>Hidden</text:p></text:section>"
        "<text:section><text:p>Kept</text:p></text:section>"));
    EXPECT_EQ(WordsKept::words(text), QStringList({"shown", "words", "kept"}));
}

// A reading that lost most of the words the file shows is no reading: pandoc leaves out a Word
// document's custom XML blocks, which LibreOffice reads; without LibreOffice it is refused.
TEST(OpenDocumentFlattener, AReadingThatLostMostWordsIsNotCalledFinished)
{
    // Only pandoc is required. Which outcome is expected depends on whether LibreOffice is
    // present.
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    QTemporaryDir dir;
    const QString docx = dir.filePath("custom.docx");
    // python-docx writes one plain paragraph and thirty "Wrapped" ones. The regex then wraps each
    // Wrapped paragraph in a w:customXml element, so pandoc sees only the opening line.
    ASSERT_EQ(runProgram("/usr/bin/python3",
                         {"-c",
                          "import sys, docx\nd = docx.Document()\nd.add_paragraph('Plain opening line')\n"
                          "for i in range(30):\n    d.add_paragraph('Wrapped paragraph number %d of the report' % i)\n"
                          "d.save(sys.argv[1])\n"
                          "import zipfile, shutil\n"
                          "z = zipfile.ZipFile(sys.argv[1]); parts = {n: z.read(n) for n in z.namelist()}; z.close()\n"
                          "x = parts['word/document.xml'].decode()\n"
                          "import re\n"
                          "x = re.sub(r'(<w:p>(?:(?!</w:p>).)*Wrapped.*?</w:p>)', r'<w:customXml w:element=\"part\">\\1</w:customXml>', x)\n"
                          "parts['word/document.xml'] = x.encode()\n"
                          "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as out:\n"
                          "    [out.writestr(n, b) for n, b in parts.items()]\n",
                          docx}),
              0);
    QByteArray pandocText;
    runProgram("pandoc", {"-f", "docx", "-t", "plain", docx}, &pandocText);
    // If pandoc itself reads these blocks, the test's premise is gone and it fails with that
    // message rather than passing for the wrong reason.
    ASSERT_FALSE(pandocText.contains("Wrapped")) << "pandoc reads custom XML blocks now";
    const QString work = dir.filePath("work");
    QDir().mkpath(work);
    QString read;
    QString failure;
    try {
        read = RichTextReader::readAttributedFile(QUrl::fromLocalFile(docx), "docx", QUrl::fromLocalFile(work), {})
                   .document->toPlainText();
    } catch (...) {
        // A refusal comes as an exception, and jobFailure turns it into the message shown to the
        // user.
        failure = jobFailure(std::current_exception()).message;
    }
    if (Capabilities::shared().libreOfficeURL()) {
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        // With LibreOffice present, the reading must be finished and hold all thirty wrapped
        // paragraphs.
        EXPECT_EQ(read.count(QStringLiteral("Wrapped paragraph")), 30) << read.toStdString();
    } else {
        // Without LibreOffice, a reading that lost thirty of thirty-one paragraphs is refused with
        // this message rather than offered as finished.
        EXPECT_EQ(failure, QStringLiteral("This document couldn't be read"));
    }
}
