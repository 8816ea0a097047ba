// The lesson builder sheet: the draft's form, the AI column beside it and the bar that saves the lesson.

#pragma once

#include "Korvane/Lessons/LessonDraft.h"
#include "Korvane/Lessons/LessonEditorModel.h"
#include "Korvane/Workspace/DesktopModel.h"

#include <QDialog>
#include <QPointer>

#include <functional>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class AiEditPanel;
class AssistantsModel;
class L10n;

// The lesson builder: a sheet over the library for a stored lesson or a new one. The form edits the
// draft, whose prompts are composed as it changes; the AI panel lets a model propose the whole
// lesson; Save sends the builder's keys to "saveLesson" and closes, a failure stays in red.
class LessonEditorView : public QDialog {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<CloudBackend::Functions> functions;
        std::vector<DesktopModel> models;
        // Opens the stored lesson's worksheet screen over the builder; none: no worksheet button.
        std::function<void(QWidget* over)> openWorksheet;
        // Lets the user pick from their stored files (images: true for pictures) over the builder,
        // adding to `chosen` as it is at Save; `done` gets the new choice. None: no pick buttons.
        std::function<void(QWidget* over, bool images, std::function<std::vector<std::string>()> chosen,
                           std::function<void(std::vector<std::string>)> done)>
            pickFiles;
    };
    LessonEditorView(AssistantsModel& library, std::optional<AssistantItem> item, Services services, L10n& l10n, QWidget* parent = nullptr);
    ~LessonEditorView() override;

    LessonEditorModel& model() { return *model_; }
    bool aiOpen() const { return aiOpen_; }
    void setAiOpen(bool open);
    AiEditPanel* aiPanel() const { return panel_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* aiButton() const { return aiButton_; }
    QPushButton* worksheetButton() const { return worksheetButton_; }
    QLabel* statusLabel() const { return status_; }
    QLineEdit* nameField() const { return name_; }
    QComboBox* modelPicker() const { return modelPicker_; }
    QWidget* form() const { return form_; }
    // The row below the form: AI and worksheet buttons, the status, Cancel and Save.
    QWidget* actionBar() const { return actionBar_; }

    // Closes the sheet and stores nothing.
    void cancel();

private:
    void build();
    // The form's first sections, built in this order below the frame.
    void formatSection();
    void basicsSection();
    void goalSection();
    // Keeps the worksheet wishes within the draft's limit whenever the field changes.
    void limitWorksheetWishes();

    // Building blocks of the form's sections.
    QLabel* label(std::string key, QWidget* parent);
    std::pair<QGroupBox*, QFormLayout*> section(std::string header, std::string footer);
    // A toggle with its title and the explanation below it.
    QCheckBox* toggle(QFormLayout* layout, std::string title, std::string hint);
    void titled(QFormLayout* layout, std::string title, QWidget* field);
    QLineEdit* lineField(QFormLayout* layout, std::string title, std::string placeholder,
                         std::string LessonDraft::Fields::*field, const char* name);
    QPlainTextEdit* textField(QFormLayout* layout, std::string title, std::string placeholder,
                              std::string LessonDraft::Fields::*field, int minLines, int maxLines, const char* name);
    void refresh();
    void refreshTexts();
    QString text(std::string_view key) const;

    std::unique_ptr<LessonEditorModel> model_;
    Services services_;
    L10n& l10n_;
    bool aiOpen_ = false;
    bool advanced_ = false;

    AiEditPanel* panel_ = nullptr;
    QWidget* panelDivider_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* form_ = nullptr;
    QVBoxLayout* sectionColumn_ = nullptr;
    std::vector<std::pair<QGroupBox*, std::string>> sections_;
    std::vector<std::pair<QLabel*, std::string>> texts_;
    QCheckBox* digital_ = nullptr;
    QCheckBox* worksheet_ = nullptr;
    QCheckBox* explanation_ = nullptr;
    QWidget* worksheetRows_ = nullptr;
    QPlainTextEdit* wishes_ = nullptr;
    QLabel* formatRequired_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* summary_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QLineEdit* level_ = nullptr;
    QSpinBox* minutes_ = nullptr;
    QPlainTextEdit* goal_ = nullptr;
    QPlainTextEdit* structure_ = nullptr;
    QComboBox* completion_ = nullptr;
    QWidget* questionRow_ = nullptr;
    QSpinBox* questions_ = nullptr;
    QCheckBox* summaryAtEnd_ = nullptr;
    QCheckBox* followUp_ = nullptr;
    QWidget* focusRow_ = nullptr;
    QPlainTextEdit* focus_ = nullptr;
    QLabel* materialsFooter_ = nullptr;
    QVBoxLayout* fileRows_ = nullptr;
    QWidget* digitalMaterials_ = nullptr;
    QVBoxLayout* imageRows_ = nullptr;
    QComboBox* sourceText_ = nullptr;
    QCheckBox* imagesTool_ = nullptr;
    QComboBox* modelPicker_ = nullptr;
    QToolButton* advancedToggle_ = nullptr;
    QWidget* advancedGroup_ = nullptr;
    QPlainTextEdit* systemPrompt_ = nullptr;
    QPlainTextEdit* firstPrompt_ = nullptr;
    QWidget* actionBar_ = nullptr;
    QPushButton* aiButton_ = nullptr;
    QPushButton* worksheetButton_ = nullptr;
    QLabel* statusSymbol_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    std::vector<std::string> shownFiles_;
    std::vector<std::string> shownImages_;
};

} // namespace Korvane
