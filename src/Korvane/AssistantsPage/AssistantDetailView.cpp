// An assistant's detail sheet and the item menu it shares with the library rows.

#include "Korvane/AssistantsPage/AssistantsContent.h"
#include "Korvane/AssistantsPage/CloudProjectAssistantMenu.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Workspace/NativeProjectsModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Assistants/Editor/AssistantEditorView.h"
#include "Korvane/WorkflowEditor/WorkflowEditorView.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Lessons/LessonEditorView.h"
#include "Korvane/Lessons/LessonWorksheetView.h"
#include "Korvane/Widgets/RevealInFileManager.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Assistants/Library/AssistantTools.h"
#include "Korvane/Localisation/BidiIsolation.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LocalDates.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/ModelCatalog.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Widgets/PlainText.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/NaturalText.h"

#include <QApplication>
#include <QComboBox>
#include <QTimeZone>
#include <QProgressBar>
#include <QGuiApplication>
#include <QFormLayout>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>
#include <set>
#include "AssistantsContentText.h"

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Dutch stands in while no interface language is set, so dates and relative times have a language
// to be written in.
QString languageCode(const L10n& l10n) { return QString::fromStdString(l10n.language() ? l10n.language()->value() : std::string("nl")); }

std::string plainText(const AnyValue::Map& data, std::string_view key) { return textOf(data, key).toStdString(); }

// A missing key and a value that holds no number both come out as none, so the caller can leave
// the row out with a single test.
std::optional<double> numberOf(const AnyValue::Map& data, std::string_view key)
{
    const auto found = data.find(key);
    return found == data.end() ? std::nullopt : found->second.numberValue();
}

// The creation date sits one level down, in the record's metadata map. A missing map, a value of
// another type or a map without the date gives none.
std::optional<DesktopCore::Timestamp> createdDateOf(const AnyValue::Map& data)
{
    const auto found = data.find("_fl_meta_");
    const auto* meta = found == data.end() ? nullptr : found->second.mapValue();
    if (!meta) return std::nullopt;
    const auto created = meta->find("createdDate");
    return created == meta->end() ? std::nullopt : AssistantItem::dates(&created->second);
}

// Text of lesser weight, in the palette's placeholder colour.
void showSecondary(QLabel* label)
{
    // Works on a copy of the label's own palette, so its other colours stay and no other widget
    // changes.
    auto palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
}

// The callout size: 12 of the body's 13 points.
void useCallout(QWidget* widget)
{
    auto font = widget->font();
    // The size is relative to the font the widget has now: 13 becomes 12. A second call on the
    // same widget would shrink it again.
    font.setPointSizeF(font.pointSizeF() * 12.0 / 13.0);
    widget->setFont(font);
}

} // namespace

