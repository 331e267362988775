/*
 * Gives Qt windows that carry Qt::BypassWindowManagerHint a wlr layer-shell role on Wayland, so
 * they can be placed by anchors and margins on an output. A single process-wide client binds the
 * layer shell on a private event queue. An application-wide event filter creates a window's layer
 * on Show, Expose or UpdateRequest, and sends the placement again on Move or Resize. The layer is
 * dropped when the window hides or is destroyed, and configures are dispatched each time the main
 * loop is about to block. The LayerShell static functions forward to that client only when it is
 * available, and compositorOffersLayers probes on a connection of its own.
 */
#include "platform/wayland/LayerShell.h"

#include "model/Log.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

// The protocol names a parameter "namespace", a C++ keyword.
#define namespace layerNamespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

#include <cstring>
#include <list>

namespace qv {

namespace {

// The registry name is matched both by the shared client and by the standalone probe in
// compositorOffersLayers.
constexpr const char* layerShellInterface = "zwlr_layer_shell_v1";

// Only windows passing this test get a layer role, because both ensureRole and the event filter
// check it; any other window keeps the role Qt gives it.
bool isBypassWindow(const QWindow* window)
{
    // Qt's drag picture has the hint too, and takes its own role.
    return window->flags().testFlag(Qt::BypassWindowManagerHint)
        && !window->inherits("QShapedPixmapWindow");
}

// Used only when the bound shell is version 4 or later; apply maps keys itself for older versions.
uint32_t interactivity(LayerKeys keys)
{
    switch (keys) {
    case LayerKeys::none: return ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
    case LayerKeys::onDemand: return ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND;
    case LayerKeys::exclusive: return ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE;
    }
    // Reached only for a value outside the three enumerators.
    return ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
}

QPlatformNativeInterface* native()
{
    return QGuiApplication::platformNativeInterface();
}

// The globals of a connection, bound on a queue of our own: Qt's reading thread never
// dispatches it, so a roundtrip here waits for our answers only.
class LayerShellClient : public QObject {
public:
    // Created on first use and never deleted, so its queue and bound globals last for the whole
    // process. The constructor reads the application's platform, which is why isAvailable checks
    // qApp before calling this.
    static LayerShellClient& shared()
    {
        static LayerShellClient* client = new LayerShellClient;
        return *client;
    }

    // False off Wayland, without a display, or when the compositor listed no layer shell at
    // startup; every LayerShell entry point checks it before forwarding.
    bool available() const { return m_shell != nullptr; }
    bool isKWin() const { return m_kwin; }

    // Kept in m_roles from the first call naming a window until the window is destroyed. A hide
    // clears only layer, surface and configured, so explicitPlacement, keys and clearOfPanels
    // survive a hide and a later show.
    struct Role {
        wl_surface* surface = nullptr;
        zwlr_layer_surface_v1* layer = nullptr;
        bool configured = false;
        // The last placement sent; apply compares against it to skip sending the same values
        // again.
        LayerPlacement applied;
        // Once set, placementOf returns it unchanged, so geometry, keys and clearOfPanels no
        // longer change what is sent.
        std::optional<LayerPlacement> explicitPlacement;
        LayerKeys keys = LayerKeys::none;
        bool clearOfPanels = false;
    };

    // The flag keeps a second call from installing the application-wide filter twice.
    void install()
    {
        if (m_installed || !available())
            return;
        m_installed = true;
        qApp->installEventFilter(this);
    }

    // Without a layer, ensureRole creates one and sends the placement just stored through
    // placementOf. For a hidden or unhinted window nothing is sent yet, and the placement waits
    // for the next Show.
    void setPlacement(QWindow* window, const LayerPlacement& placement)
    {
        Role& role = roleFor(window);
        role.explicitPlacement = placement;
        if (role.layer)
            apply(window, role, placement);
        else
            ensureRole(window);
    }

    // With an explicit placement the keys are only stored, since they reach the compositor solely
    // through the derived placement.
    void setKeys(QWindow* window, LayerKeys keys)
    {
        Role& role = roleFor(window);
        role.keys = keys;
        if (role.layer && !role.explicitPlacement)
            apply(window, role, placementOf(window, role));
    }

    void setClearOfPanels(QWindow* window, bool clear)
    {
        Role& role = roleFor(window);
        role.clearOfPanels = clear;
        if (role.layer && !role.explicitPlacement)
            apply(window, role, placementOf(window, role));
    }

