#pragma once

#include "FileChooser.h"

#include <QString>

namespace kestrova::updater {

/// cFileOpR's open-file dialog on Qt: a QFileDialog with the request's title,
/// filters, start folder, file name and multiple selection.
class QtFileChooser final : public FileChooser {
public:
    /// `nativeDialog` false forces Qt's own dialog (tests drive it by hand).
    explicit QtFileChooser(bool nativeDialog = true) : m_nativeDialog(nativeDialog) {}

    std::optional<FileChooserResult> chooseFiles(const FileChooserRequest& request) override;

    /// The Qt name filter for one entry: "Texto (*.txt)"; a description that
    /// already ends with its pattern in brackets is used as it is.
    static QString nameFilter(const FileChooserRequest::FilterEntry& entry);

private:
    bool m_nativeDialog;
};

} // namespace kestrova::updater
