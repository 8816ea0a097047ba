// The first screen of a new chat.

#pragma once

#include "Korvane/Chat/OfflineStatusCard.h"
#include "Korvane/Chat/StartChatActions.h"
#include "Korvane/Workspace/PlaceMenu.h"

#include <QWidget>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class L10n;

// The first screen of a new chat: its title, the offline card while the workspace is offline, the
// place picker and, below them, the composer.
class StartView : public QWidget {
    Q_OBJECT

public:
    struct Services {
        std::function<std::vector<DesktopAgent::DesktopProject>()> projects;
        std::function<std::optional<std::string>()> defaultRoot;
        // The label of a place for the place menu's button.
        std::function<std::string(const ChatPlace&)> placeTitle;
        std::function<std::vector<std::string>()> allowedRoots;
        // Approves a folder the user chose; the stored path, or the refusal's text.
        std::function<std::expected<std::string, std::string>(const std::string& folder)> approveFolder;
        // Asks the user for a folder; none when cancelled.
        std::function<std::optional<std::string>(const QString& prompt)> chooseFolder;
        std::function<void(std::string)> reportError;
        std::function<bool()> offline;
        // Whether the local model server answered and how many models it has.
        std::function<std::pair<bool, std::size_t>()> localServer;
        // Asks the local server again; `done` runs when it has answered.
        std::function<void(std::function<void()> done)> refreshLocalModels;
        // The name of the cloud project chosen elsewhere for the new chat, while there is one, and its removal.
        std::function<std::optional<std::string>()> cloudProjectName;
        std::function<void()> clearCloudProject;
    };

    StartView(Services services, L10n& l10n, QWidget* parent = nullptr);

    const ChatPlace& place() const { return place_; }
    void setPlace(ChatPlace place);
    // The composer's place under the picker; the view takes ownership.
    void setComposer(QWidget* composer);
    QWidget* composer() const { return composer_; }
    // Gives up the composer without deleting it; it has no parent afterwards, and no lock of this screen.
    QWidget* takeComposer();
    // This screen's submit action, whose start, once begun, runs to its end also when the screen goes.
    StartChatActions* actions() const { return actions_.get(); }
    void setActions(std::unique_ptr<StartChatActions> actions) { actions_ = std::move(actions); }
    // True while this screen's start runs (false on a new screen); its composer is locked meanwhile.
    bool sending() const { return actions_ && actions_->sending(); }
    void lockComposer(bool locked);
    QToolButton* placeButton() const { return placeButton_; }
    QWidget* offlineCard() const { return offlineCard_; }
    // Re-reads offline mode and the local server; the card that comes into view checks the server once.
    void refreshOffline();
    // Shows, renames or hides the cloud project's chip beside the place button.
    void refreshCloudProject();
    QToolButton* cloudProjectChip() const { return cloudChip_; }

Q_SIGNALS:
    void placeChanged();

private:
    std::string placeTitle() const;
    void rebuildMenu();
    void addFolder();

    Services services_;
    L10n& l10n_;
    ChatPlace place_;
    QVBoxLayout* column_;
    OfflineStatusCard* offlineCard_;
    QToolButton* placeButton_;
    QToolButton* cloudChip_;
    QWidget* composer_ = nullptr;
    bool composerLocked_ = false;
    std::unique_ptr<StartChatActions> actions_;
    bool offlineShown_ = false;
};

} // namespace Korvane
