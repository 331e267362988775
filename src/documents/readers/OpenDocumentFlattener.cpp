#include "documents/readers/OpenDocumentFlattener.h"

#include <QXmlStreamReader>

#include <memory>
#include <vector>

namespace qv {
namespace {

const QString textNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString tableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString drawNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
const QString officeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString loextNs = QStringLiteral("urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0");
const QString svgNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");
const QString fieldNs = QStringLiteral("urn:openoffice:names:experimental:ooo-ms-interop:xmlns:field:1.0");

bool isText(const QXmlStreamReader& r, QLatin1StringView name)
{
    return r.namespaceUri() == textNs && r.name() == name;
}

bool isParagraph(const QXmlStreamReader& r)
{
    return r.namespaceUri() == textNs && (r.name() == QLatin1String("p") || r.name() == QLatin1String("h"));
}

// What a paragraph, a list, a table or a section is made of.
bool isBlock(const QXmlStreamReader& r)
{
    if (r.namespaceUri() == tableNs)
        return r.name() == QLatin1String("table");
    if (r.namespaceUri() != textNs)
        return false;
    static const QStringList blocks{QStringLiteral("p"), QStringLiteral("h"), QStringLiteral("list"),
                                    QStringLiteral("section"), QStringLiteral("numbered-paragraph"),
                                    QStringLiteral("table-of-content"), QStringLiteral("alphabetical-index"),
                                    QStringLiteral("illustration-index"), QStringLiteral("table-index"),
                                    QStringLiteral("object-index"), QStringLiteral("user-index"),
                                    QStringLiteral("bibliography")};
    return blocks.contains(r.name());
}

bool isIndex(const QXmlStreamReader& r)
{
    static const QStringList indexes{QStringLiteral("table-of-content"), QStringLiteral("alphabetical-index"),
                                     QStringLiteral("illustration-index"), QStringLiteral("table-index"),
                                     QStringLiteral("object-index"), QStringLiteral("user-index"),
                                     QStringLiteral("bibliography")};
    return r.namespaceUri() == textNs && indexes.contains(r.name());
}

// What LibreOffice does not show: a hidden section or text, a field set not to display, an
// index's template, a linked section's source, a ruby's reading, a stored list number.
bool isHidden(const QXmlStreamReader& r)
{
    if (r.namespaceUri() == officeNs && r.name() == QLatin1String("dde-source"))
        return true;
    if (r.namespaceUri() != textNs)
        return false;
    const QXmlStreamAttributes attributes = r.attributes();
    if (attributes.value(textNs, QStringLiteral("display")) == QLatin1String("none"))
        return true;
    if (r.name() == QLatin1String("hidden-text") || r.name() == QLatin1String("hidden-paragraph"))
        return attributes.value(textNs, QStringLiteral("is-hidden")) == QLatin1String("true");
    return r.name().endsWith(QLatin1String("-source")) || r.name() == QLatin1String("ruby-text")
        || r.name() == QLatin1String("number");
}

// Parts that hold text nobody reads on the page, kept as they are: comments, tracked
// deletions, declarations.
bool isAside(const QXmlStreamReader& r)
{
    if (r.namespaceUri() == officeNs)
        return r.name() == QLatin1String("annotation") || r.name() == QLatin1String("annotation-end");
    return r.namespaceUri() == textNs
        && (r.name() == QLatin1String("tracked-changes") || r.name().endsWith(QLatin1String("-decls")));
}

// Inline holders pandoc reads with their text; any other holder of the text namespace (a field,
// a reference, a ruby, a meta) is opened up to its text.
bool pandocReadsInline(const QXmlStreamReader& r)
{
    static const QStringList known{
        QStringLiteral("span"), QStringLiteral("a"), QStringLiteral("s"), QStringLiteral("tab"),
        QStringLiteral("line-break"), QStringLiteral("soft-page-break"), QStringLiteral("note"),
        QStringLiteral("note-citation"), QStringLiteral("note-body"), QStringLiteral("bookmark"),
        QStringLiteral("bookmark-start"), QStringLiteral("bookmark-end"), QStringLiteral("bookmark-ref"),
        QStringLiteral("reference-mark"), QStringLiteral("reference-mark-start"),
        QStringLiteral("reference-mark-end"), QStringLiteral("reference-ref"), QStringLiteral("change"),
        QStringLiteral("change-start"), QStringLiteral("change-end"), QStringLiteral("toc-mark"),
        QStringLiteral("toc-mark-start"), QStringLiteral("toc-mark-end"), QStringLiteral("alphabetical-index-mark"),
        QStringLiteral("alphabetical-index-mark-start"), QStringLiteral("alphabetical-index-mark-end"),
        QStringLiteral("user-index-mark"), QStringLiteral("user-index-mark-start"),
        QStringLiteral("user-index-mark-end"), QStringLiteral("sequence"), QStringLiteral("bibliography-mark")};
    return r.namespaceUri() == textNs && known.contains(r.name());
}

// Drawings whose text stands in for what they show (an image, an embedded object): not shown.
bool holdsAlternateText(const QXmlStreamReader& r)
{
    static const QStringList alternates{QStringLiteral("image"), QStringLiteral("object"),
                                        QStringLiteral("object-ole"), QStringLiteral("applet"),
                                        QStringLiteral("plugin"), QStringLiteral("floating-frame")};
    return r.namespaceUri() == drawNs && alternates.contains(r.name());
}

QByteArray escaped(QStringView text, bool attribute)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '\r': out += QLatin1String("&#13;"); break;
        case '"':
            if (attribute)
                out += QLatin1String("&quot;");
            else
                out += c;
            break;
        case '\n':
        case '\t':
            if (attribute)
                out += QStringLiteral("&#%1;").arg(int(c.unicode()));
            else
                out += c;
            break;
        default: out += c;
        }
    }
    return out.toUtf8();
}

