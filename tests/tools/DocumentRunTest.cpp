/*
 * Runs document conversions and document tools the way a user would, each as a worker job through
 * the development driver with a throwaway home folder. The tests then check the results with
 * outside programs: pdfinfo for page size, creator and page count, pdftotext and unzip for the
 * text, and pandoc to read a Word file back. Inputs are written into a temporary folder, and
 * results are expected beside their input under the input's base name.
 */
#include "documents/sheets/Sheet.h"
#include "documents/sheets/XlsxWriter.h"
#include "support/DevDriver.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace qv;
using namespace qv::test;

namespace {

// Each test passes its own temporary home, so runs share that home only within one test.
DriverRun run(const QStringList& args, const QString& home)
{
    return runDriverJob(args, home);
}

QString pdfInfo(const QString& pdf)
{
    QByteArray out;
    // The exit status is ignored: if pdfinfo fails, the text comes back empty and the caller's
    // contains check fails.
    runProgram("pdfinfo", {pdf}, &out);
    return QString::fromUtf8(out);
}

// What the runs left below home of the given name pattern: LibreOffice's pipes, the template
// profile.
QString leftBelow(const QString& home, const QString& pattern)
{
    QByteArray out;
    // find prints one path per line, and trimming makes the result empty when nothing matches,
    // which is what callers compare against.
    runProgram("sh", {"-c", "find '" + home + "' -name '" + pattern + "'"}, &out);
    return QString::fromUtf8(out.trimmed());
}

} // namespace

TEST(DocumentRun, MarkdownToPdfWordCountAndMerge)
{
    QTemporaryDir home;
    QTemporaryDir dir;
    const QString notes = writeFile(dir.filePath("notes.md"), "# Overview\n\n- one\n- two\n");
    const DriverRun pdf = run({"convert.document.pdf", notes}, home.path());
    EXPECT_EQ(pdf.code, 0) << pdf.failure().toStdString();
    EXPECT_EQ(pdf.outputs(), QStringList{dir.filePath("notes.pdf")});
    EXPECT_TRUE(pdfInfo(dir.filePath("notes.pdf")).contains(QRegularExpression("Creator:\\s+Quorvenda\\n")));
    // With no options, the page is A4 (210 × 297 mm in points).
    EXPECT_TRUE(pdfInfo(dir.filePath("notes.pdf")).contains("595.28 x 841.89 pts"));

    // Options arrive as a JSON object; letter is 8.5 × 11 in, which is 612 × 792 pts.
    const DriverRun letter = run({"convert.document.pdf", "--options", "{\"pageSize\":\"letter\"}", notes}, home.path());
    ASSERT_EQ(letter.outputs().size(), 1);
    EXPECT_TRUE(pdfInfo(letter.outputs().first()).contains("612 x 792 pts"));

    QStringList words;
    // 345 words are expected to give a 2 minute read, and the pattern matches the middle of the
    // message loosely with .*.
    for (int i = 0; i < 345; ++i)
        words.append("word");
    const QString counted = writeFile(dir.filePath("counted.txt"), words.join(' ').toUtf8());
    const DriverRun count = run({"tool.document.wordCount", counted}, home.path());
    EXPECT_EQ(count.code, 0);
    // The word count only reports through messages and writes no file.
    EXPECT_TRUE(count.outputs().isEmpty());
    EXPECT_TRUE(count.messages().join('\n').contains(QRegularExpression(QString::fromUtf8("345 words · .* · 2 min read"))))
        << count.messages().join('|').toStdString();

    // Files go in name order: notes before part.
    const QString b = writeFile(dir.filePath("part.txt"), "Second part\n");
    // The merged file takes the first input's name and extension, with " (merged)" added; the
    // expected "---" line separates the two parts.
    const DriverRun merge = run({"tool.document.merge", notes, b}, home.path());
    EXPECT_EQ(merge.code, 0) << merge.failure().toStdString();
    EXPECT_EQ(merge.outputs(), QStringList{dir.filePath("notes (merged).md")});
    EXPECT_TRUE(readFile(dir.filePath("notes (merged).md")).contains("---\n\nSecond part"));

    // A .key file is not taken by the text conversion, and the job exits with 1.
    const DriverRun refused = run({"convert.document.txt", writeFile(dir.filePath("deck.key"), "x")}, home.path());
    EXPECT_EQ(refused.code, 1);
}

