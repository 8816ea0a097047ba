// The console's chat report screen of this or last month.

#pragma once

#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Policy/ChatReport.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QPointer>

#include <optional>
#include <string>

namespace Korvane::Admin {

// The organisation's chat report of this or last month (UTC), for all schools or one: totals and a
// sortable table per AI model. Every number comes from the backend's reply. Main thread.
class AdminChatReportView : public QWidget, public ChatReportRules {
    Q_OBJECT

public:
    AdminChatReportView(AdminWorkspace& workspace, L10n& l10n, QWidget* parent = nullptr);

    void load();
    void setSchool(const std::string& schoolID);
    void setPrevious(bool previous);
    bool loading() const { return loading_; }
    bool failed() const { return failed_; }
    const std::optional<PolicyMap>& report() const { return report_; }
    // The month key of the last load.
    const std::string& month() const { return month_; }
    QComboBox* schoolPicker() const { return schools_; }
    QToolButton* monthButton(bool previous) const { return previous ? previousMonth_ : currentMonth_; }
    QPushButton* refreshButton() const { return refresh_; }
    QPushButton* retryButton() const { return retry_; }
    QTableWidget* table() const { return table_; }
    QLabel* tile(std::string_view key) const;

private:
    // A total's tile: the value in the title style, semibold with digits of equal width, over its
    // symbol and the key's text. Gives the value's label, which each load sets again.
    QLabel* summaryTile(std::int64_t value, std::string_view key, std::string_view symbol);
    void fillSchools();
    void show(const std::optional<PolicyMap>& report);
    void sync();
    std::string key() const;
    QString text(std::string_view key) const;

    AdminWorkspace& workspace_;
    L10n& l10n_;
    QPointer<NativeAdminModel> model_;
    bool previous_ = false;
    std::string school_;
    std::optional<PolicyMap> report_;
    bool loading_ = false;
    bool failed_ = false;
    int running_ = 0;
    std::string month_;
    QComboBox* schools_ = nullptr;
    QToolButton* currentMonth_ = nullptr;
    QToolButton* previousMonth_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QLabel* selectTenant_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QPushButton* retry_ = nullptr;
    QWidget* content_ = nullptr;
    QHBoxLayout* tiles_ = nullptr;
    QLabel* messages_ = nullptr;
    QLabel* images_ = nullptr;
    QLabel* accounts_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* noUsage_ = nullptr;
    QProgressBar* spinner_ = nullptr;
};

// Registers the screen for the console's route "chatberichten".
void registerChatReport(AdminConsoleDestination& console);

} // namespace Korvane::Admin
