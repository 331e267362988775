/*
 * Reads an XLSX package into a list of Sheet values, one per sheet the workbook lists. readXLSX
 * walks the zip entries three times: first to gather the relationship parts and the content types
 * that locate the workbook, styles and shared-strings parts, then to read those small parts and
 * stream the shared strings, and last to stream each worksheet through SheetParser. One Budget is
 * shared by every pass, so the cell and character limits cover the whole file. Small parts are
 * parsed into trees and queried with XPath, while large parts go through xmlTextReader by way of
 * walkPart. The same file formats cell values as dates, times, elapsed durations and plain
 * numbers.
 */
#include "documents/sheets/XlsxReader.h"

#include "documents/model/TextInterner.h"
#include "documents/model/XmlMemory.h"
#include "documents/office/OfficeEncryption.h"
#include "documents/readers/ZipPackageReader.h"
#include "documents/sheets/DecimalNumber.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QTime>
#include <QUrl>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <libxml/xpath.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

namespace {

const QString damagedMessage = QStringLiteral("This spreadsheet is damaged");
const QString notWorkbookMessage = QStringLiteral("This file is not a valid XLSX workbook");
const QString noSheetsMessage = QStringLiteral("This workbook has no sheets");

// Entities are never substituted and no DTD is fetched; the default limits stay on.
constexpr int xmlOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
// Workbook, relationships and styles are small; a bigger one is not an honest part.
constexpr qint64 maximumPartBytes = qint64(64) << 20;

void initXML()
{
    // call_once runs xmlInitParser a single time even when several threads read at once.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// A part as a tree; nothing when it is no well-formed XML or carries a DTD (OOXML has none).
DocPtr parseDocument(const QByteArray& bytes)
{
    // An absent or unread part has empty bytes and gives no document without calling libxml.
    if (bytes.isEmpty())
        return nullptr;
    initXML();
    DocPtr doc(xmlReadMemory(bytes.constData(), int(bytes.size()), "part.xml", nullptr, xmlOptions));
    // intSubset is set when the part has a DOCTYPE; the tree is freed by DocPtr as nullptr is
    // returned.
    if (doc && doc->intSubset)
        return nullptr;
    return doc;
}

QString fromXml(const xmlChar* text)
{
    // A null pointer becomes a null QString, so callers see empty text.
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

QList<xmlNode*> nodesForXPath(xmlDoc* doc, const char* path)
{
    QList<xmlNode*> nodes;
    // The node pointers returned point into doc's tree, so they are valid only while doc lives.
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(
        xmlXPathNewContext(doc), xmlXPathFreeContext);
    if (!context)
        return nodes;
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path), context.get()),
        xmlXPathFreeObject);
    // An invalid expression, or one that yields no node set, gives an empty list.
    if (!result || !result->nodesetval)
        return nodes;
    for (int i = 0; i < result->nodesetval->nodeNr; ++i)
        nodes.append(result->nodesetval->nodeTab[i]);
    return nodes;
}

QString nodeText(xmlNode* node)
{
    // xmlNodeGetContent allocates its result, so it is copied into a QString and released; for an
    // attribute node it gives the value.
    xmlChar* text = xmlNodeGetContent(node);
    QString value = fromXml(text);
    XmlMemory::release(text);
    return value;
}

// The attribute of that local name, whatever its prefix.
std::optional<QString> attribute(xmlNode* node, const char* localName)
{
    for (xmlAttr* attr = node->properties; attr; attr = attr->next) {
        // Matching on the local name alone means "r:id" and "id" both answer "id"; the first match
        // wins.
        if (std::strcmp(reinterpret_cast<const char*>(attr->name), localName) == 0)
            return nodeText(reinterpret_cast<xmlNode*>(attr));
    }
    return std::nullopt;
}

std::optional<int> integerAttribute(xmlNode* node, const char* localName)
{
    const auto text = attribute(node, localName);
    if (!text)
        return std::nullopt;
    bool ok = false;
    // Text that is not an integer, such as "x", gives nullopt rather than zero.
    const int value = text->toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// What a package may make us hold, over all its parts.
struct Budget {
    qint64 cells = 0;      // grid cells and shared strings
    qint64 characters = 0; // text kept
    qint64 expanded = 0;   // text of every cell, a shared string counted at each use

    void addCharacters(qint64 n)
    {
        // The total includes text from every part walked, shared strings and all worksheets alike.
        characters += n;
        if (characters > SheetLimits::maximumCharacters)
            throw EngineError(SheetLimits::tooLargeMessage);
    }

    // A shared string costs its memory once but is written out at every cell that names it.
    void addCellText(qint64 n)
    {
        expanded += n;
        if (expanded > SheetLimits::maximumExpandedCharacters)
            throw EngineError(SheetLimits::tooLargeMessage);
    }
};

// Feeds one package entry to xmlTextReader; errors of the entry wait in `error` until the
// parser has returned, as they may not cross its C frames.
struct EntrySource {
    // Not owned; the entry belongs to the caller of walkPart.
    ZipPackageReader::Entry* entry;
    // Set by readEntry when the entry throws; walkPart rethrows it once the reader has returned.
    std::exception_ptr error;
};

int readEntry(void* context, char* buffer, int size)
{
    auto* source = static_cast<EntrySource*>(context);
    try {
        return int(source->entry->read(buffer, size));
    } catch (...) {
        // Returning -1 makes the reader stop with an error, and walkPart then rethrows what was
        // stored here.
        source->error = std::current_exception();
        return -1;
    }
}

int closeEntry(void*)
{
    // The entry belongs to the caller, so there is nothing to close.
    return 0;
}

struct ReaderFree {
    void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};
using ReaderPtr = std::unique_ptr<xmlTextReader, ReaderFree>;

ReaderPtr openReader(EntrySource& source)
{
    initXML();
    ReaderPtr reader(xmlReaderForIO(readEntry, closeEntry, &source, "part.xml", nullptr, xmlOptions));
    // A reader that cannot be created is treated as running out of memory.
    if (!reader)
        throw std::bad_alloc();
    return reader;
}

bool isNamed(const xmlChar* name, const char* wanted)
{
    // A null name never matches.
    return name && std::strcmp(reinterpret_cast<const char*>(name), wanted) == 0;
}

// Elements count when they are SpreadsheetML's, whatever prefix names them, or in no namespace
// at all; extensions of other namespaces may reuse the same local names.
bool isSpreadsheetElement(xmlTextReader* reader)
{
    const xmlChar* uri = xmlTextReaderConstNamespaceUri(reader);
    if (!uri || !*uri)
        return true;
    const char* text = reinterpret_cast<const char*>(uri);
    // Both the transitional and the strict SpreadsheetML namespaces are accepted.
    return std::strcmp(text, "http://schemas.openxmlformats.org/spreadsheetml/2006/main") == 0
        || std::strcmp(text, "http://purl.oclc.org/ooxml/spreadsheetml/main") == 0;
}

bool isTextNode(int type)
{
    // Whitespace nodes are included so that spaces in text runs, and runs made only of spaces, are
    // kept.
    return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA
        || type == XML_READER_TYPE_WHITESPACE || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
}

// Walks a part's events; false when it is not well-formed. Rethrows what the entry threw.
template<typename Handler>
bool walkPart(ZipPackageReader::Entry& entry, Handler&& handle)
{
    // Handler exceptions, such as the Budget's EngineError, are thrown from this loop and never
    // from inside libxml's callbacks, so they propagate directly.
    EntrySource source{&entry, nullptr};
    ReaderPtr reader = openReader(source);
    int status = 0;
    while ((status = xmlTextReaderRead(reader.get())) == 1) {
        const int type = xmlTextReaderNodeType(reader.get());
        // A DOCTYPE stops the walk and counts as not well-formed, as parseDocument rejects a part
        // that carries one.
        if (type == XML_READER_TYPE_DOCUMENT_TYPE) {
            status = -1;
            break;
        }
        handle(reader.get(), type);
    }
    // An error of the entry takes precedence over the parse status.
    if (source.error)
        std::rethrow_exception(source.error);
    return status == 0;
}

QByteArray attributeBytes(xmlTextReader* reader, const char* name)
{
    xmlChar* value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name));
    // A missing attribute gives a null pointer and so an empty QByteArray.
    QByteArray bytes(reinterpret_cast<const char*>(value));
    XmlMemory::release(value);
    return bytes;
}

