#include "engines/pdf/PdfRepairs.h"

#include "engines/pdf/PdfDrawingCheck.h"
#include "engines/pdf/PdfFileSource.h"
#include "engines/pdf/PdfPassword.h"

#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <optional>
#include <set>
#include <vector>

namespace qv {

namespace {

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
                // A back-pointer to a page that is gone (an annotation's, a field's) leads
                // nowhere in every reader; anything else named so is a resource like any other.
                QPDFObjectHandle target = value;
                if ((key == "/Parent" || key == "/P") && target.isNull())
                    continue;
                pending.push_back(target);
            }
        }
    }
    return true;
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

// Counts what a stream decodes to, and stops the decoding past a bound (qpdf takes the stop for
// a failed decoding and says so, which streamHolds takes back).
class BoundedCount : public Pipeline {
public:
    BoundedCount(QPDF& qpdf, unsigned long long bound)
        : Pipeline("bounded count", nullptr)
        , m_qpdf(qpdf)
        , m_bound(bound)
    {
    }
    void write(unsigned char const*, size_t length) override
    {
        m_count += length;
        if (m_count > m_bound && !m_passed) {
            m_passed = true;
            m_warningsThen = m_qpdf.numWarnings();
            throw std::length_error("decoded past its bound");
        }
    }
    void finish() override {}

    unsigned long long count() const { return m_count; }
    bool passed() const { return m_passed; }
    size_t warningsThen() const { return m_warningsThen; }

private:
    QPDF& m_qpdf;
    unsigned long long m_bound;
    unsigned long long m_count = 0;
    bool m_passed = false;
    size_t m_warningsThen = 0;
};

// What the streams of a file are decoded to at most, to judge its repairs: a stream of 2 MB of
// zeros inflates to 2 GB, a minute's decoding for a page of words. Each stream is decoded to
// 256 MB and 64 times its own bytes, all of them to 1 GB and 64 times theirs; what a stream held
// until then without a word stands for it, and past the whole budget no stream is decoded.
struct DecodingBudget {
    unsigned long long left = 0;

    static constexpr unsigned long long floor = 256ULL << 20;
    static constexpr unsigned long long factor = 64;

    static unsigned long long encodedLength(QPDFObjectHandle& stream)
    {
        QPDFObjectHandle length = stream.getDict().getKey("/Length");
        return length.isInteger() && length.getIntValue() > 0 ? (unsigned long long)(length.getIntValue()) : 0;
    }
};

// A stream decodes without a word from qpdf; or it is a picture that holds the rows its size
// names: a picture whose compressed data was cut short lost rows; one whose data simply ends
// early was written so, and every reader draws what it holds.
bool streamHolds(QPDF& qpdf, QPDFObjectHandle& stream, DecodingBudget& budget)
{
    if (budget.left == 0)
        return true;
    const unsigned long long own = DecodingBudget::floor + DecodingBudget::factor * DecodingBudget::encodedLength(stream);
    BoundedCount counter(qpdf, std::min(own, budget.left));
    bool filtered = false;
    const size_t warned = qpdf.numWarnings();
    const bool piped = stream.pipeStreamData(&counter, &filtered, 0, qpdf_dl_generalized, false, false);
    budget.left -= std::min(budget.left, counter.count());
    if (counter.passed()) {
        // Whole so far; the stop's own word is taken back.
        if (counter.warningsThen() != warned)
            return false;
        (void)qpdf.getWarnings();
        return true;
    }
    if (!piped)
        return false;
    if (qpdf.numWarnings() == warned)
        return true;
    QPDFObjectHandle dict = stream.getDict();
    if (!filtered || !dict.getKey("/Subtype").isNameAndEquals("/Image"))
        return false;
    QPDFObjectHandle width = dict.getKey("/Width");
    QPDFObjectHandle height = dict.getKey("/Height");
    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    const int components = componentsOf(stream);
    const long long bitsPerSample = dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()
        ? 1
        : (bits.isInteger() ? bits.getIntValue() : 0);
    if (!width.isInteger() || !height.isInteger() || components <= 0 || bitsPerSample <= 0)
        return false;
    const long long row = (width.getIntValue() * components * bitsPerSample + 7) / 8;
    // qpdf's words are taken back: the rows judge the picture.
    if ((long long)(counter.count()) < row * height.getIntValue())
        return false;
    (void)qpdf.getWarnings();
    return true;
}

