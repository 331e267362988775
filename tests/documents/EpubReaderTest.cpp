/*
 * Builds small EPUB archives on disk and checks what EPUBReader::read makes of them: the title,
 * language, chapter list and package location it returns, and the blocks EPUBReader::documentModel
 * builds from that book. Each test writes a zip with writeZip or ZipPackageWriter, makes a fresh
 * folder to unpack into before the read, then inspects the returned Book and DocumentModel.
 * Broken, hostile or oversized books go through failure, which turns the thrown EngineError into
 * its message so each case compares one string. The last test loads through DocumentLoader
 * instead, to see the title a loaded document reports.
 */
#include "PackageTestTools.h"

#include "documents/readers/DocumentLoader.h"
#include "documents/readers/EPUBReader.h"
#include "documents/writers/ZipPackageWriter.h"
#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"
#include "model/files/FileInfo.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

using namespace qv;
using namespace qv::test;

namespace {

// One archive entry to write. When linkTarget is non-empty, writeZip ignores data and writes a
// symbolic link pointing at that target.
struct Member {
    Member(QString name, QByteArray data = {}, QString linkTarget = {})
        : name(std::move(name)), data(std::move(data)), linkTarget(std::move(linkTarget))
    {
    }
    QString name;
    QByteArray data;
    QString linkTarget; // a symbolic link when set
};

// A zip written by libarchive, which can hold links and names our own writer never makes.
QString writeZip(const QString& path, const QList<Member>& members)
{
    // Entries are written straight to path in the order given, with names copied as UTF-8 just as
    // they stand. This lets tests write names that climb with ../ or that point outside the book.
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, QFile::encodeName(path).constData());
    for (const Member& member : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_copy_pathname(entry, member.name.toUtf8().constData());
        // A link entry carries no data, so only its header, holding the target, is written.
        if (!member.linkTarget.isEmpty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_copy_symlink(entry, member.linkTarget.toUtf8().constData());
            archive_entry_set_perm(entry, 0777);
            archive_write_header(a, entry);
        } else {
            // The size goes into the header before any data is written, since the header declares
            // how many bytes of data follow.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, member.data.size());
            archive_write_header(a, entry);
            archive_write_data(a, member.data.constData(), size_t(member.data.size()));
        }
        archive_entry_free(entry);
    }
    // The archive is closed before its handle is freed; the tests read the file only after
    // writeZip returns.
    archive_write_close(a);
    archive_write_free(a);
    return path;
}

// The container names OEBPS/content.opf as the package, so every well-formed book below puts its
// package document at that path.
const QByteArray container = "<?xml version=\"1.0\"?><container version=\"1.0\" "
                             "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                             "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
                             "</rootfiles></container>";

// Wraps manifest, spine and metadata fragments in an OPF 3.0 package that declares the opf and dc
// prefixes, so callers pass bare elements. Metadata defaults to empty.
QByteArray packageDocument(const QByteArray& manifest, const QByteArray& spine, const QByteArray& metadata = "")
{
    return "<?xml version=\"1.0\"?><opf:package xmlns:opf=\"http://www.idpf.org/2007/opf\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" version=\"3.0\"><opf:metadata>"
        + metadata + "</opf:metadata><opf:manifest>" + manifest + "</opf:manifest><opf:spine>" + spine
        + "</opf:spine></opf:package>";
}

// Wraps body markup in a minimal XHTML page whose head holds only a title, so the blocks
// documentModel builds come from body alone.
QByteArray chapter(const QByteArray& body)
{
    return "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>"
        + body + "</body></html>";
}

// Makes the unpack folder, runs the reader, and returns the EngineError message. It returns "read"
// when nothing is thrown, so an EXPECT_EQ on a message fails visibly. Other exception types pass
// through to the test.
QString failure(const QString& book, const QString& folder)
{
    QDir().mkpath(folder);
    try {
        EPUBReader::read(QUrl::fromLocalFile(book), QUrl::fromLocalFile(folder));
    } catch (const EngineError& error) {
        return error.message();
    }
    return "read";
}

} // namespace

