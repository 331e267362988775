/*
 * Checks the document, e-book and presentation operation lists: their ids in order, their place in
 * the full tool list, and the engines, lanes, option fields and acceptance rules of single rows.
 * Acceptance depends on which external programs are found: Word-style files need pandoc, while
 * Pages and presentation files need LibreOffice. ProgramsOutOfReach hides them by pointing PATH at
 * an empty folder. Other tests write real files to show that text is recognised by its contents,
 * including legacy East Asian code pages, and that an e-book with no chapter is offered only
 * Remove Meta.
 */
#include "catalogue/lists/DocumentCatalogue.h"
#include "catalogue/tools/AllToolDescriptors.h"
#include "documents/readers/TextLoaders.h"
#include "documents/writers/ZipPackageWriter.h"
#include "model/files/FileFormat.h"
#include "model/operations/Capabilities.h"
#include "support/DescriptorLists.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace qv;
using namespace qv::test;

namespace {

// The folder is not expected to exist, so only the name is there for fileInfoForURL to go by.
FileInfo fileNamed(const QString& name)
{
    return fileInfoForURL(QUrl::fromLocalFile(QStringLiteral("/nowhere/") + name));
}

} // namespace

TEST(DocumentCatalogue, ListsInTheirPlaces)
{
    // The order matters as well as the set, since lists are compared as QStringList.
    EXPECT_EQ(ids(documentDescriptors()),
              (QStringList{"convert.document.pdf", "convert.document.docx", "convert.document.md",
                           "convert.document.txt", "convert.document.html", "convert.document.rtf",
                           "convert.document.epub", "convert.document.odt", "convert.document.png",
                           "convert.document.jpg", "convert.document.doc", "convert.document.pages",
                           "tool.document.wordCount", "tool.document.merge", "tool.document.removeMetadata",
                           "tool.document.pdf"}));
    EXPECT_EQ(ids(ebookDescriptors()),
              (QStringList{"convert.ebook.pdf", "convert.ebook.docx", "convert.ebook.txt", "convert.ebook.md",
                           "convert.ebook.html", "convert.ebook.rtf", "convert.ebook.odt", "tool.ebook.wordCount",
                           "tool.ebook.merge", "tool.ebook.removeMetadata", "tool.ebook.pdf"}));
    EXPECT_EQ(ids(presentationDescriptors()),
              (QStringList{"convert.presentation.pdf", "convert.presentation.png", "convert.presentation.jpg",
                           "convert.presentation.pptx", "convert.presentation.key", "convert.presentation.odp"}));
    // Documents, e-books and presentations come right before spreadsheets.
    const QStringList all = ids(allToolDescriptors());
    // Each list's last id is directly followed by the next list's first id, which fixes the order
    // documents, e-books, presentations, spreadsheets.
    EXPECT_EQ(all.indexOf("tool.document.pdf") + 1, all.indexOf("convert.ebook.pdf"));
    EXPECT_EQ(all.indexOf("tool.ebook.pdf") + 1, all.indexOf("convert.presentation.pdf"));
    EXPECT_EQ(all.indexOf("convert.presentation.odp") + 1, all.indexOf("convert.spreadsheet.xlsx"));
}

