// The sheet that creates or changes a task board.

#pragma once

#include "Korvane/Tasks/TakenBoardRules.h"
#include "Korvane/Tasks/NativeTakenModel.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace Korvane {

class L10n;
class TakenPersonPicker;

// What the board editor reports: the board saved (its id) or deleted.
struct TakenBoardResult {
    enum class Kind { saved, deleted };
    Kind kind = Kind::saved;
    std::string boardId;
};

// Creates a board or changes one: name, sharing with groups, colleagues, schools and departments,
// pupils' access, managers, owner, columns, labels, archiving and deleting. Everything lands in
// the draft; Save sends it whole and stays off while the draft breaks a rule. Cancel drops it;
// Escape and the window's close button leave a changed draft or a running save alone.
class NativeTakenBoardEditor : public QDialog {
    Q_OBJECT

public:
    // The context's `board` none: a new board. Reads nothing from the model.
    NativeTakenBoardEditor(NativeTakenModel& model, TakenBoardContext context, L10n& l10n, QWidget* parent = nullptr);

    void setOnClose(std::function<void(std::optional<TakenBoardResult>)> onClose) { onClose_ = std::move(onClose); }
    const TakenBoardDraft& draft() const { return draft_; }
    QLineEdit* titleField() const { return title_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QComboBox* accessPicker() const { return access_; }
    QListWidget* managerList() const { return managers_; }
    QListWidget* groupList() const { return groups_; }
    QListWidget* schoolList() const { return schools_; }
    QListWidget* departmentList() const { return departments_; }
    QListWidget* personList() const;
    QLabel* personError() const;
    TakenPersonPicker* personPicker() const { return picker_; }
    bool busy() const { return busy_; }
    // The colleagues' page: its load of this visit has succeeded, or is still under way.
    bool personsLoaded() const;
    bool personsLoading() const;
    QPushButton* personsLink() const { return personsLink_; }
    // Opens the colleagues' page over the form, and goes back from it.
    void openPersons();
    void closePersons();
    // The draft differs from the board as the sheet opened.
    bool changed() const { return draft_ != initial_; }
    // Closing other than by Cancel, Save or Delete: refused while changed or busy.
    bool mayDismiss() const { return !busy_ && !changed(); }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* addColumnButton() const { return addColumn_; }
    QPushButton* addLabelButton() const { return addLabel_; }
    QComboBox* ownerPicker() const { return owner_; }
    QLabel* openColumnNotice() const { return openColumnNotice_; }
    QLabel* errorLabel() const { return error_; }
    // The colleagues the person list offers, by name, once loaded.
    const std::vector<TakenPerson>& persons() const { return knownPersons_; }

    // Taps on the sharing and managers rows; `shownSelected` is how the row showed before the tap.
    // A row shown selected drops every copy of its id, otherwise the id goes at the end.
    void toggleGroup(const std::string& id, bool shownSelected);
    // Drops the id when the list holds it, otherwise appends it.
    void toggleTarget(const std::string& id, std::vector<std::string> TakenBoardDraft::* ids);
    void toggleManager(const std::string& id, bool shownSelected);
    // The names of the known persons the draft shares with, in their order, joined by ", ".
    std::string personsSummary() const;
    std::string schoolsHeader() const;

    // Reads and writes one column of the draft by its id: the first column carrying it.
    struct ColumnAccessor {
        std::function<TakenColumn()> get;
        std::function<void(const TakenColumn&)> set;
    };

    void addColumn();
    void moveColumnUp(std::size_t index);
    void moveColumnDown(std::size_t index);
    // Every column with the given one's id goes.
    void deleteColumn(const TakenColumn& column);
    // A gone id reads as an empty open column, and writing it does nothing.
    ColumnAccessor columnAccessor(const std::string& id);

    void setDraft(TakenBoardDraft draft);
    void save();
    void remove();

    void reject() override;

protected:
    void done(int result) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void rebuildColumns();
    void rebuildLabels();
    void rebuildPeople();
    void rebuildPersons();
    void showPersonSummary();
    void refresh();
    std::string text(std::string_view key) const;

    NativeTakenModel& model_;
    TakenBoardContext context_;
    L10n& l10n_;
    TakenBoardDraft initial_;
    TakenBoardDraft draft_;
    std::string openedOwner_;
    // Staff among the board's members; the owner candidates; the persons the picker knows.
    std::vector<TakenPerson> staff_;
    std::vector<TakenPerson> owners_;
    std::vector<TakenPerson> knownPersons_;
    std::optional<TakenBoardResult> result_;
    std::function<void(std::optional<TakenBoardResult>)> onClose_;
    bool busy_ = false;
    bool cancelling_ = false;

    QLineEdit* title_ = nullptr;
    QListWidget* groups_ = nullptr;
    QLabel* personSummary_ = nullptr;
    QPushButton* personsLink_ = nullptr;
    TakenPersonPicker* picker_ = nullptr;
    // What the form page is made of, hidden while the colleagues' page is open.
    std::vector<QWidget*> formPage_;
    QWidget* accessSection_ = nullptr;
    QWidget* form_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QListWidget* schools_ = nullptr;
    QListWidget* departments_ = nullptr;
    QComboBox* access_ = nullptr;
    QListWidget* managers_ = nullptr;
    QComboBox* owner_ = nullptr;
    QLabel* ownerLabel_ = nullptr;
    QVBoxLayout* columns_ = nullptr;
    QVBoxLayout* labels_ = nullptr;
    QPushButton* addColumn_ = nullptr;
    QPushButton* addLabel_ = nullptr;
    QCheckBox* archived_ = nullptr;
    QLabel* openColumnNotice_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* delete_ = nullptr;
};

} // namespace Korvane
