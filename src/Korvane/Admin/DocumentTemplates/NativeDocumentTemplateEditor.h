// The sheet that edits one document template of the organisation or of a school.

#pragma once

#include "Korvane/Admin/DocumentTemplates/TemplateStore.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <filesystem>
#include <system_error>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Admin {

class NativeDocumentTemplateFormPreview;
class NativeConfigurationFields;
class TemplateAiAuthoring;

// The sheet of one document template of the organisation (no school) or of one school: its name,
// description, kind of document and switch, a school template's audience, the fields and form
// definition through the configuration editor, a save through the template store, and the stored
// Word file shown in the preview. The Close button asks before dropping unsaved edits, which
// Escape and the window's close box never drop; the preview copies go when the sheet does. Main thread.
class NativeDocumentTemplateEditor : public QDialog {
    Q_OBJECT

public:
    struct AudienceItem {
        std::string id;
        std::string name;
        friend bool operator==(const AudienceItem&, const AudienceItem&) = default;
    };

    NativeDocumentTemplateEditor(NativeAdminModel& model, L10n& l10n, std::shared_ptr<CloudBackend::Storage> storage,
                   std::optional<std::string> school, std::optional<std::string> id, QWidget* parent = nullptr);
    // `id` none: a new template drafted with AI; an id no entry carries shows the upload error.
    ~NativeDocumentTemplateEditor() override;

    void load();
    void save();
    void previewTemplate();
    // The fill-in form of the entry as it stands now, unsaved changes included.
    NativeDocumentTemplateFormPreview* openFormPreview();
    bool hasChanges() const;
    // The Close button: asks first when something is unsaved, else closes the sheet.
    void close();

    // Two-way text binding on one key of the entry being edited, through which a text control edits
    // it: reading gives the key's text, or "" when it is absent or of another type; writing stores it.
    struct TextBinding {
        NativeDocumentTemplateEditor* editor;
        std::string key;
        std::string get() const;
        void set(const std::string& text) const;
    };
    TextBinding stringBinding(std::string key) { return {this, std::move(key)}; }

    std::string audienceMode() const;
    void setAudienceMode(const std::string& mode);
    std::vector<AudienceItem> audienceItems() const;
    bool isAudienceSelected(const std::string& id) const;
    void setAudienceSelected(const std::string& id, bool on);

    bool loading() const { return loading_; }
    bool working() const { return working_; }
    // The template's "id"; none for a new one drafted with AI.
    const std::optional<std::string>& templateID() const { return id_; }
    const std::optional<NativeTemplateScope>& scope() const { return scope_; }
    const DesktopCore::AnyValue::Map& value() const { return value_; }
    // The school's people and departments an existing template's audience may choose from.
    const DesktopCore::AnyValue::Map& audienceOptions() const { return options_; }
    QProgressBar* progressIndicator() const { return progress_; }
    const std::vector<std::filesystem::path>& previewFiles() const { return previewFiles_; }
    // An AI preview's sample written as a private Word file, listed in the preview files and opened
    // in the preview; false, with nothing listed, for a sample that is unusable or cannot be written.
    bool showAiSample(const DesktopCore::AnyValue* sample);
    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* descriptionField() const { return description_; }
    QComboBox* kindPicker() const { return kind_; }
    QCheckBox* enabledSwitch() const { return enabled_; }
    QComboBox* audiencePicker() const { return audience_; }
    QCheckBox* audienceToggle(const std::string& id) const;
    QToolButton* formGroup() const { return formToggle_; }
    NativeConfigurationFields* fieldsEditor() const { return fields_; }
    NativeConfigurationFields* surveyEditor() const { return survey_; }
    TemplateAiAuthoring* aiSection() const { return ai_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* previewButton() const { return preview_; }
    QPushButton* formPreviewButton() const { return formPreview_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* retryButton() const { return retry_; }
    QLabel* errorLabel() const { return error_; }
    QMessageBox* leaveQuestion() const { return leave_; }
    // The preview shown last, for the tests: the file it shows.
    QString shownPreview() const { return shown_; }

    // The folder of the preview copies (0700, the user's own); emptied when an editor closes and at start.
    static std::filesystem::path previewFolder();
    // That folder made when missing; none when it cannot be made or is not the user's own.
    static std::optional<std::filesystem::path> ensurePreviewFolder(std::error_code* why = nullptr);
    static void removeStalePreviews();

Q_SIGNALS:
    void saved();

public Q_SLOTS:
    // Escape and the window's close box: refused while anything runs or changes are unsaved.
    void reject() override;

private:
    void rebuild();
    void sync();
    void fill();
    void rebuildAudience();
    void removePreviewFiles();
    void showPreview(const std::filesystem::path& file);
    QString text(std::string_view key) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    std::shared_ptr<CloudBackend::Storage> storage_;
    std::optional<std::string> school_;
    std::optional<std::string> id_;
    std::optional<NativeTemplateScope> scope_;
    DesktopCore::AnyValue::Map value_;
    DesktopCore::AnyValue::Map original_;
    DesktopCore::AnyValue::Map options_;
    std::optional<std::string> errorText_;
    bool loading_ = false;
    bool working_ = false;
    bool filling_ = false;
    std::vector<std::filesystem::path> previewFiles_;
    QString shown_;

    QWidget* form_ = nullptr;
    QWidget* metadata_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QComboBox* kind_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QWidget* audienceBox_ = nullptr;
    QComboBox* audience_ = nullptr;
    QVBoxLayout* audienceItems_ = nullptr;
    QToolButton* formToggle_ = nullptr;
    QWidget* formBox_ = nullptr;
    NativeConfigurationFields* fields_ = nullptr;
    NativeConfigurationFields* survey_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* preview_ = nullptr;
    QPushButton* formPreview_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* error_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QMessageBox* leave_ = nullptr;
    TemplateAiAuthoring* ai_ = nullptr;
};

} // namespace Korvane::Admin
