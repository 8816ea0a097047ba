#include "Korvane/AssistantsPage/AssistantsScreen.h"
#include "Korvane/Workspace/NativeProjectsModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Assistants/Editor/AssistantEditorView.h"
#include "Korvane/WorkflowEditor/WorkflowEditorView.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Assistants/Library/AssistantSheets.h"
#include "Korvane/Lessons/LessonEditorView.h"
#include "Korvane/Lessons/LessonWorksheetView.h"
#include "Korvane/Widgets/RevealInFileManager.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Assistants/Library/AssistantTools.h"
#include "Korvane/Localisation/BidiIsolation.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/CommandPalette.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopCore/JSONValue.h"

#include <QApplication>
#include <QComboBox>
#include <QTimeZone>
#include <QProgressBar>
#include <QGuiApplication>
#include <QFormLayout>
#include <QFontDatabase>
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

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

constexpr std::string_view tabKey = "native.assistants.tab";
constexpr std::string_view filterKey = "native.assistants.filter";
constexpr auto noticeDuration = std::chrono::seconds(4);

QString localized(const L10n& l10n, std::string_view key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(l10n.text(key, parameters));
}

std::string_view tabTitleKey(AssistantTab tab)
{
    switch (tab) {
    case AssistantTab::assistants: return "SHARED.NAVIGATION.ASSISTENTEN";
    case AssistantTab::lessons: return "SHARED.NAVIGATION.LESSEN";
    case AssistantTab::workflows: return "SHARED.WORKFLOW.TITLE";
    }
    return "SHARED.NAVIGATION.ASSISTENTEN";
}

std::string_view filterTitleKey(AssistantFilter filter)
{
    switch (filter) {
    case AssistantFilter::all: return "ASSISTANTS.FILTERS.ALL";
    case AssistantFilter::favorites: return "ASSISTANTS.FILTERS.FAVORITES";
    case AssistantFilter::mine: return "ASSISTANTS.FILTERS.MINE";
    case AssistantFilter::shared: return "ASSISTANTS.FILTERS.SHARED_WITH_ME";
    case AssistantFilter::organization: return "ASSISTANTS.FILTERS.ORGANIZATION";
    }
    return "ASSISTANTS.FILTERS.ALL";
}

std::string_view filterSymbol(AssistantFilter filter)
{
    switch (filter) {
    case AssistantFilter::all: return "square.grid.2x2";
    case AssistantFilter::favorites: return "star";
    case AssistantFilter::mine: return "person";
    case AssistantFilter::shared: return "person.2";
    case AssistantFilter::organization: return "building.2";
    }
    return "square.grid.2x2";
}

QString textOf(const AnyValue::Map& data, std::string_view key)
{
    const auto found = data.find(key);
    const auto* text = found == data.end() ? nullptr : found->second.stringValue();
    return text ? QString::fromStdString(*text) : QString();
}

QString languageCode(const L10n& l10n) { return QString::fromStdString(l10n.language() ? l10n.language()->value() : std::string("nl")); }

// A list row; callers set what else it carries.
AssistantListModel::Row listRow(QString title, const AssistantItem* item = nullptr)
{
    AssistantListModel::Row row;
    row.title = std::move(title);
    row.item = item;
    return row;
}

std::string plainText(const AnyValue::Map& data, std::string_view key) { return textOf(data, key).toStdString(); }

std::optional<double> numberOf(const AnyValue::Map& data, std::string_view key)
{
    const auto found = data.find(key);
    return found == data.end() ? std::nullopt : found->second.numberValue();
}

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
    auto palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
}

} // namespace

// --- AssistantRowDelegate ---

QSize AssistantRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Rows take the list's width; only their height is their own.
    const QFontMetrics metrics(option.font);
    if (index.data(AssistantListModel::listHeaderRole).toBool()) return {120, metrics.height() * 3 / 2 + 14};
    if (!index.data(AssistantListModel::collectionRole).toString().isEmpty()) return {120, metrics.height() + 20};
    if (index.data(AssistantListModel::noteRole).toBool()) return {120, metrics.height() + 8};
    if (index.data(AssistantListModel::headerRole).toBool()) return {120, metrics.height() + 14};
    const bool described = !index.data(AssistantListModel::descriptionRole).toString().isEmpty();
    return {120, metrics.height() * (described ? 3 : 2) + 24};
}

void AssistantRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const auto palette = option.palette;
    const bool rtl = option.direction == Qt::RightToLeft;
    const auto area = option.rect.adjusted(10, 0, -10, 0);
    // A collection's header is its own widget, with the collection's menu.
    if (!index.data(AssistantListModel::collectionRole).toString().isEmpty()) {
        painter->restore();
        return;
    }
    if (index.data(AssistantListModel::listHeaderRole).toBool()) {
        auto font = option.font;
        font.setPointSizeF(font.pointSizeF() * 1.2);
        font.setWeight(QFont::DemiBold);
        painter->setFont(font);
        painter->setPen(palette.color(QPalette::Text));
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
        painter->setFont(option.font);
        painter->setPen(palette.color(QPalette::PlaceholderText));
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignRight, index.data(AssistantListModel::descriptionRole).toString());
        painter->restore();
        return;
    }
    if (index.data(AssistantListModel::noteRole).toBool()) {
        painter->setPen(palette.color(QPalette::PlaceholderText));
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }
    if (index.data(AssistantListModel::headerRole).toBool()) {
        auto font = option.font;
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        painter->setFont(font);
        painter->setPen(palette.color(QPalette::PlaceholderText));
        // Not absolute: the painter turns "left" into "right" in a right-to-left layout.
        painter->drawText(area.adjusted(0, 6, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          index.data(Qt::DisplayRole).toString().toUpper());
        painter->restore();
        return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) painter->fillRect(option.rect.adjusted(4, 2, -4, -2), palette.color(QPalette::Highlight));
    else if (option.state & QStyle::State_MouseOver) painter->fillRect(option.rect.adjusted(4, 2, -4, -2), palette.color(QPalette::AlternateBase));
    painter->setRenderHint(QPainter::Antialiasing);
    const auto ratio = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    const auto text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const auto muted = selected ? text : palette.color(QPalette::PlaceholderText);
    const auto tint = selected ? text : palette.color(QPalette::Highlight);
    const QFontMetrics metrics(option.font);
    const auto inner = area.adjusted(0, 6, 0, -4);
    // The kind's tile: its symbol on a tinted square.
    const QRect tile(rtl ? inner.right() - 28 : inner.left(), inner.top(), 28, 28);
    auto fill = tint;
    fill.setAlphaF(0.12);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(tile, 7, 7);
    painter->drawPixmap(tile.adjusted(5, 5, -5, -5), symbolPixmap(index.data(AssistantListModel::symbolRole).toString().toStdString(), 18, tint, ratio));
    auto content = rtl ? inner.adjusted(0, 0, -38, 0) : inner.adjusted(38, 0, 0, 0);
    const auto align = Qt::AlignVCenter | Qt::AlignLeft;
    // The name, with the star after it for a favourite.
    auto bold = option.font;
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    const bool favorite = index.data(AssistantListModel::favoriteRole).toBool();
    const int star = metrics.height() - 2;
    const auto name = boldMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, content.width() - (favorite ? star + 6 : 0));
    const int nameWidth = boldMetrics.horizontalAdvance(name);
    painter->setFont(bold);
    painter->setPen(text);
    const QRect first(content.left(), content.top(), content.width(), boldMetrics.height() + 2);
    // Names and descriptions are content: isolated in a mirrored row, a Dutch sentence keeps its full stop at its end.
    const auto mirrored = [rtl](const QString& shown) { return rtl ? QString::fromStdString(mirroredContent(shown.toStdString(), true)) : shown; };
    painter->drawText(first, align, mirrored(name));
    if (favorite) {
        const int x = rtl ? first.right() - nameWidth - 6 - star : first.left() + nameWidth + 6;
        painter->drawPixmap(QRect(x, first.top() + (first.height() - star) / 2, star, star), symbolPixmap("star.fill", star, QColor(0xe0, 0xa1, 0x00), ratio));
    }
    int y = first.bottom() + 3;
    painter->setFont(option.font);
    if (const auto description = index.data(AssistantListModel::descriptionRole).toString(); !description.isEmpty()) {
        painter->setPen(muted);
        const QRect second(content.left(), y, content.width(), metrics.height() + 2);
        painter->drawText(second, align, mirrored(metrics.elidedText(description, Qt::ElideRight, second.width())));
        y = second.bottom() + 3;
    }
    // The badges in their colours, then the number of documents.
    auto small = option.font;
    small.setPointSizeF(small.pointSizeF() * 0.8);
    const QFontMetrics smallMetrics(small);
    painter->setFont(small);
    const auto badges = index.data(AssistantListModel::badgesRole).toStringList();
    const auto colours = index.data(AssistantListModel::badgeColoursRole).toStringList();
    int x = rtl ? content.right() : content.left();
    const int pillHeight = smallMetrics.height() + 4;
    for (qsizetype i = 0; i < badges.size(); ++i) {
        // The badge's named colour, made to read on its pill in whichever appearance is shown.
        const QColor named(colours.value(i));
        auto back = named;
        back.setAlphaF(0.12);
        const auto base = palette.color(QPalette::Base);
        const auto pillColour = QColor::fromRgbF(base.redF() * 0.88F + named.redF() * 0.12F, base.greenF() * 0.88F + named.greenF() * 0.12F,
                                                 base.blueF() * 0.88F + named.blueF() * 0.12F);
        const auto colour = selected ? text : Appearance::legible(named, pillColour);
        const int width = smallMetrics.horizontalAdvance(badges[i]) + 12;
        const QRect pill(rtl ? x - width : x, y, width, pillHeight);
        painter->setPen(Qt::NoPen);
        painter->setBrush(back);
        painter->drawRoundedRect(pill, pillHeight / 2.0, pillHeight / 2.0);
        painter->setPen(colour);
        painter->drawText(pill, Qt::AlignCenter, badges[i]);
        x = rtl ? pill.left() - 6 : pill.right() + 6;
    }
    if (const int files = index.data(AssistantListModel::filesRole).toInt(); files > 0) {
        const auto count = QString::number(files);
        const int width = smallMetrics.horizontalAdvance(count) + pillHeight + 4;
        const QRect area2(rtl ? x - width : x, y, width, pillHeight);
        painter->drawPixmap(QRect(rtl ? area2.right() - pillHeight + 2 : area2.left(), y + 2, pillHeight - 4, pillHeight - 4),
                            symbolPixmap("doc", pillHeight - 4, muted, ratio));
        painter->setPen(muted);
        painter->drawText(rtl ? area2.adjusted(0, 0, -pillHeight, 0) : area2.adjusted(pillHeight, 0, 0, 0), align, count);
    }
    painter->restore();
}

