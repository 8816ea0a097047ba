// How the local tab lays out offline mode, the model server, tool servers, folders and command safety.

#include "Korvane/Settings/LocalModeSettingsTab.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Chat/OfflineStatusCard.h"
#include "Korvane/Composer/ComposerPreferences.h"
#include "Korvane/Review/CommandSettingsForm.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Settings/LocalMCPModel.h"
#include "Korvane/Settings/LocalModeRules.h"
#include "Korvane/Settings/LocalToolServerSheets.h"
#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Settings/SettingsSections.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/OfflineModeToggle.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopCore/UserDefaults.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace Korvane {

namespace {

using SettingsSections::clear;
using SettingsSections::secondary;
using SettingsSections::section;

// The Ollama server's public download page.
constexpr auto ollamaDownload = "https://ollama.com/download";

// Builds the local settings page and redraws its sections from the runtime, the workspace and the
// process-wide LocalMCPModel. The constructor lays out the fixed parts once; the draw methods
// clear and refill a section's rows when a signal or a finished check calls for it. Checks of the
// model server run through refreshOllama(), one at a time, and end in finishOllamaRefresh(). User
// actions go to the runtime or the shared model, and the page follows what those publish.
QLabel* icon(std::string_view symbol, QWidget* parent = nullptr, QPalette::ColorRole role = QPalette::ButtonText)
{
    auto* label = new QLabel(parent);
    showSymbol(label, symbol, 16, role);
    return label;
}

// A symbol in a tone, following the appearance.
QLabel* toneIcon(std::string_view symbol, Appearance::Tone tone)
{
    auto* label = new QLabel;
    Appearance::showInTone(label, tone);
    showSymbol(label, symbol, 16, QPalette::WindowText);
    return label;
}

// A small, endless progress indicator.
QProgressBar* spinner(QWidget* parent = nullptr)
{
    auto* bar = new QProgressBar(parent);
    // Equal limits put a Qt progress bar into its busy state, which moves without a known end.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 8);
    return bar;
}

// A secondary line in the caption size: the line under a row's title.
QLabel* caption(const QString& text, QWidget* parent = nullptr)
{
    auto* label = secondary(text, parent);
    label->setFont(captionFont(label->font()));
    return label;
}

// A section's footer, a little smaller than the rows above it.
QLabel* footnote(const QString& text, QWidget* parent)
{
    auto* label = secondary(text, parent);
    auto font = label->font();
    // A 10 point font becomes 9.2 points.
    font.setPointSizeF(font.pointSizeF() * 0.92);
    label->setFont(font);
    return label;
}

// The leading symbol beside a title and a secondary line.
QWidget* itemRow(QLabel* symbol, const QString& title, QLabel* below)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    // Not attached to a widget yet; addLayout() below makes `row` the parent of both labels.
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    lines->addWidget(new QLabel(title));
    lines->addWidget(below);
    layout->addLayout(lines, 1);
    return row;
}

// A folder's full path on one line, left to right in every language, shortened in the middle to
// the room it gets; its accessible name keeps the whole path.
class PathLabel final : public QLabel {
public:
    explicit PathLabel(const QString& path) : path_(path)
    {
        setObjectName(QStringLiteral("settingsLocalFolderPath"));
        setLayoutDirection(Qt::LeftToRight);
        // Without this, a folder name that looks like markup would be rendered instead of shown.
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
        setForegroundRole(QPalette::PlaceholderText);
        setFont(captionFont(font()));
        setAccessibleName(path);
        // The label's wish for width is ignored, so a long path cannot widen the page. Together
        // with the zero minimum width below, the layout may shrink it freely and fit() shortens
        // the text to match.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        fit();
    }

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // The shortened text depends on the width, so each new size needs a new fit.
        fit();
    }

private:
    // Works from path_, not from the text on show, so the path grows back when the label gets
    // wider.
    void fit()
    {
        // Isolated, so that the slashes stay in place inside a right-to-left page.
        const auto shown = width() > 0 ? fontMetrics().elidedText(path_, Qt::ElideMiddle, width() - 2) : path_;
        // U+2066 opens a left-to-right isolate and U+2069 closes it. They are added after eliding,
        // so the shortening cannot cut one of them off.
        const auto isolated = QChar(0x2066) + shown + QChar(0x2069);
        // Setting a label's text asks for a new layout, which may resize it and lead back here;
        // skipping an equal text ends that circle.
        if (text() != isolated) setText(isolated);
    }

    QString path_;
};

// A row whose only content sits at its trailing edge.
QHBoxLayout* trailing(QWidget* content)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(content);
    return row;
}

} // namespace

