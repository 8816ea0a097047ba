#include "Korvane/History/HistoryScreen.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/FileRules/FileNames.h"
#include "Korvane/FileRules/TemporaryCopies.h"
#include "Korvane/History/CloudProjectMenu.h"
#include "Korvane/History/HistoryExporter.h"
#include "Korvane/Localisation/BidiIsolation.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MessageExportSheet.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/CommandPalette.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QDir>
#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QFontDatabase>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>

namespace Korvane {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// In the interface's language, whatever locale the process was left with.
QString dateText(ChatSummary::TimePoint point, bool withTime, const L10n& l10n)
{
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(point.time_since_epoch()).count();
    const auto moment = QDateTime::fromMSecsSinceEpoch(millis).toLocalTime();
    const QLocale locale(qs(TranslationLanguage::platformForm(l10n.language()->value())));
    const auto date = locale.toString(moment.date(), QStringLiteral("d MMM yy"));
    return withTime ? date + QLatin1Char(' ') + locale.toString(moment.time(), QLocale::ShortFormat) : date;
}

const char* kindSymbol(HistoryRow::Kind kind)
{
    switch (kind) {
    case HistoryRow::Kind::assistant: return "sparkles";
    case HistoryRow::Kind::role: return "theatermasks";
    case HistoryRow::Kind::lesson: return "graduationcap";
    case HistoryRow::Kind::plain: break;
    }
    return "bubble.left.and.bubble.right";
}

const char* kindKey(HistoryRow::Kind kind)
{
    switch (kind) {
    case HistoryRow::Kind::assistant: return "HISTORY.CARD.TOOLTIPS.ASSISTANT_CHAT";
    case HistoryRow::Kind::role: return "HISTORY.CARD.TOOLTIPS.ROLE_CHAT";
    case HistoryRow::Kind::lesson: return "HISTORY.CARD.TOOLTIPS.LESSON_CHAT";
    case HistoryRow::Kind::plain: break;
    }
    return "HISTORY.CARD.TOOLTIPS.CHAT";
}

constexpr std::array columnKeys{"ADMIN.MODELLEN.COLUMNS.TITLE",    "NATIVE.HISTORY.PLACE",
                                "SHARED.SIDENAV.MODEL",            "NATIVE.HISTORY.ASSISTANT",
                                "HISTORY.CARD.LABELS.CREATED_ON",  "HISTORY.CARD.LABELS.LAST_UPDATED",
                                "NATIVE.HISTORY.EXPIRES"};
constexpr std::array columnWidths{320, 120, 110, 110, 80, 125, 80};

// The folder the desktop's file manager should show for a chat: its project's, else its own.
std::optional<std::string> chatFolder(const ChatSummary& chat, const std::vector<DesktopAgent::DesktopProject>& projects)
{
    for (const auto& project : projects)
        if (std::ranges::find(project.chatIds, chat.id) != project.chatIds.end())
            return project.primaryFolder.empty() ? std::nullopt : std::optional(project.primaryFolder);
    return chat.workingDirectory;
}

// Selects the item in the desktop's file manager, else opens the folder holding it.
void showInFileManager(const QString& path)
{
    const auto url = QUrl::fromLocalFile(path).toString();
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                               QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{url} << QString();
    const auto reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage) QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

std::optional<std::string> canonicalDirectory(const std::string& path)
{
    std::string expanded = path;
    if (expanded.starts_with('~'))
        if (const char* home = std::getenv("HOME")) expanded = home + expanded.substr(1);
    std::error_code error;
    const auto canonical = std::filesystem::canonical(expanded, error);
    if (error || !std::filesystem::is_directory(canonical, error)) return std::nullopt;
    return canonical.string();
}

} // namespace

// --- Table ---

// The title cell's badges after the text: pinned, then only on this computer.
class TitleBadgeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto badges = index.data(HistoryTableModel::badgesRole).toStringList();
        QStyleOptionViewItem text = option;
        const int room = static_cast<int>(badges.size()) * 16;
        const bool rightToLeft = option.direction == Qt::RightToLeft;
        if (rightToLeft) text.rect.setLeft(text.rect.left() + room);
        else text.rect.setRight(text.rect.right() - room);
        QStyledItemDelegate::paint(painter, text, index);
        int x = rightToLeft ? option.rect.left() + 2 : option.rect.right() - room + 2;
        for (const auto& badge : badges) {
            symbolIcon(badge.toStdString()).paint(painter, QRect(x, option.rect.center().y() - 6, 12, 12));
            x += 16;
        }
    }
};

HistoryTableModel::HistoryTableModel(HistoryModel& history, L10n& l10n, QObject* parent)
    : QAbstractTableModel(parent), history_(history), l10n_(l10n)
{
}