// Takes qpdf's warnings so far; whether one says the encryption dictionary does not confirm the
// key. That check is the only one of the key: a wrong key decrypts a stream that is not
// compressed, and every string, to noise without a further word.
bool keyUnconfirmed(QPDF& qpdf)
{
    if (!qpdf.anyWarnings())
        return false;
    for (const QPDFExc& warning : qpdf.getWarnings()) {
        if (warning.getErrorCode() == qpdf_e_damaged_pdf && warning.getObject() == "encryption dictionary")
            return true;
    }
    return false;
}

// Every crypt filter the encryption dictionary names for streams, strings and attachments is
// one it defines with a method readers know: qpdf decrypts with another in its place, with a
// single word the first time only.
bool cryptFiltersKnown(QPDF& qpdf)
{
    QPDFObjectHandle encrypt = qpdf.getTrailer().getKey("/Encrypt");
    if (!encrypt.isDictionary())
        return true;
    QPDFObjectHandle version = encrypt.getKey("/V");
    if (!version.isInteger() || version.getIntValue() < 4)
        return true;
    QPDFObjectHandle filters = encrypt.getKey("/CF");
    for (const char* key : {"/StmF", "/StrF", "/EFF"}) {
        QPDFObjectHandle name = encrypt.getKey(key);
        if (name.isNull() || name.isNameAndEquals("/Identity"))
            continue;
        if (!name.isName() || !filters.isDictionary())
            return false;
        QPDFObjectHandle filter = filters.getKey(name.getName());
        if (!filter.isDictionary())
            return false;
        QPDFObjectHandle method = filter.getKey("/CFM");
        if (!(method.isNull() || method.isNameAndEquals("/None") || method.isNameAndEquals("/V2")
              || method.isNameAndEquals("/AESV2") || method.isNameAndEquals("/AESV3")))
            return false;
    }
    return true;
}

// What qpdf mended while reading the file (a header, a table, a token, a stream's length) is
// judged by what the file then holds, whatever qpdf's words: every object the trailer leads to
// found, every stream decoding without a word (pictures by their rows), every page's drawing
// parsing and every embedded font a stream. Takes qpdf's warnings.
bool holdsWhatItNames(QPDF& qpdf)
{
    if (keyUnconfirmed(qpdf) || !cryptFiltersKnown(qpdf))
        return false;
    std::vector<QPDFObjectHandle> streams;
    const bool found = walkObjects(qpdf, [&](QPDFObjectHandle& object) {
        if (object.isIndirect() && object.isNull())
            return false;
        if (object.isStream())
            streams.push_back(object);
        return true;
    });
    // Resolving the objects may have mended more; the key was made before.
    if (!found || keyUnconfirmed(qpdf))
        return false;
    // Decoding and parsing say the same again each time: a word now is of what the file holds.
    DecodingBudget budget;
    budget.left = 4 * DecodingBudget::floor;
    for (QPDFObjectHandle& stream : streams)
        budget.left += DecodingBudget::factor * DecodingBudget::encodedLength(stream);
    for (QPDFObjectHandle& stream : streams) {
        if (!streamHolds(qpdf, stream, budget))
            return false;
    }
    PdfDrawingCheck(qpdf).finish();
    return !qpdf.anyWarnings() && embeddedFontsDecode(qpdf) && !qpdf.anyWarnings();
}

} // namespace

bool PdfRepairs::qpdfRepairedExactly(QPDF& qpdf)
{
    // Said once, at the first stream decrypted, which may be on another road.
    if (!cryptFiltersKnown(qpdf))
        return false;
    if (!qpdf.anyWarnings())
        return true;
    return holdsWhatItNames(qpdf);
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
        if (QPDFPageDocumentHelper(qpdf).getAllPages().empty())
            return false;
        // MuPDF warned: the whole reading, whether or not qpdf did.
        return holdsWhatItNames(qpdf);
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password)
            return std::nullopt;
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace qv
