/*
 * Keeps settings in memory and in a JSON file that other processes may also write. Each write
 * lands in m_stored at once and in m_pending, where a missing value means removal; a single-shot
 * timer on the store's thread gathers a burst, then a one-thread pool runs savePending.
 * savePending moves the writes to m_saving and merges them onto the file as it is now, under a
 * lock file. It replaces the file whole and adopts what results, so other processes' changes show
 * up through changed(). m_lock guards the maps, m_saveMutex keeps flush and background saves from
 * running together, and values pass through toJson/fromJson so memory holds what the file would
 * give back.
 */
#include "platform/settings/SettingsStore.h"

#include "model/Log.h"
#include "platform/desktop/TestHarness.h"
#include "platform/files/FileContents.h"
#include "platform/processes/ThreadCall.h"
#include "platform/processes/ThreadHandoff.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace qv {

namespace {

// Long enough to gather a burst of changes (a slider, a reset), short enough to survive a crash.
constexpr int saveDelayMs = 200;
// A save in the background only glances at a lock another process holds and comes back later;
// an explicit one (at exit) has nothing after it and waits a little.
constexpr int backgroundLockWaitMs = 200;
constexpr int flushLockWaitMs = 2000;
// Cap for the back-off after a locked file: retries wait 200, 400, 800, 1600, 3200, then 5000 ms
// each time.
constexpr int maxLockRetryDelayMs = 5000;
// Key of the one-member object that carries a byte array as base64; fromJson turns such an object
// back into bytes.
const QString dataKey = QStringLiteral("$data");

} // namespace

SettingsStore::SettingsStore(const QString& filePath, QObject* parent)
    : QObject(parent), m_filePath(filePath), m_saveTimer(this)
{
    // Parented to the store, the timer moves with it in moveToThread and fires on the store's
    // thread.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { saveInBackground(); });
    // One pool thread, so background saves run one after another, never side by side.
    m_saveThread.setMaxThreadCount(1);
    FileState state;
    QByteArray bytes;
    // A missing or unreadable file starts the store empty.
    m_stored = readFile(&state, &bytes);
    if (state == FileState::corrupt) {
        // Kept aside before anything replaces it, so the user can be told where it is.
        m_startedDamaged = true;
        // An empty copy path with m_startedDamaged set selects the second wording of
        // damagedFileMessage.
        m_damagedCopy = keepCorruptCopy(bytes).value_or(QString());
    }
}

QString SettingsStore::damagedFileMessage() const
{
    // Empty when the file was readable or missing at start.
    if (!m_startedDamaged)
        return {};
    if (m_damagedCopy.isEmpty())
        return QStringLiteral("Quorvenda's settings file is damaged, so it runs on its default settings; the file "
                              "could not be kept aside, so changes to settings are not saved. The file is %1")
            .arg(m_filePath);
    return QStringLiteral("Quorvenda's settings file was damaged, so it started with its default settings. The "
                          "damaged file was kept as %1")
        .arg(m_damagedCopy);
}

SettingsStore::~SettingsStore()
{
    // A queued background save captures this; it must finish before the store goes away.
    m_saveThread.waitForDone();
    // The save thread's last writes came before waitForDone() returned.
    handoffAcquire();
    // Writes that arrived after the last background save are written here, synchronously.
    flush();
}

QString SettingsStore::defaultFilePath()
{
    // On Linux this is usually ~/.config, giving ~/.config/quorvenda/settings.json.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/quorvenda/settings.json");
}

SettingsStore& SettingsStore::shared()
{
    // Never deleted: it must outlive every other object that might still write a setting.
    static SettingsStore* const instance = [] {
        // The environment variable wins; under tests with no variable the path stays empty and
        // nothing ever touches disk, since scheduleSave, flush and readFile return early.
        QString path = qEnvironmentVariable("QUORVENDA_SETTINGS_FILE");
        if (path.isEmpty() && !isRunningTests())
            path = defaultFilePath();
        auto* store = new SettingsStore(path);
        // Timer and posted calls must run on the application's thread even when the first caller
        // is a worker thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            store->moveToThread(app->thread());
        // The post routine runs while the application is torn down, atexit covers exits without
        // one; whichever comes second finds nothing pending.
        qAddPostRoutine([] { shared().flush(); });
        std::atexit([] { shared().flush(); });
        return store;
    }();
    return *instance;
}

