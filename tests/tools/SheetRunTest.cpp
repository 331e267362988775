/*
 * Runs spreadsheet jobs through the development driver and checks their outputs, messages,
 * failures and what stays on disk. The inputs are workbooks and CSVs built byte by byte here or
 * written by outside programs. Local helpers write an XLSX with shared strings, a date style and
 * clashing sheet names. Others write BIFF records for old Excel files and wrap them in a
 * one-stream compound file. entries lists a folder including hidden files, so leftover temporaries
 * show up. Tests that need LibreOffice or openpyxl skip when it is missing, and where LibreOffice
 * is present its output serves as the reference.
 */
#include "documents/writers/ZipPackageWriter.h"
#include "support/DevDriver.h"
#include "support/RepeatingZip.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/resource.h>

using namespace qv;
using namespace qv::test;

namespace {

// Every job here gets the temporary folder as its home, so its cache and temporary files land
// inside it. The hostile-input test looks there for leftovers.
DriverRun run(const QStringList& args, const QString& home)
{
    return runDriverJob(args, home);
}

QStringList entries(const QString& folder)
{
    // Hidden entries are included, . and .. are left out, and the list is sorted by name. A
    // comparison with an expected list therefore also catches a leftover dot-file.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

const QByteArray mainNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A workbook shaped as common spreadsheet programs write it: shared strings, a date style,
// booleans and numbers, four sheets whose names clash once cleaned.
QString writeBook(const QString& path, bool oneSheet = false)
{
    ZipPackageWriter zip(path, {});
    using M = ZipPackageWriter::Method;
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // The names "Q1/Q2", " Data" and "Data" cannot all stand as file names as they are. Once
    // cleaned, " Data" and "Data" collide. The split test expects "Data.csv" for sheet 3 and "Data
    // 2.csv" for sheet 4, whose D2 cells hold 3 and 4.
    QByteArray sheets = "<sheet name=\"Sales\" sheetId=\"1\" r:id=\"rId1\"/>";
    if (!oneSheet)
        sheets += "<sheet name=\"Q1/Q2\" sheetId=\"2\" r:id=\"rId2\"/><sheet name=\" Data\" sheetId=\"3\" r:id=\"rId3\"/>"
                  "<sheet name=\"Data\" sheetId=\"4\" r:id=\"rId4\"/>";
    zip.add("xl/workbook.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook xmlns=\"" + mainNS
                + "\" xmlns:r=\"" + rel + "\"><workbookPr/><sheets>" + sheets + "</sheets></workbook>", M::deflated);
    QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (int i = 1; i <= 4; ++i)
        rels += "<Relationship Id=\"rId" + QByteArray::number(i) + "\" Type=\"" + rel + "/worksheet\" Target=\"/xl/worksheets/sheet"
            + QByteArray::number(i) + ".xml\"/>";
    zip.add("xl/_rels/workbook.xml.rels", rels + "</Relationships>", M::deflated);
    // The fourth shared string holds a comma and quotes, so a CSV writer must quote it and double
    // the quotes: "a, ""b""".
    zip.add("xl/sharedStrings.xml", "<sst xmlns=\"" + mainNS + "\"><si><t>Day</t></si><si><t>Paid</t></si><si><t>Rate</t></si>"
                                    "<si><t>a, \"b\"</t></si></sst>", M::deflated);
    // Style index 1 applies built-in number format 14, a date, so cell A2's serial 45292 reads
    // back as 2024-01-01.
    zip.add("xl/styles.xml", "<styleSheet xmlns=\"" + mainNS + "\"><cellXfs count=\"2\"><xf numFmtId=\"0\"/>"
                             "<xf numFmtId=\"14\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>", M::deflated);
    for (int i = 1; i <= (oneSheet ? 1 : 4); ++i) {
        const QByteArray n = QByteArray::number(i);
        // Row 1 names the four shared strings by index. Row 2 holds a date serial, a boolean true,
        // 0.1, and in D2 the sheet's own number, which tells the split files apart.
        zip.add("xl/worksheets/sheet" + n + ".xml",
                "<worksheet xmlns=\"" + mainNS + "\"><sheetData>"
                "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
                "<c r=\"D1\" t=\"s\"><v>3</v></c></row>"
                "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>45292</v></c><c r=\"B2\" t=\"b\"><v>1</v></c><c r=\"C2\"><v>0.1</v></c>"
                "<c r=\"D2\"><v>" + n + "</v></c></row></sheetData></worksheet>", M::deflated);
    }
    zip.finish();
    return path;
}

// A BIFF record: its type, its length and its data.
QByteArray record(quint16 type, const QByteArray& data)
{
    // Type and length each take two little-endian bytes, so data must stay under 65,536 bytes. For
    // example, type 0x000A with no data gives the four bytes 0A 00 00 00.
    QByteArray bytes(4, '\0');
    bytes[0] = char(type & 0xFF);
    bytes[1] = char(type >> 8);
    bytes[2] = char(data.size() & 0xFF);
    bytes[3] = char(data.size() >> 8);
    return bytes + data;
}

// An Excel 2 worksheet of two text cells, as its records alone.
QByteArray excel2Sheet()
{
    // Each label's data is two zero bytes, the column, four zero bytes, a one-byte length and the
    // text. "hello" makes 13 data bytes, a 17-byte record. The whole sheet is 8 + 17 + 17 + 4 = 46
    // bytes.
    const auto label = [](char column, const QByteArray& text) {
        return record(0x0004, QByteArray("\0\0", 2) + QByteArray(1, column) + QByteArray(4, '\0')
                                  + QByteArray(1, char(text.size())) + text);
    };
    return record(0x0009, QByteArray("\x02\0\x10\0", 4)) + label(0, "hello") + label(1, "world") + record(0x000A, {});
}

// A compound file (version 3, 512-byte sectors) holding one stream, padded to 4096 bytes as
// Excel pads its workbook so it lies in whole sectors.
QByteArray compoundFileWith(const QString& name, QByteArray stream)
{
    // The stream is first raised to 4096 bytes, then rounded up to whole 512-byte sectors. For
    // example, 30 bytes become 4096, which is eight sectors; 5000 bytes pass the first step
    // unchanged and become 5120, which is ten sectors.
    stream.append(QByteArray(std::max<qsizetype>(0, 4096 - stream.size()), '\0'));
    stream.append(QByteArray((512 - stream.size() % 512) % 512, '\0'));
    const quint32 sectors = quint32(stream.size() / 512);
    auto put = [](QByteArray& bytes, int at, quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    QByteArray header(512, '\0');
    header.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    put(header, 0x18, 0x3E, 2);
    put(header, 0x1A, 3, 2);
    put(header, 0x1C, 0xFFFE, 2);
    put(header, 0x1E, 9, 2);
    put(header, 0x20, 6, 2);
    put(header, 0x2C, 1, 4);          // one table sector
    put(header, 0x30, 1, 4);          // the directory in sector 1
    put(header, 0x38, 4096, 4);       // smaller streams would live in the mini stream
    put(header, 0x3C, 0xFFFFFFFE, 4); // no mini table
    put(header, 0x44, 0xFFFFFFFE, 4);
    // Only the first of the header's 109 table-sector slots is used, naming sector 0 as the table.
    // The rest hold 0xFFFFFFFF.
    for (int i = 0; i < 109; ++i)
        put(header, 0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF, 4);
    // Sector 0 is this table and sector 1 the directory, and the first two entries cover them. The
    // stream takes sectors 2 onward, each entry naming the next sector and the last ending the
    // chain. One 512-byte table holds 128 entries, so the stream can span at most 126 sectors.
    QByteArray table(512, '\xFF');
    put(table, 0, 0xFFFFFFFD, 4);
    put(table, 4, 0xFFFFFFFE, 4);
    for (quint32 i = 0; i < sectors; ++i)
        put(table, int(4 * (2 + i)), i + 1 == sectors ? 0xFFFFFFFE : 3 + i, 4);
    // The directory holds two 128-byte entries, the root and then the named stream. Names are
    // written UTF-16 little-endian, and their byte length counts the terminator, 18 for
    // "Workbook". The root names entry 1 as its child, and the stream entry gets start sector 2
    // and the padded size.
    QByteArray directory(512, '\0');
    const QStringList names{"Root Entry", name};
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < names[i].size(); ++k)
            put(directory, 128 * i + 2 * k, names[i][k].unicode(), 2);
        put(directory, 128 * i + 64, 2 * (names[i].size() + 1), 2);
        directory[128 * i + 66] = char(i == 0 ? 5 : 2);
        put(directory, 128 * i + 68, 0xFFFFFFFF, 4);
        put(directory, 128 * i + 72, 0xFFFFFFFF, 4);
        put(directory, 128 * i + 76, i == 0 ? 1 : 0xFFFFFFFF, 4);
        put(directory, 128 * i + 116, i == 0 ? 0xFFFFFFFE : 2, 4);
        put(directory, 128 * i + 120, i == 0 ? 0 : quint32(stream.size()), 4);
    }
    // The header, table and directory take three sectors before the stream, so eight stream
    // sectors make a file of 11 × 512 = 5632 bytes.
    return header + table + directory + stream;
}

// What the children so far took at most, in bytes.
qint64 childrenPeakMemory()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    // On Linux, ru_maxrss is in kilobytes. For RUSAGE_CHILDREN it is the peak of the largest
    // waited-for descendant, not a sum over them.
    return qint64(usage.ru_maxrss) * 1024;
}

} // namespace

