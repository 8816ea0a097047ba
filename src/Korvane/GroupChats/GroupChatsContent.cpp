// How the group chats page lays out its list, its open chat and its toolbar commands.

#include "Korvane/GroupChats/GroupChatsContent.h"

#include "Korvane/GroupChats/ConversationView.h"
#include "Korvane/GroupChats/GroupChatPopovers.h"
#include "Korvane/GroupChats/GroupChatSheets.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/UnavailableView.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Korvane {
namespace {

// Lays out the group chats page as a toolbar, a column with the chats and a detail pane, and keeps
// all three in step with the model. The model's changed signal runs refresh, which reads the model
// again and updates title, list, toolbar, detail pane and alert in that order. Choosing a row does
// not open a chat here: it asks the workspace for a new destination, and the page changes chat
// when setChatID is called. Polling follows the page's visibility. Sheets and popovers are made on
// demand and work on the same model.
constexpr int idRole = Qt::UserRole + 1;

bool contains(const std::vector<std::string>& list, std::string_view value)
{
    return std::ranges::find(list, value) != list.end();
}

// The label also serves as tooltip and accessible name. The object name is what toolbarButton
// finds the button by, so it has to be unique within the page.
QToolButton* button(QWidget* parent, const QString& label, std::string_view symbol, const char* name)
{
    auto* made = new QToolButton(parent);
    made->setObjectName(name);
    made->setText(label);
    made->setToolTip(label);
    made->setAccessibleName(label);
    made->setIcon(symbolIcon(symbol));
    made->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    made->setAutoRaise(true);
    return made;
}

} // namespace

int GroupChatsContent::listColumnWidth(const DesktopCore::UserDefaults* defaults)
{
    const auto stored = defaults ? defaults->number("native.groupChats.listWidth") : std::nullopt;
    // Without a settings store or a stored number the default width applies.
    if (!stored) return static_cast<int>(defaultListWidth);
    // The stored width is used as it stands; only a value no widget can take (not a number, not
    // a width, beyond the widest widget) falls back or is capped, since converting it would be undefined.
    if (!std::isfinite(*stored) || *stored < 0) return static_cast<int>(defaultListWidth);
    // The fraction is cut off: 312.7 gives 312. The cap is applied while the value is still a
    // double, before the conversion to int.
    return static_cast<int>(std::min(*stored, static_cast<double>(QWIDGETSIZE_MAX)));
}

