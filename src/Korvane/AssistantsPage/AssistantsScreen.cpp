#include "Korvane/AssistantsPage/AssistantsScreen.h"
#include "Korvane/History/CloudProjectMenu.h"
#include "Korvane/Workspace/NativeProjectsModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Assistants/Editor/AssistantEditorView.h"
#include "Korvane/WorkflowEditor/WorkflowEditorView.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Assistants/Library/AssistantSheets.h"
#include "Korvane/Lessons/LessonEditorView.h"
#include "Korvane/Lessons/LessonWorksheetView.h"
#include "Korvane/Widgets/RevealInFileManager.h"

#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Assistants/Library/AssistantTools.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopCore/JSONValue.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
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
    case AssistantTab::assistants: return "ASSISTANTS.LIBRARY.TAB_ASSISTANTS";
    case AssistantTab::lessons: return "ASSISTANTS.LIBRARY.TAB_LESSONS";
    case AssistantTab::workflows: return "ASSISTANTS.LIBRARY.TAB_WORKFLOWS";
    }
    return "ASSISTANTS.LIBRARY.TAB_ASSISTANTS";
}

std::string_view filterTitleKey(AssistantFilter filter)
{
    switch (filter) {
    case AssistantFilter::all: return "ASSISTANTS.LIBRARY.FILTER_ALL";
    case AssistantFilter::favorites: return "ASSISTANTS.LIBRARY.FILTER_FAVORITES";
    case AssistantFilter::mine: return "ASSISTANTS.LIBRARY.FILTER_MINE";
    case AssistantFilter::shared: return "ASSISTANTS.LIBRARY.FILTER_SHARED";
    case AssistantFilter::organization: return "ASSISTANTS.LIBRARY.FILTER_ORGANIZATION";
    }
    return "ASSISTANTS.LIBRARY.FILTER_ALL";
}

QString textOf(const AnyValue::Map& data, std::string_view key)
{
    const auto found = data.find(key);
    const auto* text = found == data.end() ? nullptr : found->second.stringValue();
    return text ? QString::fromStdString(*text) : QString();
}

int listSize(const AnyValue::Map& data, std::string_view key)
{
    const auto found = data.find(key);
    const auto* list = found == data.end() ? nullptr : found->second.arrayValue();
    return list ? static_cast<int>(list->size()) : 0;
}

QString languageCode(const L10n& l10n) { return QString::fromStdString(l10n.language() ? l10n.language()->value() : std::string("nl")); }

} // namespace

// --- AssistantRowDelegate ---

QSize AssistantRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Rows take the list's width; only their height is their own.
    const QFontMetrics metrics(option.font);
    if (index.data(AssistantListModel::headerRole).toBool()) return {120, metrics.height() + 14};
    return {120, metrics.height() * 2 + 20};
}

void AssistantRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const auto palette = option.palette;
    const bool rtl = option.direction == Qt::RightToLeft;
    const auto area = option.rect.adjusted(10, 0, -10, 0);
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
    const auto text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const auto muted = selected ? text : palette.color(QPalette::PlaceholderText);
    const QFontMetrics metrics(option.font);
    const int star = 18;
    QRect starArea(rtl ? area.right() - star : area.left(), area.top() + (area.height() - star) / 2, star, star);
    if (index.data(AssistantListModel::favoriteRole).toBool())
        painter->drawPixmap(starArea, symbolPixmap("star.fill", star, QColor(0xe0, 0xa1, 0x00), option.widget ? option.widget->devicePixelRatioF() : 1.0));
    auto content = rtl ? area.adjusted(0, 0, -(star + 8), 0) : area.adjusted(star + 8, 0, 0, 0);
    const auto badge = index.data(AssistantListModel::badgeRole).toString();
    if (!badge.isEmpty()) {
        auto font = option.font;
        font.setPointSizeF(font.pointSizeF() * 0.8);
        const QFontMetrics small(font);
        const int width = small.horizontalAdvance(badge) + 12;
        QRect pill(rtl ? content.left() : content.right() - width, content.top() + (content.height() - small.height() - 4) / 2, width,
                   small.height() + 4);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        auto fill = palette.color(QPalette::Highlight);
        fill.setAlpha(selected ? 90 : 40);
        painter->setBrush(fill);
        painter->drawRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
        painter->setFont(font);
        painter->setPen(text);
        painter->drawText(pill, Qt::AlignCenter, badge);
        content = rtl ? content.adjusted(width + 8, 0, 0, 0) : content.adjusted(0, 0, -(width + 8), 0);
    }
    const auto align = Qt::AlignVCenter | Qt::AlignLeft;
    auto bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(text);
    const QRect first(content.left(), content.top() + 6, content.width(), metrics.height() + 2);
    painter->drawText(first, align, QFontMetrics(bold).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, first.width()));
    painter->setFont(option.font);
    painter->setPen(muted);
    const QRect second(content.left(), first.bottom() + 2, content.width(), metrics.height() + 2);
    painter->drawText(second, align, metrics.elidedText(index.data(AssistantListModel::descriptionRole).toString(), Qt::ElideRight, second.width()));
    painter->restore();
}