// A Japanese text saved as Shift_JIS and a Chinese one saved as GBK, as older editors save them,
// convert in their own code page, told, in the worker as a user runs it.
TEST(DocumentRun, EastAsianCodePagesConvertAsIconvReadsThem)
{
    QTemporaryDir home;
    QTemporaryDir dir;
    // codePage feeds inCodePage, told is the label the worker's message must name, and line is the
    // text that must come through. The GBK sample is expected to be reported as GB18030, a
    // superset of GBK.
    const struct {
        const char* name;
        const char* codePage;
        const char* told;
        const char* line;
    } samples[] = {
        {"memo", "SHIFT_JIS", "Japanese (Shift_JIS)", "今日は東京で会議がありました。"},
        {"notice", "GBK", "Simplified Chinese (GB18030)", "我们今天在北京开会，讨论了新的经济发展计划。"},
    };
    for (const auto& sample : samples) {
        // An empty result means the text could not be encoded in that code page, so the sample
        // cannot be tested.
        const QByteArray legacy = inCodePage(QByteArray(sample.line) + "\n\nEnd.\n", sample.codePage);
        ASSERT_FALSE(legacy.isEmpty()) << sample.name;
        // The inputs sit in the subfolder w/, so the results are looked for there too.
        const QString txt = writeFile(dir.filePath(QStringLiteral("w/") + sample.name + ".txt"), legacy);
        const QStringList told{QStringLiteral("%1.txt: read as %2 text").arg(sample.name, sample.told)};

        const DriverRun pdf = run({"convert.document.pdf", txt}, home.path());
        ASSERT_EQ(pdf.code, 0) << sample.name << ": " << pdf.failure().toStdString();
        EXPECT_EQ(pdf.messages(), told) << QJsonDocument(pdf.result).toJson().toStdString();
        QByteArray text;
        ASSERT_EQ(runProgram("pdftotext", {dir.filePath(QStringLiteral("w/") + sample.name + ".pdf"), "-"}, &text), 0);
        EXPECT_TRUE(QString::fromUtf8(text).contains(QString::fromUtf8(sample.line))) << sample.name << ": " << text.toStdString();

        const DriverRun docx = run({"convert.document.docx", txt}, home.path());
        ASSERT_EQ(docx.code, 0) << sample.name << ": " << docx.failure().toStdString();
        EXPECT_EQ(docx.messages(), told);
        QByteArray body;
        ASSERT_EQ(runProgram("unzip", {"-p", dir.filePath(QStringLiteral("w/") + sample.name + ".docx"), "word/document.xml"}, &body), 0);
        EXPECT_TRUE(body.contains(sample.line)) << sample.name;
        // Converting must leave the legacy input byte for byte as it was.
        EXPECT_EQ(readFile(txt), legacy);
    }

    // A long one with a byte lost in a copy: read around it, and the replacement told as well.
    const QByteArray line = "오늘 서울에서 회의가 있었습니다. 새로운 경제 계획에 대해 이야기했고, 모두 좋다고 생각했습니다.\n";
    // The text is eight lines in EUC-KR, then doubled below into sixteen.
    const QByteArray half = inCodePage(line.repeated(8), "EUC-KR");
    ASSERT_FALSE(half.isEmpty());
    QByteArray damaged = half + half;
    // Each line of the first half ends in a full stop and "\n", at offsets -2 and -1, so -3 is the
    // trail byte of the character before the full stop. Its lead byte is then followed by '.',
    // which cannot be read.
    damaged.remove(half.size() - 3, 1); // the trail byte of the last character before the full stop
    const QString txt = writeFile(dir.filePath("w/minutes.txt"), damaged);
    const DriverRun docx = run({"convert.document.docx", txt}, home.path());
    ASSERT_EQ(docx.code, 0) << docx.failure().toStdString();
    EXPECT_EQ(docx.messages(), QStringList({"minutes.txt: read as Korean (EUC-KR) text",
                                            "minutes.txt: 1 unreadable character replaced with \uFFFD"}))
        << QJsonDocument(docx.result).toJson().toStdString();
    QByteArray body;
    ASSERT_EQ(runProgram("unzip", {"-p", dir.filePath("w/minutes.docx"), "word/document.xml"}, &body), 0);
    const QString words = QString::fromUtf8(body);
    // Sixteen lines minus the one damaged line leave 15 intact copies.
    EXPECT_EQ(words.count(QString::fromUtf8(line.trimmed())), 15);
    // Only the damaged character becomes U+FFFD, and the full stop after it survives.
    EXPECT_EQ(words.count(QString::fromUtf8("좋다고 생각했습니\uFFFD.")), 1);
    EXPECT_EQ(readFile(txt), damaged);
}