LocalModeSettingsTab::LocalModeSettingsTab(WorkspaceModel& workspace, SettingsModel& model, const L10n& l10n,
                                           std::shared_ptr<DesktopCore::UserDefaults> defaults,
                                           WorkspaceFolders::Chooser chooseFolder, QWidget* parent)
    : QWidget(parent), workspace_(workspace), model_(&model), l10n_(l10n), defaults_(std::move(defaults)),
      chooseFolder_(std::move(chooseFolder)), runtime_(workspace.runtime())
{
    setObjectName(QStringLiteral("settingsLocal"));
    // Reads l10n_ at the moment of the call, so the fixed labels below keep the language the page
    // was built in.
    const auto text = [this](std::string_view key) { return SettingsSections::text(l10n_, key); };
    auto* layout = new QVBoxLayout(this);

    // The order of these calls is the order of the sections on the page.
    buildOffline(layout);

    ollamaRows_ = section(layout, this, text("LOCAL.OLLAMA.TITLE"), "settingsLocalOllama");
    auto* ollamaBox = ollamaRows_->parentWidget();
    // The redrawn rows get a layout of their own inside the section. The button and the footnote
    // stay outside it, so clear() in drawOllama() does not take them away.
    auto* ollamaOuter = new QVBoxLayout;
    ollamaRows_->addLayout(ollamaOuter);
    checkButton_ = new QPushButton(symbolIcon("arrow.clockwise"), text("LOCAL.OLLAMA.CHECK_CONNECTION"), ollamaBox);
    checkButton_->setObjectName(QStringLiteral("settingsLocalCheckOllama"));
    ollamaRows_->addLayout(trailing(checkButton_));
    ollamaRows_->addWidget(footnote(text("LOCAL.OLLAMA.DESCRIPTION") + QLatin1Char(' ') + text("DESKTOP_PREMIUM.LOCAL_STORAGE"), ollamaBox));
    // From here on the member means the inner layout. This must come after the button and footnote
    // were added through the outer one.
    ollamaRows_ = ollamaOuter;
    // True makes a failed check show a notice, since here the person asked for it.
    connect(checkButton_, &QPushButton::clicked, this, [this] { refreshOllama(true); });

    serverRows_ = section(layout, this, text("LOCAL.MCP.TITLE"), "settingsLocalServers");
    auto* serverBox = serverRows_->parentWidget();
    auto* serverOuter = new QVBoxLayout;
    serverRows_->addLayout(serverOuter);
    addTools_ = new QPushButton(symbolIcon("plus"), text("MCP.STORE.ADD_TOOLS"), serverBox);
    addTools_->setObjectName(QStringLiteral("settingsLocalAddTools"));
    serverRows_->addLayout(trailing(addTools_));
    serverRows_->addWidget(
        footnote(text("SETTINGS.INTEGRATIONS.LOCAL_DESCRIPTION") + QLatin1Char(' ') + text("DESKTOP_PREMIUM.OPTIONAL_TOOLS"), serverBox));
    // Switched to the inner layout as in the model server section, so drawServers() leaves the
    // button and footnote in place.
    serverRows_ = serverOuter;
    connect(addTools_, &QPushButton::clicked, this, [this] {
        // This tab adds local servers only; remote picks are the connections tab's.
        auto* store = new MCPStoreSheet(l10n_, {}, [self = QPointer<LocalModeSettingsTab>(this)](const MCPStoreSheet::Choice& choice) {
            if (self && choice.kind == MCPStoreSheet::Choice::Kind::local) self->chooseFromStore(choice.local);
        }, this);
        // open() below returns at once, so the sheet has to delete itself when it is closed.
        store->setAttribute(Qt::WA_DeleteOnClose);
        store->open();
    });

    buildFollowUp(layout);

    folderRows_ = section(layout, this, text("LOCAL.FILE_TOOLS.ALLOWED_DIRECTORIES"), "settingsLocalFolders");
    auto* folderBox = folderRows_->parentWidget();
    auto* folderOuter = new QVBoxLayout;
    folderRows_->addLayout(folderOuter);
    auto* add = new QPushButton(symbolIcon("folder.badge.plus"), text("LOCAL.FILE_TOOLS.ADD_DIRECTORY"), folderBox);
    add->setObjectName(QStringLiteral("settingsLocalAddFolder"));
    folderRows_->addLayout(trailing(add));
    folderRows_->addWidget(footnote(text("LOCAL.FILE_TOOLS.DESCRIPTION"), folderBox));
    folderRows_ = folderOuter;
    connect(add, &QPushButton::clicked, this, &LocalModeSettingsTab::addFolder);

    // Has no fixed button or footnote, so the member keeps the section's own layout and
    // drawCommandSafety() rebuilds it whole.
    commandRows_ = section(layout, this, text("DESKTOP_COMMAND_SAFETY.SETTINGS_TITLE"), "settingsLocalCommands");
    layout->addStretch(1);

    // The shared model reports to the settings of the tab that took it last.
    mcp().setReport([model = model_](const std::string& sentence) {
        if (model) model->setNotice(sentence);
    });
    mcp().setWarningAlert(warningAlertOver(this));
    // The model outlives this tab; with `this` as the receiver, Qt ends both connections when the
    // tab is destroyed.
    connect(&mcp(), &LocalMCPModel::serversChanged, this, &LocalModeSettingsTab::drawServers);
    connect(&mcp(), &LocalMCPModel::busyChanged, this, &LocalModeSettingsTab::drawServers);
    if (runtime_) {
        // A change of the approved folders or of the default can also change the answer of
        // commandFolder(), so both sections are redrawn.
        connect(runtime_, &RuntimeHost::allowedRootsChanged, this, [this] {
            drawFolders();
            drawCommandSafety();
        });
        connect(runtime_, &RuntimeHost::defaultRootChanged, this, [this] {
            drawFolders();
            drawCommandSafety();
        });
    }
    // The first pass fills the sections from what is known now. The model server has not been
    // asked yet, so its section shows a spinner until a check answers.
    drawOllama();
    drawServers();
    drawFolders();
    drawCommandSafety();
}