QByteArray startTag(const QXmlStreamReader& r)
{
    QByteArray tag = '<' + r.qualifiedName().toUtf8();
    for (const QXmlStreamNamespaceDeclaration& declaration : r.namespaceDeclarations()) {
        tag += declaration.prefix().isEmpty() ? QByteArray(" xmlns") : " xmlns:" + declaration.prefix().toUtf8();
        tag += "=\"" + escaped(declaration.namespaceUri(), true) + '"';
    }
    for (const QXmlStreamAttribute& attribute : r.attributes()) {
        if (attribute.isDefault())
            continue;
        tag += ' ' + attribute.qualifiedName().toUtf8() + "=\"" + escaped(attribute.value(), true) + '"';
    }
    return tag + '>';
}

QByteArray endTag(const QXmlStreamReader& r)
{
    return "</" + r.qualifiedName().toUtf8() + '>';
}

using Buffer = std::shared_ptr<QByteArray>;

struct Open {
    Buffer dest;           // where its own tags go
    Buffer inner;          // where its children go
    bool tags = true;      // its own tags are written (false: opened up)
    bool aside = false;    // copied as it is, children too
    bool inParagraph = false; // its children are a paragraph's inline content
    bool inDrawing = false;   // its children belong to a drawing
    bool alternate = false;   // its children's text stands in for a picture or object
    bool inCell = false;      // its children lie in a table cell
    bool innerTable = false;  // its children are rows and cells of a table inside a cell
    Buffer after;          // a paragraph's: the text of its frames and shapes, to follow it
    Buffer liftTo;         // where text lifted from a drawing goes: the nearest paragraph's after
    bool paragraphAround = false; // a drawing outside any paragraph, given one
    // A text box's: its start tag, its blocks, whether one of them shows a picture.
    QByteArray boxTag;
    bool textBox = false;
    int blocks = 0;
    bool firstBlockParagraph = false;
    bool picture = false;
};

} // namespace