TEST(DocumentCatalogue, EntriesAndWhatTheyAccept)
{
    const auto& list = documentDescriptors();
    const OperationDescriptor& md = byID(list, "convert.document.md");
    EXPECT_EQ(md.title, "MD");
    EXPECT_EQ(md.verb, "Converting to MD");
    EXPECT_EQ(md.lane, JobLane::cpu);
    EXPECT_EQ(md.engine, EngineID::of(EngineID::Kind::text));
    // A conversion is not offered for the format it produces.
    EXPECT_FALSE(byID(list, "convert.document.docx").accepts(fileNamed("a.docx")));
    EXPECT_TRUE(byID(list, "convert.document.docx").accepts(fileNamed("a.md")));
    EXPECT_EQ(byID(list, "convert.document.png").optionFields, QList<OptionField>{OptionField::pageSize});
    EXPECT_TRUE(byID(list, "convert.document.txt").optionFields.isEmpty());
    // RTF and DOC are written by LibreOffice; Pages does not exist here.
    EXPECT_EQ(byID(list, "convert.document.rtf").engine, EngineID::of(EngineID::Kind::libreOffice));
    EXPECT_EQ(byID(list, "convert.document.pages").engine, EngineID::iwork(IWorkApp::pages));
    EXPECT_EQ(byID(list, "convert.document.pages").lane, JobLane::external);
    EXPECT_FALSE(Capabilities::shared().isAvailable(byID(list, "convert.document.pages").engine));

    const OperationDescriptor& strip = byID(list, "tool.document.removeMetadata");
    EXPECT_EQ(strip.title, "Remove Meta");
    for (const char* name : {"a.docx", "a.doc", "a.odt", "a.rtf"})
        EXPECT_TRUE(strip.accepts(fileNamed(name))) << name;
    EXPECT_FALSE(strip.accepts(fileNamed("a.md")));
    EXPECT_FALSE(strip.accepts(fileNamed("a.unknownext")));
    EXPECT_TRUE(byID(ebookDescriptors(), "tool.ebook.removeMetadata").accepts(fileNamed("a.epub")));
    EXPECT_FALSE(byID(ebookDescriptors(), "tool.ebook.removeMetadata").accepts(fileNamed("a.docx")));

    const OperationDescriptor& merge = byID(list, "tool.document.merge");
    EXPECT_EQ(merge.multiFile, MultiFileMode::combine);
    EXPECT_EQ(merge.minimumFiles, 2);
    EXPECT_EQ(merge.optionFields, QList<OptionField>{OptionField::mergeOrder});
    const OperationDescriptor& count = byID(list, "tool.document.wordCount");
    EXPECT_EQ(count.symbol, "textformat.123");
    // Word count produces no file, so its extension is either absent or empty.
    EXPECT_FALSE(count.outputExtension.has_value() && !count.outputExtension->isEmpty());
    EXPECT_EQ(byID(list, "tool.document.pdf").outputExtension, "pdf");

    // Pages files and presentations only while LibreOffice can export them.
    const bool office = Capabilities::shared().libreOfficeURL().has_value();
    EXPECT_EQ(md.accepts(fileNamed("a.pages")), office);
    // Word 97 files are read through LibreOffice: without it nothing is offered for them.
    if (Capabilities::shared().pandocURL()) {
        for (const OperationDescriptor& descriptor : list) {
            if (descriptor.id != QLatin1String("convert.document.doc") && descriptor.id != QLatin1String("convert.document.pages")
                && descriptor.id != QLatin1String("tool.document.merge")) {
                EXPECT_EQ(descriptor.accepts(fileNamed("a.doc")), office) << descriptor.id.toStdString();
            }
        }
    }
    const auto& slides = presentationDescriptors();
    // Presentations follow the same rule as Pages files, and no presentation is converted into its
    // own format.
    EXPECT_EQ(byID(slides, "convert.presentation.png").accepts(fileNamed("a.pptx")), office);
    EXPECT_FALSE(byID(slides, "convert.presentation.pptx").accepts(fileNamed("a.pptx")));
    EXPECT_FALSE(byID(slides, "convert.presentation.key").accepts(fileNamed("a.key")));
    EXPECT_EQ(byID(slides, "convert.presentation.odp").engine, EngineID::of(EngineID::Kind::libreOffice));
    EXPECT_EQ(byID(slides, "convert.presentation.pdf").lane, JobLane::external);
}

namespace {

// PATH pointing at an empty folder for the life of the object, the capabilities looked up again
// at both ends.
class ProgramsOutOfReach {
public:
    // Saves PATH, then points it at an empty temporary folder and looks the programs up again. The
    // destructor restores PATH and looks them up once more, so later tests see the real programs.
    ProgramsOutOfReach() : m_path(qgetenv("PATH"))
    {
        qputenv("PATH", m_empty.path().toLocal8Bit());
        Capabilities::shared().refreshExternalApps(true);
    }
    ~ProgramsOutOfReach()
    {
        qputenv("PATH", m_path);
        Capabilities::shared().refreshExternalApps(true);
    }

private:
    // The empty folder lives as long as the object, so PATH never names a folder that is already
    // removed while this object is in use.
    QTemporaryDir m_empty;
    QByteArray m_path;
};

} // namespace

