// How the groups place lays out its list, detail and toolbar, and draws the group rows.

#include "Korvane/Groups/GroupsScreen.h"

#include "Korvane/Groups/GroupDetailView.h"
#include "Korvane/Groups/LessonGroupEditorModel.h"
#include "Korvane/Groups/LessonGroupEditorSheet.h"
#include "Korvane/Groups/LoginCodeStore.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/ItemBackdrop.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/ProminentButton.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Widgets/PlainText.h"

#include "DesktopCore/JSONValue.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {
namespace {

// Shows a teacher's groups as a list beside a detail column, under a title and a toolbar. The
// outer screen makes the model on its first show and then puts either the groups content or an
// unavailable page under the title. The content redraws its list, toolbar and error alert when the
// model signals a change, and holds the selection as entry keys in this item role, so that it
// survives a rebuild of the rows. One selected row gives a detail model and its view; none or
// several give a placeholder. Views are deleted before the models they read, an order that the
// destructors and each swap of the detail keep.
constexpr int keyRole = Qt::UserRole + 1;
// In points; used when no width is stored or the stored one can't be laid out.
constexpr double defaultListWidth = 260;

// A group's row: its name, and under it, 1 point apart, the lines after the first in the caption font
// and the secondary colour.
class GroupRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws two-line rows by hand. The text comes from the initialised copy of the option, since
    // the option passed in doesn't carry the item's text yet.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // The shown text has its line feeds turned into line separators.
        const auto lines = base.text.split(QChar::LineSeparator);
        // Section headings, the "no groups" row and home groups without a school year have one
        // line, and the standard painting does for them.
        if (lines.size() < 2) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const auto* style = drawItemBackdrop(painter, base);
        // Measured with the initialised option, which knows the row's icon, so the text starts
        // beside the icon and not under it.
        auto textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &base, option.widget).adjusted(2, 0, -2, 0);
        const bool selected = option.state & QStyle::State_Selected;
        const QFontMetrics titleMetrics(base.font);
        const auto small = captionFont(base.font);
        const QFontMetrics smallMetrics(small);
        // Title line, 1 point of gap, caption line: with heights of 16 and 13 this is 30.
        const int height = titleMetrics.height() + 1 + smallMetrics.height();
        // Centres the block: 30 points in a rectangle of 40 start 5 below its top. In a rectangle
        // that is too low the offset would be negative, so it stays 0 and the title remains
        // visible.
        const int top = textRect.top() + std::max(0, (textRect.height() - height) / 2);
        // visualAlignment already turns left into right for a right-to-left layout; AlignAbsolute
        // keeps drawText from mirroring it a second time.
        const auto align = QStyle::visualAlignment(option.direction, Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignTop;
        // The painter is shared with the rows drawn after this one, so font and pen are put back
        // at the end.
        painter->save();
        painter->setFont(base.font);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(QRect(textRect.left(), top, textRect.width(), titleMetrics.height()), align,
                          titleMetrics.elidedText(lines.front(), Qt::ElideRight, textRect.width()));
        painter->setFont(small);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        // Further lines are joined with spaces into one, because sizeHint reserves room for a
        // single caption line.
        painter->drawText(QRect(textRect.left(), top + titleMetrics.height() + 1, textRect.width(), smallMetrics.height()), align,
                          smallMetrics.elidedText(lines.mid(1).join(QLatin1Char(' ')), Qt::ElideRight, textRect.width()));
        painter->restore();
    }
    // Makes two-line rows high enough for what paint draws; other rows keep the standard height.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        auto size = QStyledItemDelegate::sizeHint(option, index);
        // The item's stored text still has "\n" here, whereas paint sees it after conversion to
        // line separators. With line heights of 16 and 13 the row needs 16 + 1 + 13 + 8 = 38
        // points, the 8 being air around the text; a taller standard height wins.
        if (index.data(Qt::DisplayRole).toString().contains(QLatin1Char('\n')))
            size.setHeight(std::max(size.height(), QFontMetrics(option.font).height() + 1 + QFontMetrics(captionFont(option.font)).height() + 8));
        return size;
    }
};

// Makes a count label that starts hidden; refreshToolbar fills it and shows it once its count is
// above zero.
QLabel* badge(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(18);
    label->setContentsMargins(5, 0, 5, 0);
    auto palette = label->palette();
    palette.setColor(QPalette::Window, Appearance::tone(Appearance::Tone::error, label->palette()));
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    // Without this a label doesn't paint its Window colour, and the white digits would stand on
    // the toolbar's own background.
    label->setAutoFillBackground(true);
    auto font = captionFont(label->font());
    font.setBold(true);
    label->setFont(font);
    label->hide();
    return label;
}

