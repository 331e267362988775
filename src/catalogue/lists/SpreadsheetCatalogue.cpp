/*
 * Builds the spreadsheet category's operations: six conversions (xlsx, csv, tsv, pdf, ods,
 * numbers), a tool that splits a workbook into one CSV per sheet, and a tool that merges CSV or
 * TSV files. A conversion whose source and target are both among csv, tsv and xlsx runs in
 * process. It loads sheets with loadSheets and writes them with the delimited or XLSX writer. Any
 * other conversion goes through OfficeConverter. Each path writes into a fresh work URL from
 * OutputPlanner and hands it to deliver under the input's base name. Encoding guesses, replaced
 * bytes, formulas without results and error cells become messages, but only when planner.notes()
 * is non-null.
 */
#include "catalogue/lists/SpreadsheetCatalogue.h"

#include "catalogue/OperationFactories.h"
#include "catalogue/tools/ConversionRecipe.h"
#include "documents/office/OfficeConverter.h"
#include "documents/office/OfficeEncryption.h"
#include "documents/readers/TextLoaders.h"
#include "documents/sheets/DelimitedText.h"
#include "documents/sheets/WorkbookIntegrity.h"
#include "documents/sheets/WorkbookSheetNames.h"
#include "documents/sheets/XlsxReader.h"
#include "documents/sheets/XlsxWriter.h"
#include "jobs/OutputPlanner.h"
#include "model/errors/CancellationError.h"
#include "model/errors/EngineError.h"
#include "model/operations/Capabilities.h"
#include "model/operations/Progress.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