// Refills the menu from scratch for the item as it is now. The handlers outlive this call, and
// rebuildMenu() calls it on a temporary ItemMenu, so they hold copies of the item and its actions
// and never a reference to this object.
void ItemMenu::fill(QMenu& menu, const L10n& l10n) const
{
    const bool offline = workspace && workspace->offlineMode();
    using Kind = AssistantItem::Kind;
    menu.clear();
    // The submenus of the previous fill are the menu's children: they go too, once the action that
    // may have caused this rebuild has returned.
    for (auto* submenu : menu.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A submenu awaiting deletion gives up its name, so a lookup by name finds the new submenu
        // and not the old one.
        submenu->setObjectName(QString());
        submenu->deleteLater();
    }
    // An item under review gets neither a favourite entry nor a share entry below.
    const bool review = item.status() == "review";
    const bool manageable = model.canManage(item);
    // Adds one entry with its translated title and a fixed object name, which stays the same in
    // every language. The menu is the connection's context, so a handler cannot run after the menu
    // is gone. The entry is returned so that callers can disable it or change its icon.
    const auto add = [&](QMenu& into, std::string_view symbol, std::string_view key, const char* name, std::function<void()> action) {
        auto* entry = into.addAction(symbol.empty() ? QIcon() : symbolIcon(symbol), localized(l10n, key));
        entry->setObjectName(name);
        if (action) QObject::connect(entry, &QAction::triggered, &menu, std::move(action));
        return entry;
    };
    // Wraps an action with its own copy of the item. The test for an unset action happens on the
    // click, so an entry whose action is missing is shown but does nothing.
    const auto call = [](const std::function<void(const AssistantItem&)>& action, const AssistantItem& item) {
        return [action, item] {
            if (action) action(item);
        };
    };
    auto* start = add(menu, "bubble.left.and.text.bubble.right", item.kind == Kind::lesson ? "LESSONS.TEST_ACTION" : "ASSISTANTS.CHAT", "assistantStart",
                      call(actions.start, item));
    // The entry stays visible when the item cannot be started and is merely disabled; the detail
    // view shows the reason beside its own button.
    start->setEnabled(!AssistantChats::startFailure(item, offline));
    if (!review) {
        const bool favorite = model.isFavorite(item);
        add(menu, favorite ? "star.fill" : "star", favorite ? "ASSISTANTS.REMOVE_FAVORITE_TOOLTIP" : "ASSISTANTS.ADD_FAVORITE_TOOLTIP", "assistantToggleFavorite",
            [model = QPointer(&model), kind = item.kind, id = item.recordID] {
                if (model) model->toggleFavorite(kind, id);
            });
    }
    menu.addSeparator();
    if (manageable) {
        // Roles, lessons and workflows have their own wording; the last text serves the remaining
        // kinds.
        const std::string_view key = item.kind == Kind::role       ? "DASHBOARD.ROLLEN.EDIT_TOOLTIP"
                                     : item.kind == Kind::lesson   ? "LESSONS.EDIT_ACTION"
                                     : item.kind == Kind::workflow ? "SHARED.WORKFLOW.EDIT"
                                                                   : "ASSISTANTS.EDIT_ASSISTANT_TOOLTIP";
        add(menu, "pencil", key, "assistantEdit", call(actions.edit, item));
    }
    // Sharing needs the right to manage the item, and roles have no share entry even then.
    if (manageable && item.kind != Kind::role && !review)
        add(menu, "square.and.arrow.up", item.kind == Kind::lesson ? "LESSONS.SHARE" : "ASSISTANTS.SHARE_ASSISTANT_TOOLTIP", "assistantShare",
            call(actions.share, item));
    // The kind is tested first, so lessonForm() is read for lessons alone.
    if (item.kind == Kind::lesson && item.lessonForm().worksheet && manageable) {
        add(menu, "doc.text", "LESSONS.WORKSHEET.OPEN", "assistantOpenWorksheet", call(actions.worksheet, item));
        // Two entries come from one body, first the plain worksheet and then the one with answers.
        // The flag is captured by value, so each entry keeps its own.
        for (const auto answers : {false, true}) {
            auto* download =
                add(menu, "printer", answers ? "LESSONS.WORKSHEET.DOWNLOAD_ANSWERS" : "LESSONS.WORKSHEET.DOWNLOAD",
                    answers ? "assistantDownloadAnswers" : "assistantDownloadWorksheet",
                    [action = actions.downloadLessonWorksheet, item = item, answers] {
                        if (action) action(item, answers);
                    });
            // The library has one busy mark: a download ending under another running one would clear it early.
            download->setEnabled(!model.busy());
        }
    }
    if (model.canCopy(item)) add(menu, "doc.on.doc", "ASSISTANTS.COPY_ASSISTANT_TOOLTIP", "assistantCopy", call(actions.copy, item));
    if (model.canConvertToWorkflow(item))
        add(menu, "point.3.connected.trianglepath.dotted", "ASSISTANTS.TO_WORKFLOW.ACTION", "assistantConvert", call(actions.convert, item));
    // Without a workspace there are no projects to add the item to, and the entries are left out.
    // The project menu gets a callback that reports a successful addition through the model's
    // notice.
    if (workspace)
        CloudProjectAssistantMenu{
            item,
            [model = QPointer(&model), l10n = &l10n](const Project& project) {
                if (model) model->setNotice(l10n->text("PROJECTS.ASSISTANTS.ADDED", {{"name", project.name}}));
            },
            *workspace}
            .addTo(menu, l10n);
    // Workflows are not kept in collections here, so they get no submenu for moving.
    if (item.kind != Kind::workflow) {
        auto* move = menu.addMenu(symbolIcon("folder"), localized(l10n, "ASSISTANTS.COLLECTIONS.MOVE_TO"));
        move->setObjectName("assistantMoveMenu");
        const auto current = model.collectionID(item.kind, item.recordID);
        // Called while the menu is filled, this returns the handler that runs on the click. Each
        // entry thus carries its own target collection, with none meaning that the item leaves its
        // collection.
        const auto assign = [model = QPointer(&model), kind = item.kind, id = item.recordID](std::optional<std::string> collection) {
            return [model, kind, id, collection] {
                if (model) model->assignCollection(kind, id, collection);
            };
        };
        // Taking the item out is possible only when it is in a collection.
        add(*move, "", "ASSISTANTS.COLLECTIONS.UNASSIGNED", "assistantUnassign", assign(std::nullopt))->setEnabled(current.has_value());
        for (const auto& collection : item.kind == Kind::lesson ? model.lessonCollections() : model.assistantCollections()) {
            // The title is the collection's own name and not a translation key, so add() cannot be
            // used for this entry.
            auto* entry = move->addAction(plainMenuTitle(QString::fromStdString(collection.name)));
            entry->setObjectName(QString::fromStdString("assistantMoveTo:" + collection.id));
            // Disables the collection the item is already in. For an item without a collection,
            // current is none, which differs from every identifier, so all entries stay enabled.
            entry->setEnabled(current != collection.id);
            QObject::connect(entry, &QAction::triggered, &menu, assign(collection.id));
        }
        move->addSeparator();
        add(*move, "folder.badge.plus", "ASSISTANTS.COLLECTIONS.NEW", "assistantNewCollection", call(actions.newCollection, item));
    }
    menu.addSeparator();
    if (model.canHide(item))
        add(menu, "eye.slash", "SHARED.ASSISTANTS.REMOVE_FROM_MY_LIST_TOOLTIP", "assistantHide", call(actions.hide, item));
    if (manageable) {
        // The same choice by kind as for editing, with the assistant's wording as the fallback.
        const std::string_view key = item.kind == Kind::role       ? "DASHBOARD.ROLLEN.DELETE_TOOLTIP"
                                     : item.kind == Kind::lesson   ? "LESSONS.DELETE"
                                     : item.kind == Kind::workflow ? "SHARED.WORKFLOW.DELETE"
                                                                   : "ASSISTANTS.DELETE_ASSISTANT_TOOLTIP";
        // A menu entry has no destructive role of its own here: the bin in the error colour marks it.
        add(menu, "", key, "assistantDelete", call(actions.remove, item))
            ->setIcon(tintedSymbolIcon("trash", Appearance::tone(Appearance::Tone::error, menu.palette())));
    }
}

