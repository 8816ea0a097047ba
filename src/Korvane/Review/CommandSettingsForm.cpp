// How an approved folder's command safety settings are loaded, shown and saved.

#include "Korvane/Review/CommandSettingsForm.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "ToolsCommands/CommandManager.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <span>
#include <thread>

namespace Korvane {

using namespace DesktopAgent;
using ToolsCommands::FolderSettings;

namespace {

// Shows one folder's command settings and sends each change to a background job, with `settings_`
// as the one source of what the controls display. A click builds a patch, `save` passes it to
// `inBackground`, and `refresh` at once puts the controls back to the stored values until the
// answer reaches the main thread. Answers to a load, a save or a rule removal update the state,
// redraw through `refresh` and then emit `settled`. A language change repeats the wording and the
// drawing but loads nothing.
QString text(std::string_view key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(L10n::shared().text(key, parameters));
}

// The modes in the order the form lists them, named by their wire strings.
std::span<const CommandApprovalMode> modeOrder() { return DesktopAgent::allCommandApprovalModes(); }

// Returns the label it was given, so that creating, naming and storing it fit in one expression.
QLabel* named(QLabel* label, const char* name)
{
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Puts the mode's wire string in the middle of the key, so a mode added to the list needs a TITLE
// and a DESCRIPTION text under that same string.
std::string modeKey(CommandApprovalMode mode, std::string_view part)
{
    return "DESKTOP_COMMAND_SAFETY.MODE." + std::string(DesktopAgent::rawValue(mode)) + "." + std::string(part);
}

} // namespace

// Builds the fixed widgets once; later calls change only their text, visibility and state. They
// hang from this form or from `controls_`, so Qt's parent ownership deletes them and the raw
// member pointers need no cleanup. The rule rows are not made here: `refresh` rebuilds them from
// the settings.
CommandSettingsForm::CommandSettingsForm(Environment environment, std::string folder, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)), folder_(std::move(folder))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    notice_ = captionLabel(QString(), this);
    layout->addWidget(notice_);
    // A small busy indicator until the first load returns.
    auto* spinner = new QProgressBar(this);
    // An equal minimum and maximum make Qt draw a moving bar instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(64, 8);
    spinner_ = spinner;
    layout->addWidget(spinner_);
    controls_ = new QWidget(this);
    auto* controls = new QVBoxLayout(controls_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(10);
    modes_ = new QButtonGroup(this);
    modes_->setExclusive(true);
    for (std::size_t at = 0; at < modeOrder().size(); ++at) {
        auto* option = new QRadioButton(controls_);
        // The button's id is the mode's index in `modeOrder`. The click handler, `translate`,
        // `modeButton` and `refresh` rely on that, and `modeDescriptions_` grows in the same
        // order: id 1 is the second mode, with the second description.
        modes_->addButton(option, static_cast<int>(at));
        controls->addWidget(option);
        auto* description = named(captionLabel(QString(), controls_), "modeDescription");
        description->setFont(captionFont(description->font()));
        description->setContentsMargins(22, 0, 0, 0);
        modeDescriptions_.push_back(description);
        controls->addWidget(description);
    }
    useSandbox_ = new QCheckBox(controls_);
    network_ = new QCheckBox(controls_);
    packages_ = new QCheckBox(controls_);
    controls->addWidget(useSandbox_);
    controls->addWidget(network_);
    controls->addWidget(packages_);
    rulesTitle_ = named(new QLabel(controls_), "rulesTitle");
    QFont bold = calloutFont(rulesTitle_->font());
    bold.setBold(true);
    rulesTitle_->setFont(bold);
    controls->addWidget(rulesTitle_);
    rulesEmpty_ = named(captionLabel(QString(), controls_), "rulesEmpty");
    rulesEmpty_->setFont(calloutFont(rulesEmpty_->font()));
    controls->addWidget(rulesEmpty_);
    rules_ = new QVBoxLayout();
    controls->addLayout(rules_);
    layout->addWidget(controls_);
    errorLabel_ = new QLabel(this);
    errorLabel_->setFont(calloutFont(errorLabel_->font()));
    Appearance::showInTone(errorLabel_, Appearance::Tone::error);
    layout->addWidget(errorLabel_);

    // `idClicked` answers a user's click, not `setChecked`, so redrawing the stored mode does not
    // save it again; `updating_` guards the same rule from the form's side.
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) {
        if (updating_) return;
        CommandSettingsPatch patch;
        patch.mode = modeOrder()[static_cast<std::size_t>(id)];
        save(patch);
        refresh(); // shows the stored mode until the save returns
    });
    // One handler serves the three switches. The member pointer names the optional field that a
    // click fills, so a click on the network box gives a patch with `allowNetwork` set and the
    // other fields at their defaults.
    const auto toggle = [this](QCheckBox* box, std::optional<bool> CommandSettingsPatch::*field) {
        connect(box, &QCheckBox::clicked, this, [this, box, field](bool on) {
            if (updating_) return;
            CommandSettingsPatch patch;
            patch.*field = on;
            save(patch);
            // Puts the box back to its stored value while the save runs, so a failed save has
            // nothing to undo.
            refresh();
            (void)box;
        });
    };
    toggle(useSandbox_, &CommandSettingsPatch::useSandbox);
    toggle(network_, &CommandSettingsPatch::allowNetwork);
    toggle(packages_, &CommandSettingsPatch::allowPackageInstalls);
    // Words come before state. With `settings_` still empty, this first `refresh` hides the
    // controls and shows the spinner, or the notice when the policy is not enabled.
    translate();
    refresh();
    // The form outlives a change of the interface language, as the card around it does.
    connect(&L10n::shared(), &L10n::changed, this, [this] {
        translate();
        refresh();
    });
    load();
}

