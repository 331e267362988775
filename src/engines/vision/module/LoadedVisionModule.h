/*
 * Declares the module side of every VisionModule function, each overriding it with the same
 * signature; changing one here means changing VisionModule and its interfaceVersion together.
 */
#pragma once

#include "engines/vision/VisionModule.h"

namespace qv {

// The module's side of VisionModule: the calls handed to Tesseract, ZXing and OpenCV.
class LoadedVisionModule : public VisionModule {
public:
    RecognizedLines recognizeText(const QImage& grey, double dpi, const QString& dataFolder, const QString& languages,
                                  const std::stop_token& stop, const std::function<void(double)>& progress) override;
    std::optional<PageScript> detectScript(const QImage& grey, double dpi, const QString& dataFolder,
                                           const std::stop_token& stop) override;
    // How many text recognisers the Tesseract wrapper has made in this process so far.
    int recognizersMade() override;
    DetectedCodes readBarcodes(const QImage& grey) override;
    QImage subjectMask(const QImage& rgb32, const QString& modelPath, int threads,
                       const std::stop_token& stop) override;
    QImage blurred(const QImage& opaque, double radius) override;
};

} // namespace qv