// Rows are shortened while they are being built, when the layout has not yet given them a width,
// so the parent's minimum width serves as the measure. A parent without one reports 0, and the
// fixed detail width takes over.
int AssistantDetailView::paneWidth() const
{
    const int pane = parentWidget() ? parentWidget()->minimumWidth() : 0;
    return pane > 0 ? pane : AssistantsContent::detailWidth;
}

// Creates the permanent widgets once and leaves nearly all their texts to refresh(), so that a
// change of language or item needs no new widgets. The model and the translations are held by
// reference and must outlive the view.
AssistantDetailView::AssistantDetailView(AssistantsModel& model, AssistantItem item, AssistantActions actions, WorkspaceModel* workspace, L10n& l10n,
                                         QWidget* parent)
    : QWidget(parent), model_(model), item_(std::move(item)), actions_(std::move(actions)), workspace_(workspace), l10n_(l10n)
{
    setObjectName("assistantDetail");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Long texts wrap or are shortened to the pane's width, so scrolling is vertical alone.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    title_ = new QLabel(content);
    title_->setObjectName("assistantDetailTitle");
    title_->setWordWrap(true);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    favorite_ = new QToolButton(content);
    favorite_->setObjectName("assistantFavorite");
    favorite_->setCheckable(true);
    favorite_->setAutoRaise(true);
    manage_ = new QToolButton(content);
    manage_->setObjectName("assistantManage");
    manage_->setIcon(symbolIcon("ellipsis.circle"));
    // A click anywhere on the button opens the menu, which is why the style sheet below can drop
    // the small arrow.
    manage_->setPopupMode(QToolButton::InstantPopup);
    manage_->setAutoRaise(true);
    manage_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    // The menu object stays for the life of the button; rebuildMenu() replaces its contents only.
    menu_ = new QMenu(manage_);
    menu_->setObjectName("assistantManageMenu");
    manage_->setMenu(menu_);
    titleRow->addWidget(title_, 1, Qt::AlignTop);
    titleRow->addWidget(favorite_, 0, Qt::AlignTop);
    titleRow->addWidget(manage_, 0, Qt::AlignTop);
    layout->addLayout(titleRow);
    description_ = new QLabel(content);
    description_->setObjectName("assistantDetailDescription");
    description_->setWordWrap(true);
    description_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    showSecondary(description_);
    layout->addWidget(description_);

    auto* buttons = new QHBoxLayout;
    start_ = new QPushButton(content);
    start_->setObjectName("assistantStartChat");
    start_->setIcon(symbolIcon("bubble.left.and.text.bubble.right"));
    start_->setDefault(true);
    edit_ = new QPushButton(content);
    edit_->setObjectName("assistantDetailEdit");
    worksheet_ = new QPushButton(content);
    worksheet_->setObjectName("assistantDetailWorksheet");
    buttons->addWidget(start_);
    buttons->addWidget(edit_);
    buttons->addWidget(worksheet_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    failure_ = new QWidget(content);
    failure_->setObjectName("assistantStartFailure");
    auto* failureLayout = new QHBoxLayout(failure_);
    failureLayout->setContentsMargins(0, 0, 0, 0);
    auto* failureIcon = new QLabel(failure_);
    const int failureSize = failureIcon->fontMetrics().height();
    showSymbol(failureIcon, "info.circle", failureSize, QPalette::PlaceholderText);
    failureIcon->setFixedSize(failureSize, failureSize);
    failureText_ = new QLabel(failure_);
    failureText_->setObjectName("assistantStartFailureText");
    failureText_->setWordWrap(true);
    useCallout(failureText_);
    showSecondary(failureText_);
    failureLayout->addWidget(failureIcon, 0, Qt::AlignTop);
    failureLayout->addWidget(failureText_, 1);
    layout->addWidget(failure_);

    // Holds the part that rebuildSections() empties and fills again; everything above it is kept
    // and updated in place.
    sections_ = new QWidget(content);
    sections_->setObjectName("assistantDetailSections");
    auto* sections = new QVBoxLayout(sections_);
    sections->setContentsMargins(0, 6, 0, 0);
    sections->setSpacing(4);
    layout->addWidget(sections_);
    layout->addStretch(1);

    // Command-Return starts, only while the start is possible.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // Works while the focus is in this view or one of its children, so the same keys elsewhere in
    // the window are left alone.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (start_->isEnabled()) actions_.start(item_);
    });
    // item_ is read at the click and not captured here, so the action receives the newest version
    // that refresh() took from the model.
    connect(start_, &QPushButton::clicked, this, [this] { actions_.start(item_); });
    connect(edit_, &QPushButton::clicked, this, [this] { actions_.edit(item_); });
    connect(worksheet_, &QPushButton::clicked, this, [this] { actions_.worksheet(item_); });
    // The star follows the account: a refused write puts it back.
    connect(favorite_, &QToolButton::clicked, this, [this] { model_.toggleFavorite(item_.kind, item_.recordID); });
    connect(&model_, &AssistantsModel::changed, this, &AssistantDetailView::refresh);
    connect(&l10n_, &L10n::changed, this, &AssistantDetailView::refresh);
    // Offline mode decides whether a start is possible, so switching it has to update the button,
    // the reason and the menu.
    if (workspace_) connect(workspace_, &WorkspaceModel::offlineModeChanged, this, &AssistantDetailView::refresh);
    refresh();
    // Comes after the first refresh(), so the view already shows the item while the creator's name
    // and the chats are being read.
    loadDetails();
}

