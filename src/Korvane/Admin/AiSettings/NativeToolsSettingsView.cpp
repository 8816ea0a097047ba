// How the tools screen loads, lays out, edits and saves its tool values, connectors and tool servers.

#include "Korvane/Admin/AiSettings/NativeToolsSettingsView.h"

#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/AiSettings/ToolServers.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/WrappingScrollArea.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Settings/IntegrationRules.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/PlainText.h"

#include "DesktopCore/Log.h"
#include "DesktopCore/ResourceFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

#include "ToolRecordText.h"

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Edits three working copies taken from the organisation's record: the tool values per provider in
// config_, the connectors in connectors_ and the tool servers in servers_. load() reads the
// catalogue and then the record, fills the copies and calls rebuild(), which makes the whole form
// from them. Handlers change the copies first and then call edited(); nothing is stored until
// requestSave() has asked and writeNow() has sent all three together. sync() sets visibility and
// enabled states without making widgets again. A successful save loads afresh, so the form shows
// the stored record.
constexpr const char* catalogFile = "NativeToolsDefaults.json";

// The cast to unsigned char is required: std::toupper is undefined for the negative values a plain
// char can hold. Used to form label keys, so a type "calendar" looks up
// "TOOLS.MCP_CONNECTORS.CALENDAR".
std::string upperCase(std::string text)
{
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
// "auto" has no test of its own; it and any unknown value get the last label.
const char* valueKey(std::string_view value)
{
    if (value == "enabled") return "TOOLS.ON";
    if (value == "disabled") return "TOOLS.OFF";
    if (value == "hidden") return "TOOLS.HIDDEN";
    return "TOOLS.AUTO";
}
// The list is taken whole or not at all: one entry that is not a text, as in ["a", 3], gives an
// empty list and not ["a"]. A missing key or a value that is no array also reads as empty.
std::vector<std::string> enabledConnectors(const SettingsMap& connectors)
{
    std::vector<std::string> out;
    const auto found = connectors.find("enabledConnectors");
    const auto* list = found == connectors.end() ? nullptr : found->second.arrayValue();
    if (!list) return out;
    for (const auto& entry : *list) {
        if (!entry.stringValue()) return {};
        out.push_back(*entry.stringValue());
    }
    return out;
}
AnyValue::Array toArray(const std::vector<std::string>& texts)
{
    AnyValue::Array out;
    for (const auto& text : texts) out.emplace_back(text);
    return out;
}

} // namespace

// Makes the parts that last as long as the screen. What stands between readOnly_ and actions_ in
// the content is made anew by each rebuild(), so no pointer to it may be kept beyond that.
NativeToolsSettingsView::NativeToolsSettingsView(NativeAdminModel& model, L10n& l10n, QWidget* parent) : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("toolsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // While there are open changes the cancellation place holds Close, which asks before it drops them.
    close_ = new QPushButton(text("COMMON.CLOSE"), this);
    close_->setObjectName(QStringLiteral("toolsClose"));
    close_->hide();
    auto* title = headingLabel(QString(), this, 1.15);
    NativeNavigationTitle{"TOOLS.TITLE", "Admin"}.apply(*this, title, l10n_);
    addTitleRow(layout, title, {close_});
    // A save's outcome lives in the model; the banner is where it is seen.
    messages_ = new AdminMessages(model_, this);
    layout->addWidget(messages_);
    progress_ = loadingBar(this, QStringLiteral("toolsLoading"));
    layout->addWidget(progress_);
    const auto message = addMessageLine(layout, this, text("DOCUMENT_PREVIEW.RETRY"), QStringLiteral("tools"));
    error_ = message.error;
    retry_ = message.retry;
    content_ = new QWidget(this);
    form_ = new QVBoxLayout(content_);
    // The notice heads the editing content and the two buttons close it; each rebuild places them again.
    readOnly_ = captionLabel(text("ADMIN.AI_POLICY.READ_ONLY"), content_);
    actions_ = new QWidget(content_);
    auto* actions = new QHBoxLayout(actions_);
    actions->setContentsMargins(0, 0, 0, 0);
    reset_ = new QPushButton(text("TOOLS.RESET_TO_DEFAULTS"), actions_);
    reset_->setObjectName(QStringLiteral("toolsReset"));
    save_ = Admin::saveButton(text("COMMON.SAVE"), QStringLiteral("toolsSave"), actions_);
    actions->addWidget(reset_);
    actions->addStretch();
    actions->addWidget(save_);
    layout->addWidget(wrappingScrollArea(this, content_), 1);

    // One box serves both the delete and the save question, so it starts without texts or buttons
    // and ask() supplies them.
    question_ = new QMessageBox(QMessageBox::Question, QString(), QString(), QMessageBox::NoButton, this);
    question_->setObjectName(QStringLiteral("toolsQuestion"));
    // The title again in the box, as its only text: not every window manager shows a dialog's title.
    leave_ = new QMessageBox(QMessageBox::Warning, text("GROUP_PAGE.AI_POLICY.UNSAVED"), text("GROUP_PAGE.AI_POLICY.UNSAVED"),
                             QMessageBox::NoButton, this);
    leave_->setObjectName(QStringLiteral("toolsLeave"));
    auto* discard = leave_->addButton(text("COMMON.CLOSE"), QMessageBox::DestructiveRole);
    leave_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    // A console section has no navigation to go back along: closing drops the changes and shows what is stored.
    connect(leave_, &QMessageBox::buttonClicked, this, [this, discard](QAbstractButton* button) {
        if (button == discard) load();
    });
    // The state is tested again at the click, so the question opens only when there are changes to
    // drop and no save is running.
    connect(close_, &QPushButton::clicked, this, [this] {
        if (dirty_ && !model_.busy()) leave_->open();
    });

    connect(retry_, &QPushButton::clicked, this, &NativeToolsSettingsView::load);
    connect(save_, &QPushButton::clicked, this, &NativeToolsSettingsView::requestSave);
    connect(reset_, &QPushButton::clicked, this, &NativeToolsSettingsView::resetToDefaults);
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeToolsSettingsView::sync);
    // Puts the empty form and the buttons in a defined state before the first load starts.
    rebuild();
    load();
}

