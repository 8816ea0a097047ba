// How the knowledge hub's video and course cards, their grid and the latest video's row are drawn and laid out.

#include "Korvane/Knowledge/MediaCard.h"
#include "Korvane/Localisation/Utf8Text.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/ContentImage.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QAction>
#include <QDateTime>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace Korvane {

namespace {

// Builds the widgets for videos and courses, and a grid that makes its cards only as they come
// near the visible part of a scroll area. Cards and the latest video's row take their behaviour
// from the callbacks in KnowledgeCardActions, copy what they need later, and test a callback
// before calling it. The grid receives its cards from a Maker callback. Resizing and scrolling
// lead to fillVisible, which turns the scroll position into a depth for buildUntil; that adds rows
// until the measured height reaches it, then place sets the geometry. Measuring and placing must
// use the same columns and row heights, or the grid's height and its cards would disagree.
QFont scaled(QFont font, qreal factor, QFont::Weight weight = QFont::Normal)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// Secondary and tertiary text: the placeholder colour, the tertiary one fainter still.
void tone(QLabel* label, qreal alpha = 1.0)
{
    // Changes a copy of the label's palette and sets it back, so only this label is affected. The
    // factor multiplies the alpha the placeholder colour already has: 0.5 with a factor of 0.6
    // becomes 0.3.
    auto palette = label->palette();
    auto colour = palette.color(QPalette::PlaceholderText);
    colour.setAlphaF(static_cast<float>(colour.alphaF() * alpha));
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Entry text comes from data; without this, QLabel guesses the format and could render text
    // that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A picture that keeps 16:9 at whatever width its card gives it.
class CardPicture : public ContentImage {
public:
    using ContentImage::ContentImage;
    bool hasHeightForWidth() const override { return true; }
    // Whole-number division rounds down: a width of 240 gives 135, and 340 gives 191.
    int heightForWidth(int width) const override { return width * 9 / 16; }
    QSize sizeHint() const override { return {MediaCards::minColumn, MediaCards::minColumn * 9 / 16}; }
    // Kept tiny so that the picture doesn't set a lower limit on the width of its card.
    QSize minimumSizeHint() const override { return {16, 9}; }
};

// The pin toggle of a card or of the latest video.
QToolButton* pinToggle(const KnowledgeEntry& entry, const KnowledgeCardActions& actions, L10n& l10n, QWidget* parent)
{
    // Read once, while the button is built; the check state, icon and help text below all follow
    // from it. Without a `pinned` callback the entry counts as not pinned.
    const bool pinned = actions.pinned && actions.pinned(entry);
    auto* pin = new QToolButton(parent);
    pin->setObjectName(QStringLiteral("pin"));
    pin->setAutoRaise(true);
    pin->setCheckable(true);
    pin->setChecked(pinned);
    pin->setIcon(symbolIcon(pinned ? "pin.fill" : "pin"));
    const auto help = qt(l10n.text(pinned ? "KENNISBANK.UNPIN" : "KENNISBANK.PIN"));
    pin->setToolTip(help);
    pin->setAccessibleName(help + QStringLiteral(" ") + qt(entry.title));
    // Captures copies of the callback and the entry, because the references passed in may be gone
    // by the time of a click. With `parent` as context, the connection ends when the parent is
    // destroyed.
    QObject::connect(pin, &QToolButton::clicked, parent, [toggle = actions.togglePin, entry] {
        if (toggle) toggle(entry);
    });
    return pin;
}

// The picture of the latest video: the button is its picture, with a focus ring of its own.
class PictureButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!hasFocus()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        // The inset of 1.5 is half the pen's width of 3, so the whole stroke falls inside the
        // button's rectangle.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 12, 12);
    }
};

} // namespace

QString abbreviatedDate(const QDate& date, const std::string& language)
{
    // The locale's long date without its weekday and with the month abbreviated.
    const QLocale locale(qt(language));
    // Takes the weekday with a directly following comma, full stop or Arabic comma and the spaces
    // after it. "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy" here and "MMM d, yyyy" after the
    // replacement below.
    static const QRegularExpression weekday(QStringLiteral("dddd[,.\u060C]?\\s*"));
    auto pattern = locale.dateFormat(QLocale::LongFormat).remove(weekday).trimmed();
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, pattern);
}