// The title serves as both text and tooltip. For the counted buttons refreshToolbar later replaces
// the tooltip by one that includes the count.
QToolButton* toolbarButton(QWidget* parent, const QString& title, std::string_view symbol, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(title);
    button->setToolTip(title);
    button->setIcon(symbolIcon(symbol));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

// A view in the place of the groups: its symbol over the title and the description.
QWidget* unavailablePage(QWidget* parent, const QString& title, std::string_view symbol, const QString& description)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* mark = new QLabel(page);
    mark->setObjectName("groupsUnavailableSymbol");
    showSymbol(mark, symbol, 48, QPalette::PlaceholderText);
    column->addWidget(mark, 0, Qt::AlignHCenter);
    auto* label = new QLabel(page);
    label->setObjectName("groupsUnavailable");
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    // The label reads rich text, so both strings are escaped; a "<" or "&" in a translation would
    // otherwise be taken as markup.
    label->setText(QStringLiteral("<p><b>%1</b></p><p>%2</p>").arg(title.toHtmlEscaped(), description.toHtmlEscaped()));
    // A string_view need not end in a null character, so its length is passed along.
    label->setProperty("symbol", QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
    column->addWidget(label);
    column->addStretch(1);
    return page;
}

} // namespace

// Builds just the title, the busy sign and the offline notice. The model waits for the first show,
// so a screen that is made but not opened reads no groups.
GroupsScreen::GroupsScreen(GroupsModel::Environment environment, WorkspaceModel& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)), workspace_(workspace), l10n_(l10n)
{
    setObjectName("groupsScreen");
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The title stands above every state of the screen, the offline notice included.
    title_ = new QLabel(this);
    title_->setObjectName("groupsTitle");
    title_->setContentsMargins(16, 8, 16, 0);
    auto titleFont = title_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title_->setFont(titleFont);
    NativeNavigationTitle{"GROUPS_DASHBOARD.MY_GROUPS", {}}.apply(*this, title_, l10n_);
    // A fixed height keeps the title from sharing in spare space, and gives the offline notice a
    // steady upper edge, since its geometry is worked out from this height.
    title_->setFixedHeight(title_->sizeHint().height());
    layout_->addWidget(title_);
    // Until the model is made: a busy sign centred in the space under the title.
    waiting_ = new QProgressBar(this);
    waiting_->setObjectName("groupsWaiting");
    // An equal minimum and maximum turn the bar into a busy indicator without a percentage.
    waiting_->setRange(0, 0);
    waiting_->setTextVisible(false);
    waiting_->setFixedSize(64, 8);
    layout_->addWidget(waiting_, 1, Qt::AlignCenter);
    // Offline the screen is one notice over whatever it holds; it goes when the window is online again.
    offline_ = unavailablePage(this, text("SHARED.NAVIGATION.GROEPEN"), "icloud.slash", text("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE"));
    offline_->setObjectName("groupsOffline");
    offline_->setAutoFillBackground(true);
    // The signal below reports changes alone, so the state at the time of construction is read
    // here.
    offline_->setVisible(workspace_.offlineMode());
    connect(&workspace_, &WorkspaceModel::offlineModeChanged, this, [this] {
        offline_->setVisible(workspace_.offlineMode());
        offline_->raise();
    });
}

// Runs its body once: the first call moves environment_ into the model, and later calls return at
// the check. After that the environment must be read through the model, not from environment_.
void GroupsScreen::ensureModel()
{
    if (model_) return;
    // Copied before the move below, which leaves environment_ without its defaults; the content
    // needs them for the list width.
    const auto defaults = environment_.defaults;
    model_ = std::make_unique<GroupsModel>(std::move(environment_));
    // Deleting the busy sign also takes it out of the layout, so the page or content added next
    // gets the whole space under the title.
    delete waiting_;
    waiting_ = nullptr;
    const auto& context = model_->context();
    // The public environment never shows groups, nor does a user who may not use them.
    if (context.tenant.tenant == "default" || !GroupsPolicy::canUseGroups(context.roles(), context.session.profile)) {
        // The model exists in this case too, but without a GroupsContent nothing here asks it to
        // load.
        layout_->addWidget(unavailablePage(this, text("SHARED.NAVIGATION.GROEPEN"), "person.3", text("GROUPS_DASHBOARD.NO_GROUPS")), 1);
    } else {
        content_ = new GroupsContent(*model_, defaults, workspace_, l10n_, this);
        layout_->addWidget(content_, 1);
    }
    // A newly added child lies above its older siblings and would cover the notice.
    offline_->raise();
}

// The base class deletes child widgets after this class's members are gone. Left to that, the
// content would outlive model_, so it is deleted by hand; when no content was made, deleting null
// does nothing.
GroupsScreen::~GroupsScreen()
{
    // The content and its detail go before the model they read.
    delete content_.data();
}

QString GroupsScreen::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

void GroupsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ensureModel();
    // The notice isn't in the layout, so it is placed by hand. On a screen of 800 by 600 with a
    // title of 30 it covers 800 by 570, starting at y = 30.
    offline_->setGeometry(rect().adjusted(0, title_->height(), 0, 0));
    offline_->raise();
}

// Keeps the offline notice on the area under the title at the new size, as no layout moves it
// along.
void GroupsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    offline_->setGeometry(rect().adjusted(0, title_->height(), 0, 0));
}

