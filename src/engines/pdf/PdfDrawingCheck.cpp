#include "engines/pdf/PdfDrawingCheck.h"

#include "engines/pdf/PdfDrawingSyntax.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QThread>

#include <algorithm>
#include <optional>
#include <string>

namespace qv {

namespace {

// Drawings read ahead of the threads that parse them.
constexpr size_t parseAheadBytes = size_t(64) << 20;
// Drawings a parser takes at a time: one wake-up per page cost more than most pages' parsing,
// and woke every thread where one would do.
constexpr size_t parseRun = 16;

// A page drawn by one stream that is only deflated: its bytes as read, decrypted, are inflated
// on a parsing thread rather than on the one that reads the document. Any other drawing is
// decoded by qpdf as it reads it.
bool isDeflatedOnly(QPDFObjectHandle contents)
{
    if (!contents.isStream())
        return false;
    QPDFObjectHandle dictionary = contents.getDict();
    QPDFObjectHandle filter = dictionary.getKey("/Filter");
    if (filter.isArray() && filter.getArrayNItems() == 1)
        filter = filter.getArrayItem(0);
    return filter.isNameAndEquals("/FlateDecode") && dictionary.getKey("/DecodeParms").isNull();
}

// The drawing qpdf's own inflating makes of the bytes, or nothing when it had anything to say:
// then qpdf decodes the stream itself, and says it where it should.
std::optional<std::string> inflated(const Buffer& raw)
{
    std::string data;
    bool warned = false;
    try {
        Pl_String sink("page drawing", nullptr, data);
        Pl_Flate flate("page drawing", &sink, Pl_Flate::a_inflate);
        flate.setWarnCallback([&warned](char const*, int) { warned = true; });
        flate.write(raw.getBuffer(), raw.getSize());
        flate.finish();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (warned)
        return std::nullopt;
    return data;
}

std::string drawingOf(QPDFPageObjectHelper& page)
{
    std::string data;
    Pl_String sink("page drawing", nullptr, data);
    page.pipeContents(&sink);
    return data;
}

} // namespace

struct PdfDrawingCheck::Drawing {
    bool repeated = false; // the stream of a page before it, judged there
    std::string data;
    std::shared_ptr<Buffer> deflated;
    bool left = false; // its stream for qpdf to decode after all
    std::vector<QPDFExc> warnings;
    std::exception_ptr error;
};

PdfDrawingCheck::PdfDrawingCheck(QPDF& qpdf)
    : m_qpdf(qpdf)
    , m_pages(QPDFPageDocumentHelper(qpdf).getAllPages())
{
    const size_t helpers = size_t(std::clamp(QThread::idealThreadCount(), 1, 4) - 1);
    // A short document, or one thread: finish() parses it where it is.
    if (helpers == 0 || m_pages.size() < 2 * helpers)
        return;
    m_drawings.resize(m_pages.size());
    try {
        for (size_t i = 0; i < helpers; ++i)
            m_threads.emplace_back([this] { parse(); });
    } catch (...) {
        // The threads started wait for work that will not come: they are ended first.
        stop();
        throw;
    }
    readDrawings(false);
}

PdfDrawingCheck::~PdfDrawingCheck()
{
    if (!m_finished) {
        // Nothing more is parsed for a check no one will read.
        std::lock_guard held(m_lock);
        m_taken = m_read;
    }
    stop();
}

void PdfDrawingCheck::stop()
{
    {
        std::lock_guard held(m_lock);
        m_ended = true;
    }
    m_ready.notify_all();
    m_threads.clear();
}

void PdfDrawingCheck::readDrawings(bool waiting)
{
    try {
        for (size_t index = m_read; index < m_pages.size(); ++index) {
            std::string data;
            std::shared_ptr<Buffer> deflated;
            QPDFObjectHandle contents = m_pages[index].getObjectHandle().getKey("/Contents");
            const bool repeated = isRepeated(contents);
            if (!repeated && isDeflatedOnly(contents))
                deflated = contents.getRawStreamData();
            else if (!repeated)
                data = drawingOf(m_pages[index]);
            std::unique_lock held(m_lock);
            if (m_pending >= parseAheadBytes) {
                // Whatever is read goes to the parsers now, however short the run.
                m_readerWaits = true;
                m_ready.notify_all();
                if (!waiting) {
                    // What was read stays for finish(), which reads on from it.
                    m_drawings[index].repeated = repeated;
                    m_drawings[index].data = std::move(data);
                    m_drawings[index].deflated = std::move(deflated);
                    m_pending += m_drawings[index].deflated ? m_drawings[index].deflated->getSize()
                                                            : m_drawings[index].data.size();
                    ++m_read;
                    return;
                }
                m_room.wait(held, [&] { return m_pending < parseAheadBytes; });
                m_readerWaits = false;
            }
            m_pending += deflated ? deflated->getSize() : data.size();
            m_drawings[index].repeated = repeated;
            m_drawings[index].data = std::move(data);
            m_drawings[index].deflated = std::move(deflated);
            ++m_read;
            if ((m_read - m_taken) % parseRun == 0)
                m_ready.notify_one();
        }
    } catch (...) {
        m_readError = std::current_exception();
    }
    {
        std::lock_guard held(m_lock);
        m_ended = true;
    }
    m_ready.notify_all();
}

bool PdfDrawingCheck::isRepeated(QPDFObjectHandle contents)
{
    // Pages that share one stream draw the same bytes: they read, or fail, alike.
    return contents.isStream() && contents.isIndirect() && !m_streams.insert(contents.getObjGen()).second;
}

void PdfDrawingCheck::parse()
{
    for (;;) {
        size_t first = 0;
        size_t count = 0;
        {
            std::unique_lock held(m_lock);
            m_ready.wait(held, [&] {
                return m_read - m_taken >= parseRun || (m_readerWaits && m_taken < m_read) || m_ended;
            });
            if (m_taken >= m_read)
                return;
            first = m_taken;
            count = std::min(parseRun, m_read - m_taken);
            m_taken += count;
        }
        size_t bytes = 0;
        for (size_t index = first; index < first + count; ++index) {
            Drawing& drawing = m_drawings[index];
            bytes += drawing.deflated ? drawing.deflated->getSize() : drawing.data.size();
            if (drawing.repeated)
                continue;
            try {
                std::optional<std::string> data;
                if (drawing.deflated) {
                    data = inflated(*drawing.deflated);
                    drawing.left = !data;
                }
                if (!drawing.left)
                    drawing.warnings = PdfDrawingSyntax::warnings(data ? *data : drawing.data, "page drawing");
            } catch (...) {
                drawing.error = std::current_exception();
            }
            std::string().swap(drawing.data);
            drawing.deflated.reset();
        }
        bool wake = false;
        {
            std::lock_guard held(m_lock);
            m_pending -= bytes;
            wake = m_readerWaits && m_pending < parseAheadBytes;
        }
        if (wake)
            m_room.notify_one();
    }
}

void PdfDrawingCheck::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_threads.empty()) {
        for (QPDFPageObjectHelper& page : m_pages) {
            if (isRepeated(page.getObjectHandle().getKey("/Contents")))
                continue;
            for (const QPDFExc& warning : PdfDrawingSyntax::warnings(drawingOf(page), "page drawing"))
                m_qpdf.warn(warning);
        }
        return;
    }
    bool readOn = false;
    {
        std::lock_guard held(m_lock);
        if (!m_ended) {
            m_readerWaits = false;
            readOn = true;
        }
    }
    if (readOn)
        readDrawings(true);
    stop();
    for (size_t index = 0; index < m_read; ++index) {
        Drawing& drawing = m_drawings[index];
        if (drawing.left && !drawing.error)
            drawing.warnings = PdfDrawingSyntax::warnings(drawingOf(m_pages[index]), "page drawing");
        for (const QPDFExc& warning : drawing.warnings)
            m_qpdf.warn(warning);
        if (drawing.error)
            std::rethrow_exception(drawing.error);
    }
    if (m_readError)
        std::rethrow_exception(m_readError);
}

} // namespace qv