// --- item menu ---

void fillItemMenu(QMenu& menu, AssistantsModel& model, const AssistantItem& item, WorkspaceModel* workspace, const L10n& l10n,
                  const AssistantActions& actions)
{
    const bool offline = workspace && workspace->offlineMode();
    using Kind = AssistantItem::Kind;
    menu.clear();
    // The submenus of the previous fill are the menu's children: they go too, once the action that
    // may have caused this rebuild has returned.
    for (auto* submenu : menu.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        submenu->setObjectName(QString());
        submenu->deleteLater();
    }
    const bool review = item.status() == "review";
    const bool manageable = model.canManage(item);
    const auto add = [&](QMenu& into, std::string_view symbol, std::string_view key, const char* name, std::function<void()> action) {
        auto* entry = into.addAction(symbol.empty() ? QIcon() : symbolIcon(symbol), localized(l10n, key));
        entry->setObjectName(name);
        if (action) QObject::connect(entry, &QAction::triggered, &menu, std::move(action));
        return entry;
    };
    const auto call = [](const std::function<void(const AssistantItem&)>& action, const AssistantItem& item) {
        return [action, item] {
            if (action) action(item);
        };
    };
    auto* start = add(menu, "bubble.left.and.text.bubble.right", item.kind == Kind::lesson ? "LESSONS.TEST_ACTION" : "ASSISTANTS.CHAT", "assistantStart",
                      call(actions.start, item));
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
        const std::string_view key = item.kind == Kind::role       ? "DASHBOARD.ROLLEN.EDIT_TOOLTIP"
                                     : item.kind == Kind::lesson   ? "LESSONS.EDIT_ACTION"
                                     : item.kind == Kind::workflow ? "SHARED.WORKFLOW.EDIT"
                                                                   : "ASSISTANTS.EDIT_ASSISTANT_TOOLTIP";
        add(menu, "pencil", key, "assistantEdit", call(actions.edit, item));
    }
    if (manageable && item.kind != Kind::role && !review)
        add(menu, "square.and.arrow.up", item.kind == Kind::lesson ? "LESSONS.SHARE" : "ASSISTANTS.SHARE_ASSISTANT_TOOLTIP", "assistantShare",
            call(actions.share, item));
    if (item.kind == Kind::lesson && item.lessonForm().worksheet && manageable) {
        add(menu, "doc.text", "LESSONS.WORKSHEET.OPEN", "assistantOpenWorksheet", call(actions.worksheet, item));
        for (const auto answers : {false, true}) {
            auto* download = add(menu, "printer", answers ? "LESSONS.WORKSHEET.DOWNLOAD_ANSWERS" : "LESSONS.WORKSHEET.DOWNLOAD",
                                 answers ? "assistantDownloadAnswers" : "assistantDownloadWorksheet", [action = actions.downloadWorksheet, item, answers] {
                                     if (action) action(item, answers);
                                 });
            download->setEnabled(!model.busy());
        }
    }
    if (model.canCopy(item)) add(menu, "doc.on.doc", "ASSISTANTS.COPY_ASSISTANT_TOOLTIP", "assistantCopy", call(actions.copy, item));
    if (model.canConvertToWorkflow(item))
        add(menu, "point.3.connected.trianglepath.dotted", "ASSISTANTS.TO_WORKFLOW.ACTION", "assistantConvert", call(actions.convert, item));
    // A published, typed assistant joins one of the user's open cloud projects while online.
    if (workspace && !offline && item.kind == Kind::assistant && !item.isVoiceChatbot() && !review && workspace->cloudProjects().available()) {
        std::vector<const Project*> offered;
        for (const auto& project : workspace->cloudProjects().projects())
            if (!project.archived) offered.push_back(&project);
        if (!offered.empty()) {
            auto* projects = menu.addMenu(symbolIcon("folder"), localized(l10n, "PROJECTS.ASSISTANTS.ADD_TO_PROJECT"));
            projects->setObjectName("assistantAddToProject");
            for (const auto* project : offered) {
                auto* entry = projects->addAction(QString::fromStdString(project->name));
                entry->setObjectName(QString::fromStdString("assistantAddToProject:" + project->id));
                QObject::connect(entry, &QAction::triggered, &menu,
                                 [model = QPointer(&model), workspace = QPointer(workspace), id = project->id, recordID = item.recordID,
                                  notice = l10n.text("PROJECTS.ASSISTANTS.ADDED", {{"name", project->name}})] {
                                     if (!workspace) return;
                                     workspace->cloudProjects().addAssistant(id, recordID, [model, notice](std::optional<bool> added) {
                                         if (model && added == true) model->setNotice(notice);
                                     });
                                 });
            }
        }
    }
    if (item.kind != Kind::workflow) {
        auto* move = menu.addMenu(symbolIcon("folder"), localized(l10n, "ASSISTANTS.COLLECTIONS.MOVE_TO"));
        move->setObjectName("assistantMoveMenu");
        const auto current = model.collectionID(item.kind, item.recordID);
        const auto assign = [model = QPointer(&model), kind = item.kind, id = item.recordID](std::optional<std::string> collection) {
            return [model, kind, id, collection] {
                if (model) model->assignCollection(kind, id, collection);
            };
        };
        add(*move, "", "ASSISTANTS.COLLECTIONS.UNASSIGNED", "assistantUnassign", assign(std::nullopt))->setEnabled(current.has_value());
        for (const auto& collection : item.kind == Kind::lesson ? model.lessonCollections() : model.assistantCollections()) {
            auto* entry = move->addAction(QString::fromStdString(collection.name));
            entry->setObjectName(QString::fromStdString("assistantMoveTo:" + collection.id));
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
        const std::string_view key = item.kind == Kind::role       ? "DASHBOARD.ROLLEN.DELETE_TOOLTIP"
                                     : item.kind == Kind::lesson   ? "LESSONS.DELETE"
                                     : item.kind == Kind::workflow ? "SHARED.WORKFLOW.DELETE"
                                                                   : "ASSISTANTS.DELETE_ASSISTANT_TOOLTIP";
        add(menu, "trash", key, "assistantDelete", call(actions.remove, item));
    }
}

// --- AssistantDetailView ---

AssistantDetailView::AssistantDetailView(AssistantsModel& model, AssistantItem item, WorkspaceModel* workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), item_(std::move(item)), workspace_(workspace), l10n_(l10n)
{
    setObjectName("assistantDetail");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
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
    manage_->setPopupMode(QToolButton::InstantPopup);
    manage_->setAutoRaise(true);
    manage_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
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

    auto* actions = new QHBoxLayout;
    start_ = new QPushButton(content);
    start_->setObjectName("assistantStartChat");
    start_->setIcon(symbolIcon("bubble.left.and.text.bubble.right"));
    start_->setDefault(true);
    edit_ = new QPushButton(content);
    edit_->setObjectName("assistantDetailEdit");
    worksheet_ = new QPushButton(content);
    worksheet_->setObjectName("assistantDetailWorksheet");
    actions->addWidget(start_);
    actions->addWidget(edit_);
    actions->addWidget(worksheet_);
    actions->addStretch(1);
    layout->addLayout(actions);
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
    showSecondary(failureText_);
    failureLayout->addWidget(failureIcon, 0, Qt::AlignTop);
    failureLayout->addWidget(failureText_, 1);
    layout->addWidget(failure_);

    sections_ = new QWidget(content);
    sections_->setObjectName("assistantDetailSections");
    auto* sections = new QVBoxLayout(sections_);
    sections->setContentsMargins(0, 6, 0, 0);
    sections->setSpacing(4);
    layout->addWidget(sections_);
    layout->addStretch(1);

    // Command-Return starts, only while the start is possible.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (start_->isEnabled()) Q_EMIT startRequested(item_);
    });
    connect(start_, &QPushButton::clicked, this, [this] { Q_EMIT startRequested(item_); });
    connect(edit_, &QPushButton::clicked, this, [this] { Q_EMIT editRequested(item_); });
    connect(worksheet_, &QPushButton::clicked, this, [this] { Q_EMIT worksheetRequested(item_); });
    // The star follows the account: a refused write puts it back.
    connect(favorite_, &QToolButton::clicked, this, [this] { model_.toggleFavorite(item_.kind, item_.recordID); });
    connect(&model_, &AssistantsModel::changed, this, &AssistantDetailView::refresh);
    connect(&l10n_, &L10n::changed, this, &AssistantDetailView::refresh);
    if (workspace_) connect(workspace_, &WorkspaceModel::offlineModeChanged, this, &AssistantDetailView::refresh);
    refresh();
    loadDetails();
}

void AssistantDetailView::loadDetails()
{
    // The code of this hour, computed once per load.
    code_ = AssistantChats::itemCode(item_.recordID, QDateTime::currentDateTime(), QTimeZone::systemTimeZone());
    const auto stored = plainText(item_.data, "gemaaktDoor");
    const auto creator = item_.meta();
    creatorName_ = !stored.empty() && stored != creator ? std::optional(stored) : std::nullopt;
    const QPointer<AssistantDetailView> guard(this);
    if (!creator.empty() && creator != model_.context().uid)
        model_.loadAccountName(creator, [guard](std::optional<std::string> name) {
            if (!guard || !name) return;
            guard->creatorName_ = std::move(name);
            guard->refresh();
        });
    chatsLoaded_ = false;
    model_.loadChats(item_, [guard](std::vector<AssistantsModel::ItemChat> chats) {
        if (!guard) return;
        guard->chats_ = std::move(chats);
        guard->chatsLoaded_ = true;
        guard->refresh();
    });
    refresh();
}