// Builds the widgets first and connects to the model's changes after that, because the handlers
// touch the list, the toolbar and the notice bar. The three calls at the end draw the model's
// state as it is now, without waiting for a first change.
GroupsContent::GroupsContent(GroupsModel& model, std::shared_ptr<DesktopCore::UserDefaults> defaults, WorkspaceModel& workspace,
                             L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(&model), workspace_(workspace), l10n_(l10n)
{
    setObjectName("groupsContent");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Back online the groups show again, and so load again.
    connect(&workspace_, &WorkspaceModel::offlineModeChanged, this, [this] {
        // A hidden content skips this; its next showEvent starts the loading.
        if (!workspace_.offlineMode() && isVisible()) startLoading();
    });

    // The toolbar.
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(16, 8, 16, 8);
    toolbar->setSpacing(6);
    toolbar->addStretch(1);
    create_ = toolbarButton(this, text("BEWERK_LESGROEP_DIALOG.TITLE_NEW"), "plus", "newLessonGroup");
    // Null asks the editor for a new group rather than an existing one.
    connect(create_, &QToolButton::clicked, this, [this] {
        openEditor(nullptr);
    });
    choose_ = toolbarButton(this, text("SHARED.NAVIGATION.SELECTEER_GROEPEN"), "checklist", "chooseGroups");
    connect(choose_, &QToolButton::clicked, this, &GroupsContent::openGroupSelection);
    toolbar->addWidget(create_);
    toolbar->addWidget(choose_);
    // Outside the school edition these buttons and badges aren't made, which is why refreshToolbar
    // tests a button before it touches the badge beside it.
    if (model_->edition().isSchool()) {
        chats_ = toolbarButton(this, text("GROUP_CHAT.ALL"), "bubble.left.and.bubble.right", "allGroupChats");
        connect(chats_, &QToolButton::clicked, this, [this] { workspace_.setDestination({Destination::Kind::groupChats, {}}); });
        alerts_ = toolbarButton(this, text("GROUPS_DASHBOARD.ALL_ALERTS"), "exclamationmark.bubble", "allAlerts");
        connect(alerts_, &QToolButton::clicked, this, [this] { workspace_.setDestination({Destination::Kind::aiAlerts, {}}); });
        reports_ = toolbarButton(this, text("GROUPS_DASHBOARD.ALL_REPORTS"), "doc.text.magnifyingglass", "allReports");
        connect(reports_, &QToolButton::clicked, this, [this] {
            // Seen before leaving, so the badge is gone on the way back.
            model_->markReportsSeen();
            workspace_.setDestination({Destination::Kind::weeklyReports, {}});
        });
        alertsBadge_ = badge(this);
        alertsBadge_->setObjectName("alertsBadge");
        reportsBadge_ = badge(this);
        reportsBadge_->setObjectName("reportsBadge");
        toolbar->addWidget(chats_);
        toolbar->addWidget(alerts_);
        toolbar->addWidget(alertsBadge_);
        toolbar->addWidget(reports_);
        toolbar->addWidget(reportsBadge_);
    }
    layout->addLayout(toolbar);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule);

    // The list column beside the detail column.
    auto* columns = new QHBoxLayout;
    columns->setSpacing(0);
    auto* listColumn = new QWidget(this);
    listColumn->setObjectName("groupsListColumn");
    double width = defaultListWidth;
    // The stored width is used as it is; only one that cannot be laid out (below a point, beyond
    // what a widget may be, not a number) keeps the default, since converting it would be undefined.
    if (defaults)
        if (const auto stored = defaults->number("native.groups.listWidth"); stored && *stored >= 1 && *stored <= QWIDGETSIZE_MAX)
            width = *stored;
    // A stored 300.4 becomes 300, while a stored 0.5 is refused above and leaves 260. The column
    // has no handle to drag; the detail column takes the rest.
    listColumn->setFixedWidth(qRound(width));
    auto* listLayout = new QVBoxLayout(listColumn);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    // The checkbox exists for admins alone, so listContent tests the pointer before it sets the
    // tick.
    if (model_->isAdmin()) {
        allGroups_ = new QCheckBox(text("GROUPS_DASHBOARD.ALL_SCHOOL_GROUPS"), listColumn);
        allGroups_->setContentsMargins(8, 6, 8, 6);
        // toggled also fires when code sets the tick, so listContent blocks the signal while it
        // copies the model's flag.
        connect(allGroups_, &QCheckBox::toggled, this, [this](bool on) { model_->setShowAllSchoolGroups(on); });
        listLayout->addWidget(allGroups_);
    }
    list_ = new QListWidget(listColumn);
    list_->setObjectName("groupsList");
    // Several rows may be selected at once, which serves deleting groups together.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setIconSize(QSize(20, 20));
    list_->setSpacing(1);
    // The list emits customContextMenuRequested under this policy only; the handler further down
    // depends on it.
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setItemDelegate(new GroupRowDelegate(list_));
    listLayout->addWidget(list_, 1);
    // Over the list, centred, while the groups load for the first time.
    auto* over = new QVBoxLayout(list_->viewport());
    firstLoad_ = new QProgressBar(list_->viewport());
    firstLoad_->setObjectName("groupsFirstLoad");
    firstLoad_->setRange(0, 0);
    firstLoad_->setTextVisible(false);
    firstLoad_->setFixedSize(64, 8);
    firstLoad_->hide();
    over->addWidget(firstLoad_, 0, Qt::AlignCenter);
    // The notice: its symbol and text at the leading edge of a bar under the rows, padded by 8 points,
    // in the callout size and the secondary colour.
    noticeBar_ = new QWidget(listColumn);
    noticeBar_->setObjectName("groupsNoticeBar");
    noticeBar_->setAutoFillBackground(true);
    noticeBar_->setBackgroundRole(QPalette::Window);
    auto* noticeLayout = new QHBoxLayout(noticeBar_);
    noticeLayout->setContentsMargins(8, 8, 8, 8);
    notice_ = new QToolButton(noticeBar_);
    notice_->setObjectName("groupsNotice");
    notice_->setIcon(symbolIcon("checkmark.circle"));
    notice_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    notice_->setAutoRaise(true);
    notice_->setFont(calloutFont(notice_->font()));
    // Takes the colour from the bar's palette, because the button's own palette is the one being
    // changed. It runs once here and is then handed to followPalette for later palette changes.
    const auto secondary = [notice = notice_] {
        auto palette = notice->palette();
        palette.setColor(QPalette::ButtonText, notice->parentWidget()->palette().color(QPalette::PlaceholderText));
        notice->setPalette(palette);
    };
    secondary();
    Appearance::followPalette(noticeBar_, secondary);
    noticeLayout->addWidget(notice_);
    noticeLayout->addStretch(1);
    // refreshToolbar reads this hidden state to tell a first notice from one that replaces
    // another.
    noticeBar_->hide();
    listLayout->addWidget(noticeBar_);
    columns->addWidget(listColumn);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    columns->addWidget(divider);
    detailArea_ = new QWidget(this);
    detailLayout_ = new QVBoxLayout(detailArea_);
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    placeholderSymbol_ = new QLabel(detailArea_);
    placeholderSymbol_->setObjectName("groupsDetailPlaceholderSymbol");
    placeholder_ = new QLabel(detailArea_);
    placeholder_->setObjectName("groupsDetailPlaceholder");
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    // showDetail fills this label with small pieces of HTML, in which it escapes the texts.
    placeholder_->setTextFormat(Qt::RichText);
    placeholderAction_ = prominentButton(text("SHARED.NAVIGATION.SELECTEER_GROEPEN"), detailArea_);
    connect(placeholderAction_, &QPushButton::clicked, this, &GroupsContent::openGroupSelection);
    // The stretches above and below centre the placeholder. They and the placeholder widgets stay
    // in the layout for good; a detail view is put in front of them.
    detailLayout_->addStretch(1);
    detailLayout_->addWidget(placeholderSymbol_, 0, Qt::AlignHCenter);
    detailLayout_->addWidget(placeholder_);
    detailLayout_->addWidget(placeholderAction_, 0, Qt::AlignHCenter);
    detailLayout_->addStretch(1);
    columns->addWidget(detailArea_, 1);
    layout->addLayout(columns, 1);

    connect(list_, &QListWidget::itemSelectionChanged, this, &GroupsContent::selectionChanged);
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* item = list_->itemAt(at);
        // Headings and the "no groups" row carry no key, so a click on them or on empty space
        // opens no menu.
        if (!item || item->data(keyRole).toString().isEmpty()) return;
        // The whole selection when the clicked row is in it, else the clicked row alone.
        const auto keys =
            item->isSelected() ? selection_ : std::vector<std::string>{item->data(keyRole).toString().toStdString()};
        // The menu can come back empty, for example for a home group without a login code that the
        // user may not delete. It is then not shown at all.
        const auto menu = contextMenu(keys);
        if (!menu->isEmpty()) menu->exec(list_->viewport()->mapToGlobal(at));
    });
    // With the widget context the Delete key works while the list itself has the focus, so
    // pressing it in the detail column doesn't start deleting groups.
    auto* remove = new QShortcut(QKeySequence::Delete, list_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, &GroupsContent::deleteCommand);
    noticeClearing_ = new QTimer(this);
    noticeClearing_->setObjectName("groupsNoticeClearing");
    noticeClearing_->setSingleShot(true);
    noticeClearing_->setInterval(5000);
    // Clears the notice in the model, not just the bar; refreshToolbar hides the bar when it finds
    // no notice.
    connect(noticeClearing_, &QTimer::timeout, this, [this] { model_->setNotice(std::nullopt); });
    // The signal doesn't say what changed, so list, toolbar and error are all brought up to date.
    connect(model_, &GroupsModel::changed, this, [this] {
        listContent();
        refreshToolbar();
        showError();
    });
    listContent();
    refreshToolbar();
    showDetail();
}

