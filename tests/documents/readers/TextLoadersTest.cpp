#include "documents/readers/TextLoaders.h"

#include "model/errors/EngineError.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <iterator>
#include <random>

using namespace qv;
using namespace qv::test;

namespace {

TextLoaders::DecodedText decode(const QByteArray& bytes)
{
    QTemporaryDir dir;
    return TextLoaders::readTextWithDetectedEncoding(QUrl::fromLocalFile(writeFile(dir.filePath("t.txt"), bytes)));
}

QString readBytes(const QByteArray& bytes)
{
    return decode(bytes).text;
}

QString unknownEncodingMessage(const QByteArray& bytes)
{
    try {
        readBytes(bytes);
    } catch (const EngineError& error) {
        return error.message();
    }
    return {};
}

QString words(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list.append(i % 2 ? "word" : "text,");
    return list.join(' ');
}

} // namespace

TEST(TextLoaders, DetectsTheEncoding)
{
    EXPECT_EQ(readBytes("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(readBytes("\xef\xbb\xbfx"), "x");
    EXPECT_EQ(readBytes(QByteArray("\xff\xfeh\0i\0", 6)), "hi");
    EXPECT_EQ(readBytes("caf\xe9 \x80"), QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac"));
    EXPECT_EQ(decode("caf\xc3\xa9").replaced, 0);
    EXPECT_THROW(TextLoaders::readTextWithDetectedEncoding(QUrl::fromLocalFile("/nonexistent/x.txt")), Error);
}

TEST(TextLoaders, StrayBytesBecomeReplacementCharactersAndAreCounted)
{
    const QString fffd(QChar::ReplacementCharacter);
    // Windows-1252's five undefined bytes in a Windows-1252 text.
    for (const char stray : {'\x81', '\x8d', '\x8f', '\x90', '\x9d'}) {
        const auto decoded = decode(QByteArray("caf\xe9 ") + stray + " \x80");
        EXPECT_EQ(decoded.text, QString::fromUtf8("caf\xc3\xa9 ") + fffd + QString::fromUtf8(" \xe2\x82\xac"));
        EXPECT_EQ(decoded.replaced, 1);
    }
    // A NUL in a UTF-8 text, and a lone byte that no UTF-8 sequence starts with: the rest
    // stays UTF-8, not read as Windows-1252.
    const auto utf8 = decode(QByteArray("na\xc3\xafve\0 d\xc3\xa9j\xc3\xa0 \xff!", 17));
    EXPECT_EQ(utf8.text, QString::fromUtf8("na\xc3\xafve") + fffd + QString::fromUtf8(" d\xc3\xa9j\xc3\xa0 ") + fffd + "!");
    EXPECT_EQ(utf8.replaced, 2);
    // A sequence cut short is one replacement, and the byte after it is read again.
    const auto cut = decode("a\xe2\x82" "b \xc3\xa9");
    EXPECT_EQ(cut.text, "a" + fffd + QString::fromUtf8("b \xc3\xa9"));
    EXPECT_EQ(cut.replaced, 1);
    // Plain ASCII with a NUL.
    const auto ascii = decode(QByteArray("plain\0text", 10));
    EXPECT_EQ(ascii.text, "plain" + fffd + "text");
    EXPECT_EQ(ascii.replaced, 1);

    // Something else altogether is still refused.
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 7919) % 256));
    EXPECT_EQ(unknownEncodingMessage(binary), "This text file uses an unknown encoding");
    EXPECT_EQ(unknownEncodingMessage(QByteArray("b\0i\0n\0a\0r\0y\0 \0t\0e\0x\0t\0", 22)),
              "This text file uses an unknown encoding");

    EXPECT_TRUE(TextLoaders::replacementNote("a.md", 0).isEmpty());
    EXPECT_EQ(TextLoaders::replacementNote("a.md", 1), "a.md: 1 unreadable character replaced with " + fffd);
    EXPECT_EQ(TextLoaders::replacementNote("a.md", 2), "a.md: 2 unreadable characters replaced with " + fffd);
}

TEST(TextLoaders, PlainTextSplitsAtBlankLines)
{
    const auto blocks = TextLoaders::plainTextBlocks("one\r\ntwo\r\n\r\n  \nthree\rfour\n\n\n");
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].plainText(), "one\ntwo");
    EXPECT_EQ(blocks[1].plainText(), "three\nfour");
    EXPECT_TRUE(TextLoaders::plainTextBlocks("\n \n").isEmpty());
}

