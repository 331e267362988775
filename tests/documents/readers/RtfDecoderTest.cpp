#include "documents/readers/RtfDecoder.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

QString decoded(const QByteArray& rtf)
{
    return QString::fromUtf8(RtfDecoder::toUtf8(rtf));
}

} // namespace

// Text in the code page the file declares, in a font's character set or as \u, comes out as
// the characters it means; what is RTF stays RTF.
TEST(RtfDecoder, CodePagesCharacterSetsAndUnicodeEscapes)
{
    EXPECT_EQ(decoded("{\\rtf1\\ansi\\ansicpg1250 Prosz\\'ea}"), "{\\rtf1\\ansi\\ansicpg1250 Prosz\u0119}");
    EXPECT_EQ(decoded("{\\rtf1\\ansi\\ansicpg1251 \\'d2\\'e0\\'e1\\'eb\\'e8\\'f6\\'ff}"),
              "{\\rtf1\\ansi\\ansicpg1251 \u0422\u0430\u0431\u043b\u0438\u0446\u044f}");
    // The font's character set wins over the document's code page; raw bytes count too.
    EXPECT_EQ(decoded("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f1\\fcharset204 Arial;}}\\f1 \xc4\xe0}"),
              "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f1\\fcharset204 Arial;}}\\f1 \u0414\u0430}");
    // Shift-JIS, its second bytes escaped or not.
    EXPECT_EQ(decoded("{\\rtf1\\ansi\\ansicpg932 \\'93\\'fa\\'96\\'7b \\'83e\\'83X\\'83g}"),
              "{\\rtf1\\ansi\\ansicpg932 \u65e5\u672c \u30c6\u30b9\u30c8}");
    // A character outside the basic plane as a surrogate pair, its stand-ins skipped.
    EXPECT_EQ(decoded("{\\rtf1\\uc1 a\\u-10179?\\u-8704?b}"), QString::fromUtf8("{\\rtf1\\uc1 a\xf0\x9f\x98\x80" "b}"));
    EXPECT_EQ(decoded("{\\rtf1\\uc2 \\u1046\\'3f\\'3fz}"), "{\\rtf1\\uc2 \u0416z}");
    // A decoded brace or backslash stays text; a letter after a bare control word stays apart.
    EXPECT_EQ(decoded("{\\rtf1\\ansicpg1252\\b\\u65?}"), "{\\rtf1\\ansicpg1252\\b A}");
    EXPECT_EQ(decoded("{\\rtf1 \\u123?}"), "{\\rtf1 \\{}");
    // ASCII escapes are left as they are (list levels keep numbers in them).
    EXPECT_EQ(decoded("{\\leveltext\\'02\\'00.;}"), "{\\leveltext\\'02\\'00.;}");
}

// A file of a DOS or Macintosh program names its character set instead of a code page.
TEST(RtfDecoder, CharacterSetsOfDosAndMacintoshFiles)
{
    EXPECT_EQ(decoded("{\\rtf1\\pc \\'f1\\'f2\\'f3\\par}"), "{\\rtf1\\pc \u00b1\u2265\u2264\\par}");
    EXPECT_EQ(decoded("{\\rtf1\\pca \\'9b\\'d5}"), "{\\rtf1\\pca \u00f8\u0131}");
    EXPECT_EQ(decoded("{\\rtf1\\mac \\'8e\\'a5}"), "{\\rtf1\\mac \u00e9\u2022}");
    // A code page named as well is the one that counts.
    EXPECT_EQ(decoded("{\\rtf1\\mac\\ansicpg1252 \\'e9}"), "{\\rtf1\\mac\\ansicpg1252 \u00e9}");
}

TEST(RtfDecoder, BinaryDataBecomesHexAndPageBreaksAMark)
{
    const QByteArray rtf = QByteArray("{\\rtf1{\\pict\\pngblip\\bin4 ") + QByteArray("\x00\x7b\x7d\xff", 4) + "}\\page x}";
    const QString text = decoded(rtf);
    EXPECT_TRUE(text.contains("007b7dff")) << text.toStdString();
    EXPECT_FALSE(text.contains("\\bin"));
    EXPECT_TRUE(text.contains(QChar(RtfDecoder::pageMark)));
    EXPECT_FALSE(text.contains("\\page"));
}

