#include "engines/vision/TextRecognizer.h"

#include "engines/vision/LatinLanguageGuess.h"
#include "engines/vision/TextLanguages.h"
#include "engines/vision/VisionModule.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

const QString kEnglish = QStringLiteral("eng");
const QString kLatin = QStringLiteral("Latin");

// Below this a line may have been read with the wrong script's data, or is not text: Cyrillic
// and Chinese lines read with Latin data come out under it (a Russian line read with the French
// and German data at 78), clean English, French and German ones above 86.
constexpr double poorConfidence = 85;
// A line whose reading in its own script's data is not this much surer keeps its first one.
constexpr double betterBy = 5;
// Languages read together: each line is tried in the next only when the one before fits it
// badly, so more of them cost little on a page of the first but much on a page of none.
constexpr int scriptLanguages = 2;
constexpr int latinLanguages = 3;
// Lines read again one at a time, at most.
constexpr int mendedLines = 40;

bool holdsLanguages(const QString& folder)
{
    return !TextLanguages::installed(folder).isEmpty();
}

int letters(const QString& text)
{
    return int(std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }));
}

std::function<void(double)> part(const std::function<void(double)>& progress, double from, double to)
{
    if (!progress)
        return {};
    return [progress, from, to](double done) { progress(from + (to - from) * done); };
}

QString joined(QStringList languages, const QStringList& installed)
{
    languages.removeDuplicates();
    if (installed.contains(kEnglish) && !languages.contains(kEnglish))
        languages.append(kEnglish);
    return languages.join(QLatin1Char('+'));
}

// The picture's pixels under a line's box, with a margin of half its height around it.
QRect pixelsOf(const RecognizedLine& line, const QSize& size)
{
    const double width = size.width(), height = size.height();
    const double margin = line.box.height() * height / 2;
    const QRectF box(line.box.x() * width - margin, (1.0 - line.box.y() - line.box.height()) * height - margin,
                     line.box.width() * width + 2 * margin, line.box.height() * height + 2 * margin);
    return box.toAlignedRect().intersected(QRect(QPoint(0, 0), size));
}

// The lines read in a part of the picture, with their boxes in the whole picture's terms.
RecognizedLines placed(RecognizedLines lines, const QRect& part, const QSize& size)
{
    for (RecognizedLine& line : lines) {
        const double left = part.x() + line.box.x() * part.width();
        const double bottom = (size.height() - part.y() - part.height()) + line.box.y() * part.height();
        line.box = QRectF(left / size.width(), bottom / size.height(), line.box.width() * part.width() / size.width(),
                          line.box.height() * part.height() / size.height());
    }
    return lines;
}

double meanConfidence(const RecognizedLines& lines)
{
    double sum = 0;
    int weight = 0;
    for (const RecognizedLine& line : lines) {
        const int count = std::max(1, letters(line.text));
        sum += line.confidence * count;
        weight += count;
    }
    return weight ? sum / weight : 0;
}

// The script the poorly read lines share, from their pixels stacked into one picture, so that
// a few short lines give script detection letters enough.
std::optional<PageScript> scriptOfLines(const QImage& grey, double dpi, const QString& folder, const QList<QRect>& parts,
                                        const std::stop_token& stop)
{
    int width = 0, height = 0;
    for (const QRect& rect : parts) {
        width = std::max(width, rect.width());
        height += rect.height();
    }
    if (width < 3 || height < 3 || height > TextRecognizer::maxSide)
        return std::nullopt;
    QImage stacked(width, height, QImage::Format_Grayscale8);
    if (stacked.isNull())
        return std::nullopt;
    stacked.fill(255);
    int y = 0;
    for (const QRect& rect : parts) {
        for (int row = 0; row < rect.height(); ++row)
            std::memcpy(stacked.scanLine(y + row), grey.constScanLine(rect.y() + row) + rect.x(), size_t(rect.width()));
        y += rect.height();
    }
    return VisionModule::loaded().detectScript(stacked, dpi, folder, stop);
}