TEST(EpubReader, ReadsTheSpineAndMetadata)
{
    QTemporaryDir dir;
    // The first href is percent-encoded while the stored name has a real space. The spine names a
    // missing id ("ghost") and an image, and item b has no media type.
    const QString book = writeZip(
        dir.filePath("book.epub"),
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml", container},
         {"OEBPS/content.opf",
          packageDocument("<opf:item id=\"a\" href=\"text/first%20part.xhtml\" media-type=\"application/xhtml+xml\"/>"
                          "<opf:item id=\"pic\" href=\"p.png\" media-type=\"image/png\"/>"
                          "<opf:item id=\"b\" href=\"second.html\"/>",
                          "<opf:itemref idref=\"a\"/><opf:itemref idref=\"ghost\"/><opf:itemref idref=\"pic\"/>"
                          "<opf:itemref idref=\"b\"/>",
                          "<dc:title>\n  Spaced Title \n</dc:title><dc:language>fr</dc:language><dc:title>Second</dc:title>")},
         {"OEBPS/text/first part.xhtml", chapter("<h1>One</h1><p>first</p>")},
         {"OEBPS/second.html", chapter("<p>second</p>")}});
    const QString folder = dir.filePath("unpacked");
    QDir().mkpath(folder);
    const EPUBReader::Book read = EPUBReader::read(QUrl::fromLocalFile(book), QUrl::fromLocalFile(folder));
    // Only the first dc:title is used, with the whitespace and newlines around it trimmed. No
    // dc:creator is given, so author stays empty.
    EXPECT_EQ(read.title, "Spaced Title");
    EXPECT_EQ(read.author, std::nullopt);
    EXPECT_EQ(read.language, "fr");
    // Only a and b are chapters. The missing id and the PNG are dropped, while b is kept although
    // it has no media type.
    ASSERT_EQ(read.chapters.size(), 2);
    // The %20 in the href was decoded to match the entry stored with a real space.
    EXPECT_TRUE(read.chapters[0].toLocalFile().endsWith("/OEBPS/text/first part.xhtml"));
    EXPECT_TRUE(read.packageURL.toLocalFile().endsWith("/OEBPS/content.opf"));
    const DocumentModel model = EPUBReader::documentModel(read);
    // Four blocks: the heading and paragraph of the first chapter, a page break between chapters,
    // then the second chapter's paragraph.
    ASSERT_EQ(model.blocks.size(), 4);
    EXPECT_EQ(model.blocks[2].kind, DocBlock::Kind::pageBreak);
    EXPECT_EQ(model.blocks[3].plainText(), "second");
}

TEST(EpubReader, SaysWhatIsWrongWithABrokenBook)
{
    QTemporaryDir dir;
    // Plain text is no zip at all, which the reader reports as damage, not as a missing container.
    const QString notZip = writeFile(dir.filePath("not.epub"), "just some text, not a zip at all");
    EXPECT_EQ(failure(notZip, dir.filePath("f1")), "This e-book is damaged");
    const QString noContainer = writeZip(dir.filePath("nocontainer.epub"), {{"mimetype", "application/epub+zip"}});
    EXPECT_EQ(failure(noContainer, dir.filePath("f2")), "This file is not a valid EPUB (no container.xml)");
    // container.xml names OEBPS/content.opf, but no such entry exists.
    const QString noPackage = writeZip(dir.filePath("nopackage.epub"), {{"META-INF/container.xml", container}});
    EXPECT_EQ(failure(noPackage, dir.filePath("f3")), "This file is not a valid EPUB (unreadable package)");
    // The spine leads only to a picture, so nothing is left to read.
    const QString noChapters = writeZip(
        dir.filePath("nochapters.epub"),
        {{"META-INF/container.xml", container},
         {"OEBPS/content.opf", packageDocument("<opf:item id=\"p\" href=\"p.png\" media-type=\"image/png\"/>",
                                               "<opf:itemref idref=\"p\"/>")}});
    EXPECT_EQ(failure(noChapters, dir.filePath("f4")), "This e-book has no readable chapters");
}

