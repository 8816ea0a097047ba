// How the connections tab lays out connectors, tool servers, exceptions and drive links and acts on them.

#include "Korvane/Settings/ConnectionsSettingsTab.h"

#include "Korvane/Widgets/CaptionLabel.h"

#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Settings/SettingsSections.h"
#include "Korvane/Settings/ToolExceptionsSection.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Workspace/AppModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/PlainText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace Korvane {

namespace {

using SettingsSections::clear;

// Returns an empty string both for an absent key and for a value that is not a string. Callers
// read empty as "nothing to show": a drive link then takes the title of its type, and a server's
// description line is left out. The result is a copy and does not depend on the map.
std::string textOf(const SettingsModel::Fields& fields, std::string_view key)
{
    const auto found = fields.find(key);
    const auto* text = found == fields.end() ? nullptr : found->second.stringValue();
    return text ? *text : std::string();
}

} // namespace

// Builds the fixed frame once: the waiting row, the organisation's and personal sections, the tool
// exceptions and the drives. The changing rows sit in layouts that refresh() and refreshDrives()
// empty and fill again whenever the model signals a change. A switch does not alter its own row:
// it asks the model for the change, and the redraw that follows shows what is stored.
ConnectionsSettingsTab::ConnectionsSettingsTab(SettingsModel& model, const L10n& l10n, RuntimeHost* runtime, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), runtime_(runtime)
{
    setObjectName(QStringLiteral("settingsConnections"));
    auto* layout = new QVBoxLayout(this);
    waiting_ = new QWidget(this);
    waiting_->setObjectName(QStringLiteral("connectionsWaiting"));
    auto* waitingRow = new QHBoxLayout(waiting_);
    waitingRow->setSpacing(10);
    auto* spinner = new QProgressBar(waiting_);
    // A range from 0 to 0 turns the bar into a busy indicator, as there is no progress to measure
    // while the browser has the sign-in.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 10);
    waitingRow->addWidget(spinner);
    auto* waitingText = new QLabel(text("NATIVE.SETTINGS.OAUTH_WAITING"), waiting_);
    waitingText->setWordWrap(true);
    waitingRow->addWidget(waitingText, 1);
    auto* reopen = new QPushButton(text("NATIVE.SETTINGS.OAUTH_REOPEN"), waiting_);
    reopen->setObjectName(QStringLiteral("connectionsReopen"));
    // The page is read at the click, not when the button is made, so it is the one pending now.
    // Without a pending sign-in the click does nothing.
    connect(reopen, &QPushButton::clicked, this, [this] {
        if (const auto& page = model_.pendingAuthorization()) model_.openURL(*page);
    });
    waitingRow->addWidget(reopen);
    auto* cancel = new QPushButton(text("COMMON.CANCEL"), waiting_);
    cancel->setObjectName(QStringLiteral("connectionsCancelSignIn"));
    // Does not hide the row itself. The row follows authorizationChanged through refreshWaiting,
    // so it stays in step with the model.
    connect(cancel, &QPushButton::clicked, this, [this] { model_.cancelAuthorization(); });
    waitingRow->addWidget(cancel);
    layout->addWidget(waiting_);

    auto* integrations = SettingsSections::section(layout, this, text("SETTINGS.INTEGRATIONS.TITLE"), "connectionsOrganisation");
    // section() returns the layout for the content; the box around it is that layout's parent
    // widget. The box serves as parent for new widgets and, for the personal section and the
    // drives, as the thing to show or hide.
    auto* box = integrations->parentWidget();
    auto* header = new QHBoxLayout;
    header->addWidget(SettingsSections::secondary(text("SETTINGS.INTEGRATIONS.DESCRIPTION"), box), 1);
    addTools_ = new QPushButton(symbolIcon("plus"), text("MCP.STORE.ADD_TOOLS"), box);
    addTools_->setObjectName(QStringLiteral("connectionsAddTools"));
    connect(addTools_, &QPushButton::clicked, this, [this] { setShowsStore(true); });
    header->addWidget(addTools_, 0, Qt::AlignTop);
    integrations->addLayout(header);
    // The loading row and the no-access text stand outside organisation_, so clearing the rows
    // does not remove them; refresh() just switches their visibility.
    loading_ = new QWidget(box);
    loading_->setObjectName(QStringLiteral("connectionsLoading"));
    auto* loadingRow = new QHBoxLayout(loading_);
    loadingRow->setContentsMargins(0, 0, 0, 0);
    auto* loadingSpinner = new QProgressBar(loading_);
    loadingSpinner->setRange(0, 0);
    loadingSpinner->setTextVisible(false);
    loadingSpinner->setFixedSize(48, 10);
    loadingRow->addWidget(loadingSpinner);
    loadingRow->addWidget(SettingsSections::secondary(text("COMMON.LOADING"), loading_), 1);
    integrations->addWidget(loading_);
    access_ = SettingsSections::secondary(text("SETTINGS.INTEGRATIONS.NO_ACCESS"), box);
    integrations->addWidget(access_);
    // The rows, rebuilt on every change.
    organisation_ = new QVBoxLayout;
    integrations->addLayout(organisation_);
    access_->setObjectName(QStringLiteral("connectionsNoAccess"));
    // Here the section's own layout is the one that refresh() clears. Whatever it holds, the
    // footer included, therefore has to be added again on each refresh.
    personal_ = SettingsSections::section(layout, this, text("SETTINGS.INTEGRATIONS.PERSONAL_TITLE"), "connectionsPersonal");

    layout->addWidget(new ToolExceptionsSection(model_, l10n_, this));

    auto* drivesBox = SettingsSections::section(layout, this, text("SETTINGS.EXTERNAL_DRIVE.TITLE"), "connectionsDrives");
    auto* drivesParent = drivesBox->parentWidget();
    drivesLoading_ = new QProgressBar(drivesParent);
    static_cast<QProgressBar*>(drivesLoading_)->setRange(0, 0);
    static_cast<QProgressBar*>(drivesLoading_)->setTextVisible(false);
    drivesLoading_->setFixedSize(48, 10);
    drivesBox->addWidget(drivesLoading_);
    // A layout of its own for the links, so that the add row and the footer below survive each
    // clear(drives_).
    drives_ = new QVBoxLayout;
    drivesBox->addLayout(drives_);
    auto* addRow = new QHBoxLayout;
    auto* addHint = SettingsSections::secondary(text("NATIVE.SETTINGS.DRIVE_ADD_IN_BROWSER"), drivesParent);
    addHint->setObjectName(QStringLiteral("connectionsDriveAddHint"));
    addHint->setFont(calloutFont(addHint->font()));
    addRow->addWidget(addHint, 1);
    auto* addDrive = new QPushButton(text("SETTINGS.EXTERNAL_DRIVE.ADD"), drivesParent);
    addDrive->setObjectName(QStringLiteral("connectionsAddDrive"));
    connect(addDrive, &QPushButton::clicked, this, [this] {
        // Links are made in the web application; a build without one opens nothing.
        const auto web = NativeBrand::current().webAppURL();
        // The page is opened only if the base address is not empty, the whole parses strictly and
        // the scheme is https. An empty base would leave just the path, which has no scheme.
        const QUrl address(QString::fromStdString(web + "/auth/settings"), QUrl::StrictMode);
        if (!web.empty() && address.isValid() && address.scheme() == QStringLiteral("https")) model_.openURL(address);
    });
    addRow->addWidget(addDrive);
    drivesBox->addLayout(addRow);
    drivesBox->addWidget(SettingsSections::footer(text("SETTINGS.EXTERNAL_DRIVE.SUBTITLE"), drivesParent));
    // Must be set before refreshRoles(), which uses the pointer at once to show or hide the
    // section.
    drivesSection_ = drivesParent;
    refreshRoles();
    layout->addStretch(1);

    // Account, integrations and saving lead to the same full rebuild. The saving state is among
    // them because the switches are disabled while an operation runs and have to come back
    // afterwards.
    connect(&model_, &SettingsModel::accountChanged, this, &ConnectionsSettingsTab::refresh);
    connect(&model_, &SettingsModel::integrationsChanged, this, &ConnectionsSettingsTab::refresh);
    connect(&model_, &SettingsModel::savingChanged, this, &ConnectionsSettingsTab::refresh);
    connect(&model_, &SettingsModel::authorizationChanged, this, &ConnectionsSettingsTab::refreshWaiting);
    connect(&model_, &SettingsModel::drivesChanged, this, &ConnectionsSettingsTab::refreshDrives);
    // A role view makes a new workspace; the drives follow the roles as the user views them now.
    connect(&AppModel::shared(), &AppModel::workspaceChanged, this, &ConnectionsSettingsTab::refreshRoles);
    // The signals report later changes only, so the first fill is done by hand.
    refresh();
    refreshWaiting();
    refreshDrives();
}

