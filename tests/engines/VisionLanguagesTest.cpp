/*
 * Checks optical character recognition beyond English: which tesseract language data count as
 * installed and in what order, the common-word guess that picks a Latin-script language from text
 * read with English data, and full recognition of pages drawn in memory. `printed` paints lines at
 * the size a 300 dpi scan of 10-point print would have. `read` recognises them at that resolution,
 * and `expectWords` compares word by word, so punctuation and line breaks do not matter. Tests
 * that need a language pack or font skip rather than fail without it. The last two tests count the
 * recognisers a fresh thread makes and check that a scanned PDF gains a Cyrillic text layer.
 */
#include "support/PdfFixtures.h"
#include "support/ScanFixtures.h"
#include "support/TestFiles.h"

#include "engines/pdf/PDFEngine.h"
#include "engines/vision/LatinLanguageGuess.h"
#include "engines/vision/TextLanguages.h"
#include "engines/vision/TextRecognizer.h"
#include "engines/vision/VisionEngine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QTemporaryDir>

#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

const QString kFrench = QStringLiteral("Le garçon a mangé une pêche à côté de la fenêtre.");
const QString kFrench2 = QStringLiteral("La bibliothèque municipale ouvre ses portes à neuf heures.");
const QString kGerman = QStringLiteral("Über die Brücke läuft ein Mädchen mit einem Hund.");
const QString kGerman2 = QStringLiteral("Wir müssen morgen früh zum Bahnhof fahren.");
const QString kRussian = QStringLiteral("Сегодня хорошая погода в Москве.");
const QString kRussian2 = QStringLiteral("Библиотека открывается в девять часов утра.");
const QString kChinese = QStringLiteral("今天天气很好，我们去公园散步。");
const QString kChinese2 = QStringLiteral("图书馆早上九点开门。");
const QString kChinese3 = QStringLiteral("我喜欢读书和学习中文。");

// True only when the recognizer reports a data folder and that folder's installed list holds the
// code; with no folder every language counts as missing, so the tests needing one skip.
bool installed(const char* language)
{
    const std::optional<QString> folder = TextRecognizer::dataFolder();
    return folder && TextLanguages::installed(*folder).contains(QString::fromLatin1(language));
}

// Lines as a 300 dpi scan shows 10-point print, in the family given.
QImage printed(const QStringList& lines, const QString& family = QStringLiteral("DejaVu Sans"))
{
    // Each line takes 110 pixels and 140 more are margin: three lines give a 2000 x 470 picture.
    QImage image(2000, 140 + 110 * int(lines.size()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont font(family);
    // 10 points at 300 dpi is 10 / 72 x 300 ≈ 41.7 pixels, rounded to 42.
    font.setPixelSize(42);
    painter.setFont(font);
    // drawText places the baseline at the point: the first is at y 120, each next one 110 lower,
    // so the last sits 130 pixels above the bottom edge whatever the line count.
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QPoint(80, 120 + 110 * i), lines[i]);
    // Painting is ended before the image leaves the function, so the returned picture holds every
    // line.
    painter.end();
    return image;
}

QString read(const QImage& picture)
{
    // Recognises at 300 dpi to match the size `printed` draws. A default stop token can never be
    // stopped, so recognition runs to the end. The recognised lines are joined into one text.
    return VisionEngine::joinLines(VisionEngine::recognizeText(picture, 300, {}));
}

// Every word of the line, as printed, among the words read.
void expectWords(const QString& text, const QString& line)
{
    // Both texts are split on runs of anything that is not a letter or digit. Each printed word
    // must then come back whole with its accents: "garçon" does not match "garcon".
    const QStringList words = text.split(QRegularExpression(QStringLiteral("[^\\p{L}\\p{N}]+")), Qt::SkipEmptyParts);
    for (const QString& word : line.split(QRegularExpression(QStringLiteral("[^\\p{L}\\p{N}]+")), Qt::SkipEmptyParts))
        EXPECT_TRUE(words.contains(word)) << word.toStdString() << " in: " << text.toStdString();
}

} // namespace