void SettingsStore::registerDefaults(const QVariantMap& defaults)
{
    std::unique_lock locker(m_lock);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        // Defaults are normalized as stored values are; one that becomes invalid (null, NaN) drops
        // any earlier default. Defaults are never written or signalled.
        const QVariant value = fromJson(toJson(it.value()));
        if (value.isValid())
            m_registered.insert(it.key(), value);
        else
            m_registered.remove(it.key());
    }
}

QVariant SettingsStore::value(const QString& key) const
{
    std::shared_lock locker(m_lock);
    // A stored value hides the default; with neither, an invalid QVariant is returned.
    if (const auto it = m_stored.constFind(key); it != m_stored.constEnd())
        return *it;
    return m_registered.value(key);
}

bool SettingsStore::hasStoredValue(const QString& key) const
{
    std::shared_lock locker(m_lock);
    return m_stored.contains(key);
}

QStringList SettingsStore::allKeys() const
{
    std::shared_lock locker(m_lock);
    QStringList keys = m_registered.keys();
    // The union of both maps, each key once, sorted.
    for (auto it = m_stored.cbegin(); it != m_stored.cend(); ++it) {
        if (!m_registered.contains(it.key()))
            keys.append(it.key());
    }
    keys.sort();
    return keys;
}

void SettingsStore::setValue(const QString& key, const QVariant& value)
{
    // Kept in the form the file gives back, so a value reads the same before and after a save.
    const QVariant normal = fromJson(toJson(value));
    // For example an int 3 is kept as qlonglong 3 and a float as double; a value that turns
    // invalid (null, infinity) removes the key.
    store(key, normal.isValid() ? std::optional<QVariant>(normal) : std::nullopt);
}

void SettingsStore::setData(const QString& key, const QByteArray& data)
{
    // Bytes need no round trip: toJson wraps them as base64 and fromJson gives the same QByteArray
    // back.
    store(key, QVariant(data));
}

void SettingsStore::remove(const QString& key)
{
    store(key, std::nullopt);
}

void SettingsStore::store(const QString& key, const std::optional<QVariant>& value)
{
    bool isChange = false;
    {
        std::unique_lock locker(m_lock);
        const auto old = m_stored.constFind(key);
        if (value) {
            // Only a real difference emits changed, but the write is queued either way.
            isChange = old == m_stored.cend() || *old != *value;
            m_stored.insert(key, *value);
        } else {
            isChange = old != m_stored.cend();
            m_stored.remove(key);
        }
        // Saved even when unchanged here: another process may have changed the file since.
        if (!m_filePath.isEmpty()) {
            m_pending.insert(key, value);
            // Read in backgroundSaveEnded to decide whether a failed save is retried.
            m_changedDuringSave = true;
        }
    }
    // Called outside m_lock, and the signal comes last, so slots may read or write settings.
    scheduleSave();
    if (isChange)
        Q_EMIT changed(key);
}

void SettingsStore::scheduleSave()
{
    if (m_filePath.isEmpty())
        return;
    auto start = [this] {
        // Not restarted while running: a burst saves 200 ms after its first change, not its last.
        if (!m_saveTimer.isActive())
            m_saveTimer.start(saveDelayMs);
    };
    if (QThread::currentThread() == thread())
        start();
    else
        postToMainThread(this, start);
}

bool SettingsStore::flush()
{
    if (m_filePath.isEmpty())
        return true;
    const bool onOwnThread = QThread::currentThread() == thread();
    // Only the owning thread can stop the timer; elsewhere a pending timeout later finds nothing
    // to save.
    if (onOwnThread)
        m_saveTimer.stop();
    SaveOutcome outcome;
    {
        std::lock_guard locker(m_saveMutex);
        // Waits up to 2 s for another process's lock, as nothing follows an explicit save.
        outcome = savePending(flushLockWaitMs);
    }
    if (outcome.result == SaveResult::locked) {
        qCWarning(appLog, "Settings not saved: %s is locked by another process",
                  qUtf8Printable(m_filePath));
        // Not after the application is gone (the at-exit save): no timer runs then.
        if (onOwnThread && QCoreApplication::instance())
            m_saveTimer.start(saveDelayMs);
    }
    emitChanged(outcome.changedKeys);
    // True when nothing needed saving or the file now holds the writes; false when it was locked
    // or failed.
    return outcome.result == SaveResult::saved;
}

void SettingsStore::saveSoon()
{
    if (m_filePath.isEmpty())
        return;
    // Skips the 200 ms gathering delay.
    m_saveTimer.stop();
    saveInBackground();
}

