/*
 * Helpers behind the quick actions: texts for toasts and menus about copied and moved items, the
 * list of recent move destinations, the move of one item into a folder, and the choice of folders
 * and program for terminal windows. Most functions only turn their inputs into text or lists;
 * moveIntoFolder alone touches the disk. It checks ahead what would make a move fail halfway, then
 * hands the work to placeResult and checks afterwards that the original is gone. The terminal
 * program comes from the setting first, as a desktop entry, an executable or a bare name, and
 * otherwise from a fixed list of well-known names.
 */
#include "app/actions/QuickActionRules.h"

#include "jobs/OutputPlanner.h"
#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"
#include "model/files/FileInfo.h"
#include "model/files/FileProbe.h"
#include "model/files/NativeFileName.h"
#include "model/settings/Settings.h"
#include "model/settings/SettingsKeys.h"
#include "platform/files/FileItems.h"
#include "platform/files/InputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// Folds ".", ".." and doubled slashes, so that paths compared later (an item's parent against a
// destination) match however the URL spelled them.
QString cleanLocalPath(const QUrl& url)
{
    return QDir::cleanPath(url.toLocalFile());
}

// A folder's name as a menu or a toast shows it; the root has none of its own.
QString folderName(const QString& path)
{
    const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    // Only the root has an empty file name after cleaning, so "/" is shown as "/".
    return name.isEmpty() ? QDir::cleanPath(path) : name;
}

QString itemCount(qsizetype count, const char* noun)
{
    // The plural is just an appended "s": (1, "item") gives "1 item", (3, "path") gives "3 paths",
    // and 0 also takes the plural.
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(noun) + (count == 1 ? "" : "s");
}

bool isPlainInShell(char32_t c)
{
    // Plain means a shell reads the character as itself: the listed ASCII punctuation, plus
    // letters, digits and combining marks of any script. Blanks, quotes, "$", "*" and the like are
    // not plain, so "Résumé.pdf" stays bare but "a b.txt" gets quoted.
    if (c < 0x80 && QByteArrayView("/._-+,:@%").contains(char(c)))
        return true;
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// The general escapes of a desktop entry's string values.
QString unescapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash that ends the value has nothing to escape and is kept as it stands.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        // An unknown escape keeps both characters, so "\x" stays "\x" rather than losing its
        // backslash.
        default: out += QLatin1Char('\\'); out += next; break;
        }
    }
    return out;
}

// Splits an Exec value into arguments: blanks separate, double quotes group, and inside them a
// backslash takes the next character as it is.
QStringList splitExec(const QString& exec)
{
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    bool hasToken = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            if (c == QLatin1Char('"'))
                inQuotes = false;
            else if (c == QLatin1Char('\\') && i + 1 < exec.size())
                current += exec[++i];
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            // Setting hasToken at the opening quote makes "" yield an empty argument instead of
            // nothing.
            inQuotes = hasToken = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (hasToken)
                arguments.append(current);
            current.clear();
            hasToken = false;
        } else {
            if (c == QLatin1Char('\\') && i + 1 < exec.size())
                current += exec[++i];
            else
                current += c;
            hasToken = true;
        }
    }
    if (hasToken)
        arguments.append(current);
    return arguments;
}

// Drops the field codes; a terminal is started with no files.
std::optional<QString> withoutFieldCodes(const QString& argument)
{
    QString out;
    bool codeOnly = true;
    for (qsizetype i = 0; i < argument.size(); ++i) {
        // "%f" or "%u" is removed, "%%" becomes "%", and a "%" at the very end is kept as it
        // stands.
        if (argument[i] == QLatin1Char('%') && i + 1 < argument.size()) {
            const QChar code = argument[++i];
            if (code == QLatin1Char('%')) {
                out += QLatin1Char('%');
                codeOnly = false;
            }
            continue;
        }
        out += argument[i];
        codeOnly = false;
    }
    // An argument made of field codes alone is dropped whole: "%F" vanishes, "--path=%f" becomes
    // "--path=", and an empty argument (from "") is kept.
    if (codeOnly && !argument.isEmpty())
        return std::nullopt;
    return out;
}

} // namespace