GroupChatsContent::GroupChatsContent(GroupChatsModel& model, std::optional<std::string> chatID, Services services,
                                     WorkspaceModel& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), l10n_(l10n), model_(model), chatID_(std::move(chatID))
{
    setObjectName("groupChatsContent");
    // Made here but not switched on: updatePolling activates it once the page is shown.
    polling_ = std::make_unique<GroupChatsPolling>(model_, services.clock);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // The toolbar.
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 8, 12, 8);
    toolbar->setSpacing(4);
    const auto roles = model_.context().roles();
    // Both conditions must hold for the way back to the groups to be offered. They are read once,
    // while the page is built.
    if (contains(roles, "medewerker") && model_.context().isDocent()) {
        back_ = button(this, text("SHARED.NAVIGATION.GROEPEN"), "chevron.backward", "groupChatsBack");
        connect(back_, &QToolButton::clicked, this, [this] {
            workspace_.setDestination({Destination::Kind::groups, {}});
        });
        toolbar->addWidget(back_);
    }
    title_ = new QLabel(this);
    title_->setObjectName("groupChatsTitle");
    auto titleFont = title_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title_->setFont(titleFont);
    toolbar->addWidget(title_);
    toolbar->addStretch(1);
    create_ = button(this, text("GROUP_CHAT.CREATE"), "plus", "groupChatsCreate");
    connect(create_, &QToolButton::clicked, this, [this] { openCreateSheet(); });
    activity_ = button(this, text("GROUP_CHAT.ACTIVITY"), "graduationcap", "groupChatsActivity");
    connect(activity_, &QToolButton::clicked, this, &GroupChatsContent::openActivity);
    pins_ = button(this, text("GROUP_CHAT.PINNED"), "pin", "groupChatsPins");
    connect(pins_, &QToolButton::clicked, this, &GroupChatsContent::openPins);
    manage_ = button(this, text("GROUP_CHAT.MANAGE"), "person.badge.key", "groupChatsManage");
    connect(manage_, &QToolButton::clicked, this, &GroupChatsContent::openManagementSheet);
    ask_ = button(this, text("GROUP_CHAT.ASK_AI"), "sparkles", "groupChatsAskAI");
    connect(ask_, &QToolButton::clicked, this, &GroupChatsContent::openAISheet);
    // Works while the keyboard focus is in the page or one of its children, so the same key stays
    // free elsewhere in the window.
    auto* askKey =
        new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_J), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(askKey, &QShortcut::activated, this, [this] {
        // The button's state doubles as the rule for the shortcut, so the key does nothing when
        // refreshToolbar has hidden or disabled the button.
        if (ask_->isVisible() && ask_->isEnabled()) openAISheet();
    });
    optionsButton_ = button(this, text("GROUP_CHAT.OPTIONS"), "ellipsis.circle", "groupChatsOptions");
    options_ = new QMenu(optionsButton_);
    optionsButton_->setMenu(options_);
    optionsButton_->setPopupMode(QToolButton::InstantPopup);
    // Rebuilds the entries just before the menu opens, so that their texts and enabled states
    // match the model at that moment.
    connect(options_, &QMenu::aboutToShow, this, &GroupChatsContent::refreshToolbar);
    refresh_ = button(this, text("COMMON.REFRESH"), "arrow.clockwise", "groupChatsRefresh");
    // Loading the list is enough here, since this button is visible only while no conversation is
    // held.
    connect(refresh_, &QToolButton::clicked, this, [this] { model_.loadList(); });
    auto* refreshKey =
        new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(refreshKey, &QShortcut::activated, this, &GroupChatsContent::refreshNow);
    for (auto* item : {create_, activity_, pins_, manage_, ask_, optionsButton_, refresh_})
        toolbar->addWidget(item);
    page->addLayout(toolbar);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    page->addWidget(rule);

    // The list column.
    auto* columns = new QHBoxLayout;
    columns->setSpacing(0);
    listColumn_ = new QWidget(this);
    listColumn_->setObjectName("groupChatsListColumn");
    // Read once when the page is built; a width stored later shows on the next page made.
    listColumn_->setFixedWidth(listColumnWidth(services.defaults.get()));
    auto* listLayout = new QVBoxLayout(listColumn_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    failureBlock_ = new QWidget(listColumn_);
    failureBlock_->setObjectName("groupChatsListFailure");
    auto* failure = new QVBoxLayout(failureBlock_);
    failure->setContentsMargins(12, 8, 12, 8);
    failure->setSpacing(6);
    auto* failureText = new QLabel(text("GROUP_CHAT.ERROR"), failureBlock_);
    failureText->setWordWrap(true);
    Appearance::showInTone(failureText, Appearance::Tone::error);
    auto* retry = new QPushButton(text("GROUP_CHAT.RETRY"), failureBlock_);
    connect(retry, &QPushButton::clicked, this, [this] { model_.loadList(); });
    failure->addWidget(failureText);
    failure->addWidget(retry, 0, Qt::AlignLeading);
    listLayout->addWidget(failureBlock_);
    sectionHeader_ = new QLabel(listColumn_);
    sectionHeader_->setObjectName("groupChatsSection");
    sectionHeader_->setContentsMargins(12, 8, 12, 4);
    sectionHeader_->setForegroundRole(QPalette::PlaceholderText);
    listLayout->addWidget(sectionHeader_);
    list_ = new QListWidget(listColumn_);
    list_->setObjectName("groupChatsList");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setIconSize(QSize(18, 18));
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setSpacing(1);
    connect(list_, &QListWidget::itemSelectionChanged, this, &GroupChatsContent::rowChosen);
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* item = list_->itemAt(at);
        const auto& held = model_.conversation();
        // setArchived takes no chat id, so the menu is offered only on the row of the conversation
        // the model holds, and only to its manager. A right click on another row or on empty space
        // does nothing.
        if (!item || !held || !held->isManager || held->chat.id != item->data(idRole).toString().toStdString()) return;
        QMenu menu(this);
        menu.addAction(text(held->chat.archived ? "GROUP_CHAT.REOPEN" : "GROUP_CHAT.ARCHIVE"), this,
                       [this] { model_.setArchived(); });
        // The position comes in the viewport's coordinates, not the list's, so the viewport has to
        // convert it.
        menu.exec(list_->viewport()->mapToGlobal(at));
    });
    // The list and, while it has not loaded, a spinner over its centre.
    auto* listStack = new QGridLayout;
    listStack->setContentsMargins(0, 0, 0, 0);
    listStack->addWidget(list_, 0, 0);
    listLayout->addLayout(listStack, 1);
    empty_ = new QLabel(listColumn_);
    empty_->setObjectName("groupChatsEmpty");
    empty_->setWordWrap(true);
    // Read as rich text, so whatever refreshList puts in is escaped first.
    empty_->setTextFormat(Qt::RichText);
    empty_->setContentsMargins(12, 4, 12, 12);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    // Inside the section, where its rows would be: under the header, over the list that is empty then.
    listStack->addWidget(empty_, 0, 0, Qt::AlignTop);
    listSpinner_ = new QProgressBar(listColumn_);
    listSpinner_->setObjectName("groupChatsListLoading");
    listSpinner_->setRange(0, 0);
    listSpinner_->setTextVisible(false);
    listSpinner_->setFixedSize(60, 8);
    listStack->addWidget(listSpinner_, 0, 0, Qt::AlignCenter);
    listSpinner_->raise();
    auto* segmentsBar = new QWidget(listColumn_);
    segmentsBar->setAutoFillBackground(true);
    segmentsBar->setBackgroundRole(QPalette::AlternateBase);
    auto* segmentsLayout = new QHBoxLayout(segmentsBar);
    segmentsLayout->setContentsMargins(8, 8, 8, 8);
    segmentsLayout->setSpacing(0);
    // A button group is exclusive by default, so checking one segment unchecks the other. The ids,
    // 0 for active and 1 for archived, are used again in refreshList.
    segments_ = new QButtonGroup(this);
    for (const bool archived : {false, true}) {
        auto* segment = new QPushButton(text(archived ? "GROUP_CHAT.ARCHIVED" : "GROUP_CHAT.ACTIVE"), segmentsBar);
        segment->setObjectName(archived ? "groupChatsArchivedSegment" : "groupChatsActiveSegment");
        segment->setCheckable(true);
        segment->setChecked(!archived);
        segments_->addButton(segment, archived ? 1 : 0);
        segmentsLayout->addWidget(segment, 1);
    }
    // idClicked comes from a click and not from setChecked, so refreshList can check a segment
    // without calling back into the model.
    connect(segments_, &QButtonGroup::idClicked, this, [this](int id) { model_.setShowArchived(id == 1); });
    auto* segmentsRule = new QFrame(listColumn_);
    segmentsRule->setFrameShape(QFrame::HLine);
    segmentsRule->setFrameShadow(QFrame::Sunken);
    listLayout->addWidget(segmentsRule);
    listLayout->addWidget(segmentsBar);
    columns->addWidget(listColumn_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    columns->addWidget(divider);

    // The detail pane.
    detail_ = new QStackedWidget(this);
    detail_->setObjectName("groupChatsDetail");
    placeholder_ = new UnavailableView(detail_);
    placeholder_->setObjectName("groupChatsPlaceholder");
    placeholder_->show("bubble.left.and.bubble.right", text("GROUP_CHAT.ALL"), text("NATIVE.GROUPCHAT.SELECT_CHAT"));
    detail_->addWidget(placeholder_);
    loading_ = new QWidget(detail_);
    auto* loading = new QVBoxLayout(loading_);
    loading->addStretch(1);
    auto* busy = new QProgressBar(loading_);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumWidth(160);
    loading->addWidget(busy, 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(text("GROUP_CHAT.LOADING"), loading_);
    loadingText->setAlignment(Qt::AlignCenter);
    loading->addWidget(loadingText);
    loading->addStretch(1);
    detail_->addWidget(loading_);
    failed_ = new QWidget(detail_);
    auto* failedLayout = new QVBoxLayout(failed_);
    failedLayout->addStretch(1);
    auto* failedText = new UnavailableView(failed_);
    failedText->setObjectName("groupChatsReadFailure");
    failedText->show("exclamationmark.bubble", text("GROUP_CHAT.TITLE"), text("GROUP_CHAT.ERROR"));
    failedLayout->addWidget(failedText);
    auto* failedRetry = new QPushButton(text("GROUP_CHAT.RETRY"), failed_);
    connect(failedRetry, &QPushButton::clicked, this, [this] { model_.openChat(false); });
    failedLayout->addWidget(failedRetry, 0, Qt::AlignHCenter);
    failedLayout->addStretch(1);
    detail_->addWidget(failed_);
    // Made once and kept for whichever chat is open, so changing chat does not build a new view.
    conversation_ = new ConversationView(model_, l10n_, detail_);
    connect(conversation_, &ConversationView::questionRequested, this, &GroupChatsContent::showQuestion);
    detail_->addWidget(conversation_);
    columns->addWidget(detail_, 1);
    page->addLayout(columns, 1);

    connect(&model_, &GroupChatsModel::changed, this, &GroupChatsContent::refresh);
    // A hidden page ignores the command, so it does not take the focus from what is on screen.
    connect(&workspace_, &WorkspaceModel::pendingCommandChanged, this, [this] {
        // The window's composer clears the command.
        if (!isVisible() || workspace_.pendingCommand() != WorkspaceCommand::focusComposer()) return;
        conversation_->focusComposer();
    });
    // The content shows the destination's chat from its first appearance.
    model_.select(chatID_);
    // Called outright, so the page is filled even if select gives no change signal.
    refresh();
}

GroupChatsContent::~GroupChatsContent()
{
    // The polls stop before the model they poll goes.
    polling_.reset();
}

QString GroupChatsContent::text(std::string_view key) const
{
    return qt(l10n_.text(key));
}

QToolButton* GroupChatsContent::toolbarButton(const char* name) const
{
    return findChild<QToolButton*>(name);
}

// The chat's name appears once its conversation has arrived; until then, and with no chat open,
// the general title is shown.
QString GroupChatsContent::title() const
{
    const auto& held = model_.conversation();
    return held ? qt(held->chat.name) : text("GROUP_CHAT.PANEL_TITLE");
}

void GroupChatsContent::setChatID(std::optional<std::string> chatID)
{
    chatID_ = std::move(chatID);
    // Compared before select, which hands the model the new id; afterwards the difference could no
    // longer be seen. Passing the same id again leaves the polls running as they are.
    const bool changed = model_.chatID() != chatID_;
    model_.select(chatID_);
    if (changed) {
        polling_->restartChat();
        // A change of chat drops the list reply still under way; while no list has arrived yet
        // (the page opened onto a chat) the list loads again now instead of at the next poll.
        if (!model_.listLoaded()) polling_->restartList();
    }
    refresh();
}

void GroupChatsContent::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updatePolling();
}

