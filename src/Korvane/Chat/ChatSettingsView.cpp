// How one chat's settings panel shows its role, system prompt, tools and tracked changes.

#include "Korvane/Chat/ChatSettingsView.h"

#include "Korvane/Chat/ChatSettingsRules.h"
#include "Korvane/ChatData/ChatMessagesStore.h"
#include "Korvane/ChatData/ChatPageState.h"
#include "Korvane/Composer/ComposerModel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <string>
#include <string_view>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

QGroupBox* section(const std::string& header, QWidget* parent)
{
    auto* box = new QGroupBox(QString::fromStdString(header), parent);
    // The layout installs itself on the box, so callers reach it through box->layout() and may
    // count on it being a QVBoxLayout.
    new QVBoxLayout(box);
    return box;
}

// A link: the accent colour at the leading edge, without a button's face.
void showAsLink(QPushButton* button)
{
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: palette(link); padding: 2px; text-align: left; }"));
}

// The body font `steps` points smaller (callout one, caption two).
QFont smaller(const QFont& body, int steps)
{
    QFont font = body;
    // Sizes are relative to the body font: at 13 points, one step gives 12 and two steps give 11.
    font.setPointSizeF(body.pointSizeF() - steps);
    return font;
}

QLabel* plain(const std::string& text, QWidget* parent)
{
    auto* label = new QLabel(QString::fromStdString(text), parent);
    // Role names and other texts may hold angle brackets; as plain text they are shown literally
    // and not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

const std::string* textAt(const DesktopCore::AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : found->second.stringValue();
}

} // namespace

// Looks the chat's role up in the account's list by identifier. The first record with that
// identifier decides: its name is returned, or the identifier when it has no name. The identifier
// also stands in when the account has no list or no matching record, so a chat with a role still
// shows one. No role or an empty one gives none.
std::optional<std::string> ChatSettingsView::roleName(const AnyValue::Map& chat, const AnyValue::Map& account)
{
    const auto* role = textAt(chat, "rolId");
    if (!role || role->empty()) return std::nullopt;
    const auto roles = account.find("rollen");
    const auto* list = roles == account.end() ? nullptr : roles->second.arrayValue();
    if (list)
        for (const auto& entry : *list) {
            const auto* record = entry.mapValue();
            if (!record) continue;
            const auto* id = textAt(*record, "id");
            if (!id || *id != *role) continue;
            const auto* name = textAt(*record, "naam");
            return name ? *name : *role;
        }
    return *role;
}

// One non-empty binding is enough. An empty string counts as no binding, so a chat with "lesId"
// set to "" stays an ordinary one. The answer both hides the files section and goes into
// editable().
bool ChatSettingsView::isSpecialChat(const AnyValue::Map& chat)
{
    for (const auto* key : {"assistentId", "lesId", "workflowId"})
        if (const auto* value = textAt(chat, key); value && !value->empty()) return true;
    return false;
}

// Adds nothing when a condition fails, which leaves the host empty and without a header. Callers
// empty the host first, since this appends a new box at every call.
void ChatSettingsView::addFiles(QVBoxLayout* layout)
{
    // Per-document runs need the cloud: not for a chat kept on this computer, a local model, an assistant's,
    // lesson's or workflow's chat, or where the closed mode forbids uploads.
    if (store_.chatId().starts_with("offline-") || !cloudToolsApply() || isSpecialChat(store_.chat()) ||
        !services_.fileUpload || !services_.composer || !services_.pickRepeatDocuments)
        return;
    auto* box = section(l10n_.text("SHARED.SIDENAV.FILES"), this);
    box->setObjectName(QStringLiteral("settingsFiles"));
    auto* pick = new QPushButton(symbolIcon("repeat"), QString::fromStdString(l10n_.text("CHAT.PROCESS_PER_FILE")), box);
    pick->setObjectName(QStringLiteral("settingsPickRepeat"));
    showAsLink(pick);
    pick->setToolTip(QString::fromStdString(l10n_.text("CHAT.PROCESS_PER_FILE_TOOLTIP")));
    // The callback is copied into the connection, so a click runs the one held when the section
    // was built. A replacement in services_ takes effect once the section is built again.
    connect(pick, &QPushButton::clicked, this, [pick = services_.pickRepeatDocuments] { pick(); });
    box->layout()->addWidget(pick);
    auto* chosen = new QWidget(box);
    chosen->setObjectName(QStringLiteral("settingsRepeatRow"));
    auto* row = new QHBoxLayout(chosen);
    row->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(chosen);
    icon->setPixmap(symbolIcon("repeat").pixmap(14, 14));
    auto* count = new QLabel(chosen);
    count->setObjectName(QStringLiteral("settingsRepeatCount"));
    auto* clear = new QToolButton(chosen);
    clear->setObjectName(QStringLiteral("settingsClearRepeat"));
    clear->setAutoRaise(true);
    clear->setIcon(symbolIcon("xmark.circle.fill"));
    clear->setToolTip(QString::fromStdString(l10n_.text("CHAT.REMOVE_REPEAT_DOCUMENTS")));
    clear->setAccessibleName(clear->toolTip());
    // The click changes the model alone; the row hides itself when the model's change signal
    // reaches the handler below.
    connect(clear, &QToolButton::clicked, this, [composer = services_.composer] { composer->setRepeatDocuments({}); });
    row->addWidget(icon);
    row->addWidget(count);
    row->addStretch(1);
    row->addWidget(clear);
    box->layout()->addWidget(chosen);
    // Shows the row from the composer's own list: three documents give a count of 3 and a visible
    // row, none hides it.
    const auto follow = [this, chosen, count] {
        const auto chosenCount = services_.composer->repeatDocuments().size();
        count->setText(QString::fromStdString(l10n_.text("CHAT.REPEAT_DOCUMENTS_COUNT", {{"count", std::to_string(chosenCount)}})));
        chosen->setVisible(chosenCount > 0);
    };
    // The row is the connection's context, so deleting it in a rebuild also ends the connection.
    // With the panel as context, the handler would go on using deleted labels.
    connect(services_.composer, &ComposerModel::repeatDocumentsChanged, chosen, follow);
    // The signal tells of later changes; this call shows what was already chosen when the section
    // was built.
    follow();
    layout->addWidget(box);
}