std::string AssistantDetailView::creatorLabel() const
{
    if (item_.meta() == model_.context().uid || item_.kind == AssistantItem::Kind::role) return l10n_.text("ASSISTANTS.DETAILS.YOU");
    const auto ownership = item_.ownership();
    if (ownership == "school") return l10n_.text("ASSISTANTS.OWNERSHIP.SCHOOL");
    if (ownership == "board") return l10n_.text("ASSISTANTS.OWNERSHIP.BOARD");
    return creatorName_.value_or("\u2014");
}

void AssistantDetailView::refresh()
{
    using Kind = AssistantItem::Kind;
    if (auto current = model_.itemForTag(item_.id())) item_ = std::move(*current);
    title_->setText(QString::fromStdString(item_.name()));
    description_->setText(textOf(item_.data, "beschrijving"));
    description_->setVisible(!description_->text().isEmpty());
    const bool manageable = model_.canManage(item_);
    const auto failure = AssistantChats::startFailure(item_, workspace_ && workspace_->offlineMode());
    start_->setText(localized(l10n_, item_.kind == Kind::lesson     ? "LESSONS.TEST_ACTION"
                                     : item_.kind == Kind::workflow ? "SHARED.WORKFLOW.START"
                                                                    : "ASSISTANTS.CHAT"));
    start_->setEnabled(!failure);
    edit_->setText(localized(l10n_, "COMMON.EDIT"));
    edit_->setVisible(manageable);
    worksheet_->setText(localized(l10n_, "LESSONS.WORKSHEET.OPEN"));
    worksheet_->setVisible(manageable && item_.kind == Kind::lesson && item_.lessonForm().worksheet);
    if (failure) failureText_->setText(localized(l10n_, AssistantChats::failureKey(*failure)));
    failure_->setVisible(failure.has_value());
    const bool favorite = model_.isFavorite(item_);
    favorite_->setVisible(item_.status() != "review");
    favorite_->setChecked(favorite);
    favorite_->setIcon(favorite ? tintedSymbolIcon("star.fill", QColor(0xe0, 0xa1, 0x00)) : symbolIcon("star"));
    favorite_->setToolTip(localized(l10n_, favorite ? "ASSISTANTS.REMOVE_FAVORITE_TOOLTIP" : "ASSISTANTS.ADD_FAVORITE_TOOLTIP"));
    favorite_->setAccessibleName(favorite_->toolTip());
    manage_->setToolTip(localized(l10n_, "COMMON.MANAGE"));
    manage_->setAccessibleName(manage_->toolTip());
    rebuildSections();
    rebuildMenu();
}

void AssistantDetailView::rebuildSections()
{
    using Kind = AssistantItem::Kind;
    auto* layout = static_cast<QVBoxLayout*>(sections_->layout());
    // A rebuild may come from a click inside the sections (copying the code sets a notice): the old
    // rows leave the pane at once and are deleted once that click has returned.
    while (auto* entry = layout->takeAt(0)) {
        if (auto* widget = entry->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete entry;
    }
    const int symbolSize = fontMetrics().height();
    const auto muted = palette().color(QPalette::PlaceholderText);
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
        icon->setPixmap(symbolPixmap(symbol, symbolSize, tint, devicePixelRatioF()));
        icon->setFixedSize(symbolSize, symbolSize);
        auto* label = new QLabel(line);
        label->setObjectName("assistantDetailRowText");
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, AssistantsScreen::detailWidth - 80));
        label->setToolTip(text);
        rowLayout->addWidget(icon);
        // The text keeps to its symbol in either direction, whatever the direction of a file's name.
        rowLayout->addWidget(label);
        rowLayout->addStretch(1);
        layout->addWidget(line);
        return line;
    };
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
    const auto localDateTime = [](const DesktopCore::Timestamp& moment) {
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(moment.millisecondsSince1970())).toLocalTime();
    };
    fact("ASSISTANTS.CREATED_BY", QString::fromStdString(creatorLabel()));
    const auto created = createdDateOf(item_.data);
    if (created) fact("ASSISTANTS.CREATED_ON", locale.toString(localDateTime(*created).date(), QStringLiteral("d MMM yyyy")));
    if (const auto modified = item_.modifiedDate();
        modified && (!created || modified->millisecondsSince1970() != created->millisecondsSince1970())) {
        const auto moment = localDateTime(*modified);
        fact("ASSISTANTS.LAST_MODIFIED",
             locale.toString(moment.date(), QStringLiteral("d MMM yyyy")) + QLatin1Char(' ') + locale.toString(moment.time(), QLocale::ShortFormat));
    }
    if (const auto model = plainText(item_.data, "model"); !model.empty()) {
        auto label = model;
        for (const auto& known : workspace_ ? workspace_->availableModels() : std::vector<DesktopModel>{})
            if (known.identifier == model) label = known.label;
        fact("ASSISTANTS.MODEL", QString::fromStdString(label));
    }
    if (item_.kind == Kind::assistant) {
        auto ownership = QString::fromStdString(item_.ownership()).toUpper().toStdString();
        fact("ASSISTANTS.OWNERSHIP.LABEL", localized(l10n_, "ASSISTANTS.OWNERSHIP." + ownership));
        if (item_.ownership() == "personal")
            if (const auto visibility = plainText(item_.data, "zichtbaarheid"); !visibility.empty())
                fact("ASSISTANTS.VISIBILITY.LABEL",
                     localized(l10n_, visibility == "persoonlijk" ? "ASSISTANTS.VISIBILITY.PERSONAL" : "ASSISTANTS.VISIBILITY.PUBLIC"));
    }
    if (item_.kind == Kind::workflow) {
        fact("NATIVE.ASSISTANTS.STEPS", QString::number(item_.workflowStepCount()));
        const auto version = item_.activeVersion();
        fact("NATIVE.ASSISTANTS.VERSION", version ? localized(l10n_, "SHARED.WORKFLOW.PUBLISHED_VERSION", {{"version", std::to_string(*version)}})
                                                  : localized(l10n_, "SHARED.WORKFLOW.DRAFT"));
    }
    if (item_.kind == Kind::lesson) {
        for (const auto& [key, field] : {std::pair{"LESSONS.BUILDER.SUBJECT", "vakNaam"}, std::pair{"LESSONS.BUILDER.LEVEL", "niveau"}}) {
            if (const auto value = plainText(item_.data, field); !value.empty()) fact(key, QString::fromStdString(value));
        }
        if (const auto minutes = numberOf(item_.data, "lesduurMinuten")) fact("LESSONS.BUILDER.DURATION", QString::number(static_cast<qint64>(*minutes)));
        if (const auto goal = plainText(item_.data, "leerdoel"); !goal.empty()) fact("LESSONS.BUILDER.GOAL", QString::fromStdString(goal));
        const auto form = item_.lessonForm();
        fact("LESSONS.BUILDER.FORMAT", localized(l10n_, form.digital && form.worksheet ? "LESSONS.WORKSHEET.CHIP_BOTH"
                                                        : form.worksheet               ? "LESSONS.WORKSHEET.CHIP_ONLY"
                                                                                       : "LESSONS.BUILDER.FORMAT_DIGITAL"));
    }
    layout->addWidget(facts);

    const auto files = item_.texts("bestandsNamen");
    const auto images = item_.texts("afbeeldingNamen");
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
    if (item_.kind != Kind::role) {
        heading("ASSISTANTS.DETAILS.SHARING");
        const auto sharing = model_.sharingSummary(item_);
        if (!sharing.shared()) secondary(localized(l10n_, "ASSISTANTS.DETAILS.NOT_SHARED"), "assistantSharingNone");
        else {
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
                secondary(names.join(QStringLiteral(", ")), "assistantSharingNames");
            }
        }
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
            code->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            code->setTextInteractionFlags(Qt::TextSelectableByMouse);
            auto* copy = new QToolButton(codeRow);
            copy->setObjectName("assistantCopyCode");
            copy->setAutoRaise(true);
            copy->setIcon(symbolIcon("doc.on.doc"));
            copy->setToolTip(localized(l10n_, "ASSISTANT_SHARE.COPY_CODE"));
            copy->setAccessibleName(copy->toolTip());
            connect(copy, &QToolButton::clicked, this, [this] {
                QGuiApplication::clipboard()->clear();
                QGuiApplication::clipboard()->setText(QString::fromStdString(code_));
                model_.setNotice(l10n_.text("ASSISTANT_SHARE.LINK_COPIED"));
            });
            codeLayout->addWidget(label);
            codeLayout->addWidget(code);
            codeLayout->addWidget(copy);
            codeLayout->addStretch(1);
            layout->addWidget(codeRow);
        }
    }
    heading("NATIVE.ASSISTANTS.MY_CHATS");
    if (!chatsLoaded_) {
        auto* spinner = new QProgressBar(sections_);
        spinner->setObjectName("assistantChatsLoading");
        spinner->setRange(0, 0);
        spinner->setMaximumHeight(6);
        spinner->setTextVisible(false);
        layout->addWidget(spinner);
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
            title->setText(title->fontMetrics().elidedText(QString::fromStdString(chat.title), Qt::ElideRight, AssistantsScreen::detailWidth - 170));
            buttonLayout->addWidget(icon);
            buttonLayout->addWidget(title);
            buttonLayout->addStretch(1);
            if (chat.date) {
                const auto then = std::chrono::system_clock::time_point(std::chrono::milliseconds(static_cast<std::int64_t>(chat.date->millisecondsSince1970())));
                auto* date = new QLabel(QString::fromStdString(paletteRelativeTime(then, std::chrono::system_clock::now(), language)), button);
                auto font = date->font();
                font.setPointSizeF(font.pointSizeF() * 0.85);
                date->setFont(font);
                showSecondary(date);
                buttonLayout->addWidget(date);
            }
            button->setMinimumHeight(symbolSize + 8);
            connect(button, &QPushButton::clicked, this, [this, id = chat.id] { Q_EMIT chatRequested(id); });
            layout->addWidget(button);
        }
    }
    if (item_.kind != Kind::workflow && model_.canManage(item_))
        if (const auto prompt = plainText(item_.data, "systeemPrompt"); !prompt.empty()) {
            heading("ASSISTANTS.INSTRUCTIONS");
            auto* instructions = new QLabel(sections_);
            instructions->setObjectName("assistantInstructions");
            instructions->setWordWrap(true);
            instructions->setTextInteractionFlags(Qt::TextSelectableByMouse);
            instructions->setTextFormat(Qt::PlainText);
            // At most twelve lines.
            const auto text = QString::fromStdString(prompt);
            instructions->setText(text);
            instructions->setMaximumHeight(instructions->fontMetrics().lineSpacing() * 12 + 4);
            layout->addWidget(instructions);
        }
}

