// The console's news screen: the list of news items, their actions and the start of a news chat.

#pragma once

#include "Korvane/Admin/Content/News/NewsAdmin.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Admin {

class NativeNewsEditor;
class AdminMessageBar;

// The console's news list (route `nieuws`): search, add, one row per live item with its status
// and mailing state, an actions menu (status change, test and final mailing, delete) behind a
// confirmation, kept current by the live listener.
class NativeNewsAdminView : public QWidget {
    Q_OBJECT

public:
    // Starts a chat with the assistant it is given and reports whether it did; the screen does not
    // use the answer.
    using StartChat = std::function<void(NativeAssistant, std::function<void(bool)>)>;

    // `canStart` false (a host without chats) keeps the create-with-AI entry off.
    NativeNewsAdminView(NativeAdminModel& model, std::shared_ptr<CloudBackend::Storage> storage, L10n& l10n, StartChat onStart,
                    bool canStart, QWidget* parent = nullptr);

    void load();
    const std::vector<AdminManagedRecord>& records() const { return records_; }
    // Opens the editor for a listed item (none: a new one); the list reloads when it closes.
    NativeNewsEditor* openEditor(std::optional<AdminManagedRecord> record);
    // Carries out a confirmed row action ("publish", "draft", "testen", "verzenden", "linkedin",
    // "delete"); a failure is the model's error, seen in the message bar.
    void runAction(const AdminManagedRecord& record, const std::string& action);
    // Fetches the news-writing assistant and hands it to the host; a failure shows in the error line.
    void startWithAi();
    // The question of the action asked for last (none before the first).
    QMessageBox* confirmation() const { return confirmation_; }
    AdminMessageBar* messageBar() const { return messageBar_; }

Q_SIGNALS:
    void listChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString text(std::string_view key) const;
    void rebuild();
    void confirm(const AdminManagedRecord& record, const std::string& action);
    void setLoadError(std::optional<std::string> message);

    NativeAdminModel& model_;
    std::shared_ptr<CloudBackend::Storage> storage_;
    L10n& l10n_;
    StartChat onStart_;
    bool canStart_ = false;
    std::vector<AdminManagedRecord> records_;
    std::optional<CloudBackend::ListenerRegistration> listener_;
    std::optional<std::string> loadError_;
    // Until a load ends; a screen shown while the model is busy keeps its progress row.
    bool loading_ = true;
    QLineEdit* search_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* createWithAi_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* errorLine_ = nullptr;
    AdminMessageBar* messageBar_ = nullptr;
    QListWidget* list_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

// Registers the news list as the console's screen for `nieuws`.
void registerNewsAdministration(AdminConsoleDestination& console);

} // namespace Korvane::Admin
