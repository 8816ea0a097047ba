// The lesson builder sheet, its edit-with-AI panel and the small form pieces the lesson sheets share.

#pragma once

#include "Korvane/Lessons/LessonEditorModel.h"
#include "Korvane/Workspace/DesktopModel.h"

#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QPointer>

#include <functional>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

// The small pieces the lesson sheets build their forms from.
namespace LessonForms {
QFrame* line(QFrame::Shape shape, QWidget* parent);
// A text field that grows from `minLines` to `maxLines` with its text and scrolls beyond.
QPlainTextEdit* growingField(int minLines, int maxLines, QWidget* parent);
// Set without telling the field's listeners, and only when it differs.
void setPlain(QPlainTextEdit* field, const std::string& text);
void setLine(QLineEdit* field, const std::string& text);
// A wrapping label in the secondary colour.
void secondary(QLabel* label);
// The body font at the headline, callout and caption sizes.
QFont headlineFont(QFont font);
QFont calloutFont(QFont font);
QFont captionFont(QFont font);
// A label that shows `symbol` at the size of its companion's text, in the companion's colour.
QLabel* symbolBeside(QLabel* companion, const char* symbol, QWidget* parent);
} // namespace LessonForms

class AssistantsModel;
class L10n;

// The edit-with-AI column: the conversation with the model about the open document, a progress
// bar while a request runs, the last error and the request field with its send button. It holds
// no state of its own: its owner hands it the conversation and reacts to `sendRequested`.
class AiEditPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 320;
    AiEditPanel(L10n& l10n, QWidget* parent = nullptr);

    struct State {
        QString title;
        QString hint;
        std::vector<LessonEditorModel::Message> messages;
        bool busy = false;
        std::optional<std::string> error;
        std::string request;
    };
    void show(const State& state);
    QPlainTextEdit* requestField() const { return request_; }
    QPushButton* sendButton() const { return send_; }
    QLabel* errorLabel() const { return error_; }
    QWidget* errorRow() const { return errorRow_; }
    int messageCount() const { return static_cast<int>(shownMessages_.size()); }

Q_SIGNALS:
    void requestEdited(const QString& text);
    void sendRequested();

private:
    L10n& l10n_;
    QLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
    QScrollArea* conversation_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* error_ = nullptr;
    QPlainTextEdit* request_ = nullptr;
    QPushButton* send_ = nullptr;
    std::vector<LessonEditorModel::Message> shownMessages_;
    bool wasBusy_ = false;
};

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
        // starting from `chosen`; `done` gets the new choice. None: no pick buttons.
        std::function<void(QWidget* over, bool images, std::vector<std::string> chosen,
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

private:
    void build();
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