// --- AssistantDetailView ---

AssistantDetailView::AssistantDetailView(AssistantsModel& model, AssistantItem item, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), item_(std::move(item)), l10n_(l10n)
{
    setObjectName("assistantDetail");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    title_ = new QLabel(this);
    title_->setObjectName("assistantDetailTitle");
    title_->setWordWrap(true);
    auto font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title_->setFont(font);
    badges_ = new QLabel(this);
    badges_->setObjectName("assistantDetailBadges");
    description_ = new QLabel(this);
    description_->setWordWrap(true);
    description_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details_ = new QLabel(this);
    details_->setObjectName("assistantDetailFacts");
    details_->setWordWrap(true);
    details_->setTextFormat(Qt::PlainText);
    auto* actions = new QHBoxLayout;
    start_ = new QPushButton(this);
    start_->setObjectName("assistantStartChat");
    start_->setIcon(symbolIcon("bubble.left"));
    start_->setDefault(true);
    favorite_ = new QToolButton(this);
    favorite_->setObjectName("assistantFavorite");
    favorite_->setCheckable(true);
    favorite_->setAutoRaise(true);
    manage_ = new QToolButton(this);
    manage_->setObjectName("assistantManage");
    manage_->setIcon(symbolIcon("ellipsis.circle"));
    manage_->setPopupMode(QToolButton::InstantPopup);
    manage_->setAutoRaise(true);
    menu_ = new QMenu(manage_);
    menu_->setObjectName("assistantManageMenu");
    manage_->setMenu(menu_);
    actions->addWidget(start_, 1);
    actions->addWidget(favorite_);
    actions->addWidget(manage_);
    layout->addWidget(title_);
    layout->addWidget(badges_);
    layout->addLayout(actions);
    layout->addWidget(description_);
    layout->addWidget(details_);
    sections_ = new QWidget(this);
    sections_->setObjectName("assistantDetailSections");
    auto* sections = new QVBoxLayout(sections_);
    sections->setContentsMargins(0, 6, 0, 0);
    sections->setSpacing(4);
    layout->addWidget(sections_);
    layout->addStretch(1);
    connect(start_, &QPushButton::clicked, this, [this] { Q_EMIT startRequested(item_); });
    // The star follows the account: a refused write puts it back.
    connect(favorite_, &QToolButton::clicked, this, [this] { model_.toggleFavorite(item_.kind, item_.recordID); });
    connect(&model_, &AssistantsModel::changed, this, &AssistantDetailView::refresh);
    connect(&l10n_, &L10n::changed, this, &AssistantDetailView::refresh);
    refresh();
}