// Decides whether the drives are left out for the role as viewed now. The published workspace
// carries the viewed roles, but it counts only if its user and tenant both match the model's own
// context. If user A has just signed out and the settings belong to user B, the uids differ and
// B's own roles decide.
bool ConnectionsSettingsTab::pupil() const
{
    // Until the new window shows, the published workspace may still be the account signed out just now.
    const auto* workspace = AppModel::shared().workspace();
    const auto& own = model_.context();
    const bool current = workspace && workspace->context().uid == own.uid && workspace->context().tenant.tenant == own.tenant.tenant;
    const auto roles = current ? workspace->context().roles() : own.roles();
    return std::ranges::find(roles, std::string("leerling")) != roles.end();
}

void ConnectionsSettingsTab::refreshRoles() { drivesSection_->setVisible(!pupil()); }

// Rebuilds the list from the model. Handlers capture copies of an id or a link, because the
// model's list can change while a row or a dialog is still open.
void ConnectionsSettingsTab::refreshDrives()
{
    clear(drives_);
    drivesLoading_->setVisible(!model_.drivesLoaded());
    auto* parent = drives_->parentWidget();
    // The empty text waits until the links are loaded; before that an empty list means "not known
    // yet" and the busy bar stands for it.
    if (model_.drivesLoaded() && model_.drives().empty())
        drives_->addWidget(SettingsSections::secondary(text("SETTINGS.EXTERNAL_DRIVE.EMPTY"), parent));
    for (const auto& link : model_.drives()) {
        auto* row = new QWidget(parent);
        row->setObjectName(QStringLiteral("drive-%1").arg(QString::fromStdString(link.id)));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        const auto name = textOf(link.data, "naam");
        const auto typeTitle = text(driveTypeTitleKey(link.data));
        const auto folder = driveLinkTargetFolder(link.data);
        // An absent field or one that is not a boolean gives no value, and the comparison with
        // true below then leaves the box unchecked. A personal server is read the other way round:
        // there a missing value counts as on.
        const auto active = link.data.contains("isActief") ? link.data.at("isActief").boolValue() : std::optional<bool>();
        auto* labels = new QVBoxLayout;
        labels->setSpacing(2);
        auto* on = new QCheckBox(name.empty() ? typeTitle : QString::fromStdString(name), row);
        on->setIcon(symbolIcon(std::string(driveTypeSymbol(link.data))));
        on->setChecked(active == true);
        // Runs after the box has already flipped. For a click that switches on, value is true, the
        // box goes back to unchecked and the model is asked to store true.
        connect(on, &QCheckBox::toggled, this, [this, id = link.id, on](bool value) {
            // The switch shows the stored value again until the links are read anew.
            const QSignalBlocker blocker(on);
            on->setChecked(!value);
            model_.setDriveLinkActive(id, value);
        });
        labels->addWidget(on);
        const auto subtitle = folder ? QString::fromStdString(*folder) : typeTitle;
        if (!subtitle.isEmpty()) {
            auto* below = SettingsSections::secondary(subtitle, row);
            below->setObjectName(QStringLiteral("connectionsDriveSubtitle"));
            below->setFont(calloutFont(below->font()));
            // Caps the label at two lines and two spare pixels; a line spacing of 16 gives a
            // height of 34. Longer text is cut off instead of stretching the row.
            below->setMaximumHeight(below->fontMetrics().lineSpacing() * 2 + 2);
            labels->addWidget(below);
        }
        line->addLayout(labels, 1);
        auto* remove = new QToolButton(row);
        remove->setAutoRaise(true);
        remove->setIcon(symbolIcon("trash"));
        remove->setToolTip(text("COMMON.DELETE"));
        // Every row has the same symbol button, so the link's name is added for screen readers to
        // tell them apart.
        remove->setAccessibleName(text("COMMON.DELETE") + QStringLiteral(", ") + QString::fromStdString(name));
        connect(remove, &QToolButton::clicked, this, [this, link] { confirmDriveDeletion(link); });
        line->addWidget(remove);
        drives_->addWidget(row);
    }
}