// Members such as detail_ are destroyed as soon as this body ends, while the base class deletes
// child widgets later. The view must therefore be deleted here, before the detail model it reads.
GroupsContent::~GroupsContent()
{
    // The detail view goes before the models it reads, and so does an editor's model still saving.
    delete detailView_.data();
    qDeleteAll(findChildren<LessonGroupEditorModel*>(Qt::FindDirectChildrenOnly));
}

GroupDetailView* GroupsContent::detailView() const { return detailView_.data(); }

QMessageBox* GroupsContent::deleteConfirmation() const { return confirmation_.data(); }

LessonGroupEditorSheet* GroupsContent::editorSheet() const { return editor_.data(); }

// Null makes a new lesson group. An existing entry is copied into the editor's model, so the
// pointer needs to be valid for this call only.
void GroupsContent::openEditor(const GroupEntry* existing)
{
    if (!model_) return;
    // At most one editor is open: an earlier one is discarded before the next is made.
    delete editor_.data();
    auto editing = std::make_unique<LessonGroupEditorModel>(
        *model_, existing ? std::optional<GroupEntry>(*existing) : std::nullopt);
    // The callback holds a guarded pointer, so a save that ends after this widget is gone does
    // nothing.
    auto* sheet = new LessonGroupEditorSheet(std::move(editing), l10n_, [guard = QPointer(this)] {
        if (guard) guard->editorSaved();
    }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    editor_ = sheet;
    sheet->open();
}

// Reloads the lesson groups, the only kind the editor handles, and sets the notice when the reload
// calls back. The detail is renewed by hand, because selectionChanged keeps an existing detail as
// long as the selection is the same.
void GroupsContent::editorSaved()
{
    model_->loadLessonGroups([guard = QPointer(this)] {
        if (!guard) return;
        guard->model_->setNotice(guard->l10n_.text("APP_MESSAGES.M_83B41435933D"));
        // The detail shows the saved group afresh.
        if (guard->selection_.empty()) return;
        // With several rows selected the first one's detail is shown. A group no longer in the
        // lists leaves the detail as it is.
        const auto* entry = guard->model_->entry(guard->selection_.front());
        if (!entry) return;
        // The old view reads the old detail model, so it must be gone before the assignment below
        // destroys that model.
        delete guard->detailView_.data();
        guard->detail_ = std::make_unique<GroupDetailModel>(*entry, *guard->model_);
        guard->showDetail();
    });
}

QString GroupsContent::text(std::string_view key, const std::map<std::string, std::string, std::less<>>& parameters) const
{
    return QString::fromStdString(l10n_.text(key, parameters));
}

// Each show loads again, also when a minimised window returns. The model ignores a load that
// starts while another is running.
void GroupsContent::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startLoading();
}

