// The sheet that edits one central knowledge document or imports a bundle as one, and the schools it may reach.

#pragma once

#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Knowledge/CentralKnowledgeAdmin.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

class L10n;

namespace Admin {

// A school an administrator may assign a document to.
struct CentralKnowledgeSchool {
    std::string id;
    std::string name;
};

// One central document's metadata, reach, audience and Markdown (or, for a new one, a bundle to
// import instead). Saving goes through the model; success closes the sheet.
class ManagedKnowledgeEditor : public QDialog {
    Q_OBJECT

public:
    ManagedKnowledgeEditor(CentralKnowledgeAdmin& model, ManagedKnowledgeDocument initial, std::vector<CentralKnowledgeSchool> schools,
                           bool schoolEdition, L10n& l10n, QWidget* parent = nullptr);

    const ManagedKnowledgeDocument& item() const { return item_; }
    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* markdownField() const { return markdown_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* errorLabel() const { return error_; }
    bool loading() const { return loading_; }
    // Takes a bundle file as the import button's panel would.
    void chooseBundle(const std::filesystem::path& file);
    bool bundleChosen() const { return importing_.has_value(); }
    // The row that shows a bundle is chosen; none for an existing document.
    QWidget* bundleRow() const { return imported_; }
    void save();
    // Escape and the window's close button: the sheet stays (Cancel closes it unless a save runs).
    void reject() override;
    QPushButton* cancelButton() const { return cancel_; }

private:
    void loadMarkdown();
    void build();
    void sync();
    QString text(std::string_view key) const;

    CentralKnowledgeAdmin& model_;
    ManagedKnowledgeDocument item_;
    std::vector<CentralKnowledgeSchool> schools_;
    bool schoolEdition_ = true;
    L10n& l10n_;
    bool loading_ = false;
    std::optional<std::string> loadError_;
    std::optional<std::vector<std::uint8_t>> importing_;
    QProgressBar* busy_ = nullptr;
    QProgressBar* saving_ = nullptr;
    QLabel* loadErrorLabel_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* error_ = nullptr;
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* markdown_ = nullptr;
    QWidget* markdownSection_ = nullptr;
    QWidget* schoolsBox_ = nullptr;
    QComboBox* scope_ = nullptr;
    QPushButton* import_ = nullptr;
    QWidget* imported_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QWidget* form_ = nullptr;
};

} // namespace Admin
} // namespace Korvane