void AssistantDetailView::refresh()
{
    if (auto current = model_.itemForTag(item_.id())) item_ = std::move(*current);
    title_->setText(QString::fromStdString(item_.name()));
    QStringList badges;
    if (item_.kind == AssistantItem::Kind::role) badges << localized(l10n_, "ASSISTANTS.LIBRARY.BADGE_ROLE");
    if (item_.status() == "review") badges << localized(l10n_, "ASSISTANTS.LIBRARY.BADGE_DRAFT");
    if (item_.isVoiceChatbot()) badges << localized(l10n_, "ASSISTANTS.LIBRARY.BADGE_VOICE");
    if (item_.kind == AssistantItem::Kind::lesson && item_.lessonForm().worksheet) badges << localized(l10n_, "ASSISTANTS.LIBRARY.BADGE_WORKSHEET");
    badges_->setText(badges.join(QStringLiteral(" · ")));
    badges_->setVisible(!badges.isEmpty());
    description_->setText(textOf(item_.data, "beschrijving"));
    description_->setVisible(!description_->text().isEmpty());
    QStringList facts;
    const auto& uid = model_.context().uid;
    if (item_.kind != AssistantItem::Kind::role) {
        if (AssistantItem::isMine(item_.kind, item_.data, uid)) facts << localized(l10n_, "ASSISTANTS.LIBRARY.OWNED_BY_YOU");
        else if (item_.ownership() == "school") facts << localized(l10n_, "ASSISTANTS.LIBRARY.OWNED_BY_SCHOOL");
        else if (item_.ownership() == "board") facts << localized(l10n_, "ASSISTANTS.LIBRARY.OWNED_BY_BOARD");
        else facts << localized(l10n_, "ASSISTANTS.LIBRARY.SHARED_WITH_YOU");
    }
    if (const auto subject = textOf(item_.data, "vakNaam"); !subject.isEmpty())
        facts << localized(l10n_, "ASSISTANTS.LIBRARY.SUBJECT", {{"subject", subject.toStdString()}});
    if (const auto modified = item_.modifiedDate()) {
        const QLocale locale(languageCode(l10n_));
        const auto date = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(modified->millisecondsSince1970())).toLocalTime().date();
        facts << localized(l10n_, "ASSISTANTS.LIBRARY.MODIFIED", {{"date", locale.toString(date, QLocale::LongFormat).toStdString()}});
    }
    if (const auto files = listSize(item_.data, "bestandsNamen"))
        facts << localized(l10n_, "ASSISTANTS.LIBRARY.FILES", {{"count", std::to_string(files)}});
    if (const auto images = listSize(item_.data, "afbeeldingNamen"))
        facts << localized(l10n_, "ASSISTANTS.LIBRARY.IMAGES", {{"count", std::to_string(images)}});
    if (item_.kind == AssistantItem::Kind::workflow)
        facts << localized(l10n_, "ASSISTANTS.LIBRARY.STEPS", {{"count", std::to_string(item_.workflowStepCount())}});
    if (const auto first = textOf(item_.data, "eerstePrompt"); !first.isEmpty())
        facts << localized(l10n_, "ASSISTANTS.LIBRARY.FIRST_PROMPT", {{"prompt", first.toStdString()}});
    details_->setText(facts.join(QLatin1Char('\n')));
    rebuildSections();
    start_->setText(localized(l10n_, "ASSISTANTS.LIBRARY.START_CHAT"));
    const bool favorite = model_.isFavorite(item_);
    favorite_->setChecked(favorite);
    favorite_->setIcon(favorite ? tintedSymbolIcon("star.fill", QColor(0xe0, 0xa1, 0x00)) : symbolIcon("star"));
    favorite_->setToolTip(localized(l10n_, favorite ? "ASSISTANTS.LIBRARY.UNFAVORITE" : "ASSISTANTS.LIBRARY.FAVORITE"));
    favorite_->setAccessibleName(favorite_->toolTip());
    manage_->setToolTip(localized(l10n_, "COMMON.MANAGE"));
    manage_->setAccessibleName(manage_->toolTip());
    rebuildMenu();
}