ChatSettingsView::ChatSettingsView(ChatMessagesStore& store, ChatPageState& page, Services services, L10n& l10n,
                                     QWidget* parent)
    : QWidget(parent), store_(store), page_(page), services_(std::move(services)), l10n_(l10n),
      saver_(new ToolSettingsSaver(services_.writer, services_.launcher, this))
{
    setObjectName(QStringLiteral("chatSettingsPanel"));
    // Built each time the composer shows it, so this is the load on appear.
    loadToolSettings();
    // As tall as its sections: the popup scrolls it where the screen is shorter.
    setFixedWidth(360);
    auto* layout = new QVBoxLayout(this);

    if (services_.modelPicker) {
        auto* box = section(l10n_.text("SHARED.SIDENAV.MODEL"), this);
        box->setObjectName(QStringLiteral("settingsModel"));
        // The caller makes the picker; from here on the box is its parent and deletes it along
        // with the panel.
        services_.modelPicker->setParent(box);
        box->layout()->addWidget(services_.modelPicker);
        layout->addWidget(box);
    }
    // The role and prompt sections get a host of their own, so they can be emptied and refilled
    // without losing their place between the model and the tools. The files host further down does
    // the same.
    auto* documentHost = new QWidget(this);
    document_ = new QVBoxLayout(documentHost);
    document_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(documentHost);

    auto* toolsBox = section(l10n_.text("SHARED.SIDENAV.TOOLS"), this);
    toolsBox->setObjectName(QStringLiteral("settingsTools"));
    // The cast holds because section() gives every box a QVBoxLayout.
    tools_ = static_cast<QVBoxLayout*>(toolsBox->layout());
    tools_->setSpacing(2);
    layout->addWidget(toolsBox);

    auto* display = section(l10n_.text("SHARED.SIDENAV.DISPLAY"), this);
    trackedChanges_ = new QCheckBox(QString::fromStdString(l10n_.text("SHARED.SIDENAV.TRACK_CHANGES")), display);
    trackedChanges_->setIcon(symbolIcon("text.badge.checkmark"));
    trackedChanges_->setObjectName(QStringLiteral("settingsTrackedChanges"));
    // Set before the connection below, so showing the initial state does not write it back to the
    // page.
    trackedChanges_->setChecked(page_.trackedChanges());
    connect(trackedChanges_, &QCheckBox::toggled, &page_, &ChatPageState::setTrackedChanges);
    // The box and the page state follow each other. The echo ends by itself, since setChecked with
    // the value already shown emits no toggled signal.
    connect(&page_, &ChatPageState::trackedChangesChanged, this,
            [this] { trackedChanges_->setChecked(page_.trackedChanges()); });
    display->layout()->addWidget(trackedChanges_);
    layout->addWidget(display);
    auto* filesHost = new QWidget(this);
    files_ = new QVBoxLayout(filesHost);
    files_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(filesHost);
    layout->addStretch(1);
    // The first fill needs the hosts and the tools layout made above, and the tool settings loaded
    // at the start.
    rebuildDocumentSections();
    rebuildTools();
    // The sections follow the chat document while the panel is open; the tool states stay as loaded.
    connect(&store_, &ChatMessagesStore::chatChanged, this, [this] {
        // Runs before the rebuilds, which read services_ as this call leaves it.
        if (services_.live) services_.live(services_);
        rebuildDocumentSections();
        rebuildTools();
    });
}

