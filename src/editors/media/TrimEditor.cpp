/*
 * Opens the media editor for a file in stages that move between the main thread and background
 * work. previewURL first asks a short-lived player process whether the file loads within a
 * timeout. If it does, the file itself is the preview. If not, FFmpeg writes a temporary .m4a or
 * .mp4 proxy in the background, and that proxy stays registered with WorkFolderRegistry until the
 * job fails or the editor closes. open then probes the preview off the main thread for duration,
 * picture size and demuxer. Back on the main thread it creates a MediaEditorController, tracks it
 * in openMediaEditors, and frees both the proxy and the controller on close. EditorActivity::begin
 * is ended on the failure path and on the success path, and one process-wide stop source cancels
 * proxy work when the application quits.
 */
#include "editors/media/TrimEditor.h"

#include "editors/EditorActivity.h"
#include "editors/media/MediaEditorController.h"
#include "editors/media/MediaPreviewArguments.h"
#include "editors/media/ProcessMediaPlayer.h"
#include "engines/media/probe/MediaProbe.h"
#include "jobs/Toasts.h"
#include "model/errors/EngineError.h"
#include "model/Log.h"
#include "model/operations/Capabilities.h"
#include "platform/files/TemporaryRoot.h"
#include "platform/files/WorkFolderRegistry.h"
#include "platform/processes/FFmpegInvocation.h"
#include "platform/processes/MachineLoad.h"
#include "platform/processes/ProcessRunner.h"
#include "platform/processes/ThreadCall.h"
#include "platform/sandbox/PlayerProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <cmath>
#include <memory>

namespace qv {

namespace {

// Changed only through setAssumeUnplayable; while true, checkPlayable answers false without
// starting a player.
bool assumeUnplayable = false;

// Playable means the player reaches LoadedMedia within this time on an idle machine.
constexpr int playabilityTimeoutMs = 5000;
// An opening that takes longer than this says so.
constexpr int openingWordMs = 500;

// Proxies still being made stop when the application quits.
std::stop_source& quitStop()
{
    // The source and its single aboutToQuit connection are created on the first call. If no
    // QCoreApplication exists at that moment, nothing is connected and the token never stops.
    static std::stop_source source;
    static const bool connected = [] {
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { source.request_stop(); });
        return true;
    }();
    Q_UNUSED(connected);
    return source;
}

void couldNotOpen(const FileInfo& file)
{
    showToast(QStringLiteral("Couldn't open %1 for editing").arg(file.name),
              QStringLiteral("exclamationmark.triangle"), 3.0);
}

// Asks the player whether it can play the file; the answer arrives on the main thread.
void checkPlayable(const QUrl& url, std::function<void(bool)> done)
{
    if (assumeUnplayable) {
        // The refusal goes through the event loop with zero delay, so done arrives later, as it
        // does on the player path.
        QTimer::singleShot(0, [done = std::move(done)] { done(false); });
        return;
    }
    // Asked of a player process, like the playing itself: opening the file is decoding it.
    auto* player = new PlayerProcess(url, QSize());
    // The timer is a child of the player, so deleting the player later also deletes the timer.
    auto* timer = new QTimer(player);
    // One callback is shared by the three signal handlers and the timeout. settle empties it with
    // std::exchange, so the first outcome wins and later ones do nothing, such as died after
    // failed, or the timeout after loaded.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto settle = [player, answer](bool playable) {
        if (!*answer)
            return;
        const auto callback = std::exchange(*answer, {});
        // The player is stopped and scheduled for deletion before the answer is handed on, so the
        // callback never sees it alive.
        player->end();
        player->deleteLater();
        callback(playable);
    };
    QObject::connect(player, &PlayerProcess::loaded, player, [settle] { settle(true); });
    QObject::connect(player, &PlayerProcess::failed, player, [settle] { settle(false); });
    QObject::connect(player, &PlayerProcess::died, player, [settle] { settle(false); });
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, player, [settle] { settle(false); });
    // The 5000 ms base passes through MachineLoad::stretched before the timer starts.
    timer->start(int(MachineLoad::stretched(std::chrono::milliseconds(playabilityTimeoutMs)).count()));
}

