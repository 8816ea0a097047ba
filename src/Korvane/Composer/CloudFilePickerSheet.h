// The sheet in which the user picks files already in cloud storage.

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

namespace Korvane {

class SegmentedPicker;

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
    // A local copy of the file to look at.
    void previewReady(const QString& file);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showState();
    void fillList(const std::vector<CloudFileRecord>& visible);
    QWidget* row(const CloudFileRecord& record);
    // An image's thumbnail, or the symbol of the file's kind.
    QWidget* picture(const CloudFileRecord& record, QWidget* row);
    void selectionChanged();
    // Reaching the last row (scrolled to, or shown at once) asks for the next page.
    void lastRowShown();

    std::unique_ptr<CloudFilePickerModel> model_;
    std::function<std::string(std::string_view)> text_;
    QLineEdit* search_ = nullptr;
    SegmentedPicker* categories_ = nullptr;
    QLabel* description_ = nullptr;
    QStackedWidget* area_ = nullptr;
    QWidget* progress_ = nullptr;
    QWidget* message_ = nullptr;
    QLabel* messageSymbol_ = nullptr;
    QLabel* messageTitle_ = nullptr;
    QLabel* messageDescription_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* confirm_ = nullptr;
    bool filling_ = false;
    // The records the list holds now, in its order.
    std::vector<std::string> shownIds_;
};

} // namespace Korvane
