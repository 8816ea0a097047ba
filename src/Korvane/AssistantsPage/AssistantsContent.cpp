// The assistants page's content: its tabs and filters, notices, starts and the actions it hands its rows and menus.

#include "Korvane/AssistantsPage/AssistantsContent.h"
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
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/CommandPalette.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopCore/JSONValue.h"

#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QTimeZone>
#include <QProgressBar>
#include <QGuiApplication>
#include <QFormLayout>
#include <QFontDatabase>
#include <QClipboard>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <set>
#include "AssistantsContentText.h"

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Counted from the moment showNotice takes up a text; later refreshes that find the same text
// still on screen don't extend it.
constexpr auto noticeDuration = std::chrono::seconds(4);

// A label on a capsule of the window's material: the toast's look.
class CapsuleLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Draws the capsule first and lets QLabel put its text on top, so alignment, margins and font
    // stay the label's own.
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Mid), 0.5));
        painter.setBrush(palette().color(QPalette::Window));
        // Half a pixel in on each side keeps the outline inside the widget. A 200 by 40 label
        // gives a 199 by 39 capsule with a corner radius of 19.5, so both ends are full half
        // circles.
        const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        // QLabel opens its own painter on this widget, and a widget takes one active painter at a
        // time, so this one has to end first.
        painter.end();
        QLabel::paintEvent(event);
    }
};

std::string_view tabTitleKey(AssistantTab tab)
{
    switch (tab) {
    case AssistantTab::assistants: return "SHARED.NAVIGATION.ASSISTENTEN";
    case AssistantTab::lessons: return "SHARED.NAVIGATION.LESSEN";
    case AssistantTab::workflows: return "SHARED.WORKFLOW.TITLE";
    }
    // Reached just by a value outside the enumerators. With no default label in the switch, a
    // compiler can warn when a new tab has no case.
    return "SHARED.NAVIGATION.ASSISTENTEN";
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

} // namespace