void GroupChatsContent::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updatePolling();
}

// Both events end here and the answer is read from isVisible, so a page hidden along with its
// parent stops polling too. Qt counts a minimised window as visible, so polling goes on there.
void GroupChatsContent::updatePolling()
{
    polling_->setActive(isVisible());
}

void GroupChatsContent::refreshNow()
{
    if (!model_.conversation()) {
        model_.loadList();
        return;
    }
    // With a chat open, the chat is read first and the list is loaded from the callback. The page
    // may be gone by then, which the guard checks.
    model_.openChat(false, [guard = QPointer(this)] {
        if (guard) guard->model_.loadList();
    });
}

// Runs on every change the model reports, so each step must be cheap when nothing differs and must
// not itself start a load. The alert comes last, over a page that is already up to date.
void GroupChatsContent::refresh()
{
    if (const auto shown = title(); title_->text() != shown) title_->setText(shown);
    refreshList();
    refreshToolbar();
    refreshDetail();
    showError();
}

void GroupChatsContent::refreshList()
{
    const bool archived = model_.showArchived();
    // Follows the model, so the right segment is checked even when something other than a click
    // changed the filter.
    segments_->button(archived ? 1 : 0)->setChecked(true);
    sectionHeader_->setText(text(archived ? "GROUP_CHAT.ARCHIVED" : "GROUP_CHAT.ACTIVE"));
    failureBlock_->setVisible(model_.listFailed());
    listSpinner_->setVisible(!model_.listLoaded());
    // These point into the model's own list and are good only within this call, which does not
    // change the model.
    std::vector<const GroupChatSummary*> visible;
    for (const auto& chat : model_.chats())
        if (chat.archived == archived) visible.push_back(&chat);
    const bool pupil = contains(model_.context().roles(), "leerling");
    // Said only when a list has arrived, did not fail and has nothing for the chosen segment. A
    // failed load shows the failure block without also claiming that there are no chats.
    const bool showEmpty = model_.listLoaded() && visible.empty() && !model_.listFailed();
    empty_->setVisible(showEmpty);
    // A pupil without active chats gets a title with a smaller explanation below it; every other
    // empty list gets one line.
    if (pupil && !archived)
        empty_->setText(QStringLiteral("%1<br><small>%2</small>")
                            .arg(text("DASHBOARD.EMPTY_GROUP_CHATS.TITLE").toHtmlEscaped(),
                                 text("DASHBOARD.EMPTY_GROUP_CHATS.DESCRIPTION").toHtmlEscaped()));
    else
        empty_->setText(text("GROUP_CHAT.NO_GROUPS").toHtmlEscaped());

    // Rows are rebuilt only when what they show changed.
    std::string signature = archived ? "a" : "c";
    // Joins what the rows show into one text to compare. The separators keep fields apart, so "ab"
    // with "c" differs from "a" with "bc". Written with | and ; for them, an unread active chat 7
    // named 3B, without a teacher and with activity hint, gives "c7|3B||hint*;". The first letter
    // makes the two segments differ even when both are empty.
    for (const auto* chat : visible)
        signature += chat->id + '\x1f' + chat->name + '\x1f' + chat->teacher + '\x1f' + chat->activity +
                     (model_.hasUnread(*chat) ? "*" : "") + '\x1e';
    // clear() and setSelected() below both report a changed selection. The flag makes rowChosen
    // ignore those, as they would otherwise send the user to another destination.
    choosing_ = true;
    if (signature != shownList_) {
        shownList_ = signature;
        list_->clear();
        for (const auto* chat : visible) {
            const bool unread = model_.hasUnread(*chat);
            // Empty parts are left out before joining, so a chat without a teacher shows its
            // activity alone, with no stray dot.
            QStringList subtitleParts;
            if (!chat->teacher.empty()) subtitleParts << qt(chat->teacher);
            if (!chat->activity.empty()) subtitleParts << text("GROUP_CHAT.ACTIVITY_" + chat->activity);
            const auto subtitle = subtitleParts.join(QStringLiteral(" \u00b7 "));
            // Passing the list as parent appends the item, so the rows keep the model's order.
            auto* item = new QListWidgetItem(list_);
            // The id travels with the item, since the position alone would not tell which chat it
            // is after filtering. rowChosen, the context menu and the selection loop read it back.
            item->setData(idRole, qt(chat->id));
            auto* row = new QWidget(list_);
            row->setObjectName("groupChatRow");
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(8, 6, 8, 6);
            line->setSpacing(8);
            auto* icon = new QLabel(row);
            showSymbol(icon, chat->archived ? "archivebox" : "bubble.left.and.bubble.right", 18);
            line->addWidget(icon, 0, Qt::AlignVCenter);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(1);
            auto* name = new QLabel(qt(chat->name), row);
            name->setObjectName("groupChatRowName");
            auto nameFont = name->font();
            nameFont.setWeight(unread ? QFont::DemiBold : QFont::Normal);
            name->setFont(nameFont);
            texts->addWidget(name);
            if (!subtitle.isEmpty()) {
                auto* sub = new QLabel(subtitle, row);
                auto subFont = sub->font();
                subFont.setPointSizeF(subFont.pointSizeF() * 0.85);
                sub->setFont(subFont);
                sub->setForegroundRole(QPalette::PlaceholderText);
                texts->addWidget(sub);
            }
            line->addLayout(texts, 1);
            if (unread) {
                auto* dot = new QLabel(row);
                dot->setObjectName("groupChatUnread");
                // A square of 8 pixels with corners of 4 comes out as a round dot.
                dot->setFixedSize(8, 8);
                dot->setToolTip(text("GROUP_CHAT.NEW_MESSAGES"));
                dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                                       .arg(palette().color(QPalette::Highlight).name()));
                line->addWidget(dot, 0, Qt::AlignVCenter);
            }
            QString accessible = qt(chat->name);
            if (!subtitle.isEmpty()) accessible += QStringLiteral(", ") + subtitle;
            if (unread) accessible += QStringLiteral(", ") + text("GROUP_CHAT.NEW_MESSAGES");
            // The item has no text of its own, because a widget draws the row, so a screen reader
            // needs this. The unread state is spelled out, as the dot and the bolder name say it
            // only to the eye.
            item->setData(Qt::AccessibleTextRole, accessible);
            // The list sizes a row by its item and not by the widget placed on it; without this
            // hint the row's contents would be cut off.
            item->setSizeHint(row->sizeHint());
            // The list takes ownership of the widget, so clear() on the next rebuild removes the
            // rows as well.
            list_->setItemWidget(item, row);
        }
    }
    // The list shows the destination's chat as selected, never a selection of its own.
    for (int index = 0; index < list_->count(); ++index) {
        auto* item = list_->item(index);
        item->setSelected(chatID_ && item->data(idRole).toString().toStdString() == *chatID_);
    }
    choosing_ = false;
}

