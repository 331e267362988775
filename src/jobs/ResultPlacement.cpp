/*
 * Moves a sandboxed worker's results out of a per-attempt work folder into the destination that an
 * OutputPlanner picks. The constructor sets up the planner and its shared notes, and decides
 * whether items work in a hidden folder beside the destination or in the worker's own folder.
 * prepare makes a fresh 0700 item folder for each attempt and keeps a descriptor to it. place then
 * checks every staged result through that descriptor before it delivers any of them, and returns
 * the placed URLs in the order the worker listed its outputs. removeItemFolder closes and deletes
 * the folder; prepare, place and the destructor all call it.
 */
#include "jobs/ResultPlacement.h"

#include "model/errors/EngineError.h"
#include "model/errors/SystemError.h"
#include "model/files/FileFormat.h"
#include "model/files/FileInfo.h"
#include "model/operations/JobNotes.h"
#include "platform/files/BeneathOpen.h"
#include "platform/files/FileItems.h"
#include "platform/files/PlainTree.h"
#include "platform/files/TemporaryRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv {

namespace {

// What the application's tools write; a result called anything else is not one of theirs.
const QStringList writtenExtensions{
    QStringLiteral("pdf"),  QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("webp"),
    QStringLiteral("gif"),  QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("bmp"),  QStringLiteral("heic"),
    QStringLiteral("heif"), QStringLiteral("avif"), QStringLiteral("jxl"),  QStringLiteral("ico"),  QStringLiteral("icns"),
    QStringLiteral("svg"),  QStringLiteral("txt"),  QStringLiteral("md"),   QStringLiteral("html"), QStringLiteral("htm"),
    QStringLiteral("rtf"),  QStringLiteral("odt"),  QStringLiteral("ods"),  QStringLiteral("odp"),  QStringLiteral("docx"),
    QStringLiteral("xlsx"), QStringLiteral("pptx"), QStringLiteral("doc"),  QStringLiteral("xls"),  QStringLiteral("ppt"),
    QStringLiteral("epub"), QStringLiteral("csv"),  QStringLiteral("tsv"),  QStringLiteral("json"), QStringLiteral("srt"),
    QStringLiteral("vtt"),  QStringLiteral("ass"),  QStringLiteral("ssa"),  QStringLiteral("zip"),  QStringLiteral("tar"),
    QStringLiteral("gz"),   QStringLiteral("tgz"),  QStringLiteral("bz2"),  QStringLiteral("xz"),   QStringLiteral("7z"),
    QStringLiteral("zst"),  QStringLiteral("mp4"),  QStringLiteral("m4v"),  QStringLiteral("mov"),  QStringLiteral("mkv"),
    QStringLiteral("webm"), QStringLiteral("avi"),  QStringLiteral("mp3"),  QStringLiteral("m4a"),  QStringLiteral("m4r"),
    QStringLiteral("aac"),  QStringLiteral("wav"),  QStringLiteral("flac"), QStringLiteral("ogg"),  QStringLiteral("oga"),
    QStringLiteral("opus"), QStringLiteral("aiff"), QStringLiteral("aif"),  QStringLiteral("caf"),  QStringLiteral("mka"),
    QStringLiteral("amr"),  QStringLiteral("ac3"),  QStringLiteral("eac3"), QStringLiteral("3gp"),  QStringLiteral("3g2"),
    QStringLiteral("tar.gz"), QStringLiteral("tar.bz2"), QStringLiteral("tar.xz"),
};

// True for control, format (including direction marks), line and paragraph separators, and the
// replacement character U+FFFD, so none of them can hide or reorder part of a name.
bool isHiddenCharacter(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph || c == QChar(0xFFFD);
}

// A line feed or a tab in an input's name becomes a space; other control, format and
// direction characters go.
QString cleaned(QString text)
{
    // Carriage returns become spaces too. This must run before removeIf, because these characters
    // are Other_Control and would otherwise be dropped, joining the words on either side.
    for (QChar& c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    text.removeIf(isHiddenCharacter);
    // Keeps a name to one path component, so "a/b" becomes "a-b".
    text.replace(QLatin1Char('/'), QLatin1Char('-'));
    return text;
}

// Owns one file descriptor and closes it when destroyed. A move leaves the source at -1, so only
// one owner ever closes it. Copying is deleted.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Every refusal in place goes through here, so the user always sees the planner's untrusted-result
// message and the specific reason goes into the details.
[[noreturn]] void refuse(const QString& details)
{
    throw EngineError(OutputPlanner::untrustedResultMessage(), details);
}

} // namespace

// The result limit is at least 1 even when the request asks for 0 or fewer. With no inputs the
// planner starts from the temporary root and m_inputName stays empty.
ResultPlacement::ResultPlacement(const WorkerProtocol::RunRequest& request)
    : m_notes(std::make_shared<JobNotes>())
    , m_resultLimit(std::max(1, request.resultLimit))
    , m_suffix(request.resultSuffix)
    , m_extensions(request.resultExtensions)
    , m_namesFromContents(request.namesFromContents)
{
    const QUrl source = request.files.isEmpty() ? appTemporaryRoot() : request.files.first().url;
    if (!request.files.isEmpty()) {
        const FileInfo& first = request.files.first();
        // An input with no given name takes the last component of its cleaned local path.
        m_inputName = first.name.isEmpty() ? QFileInfo(QDir::cleanPath(first.url.toLocalFile())).fileName() : first.name;
    }
    // The inputs' own extensions join those the operation allows, so a tool that keeps a file's
    // format may write that extension back.
    m_extensions += inputExtensions(request.files);
    m_planner.emplace(source, request.settings, m_notes);
    // The planner's work folder lies where a rename reaches the destination: in the temporary
    // root, the worker's own folder does as well.
    const QString work = QDir::cleanPath(m_planner->workDirectory().toLocalFile());
    // m_shared is set only when the work folder lies outside the temporary root. When it stays
    // empty, prepare builds the item folder inside the worker's own folder.
    if (!TemporaryRoot::contains(work))
        m_shared = work;
}

ResultPlacement::~ResultPlacement()
{
    removeItemFolder();
}

QString ResultPlacement::sharedFolder() const
{
    return m_shared;
}

QString ResultPlacement::destinationFolder() const
{
    return m_planner->destinationFolder().toLocalFile();
}

// A second call for a retry first removes the previous attempt's folder. The counter and the UUID
// give each attempt a new name, for example "item-2-<uuid>".
QString ResultPlacement::prepare(const QString& workerFolder)
{
    removeItemFolder();
    const QString base = m_shared.isEmpty() ? QDir::cleanPath(workerFolder) : m_shared;
    m_itemFolder = base + QStringLiteral("/item-%1-").arg(++m_attempts) + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray encoded = QFile::encodeName(m_itemFolder);
    // mkdir fails if the path already exists, so an existing folder is never adopted. The path is
    // cleared on failure, so removeItemFolder never deletes a folder this call did not make.
    if (::mkdir(encoded.constData(), 0700) != 0) {
        const int error = errno;
        m_itemFolder.clear();
        throw SystemError::fromErrno(error, QStringLiteral("Cannot create a work folder in ") + base);
    }
    // Held from the start: whatever becomes of its path, results are looked for in this folder.
    m_itemFd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // O_NOFOLLOW means a link placed at the path is not opened. On failure the folder that was
    // just made is removed again before the error is thrown.
    if (m_itemFd < 0) {
        const int error = errno;
        removeItemFolder();
        throw SystemError::fromErrno(error, QStringLiteral("Cannot open the work folder in ") + base);
    }
    return m_itemFolder;
}

// Calling it again does nothing: the descriptor is already -1 and the path is already empty.
void ResultPlacement::removeItemFolder()
{
    if (m_itemFd >= 0)
        ::close(m_itemFd);
    m_itemFd = -1;
    if (!m_itemFolder.isEmpty())
        FileItems::remove(m_itemFolder);
    m_itemFolder.clear();
}

// Worked example, for input "photo.jpg" with base name "photo" and suffix "smaller". A proposal of
// "photo (compressed)" is kept as it is. A proposal of "photo" returns "photo". Any other
// proposal, such as "x", gives "photo (smaller)".
QString ResultPlacement::baseNameFor(const QString& inputName, const QString& proposed, const QString& suffix)
{
    // The result keeps its surrounding spaces. It only counts as empty when nothing but whitespace
    // is left after cleaning and stripping the leading dots.
    const auto visible = [](QString name) {
        name = cleaned(name);
        while (name.startsWith(QLatin1Char('.')))
            name.remove(0, 1);
        return name.trimmed().isEmpty() ? QString() : name;
    };
    // The input's base name, or its whole name (a folder's, or an archive of one file:
    // "photo.jpg.zip").
    const QString own = visible(splitFileName(inputName).baseName).isEmpty() ? QStringLiteral("result")
                                                                             : visible(splitFileName(inputName).baseName);
    // The whole name is tried first, so a proposal that continues "photo.jpg" keeps the ".jpg"
    // part of its name.
    const QString whole = visible(inputName);
    QString offered = cleaned(proposed);
    while (offered.startsWith(QLatin1Char('.')))
        offered.remove(0, 1);
    // " (compressed)", " (pages 2-5)": words of the operation, which the worker may know best.
    static const QRegularExpression words(QStringLiteral("^ \\(([^()/]{1,80})\\)$"));
    for (const QString& start : {whole, own}) {
        if (start.isEmpty() || !offered.startsWith(start))
            continue;
        const QString added = offered.mid(start.size());
        // An empty remainder means the proposal is exactly the input's name.
        if (added.isEmpty() || words.match(added).hasMatch())
            return start + added;
    }
    // The one name the tools give a result of many inputs.
    if (offered == QLatin1String("Archive"))
        return offered;
    // The operation's suffix is cleaned the same way. When it is empty, the result takes the
    // input's own name alone.
    const QString operation = cleaned(suffix).trimmed();
    return operation.isEmpty() ? own : own + QStringLiteral(" (") + operation + QLatin1Char(')');
}

// For example, "..notes" becomes "notes", and a name that cleans down to nothing becomes "result".
QString ResultPlacement::contentNameFor(const QString& proposed)
{
    QString name = cleaned(proposed).trimmed();
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name.isEmpty() ? QStringLiteral("result") : name;
}

// Accepts 1 to 10 ASCII letters or digits. "tar.gz" fails because of the dot, so such a name is
// treated as a whole name.
bool ResultPlacement::isContentExtension(const QString& extension)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    return plain.match(extension).hasMatch();
}

