// The AI alerts place, with its severity badge, detail pane and alert chat sheet.

#pragma once

#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Insights/AiAlertsModel.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <memory>

class QComboBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class InsightRefreshButton;
class L10n;
class MarkdownView;
class UnavailableView;
class WorkspaceModel;

// The coloured chip of an alert's severity.
class SeverityBadge : public QLabel {
    Q_OBJECT
public:
    SeverityBadge(const QString& severity, const QString& label, const QString& accessibleTitle, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString severity_;
};

// The chat an alert came from, fetched page by page when shown; a cut list says so.
class AlertChatSheet : public QDialog {
    Q_OBJECT

public:
    AlertChatSheet(AiAlertsModel& model, NativeInsightRecord alert, L10n& l10n, QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    bool failed() const { return failed_; }
    const std::vector<InspectedMessage>& messages() const { return messages_; }
    QLabel* stateLabel() const { return state_; }
    QLabel* cutLabel() const { return cut_; }

private:
    void showMessages();

    L10n& l10n_;
    bool loading_ = true;
    bool failed_ = false;
    std::vector<InspectedMessage> messages_;
    QVBoxLayout* rows_ = nullptr;
    QLabel* state_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QLabel* cut_ = nullptr;
};

// The open alert beside the table: its fields, status actions, note and audit trail.
class AlertDetailPane : public QWidget {
    Q_OBJECT

public:
    AlertDetailPane(AiAlertsModel& model, L10n& l10n, std::function<void(const NativeInsightRecord&)> openChat,
                    QWidget* parent = nullptr);

    QLabel* title() const { return title_; }
    QPushButton* button(std::string_view name) const;
    QPlainTextEdit* noteEditor() const { return note_; }
    QPushButton* addNoteButton() const { return addNote_; }
    QLabel* noteCounter() const { return counter_; }

private:
    void refresh();
    QString text(std::string_view key) const;

    AiAlertsModel& model_;
    L10n& l10n_;
    std::function<void(const NativeInsightRecord&)> openChat_;
    QStackedWidget* stack_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* summary_ = nullptr;
    QWidget* fields_ = nullptr;
    QPushButton* openChatButton_ = nullptr;
    QPushButton* seen_ = nullptr;
    QPushButton* assign_ = nullptr;
    QPushButton* resolve_ = nullptr;
    QPushButton* falsePositive_ = nullptr;
    QPushButton* reopen_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    QLabel* counter_ = nullptr;
    QPushButton* addNote_ = nullptr;
    QWidget* audit_ = nullptr;
};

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
    void refreshChrome();
    void selectionChanged();
    QString text(std::string_view key, const TranslationParameters& parameters = {}) const;

    Services services_;
    WorkspaceModel& workspace_;
    L10n& l10n_;
    std::unique_ptr<AiAlertsModel> model_;
    QStackedWidget* stack_ = nullptr;
    UnavailableView* placeholder_ = nullptr;
    QProgressBar* starting_ = nullptr;
    QToolButton* back_ = nullptr;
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
};

} // namespace Korvane