QString itemName(const QUrl& url)
{
    return QFileInfo(cleanLocalPath(url)).fileName();
}

QString shellEscapedPath(const QString& path)
{
    // An empty path is never plain, so it comes back as '' and still counts as one shell word.
    bool plain = !path.isEmpty();
    for (char32_t c : path.toUcs4()) {
        if (!isPlainInShell(c)) {
            plain = false;
            break;
        }
    }
    if (plain)
        return path;
    QString quoted = path;
    // Inside single quotes nothing is special but the quote itself: each ' closes the quoting,
    // adds an escaped quote and reopens it, so "it's" becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString copiedPathsText(const QList<QUrl>& urls, bool escaped)
{
    QStringList paths;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        paths.append(escaped ? shellEscapedPath(path) : path);
    }
    return paths.join(QLatin1Char('\n'));
}

QString copyToastText(const QList<QUrl>& urls)
{
    // One item is named ("Copied photo.jpg — paste it in your file manager"); any other count is a
    // number, including "Copied 0 items".
    if (urls.size() == 1)
        return QStringLiteral("Copied ") + itemName(urls.first())
               + QStringLiteral(" — paste it in your file manager");
    return QStringLiteral("Copied ") + itemCount(urls.size(), "item");
}

QString copyPathToastText(qsizetype count, bool escaped)
{
    const QString prefix = escaped ? QStringLiteral("Copied escaped ") : QStringLiteral("Copied ");
    // A single path is not counted: "Copied escaped path" for one, "Copied 4 paths" for four.
    return prefix + (count == 1 ? QStringLiteral("path") : itemCount(count, "path"));
}

QString moveToastText(qsizetype moved, const QString& destination)
{
    return QStringLiteral("Moved ") + itemCount(moved, "item") + QStringLiteral(" to ")
        + folderName(destination);
}

QString moveMenuHeader(const QList<QUrl>& urls)
{
    if (urls.size() == 1)
        return QStringLiteral("Move “") + itemName(urls.first()) + QStringLiteral("” to");
    return QStringLiteral("Move ") + itemCount(urls.size(), "item") + QStringLiteral(" to");
}

QString moveChooserMessage(const QList<QUrl>& urls)
{
    return moveMenuHeader(urls) + QLatin1Char(':');
}

QStringList rememberDestination(QStringList stored, const QString& path)
{
    // Most recent first, without duplicates: ["/a", "/b"] with "/b" gives ["/b", "/a"]. Matching
    // is by exact text, so "/a" and "/a/" count as two entries.
    stored.removeAll(path);
    stored.prepend(path);
    if (stored.size() > recentDestinationLimit)
        stored.resize(recentDestinationLimit);
    return stored;
}

QStringList existingDestinations(const QStringList& stored)
{
    QStringList existing;
    // Destinations that were removed or unmounted since they were stored drop out; the order is
    // kept.
    for (const QString& path : stored) {
        if (!path.isEmpty() && QFileInfo::exists(path))
            existing.append(path);
    }
    return existing;
}

QList<MenuEntry> moveMenuEntries(const QList<QUrl>& urls, const QStringList& folders)
{
    QList<MenuEntry> entries;
    // The menu is the header, at most recentDestinationsInMenu folders shown by name with their
    // full path attached, a separator, then the entry that opens a chooser.
    entries.append({moveMenuHeader(urls), {}, {}, false, false});
    for (const QString& folder : folders.mid(0, recentDestinationsInMenu))
        entries.append({folderName(folder), folder, QStringLiteral("folder"), true, false});
    entries.append(MenuEntry::separator());
    entries.append({chooseFolderTitle, {}, {}, true, false});
    return entries;
}

