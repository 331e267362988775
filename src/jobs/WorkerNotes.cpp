/*
 * Decides what a possibly compromised worker's words may reach the user. A message is shown only
 * if, once each input's name is replaced by the placeholder U+0001, the whole text matches one of
 * a fixed set of tool phrasings. Clipboard text comes from a placed .txt result or else from the
 * worker's string, with controls removed and the length cut. A failure message that is long, holds
 * controls or looks like an address is replaced by a generic one, and details are stripped and cut
 * to 4000 characters.
 */
#include "jobs/WorkerNotes.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace qv {

namespace {

// A number as the tools write it, grouped by the locale or not.
const QString number = QStringLiteral("\\d+(?:[.,\\x{00A0}\\x{202F}' ]\\d+)*");
// A sample rate such as "48 kHz" or "44.1 kHz".
const QString rate = QStringLiteral("\\d+(?:[.,]\\d+)? kHz");
// A format label of 2 to 5 upper-case letters or digits, such as "AAC".
const QString format = QStringLiteral("[A-Z0-9]{2,5}");
// A name from the user's file, quoted, as the archive notes give it.
const QString quoted = QStringLiteral("\\x{201C}[^\\x{201C}\\x{201D}\\n]{1,64}\\x{201D}");
// An optional tail such as " and 3 more".
const QString more = QStringLiteral("(?: and \\d+ more)?");

// The list is built once. Function-local static initialization runs a single time, even when
// threads race to it.
const QList<QRegularExpression>& toolForms()
{
    // Each pattern is anchored with \A and \z, so the whole message must match, not just part of
    // it. With Unicode properties on, \d also matches non-ASCII decimal digits.
    static const QList<QRegularExpression> forms = [] {
        const QStringList patterns{
            number + QStringLiteral(" % smaller"),
            QStringLiteral("Ringtones are limited to 40 s: used the first 40 s"),
            QStringLiteral("The cover picture of \\x{201C}\\x{0001}\\x{201D} is damaged and was left out"),
            QStringLiteral("MP4 can't hold this video's captions: they were left out"),
            format + QStringLiteral(" can't hold ") + rate + QStringLiteral(": saved as ") + format,
            format + QStringLiteral(" can't use ") + rate + QStringLiteral(": used ") + rate,
            QStringLiteral("Some fonts or pictures of this PDF couldn't be drawn as they are: stand-ins were drawn in their place"),
            QStringLiteral("Text added to ") + number + QStringLiteral(" pages?"),
            QStringLiteral("\\x{0001}: ") + number + QStringLiteral(" unreadable characters? replaced with \\x{FFFD}"),
            QStringLiteral("\\x{0001}: ") + number + QStringLiteral(" unreadable subtitles? left out"),
            QStringLiteral("\\x{0001}: read as (?:Western|Central European|Cyrillic|Greek|Turkish|Hebrew|Arabic|Baltic) "
                           "\\(Windows-125[0-7]\\) text"),
            QStringLiteral("\\x{0001}: read as (?:Vietnamese \\(Windows-1258\\)|Thai \\(Windows-874\\)) text"),
            QStringLiteral("\\x{0001}: read as (?:Simplified Chinese \\(GB18030\\)|Traditional Chinese \\(Big5\\)"
                           "|Japanese \\((?:Shift_JIS|EUC-JP)\\)|Korean \\(EUC-KR\\)) text"),
            QStringLiteral("\\x{0001} is intact(?: \\x{00B7} ") + number + QStringLiteral(" items?)?"),
            QStringLiteral("Only the first of ") + number
                + QStringLiteral(" sheets was converted: \\x{201C}[^\\x{201D}]{0,120}\\x{201D} of \\x{0001}\\.")
                + QStringLiteral("(?: Choose \\x{201C}One file per sheet\\x{201D} in the options for all of them\\.)?"),
            number + QStringLiteral(" links? pointing outside the archive (?:was|were) left out"),
            number + QStringLiteral(" items? without (?:a name|names) (?:was|were) saved under the archive's name"),
            quoted + QStringLiteral("(?:, ") + quoted + QStringLiteral("){0,2}") + more
                + QStringLiteral(" (?:was|were) left out: devices, pipes and sockets are not extracted"),
            quoted + QStringLiteral(" was saved as ") + quoted + QStringLiteral(": this disk can't hold its name"),
            number + QStringLiteral(" items were saved under other names, as this disk can't hold theirs: ") + quoted
                + QStringLiteral(" as ") + quoted + QStringLiteral("(?:, ") + quoted + QStringLiteral(" as ") + quoted
                + QStringLiteral("){0,2}") + more,
            quoted + QStringLiteral("(?:, ") + quoted + QStringLiteral("){0,2}") + more
                + QStringLiteral(" (?:was saved as a copy|were saved as copies) of what (?:it links|they link) to: this disk has no links"),
            number + QStringLiteral(" pictures? outside the document's folder (?:was|were) left out"),
            number + QStringLiteral(" cells? holds? (?:a formula|formulas) saved without (?:its|their) results?: (?:it was|they were) left empty"),
            number + QStringLiteral(" cells? holds? (?:an error instead of a value|errors instead of values)")
                + QStringLiteral("(?: \\((?:#[A-Z][A-Z0-9/_]{0,13}[!?]?|Err:\\d{3})(?:, (?:#[A-Z][A-Z0-9/_]{0,13}[!?]?|Err:\\d{3})){0,3}(?:, \\x{2026})?\\))?")
                + QStringLiteral(": (?:its formula|their formulas) could not be computed"),
            number + QStringLiteral(" files?"),
            number + QStringLiteral(" codes"),
            QStringLiteral("Text copied to the clipboard"),
            number + QStringLiteral(" words \\x{00B7} ") + number + QStringLiteral(" characters \\x{00B7} ") + number
                + QStringLiteral(" min read"),
        };
        QList<QRegularExpression> made;
        for (const QString& pattern : patterns)
            made.append(QRegularExpression(QStringLiteral("\\A") + pattern + QStringLiteral("\\z"),
                                           QRegularExpression::UseUnicodePropertiesOption));
        return made;
    }();
    return forms;
}

// When newlinesToo is true, line feed and tab are allowed. Every call shown passes false, so they
// count as controls there.
bool hasControl(const QString& text, bool newlinesToo)
{
    for (const QChar c : text) {
        if (newlinesToo && (c == QLatin1Char('\n') || c == QLatin1Char('\t')))
            continue;
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

// Keeps line feed and tab so multi-line text keeps its layout. Carriage returns and other controls
// go.
QString withoutControls(QString text)
{
    text.removeIf([](QChar c) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            return false;
        const QChar::Category category = c.category();
        return category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
    });
    return text;
}

} // namespace

// Rejects empty text, text over 600 characters and any control character before anything is
// matched.
bool WorkerNotes::isToolMessage(const QString& message, const WorkerProtocol::RunRequest& request)
{
    if (message.isEmpty() || message.size() > 600 || hasControl(message, false))
        return false;
    // What a code holds is the user's own file speaking, and only read-code tools say it.
    if (request.copiesText && message.startsWith(QLatin1String("Copied: ")) && message.size() <= 8 + 61)
        return true;
    // Works on a copy, so the message the caller shows keeps the real names.
    QString shape = message;
    for (const FileInfo& file : request.files) {
        // A file without a given name is known by the last segment of its URL.
        const QString name = file.name.isEmpty() ? file.url.fileName() : file.name;
        // Each file tries these forms in order and applies only the first that fits. For a file
        // "a.txt", "a.txt: read as …" becomes "\x01: read as …".
        if (!name.isEmpty() && shape.startsWith(name + QLatin1Char(':')))
            shape = QChar(1) + shape.mid(name.size());
        else if (!name.isEmpty() && (shape.startsWith(name + QStringLiteral(" is intact"))))
            shape = QChar(1) + shape.mid(name.size());
        else if (const QString cover = QStringLiteral("The cover picture of \u201C") + name + QChar(0x201D);
                 !name.isEmpty() && shape.startsWith(cover))
            shape = cover.left(cover.size() - name.size() - 1) + QChar(1) + shape.mid(cover.size() - 1);
        else if (const QString named = QStringLiteral("\u201D of ") + name + QLatin1Char('.');
                 !name.isEmpty() && shape.contains(named))
            shape.replace(shape.indexOf(named) + 5, name.size(), QChar(1));
    }
    // The first form that matches the whole shaped text is enough.
    for (const QRegularExpression& form : toolForms()) {
        if (form.match(shape).hasMatch())
            return true;
    }
    return false;
}

// Keeps the worker's order and stops adding once messageLimit messages have passed.
QStringList WorkerNotes::messages(const QStringList& said, const WorkerProtocol::RunRequest& request)
{
    QStringList shown;
    for (const QString& message : said) {
        if (shown.size() < messageLimit && isToolMessage(message, request))
            shown.append(message);
    }
    return shown;
}

// Returns nothing unless the operation copies text and the worker offered some.
std::optional<QString> WorkerNotes::clipboard(const std::optional<QString>& said, const WorkerProtocol::RunRequest& request,
                                              const QList<QUrl>& placed)
{
    if (!request.copiesText || !said)
        return std::nullopt;
    // Only the first placed result with a .txt suffix is read. If it cannot be opened the result
    // is nothing, and the worker's string is not used instead.
    for (const QUrl& result : placed) {
        if (!result.isLocalFile() || QFileInfo(result.toLocalFile()).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) != 0)
            continue;
        // The application placed this file itself and nothing else writes it.
        QFile text(result.toLocalFile());
        if (!text.open(QIODevice::ReadOnly))
            return std::nullopt;
        // clipboardLimit * 4 bytes is enough for clipboardLimit characters, since a UTF-8
        // character takes at most 4 bytes. The text is then cut to that many characters.
        return withoutControls(QString::fromUtf8(text.read(clipboardLimit * 4))).left(clipboardLimit);
    }
    return withoutControls(*said).left(clipboardLimit);
}

// A message that is empty or all whitespace, longer than 160 characters, holding a control
// character, or looking like a link, mail address or domain is replaced by the generic message.
QString WorkerNotes::failure(const QString& said)
{
    static const QRegularExpression address(QStringLiteral("://|www\\.|@|\\b[a-z0-9-]+\\.(?:com|net|org|io|ru|cn|xyz|top|info|biz|me|ly|to|sh)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (said.trimmed().isEmpty() || said.size() > 160 || hasControl(said, false) || address.match(said).hasMatch())
        return QStringLiteral("This file couldn't be read");
    return said;
}

// Unlike failure, details are never refused, only stripped of controls other than line feed and
// tab, and cut to 4000 characters.
QString WorkerNotes::details(const QString& said)
{
    return withoutControls(said).left(4000);
}

} // namespace qv
