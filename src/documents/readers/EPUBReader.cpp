/*
 * Unpacks an EPUB (a zip) into a work folder, finds the package document through
 * META-INF/container.xml, and lists the chapter files named by its spine, falling back to its
 * manifest. documentModel then reads those files from the folder and turns each one's XHTML into
 * blocks, with a page break between chapters. read must come first, because documentModel only
 * uses the Book it returns and the files it unpacked. Every path taken from the book's XML passes
 * through confinedPath, so it resolves inside the canonical root. A broken container or package
 * aborts the read, while a broken chapter is only skipped.
 */
#include "documents/readers/EPUBReader.h"

#include "documents/model/XmlMemory.h"
#include "documents/readers/TextLoaders.h"
#include "documents/readers/XHTMLParser.h"
#include "documents/readers/ZipPackageReader.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "model/errors/Error.h"
#include "model/errors/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace qv {
namespace {

const QString damagedMessage = QStringLiteral("This e-book is damaged");
const QString noContainerMessage = QStringLiteral("This file is not a valid EPUB (no container.xml)");
const QString unreadablePackageMessage = QStringLiteral("This file is not a valid EPUB (unreadable package)");
const QString noChaptersMessage = QStringLiteral("This e-book has no readable chapters");

// Installed as libxml2's external entity loader: it returns no input for any external entity or
// DTD, so a document can bring in nothing beyond its own bytes.
xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr)
{
    return nullptr;
}

// Discards libxml2's error reports; a failed parse still shows as a null document.
void silentStructuredError(void*, xmlErrorPtr) {}

using Doc = std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)>;

// Well-formed XML of a file inside the book, or none. Nothing outside is ever loaded.
Doc readXML(const QString& path)
{
    // The entity loader is global to libxml2, so it is installed only once per process. The error
    // handler is set again on every call.
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(refuseExternalEntity);
    });
    xmlSetStructuredErrorFunc(nullptr, silentStructuredError);
    QFile file(path);
    // Anything that is not a regular file, or is larger than maximumPackageBytes, yields no
    // document before its bytes are read.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > EPUBReader::maximumPackageBytes)
        return Doc(nullptr, xmlFreeDoc);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Doc(nullptr, xmlFreeDoc);
    // XML_PARSE_NONET keeps the parser off the network, and the two other flags silence its
    // reports. Malformed XML gives a null document, which callers treat as missing.
    return Doc(xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
               xmlFreeDoc);
}

QString xmlString(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

// The nodes a query finds, in document order; none when it fails.
QList<xmlNodePtr> query(xmlDocPtr doc, const char* path)
{
    QList<xmlNodePtr> nodes;
    const std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> context(xmlXPathNewContext(doc),
                                                                               xmlXPathFreeContext);
    if (!context)
        return nodes;
    const std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path), context.get()), xmlXPathFreeObject);
    // An expression that fails, or whose result is a number or a string rather than nodes, gives
    // an empty list.
    if (!result || !result->nodesetval)
        return nodes;
    for (int i = 0; i < result->nodesetval->nodeNr; ++i)
        nodes.append(result->nodesetval->nodeTab[i]);
    return nodes;
}

// For an element this is the text of all its descendants; for an attribute node it is the
// attribute's value. The libxml2 copy is released before returning.
QString stringValue(xmlNodePtr node)
{
    xmlChar* text = xmlNodeGetContent(node);
    const QString value = xmlString(text);
    XmlMemory::release(text);
    return value;
}

std::optional<QString> attribute(xmlNodePtr node, const char* name)
{
    // xmlHasProp tells an absent attribute from an empty one: href="" yields an empty string, not
    // none.
    if (!xmlHasProp(node, reinterpret_cast<const xmlChar*>(name)))
        return std::nullopt;
    xmlChar* text = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    const QString value = xmlString(text);
    XmlMemory::release(text);
    return value;
}

std::optional<QString> firstText(xmlDocPtr doc, const char* path)
{
    const QList<xmlNodePtr> nodes = query(doc, path);
    if (nodes.isEmpty())
        return std::nullopt;
    // Only the first match counts. An element that is present but blank gives an empty string
    // rather than none.
    return stringValue(nodes.first()).trimmed();
}