namespace {

// Asks before something is deleted: Delete (destructive) runs `remove`, Cancel and every other way of
// closing only close. The dialog goes with its closing, so a later opening starts afresh.
void confirmDeletion(QWidget* over, const QString& objectName, const QString& title, const QString& message, const QString& remove,
                     const QString& cancel, std::function<void()> removal)
{
    // The title goes into rich text and is escaped first, so that a "<" or "&" in a translation
    // shows as written. The parent is the window, not the tab, so the dialog stands over the whole
    // window.
    auto* dialog = new QMessageBox(QMessageBox::Warning, title, QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()), QMessageBox::NoButton,
                                   over->window());
    dialog->setObjectName(objectName);
    dialog->setInformativeText(message);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* destroy = dialog->addButton(remove, QMessageBox::DestructiveRole);
    destroy->setObjectName(QStringLiteral("deletionConfirm"));
    // The error tone reads on the light and the dark appearance alike.
    Appearance::showInTone(destroy, Appearance::Tone::error);
    auto* keep = dialog->addButton(cancel, QMessageBox::RejectRole);
    // Enter and Escape both land on keeping the entry; deleting takes a deliberate choice of the
    // other button.
    dialog->setDefaultButton(keep);
    dialog->setEscapeButton(keep);
    // The tab is the context object, so the connection ends with it and nothing is removed on
    // behalf of a tab that has gone. Comparing the clicked button covers Escape and closing the
    // window as well: neither yields the destructive button.
    QObject::connect(dialog, &QMessageBox::finished, over, [dialog, destroy, removal = std::move(removal)] {
        if (dialog->clickedButton() == destroy) removal();
    });
    // Returns at once; the answer comes later through finished. Whatever the removal needs must
    // therefore be captured by value.
    dialog->open();
}

} // namespace

