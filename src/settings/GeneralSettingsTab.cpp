/*
 * Builds the General settings page from four form sections and keeps each control in step with the
 * settings store: the binder's follow callbacks push stored values into the widgets, while
 * user-only signals (activated, clicked) write back, so loading a value never stores it again.
 * Platform calls arrive through a Services bundle of optional callables, and system() fills them
 * for the running desktop; any left empty are treated as unavailable or as doing nothing.
 * Launch-at-login is read from the platform rather than the store, once on construction and again
 * each time the application becomes active.
 */
#include "settings/GeneralSettingsTab.h"

#include "model/errors/Error.h"
#include "model/operations/HexColor.h"
#include "model/settings/SettingsKeys.h"
#include "platform/desktop/DesktopSession.h"
#include "platform/desktop/LaunchAtLogin.h"
#include "platform/settings/SettingsStore.h"
#include "settings/SettingsBinder.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsRules.h"
#include "settings/ShortcutRecorderView.h"
#include "widgets/ColorWell.h"
#include "widgets/SegmentedPicker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <exception>

namespace qv {

namespace {

// Compared and stored as this exact string: the Reset button shows whenever the stored accent
// string differs from it, and clicking Reset writes it back.
const QString defaultAccent = QStringLiteral("#4C6EF5");

} // namespace

// Fills every callable with the real platform query, so other callers can pass a Services with
// some left empty instead.
GeneralSettingsTab::Services GeneralSettingsTab::Services::system()
{
    Services services;
    // Only forwards to the platform call; any exception it throws reaches applyLaunchAtLogin,
    // which shows the message.
    services.setLaunchAtLogin = [](bool enabled) { qv::setLaunchAtLogin(enabled); };
    services.launchAtLoginEnabled = [] {
        return launchAtLoginStatus() == LaunchAtLoginStatus::enabled;
    };
    // A native Wayland client is judged by the desktop name, and anything else by the session
    // type, so an X11 client running inside a Wayland session counts as unavailable.
    services.keyboardControlAvailable = [] {
        // Of the Wayland compositors, only KWin lets keys reach us during another's drag.
        if (QGuiApplication::platformName() == QLatin1String("wayland"))
            return qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("KDE"));
        return qEnvironmentVariable("XDG_SESSION_TYPE") != QLatin1String("wayland");
    };
    // Returns an empty KeyElsewhere off Wayland and on any Wayland desktop other than GNOME Shell
    // and sway; an empty how makes the constructor offer the shortcut recorder instead of
    // instructions.
    services.hotkeyElsewhere = [] {
        Services::KeyElsewhere elsewhere;
        if (!DesktopSession::isWayland())
            return elsewhere;
        // XWayland sees keys only while one of its windows has the focus, and these desktops
        // offer no global shortcuts portal: the desktop runs our command on its own key.
        if (DesktopSession::isGnomeShell()) {
            elsewhere.how = QStringLiteral(
                "GNOME lends no global key to applications. In Settings → Keyboard → View and "
                "Customize Shortcuts → Custom Shortcuts, add a shortcut named “Convert Copied "
                "Files” with this command and the key you like (Alt+Shift+Space):");
            // Shown in a read-only field with a Copy button, so the user copies the command rather
            // than retyping it.
            elsewhere.command = QStringLiteral("quorvenda --convert-copied");
        } else if (DesktopSession::isSway()) {
            elsewhere.how = QStringLiteral(
                "sway lends no global key to applications. Add this line to ~/.config/sway/config, "
                "then run “swaymsg reload”:");
            elsewhere.command = QStringLiteral("bindsym Mod1+Shift+space exec quorvenda --convert-copied");
        }
        return elsewhere;
    };
    return services;
}