void CommandSettingsForm::translate()
{
    notice_->setText(text("DESKTOP_COMMAND_SAFETY.DISABLED_BY_ADMIN"));
    for (std::size_t at = 0; at < modeOrder().size(); ++at) {
        const auto mode = modeOrder()[at];
        auto* option = modes_->button(static_cast<int>(at));
        option->setText(text(modeKey(mode, "TITLE")));
        modeDescriptions_[at]->setText(text(modeKey(mode, "DESCRIPTION")));
    }
    useSandbox_->setText(text("DESKTOP_COMMAND_SAFETY.USE_SANDBOX"));
    network_->setText(text("DESKTOP_COMMAND_SAFETY.ALLOW_NETWORK"));
    packages_->setText(text("DESKTOP_COMMAND_SAFETY.ALLOW_PACKAGE_INSTALLS"));
    rulesTitle_->setText(text("DESKTOP_COMMAND_SAFETY.RULES_TITLE"));
    rulesEmpty_->setText(text("DESKTOP_COMMAND_SAFETY.RULES_EMPTY"));
}

std::optional<std::string> CommandSettingsForm::error() const
{
    if (!errorKey_) return std::nullopt;
    return L10n::shared().text(*errorKey_, {});
}

// Finds the mode's index and asks the group for the button with that id. A mode absent from
// `modeOrder` gives an id no button has, and so null; `refresh` uses the result unchecked for
// `trusted` and `sandboxAuto`, which must therefore stay in the list.
QRadioButton* CommandSettingsForm::modeButton(CommandApprovalMode mode) const
{
    const auto modes = modeOrder();
    const auto at = std::ranges::find(modes, mode) - modes.begin();
    return static_cast<QRadioButton*>(modes_->button(static_cast<int>(at)));
}

namespace {

// Carries a hold on the command manager to the main thread, which deletes it there.
struct ManagerRelease : QEvent {
    explicit ManagerRelease(std::shared_ptr<ToolsCommands::CommandManager> manager)
        : QEvent(QEvent::None), manager(std::move(manager))
    {
    }
    // The event needs no handler: destroying it drops this hold.
    std::shared_ptr<ToolsCommands::CommandManager> manager;
};

// Never the manager's last owner on its own executor, whose destructor joins that thread. A posted
// event is owned and deleted by the receiving thread alone (a queued functor is not: its sender's
// reference can be the last one); without an application the hold goes with a thread of its own.
void releaseOffExecutor(std::shared_ptr<ToolsCommands::CommandManager> manager)
{
    if (auto* application = QCoreApplication::instance())
        QCoreApplication::postEvent(application, new ManagerRelease(std::move(manager)));
    else
        std::thread([last = std::move(manager)] {}).detach();
}

} // namespace