void ConnectionsSettingsTab::confirmDriveDeletion(const DriveLink& link)
{
    // A link without a name is called by the title of its type, so that the question still says
    // what will go.
    auto name = textOf(link.data, "naam");
    if (name.empty()) name = l10n_.text(driveTypeTitleKey(link.data));
    confirmDeletion(this, QStringLiteral("driveDeleteConfirmation"), text("SETTINGS.EXTERNAL_DRIVE.DELETE.TITLE"),
                    text("SETTINGS.EXTERNAL_DRIVE.DELETE.MESSAGE", {{"name", name}}), text("COMMON.DELETE"), text("COMMON.CANCEL"),
                    [guard = QPointer<ConnectionsSettingsTab>(this), id = link.id] {
                        // Works with the copied id, so it does not matter whether the list was
                        // rebuilt while the dialog stood open.
                        if (guard) guard->model_.deleteDriveLink(id);
                    });
}

// Same dialog as for a drive link, but the removal goes through runGuarded, which hands over a
// `done` that has to be called with the outcome.
void ConnectionsSettingsTab::confirmServerDeletion(const SettingsModel::Fields& server)
{
    confirmDeletion(this, QStringLiteral("serverDeleteConfirmation"), text("SETTINGS.INTEGRATIONS.PERSONAL_DELETE_TITLE"),
                    text("SETTINGS.INTEGRATIONS.PERSONAL_DELETE_MESSAGE", {{"name", textOf(server, "name")}}), text("COMMON.DELETE"),
                    text("COMMON.CANCEL"), [guard = QPointer<ConnectionsSettingsTab>(this), server] {
                        if (!guard) return;
                        auto& model = guard->model_;
                        // The server is copied a second time into the inner function, since the
                        // operation may still run after the dialog and its handlers are gone.
                        model.runGuarded([&model, server](SettingsModel::Finished done) {
                            model.removePersonalServer(server, [done](std::optional<std::string> message) {
                                // No message means success. With a message the first field of
                                // Failure records whether it is empty: "" becomes {true, ""},
                                // while "Denied" becomes {false, "Denied"}.
                                if (!message) return done({});
                                done(std::unexpected(SettingsModel::Failure{message->empty(), *message}));
                            });
                        });
                    });
}

// The row stands exactly as long as the model holds a pending sign-in; the tab keeps no state of
// its own for it.
void ConnectionsSettingsTab::refreshWaiting() { waiting_->setVisible(model_.pendingAuthorization().has_value()); }

QString ConnectionsSettingsTab::text(std::string_view key, const TranslationParameters& parameters) const
{
    return SettingsSections::text(l10n_, key, parameters);
}

void ConnectionsSettingsTab::showEvent(QShowEvent* event)
{
    // After a completed load, showing the tab again does not fetch anew. For a pupil nothing is
    // fetched, as the section is hidden.
    QWidget::showEvent(event);
    // The integrations are the window's to load, once.
    if (!model_.drivesLoaded() && !pupil()) model_.loadDriveLinks();
}