bool isInside(const QString& path, const QString& folder)
{
    // A slash is added before comparing, so /work/book2/x is not taken as inside /work/book. The
    // root itself is never inside itself.
    return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// The path inside root that a relative reference names, links resolved; none when it leads
// outside (or is no local path at all).
std::optional<QString> confinedPath(const QString& root, const QString& base, const QString& reference)
{
    // Refuses empty and absolute references, and any with a scheme longer than one character (such
    // as http:). cleanPath then folds "..": with root /work and base /work/OEBPS, "../../etc/x"
    // becomes /etc/x and is refused.
    if (reference.isEmpty() || reference.startsWith(QLatin1Char('/')) || QUrl(reference).scheme().size() > 1)
        return std::nullopt;
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + reference);
    if (!isInside(path, root))
        return std::nullopt;
    const QFileInfo info(path);
    // A path that exists, or is a dangling link, is checked again by its canonical form. A link
    // pointing out of root is refused, and so is a dangling link, whose canonical path is empty. A
    // path that does not exist is returned as cleaned.
    if (info.exists() || info.isSymLink()) {
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty() || !isInside(canonical, root))
            return std::nullopt;
        return canonical;
    }
    return path;
}

// Writes one entry below root; entries that cannot live there are skipped.
void unpackEntry(const QString& root, const QString& name, ZipPackageReader::Entry& entry)
{
    QStringList parts;
    // Any ".." step drops the whole entry. "." and empty steps are removed, so "a//./b" is written
    // as a/b and a name of only slashes is skipped.
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return;
        if (part != QLatin1String("."))
            parts.append(part);
    }
    if (parts.isEmpty())
        return;
    const QString fileName = parts.takeLast();
    // The folder is ours and holds no links: only what we make below is ever in it.
    const QString folder = parts.isEmpty() ? root : root + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    // The folder must end up a real directory and not a link; otherwise the entry is skipped.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink())
        return;
    const QString path = folder + QLatin1Char('/') + fileName;
    // O_EXCL with O_NOFOLLOW makes the open fail instead of overwriting a file or writing through
    // a link at the final name.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        // These failures lose only this entry and unpacking goes on. Any other failure, such as a
        // full disk or a denied permission, aborts the whole read.
        if (errno == EEXIST || errno == ENAMETOOLONG || errno == EISDIR || errno == ENOTDIR || errno == ELOOP
            || errno == EINVAL)
            return; // a second entry of the same name, or a name this file system cannot hold
        throw SystemError::fromErrno(errno, QStringLiteral("Cannot create ") + path);
    }
    // Closes the descriptor on every way out, including when a write below throws.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = entry.read(buffer, sizeof buffer);
        if (n == 0)
            break;
        qint64 done = 0;
        while (done < n) {
            const ssize_t w = ::write(fd, buffer + done, size_t(n - done));
            // A write cut by a signal is retried, and a short write continues where it stopped. A
            // write of zero bytes is reported as ENOSPC, so the loop cannot spin.
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                throw SystemError::fromErrno(w < 0 ? errno : ENOSPC, QStringLiteral("Cannot write ") + path);
            done += w;
        }
    }
}

} // namespace