struct PreviewFacts {
    double duration = 0.0;
    std::optional<QSizeF> videoSize;
    std::optional<QString> demuxer;
};

// The duration, the displayed picture size (a ±90° rotation swapping the sides) and how FFmpeg
// must read the file.
std::optional<PreviewFacts> probePreview(const QUrl& preview)
{
    try {
        const MediaInfo info = probeMediaInfo(preview, std::stop_token());
        // Rejects a missing, infinite, NaN, zero or negative duration, so every editor that opens
        // gets a positive finite length.
        if (!info.duration || !std::isfinite(*info.duration) || !(*info.duration > 0))
            return std::nullopt;
        PreviewFacts facts;
        facts.duration = *info.duration;
        facts.demuxer = info.demuxer;
        if (info.video && info.video->width > 0 && info.video->height > 0) {
            // A rotation of 90 or 270 swaps the sides: 1920×1080 with rotation 90 gives 1080×1920.
            // With no video stream, or a zero side, videoSize stays empty.
            const bool quarter = info.video->rotation % 180 == 90;
            facts.videoSize = quarter ? QSizeF(info.video->height, info.video->width)
                                      : QSizeF(info.video->width, info.video->height);
        }
        return facts;
    } catch (const std::exception& error) {
        qCInfo(appLog) << "Cannot probe" << preview << ":" << error.what();
        return std::nullopt;
    }
}

} // namespace

void TrimEditor::setAssumeUnplayable(bool unplayable)
{
    assumeUnplayable = unplayable;
}

void TrimEditor::previewURL(const FileInfo& file, PreviewDone done, std::function<void()> preparing)
{
    // Makes the quit connection early, before any proxy job asks for a token.
    quitStop();
    checkPlayable(file.url, [file, done = std::move(done), preparing = std::move(preparing)](bool playable) mutable {
        if (playable) {
            // A playable file is its own preview, and no proxy is named.
            done(file.url, std::nullopt);
            return;
        }
        if (preparing)
            preparing();
        showToast(QStringLiteral("Preparing a preview of %1…").arg(file.name), QStringLiteral("hourglass"), 10.0);
        const std::optional<QUrl>& ffmpeg = Capabilities::shared().ffmpegURL();
        QString root;
        try {
            root = TemporaryRoot::secure();
        } catch (const std::exception& error) {
            qCWarning(appLog) << "No preview:" << error.what();
        }
        // With no FFmpeg or no temporary root, done gets nothing, even though the "Preparing"
        // toast is already up.
        if (!ffmpeg || root.isEmpty()) {
            done(std::nullopt, std::nullopt);
            return;
        }
        const bool audio = file.category == FileCategory::audio;
        // The proxy name uses an uppercase UUID, so jobs never collide; audio files get .m4a and
        // the rest .mp4.
        const QString proxy = root + QStringLiteral("/proxy-")
                              + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                              + (audio ? QStringLiteral(".m4a") : QStringLiteral(".mp4"));
        // Registered before any work starts. It is unregistered here on failure, or by the
        // editor's onClose on success.
        WorkFolderRegistry::add(proxy);
        const std::stop_token stop = quitStop().get_token();
        runInBackground([program = *ffmpeg, audio, source = file.url, root, proxy, stop,
                         done = std::move(done)]() mutable {
            bool made = false;
            try {
                // Read as the job will read it: a file FFmpeg would misjudge is named its demuxer.
                std::optional<QString> demuxer;
                // Only an EngineError is swallowed here, leaving demuxer empty. Any other
                // exception reaches the outer catch and means no preview.
                try {
                    demuxer = probeMediaInfo(program, source, stop).demuxer;
                } catch (const EngineError&) {
                    // Unreadable as probed: FFmpeg's own guess is all there is.
                }
                const QStringList arguments =
                    ffmpegArgumentPrefix() + proxyArguments(audio, source.toLocalFile(), demuxer, proxy);
                const ProcessRunner::Output output =
                    ProcessRunner::run(program, arguments, stop, QHash<QString, QString>{}, QUrl::fromLocalFile(root));
                // Success needs exit status 0 without a signal. Passing the stop token lets
                // quitting abort the run, and that run then counts as failed.
                made = output.status == 0 && !output.terminatedBySignal;
                if (!made)
                    qCInfo(appLog).noquote() << "No preview:" << output.stderrText().trimmed();
            } catch (const std::exception& error) {
                qCInfo(appLog) << "No preview:" << error.what();
            }
            if (!made) {
                // A partly written proxy is deleted and unregistered, so no stale file stays
                // tracked.
                QFile::remove(proxy);
                WorkFolderRegistry::remove(proxy);
            }
            // done always runs on the main thread, with a proxy or with nothing.
            postToMainThread([made, proxy, done = std::move(done)] {
                if (made)
                    done(QUrl::fromLocalFile(proxy), proxy);
                else
                    done(std::nullopt, std::nullopt);
            });
        });
    });
}