void AssistantDetailView::rebuildMenu()
{
    AssistantActions actions;
    actions.start = [this](const AssistantItem& item) { Q_EMIT startRequested(item); };
    actions.edit = [this](const AssistantItem& item) { Q_EMIT editRequested(item); };
    actions.worksheet = [this](const AssistantItem& item) { Q_EMIT worksheetRequested(item); };
    actions.downloadWorksheet = [this](const AssistantItem& item, bool answers) { Q_EMIT worksheetDownloadRequested(item, answers); };
    actions.share = [this](const AssistantItem& item) { Q_EMIT shareRequested(item); };
    actions.copy = [this](const AssistantItem& item) { Q_EMIT copyRequested(item); };
    actions.remove = [this](const AssistantItem& item) { Q_EMIT deleteRequested(item); };
    actions.hide = [this](const AssistantItem& item) { Q_EMIT hideRequested(item); };
    actions.newCollection = [this](const AssistantItem& item) { Q_EMIT newCollectionRequested(item); };
    actions.convert = [this](const AssistantItem& item) { Q_EMIT convertRequested(item); };
    fillItemMenu(*menu_, model_, item_, workspace_, l10n_, actions);
}

// --- AssistantsScreen ---

AssistantsScreen::AssistantsScreen(AssistantsModel& model, Services services, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(&model), services_(std::move(services)), l10n_(l10n)
{
    setObjectName("assistantsScreen");
    // The "+" menu's first entry by key: a new assistant on the assistants tab for who may create.
    auto* create = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), this);
    create->setObjectName("assistantCreateShortcut");
    connect(create, &QShortcut::activated, this, [this] {
        if (!model_ || !services_.functions || !model_->canCreate()) return;
        if (tab() == AssistantTab::assistants) editAssistant(std::nullopt, false);
        // On the workflows tab the same keys make a blank workflow.
        else if (tab() == AssistantTab::workflows && model_->isStaff()) editWorkflow(std::nullopt);
    });
    auto* reload = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(reload, &QShortcut::activated, this, [this] {
        if (model_) model_->reload();
    });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 8);
    tabs_ = new QTabBar(this);
    tabs_->setObjectName("assistantTabs");
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    filter_ = new QComboBox(this);
    filter_->setObjectName("assistantFilter");
    search_ = new QLineEdit(this);
    search_->setObjectName("assistantSearch");
    search_->setClearButtonEnabled(true);
    search_->addAction(symbolIcon("magnifyingglass"), QLineEdit::LeadingPosition);
    search_->setMinimumWidth(220);
    refresh_ = new QToolButton(this);
    refresh_->setObjectName("assistantRefresh");
    refresh_->setIcon(symbolIcon("arrow.clockwise"));
    refresh_->setAutoRaise(true);
    bar->addWidget(tabs_);
    bar->addStretch(1);
    bar->addWidget(filter_);
    bar->addWidget(search_);
    bar->addWidget(refresh_);
    newItem_ = new QToolButton(this);
    newItem_->setObjectName("assistantNewItem");
    newItem_->setIcon(symbolIcon("plus"));
    newItem_->setAutoRaise(true);
    newItem_->setPopupMode(QToolButton::InstantPopup);
    newItemMenu_ = new QMenu(newItem_);
    newItemMenu_->setObjectName("assistantNewItemMenu");
    newItem_->setMenu(newItemMenu_);
    bar->addWidget(newItem_);
    outer->addLayout(bar);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    auto* master = new QWidget(this);
    master->setMinimumWidth(340);
    auto* masterLayout = new QVBoxLayout(master);
    masterLayout->setContentsMargins(0, 0, 0, 0);
    list_ = new QListView(master);
    list_->setObjectName("assistantList");
    list_->setModel(&rows_);
    list_->setItemDelegate(new AssistantRowDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setUniformItemSizes(false);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setDragEnabled(true);
    list_->setAcceptDrops(true);
    list_->setDropIndicatorShown(true);
    list_->setDragDropMode(QAbstractItemView::DragDrop);
    list_->setDefaultDropAction(Qt::MoveAction);
    loading_ = new QLabel(master);
    loading_->setObjectName("assistantLoading");
    loading_->setAlignment(Qt::AlignCenter);
    empty_ = new QLabel(master);
    empty_->setObjectName("assistantEmpty");
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    masterLayout->addWidget(list_, 1);
    masterLayout->addWidget(loading_, 1);
    masterLayout->addWidget(empty_, 1);
    body->addWidget(master, 1);
    detailPane_ = new QWidget(this);
    detailPane_->setObjectName("assistantDetailPane");
    detailPane_->setFixedWidth(detailWidth);
    auto* paneLayout = new QHBoxLayout(detailPane_);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(0);
    auto* divider = new QFrame(detailPane_);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    paneLayout->addWidget(divider);
    detailPane_->hide();
    body->addWidget(detailPane_);
    outer->addLayout(body, 1);

    toast_ = new QLabel(this);
    toast_->setObjectName("assistantToast");
    toast_->setAlignment(Qt::AlignCenter);
    toast_->setContentsMargins(16, 10, 16, 10);
    toast_->setAutoFillBackground(true);
    toast_->setFrameShape(QFrame::StyledPanel);
    toast_->hide();
    toastTimer_ = new QTimer(this);
    toastTimer_->setSingleShot(true);
    connect(toastTimer_, &QTimer::timeout, this, [this] {
        if (model_ && shownNotice_ && model_->notice() == shownNotice_) model_->setNotice(std::nullopt);
    });
    starting_ = new QLabel(this);
    starting_->setObjectName("assistantStarting");
    starting_->setAlignment(Qt::AlignCenter);
    starting_->setContentsMargins(24, 24, 24, 24);
    starting_->setAutoFillBackground(true);
    starting_->setFrameShape(QFrame::StyledPanel);
    starting_->hide();

    // The stored tab and filter survive restarts; an unknown or no longer allowed tab shows the
    // assistants and stays stored.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0) return;
        tabPicked_ = true;
        const auto raw = tabs_->tabData(index).toString().toStdString();
        const auto previous = services_.defaults ? services_.defaults->string(tabKey) : std::nullopt;
        if (services_.defaults && previous != raw) {
            (void)services_.defaults->set(tabKey, DesktopCore::JSONValue(raw));
            select(std::nullopt);
        }
        refresh();
    });
    connect(filter_, &QComboBox::activated, this, [this](int index) {
        if (services_.defaults) (void)services_.defaults->set(filterKey, DesktopCore::JSONValue(filter_->itemData(index).toString().toStdString()));
        refresh();
    });
    connect(search_, &QLineEdit::textChanged, this, &AssistantsScreen::rebuildRows);
    connect(refresh_, &QToolButton::clicked, this, [this] {
        if (model_) model_->reload();
    });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        const auto tag = index.data(AssistantListModel::tagRole).toString();
        if (!tag.isEmpty()) select(tag.toStdString());
    });
    const auto startAt = [this](const QModelIndex& index) {
        const auto tag = index.data(AssistantListModel::tagRole).toString();
        if (tag.isEmpty() || !model_) return;
        if (auto item = model_->itemForTag(tag.toStdString())) start(*item);
    };
    connect(list_, &QListView::doubleClicked, this, startAt);
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const auto tag = list_->indexAt(at).data(AssistantListModel::tagRole).toString();
        const auto item = model_ && !tag.isEmpty() ? model_->itemForTag(tag.toStdString()) : std::nullopt;
        // The empty area and headers have no menu.
        if (!item) return;
        auto* menu = new QMenu(this);
        menu->setObjectName("assistantItemContextMenu");
        menu->setAttribute(Qt::WA_DeleteOnClose);
        fillItemMenu(*menu, *model_, *item, services_.workspace, l10n_, actions());
        contextMenu_ = menu;
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    connect(&rows_, &AssistantListModel::orderChanged, this, [this](const std::vector<std::string>& ids) {
        if (model_) model_->saveOrder(ids, tab() == AssistantTab::lessons);
    });
    connect(list_, &QListView::activated, this, startAt);
    connect(&model, &AssistantsModel::changed, this, &AssistantsScreen::refresh);
    // The rows point into the model's lists: none outlive it.
    connect(&model, &QObject::destroyed, this, [this] { rows_.setRows({}); });
    connect(&l10n_, &L10n::changed, this, [this] {
        refreshTexts();
        refresh();
    });
    refreshTexts();
    refresh();
}