void SettingsStore::saveInBackground()
{
    // A save under way looks for newer writes when it ends.
    if (m_backgroundSaveQueued.exchange(true))
        return;
    std::function<void()> save = [this] {
        // Pairs with the handoffRelease before start, so the pool thread sees the store as the
        // caller left it.
        handoffAcquire();
        SaveOutcome outcome;
        {
            std::lock_guard locker(m_saveMutex);
            outcome = savePending(backgroundLockWaitMs);
        }
        // Cleared before the outcome is posted, so a request made from here on queues a new save.
        m_backgroundSaveQueued = false;
        postToMainThread(this, [this, outcome] { backgroundSaveEnded(outcome); });
        // Pairs with the handoffAcquire in the destructor.
        handoffRelease();
    };
    handoffRelease();
    m_saveThread.start(std::move(save));
}

void SettingsStore::backgroundSaveEnded(const SaveOutcome& outcome)
{
    emitChanged(outcome.changedKeys);
    if (outcome.result == SaveResult::locked) {
        if (m_lockRetryDelayMs == 0)
            qCWarning(appLog,
                      "Settings file %s is locked by another process; saving when it is free",
                      qUtf8Printable(m_filePath));
        // Doubling back-off while the file stays locked: 200, 400, 800 ms and so on up to 5000; a
        // warning only on the first.
        m_lockRetryDelayMs = m_lockRetryDelayMs == 0
            ? saveDelayMs
            : std::min(2 * m_lockRetryDelayMs, maxLockRetryDelayMs);
        m_saveTimer.start(m_lockRetryDelayMs);
        return;
    }
    m_lockRetryDelayMs = 0;
    // A failed save waits for the next change, unless one came while it ran.
    bool changedDuringSave = false;
    {
        std::shared_lock locker(m_lock);
        // m_pending holds the failed writes again, but they are retried only when a new write
        // arrived during the save.
        changedDuringSave = m_changedDuringSave && !m_pending.isEmpty();
    }
    if (changedDuringSave)
        scheduleSave();
}

SettingsStore::SaveOutcome SettingsStore::savePending(int lockWaitMs)
{
    Pending writes;
    {
        std::unique_lock locker(m_lock);
        // Nothing to save: a default outcome with no changed keys.
        if (m_pending.isEmpty())
            return {};
        // m_pending is left empty for new writes; m_saving stays visible to adoptFileValues so a
        // concurrent reload keeps values not yet on disk.
        m_saving.swap(m_pending);
        m_changedDuringSave = false;
        // A copy, so the file is read and written without holding m_lock.
        writes = m_saving;
    }
    QVariantMap values;
    SaveOutcome outcome{writeFile(writes, lockWaitMs, &values), {}};

    std::unique_lock locker(m_lock);
    if (outcome.result == SaveResult::saved) {
        m_saving.clear();
        // Counted so reload can tell a save replaced the file while it read it.
        ++m_savesDone;
        // The file may carry other processes' changes; adopting them reports those keys as
        // changed.
        outcome.changedKeys = adoptFileValues(std::move(values));
    } else {
        // Writes made while this save ran are newer than the ones it failed to save.
        for (auto it = m_saving.cbegin(); it != m_saving.cend(); ++it) {
            // A key written again meanwhile keeps its newer pending value.
            if (!m_pending.contains(it.key()))
                m_pending.insert(it.key(), it.value());
        }
        m_saving.clear();
    }
    return outcome;
}