QByteArray OpenDocumentFlattener::flatten(const QByteArray& contentXml)
{
    QXmlStreamReader r(contentXml);
    const Buffer out = std::make_shared<QByteArray>();
    out->reserve(contentXml.size() + contentXml.size() / 8);
    *out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    std::vector<Open> open;
    bool inBody = false;
    // Whether anything was opened up, left out or moved: a part pandoc reads whole stays as it is.
    bool changed = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.hasError())
            break;
        if (r.isStartElement()) {
            if (open.empty() || !inBody || open.back().aside) {
                if (r.namespaceUri() == officeNs && r.name() == QLatin1String("body"))
                    inBody = true;
                Open element;
                element.dest = open.empty() ? out : open.back().inner;
                element.inner = element.dest;
                element.aside = !open.empty() && open.back().aside;
                *element.dest += startTag(r);
                open.push_back(std::move(element));
                continue;
            }
            const Open& parent = open.back();
            if (isHidden(r) || (parent.alternate && isBlock(r))) {
                r.skipCurrentElement();
                changed = true;
                continue;
            }
            Open element;
            element.dest = parent.inner;
            element.inCell = parent.inCell;
            element.innerTable = parent.innerTable;
            element.liftTo = parent.liftTo;
            // A box's own blocks, counted to tell a captioned picture from a box of text.
            if (parent.textBox && isBlock(r)) {
                Open& box = open.back();
                if (box.blocks++ == 0)
                    box.firstBlockParagraph = isParagraph(r);
            }
            if (r.namespaceUri() == drawNs && r.name() == QLatin1String("image")) {
                for (auto it = open.rbegin(); it != open.rend(); ++it) {
                    if (it->textBox) {
                        it->picture = true;
                        break;
                    }
                }
            }
            if (isAside(r)) {
                element.aside = true;
            } else if (parent.inDrawing && isBlock(r)) {
                // A shape's text follows the paragraph the shape stands in.
                if (parent.liftTo) {
                    element.dest = parent.liftTo;
                    changed = true;
                }
            }
            if (element.aside) {
                // copied as it is
            } else if (isParagraph(r)) {
                element.inParagraph = true;
                element.after = std::make_shared<QByteArray>();
                element.liftTo = element.after;
            } else if (r.namespaceUri() == drawNs) {
                if (r.name() == QLatin1String("text-box")) {
                    // Its blocks are gathered, then kept in the frame (a captioned picture,
                    // which pandoc reads) or set after the paragraph.
                    element.textBox = true;
                    element.boxTag = startTag(r);
                    element.tags = false;
                    element.inner = std::make_shared<QByteArray>();
                } else {
                    element.inDrawing = true;
                    element.alternate = holdsAlternateText(r);
                    if (!parent.inParagraph && !parent.inDrawing) {
                        // A drawing anchored to the page stands in a paragraph of its own.
                        *element.dest += "<text:p>";
                        changed = true;
                        element.paragraphAround = true;
                        element.after = std::make_shared<QByteArray>();
                        element.liftTo = element.after;
                    }
                }
            } else if (parent.inParagraph) {
                if (r.namespaceUri() == textNs && r.name() == QLatin1String("note-body")) {
                    // A note's paragraphs are paragraphs.
                } else if (r.namespaceUri() == textNs ? !pandocReadsInline(r)
                                                      : (r.namespaceUri() == loextNs || r.namespaceUri() == fieldNs)) {
                    element.tags = false;
                    element.inParagraph = true;
                } else {
                    element.inParagraph = true;
                }
            } else if (r.namespaceUri() == textNs) {
                if (r.name() == QLatin1String("section") || r.name() == QLatin1String("index-body")
                    || r.name() == QLatin1String("index-title") || r.name() == QLatin1String("numbered-paragraph")
                    || isIndex(r))
                    element.tags = false;
            } else if (r.namespaceUri() == tableNs) {
                // pandoc leaves out a table of row groups, and a table's header rows.
                static const QStringList groups{QStringLiteral("table-rows"), QStringLiteral("table-header-rows"),
                                                QStringLiteral("table-row-group"), QStringLiteral("table-columns"),
                                                QStringLiteral("table-header-columns"),
                                                QStringLiteral("table-column-group")};
                if (groups.contains(r.name())) {
                    element.tags = false;
                } else if (r.name() == QLatin1String("table") && parent.inCell) {
                    // A table in a cell is read as its paragraphs, in the cell.
                    element.tags = false;
                    element.innerTable = true;
                } else if (parent.innerTable) {
                    if (r.name() == QLatin1String("table-column")) {
                        r.skipCurrentElement();
                        changed = true;
                        continue;
                    }
                    element.tags = false;
                } else if (r.name() == QLatin1String("table-cell") || r.name() == QLatin1String("covered-table-cell")) {
                    element.inCell = true;
                }
            }
            if (!element.textBox) {
                element.inner = element.dest;
                changed = changed || !element.tags;
            }
            if (element.tags)
                *element.dest += startTag(r);
            open.push_back(std::move(element));
        } else if (r.isEndElement()) {
            if (open.empty())
                break;
            Open element = std::move(open.back());
            open.pop_back();
            if (element.textBox) {
                const bool captionedPicture = element.blocks == 1 && element.firstBlockParagraph && element.picture;
                if (captionedPicture) {
                    *element.dest += element.boxTag + *element.inner + endTag(r);
                } else {
                    *(element.liftTo ? element.liftTo : element.dest) += *element.inner;
                    changed = true;
                }
                continue;
            }
            if (element.tags)
                *element.dest += endTag(r);
            if (element.paragraphAround)
                *element.dest += "</text:p>";
            if (element.after)
                *element.dest += *element.after;
        } else if (r.isCharacters()) {
            if (!open.empty())
                *open.back().inner += escaped(r.text(), false);
        }
    }
    if (r.hasError() || !open.empty() || !changed)
        return contentXml;
    return *out;
}

QString OpenDocumentFlattener::bodyText(const QByteArray& contentXml)
{
    QXmlStreamReader r(contentXml);
    QString text;
    bool inBody = false;
    while (!r.atEnd() && !r.hasError()) {
        r.readNext();
        if (r.isStartElement()) {
            if (!inBody) {
                inBody = r.namespaceUri() == officeNs && r.name() == QLatin1String("body");
                continue;
            }
            // A drawing's title and description name it for those who cannot see it.
            const bool named = r.namespaceUri() == svgNs && (r.name() == QLatin1String("title") || r.name() == QLatin1String("desc"));
            if (isHidden(r) || isAside(r) || holdsAlternateText(r) || named) {
                r.skipCurrentElement();
                continue;
            }
            if (isText(r, QLatin1String("tab")) || isText(r, QLatin1String("s"))
                || isText(r, QLatin1String("line-break")))
                text += QLatin1Char(' ');
        } else if (r.isEndElement()) {
            if (inBody && (isParagraph(r) || r.namespaceUri() == tableNs))
                text += QLatin1Char('\n');
        } else if (r.isCharacters() && inBody) {
            text += r.text();
        }
    }
    return text;
}

} // namespace qv
