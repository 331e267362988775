/*
 * Runs the development driver's subtitle jobs on small files written into a temporary folder. It
 * checks each job's exit code, output names, messages and the exact bytes written. Each job goes
 * through run, which gives the temporary folder to runDriverJob as home, and ffprobe counts cues
 * as a second reader of the results. The inputs mix CRLF endings, markup, a block without timing,
 * an unreadable time, cues past an hour and legacy code pages, to cover how the reader copes with
 * messy input and what it tells the user.
 */
#include "support/DevDriver.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace qv::test;

namespace {

// A thin wrapper, so every job in this file is started the same way, with the test's temporary
// folder as its home.
DriverRun run(const QStringList& args, const QString& home)
{
    return runDriverJob(args, home);
}

QStringList entries(const QString& folder)
{
    // Lists hidden entries too, leaves out . and .., and sorts by name, so a before-and-after
    // comparison also catches a hidden or temporary file that a failed job leaves behind.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The cues ffmpeg finds in a subtitle file.
int ffmpegCueCount(const QString& path)
{
    QByteArray output;
    // -count_packets makes ffprobe read the whole first subtitle stream and report the packets it
    // read, one per cue. A failed probe returns -1, which can never match an expected count.
    if (runProgram("ffprobe", {"-v", "error", "-count_packets", "-select_streams", "s:0", "-show_entries",
                               "stream=nb_read_packets", "-of", "csv=p=0", path}, &output) != 0)
        return -1;
    return output.trimmed().toInt();
}

// Five blocks, of which three should survive: the block with no timing line and the one whose end
// time reads nan are expected to be dropped. The cues use CRLF, markup tags, an overlap between
// cues 1 and 2, and a last cue past one hour, and three bytes come before the first number.
const QByteArray movieSrt =
    "\xEF\xBB\xBF" "1\r\n00:00:00,500 --> 00:00:01,500\r\n<b>Early</b>\r\n\r\n"
    "2\r\n00:00:01,000 --> 00:00:03,000\r\nOne to three\r\n\r\n"
    "garbage without a timing line\r\n\r\n"
    "3\r\n00:00:04,000 --> 00:00:nan\r\nBroken\r\n\r\n"
    "4\r\n01:01:01,500 --> 01:01:02,000\r\n<i>Late</i> line\r\nsecond\r\n";

} // namespace

TEST(SubtitleRun, ConversionsReadMessyFilesAndFfmpegAgrees)
{
    QTemporaryDir dir;
    const QString work = dir.filePath("work");
    const QString srt = writeFile(work + "/Movie.srt", movieSrt);

    DriverRun vtt = run({"convert.subtitle.vtt", srt}, dir.path());
    ASSERT_EQ(vtt.code, 0) << vtt.failure().toStdString();
    EXPECT_EQ(vtt.outputs(), QStringList{work + "/Movie.vtt"});
    const QByteArray vttText = readFile(work + "/Movie.vtt");
    // The VTT keeps the markup tags, turns the comma before the milliseconds into a dot and CRLF
    // into LF. The expected prefix also shows that the leading bytes were not copied over.
    EXPECT_TRUE(vttText.startsWith("WEBVTT\n\n00:00:00.500 --> 00:00:01.500\n<b>Early</b>\n"));
    EXPECT_TRUE(vttText.contains("\n01:01:01.500 --> 01:01:02.000\n<i>Late</i> line\nsecond\n"));

    DriverRun ass = run({"convert.subtitle.ass", srt}, dir.path());
    ASSERT_EQ(ass.code, 0);
    const QByteArray assText = readFile(work + "/Movie.ass");
    // ASS times use centiseconds and a one-digit hour, so 01:01:01,500 becomes 1:01:01.50. Tags
    // are stripped, and the second text line joins the first with \N.
    EXPECT_TRUE(assText.contains("\nDialogue: 0,1:01:01.50,1:01:02.00,Default,,0,0,0,,Late line\\Nsecond\n"));
    EXPECT_TRUE(assText.contains(",,Early\n"));

    // A count of 3 from ffprobe for both outputs shows that an outside reader agrees on which
    // blocks were dropped, beyond these string checks.
    EXPECT_EQ(ffmpegCueCount(work + "/Movie.vtt"), 3);
    EXPECT_EQ(ffmpegCueCount(work + "/Movie.ass"), 3);
    // The source must come back byte for byte: conversion writes beside it and never rewrites it.
    EXPECT_EQ(readFile(srt), movieSrt);
}

TEST(SubtitleRun, ShiftNamesTheResultByTheOffset)
{
    QTemporaryDir dir;
    const QString srt = writeFile(dir.filePath("w/Movie.srt"), movieSrt);
    // At -2000 ms, cue 1 (0.5 s to 1.5 s) would end before zero and is dropped. Cue 2 (1 s to 3 s)
    // starts at -1 s, so it is clamped to 0 and ends at 1 s. 01:01:01,500 becomes 01:00:59,500,
    // and the result is renumbered from 1, written with LF and stripped of tags.
    DriverRun earlier = run({"tool.subtitle.shift", "--options", R"({"subtitleShiftMilliseconds":-2000})", srt}, dir.path());
    ASSERT_EQ(earlier.code, 0) << earlier.failure().toStdString();
    EXPECT_EQ(earlier.outputs(), QStringList{dir.filePath("w/Movie (shifted -2000 ms).srt")});
    EXPECT_EQ(readFile(dir.filePath("w/Movie (shifted -2000 ms).srt")),
              "1\n00:00:00,000 --> 00:00:01,000\nOne to three\n\n"
              "2\n01:00:59,500 --> 01:01:00,000\nLate line\nsecond\n");

    // Without options the offset is zero, and the name still carries it, signed, as +0.
    DriverRun none = run({"tool.subtitle.shift", srt}, dir.path());
    EXPECT_EQ(none.outputs(), QStringList{dir.filePath("w/Movie (shifted +0 ms).srt")});
}

TEST(SubtitleRun, MergeKeepsTheFirstFilesFormatAndRefusesPlainText)
{
    QTemporaryDir dir;
    const QString w = dir.filePath("w");
    const QString a = writeFile(w + "/a.ass",
                                "[Events]\nDialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,From ass\n");
    const QString b = writeFile(w + "/b.srt", "1\n00:00:01,000 --> 00:00:02,000\nFrom srt\n");
    // The result is named after a.ass and written as ASS, even though b.srt comes first on the
    // command line.
    DriverRun merged = run({"tool.subtitle.merge", b, a}, dir.path());
    ASSERT_EQ(merged.code, 0) << merged.failure().toStdString();
    EXPECT_EQ(merged.outputs(), QStringList{w + "/a (merged).ass"});
    const QString text = QString::fromUtf8(readFile(w + "/a (merged).ass"));
    // Cues are ordered by time, not by input order: the srt cue at 1 s comes before the ass cue at
    // 5 s.
    EXPECT_LT(text.indexOf("From srt"), text.indexOf("From ass"));
    EXPECT_EQ(text.count(QRegularExpression("^Dialogue:", QRegularExpression::MultilineOption)), 2);

    const QString c = writeFile(w + "/c.txt", "just some words\n");
    // A snapshot of the folder, so the failed merge can be shown to leave nothing behind, not even
    // a partial result.
    const QStringList before = entries(w);
    // One plain text file among valid ones fails the whole merge with exit code 1.
    DriverRun failed = run({"tool.subtitle.merge", a, b, c}, dir.path());
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(failed.failure(), "No subtitles were found in this file");
    EXPECT_EQ(entries(w), before);
}

TEST(SubtitleRun, AStrayByteIsReplacedAndTold)
{
    QTemporaryDir dir;
    // Windows-1252 with one of its undefined bytes, and a NUL in a UTF-8 file.
    const QString cp1252 = writeFile(dir.filePath("w/Old.srt"), "1\r\n00:00:01,000 --> 00:00:02,000\r\nCaf\xe9 \x81 bar\r\n");
    const QString utf8 = writeFile(dir.filePath("w/New.srt"),
                                   QByteArray("1\n00:00:01,000 --> 00:00:02,000\nd\xc3\xa9j\xc3\xa0\0 vu\n", 43));

    DriverRun old = run({"convert.subtitle.vtt", cp1252}, dir.path());
    ASSERT_EQ(old.code, 0) << old.failure().toStdString();
    // Two messages, in order: first the guessed encoding, then the count of characters replaced.
    EXPECT_EQ(old.messages(), (QStringList{"Old.srt: read as Western (Windows-1252) text",
                                           QString::fromUtf8("Old.srt: 1 unreadable character replaced with \xef\xbf\xbd")}));
    EXPECT_TRUE(readFile(dir.filePath("w/Old.vtt")).contains("\nCaf\xc3\xa9 \xef\xbf\xbd bar\n"));

    DriverRun fresh = run({"convert.subtitle.ass", utf8}, dir.path());
    ASSERT_EQ(fresh.code, 0) << fresh.failure().toStdString();
    // UTF-8 needs no guess, so only the replacement message is expected, and the NUL turns into
    // the same replacement character in the output.
    EXPECT_EQ(fresh.messages().size(), 1);
    EXPECT_TRUE(readFile(dir.filePath("w/New.ass")).contains(",,d\xc3\xa9j\xc3\xa0\xef\xbf\xbd vu\n"));
}

// Subtitles saved in the Windows code page of their language, as old editors save them: the code
// page is found from the letters, the text converts as iconv reads it, and the guess is told.
TEST(SubtitleRun, LegacyCodePagesAreFoundFromTheLettersAndTold)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        const char* codePage;
        const char* told;
        const char* line;
    } samples[] = {
        {"Russian", "CP1251", "Cyrillic (Windows-1251)", "Привет! Как дела? Это субтитр на русском языке."},
        {"Serbian", "CP1251", "Cyrillic (Windows-1251)", "Љубав и ђаци, џеп и ћерка."},
        {"Czech", "CP1250", "Central European (Windows-1250)", "Příliš žluťoučký kůň úpěl ďábelské ódy."},
        {"Polish", "CP1250", "Central European (Windows-1250)", "Zażółć gęślą jaźń, pchnąć w tę łódź jeża."},
        {"Hungarian", "CP1250", "Central European (Windows-1250)", "Árvíztűrő tükörfúrógép."},
        {"Greek", "CP1253", "Greek (Windows-1253)", "Καλημέρα κόσμε! Ξεσκεπάζω την ψυχοφθόρα βδελυγμία."},
        {"Turkish", "CP1254", "Turkish (Windows-1254)", "Pijamalı hasta yağız şoföre çabucak güvendi."},
        {"Hebrew", "CP1255", "Hebrew (Windows-1255)", "שלום עולם! זהו טקסט בדיקה בעברית."},
        {"Arabic", "CP1256", "Arabic (Windows-1256)", "مرحبا بالعالم! هذا نص تجريبي باللغة العربية."},
        {"German", "CP1252", "Western (Windows-1252)", "Größere Übungen für Bären und Köche."},
        {"Lithuanian", "CP1257", "Baltic (Windows-1257)", "Laba diena, ačiū už viską, ąžuolai ir ėjimas."},
        {"Vietnamese", "CP1258", "Vietnamese (Windows-1258)", "Tiếng Việt có dấu: người Hà Nội đi chợ."},
        {"Thai", "CP874", "Thai (Windows-874)", "สวัสดีครับ ภาษาไทยเป็นภาษาราชการ"},
    };
    for (const auto& sample : samples) {
        // Each sample is the same one-cue SRT with its line encoded by inCodePage. An empty result
        // stops the test for that sample, naming it, before an empty file could pass.
        const QByteArray legacy
            = inCodePage(QByteArray("1\r\n00:00:01,000 --> 00:00:02,000\r\n") + sample.line + "\r\n", sample.codePage);
        ASSERT_FALSE(legacy.isEmpty()) << sample.name;
        const QString srt = writeFile(dir.filePath(QStringLiteral("w/") + sample.name + ".srt"), legacy);
        const DriverRun r = run({"convert.subtitle.vtt", srt}, dir.path());
        ASSERT_EQ(r.code, 0) << sample.name << ": " << r.failure().toStdString();
        // Exactly one message names the code page, and the VTT must hold the original UTF-8 line,
        // so a wrong guess fails even when the label matches.
        EXPECT_EQ(r.messages(), QStringList{QStringLiteral("%1.srt: read as %2 text").arg(sample.name, sample.told)})
            << sample.name;
        EXPECT_TRUE(readFile(dir.filePath(QStringLiteral("w/") + sample.name + ".vtt")).contains(QByteArray("\n") + sample.line + "\n"))
            << sample.name;
    }
}