    // True only after the compositor configured the current layer; a layer just created, or
    // dropped on hide, reports false.
    bool hasRole(QWindow* window) const
    {
        const auto it = m_roles.constFind(window);
        return it != m_roles.cend() && it->layer && it->configured;
    }

    // Runs on every Show, Expose and UpdateRequest of a hinted window, so a layer already bound to
    // the current surface returns early. A new surface, after Qt recreated it, first has its old
    // layer destroyed.
    void ensureRole(QWindow* window)
    {
        if (!available() || !window->isVisible() || !isBypassWindow(window))
            return;
        auto* surface = static_cast<wl_surface*>(native()->nativeResourceForWindow("surface", window));
        if (!surface)
            return;
        Role& role = roleFor(window);
        if (role.layer && role.surface == surface)
            return;
        dropLayer(role);
        const LayerPlacement placement = placementOf(window, role);
        wl_output* output = nullptr;
        if (placement.screen)
            output = static_cast<wl_output*>(native()->nativeResourceForScreen("output", placement.screen));
        role.surface = surface;
        // Windows beside panels go in the top layer and others in the overlay; a null output
        // leaves the choice of output to the compositor.
        role.layer = zwlr_layer_shell_v1_get_layer_surface(
            m_shell, surface, output,
            placement.belowOverlay ? ZWLR_LAYER_SHELL_V1_LAYER_TOP : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
            "quorvenda");
        zwlr_layer_surface_v1_add_listener(role.layer, &layerListener, this);
        m_layers.insert(role.layer, window);
        role.applied = LayerPlacement{};
        // A -1 by -1 size never equals a real placement, so apply sends every property on the
        // first call.
        role.applied.size = QSize(-1, -1); // nothing sent yet
        apply(window, role, placement);
    }

    // The callback later runs through answer, queued on context by a zero timer; it is dropped if
    // context is gone by then.
    void whenShown(QWindow* window, QObject* context, std::function<void()> then)
    {
        m_shownWaits.push_back(ShownWait{window, context, std::move(then), nullptr, 0});
        sendShownSyncs();
    }

    // Blocks until the compositor has handled all requests sent so far and any replies on the
    // private queue, configures included, have been dispatched.
    void settle()
    {
        if (m_display && m_queue)
            wl_display_roundtrip_queue(m_display, m_queue);
    }

    // The Role entry stays in m_roles; only its layer is destroyed.
    void dropRole(QWindow* window)
    {
        auto it = m_roles.find(window);
        if (it != m_roles.end())
            dropLayer(*it);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter only watches and always returns false, so Qt still handles every event
        // itself.
        if (!watched->isWindowType())
            return false;
        switch (event->type()) {
        case QEvent::Expose:
        case QEvent::UpdateRequest:
        // Any of these may be the first event with a native surface, so each of them retries
        // ensureRole.
        case QEvent::Show: {
            auto* window = static_cast<QWindow*>(watched);
            if (isBypassWindow(window))
                ensureRole(window);
            break;
        }
        // A moved or resized window has its placement derived again; apply sends nothing when the
        // result is unchanged.
        case QEvent::Move:
        case QEvent::Resize: {
            auto* window = static_cast<QWindow*>(watched);
            auto it = m_roles.find(window);
            if (it != m_roles.end() && it->layer)
                apply(window, *it, placementOf(window, *it));
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    LayerShellClient()
    {
        if (QGuiApplication::platformName() != QLatin1String("wayland"))
            return;
        m_display = static_cast<wl_display*>(native()->nativeResourceForIntegration("wl_display"));
        if (!m_display)
            return;
        m_queue = wl_display_create_queue(m_display);
        // The registry is created through a wrapper bound to m_queue, so its events reach only the
        // roundtrip below and never Qt's queue.
        auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(m_display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), m_queue);
        wl_registry* registry = wl_display_get_registry(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
        wl_registry_add_listener(registry, &registryListener, this);
        wl_display_roundtrip_queue(m_display, m_queue);
        // The registry is destroyed after one roundtrip, so globals announced later are never
        // seen.
        wl_registry_destroy(registry);
        if (!m_shell)
            qCInfo(dragLog, "The compositor offers no layer surfaces");
        // Later configures and closes wait on our queue; Qt reads them off the socket.
        // Dispatched whenever the main loop is about to wait: no timer wakes it for them.
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
                // Syncs for waiting windows that became exposed since the last pass are sent
                // before the queue is drained.
                sendShownSyncs();
                // Dispatching is skipped while there are no layers and no waits, since nothing
                // could then receive events.
                if (!m_layers.isEmpty() || !m_shownWaits.empty())
                    dispatchPending();
            });
    }

    Role& roleFor(QWindow* window)
    {
        auto it = m_roles.find(window);
        if (it == m_roles.end()) {
            // The connections below are made only when an entry is inserted, so each window gets
            // them once.
            it = m_roles.insert(window, Role{});
            QPointer<QWindow> guard(window);
            // Before Qt destroys the surface on hide: a layer outliving it is a protocol fault.
            connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
                if (!visible)
                    dropRole(window);
            });
            // Erasing the entry on destroy means a later window at the same address starts with a
            // fresh Role.
            connect(window, &QObject::destroyed, this, [this, window] {
                auto found = m_roles.find(window);
                if (found != m_roles.end()) {
                    dropLayer(*found);
                    m_roles.erase(found);
                }
            });
        }
        return *it;
    }