void ConnectionsSettingsTab::refresh()
{
    // Two flags give three pictures. Not loaded: just the loading row. Loaded without access: the
    // no-access text. Loaded with access: the personal section and the button for adding tools.
    // The two flags are combined so that the no-access text does not flash up before the answer is
    // in.
    const bool loaded = model_.integrationsLoaded();
    const bool access = model_.hasMcpAccess();
    loading_->setVisible(!loaded);
    access_->setVisible(loaded && !access);
    personal_->parentWidget()->setVisible(loaded && access);
    addTools_->setVisible(loaded && access);

    // Rows are built afresh rather than updated, so the old ones have to go first or each refresh
    // would add a second set. The connectors come first, then the organisation's tool servers.
    clear(organisation_);
    auto* box = organisation_->parentWidget();
    const auto connectors = model_.availableConnectors();
    const auto offered = model_.organisationToolServers();
    if (loaded && access && connectors.empty() && offered.empty())
        organisation_->addWidget(SettingsSections::secondary(text("SETTINGS.INTEGRATIONS.ORGANIZATION_EMPTY"), box));
    for (const auto& connector : connectors) organisation_->addWidget(connectorRow(connector, box));
    // Read once before the loop; each server is then compared by the identifier that Server
    // derives from its fields.
    const auto enabled = model_.enabledEnvironmentServerIds();
    for (const auto& server : offered) {
        const auto identity = SettingsModel::Server{server}.id();
        auto* check = new QCheckBox(plainMenuTitle(QString::fromStdString(textOf(server, "name"))), box);
        check->setIcon(symbolIcon("point.3.connected.trianglepath.dotted"));
        check->setChecked(std::ranges::find(enabled, identity) != enabled.end());
        // Disabled while an operation runs. savingChanged triggers a refresh that makes the row
        // again with the new state.
        check->setEnabled(!model_.saving());
        connect(check, &QCheckBox::toggled, this, [this, server, check](bool on) {
            // The switch shows the stored value until the operation saved the new one.
            const QSignalBlocker blocker(check);
            check->setChecked(!on);
            // The server's fields are copied into the operation, because the row and its handler
            // can be replaced by a refresh before it is done. `done` is passed on to the model,
            // which reports the outcome through it.
            model_.runGuarded([this, server, on](SettingsModel::Finished done) { model_.setEnvironmentServerEnabled(server, on, std::move(done)); });
        });
        organisation_->addWidget(check);
        if (const auto description = textOf(server, "description"); !description.empty()) {
            auto* below = SettingsSections::secondary(QString::fromStdString(description), box);
            below->setMaximumHeight(below->fontMetrics().lineSpacing() * 2 + 2);
            organisation_->addWidget(below);
        }
    }

    clear(personal_);
    // A run reaches remote servers only; an entry run on this machine ("stdio") would be a switch without
    // effect, so it is neither a row nor a reason to drop the empty text.
    const auto servers = model_.personalRemoteServers();
    if (servers.empty())
        personal_->addWidget(SettingsSections::secondary(text("SETTINGS.INTEGRATIONS.PERSONAL_EMPTY"), personal_->parentWidget()));
    for (const auto& server : servers) {
        auto* row = new QWidget(personal_->parentWidget());
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        // Registered means that connectorId is there and holds a string. A key with any other kind
        // of value counts as not registered.
        const bool registered = server.contains("connectorId") && server.at("connectorId").stringValue();
        const auto enabledValue = server.contains("enabled") ? server.at("enabled").boolValue() : std::optional<bool>();
        auto* on = new QCheckBox(plainMenuTitle(QString::fromStdString(textOf(server, "name"))), row);
        on->setIcon(symbolIcon("server.rack"));
        // A missing `enabled` counts as on. With a connectorId and no `enabled` the box is
        // checked; with `enabled` false it is not. Without a connectorId it is unchecked and
        // disabled, whatever `enabled` says.
        on->setChecked(registered && enabledValue != false);
        on->setEnabled(registered && !model_.saving());
        connect(on, &QCheckBox::toggled, this, [this, server, on](bool value) {
            // setChecked would emit toggled again, run this handler with the opposite value and
            // start a second operation. The blocker holds the signal back for as long as the
            // handler runs.
            const QSignalBlocker blocker(on);
            on->setChecked(!value);
            model_.runGuarded([this, server, value](SettingsModel::Finished done) { model_.setPersonalServerEnabled(server, value, std::move(done)); });
        });
        // The name, and below it at most two lines: a registered server's description, else its address;
        // another must be added again.
        auto* labels = new QVBoxLayout;
        labels->setSpacing(2);
        labels->addWidget(on);
        const auto description = textOf(server, "description");
        const QString subtitle = !registered ? text("SETTINGS.INTEGRATIONS.RECONNECT_REQUIRED")
                                             : QString::fromStdString(description.empty() ? textOf(server, "url") : description);
        if (!subtitle.isEmpty()) {
            auto* below = SettingsSections::secondary(subtitle, row);
            below->setObjectName(QStringLiteral("personalServerSubtitle"));
            below->setMaximumHeight(below->fontMetrics().lineSpacing() * 2 + 2);
            labels->addWidget(below);
        }
        line->addLayout(labels, 1);
        // Edit and Delete stay usable while an operation runs; each works on its own copy of the entry.
        auto* more = new QToolButton(row);
        more->setObjectName(QStringLiteral("personalServerMenu"));
        more->setIcon(symbolIcon("ellipsis.circle"));
        more->setAutoRaise(true);
        // The menu opens on a plain click. The button has no action of its own.
        more->setPopupMode(QToolButton::InstantPopup);
        // The symbol alone, without the menu's arrow.
        more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
        more->setAccessibleName(text("COMMON.MORE_ACTIONS") + QStringLiteral(", ") + QString::fromStdString(textOf(server, "name")));
        auto* menu = new QMenu(more);
        auto* edit = menu->addAction(symbolIcon("pencil"), text("COMMON.EDIT"));
        edit->setObjectName(QStringLiteral("personalServerEdit"));
        // The entry is handed over as the one being edited, with an empty template. This is what
        // later makes submitServer pass the old data along instead of creating a new server.
        connect(edit, &QAction::triggered, this, [this, server] {
            setServerForm({SettingsModel::Server{server}, {}});
        });
        auto* remove = menu->addAction(symbolIcon("trash"), text("COMMON.DELETE"));
        remove->setObjectName(QStringLiteral("personalServerDelete"));
        connect(remove, &QAction::triggered, this, [this, server] { confirmServerDeletion(server); });
        more->setMenu(menu);
        line->addWidget(more);
        personal_->addWidget(row);
    }
    // The section's footer says where these servers live and who may use them.
    auto* footer = SettingsSections::footer(text("SETTINGS.INTEGRATIONS.PERSONAL_DESCRIPTION"), personal_->parentWidget());
    footer->setObjectName(QStringLiteral("connectionsPersonalFooter"));
    personal_->addWidget(footer);
}

