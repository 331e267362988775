/*
 * Builds the document, e-book and presentation catalogues: conversions per target, the text tools
 * (word count, merge, metadata removal, PDF) and presentation exports. Acceptance runs through
 * documentSourceAccepts, which checks Pages convertibility, e-book chapters, whether LibreOffice
 * and pandoc are present, and, in an isolated worker, whether an unknown file is text.
 * Presentations go through OfficeConverter; image targets are exported to PDF first, then rendered
 * page by page.
 */
#include "catalogue/lists/DocumentCatalogue.h"

#include "catalogue/adapters/DocumentPlannerAdapter.h"
#include "catalogue/adapters/PdfWorkAdapter.h"
#include "catalogue/isolated/IsolatedReading.h"
#include "catalogue/OperationFactories.h"
#include "catalogue/tools/ConversionRecipe.h"
#include "documents/DocumentConversion.h"
#include "documents/readers/DocumentLoader.h"
#include "documents/model/DocumentMetadata.h"
#include "documents/office/OfficeConverter.h"
#include "engines/pdf/PDFEngine.h"
#include "jobs/OutputPlanner.h"
#include "model/errors/EngineError.h"
#include "model/operations/Capabilities.h"
#include "model/operations/Progress.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace qv {
namespace {

QString formatID(const FileInfo& file)
{
    // Empty when the format is unknown, so no comparison against a format id matches.
    return file.format ? file.format->id : QString();
}

// Slides come out of their PDF at 144 DPI, named after the presentation.
QList<QUrl> renderSlides(const QUrl& pdf, const FileInfo& file, bool png, const OperationContext& context,
                         OutputPlanner& planner, Progress& progress)
{
    // Each page becomes a PNG or JPG, per the flag, named from the file's base name.
    return {PDFEngine::pagesToImages(pdf.toLocalFile(), file.baseName, png ? ImageOutput::png : ImageOutput::jpg,
                                     std::nullopt, 144, context.settings, pdfWork(context, planner, progress))};
}

QList<QUrl> exportPresentation(const FileInfo& file, const QString& extension, bool imageTarget,
                               const OperationContext& context, OutputPlanner& planner, Progress& progress)
{
    // A fresh random name per call, for the work file.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!imageTarget) {
        const QUrl work = planner.workURL(extension, name);
        OfficeConverter::convertOfficeDocument(file.url, work, extension, FileCategory::presentation, context.stopToken);
        // Delivered under the planner's source file base name, with the requested extension.
        const QString baseName = splitFileName(QFileInfo(planner.source().toLocalFile()).fileName()).baseName;
        return {planner.deliver(work, baseName, extension)};
    }
    const QUrl pdf = planner.workURL(QStringLiteral("pdf"), name);
    OfficeConverter::convertOfficeDocument(file.url, pdf, QStringLiteral("pdf"), FileCategory::presentation, context.stopToken);
    // The PDF step counts as half the progress; rendering the slides follows.
    reportProgress(0.5, progress);
    return renderSlides(pdf, file, extension == QLatin1String("png"), context, planner, progress);
}

// The document tools and conversions read their source: a file of no known format only when it
// is text, a Word, OpenDocument or RTF file only with pandoc, a Word 97 file only with LibreOffice.
// An e-book whose package holds nothing a reader shows as a page (only its package document,
// table of contents, styles, pictures, sounds and fonts) has no chapter to convert or count.
// Only the zip's directory is read; what it cannot tell is for the reader to judge.
bool ebookMayHoldChapters(const FileInfo& file)
{
    // Only EPUBs on disk are probed; every other format, and any promised file, passes.
    if (formatID(file) != QLatin1String("epub") || file.isPromise)
        return true;
    return IsolatedReading::ebookMayHoldChapters(file.path());
}

bool documentSourceAccepts(const FileInfo& file, std::optional<DocumentOutput> target)
{
    // Pages convertibility and e-book chapters are checked first, for every target.
    if (!pagesSourceAccepts(file) || !ebookMayHoldChapters(file))
        return false;
    // Word 97 is read through LibreOffice, as the DOCX it writes.
    if (formatID(file) == QLatin1String("doc") && !Capabilities::shared().libreOfficeURL())
        return false;
    // A file read through Office needs both LibreOffice and pandoc, whatever the target.
    if (DocumentLoader::readThroughOffice(file))
        return Capabilities::shared().libreOfficeURL() && Capabilities::shared().pandocURL();
    // A file of unknown format passes only when a worker reads its first bytes as text; folders
    // and promised files skip that read.
    if (!file.format && !file.isDirectory && !file.isPromise && !IsolatedReading::looksLikeText(file.path()))
        return false;
    // pandoc is required only when this file and target need it.
    return !DocumentConversion::needsPandoc(file, target) || Capabilities::shared().pandocURL().has_value();
}

