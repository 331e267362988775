/*
 * Builds the two image tools that recognise text or read QR codes and barcodes, and holds the
 * functions behind them and the PDF vision jobs. An image job decodes the picture and passes it,
 * with the job's stop token, to VisionEngine. Recognised text is saved as a .txt file that the
 * OutputPlanner delivers, while code payloads only go to the job's clipboard and messages. The PDF
 * functions hand this file's per-page readers to PDFEngine, which calls them on each page picture.
 */
#include "catalogue/tools/VisionTools.h"

#include "catalogue/adapters/PdfWorkAdapter.h"
#include "catalogue/OperationFactories.h"
#include "engines/image/foreign/ImageDecoder.h"
#include "engines/pdf/PDFEngine.h"
#include "engines/vision/VisionEngine.h"
#include "jobs/OutputPlanner.h"
#include "model/errors/EngineError.h"
#include "model/operations/Progress.h"
#include "platform/files/FileContents.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace qv {

namespace {

// A payload of up to 60 characters is shown whole in the copied note; a longer one is cut to 57
// characters plus one more, so 58 in all.
constexpr qsizetype longestShownPayload = 60;
constexpr qsizetype shortenedPayload = 57;

// Writes the text as UTF-8 to a new, uniquely named work file, then has the planner deliver it
// under baseName. If the file cannot be created, the returned error is thrown.
QUrl deliverText(const QString& text, const QString& baseName, OutputPlanner& planner) {
    const QString extension = QStringLiteral("txt");
    const QUrl work =
        planner.workURL(extension, QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (const auto error = FileContents::createNew(work.toLocalFile(), text.toUtf8())) throw *error;
    return planner.deliver(work, baseName, extension);
}

QStringList payloadsOf(const DetectedCodes& codes) {
    QStringList payloads;
    for (const DetectedCode& code : codes)
        payloads.append(code.payload);
    return payloads;
}

// An empty list is an error, so a job that finds nothing fails instead of copying nothing. Every
// payload goes to the clipboard, one per line, but the message names only the first.
void copyCodes(const QStringList& payloads, JobNotes& notes) {
    if (payloads.isEmpty()) throw EngineError(QStringLiteral("No QR code or barcode found"));
    notes.addClipboardText(payloads.join(QLatin1Char('\n')));
    notes.addMessage(copiedNote(payloads.first()));
}

// This is the per-page callback for PDFEngine's text layer. It keeps each recognised line's text
// and its box.
PageTextLines readPageText(const QImage& picture, double dpi, std::stop_token stop) {
    PageTextLines lines;
    for (const RecognizedLine& line : VisionEngine::recognizeText(picture, dpi, stop))
        lines.append({line.text, line.box});
    return lines;
}

QStringList readPageCodes(const QImage& picture, std::stop_token stop) {
    return payloadsOf(VisionEngine::detectBarcodes(picture, stop));
}

// Settings shared by both image tools: any image file is accepted, and each file runs as its own
// job on the CPU lane. The group is the last dot-separated part of the id, so "tool.image.readQR"
// gives "readQR".
OperationDescriptor imageVisionTool(const char* id, const char* title, const char* symbol,
                                    const char* verb) {
    OperationDescriptor d;
    d.id = QString::fromLatin1(id);
    d.wheel = WheelKind::tools;
    d.group = d.id.section(QLatin1Char('.'), -1);
    d.title = QString::fromLatin1(title);
    d.symbol = QString::fromLatin1(symbol);
    d.categories = {FileCategory::image};
    d.accepts = [](const FileInfo&) { return true; };
    d.multiFile = MultiFileMode::each;
    d.minimumFiles = 1;
    d.behavior = OperationBehavior::run();
    d.engine = EngineID::of(EngineID::Kind::vision);
    d.lane = JobLane::cpu;
    d.verb = QString::fromLatin1(verb);
    return d;
}

} // namespace

OperationDescriptor makeExtractImageTextTool() {
    OperationDescriptor d = imageVisionTool("tool.image.extractText", "Extract Text",
                                            "text.viewfinder", "Recognizing text");
    d.outputExtension = QStringLiteral("txt");
    d.copiesText = true;
    d.make = blockFactory(singleOutputAdapter(extractImageText));
    return d;
}

OperationDescriptor makeReadImageCodesTool() {
    OperationDescriptor d =
        imageVisionTool("tool.image.readQR", "Read QR", "qrcode.viewfinder", "Reading codes");
    d.copiesText = true;
    // readImageCodes writes no file, so it is wrapped as a job with no output.
    d.make = blockFactory(noOutputAdapter(readImageCodes));
    return d;
}

// For example, a 61-character payload gives "Copied: " followed by its first 57 characters and
// U+2026.
QString copiedNote(const QString& firstPayload) {
    if (firstPayload.size() <= longestShownPayload)
        return QStringLiteral("Copied: ") + firstPayload;
    return QStringLiteral("Copied: ") + firstPayload.left(shortenedPayload) + QChar(0x2026);
}

// Uses pdf.ttf from the recogniser's data folder when that folder is known and the file exists
// there. Otherwise it returns a fixed system path without checking that the file is present.
QString textLayerFontFile() {
    const QString name = QStringLiteral("pdf.ttf");
    if (const std::optional<QString> folder = VisionEngine::textDataFolder()) {
        const QString beside = QDir(*folder).filePath(name);
        if (QFileInfo(beside).isFile()) return beside;
    }
    return QStringLiteral("/usr/share/tesseract-ocr/5/tessdata/") + name;
}

QUrl extractImageText(const QUrl& file, const OperationContext& context, OutputPlanner& planner,
                      Progress& progress) {
    const DecodedImage decoded = ImageDecoder::decode(file.toLocalFile());
    reportProgress(0.3, progress);
    // 72 is also what a picture that states no resolution reports: the recogniser then judges
    // the size of the glyphs itself.
    const double dpi = qFuzzyCompare(decoded.dpi(), 72.0) ? 0.0 : decoded.dpi();
    const QString text = VisionEngine::joinLines(
        VisionEngine::recognizeText(decoded.toQImage(context.stopToken), dpi, context.stopToken));
    // This is checked before anything is written, so an image without text leaves no file behind.
    if (text.isEmpty()) throw EngineError(QStringLiteral("No text was found in this image"));
    const QUrl result = deliverText(
        text,
        planner.outputBaseName(context.settings.suffixForOperation(QStringLiteral("extractText"))),
        planner);
    // Only a saved text is announced as copied.
    if (context.notes) {
        context.notes->addClipboardText(text);
        context.notes->addMessage(QStringLiteral("Text copied to the clipboard"));
    }
    return result;
}

void readImageCodes(const QUrl& file, const OperationContext& context, OutputPlanner&,
                    Progress& progress) {
    const DecodedImage decoded = ImageDecoder::decode(file.toLocalFile());
    reportProgress(0.3, progress);
    const QStringList payloads =
        payloadsOf(VisionEngine::detectBarcodes(decoded.toQImage(context.stopToken), context.stopToken));
    JobNotes fallback;
    // Without context notes, a throwaway JobNotes still lets copyCodes fail when nothing was
    // found.
    JobNotes& notes = context.notes ? *context.notes : fallback;
    copyCodes(payloads, notes);
    // The count is added after the copied note and only when there are several payloads, for
    // example "3 codes".
    if (payloads.size() > 1) notes.addMessage(QStringLiteral("%1 codes").arg(payloads.size()));
}

void readPDFCodes(const QUrl& file, const OperationContext& context, OutputPlanner&, Progress&) {
    JobNotes fallback;
    JobNotes& notes = context.notes ? *context.notes : fallback;
    // readPageCodes runs on each page picture, and the engine may add notes of its own.
    const QStringList payloads = PDFEngine::readCodes(file.toLocalFile(), context.options.password,
                                                      readPageCodes, context.stopToken, &notes);
    copyCodes(payloads, notes);
}

QUrl ocrPDF(const QUrl& file, const OperationContext& context, OutputPlanner& planner,
            Progress& progress) {
    return PDFEngine::addTextLayer(file.toLocalFile(), readPageText, textLayerFontFile(),
                                   pdfWork(context, planner, progress));
}

QUrl convertPDFToText(const QUrl& file, const OperationContext& context, OutputPlanner& planner,
                      Progress&) {
    const QString text = PDFEngine::plainText(file.toLocalFile(), context.options.password);
    // This is checked before saving, so a PDF without a text layer produces no file, and the
    // message points to OCR.
    if (!PDFEngine::holdsReadableText(text))
        throw EngineError(QStringLiteral("This PDF has no text layer. Try OCR first"));
    return deliverText(text, planner.outputBaseName(), planner);
}

} // namespace qv