void AssistantDetailView::rebuildSections()
{
    auto* layout = static_cast<QVBoxLayout*>(sections_->layout());
    while (auto* entry = layout->takeAt(0)) {
        delete entry->widget();
        delete entry;
    }
    const int symbolSize = fontMetrics().height();
    const auto muted = palette().color(QPalette::PlaceholderText);
    const auto heading = [&](std::string_view key) {
        auto* title = new QLabel(localized(l10n_, key).toUpper(), sections_);
        auto font = title->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        title->setFont(font);
        title->setContentsMargins(0, 8, 0, 2);
        layout->addWidget(title);
    };
    // A symbol and one line of text; rows are named by what they show so tests and assistive
    // technology find them.
    const auto row = [&](const QString& name, std::string_view symbol, const QString& text) {
        auto* line = new QWidget(sections_);
        line->setObjectName(name);
        auto* rowLayout = new QHBoxLayout(line);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        auto* icon = new QLabel(line);
        icon->setPixmap(symbolPixmap(symbol, symbolSize, muted, devicePixelRatioF()));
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
    };
    const auto files = item_.texts("bestandsNamen");
    const auto images = item_.texts("afbeeldingNamen");
    if (!files.empty() || !images.empty()) {
        heading("ASSISTANTS.LIBRARY.FILES_SECTION");
        for (const auto& file : files)
            row("assistantDetailFile:" + QString::fromStdString(file), "doc.text", QString::fromStdString(item_.attachmentDisplayName(file)));
        for (const auto& image : images)
            row("assistantDetailFile:" + QString::fromStdString(image), "photo", QString::fromStdString(item_.attachmentDisplayName(image)));
    }
    if (const auto tools = item_.enabledToolIDs(); !tools.empty()) {
        heading("ASSISTANTS.LIBRARY.TOOLS_SECTION");
        for (const auto& tool : tools)
            row("assistantDetailTool:" + QString::fromStdString(tool), AssistantTools::icon(tool), QString::fromStdString(AssistantTools::label(tool, l10n_)));
    }
    sections_->setVisible(!layout->isEmpty());
}

void AssistantDetailView::setWorkspace(WorkspaceModel* workspace)
{
    workspace_ = workspace;
    if (workspace) connect(&workspace->cloudProjects(), &NativeProjectsModel::changed, this, &AssistantDetailView::rebuildMenu);
    rebuildMenu();
}

