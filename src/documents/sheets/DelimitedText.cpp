/*
 * Reads CSV or TSV text into rows of fields and writes rows back out as delimited text. On the way
 * in, readDelimitedText decodes the file with its detected encoding and drops a leading byte order
 * mark. It then picks the delimiter with delimiterFor and splits the text with splitDelimited
 * under the cell limit. On the way out, appendRow quotes and escapes one row; delimitedText builds
 * the whole text in memory with it, while writeDelimitedFile writes it as UTF-8 in chunks of about
 * a million characters to a new file, which it removes on any failure. Every row ends in "\r\n",
 * and an empty list of rows gives a single "\r\n".
 */
#include "documents/sheets/DelimitedText.h"

#include "documents/model/TextInterner.h"
#include "documents/readers/TextLoaders.h"
#include "documents/sheets/Sheet.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"

#include <QFile>

#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace qv {

// Thrown both for the byte limit of the text reader and for the cell limit of splitDelimited.
const QString SheetLimits::tooLargeMessage = QStringLiteral("This spreadsheet is too large");

namespace {

// A character followed by a combining mark is another character: it neither quotes nor
// separates.
bool standsAlone(const QString& text, qsizetype i)
{
    // True at the end of the text too, so a quote or delimiter as the last character still counts.
    return i + 1 >= text.size() || !text[i + 1].isMark();
}

} // namespace

QChar delimiterFor(const QString& text, const QString& fileName)
{
    // The suffix is the text after the last dot, lower-cased, so "data.TSV" gives "tsv".
    const QString extension = QFileInfo(fileName).suffix().toLower();
    if (extension == QLatin1String("tsv") || extension == QLatin1String("tab"))
        return QLatin1Char('\t');
    // Scans line by line and skips empty lines, so leading blank lines or the empty step between
    // "\r" and "\n" never decide.
    qsizetype begin = 0;
    while (begin < text.size()) {
        qsizetype end = begin;
        while (end < text.size() && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r'))
            ++end;
        if (end > begin) {
            const QStringView line = QStringView(text).mid(begin, end - begin);
            // Quoting is ignored here, so commas inside quoted fields count too; for "a;b,c;d"
            // three semicolons beat one comma and give ';', while a tie gives ','.
            return line.count(QLatin1Char(';')) > line.count(QLatin1Char(','))
                ? QLatin1Char(';') : QLatin1Char(',');
        }
        begin = end + 1;
    }
    // Reached for empty text or text made only of line breaks.
    return QLatin1Char(',');
}

QList<QStringList> readDelimitedText(const QString& path, qint64* replaced, QString* assumed)
{
    TextLoaders::DecodedText decoded = TextLoaders::readTextWithDetectedEncoding(
        QUrl::fromLocalFile(path), SheetLimits::maximumTextBytes, SheetLimits::tooLargeMessage);
    // Both out-parameters are optional; a null pointer skips that report.
    if (replaced)
        *replaced = decoded.replaced;
    if (assumed)
        *assumed = decoded.assumed;
    QString text = std::move(decoded.text);
    // Left in place, the mark would start the first field, and a quote right after it would no
    // longer open a quoted field because the field is not empty.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return splitDelimited(text, delimiterFor(text, QFileInfo(path).fileName()),
                          SheetLimits::maximumCells);
}

QList<QStringList> splitDelimited(const QString& text, QChar delimiter, qint64 maximumCells)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool inQuotes = false;
    qint64 cells = 0;
    const QChar quote = QLatin1Char('"');
    TextInterner interner;
    // The cell count runs over all rows and is checked after the field is stored: with
    // maximumCells 2 the third field throws, and a negative limit never throws.
    auto endField = [&] {
        interner.intern(field);
        row.append(field);
        field.clear();
        if (maximumCells >= 0 && ++cells > maximumCells)
            throw EngineError(SheetLimits::tooLargeMessage);
    };
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c != quote || !standsAlone(text, i)) {
                field.append(c);
                continue;
            }
            // A doubled quote inside quotes gives one literal quote, and only when the second
            // quote stands alone as well.
            if (i + 1 < size && text[i + 1] == quote && standsAlone(text, i + 1)) {
                field.append(quote);
                ++i;
                continue;
            }
            inQuotes = false; // what follows the closing quote is read unquoted
            continue;
        }
        // A quote opens a quoted field only at the start of the field, so in a"b the quote is
        // plain text.
        if (c == quote && field.isEmpty() && standsAlone(text, i)) {
            inQuotes = true;
        } else if (c == delimiter && standsAlone(text, i)) {
            endField();
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (c == QLatin1Char('\r') && i + 1 < size && text[i + 1] == QLatin1Char('\n'))
                ++i;
            endField();
            rows.append(row);
            row.clear();
        } else {
            field.append(c);
        }
    }
    // Handles a last line with no break after it; text ending in a break leaves both empty here,
    // so no extra row is added.
    if (!field.isEmpty() || !row.isEmpty()) {
        endField();
        rows.append(row);
    }
    return rows;
}

