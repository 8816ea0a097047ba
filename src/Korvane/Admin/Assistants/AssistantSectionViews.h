// The assistant editor's voice, tool, sharing and knowledge file section views.

#pragma once

#include "Korvane/Admin/Assistants/AssistantSections.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QGroupBox>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QProgressBar;
class QToolButton;

namespace Korvane {
class AdminFileImportButton;
class FilePreviewDialog;
class L10n;
class NativeFileService;
class NativeUpload;
} // namespace Korvane

namespace Korvane::Admin {

// The editor's voice, tool and sharing sections over its working copy. Each time it is shown it
// reads the two option resources and loads the audiences of the selected school, one after the
// other; a load asked for meanwhile does nothing. Main thread.
class NativeAssistantControls : public QWidget {
    Q_OBJECT

public:
    NativeAssistantControls(NativeAdminModel& model, L10n& l10n, AssistantEditorState& state, bool canShareBoard, NativeBrand brand,
                          std::function<void()> changed, QWidget* parent = nullptr);

    // Redraws every section from the working copy.
    void refresh();
    void loadOptions();
    void loadRecipients();
    bool loading() const { return loading_; }
    const std::map<std::string, std::string, std::less<>>& errors() const { return errors_; }
    const std::vector<AssistantAudience>& audiences() const { return audiences_; }

    QGroupBox* voiceSection() const { return voice_; }
    QComboBox* voicePicker() const { return voicePicker_; }
    QComboBox* languagePicker() const { return languagePicker_; }
    QComboBox* toolPicker(const std::string& tool) const;
    QCheckBox* organisationToggle() const { return organisation_; }
    QPushButton* retryButton() const { return retry_; }
    QListWidget* recipientList(const std::string& collection) const;
    // The header that opens and closes one audience's group.
    QToolButton* audienceToggle(const std::string& collection) const;
    // One audience's rows: its loaded records and every stored reference, sorted by name.
    std::vector<RecipientRow> recipientRows(const std::string& collection, std::string_view sharingKey);
    // One recipient toggle's binding: whether "<collection>/<id>" is stored under the sharing key,
    // and switching it on or off there (the key marked, the audience's rows filled again).
    bool isSelected(const std::string& collection, std::string_view sharingKey, const std::string& id) const;
    void setSelected(const std::string& collection, const std::string& sharingKey, const std::string& id, bool on);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Audience {
        QToolButton* toggle = nullptr;
        QWidget* box = nullptr;
        QLabel* error = nullptr;
        QListWidget* list = nullptr;
    };
    void rebuildTools();
    void refillAudience(const AssistantAudience& audience);
    void loadNext(std::size_t index);
    void edited();
    QString text(std::string_view key) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    AssistantEditorState& state_;
    bool canShareBoard_;
    std::function<void()> changed_;
    std::vector<AssistantAudience> audiences_;
    std::vector<NativeAiPolicyField> fields_;
    VoiceOptions voiceOptions_;
    std::map<std::string, std::vector<AdminManagedRecord>, std::less<>> recipients_;
    std::map<std::string, std::string, std::less<>> errors_;
    bool loading_ = false;
    bool filling_ = false;
    RecipientOrder order_;

    QGroupBox* voice_ = nullptr;
    std::map<std::string, QPushButton*> voiceModels_;
    QComboBox* voicePicker_ = nullptr;
    QComboBox* languagePicker_ = nullptr;
    QGroupBox* tools_ = nullptr;
    QFormLayout* toolRows_ = nullptr;
    std::map<std::string, QComboBox*> toolPickers_;
    QCheckBox* organisation_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* retry_ = nullptr;
    std::map<std::string, Audience, std::less<>> groups_;
};

// The knowledge files: add (uploaded at once, part of the assistant once saved), preview, remove
// after a question. Only the lists of the working copy change; nothing is deleted from storage.
// Main thread.
class NativeAssistantAttachments : public QGroupBox {
    Q_OBJECT

public:
    NativeAssistantAttachments(NativeAdminModel& model, L10n& l10n, NativeFileService& files, AssistantEditorState& state, std::string id,
                             std::function<void()> changed, QWidget* parent = nullptr);

    void refresh();
    // The rows of the file list: the working copy's stored names, each once, sorted.
    std::vector<std::string> storedNames() const;
    // The name a stored file is shown by: its entry of "attachmentDisplayNames", else the stored name.
    std::string displayName(const std::string& storedName) const;
    // The extensions, compared in lower case, of the files listed with the picture icon.
    static constexpr const auto& imageExtensions = assistantImageExtensions;
    // A stored file's preview button shows its display name beside "photo" for a picture, else "doc".
    struct FileLabel {
        QString text;
        std::string_view symbol;
    };
    FileLabel fileLabel(const std::string& storedName) const;
    // Adds what the file service has selected meanwhile to the lists.
    void mergeSelection();
    void preview(const std::string& storedName);
    // Asks before removing; `removing()` names the file asked about.
    void askRemove(const std::string& storedName);
    void removeStoredFile();
    const std::optional<std::string>& removing() const { return removing_; }

    AdminFileImportButton* importButton() const { return import_; }
    QWidget* fileRows() const { return rows_; }
    QPushButton* previewButton(const std::string& storedName) const;
    QPushButton* removeButton(const std::string& storedName) const;
    QLabel* errorLabel() const { return error_; }
    QMessageBox* question() const { return question_; }

private:
    QString text(std::string_view key) const;
    // The section's fixed rows: import, error, preview progress, then the uploads and the stored files.
    void body();
    // One upload: its name and step, then its error with retry and delete, or its progress.
    QWidget* uploadRow(const NativeUpload& upload, bool busy);
    // One stored file: its preview button and, where the assistant may change, its trash.
    QWidget* fileRow(const std::string& storedName, bool busy);

    NativeAdminModel& model_;
    L10n& l10n_;
    QPointer<NativeFileService> files_;
    AssistantEditorState& state_;
    std::string id_;
    std::function<void()> changed_;
    std::vector<std::string> seenPaths_;
    std::optional<std::string> removing_;
    // Bumped by every preview, so an older one's answer is dropped.
    std::shared_ptr<int> previewGeneration_ = std::make_shared<int>(0);

    AdminFileImportButton* import_ = nullptr;
    QLabel* error_ = nullptr;
    QProgressBar* previewing_ = nullptr;
    QVBoxLayout* uploads_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowLayout_ = nullptr;
    std::map<std::string, QPushButton*> previews_;
    std::map<std::string, QPushButton*> removes_;
    QMessageBox* question_ = nullptr;
    QPointer<FilePreviewDialog> shown_;
};

} // namespace Korvane::Admin