QWidget* ConnectionsSettingsTab::connectorRow(const NativeSettingsCatalog::Connector& connector, QWidget* parent)
{
    // Enabled and connected are separate questions with separate keys: the first goes by the
    // connector's type, the second by its sign-in provider. Two connectors of one provider
    // therefore share the same connected state while each has its own switch.
    const auto types = model_.enabledConnectorTypes();
    const bool enabled = std::ranges::find(types, connector.type) != types.end();
    const bool connected = model_.connectedProviders().contains(connector.oauthProvider);
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("connector-%1").arg(QString::fromStdString(connector.type)));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(2);
    auto* check = new QCheckBox(plainMenuTitle(QString::fromStdString(connector.displayName)), row);
    // Only "Microsoft" is told apart; a connector of any other provider gets the second symbol.
    check->setIcon(symbolIcon(connector.oauthProvider == "Microsoft" ? "building.columns" : "g.circle"));
    check->setChecked(enabled);
    check->setEnabled(!model_.saving());
    connect(check, &QCheckBox::toggled, this, [this, connector, check](bool on) {
        // The box returns to the stored value before anything is asked. If the consent is then
        // cancelled, nothing has to be undone.
        const QSignalBlocker blocker(check);
        check->setChecked(!on);
        // Switching on goes through consent; switching off needs none.
        if (on)
            askConsent(connector);
        else
            switchConnector(connector, false);
    });
    labels->addWidget(check);
    if (!connector.description.empty()) labels->addWidget(SettingsSections::secondary(QString::fromStdString(connector.description), row));
    // A connector that is off shows no status. One that is on says either that it is connected, in
    // the secondary colour, or that it must be reconnected, in the warning tone.
    if (enabled) {
        auto* status = new QLabel(text(connected ? "SETTINGS.INTEGRATIONS.CONNECTED" : "SETTINGS.INTEGRATIONS.RECONNECT_REQUIRED"), row);
        status->setObjectName(QStringLiteral("connectorStatus"));
        QFont small = status->font();
        // Scales the label's own font, so 10 points become 8.5 and the line follows a larger base
        // font.
        small.setPointSizeF(small.pointSizeF() * 0.85);
        status->setFont(small);
        if (connected)
            status->setForegroundRole(QPalette::PlaceholderText);
        else
            Appearance::showInTone(status, Appearance::Tone::warning);
        labels->addWidget(status);
    }
    line->addLayout(labels, 1);
    // Offered when the connector is switched on but its provider has no connection. It takes the
    // same route as switching on: consent first, then setConnectorEnabled with true.
    if (enabled && !connected) {
        auto* reconnect = new QPushButton(text("SETTINGS.INTEGRATIONS.RECONNECT"), row);
        reconnect->setEnabled(!model_.saving());
        connect(reconnect, &QPushButton::clicked, this, [this, connector] { askConsent(connector); });
        line->addWidget(reconnect);
    }
    return row;
}

