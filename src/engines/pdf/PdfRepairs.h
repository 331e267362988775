#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QPDF;

namespace qv {

// Whether what the PDF readers mended restores the file, so that a file other programs read whole
// is not refused for it: judged by what the file then holds, never by the readers' words.
class PdfRepairs {
public:
    PdfRepairs() = delete;

    // Takes qpdf's warnings after a read; true when there were none, or when, whatever they say,
    // the encryption dictionary confirms the key and every object the trailer leads to is
    // found, every stream decodes without a word (a picture holds its rows), every page's
    // drawing parses and every embedded font is a stream.
    static bool qpdfRepairedExactly(QPDF& qpdf);

    // Parses every page's drawing and keeps nothing of it: qpdf warns of what does not parse
    // (a string left open).
    static void parsePageContents(QPDF& qpdf);

    // Whether qpdf reads the file (or the bytes, when given) whole, as qpdfRepairedExactly
    // judges it, whether or not qpdf warned, and finds pages in it.
    static bool qpdfReadsWhole(const QByteArray& path, const QByteArray& data,
                               const std::optional<QByteArray>& password);

private:
    // Nothing when the key does not open it.
    static std::optional<bool> readsWhole(const QByteArray& path, const QByteArray& data, const char* key);
};

} // namespace qv