// Builds the widgets, then the connections, then fills in texts and content. `services` is moved
// into the member before the body runs, so everything below reads services_ and not the parameter.
AssistantsContent::AssistantsContent(AssistantsModel& model, Services services, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(&model), services_(std::move(services)), l10n_(l10n), clock_(DesktopCore::SystemClock::shared())
{
    setObjectName("assistantsContent");
    // The "+" menu's first entry by key: a new assistant on the assistants tab for who may create.
    auto* create = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), this);
    create->setObjectName("assistantCreateShortcut");
    connect(create, &QShortcut::activated, this, [this] {
        // Both branches need the callables and the right to create; a workflow also needs
        // isStaff(). On the lessons tab the keys do nothing.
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
    tabPicker_ = new QTabBar(this);
    tabPicker_->setObjectName("assistantTabs");
    tabPicker_->setDrawBase(false);
    tabPicker_->setExpanding(false);
    filterMenu_ = new QToolButton(this);
    filterMenu_->setObjectName("assistantFilter");
    filterMenu_->setAutoRaise(true);
    filterMenu_->setPopupMode(QToolButton::InstantPopup);
    filterMenu_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    filterPicker_ = new QMenu(filterMenu_);
    filterPicker_->setObjectName("assistantFilterMenu");
    filterMenu_->setMenu(filterPicker_);
    search_ = new QLineEdit(this);
    search_->setObjectName("assistantSearch");
    search_->setClearButtonEnabled(true);
    search_->addAction(symbolIcon("magnifyingglass"), QLineEdit::LeadingPosition);
    search_->setMinimumWidth(220);
    refresh_ = new QToolButton(this);
    refresh_->setObjectName("assistantRefresh");
    refresh_->setIcon(symbolIcon("arrow.clockwise"));
    refresh_->setAutoRaise(true);
    bar->addWidget(tabPicker_);
    bar->addStretch(1);
    bar->addWidget(filterMenu_);
    bar->addWidget(search_);
    newItem_ = new QToolButton(this);
    newItem_->setObjectName("assistantNewItem");
    newItem_->setIcon(symbolIcon("plus"));
    newItem_->setAutoRaise(true);
    newItem_->setPopupMode(QToolButton::InstantPopup);
    newItemMenu_ = new QMenu(newItem_);
    newItemMenu_->setObjectName("assistantNewItemMenu");
    newItem_->setMenu(newItemMenu_);
    bar->addWidget(newItem_);
    bar->addWidget(refresh_);
    outer->addLayout(bar);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    auto* master = new QWidget(this);
    master->setMinimumWidth(340);
    auto* masterLayout = new QVBoxLayout(master);
    masterLayout->setContentsMargins(0, 0, 0, 0);
    list_ = new QListView(master);
    list_->setObjectName("assistantList");
    // The view doesn't own rows_, which is a member of the page. This has to come before the
    // currentChanged connection further down: setModel gives the view a new selection model, and a
    // connection to the earlier one would no longer fire.
    list_->setModel(&rows_);
    // setItemDelegate takes no ownership; the list as parent is what deletes the delegate.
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
    // A drop moves the row and doesn't copy it. The new order comes back through orderChanged,
    // which hands it to the model to save.
    list_->setDefaultDropAction(Qt::MoveAction);
    loading_ = new QWidget(master);
    loading_->setObjectName("assistantLoading");
    auto* loadingLayout = new QVBoxLayout(loading_);
    loadingLayout->addStretch(1);
    auto* loadingBar = new QProgressBar(loading_);
    loadingBar->setObjectName("assistantLoadingProgress");
    // An empty range turns the bar into a busy indicator with no percentage.
    loadingBar->setRange(0, 0);
    loadingBar->setTextVisible(false);
    loadingBar->setFixedWidth(160);
    loadingLayout->addWidget(loadingBar, 0, Qt::AlignHCenter);
    loadingText_ = new QLabel(loading_);
    loadingText_->setObjectName("assistantLoadingText");
    loadingText_->setAlignment(Qt::AlignCenter);
    loadingLayout->addWidget(loadingText_);
    loadingLayout->addStretch(1);
    emptyBox_ = new QWidget(master);
    auto* emptyLayout = new QVBoxLayout(emptyBox_);
    emptyLayout->addStretch(1);
    emptySymbol_ = new QLabel(emptyBox_);
    emptySymbol_->setObjectName("assistantEmptySymbol");
    emptySymbol_->setAlignment(Qt::AlignCenter);
    empty_ = new QLabel(emptyBox_);
    empty_->setObjectName("assistantEmpty");
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    emptyLayout->addWidget(emptySymbol_);
    emptyLayout->addWidget(empty_);
    emptyLayout->addStretch(1);
    emptyBox_->hide();
    // List, busy indicator and empty box have equal stretch in one layout. A hidden widget takes
    // no room, so the visible ones share the full height.
    masterLayout->addWidget(list_, 1);
    masterLayout->addWidget(loading_, 1);
    masterLayout->addWidget(emptyBox_, 1);
    body->addWidget(master, 1);
    detailPane_ = new QWidget(this);
    detailPane_->setObjectName("assistantDetailPane");
    // The pane's width is a stored choice no control here writes; a stored width no pane could take
    // (not a number of points between 200 and 2000) keeps the default.
    const auto storedWidth = services_.defaults ? services_.defaults->number(detailWidthKey) : std::nullopt;
    // Checked before rounding, so the cast to int can't overflow. A stored 420.6 gives a pane 421
    // wide, while 150 or no value at all gives detailWidth, 380.
    const bool usable = storedWidth && std::isfinite(*storedWidth) && *storedWidth >= 200 && *storedWidth <= 2000;
    detailPane_->setFixedWidth(usable ? static_cast<int>(std::lround(*storedWidth)) : detailWidth);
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

    // The toast stands in no layout: placeToast and moveToast position it by hand, over whatever
    // the page shows.
    toast_ = new CapsuleLabel(this);
    toast_->setObjectName("assistantToast");
    toast_->setAlignment(Qt::AlignCenter);
    toast_->setContentsMargins(16, 10, 16, 10);
    toast_->hide();
    toastFade_ = new QGraphicsOpacityEffect(toast_);
    toastFade_->setOpacity(0);
    toast_->setGraphicsEffect(toastFade_);
    toastMotion_ = new QParallelAnimationGroup(this);
    auto* slide = new QPropertyAnimation(toast_, "pos", toastMotion_);
    auto* fade = new QPropertyAnimation(toastFade_, "opacity", toastMotion_);
    // The order is fixed: moveToast fetches the slide as animation 0 and the fade as animation 1.
    for (auto* part : {slide, fade}) {
        part->setDuration(250);
        part->setEasingCurve(QEasingCurve::OutCubic);
        toastMotion_->addAnimation(part);
    }
    // Qt emits finished when the group reaches its end, not when it is stopped midway. An exit cut
    // short by a new entrance therefore never hides the toast that is coming back.
    connect(toastMotion_, &QAbstractAnimation::finished, this, [this] {
        if (toastLeaving_) toast_->hide();
        toastLeaving_ = false;
    });
    starting_ = new QFrame(this);
    starting_->setObjectName("assistantStarting");
    starting_->setAttribute(Qt::WA_StyledBackground);
    starting_->setStyleSheet("#assistantStarting { background: palette(window); border-radius: 14px; }");
    auto* startingLayout = new QVBoxLayout(starting_);
    startingLayout->setContentsMargins(24, 24, 24, 24);
    auto* startingBar = new QProgressBar(starting_);
    startingBar->setObjectName("assistantStartingProgress");
    startingBar->setRange(0, 0);
    startingBar->setTextVisible(false);
    startingBar->setFixedWidth(160);
    startingLayout->addWidget(startingBar);
    starting_->hide();

    // The stored tab and filter survive restarts; an unknown or no longer allowed tab shows the
    // assistants and stays stored.
    connect(tabPicker_, &QTabBar::currentChanged, this, [this](int index) {
        // The index is -1 when the bar has no tabs.
        if (index < 0) return;
        const auto raw = tabPicker_->tabData(index).toString().toStdString();
        // Storage and selection change just when the picked tab differs from the stored one; the
        // selected tag belonged to the list being left. If they are equal, the bar is merely
        // catching up with the stored value and the selection stays.
        if (services_.defaults && tabValue() != raw) {
            setTabValue(raw);
            select(std::nullopt);
        }
        refresh();
    });
    connect(filterPicker_, &QMenu::triggered, this, [this](QAction* picked) {
        // The action's data is the filter's raw value, put there by refreshTexts, so the stored
        // text doesn't depend on the language.
        setFilterValue(picked->data().toString().toStdString());
        refresh();
    });
    connect(search_, &QLineEdit::textChanged, this, &AssistantsContent::rebuildRows);
    connect(refresh_, &QToolButton::clicked, this, [this] {
        if (model_) model_->reload();
    });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        const auto tag = index.data(AssistantListModel::tagRole).toString();
        // Headers and invalid indexes carry no tag, so landing on one leaves the current selection
        // and its pane as they are.
        if (!tag.isEmpty()) select(tag.toStdString());
    });
    const auto startAt = [this](const QModelIndex& index) {
        const auto tag = index.data(AssistantListModel::tagRole).toString();
        if (tag.isEmpty() || !model_) return;
        // The item is looked up by tag at the moment of the click; one that has left the model's
        // lists in the meantime starts nothing.
        if (auto item = model_->itemForTag(tag.toStdString())) start(*item);
    };
    // One double click can raise both doubleClicked and activated, which share this handler. While
    // the first start is running, startingChat_ makes start() drop the second.
    connect(list_, &QListView::doubleClicked, this, startAt);
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const auto tag = list_->indexAt(at).data(AssistantListModel::tagRole).toString();
        const auto item = model_ && !tag.isEmpty() ? model_->itemForTag(tag.toStdString()) : std::nullopt;
        // The empty area and headers have no menu.
        if (!item) return;
        auto* menu = new QMenu(this);
        menu->setObjectName("assistantItemContextMenu");
        // popup() returns at once, so the menu has to live on the heap and delete itself on
        // closing; contextMenu_ is a QPointer and then turns null.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        ItemMenu{*model_, *item, actions(), services_.workspace}.fill(*menu, l10n_);
        contextMenu_ = menu;
        // For a scroll area the requested position is in viewport coordinates, so it is mapped
        // from the viewport and not from the list.
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    connect(&rows_, &AssistantListModel::orderChanged, this, [this](const std::vector<std::string>& ids) {
        // The flag tells the model whether these ids are lessons or entries of another tab.
        if (model_) model_->saveOrder(ids, tab() == AssistantTab::lessons);
    });
    connect(list_, &QListView::activated, this, startAt);
    connect(&model, &AssistantsModel::changed, this, &AssistantsContent::refresh);
    // The rows point into the model's lists: none outlive it.
    connect(&model, &QObject::destroyed, this, [this] { rows_.setRows({}); });
    connect(&l10n_, &L10n::changed, this, [this] {
        // refreshTexts rebuilds the tab bar with its signals blocked, so nothing else reports the
        // change; refresh() has to come after it, as at the end of the constructor.
        refreshTexts();
        refresh();
    });
    refreshTexts();
    refresh();
}

