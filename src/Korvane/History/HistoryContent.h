// The history place's content for its model: the filter bar, the table of every chat, the status bar with the
// month's usage, and the place's dialogs.

#pragma once

#include "Korvane/History/HistoryExporter.h"
#include "Korvane/History/HistoryModel.h"
#include "Korvane/History/HistoryScreen.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QDialog;
class QMenu;
class QMessageBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace Korvane {

class HistoryFilterBar;
class HistoryTableModel;
class L10n;
class HistoryStatusBar;
class WorkspaceModel;

// The history place for one model: lays it out, binds the search field to the model and owns the rename
// dialog, the delete confirmation, the export sheet with its busy flag and the error alert.
class HistoryContent : public QWidget {
    Q_OBJECT

public:
    HistoryContent(HistoryModel& model, const HistoryScreen::Services& services, L10n& l10n, QWidget* parent = nullptr);
    ~HistoryContent() override;

    HistoryModel& model() { return *model_; }
    QTableView* table() const { return table_; }
    // A rename starts with the chat's title in the field; the dialog is open while `renaming` holds the chat.
    void startRename(const ChatSummary& chat);
    const std::optional<ChatSummary>& renaming() const { return renaming_; }
    const QString& newTitle() const { return newTitle_; }
    void startDelete(std::set<std::string> ids);
    // Asks to confirm the export of one chat; the sheet, for tests.
    QDialog* startExport(const HistoryExportRequest& request);
    bool exporting() const { return exporting_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTop();
    void buildFilterBar();
    void refreshTexts();
    void refreshRows();
    void refreshFilterBar();
    void refreshStatus();
    void refreshActions();
    void syncSelectionToTable();
    void showContextMenu(const QPoint& position);
    void openChat(const std::string& id);
    void showError();
    void startChat();
    void runExport(const ChatSummary& chat, HistoryExportFormat format, bool includeHeaders);
    void addExportMenu(QMenu* menu, const ChatSummary& chat);
    std::vector<ChatSummary> selectedChats() const;

    HistoryScreen::Services services_;
    L10n& l10n_;
    HistoryModel* model_;
    HistoryTableModel* tableModel_ = nullptr;
    QLabel* title_ = nullptr;
    QLineEdit* search_ = nullptr;
    QWidget* scopePicker_ = nullptr;
    QToolButton* activeScope_ = nullptr;
    QToolButton* archivedScope_ = nullptr;
    QToolButton* archiveButton_ = nullptr;
    QToolButton* moveButton_ = nullptr;
    QToolButton* exportButton_ = nullptr;
    QToolButton* deleteButton_ = nullptr;
    HistoryFilterBar* filterBar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QPointer<QMessageBox> errorBox_;
    QTableView* table_ = nullptr;
    QLabel* emptyIcon_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyMessage_ = nullptr;
    QPushButton* emptyAction_ = nullptr;
    HistoryStatusBar* statusBar_ = nullptr;
    std::string assistantKey_;
    std::optional<ChatSummary> renaming_;
    // What the rename field holds; kept when the dialog closes, the next rename overwrites it.
    QString newTitle_;
    bool exporting_ = false;
    bool syncing_ = false;
};

} // namespace Korvane
