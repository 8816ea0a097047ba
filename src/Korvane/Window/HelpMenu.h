// The question-mark button at the foot of the sidebar and the help menu it opens.

#pragma once

#include <QToolButton>

#include <functional>
#include <string>

namespace Korvane {

class L10n;
class WorkspaceModel;

// The question-mark button whose menu reaches the news, the manual, the logbook, the shortcuts
// and, where the organisation offers it, support. It keeps no state: the menu is built from the
// workspace each time it opens.
class HelpMenu : public QToolButton {
public:
    // Opens a web address in the user's browser.
    using OpenURL = std::function<void(const std::string& address)>;

    HelpMenu(WorkspaceModel& workspace, const L10n& l10n, OpenURL openURL, QWidget* parent = nullptr);

private:
    void fill();
    void retranslate();

    WorkspaceModel& workspace_;
    const L10n& l10n_;
    OpenURL openURL_;
};

} // namespace Korvane