void GroupsContent::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Leaving the screen ends the banner's wait, and with it the notice; a minimised window keeps both.
    if (event->spontaneous() || !noticeClearing_->isActive()) return;
    // A stopped timer can't fire later and clear a notice that came after this one.
    noticeClearing_->stop();
    model_->setNotice(std::nullopt);
}

void GroupsContent::clearNoticeLater()
{
    // Once from the banner's first appearance: a notice that replaces another does not wait anew.
    noticeClearing_->start();
}

void GroupsContent::startLoading()
{
    // Offline the groups are not shown, so nothing loads.
    if (!model_ || workspace_.offlineMode()) return;
    // A group selection asked for elsewhere in the workspace waits until the load calls back.
    // Offline this point isn't reached, so the request stays pending.
    model_->load([guard = QPointer(this)] {
        if (!guard || !guard->workspace_.pendingGroupSelection()) return;
        // Reset before the sheet opens, so that the next load doesn't open it again.
        guard->workspace_.setPendingGroupSelection(false);
        guard->openGroupSelection();
    });
}

// Rebuilds all rows from the model. The selection isn't read from the old rows: row() selects
// again whatever selection_ names.
void GroupsContent::listContent()
{
    if (!model_) return;
    // Clearing the list drops its selection and signals that. Without this flag selectionChanged
    // would empty selection_ before the new rows could be selected from it, and the open detail
    // would close at every change of the model.
    rebuilding_ = true;
    list_->clear();
    const auto section = [this](std::string_view key) {
        auto* header = new QListWidgetItem(text(key), list_);
        // Without flags a heading can't be selected, so it doesn't end up in a selection made by
        // range or by "select all".
        header->setFlags(Qt::NoItemFlags);
        auto font = header->font();
        font.setBold(true);
        header->setFont(font);
    };
    if (!model_->homeGroups().empty()) {
        section("GROUPS_DASHBOARD.HOME_GROUP");
        for (const auto& entry : model_->homeGroups()) row(entry);
    }
    if (!model_->lessonGroups().empty()) {
        section("GROUPS_DASHBOARD.LESSON_GROUP");
        for (const auto& entry : model_->lessonGroups()) row(entry);
    }
    // Waits for a finished load, so that a list still being fetched isn't reported as empty.
    if (model_->loaded() && model_->homeGroups().empty() && model_->lessonGroups().empty()) {
        auto* none = new QListWidgetItem(text("GROUPS_DASHBOARD.NO_GROUPS"), list_);
        none->setFlags(Qt::NoItemFlags);
        none->setForeground(list_->palette().color(QPalette::PlaceholderText));
    }
    if (allGroups_) {
        // An unblocked setChecked would come back through toggled as if the user had clicked, and
        // set the model's flag from inside its own update.
        const QSignalBlocker quiet(allGroups_);
        allGroups_->setChecked(model_->showAllSchoolGroups());
    }
    // Later reloads leave the rows in view without a busy sign.
    firstLoad_->setVisible(model_->loading() && !model_->loaded());
    // Must be lowered before the call below, which returns at once while it is up.
    rebuilding_ = false;
    // A selected group that is gone leaves the detail.
    selectionChanged();
}