TEST(TextLoaders, StatisticsAndReadingTime)
{
    const auto stats = TextLoaders::textStatistics(QString::fromUtf8("Hello, w\xc3\xb6rld!\n\n  \nsecond line e\xcc\x81"));
    EXPECT_EQ(stats.words, 5);
    EXPECT_EQ(stats.characters, 31);
    EXPECT_EQ(stats.nonBlankLines, 2);
    EXPECT_EQ(TextLoaders::textStatistics(words(345)).words, 345);
    EXPECT_TRUE(TextLoaders::statisticsLine(345, 1000).endsWith(QString::fromUtf8(" characters \xc2\xb7 2 min read")));
    EXPECT_TRUE(TextLoaders::statisticsLine(344, 1000).endsWith("1 min read"));
    EXPECT_TRUE(TextLoaders::statisticsLine(100, 1000).endsWith("1 min read"));
    EXPECT_TRUE(TextLoaders::statisticsLine(0, 0).endsWith("1 min read"));
    EXPECT_TRUE(TextLoaders::statisticsLine(345, 1).startsWith(QString::fromUtf8("345 words \xc2\xb7 1 characters")));
}

// Chinese, Japanese and Korean text saved without a byte-order mark in the code page of its
// language: read back whole as iconv wrote it, the code page told, and offered as text.
TEST(TextLoaders, DoubleByteCodePagesAreFoundFromTheCharacters)
{
    QTemporaryDir dir;
    const struct {
        const char* codePage;
        const char* told;
        const char* text;
    } samples[] = {
        {"GB18030", "Simplified Chinese (GB18030)",
         "我们今天在北京开会，讨论了新的经济发展计划。\n大家都认为这个方案很好，明年就可以开始实施。\n"},
        {"GBK", "Simplified Chinese (GB18030)", "他说：“这本书我已经看过两遍了，写得非常有意思。”"},
        {"BIG5", "Traditional Chinese (Big5)",
         "我們今天在台北開會，討論了新的經濟發展計劃。\n大家都認為這個方案很好，明年就可以開始實施。\n"},
        {"SHIFT_JIS", "Japanese (Shift_JIS)",
         "今日は東京で会議がありました。新しい計画について話し合い、みんな賛成しました。\r\n来年から始める予定です。\r\n"},
        {"EUC-JP", "Japanese (EUC-JP)", "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。"},
        {"EUC-KR", "Korean (EUC-KR)",
         "오늘 서울에서 회의가 있었습니다. 새로운 경제 계획에 대해 이야기했고, 모두 좋다고 생각했습니다.\n"},
        {"BIG5", "Traditional Chinese (Big5)", "版本 2.1：修正了幾個錯誤。"},
        {"SHIFT_JIS", "Japanese (Shift_JIS)", "ファイルを開く"},
    };
    for (const auto& sample : samples) {
        const QByteArray legacy = inCodePage(sample.text, sample.codePage);
        ASSERT_FALSE(legacy.isEmpty()) << sample.codePage;
        const QString path = writeFile(dir.filePath("legacy.txt"), legacy);
        const TextLoaders::DecodedText decoded = decode(legacy);
        EXPECT_EQ(decoded.text, QString::fromUtf8(sample.text)) << sample.codePage << ": " << sample.text;
        EXPECT_EQ(decoded.replaced, 0) << sample.text;
        EXPECT_EQ(decoded.assumed, sample.told) << sample.text;
        EXPECT_TRUE(TextLoaders::looksLikeText(path)) << sample.text;
    }
    EXPECT_EQ(TextLoaders::encodingNote("notes.txt", "Japanese (Shift_JIS)"), "notes.txt: read as Japanese (Shift_JIS) text");

    // A sequence cut by the end of the file is one replacement; the rest is still read.
    QByteArray gbk = inCodePage("我们今天在北京开会，讨论了新的经济发展计划。", "GBK");
    gbk.chop(1);
    const auto shortened = decode(gbk);
    EXPECT_EQ(shortened.text, QString::fromUtf8("我们今天在北京开会，讨论了新的经济发展计划") + QChar::ReplacementCharacter);
    EXPECT_EQ(shortened.replaced, 1);
    EXPECT_EQ(shortened.assumed, "Simplified Chinese (GB18030)");
}

