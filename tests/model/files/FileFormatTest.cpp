/*
 * Pins the shape of the format catalogue and the lookups built on it. The catalogue is an ordered
 * list of formats, each with an id, a label, a category and one or more extensions. The tests
 * check that ids and extensions are unique and lower case, and that the lookup by extension holds
 * one entry per extension. They then check the lookups by extension and by content type, and the
 * string forms of FileCategory.
 */
#include "model/files/FileFormat.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace qv;

// Checks the catalogue's fixed counts and that no id or extension appears twice, since a duplicate
// would make the lookup by extension ambiguous.
TEST(FileFormat, CatalogueHoldsEveryFormatAndExtensionOnce)
{
    const auto& catalogue = formatCatalogue();
    ASSERT_EQ(catalogue.size(), 85);

    QSet<QString> ids;
    QSet<QString> extensions;
    int extensionCount = 0;
    QHash<FileCategory, int> perCategory;
    for (const FileFormat& format : catalogue) {
        EXPECT_FALSE(ids.contains(format.id)) << format.id.toStdString();
        ids.insert(format.id);
        // ASSERT rather than EXPECT, because a format with no extensions can never be found by
        // name.
        ASSERT_FALSE(format.extensions.isEmpty());
        for (const QString& ext : format.extensions) {
            // Extensions are stored lower case, and the lookups below rely on that.
            EXPECT_EQ(ext, ext.toLower());
            EXPECT_FALSE(extensions.contains(ext)) << ext.toStdString();
            extensions.insert(ext);
            ++extensionCount;
        }
        ++perCategory[format.category];
    }
    // 147 extensions across 85 formats, with no duplicates, so some formats carry several aliases.
    EXPECT_EQ(extensionCount, 147);
    // The map's size equals the extension count, so each extension maps to exactly one format.
    EXPECT_EQ(formatsByExtension().size(), 147);

    // These ten counts add up to 85, the whole catalogue, so no format is in the folder or other
    // category.
    EXPECT_EQ(perCategory[FileCategory::image], 18);
    EXPECT_EQ(perCategory[FileCategory::video], 13);
    EXPECT_EQ(perCategory[FileCategory::audio], 17);
    EXPECT_EQ(perCategory[FileCategory::pdf], 1);
    EXPECT_EQ(perCategory[FileCategory::document], 11);
    EXPECT_EQ(perCategory[FileCategory::ebook], 1);
    EXPECT_EQ(perCategory[FileCategory::presentation], 4);
    EXPECT_EQ(perCategory[FileCategory::spreadsheet], 6);
    EXPECT_EQ(perCategory[FileCategory::subtitle], 4);
    EXPECT_EQ(perCategory[FileCategory::archive], 10);
}

// Checks that an alias extension resolves to its canonical format and that unknown or empty
// extensions find nothing.
TEST(FileFormat, LookupsAndLabels)
{
    EXPECT_EQ(formatForExtension(QStringLiteral("jpeg"))->id, QStringLiteral("jpg"));
    EXPECT_EQ(formatForExtension(QStringLiteral("tgz"))->id, QStringLiteral("tar.gz"));
    EXPECT_EQ(formatForExtension(QStringLiteral("nef"))->id, QStringLiteral("raw"));
    // "zst" is not in the catalogue, which is why FileInfo's name split treats "tar.zst" as plain
    // "zst".
    EXPECT_FALSE(formatForExtension(QStringLiteral("zst")));
    EXPECT_FALSE(formatForExtension(QString()));

    EXPECT_EQ(formatForExtension(QStringLiteral("textclipping"))->label, QStringLiteral("CLIPPING"));
    EXPECT_EQ(formatForExtension(QStringLiteral("tbz2"))->label, QStringLiteral("TAR.BZ2"));
    // The catalogue's order is fixed, and jpg is both its first format and that format's first
    // extension.
    EXPECT_EQ(formatCatalogue().first().extensions.first(), QStringLiteral("jpg"));

    // formatForType accepts both a system type identifier and a MIME type.
    EXPECT_EQ(formatForType(QStringLiteral("com.apple.quicktime-movie"))->id, QStringLiteral("mov"));
    EXPECT_EQ(formatForType(QStringLiteral("application/pdf"))->id, QStringLiteral("pdf"));
    // A generic data type matches no format.
    EXPECT_FALSE(formatForType(QStringLiteral("public.data")));
}