// Adds one row, with the name on the first line and the details on a second. A lesson group with a
// school year and 24 pupils gets both, parted by a middle dot; a home group gets the year alone.
void GroupsContent::row(const GroupEntry& entry)
{
    const auto& group = entry.group;
    QStringList subtitle;
    if (!group.schoolYear.empty()) subtitle << QString::fromStdString(group.schoolYear);
    if (group.kind == TeacherGroup::Kind::lesson) {
        // A record without "leerlingen", or one from which no references can be read, counts as 0
        // pupils.
        const auto pupils = referenceIDs(entry.data.contains("leerlingen") ? &entry.data.at("leerlingen") : nullptr);
        subtitle << QString::fromStdString(l10n_.countText("GROUPS_DASHBOARD.LESSON_GROUP_STUDENTS",
                                                           static_cast<std::int64_t>(pupils ? pupils->size() : 0)));
    }
    auto label = QString::fromStdString(group.name);
    // This line feed is what makes the delegate draw and measure the row as two lines.
    if (!subtitle.isEmpty()) label += "\n" + subtitle.join(QStringLiteral(" \u00B7 "));
    // Home groups are tested first; the login code decides between the two symbols of a lesson
    // group.
    const auto symbol = group.kind == TeacherGroup::Kind::home ? "person.3"
                        : GroupsModel::usesLoginCode(entry)    ? "key"
                                                               : "person.2.badge.gearshape";
    auto* item = new QListWidgetItem(symbolIcon(symbol), label, list_);
    const auto key = QString::fromStdString(entry.id());
    // The key includes the kind: "groep:7" and "lesgroep:7" are different rows, though the
    // document identifiers are equal.
    item->setData(keyRole, key);
    // Names the kind of group for screen readers, which a sighted user sees from the symbol and
    // the heading.
    item->setData(
        Qt::AccessibleTextRole,
        text(group.kind == TeacherGroup::Kind::home ? "GROUPS_DASHBOARD.HOME_GROUP" : "GROUPS_DASHBOARD.LESSON_GROUP") +
            " " + QString::fromStdString(group.name));
    if (std::ranges::find(selection_, entry.id()) != selection_.end()) item->setSelected(true);
}

// Returns copies, so that the entries stay valid when a reload replaces the model's lists. Keys
// whose group is gone are left out.
std::vector<GroupEntry> GroupsContent::selectedEntries() const
{
    std::vector<GroupEntry> entries;
    for (const auto& key : selection_)
        if (const auto* entry = model_->entry(key)) entries.push_back(*entry);
    return entries;
}

// Selects rows by entry key; unknown keys are passed over. Every step signals a change: choosing
// two rows one after the other passes through one row with its detail and ends at the placeholder
// for two.
void GroupsContent::select(const std::vector<std::string>& keys)
{
    list_->clearSelection();
    for (int i = 0; i < list_->count(); ++i) {
        auto* item = list_->item(i);
        if (std::ranges::find(keys, item->data(keyRole).toString().toStdString()) != keys.end()) item->setSelected(true);
    }
}

void GroupsContent::selectionChanged()
{
    if (rebuilding_) return;
    std::vector<std::string> keys;
    for (auto* item : list_->selectedItems())
        if (const auto key = item->data(keyRole).toString(); !key.isEmpty()) keys.push_back(key.toStdString());
    // An unchanged selection keeps the detail it has, with its tab, also one an editor save set
    // beside a selection of several rows; only the placeholder follows the model.
    if (keys == selection_) {
        // The placeholder's text depends on whether the teacher still has to choose groups, which
        // a load can change while the selection stays empty.
        if (!detail_) showDetail();
        return;
    }
    selection_ = std::move(keys);
    // First the view, then the model it reads; the order can't be turned round.
    delete detailView_.data();
    detail_.reset();
    // Two or more rows leave detail_ empty, and so does a key the model doesn't know; showDetail
    // then shows the placeholder.
    if (selection_.size() == 1)
        if (const auto* entry = model_->entry(selection_.front())) detail_ = std::make_unique<GroupDetailModel>(*entry, *model_);
    showDetail();
}

// Shows a new detail view when detail_ is set, else the placeholder. It doesn't remove an earlier
// view: a caller that sets detail_ has to delete the old one first, or two views would stand in
// the column.
void GroupsContent::showDetail()
{
    if (!model_) return;
    if (detail_) {
        placeholder_->hide();
        placeholderSymbol_->hide();
        placeholderAction_->hide();
        // The edit callback keeps its own copy of the entry, so it doesn't depend on rows that a
        // reload replaces.
        auto* view = new GroupDetailView(*detail_, l10n_, [this, entry = detail_->entry()] {
            openEditor(&entry);
        }, detailArea_);
        view->setNavigation([this](Destination destination) { workspace_.setDestination(std::move(destination)); });
        // Inserted before the placeholder's two stretches of 1 each, the view gets 100 of 102
        // shares, nearly the whole height.
        detailLayout_->insertWidget(0, view, 100);
        detailView_ = view;
        view->show();
        return;
    }
    const auto page = [](const QString& title, const QString& description) {
        return QStringLiteral("<p style=\"font-size:large\"><b>%1</b></p><p>%2</p>").arg(title.toHtmlEscaped(), description.toHtmlEscaped());
    };
    showSymbol(placeholderSymbol_, selection_.size() >= 2 ? "person.3.sequence" : "person.3", 48, QPalette::PlaceholderText);
    placeholderSymbol_->show();
    // A selection of several rows goes before the request to choose groups, so its count shows
    // even when the teacher still has to choose.
    if (selection_.size() >= 2) {
        placeholder_->setText(page(text("GROUPS_DASHBOARD.DELETE_SELECTED"),
                                   QString::fromStdString(l10n_.countText("NATIVE.GROUPS.SELECTED_COUNT", static_cast<std::int64_t>(selection_.size())))));
        placeholderAction_->hide();
    } else if (model_->needsGroupSelection()) {
        placeholder_->setText(page(text("GROUPS_DASHBOARD.MY_GROUPS"), text("GROUPS_DASHBOARD.SELECT_GROUPS_REQUIRED")));
        // The button shows in this case alone; the other two placeholders hide it.
        placeholderAction_->show();
    } else {
        placeholder_->setText(page(text("GROUPS_DASHBOARD.MY_GROUPS"), text("GROUPS_DASHBOARD.MY_GROUPS_SUBTITLE")));
        placeholderAction_->hide();
    }
    placeholder_->show();
}