void AssistantDetailView::rebuildMenu()
{
    menu_->clear();
    // Submenus are the menu's children and outlive clear(): the old ones go, nameless meanwhile.
    for (auto* sub : menu_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
        sub->setObjectName({});
        sub->deleteLater();
    }
    if (workspace_) addCloudProjectAssistantMenu(*menu_, item_, *workspace_, l10n_);
    // Editing, sharing, copying, codes and projects open sheets of their own, which come later:
    // their entries appear with them.
    if (item_.kind != AssistantItem::Kind::workflow) {
        auto* move = menu_->addMenu(symbolIcon("folder"), localized(l10n_, "ASSISTANTS.LIBRARY.MOVE_TO_COLLECTION"));
        move->setObjectName("assistantMoveMenu");
        const bool lessons = item_.kind == AssistantItem::Kind::lesson;
        const auto current = model_.collectionID(item_.kind, item_.recordID);
        for (const auto& collection : lessons ? model_.lessonCollections() : model_.assistantCollections()) {
            auto* action = move->addAction(QString::fromStdString(collection.name));
            action->setCheckable(true);
            action->setChecked(current == collection.id);
            connect(action, &QAction::triggered, this, [this, id = collection.id] { model_.assignCollection(item_.kind, item_.recordID, id); });
        }
        if (current) {
            connect(move->addAction(localized(l10n_, "ASSISTANTS.LIBRARY.REMOVE_FROM_COLLECTION")), &QAction::triggered, this,
                    [this] { model_.assignCollection(item_.kind, item_.recordID, std::nullopt); });
        }
        move->addSeparator();
        auto* create = move->addAction(symbolIcon("folder.badge.plus"), localized(l10n_, "ASSISTANTS.LIBRARY.NEW_COLLECTION"));
        create->setObjectName("assistantNewCollection");
        connect(create, &QAction::triggered, this, [this] { Q_EMIT newCollectionRequested(item_); });
    }
    if ((item_.kind == AssistantItem::Kind::assistant || item_.kind == AssistantItem::Kind::role || item_.kind == AssistantItem::Kind::workflow) &&
        model_.canManage(item_)) {
        auto* edit = menu_->addAction(symbolIcon("pencil"), localized(l10n_, "COMMON.EDIT"));
        edit->setObjectName("assistantEdit");
        connect(edit, &QAction::triggered, this, [this] { Q_EMIT editRequested(item_); });
    }
    // Until the graph editor is here, a workflow's edit opens its information sheet.
    if (item_.kind == AssistantItem::Kind::workflow && model_.canManage(item_)) {
        auto* edit = menu_->addAction(symbolIcon("pencil"), localized(l10n_, "SHARED.WORKFLOW.EDIT"));
        edit->setObjectName("assistantEditWorkflow");
        connect(edit, &QAction::triggered, this, [this] { Q_EMIT editRequested(item_); });
    }
    if (item_.kind == AssistantItem::Kind::lesson && model_.canManage(item_)) {
        auto* edit = menu_->addAction(symbolIcon("pencil"), localized(l10n_, "COMMON.EDIT"));
        edit->setObjectName("assistantEditLesson");
        connect(edit, &QAction::triggered, this, [this] { Q_EMIT editRequested(item_); });
        if (item_.lessonForm().worksheet) {
            auto* open = menu_->addAction(symbolIcon("doc.text"), localized(l10n_, "LESSONS.WORKSHEET.OPEN"));
            open->setObjectName("assistantOpenWorksheet");
            connect(open, &QAction::triggered, this, [this] { Q_EMIT worksheetRequested(item_); });
            for (const auto answers : {false, true}) {
                auto* download = menu_->addAction(symbolIcon("printer"),
                                                  localized(l10n_, answers ? "LESSONS.WORKSHEET.DOWNLOAD_ANSWERS" : "LESSONS.WORKSHEET.DOWNLOAD"));
                download->setObjectName(answers ? "assistantDownloadAnswers" : "assistantDownloadWorksheet");
                download->setEnabled(!model_.busy());
                connect(download, &QAction::triggered, this, [this, answers] { Q_EMIT worksheetDownloadRequested(item_, answers); });
            }
        }
    }
    if ((item_.kind == AssistantItem::Kind::assistant || item_.kind == AssistantItem::Kind::workflow) && model_.canManage(item_)) {
        auto* share = menu_->addAction(symbolIcon("square.and.arrow.up"), localized(l10n_, "ASSISTANTS.SHARE_DIALOG.TITLE"));
        share->setObjectName("assistantShare");
        connect(share, &QAction::triggered, this, [this] { Q_EMIT shareRequested(item_); });
    }
    if (model_.canCopy(item_)) {
        auto* copy = menu_->addAction(symbolIcon("doc.on.doc"), localized(l10n_, "ASSISTANTS.COPY_ASSISTANT_TOOLTIP"));
        copy->setObjectName("assistantCopy");
        connect(copy, &QAction::triggered, this, [this] { Q_EMIT copyRequested(item_); });
    }
    if (model_.canConvertToWorkflow(item_)) {
        auto* convert = menu_->addAction(symbolIcon("point.3.connected.trianglepath.dotted"), localized(l10n_, "ASSISTANTS.LIBRARY.CONVERT"));
        convert->setObjectName("assistantConvert");
        connect(convert, &QAction::triggered, this, [this] { Q_EMIT convertRequested(item_); });
    }
    if (model_.canHide(item_)) {
        auto* hide = menu_->addAction(symbolIcon("eye.slash"), localized(l10n_, "ASSISTANTS.LIBRARY.HIDE"));
        hide->setObjectName("assistantHide");
        connect(hide, &QAction::triggered, this, [this] { Q_EMIT hideRequested(item_); });
    }
    if (model_.canManage(item_)) {
        menu_->addSeparator();
        auto* remove = menu_->addAction(symbolIcon("trash"), localized(l10n_, "COMMON.DELETE"));
        remove->setObjectName("assistantDelete");
        connect(remove, &QAction::triggered, this, [this] { Q_EMIT deleteRequested(item_); });
    }
    manage_->setVisible(!menu_->isEmpty());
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
        if (model_ && services_.functions && tab() == AssistantTab::assistants && model_->canCreate()) editAssistant(std::nullopt, false);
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
    newLesson_ = new QToolButton(this);
    newLesson_->setObjectName("assistantNewLesson");
    newLesson_->setIcon(symbolIcon("plus"));
    newLesson_->setAutoRaise(true);
    bar->addWidget(newLesson_);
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

    error_ = new QLabel(this);
    error_->setObjectName("assistantError");
    error_->setWordWrap(true);
    error_->setContentsMargins(14, 6, 14, 6);
    showInTone(error_, Appearance::Tone::error);
    error_->hide();
    outer->addWidget(error_);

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
    connect(newLesson_, &QToolButton::clicked, this, [this] { editLesson(std::nullopt); });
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
    return std::ranges::find(allowed, wanted) != allowed.end() ? wanted : AssistantTab::assistants;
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
        filter_->addItem(localized(l10n_, filterTitleKey(filter)), QString::fromUtf8(rawValue(filter).data(), static_cast<qsizetype>(rawValue(filter).size())));
    filter_->setToolTip(localized(l10n_, "COMMON.FILTER"));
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
    newLesson_->setVisible(current == AssistantTab::lessons && services_.functions);
    newLesson_->setToolTip(localized(l10n_, "LESSONS.CREATE"));
    newItemMenu_->clear();
    if (current == AssistantTab::assistants && services_.functions) {
        if (model_->canCreate()) {
            auto* create = newItemMenu_->addAction(symbolIcon("plus"), localized(l10n_, "ASSISTANTS.CREATE_MANUALLY"));
            create->setObjectName("assistantCreateManually");
            connect(create, &QAction::triggered, this, [this] { editAssistant(std::nullopt, false); });
        }
        if (!model_->isStudentOnly()) {
            auto* role = newItemMenu_->addAction(symbolIcon("person.crop.circle"), localized(l10n_, "ASSISTANTS.PERSONAL_ASSISTANT"));
            role->setObjectName("assistantNewRole");
            connect(role, &QAction::triggered, this, [this] { editAssistant(std::nullopt, true); });
        }
        if (model_->canCreateWithAi()) {
            auto* withAi = newItemMenu_->addAction(symbolIcon("wand.and.stars"), localized(l10n_, "SHARED.WORKFLOW.CREATE_ASSISTANT_WITH_AI"));
            withAi->setObjectName("assistantCreateWithAi");
            connect(withAi, &QAction::triggered, this, [this] { startPreset("assistent-maken"); });
        }
        auto* code = newItemMenu_->addAction(symbolIcon("number"), localized(l10n_, "SHARED.ASSISTANT_SHARE.ADD_TITLE"));
        code->setObjectName("assistantEnterCode");
        connect(code, &QAction::triggered, this, &AssistantsScreen::enterCode);
        if (!model_->hiddenAssistantIDs().empty()) {
            newItemMenu_->addSeparator();
            auto* restore = newItemMenu_->addAction(symbolIcon("eye"), localized(l10n_, "ASSISTANTS.OWNERSHIP.RESTORE"));
            restore->setObjectName("assistantRestoreHidden");
            connect(restore, &QAction::triggered, this, [this] {
                if (model_) model_->updateAccount({{"verborgenAssistentIds", DesktopCore::AnyValue(DesktopCore::AnyValue::Array{})}}, "ERRORS.GENERIC");
            });
        }
    }
    // A blank workflow opens the workflow editor; the presets start a chat at once.
    if (current == AssistantTab::workflows && services_.functions && model_->canCreate() && model_->isStaff()) {
        auto* blank = newItemMenu_->addAction(symbolIcon("square.dashed"), localized(l10n_, "SHARED.WORKFLOW.NEW_BLANK"));
        blank->setObjectName("assistantNewWorkflow");
        connect(blank, &QAction::triggered, this, [this] { editWorkflow(std::nullopt); });
        auto* withAi = newItemMenu_->addAction(symbolIcon("wand.and.stars"), localized(l10n_, "SHARED.WORKFLOW.NEW_WITH_AI"));
        withAi->setObjectName("assistantNewWorkflowWithAi");
        connect(withAi, &QAction::triggered, this, [this] { editWorkflow(std::nullopt, std::nullopt, true); });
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
    newItem_->setToolTip(localized(l10n_, "ASSISTANTS.NEW_ASSISTANT"));
    newItem_->setAccessibleName(newItem_->toolTip());
    filter_->setCurrentIndex(static_cast<int>(currentFilter));
    search_->setPlaceholderText(localized(l10n_, current == AssistantTab::assistants ? "ASSISTANTS.SEARCH_ASSISTANTS" : "COMMON.SEARCH"));
    error_->setText(model_->error() ? QString::fromStdString(*model_->error()) : QString());
    error_->setVisible(model_->error().has_value());
    rebuildRows();
    showDetail();
    showNotice();
}

QString AssistantsScreen::badgeOf(const AssistantItem& item, bool draft) const
{
    if (draft) return localized(l10n_, "ASSISTANTS.LIBRARY.BADGE_DRAFT");
    switch (item.kind) {
    case AssistantItem::Kind::role: return localized(l10n_, "ASSISTANTS.LIBRARY.BADGE_ROLE");
    case AssistantItem::Kind::lesson:
        if (item.status() == "review") return localized(l10n_, "ASSISTANTS.LIBRARY.BADGE_DRAFT");
        return item.lessonForm().digital ? QString() : localized(l10n_, "ASSISTANTS.LIBRARY.BADGE_WORKSHEET");
    case AssistantItem::Kind::workflow:
        if (item.status() == "review") return localized(l10n_, "ASSISTANTS.LIBRARY.BADGE_DRAFT");
        return localized(l10n_, "ASSISTANTS.LIBRARY.STEPS", {{"count", std::to_string(item.workflowStepCount())}});
    case AssistantItem::Kind::assistant: break;
    }
    if (item.isVoiceChatbot()) return localized(l10n_, "ASSISTANTS.LIBRARY.BADGE_VOICE");
    if (item.ownership() == "school") return localized(l10n_, "ASSISTANTS.LIBRARY.BADGE_SCHOOL");
    if (item.ownership() == "board") return localized(l10n_, "ASSISTANTS.LIBRARY.BADGE_BOARD");
    if (model_ && !AssistantItem::isMine(item.kind, item.data, model_->context().uid) && !AssistantItem::isOrganization(item.data, model_->isStudentOnly()))
        return localized(l10n_, "ASSISTANTS.LIBRARY.BADGE_SHARED");
    return {};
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
        return AssistantListModel::Row{{}, &item, textOf(item.data, "beschrijving"), badgeOf(item, draft), favorites.contains(item.recordID), draft};
    };
    const auto grouped = [&](const AssistantItemRefs& items, const std::vector<AssistantCollection>& collections) {
        const auto lessons = current == AssistantTab::lessons;
        if (collections.empty()) {
            for (const auto* item : items) rows.push_back(rowOf(*item, false));
            return;
        }
        // Read the assignments once: the list may hold thousands of items.
        const auto assignments = lessons ? model_->lessonCollectionAssignments() : model_->assistantCollectionAssignments();
        std::map<std::string, std::vector<std::size_t>> members;
        std::vector<bool> placed(items.size(), false);
        for (std::size_t i = 0; i < items.size(); ++i)
            if (const auto found = assignments.find(items[i]->recordID); found != assignments.end()) members[found->second].push_back(i);
        for (const auto& collection : collections) {
            const auto found = members.find(collection.id);
            if (found == members.end()) continue;
            rows.push_back({QString::fromStdString(collection.name), nullptr, {}, {}, false, false});
            for (const auto i : found->second) {
                placed[i] = true;
                rows.push_back(rowOf(*items[i], false));
            }
        }
        bool header = false;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (placed[i]) continue;
            if (!header && !rows.empty()) rows.push_back({localized(l10n_, "ASSISTANTS.LIBRARY.WITHOUT_COLLECTION"), nullptr, {}, {}, false, false});
            header = true;
            rows.push_back(rowOf(*items[i], false));
        }
    };
    switch (current) {
    case AssistantTab::assistants: {
        const auto drafts = model_->visibleDrafts(filter(), query);
        if (!drafts.empty()) {
            rows.push_back({localized(l10n_, "ASSISTANTS.LIBRARY.DRAFTS"), nullptr, {}, {}, false, false});
            for (const auto* item : drafts) rows.push_back(rowOf(*item, true));
        }
        grouped(model_->visibleAssistants(filter(), query), model_->assistantCollections());
        break;
    }
    case AssistantTab::lessons: grouped(model_->visibleLessons(query), model_->lessonCollections()); break;
    case AssistantTab::workflows:
        for (const auto* item : model_->visibleWorkflows(query)) rows.push_back(rowOf(*item, false));
        break;
    }
    rows_.setRows(std::move(rows));
    const bool loaded = model_->loaded();
    loading_->setVisible(!loaded);
    const bool empty = loaded && rows_.itemCount() == 0;
    list_->setVisible(loaded && !empty);
    empty_->setVisible(empty);
    if (empty)
        empty_->setText(QStringLiteral("<b>%1</b><br>%2")
                            .arg(localized(l10n_, "ASSISTANTS.LIBRARY.EMPTY").toHtmlEscaped(),
                                 localized(l10n_, query.empty() ? "ASSISTANTS.LIBRARY.EMPTY_HINT" : "ASSISTANTS.LIBRARY.EMPTY_SEARCH_HINT").toHtmlEscaped()));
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
    detail_ = new AssistantDetailView(*model_, *item, l10n_, detailPane_);
    detail_->setWorkspace(services_.workspace);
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
    connect(detail_, &AssistantDetailView::editRequested, this, [this](const AssistantItem& item) {
        if (item.kind == AssistantItem::Kind::lesson) editLesson(item);
        // A workflow run by the automation service has no graph here: its edit is the information sheet.
        else if (item.kind == AssistantItem::Kind::workflow && item.isN8nWorkflow()) showWorkflowInfo(item);
        else if (item.kind == AssistantItem::Kind::workflow) editWorkflow(item);
        else editAssistant(item, item.kind == AssistantItem::Kind::role);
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

void AssistantsScreen::confirmDelete(const AssistantItem& item)
{
    auto* box = new QMessageBox(QMessageBox::Warning, localized(l10n_, "COMMON.DELETE"),
                                localized(l10n_, "ASSISTANTS.LIBRARY.CONFIRM_DELETE", {{"name", item.name()}}), QMessageBox::NoButton, this);
    box->setObjectName("assistantConfirmDelete");
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* confirm = box->addButton(localized(l10n_, "COMMON.DELETE"), QMessageBox::DestructiveRole);
    box->setDefaultButton(box->addButton(localized(l10n_, "COMMON.CANCEL"), QMessageBox::RejectRole));
    connect(confirm, &QPushButton::clicked, this, [this, item] {
        if (!model_) return;
        const QPointer<AssistantsScreen> guard(this);
        model_->remove(item, [guard, tag = item.id()](bool done) {
            if (guard && done && guard->selection_ == tag) guard->select(std::nullopt);
        });
    });
    confirmation_ = box;
    box->open();
}

void AssistantsScreen::confirmHide(const AssistantItem& item)
{
    auto* box = new QMessageBox(QMessageBox::Question, localized(l10n_, "ASSISTANTS.LIBRARY.HIDE"),
                                localized(l10n_, "ASSISTANTS.LIBRARY.CONFIRM_HIDE", {{"name", item.name()}}), QMessageBox::NoButton, this);
    box->setObjectName("assistantConfirmHide");
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* confirm = box->addButton(localized(l10n_, "ASSISTANTS.LIBRARY.HIDE"), QMessageBox::AcceptRole);
    box->setDefaultButton(box->addButton(localized(l10n_, "COMMON.CANCEL"), QMessageBox::RejectRole));
    connect(confirm, &QPushButton::clicked, this, [this, item] {
        if (!model_) return;
        model_->hide(item.recordID);
        if (selection_ == item.id()) select(std::nullopt);
    });
    confirmation_ = box;
    box->open();
}

void AssistantsScreen::askCollection(const AssistantItem& item)
{
    auto* dialog = new QInputDialog(this);
    dialog->setObjectName("assistantCollectionName");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(localized(l10n_, "ASSISTANTS.LIBRARY.NEW_COLLECTION_TITLE"));
    dialog->setLabelText(localized(l10n_, "ASSISTANTS.LIBRARY.COLLECTION_NAME"));
    dialog->setOkButtonText(localized(l10n_, "COMMON.SAVE"));
    dialog->setCancelButtonText(localized(l10n_, "COMMON.CANCEL"));
    // The dialog stays open on a name that is empty or taken, and says so.
    dialog->setOption(QInputDialog::NoButtons, false);
    connect(dialog, &QInputDialog::accepted, this, [this, dialog, item] {
        if (!model_) return;
        if (!model_->createCollection(dialog->textValue().toStdString(), item.kind == AssistantItem::Kind::lesson, item))
            model_->setError(l10n_.text("ASSISTANTS.LIBRARY.COLLECTION_NAME_INVALID"));
    });
    collectionDialog_ = dialog;
    dialog->open();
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
    });
}

} // namespace Korvane
