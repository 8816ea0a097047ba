// The console's pages of the organisation's schools and subjects: search, seat line, rows and their actions.

#pragma once

#include "Korvane/Admin/Integrations/NativeSchoolIntegrationView.h"
#include "Korvane/Admin/Organisation/AdminOrganizationEditor.h"
#include "Korvane/Admin/Organisation/OrganisationStore.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QProgressBar;

namespace Korvane::Admin {

class AdminWorkspace;
class AdminMessages;
class NativeSeatUsageRow;

// The console's page of the organisation's schools or subjects: the records of the chosen school
// with a search, the seat line on the schools page, an editor sheet per record, a new record and a
// deletion after a question. Only the newest of overlapping loads is shown.
class AdminOrganizationView : public QWidget {
    Q_OBJECT

public:
    AdminOrganizationView(AdminWorkspace& workspace, TenantFormSchema form, L10n& l10n, QWidget* parent = nullptr);

    void load();
    const std::vector<AdminManagedRecord>& records() const { return records_; }
    std::vector<AdminManagedRecord> filteredRecords() const;
    bool loading() const { return loading_; }
    const std::optional<NativeSeatUsage>& seats() const { return seats_; }
    // Opens the editor sheet for a record (an empty id: a new one).
    AdminOrganizationEditor* openEditor(const AdminManagedRecord& record);
    AdminOrganizationEditor* editor() const { return editor_; }
    // Pushes a school's Somtoday (eduV false) or Edu-V screen onto the console's navigation; the screen shown.
    NativeSchoolIntegrationView* openIntegration(const AdminManagedRecord& school, bool eduV);
    NativeSchoolIntegrationView* integration() const { return integration_; }
    void remove(const AdminManagedRecord& record, std::function<void(bool)> done = {});
    // After a change: the organisation data again when they went stale, then the list.
    void refreshAfterChange();
    void setQuery(const QString& query);

Q_SIGNALS:
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    NativeAdminModel& model() const;
    void fillRows();
    void confirmRemoval(const AdminManagedRecord& record);
    bool mayDeleteRows() const;

    AdminWorkspace& workspace_;
    TenantFormSchema form_;
    L10n& l10n_;
    std::vector<AdminManagedRecord> records_;
    std::optional<NativeSeatUsage> seats_;
    std::optional<std::string> loadError_;
    QString query_;
    bool loading_ = true;
    int generation_ = 0;

    AdminMessages* messages_ = nullptr;
    NativeSeatUsageRow* seatLine_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* duo_ = nullptr;
    QPushButton* import_ = nullptr;
    // A spreadsheet import was pushed over the page: the list is read again once the page is back in view.
    bool reloadWhenShown_ = false;
    QProgressBar* progress_ = nullptr;
    QLabel* loadErrorLabel_ = nullptr;
    QPushButton* retry_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QPointer<AdminOrganizationEditor> editor_;
    QPointer<NativeSchoolIntegrationView> integration_;
};

// The pages of `scholen` and `vakken` (over their forms of "AdminForms") and the groups table of `groepen`.
void registerOrganisationScreens(AdminConsoleDestination& console);

} // namespace Korvane::Admin
