// The history place: the filter bar, the table of every chat and the status bar with the month's usage.

#pragma once

#include "Korvane/History/HistoryExporter.h"
#include "Korvane/History/HistoryModel.h"
#include "Korvane/Messages/MessageExporter.h"
#include "Korvane/Session/SignedInContext.h"

#include <QWidget>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QDialog;
class QMenu;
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

// The history place: filter bar, table of every chat, status bar with the month's usage.
class HistoryScreen : public QWidget {
    Q_OBJECT

public:
    struct Services {
        WorkspaceModel* workspace = nullptr;
        SignedInContext context;
        // The catalogue's models; none: identifiers are their own labels.
        std::function<std::vector<DesktopModel>()> models;
        // Reads one assistant's "naam" through the assistant library, with the cloud project a chat
        // of it belongs to; none: the assistants stay unnamed.
        std::function<std::optional<std::string>(const std::string& id, const std::optional<std::string>& projectId)> assistantName;
        // A folder's canonical form; none: "~" expanded and links resolved for an existing directory.
        std::function<std::optional<std::string>(const std::string&)> resolveFolder;
        MessageExporter::Environment exporter;
        // Where to save an export proposed under `name`; none when the person cancels. The save dialog by default.
        std::function<std::optional<QString>(const QString& name, HistoryExportFormat format)> chooseDestination;
        // Opens a saved export; the desktop's default application by default.
        std::function<void(const QString& path)> openFile;
    };

    HistoryScreen(Services services, L10n& l10n, QWidget* parent = nullptr);
    ~HistoryScreen() override;

    HistoryModel& model() { return *model_; }
    QTableView* table() const { return table_; }
    // The dialogs the screen opens, for tests: rename, delete and the error.
    void startRename(const ChatSummary& chat);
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

    Services services_;
    L10n& l10n_;
    std::unique_ptr<HistoryModel> model_;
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
    QTableView* table_ = nullptr;
    QLabel* emptyIcon_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyMessage_ = nullptr;
    QPushButton* emptyAction_ = nullptr;
    HistoryStatusBar* statusBar_ = nullptr;
    std::string assistantKey_;
    bool exporting_ = false;
    bool syncing_ = false;
};

} // namespace Korvane