QString NativeToolsSettingsView::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

// Whether a write may happen at this moment, as against hasWriteRight(), which tells only what the
// record allows. The form is built with the second and guarded with the first.
bool NativeToolsSettingsView::canWrite() const { return !loading_ && !model_.busy() && hasWriteRight(); }

// Without a loaded record there is no right. A missing flag or one that is not a Boolean counts as
// no right too.
bool NativeToolsSettingsView::hasWriteRight() const
{
    if (!target_) return false;
    const auto flag = target_->data.find("_nativeCanWriteModels");
    return flag != target_->data.end() && flag->second.boolValue() == true;
}

// Null when the chosen provider does not show that tool. The pointer is good only until the next
// rebuild(), which also holds for the lookups below.
QComboBox* NativeToolsSettingsView::toolPicker(const std::string& tool) const
{
    const auto found = toolPickers_.find(tool);
    return found == toolPickers_.end() ? nullptr : found->second;
}
QCheckBox* NativeToolsSettingsView::connectorSwitch(const std::string& type) const
{
    const auto found = connectorSwitches_.find(type);
    return found == connectorSwitches_.end() ? nullptr : found->second;
}
// When two servers share an id, this finds the switch of the first one, because rebuild() does not
// overwrite an entry.
QCheckBox* NativeToolsSettingsView::serverSwitch(const std::string& id) const
{
    const auto found = serverSwitches_.find(id);
    return found == serverSwitches_.end() ? nullptr : found->second;
}
QPushButton* NativeToolsSettingsView::editButton(const std::string& id) const
{
    const auto found = editButtons_.find(id);
    return found == editButtons_.end() ? nullptr : found->second;
}
QPushButton* NativeToolsSettingsView::deleteButton(const std::string& id) const
{
    const auto found = deleteButtons_.find(id);
    return found == deleteButtons_.end() ? nullptr : found->second;
}