// Cell text with its "_x000D_" escapes undone: SpreadsheetML writes characters XML cannot
// carry, and a literal "_x" followed by four hex digits, that way ("_x005F_" is "_").
QString unescapedCellText(const QString& text)
{
    // Most cell text has no escapes, so this fast path skips the regular expression.
    if (!text.contains(QLatin1String("_x")))
        return text;
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString result;
    qsizetype from = 0;
    for (auto match = escape.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        result += QStringView(text).mid(from, m.capturedStart() - from);
        // Matches do not overlap, so "_x005F_x0041_" gives "_" followed by the literal "x0041_",
        // while "a_x000D_b" puts U+000D between a and b.
        result += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        from = m.capturedEnd();
    }
    result += QStringView(text).mid(from);
    return result;
}

// A cell of type "d" holds an ISO 8601 date and time, shown as the other dates are.
QString isoDateCellText(const QString& value)
{
    QDateTime moment = QDateTime::fromString(value, Qt::ISODateWithMs);
    // The form with milliseconds is tried first, then the plain ISO form.
    if (!moment.isValid())
        moment = QDateTime::fromString(value, Qt::ISODate);
    if (moment.isValid()) {
        // A moment exactly at midnight shows its date alone.
        if (moment.time() == QTime(0, 0))
            return moment.date().toString(u"yyyy-MM-dd");
        return moment.toString(u"yyyy-MM-dd HH:mm:ss");
    }
    // Date-only and time-only values are tried next; text that none of them reads is returned
    // unchanged.
    if (const QDate date = QDate::fromString(value, Qt::ISODate); date.isValid())
        return date.toString(u"yyyy-MM-dd");
    if (const QTime time = QTime::fromString(value, Qt::ISODateWithMs); time.isValid())
        return time.toString(u"HH:mm:ss");
    return value;
}

QStringList parseSharedStrings(ZipPackageReader::Entry& entry, Budget& budget)
{
    QStringList strings;
    QByteArray current;
    bool inItem = false;
    bool inText = false;
    int phoneticDepth = 0;
    // The text of an <si> is the concatenation of its <t> runs, rich-text runs included, minus
    // those inside <rPh>.
    auto element = [&](const xmlChar* name, bool start) {
        if (isNamed(name, "si")) {
            if (start) {
                inItem = true;
                current.clear();
            } else {
                strings.append(unescapedCellText(QString::fromUtf8(current)));
                inItem = false;
                // Each shared string counts as a cell against the same limit as the grid cells.
                if (++budget.cells > SheetLimits::maximumCells)
                    throw EngineError(SheetLimits::tooLargeMessage);
            }
        } else if (isNamed(name, "t")) {
            // A <t> inside phonetic text never captures, and the end of a <t> stops capturing.
            inText = start && phoneticDepth == 0;
        } else if (isNamed(name, "rPh")) {
            phoneticDepth += start ? 1 : -1;
        }
    };
    // A parse error keeps what came before it.
    walkPart(entry, [&](xmlTextReader* reader, int type) {
        const xmlChar* name = xmlTextReaderConstLocalName(reader);
        if ((type == XML_READER_TYPE_ELEMENT || type == XML_READER_TYPE_END_ELEMENT) && !isSpreadsheetElement(reader))
            return;
        if (type == XML_READER_TYPE_ELEMENT) {
            element(name, true);
            // The reader gives no end event for an empty element, so it is closed here: <si/>
            // still appends an empty string and keeps the indexes aligned.
            if (xmlTextReaderIsEmptyElement(reader))
                element(name, false);
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            element(name, false);
        } else if (isTextNode(type) && inItem && inText) {
            const char* text = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader));
            const qsizetype length = text ? qsizetype(std::strlen(text)) : 0;
            // The budget is charged the UTF-8 byte length of the text.
            budget.addCharacters(length);
            current.append(text, length);
        }
    });
    // walkPart's result is ignored here, so a parse error keeps the strings read so far.
    return strings;
}