// Brings buttons, badges and the notice bar in line with the model. Rights are asked anew each
// time, since a load may bring them after the toolbar is built.
void GroupsContent::refreshToolbar()
{
    create_->setVisible(model_->canCreateLessonGroup());
    choose_->setVisible(model_->canChooseGroups());
    // A count of 0 hides the badge and leaves the bare title as tooltip; a count of 3 shows "3"
    // and adds the counted text after a comma.
    const auto counted = [this](QToolButton* button, QLabel* badge, int count, std::string_view title, std::string_view countKey) {
        if (!button) return;
        badge->setVisible(count > 0);
        badge->setText(QString::number(count));
        button->setToolTip(count > 0 ? text(title) + ", " + QString::fromStdString(l10n_.countText(countKey, count)) : text(title));
    };
    counted(alerts_, alertsBadge_, model_->openAlertCount(), "GROUPS_DASHBOARD.ALL_ALERTS", "GROUPS_DASHBOARD.OPEN_ALERTS_COUNT");
    counted(reports_, reportsBadge_, model_->unreadReportCount(), "GROUPS_DASHBOARD.ALL_REPORTS",
            "GROUPS_DASHBOARD.NEW_REPORTS_COUNT");
    // The notice shows for five seconds from its first appearance.
    const bool shows = model_->notice().has_value();
    // The text of a button takes "&" as the mark of a shortcut key, so the notice goes through
    // plainMenuTitle first.
    if (shows) notice_->setText(plainMenuTitle(QString::fromStdString(*model_->notice())));
    // Has to come before setVisible below, which ends the hidden state it tests. If a second
    // notice replaces the first after 3 seconds, the timer runs on and the bar goes at 5, so the
    // second is seen for 2.
    if (shows && noticeBar_->isHidden()) clearNoticeLater();
    // Gone with its notice, the banner's wait goes too, so it never ends a later notice early.
    if (!shows) noticeClearing_->stop();
    noticeBar_->setVisible(shows);
}

// Runs at every change of the model and so may meet the same error many times; while an alert is
// open it renews the text instead of opening another.
void GroupsContent::showError()
{
    if (!model_->error()) return;
    // An open alert shows the newest error, which its closing then clears.
    if (errorAlert_) {
        errorAlert_->setText(QString::fromStdString(*model_->error()));
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, text("COMMON.ERROR"), QString::fromStdString(*model_->error()),
                                  QMessageBox::NoButton, this);
    alert->setObjectName("groupsError");
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addButton(text("COMMON.CLOSE"), QMessageBox::RejectRole);
    auto* retry = alert->addButton(text("GROUPS_DASHBOARD.RETRY"), QMessageBox::AcceptRole);
    connect(alert, &QMessageBox::finished, this, [this, alert, retry] {
        const bool again = alert->clickedButton() == retry;
        // Cleared before the retry, so that a change signalled by the new load doesn't bring back
        // the old error.
        model_->setError(std::nullopt);
        if (again) model_->load();
    });
    errorAlert_ = alert;
    alert->open();
}

// Reached from the toolbar, the placeholder's button and a pending request. A sheet that still
// exists is opened again rather than doubled, and its finished signal is connected just once.
void GroupsContent::openGroupSelection()
{
    if (!model_) return;
    if (!selectionSheet_) {
        selectionSheet_ = new GroupSelectionSheet(*model_, l10n_, this);
        selectionSheet_->setAttribute(Qt::WA_DeleteOnClose);
        // The sheet applies its own changes; closing it only ends the selecting.
        connect(selectionSheet_, &QDialog::finished, this, [this] { selectingGroups_ = false; });
    }
    selectingGroups_ = true;
    selectionSheet_->open();
}

// True for an empty list as well, so both callers check first that there is something to delete.
bool GroupsContent::canDeleteAll(const std::vector<GroupEntry>& entries) const
{
    return std::ranges::all_of(entries, [this](const GroupEntry& entry) { return model_->canDelete(entry); });
}

