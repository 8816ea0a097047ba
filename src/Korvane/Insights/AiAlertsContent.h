// The AI alerts list once it may be shown: filters, the sortable table, the detail pane beside it and bulk status
// changes.

#pragma once

#include "Korvane/Insights/AiAlertsModel.h"
#include "Korvane/Insights/AlertChatSheet.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <set>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QToolButton;

namespace Korvane {

class AlertDetailPane;
class InsightRefreshButton;
class L10n;
class UnavailableView;
class WorkspaceModel;

// Lays the alerts out over a model: the privacy note, the table with its overlay, the detail pane for
// one selected alert, the chat sheet while `chatAlert` holds a record and the bulk confirmation while
// `pendingBulk` holds a status. Its back button and toolbarItems stand in the place's bar.
class AiAlertsContent : public QWidget {
    Q_OBJECT

public:
    AiAlertsContent(AiAlertsModel& model, WorkspaceModel& workspace, L10n& l10n, QWidget* parent = nullptr);

    QWidget* toolbarItems() const { return toolbarItems_; }
    // Shows or hides the toolbar items with the content: the offline, no-access and waiting views have none.
    void setActive(bool active);

    QTableView* table() const { return table_; }
    QComboBox* statusFilter() const { return status_; }
    QComboBox* severityFilter() const { return severity_; }
    QToolButton* bulkButton() const { return bulk_; }
    QToolButton* backButton() const { return back_; }
    // "Select all" (Shift+Ctrl+A), of the bulk menu and of the content alike.
    QAction* selectAllAction() const { return selectAll_; }
    AlertDetailPane* detailPane() const { return pane_; }
    UnavailableView* emptyView() const { return empty_; }
    InsightRefreshButton* refreshButton() const { return refresh_; }
    AlertChatSheet* chatSheet() const { return sheet_; }
    const std::optional<NativeInsightRecord>& chatAlert() const { return chatAlert_; }
    const std::optional<std::string>& pendingBulk() const { return pendingBulk_; }
    // Presents the chat sheet for the alert, without waiting.
    void openChat(const NativeInsightRecord& alert);
    // Asks to confirm, then changes the selected alerts' status (tests answer the dialog).
    void confirmBulk(const std::string& status);
    // The alert of a table row, in the shown order.
    std::optional<NativeInsightRecord> alertAt(int row) const;
    // Every text in the current language; rows, selection and the pane stay.
    void retranslate();

protected:
    // Keeps the table's overlay over the whole list as the list changes size.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshTable();
    void fillRows();
    void refreshChrome();
    void selectionChanged();
    void labelRow(int row, const NativeInsightRecord& alert);
    QString text(std::string_view key, const TranslationParameters& parameters = {}) const;

    AiAlertsModel& model_;
    WorkspaceModel& workspace_;
    L10n& l10n_;
    bool active_ = false;
    QToolButton* back_ = nullptr;
    QWidget* toolbarItems_ = nullptr;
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
    QFrame* paneDivider_ = nullptr;
    AlertDetailPane* pane_ = nullptr;
    std::optional<NativeInsightRecord> chatAlert_;
    QPointer<AlertChatSheet> sheet_;
    std::optional<std::string> pendingBulk_;
    QPointer<QMessageBox> bulkDialog_;
    bool updatingSelection_ = false;
    std::set<std::string> shownSelection_;
    // The list the rows were made from: the model also changes for the detail pane's note and flags.
    std::optional<std::vector<NativeInsightRecord>> shownAlerts_;
};

} // namespace Korvane