void HistoryTableModel::reload()
{
    beginResetModel();
    rows_ = history_.rows();
    endResetModel();
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }
int HistoryTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns; }

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == idRole) return qs(row.chat.id);
    if (role == badgesRole) {
        QStringList badges;
        if (row.chat.pinned) badges << QStringLiteral("pin.fill");
        if (row.chat.offline) badges << QStringLiteral("icloud.slash");
        return badges;
    }
    const int column = index.column();
    if (role == Qt::DisplayRole) {
        // A mirrored table lays a Dutch title out right to left, its full stop at its start, unless isolated.
        const bool rightToLeft = TranslationLanguage::isRightToLeft(l10n_.language()->value());
        const auto content = [rightToLeft](const std::string& text) {
            return text.empty() ? QString() : qs(mirroredContent(text, rightToLeft));
        };
        switch (column) {
        case 0: return content(row.title);
        case 1: return content(row.place);
        case 2: return content(row.model);
        case 3: return content(row.assistant);
        case 4: return content(dateText(row.created, false, l10n_).toStdString());
        case 5: return content(dateText(row.modified, true, l10n_).toStdString());
        case 6: return row.chat.expiresAt ? content(dateText(*row.chat.expiresAt, false, l10n_).toStdString()) : QString();
        default: return {};
        }
    }
    if (role == Qt::DecorationRole) {
        if (column == 0) return symbolIcon(kindSymbol(row.kind()));
        if (column == 1 && !row.place.empty()) return symbolIcon(row.placeIsProject ? "shippingbox" : "folder");
        return {};
    }
    if (role == Qt::ToolTipRole) {
        switch (column) {
        case 0: {
            auto tip = qs(l10n_.text(kindKey(row.kind())));
            if (row.chat.pinned) tip += QStringLiteral(" · ") + qs(l10n_.text("DESKTOP_PROJECTS.HISTORY.PINNED"));
            if (row.chat.offline) tip += QStringLiteral(" · ") + qs(l10n_.text("OFFLINE_MODE.CHAT_BADGE"));
            return tip;
        }
        case 1: return row.place.empty() ? QVariant() : qs(row.chat.workingDirectory.value_or(row.place));
        case 2: return row.chat.modelIdentifier.empty() ? QVariant() : qs(row.chat.modelIdentifier);
        case 6: return row.chat.expiresAt ? qs(l10n_.text("HISTORY.CARD.TOOLTIPS.AUTO_DELETE")) : QVariant();
        default: return {};
        }
    }
    if (role == Qt::AccessibleTextRole && column == 0) {
        auto text = qs(l10n_.text(kindKey(row.kind()))) + QStringLiteral(", ") + qs(row.title);
        if (row.chat.pinned) text += QStringLiteral(", ") + qs(l10n_.text("DESKTOP_PROJECTS.HISTORY.PINNED"));
        if (row.chat.offline) text += QStringLiteral(", ") + qs(l10n_.text("OFFLINE_MODE.CHAT_BADGE"));
        return text;
    }
    if (role == Qt::ForegroundRole && column > 0) return QPalette().brush(QPalette::PlaceholderText);
    return {};
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns) return {};
    return qs(l10n_.text(columnKeys[static_cast<std::size_t>(section)]));
}

void HistoryTableModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columns) return;
    history_.setSortOrder({{static_cast<HistoryModel::Column>(column), order == Qt::AscendingOrder}});
}

// --- Gauge ---

UsageGauge::UsageGauge(const char* symbol, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(this);
    showSymbol(icon, symbol, 14);
    layout->addWidget(icon);
    count_ = new QLabel(this);
    count_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(count_);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setFixedSize(60, 8);
    layout->addWidget(bar_);
}

void UsageGauge::show(int value, int limit, std::optional<int> hardLimit, const std::string& countText, const std::string& limitText,
                      const std::string& explanation)
{
    const auto state = UsageGaugeState::of(value, limit, hardLimit);
    count_->setText(QString::number(value));
    // Whole steps of a thousandth keep the bar's fraction for any scale.
    bar_->setRange(0, 1000);
    bar_->setValue(static_cast<int>(state.value / state.maximum * 1000));
    red_ = state.red;
    auto palette = bar_->palette();
    palette.setColor(QPalette::Highlight, red_ ? Appearance::tone(Appearance::Tone::error, palette) : QPalette().color(QPalette::Highlight));
    bar_->setPalette(palette);
    const auto tooltip = qs(countText) + QStringLiteral(" · ") + qs(limitText) + QStringLiteral(" · ") + qs(explanation);
    setToolTip(tooltip);
    setAccessibleName(qs(countText));
    setAccessibleDescription(qs(limitText));
}

// --- Screen ---