// Discards the role, prompt and files sections and builds them again from the current chat
// document. A section with nothing to show is left out entirely.
void ChatSettingsView::rebuildDocumentSections()
{
    for (auto* host : {document_, files_})
        while (auto* item = host->takeAt(0)) {
            // A layout item taken out belongs to the caller and does not delete its widget, so
            // both are deleted. The widget takes its children and their connections with it.
            delete item->widget();
            delete item;
        }
    QVBoxLayout* layout = document_;
    QWidget* parent = document_->parentWidget();
    if (const auto role = roleName(store_.chat(), services_.account)) {
        auto* box = section(l10n_.text("SHARED.SIDENAV.ROLE"), parent);
        box->setObjectName(QStringLiteral("settingsRole"));
        box->layout()->addWidget(plain(*role, box));
        layout->addWidget(box);
    }
    if (const auto prompt = ChatSettingsRules::systemPrompt(store_.chat())) {
        auto* box = section(l10n_.text("SHARED.SIDENAV.SYSTEM_PROMPT"), parent);
        box->setObjectName(QStringLiteral("settingsSystemPrompt"));
        auto* view = new QPushButton(symbolIcon("text.quote"), QString::fromStdString(l10n_.text("SHARED.SIDENAV.VIEW_SYSTEM_PROMPT")), box);
        showAsLink(view);
        view->setObjectName(QStringLiteral("viewSystemPrompt"));
        // The prompt is copied into the handler, so it does not depend on the chat document
        // staying in place. When the document changes, the rebuild deletes this button and, as its
        // child, an open popover.
        connect(view, &QPushButton::clicked, this, [this, view, prompt = *prompt] {
            // A popup of its own at the button: the settings popup under it stays open, and takes the
            // popover with it when it closes.
            auto* popover = new QFrame(view, Qt::Popup);
            popover->setObjectName(QStringLiteral("systemPromptPopover"));
            // Every click builds a new popover, so a closed one has to go; otherwise they would
            // gather under the button until the next rebuild.
            popover->setAttribute(Qt::WA_DeleteOnClose);
            popover->setFixedSize(420, 300);
            auto* scroll = new QScrollArea(popover);
            scroll->setFrameShape(QFrame::NoFrame);
            // Lets the label take the width of the visible area, so long lines wrap and the
            // switched-off horizontal bar is not missed.
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            auto* text = new QLabel(scroll);
            text->setObjectName(QStringLiteral("systemPromptText"));
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            text->setMargin(16);
            // Shown as stored, leading blank lines included.
            text->setText(QString::fromStdString(prompt));
            scroll->setWidget(text);
            auto* layout = new QVBoxLayout(popover);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(scroll);
            // A popup is a window placed in screen coordinates, hence the mapping. For a button 24
            // high at (100, 200) on the screen, the popover's corner lands at (100, 224), right
            // under it.
            popover->move(view->mapToGlobal(QPoint(0, view->height())));
            systemPrompt_ = popover;
            popover->show();
        });
        box->layout()->addWidget(view);
        layout->addWidget(box);
    }

    addFiles(files_);
}

// Replaces the panel's copy as a whole, so a state the user has just changed would be lost if the
// document did not hold it yet. The rebuilds therefore work from toolSettings_ and do not call
// this.
void ChatSettingsView::loadToolSettings()
{
    toolSettings_ = ChatSettingsRules::toolSettings(store_.chat());
}