// An old editor's ASS with a colon before the centiseconds converts whole; a line that still
// cannot be read is left out and told.
TEST(SubtitleRun, LegacyAssTimesConvertAndLostLinesAreTold)
{
    QTemporaryDir dir;
    const QString ass = writeFile(dir.filePath("w/Old.ass"),
        "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
        "Dialogue: 0,0:00:04:56,0:00:06:10,Default,,0,0,0,,First\n"
        "Dialogue: 0,0:00:07.00,0:00:0x.00,Default,,0,0,0,,Lost\n"
        "Dialogue: 0,0:00:08:00,0:00:09:50,Default,,0,0,0,,Third\n");
    // 0:00:04:56 is read as 56 centiseconds, giving 00:00:04,560, and 0:00:06:10 gives 06,100. The
    // 0x end time makes its line unreadable, so the two remaining cues are numbered 1 and 2.
    const DriverRun srt = run({"convert.subtitle.srt", ass}, dir.path());
    ASSERT_EQ(srt.code, 0) << srt.failure().toStdString();
    EXPECT_EQ(srt.messages(), QStringList{"Old.ass: 1 unreadable subtitle left out"});
    EXPECT_EQ(readFile(dir.filePath("w/Old.srt")),
              "1\n00:00:04,560 --> 00:00:06,100\nFirst\n\n2\n00:00:08,000 --> 00:00:09,500\nThird\n");
}