    LayerPlacement placementOf(QWindow* window, const Role& role) const
    {
        if (role.explicitPlacement)
            return *role.explicitPlacement;
        const QRect geometry = window->geometry();
        // Falls back to the window's own screen when the centre lies on no screen, for example in
        // a gap between monitors.
        QScreen* screen = QGuiApplication::screenAt(geometry.center());
        if (!screen)
            screen = window->screen();
        LayerPlacement placement = LayerShell::placementAt(geometry, screen, role.clearOfPanels);
        placement.keys = role.keys;
        return placement;
    }

    void apply(QWindow* window, Role& role, const LayerPlacement& placement)
    {
        // Nothing is sent when the same placement is already configured; otherwise every property
        // is sent again and committed.
        if (role.applied == placement && role.configured)
            return;
        zwlr_layer_surface_v1* layer = role.layer;
        // A negative side is sent as 0, which lets the compositor pick that side, as configure
        // then reports.
        zwlr_layer_surface_v1_set_size(layer, uint32_t(std::max(0, placement.size.width())),
                                       uint32_t(std::max(0, placement.size.height())));
        uint32_t anchors = 0;
        if (placement.anchors.testFlag(Qt::TopEdge))
            anchors |= ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP;
        if (placement.anchors.testFlag(Qt::BottomEdge))
            anchors |= ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM;
        if (placement.anchors.testFlag(Qt::LeftEdge))
            anchors |= ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT;
        if (placement.anchors.testFlag(Qt::RightEdge))
            anchors |= ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
        zwlr_layer_surface_v1_set_anchor(layer, anchors);
        zwlr_layer_surface_v1_set_margin(layer, placement.margins.top(), placement.margins.right(),
                                         placement.margins.bottom(), placement.margins.left());
        // Never pushes other surfaces aside; beside the panels that do, or where it is put.
        zwlr_layer_surface_v1_set_exclusive_zone(layer, placement.clearOfPanels ? 0 : -1);
        // m_shellVersion is capped at 4 in global, so this branch holds exactly at version 4.
        if (m_shellVersion >= 4) {
            zwlr_layer_surface_v1_set_keyboard_interactivity(layer, interactivity(placement.keys));
        } else {
            // Before version 4 there is no "on demand".
            zwlr_layer_surface_v1_set_keyboard_interactivity(
                layer, placement.keys == LayerKeys::exclusive ? 1 : 0);
        }
        role.applied = placement;
        wl_surface_commit(role.surface);
        // The first configure must be acknowledged before a buffer is attached; later ones
        // are taken as they come.
        if (!role.configured) {
            // The configure callback runs during this blocking roundtrip and sets configured on
            // the role.
            wl_display_roundtrip_queue(m_display, m_queue);
            if (!role.configured)
                qCWarning(dragLog, "A layer surface was not configured");
        } else {
            wl_display_flush(m_display);
        }
        Q_UNUSED(window);
    }

    void dropLayer(Role& role)
    {
        if (role.layer) {
            // Removed from m_layers before it is destroyed, so a configure or closed event still
            // queued for it finds no window and is ignored.
            m_layers.remove(role.layer);
            zwlr_layer_surface_v1_destroy(role.layer);
            wl_display_flush(m_display);
        }
        role.layer = nullptr;
        role.surface = nullptr;
        role.configured = false;
    }