// A line end right after a control word ends the word and is no space of the text, as
// LibreOffice writes "H{\loch\sub\loch\n2}{\loch\nO}".
TEST(RtfDecoder, LineEndAfterAControlWordIsNoSpace)
{
    EXPECT_EQ(decoded("{\\rtf1 H{\\sub\n2}O}"), "{\\rtf1 H{\\sub 2}O}");
    EXPECT_EQ(decoded("{\\rtf1 H{\\loch\\sub\\loch\r\n2}{\\loch\nO}}"), "{\\rtf1 H{\\loch\\sub\\loch \n2}{\\loch O}}");
    // After a delimited word the line end stays a line end.
    EXPECT_EQ(decoded("{\\rtf1 \\b \nx}"), "{\\rtf1 \\b \nx}");
}

// A paragraph that begins a page starts with the page mark; a style that would begin one marks
// nothing.
TEST(RtfDecoder, ParagraphsThatBeginAPageAreMarked)
{
    const QString mark(QChar(RtfDecoder::pageMark));
    EXPECT_EQ(decoded("{\\rtf1\\pard\\pagebb Next\\par}"), "{\\rtf1\\pard\\pagebb " + mark + "Next\\par}");
    EXPECT_FALSE(decoded("{\\rtf1{\\stylesheet{\\s1\\pagebb Chapter;}}x}").contains(mark));
    EXPECT_FALSE(decoded("{\\rtf1\\pard\\pagebb0 x}").contains(mark));
}

// pandoc drops a link whose instruction is no group of its own, as LibreOffice writes it, and
// every other field, with the words they show.
TEST(RtfDecoder, FieldsKeepTheWordsTheyShow)
{
    EXPECT_EQ(decoded("{\\rtf1 a {\\field{\\*\\fldinst HYPERLINK \"http://e.org/\" }{\\fldrslt {\\ul linked}}} b}"),
              "{\\rtf1 a {\\field{\\*\\fldinst {HYPERLINK \"http://e.org/\" }}{\\fldrslt {\\ul linked}}} b}");
    const QByteArray braced = "{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK \"http://e.org/\"}}{\\fldrslt x}}}";
    EXPECT_EQ(decoded(braced), QString::fromUtf8(braced));
    EXPECT_EQ(decoded("{\\rtf1 a {\\field\\flddirty{\\*\\fldinst DATE}{\\fldrslt 7}} b}"), "{\\rtf1 a {7} b}");
    // Page numbers stay fields, for the running heads.
    const QByteArray page = "{\\rtf1 {\\footer {\\field{\\*\\fldinst PAGE}{\\fldrslt 9}}}}";
    EXPECT_EQ(decoded(page), QString::fromUtf8(page));
    EXPECT_EQ(decoded("{\\rtf1 {\\field{\\*\\fldinst TOC \\\\o}{\\fldrslt Intro\\tab "
                      "{\\field{\\*\\fldinst PAGEREF _Toc1 \\\\h}{\\fldrslt 3}}\\par}}}"),
              "{\\rtf1 {Intro\\tab {3}\\par}}");
    // A link inside a result stays a link.
    EXPECT_EQ(decoded("{\\rtf1 {\\field{\\*\\fldinst DATE}{\\fldrslt {\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt d}}}}}"),
              "{\\rtf1 {{\\field{\\*\\fldinst {HYPERLINK \"u\"}}{\\fldrslt d}}}}");
    EXPECT_EQ(decoded("{\\rtf1 a{\\field{\\*\\fldinst DATE}}b}"), "{\\rtf1 ab}");
    // A field the file does not close stays as it is.
    EXPECT_EQ(decoded("{\\rtf1 {\\field{\\*\\fldinst DATE}{\\fldrslt 7}"), "{\\rtf1 {\\field{\\*\\fldinst DATE}{\\fldrslt 7}");
}
