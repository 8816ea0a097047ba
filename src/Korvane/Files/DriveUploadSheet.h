// The sheet that picks the drive link the selected files are sent to.

#pragma once

#include "Korvane/Records/DriveLinks.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QPushButton;

namespace Korvane {

class L10n;

// Picks the drive link the selected files go to: one link is shown as it is, several as a choice
// with the first preset. Upload closes the sheet, then hands the chosen link on once.
class DriveUploadSheet : public QDialog {
    Q_OBJECT

public:
    DriveUploadSheet(std::vector<DriveLink> links, L10n& l10n, std::function<void(const DriveLink&)> onUpload, QWidget* parent = nullptr);

    const std::optional<std::string>& selection() const { return selection_; }
    void select(const std::string& id);
    // The links the sheet offers can change under it; a selection that left disables Upload.
    void setLinks(std::vector<DriveLink> links);
    QPushButton* uploadButton() const { return upload_; }
    void upload();

private:
    void rebuild();
    void refresh();

    std::vector<DriveLink> links_;
    L10n& l10n_;
    std::function<void(const DriveLink&)> onUpload_;
    std::optional<std::string> selection_;
    QWidget* rows_;
    QButtonGroup* choices_;
    QPushButton* upload_;
};

} // namespace Korvane