void AssistantsScreen::editLesson(const std::optional<AssistantItem>& item)
{
    if (!model_ || !services_.functions || lessonEditor_) return;
    LessonEditorView::Services services{services_.functions, services_.workspace ? services_.workspace->availableModels() : std::vector<DesktopModel>{}, {}, {}};
    if (item) services.openWorksheet = [this, guard = QPointer(this), lesson = *item](QWidget* over) {
        if (guard) openWorksheet(lesson, over);
    };
    services.pickFiles = [this](QWidget* over, bool images, std::vector<std::string> chosen, std::function<void(std::vector<std::string>)> done) {
        if (!model_) return;
        auto library = std::make_unique<FileLibraryModel>(model_->context().uid, images ? FileLibraryModel::Kind::images : FileLibraryModel::Kind::files,
                                                          services_.databases ? services_.databases(std::nullopt) : nullptr, &l10n_);
        auto* sheet = new FileLibrarySheet(std::move(library), std::move(chosen), l10n_, over);
        sheet->setWindowModality(Qt::WindowModal);
        connect(sheet, &FileLibrarySheet::saved, over, [done = std::move(done)](const std::vector<std::string>& selected) { done(selected); });
        sheet->show();
    };
    auto* sheet = new LessonEditorView(*model_, item, std::move(services), l10n_, this);
    sheet->setWindowModality(Qt::WindowModal);
    lessonEditor_ = sheet;
    sheet->show();
}

void AssistantsScreen::openWorksheet(const AssistantItem& item, QWidget* over)
{
    if (!model_ || !services_.functions || worksheet_ || item.kind != AssistantItem::Kind::lesson) return;
    auto* sheet = new LessonWorksheetView(*model_, item, {services_.functions, worksheetOptions_}, l10n_, over ? over : this);
    sheet->setWindowModality(Qt::WindowModal);
    worksheet_ = sheet;
    sheet->show();
}

void AssistantsScreen::downloadWorksheet(const AssistantItem& item, bool answers)
{
    if (!model_ || !services_.functions) return;
    model_->setBusy(true);
    model_->setNotice(l10n_.text("LESSONS.WORKSHEET.MAKING"));
    auto choose = worksheetOptions_.chooseLocation;
    if (!choose)
        choose = [guard = QPointer<QWidget>(this)](const WorksheetFile& file) -> std::optional<std::string> {
            return guard ? askWorksheetLocation(guard, file) : std::nullopt;
        };
    auto reveal = worksheetOptions_.reveal;
    if (!reveal) reveal = [](const std::string& path) { revealInFileManager({path}); };
    downloadWorksheetPdf(model_->context(), services_.functions, item, answers, l10n_, model_, std::move(choose), std::move(reveal),
                         [model = model_](std::optional<std::string> failure, std::optional<std::string>) {
                             if (!model) return;
                             if (failure) model->setError(*failure);
                             model->setBusy(false);
                         });
}

void AssistantsScreen::editAssistant(const std::optional<AssistantItem>& item, bool role)
{
    if (!model_ || !services_.functions || assistantEditor_) return;
    const auto kind = role || (item && item->kind == AssistantItem::Kind::role) ? AssistantEditorModel::Kind::role : AssistantEditorModel::Kind::assistant;
    AssistantEditorModel::Environment environment{model_->context(), services_.functions, services_.databases, &l10n_,
                                                  cloudFileUpload(model_->context(), services_.functions, services_.databases, services_.storage)};
    auto editor = std::make_unique<AssistantEditorModel>(std::move(environment), item, kind, model_);
    auto models = services_.workspace ? services_.workspace->availableModels() : std::vector<DesktopModel>{};
    std::optional<std::string> favourite;
    if (const auto found = model_->account().find("favorietTaalmodel"); found != model_->account().end() && found->second.stringValue())
        favourite = *found->second.stringValue();
    editor->load(models, favourite);
    auto* sheet = new AssistantEditorView(std::move(editor), std::move(models), l10n_, this);
    sheet->setWindowModality(Qt::WindowModal);
    assistantEditor_ = sheet;
    sheet->show();
}

void AssistantsScreen::editWorkflow(const std::optional<AssistantItem>& item, const std::optional<WorkflowPreset>& preset, bool withAi)
{
    if (!model_ || !services_.functions || assistantEditor_) return;
    const auto models = services_.workspace ? services_.workspace->availableModels() : std::vector<DesktopModel>{};
    WorkflowEditorModel::Environment environment{model_->context(), services_.functions, &l10n_, services_.databases, models};
    auto editor = std::make_unique<WorkflowEditorModel>(std::move(environment), item ? std::optional(item->recordID) : std::nullopt, model_);
    const auto defaultModel = models.empty() ? std::string() : models.front().identifier;
    if (preset && !item) editor->load(*preset, defaultModel);
    else editor->load(defaultModel);
    auto* window = new WorkflowEditorView(std::move(editor), l10n_, this);
    if (withAi) window->startWithAi();
    window->setWindowModality(Qt::WindowModal);
    assistantEditor_ = window;
    window->show();
}

void AssistantsScreen::enterCode()
{
    if (!model_ || sheet_) return;
    auto* sheet = new AssistantCodeSheet(*model_, l10n_, this);
    sheet->setWindowModality(Qt::WindowModal);
    sheet_ = sheet;
    sheet->show();
}

void AssistantsScreen::copy(const AssistantItem& item)
{
    if (!model_ || sheet_) return;
    auto* sheet = new AssistantCopySheet(*model_, item, l10n_, this);
    sheet->setWindowModality(Qt::WindowModal);
    sheet_ = sheet;
    sheet->show();
}

void AssistantsScreen::showWorkflowInfo(const AssistantItem& item)
{
    if (!model_ || !services_.functions || sheet_) return;
    auto* sheet = new WorkflowInfoSheet(*model_, item, NativeBrand::current().webAppURL(), l10n_, this);
    sheet->setWindowModality(Qt::WindowModal);
    sheet_ = sheet;
    sheet->show();
}

void AssistantsScreen::share(const AssistantItem& item)
{
    if (!model_ || !services_.functions || sheet_) return;
    AssistantShareModel::Environment environment{model_->context(), services_.functions, services_.databases, model_->isStudentOnly(), &l10n_};
    auto shareModel = std::make_unique<AssistantShareModel>(std::move(environment), item, model_);
    auto* sheet = new AssistantShareSheet(std::move(shareModel), NativeBrand::current().isSchool(), l10n_, this);
    sheet->setWindowModality(Qt::WindowModal);
    sheet_ = sheet;
    sheet->show();
}

AssistantsScreen::~AssistantsScreen()
{
    if (model_) model_->stop();
}

void AssistantsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (model_ && !model_->isListening()) model_->start();
    // The item menu offers the user's cloud projects; they are read once, online.
    if (services_.workspace && !services_.workspace->offlineMode()) services_.workspace->cloudProjects().loadIfNeeded();
    placeToast();
}

void AssistantsScreen::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The poll and the listeners run only while the page is seen.
    if (model_) model_->stop();
}

void AssistantsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeToast();
}

AssistantTab AssistantsScreen::tab() const
{
    const auto stored = services_.defaults ? services_.defaults->string(tabKey) : std::nullopt;
    const auto wanted = stored ? assistantTabFromRaw(*stored).value_or(AssistantTab::assistants) : AssistantTab::assistants;
    const auto allowed = model_ ? model_->tabs() : std::vector<AssistantTab>{AssistantTab::assistants};
    if (std::ranges::find(allowed, wanted) == allowed.end()) return AssistantTab::assistants;
    if (!tabPicked_ && wanted != AssistantTab::assistants && model_ && model_->loaded()) {
        const bool empty = wanted == AssistantTab::workflows ? model_->visibleWorkflows({}).empty() : model_->visibleLessons({}).empty();
        if (empty && !model_->visibleAssistants(AssistantFilter::all, {}).empty()) return AssistantTab::assistants;
    }
    return wanted;
}

AssistantFilter AssistantsScreen::filter() const
{
    const auto stored = services_.defaults ? services_.defaults->string(filterKey) : std::nullopt;
    return stored ? assistantFilterFromRaw(*stored).value_or(AssistantFilter::all) : AssistantFilter::all;
}

void AssistantsScreen::setTab(AssistantTab tab)
{
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->tabData(i).toString().toStdString() == rawValue(tab)) tabs_->setCurrentIndex(i);
}

void AssistantsScreen::refreshTexts()
{
    const QSignalBlocker tabsBlocked(tabs_);
    while (tabs_->count() > 0) tabs_->removeTab(0);
    if (model_)
        for (const auto tab : model_->tabs()) {
            const int index = tabs_->addTab(localized(l10n_, tabTitleKey(tab)));
            tabs_->setTabData(index, QString::fromUtf8(rawValue(tab).data(), static_cast<qsizetype>(rawValue(tab).size())));
        }
    const QSignalBlocker filterBlocked(filter_);
    filter_->clear();
    for (const auto filter : allAssistantFilters)
        filter_->addItem(symbolIcon(filterSymbol(filter)), localized(l10n_, filterTitleKey(filter)),
                         QString::fromUtf8(rawValue(filter).data(), static_cast<qsizetype>(rawValue(filter).size())));
    filter_->setToolTip(localized(l10n_, "ASSISTANTS.FILTER_BY"));
    refresh_->setToolTip(localized(l10n_, "COMMON.REFRESH"));
    refresh_->setAccessibleName(refresh_->toolTip());
    loading_->setText(localized(l10n_, "ASSISTANTS.LOADING_ASSISTANTS"));
    starting_->setText(localized(l10n_, "ASSISTANTS.LIBRARY.STARTING"));
}