OperationDescriptor textTool(FileCategory category, const char* name, const char* title, const char* symbol,
                             const char* verb)
{
    OperationDescriptor d;
    // The id joins the category's name and the tool's name, as "tool.<category>.wordCount".
    d.id = QStringLiteral("tool.") + toString(category) + QLatin1Char('.') + QString::fromLatin1(name);
    d.wheel = WheelKind::tools;
    d.group = QString::fromLatin1(name);
    d.title = QString::fromLatin1(title);
    d.symbol = QString::fromLatin1(symbol);
    d.categories = {category};
    d.behavior = OperationBehavior::run();
    d.engine = EngineID::of(EngineID::Kind::text);
    d.lane = JobLane::cpu;
    d.verb = QString::fromLatin1(verb);
    // Judged with no target.
    d.accepts = [](const FileInfo& file) { return documentSourceAccepts(file, std::nullopt); };
    return d;
}

} // namespace

bool pagesSourceAccepts(const FileInfo& file)
{
    if (formatID(file) != QLatin1String("pages"))
        return true;
    // A Pages file is accepted only when OfficeConverter can turn it into DOCX.
    return OfficeConverter::canConvertOfficeDocument(QStringLiteral("docx"), FileCategory::document, QStringLiteral("pages"));
}

OperationDescriptor makeConversionTool(FileCategory category, DocumentOutput target)
{
    const QString extension = documentOutputRawValue(target);
    ConversionRecipe recipe;
    recipe.categories = {category};
    recipe.target = extension;
    // The MD target has the fixed title MD; every other target is titled with its upper-cased
    // extension.
    recipe.title = target == DocumentOutput::md ? QStringLiteral("MD") : extension.toUpper();
    switch (target) {
    case DocumentOutput::pages:
        // Pages output is written by the Pages app, on the external lane.
        recipe.engine = EngineID::iwork(IWorkApp::pages);
        recipe.lane = JobLane::external;
        break;
    case DocumentOutput::epub:
        recipe.engine = EngineID::of(EngineID::Kind::epub);
        break;
    case DocumentOutput::rtf:
    case DocumentOutput::doc:
        // Written by LibreOffice from an ODT: hidden without it.
        recipe.engine = EngineID::of(EngineID::Kind::libreOffice);
        break;
    default:
        recipe.engine = EngineID::of(EngineID::Kind::text);
        break;
    }
    // Only paged outputs offer a page size.
    if (target == DocumentOutput::pdf || target == DocumentOutput::png || target == DocumentOutput::jpg)
        recipe.optionFields = {OptionField::pageSize};
    recipe.extraTest = [target](const FileInfo& file) { return documentSourceAccepts(file, target); };
    recipe.run = singleOutputAdapter(
        [target](const QUrl&, const OperationContext& context, OutputPlanner& planner, Progress& progress) {
            // Converts the first file of the context through the document planner.
            return DocumentConversion::convertDocument(context.files.first(), target, context, documentPlanner(planner), progress);
        });
    return makeConversionDescriptor(recipe);
}

QList<OperationDescriptor> makeTextDocumentTools(FileCategory category)
{
    OperationDescriptor count = textTool(category, "wordCount", "Word Count", "textformat.123", "Counting words");
    // Word count writes no file; copiesText marks its result as text to copy.
    count.copiesText = true;
    count.make = blockFactory(noOutputAdapter(
        [](const QUrl&, const OperationContext& context, OutputPlanner& planner, Progress&) {
            DocumentConversion::countWords(context.files.first(), context, documentPlanner(planner));
        }));

    OperationDescriptor merge = textTool(category, "merge", "Merge", "doc.on.doc", "Merging");
    // Combines two or more files into one document, in the order the mergeOrder option sets.
    merge.multiFile = MultiFileMode::combine;
    merge.minimumFiles = 2;
    merge.optionFields = {OptionField::mergeOrder};
    merge.make = blockFactory([](const OperationContext& context, const QList<QUrl>&, OutputPlanner& planner,
                                 Progress& progress) -> QList<QUrl> {
        return {DocumentConversion::mergeDocuments(context.files, context, documentPlanner(planner), progress)};
    });

    OperationDescriptor strip = textTool(category, "removeMetadata", "Remove Meta", "eye.slash", "Removing metadata");
    // E-books offer metadata removal only for EPUB; documents offer it for DOCX, DOC, ODT and RTF.
    const QSet<QString> metadataSet = category == FileCategory::ebook
        ? QSet<QString>{QStringLiteral("epub")}
        : QSet<QString>{QStringLiteral("docx"), QStringLiteral("doc"), QStringLiteral("odt"), QStringLiteral("rtf")};
    strip.accepts = [metadataSet](const FileInfo& file) {
        if (!file.format || !metadataSet.contains(file.format->id))
            return false;
        const QString id = file.format->id;
        // DOCX and EPUB are edited in place; the others are read by pandoc and written again,
        // RTF and Word 97 by LibreOffice.
        if (id == QLatin1String("docx") || id == QLatin1String("epub"))
            return true;
        if (!Capabilities::shared().pandocURL())
            return false;
        // An ODT needs only pandoc; RTF and DOC also need LibreOffice.
        return id == QLatin1String("odt") || Capabilities::shared().libreOfficeURL().has_value();
    };
    strip.make = blockFactory(singleOutputAdapter(
        [](const QUrl&, const OperationContext& context, OutputPlanner& planner, Progress&) {
            return DocumentMetadata::removeDocumentMetadata(context.files.first(), context, documentPlanner(planner));
        }));

    OperationDescriptor pdf = textTool(category, "pdf", "To PDF", "doc.richtext", "Making a PDF");
    pdf.optionFields = {OptionField::pageSize};
    pdf.outputExtension = QStringLiteral("pdf");
    pdf.accepts = [](const FileInfo& file) { return documentSourceAccepts(file, DocumentOutput::pdf); };
    pdf.make = blockFactory(singleOutputAdapter(
        [](const QUrl&, const OperationContext& context, OutputPlanner& planner, Progress& progress) {
            return DocumentConversion::convertDocument(context.files.first(), DocumentOutput::pdf, context, documentPlanner(planner), progress);
        }));
    return {count, merge, strip, pdf};
}