HistoryScreen::HistoryScreen(Services services, L10n& l10n, QWidget* parent) : QWidget(parent), services_(std::move(services)), l10n_(l10n)
{
    setObjectName(QStringLiteral("historyScreen"));
    // The row menu offers the cloud projects; it never loads them itself.
    if (services_.workspace && !services_.workspace->offlineMode()) services_.workspace->cloudProjects().loadIfNeeded();
    HistoryModel::Environment environment;
    environment.workspace = services_.workspace;
    environment.l10n = &l10n_;
    environment.models = services_.models;
    environment.resolveFolder = services_.resolveFolder ? services_.resolveFolder : canonicalDirectory;
    environment.firstWeekday = QLocale().firstDayOfWeek() % 7 + 1;
    environment.collationLocale = QLocale().name().toStdString();
    environment.assistantName = [databases = services_.databases, uid = services_.context.uid,
                                 tenant = services_.context.tenant.tenant](const std::string& id, const std::optional<std::string>&) {
        std::optional<std::string> name;
        if (!databases) return name;
        FlamelinkStore store(uid, tenant, databases);
        const auto database = store.database("assistenten");
        if (!database) return name;
        const auto document = (*database)->document("assistenten/" + id).get();
        if (!document || !document->exists()) return name;
        if (const auto* value = document->get("naam"); value && value->stringValue()) name = *value->stringValue();
        return name;
    };
    model_ = std::make_unique<HistoryModel>(std::move(environment));
    tableModel_ = new HistoryTableModel(*model_, l10n_, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildTop();
    buildFilterBar();

    stack_ = new QStackedWidget(this);
    table_ = new QTableView(stack_);
    table_->setObjectName(QStringLiteral("historyTable"));
    table_->setModel(tableModel_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->horizontalHeader()->setStretchLastSection(false);
    for (int column = 0; column < HistoryTableModel::columns; ++column)
        table_->setColumnWidth(column, columnWidths[static_cast<std::size_t>(column)]);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The other columns at least as wide as their titles (with the sort mark) and texts need.
    for (int column = 1; column < HistoryTableModel::columns; ++column)
        table_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSortIndicator(5, Qt::DescendingOrder);
    table_->setSortingEnabled(true);
    table_->setItemDelegateForColumn(0, new TitleBadgeDelegate(table_));
    table_->installEventFilter(this);
    stack_->addWidget(table_);

    auto* empty = new QWidget(stack_);
    empty->setObjectName(QStringLiteral("historyEmpty"));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    emptyIcon_ = new QLabel(empty);
    emptyIcon_->setAlignment(Qt::AlignCenter);
    emptyTitle_ = new QLabel(empty);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    auto titleFont = emptyTitle_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    emptyTitle_->setFont(titleFont);
    emptyMessage_ = new QLabel(empty);
    emptyMessage_->setAlignment(Qt::AlignCenter);
    emptyMessage_->setWordWrap(true);
    emptyMessage_->setForegroundRole(QPalette::PlaceholderText);
    emptyAction_ = new QPushButton(empty);
    emptyLayout->addWidget(emptyIcon_);
    emptyLayout->addWidget(emptyTitle_);
    emptyLayout->addWidget(emptyMessage_);
    emptyLayout->addWidget(emptyAction_, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    stack_->addWidget(empty);
    layout->addWidget(stack_, 1);
    buildStatusBar();

    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        openChat(index.data(HistoryTableModel::idRole).toString().toStdString());
    });
    connect(table_, &QWidget::customContextMenuRequested, this, &HistoryScreen::showContextMenu);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (syncing_) return;
        std::set<std::string> ids;
        for (const auto& index : table_->selectionModel()->selectedRows()) ids.insert(index.data(HistoryTableModel::idRole).toString().toStdString());
        model_->setSelection(std::move(ids));
    });
    // The button clears the filters where they hid every chat, else it starts a chat.
    connect(emptyAction_, &QPushButton::clicked, this, [this] {
        if (model_->hasActiveFilters()) model_->clearFilters();
        else startChat();
    });

    connect(model_.get(), &HistoryModel::rowsChanged, this, &HistoryScreen::refreshRows);
    connect(model_.get(), &HistoryModel::selectionChanged, this, [this] {
        syncSelectionToTable();
        refreshStatus();
        refreshActions();
    });
    connect(model_.get(), &HistoryModel::busyChanged, this, [this] {
        refreshStatus();
        refreshActions();
    });
    connect(model_.get(), &HistoryModel::usageChanged, this, &HistoryScreen::refreshStatus);
    connect(model_.get(), &HistoryModel::noticeChanged, this, &HistoryScreen::refreshStatus);
    connect(model_.get(), &HistoryModel::errorChanged, this, &HistoryScreen::showError);
    connect(&services_.workspace->chats(), &ChatListStore::loadedChanged, this, &HistoryScreen::refreshStatus);
    connect(&l10n_, &L10n::changed, this, [this] {
        refreshTexts();
        refreshRows();
    });

    refreshTexts();
    model_->refresh();
    refreshRows();
}

HistoryScreen::~HistoryScreen() = default;

