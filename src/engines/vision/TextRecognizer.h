#pragma once

#include "engines/vision/RecognizedLine.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace qv {

// Tesseract, in the page's language among those installed: English first, then, when the
// reading says the page is in another language or script, again in that one. Each thread keeps
// its recognisers, made on their first use and reused for later pictures; the thread never
// starts OpenMP helpers of its own.
class TextRecognizer {
public:
    TextRecognizer() = delete;

    // A greyscale picture (Format_Grayscale8) no larger than maxSide on either side.
    static RecognizedLines recognize(const QImage& grey, double dpi, const std::stop_token& stop,
                                     const std::function<void(double)>& progress);

    // The folder holding the installed languages' data.
    static std::optional<QString> dataFolder();

    // How many recognisers have been made in this process so far.
    static int recognizersMade();

    // Tesseract keeps coordinates in 16 bits.
    static constexpr int maxSide = 32767;
};

} // namespace qv