TEST(SheetRun, CsvToXlsxKeepsTextThatLooksLikeNumbers)
{
    QTemporaryDir dir;
    const QString w = dir.filePath("w");
    // The input is semicolon-delimited with CRLF lines, and it holds a quoted field with a line
    // break, a zero-padded code and an ampersand.
    const QByteArray csv = "name;code;delta;note\r\n\"two\r\nlines\";0042;-0.5;a & b\r\n";
    const QString prices = writeFile(w + "/prices.csv", csv);
    DriverRun r = run({"convert.spreadsheet.xlsx", prices}, dir.path());
    ASSERT_EQ(r.code, 0) << r.failure().toStdString();
    const QString book = w + "/prices.xlsx";
    EXPECT_EQ(r.outputs(), QStringList{book});
    QByteArray xml;
    ASSERT_EQ(runProgram("unzip", {"-p", book, "xl/workbook.xml"}, &xml), 0);
    EXPECT_TRUE(xml.contains("<sheet name=\"prices\" sheetId=\"1\""));
    ASSERT_EQ(runProgram("unzip", {"-p", book, "xl/worksheets/sheet1.xml"}, &xml), 0);
    // The code stays text as an inline string, so its leading zeros survive, while -0.5 becomes a
    // number.
    EXPECT_TRUE(xml.contains("<c r=\"B2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">0042</t></is></c>"));
    EXPECT_TRUE(xml.contains("<c r=\"C2\"><v>-0.5</v></c>"));
    EXPECT_TRUE(xml.contains("a &amp; b"));
    // The carriage return inside the quoted field is kept as a character reference, and the line
    // feed as it is.
    EXPECT_TRUE(xml.contains("two&#13;\nlines"));
    EXPECT_EQ(readFile(prices), csv);

    // And back, through the job engine.
    r = run({"convert.spreadsheet.csv", book}, dir.path());
    ASSERT_EQ(r.code, 0) << r.failure().toStdString();
    // prices.csv is taken by the source, so the result gets the name "prices 2.csv". It comes out
    // comma-delimited whatever the source's delimiter was.
    EXPECT_EQ(readFile(w + "/prices 2.csv"), "name,code,delta,note\r\n\"two\r\nlines\",0042,-0.5,a & b\r\n");
}

TEST(SheetRun, XlsxToCsvFirstSheetOrEverySheetUnderDistinctNames)
{
    QTemporaryDir dir;
    const QString w = dir.filePath("w");
    QDir().mkpath(w);
    const QString book = writeBook(w + "/book.xlsx");
    const QByteArray before = readFile(book);

    DriverRun r = run({"convert.spreadsheet.csv", book}, dir.path());
    ASSERT_EQ(r.code, 0) << r.failure().toStdString();
    EXPECT_EQ(readFile(w + "/book.csv"), "Day,Paid,Rate,\"a, \"\"b\"\"\"\r\n2024-01-01,TRUE,0.1,1\r\n");
    // The sheets left out are said, with where to get them.
    EXPECT_EQ(r.messages(), QStringList{"Only the first of 4 sheets was converted: “Sales” of book.xlsx. Choose "
                                        "“One file per sheet” in the options for all of them."});

    // With allSheets set, the output is a folder named after the book, holding one CSV per sheet
    // under a cleaned, distinct name.
    r = run({"convert.spreadsheet.csv", "--options", R"({"allSheets":true})", book}, dir.path());
    ASSERT_EQ(r.code, 0) << r.failure().toStdString();
    EXPECT_TRUE(r.messages().isEmpty());
    EXPECT_EQ(r.outputs(), QStringList{w + "/book (sheets)"});
    EXPECT_EQ(entries(w + "/book (sheets)"), (QStringList{"Data 2.csv", "Data.csv", "Q1 Q2.csv", "Sales.csv"}));
    EXPECT_TRUE(readFile(w + "/book (sheets)/Data 2.csv").endsWith(",4\r\n"));
    EXPECT_TRUE(readFile(w + "/book (sheets)/Data.csv").endsWith(",3\r\n"));

    // splitSheets writes the same layout, and because "book (sheets)" already exists it takes the
    // " 2" suffix.
    r = run({"tool.spreadsheet.splitSheets", book}, dir.path());
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.outputs(), QStringList{w + "/book (sheets) 2"});
    EXPECT_EQ(entries(w + "/book (sheets) 2"), entries(w + "/book (sheets)"));

    // With a single sheet, splitSheets writes one CSV instead of a folder, and a plain conversion
    // reports no left-out sheets.
    const QString one = writeBook(w + "/one.xlsx", true);
    r = run({"tool.spreadsheet.splitSheets", one}, dir.path());
    EXPECT_EQ(r.outputs(), QStringList{w + "/one.csv"});
    r = run({"convert.spreadsheet.csv", one}, dir.path());
    EXPECT_EQ(r.outputs(), QStringList{w + "/one 2.csv"});
    EXPECT_TRUE(r.messages().isEmpty());

    r = run({"convert.spreadsheet.tsv", book}, dir.path());
    EXPECT_EQ(readFile(w + "/book.tsv"), "Day\tPaid\tRate\t\"a, \"\"b\"\"\"\r\n2024-01-01\tTRUE\t0.1\t1\r\n");
    // None of the conversions changed the source workbook's bytes.
    EXPECT_EQ(readFile(book), before);
}

TEST(SheetRun, MergeCsvsKeepsOneHeader)
{
    QTemporaryDir dir;
    const QString w = dir.filePath("w");
    const QString a = writeFile(w + "/a.csv", "id,name\r\n1,x\r\n");
    const QString b = writeFile(w + "/b.csv", "id,name\n2,y\n");
    const QString c = writeFile(w + "/c.csv", "id;name\n3;z\n");
    // The files are given in the order c, b, a, yet the merge is named after a and its rows run 1,
    // 2, 3, so the expected output follows the files sorted by name. Comma and semicolon inputs,
    // with LF or CRLF lines, come out as one header and comma-separated CRLF lines.
    DriverRun r = run({"tool.spreadsheet.mergeCSV", c, b, a}, dir.path());
    ASSERT_EQ(r.code, 0) << r.failure().toStdString();
    EXPECT_EQ(r.outputs(), QStringList{w + "/a (merged).csv"});
    EXPECT_EQ(readFile(w + "/a (merged).csv"), "id,name\r\n1,x\r\n2,y\r\n3,z\r\n");

    const QString t = writeFile(w + "/0.tsv", "id\tname\n0\tw\n");
    // 0.tsv sorts first, so the merge takes its name, its tab delimiter and its row first.
    r = run({"tool.spreadsheet.mergeCSV", a, t}, dir.path());
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.outputs(), QStringList{w + "/0 (merged).tsv"});
    EXPECT_EQ(readFile(w + "/0 (merged).tsv"), "id\tname\r\n0\tw\r\n1\tx\r\n");
}