// Editing and copying the code are offered for a single group, deleting for one or more. Keys
// without an entry are dropped before the counting, so two keys of which one is gone give the menu
// of a single group.
std::unique_ptr<QMenu> GroupsContent::contextMenu(const std::vector<std::string>& keys)
{
    std::vector<GroupEntry> entries;
    for (const auto& key : keys)
        if (const auto* entry = model_->entry(key)) entries.push_back(*entry);
    auto menu = std::make_unique<QMenu>(this);
    if (entries.size() == 1) {
        // Copied, since the actions run later, when the model's lists may have been replaced.
        const auto entry = entries.front();
        if (entry.group.kind == TeacherGroup::Kind::lesson && model_->canEdit(entry))
            menu->addAction(text("GROUPS_DASHBOARD.EDIT_LESSON_GROUP") + QStringLiteral("\u2026"), this,
                            [this, entry] { openEditor(&entry); });
        if (entry.group.hasLoginCode)
            menu->addAction(text("LESGROEPEN.ACTIONS.COPY_ACCESS_CODE"), this,
                            [this, entry] { copyAccessCode(entry); });
    }
    // One group without the right withholds the action for all: of three selected groups with two
    // deletable, none can be deleted from here.
    if (!entries.empty() && canDeleteAll(entries)) {
        menu->addSeparator();
        menu->addAction(symbolIcon("trash"), text("GROUPS_DASHBOARD.DELETE_SELECTED") + QStringLiteral("\u2026"), this,
                        [this, entries] { prepareDelete(entries); });
    }
    return menu;
}

// Follows the same rule as the menu: without the right to delete the whole selection the key does
// nothing.
void GroupsContent::deleteCommand()
{
    const auto entries = selectedEntries();
    if (!entries.empty() && canDeleteAll(entries)) prepareDelete(entries);
}

// Asks the store to load the code and copies it when the load calls back. The callback holds the
// identifier alone, not this widget, so it also works after the screen has closed.
void GroupsContent::copyAccessCode(const GroupEntry& entry)
{
    LoginCodeStore::shared().load({entry.group.id}, model_->fetchLoginCodes(), [id = entry.group.id] {
        const auto code = LoginCodeStore::shared().code(id);
        // Without a code the clipboard keeps what it held.
        if (code.empty()) return;
        QApplication::clipboard()->clear();
        QApplication::clipboard()->setText(QString::fromStdString(code));
    });
}

// Runs from the dialog's finished handler, which empties pendingDelete_ straight afterwards; hence
// the copy.
void GroupsContent::confirmDelete()
{
    const auto entries = pendingDelete_;
    // Closes the detail of a group that is about to go, through selectionChanged, before the
    // deleting starts.
    list_->clearSelection();
    model_->deleteGroups(entries);
}

// Counts the pupils of the home groups first and builds the question when the answer is in, so the
// dialog appears with a delay. Nothing is deleted here; that takes the dialog's Delete button.
void GroupsContent::prepareDelete(std::vector<GroupEntry> entries)
{
    model_->countHomeGroupPupils(entries, [this, guard = QPointer(this), entries](auto counted) {
        // Every preparation ends on its own: the last to end sets the confirmation.
        if (!guard) return;
        // Without a count the warning about pupils can't be given, so the failure is reported and
        // no question is asked.
        if (!counted) {
            model_->setError(l10n_.text("GROUPS_DASHBOARD.DELETE_GROUPS_COUNT_ERROR"));
            return;
        }
        // The message grows with the selection. A lesson group and a home group with 20 pupils
        // give four paragraphs: the number of groups, the login warning, the pupils and the
        // question. A home group without pupils gives the first and the last.
        QStringList lines;
        lines << text("GROUPS_DASHBOARD.DELETE_GROUPS_MESSAGE", {{"count", std::to_string(entries.size())}});
        if (std::ranges::any_of(entries, [](const GroupEntry& entry) { return entry.group.kind == TeacherGroup::Kind::lesson; }))
            lines << text("GROUPS_DASHBOARD.DELETE_LOGIN_GROUPS_WARNING");
        if (*counted > 0)
            lines << text("GROUPS_DASHBOARD.DELETE_HOME_GROUPS_STUDENTS_WARNING", {{"count", std::to_string(*counted)}});
        lines << text("GROUPS_DASHBOARD.DELETE_GROUPS_CONFIRM");
        // A question still open from an earlier preparation is replaced, so no two stand side by
        // side.
        delete confirmation_.data();
        auto* dialog = new QMessageBox(QMessageBox::Warning, text("GROUPS_DASHBOARD.DELETE_GROUPS_TITLE"),
                                       lines.join(QStringLiteral("\n\n")), QMessageBox::NoButton, this);
        dialog->setObjectName("deleteGroups");
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto* remove = dialog->addButton(text("COMMON.DELETE"), QMessageBox::DestructiveRole);
        dialog->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
        // However it closes, nothing waits any more; the message stays until the next preparation.
        connect(dialog, &QMessageBox::finished, this, [this, dialog, remove] {
            // Must come before the clearing below, as confirmDelete reads pendingDelete_. Cancel
            // and Escape skip it and just clear.
            if (dialog->clickedButton() == remove) confirmDelete();
            pendingDelete_.clear();
        });
        // Filled before the dialog opens, so the groups deleted are the ones the message was
        // written for, even if the selection changes meanwhile.
        pendingDelete_ = entries;
        deleteMessage_ = dialog->text();
        confirmation_ = dialog;
        dialog->open();
    });
}

} // namespace Korvane
