#pragma once

#include <qpdf/QPDFPageObjectHelper.hh>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class QPDF;

namespace qv {

// Every page's drawing parsed (PdfDrawingSyntax) on threads of its own, so that a tool may go on
// with the document while it is done: the drawings' bytes are read through qpdf on the thread
// that made the check (as much as the read-ahead bound holds), and only finish() reads the rest,
// waits, and hands qpdf the warnings in page order, for qpdfRepairedExactly to judge. Between
// the two the document is the caller's; the parsing threads hold only bytes.
class PdfDrawingCheck {
public:
    explicit PdfDrawingCheck(QPDF& qpdf);
    PdfDrawingCheck(const PdfDrawingCheck&) = delete;
    PdfDrawingCheck& operator=(const PdfDrawingCheck&) = delete;
    // Unfinished, the parsing is stopped and nothing is said.
    ~PdfDrawingCheck();

    // Throws what reading a drawing threw; once only.
    void finish();

private:
    struct Drawing;
    // Reads drawings until the last, or, when waiting is false, until the bound is reached.
    void readDrawings(bool waiting);
    void parse();
    void stop();
    // Whether these contents are a stream an earlier page drew; notes it otherwise.
    bool isRepeated(QPDFObjectHandle contents);

    QPDF& m_qpdf;
    std::vector<QPDFPageObjectHelper> m_pages;
    std::vector<Drawing> m_drawings;
    std::set<QPDFObjGen> m_streams; // read by the thread that made the check, and finish()
    std::vector<std::jthread> m_threads;
    std::exception_ptr m_readError;
    std::mutex m_lock;
    std::condition_variable m_ready; // drawings to parse, or the end
    std::condition_variable m_room;  // the reader may read ahead again
    size_t m_read = 0;    // drawings read so far
    size_t m_taken = 0;   // drawings handed to a parser
    size_t m_pending = 0; // bytes read and not yet parsed
    bool m_ended = false; // reading stopped, at the end or on an error
    bool m_readerWaits = false;
    bool m_finished = false;
};

} // namespace qv