std::string_view cardPlaceholder(const KnowledgeEntry& entry)
{
    // An entry without a link type compares unequal, so it gets the video symbol, like any type
    // other than e-learning.
    return entry.linkType() == "e-learning" ? "graduationcap" : "play.rectangle";
}

std::string_view openHelpKey(const KnowledgeEntry& entry)
{
    // A missing link type becomes the empty text and so ends, like an unknown type, at the
    // external link's key.
    const auto type = entry.linkType().value_or("");
    return type == "video"        ? "ADMIN.DOCUMENTATIE_CARD.VIEW_VIDEO"
           : type == "e-learning" ? "ADMIN.DOCUMENTATIE_CARD.VIEW_COURSE"
           : type == "sidebar"    ? "ADMIN.DOCUMENTATIE_CARD.OPEN_IN_SIDEBAR"
                                  : "ADMIN.DOCUMENTATIE_CARD.OPEN_EXTERNAL_LINK";
}

// Keeps its own copies of the entry and the open callback, since both are used long after
// construction. The date, badge, description and tag labels are made only when the entry has
// something for them; their accessors return null otherwise.
MediaCard::MediaCard(const KnowledgeEntry& entry, const KnowledgeCardActions& actions, L10n& l10n, QWidget* parent)
    : QFrame(parent), entry_(entry), opener_(actions.open)
{
    setObjectName(qt(entry.key));
    setAccessibleName(qt(entry.title));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);

    picture_ = new CardPicture(std::string(cardPlaceholder(entry)), actions.http, this);
    picture_->setObjectName(QStringLiteral("cardPicture"));
    picture_->setCornerRadius(pictureRadius);
    picture_->setAccessibleName(qt(l10n.text("ADMIN.DOCUMENTATIE_CARD.ALT_IMAGE")));
    QSizePolicy pictureSize(QSizePolicy::Expanding, QSizePolicy::Preferred);
    pictureSize.setHeightForWidth(true);
    picture_->setSizePolicy(pictureSize);
    column->addWidget(picture_);
    if (actions.loadPicture) actions.loadPicture(*picture_, entry);

    auto* header = new QHBoxLayout;
    header->setSpacing(spacing);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new LineLimitedLabel(qt(entry.title), 2, this, MediaCards::maxColumn);
    title_->setObjectName(QStringLiteral("cardTitle"));
    title_->setFont(scaled(title_->font(), 1.0, QFont::DemiBold));
    title_->setToolTip(qt(entry.title));
    titles->addWidget(title_);
    if (const auto created = entry.createdDate()) {
        // The day is taken in local time, not UTC: an entry created at 23:30 UTC shows the next
        // day's date for a user one hour ahead.
        const auto day = QDateTime::fromMSecsSinceEpoch(
                             std::chrono::duration_cast<std::chrono::milliseconds>(created->time_since_epoch()).count())
                             .toLocalTime()
                             .date();
        // Dutch is the fallback when there is no language object to ask.
        date_ = plainLabel(abbreviatedDate(day, l10n.language() ? l10n.language()->value() : std::string("nl")), this);
        date_->setObjectName(QStringLiteral("cardDate"));
        date_->setFont(scaled(date_->font(), 0.85));
        tone(date_);
        titles->addWidget(date_);
    }
    // The stretch gives spare width to the titles, which keeps the pin at the row's far end.
    header->addLayout(titles, 1);
    pin_ = pinToggle(entry, actions, l10n, this);
    header->addWidget(pin_, 0, Qt::AlignTop);
    column->addLayout(header);

    if (entry.preview) {
        badge_ = plainLabel(qt(l10n.text("COURSE_PREVIEW.BADGE")), this);
        badge_->setObjectName(QStringLiteral("cardBadge"));
        badge_->setFont(scaled(badge_->font(), 0.85, QFont::DemiBold));
        auto palette = badge_->palette();
        palette.setColor(QPalette::WindowText, QColor(0xe0, 0x7b, 0x00));
        badge_->setPalette(palette);
        column->addWidget(badge_);
    }
    if (!entry.description.empty()) {
        description_ = new LineLimitedLabel(qt(entry.description), 3, this, MediaCards::maxColumn);
        description_->setObjectName(QStringLiteral("cardDescription"));
        description_->setFont(scaled(description_->font(), 0.95));
        tone(description_);
        column->addWidget(description_);
    }
    QStringList tags;
    // A missing member, a value that is no list and list items that are no text are passed over
    // without an error. A list of "Excel", 3 and "Word" gives "Excel · Word"; if no text remains,
    // no label is made.
    if (const auto* list = member(entry.data, "tags"); list && list->arrayValue())
        for (const auto& tag : *list->arrayValue())
            if (const auto* text = tag.stringValue()) tags << qt(*text);
    if (!tags.isEmpty()) {
        tags_ = plainLabel(tags.join(QStringLiteral(" · ")), this);
        tags_->setObjectName(QStringLiteral("cardTags"));
        tags_->setFont(scaled(tags_->font(), 0.85));
        tone(tags_, 0.6);
        column->addWidget(tags_);
    }
    // Open stands at the bottom of the card, whatever the card above it holds.
    column->addStretch(1);
    open_ = new QPushButton(symbolIcon(entry.systemImage), qt(l10n.text("COMMON.OPEN")), this);
    open_->setObjectName(QStringLiteral("cardOpen"));
    open_->setToolTip(qt(l10n.text(openHelpKey(entry))));
    connect(open_, &QPushButton::clicked, this, [this] {
        if (opener_) opener_(entry_);
    });
    column->addWidget(open_, 0, Qt::AlignLeading);

    // The entry's menu: Open, then Pin or Unpin.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* openAction = new QAction(qt(l10n.text("COMMON.OPEN")), this);
    connect(openAction, &QAction::triggered, this, [this] {
        if (opener_) opener_(entry_);
    });
    // The menu's wording is fixed here, from the same question the pin button asks, so both start
    // out in agreement.
    const bool pinned = actions.pinned && actions.pinned(entry);
    auto* pinAction = new QAction(qt(l10n.text(pinned ? "KENNISBANK.UNPIN" : "KENNISBANK.PIN")), this);
    connect(pinAction, &QAction::triggered, this, [toggle = actions.togglePin, entry] {
        if (toggle) toggle(entry);
    });
    // A context menu made from a widget's actions lists them in the order they were added, so this
    // order is the menu's order.
    addActions({openAction, pinAction});
}

