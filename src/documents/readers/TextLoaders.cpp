/*
 * Turns file bytes into text and measures the result. readFileBytes reads a file under a size cap.
 * decodeTextReplacing picks a decoding in a fixed order: a byte-order mark, then a hand-written
 * UTF-8 pass that counts replacements and multi-byte sequences, then DoubleByteEncoding, then
 * LegacyEncoding, and it returns none when tooManyReplaced holds. readTextWithDetectedEncoding
 * chains the two and turns none or an unsettled code page into EngineError. looksLikeText runs the
 * same decoding on a file's first 4096 bytes, and decodeText is a strict variant whose fallback is
 * decodeWindows1252. The rest split text into paragraphs and count words, graphemes and lines for
 * statisticsLine.
 */
#include "documents/readers/TextLoaders.h"

#include "documents/readers/DoubleByteEncoding.h"
#include "documents/readers/LegacyEncoding.h"
#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace qv {
namespace {

// Windows-1252 0x80...0x9F; 0 marks the five undefined bytes.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// One UTF-16 unit per byte: bytes below 0x80 and from 0xA0 up keep their value as the code point,
// and 0x80 to 0x9F go through cp1252High, so 0x80 gives U+20AC. A NUL, or one of the zero entries
// such as 0x81, gives a counted U+FFFD.
TextLoaders::DecodedText decodeWindows1252(const QByteArray& bytes)
{
    TextLoaders::DecodedText decoded;
    QString& text = decoded.text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto b = uchar(byte);
        if (b == 0 || (b >= 0x80 && b < 0xA0 && !cp1252High[b - 0x80])) {
            text += QChar::ReplacementCharacter;
            ++decoded.replaced;
        } else if (b >= 0x80 && b < 0xA0) {
            text += QChar(cp1252High[b - 0x80]);
        } else {
            text += QChar(b);
        }
    }
    return decoded;
}

// UTF-8 with every NUL and every maximal invalid sequence (as the Unicode standard counts them)
// made U+FFFD; also counts the valid sequences of more than one byte, the evidence that a text
// is UTF-8 at all.
struct Utf8Reading {
    TextLoaders::DecodedText decoded;
    qint64 multiByte = 0;
};

// The lead byte fixes the length and its payload bits; low and high bound only the second byte.
// That bound rejects overlong forms (E0 needs A0 to BF, F0 needs 90 to BF), surrogates (ED needs
// 80 to 9F) and code points above U+10FFFF (F4 needs 80 to 8F).
Utf8Reading decodeUtf8Replacing(const QByteArray& bytes)
{
    Utf8Reading reading;
    QString& text = reading.decoded.text;
    text.reserve(bytes.size());
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    const auto bad = [&] {
        text += QChar::ReplacementCharacter;
        ++reading.decoded.replaced;
    };
    qsizetype i = 0;
    while (i < size) {
        const uchar b = data[i];
        if (b == 0) {
            bad();
            ++i;
            continue;
        }
        if (b < 0x80) {
            // A run of ASCII goes in at once.
            qsizetype end = i + 1;
            // The run stops at any byte from 0x80 up, or at a NUL, so those bytes reach the
            // branches below.
            while (end < size && data[end] < 0x80 && data[end] != 0)
                ++end;
            text += QLatin1StringView(bytes.constData() + i, end - i);
            i = end;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        uchar low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            code = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            code = b & 0x0F;
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            code = b & 0x07;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        } else {
            // C0, C1, F5 to FF and a continuation byte with no lead byte each give one U+FFFD and
            // consume one byte.
            bad();
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        bool complete = true;
        // On a bad or missing continuation byte, j is left on that byte without consuming it, so
        // it can start the next sequence. E2 82 41 thus gives one U+FFFD followed by 'A'. A
        // sequence cut off by the end of the data sets j to size.
        for (int k = 1; k < length; ++k, ++j) {
            const uchar c = j < size ? data[j] : 0;
            const uchar lo = k == 1 ? low : 0x80;
            const uchar hi = k == 1 ? high : 0xBF;
            if (j >= size || c < lo || c > hi) {
                complete = false;
                break;
            }
            code = (code << 6) | (c & 0x3F);
        }
        if (!complete) {
            bad();
            i = j;
            continue;
        }
        // Only four-byte sequences exceed U+FFFF, and those go in as a surrogate pair.
        if (QChar::requiresSurrogates(code)) {
            text += QChar(QChar::highSurrogate(code));
            text += QChar(QChar::lowSurrogate(code));
        } else {
            text += QChar(char16_t(code));
        }
        ++reading.multiByte;
        i = j;
    }
    return reading;
}

// More replaced than this is not a text with a stray byte but something else.
bool tooManyReplaced(qint64 replaced, qsizetype size)
{
    // Both conditions must hold: more than 8, and more than one per hundred bytes. Ten in 2000
    // bytes passes (1000 is not above 2000); ten in 500 bytes fails.
    return replaced > 8 && replaced * 100 > size;
}

// NULs and the control characters no text holds: binary data has one in ten of its bytes.
qint64 controlBytes(const QByteArray& bytes)
{
    qint64 n = 0;
    for (const char byte : bytes) {
        const auto b = uchar(byte);
        // Tab, LF, CR, FF, VT and ESC are exempt; DEL counts.
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != '\v' && b != 0x1B) || b == 0x7F)
            ++n;
    }
    return n;
}

} // namespace