// Ends the pool thread's wait early. That task holds copies of the clock, the token and a guarded
// model pointer but nothing of the page, so it may finish after the page is gone.
AssistantsContent::~AssistantsContent() { noticeWait_.cancel(); }

// Toast and start overlay are placed from the page's size, which may have been settled only on
// showing, so their places are worked out again here.
void AssistantsContent::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placeToast();
}

void AssistantsContent::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeToast();
}

// Returns the stored text as it is, even if it names no known tab; tab() does the interpreting.
// Without defaults the result is the assistants tab.
std::string AssistantsContent::tabValue() const
{
    const auto stored = services_.defaults ? services_.defaults->string(tabKey) : std::nullopt;
    return stored ? *stored : std::string(rawValue(AssistantTab::assistants));
}

// Stores any text unchecked, and does nothing without defaults. It neither moves the tab bar nor
// refreshes the page; setTab goes through the bar and does both.
void AssistantsContent::setTabValue(std::string_view raw)
{
    if (services_.defaults) (void)services_.defaults->set(tabKey, DesktopCore::JSONValue(std::string(raw)));
}

std::string AssistantsContent::filterValue() const
{
    const auto stored = services_.defaults ? services_.defaults->string(filterKey) : std::nullopt;
    return stored ? *stored : std::string(rawValue(AssistantFilter::all));
}