// A long text in a double-byte code page with one sequence damaged (a byte lost, a stray byte, a
// trail byte changed) is still read in its code page, the damage one replacement and the rest as
// written; one damaged sequence in a short text, or many in a long one, is no such text.
TEST(TextLoaders, DoubleByteTextWithADamagedSequenceIsReadAroundIt)
{
    QTemporaryDir dir;
    const struct {
        const char* codePage;
        const char* told;
        const char* paragraph;
        bool strayFFIsOneCharacter; // Big5 as Qt reads it maps every single byte
        bool ffEndsASequence;       // a lead byte and 0xFF are one undecodable sequence
    } samples[] = {
        {"GBK", "Simplified Chinese (GB18030)", "我们今天在北京开会，讨论了新的经济发展计划。\n大家都认为这个方案很好，明年就可以开始实施。\n",
         false, true},
        {"BIG5", "Traditional Chinese (Big5)", "我們今天在台北開會，討論了新的經濟發展計劃。\n大家都認為這個方案很好，明年就可以開始實施。\n",
         true, false},
        {"SHIFT_JIS", "Japanese (Shift_JIS)", "今日は東京で会議がありました。新しい計画について話し合い、みんな賛成しました。\n",
         false, false},
        {"EUC-JP", "Japanese (EUC-JP)", "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。\n", false, true},
        {"EUC-KR", "Korean (EUC-KR)",
         "오늘 서울에서 회의가 있었습니다. 새로운 경제 계획에 대해 이야기했고, 모두 좋다고 생각했습니다.\n", false, true},
    };
    const QString fffd(QChar::ReplacementCharacter);
    for (const auto& sample : samples) {
        const QByteArray paragraph(sample.paragraph);
        QByteArray before = paragraph.repeated(8);
        before.chop(1);
        const QByteArray after = paragraph.repeated(8);
        const QByteArray encodedBefore = inCodePage(before, sample.codePage);
        const QByteArray encodedAfter = inCodePage(after, sample.codePage);
        ASSERT_FALSE(encodedBefore.isEmpty() || encodedAfter.isEmpty()) << sample.codePage;
        const char lead = encodedBefore[0];

        struct Damage {
            const char* what;
            QByteArray bytes;
            QString readAs;
        };
        QList<Damage> damages{{"a lead byte alone before ASCII", QByteArray(1, lead) + "\n", fffd + "\n"}};
        if (!sample.strayFFIsOneCharacter)
            damages.append({"a stray 0xFF", "\xFF", fffd});
        if (sample.ffEndsASequence)
            damages.append({"a lead byte with a trail byte no character has", QByteArray(1, lead) + "\xFF", fffd});
        for (const Damage& damage : damages) {
            const QByteArray damaged = encodedBefore + damage.bytes + encodedAfter;
            const QString path = writeFile(dir.filePath("damaged.txt"), damaged);
            const TextLoaders::DecodedText decoded = decode(damaged);
            EXPECT_EQ(decoded.text, QString::fromUtf8(before) + damage.readAs + QString::fromUtf8(after))
                << sample.codePage << ", " << damage.what;
            EXPECT_EQ(decoded.replaced, 1) << sample.codePage << ", " << damage.what;
            EXPECT_EQ(decoded.assumed, sample.told) << damage.what;
            EXPECT_TRUE(TextLoaders::looksLikeText(path)) << sample.codePage << ", " << damage.what;
            EXPECT_EQ(TextLoaders::replacementNote("notes.txt", decoded.replaced),
                      "notes.txt: 1 unreadable character replaced with \uFFFD");
        }

        // A damaged sequence in every paragraph, or in a text of a few dozen characters.
        QByteArray everywhere;
        for (int i = 0; i < 16; ++i)
            everywhere += inCodePage(paragraph, sample.codePage) + QByteArray(1, lead) + "\n";
        const QByteArray shortDamaged = inCodePage(paragraph, sample.codePage) + QByteArray(1, lead) + "\n"
                                        + inCodePage(paragraph, sample.codePage);
        for (const QByteArray& bytes : {everywhere, shortDamaged}) {
            try {
                EXPECT_NE(decode(bytes).assumed, sample.told) << sample.codePage << ": " << bytes.size() << " bytes";
            } catch (const EngineError&) {
            }
        }
    }
}