// Runs `work` with the manager away from the main thread, then queues `then` with the result back
// onto it. `work` must therefore hold copies of what it needs and not touch the form, while `then`
// may use `this` freely. When the manager is already gone, or there is neither a `background`
// function nor a manager, `then` is not called and `settled` is not emitted.
template <class Work, class Then> void CommandSettingsForm::inBackground(Work work, Then then)
{
    QPointer<CommandSettingsForm> self(this);
    // A weak hold, so a job still waiting in a queue does not keep the manager alive; the job
    // takes a strong one only while it runs.
    const std::weak_ptr<ToolsCommands::CommandManager> commands = environment_.commands;
    auto job = [self, commands, work = std::move(work), then = std::move(then)]() mutable {
        auto manager = commands.lock();
        if (!manager) return;
        auto value = work(*manager);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, then = std::move(then), value = std::move(value)]() mutable {
                // Checked on the main thread, where the form is also destroyed, so it cannot
                // vanish between this test and the call.
                if (self) then(std::move(value));
            },
            Qt::QueuedConnection);
        // The job gives up its strong hold here rather than letting it end with the lambda, which
        // may be running on the manager's own executor.
        releaseOffExecutor(std::move(manager));
    };
    if (environment_.background)
        environment_.background(std::move(job));
    else if (environment_.commands)
        environment_.commands->settingsExecutor().async(std::move(job));
}

// A redraw is enough because `refresh` asks for the policy afresh each time.
void CommandSettingsForm::policyChanged() { refresh(); }

void CommandSettingsForm::load()
{
    // The copy goes both to the job and to the answer, which compares it with the folder the form
    // has by then.
    const std::string folder = folder_;
    inBackground([store = environment_.store, account = environment_.account, folder](ToolsCommands::CommandManager& commands) {
        return ToolsCommands::FolderCommandSettings::folderSettings(commands, store, account, folder);
    }, [this, folder](CommandSettingsResult<FolderSettings> loaded) {
        // A late answer for a folder no longer shown is dropped.
        if (folder == folder_) {
            if (loaded) {
                settings_ = loaded->settings;
                // Sandbox information arrives with a load alone; saves and removals replace
                // `settings_` and leave this as it was.
                sandbox_ = loaded->sandbox;
            } else {
                errorKey_ = "DESKTOP_COMMAND_SAFETY.LOAD_ERROR";
            }
            refresh();
        }
        Q_EMIT settled();
    });
}

void CommandSettingsForm::save(CommandSettingsPatch patch)
{
    // Read here, on the calling thread, and copied into the job, so the policy function is not
    // called from the background. Without one, a default policy applies.
    const auto policy = environment_.policy ? environment_.policy() : CommandAdminPolicy{};
    inBackground([store = environment_.store, account = environment_.account, folder = folder_, patch,
                  policy](ToolsCommands::CommandManager& commands) {
        return ToolsCommands::FolderCommandSettings::updateFolderSettings(commands, store, account, folder, patch, policy);
    }, [this](CommandSettingsResult<FolderSettings> saved) {
        if (saved) {
            settings_ = saved->settings;
            errorKey_.reset();
        } else {
            // `settings_` is left alone on failure, so the `refresh` below shows the last stored
            // values beside the error.
            errorKey_ = "DESKTOP_COMMAND_SAFETY.SAVE_ERROR";
        }
        refresh();
        Q_EMIT settled();
    });
}

// The id is captured by value because the job outlives this call, and the caller's string belongs
// to a button that a later `refresh` deletes.
void CommandSettingsForm::removeRule(const std::string& id)
{
    inBackground([store = environment_.store, account = environment_.account, folder = folder_,
                  id](ToolsCommands::CommandManager& commands) {
        return ToolsCommands::FolderCommandSettings::deleteRule(commands, store, account, folder, id);
    }, [this](CommandSettingsResult<FolderSettings> removed) {
        if (removed)
            settings_ = removed->settings;
        else
            errorKey_ = "DESKTOP_COMMAND_SAFETY.SAVE_ERROR";
        refresh();
        Q_EMIT settled();
    });
}