    // A window waited for that is on screen gets its roundtrip, sent after the frame Qt
    // committed as it was exposed (Qt draws a raster window's first frame in the expose event, so
    // the roundtrip goes once that event has been handled: from the loop, never from the filter).
    void sendShownSyncs()
    {
        for (auto it = m_shownWaits.begin(); it != m_shownWaits.end();) {
            // A sync already sent is waiting for synced.
            if (it->sync) {
                ++it;
                continue;
            }
            QWindow* window = it->window;
            // A hidden or deleted window is answered at once; the callback still runs if its
            // context lives.
            if (!window || !window->isVisible()) {
                answer(*it);
                it = m_shownWaits.erase(it);
                continue;
            }
            // Windows not yet configured or exposed stay in the list for the next aboutToBlock
            // pass.
            if (hasRole(window) && window->isExposed()) {
                auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(m_display));
                wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), m_queue);
                it->sync = wl_display_sync(wrapper);
                wl_proxy_wrapper_destroy(wrapper);
                // Each sync gets a fresh id, passed as user data; synced requires both the id and
                // the callback pointer to match.
                it->id = ++m_syncs;
                wl_callback_add_listener(it->sync, &syncListener, reinterpret_cast<void*>(quintptr(it->id)));
                wl_display_flush(m_display);
            }
            ++it;
        }
    }

    // sync stays null until the roundtrip is sent. A std::list is used because erasing an element
    // leaves iterators to the other elements valid.
    struct ShownWait {
        QPointer<QWindow> window;
        QPointer<QObject> context;
        std::function<void()> then;
        wl_callback* sync;
        quint64 id;
    };

    static void answer(ShownWait& wait)
    {
        if (wait.context)
            QTimer::singleShot(0, wait.context.data(), std::move(wait.then));
    }

    // The callback is destroyed before the search, so a sync whose wait is no longer listed is
    // still freed.
    static void synced(void* data, wl_callback* callback, uint32_t)
    {
        LayerShellClient& self = shared();
        const auto id = quint64(quintptr(data));
        wl_callback_destroy(callback);
        for (auto it = self.m_shownWaits.begin(); it != self.m_shownWaits.end(); ++it) {
            if (it->id == id && it->sync == callback) {
                answer(*it);
                self.m_shownWaits.erase(it);
                return;
            }
        }
    }

    void dispatchPending()
    {
        if (m_display && m_queue)
            wl_display_dispatch_queue_pending(m_display, m_queue);
    }

    // Records whether the compositor offers org_kde_plasma_shell, and binds the first layer shell
    // global it lists.
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version)
    {
        auto* self = static_cast<LayerShellClient*>(data);
        // KWin's own shell; wlroots compositors offer a few KDE protocols too (server-side
        // decorations, idle), so those tell nothing.
        if (std::strcmp(interface, "org_kde_plasma_shell") == 0)
            self->m_kwin = true;
        if (std::strcmp(interface, layerShellInterface) == 0 && !self->m_shell) {
            // A compositor offering version 5 is bound at 4; one offering 3 is bound at 3, and
            // apply then sends 1 or 0 for keyboard interactivity.
            self->m_shellVersion = std::min<uint32_t>(version, 4);
            self->m_shell = static_cast<zwlr_layer_shell_v1*>(
                wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, self->m_shellVersion));
        }
    }
    static void globalRemove(void*, wl_registry*, uint32_t) {}

    static void configure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial,
                          uint32_t width, uint32_t height)
    {
        auto* self = static_cast<LayerShellClient*>(data);
        // Every configure is acknowledged before the lookup, even for a layer that no longer has a
        // window.
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        QWindow* window = self->m_layers.value(layer);
        if (!window)
            return;
        auto it = self->m_roles.find(window);
        if (it == self->m_roles.end())
            return;
        it->configured = true;
        // A side held at both ends is as long as the compositor says.
        const QSize size{int(width), int(height)};
        // For example, a layer anchored left and right with a width of 0 that receives 1920 has
        // its window resized to 1920 wide.
        if (width > 0 && height > 0 && window->size() != size)
            window->resize(size);
    }

    static void closed(void* data, zwlr_layer_surface_v1* layer)
    {
        auto* self = static_cast<LayerShellClient*>(data);
        QPointer<QWindow> window = self->m_layers.value(layer);
        // The output went away: the window shows again where the compositor puts it next.
        QTimer::singleShot(0, self, [window] {
            if (window)
                window->hide();
        });
    }

    static constexpr wl_registry_listener registryListener{&global, &globalRemove};
    static constexpr zwlr_layer_surface_v1_listener layerListener{&configure, &closed};
    static constexpr wl_callback_listener syncListener{&synced};

    wl_display* m_display = nullptr;
    wl_event_queue* m_queue = nullptr;
    zwlr_layer_shell_v1* m_shell = nullptr;
    uint32_t m_shellVersion = 0;
    bool m_installed = false;
    bool m_kwin = false;
    QHash<QWindow*, Role> m_roles;
    QHash<zwlr_layer_surface_v1*, QWindow*> m_layers;
    std::list<ShownWait> m_shownWaits;
    // Counter behind ShownWait ids; incremented before use, so the first id is 1.
    quint64 m_syncs = 0;
};

} // namespace

