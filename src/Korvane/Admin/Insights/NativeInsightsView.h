// The console's AI alerts and weekly reports screen: filters, search, the rows and the alerts' bulk status change.

#pragma once

#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Policy/InsightsList.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

namespace Korvane::Admin {

// The console's AI alerts or weekly reports: filters, a local search, a row per record that opens
// its sheet, and for alerts a status change of the ticked ones after a confirmation.
class NativeInsightsView : public QWidget {
    Q_OBJECT

public:
    NativeInsightsView(AdminWorkspace& workspace, bool reports, L10n& l10n, QWidget* parent = nullptr);

    InsightsList& list() { return *list_; }
    QLineEdit* searchField() const { return search_; }
    QComboBox* statusFilter() const { return status_; }
    QComboBox* severityFilter() const { return severity_; }
    QComboBox* hierarchyFilter() const { return hierarchy_; }
    QPushButton* selectAllButton() const { return selectAll_; }
    QComboBox* bulkStatusPicker() const { return bulkStatus_; }
    QPushButton* applyButton() const { return apply_; }
    QLabel* emptyLabel() const { return empty_; }
    QLabel* errorLabel() const { return error_->textLabel(); }
    // The shown rows' open buttons and, for alerts, their ticks, in list order.
    const std::vector<QPushButton*>& rowButtons() const { return rowButtons_; }
    const std::vector<QCheckBox*>& rowTicks() const { return rowTicks_; }
    QDialog* sheet() const { return sheet_; }
    // Opens the record's sheet; the list loads again when it closes.
    void openRecord(const NativeInsightRecord& record);
    // Asks to confirm, then changes the ticked alerts' status (tests answer the dialog).
    void confirmBulk();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildRows();
    QString text(std::string_view key, const TranslationParameters& parameters = {}) const;

    AdminWorkspace& workspace_;
    L10n& l10n_;
    QPointer<NativeAdminModel> model_;
    std::unique_ptr<InsightsList> list_;
    QWidget* body_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* status_ = nullptr;
    QComboBox* severity_ = nullptr;
    QComboBox* hierarchy_ = nullptr;
    QPushButton* selectAll_ = nullptr;
    QWidget* bulkRow_ = nullptr;
    QComboBox* bulkStatus_ = nullptr;
    QPushButton* apply_ = nullptr;
    ConsoleMessageLine* modelError_ = nullptr;
    ConsoleMessageLine* modelNotice_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* errorRow_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* empty_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::vector<QPushButton*> rowButtons_;
    std::vector<QCheckBox*> rowTicks_;
    std::vector<std::string> shownIDs_;
    QPointer<QDialog> sheet_;
};

// The alerts for "themawaarschuwingen", the weekly reports for "wekelijkseRapporten".
void registerInsights(AdminConsoleDestination& console);

} // namespace Korvane::Admin