TEST(DocumentCatalogue, WithoutPandocWordFilesAreNotOffered)
{
    const auto& list = documentDescriptors();
    // Rows that read a Word-style file's contents, and so need pandoc to accept one.
    const QStringList loading{"convert.document.pdf", "convert.document.md", "convert.document.txt",
                              "convert.document.html", "convert.document.epub", "convert.document.odt",
                              "tool.document.wordCount", "tool.document.merge", "tool.document.pdf"};
    {
        // PATH is restored when this block ends, before the pandoc check below.
        ProgramsOutOfReach hidden;
        ASSERT_FALSE(Capabilities::shared().pandocURL());
        for (const QString& id : loading) {
            for (const char* name : {"a.docx", "a.odt", "a.rtf"})
                EXPECT_FALSE(byID(list, id).accepts(fileNamed(name))) << id.toStdString() << " " << name;
            // Text needs no pandoc (a conversion is not offered for its own format).
            const char* text = id == "convert.document.md" ? "a.txt" : "a.md";
            EXPECT_TRUE(byID(list, id).accepts(fileNamed(text))) << id.toStdString();
        }
        // DOCX is cleaned in place; the others are read and written again.
        EXPECT_TRUE(byID(list, "tool.document.removeMetadata").accepts(fileNamed("a.docx")));
        EXPECT_FALSE(byID(list, "tool.document.removeMetadata").accepts(fileNamed("a.odt")));
        EXPECT_FALSE(byID(list, "tool.document.removeMetadata").accepts(fileNamed("a.rtf")));
    }
    // Past the hidden block the real PATH is back, so the opposite check runs only where pandoc
    // exists.
    if (!Capabilities::shared().pandocURL())
        GTEST_SKIP() << "pandoc is not installed";
    for (const QString& id : loading)
        EXPECT_TRUE(byID(list, id).accepts(fileNamed("a.docx"))) << id.toStdString();
}

TEST(DocumentCatalogue, TextOfAnyExtensionIsADocumentAndBinaryIsNot)
{
    QTemporaryDir dir;
    QList<FileInfo> texts;
    // Names with and without extensions, all holding plain two-line text.
    for (const char* name : {"README", "notes.log", "app.conf", "data.json", "feed.xml", "style.css", "run.sh"})
        texts.append(fileInfoForURL(QUrl::fromLocalFile(writeFile(dir.filePath(name), "line one\nline two\n"))));
    QByteArray noise;
    // The values run from 1 to 251 and are never zero; for example, i = 0 gives 13 % 251 + 1 = 14.
    for (int i = 0; i < 3000; ++i)
        noise.append(char((i * 7919 + 13) % 251 + 1)); // no NUL: only the content tells
    QList<FileInfo> binaries;
    for (const char* name : {"dump.log", "blob.json", "CHANGES"}) {
        const FileInfo info = fileInfoForURL(QUrl::fromLocalFile(writeFile(dir.filePath(name), noise)));
        // Only files the type database filed as documents by name are kept, because the check is
        // that the contents then rule them out.
        if (info.category == FileCategory::document)
            binaries.append(info);
    }
    ASSERT_FALSE(binaries.isEmpty()) << "the type database guesses nothing from these names";

    int offered = 0;
    for (const OperationDescriptor& d : documentDescriptors()) {
        // Remove Meta and the Pages conversion follow rules of their own, so they are left out.
        if (d.id == "tool.document.removeMetadata" || d.id == "convert.document.pages")
            continue;
        for (const FileInfo& file : texts) {
            ASSERT_EQ(file.category, FileCategory::document) << file.name.toStdString();
            EXPECT_TRUE(d.accepts(file)) << d.id.toStdString() << " " << file.name.toStdString();
        }
        for (const FileInfo& file : binaries)
            EXPECT_FALSE(d.accepts(file)) << d.id.toStdString() << " " << file.name.toStdString();
        ++offered;
    }
    // 16 document rows minus the 2 skipped leave 14.
    EXPECT_EQ(offered, 14);
}