std::optional<QUrl> moveIntoFolder(const QUrl& item, const QString& folder)
{
    // Its name as text is another file's, which must never be the one moved.
    if (!fileNameIsReadable(item))
        throw EngineError(InputFile::unreadableNameMessage, QString::fromLatin1(item.toEncoded()));
    const QString path = cleanLocalPath(item);
    const QString destination = QDir::cleanPath(folder);
    // The item already sits in that folder: nothing is moved and the caller gets no new URL.
    if (QDir::cleanPath(QFileInfo(path).absolutePath()) == destination)
        return std::nullopt;
    const QString name = QFileInfo(path).fileName();
    // The "/" suffix keeps "/x/ab" from counting as inside "/x/a", while "/x/a/b" does.
    if (destination == path || destination.startsWith(path + QLatin1Char('/')))
        throw EngineError(QStringLiteral("“") + name + QStringLiteral("” can't be moved into itself"));
    if (!QFileInfo(destination).isDir())
        throw EngineError(QStringLiteral("The folder “") + folderName(destination)
                          + QStringLiteral("” is no longer there"));
    // Across filesystems the original goes only after its copy is in place: find out first
    // whether it can go at all, rather than leave a copy behind and call it a move.
    const QString parent = QFileInfo(path).absolutePath();
    // Only a read-only disk or a denied permission stops the move here; any other failure of
    // access is left for placeResult to meet.
    if (::access(QFile::encodeName(parent).constData(), W_OK) != 0) {
        if (errno == EROFS)
            throw EngineError(QStringLiteral("“") + name + QStringLiteral("” is on a read-only disk"));
        if (errno == EACCES || errno == EPERM)
            throw EngineError(QStringLiteral("No permission to move “") + name
                              + QStringLiteral("” out of its folder"));
    }
    // Across filesystems a folder is copied, then removed: a folder inside that cannot be
    // emptied would leave the original half removed and a whole copy besides.
    struct stat moved {}, target {};
    // Applies only to a real folder (lstat does not follow a link to one) whose device differs
    // from the destination's; checkRemovable answers with an errno value, 0 when everything inside
    // can go.
    if (::lstat(QFile::encodeName(path).constData(), &moved) == 0 && S_ISDIR(moved.st_mode)
        && ::stat(QFile::encodeName(destination).constData(), &target) == 0
        && moved.st_dev != target.st_dev) {
        const int error = FileItems::checkRemovable(path);
        if (error == EACCES || error == EPERM)
            throw EngineError(QStringLiteral("No permission to move everything inside “") + name
                              + QStringLiteral("”"));
        if (error == EROFS)
            throw EngineError(QStringLiteral("Items inside “") + name
                              + QStringLiteral("” are on a read-only disk"));
        if (error == EBUSY)
            throw EngineError(QStringLiteral("A disk is mounted inside “") + name + QStringLiteral("”"));
        if (error != 0)
            throw SystemError::fromErrno(error, path);
    }
    // A file's name is made again from its parts, as every placed result's is: the extension
    // arrives in lower case ("IMG_0001.JPG" becomes "IMG_0001.jpg"). A folder's dots name no
    // type: "Backup.OLD" keeps its name as written.
    const SplitName split = splitFileName(name);
    const QFileInfo moving(path);
    // A link to a folder counts as a file here, so its extension is lower-cased like any file's.
    const bool isFolder = moving.isDir() && !moving.isSymLink();
    const QString extension = isFolder ? name.right(split.ext.size()) : split.ext;
    const QUrl placed = placeResult(QUrl::fromLocalFile(path), QUrl::fromLocalFile(destination),
                                    split.baseName, extension);
    const QFileInfo original(path);
    // Checked after the placing: a source still present, or a link still in place, means the copy
    // exists at the destination but the original stayed, and that is reported rather than returned
    // as a move.
    if (original.exists() || original.isSymLink())
        throw EngineError(QStringLiteral("“") + name + QStringLiteral("” was copied to “")
                          + folderName(destination) + QStringLiteral("” but could not be removed"));
    return placed;
}