TEST(SheetRun, HostileWorkbooksFailWithinBoundsAndLeaveNothing)
{
    QTemporaryDir dir;
    const QString w = dir.filePath("w");
    QDir().mkpath(w);
    const QByteArray workbook = "<workbook xmlns=\"" + mainNS + "\"><sheets><sheet name=\"S\"/></sheets></workbook>";
    const QString far = w + "/far.xlsx";
    {
        ZipPackageWriter zip(far, {});
        zip.add("xl/workbook.xml", workbook, ZipPackageWriter::Method::deflated);
        // The single cell sits at XFD1048576, the last column and row an XLSX sheet allows. Filled
        // out densely, that sheet would be 16,384 × 1,048,576, about 17 billion cells.
        zip.add("xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c>"
                                            "</row></sheetData></worksheet>", ZipPackageWriter::Method::deflated);
        zip.finish();
    }
    // About 3 GiB of rows, a few megabytes packed.
    const QString bomb = w + "/bomb.xlsx";
    // A 26-byte row repeated 262,144 times is 6.5 MiB, and 480 of those make the roughly 3 GiB the
    // comment gives.
    ASSERT_TRUE(test::writeRepeatingZip(
        bomb, {{"xl/workbook.xml", workbook, {}, 0},
               {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>",
                QByteArray("<row><c><v>1</v></c></row>").repeated(1 << 18), 480}}));
    const QByteArray farBytes = readFile(far);
    const QByteArray bombBytes = readFile(bomb);
    const QStringList before = entries(w);

    for (const QString& input : {far, bomb}) {
        DriverRun r = run({"convert.spreadsheet.csv", input}, dir.path());
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.failure(), "This spreadsheet is too large") << input.toStdString();
    }
    // Every process the jobs started counts here once it has been waited for, so none of them may
    // have peaked at 1 GiB or more.
    EXPECT_LT(childrenPeakMemory(), qint64(1) << 30);
    EXPECT_EQ(entries(w), before);
    EXPECT_EQ(readFile(far), farBytes);
    EXPECT_EQ(readFile(bomb), bombBytes);
    // The staging folder under the home's cache must end up empty, so a refused job may leave no
    // partial output there.
    const QString temporary = dir.filePath("cache/quorvenda/tmp");
    EXPECT_TRUE(entries(temporary).isEmpty()) << entries(temporary).join(' ').toStdString();
}