namespace qv {

namespace {

// The rows of a CSV or TSV; the code page guessed and bytes read as U+FFFD are told in the
// job's messages.
QList<QStringList> readDelimitedTextNoting(const FileInfo& file, OutputPlanner& planner)
{
    // Noise under a table's name would come out as rows of noise.
    if (!TextLoaders::looksLikeText(file.path()))
        throw EngineError(WorkbookIntegrity::damagedMessage, QStringLiteral("The file holds binary data"));
    // readDelimitedText fills these two through pointers: a count of bytes replaced by U+FFFD and
    // the code page it assumed.
    qint64 replaced = 0;
    QString assumed;
    QList<QStringList> rows = readDelimitedText(file.path(), &replaced, &assumed);
    // A code page is reported only when one was filled in. With no notes object, both findings are
    // dropped.
    if (!assumed.isEmpty() && planner.notes())
        planner.notes()->addMessage(TextLoaders::encodingNote(file.name, assumed));
    if (replaced > 0 && planner.notes())
        planner.notes()->addMessage(TextLoaders::replacementNote(file.name, replaced));
    return rows;
}

// A conversion stays in process only when both the target extension and the file's format id are
// in this set. For example, xlsx→csv stays in process, while ods→csv or csv→pdf goes to an office
// program.
const QSet<QString> nativeFormats{QStringLiteral("csv"), QStringLiteral("tsv"), QStringLiteral("xlsx")};

QString formatID(const FileInfo& file)
{
    // A file with no detected format yields an id that equals none of the ids compared against
    // below, so it is treated as a foreign workbook.
    return file.format ? file.format->id : QString();
}

QString freshName()
{
    // A random UUID as the work file name, so that several work files of one job never share a
    // path.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// An office program asked to open a locked workbook fails with nothing to tell.
void throwIfPasswordProtected(const FileInfo& file)
{
    // This check runs before any office conversion, so that a locked workbook fails with a message
    // that can be shown.
    if (OfficeEncryption::isEncryptedPackage(file.path()))
        throw EngineError(OfficeEncryption::passwordProtectedMessage);
}

QChar delimiterForExtension(const QString& extension)
{
    // Only tsv gets a tab. Every other extension, csv included, gets a comma.
    return extension == QLatin1String("tsv") ? QLatin1Char('\t') : QLatin1Char(',');
}

// A text file holds one sheet: the others are named, and where to get them.
QString firstSheetOnlyNote(const QString& fileName, qsizetype sheetCount, const QString& firstName,
                           const QString& extension)
{
    // A notification may show only the start of its text, on one line: the start says the loss.
    const QString note = QStringLiteral("Only the first of %1 sheets was converted: “%2” of %3.")
                             .arg(sheetCount)
                             .arg(firstName, fileName);
    // Only the csv conversion offers the all-sheets option (see makeSpreadsheetConversion), so
    // only its note points to it. Example: 3 sheets, first "Data", file "book.xlsx" gives "Only
    // the first of 3 sheets was converted: “Data” of book.xlsx."
    if (extension != QLatin1String("csv"))
        return note;
    return note + QStringLiteral(" Choose “One file per sheet” in the options for all of them.");
}

qint64 formulasWithoutValue(const QList<Sheet>& sheets)
{
    qint64 cells = 0;
    for (const Sheet& sheet : sheets)
        cells += sheet.formulasWithoutValue;
    return cells;
}

// Cells written empty for want of a result, or with an error instead of a value, are told,
// never passed over in silence.
void noteFormulasWithoutValue(const QList<Sheet>& written, OutputPlanner& planner)
{
    // Without a notes object nothing is counted at all.
    if (!planner.notes())
        return;
    const qint64 cells = formulasWithoutValue(written);
    if (cells > 0)
        planner.notes()->addMessage(missingResultsNote(cells));
    // Error counts add up over all sheets, and the kinds are kept once each, in the order first
    // met.
    qint64 errors = 0;
    QStringList kinds;
    for (const Sheet& sheet : written) {
        errors += sheet.errorCells;
        for (const QString& kind : sheet.errorKinds)
            if (!kinds.contains(kind))
                kinds.append(kind);
    }
    if (errors > 0)
        planner.notes()->addMessage(errorCellsNote(errors, kinds));
}

// The errors an office program wrote into a delimited file in place of values, as it writes
// them: a cell holding just such a text is counted as one.
void noteErrorsWritten(const QString& path, OutputPlanner& planner)
{
    // The pattern must match the whole cell: "#DIV/0!" or "Err:502" counts, "#DIV/0! in row 3"
    // does not.
    static const QRegularExpression error(QStringLiteral(
        "\\A(?:#NAME\\?|#REF!|#VALUE!|#N/A|#DIV/0!|#NUM!|#NULL!|#SPILL!|#CALC!|#GETTING_DATA|Err:\\d{3})\\z"));
    // A throwaway Sheet only carries the counts, so that the same noting function words the
    // message.
    Sheet sheet;
    // This reads the office program's output from the work file, not the user's input.
    for (const QStringList& row : readDelimitedText(path)) {
        for (const QString& cell : row) {
            if (!error.match(cell).hasMatch())
                continue;
            ++sheet.errorCells;
            if (!sheet.errorKinds.contains(cell))
                sheet.errorKinds.append(cell);
        }
    }
    noteFormulasWithoutValue({sheet}, planner);
}

// The first sheet as one delimited file, delivered under the base name.
QUrl deliverFirstSheet(const QList<Sheet>& sheets, const QString& extension,
                       const QString& baseName, OutputPlanner& planner, std::stop_token stop)
{
    // Only the first sheet is written, so only its counts are noted. mid(0, 1) of an empty list is
    // empty.
    noteFormulasWithoutValue(sheets.mid(0, 1), planner);
    const QUrl work = planner.workURL(extension, freshName());
    // With no sheets, an empty file is still written and delivered.
    writeDelimitedFile(sheets.isEmpty() ? QList<QStringList>() : sheets.first().rows,
                       delimiterForExtension(extension), work.toLocalFile(), stop);
    return planner.deliver(work, baseName, extension);
}

// Every sheet as a delimited file in a folder "<base> (sheets)".
QUrl deliverSheetFolder(const QList<Sheet>& sheets, const QString& extension,
                        const QString& baseName, OutputPlanner& planner, std::stop_token stop)
{
    // Every sheet is written here, so every sheet's counts are noted.
    noteFormulasWithoutValue(sheets, planner);
    const QUrl folder = planner.makeWorkSubdirectory(QStringLiteral("sheets"));
    // The names are computed once for the whole list, so the i-th file gets the i-th unique name.
    const QStringList names = sheetFileNames(sheets);
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        // Cancellation is checked between sheets, as well as inside each write.
        throwIfCancelled(stop);
        writeDelimitedFile(sheets[i].rows, delimiterForExtension(extension),
                           QDir(folder.toLocalFile()).filePath(names[i] + QLatin1Char('.') + extension), stop);
    }
    // A folder is delivered, so it has no extension.
    return planner.deliver(folder, baseName + QLatin1String(" (sheets)"), QString());
}

// Converts one spreadsheet to the target extension and returns the delivered URL. The first branch
// handles any case where the source or target is not native. The rest handles native to native.
QUrl convertSpreadsheet(const FileInfo& file, const QString& extension,
                        const OperationContext& context, OutputPlanner& planner, Progress& progress)
{
    const QString baseName = splitFileName(file.name).baseName;
    if (!nativeFormats.contains(extension) || !nativeFormats.contains(formatID(file))) {
        throwIfPasswordProtected(file);
        // The office program writes the first sheet alone to a delimited file.
        const bool delimited = extension == QLatin1String("csv") || extension == QLatin1String("tsv");
        // Sheet names are read only for a delimited target, because only there the office program
        // drops all sheets but the first. For other targets the list stays empty, so no note is
        // made and the file is never split.
        const QStringList sheetNames = delimited ? WorkbookSheetNames::of(file.path(), context.stopToken) : QStringList();
        // To get every sheet, the workbook is loaded through loadSheets, which has it turned into
        // XLSX first, and the sheets are written in process.
        if (sheetNames.size() > 1 && context.options.allSheets.value_or(false)) {
            const QList<Sheet> sheets = loadSheets(file, planner, context.stopToken);
            reportProgress(0.6, progress);
            // The loaded count is tested again, since it may differ from the number of names read
            // beforehand.
            if (sheets.size() > 1)
                return deliverSheetFolder(sheets, extension, baseName, planner, context.stopToken);
            return deliverFirstSheet(sheets, extension, baseName, planner, context.stopToken);
        }
        const QUrl work = planner.workURL(extension, freshName());
        OfficeConverter::convertOfficeDocument(file.url, work, extension, FileCategory::spreadsheet, context.stopToken);
        // Error texts are scanned only in delimited output, where the office program wrote them as
        // plain cells.
        if (delimited)
            noteErrorsWritten(work.toLocalFile(), planner);
        // The loss of the other sheets is noted from the names read before the conversion.
        if (sheetNames.size() > 1 && planner.notes())
            planner.notes()->addMessage(firstSheetOnlyNote(file.name, sheetNames.size(), sheetNames.first(), extension));
        return planner.deliver(work, baseName, extension);
    }
    // Native to native: csv, tsv or xlsx into csv, tsv or xlsx.
    const QList<Sheet> sheets = loadSheets(file, planner, context.stopToken);
    reportProgress(0.6, progress);
    // XLSX output keeps every sheet, so no first-sheet note is needed.
    if (extension == QLatin1String("xlsx")) {
        noteFormulasWithoutValue(sheets, planner);
        const QUrl work = planner.workURL(extension, freshName());
        writeXLSX(sheets, work.toLocalFile(), context.stopToken);
        return planner.deliver(work, baseName, extension);
    }
    // A delimited target gets only the first sheet unless all sheets were asked for and there are
    // at least two.
    if (!context.options.allSheets.value_or(false) || sheets.size() < 2) {
        if (sheets.size() > 1 && planner.notes())
            planner.notes()->addMessage(firstSheetOnlyNote(file.name, sheets.size(), sheets.first().name, extension));
        return deliverFirstSheet(sheets, extension, baseName, planner, context.stopToken);
    }
    return deliverSheetFolder(sheets, extension, baseName, planner, context.stopToken);
}

// Always produces CSV. A workbook with fewer than two sheets gives a single file under the base
// name instead of a folder.
QUrl splitSheets(const FileInfo& file, const OperationContext& context, OutputPlanner& planner,
                 Progress& progress)
{
    const QList<Sheet> sheets = loadSheets(file, planner, context.stopToken);
    reportProgress(0.6, progress);
    const QString baseName = splitFileName(file.name).baseName;
    const QString csv = QStringLiteral("csv");
    if (sheets.size() < 2)
        return deliverFirstSheet(sheets, csv, baseName, planner, context.stopToken);
    return deliverSheetFolder(sheets, csv, baseName, planner, context.stopToken);
}

QList<QUrl> mergeCSV(const OperationContext& context, OutputPlanner& planner, Progress& progress)
{
    QList<QStringList> merged;
    std::optional<QStringList> header;
    // The cell count runs over all files and is checked before each file's rows are appended, so
    // an oversized merge fails before writing.
    qint64 cells = 0;
    for (qsizetype i = 0; i < context.files.size(); ++i) {
        throwIfCancelled(context.stopToken);
        QList<QStringList> rows = readDelimitedTextNoting(context.files[i], planner);
        // An empty file is skipped, and it cannot set the header.
        if (rows.isEmpty())
            continue;
        if (!header)
            header = rows.first();
        else if (rows.first() == *header)
            rows.removeFirst();
        for (const QStringList& row : rows)
            cells += row.size();
        if (cells > SheetLimits::maximumCells)
            throw EngineError(SheetLimits::tooLargeMessage);
        merged += rows;
        // Reading takes the progress up to 0.8. With 4 files, progress is 0.4 after the second.
        reportProgress(0.8 * double(i + 1) / double(context.files.size()), progress);
    }
    // The first file alone decides the output: TSV if it is TSV, otherwise CSV. Every row is
    // rewritten with that delimiter.
    const bool tsv = !context.files.isEmpty() && formatID(context.files.first()) == QLatin1String("tsv");
    const QString extension = tsv ? QStringLiteral("tsv") : QStringLiteral("csv");
    const QUrl work = planner.workURL(extension, freshName());
    writeDelimitedFile(merged, delimiterForExtension(extension), work.toLocalFile(), context.stopToken);
    const QString baseName =
        planner.outputBaseName(context.settings.suffixForOperation(QStringLiteral("merge")));
    return {planner.deliver(work, baseName, extension)};
}

// Fields shared by both spreadsheet tools: a run behavior, the ooxml engine and the CPU lane.
OperationDescriptor spreadsheetTool(const char* id, const char* group, const char* title,
                                    const char* symbol, const char* verb)
{
    OperationDescriptor d;
    d.id = QString::fromLatin1(id);
    d.wheel = WheelKind::tools;
    d.group = QString::fromLatin1(group);
    d.title = QString::fromLatin1(title);
    d.symbol = QString::fromLatin1(symbol);
    d.categories = {FileCategory::spreadsheet};
    d.behavior = OperationBehavior::run();
    d.engine = EngineID::of(EngineID::Kind::ooxml);
    d.lane = JobLane::cpu;
    d.verb = QString::fromLatin1(verb);
    return d;
}

} // namespace

QString missingResultsNote(qint64 cells)
{
    // Singular and plural wording. For 3, the note reads "3 cells hold formulas saved without
    // their results: they were left empty".
    if (cells == 1)
        return QStringLiteral("1 cell holds a formula saved without its result: it was left empty");
    return QStringLiteral("%1 cells hold formulas saved without their results: they were left empty").arg(cells);
}

QString errorCellsNote(qint64 cells, const QStringList& kinds)
{
    // Only what has the shape of an error is named: a file may hold any text in such a cell.
    static const QRegularExpression error(QStringLiteral("\\A(?:#[A-Z][A-Z0-9/_]{0,13}[!?]?|Err:\\d{3})\\z"));
    QStringList shown;
    bool more = false;
    for (const QString& kind : kinds) {
        // A kind without the right shape is left out of the list, but its cells still count.
        if (!error.match(kind).hasMatch())
            continue;
        // At most four kinds are named. Any further match only adds "…". For example, five kinds
        // give "(#REF!, #N/A, #NAME?, #VALUE!, …)".
        if (shown.size() == 4)
            more = true;
        else
            shown.append(kind);
    }
    if (more)
        shown.append(QStringLiteral("…"));
    // When no kind passes, the parenthesis is omitted entirely.
    const QString named = shown.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(shown.join(QStringLiteral(", ")));
    if (cells == 1)
        return QStringLiteral("1 cell holds an error instead of a value%1: its formula could not be computed").arg(named);
    return QStringLiteral("%1 cells hold errors instead of values%2: their formulas could not be computed")
        .arg(cells)
        .arg(named);
}

// Clashes are found on case-folded names, and the number k starts at 2. Example: "Data", "data",
// "Data" give "Data", "data 2", "Data 3", because "Data 2" folds to the already taken "data 2".
QStringList sheetFileNames(const QList<Sheet>& sheets)
{
    QStringList names;
    QSet<QString> taken;
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        const QString base = sanitizedSheetName(sheets[i].name, i);
        QString name = base;
        for (int k = 2; taken.contains(name.toCaseFolded()); ++k)
            name = base + QLatin1Char(' ') + QString::number(k);
        taken.insert(name.toCaseFolded());
        names.append(name);
    }
    return names;
}