// Redraws everything from `settings_`, `sandbox_`, `errorKey_` and the current policy, and can be
// called at any time on the main thread. `updating_` is raised for the whole pass so that handlers
// ignore changes made here.
void CommandSettingsForm::refresh()
{
    updating_ = true;
    const auto policy = environment_.policy ? environment_.policy() : CommandAdminPolicy{};
    // Exactly one of the notice, the spinner and the controls is visible: a disabled policy picks
    // the notice, and otherwise the presence of `settings_` decides between the other two.
    notice_->setVisible(!policy.enabled);
    spinner_->setVisible(policy.enabled && !settings_);
    controls_->setVisible(policy.enabled && settings_.has_value());
    errorLabel_->setVisible(errorKey_.has_value());
    errorLabel_->setText(QString::fromStdString(error().value_or("")));
    if (settings_) {
        // Sandbox details that have not been loaded count as no sandbox.
        const bool sandbox = sandbox_ && sandbox_->available;
        const auto& s = *settings_;
        // An exclusive group ignores unchecking its current button, and checking another unchecks
        // it. Going from id 0 to id 2, the false for id 0 does nothing and the true for id 2 moves
        // the mark.
        for (std::size_t at = 0; at < modeOrder().size(); ++at)
            modes_->button(static_cast<int>(at))->setChecked(modeOrder()[at] == s.mode);
        // Disabling leaves the check mark alone, so a stored mode that the policy no longer allows
        // still shows as the current one.
        modeButton(CommandApprovalMode::trusted)->setEnabled(policy.autoRunAllowed);
        modeButton(CommandApprovalMode::sandboxAuto)->setEnabled(policy.autoRunAllowed && sandbox);
        useSandbox_->setChecked(s.useSandbox);
        useSandbox_->setEnabled(sandbox);
        network_->setChecked(s.allowNetwork);
        // Follows the stored sandbox switch, not a click still being saved.
        network_->setEnabled(s.useSandbox);
        packages_->setChecked(s.allowPackageInstalls);
        packages_->setEnabled(policy.autoRunAllowed && sandbox);
        rulesEmpty_->setVisible(s.rules.empty());
        // Deleting a layout does not delete the widgets it arranged, so each row is emptied first
        // and its widgets are deleted separately. The stretch in a row has no widget, hence the
        // test.
        while (auto* item = rules_->takeAt(0)) {
            if (auto* inner = item->layout())
                while (auto* child = inner->takeAt(0)) {
                    if (auto* widget = child->widget()) widget->deleteLater();
                    delete child;
                }
            delete item;
        }
        for (const auto& rule : s.rules) {
            std::string tokens;
            // Joins the tokens with single spaces: "git" and "push" become "git push".
            for (const auto& token : rule.tokens)
                tokens += (tokens.empty() ? "" : " ") + token;
            auto* row = new QHBoxLayout();
            auto* kind = named(captionLabel(QString(), controls_), "ruleKind");
            kind->setText(text(std::string("DESKTOP_COMMAND_SAFETY.RULE_KIND.") + std::string(rawValue(rule.kind))));
            kind->setFont(captionFont(kind->font()));
            auto* words = named(new QLabel(QString::fromStdString(tokens), controls_), "ruleTokens");
            words->setFont(monospacedFont(calloutFont(words->font())));
            auto* remove = new QToolButton(controls_);
            remove->setAutoRaise(true);
            remove->setIcon(symbolIcon("trash"));
            remove->setToolTip(text("DESKTOP_COMMAND_SAFETY.REMOVE_RULE", {{"rule", tokens}}));
            // Keeps its own copy of the id, as `rule` refers into `settings_`, which the next
            // answer replaces.
            connect(remove, &QToolButton::clicked, this, [this, id = rule.id] { removeRule(id); });
            row->addWidget(kind);
            row->addWidget(words);
            row->addStretch(1);
            row->addWidget(remove);
            rules_->addLayout(row);
        }
    }
    updating_ = false;
}

} // namespace Korvane