// One 1 MB shared string named by 12,000 cells: the job is refused in its worker, which runs
// under an address-space cap, instead of spelling the text out twelve thousand times.
TEST(SheetRun, ASharedStringInThousandsOfCellsIsRefusedInItsWorker)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("w/shared.xlsx");
    QDir().mkpath(dir.filePath("w"));
    QByteArray rows;
    // 120 rows of 100 cells make 12,000 references to string 0. Spelled out, its 1,048,576 bytes
    // would come to about 12.6 GB.
    for (int r = 0; r < 120; ++r)
        rows += "<row>" + QByteArray("<c t=\"s\"><v>0</v></c>").repeated(100) + "</row>";
    {
        ZipPackageWriter zip(book, {});
        using M = ZipPackageWriter::Method;
        zip.add("xl/workbook.xml", "<workbook xmlns=\"" + mainNS + "\"><sheets><sheet name=\"S\"/></sheets></workbook>", M::deflated);
        zip.add("xl/sharedStrings.xml", "<sst xmlns=\"" + mainNS + "\"><si><t>" + QByteArray(1 << 20, 'x') + "</t></si></sst>", M::deflated);
        zip.add("xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + mainNS + "\"><sheetData>" + rows + "</sheetData></worksheet>", M::deflated);
        zip.finish();
    }
    const DriverRun csv = run({"convert.spreadsheet.csv", book}, dir.path());
    EXPECT_EQ(csv.code, 1);
    EXPECT_EQ(csv.failure(), "This spreadsheet is too large");
    EXPECT_EQ(entries(dir.filePath("w")), QStringList{"shared.xlsx"});
}

