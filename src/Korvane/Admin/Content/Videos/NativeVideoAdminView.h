// The console's video library screen: the school's videos, their actions and the workflow start.

#pragma once

#include "Korvane/Admin/Content/Videos/VideoLibrary.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include "CloudBackend/Storage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

class AdminConsoleDestination;
class AdminMessages;
class NativeVideoEditor;
class NativeVideoFolderPicker;

// The console's video library (route `videos`): the selected school's videos by order, cleared
// and reloaded when the school changes, each opening the editor; an add button for a new one.
class NativeVideoAdminView : public QWidget {
    Q_OBJECT

public:
    // Opens the chat or workflow run a started workflow reports, then answers whether it did; the
    // screen waits for the answer and reloads its list whatever it is.
    using OpenRun = std::function<void(const std::string& run, std::function<void(bool)> opened)>;
    // The console's: it opens nothing.
    static void openNoRun(const std::string& run, std::function<void(bool)> opened);

    NativeVideoAdminView(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr)
        : NativeVideoAdminView(model, {}, l10n, &NativeVideoAdminView::openNoRun, parent)
    {
    }
    NativeVideoAdminView(NativeAdminModel& model, std::shared_ptr<CloudBackend::Storage> storage, L10n& l10n, OpenRun onOpenRun,
                       QWidget* parent = nullptr);
    void load();
    const std::vector<AdminManagedRecord>& records() const { return records_; }
    bool loading() const { return loading_; }
    NativeVideoEditor* openEditor(std::optional<AdminManagedRecord> record);
    // The row's actions: publication (super administrators) and the media confirmation.
    QMenu* actionsMenu(std::size_t row) const;
    QMessageBox* confirmation() const { return confirmation_; }
    QLineEdit* searchField() const { return search_; }
    QComboBox* categoryFilter() const { return category_; }
    QListWidget* list() const { return list_; }
    NativeVideoFolderPicker* openFolderPicker();
    QLineEdit* folderField() const { return folder_; }
    QPushButton* startButton() const { return start_; }
    const std::optional<std::string>& error() const { return error_; }
    // Starts a workflow as the confirmations and the picker do.
    void startWorkflow(std::string_view workflow, std::optional<AdminManagedRecord> record = std::nullopt);

Q_SIGNALS:
    void listChanged();
    void workflowFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString text(std::string_view key) const;
    void startLoad();
    void rebuild();
    void confirm(const QString& title, const QString& message, const QString& accept, std::function<void()> then,
                 bool destructive = false);
    void removeVideo(const AdminManagedRecord& record);

    NativeAdminModel& model_;
    std::shared_ptr<CloudBackend::Storage> storage_;
    OpenRun onOpenRun_;
    L10n& l10n_;
    std::vector<AdminManagedRecord> records_;
    std::optional<std::string> error_;
    bool loading_ = false;
    // Every load carries the generation it began in; a school change starts a new one.
    std::uint64_t generation_ = 0;
    QPushButton* add_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* retry_ = nullptr;
    AdminMessages* messages_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* category_ = nullptr;
    QListWidget* list_ = nullptr;
    std::vector<QMenu*> menus_;
    QWidget* workflows_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* chooseFolder_ = nullptr;
    QPushButton* start_ = nullptr;
    QMessageBox* confirmation_ = nullptr;
};

void registerVideoLibrary(AdminConsoleDestination& console);

} // namespace Korvane::Admin