bool HistoryScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && !model_->selection().empty()) {
            startDelete(model_->selection());
            return true;
        }
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && model_->selection().size() == 1) {
            openChat(*model_->selection().begin());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HistoryScreen::buildTop()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("historyToolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 6);
    row->setSpacing(8);
    title_ = new QLabel(bar);
    auto font = title_->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    title_->setFont(font);
    row->addWidget(title_);
    row->addStretch(1);

    // The two scopes are one picker, named for assistive tools only.
    scopePicker_ = new QWidget(bar);
    scopePicker_->setObjectName(QStringLiteral("historyViewMode"));
    auto* picker = new QHBoxLayout(scopePicker_);
    picker->setContentsMargins(0, 0, 0, 0);
    picker->setSpacing(0);
    activeScope_ = new QToolButton(scopePicker_);
    archivedScope_ = new QToolButton(scopePicker_);
    auto* scopes = new QButtonGroup(bar);
    for (auto* button : {activeScope_, archivedScope_}) {
        button->setCheckable(true);
        button->setAutoRaise(false);
        scopes->addButton(button);
        picker->addWidget(button);
    }
    row->addWidget(scopePicker_);
    activeScope_->setChecked(true);
    connect(activeScope_, &QToolButton::clicked, this, [this] { model_->setScope(HistoryModel::Scope::active); });
    connect(archivedScope_, &QToolButton::clicked, this, [this] { model_->setScope(HistoryModel::Scope::archived); });
    row->addStretch(1);

    auto makeButton = [&](const char* name, const char* symbol) {
        auto* button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(symbolIcon(symbol));
        button->setAutoRaise(true);
        row->addWidget(button);
        return button;
    };
    archiveButton_ = makeButton("historyArchive", "archivebox");
    moveButton_ = makeButton("historyMove", "folder");
    moveButton_->setPopupMode(QToolButton::InstantPopup);
    exportButton_ = makeButton("historyExport", "square.and.arrow.up");
    exportButton_->setPopupMode(QToolButton::InstantPopup);
    deleteButton_ = makeButton("historyDelete", "trash");
    connect(archiveButton_, &QToolButton::clicked, this, [this] {
        const auto chats = selectedChats();
        const bool allArchived = !chats.empty() && std::ranges::all_of(chats, &ChatSummary::archived);
        model_->setArchived(model_->selection(), !allArchived);
    });
    connect(deleteButton_, &QToolButton::clicked, this, [this] { startDelete(model_->selection()); });

    search_ = new QLineEdit(bar);
    search_->setObjectName(QStringLiteral("historySearch"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(200);
    search_->addAction(symbolIcon("magnifyingglass"), QLineEdit::LeadingPosition);
    row->addWidget(search_);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { model_->setSearch(text.toStdString()); });
    layout()->addWidget(bar);
}

void HistoryScreen::buildFilterBar()
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("historyFilterBar"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* bar = new QWidget(scroll);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 4, 16, 6);
    row->setSpacing(10);
    dateMenu_ = new QComboBox(bar);
    placeMenu_ = new QComboBox(bar);
    modelMenu_ = new QComboBox(bar);
    kindMenu_ = new QComboBox(bar);
    dateMenu_->setObjectName(QStringLiteral("historyDateMenu"));
    placeMenu_->setObjectName(QStringLiteral("historyPlaceMenu"));
    modelMenu_->setObjectName(QStringLiteral("historyModelMenu"));
    kindMenu_->setObjectName(QStringLiteral("historyKindMenu"));
    for (auto* menu : {dateMenu_, placeMenu_, modelMenu_, kindMenu_}) {
        menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        row->addWidget(menu);
    }
    pinned_ = new QCheckBox(bar);
    offline_ = new QCheckBox(bar);
    row->addWidget(pinned_);
    row->addWidget(offline_);
    clearFilters_ = new QPushButton(bar);
    clearFilters_->setObjectName(QStringLiteral("historyClearFilters"));
    clearFilters_->setFlat(true);
    clearFilters_->setCursor(Qt::PointingHandCursor);
    clearFilters_->setForegroundRole(QPalette::Link);
    row->addWidget(clearFilters_);
    row->addStretch(1);
    scroll->setWidget(bar);
    scroll->setFixedHeight(bar->sizeHint().height() + 4);
    layout()->addWidget(scroll);

    connect(dateMenu_, &QComboBox::activated, this, [this](int index) {
        model_->setDateRange(static_cast<HistoryDateRange>(dateMenu_->itemData(index).toInt()));
    });
    connect(placeMenu_, &QComboBox::activated, this, [this](int index) {
        const auto data = placeMenu_->itemData(index).toStringList();
        if (data.size() != 2) return;
        model_->setPlace({static_cast<HistoryModel::PlaceFilter::Kind>(data[0].toInt()), data[1].toStdString()});
    });
    connect(modelMenu_, &QComboBox::activated, this, [this](int index) {
        const auto data = modelMenu_->itemData(index);
        model_->setModel(data.isNull() ? std::nullopt : std::optional(data.toString().toStdString()));
    });
    connect(kindMenu_, &QComboBox::activated, this, [this](int index) {
        const auto data = kindMenu_->itemData(index).toStringList();
        if (data.size() != 2) return;
        model_->setAssistant({static_cast<HistoryModel::AssistantFilter::Kind>(data[0].toInt()), data[1].toStdString()});
    });
    connect(pinned_, &QCheckBox::toggled, this, [this](bool on) { model_->setPinnedOnly(on); });
    connect(offline_, &QCheckBox::toggled, this, [this](bool on) { model_->setOfflineOnly(on); });
    connect(clearFilters_, &QPushButton::clicked, this, [this] { model_->clearFilters(); });
}

void HistoryScreen::buildStatusBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("historyStatusBar"));
    bar->setFixedHeight(30);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Window);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);
    count_ = new QLabel(bar);
    selected_ = new QLabel(bar);
    progress_ = new QProgressBar(bar);
    progress_->setRange(0, 0);
    progress_->setFixedSize(40, 8);
    progress_->setTextVisible(false);
    generating_ = new QLabel(bar);
    notice_ = new QLabel(bar);
    notice_->setObjectName(QStringLiteral("historyNotice"));
    for (auto* label : {count_, selected_, generating_}) label->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(count_);
    row->addWidget(selected_);
    row->addWidget(progress_);
    row->addWidget(generating_);
    row->addWidget(notice_);
    row->addStretch(1);
    chatGauge_ = new UsageGauge("bubble.left", bar);
    chatGauge_->setObjectName(QStringLiteral("historyChatGauge"));
    imageGauge_ = new UsageGauge("photo", bar);
    imageGauge_->setObjectName(QStringLiteral("historyImageGauge"));
    row->addWidget(chatGauge_);
    row->addWidget(imageGauge_);
    loadMore_ = new QPushButton(bar);
    loadMore_->setObjectName(QStringLiteral("historyLoadMore"));
    row->addWidget(loadMore_);
    connect(loadMore_, &QPushButton::clicked, this, [this] { model_->loadMore(); });
    layout()->addWidget(bar);
}

void HistoryScreen::refreshTexts()
{
    title_->setText(qs(l10n_.text("SHARED.NAVIGATION.HISTORY")));
    search_->setPlaceholderText(qs(l10n_.text("HISTORY.SEARCH_HISTORY")));
    activeScope_->setText(qs(l10n_.text("DESKTOP_PROJECTS.HISTORY.SHOW_ACTIVE")));
    scopePicker_->setAccessibleName(qs(l10n_.text("HISTORY.VIEW_MODE.ARIA_LABEL")));
    moveButton_->setToolTip(qs(l10n_.text("DESKTOP_FOLDERS.MOVE")));
    exportButton_->setToolTip(qs(l10n_.text("HISTORY.CARD.TOOLTIPS.EXPORT_CHAT")));
    deleteButton_->setToolTip(qs(l10n_.text("HISTORY.MULTI_SELECT.DELETE_SELECTED_TOOLTIP")));
    dateMenu_->setToolTip(qs(l10n_.text("HISTORY.FILTER_BY_DATE")));
    placeMenu_->setToolTip(qs(l10n_.text("NATIVE.HISTORY.PLACE")));
    modelMenu_->setToolTip(qs(l10n_.text("SHARED.SIDENAV.MODEL")));
    kindMenu_->setToolTip(qs(l10n_.text("NATIVE.HISTORY.ASSISTANT")));
    pinned_->setText(qs(l10n_.text("DESKTOP_PROJECTS.HISTORY.PINNED")));
    offline_->setText(qs(l10n_.text("NATIVE.HISTORY.OFFLINE_ONLY")));
    clearFilters_->setText(qs(l10n_.text("COMMON.CLEAR_FILTER")));
    generating_->setText(qs(l10n_.text("DOCUMENT_EXPORT.GENERATING")));
    loadMore_->setText(qs(l10n_.text("HISTORY.LOAD_MORE.MORE")));
    table_->setAccessibleName(qs(l10n_.text("SHARED.NAVIGATION.HISTORY")));
    tableModel_->headerDataChanged(Qt::Horizontal, 0, HistoryTableModel::columns - 1);
}