LocalMCPModel& LocalModeSettingsTab::mcp() const
{
    // Without a runtime there is no manager to pass; the model accepts null and then lists nothing
    // and starts nothing.
    return LocalMCPModel::shared(runtime_ ? runtime_->mcp() : nullptr,
                                 [l10n = &l10n_](std::string_view key, const TranslationParameters& parameters) {
                                     return l10n->text(key, parameters);
                                 });
}

void LocalModeSettingsTab::notice(const std::string& text)
{
    if (model_) model_->setNotice(text);
}

void LocalModeSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs each time the tab is shown. False keeps a server that is not running from raising a
    // notice nobody asked for.
    refreshOllama(false);
    mcp().refresh();
}

void LocalModeSettingsTab::buildOffline(QVBoxLayout* layout)
{
    auto* rows = section(layout, this, SettingsSections::text(l10n_, "OFFLINE_MODE.TITLE"), "settingsLocalOffline");
    auto* box = rows->parentWidget();
    // The sidebar's own row: its symbol, title and switch, enabled and explained by the same rule.
    auto* toggle = new OfflineModeToggle(workspace_, l10n_, box);
    toggle->setObjectName(QStringLiteral("settingsLocalOfflineToggle"));
    rows->addWidget(toggle);
    OfflineStatusCard::Services services;
    // Asked by the card through a function, so it gets the workspace's current flag and model
    // count and not those from when the page was built.
    services.localServer = [this] { return std::pair<bool, std::size_t>{workspace_.ollamaConnected(), workspace_.localModels().size()}; };
    // The card's retry is the tab's own check of the local server.
    services.refreshLocalModels = [this](std::function<void()> done) {
        // Queued before the check is requested, so the callback is already in place whichever
        // check ends up answering it.
        ollamaWaiters_.push_back(std::move(done));
        refreshOllama(false);
    };
    offlineCard_ = new OfflineStatusCard(std::move(services), l10n_, box);
    rows->addWidget(offlineCard_);
    // A volatile runtime gets the footnote about encryption in place of the general hint.
    rows->addWidget(footnote(SettingsSections::text(l10n_, runtime_ && runtime_->isVolatile() ? "OFFLINE_MODE.NOT_ENCRYPTED"
                                                                                               : "NATIVE.OFFLINE_TOGGLE_HINT"),
                             box));
    const auto draw = [this] {
        // The card shows just in offline mode, but it is refreshed either way and so is current
        // when it appears.
        offlineCard_->setVisible(workspace_.offlineMode());
        offlineCard_->refresh();
    };
    // Called once by hand, as the signals below report later changes and not the present state.
    draw();
    connect(&workspace_, &WorkspaceModel::offlineModeChanged, this, draw);
    connect(&workspace_, &WorkspaceModel::offlineModeAllowedChanged, this, draw);
    connect(&workspace_, &WorkspaceModel::modelsChanged, this, draw);
}

void LocalModeSettingsTab::buildFollowUp(QVBoxLayout* layout)
{
    const auto text = [this](std::string_view key) { return SettingsSections::text(l10n_, key); };
    auto* rows = section(layout, this, text("DESKTOP_PARITY_POLISH.SETTINGS_TASKS_TITLE"), "settingsLocalFollowUp");
    auto* box = rows->parentWidget();
    rows->addWidget(new QLabel(text("DESKTOP_COMPOSER.SETTINGS_FOLLOW_UP_LABEL"), box));
    auto* steer = new QRadioButton(text("DESKTOP_COMPOSER.SETTINGS_FOLLOW_UP_STEER"), box);
    steer->setObjectName(QStringLiteral("settingsLocalFollowUpSteer"));
    auto* queue = new QRadioButton(text("DESKTOP_COMPOSER.SETTINGS_FOLLOW_UP_QUEUE"), box);
    queue->setObjectName(QStringLiteral("settingsLocalFollowUpQueue"));
    // Makes the two buttons exclude each other, and as a child of the section's box it goes away
    // with it.
    auto* group = new QButtonGroup(box);
    group->addButton(steer);
    group->addButton(queue);
    // Without stored defaults, "steer" is the one checked.
    const bool queued = defaults_ && ComposerPreferences::followUpBehavior(*defaults_) == ComposerPreferences::FollowUpBehavior::queue;
    (queued ? queue : steer)->setChecked(true);
    rows->addWidget(steer);
    rows->addWidget(queue);
    rows->addWidget(footnote(text("DESKTOP_COMPOSER.SETTINGS_FOLLOW_UP_HINT"), box));
    // Only a change is written; opening the tab writes nothing.
    const auto store = [this](const char* value) {
        if (defaults_) (void)defaults_->set(ComposerPreferences::followUpKey, DesktopCore::JSONValue(std::string(value)));
    };
    // clicked() comes from the person's action and not from setChecked() above, which is why
    // filling in the stored choice does not write it back.
    connect(steer, &QRadioButton::clicked, this, [store] { store("steer"); });
    connect(queue, &QRadioButton::clicked, this, [store] { store("queue"); });
}