std::optional<qint64> decimalInteger(const QByteArray& text)
{
    // Empty text gives nullopt; a negative value such as "-3" comes through, so callers check the
    // range.
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

char16_t unitOf(QChar c)
{
    return c.unicode();
}

char16_t unitOf(char c)
{
    // Cast through unsigned char so that bytes above 127 never turn negative.
    return static_cast<unsigned char>(c);
}

template<typename Units>
std::optional<CellPosition> positionOf(const Units& reference)
{
    qint64 column = 0;
    qint64 row = 0;
    bool digits = false;
    for (const auto unit : reference) {
        char16_t u = unitOf(unit);
        if (u >= 'a' && u <= 'z')
            u = char16_t(u - 'a' + 'A');
        if (u >= 'A' && u <= 'Z' && !digits) {
            column = column * 26 + (u - 'A' + 1);
            if (column > maximumSheetColumns)
                return std::nullopt;
        } else if (u >= '0' && u <= '9') {
            digits = true;
            row = row * 10 + (u - '0');
            if (row > maximumSheetRows)
                return std::nullopt;
        }
    }
    // A reference with no letters or no digits is no position; "A0" passes and gives row -1, which
    // finishCell drops.
    if (column == 0 || !digits)
        return std::nullopt;
    return CellPosition{column - 1, row - 1};
}

// The cells of one worksheet, read as its events come.
class SheetParser {
public:
    SheetParser(const QStringList& shared, const QHash<int, NumberFormat>& formats, bool use1904, Budget& budget)
        : m_shared(shared), m_formats(formats), m_use1904(use1904), m_budget(budget),
          m_cellsBefore(budget.cells)
    {
    }

    void start(xmlTextReader* reader, const xmlChar* name)
    {
        if (isNamed(name, "row")) {
            const auto number = decimalInteger(attributeBytes(reader, "r"));
            // The "r" attribute is 1-based; a missing or too large one places the row right after
            // the previous one, so a first row without it lands at index 0.
            const qint64 row = number && *number <= maximumSheetRows ? *number : m_rowIndex + 2;
            m_rowIndex = row - 1;
            m_nextColumn = 0;
        } else if (isNamed(name, "c")) {
            m_cellReference.reset();
            // Every cell starts as a number cell with style 0 until its attributes say otherwise.
            m_cellType = "n";
            m_cellStyle = 0;
            // Read in place: no copies of the attribute values.
            for (int more = xmlTextReaderMoveToFirstAttribute(reader); more == 1;
                 more = xmlTextReaderMoveToNextAttribute(reader)) {
                const xmlChar* attributeName = xmlTextReaderConstName(reader);
                const char* value = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader));
                if (isNamed(attributeName, "r"))
                    m_cellReference = QByteArray(value ? value : "");
                else if (isNamed(attributeName, "t"))
                    m_cellType = QByteArray(value ? value : "");
                else if (isNamed(attributeName, "s"))
                    m_cellStyle = decimalInteger(QByteArray::fromRawData(value, value ? qsizetype(std::strlen(value)) : 0)).value_or(0);
            }
            // Moving back to the element makes the empty-element check that follows and the later
            // reads refer to <c>, not to its last attribute.
            xmlTextReaderMoveToElement(reader);
            m_value.clear();
            m_inline.clear();
            m_hasInline = false;
            m_hasFormula = false;
            m_hasValue = false;
        } else if (isNamed(name, "rPh")) {
            ++m_phoneticDepth;
        } else if (isNamed(name, "f")) {
            m_hasFormula = true;
        } else if (isNamed(name, "v")) {
            // Only <v> and <t> capture text; text anywhere else is dropped.
            m_capturing = &m_value;
            m_hasValue = true;
        } else if (isNamed(name, "t")) {
            // An inline string's reading aid is not its text.
            m_capturing = m_phoneticDepth == 0 ? &m_inline : nullptr;
            m_hasInline = true;
        } else if (isNamed(name, "is")) {
            m_hasInline = true;
        }
    }

    void end(const xmlChar* name)
    {
        if (isNamed(name, "v") || isNamed(name, "t"))
            m_capturing = nullptr;
        else if (isNamed(name, "rPh"))
            m_phoneticDepth = std::max(m_phoneticDepth - 1, 0);
        else if (isNamed(name, "c"))
            finishCell();
    }

    void text(const char* text)
    {
        if (!m_capturing || !text)
            return;
        const qsizetype length = qsizetype(std::strlen(text));
        m_budget.addCharacters(length);
        m_capturing->append(text, length);
    }

    // Every row up to the last, each as wide as the widest.
    QList<QStringList> grid()
    {
        // Cells are moved out and each source row is freed as it goes, so after a call the
        // parser's rows are empty; rows never written come out blank, and every row is padded to
        // the widest column.
        QList<QStringList> rows;
        if (m_maxRow < 0)
            return rows;
        rows.reserve(m_maxRow + 1);
        for (qint64 r = 0; r <= m_maxRow; ++r) {
            QStringList row;
            row.reserve(m_maxColumn + 1);
            if (r < qint64(m_rows.size())) {
                for (QString& cell : m_rows[r])
                    row.append(std::move(cell));
                std::vector<QString>().swap(m_rows[r]);
            }
            while (row.size() <= m_maxColumn)
                row.append(QString());
            rows.append(std::move(row));
        }
        return rows;
    }

    // The full rectangle, empty cells included, is what readXLSX adds to budget.cells after the
    // sheet.
    qint64 cellCount() const { return m_maxRow < 0 ? 0 : (m_maxRow + 1) * (m_maxColumn + 1); }
    qint64 formulasWithoutValue() const { return m_formulasWithoutValue; }
    qint64 errorCells() const { return m_errorCells; }
    const QStringList& errorKinds() const { return m_errorKinds; }