// Loads in a fixed order: the share code at once, then the creator's name, then the chats. Each
// call takes a new run number, which makes late answers of an earlier call recognisable.
void AssistantDetailView::loadDetails()
{
    // The code of this hour, computed once per load.
    code_ = AssistantChats::itemCode(item_.recordID, QDateTime::currentDateTime(), QTimeZone::systemTimeZone());
    const auto run = ++loadRun_;
    // Capturing the plain pointer holds because loadCreator() calls this either directly or after
    // checking that the view still exists. An outdated run stops here and reads no chats.
    loadCreator([this, run] {
        if (run == loadRun_) loadChats();
    });
}

// Settles the creator's name in two steps: the name stored with the item at once, then the
// account's current name if that can be read. done is called on both paths, unless the view has
// gone in the meantime.
void AssistantDetailView::loadCreator(std::function<void()> done)
{
    const auto stored = plainText(item_.data, "gemaaktDoor");
    const auto creator = item_.meta();
    // A stored value equal to the creator's identifier is no name and is dropped. With "u1" in
    // both places the label shows a dash until the account's name arrives.
    creatorName_ = !stored.empty() && stored != creator ? std::optional(stored) : std::nullopt;
    refresh();
    // Without a creator there is nothing to look up, and the user's own items are labelled as such
    // without a name.
    if (creator.empty() || creator == model_.context().uid) {
        done();
        return;
    }
    // A failed read or an account without a name keeps the stored name; the chats follow either way.
    const QPointer<AssistantDetailView> guard(this);
    model_.loadAccountName(creator, [guard, done = std::move(done)](std::optional<std::string> name) {
        // done refers to the view, so it must not be called once the view is deleted.
        if (!guard) return;
        if (name) {
            guard->creatorName_ = std::move(name);
            guard->refresh();
        }
        done();
    });
}

void AssistantDetailView::loadChats()
{
    // Cleared before refresh(), so the busy indicator takes the place of the previous list while
    // the read runs.
    chatsLoaded_ = false;
    refresh();
    const QPointer<AssistantDetailView> guard(this);
    model_.loadChats(item_, [guard, run = loadRun_](std::vector<AssistantsModel::ItemChat> chats) {
        // The answer may come after the view is deleted or after a newer load has begun; in the
        // second case it would put older chats over newer ones.
        if (!guard || run != guard->loadRun_) return;
        guard->chats_ = std::move(chats);
        guard->chatsLoaded_ = true;
        guard->refresh();
    });
}

void AssistantDetailView::copyCode()
{
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(QString::fromStdString(code_));
    model_.setNotice(l10n_.text("ASSISTANT_SHARE.LINK_COPIED"));
}

