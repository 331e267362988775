/*
 * Checks the settings layer: the registered defaults in a JSON-backed SettingsStore,
 * SettingsSnapshot::load with its checks and fallbacks, the readers for trigger keys, wheel size,
 * accent colour and suffix words, the reset and export filters, and hex colour parsing. FreshStore
 * gives each test a store in a new temporary folder with the defaults registered; tests write raw
 * values with setValue, then read them back through the snapshot or a reader, and some flush the
 * store and read the file again. Values that a store holds but cannot use fall back to defaults
 * instead of failing.
 */
#include "model/operations/HexColor.h"
#include "model/settings/SettingsDefaults.h"
#include "model/settings/SettingsKeys.h"
#include "model/settings/SettingsReaders.h"
#include "model/settings/SettingsReset.h"
#include "model/settings/SettingsSnapshot.h"
#include "platform/settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace qv;

namespace {

// The default page size depends on the system locale, so the expected value is computed the same
// way: US imperial gives letter and every other system gives A4.
PageSizeChoice expectedLocalePageSize()
{
    return QLocale::system().measurementSystem() == QLocale::ImperialUSSystem
        ? PageSizeChoice::letter
        : PageSizeChoice::a4;
}

// A store in a fresh configuration folder with the defaults registered.
struct FreshStore {
    // Member order matters: path is built from dir and store from path, so reordering these three
    // would use them before construction.
    QTemporaryDir dir;
    // The quorvenda subfolder does not exist yet, so the flush in RegisteredDefaults must create
    // it before writing.
    QString path = dir.filePath(QStringLiteral("quorvenda/settings.json"));
    SettingsStore store{path};
    FreshStore() { registerDefaultSettings(store); }
};

} // namespace

TEST(Settings, RegisteredDefaults)
{
    const auto defaults = defaultSettings();
    // The count and three fixed positions pin the registration order, and the duplicate check
    // below shows every key is registered once.
    ASSERT_EQ(defaults.size(), 36);
    EXPECT_EQ(defaults.first().first, QStringLiteral("quorvenda.trigger.convert"));
    EXPECT_EQ(defaults.at(32).first, QStringLiteral("quorvenda.quality.pageSize"));
    EXPECT_EQ(defaults.last().first, QStringLiteral("quorvenda.advanced.audioJobs"));
    QStringList keys;
    for (const auto& [key, value] : defaults)
        keys.append(key);
    keys.removeDuplicates();
    EXPECT_EQ(keys.size(), 36);

    FreshStore fresh;
    const SettingsStore& store = fresh.store;
    EXPECT_EQ(store.stringValue(SettingsKey::triggerTools), QStringLiteral("command"));
    EXPECT_DOUBLE_EQ(store.doubleValue(SettingsKey::jpegQuality), 0.85);
    EXPECT_EQ(store.intValue(SettingsKey::videoAudioBitrate), 160);
    EXPECT_TRUE(store.boolValue(SettingsKey::sounds));
    EXPECT_EQ(store.stringValue(SettingsKey::pageSize), toString(expectedLocalePageSize()));
    EXPECT_EQ(store.intValue(SettingsKey::cpuJobs), defaultCpuJobs());
    EXPECT_GE(defaultCpuJobs(), 1);
    // Two processors fewer than the machine has, at least one, as far as the memory goes: half a
    // gigabyte each.
    const qint64 gigabyte = qint64(1) << 30;
    // The job count is the processor count less two, at least one, and capped by memory at half a
    // gigabyte per job: 10 processors give 8, while 16 gigabytes would allow 32.
    EXPECT_EQ(defaultCpuJobs(10, 16 * gigabyte), 8);
    EXPECT_EQ(defaultCpuJobs(8, 16 * gigabyte), 6);
    EXPECT_EQ(defaultCpuJobs(4, 16 * gigabyte), 2);
    EXPECT_EQ(defaultCpuJobs(3, 16 * gigabyte), 1);
    EXPECT_EQ(defaultCpuJobs(2, 16 * gigabyte), 1);
    EXPECT_EQ(defaultCpuJobs(1, 16 * gigabyte), 1);
    // Here memory decides: 4 gigabytes hold 8 half-gigabyte jobs, below the 16 that 18 processors
    // allow.
    EXPECT_EQ(defaultCpuJobs(18, 4 * gigabyte), 8);
    // A quarter gigabyte holds no whole job, but the floor of one still applies.
    EXPECT_EQ(defaultCpuJobs(4, gigabyte / 4), 1);
    EXPECT_EQ(defaultCpuJobs(0, 0), 1);
    // Zero memory is not treated as a limit, so 6 processors give 4.
    EXPECT_EQ(defaultCpuJobs(6, 0), 4);

    // With nothing stored, the snapshot has every registered value.
    const SettingsSnapshot snapshot = SettingsSnapshot::load(store);
    // A default snapshot plus the fields that depend on the machine: fallback folder, page size,
    // job count and memory budget.
    SettingsSnapshot expected;
    expected.fallbackFolder = defaultFallbackFolder(store);
    expected.pageSize = expectedLocalePageSize();
    expected.cpuJobs = defaultCpuJobs();
    // No budget stored: a quarter of the physical memory, as the job center holds it.
    expected.batchMemoryBytes = qint64(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGE_SIZE) / 4;
    EXPECT_EQ(snapshot, expected);
    EXPECT_FALSE(snapshot.outputFolder);
    EXPECT_EQ(snapshot.suffixes, SettingsSnapshot::defaultSuffixes());
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The paths are compared after cleanPath, because the folder URL carries a trailing slash that
    // the Downloads path lacks.
    EXPECT_EQ(QDir::cleanPath(snapshot.fallbackFolder.toLocalFile()), QDir::cleanPath(downloads));
    EXPECT_TRUE(snapshot.fallbackFolder.path().endsWith(QLatin1Char('/')));

    // Registered defaults are never written out.
    fresh.store.setValue(SettingsKey::paused, true);
    ASSERT_TRUE(fresh.store.flush());
    QFile file(fresh.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object().keys(),
              QStringList{QStringLiteral("quorvenda.paused")});
}