// A CSV or TSV file becomes one sheet named after the file's base name. An XLSX file is read
// directly. Any other format is first turned into XLSX by an office program.
QList<Sheet> loadSheets(const FileInfo& file, OutputPlanner& planner, std::stop_token stop)
{
    const QString id = formatID(file);
    if (id == QLatin1String("csv") || id == QLatin1String("tsv"))
        return {Sheet{file.baseName, readDelimitedTextNoting(file, planner)}};
    if (id == QLatin1String("xlsx")) {
        QList<Sheet> sheets = readXLSX(file.path(), stop);
        // Formulas saved without their results are computed as a spreadsheet program does,
        // where one is installed: LibreOffice writes the workbook again with every result.
        if (formulasWithoutValue(sheets) == 0 || !Capabilities::shared().libreOfficeURL())
            return sheets;
        try {
            const QUrl work = planner.workURL(QStringLiteral("xlsx"), freshName());
            OfficeConverter::convertWithLibreOffice(file.url, work, QStringLiteral("xlsx"), stop);
            QList<Sheet> computed = readXLSX(work.toLocalFile(), stop);
            // The recomputed workbook is used only if it has the same number of sheets as the
            // original. Otherwise the original is returned.
            if (computed.size() == sheets.size())
                return computed;
        } catch (const EngineError&) {
            // The cells stay empty and the note says how many.
        }
        return sheets;
    }
    // Other workbooks are read from the XLSX an office program makes of them.
    throwIfPasswordProtected(file);
    const QUrl work = planner.workURL(QStringLiteral("xlsx"), freshName());
    OfficeConverter::convertOfficeDocument(file.url, work, QStringLiteral("xlsx"), FileCategory::spreadsheet, stop);
    return readXLSX(work.toLocalFile(), stop);
}

