// The menu button that shows and picks a chat's model.

#pragma once

#include "Korvane/Workspace/DesktopModel.h"

#include <QToolButton>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMenu;

namespace Korvane {

class LocalModelList;

// The menu button that shows a chat's model and offers the local server's models and the cloud
// models the tenant allows; it only reports the choice.
class ModelPicker : public QToolButton {
    Q_OBJECT

public:
    struct Sources {
        LocalModelList* local = nullptr;
        // Without a list of its own, the picker reads the window's local models, whether their
        // server answered, and asks it again each time it is shown.
        std::function<std::vector<DesktopModel>()> localModels{};
        std::function<bool()> localConnected{};
        std::function<void()> refreshLocal{};
        // The tenant's chat models, in the catalogue's order.
        std::function<std::vector<DesktopModel>()> cloudModels;
        std::function<bool()> offlineMode;
        std::function<std::optional<DesktopModel>()> current;
        std::function<std::string(std::string_view)> text;
    };

    explicit ModelPicker(Sources sources, QWidget* parent = nullptr);

    QMenu* modelMenu() const { return menu_; }
    // Redraws the button and the menu from the sources.
    void rebuild();

Q_SIGNALS:
    void chosen(const DesktopModel& model);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshLocal();

    Sources sources_;
    QMenu* menu_ = nullptr;
};

} // namespace Korvane
