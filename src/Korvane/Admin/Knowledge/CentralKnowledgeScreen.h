// The console's central knowledge screen: the list of central documents, its export, and how the screen is made.

#pragma once

#include "Korvane/Admin/Knowledge/ManagedKnowledgeEditor.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Knowledge/CentralKnowledgeAdmin.h"

#include <QPointer>

class QProgressBar;

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

class L10n;
struct DestinationScreenInputs;

namespace Admin {

// The administration's list of central knowledge: search, add, open, move, delete and export.
class NativeKnowledgeAdminView : public QWidget {
    Q_OBJECT

public:
    NativeKnowledgeAdminView(CentralKnowledgeAdmin& model, std::vector<CentralKnowledgeSchool> schools, bool schoolEdition, L10n& l10n,
                         QWidget* parent = nullptr);
    ~NativeKnowledgeAdminView() override;

    CentralKnowledgeAdmin& model() const { return model_; }
    QListWidget* rows() const { return rows_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* exportButton() const { return export_; }
    // The last exported bundle; none before an export.
    const std::optional<std::filesystem::path>& exported() const { return exported_; }
    ManagedKnowledgeEditor* editor() const { return editor_; }
    void edit(const ManagedKnowledgeDocument& document);
    void exportBundle();

protected:
    void showEvent(QShowEvent* event) override;
    // Leaving the screen takes the last export's folder with it, as closing it does.
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    QString text(std::string_view key) const;

    CentralKnowledgeAdmin& model_;
    std::vector<CentralKnowledgeSchool> schools_;
    bool schoolEdition_ = true;
    L10n& l10n_;
    bool exporting_ = false;
    // Kept here: the model may go before the list does.
    std::filesystem::path exportRoot_;
    std::optional<std::filesystem::path> exported_;
    QLineEdit* search_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* export_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* empty_ = nullptr;
    QListWidget* rows_ = nullptr;
    QWidget* exportRow_ = nullptr;
    QLabel* exportLabel_ = nullptr;
    QPointer<ManagedKnowledgeEditor> editor_;
};

// The console's "documentatie" screen: the list over a knowledge model of the signed-in
// administrator's tenant (callables of the window's services, 600 s each), with the schools the
// console offers; `explicitTenant`, the administrator's own authentication tenant while a platform
// administrator works on another tenant, makes that model admin-only. Export folders of an earlier
// run are swept the first time it is made.
QWidget* createCentralKnowledgeScreen(const DestinationScreenInputs& inputs, std::vector<CentralKnowledgeSchool> schools,
                                      QWidget* parent, std::optional<std::string> explicitTenant = std::nullopt);
// The same list over a knowledge model the caller holds (the console workspace's).
QWidget* createCentralKnowledgeScreen(const DestinationScreenInputs& inputs, std::shared_ptr<NativeKnowledgeModel> knowledge,
                                      std::vector<CentralKnowledgeSchool> schools, QWidget* parent);

// Shows the screen above for the console's route `documentatie`, over the console's selected
// tenant and its schools.
void registerCentralKnowledge(AdminConsoleDestination& console);

// Where exports are written: $XDG_RUNTIME_DIR (private to the user), else the user's cache.
std::filesystem::path centralKnowledgeExportRoot();

} // namespace Admin
} // namespace Korvane