// A subtitle of nothing but a code page's letters, one of each, reads as well in every code page:
// it is refused with the reason, never turned into another script's letters and called finished.
TEST(SubtitleRun, ATableOfLettersInNoTellableCodePageIsRefused)
{
    QTemporaryDir dir;
    QByteArray letters;
    // Writes each byte from 0xC0 to 0xFF once: b & 7 is 7 at 0xC7, 0xCF and so on, which ends each
    // run of eight with CRLF, giving 64 bytes on 8 lines.
    for (int b = 0xC0; b <= 0xFF; ++b)
        letters += QByteArray(1, char(b)) + ((b & 7) == 7 ? "\r\n" : " ");
    const QString srt = writeFile(dir.filePath("w/letters.srt"), "1\r\n00:00:01,000 --> 00:00:04,000\r\n" + letters + "\r\n");
    // A conversion and a shift must both refuse with the same reason, so the check is not tied to
    // one operation.
    for (const char* operation : {"convert.subtitle.vtt", "tool.subtitle.shift"}) {
        const DriverRun r = run({operation, srt}, dir.path());
        EXPECT_NE(r.code, 0) << operation;
        EXPECT_EQ(r.failure(), "This text file's code page can't be told from its letters") << operation;
    }
    // Only the source remains, so neither refused job wrote a partial file.
    EXPECT_EQ(QDir(dir.filePath("w")).entryList(QDir::Files), QStringList{"letters.srt"});
}
