// The file manager's sheets for one file: renaming it and reading its summary.

#pragma once

#include "Korvane/Files/FileSummaryModel.h"

#include <QDialog>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class SegmentedPicker;

class L10n;

// Asks for a file's new name, filled with its shown name. Save passes the trimmed name on when it
// is not empty and differs from the shown one; Cancel and Escape close without a call.
class RenameFileSheet : public QDialog {
    Q_OBJECT

public:
    RenameFileSheet(const CloudFileItem& item, L10n& l10n, std::function<void(std::string)> onSave, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    QPushButton* saveButton() const { return save_; }
    // Hands the trimmed name on and closes; a blank or unchanged name does nothing.
    void save();

private:
    std::string shown_;
    QLineEdit* name_;
    QPushButton* save_ = nullptr;
    std::function<void(std::string)> onSave_;
};

// The stored paragraphs of one processed document, as summaries or full texts, live while shown;
// each can be copied, or all at once.
class FileSummarySheet : public QDialog {
    Q_OBJECT

public:
    FileSummarySheet(CloudFileItem item, std::string uid, FlamelinkStore::DatabaseProvider databases, L10n& l10n,
                     QWidget* parent = nullptr);

    FileSummaryModel& model() { return model_; }
    void copy(const std::string& text, std::optional<std::string> message);
    void copyAll();

    // The paragraph rows made so far; rows are made only as they scroll into view.
    int builtRows() const { return static_cast<int>(built_.size()); }

private:
    // One paragraph's row, kept while its paragraph is listed.
    struct Row {
        QWidget* widget = nullptr;
        QLabel* text = nullptr;
        QProgressBar* busy = nullptr;
        QToolButton* copy = nullptr;
    };

    void rebuild();
    void fill();
    Row makeRow(const std::string& id);
    void present(Row& row, const FileSummaryModel::Paragraph& paragraph);
    const FileSummaryModel::Paragraph* paragraphOf(const std::string& id) const;

    FileSummaryModel model_;
    L10n& l10n_;
    QWidget* status_;
    QLabel* statusSymbol_;
    QLabel* statusText_;
    QScrollArea* scroll_;
    QVBoxLayout* rows_;
    QProgressBar* loading_;
    QLabel* emptyNote_;
    QLabel* emptyHint_;
    // Paragraph ids in list order, for the rows made so far, and each one's row.
    std::vector<std::string> built_;
    std::map<std::string, Row> byId_;
    QWidget* copiedLine_;
    QLabel* copied_;
    QPushButton* copyAll_;
    SegmentedPicker* modes_;
};

} // namespace Korvane