// Single-byte text whose bytes happen to pair up into valid double-byte sequences is still read
// in its Windows code page, short text too.
TEST(TextLoaders, SingleByteTextIsNotTakenForDoubleByte)
{
    QTemporaryDir dir;
    const struct {
        const char* codePage;
        const char* told;
        const char* text;
    } samples[] = {
        {"CP1252", "Western (Windows-1252)", "Größe"},
        {"CP1252", "Western (Windows-1252)", "Größere Übungen für Bären und Köche."},
        {"CP1252", "Western (Windows-1252)", "Café crème"},
        {"CP1252", "Western (Windows-1252)", "Ça coûte très cher, même à Noël."},
        {"CP1252", "Western (Windows-1252)", "Año único: señor Núñez."},
        {"CP1251", "Cyrillic (Windows-1251)", "Привет всем"},
        {"CP1251", "Cyrillic (Windows-1251)", "Съешь же ещё этих мягких французских булок, да выпей чаю."},
        {"CP1253", "Greek (Windows-1253)", "Καλημέρα κόσμε"},
        {"CP1250", "Central European (Windows-1250)", "Zażółć gęślą jaźń"},
        {"CP1255", "Hebrew (Windows-1255)", "שלום עולם! זהו טקסט בדיקה בעברית."},
        {"CP1256", "Arabic (Windows-1256)", "مرحبا بالعالم"},
    };
    for (const auto& sample : samples) {
        const QByteArray legacy = inCodePage(sample.text, sample.codePage);
        ASSERT_FALSE(legacy.isEmpty()) << sample.codePage;
        const TextLoaders::DecodedText decoded = decode(legacy);
        EXPECT_EQ(decoded.text, QString::fromUtf8(sample.text)) << sample.text;
        EXPECT_EQ(decoded.assumed, sample.told) << sample.text;
    }

    // Long text too, where a double-byte reading may leave a few sequences undecoded: words of
    // each Windows code page's languages in random order, a hundred to three thousand of them.
    const struct {
        const char* codePage;
        const char* words;
    } languages[] = {
        {"CP1252", "Größe Übung für Bären Köche schön Straße Mädchen über müssen Käse Zürich the and café crème très "
                   "même Noël à coûte élève garçon déjà été forêt Año único señor Núñez niño mañana corazón São João "
                   "informação não mãe smørrebrød blåbær København Þór Ísland fjörður"},
        {"CP1250", "Zażółć gęślą jaźń żółw źródło łódź mąż więc też już się być może Kraków Gdańsk příliš žluťoučký "
                   "kůň úpěl ďábelské ódy město řeka škola ćevapi šuma Győr kőszívű árvíztűrő tükörfúrógép"},
        {"CP1251", "Привет всем Съешь же ещё этих мягких французских булок да выпей чаю Москва река город человек "
                   "время жизнь работа слово глаза вопрос ребёнок Київ Україна їжак ґанок Беларусь"},
        {"CP1253", "Καλημέρα κόσμε Ελλάδα Αθήνα θάλασσα ήλιος άνθρωπος χρόνος ζωή δουλειά λέξη πόλη γλώσσα παιδί"},
        {"CP1254", "Türkçe İstanbul Ankara güzel çocuk öğretmen şehir ağaç ışık değil çok büyük küçük yağmur dağ"},
        {"CP1255", "שלום עולם זהו טקסט בדיקה בעברית ירושלים ספר בית ילד אישה איש מים לחם שמש"},
        {"CP1256", "مرحبا بالعالم القاهرة كتاب مدرسة بيت ولد امرأة رجل ماء خبز شمس قمر لغة عربية"},
        {"CP1257", "Lietuva Vilnius ąžuolas čia ėjo šuo ūkis žmogus Rīga Latvija ģimene ķēķis ļoti ņemt šodien "
                   "žurnāls Eesti Tallinn õun ühes äsja"},
    };
    const char* const separators[] = {" ", " ", " ", ", ", ". ", "\n", "; ", ": ", "! ", "? ", " (", ") "};
    std::mt19937 random(2026);
    for (const auto& language : languages) {
        const QList<QByteArray> words = inCodePage(language.words, language.codePage).split(' ');
        ASSERT_GT(words.size(), 10) << language.codePage;
        for (const int count : {100, 300, 1000, 3000}) {
            for (int round = 0; round < 3; ++round) {
                QByteArray text;
                for (int i = 0; i < count; ++i)
                    text += separators[random() % std::size(separators)] + words[random() % words.size()];
                try {
                    EXPECT_TRUE(decode(text).assumed.contains("(Windows-125")) << language.codePage << ", " << count;
                } catch (const EngineError&) {
                }
            }
        }
    }
}