OperationDescriptor makePresentationConversion(const QString& extension)
{
    // PNG and JPG make one image per slide.
    const bool imageTarget = extension == QLatin1String("png") || extension == QLatin1String("jpg");
    ConversionRecipe recipe;
    recipe.categories = {FileCategory::presentation};
    recipe.target = extension;
    recipe.title = extension.toUpper();
    // KEY is written by Keynote and ODP by LibreOffice; the other targets go through the office
    // engine tied to Keynote.
    if (extension == QLatin1String("key"))
        recipe.engine = EngineID::iwork(IWorkApp::keynote);
    else if (extension == QLatin1String("odp"))
        recipe.engine = EngineID::of(EngineID::Kind::libreOffice);
    else
        recipe.engine = EngineID::office(IWorkApp::keynote);
    recipe.lane = JobLane::external;
    // An image target is offered when the presentation can be exported to PDF.
    const QString exported = imageTarget ? QStringLiteral("pdf") : extension;
    recipe.extraTest = [exported](const FileInfo& file) {
        return OfficeConverter::canConvertOfficeDocument(exported, FileCategory::presentation, file.ext);
    };
    recipe.run = singleOutputAdapter(
        [extension, imageTarget](const QUrl&, const OperationContext& context, OutputPlanner& planner, Progress& progress) {
            const QList<QUrl> results = exportPresentation(context.files.first(), extension, imageTarget, context, planner, progress);
            // For a single-file target the one URL delivered is the result.
            return results.first();
        });
    // Slides become several images: the whole list is the result.
    if (imageTarget)
        recipe.run = [extension](const OperationContext& context, const QList<QUrl>& files, OutputPlanner& planner,
                                 Progress& progress) -> QList<QUrl> {
            // With no files there is nothing to export, and the result is an empty list.
            if (files.isEmpty())
                return {};
            return exportPresentation(context.files.first(), extension, true, context, planner, progress);
        };
    return makeConversionDescriptor(recipe);
}

const QList<OperationDescriptor>& documentDescriptors()
{
    static const QList<OperationDescriptor> list = [] {
        using O = DocumentOutput;
        QList<OperationDescriptor> all;
        // Twelve document targets, then the four text tools.
        for (O target : {O::pdf, O::docx, O::md, O::txt, O::html, O::rtf, O::epub, O::odt, O::png, O::jpg, O::doc, O::pages})
            all.append(makeConversionTool(FileCategory::document, target));
        all += makeTextDocumentTools(FileCategory::document);
        return all;
    }();
    return list;
}

const QList<OperationDescriptor>& ebookDescriptors()
{
    static const QList<OperationDescriptor> list = [] {
        using O = DocumentOutput;
        QList<OperationDescriptor> all;
        // Seven e-book targets, then the same four text tools.
        for (O target : {O::pdf, O::docx, O::txt, O::md, O::html, O::rtf, O::odt})
            all.append(makeConversionTool(FileCategory::ebook, target));
        all += makeTextDocumentTools(FileCategory::ebook);
        return all;
    }();
    return list;
}

const QList<OperationDescriptor>& presentationDescriptors()
{
    static const QList<OperationDescriptor> list = [] {
        QList<OperationDescriptor> all;
        // Six presentation targets; PNG and JPG pass through PDF.
        for (const char* extension : {"pdf", "png", "jpg", "pptx", "key", "odp"})
            all.append(makePresentationConversion(QString::fromLatin1(extension)));
        return all;
    }();
    return list;
}

} // namespace qv