void AssistantsContent::setFilterValue(std::string_view raw)
{
    if (services_.defaults) (void)services_.defaults->set(filterKey, DesktopCore::JSONValue(std::string(raw)));
}

// Worked out anew on each call: a stored lessons tab reads as assistants while lessons are
// unavailable and comes back by itself once lessonsAvailable() is true again.
AssistantTab AssistantsContent::tab() const
{
    const auto wanted = assistantTabFromRaw(tabValue()).value_or(AssistantTab::assistants);
    const auto allowed = availableTabs();
    if (std::ranges::find(allowed, wanted) == allowed.end()) return AssistantTab::assistants;
    return wanted;
}

std::vector<AssistantTab> AssistantsContent::availableTabs() const
{
    if (!model_) return {AssistantTab::assistants};
    if (model_->lessonsAvailable()) return {allAssistantTabs.begin(), allAssistantTabs.end()};
    return {AssistantTab::assistants, AssistantTab::workflows};
}

AssistantFilter AssistantsContent::filter() const { return assistantFilterFromRaw(filterValue()).value_or(AssistantFilter::all); }

// Picking the index fires currentChanged, and that handler stores the tab and refreshes. A tab
// that isn't offered matches no index and changes nothing; the tab already current sends no
// signal.
void AssistantsContent::setTab(AssistantTab tab)
{
    for (int i = 0; i < tabPicker_->count(); ++i)
        if (tabPicker_->tabData(i).toString().toStdString() == rawValue(tab)) tabPicker_->setCurrentIndex(i);
}