// Each file adds its own extension and the first extension of its format. The format comes from
// the FileInfo, or else from a lookup by extension. Duplicates are kept.
QStringList ResultPlacement::inputExtensions(const QList<FileInfo>& files)
{
    QStringList extensions;
    for (const FileInfo& file : files) {
        extensions.append(file.ext);
        const std::optional<FileFormat> format = file.format ? file.format : formatForExtension(file.ext);
        if (format && !format->extensions.isEmpty())
            extensions.append(format->extensions.first());
    }
    return extensions;
}

// An empty proposal gives a present but empty extension, meaning the result has none. That is
// different from nullopt, which place treats as a refusal.
std::optional<QString> ResultPlacement::extensionFor(const QString& proposed, const QStringList& allowed)
{
    if (proposed.isEmpty())
        return QString();
    // Allows at most one inner dot: "tar.gz" passes, "a.b.c" and "-x" do not.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,10}(\\.[A-Za-z0-9]{1,10})?$"));
    if (!plain.match(proposed).hasMatch())
        return std::nullopt;
    const QString lower = proposed.toLower();
    // The fixed list is checked in lower case and the allowed list case-insensitively. Either way
    // the lower-case form is returned, so "PNG" becomes "png".
    if (writtenExtensions.contains(lower) || allowed.contains(proposed, Qt::CaseInsensitive))
        return lower;
    return std::nullopt;
}

