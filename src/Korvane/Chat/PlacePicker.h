// The start screen's row that chooses where a new chat works.

#pragma once

#include "Korvane/Workspace/PlaceMenu.h"

#include <QWidget>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QToolButton;

namespace Korvane {

class L10n;

// The place menu (desktop projects, approved folders, add folder) and, while one is chosen elsewhere,
// the cloud project's chip. The place is the workspace's; this row only shows and sets it.
class PlacePicker : public QWidget {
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
        // Asks the user for a folder, `prompt` on the confirm button; none when cancelled.
        std::function<std::optional<std::string>(const QString& prompt)> chooseFolder;
        std::function<void(std::string)> reportError;
        // The name of the cloud project chosen elsewhere for the new chat, while there is one, and its removal.
        std::function<std::optional<std::string>()> cloudProjectName;
        std::function<void()> clearCloudProject;
    };

    PlacePicker(Services services, L10n& l10n, QWidget* parent = nullptr);

    const ChatPlace& place() const { return place_; }
    void setPlace(ChatPlace place);
    QToolButton* placeButton() const { return placeButton_; }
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
    QToolButton* placeButton_;
    QToolButton* cloudChip_;
};

} // namespace Korvane