GeneralSettingsTab::GeneralSettingsTab(SettingsStore& store, HotkeyCenter& hotkeys,
                                       Services services, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_services(std::move(services))
    , m_binder(new SettingsBinder(store, this))
{
    // Rows go into the sections this form adds, and finish() is called once every section has its
    // rows.
    SettingsForm form(this);

    QFormLayout* login = form.addSection();
    m_launchAtLogin = new QCheckBox(QStringLiteral("Launch Quorvenda at login"), this);
    login->addRow(m_launchAtLogin);
    m_loginError = new QLabel(this);
    m_loginError->setWordWrap(true);
    // Copies the label's palette and swaps only the text color, so everything else still follows
    // the current style.
    QPalette red = m_loginError->palette();
    red.setColor(QPalette::WindowText, QColor(0xD0, 0x30, 0x30));
    m_loginError->setPalette(red);
    // Stays hidden until applyLaunchAtLogin catches a failure.
    m_loginError->hide();
    login->addRow(m_loginError);
    // clicked fires only on user clicks and not on the setChecked calls in refreshPermissions, so
    // reading the platform state never applies it again.
    connect(m_launchAtLogin, &QCheckBox::clicked, this, &GeneralSettingsTab::applyLaunchAtLogin);

    QFormLayout* triggers = form.addSection(QStringLiteral("While dragging files, tap"));
    const QList<std::pair<QString, QLatin1String>> wheels{
        {QStringLiteral("Convert wheel"), SettingsKey::triggerConvert},
        {QStringLiteral("Tools wheel"), SettingsKey::triggerTools},
        {QStringLiteral("Actions wheel"), SettingsKey::triggerActions}};
    // Row i is paired with WheelKind value i by the cast below, so the wheels list must keep the
    // enum's order and hold three entries.
    for (int i = 0; i < 3; ++i) {
        auto* combo = new QComboBox(this);
        // Each item's data is the choice's stored string, which findData and itemData use in both
        // directions.
        for (ModifierChoice choice : allCases<ModifierChoice>())
            combo->addItem(triggerChoiceText(choice), toString(choice));
        const QString key = wheels[i].second;
        m_binder->follow(key, [this, combo, key] {
            // A missing or unrecognised stored value makes findData return -1, which leaves the
            // combo with no selection.
            combo->setCurrentIndex(combo->findData(m_store.stringValue(key).value_or(QString())));
        });
        const auto wheel = static_cast<WheelKind>(i);
        // activated comes only from the user, so the follow callback's setCurrentIndex never
        // writes back; setTriggerKey receives the wheel and the choice's stored string.
        connect(combo, &QComboBox::activated, this, [this, combo, wheel](int index) {
            setTriggerKey(m_store, wheel, combo->itemData(index).toString());
        });
        triggers->addRow(wheels[i].first, combo);
        m_triggers[i] = combo;
    }
    triggers->addRow(SettingsForm::caption(QStringLiteral(
        "Start dragging, tap the key, then drop on a segment. The key can be released; the "
        "wheel stays until you drop."), this));

    // Wayland sessions: no program sees another's drag, so drags are caught on a screen edge.
    QFormLayout* strip = form.addSection(QStringLiteral("Wayland sessions"));
    auto* edge = new QComboBox(this);
    const QList<std::pair<QString, QString>> edges{{QStringLiteral("Right"), QStringLiteral("right")},
                                                   {QStringLiteral("Left"), QStringLiteral("left")},
                                                   {QStringLiteral("Top"), QStringLiteral("top")},
                                                   {QStringLiteral("Bottom"), QStringLiteral("bottom")},
                                                   {QStringLiteral("Off"), QStringLiteral("off")}};
    for (const auto& [title, name] : edges)
        edge->addItem(title, name);
    m_binder->follow(SettingsKey::dragStripEdge, [this, edge] {
        const int index = edge->findData(m_store.stringValue(SettingsKey::dragStripEdge).value_or(QString()));
        // Unlike the trigger combos, a missing or unknown edge falls back to showing Off.
        edge->setCurrentIndex(index >= 0 ? index : edge->findData(QStringLiteral("off")));
    });
    connect(edge, &QComboBox::activated, this, [this, edge](int index) {
        m_store.setValue(SettingsKey::dragStripEdge, edge->itemData(index).toString());
    });
    strip->addRow(QStringLiteral("Catch drags at the screen edge"), edge);
    m_stripEdge = edge;
    auto* dwell = new QDoubleSpinBox(this);
    // Runs from 0 to 3 seconds in steps of 0.1; at 0 the special value text shows Never instead of
    // "0.0 s".
    dwell->setRange(0, 3);
    dwell->setSingleStep(0.1);
    dwell->setDecimals(1);
    dwell->setSuffix(QStringLiteral(" s"));
    dwell->setSpecialValueText(QStringLiteral("Never"));
    m_binder->follow(SettingsKey::dragStripDwell, [this, dwell] {
        // valueChanged also fires on programmatic changes, so it is blocked while the stored value
        // loads, or loading would write the value straight back.
        const QSignalBlocker quiet(dwell);
        dwell->setValue(m_store.doubleValue(SettingsKey::dragStripDwell));
    });
    connect(dwell, &QDoubleSpinBox::valueChanged, this,
            [this](double seconds) { m_store.setValue(SettingsKey::dragStripDwell, seconds); });
    strip->addRow(QStringLiteral("Open the first wheel after resting"), dwell);
    m_dwell = dwell;
    strip->addRow(SettingsForm::caption(QStringLiteral(
        "On KDE Plasma, sway and other wlroots desktops, and on GNOME until Quorvenda's extension runs, "
        "drag files onto this edge of the screen, then tap the key (KDE Plasma) or rest there for "
        "a moment; for the next wheel, leave the edge and rest on it again."), this));

    QFormLayout* keyboard = form.addSection(QStringLiteral("Keyboard"));
    auto* arrows = new QCheckBox(QStringLiteral("Choose with arrow keys and Return while dragging"), this);
    m_binder->bindCheckBox(arrows, SettingsKey::keyboardWhileDragging);
    keyboard->addRow(arrows);
    // An unset service counts as available; the check runs once here, not again when the setting
    // changes.
    const bool keyboardAvailable =
        !m_services.keyboardControlAvailable || m_services.keyboardControlAvailable();
    m_keyboardCaption = SettingsForm::caption(
        QStringLiteral("Keyboard control of the wheel needs an X11 session or KDE Plasma."), this);
    keyboard->addRow(m_keyboardCaption);
    // The warning shows only when keyboard control is unavailable and the setting is on, so
    // turning the setting off hides it.
    m_binder->follow(SettingsKey::keyboardWhileDragging, [this, keyboardAvailable] {
        m_keyboardCaption->setVisible(!keyboardAvailable
                                      && m_store.boolValue(SettingsKey::keyboardWhileDragging));
    });
    const Services::KeyElsewhere elsewhere =
        m_services.hotkeyElsewhere ? m_services.hotkeyElsewhere() : Services::KeyElsewhere{};
    // Empty instructions mean the application can record its own key here, so the recorder takes
    // the row.
    if (elsewhere.how.isEmpty()) {
        m_recorder = new ShortcutRecorderView(hotkeys, store, this);
        keyboard->addRow(QStringLiteral("Convert Copied Files"), m_recorder);
    } else {
        auto* how = new QLabel(elsewhere.how, this);
        how->setWordWrap(true);
        keyboard->addRow(QStringLiteral("Convert Copied Files"), how);
        auto* row = new QWidget(this);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        m_hotkeyCommand = new QLineEdit(elsewhere.command, row);
        m_hotkeyCommand->setReadOnly(true);
        // Shows the command from its start when it is longer than the field.
        m_hotkeyCommand->setCursorPosition(0);
        auto* copy = new QPushButton(QStringLiteral("Copy"), row);
        // Not auto-default, so Return in the settings window does not copy the command.
        copy->setAutoDefault(false);
        connect(copy, &QPushButton::clicked, this,
                [command = elsewhere.command] { QGuiApplication::clipboard()->setText(command); });
        rowLayout->addWidget(m_hotkeyCommand, 1);
        rowLayout->addWidget(copy);
        keyboard->addRow(QString(), row);
    }

    QFormLayout* appearance = form.addSection(QStringLiteral("Appearance"));
    auto* accentRow = new QWidget(this);
    auto* accentLayout = new QHBoxLayout(accentRow);
    accentLayout->setContentsMargins(0, 0, 0, 0);
    m_accent = new ColorWell(accentRow);
    m_accentReset = new QPushButton(QStringLiteral("Reset"), accentRow);
    m_accentReset->setAutoDefault(false);
    accentLayout->addWidget(m_accent);
    accentLayout->addWidget(m_accentReset);
    accentLayout->addStretch(1);
    m_binder->bindColor(m_accent, SettingsKey::accentColor, QColor(0x00, 0x7A, 0xFF));
    m_binder->follow(SettingsKey::accentColor, [this] {
        // stringValue returns an optional: with no accent stored, the empty optional compares
        // unequal to the default, so Reset shows then too.
        m_accentReset->setVisible(m_store.stringValue(SettingsKey::accentColor) != defaultAccent);
    });
    connect(m_accentReset, &QPushButton::clicked, this,
            [this] { m_store.setValue(SettingsKey::accentColor, defaultAccent); });
    appearance->addRow(QStringLiteral("Accent color"), accentRow);

    QList<OptionChoice> sizes;
    // Each size's stored name becomes the segment's value; its title is that name with the first
    // letter upper-cased and the rest kept.
    for (WheelSize size : allCases<WheelSize>()) {
        QString name = toString(size);
        sizes.append({name.left(1).toUpper() + name.mid(1), name});
    }
    auto* wheelSize = new SegmentedPicker(sizes, this);
    m_binder->bindSegmented(wheelSize, SettingsKey::wheelSize);
    appearance->addRow(QStringLiteral("Wheel size"), wheelSize);
    auto* sounds = new QCheckBox(QStringLiteral("Play sounds"), this);
    m_binder->bindCheckBox(sounds, SettingsKey::sounds);
    appearance->addRow(sounds);
    auto* hud = new QCheckBox(QStringLiteral("Show progress while converting"), this);
    m_binder->bindCheckBox(hud, SettingsKey::showHUD);
    appearance->addRow(hud);
    form.finish();

    // Reads the platform state now; the connection below reads it again each time the application
    // becomes active, so a change made meanwhile shows on return.
    refreshPermissions();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refreshPermissions();
    });
}

// Ticks the box only when the status service exists and reports enabled; a missing service leaves
// it unticked.
void GeneralSettingsTab::refreshPermissions()
{
    m_launchAtLogin->setChecked(m_services.launchAtLoginEnabled && m_services.launchAtLoginEnabled());
}

// Receives the box's new state from clicked; on success any earlier error is cleared and hidden,
// an Error or std::exception shows its message, and other exception types are not caught here.
void GeneralSettingsTab::applyLaunchAtLogin(bool enabled)
{
    try {
        if (m_services.setLaunchAtLogin)
            m_services.setLaunchAtLogin(enabled);
        m_loginError->clear();
        m_loginError->hide();
    } catch (const Error& error) {
        m_loginError->setText(error.localizedDescription());
        m_loginError->show();
    } catch (const std::exception& error) {
        m_loginError->setText(QString::fromLocal8Bit(error.what()));
        m_loginError->show();
    }
    // Rereads the real state in every case, so after a failure the box returns to what the
    // platform reports instead of keeping the click.
    refreshPermissions();
}

} // namespace qv