// The order matters: the user's own item reads as theirs even when it belongs to the school,
// because that test comes first. Roles always count as the user's own. An unknown name becomes a
// dash.
std::string AssistantDetailView::creatorLabel() const
{
    if (item_.meta() == model_.context().uid || item_.kind == AssistantItem::Kind::role) return l10n_.text("ASSISTANTS.DETAILS.YOU");
    const auto ownership = item_.ownership();
    if (ownership == "school") return l10n_.text("ASSISTANTS.OWNERSHIP.SCHOOL");
    if (ownership == "board") return l10n_.text("ASSISTANTS.OWNERSHIP.BOARD");
    return creatorName_.value_or("\u2014");
}

// The one place where the view is brought up to date; changes of the model, the language and the
// offline mode all end here. It takes over the newest item first, since everything below is
// derived from it.
void AssistantDetailView::refresh()
{
    using Kind = AssistantItem::Kind;
    // An item the model no longer knows keeps its last known version, so the view still has
    // something to show.
    if (auto current = model_.itemForTag(item_.id())) item_ = std::move(*current);
    title_->setText(QString::fromStdString(item_.name()));
    description_->setText(textOf(item_.data, "beschrijving"));
    description_->setVisible(!description_->text().isEmpty());
    const bool manageable = model_.canManage(item_);
    // The same test as in the item menu, so the button and the menu entry are enabled and disabled
    // together.
    const auto failure = AssistantChats::startFailure(item_, workspace_ && workspace_->offlineMode());
    start_->setText(localized(l10n_, item_.kind == Kind::lesson     ? "LESSONS.TEST_ACTION"
                                     : item_.kind == Kind::workflow ? "SHARED.WORKFLOW.START"
                                                                    : "ASSISTANTS.CHAT"));
    start_->setEnabled(!failure);
    edit_->setText(localized(l10n_, "COMMON.EDIT"));
    edit_->setVisible(manageable);
    worksheet_->setText(localized(l10n_, "LESSONS.WORKSHEET.OPEN"));
    worksheet_->setVisible(manageable && item_.kind == Kind::lesson && item_.lessonForm().worksheet);
    // The text is set only when there is a reason; otherwise the whole row is hidden, and an
    // earlier text in it does no harm.
    if (failure) failureText_->setText(QString::fromStdString(AssistantChats::errorDescription(*failure, l10n_)));
    failure_->setVisible(failure.has_value());
    const bool favorite = model_.isFavorite(item_);
    favorite_->setVisible(item_.status() != "review");
    // A checkable button has already flipped itself by the time its click is reported, so this
    // puts back what the model says. setChecked() does not emit clicked and therefore cannot
    // toggle the favourite again.
    favorite_->setChecked(favorite);
    favorite_->setIcon(favorite ? tintedSymbolIcon("star.fill", QColor(0xe0, 0xa1, 0x00))
                                : tintedSymbolIcon("star", palette().color(QPalette::PlaceholderText)));
    favorite_->setToolTip(localized(l10n_, favorite ? "ASSISTANTS.REMOVE_FAVORITE_TOOLTIP" : "ASSISTANTS.ADD_FAVORITE_TOOLTIP"));
    // The button shows an icon alone, so assistive technology takes its name from the tooltip's
    // text.
    favorite_->setAccessibleName(favorite_->toolTip());
    manage_->setToolTip(localized(l10n_, "COMMON.MANAGE"));
    manage_->setAccessibleName(manage_->toolTip());
    rebuildSections();
    rebuildMenu();
}