void AssistantsScreen::refresh()
{
    if (!model_) return;
    const auto current = tab();
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->tabData(i).toString().toStdString() == rawValue(current) && tabs_->currentIndex() != i) {
            const QSignalBlocker blocked(tabs_);
            tabs_->setCurrentIndex(i);
        }
    const auto currentFilter = filter();
    filter_->setVisible(current == AssistantTab::assistants);
    newItemMenu_->clear();
    if (current == AssistantTab::assistants && services_.functions) {
        if (model_->canCreate()) {
            auto* create = newItemMenu_->addAction(symbolIcon("plus"), localized(l10n_, "ASSISTANTS.CREATE_MANUALLY"));
            create->setObjectName("assistantCreateManually");
            connect(create, &QAction::triggered, this, [this] { editAssistant(std::nullopt, false); });
        }
        if (model_->canCreateWithAi()) {
            auto* withAi = newItemMenu_->addAction(symbolIcon("wand.and.stars"), localized(l10n_, "SHARED.WORKFLOW.CREATE_ASSISTANT_WITH_AI"));
            withAi->setObjectName("assistantCreateWithAi");
            connect(withAi, &QAction::triggered, this, [this] { startPreset("assistent-maken"); });
        }
        if (!model_->isStudentOnly()) {
            auto* role = newItemMenu_->addAction(symbolIcon("person.crop.circle"), localized(l10n_, "ASSISTANTS.PERSONAL_ASSISTANT"));
            role->setObjectName("assistantNewRole");
            connect(role, &QAction::triggered, this, [this] { editAssistant(std::nullopt, true); });
        }
        auto* code = newItemMenu_->addAction(symbolIcon("number"), localized(l10n_, "SHARED.ASSISTANT_SHARE.ADD_TITLE"));
        code->setObjectName("assistantEnterCode");
        connect(code, &QAction::triggered, this, &AssistantsScreen::enterCode);
        newItemMenu_->addSeparator();
        auto* collection = newItemMenu_->addAction(symbolIcon("folder.badge.plus"), localized(l10n_, "ASSISTANTS.COLLECTIONS.NEW"));
        collection->setObjectName("assistantNewCollectionFromMenu");
        connect(collection, &QAction::triggered, this, [this] { nameCollection(std::nullopt, false, std::nullopt); });
        if (!model_->hiddenAssistantIDs().empty()) {
            auto* restore = newItemMenu_->addAction(symbolIcon("eye"), localized(l10n_, "ASSISTANTS.OWNERSHIP.RESTORE"));
            restore->setObjectName("assistantRestoreHidden");
            connect(restore, &QAction::triggered, this, [this] {
                if (model_) model_->updateAccount({{"verborgenAssistentIds", DesktopCore::AnyValue(DesktopCore::AnyValue::Array{})}}, "ERRORS.GENERIC");
            });
        }
    }
    if (current == AssistantTab::lessons && services_.functions) {
        auto* lesson = newItemMenu_->addAction(symbolIcon("plus"), localized(l10n_, "LESSONS.OVERVIEW.CREATE_MANUALLY"));
        lesson->setObjectName("assistantNewLesson");
        connect(lesson, &QAction::triggered, this, [this] { editLesson(std::nullopt); });
        auto* collection = newItemMenu_->addAction(symbolIcon("folder.badge.plus"), localized(l10n_, "ASSISTANTS.COLLECTIONS.NEW"));
        collection->setObjectName("assistantNewCollectionFromMenu");
        connect(collection, &QAction::triggered, this, [this] { nameCollection(std::nullopt, true, std::nullopt); });
    }
    // A blank workflow opens the workflow editor; the presets start a chat at once.
    if (current == AssistantTab::workflows && services_.functions && model_->canCreate() && model_->isStaff()) {
        auto* withAi = newItemMenu_->addAction(symbolIcon("wand.and.stars"), localized(l10n_, "AI_AUTHORING.WORKFLOW"));
        withAi->setObjectName("assistantNewWorkflowWithAi");
        connect(withAi, &QAction::triggered, this, [this] { editWorkflow(std::nullopt, std::nullopt, true); });
        auto* blank = newItemMenu_->addAction(symbolIcon("square.dashed"), localized(l10n_, "SHARED.WORKFLOW.NEW_BLANK_WORKFLOW"));
        blank->setObjectName("assistantNewWorkflow");
        connect(blank, &QAction::triggered, this, [this] { editWorkflow(std::nullopt); });
        if (const auto presets = WorkflowPreset::available(DesktopBrand::current().rawValue()); !presets.empty()) {
            auto* templates = newItemMenu_->addMenu(symbolIcon("square.on.square"), localized(l10n_, "SHARED.WORKFLOW.USE_AS_TEMPLATE"));
            templates->setObjectName("assistantWorkflowTemplates");
            for (const auto& preset : presets) {
                auto* use = templates->addAction(localized(l10n_, preset.labelKey));
                use->setObjectName(QString::fromStdString("assistantWorkflowTemplate:" + preset.id));
                if (!preset.descriptionKey.empty()) use->setToolTip(localized(l10n_, preset.descriptionKey));
                connect(use, &QAction::triggered, this, [this, preset] { editWorkflow(std::nullopt, preset); });
            }
        }
        newItemMenu_->addSeparator();
    }
    if (current == AssistantTab::workflows && services_.functions && (model_->isStudentOnly() || (model_->canCreate() && model_->isStaff()))) {
        auto* lesson = newItemMenu_->addAction(localized(l10n_, "SHARED.WORKFLOW.PRESET_LES_ASSISTENT"));
        lesson->setObjectName("assistantPresetLesson");
        lesson->setEnabled(NativeBrand::current().isSchool());
        connect(lesson, &QAction::triggered, this, [this] { startPreset("les-assistent"); });
        auto* research = newItemMenu_->addAction(localized(l10n_, "SHARED.WORKFLOW.PRESET_DEEP_RESEARCH"));
        research->setObjectName("assistantPresetResearch");
        connect(research, &QAction::triggered, this, [this] { startPreset("deep-research"); });
    }
    newItem_->setVisible(!newItemMenu_->isEmpty());
    newItem_->setToolTip(localized(l10n_, current == AssistantTab::lessons ? "LESSONS.OVERVIEW.CREATE_MANUALLY" : "ASSISTANTS.NEW_ASSISTANT"));
    newItem_->setAccessibleName(newItem_->toolTip());
    filter_->setCurrentIndex(static_cast<int>(currentFilter));
    filter_->setAccessibleName(localized(l10n_, "ASSISTANTS.FILTER_BY") + QStringLiteral(": ") + localized(l10n_, filterTitleKey(currentFilter)));
    search_->setPlaceholderText(localized(l10n_, current == AssistantTab::assistants ? "ASSISTANTS.SEARCH_ASSISTANTS" : "COMMON.SEARCH"));
    showError();
    rebuildRows();
    showDetail();
    showNotice();
}

QString AssistantsScreen::badgeOf(const AssistantItem& item, bool draft) const
{
    QStringList texts;
    for (const auto& badge : badgesOf(item, draft)) texts << badge.first;
    return texts.join(QStringLiteral(" · "));
}

std::vector<std::pair<QString, QColor>> AssistantsScreen::badgesOf(const AssistantItem& item, bool draft) const
{
    using Kind = AssistantItem::Kind;
    // The platform's named colours, readable on either scheme.
    const QColor orange(0xe6, 0x7e, 0x00), purple(0x8e, 0x44, 0xad), blue(0x1e, 0x74, 0xd8), green(0x2e, 0x8b, 0x3e), teal(0x00, 0x89, 0x8f);
    const auto secondary = palette().color(QPalette::PlaceholderText);
    std::vector<std::pair<QString, QColor>> badges;
    const auto add = [&](std::string_view key, const QColor& colour) { badges.emplace_back(localized(l10n_, key), colour); };
    const bool review = draft || item.status() == "review";
    if (review) add("ASSISTANTS.DRAFT", orange);
    if (item.kind == Kind::role) add("ASSISTANTS.PERSONAL_ASSISTANT", secondary);
    if (item.isVoiceChatbot()) add("ASSISTANTS.VOICE_CHATBOT", purple);
    if (item.kind == Kind::assistant && model_ && AssistantItem::isOrganizationWide(item.data, model_->isStudentOnly()))
        add("ASSISTANTS.SHARED_WITH_ORGANIZATION", blue);
    if (item.kind == Kind::assistant && !review && model_ && AssistantItem::isMine(item.kind, item.data, model_->context().uid))
        add("ASSISTANTS.CREATED_BY_ME", secondary);
    if (item.kind == Kind::workflow) {
        // Any stored number counts as published, 0 included.
        const auto found = item.data.find("activeVersion");
        const bool published = found != item.data.end() && found->second.numberValue().has_value();
        add(published ? "SHARED.WORKFLOW.PUBLISHED_STATUS" : "SHARED.WORKFLOW.DRAFT", published ? green : orange);
    }
    if (item.kind == Kind::lesson && item.lessonForm().worksheet)
        add(item.lessonForm().digital ? "LESSONS.WORKSHEET.CHIP_BOTH" : "LESSONS.WORKSHEET.CHIP_ONLY", teal);
    return badges;
}

