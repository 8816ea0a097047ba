// The sheet in which a super administrator picks the workflow storage folder that video production starts from.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// The sheet in which a super administrator walks the workflow storage folder by folder and
// confirms the folder production starts from. Each step is a new listing; the backend decides the
// current folder, the one above and the ones below.
class NativeVideoFolderPicker : public QDialog {
    Q_OBJECT

public:
    NativeVideoFolderPicker(NativeAdminModel& model, std::string initial, L10n& l10n, QWidget* parent = nullptr);
    void load(const std::string& path);
    const std::string& current() const { return current_; }
    bool loading() const { return loading_; }
    QPushButton* confirmButton() const { return confirm_; }

Q_SIGNALS:
    // The confirmed folder as the backend answered it; the caller closes the sheet.
    void folderChosen(const QString& path);
    void listed();

private:
    QString text(std::string_view key) const;
    void rebuild();

    NativeAdminModel& model_;
    std::string initial_;
    L10n& l10n_;
    std::string current_;
    std::optional<std::string> parent_;
    std::vector<std::pair<std::string, std::string>> folders_;
    std::optional<std::string> error_;
    bool loading_ = false;
    QLabel* path_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* errorLine_ = nullptr;
    QPushButton* retry_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

} // namespace Korvane::Admin