bool LayerShell::isAvailable()
{
    // qApp is checked first, because the shared client's constructor needs the application.
    return qApp && LayerShellClient::shared().available();
}

void LayerShell::install()
{
    if (isAvailable())
        LayerShellClient::shared().install();
}

void LayerShell::setPlacement(QWindow* window, const LayerPlacement& placement)
{
    if (isAvailable())
        LayerShellClient::shared().setPlacement(window, placement);
}

void LayerShell::setKeys(QWindow* window, LayerKeys keys)
{
    if (isAvailable())
        LayerShellClient::shared().setKeys(window, keys);
}

void LayerShell::setClearOfPanels(QWindow* window, bool clear)
{
    if (isAvailable())
        LayerShellClient::shared().setClearOfPanels(window, clear);
}

void LayerShell::ensureRole(QWindow* window)
{
    if (isAvailable())
        LayerShellClient::shared().ensureRole(window);
}

bool LayerShell::hasRole(QWindow* window)
{
    return isAvailable() && LayerShellClient::shared().hasRole(window);
}

void LayerShell::whenShown(QWindow* window, QObject* context, std::function<void()> then)
{
    if (isAvailable()) {
        LayerShellClient::shared().whenShown(window, context, std::move(then));
        return;
    }
    // Off the layer shell the callback simply runs on the next loop pass, and only while context
    // still exists.
    QPointer<QObject> guard(context);
    QTimer::singleShot(0, context, [guard, then = std::move(then)] {
        if (guard)
            then();
    });
}

void LayerShell::settle()
{
    if (isAvailable())
        LayerShellClient::shared().settle();
}

bool LayerShell::keysReachDragTarget()
{
    // True only when the compositor listed org_kde_plasma_shell at startup.
    return isAvailable() && LayerShellClient::shared().isKWin();
}

LayerPlacement LayerShell::placementAt(const QRect& geometry, QScreen* screen, bool clearOfPanels)
{
    // Without a screen, a rect from the origin to the geometry's corner stands in for it, so the
    // margins are the window's own position.
    LayerPlacement placement
        = placementAt(geometry, screen ? screen->geometry() : QRect(QPoint(), geometry.bottomRight()), clearOfPanels);
    placement.screen = screen;
    return placement;
}

// Off the panels, e.g. geometry at (2000,100) on a screen at (1920,0) is anchored top-left with
// margins of 80 on the left and 100 on top.
LayerPlacement LayerShell::placementAt(const QRect& geometry, const QRect& screen, bool clearOfPanels)
{
    LayerPlacement placement;
    placement.size = geometry.size();
    placement.clearOfPanels = clearOfPanels;
    // A pill or notice beside the bars sits in their layer, under the menus they open: wlroots
    // compositors hand the pointer to a bar's menu before any overlay surface, and draw it
    // under them.
    placement.belowOverlay = clearOfPanels;
    if (!clearOfPanels) {
        placement.anchors = Qt::TopEdge | Qt::LeftEdge;
        placement.margins = QMargins(geometry.x() - screen.x(), geometry.y() - screen.y(), 0, 0);
        return placement;
    }
    // From the nearest corner: a panel along that edge pushes the window in by its own width.
    const int left = geometry.left() - screen.left();
    const int right = screen.right() - geometry.right();
    const int top = geometry.top() - screen.top();
    const int bottom = screen.bottom() - geometry.bottom();
    // For example, a 100x50 window at (1800,1000) on a 1920x1080 screen gives left 1800, right 20,
    // top 1000 and bottom 30, so it is anchored bottom-right with margins of 20 and 30.
    placement.anchors = (left <= right ? Qt::LeftEdge : Qt::RightEdge) | (top <= bottom ? Qt::TopEdge : Qt::BottomEdge);
    placement.margins = QMargins(left <= right ? left : 0, top <= bottom ? top : 0, left <= right ? 0 : right,
                                 top <= bottom ? 0 : bottom);
    return placement;
}

bool LayerShell::compositorOffersLayers()
{
    // Uses its own connection to the default display, apart from Qt's, so it can run before or
    // without a Qt application.
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    bool offered = false;
    static constexpr wl_registry_listener listener{
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            if (std::strcmp(interface, layerShellInterface) == 0)
                *static_cast<bool*>(data) = true;
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &offered);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offered;
}

} // namespace qv