// Chinese, Japanese and Korean text in its legacy code page is text to the wheel as to the reader
// the tools run.
TEST(DocumentCatalogue, TextInAnEastAsianCodePageIsADocument)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        const char* codePage;
        const char* text;
    } samples[] = {
        {"README", "GBK", "我们今天在北京开会，讨论了新的经济发展计划。\n大家都认为这个方案很好。\n"},
        {"notes.log", "SHIFT_JIS", "今日は東京で会議がありました。\n新しい計画について話し合いました。\n"},
        {"CHANGES", "BIG5", "版本 2.1：修正了幾個錯誤，並改進了說明文件。\n"},
        {"app.conf", "EUC-KR", "# 오늘 서울에서 회의가 있었습니다.\n"},
    };
    for (const auto& sample : samples) {
        // An empty result means the code page could not be converted to, which makes the sample
        // unusable.
        const QByteArray legacy = inCodePage(sample.text, sample.codePage);
        ASSERT_FALSE(legacy.isEmpty()) << sample.name;
        const QString path = writeFile(dir.filePath(sample.name), legacy);
        const FileInfo file = fileInfoForURL(QUrl::fromLocalFile(path));
        ASSERT_EQ(file.category, FileCategory::document) << sample.name;
        EXPECT_TRUE(byID(documentDescriptors(), "convert.document.pdf").accepts(file)) << sample.name;
        // Decoding with the detected encoding must give back exactly the original UTF-8 text.
        EXPECT_EQ(TextLoaders::readTextWithDetectedEncoding(QUrl::fromLocalFile(path)).text, QString::fromUtf8(sample.text))
            << sample.name;
    }
}

// An e-book whose package holds no document (an empty spine, no table of contents, nothing but
// its package document and pictures) is offered nothing that reads chapters; Remove Meta, which
// edits the package document, stays. One with a document is offered everything.
TEST(DocumentCatalogue, AnEbookHoldingNoDocumentIsOfferedNothingThatReadsChapters)
{
    QTemporaryDir dir;
    // The EPUB container file points the reader at Content/content.opf as the package document.
    const QByteArray container = "<?xml version=\"1.0\"?><container version=\"1.0\" "
                                 "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                                 "full-path=\"Content/content.opf\" media-type=\"application/oebps-package+xml\"/>"
                                 "</rootfiles></container>";
    // The mimetype entry comes first and uncompressed, as EPUB requires. The chapter, when added,
    // has no extension, and the spine holds no itemref in either book, so only the manifest entry
    // tells them apart.
    const auto book = [&](const QString& name, bool withChapter) {
        const QString path = dir.filePath(name);
        ZipPackageWriter zip(path, {});
        zip.add("mimetype", "application/epub+zip", ZipPackageWriter::Method::stored);
        zip.add("META-INF/container.xml", container, ZipPackageWriter::Method::deflated);
        zip.add("Content/content.opf",
                "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\"><metadata/><manifest>"
                "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
                + QByteArray(withChapter ? "<item id=\"c\" href=\"chapter\" media-type=\"application/xhtml+xml\"/>" : "")
                    + "</manifest><spine toc=\"ncx\"/></package>",
                ZipPackageWriter::Method::deflated);
        zip.add("Content/toc.ncx", "<ncx/>", ZipPackageWriter::Method::deflated);
        zip.add("Content/cover.jpg", "not looked at", ZipPackageWriter::Method::stored);
        if (withChapter)
            zip.add("Content/chapter", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>words</p></body></html>",
                    ZipPackageWriter::Method::deflated);
        zip.finish();
        return fileInfoForURL(QUrl::fromLocalFile(path));
    };
    const FileInfo empty = book("empty.epub", false);
    // unzip lists what the package holds: no document among it.
    QByteArray listing;
    // unzip -Z1 prints one entry name per line.
    ASSERT_EQ(runProgram("unzip", {"-Z1", empty.path()}, &listing), 0);
    EXPECT_FALSE(listing.contains("htm")) << listing.toStdString();
    const FileInfo readable = book("readable.epub", true);
    for (const OperationDescriptor& d : ebookDescriptors()) {
        // Remove Meta is the only e-book row that edits the package document instead of reading
        // chapters.
        const bool readsChapters = d.id != QLatin1String("tool.ebook.removeMetadata");
        EXPECT_EQ(d.accepts(empty), !readsChapters) << d.id.toStdString();
        // As any e-book is, whatever else decides that.
        EXPECT_EQ(d.accepts(readable), d.accepts(fileNamed("a.epub"))) << d.id.toStdString();
    }
}