void LocalModeSettingsTab::refreshOllama(bool report)
{
    // Asked again while a check runs (the offline card's retry): that check may have read the server
    // before it changed, so another follows it.
    if (checking_) {
        // A flag and not a count: three requests during one check lead to a single further check.
        recheck_ = true;
        return;
    }
    // Set before drawing, because drawOllama() reads it to disable the button.
    checking_ = true;
    drawOllama();
    // The shared pointer is copied on the main thread, so the background job does not touch
    // runtime_.
    auto client = runtime_ ? runtime_->ollama() : nullptr;
    inBackground([client, report, guard = QPointer<LocalModeSettingsTab>(this)] {
        // Without a client the status stays disconnected without an error of its own: the notice then
        // names the server as unreachable in the interface language.
        auto status = client ? client->status() : DesktopAgent::OllamaStatus{};
        onMainThread(guard, [client, status = std::move(status), report](LocalModeSettingsTab& tab) mutable {
            // The status is shown at once; the model rows keep the previous list until it follows.
            tab.ollama_ = status;
            tab.drawOllama();
            if (!status.connected) {
                // Dropped with the connection, so old models do not come back on show when the
                // server returns. The redraw follows at the end of finishOllamaRefresh().
                tab.ollamaModels_.clear();
                tab.finishOllamaRefresh(status, report);
                return;
            }
            // The listing is a second background step, so the connection shows without waiting for
            // it. The client is present here, because the status used without one is not
            // connected.
            inBackground([client, status = std::move(status), report, guard = QPointer<LocalModeSettingsTab>(&tab)]() mutable {
                auto listed = client->models();
                onMainThread(guard, [listed = std::move(listed), status = std::move(status), report](LocalModeSettingsTab& tab) mutable {
                    // A listing that fails leaves no models, and the section then shows its line
                    // for an empty list.
                    tab.ollamaModels_ = listed ? std::move(*listed) : std::vector<DesktopAgent::OllamaModelInfo>{};
                    tab.drawOllama();
                    tab.finishOllamaRefresh(status, report);
                });
            });
        });
    });
}

// `status` belongs to the caller's callback and is gone when the workspace answers, so the lambda
// takes a copy.
void LocalModeSettingsTab::finishOllamaRefresh(const DesktopAgent::OllamaStatus& status, bool report)
{
    // The check ends once the workspace's connection flag and local models have followed the server,
    // so the offline card and the composer read the same answer as this section.
    workspace_.refreshLocalModels([guard = QPointer<LocalModeSettingsTab>(this), status, report] {
        // The tab may have been closed while the workspace was busy.
        if (!guard) return;
        auto& tab = *guard;
        // Needs both a check asked for by the person and a failed connection. The server's own
        // error is preferred; the general text fills in when there is none.
        if (report && !status.connected)
            tab.notice(tab.l10n_.text("LOCAL.OLLAMA.CONNECTION_FAILED",
                                      {{"error", status.error ? *status.error : tab.l10n_.text("LOCAL.OLLAMA.DISCONNECTED")}}));
        // Must come before the repeated check: while the flag is set, refreshOllama() would just
        // note another request and return, and the waiters would go unanswered. If the card asks
        // during check one, this clears the flag, check two runs without a report, and its end
        // calls the waiter.
        tab.checking_ = false;
        // The waiters hear the check that followed their request.
        if (std::exchange(tab.recheck_, false)) return tab.refreshOllama(false);
        // Draws once more with the flag down, which enables the button again.
        tab.drawOllama();
        // The list is swapped out before the calls, so a waiter that asks for another check adds
        // to a fresh list and not to the one being walked.
        for (auto& done : std::exchange(tab.ollamaWaiters_, {})) done();
    });
}