TEST(DocumentRun, PresentationAndSpreadsheetThroughLibreOffice)
{
    // Every step here needs LibreOffice, so the whole test is skipped without it.
    if (!QFile::exists("/usr/bin/soffice"))
        GTEST_SKIP() << "LibreOffice is not installed";
    QTemporaryDir home;
    QTemporaryDir dir;
    // Two slides in LibreOffice's flat format, made into a real ODP by LibreOffice itself.
    writeFile(dir.filePath("deck.fodp"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
              "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
              "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
              "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
              "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\" "
              "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.presentation\">"
              "<office:body><office:presentation>"
              "<draw:page draw:name=\"one\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"10cm\" svg:height=\"3cm\">"
              "<draw:text-box><text:p>Slide one</text:p></draw:text-box></draw:frame></draw:page>"
              "<draw:page draw:name=\"two\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"10cm\" svg:height=\"3cm\">"
              "<draw:text-box><text:p>Slide two</text:p></draw:text-box></draw:frame></draw:page>"
              "</office:presentation></office:body></office:document>\n");
    // LibreOffice is given a profile under the test home, so it leaves the user's own profile
    // alone.
    ASSERT_EQ(runProgram("soffice", {"--headless", "-env:UserInstallation=file://" + home.path() + "/lo",
                                     "--convert-to", "odp", "--outdir", dir.path(), dir.filePath("deck.fodp")}),
              0);
    const DriverRun slides = run({"convert.presentation.pdf", dir.filePath("deck.odp")}, home.path());
    EXPECT_EQ(slides.code, 0) << slides.failure().toStdString();
    EXPECT_EQ(slides.outputs(), QStringList{dir.filePath("deck.pdf")});
    // The two draw:page elements in the flat file must give two PDF pages.
    EXPECT_TRUE(pdfInfo(dir.filePath("deck.pdf")).contains(QRegularExpression("Pages:\\s+2\\n")));

    // The workbook has one sheet with a text row and a number row, so the CSV check below can tell
    // quoted cells from unquoted ones.
    writeXLSX({Sheet{"Data", {{"a", "b"}, {"1", "2"}}}}, dir.filePath("book.xlsx"), {});
    const DriverRun sheetPdf = run({"convert.spreadsheet.pdf", dir.filePath("book.xlsx")}, home.path());
    EXPECT_EQ(sheetPdf.code, 0) << sheetPdf.failure().toStdString();
    EXPECT_EQ(sheetPdf.outputs(), QStringList{dir.filePath("book.pdf")});
    EXPECT_TRUE(readFile(dir.filePath("book.pdf")).startsWith("%PDF"));

    const DriverRun ods = run({"convert.spreadsheet.ods", dir.filePath("book.xlsx")}, home.path());
    EXPECT_EQ(ods.code, 0) << ods.failure().toStdString();
    // This step reads the book.ods that the previous step wrote, so the two must run in this
    // order.
    const DriverRun csv = run({"convert.spreadsheet.csv", dir.filePath("book.ods")}, home.path());
    EXPECT_EQ(csv.code, 0) << csv.failure().toStdString();
    // LibreOffice quotes text cells.
    EXPECT_EQ(readFile(dir.filePath("book.csv")).trimmed(), "\"a\",\"b\"\n1,2");
    // soffice-* matches the pipes LibreOffice leaves under home; none may remain after the runs.
    EXPECT_EQ(leftBelow(home.path(), "soffice-*"), "");
    // Workers end without running destructors: the template profile goes with their folders.
    EXPECT_EQ(leftBelow(home.path(), "office-profile-*"), "");
}

TEST(DocumentRun, PictureToWordFile)
{
    QTemporaryDir home;
    QTemporaryDir dir;
    // Half-transparent red gives the picture an alpha channel, which decides the embedded format
    // checked below.
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 0, 128));
    ASSERT_TRUE(image.save(dir.filePath("logo.png")));
    const DriverRun docx = run({"convert.image.docx", dir.filePath("logo.png")}, home.path());
    EXPECT_EQ(docx.code, 0) << docx.failure().toStdString();
    EXPECT_EQ(docx.outputs(), QStringList{dir.filePath("logo.docx")});
    QByteArray listing;
    runProgram("unzip", {"-Z1", dir.filePath("logo.docx")}, &listing);
    // A picture with alpha travels as PNG.
    EXPECT_TRUE(listing.contains("word/media/") && listing.contains(".png")) << listing.toStdString();
    // pandoc reading the result as plain text shows that the Word file opens in another tool.
    EXPECT_EQ(runProgram("pandoc", {dir.filePath("logo.docx"), "-t", "plain"}), 0);
}