void GroupChatsContent::rowChosen()
{
    if (choosing_) return;
    const auto items = list_->selectedItems();
    std::optional<std::string> chosen;
    if (!items.isEmpty()) chosen = items.front()->data(idRole).toString().toStdString();
    // Choosing the chat that is already open does nothing. A cleared selection gives no id, which
    // differs from an open chat and so leads to the page without a chat.
    if (chosen == chatID_) return;
    // chatID_ is not set here. It changes in setChatID, which also selects the chat in the model
    // and restarts the polls.
    workspace_.setDestination({Destination::Kind::groupChats, chosen});
}

// Called by refresh and again when the options menu is about to open. It reads everything from the
// model, so repeating it does no harm.
void GroupChatsContent::refreshToolbar()
{
    const auto& held = model_.conversation();
    create_->setVisible(model_.canCreate());
    // With the right to create but no groups on offer, the button stays visible and disabled.
    create_->setEnabled(!model_.availableGroups().empty());
    activity_->setVisible(held.has_value());
    pins_->setVisible(held.has_value());
    if (held) pins_->setText(text("GROUP_CHAT.PINNED") + QStringLiteral(" (%1)").arg(held->pinned.size()));
    manage_->setVisible(held && held->isManager);
    ask_->setVisible(held && held->canRequestAI);
    ask_->setEnabled(model_.canAskAI());
    optionsButton_->setVisible(held.has_value());
    // With a chat open, refreshing moves to the options menu, where it reloads the chat as well as
    // the list.
    refresh_->setVisible(!held);
    // The menu owns the actions added below, so clearing deletes them and the entries do not pile
    // up with each refresh.
    options_->clear();
    if (!held) return;
    if (held->hasOlder) {
        auto* older = options_->addAction(text("GROUP_CHAT.OLDER"), this, [this] { model_.loadOlder(); });
        // Disabled while a page of older messages is being fetched, so the entry cannot ask for
        // another meanwhile.
        older->setEnabled(!model_.loadingOlder());
    }
    if (held->isManager) {
        auto* archive = options_->addAction(text(held->chat.archived ? "GROUP_CHAT.REOPEN" : "GROUP_CHAT.ARCHIVE"),
                                            this, [this] { model_.setArchived(); });
        archive->setEnabled(!model_.managing());
    }
    auto* again = options_->addAction(text("COMMON.REFRESH"), this, &GroupChatsContent::refreshNow);
    again->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // The key is shown beside the entry, but this context limits it to the menu's own focus. Two
    // shortcuts for the same key in one context are ambiguous to Qt, and then neither would fire;
    // this way Ctrl+R on the page goes to the shortcut made in the constructor.
    again->setShortcutContext(Qt::WidgetShortcut);
}