void AssistantsContent::refreshTexts()
{
    // Removing and adding tabs moves the current index. With workflows stored, the first addTab
    // would make assistants current, and the currentChanged handler would store that over the
    // user's choice.
    const QSignalBlocker tabsBlocked(tabPicker_);
    while (tabPicker_->count() > 0)
        tabPicker_->removeTab(0);
    if (model_)
        for (const auto tab : availableTabs()) {
            const int index = tabPicker_->addTab(localized(l10n_, tabTitleKey(tab)));
            tabPicker_->setTabData(
                index, QString::fromUtf8(rawValue(tab).data(), static_cast<qsizetype>(rawValue(tab).size())));
        }
    filterPicker_->clear();
    // The options stand in the menu itself, the chosen one marked.
    auto* options = new QActionGroup(filterPicker_);
    options->setExclusive(true);
    // The options are rebuilt unchecked, and the bar above starts again at its first tab; both
    // callers run refresh() straight afterwards.
    for (const auto filter : allAssistantFilters) {
        auto* option =
            filterPicker_->addAction(symbolIcon(filterSymbol(filter)), localized(l10n_, filterTitleKey(filter)));
        option->setObjectName(QString::fromUtf8("assistantFilter:") + QString::fromUtf8(rawValue(filter).data(), static_cast<qsizetype>(rawValue(filter).size())));
        option->setData(QString::fromUtf8(rawValue(filter).data(), static_cast<qsizetype>(rawValue(filter).size())));
        option->setCheckable(true);
        options->addAction(option);
    }
    tabPicker_->setAccessibleName(localized(l10n_, "SHARED.NAVIGATION.ASSISTENTEN"));
    filterMenu_->setToolTip(localized(l10n_, "ASSISTANTS.FILTER_BY"));
    refresh_->setToolTip(localized(l10n_, "COMMON.REFRESH"));
    refresh_->setAccessibleName(refresh_->toolTip());
    loadingText_->setText(localized(l10n_, "ASSISTANTS.LOADING_ASSISTANTS"));
}

// Brings the pane in line with selection_: no item hides it, the same item keeps it, another item
// replaces it.
void AssistantsContent::showDetail()
{
    const auto item = model_ ? model_->itemForTag(selection_) : std::nullopt;
    // A tag whose item left the lists stays stored but shows no pane.
    if (!item) {
        // Deletion waits for the event loop, so a handler still running inside the old view can
        // return first. detail_ is cleared at once, or detailView() would go on handing out a view
        // about to go.
        if (detail_) detail_->deleteLater();
        detail_ = nullptr;
        detailPane_->hide();
        return;
    }
    // The same id keeps the standing view together with the chats, share code and creator name it
    // holds; a new view would start without them.
    if (detail_ && detail_->item().id() == item->id()) return;
    if (detail_) detail_->deleteLater();
    detail_ = new AssistantDetailView(*model_, *item, actions(), services_.workspace, l10n_, detailPane_);
    detailPane_->layout()->addWidget(detail_);
    detailPane_->show();
}

// Brings the toast in line with the model's notice. It may run on any refresh, so a call that
// finds nothing new must leave both the motion and the wait alone.
void AssistantsContent::showNotice()
{
    // One branch is a temporary, so the whole expression is one, and the reference keeps it alive
    // to the end of the function. The text below is therefore a copy that later changes to the
    // model don't touch.
    const auto& notice = model_ ? model_->notice() : std::optional<std::string>();
    if (!notice) {
        // Without the toastLeaving_ check each further call would start the exit over again.
        if (toast_->isVisible() && !toastLeaving_) moveToast(false);
        // Forgotten so that the same text, set again later, counts as a new notice.
        shownNotice_.reset();
        noticeWait_.cancel();
        return;
    }
    if (notice == shownNotice_ && toast_->isVisible()) return;
    shownNotice_ = notice;
    // Each text gets its own four seconds: a replaced one's wait ends without touching its successor.
    noticeWait_.cancel();
    // The old token was cancelled just above, so the new wait needs one of its own.
    noticeWait_ = DesktopCore::CancellationToken();
    // Fixed before the task is queued, so time spent waiting for a free pool thread counts towards
    // the four seconds.
    const auto deadline = clock_->monotonicNow() + std::chrono::duration_cast<DesktopCore::Clock::Duration>(noticeDuration);
    // Ended or cancelled (the toast gone with the page), the wait clears the shared model's notice while it is
    // still this text, so it does not show again on the next visit.
    QThreadPool::globalInstance()->start([clock = clock_, token = noticeWait_, deadline, model = model_, shown = *notice] {
        (void)clock->sleepUntil(deadline, token);
        // The model is to be used on the GUI thread, so the check is queued there from the pool
        // thread. The application is the receiver because the page may be gone by then, and a call
        // queued on the page would go with it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [model, shown] {
                // If text B replaces A after one second, A's wait is cancelled and its check finds
                // B here, so it does nothing; B is cleared about five seconds after A appeared.
                if (model && model->notice() == shown) model->setNotice(std::nullopt);
            },
            Qt::QueuedConnection);
    });
    toast_->setText(QString::fromStdString(*notice));
    toast_->adjustSize();
    // A hidden or leaving toast makes its entrance. One already at rest is just centred again for
    // the width of the new text, and one still moving in carries on along its path.
    if (!toast_->isVisible() || toastLeaving_) {
        moveToast(true);
    } else {
        placeToast();
    }
    toast_->raise();
}