private:
    void finishCell()
    {
        // A cell without a reference goes to the column after the previous cell of its row.
        CellPosition position{m_nextColumn, m_rowIndex};
        if (m_cellReference) {
            if (const auto parsed = positionOf(QByteArrayView(*m_cellReference)))
                position = *parsed;
        }
        m_nextColumn = position.column + 1;
        m_cellReference.reset();
        // A text result may be empty; a number never is.
        if (m_hasFormula && m_cellType != "inlineStr"
            && (!m_hasValue || (m_value.isEmpty() && m_cellType != "str")))
            ++m_formulasWithoutValue;
        QString text = cellText();
        if (m_cellType == "e" && !text.isEmpty()) {
            ++m_errorCells;
            // At most 16 distinct kinds are kept, in the order met, while the count keeps growing.
            if (!m_errorKinds.contains(text) && m_errorKinds.size() < 16)
                m_errorKinds.append(text);
        }
        // Empty cells are not stored, and grid gives them back as empty strings; errors were
        // counted above, before this check.
        if (text.isEmpty() || position.row < 0)
            return;
        // Every stored cell is charged its text length, a shared string at each cell that uses it.
        m_budget.addCellText(text.size());
        const bool fromShared = m_cellType == "s";
        // Running positions past the last row or column describe more than a sheet can hold.
        if (position.row >= maximumSheetRows || position.column >= maximumSheetColumns)
            throw EngineError(SheetLimits::tooLargeMessage);
        if (!fromShared)
            m_interner.intern(text);
        const qint64 maxRow = std::max(m_maxRow, position.row);
        const qint64 maxColumn = std::max(m_maxColumn, position.column);
        // A far cell asks for the whole rectangle up to it.
        if (m_cellsBefore + (maxRow + 1) * (maxColumn + 1) > SheetLimits::maximumCells)
            throw EngineError(SheetLimits::tooLargeMessage);
        m_maxRow = maxRow;
        m_maxColumn = maxColumn;
        // Storage grows only to the highest row used, and each row only to its furthest cell; grid
        // fills in the rest of the rectangle.
        if (qint64(m_rows.size()) <= position.row)
            m_rows.resize(position.row + 1);
        std::vector<QString>& row = m_rows[position.row];
        if (qint64(row.size()) <= position.column)
            row.resize(position.column + 1);
        row[position.column] = std::move(text);
    }

    QString cellText() const
    {
        if (m_cellType == "s") {
            const auto index = decimalInteger(m_value);
            // A non-numeric or out-of-range index gives empty text.
            return index && *index >= 0 && *index < m_shared.size() ? m_shared[*index] : QString();
        }
        if (m_cellType == "b")
            return m_value == "1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        // An inline string is its <is>, whatever cached value a writer left beside it.
        if (m_cellType == "inlineStr")
            return unescapedCellText(QString::fromUtf8(m_hasInline ? m_inline : m_value));
        const QString value = QString::fromUtf8(m_value);
        if (m_cellType == "str")
            return unescapedCellText(value);
        if (m_cellType == "e")
            return value;
        if (m_cellType == "d")
            return isoDateCellText(value);
        if (value.isEmpty())
            return m_hasInline ? QString::fromUtf8(m_inline) : value;
        // Only styles listed in the format map change a number's text. An elapsed format takes
        // serials of either sign below lastDateSerial in magnitude, dates and times take 0 up to
        // lastDateSerial, and anything else is printed as a plain number.
        if (const auto format = m_formats.constFind(int(m_cellStyle)); format != m_formats.cend()) {
            const auto serial = parseDecimalNumber(value);
            if (serial && format->kind == NumberFormat::Kind::elapsed && std::fabs(*serial) < lastDateSerial)
                return excelElapsedText(*serial, format->code);
            if (serial && *serial >= 0 && *serial < lastDateSerial)
                return format->kind == NumberFormat::Kind::time ? excelTimeText(*serial)
                                                                : excelDateText(*serial, m_use1904);
        }
        return numberText(value);
    }

    // A reference: readXLSX keeps the shared strings alive until every worksheet has been parsed.
    const QStringList& m_shared;
    const QHash<int, NumberFormat>& m_formats;
    bool m_use1904;
    Budget& m_budget;
    // budget.cells as it stood when the parser was built.
    qint64 m_cellsBefore;
    // Indexed by zero-based row, then column; rows and columns stay short where no cell reached.
    std::vector<std::vector<QString>> m_rows;
    TextInterner m_interner;
    qint64 m_maxRow = -1;
    qint64 m_maxColumn = -1;
    std::optional<QByteArray> m_cellReference;
    QByteArray m_cellType;
    qint64 m_cellStyle = 0;
    QByteArray m_value;  // of <v>
    QByteArray m_inline; // of <t> runs, in <is> or loose
    bool m_hasInline = false;
    bool m_hasFormula = false;
    bool m_hasValue = false;
    qint64 m_formulasWithoutValue = 0;
    qint64 m_errorCells = 0;
    QStringList m_errorKinds;
    // Points at m_value or m_inline while inside <v> or <t>, and is null otherwise, which makes
    // text drop.
    QByteArray* m_capturing = nullptr;
    int m_phoneticDepth = 0;
    // Zero-based index of the current row; -1 before the first <row>.
    qint64 m_rowIndex = -1;
    qint64 m_nextColumn = 0;
};

std::optional<Sheet> parseWorksheet(ZipPackageReader::Entry& entry,
                                                 const QStringList& shared,
                                                 const QHash<int, NumberFormat>& formats, bool use1904,
                                                 Budget& budget)
{
    SheetParser parser(shared, formats, use1904, budget);
    // Events are routed as in parseSharedStrings: elements of other namespaces are skipped, and an
    // empty element gets its end call at once.
    const bool wellFormed = walkPart(entry, [&](xmlTextReader* reader, int type) {
        const xmlChar* name = xmlTextReaderConstLocalName(reader);
        if ((type == XML_READER_TYPE_ELEMENT || type == XML_READER_TYPE_END_ELEMENT) && !isSpreadsheetElement(reader))
            return;
        if (type == XML_READER_TYPE_ELEMENT) {
            parser.start(reader, name);
            if (xmlTextReaderIsEmptyElement(reader))
                parser.end(name);
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            parser.end(name);
        } else if (isTextNode(type)) {
            parser.text(reinterpret_cast<const char*>(xmlTextReaderConstValue(reader)));
        }
    });
    // A malformed worksheet gives nothing, and its sheet is then left out of readXLSX's result;
    // Budget exceptions propagate instead.
    if (!wellFormed)
        return std::nullopt;
    // The rectangle, not the stored cells, is added, so the checks of later sheets include this
    // sheet's whole grid.
    budget.cells += parser.cellCount();
    // The name stays empty here; readXLSX fills it in from the workbook.
    return Sheet{QString(), parser.grid(), parser.formulasWithoutValue(), parser.errorCells(), parser.errorKinds()};
}