// Checks the display titles, the string round trip and the content-type mapping of FileCategory.
TEST(FileCategory, TitlesNamesAndContentTypes)
{
    EXPECT_EQ(title(FileCategory::image), QStringLiteral("Images"));
    EXPECT_EQ(title(FileCategory::ebook), QStringLiteral("E-books"));
    EXPECT_EQ(title(FileCategory::other), QStringLiteral("Other files"));
    // 12 cases: the ten catalogue categories plus folder and other.
    EXPECT_EQ(allCases<FileCategory>().size(), 12);
    EXPECT_EQ(toString(FileCategory::presentation), QStringLiteral("presentation"));
    EXPECT_EQ(enumFromString<FileCategory>(QStringLiteral("folder")), FileCategory::folder);
    // The string lookup is case-sensitive, so "Folder" finds nothing.
    EXPECT_FALSE(enumFromString<FileCategory>(QStringLiteral("Folder")));

    const auto category = [](const char* type) { return categoryForContentType(QLatin1String(type)); };
    EXPECT_EQ(category("application/pdf"), FileCategory::pdf);
    EXPECT_EQ(category("image/png"), FileCategory::image);
    EXPECT_EQ(category("video/mp4"), FileCategory::video);
    EXPECT_EQ(category("audio/flac"), FileCategory::audio);
    EXPECT_EQ(category("application/zip"), FileCategory::archive);
    // CSV text is a spreadsheet, not a document.
    EXPECT_EQ(category("text/csv"), FileCategory::spreadsheet);
    EXPECT_EQ(category("application/vnd.ms-powerpoint"), FileCategory::presentation);
    // Any other text type, source code included, is a document.
    EXPECT_EQ(category("text/x-c++src"), FileCategory::document);
    // Office packages are zip files underneath, but they are documents to the user.
    EXPECT_EQ(category("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
              FileCategory::document);
    // Flat XML OpenDocument files are what their packaged forms are, not text.
    EXPECT_EQ(category("application/vnd.oasis.opendocument.spreadsheet-flat-xml"), FileCategory::spreadsheet);
    EXPECT_EQ(category("application/vnd.oasis.opendocument.presentation-flat-xml"), FileCategory::presentation);
    EXPECT_EQ(category("application/vnd.oasis.opendocument.text-flat-xml"), FileCategory::document);
    // So are templates and slide shows.
    EXPECT_EQ(category("application/vnd.openxmlformats-officedocument.presentationml.slideshow"),
              FileCategory::presentation);
    EXPECT_EQ(category("application/vnd.openxmlformats-officedocument.presentationml.template"),
              FileCategory::presentation);
    EXPECT_EQ(category("application/vnd.oasis.opendocument.presentation-template"), FileCategory::presentation);
    EXPECT_EQ(category("application/vnd.openxmlformats-officedocument.spreadsheetml.template"),
              FileCategory::spreadsheet);
    EXPECT_EQ(category("application/vnd.oasis.opendocument.spreadsheet-template"), FileCategory::spreadsheet);
    EXPECT_EQ(category("application/vnd.openxmlformats-officedocument.wordprocessingml.template"),
              FileCategory::document);
    EXPECT_EQ(category("application/vnd.oasis.opendocument.text-template"), FileCategory::document);
    // A directory type is a folder, which no catalogue format has.
    EXPECT_EQ(category("inode/directory"), FileCategory::folder);
    EXPECT_EQ(category("application/octet-stream"), FileCategory::other);
    // An unknown or malformed type string falls back to other.
    EXPECT_EQ(category("no such type"), FileCategory::other);
    // System type identifiers are mapped as well as MIME types.
    EXPECT_EQ(category("public.jpeg"), FileCategory::image);
}
