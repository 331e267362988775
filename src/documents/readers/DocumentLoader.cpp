#include "documents/readers/DocumentLoader.h"

#include "documents/layout/DocumentFonts.h"
#include "documents/model/DocumentPictures.h"
#include "documents/office/OfficeConverter.h"
#include "documents/office/OfficeEncryption.h"
#include "documents/readers/DocumentContent.h"
#include "documents/readers/EPUBReader.h"
#include "documents/readers/MarkdownReader.h"
#include "documents/readers/MhtmlArchive.h"
#include "documents/readers/PDFTextReader.h"
#include "documents/readers/PropertyListDocuments.h"
#include "documents/readers/RichTextReader.h"
#include "documents/readers/TextLoaders.h"
#include "documents/readers/XHTMLParser.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QUuid>

namespace qv {
namespace {

const QString damaged = QStringLiteral("This document is damaged or not in a supported format");

QString freshName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString keyOf(const FileInfo& file)
{
    return file.format ? file.format->id : file.ext;
}

std::unique_ptr<LoadedDocument> richDocument(const FileInfo& file, const QUrl& folder, RichTextReader::Result rich)
{
    const QString title = rich.title && !rich.title->isEmpty() ? *rich.title : file.baseName;
    auto document = std::make_unique<LoadedDocument>(title, folder, true);
    document->addNote(DocumentPictures::leftOutNote(rich.picturesLeftOut));
    document->setRichText(std::move(rich.document));
    document->setPageSetup({rich.landscape, rich.margins, rich.header, rich.footer});
    return document;
}

// The document as the DOCX LibreOffice writes of it. A file LibreOffice cannot open is a damaged
// one; its own words stay in the details.
std::unique_ptr<LoadedDocument> readAsLibreOfficeWrites(const FileInfo& file, const QUrl& folder, const QUrl& workFolder,
                                                        std::stop_token stop)
{
    const QUrl converted = QUrl::fromLocalFile(QDir(workFolder.toLocalFile()).filePath(freshName() + QStringLiteral(".docx")));
    try {
        OfficeConverter::convertWithLibreOffice(file.url, converted, QStringLiteral("docx"), stop);
    } catch (const EngineError& failure) {
        if (failure.message() == QLatin1String("LibreOffice couldn't convert this file"))
            throw EngineError(damaged, failure.log());
        throw;
    }
    return richDocument(file, folder, RichTextReader::readAttributedFile(converted, QStringLiteral("docx"), workFolder, stop));
}

// Programs save web pages, RTF and text under a Word name, and a file may be of any other kind
// under any name: what a Word, OpenDocument or RTF file holds decides its reader. "office" is
// LibreOffice's reading (Word's XML); "mhtml" a page saved with its pictures in one message,
// which LibreOffice reads as its text; what none of them reads is no document.
QString readerByContent(const FileInfo& file, const QString& key)
{
    using Kind = DocumentContent::Kind;
    const Kind kind = DocumentContent::of(file.path());
    switch (kind) {
    case Kind::word: return QStringLiteral("doc");
    case Kind::wordPackage: return QStringLiteral("docx");
    case Kind::openText: return QStringLiteral("odt");
    case Kind::rtf: return QStringLiteral("rtf");
    case Kind::html: return QStringLiteral("html");
    case Kind::text: return QStringLiteral("txt");
    case Kind::webArchive: return QStringLiteral("mhtml");
    case Kind::officeXml:
    case Kind::openOther: return QStringLiteral("office");
    case Kind::encrypted: return key;
    default: break;
    }
    throw EngineError(damaged, DocumentContent::describe(kind));
}

// Whether a file of a text's name holds bytes no text has in such numbers: control bytes, NUL
// above all, in more than one of twenty of its first bytes (noise has one in nine), unless it
// is UTF-16 or UTF-32 with its mark.
bool holdsNoise(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4096);
    if (head.isEmpty() || QStringConverter::encodingForData(head))
        return false;
    qsizetype odd = 0;
    for (const char byte : head) {
        const auto c = uchar(byte);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1B) || c == 0x7F)
            ++odd;
    }
    return odd * 20 > head.size();
}

} // namespace

std::unique_ptr<QTextDocument> DocumentLoader::plainRichText(const QString& text)
{
    auto document = std::make_unique<QTextDocument>();
    document->setPlainText(text);
    QTextCharFormat characters;
    characters.setFont(DocumentFonts::body(11));
    characters.setForeground(Qt::black);
    QTextBlockFormat paragraphs;
    paragraphs.setLineHeight(115, QTextBlockFormat::ProportionalHeight);
    paragraphs.setBottomMargin(4);
    QTextCursor cursor(document.get());
    cursor.select(QTextCursor::Document);
    cursor.mergeCharFormat(characters);
    cursor.mergeBlockFormat(paragraphs);
    document->setDefaultFont(DocumentFonts::body(11));
    return document;
}