QByteArray TextLoaders::readFileBytes(const QUrl& url)
{
    return readFileBytes(url, maximumFileBytes, QStringLiteral("This document is too large"));
}

// A failed open reports EACCES when the path exists and ENOENT otherwise. The size is checked once
// before reading and again on every chunk.
QByteArray TextLoaders::readFileBytes(const QUrl& url, qint64 maximumBytes, const QString& tooLargeMessage)
{
    const QString path = url.toLocalFile();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SystemError::fromErrno(QFile::exists(path) ? EACCES : ENOENT,
                                     QStringLiteral("Cannot open ") + path);
    const auto tooLarge = [&] {
        return EngineError(tooLargeMessage, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maximumBytes));
    };
    if (file.size() > maximumBytes)
        throw tooLarge();
    // The size is only a hint: a file that grows while it is read is still cut off at the cap.
    QByteArray bytes;
    bytes.reserve(qsizetype(file.size()));
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = file.read(buffer, sizeof buffer);
        if (n < 0)
            throw SystemError::fromErrno(EIO, QStringLiteral("Cannot read ") + path);
        if (n == 0)
            return bytes;
        // Checked before appending, so bytes never exceeds maximumBytes, even for a file that
        // reports a smaller size than it delivers.
        if (bytes.size() + n > maximumBytes)
            throw tooLarge();
        bytes.append(buffer, n);
    }
}

