// How the window's toolbar shows the chat's folder, the panel switches and the runs menu.

#include "Korvane/Inspector/WorkspaceToolbar.h"

#include "Korvane/Inspector/RunningTasksMenu.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStyle>
#include <QLabel>
#include <QToolButton>

#include <algorithm>
#include <array>

namespace Korvane {

namespace {

// Lays out the toolbar row and keeps its checkable buttons in step with the inspector state stored
// for the open chat. A user's toggle is written to the inspector model through toggled(), and
// syncSwitches() then reads the model back into the buttons. setChat() decides what is visible and
// runs the same sync. Creation, translation and syncing all walk the table below by position, so a
// button and its table entry share one index.
struct PanelSwitch {
    InspectorPanel panel;
    const char* key;
    // Its symbol (SymbolIcon.h): theme icons, never emoji, which need a font not installed everywhere.
    const char* symbol;
};

// panelSwitch() uses the panel's enum value as an index into the buttons made in this order, so
// the order here must follow the values of InspectorPanel.
const std::array<PanelSwitch, 5> panelSwitches{{
    {InspectorPanel::changes, "LOCAL_CHANGES.TITLE", "plus.forwardslash.minus"},
    {InspectorPanel::commands, "LOCAL_COMMANDS.PANEL_TITLE", "terminal"},
    {InspectorPanel::progress, "AGENT_PROGRESS.TITLE", "checklist"},
    {InspectorPanel::files, "DESKTOP_FILE_VIEWER.FILES_TAB", "folder"},
    {InspectorPanel::browser, "DESKTOP_BROWSER.TITLE", "globe"},
}};

} // namespace

// "C:\work\demo\" is read as "C:/work/demo/", whose parts are "C:", "work", "demo" and an empty
// one after the last slash. Empty parts are skipped, so the title is "demo". For "/" no part
// remains and the text comes back unchanged.
std::string WorkspaceToolbar::folderTitle(const std::string& folder)
{
    std::string text = folder;
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string last;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Without a further slash find() gives npos, which is capped to the length; start then
        // lands one past the end and the loop stops.
        const auto end = std::min(text.find('/', start), text.size());
        if (end > start) last = text.substr(start, end - start);
        start = end + 1;
    }
    return last.empty() ? folder : last;
}

// With files open, a click on browser gives browser and open; a second click on browser gives
// browser and closed. The closed state still names the panel.
InspectorState WorkspaceToolbar::toggled(InspectorState current, InspectorPanel panel)
{
    const bool on = current.open && current.panel == panel;
    if (!on) return {panel, true};
    return {panel, current.panel != panel};
}

WorkspaceToolbar::WorkspaceToolbar(WorkspaceModel& workspace, InspectorModel& inspector, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), inspector_(inspector), l10n_(l10n)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    labelIcon_ = new QLabel(this);
    layout->addWidget(labelIcon_);
    label_ = new QLabel(this);
    label_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label_);
    layout->addStretch(1);

    switches_ = new QWidget(this);
    auto* group = new QHBoxLayout(switches_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(2);
    for (const auto& entry : panelSwitches) {
        auto* button = new QToolButton(switches_);
        button->setIcon(symbolIcon(entry.symbol));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        button->setAutoRaise(true);
        // A click, Space or a screen reader's toggle; the switches' own sync already matches the state.
        connect(button, &QToolButton::toggled, this, [this, panel = entry.panel](bool on) {
            // Clearing the chat unchecks a checked switch, which also arrives here; without a chat
            // there is no state to write.
            if (!chatId_) return;
            const auto current = inspector_.inspector(*chatId_);
            // setChecked() in syncSwitches() emits toggled as well. The model already holds the
            // matching state then, so stopping here keeps a sync from being stored as a click.
            if ((current.open && current.panel == panel) == on) return;
            inspector_.setInspector(*chatId_, toggled(current, panel));
            // Brings the other switches in line too, such as unchecking the panel that was open
            // before.
            syncSwitches();
        });
        group->addWidget(button);
        panelSwitches_.push_back(button);
    }
    layout->addWidget(switches_);

    runs_ = new RunningTasksMenu(workspace_, l10n_, this);
    layout->addWidget(runs_);

    search_ = new QToolButton(this);
    search_->setObjectName(QStringLiteral("searchButton"));
    search_->setIcon(symbolIcon("text.magnifyingglass"));
    search_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    search_->setAutoRaise(true);
    connect(search_, &QToolButton::clicked, this, &WorkspaceToolbar::searchRequested);
    layout->addWidget(search_);

    connect(&inspector_, &InspectorModel::inspectorChanged, this, [this] { syncSwitches(); });
    connect(&l10n_, &L10n::changed, this, &WorkspaceToolbar::retranslate);
    // Both calls work on the widgets created above, so they come last. The toolbar starts without
    // a chat, with the folder label and the switches hidden.
    retranslate();
    setChat(std::nullopt);
}