void HistoryScreen::refreshRows()
{
    // Names are asked for when the chats' assistants change, not on every change of the list.
    std::string assistants;
    for (const auto& chat : model_->allChats()) assistants += chat.assistentId;
    if (assistants != assistantKey_) {
        assistantKey_ = std::move(assistants);
        model_->loadAssistantNames();
    }
    tableModel_->reload();
    syncSelectionToTable();
    const bool empty = tableModel_->rows().empty() && model_->store().loaded();
    stack_->setCurrentIndex(empty ? 1 : 0);
    if (empty) {
        const bool searching = !model_->search().empty();
        const bool filtered = model_->hasActiveFilters();
        const char* symbol = "magnifyingglass";
        std::string title = "HISTORY.NO_RESULTS.TITLE", message = "HISTORY.NO_RESULTS.MESSAGE", action;
        if (model_->scope() == HistoryModel::Scope::archived && !searching && !filtered) {
            symbol = "archivebox";
            title = "DESKTOP_PROJECTS.HISTORY.NO_ARCHIVED";
            message.clear();
        } else if (!searching && !filtered) {
            symbol = "clock.arrow.circlepath";
            title = "HISTORY.NO_CHATS.TITLE";
            message = "HISTORY.NO_CHATS.MESSAGE";
            action = "HISTORY.NO_CHATS.START_CHAT";
        } else if (filtered) {
            action = "COMMON.CLEAR_FILTER";
        }
        showSymbol(emptyIcon_, symbol, 48);
        emptyTitle_->setText(qs(l10n_.text(title)));
        emptyMessage_->setText(message.empty() ? QString() : qs(l10n_.text(message)));
        emptyMessage_->setVisible(!message.empty());
        emptyAction_->setText(action.empty() ? QString() : qs(l10n_.text(action)));
        emptyAction_->setVisible(!action.empty());
    }
    refreshFilterBar();
    refreshStatus();
    refreshActions();
}

void HistoryScreen::refreshFilterBar()
{
    fillingFilters_ = true;
    // A filter whose option went (a removed project, a model whose last chat went) stays in force,
    // so its menu shows no option rather than pretending to show them all.
    auto select = [](QComboBox* menu, const QVariant& data) { menu->setCurrentIndex(menu->findData(data)); };
    dateMenu_->clear();
    const std::array<std::pair<HistoryDateRange, const char*>, 5> dates{{{HistoryDateRange::all, "NATIVE.HISTORY.ALL_DATES"},
                                                                         {HistoryDateRange::today, "HISTORY.TODAY"},
                                                                         {HistoryDateRange::week, "HISTORY.THIS_WEEK"},
                                                                         {HistoryDateRange::month, "HISTORY.THIS_MONTH"},
                                                                         {HistoryDateRange::older, "HISTORY.OLDER"}}};
    for (const auto& [range, key] : dates) dateMenu_->addItem(qs(l10n_.text(key)), static_cast<int>(range));
    select(dateMenu_, static_cast<int>(model_->dateRange()));

    using Place = HistoryModel::PlaceFilter::Kind;
    auto tag = [](auto kind, const std::string& value) { return QStringList{QString::number(static_cast<int>(kind)), qs(value)}; };
    placeMenu_->clear();
    placeMenu_->addItem(qs(l10n_.text("NATIVE.HISTORY.ALL_PLACES")), tag(Place::all, {}));
    const auto& projects = services_.workspace->projects();
    if (!projects.empty()) placeMenu_->insertSeparator(placeMenu_->count());
    for (const auto& project : projects) placeMenu_->addItem(symbolIcon("shippingbox"), qs(project.name), tag(Place::project, project.id));
    const auto folders = model_->folderOptions();
    if (!folders.empty()) placeMenu_->insertSeparator(placeMenu_->count());
    for (const auto& key : folders) placeMenu_->addItem(symbolIcon("folder"), qs(folderDisplayName(key)), tag(Place::folder, key));
    placeMenu_->insertSeparator(placeMenu_->count());
    placeMenu_->addItem(qs(l10n_.text("DESKTOP_SIDEBAR.NO_FOLDER")), tag(Place::none, {}));
    select(placeMenu_, tag(model_->place().kind, model_->place().value));

    modelMenu_->clear();
    modelMenu_->addItem(qs(l10n_.text("NATIVE.HISTORY.ALL_MODELS")), QVariant());
    modelMenu_->insertSeparator(1);
    for (const auto& [identifier, label] : model_->modelOptions()) modelMenu_->addItem(qs(label), qs(identifier));
    if (model_->model()) select(modelMenu_, qs(*model_->model()));
    else modelMenu_->setCurrentIndex(0);

    using Kind = HistoryModel::AssistantFilter::Kind;
    kindMenu_->clear();
    kindMenu_->addItem(qs(l10n_.text("NATIVE.HISTORY.ALL_KINDS")), tag(Kind::all, {}));
    kindMenu_->insertSeparator(1);
    kindMenu_->addItem(qs(l10n_.text("HISTORY.CARD.TOOLTIPS.CHAT")), tag(Kind::plain, {}));
    kindMenu_->addItem(qs(l10n_.text("HISTORY.CARD.TOOLTIPS.ROLE_CHAT")), tag(Kind::role, {}));
    kindMenu_->addItem(qs(l10n_.text("HISTORY.CARD.TOOLTIPS.LESSON_CHAT")), tag(Kind::lesson, {}));
    const auto assistants = model_->assistantOptions();
    if (!assistants.empty()) kindMenu_->insertSeparator(kindMenu_->count());
    for (const auto& [id, name] : assistants) kindMenu_->addItem(symbolIcon("sparkles"), qs(name), tag(Kind::assistant, id));
    select(kindMenu_, tag(model_->assistant().kind, model_->assistant().assistantId));

    const QSignalBlocker pinnedBlock(pinned_), offlineBlock(offline_);
    pinned_->setChecked(model_->pinnedOnly());
    offline_->setChecked(model_->offlineOnly());
    offline_->setVisible(!services_.workspace->chats().offlineChats().empty() && !services_.workspace->offlineMode());
    clearFilters_->setVisible(model_->hasActiveFilters());

    const int archived = model_->archivedCount();
    auto archivedText = qs(l10n_.text("DESKTOP_PROJECTS.HISTORY.ARCHIVED"));
    if (archived > 0) archivedText += QStringLiteral(" (%1)").arg(archived);
    archivedScope_->setText(archivedText);
    const bool showsArchived = model_->scope() == HistoryModel::Scope::archived;
    archivedScope_->setChecked(showsArchived);
    activeScope_->setChecked(!showsArchived);
    const auto scopeTip = qs(l10n_.text(showsArchived ? "DESKTOP_PROJECTS.HISTORY.SHOW_ACTIVE_TOOLTIP" : "DESKTOP_PROJECTS.HISTORY.SHOW_ARCHIVED_TOOLTIP"));
    activeScope_->setToolTip(scopeTip);
    archivedScope_->setToolTip(scopeTip);
    fillingFilters_ = false;
}

