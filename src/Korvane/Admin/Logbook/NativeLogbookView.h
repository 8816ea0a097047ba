// The console's logbook screen: the user's own recent entries, or the platform's logbook for its staff.

#pragma once

#include "Korvane/Admin/Logbook/LogbookSearch.h"
#include "Korvane/Admin/Model/AdminRoutes.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <functional>
#include <string>

class QProgressBar;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// The logbook: with `system` off (the route "logboek") the signed-in user's own entries of the last 1
// to 168 hours, filtered on the device; with it on the platform's logbook across tenants, searched
// after a pause in typing and read by page. Main thread.
class NativeLogbookView : public QWidget {
    Q_OBJECT

public:
    // Pushes a page onto the console's navigation stack.
    using PushPage = std::function<void(std::string title, AdminPageMaker maker)>;
    NativeLogbookView(NativeAdminModel& model, bool system, L10n& l10n, PushPage push, QWidget* parent = nullptr);

    bool system() const { return system_; }
    LogbookSearch* search() const { return search_; }
    QListWidget* list() const { return list_; }
    QLineEdit* searchField() const { return searchField_; }
    QSpinBox* hoursField() const { return hours_; }

    QLabel* invalidDatesLabel() const { return invalidDates_; }
    QPushButton* resetButton() const { return reset_; }
    // One load of the form shown: with `more` the next page, else the first page at once.
    void load(bool more);
    // False only when both day bounds are on and the last day lies before the first.
    bool datesValid() const;
    // What "listAdminLogbook" is sent as the system form's filters, the days in the system's zone.
    LogbookMap systemFilters() const;
    // Changes with the type, the hours, either bound or day and, in the system form, the search text;
    // each change reloads the list.
    std::string reloadKey() const;
    // Search, type and both bounds back to their start; the chosen days and hours stay.
    void reset();
    // Whether the entry is listed: every entry of the system form (the backend searched), else those
    // whose title, message or error holds the search text.
    bool matchesSearch(const NativeInsightRecord& entry) const;
    // The entries as their rows show them; choosing a row pushes its entry's detail page.
    const std::vector<LogbookEntryView>& entries() const { return entries_; }
    void openEntry(int row);
    // An entry's row: its title in the headline font, its message in at most three lines and its
    // time, when it has one, in the caption font.
    static QWidget* entryRow(const LogbookEntryView& entry, QWidget* parent);
    // An entry's detail page: the title, then message, error (red), address and tenant, each with
    // its row even when empty, then the time when there is one; the texts can be copied.
    static QWidget* entryDetail(const LogbookEntryView& entry, QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Shown again, as after an entry's page, the screen reloads; the first showing loaded when built.
    void showEvent(QShowEvent* event) override;

private:
    LogbookFilters filters() const;
    // A control changed: the day pickers and the range warning follow, and a new reload key reloads.
    void controlsChanged();
    // Shown or a new key: the system form after the typing pause, the tenant form at once.
    void reloadAutomatically();
    // Each row as high as its lines at the list's width.
    void fitRows();
    void refill();
    void loadOwn(bool more);

    NativeAdminModel& model_;
    L10n& l10n_;
    PushPage push_;
    bool system_ = false;
    std::string timeZone_;
    std::string shownKey_;
    bool shownBefore_ = false;
    std::vector<NativeInsightRecord> own_;
    bool ownLoading_ = false;
    std::optional<std::string> ownError_;
    std::uint64_t ownToken_ = 0;
    LogbookSearch* search_ = nullptr;
    QWidget* tenantFilters_ = nullptr;
    QWidget* systemFilters_ = nullptr;
    QSpinBox* hours_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QComboBox* type_ = nullptr;
    QCheckBox* useFrom_ = nullptr;
    QCheckBox* useUntil_ = nullptr;
    QDateEdit* from_ = nullptr;
    QDateEdit* until_ = nullptr;
    QProgressBar* status_ = nullptr;
    QPushButton* load_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* invalidDates_ = nullptr;
    QPushButton* reset_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* more_ = nullptr;
    std::vector<LogbookEntryView> entries_;
};

void registerLogbook(AdminConsoleDestination& console);

} // namespace Korvane::Admin
