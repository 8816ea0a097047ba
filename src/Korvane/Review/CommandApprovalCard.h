// The card in which the user decides on a command waiting for approval.

#pragma once

#include "DesktopAgent/Commands/CommandSettings.h"
#include "DesktopAgent/Commands/DesktopCommand.h"

#include <QFrame>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QPushButton;
class QShortcut;
class QToolButton;

namespace Korvane {

// A command line as shown: control characters (except line feed), DEL and the C1 controls become
// "\u" and four lower-case hexadecimal digits, so nothing hidden reaches the screen.
std::string commandDisplayText(std::string_view command);

// The card in which the user decides on a command or built-in action waiting for approval: what
// will run and under which conditions, its warnings, and one button per decision it offers. It
// keeps no state: each decision goes to `decide` (the run coordinator), and the card stays as it is
// until its host drops it.
class CommandApprovalCard : public QFrame {
    Q_OBJECT

public:
    // The symbol of a command by what it runs: a shell command (or a server), or a built-in action.
    static std::string_view symbol(const DesktopAgent::DesktopCommand& command);

    using Decide = std::function<void(const DesktopAgent::DesktopCommand& command, bool approved,
                                      std::optional<DesktopAgent::CommandRemember> remember)>;

    CommandApprovalCard(DesktopAgent::DesktopCommand command, Decide decide, std::function<void(const std::string& chatId)> openPanel,
                        QWidget* parent = nullptr);

    QPushButton* primaryButton() const { return primary_; }
    QPushButton* denyButton() const { return deny_; }
    QPushButton* trustButton() const { return trust_; }
    QPushButton* sandboxAutoButton() const { return sandboxAuto_; }
    QToolButton* alwaysAllowMenu() const { return always_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* chipLabel() const { return chips_; }
    QLabel* commandLabel() const { return commandText_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    static void followFocus(QShortcut& shortcut);
    // Return pressed while several cards hold it.
    void runAmbiguousReturn();
    void paintCommandBox();
    // Sets a text now and again whenever the interface language changes.
    void translated(std::function<void()> apply);
    void send(bool approved, std::optional<DesktopAgent::CommandRemember> remember);

    DesktopAgent::DesktopCommand command_;
    Decide decide_;
    QLabel* title_;
    QLabel* chips_;
    QLabel* commandText_ = nullptr;
    QPushButton* deny_;
    QPushButton* primary_;
    QPushButton* trust_ = nullptr;
    QPushButton* sandboxAuto_ = nullptr;
    QToolButton* always_ = nullptr;
    std::vector<std::function<void()>> texts_;
};

} // namespace Korvane
