// The worksheet sheet of one lesson, and the save dialog for its file.

#pragma once

#include "Korvane/Lessons/LessonWorksheetModel.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QToolButton;

namespace Korvane {

class AiEditPanel;
class AssistantsModel;
class L10n;

// The save dialog for a worksheet file (the proposed name and its type), none when cancelled.
std::optional<std::string> askWorksheetLocation(QWidget* parent, const WorksheetFile& file);

// The worksheet screen: a sheet over the library or the lesson builder for one lesson. It reads
// the sheet (or has it made) and shows the editor form above a bar with the AI panel, download,
// remake, Close (Escape) and Save (Return); the AI panel leads the form when open.
class LessonWorksheetView : public QDialog {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<CloudBackend::Functions> functions;
        LessonWorksheetModel::Options options;
    };
    LessonWorksheetView(AssistantsModel& library, AssistantItem item, Services services, L10n& l10n, QWidget* parent = nullptr);
    ~LessonWorksheetView() override;

    LessonWorksheetModel& model() { return *model_; }
    bool aiOpen() const { return aiOpen_; }
    void setAiOpen(bool open);
    AiEditPanel* aiPanel() const { return panel_; }
    QWidget* form() const { return form_; }
    QPushButton* aiButton() const { return aiButton_; }
    QToolButton* downloadButton() const { return download_; }
    QPushButton* remakeButton() const { return remake_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* closeButton() const { return close_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* loadingLabel() const { return loadingText_; }
    QLabel* loadErrorLabel() const { return loadErrorText_; }
    QMessageBox* remakeConfirmation() const { return confirm_; }
    void download(bool answers);

    // The form's own edits of the draft.
    void removeBlock(const std::string& blockId);
    void removeAssignment(std::size_t index);
    // Adds an empty assignment to the part "oefenen" or "afsluiting".
    void addAssignment(std::string_view part);
    // Swaps the assignment with its neighbour (offset -1 or +1), only within one part.
    void moveAssignment(std::size_t index, std::ptrdiff_t offset);
    // The part picker's binding: reading gives the assignment's part; writing stores it and puts
    // every practice assignment before every closing one again.
    struct PartBinding {
        std::function<std::string()> get;
        std::function<void(const std::string&)> set;
    };
    PartBinding partBinding(const std::string& assignmentId);
    // The key of the answer-space stepper's label for an assignment of that kind.
    static std::string_view answerSpaceLabel(const std::string& kind);

private:
    struct BlockRow {
        std::string id;
        QLineEdit* kop = nullptr;
        QPlainTextEdit* tekst = nullptr;
    };
    struct AssignmentRow {
        std::string id;
        QPlainTextEdit* opdracht = nullptr;
        QPlainTextEdit* opties = nullptr;
        QSpinBox* lines = nullptr;
        QPlainTextEdit* antwoord = nullptr;
    };

    void build();
    void refresh();
    void refreshTexts();
    void rebuildForm();
    std::string formShape() const;
    QString text(std::string_view key) const;
    void askRemake();
    // The form's parts.
    QToolButton* iconButton(const char* symbol, std::string_view key, QWidget* parent) const;
    QLabel* caption(std::string_view key, QWidget* parent) const;
    std::optional<std::size_t> blockIndex(const std::string& blockId) const;
    std::optional<std::size_t> assignmentIndex(const std::string& assignmentId) const;
    void editAssignment(const std::string& assignmentId, const std::function<void(WorksheetDraft::Assignment&)>& change);
    QHBoxLayout* blockHeading(const WorksheetDraft::Block& block, BlockRow& row);
    QWidget* closingPartHeader();
    QFrame* assignmentCard(std::size_t index, AssignmentRow& row);
    QHBoxLayout* assignmentTopRow(std::size_t index, QWidget* card);

    std::unique_ptr<LessonWorksheetModel> model_;
    L10n& l10n_;
    bool aiOpen_ = false;
    std::string shownShape_;

    QStackedWidget* content_ = nullptr;
    QLabel* loadingText_ = nullptr;
    QLabel* loadErrorText_ = nullptr;
    AiEditPanel* panel_ = nullptr;
    QWidget* panelDivider_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* form_ = nullptr;
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* intro_ = nullptr;
    QPlainTextEdit* summary_ = nullptr;
    QPlainTextEdit* tips_ = nullptr;
    std::vector<BlockRow> blocks_;
    std::vector<AssignmentRow> assignments_;

    QPushButton* aiButton_ = nullptr;
    QToolButton* download_ = nullptr;
    QPushButton* remake_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* statusSymbol_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* save_ = nullptr;
    QPointer<QMessageBox> confirm_;
};

} // namespace Korvane