// A locked workbook or letter is refused by its lock, also where an office program would have
// opened it.
TEST(SheetRun, LockedOfficeFilesSayTheyArePasswordProtected)
{
    QTemporaryDir dir;
    // The compound-file header of an Office 2007+ encrypted package: its directory names the
    // EncryptionInfo and EncryptedPackage streams.
    QByteArray header(512, '\0');
    header.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    auto put = [](QByteArray& bytes, int at, quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    put(header, 0x1E, 9, 2);
    put(header, 0x2C, 1, 4);
    put(header, 0x30, 1, 4);
    put(header, 0x44, 0xFFFFFFFE, 4);
    for (int i = 0; i < 109; ++i)
        put(header, 0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF, 4);
    QByteArray table(512, '\xFF');
    put(table, 0, 0xFFFFFFFD, 4);
    put(table, 4, 0xFFFFFFFE, 4);
    QByteArray directory(512, '\0');
    // The three entries, the root and then the two streams, get only names, name lengths and
    // types. No sizes or start sectors are set, and no stream data follows the directory.
    const QStringList names{"Root Entry", "EncryptionInfo", "EncryptedPackage"};
    for (int i = 0; i < names.size(); ++i) {
        for (int k = 0; k < names[i].size(); ++k)
            put(directory, 128 * i + 2 * k, names[i][k].unicode(), 2);
        put(directory, 128 * i + 64, 2 * (names[i].size() + 1), 2);
        directory[128 * i + 66] = char(i == 0 ? 5 : 2);
    }
    // The same bytes serve as a workbook and as a letter, so both the spreadsheet and the document
    // jobs must recognise the lock from the container, not from the extension.
    const QString book = writeFile(dir.filePath("w/Locked.xlsx"), header + table + directory);
    for (const char* operation : {"convert.spreadsheet.csv", "convert.spreadsheet.ods", "tool.spreadsheet.splitSheets"}) {
        const DriverRun r = run({operation, book}, dir.path());
        EXPECT_EQ(r.code, 1) << operation;
        EXPECT_EQ(r.failure(), "This document is password-protected") << operation;
    }
    const QString letter = writeFile(dir.filePath("w/Letter.docx"), header + table + directory);
    for (const char* operation : {"convert.document.pdf", "convert.document.md"}) {
        const DriverRun r = run({operation, letter}, dir.path());
        EXPECT_EQ(r.code, 1) << operation;
        EXPECT_EQ(r.failure(), "This document is password-protected") << operation;
    }
    EXPECT_EQ(entries(dir.filePath("w")), (QStringList{"Letter.docx", "Locked.xlsx"}));
}

// A workbook whose container is cut or broken fails as damaged instead of being read as text or
// as an empty sheet; an Excel 97-2003 workbook locked with a password says so.
TEST(SheetRun, DamagedWorkbookContainersFailAndLockedOnesSaySo)
{
    QTemporaryDir dir;
    const QString w = dir.filePath("w");
    QDir().mkpath(w);

    // Excel 2, whole and cut inside its last records.
    const QByteArray sheet = excel2Sheet();
    const QString old = writeFile(w + "/old.xls", sheet);
    DriverRun r = run({"convert.spreadsheet.csv", old}, dir.path());
    ASSERT_EQ(r.code, 0) << r.failure().toStdString();
    EXPECT_TRUE(readFile(w + "/old.csv").contains("hello")) << readFile(w + "/old.csv").toStdString();
    // Cutting 9 bytes removes the 4-byte end record and the last 5 bytes of the second label, its
    // text "world".
    const QString oldCut = writeFile(w + "/old-cut.xls", sheet.left(sheet.size() - 9));

    // Excel 97-2003: a globals stream, whole, cut, and locked with RC4.
    const QByteArray beginning = record(0x0809, QByteArray("\0\x06\x05\0", 4) + QByteArray(12, '\0'));
    const QByteArray globals = beginning + record(0x0042, QByteArray("\xE4\x04", 2)) + record(0x000A, {});
    // The records total 20 + 6 + 4 = 30 bytes, padded to 4096, which gives the 5632 bytes asserted
    // next. The cut copy keeps 2816 bytes, so every record survives but not all the sectors the
    // directory names.
    const QByteArray book = compoundFileWith("Workbook", globals);
    ASSERT_EQ(book.size(), 512 * 11);
    const QString bookCut = writeFile(w + "/book-cut.xls", book.left(book.size() / 2));
    // The locked stream is 20 + 58 + 4 = 82 bytes. Cut to 3000 bytes, the file still holds every
    // record, the lock included, but lacks sectors, and the test expects it reported as damaged,
    // not locked.
    const QByteArray filePass = record(0x002F, QByteArray("\x01\0\x01\0\x01\0", 6) + QByteArray(48, '\x5A'));
    const QString locked = writeFile(w + "/locked.xls", compoundFileWith("Workbook", beginning + filePass + record(0x000A, {})));
    const QString lockedCut = writeFile(w + "/locked-cut.xls", readFile(locked).left(3000));

    // A binary workbook package whose part no longer matches its checksum.
    const QString binary = w + "/binary.xlsb";
    {
        ZipPackageWriter zip(binary, {});
        // Parts are stored uncompressed, so the 600 bytes appear verbatim in the package and one
        // of them can be changed in place. The stored checksum then no longer matches.
        zip.add("[Content_Types].xml", "<Types/>", ZipPackageWriter::Method::stored);
        zip.add("xl/workbook.bin", QByteArray(600, 'w'), ZipPackageWriter::Method::stored);
        zip.finish();
    }
    QByteArray package = readFile(binary);
    const qsizetype part = package.indexOf(QByteArray(600, 'w'));
    ASSERT_GT(part, 0);
    package[part + 300] = 'x';
    writeFile(binary, package);

    for (const QString& input : {oldCut, bookCut, lockedCut, binary}) {
        for (const char* operation : {"convert.spreadsheet.csv", "convert.spreadsheet.xlsx"}) {
            r = run({operation, input}, dir.path());
            EXPECT_EQ(r.code, 1) << operation << " " << input.toStdString();
            EXPECT_EQ(r.failure(), "This spreadsheet is damaged") << operation << " " << input.toStdString();
        }
    }
    r = run({"convert.spreadsheet.csv", locked}, dir.path());
    EXPECT_EQ(r.failure(), "This document is password-protected");
    // Of all these runs, only the whole Excel 2 sheet produced a file.
    EXPECT_EQ(entries(w), (QStringList{"binary.xlsb", "book-cut.xls", "locked-cut.xls", "locked.xls", "old-cut.xls",
                                        "old.csv", "old.xls"}));
}

// A workbook as LibreOffice writes Excel 97-2003 passes the checks whole and fails them cut.
TEST(SheetRun, AnExcel97WorkbookFromAnOfficeProgramReadsWholeAndFailsCut)
{
    QTemporaryDir dir;
    const QString w = dir.filePath("w");
    QDir().mkpath(w);
    const QString csv = writeFile(dir.filePath("prices.csv"), "item,price\napples,3\npears,4\n");
    // LibreOffice runs with a profile inside the temporary folder instead of the user's own.
    if (runProgram("soffice", {"--headless", "-env:UserInstallation=file://" + dir.filePath("profile"), "--convert-to",
                               "xls", "--outdir", w, csv})
            != 0
        || !QFile::exists(w + "/prices.xls"))
        GTEST_SKIP() << "needs LibreOffice to write an Excel 97-2003 file";
    DriverRun r = run({"convert.spreadsheet.csv", w + "/prices.xls"}, dir.path());
    ASSERT_EQ(r.code, 0) << r.failure().toStdString();
    EXPECT_TRUE(readFile(w + "/prices.csv").contains("apples")) << readFile(w + "/prices.csv").toStdString();
    const QByteArray whole = readFile(w + "/prices.xls");
    // Keeping two thirds of the file cuts the workbook partway. The driver must call it damaged
    // and write no CSV.
    const QString cut = writeFile(w + "/cut.xls", whole.left(whole.size() * 2 / 3));
    r = run({"convert.spreadsheet.csv", cut}, dir.path());
    EXPECT_EQ(r.failure(), "This spreadsheet is damaged");
    EXPECT_FALSE(QFile::exists(w + "/cut.csv"));
}

// Sound Excel 97-2003 workbooks as other programs write them: a file that ends where its data
// does, short of its last sector's end, a stream whose stated size runs past its records and its
// sectors, and workbooks encrypted with Excel's built-in password (only protected against
// changes) read whole, as LibreOffice reads them.
TEST(SheetRun, SoundExcel97WorkbooksOfOtherProgramsReadAsLibreOfficeReadsThem)
{
    QTemporaryDir dir;
    const QString w = dir.filePath("w");
    QDir().mkpath(w);
    const QString oracle = dir.filePath("oracle");
    for (const char* name : {"unpadded-last-sector", "builtin-password-rc4", "builtin-password-cryptoapi"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(QV_SOURCE_DIR "/tests/files/documents/") + name + ".xls", w + "/" + name + ".xls"));
    // A directory that gives the workbook stream 200 bytes more than its chain of sectors holds,
    // past the records' end: every part of the workbook is there.
    QByteArray longer = readFile(w + "/unpadded-last-sector.xls");
    // Directory names are UTF-16 little-endian, and the stream's size field lies 120 bytes into
    // its entry, as in compoundFileWith.
    const qsizetype entry = longer.indexOf(QByteArray("W\0o\0r\0k\0b\0o\0o\0k\0", 16));
    ASSERT_GT(entry, 0);
    // The stated size is raised by 200 bytes in place, read and written little-endian.
    qToLittleEndian<quint32>(qFromLittleEndian<quint32>(longer.constData() + entry + 120) + 200, longer.data() + entry + 120);
    writeFile(w + "/longer-than-its-chain.xls", longer);
    for (const char* name : {"unpadded-last-sector", "builtin-password-rc4", "builtin-password-cryptoapi", "longer-than-its-chain"}) {
        const QString source = w + "/" + name + ".xls";
        // LibreOffice converts each file with the filter options shown, and its CSV becomes the
        // reference the driver's output is compared with.
        if (runProgram("soffice", {"--headless", "-env:UserInstallation=file://" + dir.filePath("profile"), "--convert-to",
                                   "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", oracle, source})
                != 0
            || !QFile::exists(oracle + "/" + name + ".csv"))
            GTEST_SKIP() << "needs LibreOffice to read the workbook";
        const DriverRun r = run({"convert.spreadsheet.csv", source}, dir.path());
        ASSERT_EQ(r.code, 0) << name << ": " << r.failure().toStdString();
        // The cells are the same, whatever is quoted.
        const QByteArray ours = readFile(w + "/" + name + ".csv").replace('"', "");
        EXPECT_FALSE(ours.trimmed().isEmpty()) << name;
        EXPECT_EQ(ours, readFile(oracle + "/" + name + ".csv").replace('"', "")) << name;
    }
}

// A CSV saved in its language's Windows code page is read in it, as iconv reads it, and the job
// says which code page it assumed.
TEST(SheetRun, ACsvInALegacyCodePageIsReadInItAndTold)
{
    QTemporaryDir dir;
    // The file holds the Cyrillic text as Windows-1251 bytes, not as UTF-8.
    const QByteArray legacy = inCodePage("Город,Население\nМосква,13000000\nСанкт-Петербург,5600000\n", "CP1251");
    ASSERT_FALSE(legacy.isEmpty());
    const QString csv = writeFile(dir.filePath("w/cities.csv"), legacy);
    const DriverRun r = run({"convert.spreadsheet.xlsx", csv}, dir.path());
    ASSERT_EQ(r.code, 0) << r.failure().toStdString();
    EXPECT_EQ(r.messages(), QStringList{"cities.csv: read as Cyrillic (Windows-1251) text"});
    QByteArray strings;
    // Given no member name, unzip prints every part of the package, so the words are found
    // wherever the workbook keeps its strings.
    runProgram("unzip", {"-p", dir.filePath("w/cities.xlsx")}, &strings);
    for (const char* word : {"Город", "Москва", "Санкт-Петербург"})
        EXPECT_TRUE(strings.contains(word)) << word;
}

// LibreOffice writes the first sheet alone to a delimited file; the others are named, and "One
// file per sheet" gives every one, as for an XLSX.
TEST(SheetRun, FormulasWithoutStoredResultsAreComputedOrCounted)
{
    QTemporaryDir dir;
    const QString w = dir.filePath("w");
    QDir().mkpath(w);
    // As scripts write workbooks: formulas and no results.
    const QString book = w + "/script.xlsx";
    {
        ZipPackageWriter zip(book, {});
        using M = ZipPackageWriter::Method;
        const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
        zip.add("[Content_Types].xml",
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                "</Types>", M::deflated);
        zip.add("_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                               "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                               "</Relationships>", M::deflated);
        zip.add("xl/workbook.xml", "<workbook xmlns=\"" + mainNS + "\" xmlns:r=\"" + rel
                    + "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>", M::deflated);
        zip.add("xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>",
                M::deflated);
        // A1 and B1 hold 2 and 3. C1 has a formula and no value, and D1 has a formula with an
        // empty value.
        zip.add("xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + mainNS + "\"><sheetData><row r=\"1\">"
                    "<c r=\"A1\"><v>2</v></c><c r=\"B1\"><v>3</v></c><c r=\"C1\"><f>A1*B1</f></c>"
                    "<c r=\"D1\"><f>SUM(A1:B1)</f><v></v></c></row></sheetData></worksheet>", M::deflated);
        zip.finish();
    }
    const DriverRun r = run({"convert.spreadsheet.csv", book}, dir.path());
    ASSERT_EQ(r.code, 0) << r.failure().toStdString();
    // The expected result depends on whether soffice is on the path. Without it, both formula
    // cells stay empty and are counted. With it, they compute to 2 × 3 = 6 and 2 + 3 = 5.
    if (QStandardPaths::findExecutable("soffice").isEmpty()) {
        EXPECT_EQ(readFile(w + "/script.csv"), "2,3,,\r\n");
        EXPECT_EQ(r.messages(), QStringList{"2 cells hold formulas saved without their results: they were left empty"});
    } else {
        // Computed as a spreadsheet program does.
        EXPECT_EQ(readFile(w + "/script.csv"), "2,3,6,5\r\n");
        EXPECT_TRUE(r.messages().isEmpty()) << r.messages().join('\n').toStdString();
    }
}

TEST(SheetRun, OdsAndXlsToCsvSayWhichSheetWasKept)
{
    QTemporaryDir dir;
    const QString w = dir.filePath("w");
    QDir().mkpath(w);
    const QString made = dir.filePath("made");
    QDir().mkpath(made);
    // Written by openpyxl, as spreadsheet programs write them; the second sheet is the one shown.
    const QString script = QStringLiteral(
        "import openpyxl, sys\n"
        "book = openpyxl.Workbook()\n"
        "sheet = book.active\n"
        "sheet.title = 'Sales'\n"
        "sheet.append(['Day', 'Total']); sheet.append(['Monday', 1])\n"
        "for n, name in enumerate(['Costs', 'Notes'], 2):\n"
        "    other = book.create_sheet(name)\n"
        "    other.append(['Day', 'Total']); other.append(['Monday', n])\n"
        "book.active = 1\n"
        "book.save(sys.argv[1] + '/book.xlsx')\n"
        "one = openpyxl.Workbook()\n"
        "one.active.append(['Day', 'Total'])\n"
        "one.save(sys.argv[1] + '/one.xlsx')\n");
    // The script gets the folder as sys.argv[1]. Its book.active = 1 makes Costs, the second
    // sheet, the active one, yet the expected output below is still Sales, the first.
    if (runProgram("/usr/bin/python3", {"-c", script, made}) != 0)
        GTEST_SKIP() << "needs python3-openpyxl to write a workbook";
    for (const char* target : {"ods", "xls"}) {
        // Both workbooks are converted in one LibreOffice call per format, and a missing output
        // for either one skips the test.
        if (runProgram("soffice", {"--headless", "-env:UserInstallation=file://" + dir.filePath("profile"),
                                   "--convert-to", target, "--outdir", w, made + "/book.xlsx", made + "/one.xlsx"})
                != 0
            || !QFile::exists(w + "/book." + target) || !QFile::exists(w + "/one." + target))
            GTEST_SKIP() << "needs LibreOffice to write ODS and Excel 97-2003 files";
    }
    for (const QString extension : {"ods", "xls"}) {
        SCOPED_TRACE(extension.toStdString());
        const QString source = w + "/book." + extension;
        const QByteArray before = readFile(source);
        DriverRun r = run({"convert.spreadsheet.csv", source}, dir.path());
        ASSERT_EQ(r.code, 0) << r.failure().toStdString();
        ASSERT_EQ(r.outputs().size(), 1);
        // Text cells are quoted in this single-sheet output but not in the per-sheet files below,
        // so the two checks differ in form.
        EXPECT_EQ(readFile(r.outputs().first()).trimmed(), "\"Day\",\"Total\"\n\"Monday\",1");
        EXPECT_EQ(r.messages(), QStringList{"Only the first of 3 sheets was converted: “Sales” of book." + extension
                                            + ". Choose “One file per sheet” in the options for all of them."});

        r = run({"convert.spreadsheet.csv", "--options", R"({"allSheets":true})", source}, dir.path());
        ASSERT_EQ(r.code, 0) << r.failure().toStdString();
        EXPECT_TRUE(r.messages().isEmpty());
        ASSERT_EQ(r.outputs().size(), 1);
        const QString folder = r.outputs().first();
        EXPECT_EQ(entries(folder), (QStringList{"Costs.csv", "Notes.csv", "Sales.csv"}));
        // Notes was created with n = 3, after Costs with 2, so its second row reads Monday,3.
        EXPECT_EQ(readFile(folder + "/Notes.csv"), "Day,Total\r\nMonday,3\r\n");

        // one has a single sheet, so it draws no message about left-out sheets.
        r = run({"convert.spreadsheet.csv", w + "/one." + extension}, dir.path());
        ASSERT_EQ(r.code, 0) << r.failure().toStdString();
        EXPECT_TRUE(r.messages().isEmpty());
        EXPECT_EQ(readFile(source), before);
    }
}

// Formulas no program can compute (a circular reference, a name it does not know, a web call, a
// link to another file) reach the text as errors: how many is said, as for missing results.
TEST(SheetRun, CellsHoldingAnErrorAreCounted)
{
    QTemporaryDir dir;
    const QString w = dir.filePath("w");
    QDir().mkpath(w);
    const QString script = QStringLiteral(
        "import openpyxl, sys\n"
        "book = openpyxl.Workbook()\n"
        "sheet = book.active\n"
        "sheet.title = 'Data'\n"
        "for row in [['circular', '=B1+1'], ['unknown', '=NOSUCHFUNCTION(1)'], ['gone', '=#REF!+1'],\n"
        "            ['web', '=WEBSERVICE(\"http://127.0.0.1:9/x\")'], ['text', '=\"a\"+1'], ['none', '=NA()'],\n"
        "            ['fine', '=1+1']]:\n"
        "    sheet.append(row)\n"
        "book.save(sys.argv[1] + '/errors.xlsx')\n");
    // The sheet has seven rows: six formulas that cannot give a value, and "fine", which gives 2.
    // The circular one refers to its own cell, B1.
    if (runProgram("/usr/bin/python3", {"-c", script, w}) != 0)
        GTEST_SKIP() << "needs python3-openpyxl to write a workbook";
    if (QStandardPaths::findExecutable("soffice").isEmpty())
        GTEST_SKIP() << "needs LibreOffice to compute the formulas";
    DriverRun r = run({"convert.spreadsheet.csv", w + "/errors.xlsx"}, dir.path());
    ASSERT_EQ(r.code, 0) << r.failure().toStdString();
    const QByteArray csv = readFile(w + "/errors.csv");
    EXPECT_TRUE(csv.contains("unknown,#NAME?") && csv.contains("fine,2")) << csv.toStdString();
    // The count is of cells, six, while the parentheses list the distinct error texts, four, since
    // several formulas share one.
    EXPECT_EQ(r.messages(), QStringList{"6 cells hold errors instead of values (#VALUE!, #NAME?, #REF!, #N/A): their "
                                        "formulas could not be computed"});

    // LibreOffice writes the text itself from its own workbook, with its own words for errors.
    if (runProgram("soffice", {"--headless", "-env:UserInstallation=file://" + dir.filePath("profile"), "--convert-to",
                               "ods", "--outdir", dir.filePath("made"), w + "/errors.xlsx"})
            != 0
        || !QFile::exists(dir.filePath("made/errors.ods")))
        GTEST_SKIP() << "needs LibreOffice to write an ODS file";
    r = run({"convert.spreadsheet.csv", dir.filePath("made/errors.ods")}, dir.path());
    ASSERT_EQ(r.code, 0) << r.failure().toStdString();
    ASSERT_EQ(r.messages().size(), 1) << r.messages().join('\n').toStdString();
    EXPECT_TRUE(r.messages().first().startsWith("6 cells hold errors instead of values (")) << r.messages().first().toStdString();
    // value(0) gives an empty path when no output was reported, so the check fails instead of
    // reading out of range.
    EXPECT_TRUE(readFile(r.outputs().value(0)).contains("\"fine\",2")) << readFile(r.outputs().value(0)).toStdString();

    // A sheet without errors says nothing.
    const QString clean = writeFile(w + "/clean.csv", "a,b\r\n1,2\r\n");
    r = run({"convert.spreadsheet.xlsx", clean}, dir.path());
    ASSERT_EQ(r.code, 0) << r.failure().toStdString();
    EXPECT_TRUE(r.messages().isEmpty()) << r.messages().join('\n').toStdString();
}