SettingsStore::SaveResult SettingsStore::writeFile(const Pending& writes, int lockWaitMs,
                                                   QVariantMap* saved) const
{
    // mkpath also succeeds when the folder already exists.
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        qCWarning(appLog, "Settings not saved: the folder %s cannot be made",
                  qUtf8Printable(folder));
        return SaveResult::failed;
    }
    // The file with these writes made on it, as text.
    const auto merged = [this, &writes](QVariantMap* values, FileState* state, QByteArray* bytes) {
        *values = readFile(state, bytes);
        for (auto it = writes.cbegin(); it != writes.cend(); ++it) {
            if (it.value())
                values->insert(it.key(), *it.value());
            else
                values->remove(it.key());
        }
        QJsonObject object;
        for (auto it = values->cbegin(); it != values->cend(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return QJsonDocument(object).toJson(QJsonDocument::Indented);
    };
    // The file says this already, to the byte (the same values set again, a result listed
    // again): replacing it would change nothing but cost its syncs, and taking the lock its own.
    // The file is only ever replaced whole, so what is read without the lock is some save's.
    FileState state;
    QByteArray bytes;
    QVariantMap values;
    QByteArray text = merged(&values, &state, &bytes);
    if (state == FileState::ok && text == bytes) {
        *saved = std::move(values);
        return SaveResult::saved;
    }
    const QString lockPath = m_filePath + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    // LockFailedError means another holder kept it past the wait: reported as locked so the caller
    // retries later, not as a failure.
    if (!lock.tryLock(lockWaitMs)) {
        switch (lock.error()) {
        case QLockFile::LockFailedError:
            return SaveResult::locked;
        case QLockFile::PermissionError:
            qCWarning(appLog, "Settings not saved: no permission to create %s (read-only or "
                              "protected folder)",
                      qUtf8Printable(lockPath));
            return SaveResult::failed;
        default:
            qCWarning(appLog, "Settings not saved: %s cannot be created", qUtf8Printable(lockPath));
            return SaveResult::failed;
        }
    }

    // Another process may have saved since this one last read: merge onto its file.
    text = merged(&values, &state, &bytes);
    // An unreadable file is never overwritten, since the values it may hold would be lost.
    if (state == FileState::unreadable)
        return SaveResult::failed;
    // A damaged file is replaced only once a copy of it is kept; otherwise it stays untouched and
    // the writes stay pending.
    if (state == FileState::corrupt && !keepCorruptCopy(bytes))
        return SaveResult::failed;
    // A blank file leaves state as missing, not ok, so it is always written over.
    if (state == FileState::ok && text == bytes) {
        *saved = std::move(values);
        return SaveResult::saved;
    }
    // The lock is released when it goes out of scope, after the replacement.
    if (const auto error = FileContents::replace(m_filePath, text)) {
        qCWarning(appLog, "Settings not saved, kept in memory for the next change: %s",
                  qUtf8Printable(error->localizedDescription()));
        return SaveResult::failed;
    }
    *saved = std::move(values);
    return SaveResult::saved;
}

void SettingsStore::reload()
{
    for (;;) {
        quint64 savesBefore = 0;
        {
            std::shared_lock locker(m_lock);
            // Taken before reading, compared after, to detect a save of ours in between.
            savesBefore = m_savesDone;
        }
        FileState state;
        QVariantMap values = readFile(&state);
        // Memory stays as it is; a missing or damaged file reads as empty, leaving only writes not
        // yet saved.
        if (state == FileState::unreadable)
            return;
        QStringList keys;
        {
            std::unique_lock locker(m_lock);
            // A save of ours replaced the file while it was read: what was read is older.
            if (m_savesDone != savesBefore)
                continue;
            keys = adoptFileValues(std::move(values));
        }
        emitChanged(keys);
        return;
    }
}

QStringList SettingsStore::adoptFileValues(QVariantMap values)
{
    // Writes still saving, then those still pending, overlay the file's values, the newer last;
    // the caller holds m_lock exclusively.
    for (const Pending* writes : {&m_saving, &m_pending}) {
        for (auto it = writes->cbegin(); it != writes->cend(); ++it) {
            if (it.value())
                values.insert(it.key(), *it.value());
            else
                values.remove(it.key());
        }
    }
    QStringList changedKeys;
    // For example stored {a:0, b:2}, file {a:1}, pending removal of b: values become {a:1} and the
    // keys a and b are reported.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const auto old = m_stored.constFind(it.key());
        if (old == m_stored.cend() || *old != it.value())
            changedKeys.append(it.key());
    }
    // Keys that vanished count as changed too.
    for (auto it = m_stored.cbegin(); it != m_stored.cend(); ++it) {
        if (!values.contains(it.key()))
            changedKeys.append(it.key());
    }
    m_stored = std::move(values);
    return changedKeys;
}

void SettingsStore::emitChanged(const QStringList& keys)
{
    for (const QString& key : keys)
        Q_EMIT changed(key);
}

