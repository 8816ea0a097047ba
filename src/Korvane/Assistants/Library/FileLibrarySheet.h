// The sheet that picks documents or images of the user's own file library, at most ten at a time.

#pragma once

#include "Korvane/Assistants/Library/FileLibraryModel.h"

#include <QDialog>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace Korvane {
class L10n;
}

namespace Korvane {

// Picks documents or images of the user's own file library; Save adds the picked names to the
// caller's list, at most ten at a time.
class FileLibrarySheet : public QDialog {
    Q_OBJECT

public:
    using Kind = FileLibraryModel::Kind;
    using File = FileLibraryModel::File;

    // `selected` reads the caller's list as it is at Save, so names added to it meanwhile stay.
    FileLibrarySheet(std::unique_ptr<FileLibraryModel> model, std::function<std::vector<std::string>()> selected, L10n& l10n,
                     QWidget* parent = nullptr);
    FileLibraryModel& model() { return *model_; }
    QTableWidget* table() const { return table_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* countLabel() const { return count_; }
    QPushButton* uploadButton() const { return upload_; }
    QLabel* errorLabel() const { return error_; }
    // Over the table: the busy indicator while reading, the empty state after.
    QProgressBar* loadingIndicator() const { return loading_; }
    QLabel* emptyState() const { return state_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void saved(const std::vector<std::string>& selected);

private:
    void refresh();
    void rebuild();
    void chooseUploads();
    QPushButton* upload_ = nullptr;
    QProgressBar* uploading_ = nullptr;
    std::size_t builtFrom_ = 0;
    std::unique_ptr<FileLibraryModel> model_;
    std::function<std::vector<std::string>()> selected_;
    L10n& l10n_;
    QLineEdit* search_ = nullptr;
    QTableWidget* table_ = nullptr;
    QProgressBar* loading_ = nullptr;
    QWidget* overlay_ = nullptr;
    QLabel* stateIcon_ = nullptr;
    QLabel* state_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* save_ = nullptr;
    bool rebuilding_ = false;
};

} // namespace Korvane
