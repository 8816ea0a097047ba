// How the news place lays out its column of cards, pages on as the last card shows and tells what it could not open.

#include "Korvane/News/NewsContent.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/News/NewsCard.h"
#include "Korvane/Widgets/SegmentedPicker.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include "NewsParts.h"

namespace Korvane {

// Shows the model's items as a scrolling column of cards under a toolbar, and asks the model for
// more as the last card comes into view. The model holds the feed: the switch, the refresh button
// and the shortcut only call it, and its signals drive every redraw. A change of items adds or
// clears cards, then updates the spinner and placeholder and queues a check of the last card.
// Scrolling and resizing lead to that same check, which may request the next page and so start the
// round again.
NewsContent::NewsContent(NewsModel& model, NewsActions::Services services, WorkspaceModel& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), workspace_(workspace), l10n_(l10n)
{
    setObjectName(QStringLiteral("newsContent"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The toolbar: the title, the category switch in the middle, the refresh at the end.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("newsToolbar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 10, 16, 10);
    auto* title = new QLabel(text("NIEUWS.TITLE"), bar);
    title->setObjectName(QStringLiteral("newsHeading"));
    title->setFont(scaled(title->font(), 1.3, true));
    barLayout->addWidget(title);
    barLayout->addStretch(1);
    categories_ = new SegmentedPicker(bar);
    categories_->setObjectName(QStringLiteral("newsCategories"));
    categories_->setAccessibleName(text("NIEUWS.CATEGORY"));
    // Each segment is known by its category's raw value.
    for (const auto category : NewsModel::allCategories()) {
        const auto raw = qt(NewsModel::rawValue(category));
        categories_->addItem(text(category == NewsModel::Category::news ? "NIEUWS.FILTER_NEWS" : "NIEUWS.FILTER_UPDATES"), raw);
        categories_->segment(categories_->count() - 1)->setObjectName(QStringLiteral("newsCategory-") + raw);
    }
    categories_->setCurrentIndex(categories_->findData(qt(NewsModel::rawValue(model_.category()))));
    connect(categories_, &SegmentedPicker::activated, this, [this](int index) {
        // The segment's stored raw value is turned back into a category; a text that names none
        // leaves the model as it is.
        if (const auto category = NewsModel::categoryFrom(categories_->itemData(index).toString().toStdString())) model_.setCategory(*category);
    });
    barLayout->addWidget(categories_);
    barLayout->addStretch(1);
    refresh_ = new QToolButton(bar);
    refresh_->setObjectName(QStringLiteral("newsRefresh"));
    refresh_->setIcon(symbolIcon("arrow.clockwise", style()));
    refresh_->setToolTip(text("COMMON.REFRESH"));
    refresh_->setAccessibleName(text("COMMON.REFRESH"));
    refresh_->setAutoRaise(true);
    connect(refresh_, &QToolButton::clicked, this, [this] { model_.refresh(); });
    barLayout->addWidget(refresh_);
    // A toolbar's shortcut: it works wherever the focus is in the window while the feed shows.
    auto* ctrlR = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    ctrlR->setObjectName(QStringLiteral("newsRefreshShortcut"));
    ctrlR->setContext(Qt::WindowShortcut);
    connect(ctrlR, &QShortcut::activated, this, [this] { model_.refresh(); });
    layout->addWidget(bar);

    // Takes over the services, so the parameter is spent after this line. This widget is both
    // owner and host: sheets open over it, and the actions go when it goes. rebuild() makes its
    // cards through this object.
    actions_ = new NewsActions(std::move(services), workspace_, l10n_, this);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("newsScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* canvas = new QWidget(scroll_);
    auto* centred = new QHBoxLayout(canvas);
    centred->setContentsMargins(28, 28, 28, 28);
    column_ = new QWidget(canvas);
    column_->setObjectName(QStringLiteral("newsColumn"));
    // Wider windows leave the surplus at both sides: a canvas of 1200 has 1144 between its
    // margins, so the column takes 920 and 112 stays free left and right.
    column_->setMaximumWidth(920);
    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(22);
    // Cards get a layout of their own, so rebuild() can empty it without touching the spinner and
    // placeholder below, and an entry's place in it matches the item's index.
    cardsLayout_ = new QVBoxLayout;
    cardsLayout_->setSpacing(22);
    columnLayout->addLayout(cardsLayout_);
    auto* busy = new QProgressBar(column_);
    busy->setObjectName(QStringLiteral("newsSpinner"));
    // An empty range makes the bar show endless activity instead of a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumWidth(160);
    spinner_ = busy;
    columnLayout->addWidget(spinner_, 0, Qt::AlignHCenter);
    // The empty column: the newspaper over its title, 80 points down.
    placeholderBox_ = new QWidget(column_);
    auto* placeholderLayout = new QVBoxLayout(placeholderBox_);
    placeholderLayout->setContentsMargins(0, 80, 0, 0);
    placeholderLayout->setSpacing(10);
    auto* placeholderSymbol = new QLabel(placeholderBox_);
    placeholderSymbol->setObjectName(QStringLiteral("newsPlaceholderSymbol"));
    showSymbol(placeholderSymbol, "newspaper", 48, QPalette::PlaceholderText);
    placeholderSymbol->setAlignment(Qt::AlignCenter);
    placeholderLayout->addWidget(placeholderSymbol);
    placeholder_ = new QLabel(placeholderBox_);
    placeholder_->setObjectName(QStringLiteral("newsPlaceholder"));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    placeholder_->setForegroundRole(QPalette::PlaceholderText);
    placeholder_->setFont(scaled(placeholder_->font(), 1.2, true));
    placeholderLayout->addWidget(placeholder_);
    columnLayout->addWidget(placeholderBox_);
    columnLayout->addStretch(1);
    centred->addWidget(column_, 1);
    scroll_->setWidget(canvas);
    layout->addWidget(scroll_, 1);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &NewsContent::checkLastCard);
    // The canvas can grow while this widget keeps its size, as when cards are added, so its
    // resizes are watched separately.
    canvas->installEventFilter(this);

    connect(&model_, &NewsModel::itemsChanged, this, &NewsContent::rebuild);
    connect(&model_, &NewsModel::stateChanged, this, &NewsContent::syncState);
    // The model has the last word on the category; a change made elsewhere moves the switch too.
    connect(&model_, &NewsModel::categoryChanged, this, [this] {
        categories_->setCurrentIndex(categories_->findData(qt(NewsModel::rawValue(model_.category()))));
    });
    syncState();
}

NewsContent::~NewsContent() = default;

QString NewsContent::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Reads the cards from the layout, in feed order, so the last entry is the one checkLastCard()
// measures.
QList<NewsCard*> NewsContent::cards() const
{
    QList<NewsCard*> found;
    for (int n = 0; n < cardsLayout_->count(); ++n)
        if (auto* card = qobject_cast<NewsCard*>(cardsLayout_->itemAt(n)->widget())) found.push_back(card);
    return found;
}

QPushButton* NewsContent::categoryButton(NewsModel::Category category) const
{
    const int index = categories_->findData(qt(NewsModel::rawValue(category)));
    // A category without a segment gives null.
    return index < 0 ? nullptr : categories_->segment(index);
}

// Adds only the items beyond those already shown. With 20 cards and 40 items, indexes 20 to 39 get
// cards and the first 20 stay; with 20 cards and 5 items the column is emptied and 5 are built.
void NewsContent::rebuild()
{
    const auto& items = model_.items();
    // Pages only ever append; anything else (a refresh, another category) starts the column anew.
    if (items.size() < shownItems_ || items.empty()) {
        while (auto* entry = cardsLayout_->takeAt(0)) {
            if (auto* widget = entry->widget()) {
                // Deletion waits for the event loop, so the card is hidden first to vanish at
                // once.
                widget->hide();
                widget->deleteLater();
            }
            // takeAt() hands over the layout entry, which does not own its widget; both need their
            // own deletion.
            delete entry;
        }
        shownItems_ = 0;
    }
    for (auto index = shownItems_; index < items.size(); ++index) {
        const auto& item = items[index];
        // The picture's side alternates by place in the whole feed, not in the page: after cards 0
        // to 4, item 5 has its picture at the end.
        cardsLayout_->addWidget(actions_->card(item, index % 2 == 0, column_));
    }
    shownItems_ = items.size();
    syncState();
    // Queued, so loadMore() is not called from inside the model's own signal. It also covers a
    // page too short to scroll, where no scroll movement would ask for the next.
    QMetaObject::invokeMethod(this, &NewsContent::checkLastCard, Qt::QueuedConnection);
}

// Spinner and placeholder never show together. While loading, the spinner stands below any cards;
// the placeholder needs an idle model without items, and then prefers the error's text to the
// plain notice.
void NewsContent::syncState()
{
    spinner_->setVisible(model_.loading());
    const bool empty = !model_.loading() && model_.items().empty();
    placeholderBox_->setVisible(empty);
    if (empty) placeholder_->setText(model_.error() ? qt(*model_.error()) : text("NIEUWS.NO_NEWS"));
}

void NewsContent::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A taller window can reveal the last card without any scrolling.
    QMetaObject::invokeMethod(this, &NewsContent::checkLastCard, Qt::QueuedConnection);
}

bool NewsContent::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll_->widget() && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &NewsContent::checkLastCard, Qt::QueuedConnection);
    // The event is only observed; the canvas still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void NewsContent::checkLastCard()
{
    const auto shown = cards();
    if (shown.isEmpty() || !isVisible()) return;
    // Cards just added have no place until the scroll area has grown the column to hold them; until
    // then every new card would count as shown. The column's resize asks again.
    auto* canvas = scroll_->widget();
    if (canvas->height() < canvas->minimumSizeHint().height()) return;
    auto* last = shown.back();
    if (last->height() <= 0) return;
    // The card's top in viewport coordinates, negative once scrolled past the upper edge. In a
    // viewport 700 high, a card 220 high with its top at 650 counts as shown, at 900 not yet, and
    // at -220 no longer.
    const auto top = last->mapTo(scroll_->viewport(), QPoint(0, 0)).y();
    // Shown: inside the viewport and not clipped away. The model ignores the call while a page
    // loads or once the feed has ended.
    if (top < scroll_->viewport()->height() && top + last->height() > 0 && !last->visibleRegion().isEmpty()) model_.loadMore();
}

// Takes the same path as a click on a card's button, without needing the card.
void NewsContent::performAction(const NativeContentItem& item) { actions_->performAction(item); }

} // namespace Korvane