void TrimEditor::open(const FileInfo& file, Mode mode, QPointF point, Completion completion)
{
    EditorActivity::begin();
    // The window waits for the player's answer; a slow one gets a word, so the drop is seen.
    QPointer<QTimer> slow = new QTimer;
    slow->setSingleShot(true);
    // When the timer fires, it shows the toast and deletes itself. Otherwise the preview callback
    // stops and deletes it.
    QObject::connect(slow, &QTimer::timeout, slow, [name = file.name, slow] {
        showToast(QStringLiteral("Opening %1…").arg(name), QStringLiteral("hourglass"), 3.0);
        slow->deleteLater();
    });
    slow->start(openingWordMs);
    previewURL(file, [file, mode, point, slow, completion = std::move(completion)](std::optional<QUrl> preview,
                                                                                  std::optional<QString> proxy) mutable {
        if (slow) {
            slow->stop();
            slow->deleteLater();
        }
        if (!preview) {
            couldNotOpen(file);
            EditorActivity::end();
            return;
        }
        // Probing can be slow, so it runs off the main thread. The controller is then built back
        // on it.
        runInBackground([file, mode, point, completion = std::move(completion), preview = *preview, proxy]() mutable {
            const std::optional<PreviewFacts> facts = probePreview(preview);
            postToMainThread([file, mode, point, completion = std::move(completion), preview, proxy, facts]() mutable {
                // Ends the activity before either branch returns, so it never stays begun.
                EditorActivity::end();
                // Only unregisters the proxy; the file itself is not removed here. This runs on
                // probe failure and when the editor closes.
                const auto releaseProxy = [proxy] {
                    if (proxy)
                        WorkFolderRegistry::remove(*proxy);
                };
                if (!facts) {
                    couldNotOpen(file);
                    releaseProxy();
                    return;
                }
                auto* controller = new MediaEditorController(
                    file, mode, preview, facts->demuxer, ProcessMediaPlayer::make(preview), facts->duration, facts->videoSize,
                    [completion = std::move(completion)](std::optional<OperationOptions> options) {
                        // A close without options does not call completion, so completion runs
                        // only when the user applies.
                        if (options && completion)
                            completion(*options);
                    });
                openMediaEditors().append(controller);
                QPointer<MediaEditorController> weak(controller);
                // The weak pointer keeps onClose from touching a controller that is already gone.
                controller->onClose = [weak, releaseProxy] {
                    releaseProxy();
                    if (weak) {
                        openMediaEditors().removeAll(weak.data());
                        weak->deleteLater();
                    }
                };
                controller->show(point);
            });
        });
    }, [slow] {
        // The preview's own word says more than the opening's, and must not be covered by it.
        if (slow)
            slow->stop();
    });
}

} // namespace qv