EPUBReader::Book EPUBReader::read(const QUrl& file, const QUrl& folder, std::stop_token stop)
{
    // The canonical root makes every later isInside test compare canonical paths, including those
    // canonicalFilePath returns for links.
    const QString root = QFileInfo(folder.toLocalFile()).canonicalFilePath();
    if (root.isEmpty())
        throw SystemError::fromErrno(ENOENT, QStringLiteral("Cannot open ") + folder.toLocalFile());
    ZipPackageReader reader(file.toLocalFile(), {damagedMessage, damagedMessage}, stop);
    // The whole archive is unpacked before any XML is read; everything after this reads from the
    // folder.
    reader.forEachEntry([&](const QString& name, ZipPackageReader::Entry& entry) { unpackEntry(root, name, entry); });

    const Doc container = readXML(root + QStringLiteral("/META-INF/container.xml"));
    if (!container)
        throw EngineError(noContainerMessage);
    // Matching by local-name() finds rootfile with any namespace or prefix. Only the first
    // rootfile is used.
    const QList<xmlNodePtr> rootfiles = query(container.get(), "//*[local-name()='rootfile']/@full-path");
    const QString fullPath = rootfiles.isEmpty() ? QString() : stringValue(rootfiles.first());
    if (fullPath.isEmpty())
        throw EngineError(noContainerMessage);
    // full-path is relative to the container's root, not to META-INF.
    const std::optional<QString> packagePath = confinedPath(root, root, fullPath);
    if (!packagePath)
        throw EngineError(unreadablePackageMessage);
    const Doc package = readXML(*packagePath);
    if (!package)
        throw EngineError(unreadablePackageMessage);
    // Manifest hrefs resolve against the package document's own folder.
    const QString base = QFileInfo(*packagePath).absolutePath();

    struct Item {
        QString href;
        QString mediaType;
        QString properties;
    };
    QHash<QString, Item> manifest;
    QList<Item> manifestOrder;
    // Items without href are dropped. Items without id are kept only in manifestOrder, because the
    // spine cannot name them. A repeated id replaces the earlier item in the hash.
    for (xmlNodePtr node : query(package.get(), "//*[local-name()='manifest']/*[local-name()='item']")) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        const std::optional<QString> id = attribute(node, "id");
        const std::optional<QString> href = attribute(node, "href");
        if (!href)
            continue;
        Item item{*href, attribute(node, "media-type").value_or(QString()),
                  attribute(node, "properties").value_or(QString())};
        manifestOrder.append(item);
        if (id)
            manifest.insert(*id, item);
    }

    Book book;
    book.root = QUrl::fromLocalFile(root);
    book.packageURL = QUrl::fromLocalFile(*packagePath);
    const auto addChapter = [&](const Item& item) {
        // Only items whose media type or href mentions html become chapters. The fragment is cut
        // off and the rest percent-decoded, so "ch%201.xhtml#s2" gives "ch 1.xhtml". If decoding
        // yields U+FFFD that the href did not hold (bytes that are not UTF-8), the raw href is
        // used. A file listed twice is added once.
        if (!item.mediaType.contains(QLatin1String("html")) && !item.href.endsWith(QLatin1String("html")))
            return;
        QString href = item.href;
        href.truncate(href.indexOf(QLatin1Char('#')) < 0 ? href.size() : href.indexOf(QLatin1Char('#')));
        QString decoded = QUrl::fromPercentEncoding(href.toUtf8());
        if (decoded.contains(QChar::ReplacementCharacter) && !href.contains(QChar::ReplacementCharacter))
            decoded = href;
        const std::optional<QString> chapter = confinedPath(root, base, decoded);
        if (chapter && !book.chapters.contains(QUrl::fromLocalFile(*chapter)))
            book.chapters.append(QUrl::fromLocalFile(*chapter));
    };
    for (xmlNodePtr node : query(package.get(), "//*[local-name()='spine']/*[local-name()='itemref']")) {
        throwIfCancelled(stop);
        if (node->type != XML_ELEMENT_NODE)
            continue;
        const std::optional<QString> idref = attribute(node, "idref");
        // An itemref with no idref, or one naming no manifest id, is skipped.
        const auto found = idref ? manifest.constFind(*idref) : manifest.constEnd();
        if (found != manifest.constEnd())
            addChapter(*found);
    }
    // A spine that leads to no document: the package's documents in the manifest's order, as
    // readers show them; the table of contents only when nothing else is there.
    if (book.chapters.isEmpty()) {
        const auto isContents = [](const Item& item) {
            // properties is a space-separated list, and "nav" marks the table of contents.
            return item.properties.split(QLatin1Char(' ')).contains(QLatin1String("nav"));
        };
        for (const Item& item : manifestOrder)
            if (!isContents(item))
                addChapter(item);
        if (book.chapters.isEmpty())
            for (const Item& item : manifestOrder)
                addChapter(item);
    }
    if (book.chapters.isEmpty())
        throw EngineError(noChaptersMessage);
    // The first of each is taken, trimmed; none when the metadata lacks it.
    book.title = firstText(package.get(), "//*[local-name()='metadata']/*[local-name()='title']");
    book.author = firstText(package.get(), "//*[local-name()='metadata']/*[local-name()='creator']");
    book.language = firstText(package.get(), "//*[local-name()='metadata']/*[local-name()='language']");
    return book;
}

DocumentModel EPUBReader::documentModel(const Book& book, std::stop_token stop, int* picturesLeftOut)
{
    // Chapters that have vanished, fail to read within maximumChapterBytes, throw any Error while
    // parsing, or give no blocks are skipped without a word. A page break goes only between
    // chapters that give blocks, so none comes first. Cancellation is checked outside the try, so
    // it is never swallowed.
    DocumentModel model;
    model.title = book.title;
    for (const QUrl& chapter : book.chapters) {
        throwIfCancelled(stop);
        QList<DocBlock> blocks;
        try {
            const QFileInfo info(chapter.toLocalFile());
            if (!info.isFile())
                continue;
            const QByteArray bytes =
                TextLoaders::readFileBytes(chapter, maximumChapterBytes, QStringLiteral("This e-book is damaged"));
            // Links inside the chapter resolve against the chapter's own folder.
            blocks = XHTMLParser::parse(bytes, QUrl::fromLocalFile(info.absolutePath()), true, book.root,
                                        picturesLeftOut);
        } catch (const Error&) {
            continue;
        }
        if (blocks.isEmpty())
            continue;
        if (!model.blocks.isEmpty())
            model.blocks.append(DocBlock::pageBreak());
        model.blocks.append(blocks);
    }
    return model;
}

} // namespace qv
