/*
 * Installs the process-wide services once: the shared settings, a file probe whose content checks
 * go through isolated workers, the media streams reader, and the capability lookups. Image format
 * lists come from vips until askWorkersForImageTypes is called; after that a worker is asked
 * first, falling back to vips when it gives no answer. probeWithoutWaiting builds a second probe
 * that differs only in how it gets media streams.
 */
#include "catalogue/SystemServices.h"

#include "catalogue/archives/ArchiveProbe.h"
#include "catalogue/isolated/IsolatedReading.h"
#include "engines/image/foreign/ImageHeader.h"
#include "engines/image/ImageTypes.h"
#include "engines/image/VipsLibrary.h"
#include "engines/media/MediaCategory.h"
#include "engines/pdf/PdfLock.h"
#include "engines/vision/VisionEngine.h"
#include "model/operations/Capabilities.h"
#include "platform/files/LocalFileProbe.h"
#include "platform/settings/SettingsStore.h"

#include <QFile>

#include <atomic>
#include <mutex>

namespace qv {

namespace {

// Read on each format lookup, so a switch takes effect for later calls without reinstalling the
// lookups.
std::atomic<bool> imageTypesFromWorkers = false;

QSet<QString> imageFormatIds(bool writable)
{
    // A worker that cannot answer leaves the question to this process, as before isolation.
    if (imageTypesFromWorkers)
        if (std::optional<QSet<QString>> ids = IsolatedReading::imageFormatIds(writable))
            return *ids;
    return writable ? vipsWritableFormatIds() : vipsReadableFormatIds();
}

// Starts from the basic lookups and swaps in the system's format, probe-resource, archive, vision
// and library checks.
Capabilities::Lookups systemLookups()
{
    Capabilities::Lookups lookups = Capabilities::Lookups::basic();
    lookups.readableImageFormatIds = [] { return imageFormatIds(false); };
    lookups.writableImageFormatIds = [] { return imageFormatIds(true); };
    lookups.probeResource = [](const QString& name) -> std::optional<QByteArray> {
        // Probe data is a Qt resource under ":/probes/"; a name with no resource gives nullopt.
        QFile file(QStringLiteral(":/probes/") + name);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    };
    lookups.listArchive = listArchiveInMemory;
    lookups.hasTextRecognitionData = [] { return VisionEngine::textDataFolder().has_value(); };
    lookups.canLiftSubjects = VisionEngine::canLiftSubjects;
    lookups.hasImageLibrary = VipsLibrary::isPresent;
    return lookups;
}

// Both probes share every check but media, which the caller supplies.
LocalFileProbe::ContentProbes contentProbes(std::function<std::optional<MediaStreams>(const QString&)> media)
{
    return {IsolatedReading::contentType, IsolatedReading::pdfNeedsPassword, IsolatedReading::frameCount, std::move(media), IsolatedReading::lookAhead};
}

} // namespace

void installSystemServices()
{
    // call_once makes repeated or concurrent calls install everything only once.
    static std::once_flag once;
    std::call_once(once, [] {
        Settings::installShared(SettingsStore::shared());
        // Never destroyed: files may be described on worker threads until the process ends.
        static const LocalFileProbe* const probe =
            new LocalFileProbe(contentProbes([](const QString& path) { return mediaStreamsOfFile(path); }));
        FileProbe::installSystem(*probe);
        // The application's look at a media file is a worker's, which reads it without an FFmpeg start.
        setMediaStreamsReader(IsolatedReading::mediaStreams);
        Capabilities::installSystemLookups(systemLookups);
    });
}

void askWorkersForImageTypes()
{
    // Nothing is reinstalled; only lookups made after this point ask the workers.
    imageTypesFromWorkers = true;
}

const FileProbe& probeWithoutWaiting()
{
    // Leaked like the installed probe; media answers come from rememberedMediaStreams instead of
    // mediaStreamsOfFile.
    static const LocalFileProbe* const probe = new LocalFileProbe(contentProbes(rememberedMediaStreams));
    return *probe;
}

} // namespace qv