void MediaCard::paintEvent(QPaintEvent*)
{
    // A shade of the page, a little towards its text, so it reads on a light and a dark page.
    const auto page = palette().color(QPalette::Window);
    const auto ink = palette().color(QPalette::WindowText);
    // Mixes 94% page with 6% text per channel and drops the fraction: white under black text gives
    // 239, black under white text gives 15.
    const QColor shade(static_cast<int>(page.red() * 0.94 + ink.red() * 0.06), static_cast<int>(page.green() * 0.94 + ink.green() * 0.06),
                       static_cast<int>(page.blue() * 0.94 + ink.blue() * 0.06));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
}

void MediaCard::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Accepting stops the event from going on to the parent widget. Double clicks on the card's
    // buttons are handled by those buttons and don't arrive here.
    event->accept();
    if (opener_) opener_(entry_);
}

// Makes no cards yet; the first ones come with a resize or a signal from the followed scroll area.
MediaCards::MediaCards(std::vector<KnowledgeEntry> entries, Maker make, QWidget* parent)
    : QWidget(parent), entries_(std::move(entries)), make_(std::move(make))
{
    setObjectName(QStringLiteral("knowledgeCardGrid"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// n columns need n - 1 gaps, so adding one gap to the width lets each column count as 240 + 16. A
// width of 752 gives 768 / 256 = 3 columns, 751 gives 2, and anything below 240 still gives 1,
// which keeps later divisions valid.
int MediaCards::columnsFor(int width) { return std::max(1, (width + gap) / (minColumn + gap)); }

int MediaCards::columnWidthFor(int width)
{
    const int columns = columnsFor(width);
    // At 1000 wide, three columns share 1000 - 32 and get 322 each. At 700, two columns would get
    // 342 and are held at 340. The lower bound keeps the width positive for a grid that has no
    // width yet.
    return std::clamp((width - gap * (columns - 1)) / columns, 1, maxColumn);
}

// Counts only the cards made so far, so the height grows as rows are built and is 0 before the
// first. Two rows of 300 and 280 give 300 + 16 + 280 = 596.
int MediaCards::heightForWidth(int width) const
{
    const auto columns = static_cast<std::size_t>(columnsFor(width));
    const int column = columnWidthFor(width);
    int height = 0;
    for (std::size_t first = 0; first < cards_.size(); first += columns) {
        int row = 0;
        for (std::size_t index = first; index < std::min(cards_.size(), first + columns); ++index) {
            const int wanted = cards_[index]->hasHeightForWidth() ? cards_[index]->heightForWidth(column) : cards_[index]->sizeHint().height();
            row = std::max(row, wanted);
        }
        height += (first == 0 ? 0 : gap) + row;
    }
    return height;
}

QSize MediaCards::sizeHint() const
{
    // Measures at the current width but asks for only one column's width, so the hint doesn't hold
    // a wide grid open.
    const int width = std::max(this->width(), minColumn);
    return {minColumn, heightForWidth(width)};
}

void MediaCards::buildUntil(int bottom)
{
    // Making or showing a card can cause a resize or a scroll range change that leads back here
    // through fillVisible. The flag turns such a nested call away while cards_ is being extended.
    if (building_) return;
    building_ = true;
    const auto columns = static_cast<std::size_t>(columnsFor(width()));
    bool made = false;
    while (cards_.size() < entries_.size() && heightForWidth(width()) < bottom) {
        // The end of the row now being filled. With 3 columns, 5 cards give 6, which completes a
        // row left short by a change of width; 6 cards give 9, a new row. It lies beyond the
        // current count as long as entries remain, so the outer loop always advances.
        const auto end = std::min(entries_.size(), (cards_.size() / columns + 1) * columns);
        while (cards_.size() < end) {
            // Cards are made in entry order, so a card's index is also its entry's index. The
            // maker must return a widget, as it is used at once.
            auto* card = make_(entries_[cards_.size()], this);
            cards_.push_back(card);
            // A child added to a parent that is already visible stays hidden until it is shown.
            card->show();
        }
        made = true;
    }
    building_ = false;
    // Without new cards nothing asks for a new layout. This ends the cycle in which a taller grid
    // changes the scroll range, which calls fillVisible again.
    if (!made) return;
    // Tells the enclosing layout that the height for this width has changed; place then positions
    // the new cards, which have no geometry of their own yet.
    updateGeometry();
    place();
}

void MediaCards::follow(QScrollArea* area)
{
    // Only connects; no cards are built by this call. The guarded pointer turns null when the area
    // is deleted, and a grid without an area builds all its cards at its next resize.
    area_ = area;
    if (!area) return;
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &MediaCards::fillVisible);
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &MediaCards::fillVisible);
}

void MediaCards::fillVisible()
{
    // A grid whose page has been replaced (and waits to be deleted) builds nothing more.
    if (!area_ || !area_->widget() || !area_->widget()->isAncestorOf(this) || width() <= 0) return;
    // The grid's top inside the scrolled page, which may hold other content above it. mapTo needs
    // an ancestor, which the check above ensures.
    const int top = mapTo(area_->widget(), QPoint(0, 0)).y();
    const int viewport = area_->viewport()->height();
    // The bottom of the visible area plus one more screen, in grid coordinates. Scrolled to 500
    // with a viewport of 800 and the grid at 300, it is 500 + 1600 - 300 = 1800. For a grid still
    // far below, it is zero or negative and nothing is built.
    buildUntil(area_->verticalScrollBar()->value() + viewport * 2 - top);
}

void MediaCards::place()
{
    const int columns = columnsFor(width());
    const int column = columnWidthFor(width());
    const int used = columns * column + gap * (columns - 1);
    // Centres the columns in what the width cap leaves over: at 495 wide, a single column of 340
    // starts at 77.
    const int left = std::max(0, (width() - used) / 2);
    int y = 0;
    for (std::size_t first = 0; first < cards_.size(); first += static_cast<std::size_t>(columns)) {
        const auto end = std::min(cards_.size(), first + static_cast<std::size_t>(columns));
        int row = 0;
        // The tallest card sets the row's height before any is placed, so all cards in the row can
        // share it.
        for (auto index = first; index < end; ++index)
            row = std::max(row, cards_[index]->hasHeightForWidth() ? cards_[index]->heightForWidth(column) : cards_[index]->sizeHint().height());
        for (auto index = first; index < end; ++index) {
            // The position within the row. With a width of 700, a column of 340 and a margin of 2,
            // slots 0 and 1 start at 2 and 358, or at 358 and 2 when mirrored.
            const int slot = static_cast<int>(index - first);
            // Mirrored pages fill their rows from the right.
            const int x = layoutDirection() == Qt::RightToLeft ? width() - left - (slot + 1) * column - slot * gap : left + slot * (column + gap);
            cards_[index]->setGeometry(x, y, column, row);
        }
        y += row + gap;
    }
}

void MediaCards::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Cards already made are moved to the new columns even if no further ones are needed, since
    // buildUntil places cards only after making some.
    place();
    fillVisible();
    // Outside a scroll area every card is made.
    if (!area_) buildUntil(std::numeric_limits<int>::max());
}

