#include "engines/pdf/PdfRepairs.h"

#include "engines/pdf/PdfDrawingCheck.h"
#include "engines/pdf/PdfFileSource.h"
#include "engines/pdf/PdfPassword.h"

#include <qpdf/Pl_Count.hh>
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

// The colour components of a picture's samples; 0 when its colour space does not say.
int componentsOf(QPDFObjectHandle image)
{
    QPDFObjectHandle dict = image.getDict();
    if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue())
        return 1;
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    for (int depth = 0; depth < 4; ++depth) {
        if (space.isName()) {
            const std::string name = space.getName();
            if (name == "/DeviceGray" || name == "/CalGray" || name == "/G")
                return 1;
            if (name == "/DeviceRGB" || name == "/CalRGB" || name == "/Lab" || name == "/RGB")
                return 3;
            if (name == "/DeviceCMYK" || name == "/CMYK")
                return 4;
            return 0;
        }
        if (!space.isArray() || space.getArrayNItems() < 1 || !space.getArrayItem(0).isName())
            return 0;
        const std::string family = space.getArrayItem(0).getName();
        if (family == "/Indexed" || family == "/I" || family == "/Separation")
            return 1;
        if (family == "/DeviceN" && space.getArrayNItems() > 1 && space.getArrayItem(1).isArray())
            return space.getArrayItem(1).getArrayNItems();
        if (family == "/ICCBased" && space.getArrayNItems() > 1 && space.getArrayItem(1).isStream()) {
            QPDFObjectHandle n = space.getArrayItem(1).getDict().getKey("/N");
            return n.isInteger() ? int(n.getIntValue()) : 0;
        }
        if (family == "/CalGray" || family == "/CalRGB" || family == "/Lab") {
            space = QPDFObjectHandle::newName(family);
            continue;
        }
        return 0;
    }
    return 0;
}

// Every picture a page shows, where qpdf decodes it, holds the rows its size names, or its data
// decodes without a word from qpdf: a picture whose compressed data was cut short lost rows; one
// whose data simply ends early was written so, and every reader draws what it holds.
bool picturesHoldTheirRows(QPDF& qpdf)
{
    bool whole = true;
    std::set<QPDFObjGen> seen;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
        page.forEachImage(true, [&](QPDFObjectHandle& image, QPDFObjectHandle&, const std::string&) {
            if (!whole || !image.isStream() || (image.isIndirect() && !seen.insert(image.getObjGen()).second))
                return;
            QPDFObjectHandle dict = image.getDict();
            Pl_Discard discard;
            Pl_Count counter("picture rows", &discard);
            bool filtered = false;
            const size_t warned = qpdf.numWarnings();
            if (!image.pipeStreamData(&counter, &filtered, 0, qpdf_dl_generalized, false, false)) {
                whole = false;
                return;
            }
            if (!filtered || qpdf.numWarnings() == warned)
                return;
            QPDFObjectHandle width = dict.getKey("/Width");
            QPDFObjectHandle height = dict.getKey("/Height");
            QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
            const int components = componentsOf(image);
            const long long bitsPerSample = dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()
                ? 1
                : (bits.isInteger() ? bits.getIntValue() : 0);
            if (!width.isInteger() || !height.isInteger() || components <= 0 || bitsPerSample <= 0)
                return;
            const long long row = (width.getIntValue() * components * bitsPerSample + 7) / 8;
            if (counter.getCount() < row * height.getIntValue())
                whole = false;
        });
        if (!whole)
            return false;
    }
    return true;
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
        // The pictures last: what qpdf says while decoding them is judged by their rows.
        return embeddedFontsDecode(qpdf) && qpdfRepairedExactly(qpdf) && picturesHoldTheirRows(qpdf);
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password)
            return std::nullopt;
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace qv