// The order of the tests decides. A held conversation wins over a failed read, so messages already
// loaded stay on screen when a later read fails; the failure page is for a chat with nothing to
// show.
void GroupChatsContent::refreshDetail()
{
    if (!chatID_) {
        detail_->setCurrentWidget(placeholder_);
        return;
    }
    if (model_.conversation()) {
        // Taken before the switch, after which it would be false every time. The view is refreshed
        // when it comes to the front, not on each pass through here.
        const bool fresh = detail_->currentWidget() != conversation_;
        detail_->setCurrentWidget(conversation_);
        if (fresh) conversation_->refresh();
        return;
    }
    detail_->setCurrentWidget(model_.conversationFailed() ? failed_ : loading_);
}

void GroupChatsContent::showError()
{
    const auto& error = model_.error();
    if (!error) return;
    // A failure while the alert is open is the one it tells.
    if (alert_) {
        // Reuses the open alert, so that repeated failures, as from polling, do not stack up
        // windows.
        alert_->setText(qt(*error));
        return;
    }
    alert_ = new QMessageBox(QMessageBox::Warning, text("COMMON.ERROR"), qt(*error), QMessageBox::NoButton, this);
    alert_->setObjectName("groupChatsAlert");
    alert_->addButton(text("GROUP_CHAT.CLOSE"), QMessageBox::RejectRole);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the alert clears the error in the model. Otherwise the next change of the model
    // would bring the same alert back.
    connect(alert_, &QMessageBox::finished, this, [this] { model_.setError(std::nullopt); });
    // open() returns at once, unlike exec(), so the page keeps following the model behind the
    // alert.
    alert_->open();
}

