// The assistant library's sheets: code, collection name, copy, file library, workflow info and sharing.

#pragma once

#include "Korvane/Assistants/Library/AssistantShareModel.h"
#include "Korvane/Assistants/Library/FileLibraryModel.h"
#include "Korvane/Records/AssistantItem.h"

#include <map>
#include <memory>

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPlainTextEdit;
class QTableWidget;
class QVBoxLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace Korvane {

class AssistantsModel;
class L10n;

// Lets `target` take files dropped from the desktop or a file manager: every drop of URLs is
// accepted and handed to `dropped`, which decides what to keep.
void acceptFileDrops(QWidget* target, std::function<void(const QList<QUrl>&)> dropped, std::function<void(bool)> hovering = {});

// Adds an item somebody shared by its six-character code; the field keeps only letters and
// digits, lower-cased, as they are typed. A refused code leaves the sheet open.
class AssistantCodeSheet : public QDialog {
    Q_OBJECT

public:
    AssistantCodeSheet(AssistantsModel& model, L10n& l10n, QWidget* parent = nullptr);
    QLineEdit* codeField() const { return code_; }
    QPushButton* addButton() const { return add_; }

private:
    void refresh();
    QPointer<AssistantsModel> model_;
    QLineEdit* code_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QPushButton* add_ = nullptr;
};

// Names a new collection of assistants or lessons (placing `moving` in it) or renames one. A name
// the library refuses, empty or taken, keeps the sheet open and says so until the next keystroke.
class CollectionNameSheet : public QDialog {
    Q_OBJECT

public:
    CollectionNameSheet(AssistantsModel& model, std::optional<AssistantCollection> rename, bool lessons, std::optional<AssistantItem> moving, L10n& l10n,
                        QWidget* parent = nullptr);
    QLineEdit* nameField() const { return name_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* conflict() const { return invalid_; }
    bool renames() const { return rename_.has_value(); }
    bool lessons() const { return lessons_; }

private:
    void save();
    QPointer<AssistantsModel> model_;
    std::optional<AssistantCollection> rename_;
    bool lessons_ = false;
    std::optional<AssistantItem> moving_;
    QLineEdit* name_ = nullptr;
    QLabel* invalid_ = nullptr;
    QPushButton* save_ = nullptr;
};

// The user's own copy of an item, public or personal.
class AssistantCopySheet : public QDialog {
    Q_OBJECT

public:
    AssistantCopySheet(AssistantsModel& model, AssistantItem item, L10n& l10n, QWidget* parent = nullptr);
    QRadioButton* personalOption() const { return personal_; }
    QPushButton* copyButton() const { return copy_; }
    QLabel* hint() const { return hint_; }

private:
    void refresh();
    QPointer<AssistantsModel> model_;
    AssistantItem item_;
    L10n& l10n_;
    QRadioButton* public_ = nullptr;
    QRadioButton* personal_ = nullptr;
    QLabel* hint_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QPushButton* copy_ = nullptr;
};

// Picks documents or images of the user's own file library; Save adds the picked names to the
// caller's list, at most ten at a time.
class FileLibrarySheet : public QDialog {
    Q_OBJECT

public:
    FileLibrarySheet(std::unique_ptr<FileLibraryModel> model, std::vector<std::string> selected, L10n& l10n, QWidget* parent = nullptr);
    FileLibraryModel& model() { return *model_; }
    QTableWidget* table() const { return table_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* countLabel() const { return count_; }
    QPushButton* uploadButton() const { return upload_; }
    QLabel* errorLabel() const { return error_; }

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
    std::vector<std::string> selected_;
    L10n& l10n_;
    QLineEdit* search_ = nullptr;
    QTableWidget* table_ = nullptr;
    QProgressBar* loading_ = nullptr;
    QLabel* stateIcon_ = nullptr;
    QLabel* state_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* save_ = nullptr;
    bool rebuilding_ = false;
};

// A workflow's name and summary, its number of steps and a link to its editor in the web
// application; Save stores the two texts and closes once the library has reloaded.
class WorkflowInfoSheet : public QDialog {
    Q_OBJECT

public:
    WorkflowInfoSheet(AssistantsModel& model, AssistantItem item, std::string webOrigin, L10n& l10n, QWidget* parent = nullptr);
    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* summaryField() const { return summary_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* stepsLabel() const { return steps_; }
    QLabel* errorLabel() const { return error_; }
    // None when no address can be formed; the link is then left out.
    const std::optional<std::string>& editorAddress() const { return address_; }

private:
    void refresh();
    QPointer<AssistantsModel> model_;
    AssistantItem item_;
    L10n& l10n_;
    std::optional<std::string> address_;
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* summary_ = nullptr;
    QLabel* steps_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* save_ = nullptr;
    bool saving_ = false;
};

// With whom one item is shared: groups, colleagues (a pupil's classmates), the board-wide switch
// for board administrators and a message for new recipients.
class AssistantShareSheet : public QDialog {
    Q_OBJECT

public:
    AssistantShareSheet(std::unique_ptr<AssistantShareModel> model, bool schoolEdition, L10n& l10n, QWidget* parent = nullptr);
    AssistantShareModel& model() { return *model_; }
    QCheckBox* row(const std::string& path) const;
    QLineEdit* searchField() const { return search_; }
    QCheckBox* boardWideSwitch() const { return boardWide_; }
    QProgressBar* loadingIndicator() const { return loading_; }
    QLabel* errorLabel() const { return error_; }
    QPlainTextEdit* messageField() const { return message_; }
    QPushButton* saveButton() const { return save_; }

private:
    void refresh();
    std::unique_ptr<AssistantShareModel> model_;
    L10n& l10n_;
    bool schoolEdition_;
    QProgressBar* loading_ = nullptr;
    QLabel* noGroups_ = nullptr;
    QVBoxLayout* groupRows_ = nullptr;
    QVBoxLayout* colleagueRows_ = nullptr;
    QLineEdit* search_ = nullptr;
    QCheckBox* boardWide_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* save_ = nullptr;
    std::map<std::string, QCheckBox*> rows_;
    bool built_ = false;
};

} // namespace Korvane
