/*
 * Sorts a file into a DocumentContent::Kind by its bytes rather than its name. `of` reads the
 * first 64 KiB once and picks a path by the opening signature: `compoundKind`, `zipKind`,
 * `rtfCloses` or `textKind`. Only compound files, RTF and old workbooks are also checked for being
 * cut short. `familyOfName` turns a file's suffix into a Family, and `fitsFamily` says whether a
 * detected Kind is content LibreOffice would read under that family. `damagedMessage` and
 * `describe` turn a family or kind into the sentence shown to the user; nothing here keeps state
 * between calls.
 */
#include "documents/readers/DocumentContent.h"

#include "documents/readers/TextLoaders.h"
#include "documents/sheets/CompoundFile.h"
#include "documents/sheets/WorkbookIntegrity.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <optional>

namespace qv {
namespace {

using Kind = DocumentContent::Kind;

// A main stream longer than this is LibreOffice's to judge.
constexpr qint64 largestStream = qint64(256) << 20;

// Reads four little-endian bytes at the offset without any bounds check, so every caller must
// first make sure that at + 4 lies within bytes.
quint32 number32(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 number16(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

Kind compoundKind(const QString& path)
{
    // The file is opened again by path, apart from the QFile that `of` holds, because CompoundFile
    // reads it on its own.
    CompoundFile file(path);
    if (!file.open())
        return Kind::brokenContainer;
    const std::optional<QList<CompoundFile::Entry>> entries = file.entries();
    if (!entries)
        return Kind::brokenContainer;
    // The streams that hold the document must be there whole: a file cut short reads as part of it.
    const auto whole = [&](Kind kind, const QStringList& names) {
        for (const CompoundFile::Entry& entry : *entries) {
            // Only the listed names are read through; an entry larger than largestStream is
            // skipped, which leaves it for LibreOffice to judge.
            if (entry.type != 2 || !names.contains(entry.name, Qt::CaseInsensitive) || entry.size > quint64(largestStream))
                continue;
            // Any listed stream that cannot be read back in full marks the whole file as a broken
            // container.
            if (!file.stream(entry.name, largestStream))
                return Kind::brokenContainer;
        }
        return kind;
    };
    // Names in a compound file are told apart without regard to case.
    const auto named = [](const CompoundFile::Entry& entry, QLatin1StringView name) {
        return entry.type == 2 && entry.name.compare(name, Qt::CaseInsensitive) == 0;
    };
    // This runs as its own loop before the document names, so an EncryptedPackage entry wins
    // wherever it sits in the directory.
    for (const CompoundFile::Entry& entry : *entries) {
        if (named(entry, QLatin1StringView("EncryptedPackage")))
            return Kind::encrypted;
    }
    // The first matching entry in directory order decides the kind, so a file that holds both
    // WordDocument and Workbook is judged by whichever comes first.
    for (const CompoundFile::Entry& entry : *entries) {
        if (named(entry, QLatin1StringView("WordDocument")))
            return whole(Kind::word, {QStringLiteral("WordDocument"), QStringLiteral("0Table"), QStringLiteral("1Table")});
        if (named(entry, QLatin1StringView("PowerPoint Document")))
            return whole(Kind::slides, {QStringLiteral("PowerPoint Document"), QStringLiteral("Current User")});
        // The workbook's records are judged on their own, with what a cut one may still hold.
        if (named(entry, QLatin1StringView("Workbook")) || named(entry, QLatin1StringView("Book")))
            return Kind::workbook;
    }
    return Kind::otherCompound;
}

// The names in a zip's central directory; nothing when it has none where its end record says.
std::optional<QStringList> zipNames(QFile& file)
{
    const qint64 size = file.size();
    // The end record is 22 bytes plus a comment of at most 65535 bytes, so it must lie in the last
    // 65557 bytes. A 1000-byte file is read whole from offset 0.
    const qint64 tailSize = std::min<qint64>(size, 65535 + 22);
    if (tailSize < 22 || !file.seek(size - tailSize))
        return std::nullopt;
    const QByteArray tail = file.read(tailSize);
    // The last occurrence of the end-record signature in the tail is taken.
    const qsizetype end = tail.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    // The end record needs 22 bytes from its start, because its size and offset fields sit at 12
    // and 16.
    if (end < 0 || tail.size() - end < 22)
        return std::nullopt;
    qint64 directorySize = number32(tail, end + 12);
    qint64 directoryOffset = number32(tail, end + 16);
    // This is the file offset of the end record itself; the central directory must finish at or
    // before it.
    qint64 directoryEnd = size - tailSize + end;
    // Some writers keep the numbers in 64-bit records, found through a locator before the end record.
    if (directoryOffset == 0xFFFFFFFF || directorySize == 0xFFFFFFFF) {
        // The locator lies 20 bytes before the end record, and its 64-bit pointer to the 64-bit
        // record sits at end - 12.
        if (end < 20 || number32(tail, end - 20) != 0x07064b50)
            return std::nullopt;
        const qint64 record = qint64(qFromLittleEndian<quint64>(tail.constData() + end - 12));
        // The 64-bit record is read as 56 bytes, with its directory size at 40 and offset at 48,
        // so all 56 must fit inside the file.
        if (record < 0 || record + 56 > size || !file.seek(record))
            return std::nullopt;
        const QByteArray zip64 = file.read(56);
        if (zip64.size() != 56 || number32(zip64, 0) != 0x06064b50)
            return std::nullopt;
        directorySize = qint64(qFromLittleEndian<quint64>(zip64.constData() + 40));
        directoryOffset = qint64(qFromLittleEndian<quint64>(zip64.constData() + 48));
        directoryEnd = record;
    }
    // The directory must end before the record that points to it, and it is capped at 64 MiB
    // before being read into memory.
    if (directoryOffset < 0 || directorySize < 0 || directoryOffset + directorySize > directoryEnd
        || directorySize > (qint64(64) << 20) || !file.seek(directoryOffset))
        return std::nullopt;
    const QByteArray directory = file.read(directorySize);
    if (directory.size() != directorySize)
        return std::nullopt;
    QStringList names;
    qsizetype at = 0;
    // Each header is 46 fixed bytes followed by its name, extra and comment fields. With a name of
    // 19 bytes and no extra or comment, the next header starts at 65. Fewer than 46 bytes left
    // ends the loop, and those bytes are ignored.
    while (at + 46 <= directory.size()) {
        if (number32(directory, at) != 0x02014b50)
            return std::nullopt;
        const quint16 nameLength = number16(directory, at + 28);
        const quint16 extraLength = number16(directory, at + 30);
        const quint16 commentLength = number16(directory, at + 32);
        // Only the name is checked against the directory's end; an extra or comment field that
        // runs past it simply moves at beyond the size and ends the loop.
        if (at + 46 + nameLength > directory.size())
            return std::nullopt;
        names.append(QString::fromUtf8(directory.mid(at + 46, nameLength)));
        at += 46 + nameLength + extraLength + commentLength;
    }
    return names;
}

Kind zipKind(QFile& file, const QByteArray& head)
{
    const std::optional<QStringList> names = zipNames(file);
    if (!names)
        return Kind::brokenContainer;
    const auto has = [&](const QString& name) { return names->contains(name, Qt::CaseInsensitive); };
    const auto under = [&](QLatin1StringView folder) {
        return std::any_of(names->cbegin(), names->cend(),
                           [&](const QString& name) { return name.startsWith(folder, Qt::CaseInsensitive); });
    };
    // Folders are tried in the order word, xl, ppt, so a package holding both word/ and xl/
    // entries counts as wordPackage.
    if (has(QStringLiteral("[Content_Types].xml"))) {
        if (under(QLatin1StringView("word/")))
            return Kind::wordPackage;
        if (under(QLatin1StringView("xl/")))
            return Kind::workbookPackage;
        if (under(QLatin1StringView("ppt/")))
            return Kind::slidesPackage;
    }
    // OpenDocument and EPUB name their kind in a first entry "mimetype", stored.
    if (has(QStringLiteral("mimetype"))) {
        // Only the first 512 bytes are searched, where a stored first entry's contents follow its
        // local header.
        const QByteArray first = head.left(512);
        if (first.contains("application/epub+zip"))
            return Kind::epub;
        if (first.contains("application/vnd.oasis.opendocument.text"))
            return Kind::openText;
        if (first.contains("application/vnd.oasis.opendocument.spreadsheet"))
            return Kind::openSheet;
        if (first.contains("application/vnd.oasis.opendocument.presentation"))
            return Kind::openSlides;
    }
    if (has(QStringLiteral("META-INF/container.xml")))
        return Kind::epub;
    if (has(QStringLiteral("content.xml")))
        return Kind::openOther;
    return Kind::otherZip;
}

// Whether the group an RTF file opens with closes again: a file cut short leaves it open.
bool rtfCloses(QFile& file)
{
    const qint64 size = file.size();
    // An empty file, or one that cannot be mapped, counts as closed, so it is not called broken.
    const uchar* bytes = size > 0 ? file.map(0, size) : nullptr;
    if (!bytes)
        return true;
    // Returns as soon as the first top-level group closes; anything after it is never scanned.
    qint64 depth = 0;
    for (qint64 at = 0; at < size; ++at) {
        const uchar c = bytes[at];
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            // A '}' before any '{' drops depth below zero, never to zero, so scanning goes on; the
            // final depth <= 0 then counts it as closed.
            if (--depth == 0)
                return true;
        } else if (c == '\\' && at + 1 < size) {
            const uchar next = bytes[at + 1];
            if (next == 'b' && at + 4 < size && bytes[at + 2] == 'i' && bytes[at + 3] == 'n'
                && (bytes[at + 4] == '-' || (bytes[at + 4] >= '0' && bytes[at + 4] <= '9'))) {
                // Binary data of the given length follows the word and its one space.
                qint64 length = 0;
                qint64 digit = at + 4;
                // Digits stop at 2^40 so the length cannot overflow. A '-' stops the digits at
                // once and leaves the length at zero.
                while (digit < size && bytes[digit] >= '0' && bytes[digit] <= '9' && length < (qint64(1) << 40))
                    length = length * 10 + (bytes[digit++] - '0');
                if (digit < size && bytes[digit] == ' ')
                    ++digit;
                // For "\bin5 abcde", digit ends just past the space at at + 6, so at becomes at +
                // 10 and the loop's ++at resumes right after the five data bytes.
                at = digit + length - 1;
            } else {
                // Skipping the escaped character keeps \{ and \} out of the depth count.
                ++at; // an escaped brace or backslash, or the first letter of a word
            }
        }
    }
    return depth <= 0;
}

Kind textKind(const QByteArray& head)
{
    // Lowercasing the first 4096 bytes makes every marker test below case-insensitive.
    QByteArray start = head.left(4096).toLower();
    // UTF-16 pages: the markup's letters without their zero bytes.
    if (start.startsWith("\xff\xfe") || start.startsWith("\xfe\xff"))
        start.replace('\0', QByteArray());
    if (start.contains("mime-version:") && start.contains("multipart/related"))
        return Kind::webArchive;
    // A page that carries these office markers together with <html is a saved web page and counts
    // as html; without <html it counts as officeXml.
    if (start.contains("urn:schemas-microsoft-com:office:word") || start.contains("progid=\"word.document\"")
        || start.contains("urn:schemas-microsoft-com:office:spreadsheet") || start.contains("progid=\"excel.sheet\"")
        || start.contains("<office:document"))
        return start.contains("<html") ? Kind::html : Kind::officeXml;
    if (start.contains("<html") || start.contains("<!doctype html") || start.contains("<body")
        || start.contains("<table") || start.contains("<head"))
        return Kind::html;
    return Kind::text;
}

} // namespace

Kind DocumentContent::of(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened is reported as binary, not as broken.
    if (!file.open(QIODevice::ReadOnly))
        return Kind::binary;
    // This head is also passed to zipKind, which looks for the mimetype entry's contents in it.
    const QByteArray head = file.read(64 * 1024);
    if (head.isEmpty())
        return Kind::empty;
    if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return compoundKind(path);
    // A file that starts with an end record is an empty archive; zipNames then finds the record at
    // the front of the tail.
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06"))
        return zipKind(file, head);
    if (head.startsWith("{\\rtf"))
        return rtfCloses(file) ? Kind::rtf : Kind::brokenContainer;
    if (head.startsWith("%PDF-"))
        return Kind::pdf;
    static const QList<QByteArray> wordMarks{QByteArray("\xDB\xA5", 2), QByteArray("\x9B\xA5", 2),
                                             QByteArray("\x31\xBE\x00\x00", 4), QByteArray("\x32\xBE\x00\x00", 4),
                                             QByteArray("\xFE\x37\x00", 3)};
    // A file starting with any of these marks is taken as Word without further checks.
    for (const QByteArray& mark : wordMarks) {
        if (head.startsWith(mark))
            return Kind::word;
    }
    // A workbook of Excel 2 to 4 is its records alone.
    if (head.size() >= 4) {
        const quint16 type = number16(head, 0);
        // The first two 16-bit numbers must be one of the four record types and a length of at
        // most 32. WorkbookIntegrity then decides between workbook and broken.
        if ((type == 0x0009 || type == 0x0209 || type == 0x0409 || type == 0x0809) && number16(head, 2) <= 32)
            return WorkbookIntegrity::damage(path) ? Kind::brokenContainer : Kind::workbook;
    }
    // Only after every binary signature has failed is the file tested as text.
    if (TextLoaders::looksLikeText(path))
        return textKind(head);
    return Kind::binary;
}

DocumentContent::Family DocumentContent::familyOfName(const QString& path)
{
    static const QStringList text{"doc", "dot", "docx", "docm", "dotx", "dotm", "odt", "ott", "rtf"};
    static const QStringList spreadsheet{"xls", "xlt", "xlw", "xlsx", "xlsm", "xltx", "xltm", "xlsb", "ods", "ots", "csv", "tsv"};
    static const QStringList presentation{"ppt", "pps", "pot", "pptx", "pptm", "ppsx", "ppsm", "potx", "potm", "odp", "otp"};
    // The suffix after the last dot, lowercased, so "report.Final.XLS" gives "xls".
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (text.contains(suffix))
        return Family::text;
    if (spreadsheet.contains(suffix))
        return Family::spreadsheet;
    if (presentation.contains(suffix))
        return Family::presentation;
    return Family::none;
}

bool DocumentContent::fitsFamily(Kind kind, Family family)
{
    // Locked packages are told as such elsewhere; OpenDocument that does not say its kind first,
    // and the flat XML of an office program, are LibreOffice's to judge.
    if (family == Family::none || kind == Kind::encrypted || kind == Kind::openOther || kind == Kind::officeXml)
        return true;
    switch (family) {
    case Family::text:
        return kind == Kind::word || kind == Kind::wordPackage || kind == Kind::openText || kind == Kind::rtf
            || kind == Kind::html || kind == Kind::webArchive || kind == Kind::text;
    case Family::spreadsheet:
        // Web applications export tables as pages and delimited text under a workbook's name.
        return kind == Kind::workbook || kind == Kind::workbookPackage || kind == Kind::openSheet
            || kind == Kind::html || kind == Kind::text;
    case Family::presentation:
        return kind == Kind::slides || kind == Kind::slidesPackage || kind == Kind::openSlides;
    case Family::none:
        break;
    }
    // Reached only for a Family value outside the enumerators, which is then accepted.
    return true;
}

QString DocumentContent::damagedMessage(Family family)
{
    switch (family) {
    case Family::text: return QStringLiteral("This document is damaged or not in a supported format");
    // Spreadsheets share WorkbookIntegrity's wording so that both checks tell the user the same
    // sentence.
    case Family::spreadsheet: return WorkbookIntegrity::damagedMessage;
    default: return QStringLiteral("This file is damaged or not in a supported format");
    }
}

QString DocumentContent::describe(Kind kind)
{
    switch (kind) {
    case Kind::empty: return QStringLiteral("The file is empty");
    case Kind::binary: return QStringLiteral("The file holds no office document");
    case Kind::brokenContainer: return QStringLiteral("The file is cut short or its container is broken");
    case Kind::word: return QStringLiteral("The file is a Word 97-2003 document");
    case Kind::workbook: return QStringLiteral("The file is an Excel 97-2003 workbook");
    case Kind::slides: return QStringLiteral("The file is a PowerPoint 97-2003 presentation");
    case Kind::otherCompound: return QStringLiteral("The file is a compound file of another program");
    case Kind::encrypted: return QStringLiteral("The file is an encrypted package");
    case Kind::wordPackage: return QStringLiteral("The file is a Word document (DOCX)");
    case Kind::workbookPackage: return QStringLiteral("The file is an Excel workbook (XLSX)");
    case Kind::slidesPackage: return QStringLiteral("The file is a PowerPoint presentation (PPTX)");
    case Kind::openText: return QStringLiteral("The file is an OpenDocument text");
    case Kind::openSheet: return QStringLiteral("The file is an OpenDocument spreadsheet");
    case Kind::openSlides: return QStringLiteral("The file is an OpenDocument presentation");
    case Kind::openOther: return QStringLiteral("The file is an OpenDocument file");
    case Kind::epub: return QStringLiteral("The file is an EPUB book");
    case Kind::otherZip: return QStringLiteral("The file is a zip archive that holds no office document");
    case Kind::pdf: return QStringLiteral("The file is a PDF");
    case Kind::rtf: return QStringLiteral("The file is RTF");
    case Kind::html: return QStringLiteral("The file is a web page");
    case Kind::webArchive: return QStringLiteral("The file is a web archive (MHTML)");
    case Kind::officeXml: return QStringLiteral("The file is an office program's XML");
    case Kind::text: return QStringLiteral("The file is plain text");
    }
    // A Kind value outside the enumerators gets an empty string.
    return {};
}

} // namespace qv