std::optional<TextLoaders::DecodedText> TextLoaders::decodeTextReplacing(const QByteArray& bytes)
{
    // The byte-order mark alone decides the encoding here; no heuristics run on this path.
    if (const auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom, QStringDecoder::Flag::Stateless);
        DecodedText decoded{decoder.decode(bytes), 0};
        if (decoded.text.startsWith(QChar(0xFEFF)))
            decoded.text.remove(0, 1);
        // Replacement characters are counted only when the decoder reported an error. In that case
        // any U+FFFD the file itself held is counted too.
        if (decoder.hasError()) {
            for (const QChar c : decoded.text)
                decoded.replaced += c == QChar::ReplacementCharacter ? 1 : 0;
        }
        // NULs decode without error, so they are counted and replaced separately.
        decoded.replaced += decoded.text.count(QChar(0));
        decoded.text.replace(QChar(0), QChar::ReplacementCharacter);
        if (tooManyReplaced(decoded.replaced, bytes.size()))
            return std::nullopt;
        return decoded;
    }
    // UTF-8 unless its few stray bytes are outweighed: a text in a legacy code page holds no
    // valid multi-byte sequence, or only by chance.
    Utf8Reading utf8 = decodeUtf8Replacing(bytes);
    DecodedText decoded;
    // UTF-8 wins when nothing was replaced, or when valid multi-byte sequences at least match the
    // stray bytes. Three stray bytes among 40 sequences stay UTF-8; five stray bytes with none
    // fall through to the double-byte try.
    if (utf8.decoded.replaced == 0 || utf8.multiByte >= utf8.decoded.replaced) {
        decoded = std::move(utf8.decoded);
    } else if (std::optional<DoubleByteEncoding::Reading> cjk = DoubleByteEncoding::decode(bytes)) {
        decoded.text = std::move(cjk->text);
        decoded.replaced = cjk->replaced;
        decoded.assumed = QStringLiteral("%1 (%2)").arg(cjk->script, cjk->codePage);
    } else {
        // Control characters, as many as these, are no text in any code page.
        if (tooManyReplaced(controlBytes(bytes), bytes.size()))
            return std::nullopt;
        LegacyEncoding::Reading legacy = LegacyEncoding::decode(bytes);
        decoded.text = std::move(legacy.text);
        decoded.replaced = legacy.replaced;
        decoded.settled = legacy.settled;
        // ASCII with a NUL needs no code page, and is told none.
        const bool beyondAscii = std::any_of(bytes.cbegin(), bytes.cend(), [](char b) { return uchar(b) >= 0x80; });
        if (beyondAscii)
            decoded.assumed = QStringLiteral("%1 (%2)").arg(legacy.script, legacy.codePage);
    }
    // This last check covers the UTF-8 and double-byte results as well.
    if (tooManyReplaced(decoded.replaced, bytes.size()))
        return std::nullopt;
    return decoded;
}

QString TextLoaders::replacementNote(const QString& fileName, qint64 replaced)
{
    if (replaced <= 0)
        return QString();
    return QStringLiteral("%3: %1 unreadable character%2 replaced with \uFFFD")
        .arg(QLocale::system().toString(replaced), replaced == 1 ? QString() : QStringLiteral("s"), fileName);
}

QString TextLoaders::encodingNote(const QString& fileName, const QString& assumed)
{
    if (assumed.isEmpty())
        return QString();
    return QStringLiteral("%1: read as %2 text").arg(fileName, assumed);
}

bool TextLoaders::looksLikeText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray head = file.read(4096);
    // An empty file counts as text unless reading it failed.
    if (head.isEmpty())
        return file.error() == QFileDevice::NoError;
    // A sequence cut by the end of the sample is not damage.
    if (!file.atEnd()) {
        // Walks back at most three bytes, stopping at ASCII. If a lead byte is found, it is
        // dropped with everything after it. A head ending E2 82 loses both bytes; a head ending in
        // a complete sequence is trimmed too, but that only loses a character.
        qsizetype cut = head.size();
        for (int back = 1; back <= 3 && cut - back >= 0; ++back) {
            const auto b = uchar(head[cut - back]);
            if (b >= 0xC0) {
                head.truncate(cut - back);
                break;
            }
            if (b < 0x80)
                break;
        }
    }
    // UTF-16 and UTF-32 text is full of NUL bytes, so a NUL rejects the sample only without a
    // mark.
    const bool marked = QStringConverter::encodingForData(head).has_value();
    if (!marked && head.contains('\0'))
        return false;
    const std::optional<DecodedText> decoded = decodeTextReplacing(head);
    if (!decoded)
        return false;
    // Control characters other than the layout ones are as rare in text as stray bytes.
    qint64 odd = decoded->replaced;
    for (const QChar c : decoded->text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f' && u != '\v' && u != 0x1B) || u == 0x7F)
            ++odd;
    }
    // The allowance is one odd character per hundred, with a floor of one: a 4096-character sample
    // may hold 40, a 50-character sample only 1.
    return odd <= std::max<qint64>(1, decoded->text.size() / 100);
}