// Both animations start from the toast's present position and opacity, so a change of direction
// halfway doesn't jump.
void AssistantsContent::moveToast(bool in)
{
    toastMotion_->stop();
    toastLeaving_ = !in;
    toast_->adjustSize();
    // In a page of 1000 by 700, a toast of 200 by 40 gets x 400; it rests at y 642, 18 above the
    // edge, and leaves to y 700, just outside the page.
    const int x = (width() - toast_->width()) / 2;
    const QPoint resting(x, height() - toast_->height() - 18);
    const QPoint below(x, height());
    // Only a hidden toast is put below the edge first; one caught on its way out turns back from
    // where it is.
    if (in && !toast_->isVisible()) {
        toast_->move(below);
        toastFade_->setOpacity(0);
    }
    auto* slide = static_cast<QPropertyAnimation*>(toastMotion_->animationAt(0));
    auto* fade = static_cast<QPropertyAnimation*>(toastMotion_->animationAt(1));
    slide->setStartValue(toast_->pos());
    slide->setEndValue(in ? resting : below);
    fade->setStartValue(toastFade_->opacity());
    fade->setEndValue(in ? 1.0 : 0.0);
    toast_->show();
    toastMotion_->start();
}

void AssistantsContent::placeToast()
{
    if (toast_) {
        toast_->adjustSize();
        // A moving toast follows its own path.
        if (toastMotion_->state() == QAbstractAnimation::Running) return;
        // The same resting place as in moveToast: the two formulas have to change together, or the
        // toast would jump on the next resize.
        toast_->move((width() - toast_->width()) / 2, height() - toast_->height() - 18);
    }
    if (starting_) {
        starting_->adjustSize();
        starting_->move((width() - starting_->width()) / 2, (height() - starting_->height()) / 2);
    }
}

void AssistantsContent::start(const AssistantItem& item)
{
    // One start at a time: start and startPreset share this flag, which stays set until the
    // callback of the running one clears it.
    if (startingChat_ || !services_.workspace) return;
    startingChat_ = true;
    // The overlay is in no layout, so it is sized and centred before it is shown.
    placeToast();
    starting_->show();
    starting_->raise();
    const QPointer<AssistantsContent> guard(this);
    AssistantChats::startChat(item, *services_.workspace, services_.databases,
                              [guard](std::expected<std::string, AssistantChats::Failure> result) {
                                  // The answer may come after the page was closed; then there is
                                  // no overlay to hide, and a failure isn't reported.
                                  if (!guard) return;
                                  guard->startingChat_ = false;
                                  guard->starting_->hide();
                                  if (!result && guard->model_)
                                      guard->model_->setError(friendlyErrorMessage(result.error(), guard->l10n_));
                              });
}