// Runs in two steps: the catalogue is read at once from disk, then the record arrives in a
// callback. The working copies are replaced only when both succeed, and this is also how changes
// are discarded.
void NativeToolsSettingsView::load()
{
    // A second call during a load is dropped, so two answers cannot overwrite each other.
    if (loading_) return;
    loading_ = true;
    sync();
    // The catalogue is read afresh on every load; a missing or broken file fails the load before the
    // record is read: a missing file reads as the file failure, a broken one by the decoder's own
    // error; the log names the file.
    std::optional<NativeAdminToolsCatalog> catalog;
    // Holds a message only when decoding failed. It stays empty for an unreadable file, and
    // value_or() below then picks the general failure.
    std::optional<std::string> failure;
    const auto folder = DesktopCore::ResourceFolder::find();
    const auto path = folder ? (*folder / catalogFile).string() : std::string(catalogFile);
    QFile file(QString::fromStdString(path));
    // The folder is tested first: without one, the path is the bare file name, which would
    // otherwise be looked up in the working directory.
    if (!folder || !file.open(QIODevice::ReadOnly)) {
        DesktopCore::Logger("Korvane", "Admin").error("tools catalogue: cannot read {}", path);
    } else {
        // The decoder gets a view into these bytes, so they must stand until it has returned.
        const auto bytes = file.readAll();
        auto decoded = decodeToolsCatalog(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (!decoded) {
            DesktopCore::Logger("Korvane", "Admin").error("tools catalogue: {} does not decode ({})", path, decoded.error());
            failure = userMessage(ErrorInfo{std::string(), 0, decoded.error()});
        } else {
            catalog = std::move(*decoded);
        }
    }
    if (!catalog) {
        // Cleared before rebuild(), because the sync() at its end reads loading_ to decide whether
        // Retry and the progress bar show.
        loading_ = false;
        target_.reset();
        loadError_ = failure.value_or(userMessage(unavailableFailure()));
        return rebuild();
    }
    // Stored before the record is asked for, since the callback reads catalog_ to fill in the
    // defaults.
    catalog_ = std::move(catalog);
    // The screen can be gone by the time the record arrives; the guarded pointer keeps the
    // callback from touching it then.
    loadTenantRecord(model_, [guard = QPointer<NativeToolsSettingsView>(this)](AdminResult<NativeAiPolicyTarget> result) {
        if (!guard) return;
        guard->loading_ = false;
        if (!result) {
            guard->target_.reset();
            guard->loadError_ = userMessage(result.error());
            return guard->rebuild();
        }
        guard->target_ = std::move(*result);
        // Taken after the move, so it refers to the target the screen now owns and not to the
        // emptied result.
        const auto& data = guard->target_->data;
        const auto settings = data.find("providerToolSettings");
        const auto* stored = settings != data.end() ? settings->second.mapValue() : nullptr;
        // Settings that are missing or are not a map count as an empty map, to which the
        // catalogue's defaults are then applied.
        guard->config_ = guard->catalog_ ? applyingToolDefaults(stored ? *stored : SettingsMap{}, *guard->catalog_) : SettingsMap{};
        const auto connectors = data.find("mcpConnectors");
        const auto* connectorMap = connectors != data.end() ? connectors->second.mapValue() : nullptr;
        // Without a stored map the connectors start as an explicit empty list, the same form that
        // resetToDefaults() sets.
        guard->connectors_ = connectorMap ? *connectorMap : SettingsMap{{"enabledConnectors", AnyValue(AnyValue::Array{})}};
        guard->servers_.clear();
        const auto servers = data.find("mcpServers");
        if (const auto* list = servers != data.end() ? servers->second.arrayValue() : nullptr) {
            for (const auto& entry : *list)
                if (const auto* map = entry.mapValue()) guard->servers_.push_back(*map);
            // Taken whole or not at all, like the connectors: with three entries of which two are
            // maps, 2 differs from 3 and the list is emptied.
            if (guard->servers_.size() != list->size()) guard->servers_.clear();
        }
        guard->loadError_.reset();
        // Must come before rebuild(), whose closing sync() would otherwise still show Close and
        // allow Save.
        guard->dirty_ = false;
        guard->rebuild();
    });
}

// Throws the form away and makes it again from the catalogue, the record and the working copies.
// It reads its state from those members only, so a handler has to write its change there before
// the form is rebuilt.
void NativeToolsSettingsView::rebuild()
{
    // takeAt() hands over the layout item but does not delete the widget in it, so the two are
    // released separately. The notice and the button row are only taken out, because they are
    // placed again further down.
    while (auto* item = form_->takeAt(0)) {
        if (auto* widget = item->widget(); widget && widget != readOnly_ && widget != actions_) {
            // deleteLater() waits for the event loop, so without hiding it the old box would stay
            // visible among the new ones. Deleting at once is not possible: the provider box calls
            // rebuild() from its own signal.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These maps and the pointers after them refer to widgets that are now due for deletion, so
    // they are emptied before anything can look one up.
    toolPickers_.clear();
    connectorSwitches_.clear();
    serverSwitches_.clear();
    editButtons_.clear();
    deleteButtons_.clear();
    provider_ = nullptr;
    add_ = nullptr;
    presets_ = nullptr;
    warning_ = nullptr;
    // Without a catalogue or a record there is nothing to lay out; sync() then hides the content
    // and shows the error, if there is one.
    if (!catalog_ || !target_) {
        form_->addStretch();
        return sync();
    }
    const auto& catalog = *catalog_;
    // Only the write right: while the model works or the screen loads the whole form is off (sync), and a
    // form built meanwhile must come back writable when that ends.
    const bool writable = hasWriteRight();
    form_->addWidget(readOnly_);

    // Suites of connectors switched together, then the connectors one by one; the Google ones need
    // the organisation's Workspace domain.
    const auto enabled = enabledConnectors(connectors_);
    // Compares with the list as it stood when this rebuild began. The click handlers read
    // connectors_ again instead, because other switches may have changed it since.
    const auto isOn = [&](const std::string& type) { return std::ranges::find(enabled, type) != enabled.end(); };
    auto* suitesBox = new QGroupBox(text("TOOLS.MCP_SERVERS.PRESETS"), content_);
    suitesBox->setObjectName(QStringLiteral("toolSuites"));
    suitesBox->setEnabled(writable);
    auto* suitesLayout = new QVBoxLayout(suitesBox);
    for (const auto& suite : catalog.suites) {
        // The part of the suite that the organisation can use; the suite's state and its switch
        // both go by this part.
        const auto usable = Integrations::availableConnectorTypes(suite.connectorTypes, &target_->data);
        auto* toggle = new QCheckBox(plainMenuTitle(QString::fromStdString(suite.name)), suitesBox);
        toggle->setObjectName(QString::fromStdString("suite:" + suite.id));
        // all_of is true for an empty range, so the first test keeps a suite without usable
        // connectors from showing as on. A suite of three types with one unusable shows as on when
        // the other two are.
        toggle->setChecked(!usable.empty() && std::ranges::all_of(usable, isOn));
        toggle->setEnabled(writable && !usable.empty());
        suitesLayout->addWidget(toggle);
        if (usable.empty()) suitesLayout->addWidget(captionLabel(text("TOOLS.GOOGLE_APP.REQUIRED"), suitesBox));
        // Listens to clicked, which setChecked() does not emit, so only the user changes the list.
        // All the suite's types are taken out first and the usable ones then added at the end,
        // which prevents duplicates. With [a, x] stored and a suite of a and b, on gives [x, a, b]
        // and off gives [x].
        connect(toggle, &QCheckBox::clicked, this, [this, types = suite.connectorTypes, usable](bool on) {
            auto list = enabledConnectors(connectors_);
            std::erase_if(list, [&](const std::string& type) { return std::ranges::find(types, type) != types.end(); });
            if (on) list.insert(list.end(), usable.begin(), usable.end());
            connectors_.insert_or_assign("enabledConnectors", AnyValue(toArray(list)));
            edited();
        });
    }
    form_->addWidget(suitesBox);

    auto* connectorsBox = new QGroupBox(text("TOOLS.MCP_CONNECTORS.TITLE"), content_);
    connectorsBox->setObjectName(QStringLiteral("toolConnectors"));
    connectorsBox->setEnabled(writable);
    auto* connectorsLayout = new QVBoxLayout(connectorsBox);
    const auto writeActionsAt = connectors_.find("microsoftWriteActions");
    // A consent map of another form than action to Boolean counts as none given.
    const auto* writeActions = writeActionsAt != connectors_.end() ? writeActionsAt->second.mapValue() : nullptr;
    if (writeActions && !std::ranges::all_of(*writeActions, [](const auto& entry) { return entry.second.boolValue().has_value(); }))
        writeActions = nullptr;
    for (const auto& connector : catalog.connectors) {
        const bool usable = !Integrations::availableConnectorTypes({connector.type}, &target_->data).empty();
        auto* toggle = new QCheckBox(QString::fromStdString(l10n_.text("TOOLS.MCP_CONNECTORS." + upperCase(connector.type))), connectorsBox);
        toggle->setObjectName(QString::fromStdString("connector:" + connector.type));
        toggle->setChecked(isOn(connector.type));
        // A connector that is stored as on but cannot be used shows its tick, greyed out.
        toggle->setEnabled(writable && usable);
        connectorsLayout->addWidget(toggle);
        if (!usable) connectorsLayout->addWidget(captionLabel(text("TOOLS.GOOGLE_APP.REQUIRED"), connectorsBox));
        // Taking the type out before adding it keeps it in the list once at most; a type that is
        // switched on again moves to the end.
        connect(toggle, &QCheckBox::clicked, this, [this, type = connector.type](bool on) {
            auto list = enabledConnectors(connectors_);
            std::erase(list, type);
            if (on) list.push_back(type);
            connectors_.insert_or_assign("enabledConnectors", AnyValue(toArray(list)));
            edited();
        });
        connectorSwitches_[connector.type] = toggle;
        // Each action is listed under the connector that the catalogue names as its owner. An
        // action without an owner gets no row.
        for (const auto& action : catalog.microsoftWriteActions) {
            const auto owner = catalog.microsoftActionConnectors.find(action);
            if (owner == catalog.microsoftActionConnectors.end() || owner->second != connector.type) continue;
            auto* consent = new QCheckBox(QString::fromStdString(l10n_.text("MICROSOFT_WRITE." + action)), connectorsBox);
            consent->setObjectName(QString::fromStdString("write:" + action));
            // The default iterator is only a placeholder of the right type; the next line tests
            // writeActions first, so it is never compared or read.
            const auto stored = writeActions ? writeActions->find(action) : SettingsMap::const_iterator();
            consent->setChecked(writeActions && stored != writeActions->end() && stored->second.boolValue() == true);
            // Consent can be given only where the connector was on when the form was made.
            // Switching the connector off does not touch the stored consents, so they are back
            // when it is switched on.
            consent->setEnabled(writable && isOn(connector.type));
            // Indented under its connector, on the reading side in either direction.
            auto* indented = new QHBoxLayout;
            indented->addSpacing(24);
            indented->addWidget(consent, 1);
            connectorsLayout->addLayout(indented);
            // Reads the stored map again at the click, so consents given since the form was made
            // are kept. If one of its values is not a Boolean, the whole map is replaced by one
            // that holds just this action.
            connect(consent, &QCheckBox::clicked, this, [this, action](bool on) {
                const auto found = connectors_.find("microsoftWriteActions");
                const auto* map = found != connectors_.end() ? found->second.mapValue() : nullptr;
                const bool booleans = map && std::ranges::all_of(*map, [](const auto& entry) { return entry.second.boolValue().has_value(); });
                SettingsMap consents = booleans ? *map : SettingsMap{};
                consents.insert_or_assign(action, AnyValue(on));
                connectors_.insert_or_assign("microsoftWriteActions", AnyValue(std::move(consents)));
                edited();
            });
        }
    }
    connectorsLayout->addWidget(captionLabel(text("MICROSOFT_WRITE.CONSENT"), connectorsBox));
    form_->addWidget(connectorsBox);

    // The organisation's tool servers.
    auto* serversBox = new QGroupBox(text("TOOLS.MCP_SERVERS.SECTION_TITLE"), content_);
    auto* serversLayout = new QVBoxLayout(serversBox);
    if (servers_.empty()) serversLayout->addWidget(captionLabel(text("TOOLS.MCP_SERVERS.EMPTY"), serversBox));
    for (const auto& entry : servers_) {
        // The handlers below keep this id and not a reference or a position, because adding or
        // deleting a server moves the entries of servers_.
        const auto id = connectorID(entry);
        auto* row = new QHBoxLayout;
        const auto enabledAt = entry.find("enabled");
        auto* toggle = new QCheckBox(plainMenuTitle(QString::fromStdString(textOr(entry, "name", id))), serversBox);
        toggle->setObjectName(QString::fromStdString("server:" + id));
        // On is the default: a missing flag, or one that is not a Boolean, shows as on, and only a
        // stored false shows as off.
        toggle->setChecked(enabledAt == entry.end() || enabledAt->second.boolValue() != false);
        toggle->setEnabled(writable);
        row->addWidget(toggle, 1);
        // Sets the flag on every server with this id, so entries that share one change together.
        connect(toggle, &QCheckBox::clicked, this, [this, id](bool on) {
            for (auto& server : servers_)
                if (connectorID(server) == id) server.insert_or_assign("enabled", AnyValue(on));
            edited();
        });
        // try_emplace keeps the first switch when an id occurs twice; the row is still added to
        // the form.
        serverSwitches_.try_emplace(id, toggle);
        // Servers with the "stdio" transport can be switched and deleted here but get no edit
        // button.
        if (textOr(entry, "transport") != "stdio") {
            auto* edit = new QPushButton(text("MCP.DIALOG.TITLE_EDIT"), serversBox);
            edit->setEnabled(writable);
            row->addWidget(edit);
            connect(edit, &QPushButton::clicked, this, [this, id, entry] { openEditor({id, entry}); });
            editButtons_.try_emplace(id, edit);
        }
        auto* remove = new QPushButton(text("COMMON.DELETE"), serversBox);
        remove->setEnabled(writable);
        Appearance::showInTone(remove, Appearance::Tone::error);
        row->addWidget(remove);
        // Deletes only once the question is confirmed. The inner function has its own copy of the
        // id, so it does not depend on the button or the row still being there.
        connect(remove, &QPushButton::clicked, this, [this, id] {
            ask(text("TOOLS.MCP_SERVERS.DELETE_TITLE"), QString(), text("COMMON.DELETE"), QMessageBox::DestructiveRole, [this, id] {
                std::erase_if(servers_, [&](const SettingsMap& server) { return connectorID(server) == id; });
                edited();
            });
        });
        deleteButtons_.try_emplace(id, remove);
        serversLayout->addLayout(row);
    }
    auto* actions = new QHBoxLayout;
    // At the maximum both ways of adding are off. The count is the one at this rebuild.
    const bool room = writable && servers_.size() < maximumToolServers;
    presets_ = new QToolButton(serversBox);
    presets_->setText(text("SETTINGS.INTEGRATIONS.STORE_TITLE"));
    presets_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(presets_);
    // Each action holds its own copy of the preset, so it does not depend on the catalogue, which
    // a load replaces. The new id matches no server, so openEditor() adds the result as a new
    // entry.
    for (const auto& preset : catalog.presets)
        menu->addAction(plainMenuTitle(QString::fromStdString(preset.name)), this, [this, preset] {
            // A template's missing address starts empty, and its missing sign-in is the browser's.
            const auto& serverTemplate = preset.serverTemplate;
            const auto url = serverTemplate ? serverTemplate->url.value_or("") : std::string();
            const auto authType = serverTemplate ? serverTemplate->authType.value_or("oauth") : std::string("oauth");
            openEditor({QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(),
                        {{"name", AnyValue(preset.name)}, {"url", AnyValue(url)}, {"authType", AnyValue(authType)}}});
        });
    presets_->setMenu(menu);
    presets_->setEnabled(room);
    actions->addWidget(presets_);
    add_ = new QPushButton(text("TOOLS.MCP_SERVERS.ADD"), serversBox);
    add_->setObjectName(QStringLiteral("toolsAddServer"));
    add_->setEnabled(room);
    // Opens the editor on an empty entry with a fresh id, which is what makes the saved result an
    // addition and not a replacement.
    connect(add_, &QPushButton::clicked, this,
            [this] { openEditor({QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), {}}); });
    actions->addWidget(add_);
    actions->addStretch();
    serversLayout->addLayout(actions);
    warning_ = new QLabel(text("TOOLS.MCP_SERVERS.REMOTE_URL_REQUIRED"), serversBox);
    warning_->setObjectName(QStringLiteral("toolsServerWarning"));
    warning_->setWordWrap(true);
    Appearance::showInTone(warning_, Appearance::Tone::error);
    // The same test that sync() uses to keep Save off, so the message tells why the button is
    // disabled. Servers with the "stdio" transport are left out of it.
    warning_->setVisible(std::ranges::any_of(servers_, [](const SettingsMap& server) {
        return textOr(server, "transport") != "stdio" && !decodeMcpServers(server);
    }));
    serversLayout->addWidget(warning_);
    form_->addWidget(serversBox);

    // Tool values of the chosen provider.
    auto* tools = new QGroupBox(text("TOOLS.TOOL_SETTINGS"), content_);
    auto* toolForm = new QFormLayout(tools);
    provider_ = new QComboBox(tools);
    provider_->setObjectName(QStringLiteral("toolsProvider"));
    for (const auto& provider : catalog.providers)
        provider_->addItem(QString::fromStdString(l10n_.text("TOOLS.PROVIDERS." + provider)), QString::fromStdString(provider));
    // findData() gives -1 for a provider that the catalogue does not list, and the box then shows
    // no choice.
    provider_->setCurrentIndex(provider_->findData(QString::fromStdString(provider_name_)));
    toolForm->addRow(text("TOOLS.TOOL_SETTINGS"), provider_);
    // activated comes from the user only, so setting the index above starts no second rebuild.
    // Choosing a provider changes which values are shown, not the values, so it does not mark the
    // screen as changed.
    connect(provider_, &QComboBox::activated, this, [this](int index) {
        provider_name_ = provider_->itemData(index).toString().toStdString();
        rebuild();
    });
    // A provider that the catalogue does not list still gets the tools that are the same for every
    // provider.
    const auto shownTools = std::ranges::find(catalog.providers, provider_name_) != catalog.providers.end()
                                ? providerTools(catalog, provider_name_)
                                : catalog.universalTools;
    const auto providerMap = config_.find(provider_name_);
    const auto* values = providerMap != config_.end() ? providerMap->second.mapValue() : nullptr;
    QStringList workflowOnly;
    for (const auto& tool : shownTools) {
        auto* picker = new QComboBox(tools);
        picker->setObjectName(QString::fromStdString("tool:" + tool));
        for (const auto& value : toolValues()) picker->addItem(text(valueKey(value)), QString::fromStdString(value));
        // A tool without a stored value shows as "auto". A stored value that is not a text becomes
        // "?", which matches no entry: a stored 5 leaves the picker blank instead of passing for
        // "auto".
        std::string current = "auto";
        if (values)
            if (const auto found = values->find(tool); found != values->end())
                current = found->second.stringValue() ? *found->second.stringValue() : std::string("?");
        // A stored value outside the four matches no entry and keeps Save off.
        picker->setCurrentIndex(picker->findData(QString::fromStdString(current)));
        picker->setEnabled(writable);
        const auto label = QString::fromStdString(l10n_.text("NATIVE_POLICY_TOOL." + tool));
        picker->setAccessibleName(label);
        toolForm->addRow(label, picker);
        // Moves config_ through the function and back, so no copy of the whole map is made.
        // provider_name_ is still the provider this picker was made for, since changing it
        // rebuilds the form.
        connect(picker, &QComboBox::activated, this, [this, picker, tool](int index) {
            config_ = settingToolValue(std::move(config_), provider_name_, tool, picker->itemData(index).toString().toStdString(), *catalog_);
            edited();
        });
        toolPickers_[tool] = picker;
        // Gathers the labels the user sees, not the tool names, so the line below the pickers
        // reads like the rows above it.
        if (std::ranges::find(catalog.assistantWorkflowOnlyTools, tool) != catalog.assistantWorkflowOnlyTools.end()) workflowOnly << label;
    }
    if (!workflowOnly.isEmpty())
        toolForm->addRow(captionLabel(QString::fromStdString(l10n_.text("TOOLS.ASSISTANT_WORKFLOW_ONLY",
                                                                   {{"tools", workflowOnly.join(QStringLiteral(", ")).toStdString()}})),
                                 tools));
    form_->addWidget(tools);
    // Placed last, so the buttons stay below the tools after each rebuild.
    form_->addWidget(actions_);
    form_->addStretch();
    sync();
}

// Serves adding and editing alike; which of the two it becomes is decided on saving, by whether
// the id is already in servers_.
void NativeToolsSettingsView::openEditor(NativeMcpEdit edit)
{
    if (editor_) return;
    // Copied before the edit is moved into the editor, as the id cannot be relied on after that.
    const auto id = edit.id;
    editor_ = new NativeEnvironmentMcpEditor(model_, l10n_, std::move(edit), this);
    connect(editor_, &NativeEnvironmentMcpEditor::saved, this, [this, id](const SettingsMap& entry) {
        // Searches by the id the editor was opened with. A match is replaced where it stands, so
        // the order of the servers is kept; without a match the entry goes to the end.
        const auto found = std::ranges::find_if(servers_, [&](const SettingsMap& server) { return connectorID(server) == id; });
        if (found != servers_.end()) *found = entry;
        else servers_.push_back(entry);
        // accept() emits finished, whose handler sets editor_ to null, so editor_ must not be used
        // after this line.
        editor_->accept();
        edited();
    });
    // Runs for saving and cancelling alike, and clearing editor_ is what lets the next one open.
    // The dialog is still inside its own signal here, hence deleteLater().
    connect(editor_, &QDialog::finished, this, [this] {
        editor_->deleteLater();
        editor_ = nullptr;
    });
    editor_->open();
}

// Brings the lasting widgets in line with the state. It makes no form widgets, so it is cheap
// enough to run on each change of the busy flag.
void NativeToolsSettingsView::sync()
{
    const bool busy = model_.busy();
    const bool ready = catalog_ && target_;
    error_->setMessage(QString::fromStdString(loadError_.value_or("")));
    retry_->setVisible(loadError_.has_value() && !loading_);
    // canWrite() is also false while loading or busy, so those are excluded: the notice appears
    // only when the right itself is missing.
    readOnly_->setVisible(target_ && !loading_ && !canWrite() && !busy);
    content_->setEnabled(!loading_ && !busy);
    content_->setVisible(ready);
    progress_->setVisible(loading_);
    // Checks all providers and not just the one shown, so an invalid value under another provider
    // also keeps Save off. `ready` comes first because the rest reads through catalog_.
    const bool valid = ready && std::ranges::all_of(catalog_->providers, [&](const std::string& provider) {
        return hasValidToolValues(provider, config_, *catalog_);
    });
    // An empty server list passes, so removing all servers can be saved.
    const bool serversFine = std::ranges::all_of(servers_, [](const SettingsMap& server) {
        return textOr(server, "transport") == "stdio" || decodeMcpServers(server).has_value();
    });
    reset_->setVisible(ready);
    reset_->setEnabled(canWrite());
    save_->setVisible(ready);
    // Exactly the maximum may be saved, although the add buttons are off from that number on.
    save_->setEnabled(canWrite() && dirty_ && valid && serversFine && servers_.size() <= maximumToolServers);
    close_->setVisible(dirty_);
    close_->setEnabled(!busy);
    // The navigation's back button would leave without the question, or in the middle of a save.
    setProperty("holdsBack", busy || dirty_);
}

// All questions of this screen use the same box, so each call brings its own title, button, role
// and action.
void NativeToolsSettingsView::ask(const QString& title, const QString& detail, const QString& confirm, QMessageBox::ButtonRole role,
                      std::function<void()> yes)
{
    askAgain(question_, this, title, detail, confirm, role, text("COMMON.CANCEL"), std::move(yes));
}

// Resets the working copies only, the servers included; the stored record stays as it is until the
// user saves, and Close brings it back.
void NativeToolsSettingsView::resetToDefaults()
{
    if (!catalog_ || !canWrite()) return;
    config_ = catalog_->defaults;
    connectors_ = SettingsMap{{"enabledConnectors", AnyValue(AnyValue::Array{})}};
    servers_.clear();
    edited();
}

// Goes by the button, which sync() enables only when there are changes, the right to write them
// and valid values.
void NativeToolsSettingsView::requestSave()
{
    if (!save_->isEnabled()) return;
    ask(text("TOOLS.TOOL_SETTINGS"), QString(), text("COMMON.SAVE"), QMessageBox::AcceptRole, [this] { writeNow(); });
}

// Runs after the question is answered, so the record and the catalogue are tested again before
// they are read through.
void NativeToolsSettingsView::writeNow()
{
    if (!target_ || !catalog_) return;
    // Sends the servers, the connectors and the tool values in one call, whichever of them
    // changed.
    saveToolSettings(model_, *target_, servers_, connectors_, config_, [guard = QPointer<NativeToolsSettingsView>(this)](bool saved) {
        if (!guard) return;
        finishSave(guard->model_, saved, [&] { guard->sync(); }, [&] {
            // Cleared before load(), so that the sync() at its start already hides Close and
            // dirty_ no longer holds the back button.
            guard->dirty_ = false;
            guard->load();
        });
    });
    // Shows the busy state right after the call, without waiting for the model's signal.
    sync();
}

// The screen is created with the given parent, which owns it as usual in Qt, so the bare pointer
// needs no other owner.
void registerTools(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::tools, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new NativeToolsSettingsView(in.workspace.admin(), in.l10n, parent);
    });
}

} // namespace Korvane::Admin
