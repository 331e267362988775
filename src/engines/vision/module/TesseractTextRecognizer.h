#pragma once

#include "engines/vision/PageScript.h"
#include "engines/vision/RecognizedLine.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace qv {

// Tesseract. Each thread keeps the recognisers of its last few language sets, made on their
// first use and reused for later pictures; the thread never starts OpenMP helpers of its own.
class TesseractTextRecognizer {
public:
    TesseractTextRecognizer() = delete;

    // A greyscale picture (Format_Grayscale8), read with the languages' data in the folder
    // ("fra+eng").
    static RecognizedLines recognize(const QImage& grey, double dpi, const QString& folder, const QString& languages,
                                     const std::stop_token& stop, const std::function<void(double)>& progress);
    static std::optional<PageScript> detectScript(const QImage& grey, double dpi, const QString& folder,
                                                  const std::stop_token& stop);

    static int recognizersMade();
};

} // namespace qv