QList<QUrl> ResultPlacement::place(const QList<QUrl>& outputs, const QList<WorkerProtocol::StagedResult>& staged,
                                   JobNotes& notes, const std::function<void()>& endWorker)
{
    // Without a successful prepare there is no held folder to look in.
    if (m_itemFd < 0)
        refuse(QStringLiteral("It had no work folder"));
    // Both checks run before the worker is ended, so a reply that is plainly wrong fails without
    // waiting for that.
    if (staged.size() > m_resultLimit)
        refuse(QStringLiteral("It left %1 results where %2 were asked for").arg(staged.size()).arg(m_resultLimit));

    // Nothing of the worker may change what is looked at from here on.
    if (endWorker)
        endWorker();

    // Everything is looked at before anything is placed: a reply with one bad part places
    // nothing.
    struct Opened {
        // The descriptors stay open until delivery, so what gets placed is the object that was
        // checked, not whatever its path leads to later.
        Descriptor folder;
        Descriptor item;
        Descriptor attributes;
        HeldResult held;
        QString baseName;
        QString extension;
    };
    std::vector<Opened> opened;
    opened.reserve(std::size_t(staged.size()));
    // The work folder is the application's own: a disk that keeps no owners shows it, and all
    // the worker made, as whoever mounted it.
    struct stat workFolder {};
    // The work folder's owner is given to makePlain and to the held result as the uid that results
    // are expected to carry.
    if (::fstat(m_itemFd, &workFolder) != 0)
        refuse(QStringLiteral("Its work folder could not be looked at"));
    QHash<QString, qsizetype> byPath;
    for (qsizetype i = 0; i < staged.size(); ++i) {
        const WorkerProtocol::StagedResult& result = staged[i];
        // Results are numbered from 1: staged[0] must lie in result-1, staged[1] in result-2.
        const QString folderName = QStringLiteral("result-%1").arg(i + 1);
        const QString prefix = m_itemFolder + QLatin1Char('/') + folderName + QLatin1Char('/');
        // For "<item>/result-1/out.png" the leaf is "out.png". The next test refuses a leaf that
        // is empty, "." or "..", or that holds a slash or a NUL.
        const QByteArray leaf = QFile::encodeName(result.path.mid(prefix.size()));
        // Its name there is the worker's business: the result takes one the application makes.
        if (!result.path.startsWith(prefix) || leaf.isEmpty() || leaf == "." || leaf == ".." || leaf.contains('/')
            || leaf.contains('\0'))
            refuse(QStringLiteral("It named a result outside its work folder: ") + result.path);
        Descriptor folder(BeneathOpen::open(m_itemFd, QFile::encodeName(folderName), O_RDONLY | O_DIRECTORY));
        struct stat seen {};
        // AT_SYMLINK_NOFOLLOW describes a link itself, not its target. Such a leaf is then neither
        // a regular file nor a folder, so the plain-file test below refuses it.
        if (folder.get() < 0 || ::fstatat(folder.get(), leaf.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
            refuse(QStringLiteral("It named a result it did not leave in its work folder, or one reached through a link: ")
                   + result.path);
        // An archive's one entry keeps its own name and kind: what the user's file holds. What
        // follows the last dot of such a name, when it is no extension, is part of the name.
        const bool wholeName = m_namesFromContents && !result.extension.isEmpty() && !isContentExtension(result.extension);
        // There are three cases. A name whose tail is not a content extension is kept whole with
        // no extension. A clean content extension is kept as the worker wrote it. Every other
        // extension must pass extensionFor.
        const std::optional<QString> extension = wholeName ? std::optional<QString>(QString())
            : m_namesFromContents && isContentExtension(result.extension)
            ? std::optional<QString>(result.extension)
            : extensionFor(result.extension, m_extensions);
        if (!extension)
            refuse(QStringLiteral("It made a result of a kind this tool does not make: .") + cleaned(result.extension));
        // A folder is accepted only when its extension is empty.
        const bool isFolder = S_ISDIR(seen.st_mode);
        if (!(S_ISREG(seen.st_mode) || (isFolder && extension->isEmpty())))
            refuse(QStringLiteral("Its result is not a plain file: ") + result.path);
        // It is opened again beneath the folder's descriptor. O_NONBLOCK keeps the open from
        // waiting if a FIFO has been put in the file's place.
        Descriptor item(BeneathOpen::open(folder.get(), leaf, O_RDONLY | O_NONBLOCK | O_NOCTTY | (isFolder ? O_DIRECTORY : 0)));
        struct stat status {};
        // The device and inode must match what fstatat saw, so an entry swapped in between the two
        // looks is refused.
        if (item.get() < 0 || ::fstat(item.get(), &status) != 0 || status.st_ino != seen.st_ino || status.st_dev != seen.st_dev)
            refuse(QStringLiteral("Its result changed while it was being looked at: ") + result.path);
        // A folder is made plain once it is out of the worker's reach (placeHeldResult).
        if (!isFolder) {
            if (const std::optional<QString> problem = PlainTree::makePlain(item.get(), workFolder.st_uid))
                refuse(*problem + QStringLiteral(": ") + result.path);
        }
        // A whole name gets its tail back after a dot, for example "data.lzma2-chunk".
        const QString baseName = wholeName ? contentNameFor(result.baseName + QLatin1Char('.') + result.extension)
            : m_namesFromContents              ? contentNameFor(result.baseName)
                                               : baseNameFor(m_inputName, result.baseName, m_suffix);
        // What the worker could not set on a folder's entries itself (TreeAttributes); a list
        // that is no plain file is none.
        Descriptor attributes(isFolder ? BeneathOpen::open(m_itemFd, QFile::encodeName(folderName + QStringLiteral(".attributes")),
                                                           O_RDONLY | O_NONBLOCK | O_NOCTTY)
                                       : -1);
        // held is filled in after the move into entry because it refers to entry's own
        // descriptors. It stores descriptor numbers, so moving entry into the vector leaves them
        // valid.
        Opened entry{std::move(folder), std::move(item), std::move(attributes), {}, baseName, *extension};
        entry.held = {entry.folder.get(), leaf, entry.item.get(), isFolder, workFolder.st_uid, result.entries, true,
                      entry.attributes.get()};
        opened.push_back(std::move(entry));
        byPath.insert(result.path, i);
    }
    // Each output must name a checked result by its local path. An output listed twice appears
    // twice in the returned list.
    QList<qsizetype> order;
    for (const QUrl& output : outputs) {
        const auto found = byPath.constFind(output.isLocalFile() ? output.toLocalFile() : QString());
        if (found == byPath.constEnd())
            refuse(QStringLiteral("It named something outside its work folder as a result: ")
                   + cleaned(output.toDisplayString()).left(300));
        order.append(*found);
    }

    QList<QUrl> placed;
    for (Opened& entry : opened)
        placed.append(m_planner->deliverHeld(entry.held, entry.baseName, entry.extension));
    QList<QUrl> final;
    for (const qsizetype index : order)
        final.append(placed[index]);
    // Messages the planner wrote during delivery reach the caller's notes.
    for (const QString& message : m_notes->messages())
        notes.addMessage(message);
    removeItemFolder();
    return final;
}

} // namespace qv