// A part name as the package's parts and the relationships' targets are matched: "/" for
// "\", no leading "/" or "./", lower-cased. Escapes are undone by the caller, once.
QString normalizedPart(QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // cleanPath resolves "." and ".." segments, so "/xl/./Worksheets/../worksheets/Sheet1.xml"
    // becomes "xl/worksheets/sheet1.xml" once the slash is stripped and the name lower-cased.
    name = QDir::cleanPath(name);
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    if (name.startsWith(QLatin1String("./")))
        name.remove(0, 2);
    return name.toLower();
}

// The key of a package entry: writers store part names percent-escaped or not.
QString partKey(const QString& entryName)
{
    // "xl/work%20book.xml" and "xl/work book.xml" give the same key.
    return normalizedPart(QUrl::fromPercentEncoding(entryName.toUtf8()));
}

// A target as a part's key: absolute from the package's root, relative from the folder of the
// part that names it.
QString resolvedPart(const QString& sourcePart, const QString& target)
{
    QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    decoded.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // From "xl/workbook.xml", "worksheets/sheet1.xml" resolves to "xl/worksheets/sheet1.xml" and
    // "/xl/styles.xml" to "xl/styles.xml"; an empty source part resolves relative targets from the
    // root.
    if (decoded.startsWith(QLatin1Char('/')))
        return normalizedPart(decoded);
    const qsizetype slash = sourcePart.lastIndexOf(QLatin1Char('/'));
    return normalizedPart((slash < 0 ? QString() : sourcePart.left(slash + 1)) + decoded);
}

// The parts [Content_Types].xml declares with a content type that ends with one of the
// suffixes, in the order of the suffixes.
QStringList partsOfContentType(const QByteArray& contentTypes, const QStringList& suffixes)
{
    QStringList parts;
    const DocPtr doc = parseDocument(contentTypes);
    if (!doc)
        return parts;
    // Only Override elements are read, not Default ones, since only Overrides name a part.
    const QList<xmlNode*> overrides = nodesForXPath(doc.get(), "//*[local-name()='Override']");
    for (const QString& suffix : suffixes) {
        for (xmlNode* node : overrides) {
            // The suffix is matched case-insensitively, and PartName is resolved from the root.
            const auto name = attribute(node, "PartName");
            if (name && attribute(node, "ContentType").value_or(QString()).endsWith(suffix, Qt::CaseInsensitive))
                parts.append(resolvedPart(QString(), *name));
        }
    }
    return parts;
}

struct Relationships {
    // Relationship Id to its target, already resolved to a part key.
    QHash<QString, QString> byId;
    // The last word of the relationship's type ("officeDocument", "sharedStrings") to the first
    // part of that type.
    QHash<QString, QString> byType;
};

// The relationships of a part (the package's own for an empty name), read from the part's
// "_rels" neighbour among the relationship parts.
Relationships relationshipTargets(const QHash<QString, QByteArray>& relationshipParts, const QString& part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : part.left(slash + 1);
    const QString name = slash < 0 ? part : part.mid(slash + 1);
    Relationships result;
    // For "xl/workbook.xml" this looks up "xl/_rels/workbook.xml.rels", and for the empty name
    // "_rels/.rels"; part keys are lower-cased, so the lookup matches the stored keys.
    const DocPtr doc = parseDocument(relationshipParts.value(folder + QStringLiteral("_rels/") + name + QStringLiteral(".rels")));
    if (!doc)
        return result;
    for (xmlNode* node : nodesForXPath(doc.get(), "//*[local-name()='Relationship']")) {
        const auto id = attribute(node, "Id");
        const auto target = attribute(node, "Target");
        // Entries without a target, and external ones such as links, name no part of the package.
        if (!target || attribute(node, "TargetMode").value_or(QString()) == QLatin1String("External"))
            continue;
        const QString resolved = resolvedPart(part, *target);
        if (id)
            result.byId.insert(*id, resolved);
        const QString type = attribute(node, "Type").value_or(QString());
        // A type ending in ".../relationships/styles" gives "styles"; only the first target of
        // each type is kept.
        const QString word = type.mid(type.lastIndexOf(QLatin1Char('/')) + 1);
        if (!word.isEmpty() && !result.byType.contains(word))
            result.byType.insert(word, resolved);
    }
    return result;
}

struct SheetEntry {
    QString name;
    QString part; // lower-cased path inside the package
};

} // namespace

std::optional<CellPosition> cellPosition(QStringView reference)
{
    // The QStringView entry point to the same parser SheetParser uses on byte references.
    return positionOf(reference);
}