TEST(Settings, SnapshotReadsStoredValuesAndFallsBack)
{
    FreshStore fresh;
    SettingsStore& store = fresh.store;
    store.setValue(SettingsKey::outputLocation, QStringLiteral("folder"));
    store.setValue(SettingsKey::jpegQuality, 0.6);
    store.setValue(SettingsKey::webpQuality, 50);
    store.setValue(SettingsKey::preserveDates, true);
    store.setValue(SettingsKey::videoCodec, QStringLiteral("hevc"));
    // fastest is not a preset name, so the snapshot falls back to medium.
    store.setValue(SettingsKey::videoPreset, QStringLiteral("fastest"));
    store.setValue(SettingsKey::pdfCompression, QStringLiteral("high"));
    // Spellings are matched exactly, so A4 in capitals is not recognised and the locale's page
    // size is used; letter below, in lower case, is accepted.
    store.setValue(SettingsKey::pageSize, QStringLiteral("A4"));
    store.setValue(SettingsKey::alphaBackground, QStringLiteral("#000000"));
    store.setValue(SettingsKey::fallbackFolder, fresh.dir.path());

    SettingsSnapshot snapshot = SettingsSnapshot::load(store);
    EXPECT_EQ(snapshot.saveLocation, SaveLocation::folder);
    // A save location of folder with no folder set leaves outputFolder empty rather than inventing
    // one.
    EXPECT_FALSE(snapshot.outputFolder) << "folder chosen but none set";
    EXPECT_DOUBLE_EQ(snapshot.jpegQuality, 0.6);
    EXPECT_EQ(snapshot.webpQuality, 50);
    EXPECT_TRUE(snapshot.preserveDates);
    EXPECT_EQ(snapshot.videoCodec, VideoCodecChoice::hevc);
    EXPECT_EQ(snapshot.videoPreset, QualityPreset::medium);
    EXPECT_EQ(snapshot.pdfCompression, PDFCompressionLevel::high);
    EXPECT_EQ(snapshot.pageSize, expectedLocalePageSize());
    EXPECT_EQ(snapshot.alphaBackground, QStringLiteral("#000000"));
    EXPECT_EQ(snapshot.fallbackFolder, QUrl::fromLocalFile(fresh.dir.path() + QLatin1Char('/')));

    store.setValue(SettingsKey::outputFolder, fresh.dir.path());
    // Folder and HEVC in capitals are not recognised either, so they fall back to besideOriginal
    // and h264.
    store.setValue(SettingsKey::outputLocation, QStringLiteral("Folder"));
    store.setValue(SettingsKey::videoCodec, QStringLiteral("HEVC"));
    store.setValue(SettingsKey::pageSize, QStringLiteral("letter"));
    store.setValue(SettingsKey::videoPreset, QStringLiteral("high"));
    snapshot = SettingsSnapshot::load(store);
    ASSERT_TRUE(snapshot.outputFolder);
    EXPECT_EQ(*snapshot.outputFolder, QUrl::fromLocalFile(fresh.dir.path() + QLatin1Char('/')));
    EXPECT_EQ(snapshot.saveLocation, SaveLocation::besideOriginal);
    EXPECT_EQ(snapshot.videoCodec, VideoCodecChoice::h264);
    EXPECT_EQ(snapshot.pageSize, PageSizeChoice::letter);
    EXPECT_EQ(snapshot.videoPreset, QualityPreset::high);

    // A relative folder would put results wherever the process happens to run.
    store.setValue(SettingsKey::outputFolder, QStringLiteral("results"));
    store.setValue(SettingsKey::fallbackFolder, QStringLiteral("elsewhere"));
    snapshot = SettingsSnapshot::load(store);
    EXPECT_FALSE(snapshot.outputFolder);
    EXPECT_EQ(snapshot.fallbackFolder, defaultFallbackFolder(SettingsStore(QString())));
    // A leading tilde expands to the home folder, and the URL gains a trailing slash.
    EXPECT_EQ(folderUrlFromSetting(QStringLiteral("~/Out")),
              QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Out/")));

    // Numbers no encoder takes (a hand-edited or imported file) keep the built-in values; a
    // number the menus do not offer but the encoders take is kept.
    store.setValue(SettingsKey::mp3Bitrate, -192);
    store.setValue(SettingsKey::aacBitrate, 100000);
    store.setValue(SettingsKey::videoAudioBitrate, 224);
    store.setValue(SettingsKey::webpQuality, 500);
    store.setValue(SettingsKey::jpegQuality, -1);
    store.setValue(SettingsKey::sampleRate, -44100);
    store.setValue(SettingsKey::imageMaxDimension, 0);
    store.setValue(SettingsKey::videoMaxResolution, -720);
    store.setValue(SettingsKey::pdfDPI, 0);
    snapshot = SettingsSnapshot::load(store);
    EXPECT_EQ(snapshot.mp3Bitrate, 192);
    EXPECT_EQ(snapshot.aacBitrate, 192);
    EXPECT_EQ(snapshot.videoAudioBitrate, 224);
    EXPECT_EQ(snapshot.webpQuality, 85);
    EXPECT_DOUBLE_EQ(snapshot.jpegQuality, 0.85);
    EXPECT_EQ(snapshot.sampleRate, 0);
    EXPECT_EQ(snapshot.imageMaxDimension, 0);
    EXPECT_EQ(snapshot.videoMaxResolution, 0);
    EXPECT_DOUBLE_EQ(snapshot.pdfDPI, 300.0);

    // Without registration, built-in values rather than zeros.
    SettingsStore bare{QString()};
    SettingsSnapshot builtIn = SettingsSnapshot::load(bare);
    EXPECT_EQ(builtIn.webpQuality, 85);
    EXPECT_TRUE(builtIn.hardwareEncoding);
}

TEST(Settings, TriggerWheelSizeAndAccent)
{
    FreshStore fresh;
    SettingsStore& store = fresh.store;
    // The three wheels default to shift, command and control.
    EXPECT_EQ(triggerModifier(WheelKind::convert, store), ModifierChoice::shift);
    EXPECT_EQ(triggerModifier(WheelKind::tools, store), ModifierChoice::command);
    EXPECT_EQ(triggerModifier(WheelKind::actions, store), ModifierChoice::control);
    store.setValue(SettingsKey::triggerTools, QStringLiteral("hyper"));
    // An unknown name turns the trigger off instead of keeping the default.
    EXPECT_EQ(triggerModifier(WheelKind::tools, store), ModifierChoice::off);
    store.setValue(SettingsKey::triggerActions, QStringLiteral("option"));
    EXPECT_EQ(triggerModifier(WheelKind::actions, store), ModifierChoice::option);
    // A store with nothing registered gives off, not the convert wheel's shift.
    EXPECT_EQ(triggerModifier(WheelKind::convert, SettingsStore(QString())), ModifierChoice::off);

    EXPECT_EQ(currentWheelSize(store), WheelSize::medium);
    store.setValue(SettingsKey::wheelSize, QStringLiteral("large"));
    EXPECT_EQ(currentWheelSize(store), WheelSize::large);
    store.setValue(SettingsKey::wheelSize, QStringLiteral("huge"));
    // An unknown size falls back to medium.
    EXPECT_EQ(currentWheelSize(store), WheelSize::medium);

    EXPECT_EQ(hexString(currentAccentColor(store)), QStringLiteral("#4C6EF5"));
    store.setValue(SettingsKey::accentColor, QStringLiteral("#10a020"));
    // A colour is stored as written but read back in capitals; a string that is not six hex
    // digits, such as purple, gives the default accent.
    EXPECT_EQ(hexString(currentAccentColor(store)), QStringLiteral("#10A020"));
    store.setValue(SettingsKey::accentColor, QStringLiteral("purple"));
    EXPECT_EQ(hexString(currentAccentColor(store)), QStringLiteral("#4C6EF5"));

    // An order key is quorvenda.wheel., then the wheel kind, a dot and the file category.
    EXPECT_EQ(wheelOrderKey(WheelKind::tools, FileCategory::image),
              QStringLiteral("quorvenda.wheel.tools.image"));
    EXPECT_EQ(wheelOrderKey(WheelKind::convert, FileCategory::presentation),
              QStringLiteral("quorvenda.wheel.convert.presentation"));
}

TEST(Settings, SuffixWords)
{
    FreshStore fresh;
    SettingsStore& store = fresh.store;
    const auto& builtIn = SettingsSnapshot::defaultSuffixes();
    ASSERT_EQ(builtIn.size(), 31);

    // Each entry tests one rule: blank words are dropped, a word with inner spaces is kept as
    // written, and words with a slash or a NUL character are refused.
    store.setValue(SettingsKey::suffixes,
                   QVariantMap{{QStringLiteral("compress"), QStringLiteral(" \t ")},
                               {QStringLiteral("resize"), QStringLiteral(" smaller ")},
                               {QStringLiteral("sharpen"), QStringLiteral("sharp")},
                               {QStringLiteral("crop"), QStringLiteral("a/b")},
                               {QStringLiteral("flip"), QStringLiteral("x") + QChar(u'\0')},
                               {QStringLiteral("escape"), QStringLiteral("../up")}});
    QMap<QString, QString> suffixes = effectiveSuffixes(store);
    EXPECT_EQ(suffixes.value(QStringLiteral("compress")), QStringLiteral("compressed"));
    EXPECT_EQ(suffixes.value(QStringLiteral("resize")), QStringLiteral(" smaller "));
    EXPECT_EQ(suffixes.value(QStringLiteral("sharpen")), QStringLiteral("sharp"));
    EXPECT_EQ(suffixes.value(QStringLiteral("crop")), QStringLiteral("cropped"));
    EXPECT_EQ(suffixes.value(QStringLiteral("flip")), QStringLiteral("flipped"));
    EXPECT_FALSE(suffixes.contains(QStringLiteral("escape")));
    // 32 entries against the built-in 31 show that an accepted word can add a key the built-in
    // table lacks, while escape, whose word holds a slash, is left out.
    EXPECT_EQ(suffixes.size(), 32);

    const SettingsSnapshot snapshot = SettingsSnapshot::load(store);
    EXPECT_EQ(snapshot.suffixForOperation(QStringLiteral("crop")), QStringLiteral("cropped"));
    EXPECT_EQ(snapshot.suffixForOperation(QStringLiteral("sharpen")), QStringLiteral("sharp"));
    // An operation with no suffix word uses its own name.
    EXPECT_EQ(snapshot.suffixForOperation(QStringLiteral("unknownTool")),
              QStringLiteral("unknownTool"));
    for (const QString& word : snapshot.suffixes)
        EXPECT_FALSE(word.contains(QLatin1Char('/'))) << qPrintable(word);

    // One number among the values: none of the user's words count.
    store.setValue(SettingsKey::suffixes,
                   QVariantMap{{QStringLiteral("resize"), QStringLiteral("smaller")},
                               {QStringLiteral("trim"), 3}});
    EXPECT_EQ(effectiveSuffixes(store), builtIn);
    store.setValue(SettingsKey::suffixes, QStringLiteral("not a dictionary"));
    EXPECT_EQ(effectiveSuffixes(store), builtIn);
}

TEST(Settings, ResetAndExportFilter)
{
    FreshStore fresh;
    SettingsStore& store = fresh.store;
    store.setValue(SettingsKey::onboardingDone, true);
    store.setValue(SettingsKey::recentResults, QStringList{QStringLiteral("/tmp/a.png")});
    store.setValue(QStringLiteral("quorvenda.options.tool.image.resize"), QStringLiteral("{}"));
    store.setValue(SettingsKey::suffixes, QVariantMap{{QStringLiteral("trim"), QStringLiteral("cut")}});
    store.setValue(SettingsKey::sounds, false);
    store.setValue(QStringLiteral("other.app.key"), 5);
    store.setValue(QStringLiteral("quorvendaX"), 1);

    // The reset keeps onboardingDone and keys outside the quorvenda. prefix, including quorvendaX,
    // which lacks the dot; it removes the stored results, tool options and suffix words, and
    // returns sounds to its registered default.
    resetAllSettings(store);
    EXPECT_TRUE(store.boolValue(SettingsKey::onboardingDone));
    EXPECT_FALSE(store.hasStoredValue(SettingsKey::recentResults));
    EXPECT_FALSE(store.hasStoredValue(QStringLiteral("quorvenda.options.tool.image.resize")));
    EXPECT_FALSE(store.hasStoredValue(SettingsKey::suffixes));
    EXPECT_TRUE(store.boolValue(SettingsKey::sounds)) << "back to the registered default";
    EXPECT_EQ(store.intValue(QStringLiteral("other.app.key")), 5);
    EXPECT_TRUE(store.hasStoredValue(QStringLiteral("quorvendaX")));
    // The live store lists the 36 registered keys plus the three still stored.
    EXPECT_EQ(store.allKeys().size(), 36 + 3);

    // The reset reaches the file as well.
    ASSERT_TRUE(store.flush());
    // A store opened on the file without registration lists only the keys actually written, in
    // sorted order.
    SettingsStore reread(fresh.path);
    EXPECT_EQ(reread.allKeys(),
              (QStringList{QStringLiteral("other.app.key"), QStringLiteral("quorvenda.onboardingDone"),
                           QStringLiteral("quorvendaX")}));

    // Exported keys start with quorvenda. and are not state keys; quorvendaX fails the prefix
    // check and other.quorvenda.key fails because quorvenda does not come first.
    EXPECT_TRUE(isExportableSettingsKey(QStringLiteral("quorvenda.quality.jpeg")));
    EXPECT_TRUE(isExportableSettingsKey(QStringLiteral("quorvenda.wheel.tools.image")));
    EXPECT_TRUE(isExportableSettingsKey(QStringLiteral("quorvenda.onboardingDone")));
    EXPECT_FALSE(isExportableSettingsKey(QStringLiteral("quorvenda.state.recentResults")));
    EXPECT_FALSE(isExportableSettingsKey(QStringLiteral("other.quorvenda.key")));
    EXPECT_FALSE(isExportableSettingsKey(QStringLiteral("quorvendaX")));
}

TEST(Settings, HexColours)
{
    const QColor accent = QColor::fromRgb(0x4C, 0x6E, 0xF5);
    // Six hex digits are accepted in either case, with or without one leading #, and surrounding
    // whitespace is ignored.
    EXPECT_EQ(colorFromHex(QStringLiteral("#4C6EF5")), accent);
    EXPECT_EQ(colorFromHex(QStringLiteral("#4c6ef5")), accent);
    EXPECT_EQ(colorFromHex(QStringLiteral("4C6EF5")), accent);
    EXPECT_EQ(colorFromHex(QStringLiteral(" \t#4C6EF5  ")), accent);
    // Three or five digits, a letter that is not hex, a doubled #, a 0x prefix, a plus sign and an
    // empty string are all refused.
    EXPECT_FALSE(colorFromHex(QStringLiteral("#FFF")));
    EXPECT_FALSE(colorFromHex(QStringLiteral("#4C6EF")));
    EXPECT_FALSE(colorFromHex(QStringLiteral("#4C6EG5")));
    EXPECT_FALSE(colorFromHex(QStringLiteral("##4C6EF5")));
    EXPECT_FALSE(colorFromHex(QStringLiteral("0x4C6E")));
    EXPECT_FALSE(colorFromHex(QStringLiteral("+4C6EF")));
    EXPECT_FALSE(colorFromHex(QString()));

    EXPECT_EQ(hexString(*colorFromHex(QStringLiteral("#4c6ef5"))), QStringLiteral("#4C6EF5"));
    EXPECT_EQ(hexString(QColor(Qt::white)), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(hexString(QColor(Qt::black)), QStringLiteral("#000000"));
    // 0.5 of 255 is 127.5, which becomes 128, written 80.
    EXPECT_EQ(hexString(QColor::fromRgbF(0.5f, 0.0f, 1.0f)), QStringLiteral("#8000FF"));
    EXPECT_EQ(hexString(QColor::fromHsv(0, 255, 255)), QStringLiteral("#FF0000"));
    // An invalid QColor is written as the default accent instead of as black.
    EXPECT_EQ(hexString(QColor()), QStringLiteral("#4C6EF5"));
}
