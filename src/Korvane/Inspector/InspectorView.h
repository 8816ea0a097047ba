// The inspector's content beside a chat: the one panel the chat's inspector state names.

#pragma once

#include "Korvane/Inspector/InspectorModel.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QStackedLayout;

namespace Korvane {

class BrowserPanelController;
class L10n;

// The inspector column beside a chat: the one panel the chat's inspector state names (changes,
// commands, progress, files or browser). It keeps no state of its own; a panel shown again starts
// afresh, while what it shows from shared models (live run, shown file, browser) stays.
class InspectorView final : public QWidget {
    Q_OBJECT

public:
    // Makes a panel that lives elsewhere (the changes and commands panels) for a chat and folder.
    using PanelFactory = std::function<QWidget*(const std::string& chatId, const std::optional<std::string>& folder,
                                                QWidget* parent)>;

    struct Panels {
        PanelFactory changes;
        PanelFactory commands;
        // The window's browser when none was given, asked for when the browser tab shows.
        std::function<BrowserPanelController*()> browser;
        // What the browser tab says when `browser` gives none; the empty panel's text otherwise.
        std::string browserUnavailable;
    };

    InspectorView(InspectorModel& model, std::string chatId, std::optional<std::string> folder, L10n& l10n,
                  BrowserPanelController* browser, Panels panels = {}, QWidget* parent = nullptr);

    InspectorPanel shownPanel() const { return shown_; }
    QWidget* currentPanel() const { return current_; }

private:
    void rebuild();

    InspectorModel& model_;
    std::string chatId_;
    std::optional<std::string> folder_;
    L10n& l10n_;
    BrowserPanelController* browser_;
    Panels panels_;
    QStackedLayout* stack_ = nullptr;
    QWidget* current_ = nullptr;
    InspectorPanel shown_ = InspectorPanel::changes;
};

} // namespace Korvane
