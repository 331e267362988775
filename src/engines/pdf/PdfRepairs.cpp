#include "engines/pdf/PdfRepairs.h"

#include "engines/pdf/PdfDrawingCheck.h"
#include "engines/pdf/PdfFileSource.h"
#include "engines/pdf/PdfPassword.h"

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QRegularExpression>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace qv {

namespace {

enum class Kind { exact, rebuilt, damage };

Kind kindOf(const std::string& message)
{
    static const QRegularExpression exact(QStringLiteral(
        "dictionary has duplicated key|reported number of objects \\(\\d+\\) is not one plus|"
        "expected endstream|attempting to recover stream length|recovered stream length|"
        // A SubFilter beside the Standard handler names nothing qpdf needs: the key is made as
        // the Standard handler says, and a wrong one fails the password.
        "file uses encryption SubFilters|"
        // A page listed twice in the tree: qpdf gives the second place a copy of it, as the
        // other readers show the page twice.
        "appears more than once in the pages tree; creating a new page object as a copy|"
        // An encrypted file without one: the key is made with an empty identifier, as every
        // reader does; a wrong key shows when the pages' contents are decoded.
        "invalid /ID in trailer dictionary|"
        // An object read whole and followed by something else: the object is what every reader
        // reads.
        "^expected endobj$|"
        // "N 0 obj endobj": a null written as nothing, which every reader reads as null.
        "^empty object treated as null$"));
    static const QRegularExpression rebuilt(QStringLiteral(
        "^file is damaged$|xref not found|can't find startxref|Attempting to reconstruct cross-reference table|"
        "invalid xref|xref syntax invalid|xref stream"));
    const QString text = QString::fromStdString(message);
    if (exact.match(text).hasMatch())
        return Kind::exact;
    // Entries beyond the table's /Size are left unread, as every reader does; fewer than it
    // names is a table cut short.
    static const QRegularExpression sized(
        QStringLiteral("^Cross-reference stream data has the wrong size; expected = (\\d+); actual = (\\d+)$"));
    if (const QRegularExpressionMatch match = sized.match(text); match.hasMatch())
        return match.captured(2).toLongLong() > match.captured(1).toLongLong() ? Kind::exact : Kind::damage;
    if (rebuilt.match(text).hasMatch())
        return Kind::rebuilt;
    return Kind::damage;
}

// Visits every object the trailer leads to, once each, until visit says stop.
bool walkObjects(QPDF& qpdf, const std::function<bool(QPDFObjectHandle&)>& visit)
{
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> pending{qpdf.getTrailer()};
    while (!pending.empty()) {
        QPDFObjectHandle object = pending.back();
        pending.pop_back();
        if (object.isIndirect() && !seen.insert(object.getObjGen()).second)
            continue;
        if (!visit(object))
            return false;
        if (object.isStream())
            object = object.getDict();
        if (object.isArray()) {
            for (int i = 0, n = object.getArrayNItems(); i < n; ++i)
                pending.push_back(object.getArrayItem(i));
        } else if (object.isDictionary()) {
            // The map, not the keys: qpdf leaves out keys whose value reads as null.
            for (const auto& [key, value] : object.getDictAsMap()) {
                // A page's parent leads back up the tree; it is found from above.
                if (key != "/Parent" && key != "/P")
                    pending.push_back(value);
            }
        }
    }
    return true;
}

// Every object the trailer leads to is there: a table rebuilt from a file cut short or with a
// span lost finds the objects that survive, and references to the others read as null.
bool everyReferenceFound(QPDF& qpdf)
{
    return walkObjects(qpdf, [](QPDFObjectHandle& object) { return !(object.isIndirect() && object.isNull()); });
}

// Reads every object the file leads to, and decodes its embedded fonts: what MuPDF repaired, or a
// font it could not load, may lie where no page's drawing reaches. qpdf warns of what it finds.
bool embeddedFontsDecode(QPDF& qpdf)
{
    Pl_Discard discard;
    return walkObjects(qpdf, [&](QPDFObjectHandle& object) {
        if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/FontDescriptor"))
            return true;
        for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
            QPDFObjectHandle font = object.getKey(key);
            if (font.isNull())
                continue;
            if (!font.isStream() || !font.pipeStreamData(&discard, nullptr, 0, qpdf_dl_generalized))
                return false;
        }
        return true;
    });
}

} // namespace

