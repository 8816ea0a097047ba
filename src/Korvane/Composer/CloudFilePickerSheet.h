#pragma once

#include "Korvane/Composer/CloudFilePickerModel.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace Korvane {

// The sheet in which the user picks files already in cloud storage: search, categories, several
// selected, handed back sorted by name when confirmed.
class CloudFilePickerSheet : public QDialog {
    Q_OBJECT

public:
    CloudFilePickerSheet(std::unique_ptr<CloudFilePickerModel> model, const std::string& title,
                         std::function<std::string(std::string_view)> text, QWidget* parent = nullptr);
    ~CloudFilePickerSheet() override;

    CloudFilePickerModel& model() const { return *model_; }
    QListWidget* list() const { return list_; }
    QPushButton* confirmButton() const { return confirm_; }

Q_SIGNALS:
    void selected(const std::vector<CloudFileRecord>& records);

private:
    void showState();
    void selectionChanged();

    std::unique_ptr<CloudFilePickerModel> model_;
    std::function<std::string(std::string_view)> text_;
    QLineEdit* search_ = nullptr;
    QTabBar* categories_ = nullptr;
    QStackedWidget* area_ = nullptr;
    QWidget* progress_ = nullptr;
    QWidget* message_ = nullptr;
    QLabel* messageSymbol_ = nullptr;
    QLabel* messageTitle_ = nullptr;
    QLabel* messageDescription_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* confirm_ = nullptr;
    bool filling_ = false;
};

} // namespace Korvane