QString excelDateText(double serial, bool use1904)
{
    // Shown to the second, as spreadsheets show them.
    const qint64 seconds = std::llround(serial * 86'400.0);
    const qint64 days = seconds / 86'400;
    const QString time = QTime(0, 0).addSecs(int(seconds % 86'400)).toString(u"HH:mm:ss");
    // A serial below one day shows its time alone.
    if (serial < 1.0)
        return time;
    QString date;
    if (!use1904 && days == 60) {
        // Lotus counted 1900 as a leap year, and Excel kept the day for its serials.
        date = QStringLiteral("1900-02-29");
    } else {
        // In the 1900 system serials below 60 count from a reference one day later than serials
        // above it, so that serials 59 and 61 land on consecutive days and the phantom day 60
        // falls between them.
        const QDate reference = use1904 ? QDate(1904, 1, 1)
                                        : (days < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30));
        date = reference.addDays(days).toString(u"yyyy-MM-dd");
    }
    // A serial falling exactly on midnight shows its date alone.
    if (seconds % 86'400 != 0)
        return date + QLatin1Char(' ') + time;
    return date;
}

QString excelTimeText(double serial)
{
    // Whole days are dropped: serial 1.5 gives 129,600 seconds, modulo 86,400 that is 43,200,
    // shown as "12:00:00".
    const qint64 seconds = std::llround(serial * 86'400.0) % 86'400;
    return QTime(0, 0).addSecs(int(seconds)).toString(u"HH:mm:ss");
}

namespace {

// One piece of a format code as the time formats read it.
struct TimeToken {
    enum class Kind { literal, hours, minutes, seconds, fraction } kind = Kind::literal;
    // Set for a bracketed unit, which shows its total instead of wrapping.
    bool elapsed = false; // "[h]": counts past the day or the hour
    // The run length of the unit letter ("hh" is 2), or for a fraction its number of zeros, capped
    // at 3.
    int width = 0;
    QString text;
};

// The first section of a format code as pieces; quoted text, escapes and colours are handled
// as spreadsheets handle them.
QList<TimeToken> timeTokens(QStringView code)
{
    QList<TimeToken> tokens;
    // Consecutive literal pieces merge into one token.
    auto literal = [&](QStringView text) {
        if (tokens.isEmpty() || tokens.last().kind != TimeToken::Kind::literal)
            tokens.append(TimeToken{});
        tokens.last().text += text;
    };
    auto unitKind = [](QChar c) {
        switch (c.toLower().unicode()) {
        case 'h': return TimeToken::Kind::hours;
        case 'm': return TimeToken::Kind::minutes;
        case 's': return TimeToken::Kind::seconds;
        default: return TimeToken::Kind::literal;
        }
    };
    // "[h]:mm:ss.00" gives elapsed hours of width 1, ":", minutes of width 2, ":", seconds of
    // width 2, and a fraction of width 2.
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        // Only the first section, the one for positive values, is read.
        if (c == QLatin1Char(';'))
            break;
        if (c == QLatin1Char('"')) {
            const qsizetype close = code.indexOf(QLatin1Char('"'), i + 1);
            // An unterminated quote runs to the end of the code.
            const qsizetype end = close < 0 ? code.size() : close;
            literal(code.mid(i + 1, end - i - 1));
            i = end;
        } else if (c == QLatin1Char('\\') && i + 1 < code.size()) {
            literal(code.mid(++i, 1));
        } else if (c == QLatin1Char('_') && i + 1 < code.size()) {
            literal(u" ");
            ++i;
        } else if (c == QLatin1Char('*') && i + 1 < code.size()) {
            ++i;
        } else if (c == QLatin1Char('[')) {
            const qsizetype close = code.indexOf(QLatin1Char(']'), i + 1);
            // An unclosed bracket ends the tokens.
            if (close < 0)
                break;
            const QStringView inside = code.mid(i + 1, close - i - 1);
            // A bracket whose content is a single unit letter repeated counts as an elapsed unit;
            // mixed content such as a colour or locale is dropped.
            const auto kind = inside.isEmpty() ? TimeToken::Kind::literal : unitKind(inside.front());
            bool same = kind != TimeToken::Kind::literal;
            for (const QChar u : inside)
                same = same && u.toLower() == inside.front().toLower();
            if (same) // colours and locales show nothing
                tokens.append(TimeToken{kind, true, int(inside.size()), {}});
            i = close;
        } else if (unitKind(c) != TimeToken::Kind::literal) {
            qsizetype end = i + 1;
            // The run is counted case-insensitively, so "hH" is one hours token of width 2.
            while (end < code.size() && code[end].toLower() == c.toLower())
                ++end;
            tokens.append(TimeToken{unitKind(c), false, int(end - i), {}});
            i = end - 1;
        } else if (c == QLatin1Char('.') && i + 1 < code.size() && code[i + 1] == QLatin1Char('0')
                   && !tokens.isEmpty() && tokens.last().kind == TimeToken::Kind::seconds) {
            qsizetype end = i + 1;
            while (end < code.size() && code[end] == QLatin1Char('0'))
                ++end;
            tokens.append(TimeToken{TimeToken::Kind::fraction, false, int(std::min<qsizetype>(end - i - 1, 3)), {}});
            i = end - 1;
        } else {
            literal(code.mid(i, 1));
        }
    }
    return tokens;
}

// The code without quoted text, escapes and bracketed sections, lower-cased: the letters left
// say what the format shows.
QString formatLetters(QStringView code)
{
    // For "[Red]\"Due\" d" only " d" is left, so the letter d marks a date.
    static const QRegularExpression literals(QStringLiteral("\\[[^\\]]*\\]|\"[^\"]*\"|\\\\.|_.|\\*."));
    QString cleaned = code.toString();
    cleaned.remove(literals);
    return cleaned.toLower();
}

} // namespace

QString excelElapsedText(double serial, QStringView formatCode)
{
    const QList<TimeToken> tokens = timeTokens(formatCode);
    int digits = 0;
    // Hours compare lower than minutes and minutes lower than seconds in the enum, so the < below
    // keeps the largest elapsed unit met.
    TimeToken::Kind largest = TimeToken::Kind::seconds;
    for (const TimeToken& token : tokens) {
        if (token.kind == TimeToken::Kind::fraction)
            digits = std::max(digits, token.width);
        if (token.elapsed && token.kind < largest)
            largest = token.kind;
    }
    qint64 scale = 1;
    for (int i = 0; i < digits; ++i)
        scale *= 10;
    // Rounded in units of the finest fraction shown, so fraction digits carry into the seconds;
    // the sign is handled apart.
    const qint64 units = std::llround(std::fabs(serial) * 86'400.0 * double(scale));
    const qint64 seconds = units / scale;
    auto padded = [](qint64 value, int width) { return QString::number(value).rightJustified(width, QLatin1Char('0')); };
    // A minus appears only when the rounded magnitude is nonzero, so a tiny negative serial shows
    // no minus.
    QString text = serial < 0 && units > 0 ? QStringLiteral("-") : QString();
    for (const TimeToken& token : tokens) {
        switch (token.kind) {
        case TimeToken::Kind::literal: text += token.text; break;
        case TimeToken::Kind::hours:
            // The largest elapsed unit shows its total and smaller ones wrap: serial 1.5 with
            // "[h]:mm:ss" gives 129,600 seconds, shown as "36:00:00"; widths are capped at 2,
            // while totals may run longer.
            text += padded(largest == TimeToken::Kind::hours ? seconds / 3600 : (seconds / 3600) % 24, std::min(token.width, 2));
            break;
        case TimeToken::Kind::minutes:
            text += padded(largest == TimeToken::Kind::minutes ? seconds / 60 : (seconds / 60) % 60, std::min(token.width, 2));
            break;
        case TimeToken::Kind::seconds:
            text += padded(largest == TimeToken::Kind::seconds ? seconds : seconds % 60, std::min(token.width, 2));
            break;
        case TimeToken::Kind::fraction:
            // The fraction is padded to the widest fraction of the code, then cut to this token's
            // width.
            text += QLatin1Char('.') + padded(units % scale, digits).left(token.width);
            break;
        }
    }
    return text;
}

std::optional<NumberFormat::Kind> numberFormatKind(QStringView formatCode)
{
    static const QRegularExpression elapsedUnit(QStringLiteral("\\[(?:h+|m+|s+)\\]"),
                                                QRegularExpression::CaseInsensitiveOption);
    const qsizetype end = formatCode.indexOf(QLatin1Char(';'));
    const QStringView first = end < 0 ? formatCode : formatCode.left(end);
    const QString letters = formatLetters(first);
    // Order matters: d or y means a date, then a bracketed unit means elapsed, then h or s means a
    // time, and m left alone means months; "mm:ss" is a time, "[mm]:ss" elapsed, and "0.00" no
    // kind.
    if (letters.contains(QLatin1Char('d')) || letters.contains(QLatin1Char('y')))
        return NumberFormat::Kind::date;
    if (elapsedUnit.match(first).hasMatch())
        return NumberFormat::Kind::elapsed;
    if (letters.contains(QLatin1Char('h')) || letters.contains(QLatin1Char('s')))
        return NumberFormat::Kind::time;
    if (letters.contains(QLatin1Char('m'))) // months alone
        return NumberFormat::Kind::date;
    return std::nullopt;
}

namespace {

// Whether text is already what numberText would print: plain digits with at most 15
// significant ones, no leading or trailing zeros, no exponent "%.15g" would choose, not "-0".
bool isCanonicalNumber(QStringView text)
{
    // "12.5" and "0" are canonical; "012", "1.50", "-0", ".5" and "1e5" are not.
    QStringView body = text;
    const bool negative = body.startsWith(QLatin1Char('-'));
    if (negative)
        body = body.mid(1);
    const qsizetype point = body.indexOf(QLatin1Char('.'));
    const QStringView whole = point < 0 ? body : body.left(point);
    const QStringView fraction = point < 0 ? QStringView() : body.mid(point + 1);
    auto digitsOnly = [](QStringView part) {
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        return true;
    };
    if (whole.isEmpty() || !digitsOnly(whole) || !digitsOnly(fraction))
        return false;
    if (whole.size() > 1 && whole.front() == QLatin1Char('0'))
        return false;
    if (point >= 0 && (fraction.isEmpty() || fraction.back() == QLatin1Char('0')))
        return false;
    const bool zeroWhole = whole == QLatin1String("0");
    if (zeroWhole && fraction.isEmpty())
        return !negative;
    qsizetype leadingZeros = 0;
    if (zeroWhole) {
        while (leadingZeros < fraction.size() && fraction[leadingZeros] == QLatin1Char('0'))
            ++leadingZeros;
        if (leadingZeros >= 4) // "%.15g" writes 0.00001 as 1e-05
            return false;
    }
    // Significant digits exclude a zero whole part and the zeros after the point: "0.0001" has one
    // and passes, "123.45" has five.
    const qsizetype significant = (zeroWhole ? 0 : whole.size()) + fraction.size() - leadingZeros;
    return significant <= 15;
}

} // namespace

QString numberText(const QString& text)
{
    // Text already in the printed form is returned without parsing.
    if (isCanonicalNumber(text))
        return text;
    const auto value = parseDecimalNumber(text);
    // Text that parseDecimalNumber cannot read is returned as it stands.
    if (!value)
        return text;
    // Whole values below 1e15 in magnitude print without a point, and -0.0 equals its floor, so it
    // prints as "0".
    if (std::isfinite(*value) && *value == std::floor(*value) && std::fabs(*value) < 1e15)
        return QString::number(qint64(*value));
    char buffer[64];
    // Fifteen significant digits hide binary noise, so a value read as 0.30000000000000004 prints
    // as 0.3.
    std::snprintf(buffer, sizeof buffer, "%.15g", *value);
    QString printed = QString::fromLatin1(buffer);
    // Exponent forms such as 1e-05 are kept as printed.
    if (printed.contains(QLatin1Char('e')))
        return printed;
    if (printed.contains(QLatin1Char('.'))) {
        while (printed.endsWith(QLatin1Char('0')))
            printed.chop(1);
        if (printed.endsWith(QLatin1Char('.')))
            printed.chop(1);
    }
    return printed;
}

QHash<int, NumberFormat> numberFormatStyles(const QByteArray& stylesXml)
{
    // Maps a cell style index, the cell's s attribute, to its NumberFormat, holding only styles
    // that show dates, times or elapsed durations.
    QHash<int, NumberFormat> styles;
    const DocPtr doc = parseDocument(stylesXml);
    if (!doc)
        return styles;
    using Kind = NumberFormat::Kind;
    QHash<int, NumberFormat> formats;
    // These built-in ids take a kind without a code; only 46 carries one, since excelElapsedText
    // needs tokens to read.
    for (int id : {14, 15, 16, 17, 22})
        formats.insert(id, {Kind::date, {}});
    for (int id : {18, 19, 20, 21, 45, 47})
        formats.insert(id, {Kind::time, {}});
    formats.insert(46, {Kind::elapsed, QStringLiteral("[h]:mm:ss")});
    for (xmlNode* node :
         nodesForXPath(doc.get(), "//*[local-name()='numFmts']/*[local-name()='numFmt']")) {
        const auto id = integerAttribute(node, "numFmtId");
        const auto code = attribute(node, "formatCode");
        if (!id || !code)
            continue;
        // A numFmt overrides its id, and a code with no date or time letters removes the id, so a
        // redefined built-in id that is plain stops being a date.
        if (const auto kind = numberFormatKind(*code))
            formats.insert(*id, {*kind, *code});
        else
            formats.remove(*id);
    }
    // k counts every xf, those without a known format included, so it stays equal to the s index
    // of the cell that uses it.
    int k = 0;
    for (xmlNode* node : nodesForXPath(doc.get(), "//*[local-name()='cellXfs']/*[local-name()='xf']")) {
        const auto id = integerAttribute(node, "numFmtId");
        if (id && formats.contains(*id))
            styles.insert(k, formats.value(*id));
        ++k;
    }
    return styles;
}

QSet<int> dateStyleIndexes(const QByteArray& stylesXml)
{
    const QHash<int, NumberFormat> styles = numberFormatStyles(stylesXml);
    // The keys are every style index whose format is a date, a time or an elapsed duration.
    return QSet<int>(styles.keyBegin(), styles.keyEnd());
}

QList<Sheet> readXLSX(const QString& path, std::stop_token stop)
{
    if (OfficeEncryption::isEncryptedPackage(path))
        throw EngineError(OfficeEncryption::passwordProtectedMessage);
    // Each forEachEntry below walks the package again.
    ZipPackageReader package(path, {damagedMessage, SheetLimits::tooLargeMessage}, stop);
    Budget budget;

    // First pass: the relationships and the content types, which say where the workbook and
    // its parts are. Writers name them as they like and point at them by absolute or relative
    // targets; some leave the package's relationships out and only declare the types.
    QHash<QString, QByteArray> relationshipParts;
    QByteArray contentTypes;
    QSet<QString> partNames;
    package.forEachEntry([&](const QString& name, ZipPackageReader::Entry& entry) {
        // Keys are unescaped and lower-cased, so entries match however the writer spelt them.
        const QString key = partKey(name);
        partNames.insert(key);
        if (key.endsWith(QLatin1String(".rels")))
            relationshipParts.insert(key, entry.readAll(maximumPartBytes));
        else if (key == QLatin1String("[content_types].xml"))
            contentTypes = entry.readAll(maximumPartBytes);
    });
    // The first candidate the package holds, else the first.
    const auto present = [&](const QStringList& candidates) {
        for (const QString& candidate : candidates)
            if (!candidate.isEmpty() && partNames.contains(candidate))
                return candidate;
        return candidates.value(0);
    };
    const auto relationships = [&](const QString& part) { return relationshipTargets(relationshipParts, part); };
    // Preference: the package's officeDocument relationship, then the parts the content types
    // declare as workbooks, then the usual path.
    const QString workbookPart = present(
        QStringList{relationships(QString()).byType.value(QStringLiteral("officeDocument"))}
        + partsOfContentType(contentTypes, {QStringLiteral(".sheet.main+xml"), QStringLiteral(".template.main+xml"),
                                            QStringLiteral(".sheet.macroEnabled.main+xml"),
                                            QStringLiteral(".template.macroEnabled.main+xml")})
        + QStringList{QStringLiteral("xl/workbook.xml")});
    const Relationships fromWorkbook = relationships(workbookPart);
    // Without a styles part numberFormatStyles gets empty bytes and no cell shows as a date;
    // without shared strings every "s" cell is empty.
    const QString stylesPart = present(
        QStringList{fromWorkbook.byType.value(QStringLiteral("styles")), resolvedPart(workbookPart, QStringLiteral("styles.xml"))}
        + partsOfContentType(contentTypes, {QStringLiteral(".styles+xml")}));
    const QString sharedPart = present(
        QStringList{fromWorkbook.byType.value(QStringLiteral("sharedStrings")),
                    resolvedPart(workbookPart, QStringLiteral("sharedStrings.xml"))}
        + partsOfContentType(contentTypes, {QStringLiteral(".sharedStrings+xml")}));

    // Second pass: the small parts, and the shared strings as they stream by.
    QByteArray workbookXml;
    QByteArray stylesXml;
    QStringList shared;
    package.forEachEntry([&](const QString& name, ZipPackageReader::Entry& entry) {
        const QString key = partKey(name);
        if (key == workbookPart)
            workbookXml = entry.readAll(maximumPartBytes);
        else if (key == stylesPart)
            stylesXml = entry.readAll(maximumPartBytes);
        else if (key == sharedPart)
            shared = parseSharedStrings(entry, budget);
    });

    const DocPtr workbook = parseDocument(workbookXml);
    // A missing or malformed workbook part ends the reading.
    if (!workbook)
        throw EngineError(notWorkbookMessage);

    const QHash<int, NumberFormat> formats = numberFormatStyles(stylesXml);
    bool use1904 = false;
    if (const QList<xmlNode*> flag =
            nodesForXPath(workbook.get(), "//*[local-name()='workbookPr']/@date1904");
        !flag.isEmpty()) {
        const QString text = nodeText(flag.first());
        // Only "1" and "true" turn on the 1904 date system.
        use1904 = text == QLatin1String("1") || text == QLatin1String("true");
    }

    QList<SheetEntry> entries;
    int i = 0;
    for (xmlNode* node :
         nodesForXPath(workbook.get(), "//*[local-name()='sheets']/*[local-name()='sheet']")) {
        // i is the 1-based position of the sheet element; it gives both the default name "SheetN"
        // and the fallback part "worksheets/sheetN.xml" beside the workbook.
        ++i;
        SheetEntry entry;
        entry.name = attribute(node, "name").value_or(QStringLiteral("Sheet") + QString::number(i));
        const QString numbered =
            resolvedPart(workbookPart, QStringLiteral("worksheets/sheet") + QString::number(i) + QLatin1String(".xml"));
        const auto id = attribute(node, "id");
        // The relationship's target is used when the package holds it, else the numbered part; a
        // sheet whose id has no relationship goes straight to the numbered part.
        entry.part = id && fromWorkbook.byId.contains(*id) ? present({fromWorkbook.byId.value(*id), numbered}) : numbered;
        entries.append(entry);
    }

    // Second pass: each worksheet part that a sheet names, in the package's order.
    QHash<QString, std::optional<Sheet>> grids;
    // Sheets naming the same part share one grid, and each gets its own copy of it.
    for (const SheetEntry& entry : entries)
        grids.insert(entry.part, std::nullopt);
    package.forEachEntry([&](const QString& name, ZipPackageReader::Entry& entry) {
        const QString key = partKey(name);
        const auto found = grids.find(key);
        // A part already parsed is not parsed again; one that came out malformed stays empty, so a
        // later entry with the same key is tried.
        if (found == grids.end() || found->has_value())
            return;
        *found = parseWorksheet(entry, shared, formats, use1904, budget);
    });
    // Every worksheet has been parsed by now, so the shared strings are no longer needed.
    shared.clear();

    QList<Sheet> sheets;
    for (const SheetEntry& entry : entries) {
        // Sheets whose part is absent or malformed are left out, and the rest keep the workbook's
        // order.
        const auto& grid = grids.value(entry.part);
        if (grid)
            sheets.append(Sheet{entry.name, grid->rows, grid->formulasWithoutValue, grid->errorCells, grid->errorKinds});
    }
    // A workbook where no sheet could be read throws rather than returning an empty list.
    if (sheets.isEmpty())
        throw EngineError(noSheetsMessage);
    return sheets;
}

} // namespace qv
