// The AI alerts place: its filters, the sortable table, the detail pane beside it and bulk status changes.

#pragma once

#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Insights/AiAlertsModel.h"
#include "Korvane/Insights/AlertChatSheet.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QTableView;
class QToolButton;

namespace Korvane {

class AlertDetailPane;
class InsightRefreshButton;
class L10n;
class UnavailableView;
class WorkspaceModel;

// The AI alerts place: status and severity filters, the sortable table with several rows
// selectable, the detail pane for one, the chat sheet, bulk status changes after a confirmation.
// Offline and without access it shows its placeholder and calls nothing.
class AiAlertsScreen : public QWidget {
    Q_OBJECT

public:
    struct Services {
        InsightCall call;
        NativeBrand edition = NativeBrand::current();
    };
    AiAlertsScreen(Services services, WorkspaceModel& workspace, L10n& l10n, QWidget* parent = nullptr);

    AiAlertsModel* model() const { return model_.get(); }
    QTableView* table() const { return table_; }
    QComboBox* statusFilter() const { return status_; }
    QComboBox* severityFilter() const { return severity_; }
    QToolButton* bulkButton() const { return bulk_; }
    QToolButton* backButton() const { return back_; }
    // "Select all" (Shift+Ctrl+A), of the bulk menu and of the screen alike.
    QAction* selectAllAction() const { return selectAll_; }
    AlertDetailPane* detailPane() const { return pane_; }
    UnavailableView* placeholder() const { return placeholder_; }
    UnavailableView* emptyView() const { return empty_; }
    InsightRefreshButton* refreshButton() const { return refresh_; }
    AlertChatSheet* chatSheet() const { return sheet_; }
    // The chat sheet for the alert, shown without waiting.
    void openChat(const NativeInsightRecord& alert);
    // Asks to confirm, then changes the selected alerts' status (tests answer the dialog).
    void confirmBulk(const std::string& status);
    // The alert of a table row, in the shown order.
    std::optional<NativeInsightRecord> alertAt(int row) const;

protected:
    void showEvent(QShowEvent* event) override;
    // Keeps the table's overlay over the whole list as the list changes size.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshGate();
    void refreshTable();
    void fillRows();
    void refreshChrome();
    void selectionChanged();
    // Every text of the place in the current language; rows, selection and the pane stay.
    void retranslate();
    void labelRow(int row, const NativeInsightRecord& alert);
    QString text(std::string_view key, const TranslationParameters& parameters = {}) const;

    Services services_;
    WorkspaceModel& workspace_;
    L10n& l10n_;
    std::unique_ptr<AiAlertsModel> model_;
    QStackedWidget* stack_ = nullptr;
    UnavailableView* placeholder_ = nullptr;
    QProgressBar* starting_ = nullptr;
    QToolButton* back_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* privacy_ = nullptr;
    QAction* selectAll_ = nullptr;
    QComboBox* status_ = nullptr;
    QComboBox* severity_ = nullptr;
    QToolButton* bulk_ = nullptr;
    InsightRefreshButton* refresh_ = nullptr;
    QTableView* table_ = nullptr;
    QStandardItemModel* rows_ = nullptr;
    QWidget* overlay_ = nullptr;
    QProgressBar* firstLoad_ = nullptr;
    UnavailableView* empty_ = nullptr;
    QPushButton* retry_ = nullptr;
    AlertDetailPane* pane_ = nullptr;
    QPointer<AlertChatSheet> sheet_;
    bool updatingSelection_ = false;
    std::set<std::string> shownSelection_;
    // The list the rows were made from: the model also changes for the detail pane's note and flags.
    std::optional<std::vector<NativeInsightRecord>> shownAlerts_;
};

} // namespace Korvane