// Refreshes what depends on services_: the files section and the tool rows. The role and prompt
// sections are left alone, so an open system prompt popover survives, unlike after a change of the
// chat document.
void ChatSettingsView::followLiveValues()
{
    if (services_.live) services_.live(services_);
    while (auto* item = files_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    addFiles(files_);
    rebuildTools();
}

// Merged anew at each call, so a change in the provider's defaults or in the chat's own settings
// shows at the next rebuild without a cached copy to update.
ChatToolSettings::Map ChatSettingsView::effectiveToolSettings() const
{
    return ChatToolSettings::merged(services_.providerDefaults, toolSettings_);
}

// The list is worked out from the merged states too, not just from provider and edition, which is
// why a changed state rebuilds the whole list and not one row.
std::vector<std::string> ChatSettingsView::availableTools() const
{
    return ChatToolSettings::availableTools(services_.provider, services_.edition, effectiveToolSettings());
}

std::string ChatSettingsView::toolStateLabel(const std::optional<std::string>& state) const
{
    return l10n_.text(ChatToolSettings::stateLabelKey(state));
}

bool ChatSettingsView::editable() const
{
    // The values go by position, and the first says that cloud tools do not apply, hence the
    // negation. Swapping two of them would still compile.
    return ChatToolSettings::editable({!cloudToolsApply(), store_.isOffline(), isSpecialChat(store_.chat())});
}

void ChatSettingsView::cycleToolState(const std::string& tool)
{
    // A disabled row sends no clicks, but the check is repeated here so that a direct call cannot
    // change a denied tool or a chat that is not editable.
    if (!editable() || services_.deniedTools.contains(tool)) return;
    // The merged states are an input, while the result becomes the chat's own map, which is then
    // saved whole. The new state is in place before the queued rebuild reads it.
    toolSettings_ = ChatToolSettings::cycled(toolSettings_, effectiveToolSettings(), tool);
    saveToolSettings(toolSettings_);
    // The row that was tapped is rebuilt: not within its own signal.
    QMetaObject::invokeMethod(this, &ChatSettingsView::rebuildTools, Qt::QueuedConnection);
}

void ChatSettingsView::saveToolSettings(const ChatToolSettings::Map& settings) { saver_->save(settings); }

QWidget* ChatSettingsView::toolRow(const std::string& tool)
{
    const auto states = effectiveToolSettings();
    const bool canEdit = editable();
    const bool denied = services_.deniedTools.contains(tool);
    std::optional<std::string> state;
    // Policy goes before any stored state: a denied tool stored as "enabled" is shown as
    // "disabled" with a note, and the stored value stays untouched. A tool without an entry keeps
    // an empty state.
    if (denied) state = "disabled";
    else if (const auto found = states.find(tool); found != states.end()) state = found->second;
    auto* row = new QPushButton(this);
    row->setObjectName(QString::fromStdString("tool-" + tool));
    row->setFlat(true);
    row->setEnabled(canEdit && !denied);
    auto* content = new QHBoxLayout(row);
    content->setContentsMargins(6, 4, 6, 4);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = plain(l10n_.text("SETTINGS.TOOLS.NAMES." + tool), row);
    // A name is one line: wrapping it for a guessed width made some rows taller than others.
    name->setWordWrap(false);
    names->addWidget(name);
    if (denied) {
        auto* note = plain(l10n_.text("CHAT.TOOL_DISABLED_BY_POLICY"), row);
        note->setObjectName(QStringLiteral("toolPolicyNote"));
        note->setFont(smaller(font(), 2));
        note->setForegroundRole(QPalette::PlaceholderText);
        names->addWidget(note);
    }
    content->addLayout(names, 1);
    const auto label = toolStateLabel(state);
    auto* stateLabel = plain(label, row);
    stateLabel->setObjectName(QStringLiteral("toolState"));
    stateLabel->setWordWrap(false);
    auto medium = smaller(font(), 1);
    medium.setWeight(QFont::Medium);
    stateLabel->setFont(medium);
    stateLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto palette = stateLabel->palette();
    // An empty state compares unequal to "disabled", so it gets the highlight colour like any
    // other state that is neither "enabled" nor "disabled". A disabled one gets no colour here and
    // takes the placeholder role below.
    if (state == "enabled") palette.setColor(QPalette::WindowText, Appearance::tone(Appearance::Tone::success, palette));
    else if (state != "disabled") palette.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
    stateLabel->setPalette(palette);
    // Inside the row's button a label would take the button's text role and lose its colour.
    stateLabel->setForegroundRole(state == "disabled" ? QPalette::PlaceholderText : QPalette::WindowText);
    content->addWidget(stateLabel);
    row->setAccessibleDescription(QString::fromStdString(label));
    // Every row as tall as its own lines, never stretched: the list keeps an even rhythm.
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Read after all labels are in, so a row with the policy note comes out taller than a one-line
    // row. The button's own size hint would not do: it follows the button's text and icon, not the
    // layout inside it.
    row->setFixedHeight(content->sizeHint().height());
    // The tool's name is copied, because the reference passed in points into a list that is gone
    // once the rebuild ends.
    connect(row, &QPushButton::clicked, this, [this, tool] { cycleToolState(tool); });
    return row;
}

void ChatSettingsView::rebuildTools()
{
    // This also takes out the stretch added at the end of the last rebuild. That item has no
    // widget, and deleting null does nothing.
    while (auto* item = tools_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& tool : availableTools()) tools_->addWidget(toolRow(tool));
    // Takes up spare height below the rows, which keeps them together at the top of the section.
    tools_->addStretch(1);
}

} // namespace Korvane
