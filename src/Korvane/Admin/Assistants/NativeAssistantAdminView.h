// The console's assistants screen: the organisation's assistants page by page, searched by name.

#pragma once

#include "Korvane/Admin/Assistants/AssistantAdmin.h"
#include "Korvane/Admin/Assistants/NativeAssistantAdminEditor.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Files/NativeFileService.h"

#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QProgressBar;

namespace Korvane {
class L10n;
} // namespace Korvane

namespace Korvane::Admin {

// The route "assistenten": the organisation's assistants the administrator may edit, page by page,
// filtered by name as one types. Main thread.
class NativeAssistantAdminView : public QWidget {
    Q_OBJECT

public:
    NativeAssistantAdminView(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);

    // A row's publication state, drawn below its name in the caption font.
    static constexpr int statusRole = Qt::UserRole + 1;

    // The open editor's record and file service; the sheet is shown while the screen holds one.
    struct AssistantEditorSession {
        AdminManagedRecord record;
        NativeFileService* files = nullptr;

        // One session per assistant: the record's id is its identity.
        friend bool operator==(const AssistantEditorSession& a, const AssistantEditorSession& b)
        {
            return a.record.id == b.record.id;
        }
    };

    // Only one page request at a time; one asked for meanwhile is dropped.
    void load(bool reset);
    bool loading() const { return loading_; }
    const std::vector<AdminManagedRecord>& records() const { return records_; }
    const std::optional<std::string>& cursor() const { return cursor_; }
    QListWidget* rows() const { return list_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* loadMoreButton() const { return more_; }
    QPushButton* retryButton() const { return retry_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* newButton() const { return new_; }
    // The records whose name holds the trimmed search, in the letter case of the interface language's
    // locale, in their loaded order; valid until the records change.
    std::vector<const AdminManagedRecord*> visibleRecords() const;
    const std::optional<AssistantEditorSession>& editor() const { return editor_; }
    NativeAssistantAdminEditor* editorSheet() const { return sheet_; }
    NativeFileService* editingFiles() const { return editingFiles_; }
    // A new assistant under a fresh upper-case UUID, with an empty record; nothing is stored until it is saved.
    void createAssistant();
    void openEditor(const std::string& id, const DesktopCore::AnyValue::Map& data);
    void setFileServiceFactory(FileServiceFactory factory) { files_ = std::move(factory); }

private:
    // However the sheet closed: its file service lets go of its preview and uploads, then the first page reloads.
    void editorClosed();
    void refill();
    void sync();
    QString text(std::string_view key) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    std::vector<AdminManagedRecord> records_;
    std::optional<std::string> cursor_;
    bool loading_ = false;
    // The latest page request; a reply of an older one changes nothing.
    std::uint64_t generation_ = 0;
    // A school change found the model busy: the first page follows once it is idle.
    bool reloadWhenIdle_ = false;
    std::optional<std::string> loadError_;

    QLineEdit* search_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* more_ = nullptr;
    QPushButton* new_ = nullptr;
    std::optional<AssistantEditorSession> editor_;
    QPointer<NativeFileService> editingFiles_;
    NativeAssistantAdminEditor* sheet_ = nullptr;
    FileServiceFactory files_;
};

void registerAssistantsAdmin(AdminConsoleDestination& console);

} // namespace Korvane::Admin
