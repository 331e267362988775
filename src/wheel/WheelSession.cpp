/*
 * Holds one wheel session's selection and works out each wheel's content on its first request,
 * caching it per WheelKind. Content comes from a ContentSource given the full file list, or else
 * from the summary's kinds and counts. The full FileInfo list is copied at construction only when
 * the summary keeps one; otherwise files() builds it on first use.
 */
#include "wheel/WheelSession.h"

#include "catalogue/ToolRegistry.h"

#include <QLocale>

namespace qv {

WheelSession::WheelSession(QList<FileInfo> files, bool isClickMode, ContentSource source,
                           std::optional<WheelKind> wantedFirst, QObject* parent)
    : WheelSession(SelectionSummary(std::move(files)), isClickMode, std::move(source), wantedFirst,
                   parent)
{
}

WheelSession::WheelSession(SelectionSummary selection, bool isClickMode, ContentSource source,
                           std::optional<WheelKind> wantedFirst, QObject* parent)
    : QObject(parent),
      m_selection(std::move(selection)),
      m_isClickMode(isClickMode),
      m_source(std::move(source))
{
    if (m_selection.hasFiles())
        m_files = m_selection.files();
    // With wantedFirst only that wheel is worked out now; the others wait for their first content
    // call.
    if (wantedFirst)
        content(*wantedFirst);
    else
        fillContents();
}

const QList<FileInfo>& WheelSession::files() const
{
    if (!m_files)
        m_files = m_selection.files();
    return *m_files;
}

QList<QUrl> WheelSession::urls(bool withPromises) const
{
    if (withPromises || !m_selection.hasFiles())
        return m_selection.urls(); // only a list known whole holds promises
    QList<QUrl> urls;
    for (const FileInfo& file : files()) {
        if (!file.isPromise)
            urls.append(file.url);
    }
    return urls;
}

void WheelSession::fillContents()
{
    for (const WheelKind kind : allCases<WheelKind>())
        content(kind);
}

const WheelContent& WheelSession::content(WheelKind kind)
{
    auto it = m_contents.find(kind);
    if (it == m_contents.end()) {
        // A ContentSource that is set is given files(), which builds the whole list if the summary
        // kept none.
        WheelContent content = m_source ? m_source(files(), kind)
                                        : wheelContentForKinds(m_selection.kinds(), m_selection.counts(), kind);
        // Files the first look left unread count as other files: an empty wheel owes to them, not
        // to formats the files do not share.
        if (content.segments.isEmpty() && m_selection.unknownPastBound() > 0) {
            // The bound is written in the user's locale: readAtMost is 1024, shown for instance as
            // "1,024" in an English locale.
            content.message = QStringLiteral("Too many files to look into\nTry %1 or fewer without an extension")
                                  .arg(QLocale().toString(qlonglong(SelectionSummary::readAtMost)));
        }
        it = m_contents.insert(kind, std::move(content));
    }
    return it.value();
}

void WheelSession::setThumbnail(const QImage& image)
{
    m_thumbnail = image;
    Q_EMIT thumbnailChanged();
}

} // namespace qv