QVariantMap SettingsStore::readFile(FileState* state, QByteArray* raw) const
{
    *state = FileState::missing;
    // Absent or unnamed reads as missing with no raw bytes.
    if (m_filePath.isEmpty() || !QFileInfo::exists(m_filePath))
        return {};
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(appLog, "Settings file %s cannot be read: %s", qUtf8Printable(m_filePath),
                  qUtf8Printable(file.errorString()));
        *state = FileState::unreadable;
        return {};
    }
    const QByteArray bytes = file.readAll();
    // Half a file would pass for a damaged one and be replaced.
    if (file.error() != QFileDevice::NoError) {
        qCWarning(appLog, "Settings file %s cannot be read: %s", qUtf8Printable(m_filePath),
                  qUtf8Printable(file.errorString()));
        *state = FileState::unreadable;
        return {};
    }
    // Raw bytes are given only for a file read whole, for the byte comparison in writeFile and for
    // keepCorruptCopy.
    if (raw)
        *raw = bytes;
    // An empty or blank file stays missing, not corrupt, so it is replaced without a copy kept.
    if (bytes.trimmed().isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(appLog, "Settings file %s is damaged (%s); reading it as empty",
                  qUtf8Printable(m_filePath),
                  qUtf8Printable(document.isNull() ? error.errorString()
                                                   : QStringLiteral("not a JSON object")));
        *state = FileState::corrupt;
        return {};
    }
    *state = FileState::ok;
    QVariantMap values;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QVariant value = fromJson(it.value());
        // Entries whose JSON is null are dropped.
        if (value.isValid())
            values.insert(it.key(), value);
    }
    return values;
}

std::optional<QString> SettingsStore::keepCorruptCopy(const QByteArray& bytes) const
{
    // The damaged file is about to be replaced: keep it under a name that is still free.
    QString reason = QStringLiteral("no free name");
    // Tries settings.json.damaged, then .damaged-2 up to .damaged-1000.
    for (int n = 1; n <= 1000; ++n) {
        const QString copy = m_filePath + QStringLiteral(".damaged")
            + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        if (const QFileInfo taken(copy); taken.exists() || taken.isSymLink()) {
            // An earlier save kept it and then failed to write.
            if (taken.isFile() && !taken.isSymLink() && taken.size() == bytes.size()) {
                QFile kept(copy);
                if (kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes)
                    return copy;
            }
            continue;
        }
        // createNew fails when the name was taken meanwhile; then the next name is tried, while
        // any other error stops the search.
        const std::optional<SystemError> error = FileContents::createNew(copy, bytes);
        if (!error) {
            qCWarning(appLog, "Damaged settings file kept as %s", qUtf8Printable(copy));
            return copy;
        }
        if (FileContents::isNameTaken(*error))
            continue;
        reason = error->localizedDescription();
        break;
    }
    qCWarning(appLog, "Settings not saved: the damaged %s cannot be kept aside (%s), so it is "
                      "left as it is",
              qUtf8Printable(m_filePath), qUtf8Printable(reason));
    return std::nullopt;
}

QJsonValue SettingsStore::toJson(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        // Null is what fromJson turns back into an invalid QVariant, so such values drop out of
        // maps.
        return QJsonValue(QJsonValue::Null);
    case QMetaType::QByteArray:
        return QJsonObject{{dataKey, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& item : value.toList())
            array.append(toJson(item));
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        // JSON has no NaN or infinity; they become null and so drop out.
        if (!std::isfinite(value.toDouble()))
            return QJsonValue(QJsonValue::Null);
        return value.toDouble();
    default:
        // Strings, booleans and integers go through Qt's own conversion.
        return QJsonValue::fromVariant(value);
    }
}

QVariant SettingsStore::fromJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        // JSON has one kind of number: whole ones come back as integers.
        const double number = value.toDouble();
        constexpr double exactLimit = 9007199254740992.0; // 2^53
        // For example 3.0 gives qlonglong 3, 2.5 stays double, and 1e20 stays double as it lies
        // beyond 2^53.
        if (std::trunc(number) == number && std::abs(number) <= exactLimit)
            return QVariant::fromValue(static_cast<qlonglong>(number));
        return number;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& item : value.toArray())
            list.append(fromJson(item));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        // Only a one-member object whose value is valid base64 becomes bytes; anything else is
        // read as a map.
        if (object.size() == 1 && object.value(dataKey).isString()) {
            auto decoded = QByteArray::fromBase64Encoding(
                object.value(dataKey).toString().toLatin1(),
                QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                return *decoded;
        }
        QVariantMap map;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const QVariant item = fromJson(it.value());
            if (item.isValid())
                map.insert(it.key(), item);
        }
        return map;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    // Null and undefined give an invalid QVariant, which readFile and nested maps drop.
    return {};
}

} // namespace qv