void GroupChatsContent::openCreateSheet(std::optional<std::string> preselectedGroup)
{
    auto* sheet = new ChatSetupSheet(
        model_, l10n_, std::move(preselectedGroup),
        [this](const std::string& id) {
            // Runs after the sheet has closed and opens the new chat by way of the workspace, the
            // same path a chosen row takes.
            workspace_.setDestination({Destination::Kind::groupChats, id});
        },
        this);
    // The page keeps no pointer to the sheet, so closing is what frees it; being a child, it also
    // goes when the page does.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void GroupChatsContent::openAISheet()
{
    // Asks the model directly, so that the sheet opens only for a chat that takes AI requests,
    // whichever way this is called.
    if (!model_.conversation() || !model_.conversation()->canRequestAI) return;
    auto* sheet = new ChatAISheet(model_, l10n_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void GroupChatsContent::openManagementSheet()
{
    // Tested here as well as by the button's visibility, since that shows the model's state as of
    // the last toolbar refresh.
    if (!model_.conversation() || !model_.conversation()->isManager) return;
    auto* sheet = new ChatManagementSheet(model_, l10n_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void GroupChatsContent::openPins()
{
    showPopover(new PinsPopover(model_, l10n_, this), pins_);
}

void GroupChatsContent::openActivity()
{
    // The popover's activity is read from the held conversation, so there must be one.
    if (!model_.conversation()) return;
    showPopover(new ActivityPopover(model_.conversation()->chat.activity, l10n_, this), activity_);
}

void GroupChatsContent::showQuestion(const GroupChatMessage& message)
{
    // The sheet takes its texts while it is constructed, so the message has to live only until
    // this call returns.
    auto* sheet = new AIRequestSheet(message, l10n_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

} // namespace Korvane
