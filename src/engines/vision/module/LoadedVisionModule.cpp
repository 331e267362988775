/*
 * Hands each VisionModule call to the static function of the matching Tesseract, ZXing, ONNX or
 * OpenCV wrapper, holding no state of its own. It also exports the C entry point. That entry point
 * refuses a caller that asks for another interfaceVersion with null rather than an object whose
 * virtual functions may not line up. Otherwise it returns one function-local static instance, made
 * on the first matching call and shared by all later ones.
 */
#include "engines/vision/module/LoadedVisionModule.h"

#include "engines/vision/module/OnnxSubjectMasker.h"
#include "engines/vision/module/OpenCvBlur.h"
#include "engines/vision/module/TesseractTextRecognizer.h"
#include "engines/vision/module/ZXingBarcodeReader.h"

namespace qv {

RecognizedLines LoadedVisionModule::recognizeText(const QImage& grey, double dpi, const QString& dataFolder,
                                                  const QString& languages, const std::stop_token& stop,
                                                  const std::function<void(double)>& progress)
{
    return TesseractTextRecognizer::recognize(grey, dpi, dataFolder, languages, stop, progress);
}

std::optional<PageScript> LoadedVisionModule::detectScript(const QImage& grey, double dpi, const QString& dataFolder,
                                                           const std::stop_token& stop)
{
    return TesseractTextRecognizer::detectScript(grey, dpi, dataFolder, stop);
}

int LoadedVisionModule::recognizersMade()
{
    // The count is process-wide: every thread's newly made recognisers add to one atomic counter.
    return TesseractTextRecognizer::recognizersMade();
}

DetectedCodes LoadedVisionModule::readBarcodes(const QImage& grey)
{
    return ZXingBarcodeReader::read(grey);
}

QImage LoadedVisionModule::subjectMask(const QImage& rgb32, const QString& modelPath, int threads,
                                       const std::stop_token& stop)
{
    return OnnxSubjectMasker::subjectMask(rgb32, modelPath, threads, stop);
}

QImage LoadedVisionModule::blurred(const QImage& opaque, double radius)
{
    return OpenCvBlur::blurred(opaque, radius);
}

} // namespace qv

// extern "C" keeps the name unmangled so it can be looked up as written, and default visibility
// exports it even when other symbols are hidden.
extern "C" __attribute__((visibility("default"))) qv::VisionModule* quorvenda_vision_module(int version)
{
    if (version != qv::VisionModule::interfaceVersion)
        return nullptr;
    static qv::LoadedVisionModule module;
    return &module;
}