bool DocumentLoader::readThroughOffice(const FileInfo& file)
{
    if (file.format || file.isDirectory)
        return false;
    static const QStringList extensions{QStringLiteral("fodt"), QStringLiteral("docm"), QStringLiteral("dotx"),
                                        QStringLiteral("dotm"), QStringLiteral("dot"), QStringLiteral("ott")};
    return extensions.contains(file.ext.toLower())
        || file.contentType == QLatin1String("application/vnd.oasis.opendocument.text-flat-xml");
}

std::unique_ptr<LoadedDocument> DocumentLoader::loadDocument(const FileInfo& file, const QUrl& workFolder,
                                                             std::stop_token stop)
{
    throwIfCancelled(stop);
    QString key = keyOf(file);
    const QFileInfo info(file.path());
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());

    // An OpenDocument text saved as flat XML reads as text too, but its words are in the markup.
    if (readThroughOffice(file)) {
        const QUrl converted = QUrl::fromLocalFile(QDir(workFolder.toLocalFile()).filePath(freshName() + QStringLiteral(".docx")));
        OfficeConverter::convertWithLibreOffice(file.url, converted, QStringLiteral("docx"), stop);
        return richDocument(file, folder, RichTextReader::readAttributedFile(converted, QStringLiteral("docx"), workFolder, stop));
    }
    static const QStringList wordKeys{QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("odt"),
                                      QStringLiteral("rtf")};
    if (wordKeys.contains(key))
        key = readerByContent(file, key);
    if (key == QLatin1String("office"))
        return readAsLibreOfficeWrites(file, folder, workFolder, stop);
    // Noise under a text's name is no text; a stray control byte in a text is replaced and told.
    if ((key == QLatin1String("txt") || key == QLatin1String("md")) && file.format && holdsNoise(file.path()))
        throw EngineError(damaged, QStringLiteral("The file holds binary data"));
    // A file of no known format is offered as a document only when it reads as text (a README,
    // a log, a configuration file, JSON, a script): it is plain text.
    if (key == QLatin1String("txt") || (!file.format && !file.isDirectory)) {
        const auto [text, replaced, assumed, settled] = TextLoaders::readTextWithDetectedEncoding(file.url);
        auto document = std::make_unique<LoadedDocument>(file.baseName, folder, false);
        document->addNote(TextLoaders::encodingNote(file.name, assumed));
        document->addNote(TextLoaders::replacementNote(file.name, replaced));
        DocumentModel model;
        model.title = file.baseName;
        model.blocks = TextLoaders::plainTextBlocks(text);
        document->setModel(std::move(model));
        QString normalised = text;
        normalised.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        document->setRichText(plainRichText(normalised));
        return document;
    }
    if (key == QLatin1String("md")) {
        TextLoaders::DecodedText source = TextLoaders::readTextWithDetectedEncoding(file.url);
        auto [title, blocks] = MarkdownReader::parseMarkdown(std::move(source.text));
        auto document = std::make_unique<LoadedDocument>(title.value_or(file.baseName), folder, false);
        document->addNote(TextLoaders::encodingNote(file.name, source.assumed));
        document->addNote(TextLoaders::replacementNote(file.name, source.replaced));
        document->addNote(DocumentPictures::leftOutNote(
            DocumentPictures::removeOutside(blocks, info.absolutePath(), info.absolutePath())));
        DocumentModel model;
        model.title = title;
        model.blocks = std::move(blocks);
        document->setModel(std::move(model));
        return document;
    }
    if ((key == QLatin1String("docx") || key == QLatin1String("odt") || key == QLatin1String("doc"))
        && OfficeEncryption::isEncryptedPackage(file.path()))
        throw EngineError(OfficeEncryption::passwordProtectedMessage);
    if (key == QLatin1String("docx") || key == QLatin1String("odt") || key == QLatin1String("rtf"))
        return richDocument(file, folder, RichTextReader::readAttributedFile(file.url, key, workFolder, stop));
    // Word 97 is read by LibreOffice, as the DOCX it writes.
    if (key == QLatin1String("doc"))
        return readAsLibreOfficeWrites(file, folder, workFolder, stop);
    if (key == QLatin1String("rtfd")) {
        // A package: the text is its TXT.rtf, the pictures beside it.
        const QString text = QDir(file.path()).filePath(QStringLiteral("TXT.rtf"));
        if (!QFileInfo(text).isFile())
            throw EngineError(damaged, QStringLiteral("The package holds no TXT.rtf"));
        return richDocument(file, QUrl::fromLocalFile(file.path()),
                            RichTextReader::readAttributedFile(QUrl::fromLocalFile(text), QStringLiteral("rtf"), workFolder, stop));
    }
    if (key == QLatin1String("html") || key == QLatin1String("webarchive") || key == QLatin1String("mhtml")) {
        QUrl url = file.url;
        QUrl pageFolder = folder;
        if (key == QLatin1String("mhtml")) {
            // The page and its pictures, unpacked into the work folder, which the job removes.
            const QUrl unpacked = makeUniqueTempDirectory(workFolder, QStringLiteral("mhtml"));
            url = QUrl::fromLocalFile(MhtmlArchive::unpack(file.path(), unpacked.toLocalFile()));
            pageFolder = unpacked;
            key = QStringLiteral("html");
        }
        auto document = std::make_unique<LoadedDocument>(file.baseName, pageFolder, true);
        if (key == QLatin1String("html")) {
            const QByteArray bytes = TextLoaders::readFileBytes(url);
            // A page holds no NUL byte unless it is UTF-16 or UTF-32 with its mark.
            if (bytes.contains('\0') && !QStringConverter::encodingForData(bytes))
                throw EngineError(damaged, QStringLiteral("The file holds binary data"));
            DocumentModel model;
            model.title = file.baseName;
            int leftOut = 0;
            model.blocks = XHTMLParser::parse(bytes, pageFolder, file.ext == QLatin1String("xhtml"), pageFolder, &leftOut);
            document->addNote(DocumentPictures::leftOutNote(leftOut));
            document->setModel(std::move(model));
            document->setRichLoader([url] { return RichTextReader::readHTMLFile(url).document; });
        } else {
            document->setRichLoader([url] { return PropertyListDocuments::readWebArchive(url).document; });
        }
        return document;
    }
    if (key == QLatin1String("textclipping")) {
        RichTextReader::Result rich = PropertyListDocuments::readTextClipping(file.url, workFolder, stop);
        auto document = std::make_unique<LoadedDocument>(file.baseName, std::nullopt, true);
        document->setRichText(std::move(rich.document));
        return document;
    }
    if (key == QLatin1String("epub")) {
        if (const DocumentContent::Kind kind = DocumentContent::of(file.path()); kind != DocumentContent::Kind::epub)
            throw EngineError(damaged, DocumentContent::describe(kind));
        // Unpacked into the work folder, which the job removes.
        const QUrl unpacked = makeUniqueTempDirectory(workFolder, QStringLiteral("epub"));
        const EPUBReader::Book book = EPUBReader::read(file.url, unpacked, stop);
        int picturesLeftOut = 0;
        DocumentModel model = EPUBReader::documentModel(book, stop, &picturesLeftOut);
        const QUrl packageFolder = QUrl::fromLocalFile(QFileInfo(book.packageURL.toLocalFile()).absolutePath());
        // An empty title element names nothing: the file's name serves, as for any other source.
        const QString title = book.title && !book.title->isEmpty() ? *book.title : file.baseName;
        auto document = std::make_unique<LoadedDocument>(title, packageFolder, false);
        // Pictures of the book are those it carries, wherever in it they lie.
        document->setPictureRoot(unpacked.toLocalFile());
        document->addNote(DocumentPictures::leftOutNote(picturesLeftOut));
        document->setModel(std::move(model));
        return document;
    }
    if (key == QLatin1String("pdf")) {
        DocumentModel model = PDFTextReader::documentModel(file.path(), std::nullopt, stop);
        auto document = std::make_unique<LoadedDocument>(model.title.value_or(file.baseName), std::nullopt, false);
        document->setModel(std::move(model));
        return document;
    }
    if (key == QLatin1String("pages")) {
        const QUrl converted = QUrl::fromLocalFile(QDir(workFolder.toLocalFile()).filePath(freshName() + QStringLiteral(".docx")));
        OfficeConverter::convertOfficeDocument(file.url, converted, QStringLiteral("docx"), FileCategory::document, stop);
        auto document = std::make_unique<LoadedDocument>(file.baseName, std::nullopt, true);
        document->setRichText(RichTextReader::readAttributedFile(converted, QStringLiteral("docx"), workFolder, stop).document);
        return document;
    }
    throw EngineError(QStringLiteral("This document type can't be converted"));
}

} // namespace qv
