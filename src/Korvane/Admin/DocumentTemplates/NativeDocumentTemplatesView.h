// The console's document templates screen of the organisation or of one school, and its routes.

#pragma once

#include "Korvane/Admin/DocumentTemplates/TemplateStore.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QPointer>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Korvane::Admin {

class NativeDocumentTemplateEditor;

// The Word templates of the organisation (no school) or of one school: the list in its stored
// order with each template's name, description and whether it is switched off, an import of a
// ".docx" file and a delete after a question. Every change goes through the template store, which
// refuses a list changed elsewhere. Main thread.
class NativeDocumentTemplatesView : public QWidget {
    Q_OBJECT

public:
    // A template the editor sheet shows or the delete question names. With `create` false `id` is
    // the entry's "id" (empty when it has none); with `create` true the editor starts a new
    // template and `id` is a fresh UUID that only tells one such request from the next.
    struct Selection {
        std::string id;
        bool create = false;
    };

    NativeDocumentTemplatesView(NativeAdminModel& model, L10n& l10n, std::shared_ptr<CloudBackend::Storage> storage,
                                std::optional<std::string> school, QWidget* parent = nullptr);

    void load();
    // The chosen file: read up to 8 MiB and one byte; an empty or larger file is refused here.
    void importTemplateFile(const std::filesystem::path& file);
    // The template's editor sheet; a save there reloads the list.
    void openEditor(const Selection& selection);
    NativeDocumentTemplateEditor* editor() const;
    QPushButton* editButton(const std::string& id) const;
    // Shows the question; its Delete runs confirmDelete.
    void requestDelete(const std::string& id);
    // Takes the template awaiting the question and deletes it.
    void confirmDelete();

    bool loading() const { return loading_; }
    // The school whose templates these are; none: the organisation's.
    const std::optional<std::string>& school() const { return school_; }
    bool working() const { return working_; }
    const std::optional<NativeTemplateScope>& scope() const { return scope_; }
    QPushButton* importButton() const { return import_; }
    // Opens the editor on a new template drafted with AI.
    QPushButton* authorButton() const { return author_; }
    QPushButton* deleteButton(const std::string& id) const;
    QMessageBox* deleteQuestion() const { return confirm_; }
    QLabel* errorLabel() const;
    QLabel* emptyLabel() const { return empty_; }

private:
    void rebuild();
    void sync();
    void uploadTemplate(DesktopCore::Bytes data, std::string fileName);
    void deleteTemplate(const std::string& id);
    QString text(std::string_view key, const std::map<std::string, std::string, std::less<>>& values = {}) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    std::shared_ptr<CloudBackend::Storage> storage_;
    std::optional<std::string> school_;
    std::optional<NativeTemplateScope> scope_;
    bool loading_ = false;
    bool working_ = false;
    std::optional<std::string> errorText_;
    std::optional<Selection> deleting_;
    std::optional<std::string> openAfterLoad_;

    QWidget* content_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    QLabel* empty_ = nullptr;
    QPushButton* retry_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* author_ = nullptr;
    QMessageBox* confirm_ = nullptr;
    QPointer<NativeDocumentTemplateEditor> editor_;
};

// The routes "templates" (the organisation) and "school-templates" (the console's selected school).
void registerDocumentTemplates(AdminConsoleDestination& console);

} // namespace Korvane::Admin
