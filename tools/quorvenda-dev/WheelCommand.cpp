#include "Commands.h"

#include "catalogue/ToolRegistry.h"
#include "model/settings/SettingsDefaults.h"
#include "wheel/SelectionSummary.h"
#include "wheel/SourceLabel.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QTextStream>

namespace qv::dev {

int wheel(const QStringList& args)
{
    const std::optional<WheelKind> kind =
        args.isEmpty() ? std::nullopt : enumFromString<WheelKind>(args.first());
    if (!kind || args.size() < 2) {
        QTextStream(stderr) << "usage: quorvenda-dev wheel convert|tools|actions FILE...\n";
        return 2;
    }
    registerDefaultSettings();
    QList<QUrl> urls;
    for (const QString& path : args.mid(1))
        urls.append(fileUrl(path));
    // As the application looks: the files whose names tell nothing asked of a worker in batches,
    // then, unless there were too many to read, each file as a chosen entry would see it.
    const SelectionSummary first = SelectionSummary::fromDisk(urls);
    QList<FileInfo> files;
    if (first.allInspected() || first.count() > SelectionSummary::readAtMost) {
        files = first.files();
    } else {
        QList<QUrl> unread;
        for (qsizetype i = 0; i < urls.size(); ++i)
            if (!first.wasInspected(i))
                unread.append(urls[i]);
        lookAheadAtFiles(unread);
        for (qsizetype i = 0; i < urls.size(); ++i)
            files.append(first.wasInspected(i) ? first.fileAt(i) : fileInfoForURL(urls[i]));
    }

    QJsonObject json = wheelContentForSelection(files, *kind).toJson();
    json.insert(QStringLiteral("label"), sourceLabel(files));
    QTextStream(stdout) << QJsonDocument(json).toJson(QJsonDocument::Indented);
    return 0;
}

} // namespace qv::dev
