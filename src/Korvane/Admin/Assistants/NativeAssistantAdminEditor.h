// The sheet that loads, edits, saves or deletes one assistant of the organisation.

#pragma once

#include "Korvane/Admin/Assistants/AssistantAdmin.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QMessageBox>

class QProgressBar;

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {
class L10n;
class NativeFileService;
} // namespace Korvane

namespace Korvane::Admin {

class NativeAssistantAiEditor;
class NativeAssistantAiState;
class NativeAssistantAttachments;
class NativeAssistantControls;
class AdminMessages;
using FileServiceFactory = std::function<NativeFileService*(QObject* owner)>;

// One assistant of the organisation, new or stored: loaded with its revision and rights, its texts,
// chat model, switches, status, knowledge files, tools, voice and audiences edited, saved (only the
// changed keys of a stored one) or deleted after a question. A refused save keeps the sheet and
// every edit. Main thread.
class NativeAssistantAdminEditor : public QDialog {
    Q_OBJECT

public:
    // Without a file service the knowledge files are listed but none can be added or shown.
    NativeAssistantAdminEditor(NativeAdminModel& model, L10n& l10n, AdminManagedRecord record,
                               QWidget* parent = nullptr, NativeFileService* files = nullptr);

    void load();
    // The record's required texts are there and none is too long: what Save needs besides changes.
    bool isValid() const;
    // Each a guarded operation of the model that closes the sheet on success; a failure keeps it with its edits.
    void save();
    // Nothing without a revision.
    void copy(const std::string& visibility);
    void deleteAssistant();
    bool loading() const { return loading_; }
    const AssistantEditorState& state() const { return state_; }
    bool isNew() const { return record_.data.empty(); }
    QWidget* field(const std::string& key) const;
    QComboBox* statusPicker() const { return status_; }
    QComboBox* modelPicker() const { return modelPicker_; }
    QComboBox* ownershipPicker() const { return ownershipPicker_; }
    QComboBox* visibilityPicker() const { return visibilityPicker_; }
    QComboBox* sourcePicker() const { return sourcePicker_; }
    const std::vector<ChatModelOption>& models() const { return models_; }
    NativeAssistantControls* controls() const { return controls_; }
    NativeAssistantAttachments* attachments() const { return attachments_; }
    // Only while the assistant may be changed and its revision is known.
    NativeAssistantAiEditor* aiSection() const { return aiSection_; }
    NativeAssistantAiState* aiState() const { return ai_; }
    // The model's error and notice, both at once when both are set.
    AdminMessages* messages() const { return messages_; }
    NativeFileService* files() const { return files_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* closeButton() const { return close_; }
    // The form's sections, shown once the record has loaded.
    QWidget* form() const { return form_; }
    QProgressBar* progress() const { return progress_; }
    // Save's label while the model works.
    QProgressBar* savingIndicator() const { return saving_; }
    QMessageBox* question() const { return question_; }
    QLabel* errorLabel() const { return error_; }

    // The form's bindings: the text under a key of the values (empty when none), and a text stored
    // under a key and marked changed. The text fields and the model, visibility and source pickers use them.
    std::string textValue(const std::string& key) const;
    void setValue(const std::string& key, const std::string& text);
    // A switch of the settings stored and marked changed; voice on also picks the first live model.
    void setToggle(const std::string& key, bool flag);
    // The status ("publish" or "draft"), marked changed as "_status".
    void setStatus(const std::string& status);
    // The model picker's (label, value) pairs: inherit, a stored model no longer offered, then the offered ones.
    std::vector<std::pair<QString, QString>> modelOptions() const;
    // The ownerships offered, and taking one on: every field of its option record, marked changed.
    std::vector<std::string> ownershipChoices() const;
    bool applyOwnership(const std::string& ownership);
    static const std::map<std::string, std::string, std::less<>>& ownershipLabels();
    // Set by the copy and delete buttons: each opens its question, and closing the question clears it.
    bool confirmCopy() const { return confirmCopy_; }
    bool confirmDelete() const { return confirmDelete_; }
    void setConfirmCopy(bool asked);
    void setConfirmDelete(bool asked);

protected:
    void reject() override;

private:
    void fill();
    void fillTexts();
    void sync();
    // The form as it stands top to bottom, and its pieces.
    void formContent(QVBoxLayout& layout);
    void sections(QVBoxLayout& formColumn);
    QGroupBox* textSection(const std::string& key, const std::string& label);
    QPlainTextEdit* textField(const std::string& key, const std::string& label, QWidget* parent);
    QGroupBox* settingsSection();
    // One switch of the settings, bound through setToggle.
    QCheckBox* toggleRow(const std::string& key, const std::string& label);
    void fillModels();
    void fillChoices();
    void ask(const QString& title, const QString& confirm, std::function<void()> yes);
    void ask(const QString& title, const QString& confirm, QMessageBox::ButtonRole role, std::function<void()> yes);
    // Photos being prepared, an import or an upload without its attachment yet.
    bool filesBusy() const;
    QString text(std::string_view key) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    AdminManagedRecord record_;
    AssistantEditorState state_;
    bool loading_ = false;
    bool filling_ = false;
    QLabel* error_ = nullptr;
    AdminMessages* messages_ = nullptr;
    QPushButton* retry_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QProgressBar* saving_ = nullptr;
    QWidget* form_ = nullptr;
    std::map<std::string, QWidget*> fields_;
    std::vector<ChatModelOption> models_;
    QComboBox* modelPicker_ = nullptr;
    QComboBox* ownershipPicker_ = nullptr;
    QLabel* visibilityLabel_ = nullptr;
    QComboBox* visibilityPicker_ = nullptr;
    QComboBox* sourcePicker_ = nullptr;
    std::map<std::string, QCheckBox*> switches_;
    QWidget* sections_ = nullptr;
    NativeFileService* files_ = nullptr;
    NativeAssistantAttachments* attachments_ = nullptr;
    NativeAssistantControls* controls_ = nullptr;
    NativeAssistantAiState* ai_ = nullptr;
    NativeAssistantAiEditor* aiSection_ = nullptr;
    QComboBox* status_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* close_ = nullptr;
    QMessageBox* question_ = nullptr;
    bool confirmCopy_ = false;
    bool confirmDelete_ = false;
};

} // namespace Korvane::Admin
