/*
 * Summarizes a selection in one of two ways: from FileInfo values already complete, or in one pass
 * over URLs that names each file by its extension and inspects only files whose names tell too
 * little, up to readAtMost. The pass groups files by their spelled extension into kinds with
 * counts. It keeps inspected files by index in m_inspected, and lets uninspected files share one
 * of two catch-all kinds, with folders kept apart. fileAt and files later rebuild each file from
 * the whole list, the inspected map or the name, tried in that order.
 */
#include "wheel/SelectionSummary.h"

#include <QFile>
#include <QSet>

#include <sys/stat.h>

namespace qv {

// Each file becomes its own kind with a count of 1, and no two are merged. With readFromDisk empty
// m_readCount is 0, so allInspected holds only for an empty list.
SelectionSummary::SelectionSummary(QList<FileInfo> files, QList<bool> readFromDisk)
{
    m_urls.reserve(files.size());
    for (const FileInfo& file : std::as_const(files))
        m_urls.append(file.url);
    m_readFromDisk = readFromDisk.isEmpty() ? QList<bool>(files.size(), false) : std::move(readFromDisk);
    m_readCount = std::count(m_readFromDisk.begin(), m_readFromDisk.end(), true);
    if (!files.isEmpty())
        m_first = files.first();
    m_kinds = files;
    m_counts = QList<qsizetype>(files.size(), 1);
    m_files = std::move(files);
}

SelectionSummary SelectionSummary::fromNames(const QList<QUrl>& urls, const Inspect& inspect)
{
    // The dereference holds because read returns nothing only when a file needs inspecting and
    // inspect is null.
    return *read(urls, &inspect);
}

SelectionSummary SelectionSummary::fromDisk(const QList<QUrl>& urls)
{
    // The files the first look reads, asked of one worker in batches rather than each alone.
    QList<QUrl> unnamed;
    for (const QUrl& url : urls) {
        // Stops at readAtMost, the most that read will inspect; files whose names already name a
        // format are never inspected and are left out.
        if (unnamed.size() == readAtMost)
            break;
        if (!fileInfoFromName(url).format)
            unnamed.append(url);
    }
    lookAheadAtFiles(unnamed);
    return fromNames(urls, [](const QUrl& url) { return fileInfoForURL(url); });
}

std::optional<SelectionSummary> SelectionSummary::fromNamesAlone(const QList<QUrl>& urls)
{
    return read(urls, nullptr);
}

std::optional<SelectionSummary> SelectionSummary::read(const QList<QUrl>& urls, const Inspect* inspect)
{
    SelectionSummary summary;
    summary.m_urls = urls;
    summary.m_readFromDisk = QList<bool>(urls.size(), false);

    // An extension as spelled, and the index of the kind its files share. The value -1 marks a
    // spelling whose files were inspected into kinds of their own, so a match on it still goes on
    // to readWhole.
    struct Seen {
        QString spelled;
        qsizetype kind; // -1: a name that tells too little
    };
    QList<Seen> seen;
    qsizetype lastSeen = -1;

    const auto addKind = [&summary](FileInfo file) {
        summary.m_kinds.append(std::move(file));
        summary.m_counts.append(1);
        return summary.m_kinds.size() - 1;
    };
    // Files past the bound whose names tell nothing share one kind, unread; folders among them
    // another.
    qsizetype unread = -1;
    qsizetype unreadFolders = -1;
    // A file read whole: by its name when that names a format, else from the disk.
    const auto readWhole = [&](qsizetype index) {
        FileInfo file = fileInfoFromName(urls[index]);
        if (!file.format) {
            if (!inspect)
                return std::optional<FileInfo>();
            // Past the bound nothing more is inspected: the file keeps what its name gave, and is
            // counted unknown unless stat reports a directory.
            if (summary.m_readCount >= readAtMost) {
                // A folder's status tells it apart without anything of it being read.
                struct stat status {};
                const QByteArray path = QFile::encodeName(urls[index].adjusted(QUrl::StripTrailingSlash).toLocalFile());
                if (::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
                    file.category = FileCategory::folder;
                    file.isDirectory = true;
                    summary.m_inspected.insert(index, file);
                } else {
                    ++summary.m_unknownPastBound;
                }
                return std::optional<FileInfo>(std::move(file));
            }
            file = (*inspect)(urls[index]);
            summary.m_readFromDisk[index] = true;
            summary.m_inspected.insert(index, file);
            ++summary.m_readCount;
        }
        return std::optional<FileInfo>(std::move(file));
    };

    const auto addPastBound = [&](FileInfo file) {
        // Picks one of the two shared kinds by isDirectory and creates it on first use; every
        // later file only raises its count.
        qsizetype& kind = file.isDirectory ? unreadFolders : unread;
        if (kind < 0)
            kind = addKind(std::move(file));
        else
            ++summary.m_counts[kind];
    };

    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QString path = urls[i].path();
        // A path ending in '/' leaves name empty, which sends the URL to readWhole below.
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QStringView name = QStringView(path).mid(slash + 1);
        const QStringView spelled = spelledExtension(name);
        // A folder named by a URL ending in "/", or a name without an extension.
        if (name.isEmpty() || spelled.isEmpty()) {
            std::optional<FileInfo> file = readWhole(i);
            if (!file)
                return std::nullopt;
            if (i == 0)
                summary.m_first = *file;
            if (summary.m_readFromDisk[i])
                addKind(std::move(*file));
            else
                addPastBound(std::move(*file));
            continue;
        }
        // Files of one kind mostly come together.
        if (lastSeen < 0 || seen[lastSeen].spelled != spelled) {
            lastSeen = -1;
            for (qsizetype s = 0; s < seen.size(); ++s) {
                if (seen[s].spelled == spelled) {
                    lastSeen = s;
                    break;
                }
            }
        }
        if (lastSeen >= 0 && seen[lastSeen].kind >= 0) {
            ++summary.m_counts[seen[lastSeen].kind];
            if (i == 0)
                summary.m_first = fileInfoFromName(urls[i]);
            continue;
        }
        std::optional<FileInfo> file = readWhole(i);
        if (!file)
            return std::nullopt;
        if (i == 0)
            summary.m_first = *file;
        // No format and not inspected means readWhole stopped at the bound.
        if (!summary.m_readFromDisk[i] && !file->format) {
            addPastBound(std::move(*file));
            continue;
        }
        // An inspected file keeps its own kind. The -1 entry spares later files of the same
        // spelling the search, yet each of them is inspected again: x.dat and then y.dat give two
        // kinds.
        if (summary.m_readFromDisk[i]) {
            addKind(std::move(*file));
            if (lastSeen < 0) {
                seen.append({spelled.toString(), -1});
                lastSeen = seen.size() - 1;
            }
            continue;
        }
        // A name that names a format starts a kind, and later files with that spelling are only
        // counted into it.
        seen.append({spelled.toString(), addKind(std::move(*file))});
        lastSeen = seen.size() - 1;
    }
    return summary;
}

bool SelectionSummary::isMixed() const
{
    // Compares the category of every kind with that of the first file; an empty selection is not
    // mixed.
    for (const FileInfo& kind : m_kinds) {
        if (kind.category != m_first.category)
            return true;
    }
    return false;
}

FileInfo SelectionSummary::fileAt(qsizetype index) const
{
    // index must lie within count(). Without the whole list, an inspected file or a folder seen
    // past the bound comes from m_inspected, and any other file is named again from its URL.
    if (m_files)
        return m_files->at(index);
    if (const auto it = m_inspected.constFind(index); it != m_inspected.constEnd())
        return *it;
    return fileInfoFromName(m_urls[index]);
}

QList<FileInfo> SelectionSummary::files() const
{
    if (m_files)
        return *m_files;
    QList<FileInfo> files;
    files.reserve(m_urls.size());
    for (qsizetype i = 0; i < m_urls.size(); ++i)
        files.append(fileAt(i));
    return files;
}

} // namespace qv