// The step before a connector is switched on or reconnected. It returns at once, and the connector
// is copied into the handler because the row it came from may be rebuilt in the meantime.
void ConnectionsSettingsTab::askConsent(const NativeSettingsCatalog::Connector& connector)
{
    const TranslationParameters provider{{"provider", connector.oauthProvider}};
    const QString message = text("MCP.CONSENT.BRIEF_INTRO", {{"provider", connector.oauthProvider},
                                                             {"app", std::string(DesktopBrand::current().productName())}}) +
                            QStringLiteral("\n\n") + text("MCP.CONSENT.BRIEF_AI") + QStringLiteral("\n\n") + text("MCP.CONSENT.RETENTION");
    auto* dialog = new QMessageBox(QMessageBox::NoIcon, text("MCP.CONSENT.TITLE", provider), message, QMessageBox::NoButton, window());
    dialog->setObjectName(QStringLiteral("connectorConsent"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* proceed = dialog->addButton(text("MCP.CONSENT.CONTINUE", provider), QMessageBox::AcceptRole);
    dialog->addButton(text("MCP.CONSENT.CANCEL"), QMessageBox::RejectRole);
    // Only the continue button leads on. Cancelling or closing the dialog ends here without a call
    // to the model, and the switch already shows the stored value.
    connect(dialog, &QMessageBox::finished, this, [this, dialog, proceed, connector] {
        if (dialog->clickedButton() == proceed) switchConnector(connector, true);
    });
    dialog->open();
}

// Common end of switching off directly and switching on after consent, so both pass through
// runGuarded.
void ConnectionsSettingsTab::switchConnector(const NativeSettingsCatalog::Connector& connector, bool enabled)
{
    model_.runGuarded([this, connector, enabled](SettingsModel::Finished done) { model_.setConnectorEnabled(connector, enabled, std::move(done)); });
}

// Opens or closes the store and keeps store_ and showsStore_ in step. It returns the open sheet,
// or null after closing.
MCPStoreSheet* ConnectionsSettingsTab::setShowsStore(bool shown)
{
    if (!shown) {
        // reject() makes the sheet emit finished, whose handler clears store_. The flag is also
        // reset here for the case that no sheet was open.
        if (store_) store_->reject();
        showsStore_ = false;
        return nullptr;
    }
    // At most one store is open: a second request gets the sheet that is already there.
    if (store_) return store_;
    // The presets are copied, so the sheet does not depend on the catalogue staying as it is.
    // Before a catalogue is loaded the list is empty.
    auto presets = model_.catalog() ? model_.catalog()->presets : std::vector<NativeSettingsCatalog::Preset>{};
    auto* store = new MCPStoreSheet(l10n_, std::move(presets), [guard = QPointer<ConnectionsSettingsTab>(this)](const MCPStoreSheet::Choice& choice) {
        if (guard) guard->choose(choice);
    }, this);
    store->setAttribute(Qt::WA_DeleteOnClose);
    connect(store, &QDialog::finished, this, [this, store] {
        // A sheet that closes late must not clear the pointer to a newer one, so it acts only
        // while it is still the current sheet.
        if (store_ != store) return;
        store_ = nullptr;
        showsStore_ = false;
    });
    store_ = store;
    showsStore_ = true;
    store->open();
    return store;
}

// Each field falls back on its own. A template that sets only a url gives that url together with
// the preset's name and description and the sign-in type "none". Without a template the url is
// empty and left for the user to fill in.
MCPServerFormSheet::Template ConnectionsSettingsTab::presetTemplate(const NativeSettingsCatalog::Preset& preset)
{
    const auto& start = preset.serverTemplate;
    return {start && start->name ? *start->name : preset.name, start && start->description ? *start->description : preset.description,
            start && start->url ? *start->url : std::string(), start && start->authType ? *start->authType : std::string("none")};
}

// Sends a choice from the store down one of three routes: a local preset starts or asks for
// values, a remote one signs in or opens the form, and a custom one opens an empty form.
void ConnectionsSettingsTab::choose(const MCPStoreSheet::Choice& choice)
{
    using Kind = MCPStoreSheet::Choice::Kind;
    switch (choice.kind) {
    case Kind::local: {
        // Only this preset asks for values; the others start at once.
        if (choice.local != "nextcloud") return localModel().start(choice.local, {});
        setLocalPreset({choice.local});
        return;
    }
    case Kind::remote: {
        const auto& start = choice.remote.serverTemplate;
        // The form takes no sign-in: a preset that signs in through the browser is connected
        // with `connectPreset`, every other preset opens the form.
        if (start && start->authType == "oauth") {
            model_.runGuarded([this, preset = choice.remote](SettingsModel::Finished done) { model_.connectPreset(preset, std::move(done)); });
            return;
        }
        // No edited entry is passed, so saving creates a server; the preset merely fills in the
        // form beforehand.
        setServerForm({std::nullopt, presetTemplate(choice.remote)});
        return;
    }
    case Kind::custom: setServerForm({std::nullopt, {}}); return;
    }
}

MCPServerFormSheet* ConnectionsSettingsTab::setServerForm(ServerForm form)
{
    // Stored before the sheet is made, because the sheet is built from the held copy. That copy
    // also keeps the identifier by which the closing handler recognises its own opening.
    serverForm_ = std::move(form);
    const auto& held = *serverForm_;
    auto* sheet = new MCPServerFormSheet(l10n_, held.editing, held.template_,
                                         [guard = QPointer<ConnectionsSettingsTab>(this), editing = held.editing](
                                             const MCPServerFormSheet::Values& values, std::function<void(bool)> answer) {
                                             // The form waits for an answer, so it gets false even
                                             // when the tab has gone; returning without a call
                                             // would leave it without an outcome.
                                             if (!guard) return answer(false);
                                             guard->submitServer(editing, values, std::move(answer));
                                         },
                                         this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // A later opening has its own form; only this opening's closing clears it.
    connect(sheet, &QDialog::finished, this, [this, id = held.id] {
        if (serverForm_ && serverForm_->id == id) serverForm_.reset();
    });
    sheet->open();
    return sheet;
}

LocalPresetSheet* ConnectionsSettingsTab::setLocalPreset(LocalPresetChoice choice)
{
    localPreset_ = choice;
    // The install carries the identifier: the choice is already cleared when the sheet calls it. It
    // goes to the process's model, not the tab, so a confirmed install outlives a tab closed meanwhile.
    auto* sheet = new LocalPresetSheet(l10n_, choice.id, [&local = localModel(), id = choice.id](const auto& values) {
        local.start(id, values);
    }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, choice] {
        // Clears the stored choice only while it still equals the one this sheet was opened for,
        // so that a different later choice is kept.
        if (localPreset_ == choice) localPreset_.reset();
    });
    sheet->open();
    return sheet;
}

// Saves the form's values, as a change if an entry is being edited and as a new server otherwise.
// `answer` is moved into the operation and copied into its callback, because the result arrives
// after this method has returned.
void ConnectionsSettingsTab::submitServer(const std::optional<SettingsModel::Server>& editing,
                                          const MCPServerFormSheet::Values& values, std::function<void(bool)> answer)
{
    model_.runGuarded([this, editing, values, answer = std::move(answer)](SettingsModel::Finished done) {
        // Just the entry's field data is passed for an edit; nullopt stands for a new server.
        model_.saveRemoteServer(editing ? std::optional(editing->data) : std::nullopt, values.name, values.description,
                                values.url, values.auth, values.secret, values.header,
                                [done, answer](std::optional<std::string> message) {
                                    // The notice and `saving` settle before the form hears the outcome.
                                    if (!message) {
                                        done({});
                                        return answer(true);
                                    }
                                    // The same form of failure as for a removal: the first field
                                    // is true when the message is empty. `done` and `answer` are
                                    // each called once on either path.
                                    done(std::unexpected(SettingsModel::Failure{message->empty(), *message}));
                                    answer(false);
                                });
    });
}

// Gives the shared model and directs it to this tab on every call. A missing runtime is passed on
// as null. The translator holds a pointer to l10n_, not a copy, so that object has to live as long
// as the model may ask for texts.
LocalMCPModel& ConnectionsSettingsTab::localModel()
{
    auto& model = LocalMCPModel::shared(runtime_ ? runtime_->mcp() : nullptr,
                                        [l10n = &l10n_](std::string_view key, const TranslationParameters& parameters) {
                                            return l10n->text(key, parameters);
                                        });
    // The shared model reports to the settings of the tab that took it last.
    model.setReport([settings = QPointer<SettingsModel>(&model_)](const std::string& sentence) {
        // The shared model can outlast these settings; once they are gone, its sentences are
        // dropped here.
        if (settings) settings->setNotice(sentence);
    });
    // Like the report, the alert moves to whichever tab asked last, so a warning appears over the
    // tab that is in use.
    model.setWarningAlert(warningAlertOver(this));
    return model;
}

} // namespace Korvane