void HistoryScreen::refreshStatus()
{
    count_->setText(qs(l10n_.text("DESKTOP_PROJECTS.CHAT_COUNT", {{"count", std::to_string(tableModel_->rows().size())}})));
    const auto selectedCount = model_->selection().size();
    selected_->setVisible(selectedCount >= 2);
    selected_->setText(qs(l10n_.text("NATIVE.HISTORY.SELECTED", {{"count", std::to_string(selectedCount)}})));
    progress_->setVisible(model_->busy() || exporting_ || !model_->store().loaded());
    generating_->setVisible(exporting_);
    notice_->setVisible(model_->notice().has_value());
    notice_->setText(model_->notice() ? qs(*model_->notice()) : QString());
    const auto& usage = model_->usage();
    chatGauge_->setVisible(usage.has_value());
    imageGauge_->setVisible(usage.has_value());
    if (usage) {
        auto limitText = [this](int value, int limit, std::optional<int> hard) {
            return l10n_.text(UsageGaugeState::of(value, limit, hard).limitKey,
                              {{"limit", std::to_string(limit)}, {"hard", std::to_string(hard.value_or(0))}});
        };
        chatGauge_->show(usage->chats, usage->chatLimit, usage->chatHardLimit,
                         l10n_.countText("GEBRUIKSLIMIETEN.CHATS_THIS_MONTH", usage->chats),
                         limitText(usage->chats, usage->chatLimit, usage->chatHardLimit),
                         l10n_.text("HISTORY.USAGE_CARDS.CHAT_MESSAGES.TOOLTIP"));
        imageGauge_->show(usage->images, usage->imageLimit, usage->imageHardLimit,
                          l10n_.countText("GEBRUIKSLIMIETEN.IMAGES_THIS_MONTH", usage->images),
                          limitText(usage->images, usage->imageLimit, usage->imageHardLimit),
                          l10n_.text("HISTORY.USAGE_CARDS.IMAGES.TOOLTIP"));
    }
    loadMore_->setVisible(model_->mayHaveMore());
}

std::vector<ChatSummary> HistoryScreen::selectedChats() const { return model_->chatsWithIds(model_->selection()); }

void HistoryScreen::refreshActions()
{
    const auto chats = selectedChats();
    const bool allArchived = !chats.empty() && std::ranges::all_of(chats, &ChatSummary::archived);
    const char* archiveKey = allArchived ? "DESKTOP_PROJECTS.HISTORY.RESTORE" : "DESKTOP_PROJECTS.HISTORY.ARCHIVE";
    archiveButton_->setIcon(symbolIcon(allArchived ? "arrow.uturn.backward.circle" : "archivebox"));
    archiveButton_->setToolTip(qs(l10n_.text(archiveKey)));
    archiveButton_->setEnabled(!chats.empty() && !model_->busy());
    deleteButton_->setEnabled(!chats.empty() && !model_->busy());

    const auto& projects = services_.workspace->projects();
    moveButton_->setEnabled(!chats.empty() && !projects.empty());
    auto* moveMenu = new QMenu(moveButton_);
    for (const auto& project : projects)
        moveMenu->addAction(qs(project.name), this, [this, id = project.id] { model_->moveToProject(model_->selection(), id); });
    moveMenu->addSeparator();
    moveMenu->addAction(qs(l10n_.text("DESKTOP_FOLDERS.NO_FOLDERS")), this, [this] { model_->moveToProject(model_->selection(), std::nullopt); });
    if (auto* old = moveButton_->menu()) old->deleteLater();
    moveButton_->setMenu(moveMenu);

    exportButton_->setEnabled(chats.size() == 1 && !chats.front().offline && !exporting_ && !services_.workspace->offlineMode());
    auto* exportMenu = new QMenu(exportButton_);
    if (chats.size() == 1) addExportMenu(exportMenu, chats.front());
    if (auto* old = exportButton_->menu()) old->deleteLater();
    exportButton_->setMenu(exportMenu);
}