// Works in two steps, each with its own callback: the model first makes a workflow item from the
// preset, then a chat is started with it. The overlay covers both.
void AssistantsContent::startPreset(const std::string& presetID)
{
    if (startingChat_ || !services_.workspace || !model_) return;
    startingChat_ = true;
    placeToast();
    starting_->show();
    starting_->raise();
    // The start runs to its end when the screen goes meanwhile: the workflow the backend made gets
    // its chat, and a failure its error, through the model and the window; only the overlay is the
    // screen's.
    const QPointer<AssistantsContent> guard(this);
    // Each way out of the two steps calls this once. Missing one would leave startingChat_ set and
    // block every later start on this page.
    const auto ended = [guard] {
        if (!guard) return;
        guard->startingChat_ = false;
        guard->starting_->hide();
    };
    // Model, workspace and databases are captured separately because the callbacks can't reach
    // them through `guard` once the page is gone.
    model_->startPreset(presetID, [ended, model = model_, workspace = QPointer<WorkspaceModel>(services_.workspace),
                                   databases = services_.databases](std::optional<AssistantItem> item) {
        // Without an item this just ends the start and sets no error itself. An item that arrives
        // after the workspace has gone can get no chat, and that is reported.
        if (!item || !workspace) {
            if (item && model) model->setError(model->text("SHARED.WORKFLOW.PRESET_START_ERROR"));
            ended();
            return;
        }
        AssistantChats::startChat(*item, *workspace, databases,
                                  [ended, model](std::expected<std::string, AssistantChats::Failure> result) {
                                      if (!result && model)
                                          model->setError(model->text("SHARED.WORKFLOW.PRESET_START_ERROR"));
                                      ended();
                                  });
    });
}

void AssistantsContent::edit(const AssistantItem& item)
{
    // The order of the checks matters: the narrower workflow case has to come before the general
    // one, which would otherwise catch it. What is neither lesson nor workflow goes to the
    // assistant editor, with the flag set for a role.
    if (item.kind == AssistantItem::Kind::lesson) editLesson(item);
    // A workflow run by the automation service has no graph here: its edit is the information sheet.
    else if (item.kind == AssistantItem::Kind::workflow && item.isN8nWorkflow()) showWorkflowInfo(item);
    else if (item.kind == AssistantItem::Kind::workflow) editWorkflow(item);
    else editAssistant(item, item.kind == AssistantItem::Kind::role);
}

// Each call builds a fresh set. Menus and the detail view keep copies that may outlive the page,
// so the callbacks hold guarded pointers and not a bare `this`.
AssistantActions AssistantsContent::actions()
{
    AssistantActions actions;
    const QPointer<AssistantsContent> guard(this);
    const auto bound = [guard](void (AssistantsContent::*method)(const AssistantItem&)) {
        return [guard, method](const AssistantItem& item) {
            if (guard) (guard->*method)(item);
        };
    };
    actions.start = bound(&AssistantsContent::start);
    actions.edit = bound(&AssistantsContent::edit);
    // Written out because openWorksheet has a second parameter with a default value; a member
    // pointer carries no defaults, so `bound` can't take it.
    actions.worksheet = [guard](const AssistantItem& item) {
        if (guard) guard->openWorksheet(item);
    };
    actions.downloadLessonWorksheet = [guard](const AssistantItem& item, bool answers) {
        if (!guard || !guard->model_ || !guard->services_.functions) return;
        // The model is the library of every window: the page asking hands it its own save dialog.
        guard->model_->setWorksheetMaker(guard->worksheetMaker());
        guard->model_->downloadWorksheet(item, answers);
    };
    actions.share = bound(&AssistantsContent::share);
    actions.copy = bound(&AssistantsContent::copy);
    actions.remove = bound(&AssistantsContent::confirmDelete);
    actions.hide = bound(&AssistantsContent::confirmHide);
    actions.newCollection = bound(&AssistantsContent::askCollection);
    actions.convert = bound(&AssistantsContent::convert);
    // Depends on the workspace alone and not on the page, so it still switches to the chat after
    // the page has closed.
    actions.openChat = [workspace = QPointer<WorkspaceModel>(services_.workspace)](const std::string& chatID) {
        if (!workspace) return;
        workspace->setDestination(Destination::chat(chatID));
        // The chat is seen now: a finished run of it leaves the sidebar's list.
        workspace->tracker().dismiss(chatID);
    };
    return actions;
}

} // namespace Korvane