// Wikipedia text as a charset detector's tests keep it: Classical Chinese, whose characters are
// not all the common modern ones, and Korean.
TEST(TextLoaders, RealDoubleByteTextsReadAsIconvReadsThem)
{
    const struct {
        const char* file;
        const char* codePage;
        const char* told;
    } samples[] = {
        {"big5-classical-chinese.txt", "BIG5", "Traditional Chinese (Big5)"},
        {"euc-kr-korean.txt", "EUC-KR", "Korean (EUC-KR)"},
    };
    for (const auto& sample : samples) {
        const QString path = QStringLiteral(QV_SOURCE_DIR "/tests/files/documents/") + sample.file;
        QByteArray oracle;
        ASSERT_EQ(runProgram("iconv", {"-f", sample.codePage, "-t", "UTF-8", path}, &oracle), 0) << sample.file;
        const TextLoaders::DecodedText decoded = TextLoaders::readTextWithDetectedEncoding(QUrl::fromLocalFile(path));
        EXPECT_EQ(decoded.text, QString::fromUtf8(oracle)) << sample.file;
        EXPECT_EQ(decoded.replaced, 0) << sample.file;
        EXPECT_EQ(decoded.assumed, sample.told) << sample.file;
        EXPECT_TRUE(TextLoaders::looksLikeText(path)) << sample.file;
    }
}

// A table of a code page's letters is the same bytes in every code page: nothing tells which
// was meant, and no reading of it is offered as the text. Text in each code page still reads.
TEST(TextLoaders, ATableOfLettersIsNotGuessedAtWhileTextInEachCodePageReads)
{
    const struct {
        const char* codePage;
        uchar first;
    } tables[] = {{"CP1252", 0xC0}, {"CP1250", 0xC0}, {"CP1251", 0xC0}, {"CP1255", 0xE0},
                  {"CP1257", 0xC0}, {"CP1258", 0xC0}, {"CP874", 0xA1}};
    for (const auto& table : tables) {
        // Every letter the code page has from there on, eight to a line, as a subtitle shows them.
        QByteArray range;
        for (int b = table.first; b <= 0xFF; ++b)
            range += QByteArray(1, char(b)) + '\n';
        QProcess iconv;
        iconv.start("iconv", {"-c", "-f", table.codePage, "-t", "UTF-8"});
        ASSERT_TRUE(iconv.waitForStarted());
        iconv.write(range);
        iconv.closeWriteChannel();
        ASSERT_TRUE(iconv.waitForFinished());
        // A byte the code page leaves undefined is dropped, and leaves its line empty.
        const QList<QByteArray> shown = iconv.readAllStandardOutput().split('\n');
        QByteArray letters;
        int column = 0;
        for (int b = table.first; b <= 0xFF; ++b) {
            const QString one = QString::fromUtf8(shown.value(b - table.first));
            if (one.isEmpty() || !one.at(0).isLetter())
                continue;
            letters += QByteArray(1, char(b)) + (++column % 8 ? " " : "\n");
        }
        const QByteArray file = "1\n00:00:01,000 --> 00:00:02,000\nLetters:\n" + letters + "\n";
        EXPECT_EQ(unknownEncodingMessage(file), "This text file's code page can't be told from its letters")
            << table.codePage;
        EXPECT_EQ(unknownEncodingMessage(file + file + file), "This text file's code page can't be told from its letters")
            << table.codePage;
    }

    const struct {
        const char* codePage;
        const char* told;
        const char* text;
    } samples[] = {
        {"CP1258", "Vietnamese (Windows-1258)", "Tiếng Việt có dấu: người Hà Nội đi chợ mua rau, cá và thịt."},
        {"CP874", "Thai (Windows-874)", "ภาษาไทยเป็นภาษาราชการของประเทศไทย สวัสดีครับ"},
        // Letters of many languages, each once, inside words of ASCII letters: Latin, so Western.
        {"CP1252", "Western (Windows-1252)", "José François Müller Åsa Øre Ñandú Çelik Ærø Þór Ýmir Ìsola Ëlla Ûrsula"},
        // A table of one language's letters reads as that language.
        {"CP1250", "Central European (Windows-1250)",
         "á č ď é ě í ň ó ř š ť ú ů ý ž Á Č Ď É Ě Í Ň Ó Ř Š Ť Ú Ů Ý Ž"},
        {"CP1252", "Western (Windows-1252)", "ä ö ü ß Ä Ö Ü"},
    };
    for (const auto& sample : samples) {
        const QByteArray legacy = inCodePage(sample.text, sample.codePage);
        ASSERT_FALSE(legacy.isEmpty()) << sample.codePage;
        const TextLoaders::DecodedText decoded = decode(legacy);
        EXPECT_EQ(decoded.text, QString::fromUtf8(sample.text)) << sample.text;
        EXPECT_EQ(decoded.assumed, sample.told) << sample.text;
        EXPECT_EQ(decoded.replaced, 0) << sample.text;
    }
}