// The engine follows the target: native targets use ooxml, ods uses LibreOffice, numbers uses the
// Numbers app, and anything else (pdf in this catalogue) uses the office engine. Non-native
// targets run on the external lane.
OperationDescriptor makeSpreadsheetConversion(const QString& extension)
{
    ConversionRecipe recipe;
    recipe.categories = {FileCategory::spreadsheet};
    recipe.target = extension;
    recipe.title = extension.toUpper();
    const bool native = nativeFormats.contains(extension);
    if (native)
        recipe.engine = EngineID::of(EngineID::Kind::ooxml);
    else if (extension == QLatin1String("ods"))
        recipe.engine = EngineID::of(EngineID::Kind::libreOffice);
    else if (extension == QLatin1String("numbers"))
        recipe.engine = EngineID::iwork(IWorkApp::numbers);
    else
        recipe.engine = EngineID::office(IWorkApp::numbers);
    recipe.lane = native ? JobLane::cpu : JobLane::external;
    if (extension == QLatin1String("csv"))
        recipe.optionFields = {OptionField::allSheets};
    // A file qualifies when both it and the target are native, or else when the office converter
    // reports it can convert that format to the target.
    recipe.extraTest = [extension](const FileInfo& file) {
        if (nativeFormats.contains(extension) && nativeFormats.contains(formatID(file)))
            return true;
        return OfficeConverter::canConvertOfficeDocument(extension, FileCategory::spreadsheet, formatID(file));
    };
    // Only the first selected file is converted per run.
    recipe.run = singleOutputAdapter(
        [extension](const QUrl&, const OperationContext& context, OutputPlanner& planner, Progress& progress) {
            return convertSpreadsheet(context.files.first(), extension, context, planner, progress);
        });
    return makeConversionDescriptor(recipe);
}