void LocalModeSettingsTab::drawOllama()
{
    const auto text = [this](std::string_view key) { return SettingsSections::text(l10n_, key); };
    // The rows are built anew on each call; the button survives, as it lies outside this layout.
    clear(ollamaRows_);
    checkButton_->setEnabled(!checking_);
    auto* status = new QHBoxLayout;
    status->addWidget(new QLabel(QStringLiteral("Ollama")));
    status->addStretch(1);
    // No check has answered yet. This differs from a server that answered as disconnected, which
    // gets the download link below.
    if (!ollama_) {
        status->addWidget(spinner());
    } else if (ollama_->connected) {
        auto* symbol = toneIcon("checkmark.circle.fill", Appearance::Tone::success);
        symbol->setObjectName(QStringLiteral("settingsLocalOllamaSymbol"));
        status->addWidget(symbol);
        auto* label = new QLabel(text("LOCAL.OLLAMA.CONNECTED") +
                                 (ollama_->version ? QStringLiteral(" (v") + QString::fromStdString(*ollama_->version) + QLatin1Char(')')
                                                   : QString()));
        label->setObjectName(QStringLiteral("settingsLocalOllamaStatus"));
        Appearance::showInTone(label, Appearance::Tone::success);
        status->addWidget(label);
    } else {
        auto* symbol = icon("xmark.circle", nullptr, QPalette::PlaceholderText);
        symbol->setObjectName(QStringLiteral("settingsLocalOllamaSymbol"));
        status->addWidget(symbol);
        auto* label = secondary(text("LOCAL.OLLAMA.DISCONNECTED"));
        label->setObjectName(QStringLiteral("settingsLocalOllamaStatus"));
        // One line beside the label "Ollama", as the connected status is.
        label->setWordWrap(false);
        status->addWidget(label);
    }
    ollamaRows_->addLayout(status);
    if (ollama_ && !ollama_->connected) {
        ollamaRows_->addWidget(footnote(text("OFFLINE_MODE.OLLAMA_NOT_RUNNING"), nullptr));
        // The scheme is eight characters long, so mid(8) leaves the host and path as the button's
        // text.
        auto* link = new QPushButton(symbolIcon("arrow.down.circle"), QString::fromLatin1(ollamaDownload).mid(8));
        link->setFlat(true);
        connect(link, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(ollamaDownload))); });
        auto* row = new QHBoxLayout;
        row->addWidget(link);
        row->addStretch(1);
        ollamaRows_->addLayout(row);
    }
    if (ollama_ && ollama_->connected) {
        if (ollamaModels_.empty()) {
            auto* none = footnote(text("LOCAL.OLLAMA.NO_MODELS"), nullptr);
            // Lets the person mark and copy the hint with the mouse.
            none->setTextInteractionFlags(Qt::TextSelectableByMouse);
            ollamaRows_->addWidget(none);
        }
        for (const auto& model : ollamaModels_) {
            auto* details = caption(QString::fromStdString(LocalMode::modelDetails(model)));
            details->setObjectName(QStringLiteral("settingsLocalModelDetails"));
            auto* row = new QHBoxLayout;
            auto* item = itemRow(icon("cpu"), QString::fromStdString(model.name), details);
            item->setObjectName(QStringLiteral("settingsLocalModel"));
            row->addWidget(item, 1);
            // Decimal units, as file sizes are written on this desktop. Qt here cannot ask a face for its
            // tabular figures, so the size takes the fixed-pitch face: sizes line up from row to row.
            auto* size = secondary(model.size ? QLocale().formattedDataSize(*model.size, 1, QLocale::DataSizeSIFormat) : QString());
            size->setObjectName(QStringLiteral("settingsLocalModelSize"));
            size->setFont(monospacedFont(size->font()));
            // A model of 4,700,000,000 bytes reads "4.7 GB" in an English locale. One without a
            // known size still gets its label, with no text in it.
            row->addWidget(size);
            ollamaRows_->addLayout(row);
        }
    }
}