// A spine that leads nowhere (empty, or only to what is no document): the manifest's documents
// are read in its order, as readers show them, the table of contents only when alone.
TEST(EpubReader, ABookWithoutASpineReadsItsManifestsDocuments)
{
    QTemporaryDir dir;
    // In manifest order: a chapter, the nav document, a stylesheet, and a chapter that has no id.
    // The nav and the CSS must be left out, and the item without an id must still count.
    const QByteArray manifest = "<opf:item id=\"c1\" href=\"one.xhtml\" media-type=\"application/xhtml+xml\"/>"
                                "<opf:item id=\"toc\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
                                "<opf:item id=\"css\" href=\"s.css\" media-type=\"text/css\"/>"
                                "<opf:item href=\"two.xhtml\" media-type=\"application/xhtml+xml\"/>";
    const QList<Member> documents{{"OEBPS/one.xhtml", chapter("<p>first</p>")},
                                  {"OEBPS/two.xhtml", chapter("<p>second</p>")},
                                  {"OEBPS/nav.xhtml", chapter("<nav><ol><li>contents</li></ol></nav>")},
                                  {"OEBPS/s.css", "p {}"}};
    int made = 0;
    // Two spines are tried, an empty one and one naming only the stylesheet. Both must fall back
    // to the manifest.
    for (const QByteArray& spine : {QByteArray(), QByteArray("<opf:itemref idref=\"css\"/>")}) {
        // The counter gives each round its own book and folder names.
        const QString book = writeZip(dir.filePath(QStringLiteral("book%1.epub").arg(++made)),
                                      QList<Member>{{"META-INF/container.xml", container},
                                                    {"OEBPS/content.opf", packageDocument(manifest, spine)}}
                                          + documents);
        const QString folder = dir.filePath(QStringLiteral("unpacked%1").arg(made));
        QDir().mkpath(folder);
        const EPUBReader::Book read = EPUBReader::read(QUrl::fromLocalFile(book), QUrl::fromLocalFile(folder));
        ASSERT_EQ(read.chapters.size(), 2);
        EXPECT_TRUE(read.chapters[0].toLocalFile().endsWith("/OEBPS/one.xhtml"));
        EXPECT_TRUE(read.chapters[1].toLocalFile().endsWith("/OEBPS/two.xhtml"));
        const DocumentModel model = EPUBReader::documentModel(read);
        // Three blocks: first, a page break, then second. The nav's list never appears.
        ASSERT_EQ(model.blocks.size(), 3);
        EXPECT_EQ(model.blocks[0].plainText(), "first");
        EXPECT_EQ(model.blocks[2].plainText(), "second");
    }
    // The table of contents alone is what the book holds.
    const QString contentsOnly = writeZip(
        dir.filePath("contents.epub"),
        {{"META-INF/container.xml", container},
         {"OEBPS/content.opf",
          packageDocument("<opf:item id=\"toc\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>", "")},
         {"OEBPS/nav.xhtml", chapter("<nav><ol><li>contents</li></ol></nav>")}});
    // With the nav as the only document, it becomes the single chapter.
    QDir().mkpath(dir.filePath("unpacked-contents"));
    EXPECT_EQ(EPUBReader::read(QUrl::fromLocalFile(contentsOnly), QUrl::fromLocalFile(dir.filePath("unpacked-contents")))
                  .chapters.size(),
              1);
}