bool PdfRepairs::qpdfRepairedExactly(QPDF& qpdf)
{
    if (!qpdf.anyWarnings())
        return true;
    bool rebuilt = false;
    for (const QPDFExc& warning : qpdf.getWarnings()) {
        switch (kindOf(warning.getMessageDetail())) {
        case Kind::exact: break;
        case Kind::rebuilt: rebuilt = true; break;
        case Kind::damage: return false;
        }
    }
    if (rebuilt) {
        const bool found = everyReferenceFound(qpdf);
        // Resolving the objects may itself have found damage.
        if (!found || qpdf.anyWarnings())
            return false;
    }
    return true;
}

void PdfRepairs::parsePageContents(QPDF& qpdf)
{
    PdfDrawingCheck(qpdf).finish();
}

bool PdfRepairs::isMuPdfRepair(const QString& warning)
{
    // A drawing that does not parse is what MuPDF makes of a stream whose length it guessed
    // again: qpdf, reading it by its stated length, says whether the drawing itself parses.
    static const QRegularExpression repair(QStringLiteral(
        "^(trying to repair broken xref|repairing PDF document|PDF stream Length incorrect|"
        "syntax error in content stream|"
        "missing file identifier, may not be able to do decryption|"
        "expected 'endstream'|.*(object|key).*(duplicate|repeated).*|"
        // A subsection's first entry on its header's line, read as every reader reads it.
        "broken xref subsection\\. proceeding anyway\\.|"
        // An object not closed by its keyword: qpdf says whether it reads whole.
        "expected 'endobj' or 'stream' keyword.*|"
        // A character skipped in a hexadecimal string: where qpdf reads it (a page's drawing,
        // an object) it is damage, where it does not (a font's character map) it loses what
        // every reader loses.
        "invalid character in hex string|"
        // A stream without its end: a picture it leaves short says so ("padding truncated
        // image"), and qpdf decodes and parses what the pages draw.
        "premature end of data in flate filter|"
        // A character map whose name is not a name: only the name is lost, its mappings load,
        // and qpdf decodes the fonts that carry it.
        "expected name after CMapName in cmap|"
        // A link or outline entry pointing at an object that is no page: it leads nowhere in
        // every reader, while qpdf reads every page the tree holds.
        "invalid page object|"
        "\\.\\.\\. repeated \\d+ times\\.\\.\\.)$"));
    return repair.match(warning).hasMatch();
}

bool PdfRepairs::qpdfReadsWhole(const QByteArray& path, const QByteArray& data,
                                const std::optional<QByteArray>& password)
{
    if (password) {
        // Stored as the revision wants it: UTF-8, prepared, or PDFDocEncoding.
        for (const PdfPassword::Candidate& attempt : PdfPassword::candidates(QString::fromUtf8(*password))) {
            if (const std::optional<bool> whole = readsWhole(path, data, attempt.bytes.constData()))
                return *whole;
        }
        return false;
    }
    return readsWhole(path, data, nullptr).value_or(false);
}

std::optional<bool> PdfRepairs::readsWhole(const QByteArray& path, const QByteArray& data, const char* key)
{
    try {
        QPDF qpdf;
        qpdf.setSuppressWarnings(true);
        if (data.isEmpty())
            qpdf.processInputSource(std::make_shared<PdfFileSource>(path.toStdString()), key);
        else
            qpdf.processMemoryFile("document", data.constData(), size_t(data.size()), key);
        Pl_Discard discard;
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(qpdf).getAllPages();
        if (pages.empty())
            return false;
        for (const QPDFPageObjectHelper& page : pages) {
            for (QPDFObjectHandle& stream : QPDFPageObjectHelper(page).getPageContents()) {
                if (stream.isStream() && !stream.pipeStreamData(&discard, nullptr, 0, qpdf_dl_generalized))
                    return false;
            }
        }
        parsePageContents(qpdf);
        return embeddedFontsDecode(qpdf) && qpdfRepairedExactly(qpdf);
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password)
            return std::nullopt;
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace qv