void LocalModeSettingsTab::drawServers()
{
    const auto text = [this](std::string_view key) { return SettingsSections::text(l10n_, key); };
    // Runs on a new server list and on a change of the busy ids, and rebuilds the rows both times.
    // No row may therefore be remembered across calls.
    clear(serverRows_);
    const auto& model = mcp();
    // One server at work is enough to lock adding, so a second install cannot begin from this
    // button meanwhile.
    addTools_->setEnabled(model.busy().empty());
    if (model.servers().empty()) serverRows_->addWidget(secondary(text("SETTINGS.INTEGRATIONS.LOCAL_EMPTY")));
    const LocalMode::Translate translate = [this](std::string_view key, const TranslationParameters& parameters) {
        return l10n_.text(key, parameters);
    };
    using ToolsIntegrations::MCPServerInfo;
    for (const auto& server : model.servers()) {
        auto* row = new QHBoxLayout;
        auto* toggle = new QCheckBox;
        toggle->setObjectName(QStringLiteral("settingsLocalServer_") + QString::fromStdString(server.id));
        // A server in error or still starting is drawn as off.
        toggle->setChecked(server.status == MCPServerInfo::Status::running);
        // Locked in two cases: the manager says the server is starting, or this model still waits
        // for the outcome of a command for that id.
        toggle->setEnabled(server.status != MCPServerInfo::Status::starting && !model.busy().contains(server.id));
        // Names what a click would do and to which server, since the box itself has no text to
        // read out.
        toggle->setAccessibleName(text(server.status == MCPServerInfo::Status::running ? "LOCAL.MCP.STOP" : "LOCAL.MCP.START") +
                                  QStringLiteral(", ") + QString::fromStdString(server.name));
        row->addWidget(toggle, 0, Qt::AlignTop);
        auto* line = caption(QString::fromStdString(LocalMode::serverStatusLine(server, translate)));
        line->setObjectName(QStringLiteral("settingsLocalServerStatus"));
        // At most two lines; a longer error is cut, its whole text stays in the tooltip.
        line->setMaximumHeight(line->fontMetrics().lineSpacing() * 2 + 2);
        // The label holds the whole status line even where the height hides part of it, so its
        // text can serve as the tooltip.
        line->setToolTip(line->text());
        if (server.status == MCPServerInfo::Status::error)
            Appearance::showInTone(line, Appearance::Tone::error);
        // Running and error have a symbol and tone of their own; starting and stopped share the
        // grey one.
        auto* symbol = server.status == MCPServerInfo::Status::running ? toneIcon("checkmark.circle.fill", Appearance::Tone::success)
                       : server.status == MCPServerInfo::Status::error ? toneIcon("exclamationmark.triangle", Appearance::Tone::error)
                                                                  : icon("puzzlepiece.extension", nullptr, QPalette::PlaceholderText);
        symbol->setObjectName(QStringLiteral("settingsLocalServerSymbol"));
        row->addWidget(itemRow(symbol, QString::fromStdString(server.name), line), 1);
        auto* remove = new QToolButton;
        remove->setIcon(symbolIcon("trash"));
        remove->setAutoRaise(true);
        remove->setToolTip(text("LOCAL.MCP.DELETE"));
        // The tooltip is the same in each row, so the accessible name adds the server's name.
        remove->setAccessibleName(text("LOCAL.MCP.DELETE") + QStringLiteral(", ") + QString::fromStdString(server.name));
        remove->setObjectName(QStringLiteral("settingsLocalServerDelete_") + QString::fromStdString(server.id));
        row->addWidget(remove, 0, Qt::AlignTop);
        serverRows_->addLayout(row);
        // The server is captured as a copy, because the model's list may be replaced before the
        // click and a reference into it would dangle.
        connect(toggle, &QCheckBox::clicked, this, [this, server](bool on) {
            // The switch follows the published state, not the click.
            mcp().setRunning(server, on);
        });
        connect(remove, &QToolButton::clicked, this, [this, server] {
            QMessageBox confirm(QMessageBox::Warning, SettingsSections::text(l10n_, "LOCAL.MCP.DELETE"),
                                SettingsSections::text(l10n_, "LOCAL.MCP.DELETE"), QMessageBox::NoButton, window());
            confirm.setInformativeText(QString::fromStdString(server.name));
            auto* yes = confirm.addButton(SettingsSections::text(l10n_, "COMMON.DELETE"), QMessageBox::DestructiveRole);
            confirm.addButton(SettingsSections::text(l10n_, "COMMON.CANCEL"), QMessageBox::RejectRole);
            // Blocks until the person has answered, so the button can be compared on the next
            // line.
            confirm.exec();
            // Closing the dialog another way does not yield the delete button, so nothing is
            // removed.
            if (confirm.clickedButton() == yes) deleteServer(server);
        });
    }
    // A row of its own, because a preset being installed may be busy before it appears in the list
    // above.
    if (!model.busy().empty()) {
        auto* row = new QHBoxLayout;
        row->addWidget(spinner());
        row->addWidget(secondary(text("LOCAL.DESKTOP.STATUS.STARTING")), 1);
        serverRows_->addLayout(row);
    }
}

void LocalModeSettingsTab::chooseFromStore(const std::string& presetID)
{
    // Other presets start straight away with no values; "nextcloud" first needs its fields filled
    // in.
    if (presetID != "nextcloud") return installPreset(presetID, {});
    const ConnectionsSettingsTab::LocalPresetChoice choice{presetID};
    // Remembered while the sheet is open and cleared when it finishes.
    localPreset_ = choice;
    // The install carries the identifier: the choice is already cleared when the sheet calls it. It
    // goes to the process's model, not the tab, so a confirmed install outlives a tab closed meanwhile.
    auto* sheet = new LocalPresetSheet(l10n_, presetID, [&local = mcp(), presetID](const auto& values) {
        local.start(presetID, values);
    }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, choice] {
        // Compared first, so a sheet that finishes late does not clear a choice made after it.
        if (localPreset_ == choice) localPreset_.reset();
    });
    sheet->open();
}

void LocalModeSettingsTab::installPreset(const std::string& presetID, const std::map<std::string, std::string>& values)
{
    mcp().start(presetID, values);
}

void LocalModeSettingsTab::deleteServer(const ToolsIntegrations::MCPServerInfo& server)
{
    mcp().remove(server);
}