TEST(EpubReader, NothingOutsideTheBookIsEverRead)
{
    QTemporaryDir dir;
    // Files beside the book that a hostile book tries to reach.
    writeFile(dir.filePath("secret.xhtml"), chapter("<p>SECRET CHAPTER</p>"));
    writeFile(dir.filePath("secret.opf"),
              packageDocument("<item id=\"s\" href=\"secret.xhtml\" media-type=\"application/xhtml+xml\"/>",
                              "<itemref idref=\"s\"/>"));
    // A real PNG, so an image that did reach it would decode.
    const QByteArray secretPicture = encodedImage(5, 5, "PNG");
    writeFile(dir.filePath("secret.png"), secretPicture);
    const QString folder = dir.filePath("work/unpacked");

    // One book tries each way out: an entry named with ../, manifest hrefs that climb, are
    // absolute, or are file URLs, and a chapter that is a link to a file beside the book. Its
    // ok.xhtml also has images that point outside by file URL, by ../ and through a linked
    // picture.
    const QString climbing = writeZip(
        dir.filePath("climbing.epub"),
        {{"META-INF/container.xml", container},
         {"../../escaped.txt", "out"},
         {"OEBPS/content.opf",
          packageDocument("<item id=\"up\" href=\"../../../secret.xhtml\" media-type=\"application/xhtml+xml\"/>"
                          "<item id=\"abs\" href=\"" + QFile::encodeName(dir.filePath("secret.xhtml")) + "\" media-type=\"application/xhtml+xml\"/>"
                          "<item id=\"url\" href=\"file://" + QFile::encodeName(dir.filePath("secret.xhtml")) + "\" media-type=\"application/xhtml+xml\"/>"
                          "<item id=\"link\" href=\"linked.xhtml\" media-type=\"application/xhtml+xml\"/>"
                          "<item id=\"ok\" href=\"ok.xhtml\" media-type=\"application/xhtml+xml\"/>",
                          "<itemref idref=\"up\"/><itemref idref=\"abs\"/><itemref idref=\"url\"/>"
                          "<itemref idref=\"link\"/><itemref idref=\"ok\"/>")},
         {"OEBPS/linked.xhtml", {}, dir.filePath("secret.xhtml")},
         {"OEBPS/pic.png", {}, dir.filePath("secret.png")},
         {"OEBPS/ok.xhtml",
          chapter("<p>visible</p><img src=\"file://" + QFile::encodeName(dir.filePath("secret.png"))
                  + "\" alt=\"abs\"/><img src=\"../../../secret.png\" alt=\"up\"/><img src=\"pic.png\" alt=\"link\"/>")}});
    QDir().mkpath(folder);
    const EPUBReader::Book book = EPUBReader::read(QUrl::fromLocalFile(climbing), QUrl::fromLocalFile(folder));
    // Only the two names inside the book are left; the link was never unpacked, so it reads as missing.
    const QString root = QFileInfo(folder).canonicalFilePath();
    // The two are linked.xhtml and ok.xhtml, the only hrefs that resolve inside OEBPS.
    ASSERT_EQ(book.chapters.size(), 2);
    for (const QUrl& chapter : book.chapters)
        EXPECT_TRUE(chapter.toLocalFile().startsWith(root + "/OEBPS/")) << chapter.toLocalFile().toStdString();
    const DocumentModel model = EPUBReader::documentModel(book);
    // Only "visible" makes a block. None of the three images yields one, and the absent linked
    // chapter adds neither text nor a page break.
    ASSERT_EQ(model.blocks.size(), 1) << model.blocks.size();
    EXPECT_EQ(model.blocks[0].plainText(), "visible");
    // The ../../ entry landed neither beside the book nor beside the unpack folder.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("work/escaped.txt")));
    EXPECT_FALSE(QFileInfo(folder + "/OEBPS/linked.xhtml").exists()) << "links are never unpacked";
    EXPECT_FALSE(QFileInfo(folder + "/OEBPS/linked.xhtml").isSymLink());

    // A rootfile that climbs out counts as missing, even though the file is there.
    const QString outsidePackage = writeZip(
        dir.filePath("outside.epub"),
        {{"META-INF/container.xml",
          "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
          "full-path=\"../../../secret.opf\"/></rootfiles></container>"}});
    // Each failure gets its own folder under work, so the earlier unpack plays no part.
    EXPECT_EQ(failure(outsidePackage, dir.filePath("work/second")), "This file is not a valid EPUB (unreadable package)");
    // Here the package path is inside the book, but that entry is a link to the secret package
    // outside it.
    const QString linkedPackage = writeZip(
        dir.filePath("linkedpackage.epub"),
        {{"META-INF/container.xml",
          "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
          "full-path=\"content.opf\"/></rootfiles></container>"},
         {"content.opf", {}, dir.filePath("secret.opf")}});
    EXPECT_EQ(failure(linkedPackage, dir.filePath("work/third")), "This file is not a valid EPUB (unreadable package)");
}

TEST(EpubReader, AZipBombIsDamagedAndStopsEarly)
{
    QTemporaryDir dir;
    const QString many = dir.filePath("many.epub");
    {
        ZipPackageWriter zip(many, {});
        zip.add("META-INF/container.xml", container, ZipPackageWriter::Method::deflated);
        // One entry more than ZipPackageReader::maximumEntries, so the entry count alone is enough
        // to reject the book.
        for (int i = 0; i < ZipPackageReader::maximumEntries + 1; ++i)
            zip.add(QString("OEBPS/%1.xhtml").arg(i), "x", ZipPackageWriter::Method::stored);
        zip.finish();
    }
    EXPECT_EQ(failure(many, dir.filePath("m")), "This e-book is damaged");

    // Over a gigabyte of zeros in a few megabytes.
    const QString bomb = dir.filePath("bomb.epub");
    {
        ZipPackageWriter zip(bomb, {});
        zip.add("META-INF/container.xml", container, ZipPackageWriter::Method::deflated);
        // begin and write stream one entry of 17 × 64 MiB = 1088 MiB of zeros. The writer
        // compresses this below the 8 MiB checked next.
        zip.begin("OEBPS/huge.xhtml");
        const QByteArray zeros(64 << 20, '\0');
        for (int i = 0; i < 17; ++i)
            zip.write(zeros);
        zip.finish();
    }
    ASSERT_LT(QFileInfo(bomb).size(), 8 << 20);
    const QString folder = dir.filePath("b");
    EXPECT_EQ(failure(bomb, folder), "This e-book is damaged");
    // bytesBelow measures what reached the folder. Extraction must stop within
    // ZipPackageReader::maximumBytes rather than after writing the whole entry.
    EXPECT_LE(bytesBelow(folder), ZipPackageReader::maximumBytes);
}