void AssistantsScreen::rebuildRows()
{
    if (!model_) return;
    const auto current = tab();
    const auto query = search_->text().toStdString();
    std::vector<AssistantListModel::Row> rows;
    // The account's lists are read once per rebuild, not once per row.
    const auto favoriteAssistants = model_->favoriteAssistantIDs();
    const auto favoriteLessons = model_->favoriteLessonIDs();
    const auto favoriteWorkflows = model_->favoriteWorkflowIDs();
    const auto rowOf = [&](const AssistantItem& item, bool draft) {
        const auto& favorites = item.kind == AssistantItem::Kind::lesson     ? favoriteLessons
                                : item.kind == AssistantItem::Kind::workflow ? favoriteWorkflows
                                                                             : favoriteAssistants;
        auto row = listRow({}, &item);
        row.description = textOf(item.data, "beschrijving");
        row.badge = badgeOf(item, draft);
        row.favorite = favorites.contains(item.recordID);
        row.draft = draft;
        for (auto& [text, colour] : badgesOf(item, draft)) {
            row.badges << text;
            row.badgeColours << colour.name();
        }
        row.files = static_cast<int>(item.texts("bestandsNamen").size());
        return row;
    };
    const auto header = [&](const QString& title) { rows.push_back(listRow(title)); };
    const auto grouped = [&](const AssistantItemRefs& items, const std::vector<AssistantCollection>& collections, bool groups, bool reorderable) {
        const auto lessons = current == AssistantTab::lessons;
        if (!groups) {
            for (const auto* item : items) {
                rows.push_back(rowOf(*item, false));
                rows.back().movable = reorderable;
            }
            return;
        }
        // Read the assignments once: the list may hold thousands of items. An assignment to a
        // collection that is gone counts as none.
        const auto assignments = lessons ? model_->lessonCollectionAssignments() : model_->assistantCollectionAssignments();
        std::set<std::string> known;
        for (const auto& collection : collections) known.insert(collection.id);
        std::map<std::string, std::vector<std::size_t>> members;
        std::vector<bool> placed(items.size(), false);
        for (std::size_t i = 0; i < items.size(); ++i)
            if (const auto found = assignments.find(items[i]->recordID); found != assignments.end() && known.contains(found->second))
                members[found->second].push_back(i);
        for (const auto& collection : collections) {
            rows.push_back(listRow(QString::fromStdString(collection.name)));
            rows.back().collection = collection;
            const auto found = members.find(collection.id);
            if (found == members.end()) {
                // An empty assistant collection says so; an empty lesson collection is its header alone.
                if (!lessons) {
                    rows.push_back(listRow(localized(l10n_, "ASSISTANTS.COLLECTIONS.EMPTY")));
                    rows.back().note = true;
                }
                continue;
            }
            for (const auto i : found->second) {
                placed[i] = true;
                rows.push_back(rowOf(*items[i], false));
            }
        }
        header(localized(l10n_, "ASSISTANTS.COLLECTIONS.UNASSIGNED"));
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (placed[i]) continue;
            rows.push_back(rowOf(*items[i], false));
            // Only the unassigned assistants may be reordered in a grouped list.
            rows.back().movable = !lessons;
        }
    };
    // Grouping and reordering look at the search as typed: spaces alone still count.
    const bool searching = !search_->text().isEmpty();
    const auto listHeader = [&](std::string_view title, const QString& count) {
        auto row = listRow(localized(l10n_, title));
        row.description = count;
        row.listHeader = true;
        rows.push_back(std::move(row));
    };
    switch (current) {
    case AssistantTab::assistants: {
        const auto visible = model_->visibleAssistants(filter(), query);
        listHeader(model_->isStudentOnly()                ? "ASSISTANTS.SUBTITLE_STUDENT"
                   : NativeBrand::current().isSchool() ? "ASSISTANTS.SUBTITLE_TEACHER"
                                                       : "ASSISTANTS.SUBTITLE_PROFESSIONAL",
                   QString::fromStdString(l10n_.countText("ASSISTANTS.FILTERS.RESULT_COUNT", static_cast<std::int64_t>(visible.size()))));
        const auto drafts = model_->visibleDrafts(filter(), query);
        if (!drafts.empty()) {
            header(localized(l10n_, "ASSISTANTS.DRAFT"));
            for (const auto* item : drafts) rows.push_back(rowOf(*item, true));
        }
        const auto collections = model_->assistantCollections();
        const bool all = filter() == AssistantFilter::all;
        grouped(visible, collections, all && !searching && !collections.empty(), all && !searching);
        break;
    }
    case AssistantTab::lessons: {
        const auto collections = model_->lessonCollections();
        const auto lessons = model_->visibleLessons(query);
        listHeader("LESSONS.OVERVIEW.SUBTITLE",
                   QString::fromStdString(l10n_.countText("LESSONS.OVERVIEW.RESULT_COUNT", static_cast<std::int64_t>(lessons.size()))));
        grouped(lessons, collections, !searching && !collections.empty(), !searching);
        break;
    }
    case AssistantTab::workflows:
        listHeader(model_->isStudentOnly() ? "SHARED.WORKFLOW.SUBTITLE_STUDENT" : "SHARED.WORKFLOW.SUBTITLE_TEACHER", {});
        for (const auto* item : model_->visibleWorkflows(query)) rows.push_back(rowOf(*item, false));
        break;
    }
    rows_.setRows(std::move(rows));
    placeCollectionHeaders();
    const bool loaded = model_->loaded();
    loading_->setVisible(!loaded);
    const bool empty = loaded && rows_.itemCount() == 0;
    list_->setVisible(loaded && !empty);
    empty_->setVisible(empty);
    if (empty) {
        std::string_view title = "ASSISTANTS.NO_ASSISTANTS";
        if (current == AssistantTab::assistants && (!model_->assistants().empty() || !model_->roles().empty())) title = "ASSISTANTS.FILTERS.NO_RESULTS";
        if (current == AssistantTab::lessons) title = "NATIVE.ASSISTANTS.NO_LESSONS";
        if (current == AssistantTab::workflows)
            title = model_->isStudentOnly() ? "SHARED.WORKFLOW.NO_WORKFLOWS_STUDENT" : "SHARED.WORKFLOW.NO_WORKFLOWS_TEACHER";
        empty_->setText(QStringLiteral("<b>%1</b>").arg(localized(l10n_, title).toHtmlEscaped()));
    }
    if (selection_) {
        const int row = rows_.rowOf(*selection_);
        if (row >= 0) {
            const QSignalBlocker blocked(list_->selectionModel());
            list_->selectionModel()->setCurrentIndex(rows_.index(row), QItemSelectionModel::ClearAndSelect);
        }
    }
}

void AssistantsScreen::select(const std::optional<std::string>& tag)
{
    if (tag == selection_) return;
    selection_ = tag;
    if (!tag) list_->selectionModel()->clearSelection();
    showDetail();
}

void AssistantsScreen::showDetail()
{
    const auto item = model_ ? model_->itemForTag(selection_) : std::nullopt;
    // A tag whose item left the lists stays stored but shows no pane.
    if (!item) {
        if (detail_) detail_->deleteLater();
        detail_ = nullptr;
        detailPane_->hide();
        return;
    }
    if (detail_ && detail_->item().id() == item->id()) return;
    if (detail_) detail_->deleteLater();
    detail_ = new AssistantDetailView(*model_, *item, services_.workspace, l10n_, detailPane_);
    detailPane_->layout()->addWidget(detail_);
    connect(detail_, &AssistantDetailView::startRequested, this, &AssistantsScreen::start);
    connect(detail_, &AssistantDetailView::deleteRequested, this, &AssistantsScreen::confirmDelete);
    connect(detail_, &AssistantDetailView::hideRequested, this, &AssistantsScreen::confirmHide);
    connect(detail_, &AssistantDetailView::newCollectionRequested, this, &AssistantsScreen::askCollection);
    connect(detail_, &AssistantDetailView::convertRequested, this, &AssistantsScreen::convert);
    connect(detail_, &AssistantDetailView::worksheetRequested, this, [this](const AssistantItem& item) { openWorksheet(item); });
    connect(detail_, &AssistantDetailView::worksheetDownloadRequested, this,
            [this](const AssistantItem& item, bool answers) { downloadWorksheet(item, answers); });
    connect(detail_, &AssistantDetailView::copyRequested, this, &AssistantsScreen::copy);
    connect(detail_, &AssistantDetailView::shareRequested, this, &AssistantsScreen::share);
    connect(detail_, &AssistantDetailView::editRequested, this, &AssistantsScreen::edit);
    connect(detail_, &AssistantDetailView::chatRequested, this, [this](const std::string& chatId) {
        if (services_.workspace) services_.workspace->setDestination(Destination::chat(chatId));
    });
    detailPane_->show();
}

void AssistantsScreen::showNotice()
{
    const auto& notice = model_ ? model_->notice() : std::optional<std::string>();
    if (!notice) {
        toast_->hide();
        shownNotice_.reset();
        return;
    }
    if (notice == shownNotice_ && toast_->isVisible()) return;
    shownNotice_ = notice;
    toast_->setText(QString::fromStdString(*notice));
    toast_->adjustSize();
    placeToast();
    toast_->show();
    toast_->raise();
    toastTimer_->start(noticeDuration);
}

void AssistantsScreen::placeToast()
{
    if (toast_) {
        toast_->adjustSize();
        toast_->move((width() - toast_->width()) / 2, height() - toast_->height() - 18);
    }
    if (starting_) {
        starting_->adjustSize();
        starting_->move((width() - starting_->width()) / 2, (height() - starting_->height()) / 2);
    }
}

void AssistantsScreen::start(const AssistantItem& item)
{
    if (startingChat_ || !services_.workspace) return;
    if (item.kind == AssistantItem::Kind::assistant && item.isVoiceChatbot() && services_.startVoice) {
        if (const auto failure = AssistantChats::startFailure(item, services_.workspace->offlineMode())) {
            if (model_) model_->setError(l10n_.text(AssistantChats::failureKey(*failure)));
            return;
        }
        services_.startVoice(item);
        return;
    }
    startingChat_ = true;
    placeToast();
    starting_->show();
    starting_->raise();
    const QPointer<AssistantsScreen> guard(this);
    AssistantChats::startChat(item, *services_.workspace, services_.databases, [guard](std::expected<std::string, std::string> result) {
        if (!guard) return;
        guard->startingChat_ = false;
        guard->starting_->hide();
        if (!result && guard->model_) guard->model_->setError(guard->l10n_.text(result.error()));
    });
}

void AssistantsScreen::startPreset(const std::string& presetID)
{
    if (startingChat_ || !services_.workspace || !model_) return;
    startingChat_ = true;
    placeToast();
    starting_->show();
    starting_->raise();
    const QPointer<AssistantsScreen> guard(this);
    model_->startPreset(presetID, [guard](std::optional<AssistantItem> item) {
        if (!guard) return;
        if (!item) {
            guard->startingChat_ = false;
            guard->starting_->hide();
            return;
        }
        AssistantChats::startChat(*item, *guard->services_.workspace, guard->services_.databases, [guard](std::expected<std::string, std::string> result) {
            if (!guard) return;
            guard->startingChat_ = false;
            guard->starting_->hide();
            if (!result && guard->model_) guard->model_->setError(guard->l10n_.text("SHARED.WORKFLOW.PRESET_START_ERROR"));
        });
    });
}

void AssistantsScreen::edit(const AssistantItem& item)
{
    if (item.kind == AssistantItem::Kind::lesson) editLesson(item);
    // A workflow run by the automation service has no graph here: its edit is the information sheet.
    else if (item.kind == AssistantItem::Kind::workflow && item.isN8nWorkflow()) showWorkflowInfo(item);
    else if (item.kind == AssistantItem::Kind::workflow) editWorkflow(item);
    else editAssistant(item, item.kind == AssistantItem::Kind::role);
}