void LocalModeSettingsTab::drawFolders()
{
    const auto text = [this](std::string_view key) { return SettingsSections::text(l10n_, key); };
    clear(folderRows_);
    const auto roots = runtime_ ? runtime_->allowedRoots() : std::vector<std::string>{};
    // Stays empty without a runtime or a default. No path equals an empty optional, so each row
    // then offers to become the default.
    const auto defaultRoot = runtime_ ? runtime_->defaultRoot() : std::nullopt;
    if (roots.empty()) folderRows_->addWidget(secondary(text("LOCAL.WORKSPACE.EMPTY")));
    for (const auto& path : roots) {
        const auto shown = QString::fromStdString(path);
        auto* row = new QHBoxLayout;
        auto* full = new PathLabel(shown);
        // The short name is the title and the full path the line below, which tells apart two
        // folders with the same last component.
        row->addWidget(itemRow(icon(path == defaultRoot ? "folder.fill" : "folder"), QString::fromStdString(LocalMode::folderName(path)), full), 1);
        // The default folder gets a mark in place of the button, as there is nothing to change for
        // it.
        if (path != defaultRoot) {
            auto* makeDefault = new QPushButton(text("NATIVE.SETTINGS.MAKE_DEFAULT"));
            row->addWidget(makeDefault);
            connect(makeDefault, &QPushButton::clicked, this, [this, path] { this->makeDefault(path); });
        } else {
            auto* mark = caption(text("LOCAL.WORKSPACE.DEFAULT"));
            mark->setObjectName(QStringLiteral("settingsLocalDefaultMark"));
            mark->setWordWrap(false);
            row->addWidget(mark);
        }
        auto* show = new QToolButton;
        show->setIcon(symbolIcon("magnifyingglass"));
        show->setAutoRaise(true);
        show->setToolTip(text("NATIVE.SETTINGS.SHOW_IN_FINDER"));
        // Includes the full path, since the visible tooltip does not say which folder is meant.
        show->setAccessibleName(text("NATIVE.SETTINGS.SHOW_IN_FINDER") + QStringLiteral(", ") + shown);
        row->addWidget(show);
        connect(show, &QToolButton::clicked, this, [shown] { SettingsSections::reveal(shown); });
        auto* remove = new QToolButton;
        remove->setIcon(symbolIcon("minus.circle"));
        remove->setAutoRaise(true);
        remove->setToolTip(text("LOCAL.FILE_TOOLS.REMOVE"));
        remove->setAccessibleName(text("LOCAL.FILE_TOOLS.REMOVE") + QStringLiteral(", ") + shown);
        row->addWidget(remove);
        // The path is captured by value: `roots` is local to this method and gone by the time of
        // the click. `shown` is the same path as the text for the dialog.
        connect(remove, &QToolButton::clicked, this, [this, path, shown] {
            QMessageBox confirm(QMessageBox::Warning, SettingsSections::text(l10n_, "LOCAL.FILE_TOOLS.REMOVE"),
                                SettingsSections::text(l10n_, "LOCAL.FILE_TOOLS.REMOVE"), QMessageBox::NoButton, window());
            confirm.setInformativeText(shown);
            auto* yes = confirm.addButton(SettingsSections::text(l10n_, "LOCAL.FILE_TOOLS.REMOVE"), QMessageBox::DestructiveRole);
            confirm.addButton(SettingsSections::text(l10n_, "COMMON.CANCEL"), QMessageBox::RejectRole);
            confirm.exec();
            if (confirm.clickedButton() == yes) removeFolder(path);
        });
        folderRows_->addLayout(row);
    }
}

void LocalModeSettingsTab::makeDefault(const std::string& path)
{
    // The default is stored for an account, so without one there is nowhere to write it.
    if (!runtime_ || !runtime_->account()) return;
    if (auto stored = DesktopAgent::ApprovedFolders(runtime_->store()).setDefaultRoot(path, *runtime_->account()); !stored)
        return notice(stored.error().description());
    // Just reached after a successful write. The rows are not touched here; they follow the
    // runtime's signals connected in the constructor.
    runtime_->reloadRoots();
}

void LocalModeSettingsTab::addFolder()
{
    if (!runtime_ || !chooseFolder_) return;
    // No starting folder is suggested to the chooser.
    const auto chosen = chooseFolder_(std::nullopt);
    // The person cancelled, so neither an error nor a success is reported.
    if (!chosen) return;
    // Approval goes through the runtime itself, so this method does not reload the folders as
    // makeDefault() and removeFolder() do.
    if (auto approved = runtime_->approveFolder(*chosen); !approved)
        return notice(approved.error().description());
    notice(l10n_.text("LOCAL.FILE_TOOLS.DIRECTORY_ADDED"));
}