void HistoryScreen::syncSelectionToTable()
{
    syncing_ = true;
    QItemSelection selection;
    const auto& ids = model_->selection();
    for (int row = 0; row < tableModel_->rowCount(); ++row)
        if (ids.contains(tableModel_->rows()[static_cast<std::size_t>(row)].chat.id))
            selection.select(tableModel_->index(row, 0), tableModel_->index(row, HistoryTableModel::columns - 1));
    table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

std::set<std::string> HistoryScreen::selectedIds() const { return model_->selection(); }

void HistoryScreen::openChat(const std::string& id)
{
    if (id.empty()) return;
    auto& workspace = *services_.workspace;
    workspace.setDestination(Destination::chat(id));
    workspace.tracker().dismiss(id);
}

void HistoryScreen::startChat()
{
    auto& workspace = *services_.workspace;
    workspace.setCloudProject(std::nullopt);
    workspace.setDestination({Destination::Kind::start, {}});
    workspace.requestComposerFocus();
}

void HistoryScreen::showContextMenu(const QPoint& position)
{
    const auto index = table_->indexAt(position);
    std::set<std::string> ids;
    if (index.isValid()) {
        const auto id = index.data(HistoryTableModel::idRole).toString().toStdString();
        ids = model_->selection().contains(id) ? model_->selection() : std::set<std::string>{id};
    }
    const auto chats = model_->chatsWithIds(ids);
    if (chats.empty()) return;
    std::set<std::string> found;
    for (const auto& chat : chats) found.insert(chat.id);
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto& workspace = *services_.workspace;
    if (chats.size() == 1) {
        const auto chat = chats.front();
        menu->addAction(qs(l10n_.text("HISTORY.CARD.LABELS.OPEN")), this, [this, id = chat.id] { openChat(id); });
        menu->addAction(qs(l10n_.text("HISTORY.CARD.TOOLTIPS.EDIT_TITLE")) + QChar(0x2026), this, [this, chat] { startRename(chat); });
        menu->addSeparator();
    }
    const bool allPinned = std::ranges::all_of(chats, &ChatSummary::pinned);
    const bool allArchived = std::ranges::all_of(chats, &ChatSummary::archived);
    if (!allArchived)
        menu->addAction(qs(l10n_.text(allPinned ? "DESKTOP_PROJECTS.HISTORY.UNPIN" : "DESKTOP_PROJECTS.HISTORY.PIN")), this,
                        [this, found, allPinned] { model_->setPinned(found, !allPinned); });
    menu->addAction(symbolIcon(allArchived ? "arrow.uturn.backward.circle" : "archivebox"),
                    qs(l10n_.text(allArchived ? "DESKTOP_PROJECTS.HISTORY.RESTORE" : "DESKTOP_PROJECTS.HISTORY.ARCHIVE")), this,
                    [this, found, allArchived] { model_->setArchived(found, !allArchived); });
    if (std::ranges::any_of(chats, [](const ChatSummary& chat) { return chat.expiresAt.has_value(); }))
        menu->addAction(qs(l10n_.text("HISTORY.CARD.TOOLTIPS.DISABLE_AUTO_DELETE")), this, [this, found] { model_->keep(found); });
    if (!workspace.projects().empty()) {
        auto* move = menu->addMenu(symbolIcon("folder"), qs(l10n_.text("DESKTOP_FOLDERS.MOVE")));
        for (const auto& project : workspace.projects())
            move->addAction(qs(project.name), this, [this, found, id = project.id] { model_->moveToProject(found, id); });
        move->addSeparator();
        move->addAction(qs(l10n_.text("DESKTOP_FOLDERS.NO_FOLDERS")), this, [this, found] { model_->moveToProject(found, std::nullopt); });
    }
    addCloudProjectMenu(*menu, chats, workspace, l10n_);
    if (chats.size() == 1) {
        const auto& chat = chats.front();
        if (const auto folder = chatFolder(chat, workspace.projects()); folder && std::filesystem::exists(*folder))
            menu->addAction(qs(l10n_.text("DESKTOP_FILE_VIEWER.SHOW_IN_FINDER")), this, [path = qs(*folder)] { showInFileManager(path); });
        if (!chat.offline) {
            auto* exports = menu->addMenu(symbolIcon("square.and.arrow.up"), qs(l10n_.text("HISTORY.CARD.LABELS.EXPORT")));
            exports->setEnabled(!exporting_ && !workspace.offlineMode());
            addExportMenu(exports, chat);
        }
    }
    menu->addSeparator();
    auto* remove = menu->addAction(symbolIcon("trash"), qs(l10n_.text("COMMON.DELETE")) + QChar(0x2026));
    connect(remove, &QAction::triggered, this, [this, ids] { startDelete(ids); });
    menu->popup(table_->viewport()->mapToGlobal(position));
}

void HistoryScreen::addExportMenu(QMenu* menu, const ChatSummary& chat)
{
    const std::array<std::pair<ExportFormat, const char*>, 3> formats{{{ExportFormat::word, "MESSAGE.EXPORT_TO_WORD"},
                                                                       {ExportFormat::powerpoint, "MESSAGE.EXPORT_TO_POWERPOINT"},
                                                                       {ExportFormat::pdf, "MESSAGE.EXPORT_TO_PDF"}}};
    for (const auto& [format, key] : formats)
        menu->addAction(qs(l10n_.text(key)), this, [this, chat, format] { startExport(chat, format); });
}

QDialog* HistoryScreen::startExport(const ChatSummary& chat, ExportFormat format)
{
    auto* sheet = new MessageExportSheet(format, [this, chat, format](bool includeHeaders) { runExport(chat, format, includeHeaders); }, this);
    sheet->setObjectName(QStringLiteral("historyExportSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet's question is about a whole chat here.
    if (auto* message = sheet->findChild<QLabel*>(QStringLiteral("exportMessage")))
        message->setText(qs(l10n_.text("HISTORY.CARD.DIALOGS.EXPORT_CONFIRMATION.MESSAGE",
                                       {{"format", MessageExportSheet::displayName(format).toStdString()}})));
    sheet->open();
    return sheet;
}

void HistoryScreen::runExport(const ChatSummary& chat, ExportFormat format, bool includeHeaders)
{
    exporting_ = true;
    refreshStatus();
    refreshActions();
    const QPointer<HistoryScreen> guard(this);
    inBackground([guard, chat, format, includeHeaders, environment = services_.exporter] {
        auto result = HistoryExporter::run(chat, format, includeHeaders, environment);
        onMainThread(guard, [result = std::move(result), format](HistoryScreen& self) {
            self.exporting_ = false;
            self.refreshStatus();
            self.refreshActions();
            if (!result) {
                self.model_->setError(self.l10n_.text("DOCUMENT_EXPORT.ERROR") + "\n" + result.error());
                return;
            }
            self.saveAndOpen(*result, format);
        });
    });
}

std::expected<QString, QString> HistoryScreen::saveExport(const std::filesystem::path& local, ExportFormat format, const QString& destination)
{
    const QFileInfo chosen(destination);
    // The chosen name made safe, its extension the format's whatever was typed ("x.desktop" gives "x.docx").
    const auto extension = QString::fromLatin1(exportExtension(format).data(), qsizetype(exportExtension(format).size()));
    auto base = chosen.fileName();
    if (const int dot = base.lastIndexOf(u'.'); dot > 0) base.truncate(dot);
    const auto safe = sanitizedFileName(base.toStdString());
    const auto name = (safe ? QString::fromStdString(*safe) : QStringLiteral("Export")) + u'.' + extension;
    const auto target = QDir(chosen.absolutePath()).filePath(name);
    if (auto saved = saveFileCopy(QString::fromStdString(local.string()), target); !saved) return std::unexpected(saved.error());
    return target;
}

void HistoryScreen::saveAndOpen(const std::filesystem::path& local, ExportFormat format)
{
    const auto suggested = QString::fromStdString(local.filename().string());
    std::optional<QString> destination;
    if (services_.chooseDestination) {
        destination = services_.chooseDestination(suggested, format);
    } else {
        QFileDialog dialog(this, qs(l10n_.text("MESSAGE.EXPORT")), saveDialogFolder() + u'/' + suggested);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        const auto extension = QString::fromLatin1(exportExtension(format).data(), qsizetype(exportExtension(format).size()));
        // The format's type where the system knows it, else no restriction.
        const auto type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault()) dialog.setMimeTypeFilters({type.name()});
        dialog.setDefaultSuffix(extension);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) destination = dialog.selectedFiles().first();
    }
    if (!destination || destination->isEmpty()) return;
    const auto saved = saveExport(local, format, *destination);
    if (!saved) {
        QApplication::beep();
        return;
    }
    if (services_.openFile) services_.openFile(*saved);
    else QDesktopServices::openUrl(QUrl::fromLocalFile(*saved));
}

void HistoryScreen::startRename(const ChatSummary& chat)
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("historyRenameDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(qs(l10n_.text("HISTORY.CARD.TOOLTIPS.EDIT_TITLE")));
    auto* layout = new QVBoxLayout(dialog);
    auto* form = new QFormLayout;
    auto* field = new QLineEdit(qs(chat.titel), dialog);
    field->setObjectName(QStringLiteral("historyRenameField"));
    form->addRow(qs(l10n_.text("ADMIN.MODELLEN.COLUMNS.TITLE")), field);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(dialog);
    auto* save = buttons->addButton(qs(l10n_.text("COMMON.SAVE")), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("historyRenameSave"));
    buttons->addButton(qs(l10n_.text("COMMON.CANCEL")), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    // Spaces and tabs alone are no title.
    auto update = [save, field] {
        auto text = field->text();
        text.remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
        save->setEnabled(!text.isEmpty());
    };
    update();
    connect(field, &QLineEdit::textChanged, dialog, update);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, field, chat] {
        model_->rename(chat, field->text().toStdString());
        dialog->accept();
    });
    dialog->open();
}