QStringList terminalFolders(const QList<QUrl>& urls, const FileProbe& probe)
{
    QStringList folders;
    for (const QUrl& url : urls) {
        const QString path = cleanLocalPath(url);
        const std::optional<ItemStatus> status = probe.status(path);
        // A folder opens its own terminal; a file, a package or a path that cannot be probed opens
        // one in its containing folder.
        const QString folder = status && status->isDirectory && !status->isPackage
            ? path
            : QDir::cleanPath(QFileInfo(path).absolutePath());
        // Duplicates keep the first position: "/p/a.txt", "/p/b.txt" and "/q" give ["/p", "/q"],
        // then the list is cut to terminalWindowLimit.
        if (!folders.contains(folder))
            folders.append(folder);
    }
    if (folders.size() > terminalWindowLimit)
        folders.resize(terminalWindowLimit);
    return folders;
}

std::optional<ProgramCommand> desktopEntryCommand(const QString& desktopFileText)
{
    bool inEntry = false;
    for (const QString& rawLine : desktopFileText.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header ends the entry, so Exec keys in other groups are ignored.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry || !line.startsWith(QLatin1String("Exec")))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The key must be exactly "Exec": "ExecFoo" or a key with a suffix is skipped.
        if (equals < 0 || line.left(equals).trimmed() != QLatin1String("Exec"))
            continue;
        QStringList arguments;
        // The order matters: the general escapes are undone first, then the value is split by its
        // quoting, then the field codes go; "term -e %u" becomes program "term" with ["-e"].
        for (const QString& argument : splitExec(unescapeValue(line.mid(equals + 1).trimmed()))) {
            if (const std::optional<QString> kept = withoutFieldCodes(argument))
                arguments.append(*kept);
        }
        // The first Exec found decides: one without a usable program gives nothing, even if a
        // later line would have had one.
        if (arguments.isEmpty() || arguments.first().isEmpty())
            return std::nullopt;
        return ProgramCommand{arguments.takeFirst(), arguments};
    }
    return std::nullopt;
}

std::optional<ProgramCommand> terminalCommand(const Settings& settings,
                                              const std::function<QString(const QString&)>& findProgram)
{
    const QString chosen = settings.stringValue(SettingsKey::terminalApp).value_or(QString()).trimmed();
    if (!chosen.isEmpty()) {
        const QFileInfo info(chosen);
        // A desktop file whose entry gives no command falls through to the fixed list below, as
        // does a chosen path that is neither such a file nor executable.
        if (chosen.endsWith(QLatin1String(".desktop")) && info.isFile()) {
            QFile file(chosen);
            // A desktop entry is a few kilobytes; more is not one.
            if (file.open(QIODevice::ReadOnly)) {
                if (auto command = desktopEntryCommand(QString::fromUtf8(file.read(256 * 1024))))
                    return command;
            }
        } else if (info.isFile() && info.isExecutable()) {
            return ProgramCommand{info.absoluteFilePath(), {}};
        } else if (!chosen.contains(QLatin1Char('/'))) {
            const QString found = findProgram(chosen);
            if (!found.isEmpty())
                return ProgramCommand{found, {}};
        }
    }
    // The first name findProgram finds wins, in this order.
    for (const char* name : {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "xterm"}) {
        const QString found = findProgram(QString::fromLatin1(name));
        if (!found.isEmpty())
            return ProgramCommand{found, {}};
    }
    return std::nullopt;
}

QList<Device> parseDeviceList(const QString& output)
{
    QList<Device> devices;
    for (const QString& rawLine : output.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        // Each line is an id, then after its first space a name: "abc123 My Phone" gives id
        // "abc123" and name "My Phone"; a line without a space is used as both.
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        Device device;
        device.id = space < 0 ? line : line.left(space);
        device.name = space < 0 ? line : line.mid(space + 1).trimmed();
        devices.append(device);
        // At most 64 devices are read; later lines are ignored.
        if (devices.size() == 64)
            break;
    }
    return devices;
}

} // namespace qv