LatestVideoRow::LatestVideoRow(const KnowledgeEntry& entry, const KnowledgeCardActions& actions, L10n& l10n, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("knowledgeLatestVideo"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);

    button_ = new PictureButton(this);
    button_->setObjectName(QStringLiteral("latestVideoPicture"));
    // The picture and play symbol are positioned by hand rather than by a layout, which relies on
    // this fixed size.
    button_->setFixedSize(pictureSize);
    button_->setFocusPolicy(Qt::StrongFocus);
    button_->setCursor(Qt::PointingHandCursor);
    button_->setAccessibleName(qt(l10n.text("ADMIN.DOCUMENTATIE_CARD.VIEW_VIDEO")) + QStringLiteral(" ") + qt(entry.title));
    picture_ = new ContentImage("play.rectangle", actions.http, button_);
    picture_->setCornerRadius(12);
    picture_->setGeometry(QRect(QPoint(), pictureSize));
    // Lets clicks through to the button underneath; the play symbol needs the same, as it lies on
    // top.
    picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture_->setAccessibleName(qt(l10n.text("ADMIN.DOCUMENTATIE_CARD.ALT_IMAGE")));
    if (actions.loadPicture) actions.loadPicture(*picture_, entry);
    // Made after the picture, so it is stacked above it.
    play_ = new QLabel(button_);
    play_->setObjectName(QStringLiteral("latestVideoPlay"));
    play_->setPixmap(symbolPixmap("play.circle.fill", 54, Qt::white, devicePixelRatioF()));
    // The extra 24 leaves 12 on each side of the symbol, matching the shadow's blur radius. The
    // label is then 78 square and is centred at 171, 79.
    play_->setFixedSize(54 + 24, 54 + 24);
    play_->setAlignment(Qt::AlignCenter);
    play_->move((pictureSize.width() - play_->width()) / 2, (pictureSize.height() - play_->height()) / 2);
    play_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* shadow = new QGraphicsDropShadowEffect(play_);
    shadow->setColor(QColor(0, 0, 0, 84));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 0);
    play_->setGraphicsEffect(shadow);
    // Holds its own copies, as this row keeps neither the entry nor the callbacks as fields.
    connect(button_, &QAbstractButton::clicked, this, [open = actions.open, entry] {
        if (open) open(entry);
    });
    row->addWidget(button_, 0, Qt::AlignTop);

    auto* details = new QVBoxLayout;
    details->setSpacing(8);
    auto* title = plainLabel(qt(entry.title), this);
    title->setObjectName(QStringLiteral("latestVideoTitle"));
    title->setFont(scaled(title->font(), 1.5, QFont::DemiBold));
    details->addWidget(title);
    if (!entry.description.empty()) {
        auto* description = plainLabel(qt(entry.description), this);
        description->setObjectName(QStringLiteral("latestVideoDescription"));
        tone(description);
        details->addWidget(description);
    }
    pin_ = pinToggle(entry, actions, l10n, this);
    details->addWidget(pin_, 0, Qt::AlignLeading);
    // Takes up the spare height, so the text and pin stay at the top beside a taller picture.
    details->addStretch(1);
    row->addLayout(details, 1);
}

QWidget* unavailableView(std::string_view symbol, const QString& title, QWidget* parent)
{
    // The parent owns the view and everything in it; with a null parent, that falls to the caller.
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("knowledgeUnavailable"));
    // Keeps the symbol's name readable from the finished widget.
    view->setProperty("symbol", qt(symbol));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* picture = new QLabel(view);
    picture->setObjectName(QStringLiteral("unavailableSymbol"));
    showSymbol(picture, symbol, 48, QPalette::PlaceholderText);
    picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture);
    auto* heading = new QLabel(title, view);
    heading->setObjectName(QStringLiteral("unavailableTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setAlignment(Qt::AlignCenter);
    heading->setFont(scaled(heading->font(), 1.3, QFont::Bold));
    layout->addWidget(heading);
    return view;
}

} // namespace Korvane