void HistoryScreen::startDelete(std::set<std::string> ids)
{
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("historyDeleteConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    if (ids.size() > 1) {
        box->setText(qs(l10n_.text("NATIVE.HISTORY.DELETE_SELECTED_TITLE")));
        box->setInformativeText(qs(l10n_.text("NATIVE.HISTORY.DELETE_SELECTED_MESSAGE", {{"count", std::to_string(ids.size())}})));
    } else {
        const auto chats = model_->chatsWithIds(ids);
        box->setText(qs(l10n_.text("HISTORY.CARD.DIALOGS.DELETE_CONFIRMATION.TITLE")));
        box->setInformativeText(qs(l10n_.text("HISTORY.CARD.DIALOGS.DELETE_CONFIRMATION.MESSAGE",
                                               {{"title", chats.empty() ? std::string() : chats.front().titel}})));
    }
    auto* remove = box->addButton(qs(l10n_.text("COMMON.DELETE")), QMessageBox::DestructiveRole);
    box->addButton(qs(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole);
    connect(box, &QMessageBox::buttonClicked, this, [this, remove, ids](QAbstractButton* button) {
        if (button == remove) model_->remove(ids);
    });
    box->open();
}

void HistoryScreen::showError()
{
    const auto& error = model_->error();
    if (!error) return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("historyError"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Critical);
    box->setText(qs(l10n_.text("COMMON.ERROR")));
    box->setInformativeText(qs(*error));
    box->addButton(qs(l10n_.text("COMMON.CLOSE")), QMessageBox::RejectRole);
    connect(box, &QDialog::finished, this, [this] { model_->setError(std::nullopt); });
    box->open();
}

} // namespace Korvane
