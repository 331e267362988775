#include "catalogue/isolated/WorkerMain.h"

#include "catalogue/isolated/CatalogueWorkers.h"
#include "catalogue/isolated/IsolatedDocumentReading.h"
#include "catalogue/isolated/IsolatedPdfReading.h"
#include "catalogue/isolated/IsolatedPictureReading.h"
#include "catalogue/isolated/IsolatedReading.h"
#include "catalogue/SystemServices.h"
#include "engines/image/VipsRuntime.h"
#include "engines/image/metadata/ImageMetadata.h"
#include "engines/media/probe/NativeMediaProbe.h"
#include "engines/pdf/PDFEngine.h"
#include "jobs/WorkerServer.h"
#include "model/settings/SettingsDefaults.h"
#include "platform/processes/OpenFilesLimit.h"
#include "platform/processes/ProcessPriority.h"
#include "platform/sandbox/WorkerProtocol.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <unistd.h>

namespace qv {

int workerMain(int argc, char** argv)
{
    // Never preempts the desktop on waking and takes the disk after others; the programs it
    // starts inherit this.
    ProcessPriority::lowerForBackground();
    // Room for the descriptors of a split's parts being synced, before the first thread starts.
    OpenFilesLimit::makeRoom(512);
    // A JPEG, PNG, GIF or WebP needs none of libvips' modules: they load with the first file that does.
    deferVipsModules();
    // Behind the worker's walls a media file is described by libavformat here, not by an FFmpeg start.
    setNativeProbeAllowed(true);
    // Replies go out on a descriptor of their own; whatever a library prints lands in the log.
    const int replies = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // libvips for a worker made for a picture tool, qpdf for one made for a PDF tool: opened
    // (and libvips started) while the rest starts and the first request is on its way, and done
    // before it is read: the walls go up then, and hold for the thread that puts them up alone.
    std::thread loading;
    // Exiv2, which the picture tools read the metadata with, beside libvips: a core is idle
    // while the first request is on its way, and libvips' start is what the item waits for.
    std::thread alongside;
    const QByteArray ahead = qgetenv(WorkerProtocol::loadAheadVariable);
    if (ahead == "vips") {
        loading = startVipsAside();
        alongside = std::thread(ImageMetadata::loadAhead);
    } else if (ahead == "qpdf") {
        loading = std::thread(PDFEngine::loadAhead);
    }
    // A headless tool's worker starts without Qt's platform plugin, and runs nothing that
    // would need it.
    const bool headless = qgetenv(WorkerProtocol::headlessVariable) == "1";
    const std::unique_ptr<QCoreApplication> app(headless ? new QCoreApplication(argc, argv)
                                                         : new QGuiApplication(argc, argv));
    installSystemServices();
    registerDefaultSettings();
    // Workers are started ahead of need: the catalogue is built before the first item waits.
    catalogueOperation(QString());
    const WorkerServer::Lookup lookup = [headless](const QString& id) {
        return !headless || runsHeadless(id) ? catalogueOperation(id) : std::nullopt;
    };
    WorkerServer::Calls calls = IsolatedReading::workerCalls();
    calls.insert(IsolatedPictureReading::workerCalls());
    calls.insert(IsolatedPdfReading::workerCalls());
    calls.insert(IsolatedDocumentReading::workerCalls());
    const int code = WorkerServer::serve(STDIN_FILENO, replies, lookup, calls, [&loading, &alongside] {
        if (alongside.joinable())
            alongside.join();
        finishVipsAside(loading);
    });
    // Every reply is written by now and the application removes what is left in the worker's
    // folder. Tearing Qt down would only read fontconfig's configuration to drop it, while the
    // application waits for this process to end.
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace qv
