/*
 * Groups content types into the categories files are sorted under, and gives each category its
 * display title. categoryForContentType takes either a MIME name or a catalogue type identifier,
 * which it turns into the format's MIME type through formatForType. It then resolves the name in
 * Qt's MIME database and tests the result in a fixed order: PDF, the image/video/audio prefixes,
 * an exact archive list, spreadsheets, presentations, plain text, word-processing formats and
 * directories. The order matters because several of these types inherit from one another, and the
 * first test that matches decides the category.
 */
#include "model/files/FileCategory.h"

#include "model/files/FileFormat.h"

#include <QMimeDatabase>

namespace qv {

// Every enumerator has its own case, so the return after the switch is reached only for a value
// outside the enumeration, such as one cast from an integer.
QString title(FileCategory category)
{
    switch (category) {
    case FileCategory::image: return QStringLiteral("Images");
    case FileCategory::video: return QStringLiteral("Video");
    case FileCategory::audio: return QStringLiteral("Audio");
    case FileCategory::pdf: return QStringLiteral("PDF");
    case FileCategory::document: return QStringLiteral("Documents");
    case FileCategory::presentation: return QStringLiteral("Presentations");
    case FileCategory::spreadsheet: return QStringLiteral("Spreadsheets");
    case FileCategory::ebook: return QStringLiteral("E-books");
    case FileCategory::subtitle: return QStringLiteral("Subtitles");
    case FileCategory::archive: return QStringLiteral("Archives");
    case FileCategory::folder: return QStringLiteral("Folders");
    case FileCategory::other: return QStringLiteral("Other files");
    }
    return QStringLiteral("Other files");
}

namespace {

// QMimeType::inherits is also true when the type is the named one itself, so this matches a listed
// type or any of its descendants, stopping at the first hit; an empty list gives false.
bool inheritsAny(const QMimeType& type, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (type.inherits(QLatin1String(name)))
            return true;
    }
    return false;
}

// Compares canonical names exactly, with no parents, so a type that merely derives from a listed
// one does not match.
bool isAny(const QMimeType& type, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (type.name() == QLatin1String(name))
            return true;
    }
    return false;
}

} // namespace

FileCategory categoryForContentType(const QString& type)
{
    // A type identifier of the catalogue stands for its MIME type.
    QString mimeName = type;
    // Only a string without a slash is tried as a catalogue identifier; an identifier the
    // catalogue lacks is passed to the database unchanged and usually ends as other.
    if (!type.contains(QLatin1Char('/'))) {
        if (const auto format = formatForType(type))
            mimeName = format->mimeType;
    }
    // Built once on first use and shared by every later call.
    static const QMimeDatabase db;
    const QMimeType mime = db.mimeTypeForName(mimeName);
    if (!mime.isValid())
        return FileCategory::other;
    // The database's canonical name, which the prefix and exact-name tests below use instead of
    // the caller's spelling.
    const QString name = mime.name();

    // Tested first by inheritance, so any type derived from PDF counts as PDF before the prefix
    // tests can claim it.
    if (mime.inherits(QStringLiteral("application/pdf")))
        return FileCategory::pdf;
    // A prefix decides before any parent type is looked at, so image/svg+xml is an image even
    // though its parents lead toward text.
    if (name.startsWith(QLatin1String("image/")))
        return FileCategory::image;
    if (name.startsWith(QLatin1String("video/")))
        return FileCategory::video;
    if (name.startsWith(QLatin1String("audio/")))
        return FileCategory::audio;
    // Office packages inherit application/zip here, so archives are matched by name only.
    if (isAny(mime, {"application/zip", "application/x-tar", "application/gzip",
                     "application/x-bzip", "application/x-bzip2", "application/x-xz",
                     "application/x-7z-compressed", "application/vnd.rar", "application/x-rar",
                     "application/x-compressed-tar", "application/x-bzip-compressed-tar",
                     "application/x-xz-compressed-tar", "application/x-zstd-compressed-tar",
                     "application/zstd", "application/x-lzma", "application/x-cpio",
                     "application/x-archive"}))
        return FileCategory::archive;
    // Templates and slide shows are the documents they start; the flat XML forms of
    // OpenDocument inherit XML, which would make them text.
    if (inheritsAny(mime, {"application/vnd.oasis.opendocument.spreadsheet",
                           "application/vnd.oasis.opendocument.spreadsheet-flat-xml",
                           "application/vnd.oasis.opendocument.spreadsheet-template",
                           "application/vnd.openxmlformats-officedocument.spreadsheetml.template",
                           "application/vnd.ms-excel",
                           "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                           "application/vnd.apple.numbers", "text/csv",
                           "text/tab-separated-values"}))
        return FileCategory::spreadsheet;
    // Comes after the spreadsheet test, so a type matching both lists is a spreadsheet.
    if (inheritsAny(mime,
                    {"application/vnd.oasis.opendocument.presentation",
                     "application/vnd.oasis.opendocument.presentation-flat-xml",
                     "application/vnd.oasis.opendocument.presentation-template",
                     "application/vnd.openxmlformats-officedocument.presentationml.slideshow",
                     "application/vnd.openxmlformats-officedocument.presentationml.template",
                     "application/vnd.ms-powerpoint",
                     "application/vnd.openxmlformats-officedocument.presentationml.presentation",
                     "application/vnd.apple.keynote"}))
        return FileCategory::presentation;
    // Placed after the spreadsheet test because text/csv and text/tab-separated-values inherit
    // text/plain and would otherwise become documents; any other text descendant, XML included, is
    // a document.
    if (mime.inherits(QStringLiteral("text/plain")))
        return FileCategory::document;
    // Word-processing and e-book types that do not descend from text/plain.
    if (inheritsAny(mime,
                    {"application/msword", "application/rtf",
                     "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                     "application/vnd.oasis.opendocument.text", "application/vnd.apple.pages",
                     "application/epub+zip", "application/xhtml+xml",
                     "application/vnd.openxmlformats-officedocument.wordprocessingml.template",
                     "application/vnd.ms-word.template.macroEnabled.12",
                     "application/vnd.oasis.opendocument.text-template"}))
        return FileCategory::document;
    // Only the exact directory type counts as a folder; other inode types, such as devices and
    // pipes, fall through to other.
    if (name == QLatin1String("inode/directory"))
        return FileCategory::folder;
    return FileCategory::other;
}

} // namespace qv