// Empties the lower part of the pane and builds it again from item_, chats_ and code_. Nothing in
// these rows keeps state, so anything that must survive a refresh() belongs in a field of the
// view.
void AssistantDetailView::rebuildSections()
{
    using Kind = AssistantItem::Kind;
    // The cast relies on the constructor, which gives sections_ a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(sections_->layout());
    // A rebuild may come from a click inside the sections (copying the code sets a notice): the old
    // rows leave the pane at once and are deleted once that click has returned.
    while (auto* entry = layout->takeAt(0)) {
        if (auto* widget = entry->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() hands over the layout entry but not its widget, so the two are disposed of
        // separately.
        delete entry;
    }
    const int symbolSize = fontMetrics().height();
    const auto muted = palette().color(QPalette::PlaceholderText);
    // The object name carries the translation key and not the shown text, so a heading can be
    // found in any language.
    const auto heading = [&](std::string_view key) {
        auto* title = new QLabel(localized(l10n_, key).toUpper(), sections_);
        title->setObjectName(QString::fromLatin1("assistantSection:") + QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
        auto font = title->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        title->setFont(font);
        title->setContentsMargins(0, 8, 0, 2);
        layout->addWidget(title);
    };
    // A symbol and one line of text; rows are named by what they show so tests and assistive
    // technology find them.
    const auto row = [&](const QString& name, std::string_view symbol, const QString& text, const QColor& tint) {
        auto* line = new QWidget(sections_);
        line->setObjectName(name);
        auto* rowLayout = new QHBoxLayout(line);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        auto* icon = new QLabel(line);
        // The pixmap is drawn for the screen's pixel ratio, so the symbol stays sharp on a dense
        // display.
        icon->setPixmap(symbolPixmap(symbol, symbolSize, tint, devicePixelRatioF()));
        icon->setFixedSize(symbolSize, symbolSize);
        auto* label = new QLabel(line);
        label->setObjectName("assistantDetailRowText");
        // Shortening in the middle keeps both the start of a file name and its extension. A pane
        // of 360 leaves 280 for the text; the tooltip holds it in full.
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, paneWidth() - 80));
        label->setToolTip(text);
        rowLayout->addWidget(icon);
        // The text keeps to its symbol in either direction, whatever the direction of a file's name.
        rowLayout->addWidget(label);
        rowLayout->addStretch(1);
        layout->addWidget(line);
        return line;
    };
    // Returns the label so that a caller can adjust it further, as the list of shared names does
    // with its font.
    const auto secondary = [&](const QString& text, const char* name) {
        auto* label = new QLabel(text, sections_);
        label->setObjectName(name);
        label->setWordWrap(true);
        showSecondary(label);
        layout->addWidget(label);
        return label;
    };

    heading("ASSISTANTS.DETAILS.MENU");
    auto* facts = new QWidget(sections_);
    facts->setObjectName("assistantDetailFacts");
    auto* form = new QFormLayout(facts);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Adds one row to the form, named by its key. Callers leave out facts without a value, so no
    // empty rows appear.
    const auto fact = [&](std::string_view key, const QString& value) {
        auto* label = new QLabel(localized(l10n_, key), facts);
        showSecondary(label);
        auto* shown = new QLabel(value, facts);
        shown->setObjectName(QString::fromLatin1("assistantFact:") + QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
        shown->setWordWrap(true);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(label, shown);
    };
    const QLocale locale(languageCode(l10n_));
    // The interface language's own abbreviated date: its order of day, month and year ("Jan 3, 2027", "3 jan 2027").
    const auto abbreviatedDate = [&](const DesktopCore::Timestamp& moment) {
        return QString::fromStdString(
            localDateText(moment.millisecondsSince1970(), "yMMMd", languageCode(l10n_).toStdString()));
    };
    fact("ASSISTANTS.CREATED_BY", QString::fromStdString(creatorLabel()));
    const auto created = createdDateOf(item_.data);
    if (created) fact("ASSISTANTS.CREATED_ON", abbreviatedDate(*created));
    // An item that was never changed has equal dates, to the millisecond, and gets no second row.
    // When the creation date is missing there is nothing to compare with, and the modification
    // date is shown.
    if (const auto modified = item_.modifiedDate();
        modified && (!created || modified->millisecondsSince1970() != created->millisecondsSince1970())) {
        const auto time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(modified->millisecondsSince1970())).toLocalTime().time();
        fact("ASSISTANTS.LAST_MODIFIED", abbreviatedDate(*modified) + QLatin1Char(' ') + locale.toString(time, QLocale::ShortFormat));
    }
    if (const auto model = plainText(item_.data, "model"); !model.empty()) {
        // The catalogue's lookup also knows a model by its former identifiers.
        const auto known = ModelCatalog::model(model, workspace_ ? workspace_->availableModels() : std::vector<DesktopModel>{});
        // A model the catalogue does not know is shown by the identifier stored in the item.
        fact("ASSISTANTS.MODEL", QString::fromStdString(known ? known->label : model));
    }
    if (item_.kind == Kind::assistant) {
        // The stored value in capitals completes the translation key: "school" gives
        // "ASSISTANTS.OWNERSHIP.SCHOOL".
        auto ownership = QString::fromStdString(item_.ownership()).toUpper().toStdString();
        fact("ASSISTANTS.OWNERSHIP.LABEL", localized(l10n_, "ASSISTANTS.OWNERSHIP." + ownership));
        // Visibility is shown for personal assistants alone. Any stored value other than
        // "persoonlijk" reads as public, while an empty one gives no row.
        if (item_.ownership() == "personal")
            if (const auto visibility = plainText(item_.data, "zichtbaarheid"); !visibility.empty())
                fact("ASSISTANTS.VISIBILITY.LABEL",
                     localized(l10n_, visibility == "persoonlijk" ? "ASSISTANTS.VISIBILITY.PERSONAL" : "ASSISTANTS.VISIBILITY.PUBLIC"));
    }
    if (item_.kind == Kind::workflow) {
        fact("NATIVE.ASSISTANTS.STEPS", QString::number(item_.workflowStepCount()));
        // A workflow without an active version is shown as a draft.
        const auto version = item_.activeVersion();
        fact("NATIVE.ASSISTANTS.VERSION", version ? localized(l10n_, "SHARED.WORKFLOW.PUBLISHED_VERSION", {{"version", std::to_string(*version)}})
                                                  : localized(l10n_, "SHARED.WORKFLOW.DRAFT"));
    }
    if (item_.kind == Kind::lesson) {
        // Subject and level share one rule: an empty field gives no row.
        for (const auto& [key, field] : {std::pair{"LESSONS.BUILDER.SUBJECT", "vakNaam"}, std::pair{"LESSONS.BUILDER.LEVEL", "niveau"}}) {
            if (const auto value = plainText(item_.data, field); !value.empty()) fact(key, QString::fromStdString(value));
        }
        // The cast drops a fraction, so 47.5 minutes reads as 47.
        if (const auto minutes = numberOf(item_.data, "lesduurMinuten")) fact("LESSONS.BUILDER.DURATION", QString::number(static_cast<qint64>(*minutes)));
        if (const auto goal = plainText(item_.data, "leerdoel"); !goal.empty()) fact("LESSONS.BUILDER.GOAL", QString::fromStdString(goal));
        const auto form = item_.lessonForm();
        // Tests for both forms first, then for a worksheet alone. Whatever remains reads as
        // digital, also when neither is set.
        fact("LESSONS.BUILDER.FORMAT", localized(l10n_, form.digital && form.worksheet ? "LESSONS.WORKSHEET.CHIP_BOTH"
                                                        : form.worksheet               ? "LESSONS.WORKSHEET.CHIP_ONLY"
                                                                                       : "LESSONS.BUILDER.FORMAT_DIGITAL"));
    }
    layout->addWidget(facts);

    const auto files = item_.texts("bestandsNamen");
    const auto images = item_.texts("afbeeldingNamen");
    // The heading appears as soon as either list has an entry. Rows are named by the stored file
    // name, while the user sees its display name.
    if (!files.empty() || !images.empty()) {
        heading("FILES.TITLE");
        for (const auto& file : files)
            row("assistantDetailFile:" + QString::fromStdString(file), "doc.text", QString::fromStdString(item_.attachmentDisplayName(file)), muted);
        for (const auto& image : images)
            row("assistantDetailFile:" + QString::fromStdString(image), "photo", QString::fromStdString(item_.attachmentDisplayName(image)), muted);
    }
    if (const auto tools = item_.enabledToolIDs(); !tools.empty()) {
        heading("DIALOGS.CHATBOT_FORM.STEP_TOOLS");
        for (const auto& tool : tools)
            row("assistantDetailTool:" + QString::fromStdString(tool), AssistantTools::icon(tool), QString::fromStdString(AssistantTools::label(tool, l10n_)),
                muted);
    }
    // Roles have no sharing section at all, not even the line saying that the item is not shared.
    if (item_.kind != Kind::role) {
        heading("ASSISTANTS.DETAILS.SHARING");
        const auto sharing = model_.sharingSummary(item_);
        if (!sharing.shared()) secondary(localized(l10n_, "ASSISTANTS.DETAILS.NOT_SHARED"), "assistantSharingNone");
        else {
            // Each way of sharing gets its own line, and a count of zero is left out. An item
            // shared with 3 people and no groups shows the line for people only.
            if (sharing.people > 0)
                layout->addWidget(new QLabel(QString::fromStdString(l10n_.countText("ASSISTANTS.DETAILS.SHARED_WITH_PEOPLE_COUNT", static_cast<std::int64_t>(sharing.people))),
                                             sections_));
            if (sharing.groups > 0)
                layout->addWidget(new QLabel(QString::fromStdString(l10n_.countText("ASSISTANTS.DETAILS.SHARED_WITH_GROUP_COUNT", static_cast<std::int64_t>(sharing.groups))),
                                             sections_));
            if (sharing.organization) layout->addWidget(new QLabel(localized(l10n_, "ASSISTANTS.SHARED_WITH_ORGANIZATION"), sections_));
            if (!sharing.names.empty()) {
                QStringList names;
                for (const auto& name : sharing.names) names << QString::fromStdString(name);
                useCallout(secondary(names.join(QStringLiteral(", ")), "assistantSharingNames"));
            }
        }
        // The code is offered only to someone who may manage the assistant, and not while it is
        // under review. It is the one set by loadDetails(); a refresh() does not compute it again.
        if (item_.kind == Kind::assistant && model_.canManage(item_) && item_.status() != "review") {
            auto* codeRow = new QWidget(sections_);
            codeRow->setObjectName("assistantShareCodeRow");
            codeRow->setToolTip(localized(l10n_, "SHARED.ASSISTANT_SHARE.CODE_HINT"));
            auto* codeLayout = new QHBoxLayout(codeRow);
            codeLayout->setContentsMargins(0, 4, 0, 0);
            auto* label = new QLabel(localized(l10n_, "SHARED.ASSISTANT_SHARE.CODE_LABEL"), codeRow);
            showSecondary(label);
            auto* code = new QLabel(QString::fromStdString(code_), codeRow);
            code->setObjectName("assistantShareCode");
            code->setFont(monospacedFont());
            code->setTextInteractionFlags(Qt::TextSelectableByMouse);
            auto* copy = new QToolButton(codeRow);
            copy->setObjectName("assistantCopyCode");
            copy->setAutoRaise(true);
            copy->setIcon(symbolIcon("doc.on.doc"));
            copy->setToolTip(localized(l10n_, "ASSISTANT_SHARE.COPY_CODE"));
            copy->setAccessibleName(copy->toolTip());
            connect(copy, &QToolButton::clicked, this, &AssistantDetailView::copyCode);
            codeLayout->addWidget(label);
            codeLayout->addWidget(code);
            codeLayout->addWidget(copy);
            codeLayout->addStretch(1);
            layout->addWidget(codeRow);
        }
    }
    heading("NATIVE.ASSISTANTS.MY_CHATS");
    // Three states: still reading, read without a result, and a list. Testing chatsLoaded_ first
    // keeps an empty list from being announced before the answer is in.
    if (!chatsLoaded_) {
        auto* spinner = new QProgressBar(sections_);
        spinner->setObjectName("assistantChatsLoading");
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedWidth(80);
        layout->addWidget(spinner, 0, Qt::AlignLeading);
    } else if (chats_.empty()) {
        secondary(localized(l10n_, "NATIVE.ASSISTANTS.NO_CHATS"), "assistantNoChats");
    } else {
        const auto language = languageCode(l10n_).toStdString();
        for (const auto& chat : chats_) {
            auto* button = new QPushButton(sections_);
            button->setObjectName(QString::fromStdString("assistantChat:" + chat.id));
            button->setFlat(true);
            button->setCursor(Qt::PointingHandCursor);
            auto* buttonLayout = new QHBoxLayout(button);
            buttonLayout->setContentsMargins(0, 2, 0, 2);
            auto* icon = new QLabel(button);
            showSymbol(icon, "bubble.left", symbolSize, QPalette::Text);
            auto* title = new QLabel(button);
            // Titles are cut at the end, as their start tells most. A pane of 360 leaves 190,
            // which keeps room for the date on the same line.
            title->setText(title->fontMetrics().elidedText(QString::fromStdString(chat.title), Qt::ElideRight, paneWidth() - 170));
            buttonLayout->addWidget(icon);
            buttonLayout->addWidget(title);
            buttonLayout->addStretch(1);
            // A chat without a date shows its title alone.
            if (chat.date) {
                const auto then = std::chrono::system_clock::time_point(std::chrono::milliseconds(static_cast<std::int64_t>(chat.date->millisecondsSince1970())));
                auto* date = new QLabel(QString::fromStdString(DesktopCore::namedRelativeTime(then, std::chrono::system_clock::now(), language)), button);
                auto font = date->font();
                font.setPointSizeF(font.pointSizeF() * 0.85);
                date->setFont(font);
                showSecondary(date);
                buttonLayout->addWidget(date);
            }
            // The button has no text or icon of its own, and it does not take its height from the
            // labels laid out inside it. A font height of 16 gives at least 24.
            button->setMinimumHeight(symbolSize + 8);
            // The identifier is copied because the loop's reference does not outlast this
            // function.
            connect(button, &QPushButton::clicked, this, [this, id = chat.id] { actions_.openChat(id); });
            layout->addWidget(button);
        }
    }
    // The instructions are shown to those who may manage the item and not to others who can merely
    // use it. Workflows and items without a prompt get no heading either.
    if (item_.kind != Kind::workflow && model_.canManage(item_))
        if (const auto prompt = plainText(item_.data, "systeemPrompt"); !prompt.empty()) {
            heading("ASSISTANTS.INSTRUCTIONS");
            auto* instructions = new QLabel(sections_);
            instructions->setObjectName("assistantInstructions");
            instructions->setWordWrap(true);
            instructions->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // By default a label guesses whether its text is rich text; a prompt containing tags
            // has to appear exactly as written.
            instructions->setTextFormat(Qt::PlainText);
            useCallout(instructions);
            // At most twelve lines.
            const auto text = QString::fromStdString(prompt);
            instructions->setText(text);
            // Twelve lines at a spacing of 16 give 196. Longer instructions are cut off at that
            // height, while the label still holds the full text.
            instructions->setMaximumHeight(instructions->fontMetrics().lineSpacing() * 12 + 4);
            layout->addWidget(instructions);
        }
}

// Runs at the end of each refresh(), so the entries match the item, the offline mode and the
// collections of that moment. The ItemMenu is gone after this statement; the entries keep their
// own copies of what they need.
void AssistantDetailView::rebuildMenu()
{
    ItemMenu{model_, item_, actions_, workspace_}.fill(*menu_, l10n_);
}

} // namespace Korvane