void WorkspaceToolbar::retranslate()
{
    for (std::size_t index = 0; index < panelSwitches_.size(); ++index) {
        const QString text = QString::fromStdString(l10n_.text(panelSwitches[index].key));
        panelSwitches_[index]->setText(text);
        panelSwitches_[index]->setToolTip(text);
        panelSwitches_[index]->setAccessibleName(text);
    }
    search_->setText(QString::fromStdString(l10n_.text("DESKTOP_PARITY_POLISH.SEARCH_BUTTON_LABEL")));
    search_->setAccessibleName(search_->text());
    // The palette's shortcut on this platform is Control with K.
    search_->setToolTip(QString::fromStdString(
        l10n_.text("DESKTOP_PARITY_POLISH.SEARCH_BUTTON_TOOLTIP", {{"shortcut", "Ctrl+K"}})));
}

// at() throws std::out_of_range for a panel that has no button.
QToolButton* WorkspaceToolbar::panelSwitch(InspectorPanel panel) const
{
    return panelSwitches_.at(static_cast<std::size_t>(panel));
}

// Each call replaces the whole state: a folder or project left out counts as none. A project
// without a folder shows no label.
void WorkspaceToolbar::setChat(std::optional<std::string> chatId, std::optional<std::string> folder,
                               std::optional<std::string> project)
{
    chatId_ = std::move(chatId);
    label_->setVisible(chatId_ && folder);
    labelIcon_->setVisible(chatId_ && folder);
    if (chatId_ && folder) {
        showSymbol(labelIcon_, project ? "shippingbox" : "folder", 16);
        // The project's name takes precedence over the folder's; the tooltip still gives the full
        // path after it.
        label_->setText(QString::fromStdString(project ? *project : folderTitle(*folder)));
        label_->setToolTip(QString::fromStdString(l10n_.text("LOCAL.WORKSPACE.TITLE") + ": " +
                                                  (project ? *project + " — " : std::string()) + *folder));
    }
    switches_->setVisible(chatId_.has_value());
    if (picker_) picker_->setVisible(chatId_.has_value());
    syncSwitches();
}

// Deletes the earlier picker, so callers must not use that one afterwards. Null just removes it.
void WorkspaceToolbar::setModelPicker(QWidget* picker)
{
    delete picker_;
    picker_ = picker;
    if (!picker_) return;
    auto* row = static_cast<QHBoxLayout*>(layout());
    // Inserting at the switches' own index pushes them one place to the right, so the picker lands
    // directly before them.
    row->insertWidget(row->indexOf(switches_), picker_);
    picker_->setVisible(chatId_.has_value());
}

// Without a chat a default InspectorState stands in for the stored one.
void WorkspaceToolbar::syncSwitches()
{
    const auto state = chatId_ ? inspector_.inspector(*chatId_) : InspectorState{};
    for (std::size_t index = 0; index < panelSwitches_.size(); ++index)
        panelSwitches_[index]->setChecked(state.open && state.panel == panelSwitches[index].panel);
}

} // namespace Korvane