// Lines of another script than the page's, read again with that script's data.
RecognizedLines mended(RecognizedLines lines, const QImage& grey, double dpi, const QString& folder,
                       const QStringList& installed, const QString& pageScript, const std::stop_token& stop)
{
    QList<qsizetype> poor;
    QList<QRect> parts;
    for (qsizetype index = 0; index < lines.size() && poor.size() < mendedLines; ++index) {
        if (lines[index].confidence >= poorConfidence || letters(lines[index].text) < 2)
            continue;
        const QRect rect = pixelsOf(lines[index], grey.size());
        if (rect.width() < 3 || rect.height() < 3)
            continue;
        poor.append(index);
        parts.append(rect);
    }
    if (poor.isEmpty())
        return lines;
    const std::optional<PageScript> script = scriptOfLines(grey, dpi, folder, parts, stop);
    if (!script || script->confidence <= 0 || script->name == pageScript)
        return lines;
    const QStringList languages = TextLanguages::ofScript(script->name, installed).mid(0, scriptLanguages);
    if (languages.isEmpty())
        return lines;
    const QString set = joined(languages, installed);
    QList<RecognizedLines> replacements(lines.size());
    for (qsizetype at = 0; at < poor.size(); ++at) {
        const QRect& rect = parts[at];
        const QImage crop = grey.copy(rect);
        if (crop.isNull())
            continue;
        RecognizedLines again = VisionModule::loaded().recognizeText(crop, dpi, folder, set, stop, {});
        if (!again.isEmpty() && meanConfidence(again) >= lines[poor[at]].confidence + betterBy)
            replacements[poor[at]] = placed(again, rect, grey.size());
    }
    RecognizedLines result;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        if (replacements[index].isEmpty())
            result.append(lines[index]);
        else
            result.append(replacements[index]);
    }
    return result;
}

} // namespace
int TextRecognizer::recognizersMade()
{
    return VisionModule::isLoaded() ? VisionModule::loaded().recognizersMade() : 0;
}

std::optional<QString> TextRecognizer::dataFolder()
{
    QStringList candidates;
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty())
        candidates << prefix << QDir(prefix).filePath(QStringLiteral("tessdata"));
    candidates << QStringLiteral("/usr/share/tesseract-ocr/5/tessdata")
               << QStringLiteral("/usr/share/tesseract-ocr/4.00/tessdata")
               << QStringLiteral("/usr/share/tessdata")
               << QStringLiteral("/usr/local/share/tessdata");
    for (const QString& folder : candidates) {
        if (holdsLanguages(folder))
            return QDir::cleanPath(folder);
    }
    return std::nullopt;
}

RecognizedLines TextRecognizer::recognize(const QImage& grey, double dpi, const std::stop_token& stop,
                                          const std::function<void(double)>& progress)
{
    Q_ASSERT(grey.format() == QImage::Format_Grayscale8);
    Q_ASSERT(grey.width() <= maxSide && grey.height() <= maxSide);
    throwIfCancelled(stop);
    const std::optional<QString> folder = dataFolder();
    if (!folder) {
        throw EngineError(QStringLiteral("Text recognition isn't available"),
                          QStringLiteral("No recognition data was found"));
    }
    const QStringList installed = TextLanguages::installed(*folder);
    VisionModule& module = VisionModule::loaded();
    const QString first = TextLanguages::first(installed);
    const bool choosing = installed.size() > 1;
    RecognizedLines lines = module.recognizeText(grey, dpi, *folder, first, stop,
                                                 choosing ? part(progress, 0, 0.6) : progress);
    if (!choosing)
        return lines;

    // Read first in English, which most pages are in; the reading tells whether the page is in
    // another language of its script (by its common words) or in another script (lines read
    // with little confidence).
    int all = 0, poor = 0;
    QStringList texts;
    for (const RecognizedLine& line : std::as_const(lines)) {
        const int count = letters(line.text);
        all += count;
        if (line.confidence < poorConfidence)
            poor += count;
        texts.append(line.text);
    }
    const QStringList latin = TextLanguages::ofScript(kLatin, installed);
    const QStringList guessed = TextLanguages::scriptOf(first) == kLatin
                                    ? LatinLanguageGuess::languages(texts.join(QLatin1Char('\n')), latin)
                                    : QStringList();
    const bool inFirst = guessed.isEmpty() || guessed.first() == first;
    if (inFirst && poor == 0)
        return lines;
    const bool scripts = QFileInfo(QDir(*folder).filePath(QStringLiteral("osd.traineddata"))).isFile();

    QString script = TextLanguages::scriptOf(first);
    if (scripts && 2 * poor >= all) {
        const std::optional<PageScript> detected = module.detectScript(grey, dpi, *folder, stop);
        if (detected && detected->confidence > 0 && !TextLanguages::ofScript(detected->name, installed).isEmpty())
            script = detected->name == QLatin1String("Fraktur") ? kLatin : detected->name;
    }
    QString set;
    if (script != kLatin)
        set = joined(TextLanguages::ofScript(script, installed).mid(0, scriptLanguages), installed);
    else if (!inFirst)
        set = joined(QStringList(guessed.begin(), guessed.begin() + std::min<qsizetype>(guessed.size(), latinLanguages)),
                     installed);
    if (!set.isEmpty() && set != first) {
        RecognizedLines again = module.recognizeText(grey, dpi, *folder, set, stop, part(progress, 0.6, 0.9));
        // Script detection on a page of few letters can be wrong: its languages must read it better.
        if (script == kLatin || meanConfidence(again) > meanConfidence(lines))
            lines = std::move(again);
        else
            script = TextLanguages::scriptOf(first);
    }
    if (scripts)
        lines = mended(lines, grey, dpi, *folder, installed, script, stop);
    return lines;
}

} // namespace qv
