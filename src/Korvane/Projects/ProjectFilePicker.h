// The sheet in which a processed file of the user's library is picked for a project.

#pragma once

#include "Korvane/Files/NativeFileService.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QWidget;

namespace Korvane {

class L10n;

// The sheet in which a file of the user's library is picked for a project, a page of 20 at a time;
// only processed files ("afgerond") not yet in the project can be picked.
class ProjectFilePicker : public QDialog {
    Q_OBJECT

public:
    ProjectFilePicker(NativeFileService& files, std::vector<std::string> added, std::function<void(const std::string& fileId)> choose,
                      std::string category, L10n& l10n, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    QPushButton* moreButton() const { return more_; }
    QLabel* emptyLabel() const { return empty_; }
    QLabel* errorLine() const { return error_; }
    QPushButton* retryButton() const { return retry_; }
    void pick(const std::string& fileId);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    QPointer<NativeFileService> files_;
    std::vector<std::string> added_;
    std::function<void(const std::string&)> choose_;
    std::string category_;
    QListWidget* list_ = nullptr;
    QProgressBar* loading_ = nullptr;
    QPushButton* more_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* retry_ = nullptr;
};

} // namespace Korvane
