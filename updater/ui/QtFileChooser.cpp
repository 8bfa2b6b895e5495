/*
 * Turns a FileChooserRequest into a modal Qt dialog and the player's selection back into a
 * FileChooserResult. chooseFiles converts the request's UTF-8 strings, builds the filters through
 * nameFilter, and runs the dialog. The chosen paths are then split into one folder and bare file
 * names for fromSelection. A cancelled dialog or an empty selection gives nullopt.
 */
#include "QtFileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace kestrova::updater {

namespace {

// Asks the dialog for a file that exists; without it a new name may be typed.
constexpr std::int32_t OFN_FILEMUSTEXIST = 0x1000;

QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

QString QtFileChooser::nameFilter(const FileChooserRequest::FilterEntry& entry)
{
    QString patterns = fromUtf8(entry.pattern);
    // Qt separates patterns with spaces, not semicolons: "Fotos" with "*.bmp;*.jpg" becomes "Fotos
    // (*.bmp *.jpg)". The replacement comes before the ending is compared, so a description ending
    // in "(*.bmp;*.jpg)" gets the brackets added again.
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    const QString description = fromUtf8(entry.description).trimmed();
    if (description.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')')))
        return description;
    return description + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

std::optional<FileChooserResult> QtFileChooser::chooseFiles(const FileChooserRequest& request)
{
    QFileDialog dialog(nullptr, fromUtf8(request.title), fromUtf8(request.initialDir));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!m_nativeDialog)
        dialog.setOption(QFileDialog::DontUseNativeDialog);

    QStringList filters;
    for (const auto& entry : request.filters)
        filters << nameFilter(entry);
    dialog.setNameFilters(filters);
    // The platform numbers its filters from 1; 0 means the first one too.
    const int index =
        request.filterIndex >= 1 && request.filterIndex <= filters.size() ? request.filterIndex - 1 : 0;
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.at(index));

    // Multiple selection is tested first and accepts only existing files, whether or not
    // OFN_FILEMUSTEXIST is set.
    if (request.flags & OFN_ALLOWMULTISELECT)
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else if (request.flags & OFN_FILEMUSTEXIST)
        dialog.setFileMode(QFileDialog::ExistingFile);
    else
        dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.defaultExt.empty())
        dialog.setDefaultSuffix(fromUtf8(request.defaultExt));
    if (!request.fileName.empty())
        dialog.selectFile(fromUtf8(request.fileName));

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;

    // The folder of the first file stands for the whole selection.
    const QString folder = QDir::toNativeSeparators(QFileInfo(chosen.first()).absolutePath());
    std::vector<std::string> names;
    for (const QString& file : chosen)
        names.push_back(QFileInfo(file).fileName().toStdString());
    return FileChooserResult::fromSelection(request, folder.toStdString(), names);
}

} // namespace kestrova::updater
