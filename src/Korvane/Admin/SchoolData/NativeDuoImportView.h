// The console's register import screen of the organisation's missing locations.

#pragma once

#include "Korvane/Admin/SchoolData/RegisterImport.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QListWidgetItem;

namespace Korvane::Admin {

class AdminMessages;

// The register import of the organisation's missing locations: the board's locations from the
// public register as a checklist, at most as many ticked as the subscription has schools left, and
// after a confirmation one school record for each ticked one. Reads off the main thread; reloads
// after each import and on refresh.
class NativeDuoImportView : public QWidget {
    Q_OBJECT

public:
    NativeDuoImportView(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);

    void load();
    // Imports the ticked locations without asking, as the confirmation's button does.
    void importSelected();
    void setTicked(const std::string& id, bool ticked);

    bool loading() const { return loading_; }
    const std::vector<AdminManagedRecord>& records() const { return records_; }
    const std::set<std::string>& selected() const { return selected_; }
    const std::optional<std::int64_t>& capacity() const { return capacity_; }
    const std::optional<std::string>& error() const { return error_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* refreshButton() const { return refresh_; }
    // The row of a location: its check state and whether it can be ticked.
    QListWidgetItem* row(const std::string& id) const;

Q_SIGNALS:
    void loaded();
    void imported();

private:
    void confirmImport();
    void reloadBaseData();
    void fillRows();
    void updateState();

    QPointer<NativeAdminModel> model_;
    L10n& l10n_;
    std::vector<AdminManagedRecord> records_;
    std::set<std::string> selected_;
    std::string board_;
    std::optional<std::int64_t> capacity_;
    bool loading_ = false;
    std::optional<std::string> error_;

    AdminMessages* messages_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* capacityLine_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* errorText_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QLabel* empty_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* add_ = nullptr;
};

// Shows the register import on the console's "duo" route.
void registerRegisterImportScreen(AdminConsoleDestination& console);

} // namespace Korvane::Admin