TEST(EpubReader, OversizedChaptersAreSkippedAndAFullDiskIsAnError)
{
    QTemporaryDir dir;
    const QString big = dir.filePath("big.epub");
    {
        ZipPackageWriter zip(big, {});
        zip.add("META-INF/container.xml", container, ZipPackageWriter::Method::deflated);
        zip.add("OEBPS/content.opf",
                packageDocument("<item id=\"a\" href=\"huge.xhtml\" media-type=\"application/xhtml+xml\"/>"
                                "<item id=\"b\" href=\"small.xhtml\" media-type=\"application/xhtml+xml\"/>",
                                "<itemref idref=\"a\"/><itemref idref=\"b\"/>"),
                ZipPackageWriter::Method::deflated);
        zip.begin("OEBPS/huge.xhtml");
        zip.write(chapter("<p>"));
        // The filler alone is maximumChapterBytes long, so with its markup around it the chapter
        // is past the limit.
        zip.write(QByteArray(EPUBReader::maximumChapterBytes, 'a'));
        zip.write("</p></body></html>");
        zip.add("OEBPS/small.xhtml", chapter("<p>small</p>"), ZipPackageWriter::Method::deflated);
        zip.finish();
    }
    const QString folder = dir.filePath("big");
    QDir().mkpath(folder);
    const EPUBReader::Book book = EPUBReader::read(QUrl::fromLocalFile(big), QUrl::fromLocalFile(folder));
    const DocumentModel model = EPUBReader::documentModel(book);
    // The oversized chapter is skipped without failing the book, leaving only the small one.
    ASSERT_EQ(model.blocks.size(), 1);
    EXPECT_EQ(model.blocks[0].plainText(), "small");

    // A 1 MiB tmpfs is meant to fill while unpacking. A full disk must come out as SystemError,
    // apart from the EngineError a damaged book gives.
    SmallDisk disk(1 << 20);
    if (!disk.isMounted())
        GTEST_SKIP() << "no tmpfs (needs root)";
    QDir().mkpath(disk.filePath("unpacked"));
    EXPECT_THROW(EPUBReader::read(QUrl::fromLocalFile(big), QUrl::fromLocalFile(disk.filePath("unpacked"))),
                 SystemError);
}

// HTML's entities in a chapter that names the XHTML DTD (a no-break space, an accented letter)
// are read as their characters.
TEST(EpubReader, NoBreakSpaceEntityIsASpace)
{
    QTemporaryDir dir;
    const QString book = writeZip(
        dir.filePath("book.epub"),
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml", container},
         {"OEBPS/content.opf",
          packageDocument("<opf:item id=\"a\" href=\"one.xhtml\" media-type=\"application/xhtml+xml\"/>",
                          "<opf:itemref idref=\"a\"/>", "<dc:title>Night</dc:title>")},
         {"OEBPS/one.xhtml",
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
          "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
          "<title>t</title></head><body><p>A dark&nbsp;night, a&#160;day, an &eacute;t&eacute; &amp; &lt;more&gt;.</p>"
          "</body></html>"}});
    const QString folder = dir.filePath("unpacked");
    QDir().mkpath(folder);
    const DocumentModel model =
        EPUBReader::documentModel(EPUBReader::read(QUrl::fromLocalFile(book), QUrl::fromLocalFile(folder)));
    ASSERT_EQ(model.blocks.size(), 1);
    // The named entities &nbsp; and &eacute; give the same characters as the numeric &#160;. The
    // XML entities &amp;, &lt; and &gt; keep their usual meaning.
    EXPECT_EQ(model.blocks[0].plainText(), QString::fromUtf8("A dark\u00a0night, a\u00a0day, an \u00e9t\u00e9 & <more>."));
}

// A book whose title element is empty is named by its file, as any source without a title.
TEST(EpubReader, AnEmptyTitleLeavesTheFileNameAsTitle)
{
    QTemporaryDir dir;
    const QString book = writeZip(
        dir.filePath("Field Notes.epub"),
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml", container},
         {"OEBPS/content.opf",
          packageDocument("<opf:item id=\"a\" href=\"a.xhtml\" media-type=\"application/xhtml+xml\"/>",
                          "<opf:itemref idref=\"a\"/>", "<dc:title>  </dc:title>")},
         {"OEBPS/a.xhtml", chapter("<p>text</p>")}});
    // Goes through DocumentLoader, not EPUBReader, because the fallback to the file name is
    // applied there. A dc:title of spaces counts as empty.
    const auto document =
        DocumentLoader::loadDocument(fileInfoForURL(QUrl::fromLocalFile(book)), QUrl::fromLocalFile(dir.path()), {});
    // The .epub extension is dropped from the file name.
    EXPECT_EQ(document->title(), "Field Notes");
}