TEST(VisionLanguages, InstalledDataAndTheirScripts)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Nine data files: "empty" is created with no bytes, and the other eight hold four bytes each.
    for (const char* name : {"osd", "rus", "fra", "eng", "chi_sim", "chi_sim_vert", "equ", "empty", "xyz"}) {
        QFile file(folder.filePath(QString::fromLatin1(name) + QStringLiteral(".traineddata")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        if (qstrcmp(name, "empty") != 0)
            ASSERT_EQ(file.write("data"), 4);
    }
    const QStringList languages = TextLanguages::installed(folder.path());
    // English first, then by use; script detection and unknown or empty data are no languages.
    EXPECT_EQ(languages, (QStringList{"eng", "chi_sim", "rus", "fra", "chi_sim_vert"}));
    EXPECT_EQ(TextLanguages::first(languages), "eng");
    // With no eng in the list, the answer here is rus.
    EXPECT_EQ(TextLanguages::first({"rus", "fra"}), "rus");
    EXPECT_EQ(TextLanguages::ofScript("Latin", languages), (QStringList{"eng", "fra"}));
    // Fraktur maps to the same Latin-script languages as Latin.
    EXPECT_EQ(TextLanguages::ofScript("Fraktur", languages), (QStringList{"eng", "fra"}));
    EXPECT_EQ(TextLanguages::ofScript("Cyrillic", languages), QStringList{"rus"});
    // chi_sim_vert is installed but is not offered for Han; only chi_sim is.
    EXPECT_EQ(TextLanguages::ofScript("Han", languages), QStringList{"chi_sim"});
    // A script no installed language covers gives an empty list, not a fallback to eng.
    EXPECT_TRUE(TextLanguages::ofScript("Greek", languages).isEmpty());
}

TEST(VisionLanguages, CommonWordsTellLatinLanguages)
{
    // Eight Latin-script codes passed as the installed set the guess may choose from.
    const QStringList all{"eng", "fra", "deu", "spa", "ita", "por", "nld", "pol"};
    // As the English data reads them: accents dropped, ß as fS.
    EXPECT_EQ(LatinLanguageGuess::languages("Le garcon a mangé une péche a coté de la fenétre.", all).value(0), "fra");
    EXPECT_EQ(LatinLanguageGuess::languages("Uber die Briicke lauft ein Madchen mit einem Hund.", all).value(0), "deu");
    const QStringList mixed = LatinLanguageGuess::languages(
        "Le garcon a mangé une péche a coté.\nUber die Briicke lauft ein Madchen.\nCerogHa xopowasa", all);
    EXPECT_TRUE(mixed.contains("fra") && mixed.contains("deu")) << mixed.join(' ').toStdString();
    EXPECT_EQ(LatinLanguageGuess::languages("The quick brown fox jumps over the lazy dog by the river", all).value(0),
              "eng");
    // Text with no letters and empty text both give no guess at all.
    EXPECT_TRUE(LatinLanguageGuess::languages("0123456789 31415 92653", all).isEmpty());
    EXPECT_TRUE(LatinLanguageGuess::languages("", all).isEmpty());
    // A language not installed is never the answer.
    EXPECT_FALSE(LatinLanguageGuess::languages("Le garcon a mangé une péche", {"eng", "deu"}).contains("fra"));
}

TEST(VisionLanguages, FrenchAndGermanKeepTheirAccents)
{
    if (!installed("fra") || !installed("deu"))
        GTEST_SKIP() << "tesseract-ocr-fra and tesseract-ocr-deu are needed";
    // Two lines per language on one page, so each language is read from more than a single
    // sentence.
    const QString french = read(printed({kFrench, kFrench2}));
    expectWords(french, kFrench);
    expectWords(french, kFrench2);
    const QString german = read(printed({kGerman, kGerman2}));
    expectWords(german, kGerman);
    expectWords(german, kGerman2);
}

TEST(VisionLanguages, RussianReadsInCyrillic)
{
    if (!installed("rus"))
        GTEST_SKIP() << "tesseract-ocr-rus is needed";
    const QString russian = read(printed({kRussian, kRussian2}));
    expectWords(russian, kRussian);
    expectWords(russian, kRussian2);
}

TEST(VisionLanguages, ChineseReadsInHanCharacters)
{
    if (!installed("chi_sim"))
        GTEST_SKIP() << "tesseract-ocr-chi-sim is needed";
    // The Han lines are drawn in this family, so the test skips when the font database lacks it.
    if (!QFontDatabase::families().contains(QStringLiteral("WenQuanYi Micro Hei")))
        GTEST_SKIP() << "fonts-wqy-microhei is needed";
    // Script detection needs a few dozen characters: three short lines give them.
    const QString chinese = read(printed({kChinese, kChinese2, kChinese3}, QStringLiteral("WenQuanYi Micro Hei")));
    QString bare = chinese;
    // All whitespace is removed, so the phrases below match whatever spacing comes back between
    // Han characters.
    bare.remove(QRegularExpression(QStringLiteral("\\s")));
    for (const QString& phrase : {QStringLiteral("今天天气很好"), QStringLiteral("我们去公园散步"),
                                  QStringLiteral("图书馆早上九点开门"), QStringLiteral("我喜欢读书和学习中文")})
        EXPECT_TRUE(bare.contains(phrase)) << phrase.toStdString() << " in: " << chinese.toStdString();
}

TEST(VisionLanguages, MixedPageReadsEachLineInItsLanguage)
{
    if (!installed("fra") || !installed("deu") || !installed("rus"))
        GTEST_SKIP() << "tesseract-ocr-fra, -deu and -rus are needed";
    // One line per language on one page; each must be read with its own language data.
    const QString text = read(printed({kFrench, kGerman, kRussian}));
    const QStringList rows = text.split('\n', Qt::SkipEmptyParts);
    // Exactly three non-empty rows are required, so row i can be matched against printed line i;
    // the rows must keep the print order.
    ASSERT_EQ(rows.size(), 3) << text.toStdString();
    expectWords(rows[0], kFrench);
    expectWords(rows[1], kGerman);
    expectWords(rows[2], kRussian);
}

TEST(VisionLanguages, EnglishAndDigitsAreReadOnceInEnglish)
{
    // A fresh thread makes its recognisers anew: one, the English one, for every picture.
    int made = -1;
    QString english, digits;
    std::thread worker([&] {
        // The count is taken inside the worker thread, before and after both pictures, so only the
        // recognisers this thread made are counted. English text and digits together must add
        // exactly one.
        const int before = TextRecognizer::recognizersMade();
        english = read(printed({QStringLiteral("The quick brown fox jumps over the lazy dog."),
                                QStringLiteral("Seventeen purple whales sang by the harbour.")}));
        digits = read(printed({QStringLiteral("0123456789 31415 92653"), QStringLiteral("2026 12 14 04 50")}));
        made = TextRecognizer::recognizersMade() - before;
    });
    worker.join();
    // simplified() folds the line break and any doubled spaces into single spaces, so the two
    // printed lines compare as one string.
    EXPECT_EQ(english.simplified(), QStringLiteral("The quick brown fox jumps over the lazy dog. "
                                                   "Seventeen purple whales sang by the harbour."));
    EXPECT_EQ(digits.simplified(), QStringLiteral("0123456789 31415 92653 2026 12 14 04 50"));
    EXPECT_EQ(made, 1);
}

TEST(VisionLanguages, ScannedRussianPdfGainsCyrillicText)
{
    if (!installed("rus"))
        GTEST_SKIP() << "tesseract-ocr-rus is needed";
    WorkBench bench;
    // A one-page PDF whose page is the drawn Russian picture.
    const QString scan = writeScanPdf(bench.root.filePath("in/scan.pdf"), {printed({kRussian, kRussian2})});
    // Adapts VisionEngine's recognised lines to the PageTextLines addTextLayer expects, keeping
    // each line's text and box. The dpi and stop token addTextLayer passes in go straight on to
    // recognition.
    const auto recognise = [](const QImage& picture, double dpi, std::stop_token stop) {
        PageTextLines lines;
        for (const RecognizedLine& line : VisionEngine::recognizeText(picture, dpi, stop))
            lines.append({line.text, line.box});
        return lines;
    };
    const QUrl result = PDFEngine::addTextLayer(scan, recognise,
                                                QStringLiteral("/usr/share/tesseract-ocr/5/tessdata/pdf.ttf"),
                                                bench.work(scan));
    // The result must still have exactly one page, and the text extracted from it must hold every
    // word of both Russian lines.
    const QStringList texts = pageTexts(result.toLocalFile());
    ASSERT_EQ(texts.size(), 1);
    expectWords(texts[0], kRussian);
    expectWords(texts[0], kRussian2);
}