void LocalModeSettingsTab::removeFolder(const std::string& path)
{
    if (runtime_ && runtime_->account()) {
        // An error ends the method before the workspace or the command section is changed, so a
        // folder that stays approved also stays in use.
        if (auto removed = DesktopAgent::ApprovedFolders(runtime_->store()).removeRoot(path, *runtime_->account()); !removed)
            return notice(removed.error().description());
        runtime_->reloadRoots();
    }
    // A workspace that stands in the removed folder moves to the default place; one that is
    // elsewhere is left alone.
    if (workspace_.place() == ChatPlace::folder(path)) workspace_.setPlace(ChatPlace::defaultFolder());
    if (commandFolder_ == path) {
        // commandFolder() would already pass over a folder that is not approved, but the
        // remembered choice would take hold again if the folder were approved later.
        commandFolder_.reset();
        drawCommandSafety();
    }
    notice(l10n_.text("LOCAL.FILE_TOOLS.DIRECTORY_REMOVED"));
}

void LocalModeSettingsTab::chooseCommandFolder(std::string path)
{
    commandFolder_ = std::move(path);
    // Redrawing replaces the form too, so what it shows belongs to the new folder.
    drawCommandSafety();
}

void LocalModeSettingsTab::drawCommandSafety()
{
    const auto text = [this](std::string_view key) { return SettingsSections::text(l10n_, key); };
    const auto roots = runtime_ ? runtime_->allowedRoots() : std::vector<std::string>{};
    // commandFolder_ is the person's wish and may be empty or out of date; `chosen` is what holds
    // now. With no wish, approved "/a" and "/b" and default "/b", it is "/b".
    const auto chosen = LocalMode::commandFolder(commandFolder_, roots, runtime_ ? runtime_->defaultRoot() : std::nullopt);
    clear(commandRows_);
    // Keeps the resolved folder apart from commandFolder_, so falling back to the default does not
    // count as a choice by the person.
    shownCommandFolder_ = chosen;
    // Placed before the guard below, so the device's rule is shown even when there is no folder.
    if (runtime_ && runtime_->policy().commands == "ask") {
        auto* row = new QHBoxLayout;
        row->addWidget(icon("lock.shield"));
        row->addWidget(secondary(text("DESKTOP_COMMAND_SAFETY.AUTO_BLOCKED_DEVICE")), 1);
        commandRows_->addLayout(row);
    }
    // Without an account the runtime lists no folders, so none is chosen anyway; the other guards
    // only keep a missing runtime or command store from being used.
    if (!chosen || !runtime_ || !runtime_->account() || !runtime_->commands()) {
        commandRows_->addWidget(secondary(text("DESKTOP_COMMAND_SAFETY.NO_FOLDER")));
        return;
    }
    // With a single folder there is nothing to pick.
    if (roots.size() >= 2) {
        auto* picker = new QComboBox;
        picker->setObjectName(QStringLiteral("settingsLocalCommandFolder"));
        // The full path travels as the item's data because the visible name can repeat: "/a/plans"
        // and "/b/plans" both read "plans".
        for (const auto& path : roots) picker->addItem(QString::fromStdString(LocalMode::folderName(path)), QString::fromStdString(path));
        // Looks up the path and not the name, for the same reason. findData() gives -1 without a
        // match, and the picker then has no current entry.
        picker->setCurrentIndex(picker->findData(QString::fromStdString(*chosen)));
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(text("DESKTOP_NEW_CHAT.CHOOSE_FOLDER")));
        row->addWidget(picker, 1);
        commandRows_->addLayout(row);
        // activated() is sent for the person's choice and not for setCurrentIndex() above, so
        // filling the picker does not start another redraw. The path is read from the item now,
        // because the picker no longer exists after the rebuild.
        connect(picker, &QComboBox::activated, this, [this, picker](int index) {
            // Rebuilt after this signal returns: the picker is one of the rows.
            QMetaObject::invokeMethod(this, [this, path = picker->itemData(index).toString().toStdString()] { chooseCommandFolder(path); },
                                      Qt::QueuedConnection);
        });
    }
    CommandSettingsForm::Environment environment;
    environment.commands = runtime_->commands();
    environment.store = runtime_->store();
    // Dereferenced without a check, which holds because the guard above has returned when there is
    // no account.
    environment.account = *runtime_->account();
    // A function and not a value, so the form gets the policy in force when it asks. Both objects
    // are held through QPointer and may be gone by then.
    environment.policy = [runtime = QPointer<RuntimeHost>(runtime_), workspace = QPointer<WorkspaceModel>(&workspace_)] {
        // The workspace's answer comes first. Without it the default policy is combined with the
        // runtime's command setting, and without a runtime with "disabled".
        return workspace ? workspace->commandPolicy()
                         : DesktopAgent::CommandAdminPolicy{}.effective(runtime ? runtime->policy().commands : std::string("disabled"));
    };
    // A new form for every folder: no edit carries over.
    auto* form = new CommandSettingsForm(std::move(environment), *chosen);
    form->setObjectName(QStringLiteral("settingsLocalCommandForm"));
    // The form is the receiver, so the connection ends when the next redraw removes it, and old
    // forms do not pile up as listeners.
    connect(&workspace_, &WorkspaceModel::commandPolicyChanged, form, &CommandSettingsForm::policyChanged);
    commandRows_->addWidget(form);
}

} // namespace Korvane