const QList<OperationDescriptor>& spreadsheetDescriptors()
{
    // The list is built once, on first call, and the same reference is returned afterwards. The
    // order is the six conversions, then split, then merge.
    static const QList<OperationDescriptor> list = [] {
        QList<OperationDescriptor> all;
        for (const char* extension : {"xlsx", "csv", "tsv", "pdf", "ods", "numbers"})
            all.append(makeSpreadsheetConversion(QString::fromLatin1(extension)));

        OperationDescriptor split = spreadsheetTool("tool.spreadsheet.splitSheets", "splitSheets",
                                                    "Split Sheets", "tablecells", "Splitting sheets");
        // A CSV or TSV file is already one sheet, so it is refused. Foreign formats are accepted
        // by extension, when they can be converted to XLSX.
        split.accepts = [](const FileInfo& file) {
            const QString id = formatID(file);
            if (id == QLatin1String("xlsx"))
                return true;
            // A delimited file is one sheet already.
            return id != QLatin1String("csv") && id != QLatin1String("tsv")
                && OfficeConverter::canConvertOfficeDocument(QStringLiteral("xlsx"), FileCategory::spreadsheet, file.ext);
        };
        split.make = blockFactory(singleOutputAdapter(
            [](const QUrl&, const OperationContext& context, OutputPlanner& planner, Progress& progress) {
                return splitSheets(context.files.first(), context, planner, progress);
            }));
        all.append(split);

        OperationDescriptor merge = spreadsheetTool("tool.spreadsheet.mergeCSV", "mergeCSV",
                                                    "Merge CSVs", "rectangle.stack.badge.plus", "Merging");
        // Merge accepts only CSV and TSV files and needs at least two of them, combined into one
        // output.
        merge.accepts = [](const FileInfo& file) {
            const QString id = formatID(file);
            return id == QLatin1String("csv") || id == QLatin1String("tsv");
        };
        merge.multiFile = MultiFileMode::combine;
        merge.minimumFiles = 2;
        merge.optionFields = {OptionField::mergeOrder};
        merge.make = blockFactory([](const OperationContext& context, const QList<QUrl>&,
                                     OutputPlanner& planner, Progress& progress) {
            return mergeCSV(context, planner, progress);
        });
        all.append(merge);
        return all;
    }();
    return list;
}

} // namespace qv