std::optional<QString> TextLoaders::decodeText(const QByteArray& bytes)
{
    // A mark whose decoding fails is not final; the bytes go on to the UTF-8 and Windows-1252
    // tries.
    if (const auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes);
        if (!decoder.hasError()) {
            if (text.startsWith(QChar(0xFEFF)))
                text.remove(0, 1);
            return text;
        }
    }
    // A NUL skips UTF-8, and decodeWindows1252 counts it as replaced, so without a mark any NUL
    // yields none.
    if (!bytes.contains('\0')) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
    }
    DecodedText decoded = decodeWindows1252(bytes);
    if (decoded.replaced > 0)
        return std::nullopt;
    return decoded.text;
}

TextLoaders::DecodedText TextLoaders::readTextWithDetectedEncoding(const QUrl& file)
{
    return readTextWithDetectedEncoding(file, maximumFileBytes, QStringLiteral("This document is too large"));
}

TextLoaders::DecodedText TextLoaders::readTextWithDetectedEncoding(const QUrl& file, qint64 maximumBytes,
                                                                  const QString& tooLargeMessage)
{
    // Size and read failures throw from readFileBytes before any decoding. Only the legacy path
    // can leave settled false.
    std::optional<DecodedText> text = decodeTextReplacing(readFileBytes(file, maximumBytes, tooLargeMessage));
    if (!text)
        throw EngineError(QStringLiteral("This text file uses an unknown encoding"));
    if (!text->settled)
        throw EngineError(QStringLiteral("This text file's code page can't be told from its letters"));
    return std::move(*text);
}

QList<DocBlock> TextLoaders::plainTextBlocks(const QString& source)
{
    QString text = source;
    // CRLF must go first; replacing the lone CR first would turn each CRLF into two newlines,
    // which would read as a blank line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Matches a newline, a line of only spaces or tabs, and any whitespace after it. "a\n  \n\n b"
    // therefore splits into "a" and "b", and the whitespace before "b" is consumed.
    static const QRegularExpression blankLines(QStringLiteral("\\n[ \\t]*\\n\\s*"));
    QList<DocBlock> blocks;
    for (const QString& piece : text.split(blankLines)) {
        QString paragraph = piece;
        while (paragraph.endsWith(QLatin1Char('\n')))
            paragraph.chop(1);
        while (paragraph.startsWith(QLatin1Char('\n')))
            paragraph.remove(0, 1);
        // Pieces of only whitespace, such as those left at the start or end of the text, make no
        // block.
        if (!paragraph.trimmed().isEmpty())
            blocks.append(DocBlock::paragraph({DocRun{paragraph}}));
    }
    return blocks;
}

TextLoaders::Statistics TextLoaders::textStatistics(const QString& text)
{
    Statistics stats;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    // A word is counted at each boundary that ends an item, so runs of spaces and punctuation
    // between words add nothing.
    for (qsizetype at = words.toNextBoundary(); at >= 0; at = words.toNextBoundary()) {
        if (words.boundaryReasons() & QTextBoundaryFinder::EndOfItem)
            ++stats.words;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    // Each boundary after position 0 closes one grapheme cluster, so "e" with a combining accent
    // counts as one character.
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary())
        ++stats.characters;
    // Lines split at '\n' only; a '\r' left at a line's end is removed by trimmed.
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            ++stats.nonBlankLines;
    }
    return stats;
}

QString TextLoaders::statisticsLine(qint64 words, qint64 characters)
{
    const QLocale locale = QLocale::system();
    // Assumes 230 words a minute, rounded, with a minimum of 1: 1000 words gives 4.35, so 4; 100
    // words rounds to 0 and becomes 1.
    const qint64 minutes = std::max<qint64>(1, std::llround(double(words) / 230.0));
    return locale.toString(words) + QStringLiteral(" words \u00B7 ") + locale.toString(characters)
        + QStringLiteral(" characters \u00B7 ") + QString::number(minutes) + QStringLiteral(" min read");
}

} // namespace qv