AssistantActions AssistantsScreen::actions()
{
    AssistantActions actions;
    const QPointer<AssistantsScreen> guard(this);
    const auto bound = [guard](void (AssistantsScreen::*method)(const AssistantItem&)) {
        return [guard, method](const AssistantItem& item) {
            if (guard) (guard->*method)(item);
        };
    };
    actions.start = bound(&AssistantsScreen::start);
    actions.edit = bound(&AssistantsScreen::edit);
    actions.worksheet = [guard](const AssistantItem& item) {
        if (guard) guard->openWorksheet(item);
    };
    actions.downloadWorksheet = [guard](const AssistantItem& item, bool answers) {
        if (guard) guard->downloadWorksheet(item, answers);
    };
    actions.share = bound(&AssistantsScreen::share);
    actions.copy = bound(&AssistantsScreen::copy);
    actions.remove = bound(&AssistantsScreen::confirmDelete);
    actions.hide = bound(&AssistantsScreen::confirmHide);
    actions.newCollection = bound(&AssistantsScreen::askCollection);
    actions.convert = bound(&AssistantsScreen::convert);
    return actions;
}

QMessageBox* AssistantsScreen::confirm(const QString& title, const QString& message, const QString& confirmText, const char* name,
                                       std::function<void()> confirmed)
{
    if (confirmation_) confirmation_->close();
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::NoButton, this);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* yes = box->addButton(confirmText, QMessageBox::DestructiveRole);
    yes->setObjectName("confirm");
    box->setDefaultButton(box->addButton(localized(l10n_, "COMMON.CANCEL"), QMessageBox::RejectRole));
    connect(yes, &QPushButton::clicked, this, std::move(confirmed));
    confirmation_ = box;
    box->open();
    return box;
}

std::pair<std::string, std::string> AssistantsScreen::deleteTexts(const AssistantItem& item) const
{
    const auto name = item.name();
    switch (item.kind) {
    case AssistantItem::Kind::assistant: return {l10n_.text("ASSISTANTS.DELETE_CONFIRMATION.TITLE"), l10n_.text("ASSISTANTS.DELETE_CONFIRMATION.MESSAGE")};
    case AssistantItem::Kind::role:
        return {l10n_.text("DASHBOARD.LINKS.ROLE_DELETE_TITLE"), l10n_.text("DASHBOARD.LINKS.ROLE_DELETE_MESSAGE", {{"name", name}})};
    case AssistantItem::Kind::lesson:
        return {l10n_.text("ASSISTANTS.DELETE_CONFIRMATION.TITLE"), l10n_.text("NATIVE.ASSISTANTS.DELETE_LESSON_MESSAGE", {{"name", name}})};
    case AssistantItem::Kind::workflow:
        return {l10n_.text("SHARED.WORKFLOW.DELETE_TITLE"), l10n_.text("SHARED.WORKFLOW.DELETE_MESSAGE", {{"naam", name}})};
    }
    return {};
}

void AssistantsScreen::confirmDelete(const AssistantItem& item)
{
    const auto [title, message] = deleteTexts(item);
    confirm(QString::fromStdString(title), QString::fromStdString(message), localized(l10n_, "COMMON.DELETE"), "assistantConfirmDelete", [this, item] {
        if (!model_) return;
        const QPointer<AssistantsScreen> guard(this);
        // Only this item's pane closes, and only once it is gone.
        model_->remove(item, [guard, tag = item.id()](bool done) {
            if (guard && done && guard->selection_ == tag) guard->select(std::nullopt);
        });
    });
}

void AssistantsScreen::confirmHide(const AssistantItem& item)
{
    confirm(localized(l10n_, "SHARED.ASSISTANTS.DIALOGS.UNSHARE_CONFIRMATION.TITLE"),
            localized(l10n_, "SHARED.ASSISTANTS.DIALOGS.UNSHARE_CONFIRMATION.MESSAGE",
                      {{"name", item.name()}, {"restore", l10n_.text("ASSISTANTS.OWNERSHIP.RESTORE")}}),
            localized(l10n_, "SHARED.ASSISTANTS.REMOVE_FROM_MY_LIST_TOOLTIP"), "assistantConfirmHide", [this, item] {
                if (!model_) return;
                model_->hide(item.recordID);
                if (selection_ == item.id()) select(std::nullopt);
            });
}

void AssistantsScreen::confirmDeleteCollection(const AssistantCollection& collection, bool lessons)
{
    confirm(localized(l10n_, "ASSISTANTS.COLLECTIONS.DELETE_TITLE"), localized(l10n_, "ASSISTANTS.COLLECTIONS.DELETE_MESSAGE", {{"name", collection.name}}),
            localized(l10n_, "ASSISTANTS.COLLECTIONS.DELETE"), "assistantConfirmDeleteCollection", [this, collection, lessons] {
                if (model_) model_->deleteCollection(collection, lessons);
            });
}

void AssistantsScreen::showError()
{
    const auto& error = model_ ? model_->error() : std::optional<std::string>();
    if (!error) {
        if (errorAlert_) errorAlert_->close();
        return;
    }
    if (errorAlert_) {
        errorAlert_->setText(QString::fromStdString(*error));
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, localized(l10n_, "DOCUMENTATIE.ERROR_OCCURRED"), QString::fromStdString(*error),
                                  QMessageBox::NoButton, this);
    alert->setObjectName("assistantErrorAlert");
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setDefaultButton(alert->addButton(localized(l10n_, "COMMON.CLOSE"), QMessageBox::RejectRole));
    alert->setEscapeButton(alert->defaultButton());
    // However it closes, the error is over; the same text set again later raises it again.
    connect(alert, &QMessageBox::finished, this, [this] {
        if (model_ && model_->error()) model_->setError(std::nullopt);
    });
    errorAlert_ = alert;
    alert->open();
}

void AssistantsScreen::askCollection(const AssistantItem& item) { nameCollection(std::nullopt, item.kind == AssistantItem::Kind::lesson, item); }

void AssistantsScreen::nameCollection(const std::optional<AssistantCollection>& rename, bool lessons, const std::optional<AssistantItem>& moving)
{
    if (!model_ || sheet_) return;
    auto* sheet = new CollectionNameSheet(*model_, rename, lessons, rename ? std::nullopt : moving, l10n_, this);
    sheet->setWindowModality(Qt::WindowModal);
    sheet_ = sheet;
    sheet->show();
}

void AssistantsScreen::placeCollectionHeaders()
{
    // The headers of the rows just replaced go at once from sight and from lookups by name.
    for (const auto& old : collectionHeaders_)
        if (old) {
            old->hide();
            old->setObjectName(QString());
            old->deleteLater();
        }
    collectionHeaders_.clear();
    const bool lessons = tab() == AssistantTab::lessons;
    for (int row = 0; row < rows_.rowCount(); ++row) {
        const auto& entry = rows_.rows()[static_cast<std::size_t>(row)];
        if (!entry.collection) continue;
        auto* header = new QWidget(list_);
        header->setObjectName(QString::fromStdString("assistantCollectionHeader:" + entry.collection->id));
        auto* layout = new QHBoxLayout(header);
        layout->setContentsMargins(10, 2, 10, 2);
        const int size = header->fontMetrics().height();
        auto* icon = new QLabel(header);
        showSymbol(icon, "folder", size, QPalette::PlaceholderText);
        auto* name = new QLabel(QString::fromStdString(entry.collection->name), header);
        auto font = name->font();
        font.setBold(true);
        name->setFont(font);
        auto* manage = new QToolButton(header);
        manage->setObjectName("assistantCollectionManage");
        manage->setIcon(symbolIcon("ellipsis.circle"));
        manage->setAutoRaise(true);
        manage->setPopupMode(QToolButton::InstantPopup);
        manage->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        manage->setToolTip(localized(l10n_, "COMMON.MANAGE"));
        manage->setAccessibleName(manage->toolTip());
        auto* menu = new QMenu(manage);
        menu->setObjectName("assistantCollectionMenu");
        auto* rename = menu->addAction(symbolIcon("pencil"), localized(l10n_, "ASSISTANTS.COLLECTIONS.RENAME"));
        rename->setObjectName("assistantRenameCollection");
        connect(rename, &QAction::triggered, this, [this, collection = *entry.collection, lessons] { nameCollection(collection, lessons, std::nullopt); });
        auto* remove = menu->addAction(symbolIcon("trash"), localized(l10n_, "ASSISTANTS.COLLECTIONS.DELETE"));
        remove->setObjectName("assistantDeleteCollection");
        connect(remove, &QAction::triggered, this, [this, collection = *entry.collection, lessons] { confirmDeleteCollection(collection, lessons); });
        manage->setMenu(menu);
        layout->addWidget(icon);
        layout->addWidget(name);
        layout->addStretch(1);
        layout->addWidget(manage);
        list_->setIndexWidget(rows_.index(row), header);
        collectionHeaders_.push_back(header);
    }
}

void AssistantsScreen::convert(const AssistantItem& item)
{
    if (!model_) return;
    const QPointer<AssistantsScreen> guard(this);
    // The new workflow opens in the editor with the AI asked to make a fuller workflow of it.
    model_->convertToWorkflow(item.recordID, [guard](std::optional<std::string> created) {
        if (!guard || !created || !guard->model_) return;
        guard->setTab(AssistantTab::workflows);
        guard->select(AssistantItem::tag(AssistantItem::Kind::workflow, *created));
        for (const auto& workflow : guard->model_->workflows())
            if (workflow.recordID == *created) return guard->editWorkflow(workflow, std::nullopt, true);
        // A reload that does not list it yet still opens the new workflow by its id.
        guard->editWorkflow(AssistantItem{AssistantItem::Kind::workflow, *created, {}}, std::nullopt, true);
    });
}

} // namespace Korvane