namespace {

void appendRow(QString& text, const QStringList& row, QChar delimiter)
{
    const QChar quote = QLatin1Char('"');
    for (qsizetype c = 0; c < row.size(); ++c) {
        if (c > 0)
            text.append(delimiter);
        const QString& field = row[c];
        // A field is quoted when it starts or ends with a space or holds the delimiter, a quote,
        // "\r" or "\n"; an empty field is written bare.
        bool quoted = field.startsWith(QLatin1Char(' ')) || field.endsWith(QLatin1Char(' '));
        for (qsizetype i = 0; !quoted && i < field.size(); ++i) {
            const QChar f = field[i];
            quoted = f == delimiter || f == quote || f == QLatin1Char('\n') || f == QLatin1Char('\r');
        }
        if (!quoted) {
            text.append(field);
            continue;
        }
        QString escaped = field;
        // Quotes inside are doubled, so say "hi" is written as "say ""hi""".
        escaped.replace(quote, QLatin1String("\"\""));
        text.append(quote).append(escaped).append(quote);
    }
    text.append(QLatin1String("\r\n"));
}

SystemError writeError(const QFile& file, const QString& path)
{
    // A failed write can leave QFile without an error of its own, so EIO stands in for it there.
    if (file.error() == QFileDevice::NoError)
        return SystemError::fromErrno(EIO, QStringLiteral("Cannot write %1").arg(path));
    return SystemError(QStringLiteral("QFileDevice"), static_cast<int>(file.error()),
                       QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace

QString delimitedText(const QList<QStringList>& rows, QChar delimiter)
{
    QString text;
    for (const QStringList& row : rows)
        appendRow(text, row, delimiter);
    // Reading this "\r\n" back with splitDelimited gives one row holding one empty field.
    if (rows.isEmpty())
        text = QStringLiteral("\r\n");
    return text;
}

void writeDelimitedFile(const QList<QStringList>& rows, QChar delimiter, const QString& path,
                        std::stop_token stop)
{
    QFile file(path);
    // Unbuffered, so that a full disk shows at the write that meets it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        throw writeError(file, path);
    try {
        QString pending;
        auto flushPending = [&] {
            const QByteArray bytes = pending.toUtf8();
            pending.clear();
            qint64 done = 0;
            // A write may take only part of the bytes, so the loop resumes from done; a write of
            // zero or fewer bytes throws.
            while (done < bytes.size()) {
                const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
                if (written <= 0)
                    throw writeError(file, path);
                done += written;
            }
        };
        // 2^20, that is 1,048,576 UTF-16 units; cancellation is checked only before each such
        // flush.
        constexpr qsizetype chunk = qsizetype(1) << 20;
        for (const QStringList& row : rows) {
            appendRow(pending, row, delimiter);
            if (pending.size() >= chunk) {
                throwIfCancelled(stop);
                flushPending();
            }
        }
        if (rows.isEmpty())
            pending = QStringLiteral("\r\n");
        flushPending();
        // An fsync failure with EINVAL or ENOTSUP is let pass, since those mean the file cannot be
        // synced there; any other errno throws.
        if (!file.flush() || (::fsync(file.handle()) != 0 && errno != EINVAL && errno != ENOTSUP))
            throw writeError(file, path);
        file.close();
        // Closing can still report an error that the writes did not show.
        if (file.error() != QFileDevice::NoError)
            throw writeError(file, path);
    } catch (...) {
        // Any exception, cancellation included, closes and deletes the partly written file before
        // it is rethrown.
        file.close();
        QFile::remove(path);
        throw;
    }
}

} // namespace qv
