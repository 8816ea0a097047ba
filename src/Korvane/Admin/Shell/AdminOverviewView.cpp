// How the console's start page lays out its tiles and runs its search.

#include "Korvane/Admin/Shell/AdminOverviewView.h"

#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Knowledge/MediaCard.h"
#include "Korvane/Widgets/LineLimitedLabel.h"
#include "Korvane/Widgets/ActivatableRows.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/UnavailableView.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QResizeEvent>
#include <QStyle>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace Korvane::Admin {

namespace {

// The row is parented before its message is set, so the caller has only to place it in a layout.
QWidget* errorLabel(const std::string& text, QWidget* parent)
{
    auto* row = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("adminErrorLabel"), parent);
    row->setMessage(qt(text));
    return row;
}

// The title-3 size over the body size.
constexpr qreal titleThreeScale = 1.15;

// Types match exactly and in lower case, as they come with the hit. A type not listed, the empty
// one included, gets the person symbol.
std::string_view hitSymbol(const std::string& type)
{
    if (type == "school") return "building.columns";
    if (type == "board") return "building.2";
    if (type == "employee") return "person.text.rectangle";
    return "person";
}

// Tiles in as many columns as fit, each 230 to 340 points wide and 12 apart, rows 12 apart and
// items top-aligned, the whole at the leading edge.
class TileGrid : public QWidget {
public:
    static constexpr int narrowest = 230;
    static constexpr int widest = 340;
    static constexpr int gap = 12;

    using QWidget::QWidget;

    // The grid becomes the tile's parent and so its owner. updateGeometry tells the enclosing
    // layout to ask for the height again. The tile itself gets its place in the next resizeEvent.
    void add(QWidget* tile)
    {
        tile->setParent(this);
        tiles_.push_back(tile);
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    // Runs the same arithmetic as the real placement but moves nothing, so the height the page's
    // layout reserves is the one the tiles then take up.
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return {widest, heightForWidth(widest)}; }
    QSize minimumSizeHint() const override { return {narrowest, heightForWidth(narrowest)}; }

protected:
    // This is where tiles are moved. Measuring passes false and leaves them alone.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place(width(), true);
    }

private:
    // Walks the tiles row by row and returns the total height for the given width. It sets
    // geometry only when apply is true, which is why it can be const and serve both measuring and
    // placing.
    int place(int width, bool apply) const
    {
        // n columns need n * 230 + (n - 1) * 12, so adding one gap to the width lets a plain
        // division count them: 713 gives 725 / 242 = 2, 714 gives 726 / 242 = 3. The max keeps one
        // column when the width is below 230, which also avoids dividing by zero on the next line.
        const int columns = std::max(1, (width + gap) / (narrowest + gap));
        // The columns share what the gaps leave: at 1100 there are four of (1100 - 36) / 4 = 266.
        // At 700 there are two, each 344 cut to 340, and the last 8 stay empty at the trailing
        // edge. Below 230 the single column keeps 230 and reaches past the grid.
        const int column = std::clamp((width - gap * (columns - 1)) / columns, narrowest, widest);
        int y = 0;
        for (std::size_t first = 0; first < tiles_.size(); first += static_cast<std::size_t>(columns)) {
            int rowHeight = 0;
            const auto end = std::min(tiles_.size(), first + static_cast<std::size_t>(columns));
            for (auto i = first; i < end; ++i) {
                auto* tile = tiles_[i];
                // Height is asked for at the final column width, since wrapped text grows as the
                // column narrows. Each tile keeps its own height; the tallest one only decides
                // where the next row starts.
                const int height = tile->hasHeightForWidth() ? tile->heightForWidth(column) : tile->sizeHint().height();
                rowHeight = std::max(rowHeight, height);
                if (apply) {
                    const int x = static_cast<int>(i - first) * (column + gap);
                    // x is counted from the leading edge and visualRect mirrors it for
                    // right-to-left languages: in a 700 wide grid the first 340 wide tile then
                    // starts at 360 instead of 0.
                    tile->setGeometry(QStyle::visualRect(layoutDirection(), rect(), QRect(x, y, column, height)));
                }
            }
            y += rowHeight + gap;
        }
        // Takes back the gap added after the last row: three rows of 80 reach 276 and give 264.
        // Without tiles y is 0, and the max turns -12 into 0.
        return std::max(0, y - gap);
    }

    // Plain pointers in display order. The grid owns the tiles as their parent, so a tile must not
    // be deleted on its own while the grid still lists it.
    std::vector<QWidget*> tiles_;
};

// Works byte by byte for ASCII keys. The cast to unsigned char is needed because toupper is
// undefined for negative values other than EOF.
std::string upper(std::string text)
{
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

AdminTile::AdminTile(const AdminPanel& panel, std::optional<std::int64_t> count, std::int64_t alerts, L10n& l10n,
                     QWidget* parent)
    : QFrame(parent), route_(panel.route)
{
    setObjectName(QStringLiteral("adminTile"));
    setProperty("route", QString::fromUtf8(slug(panel.route).data(), static_cast<qsizetype>(slug(panel.route).size())));
    // Without a focus policy the frame would get no key events, and keyPressEvent could not open
    // the tile from the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // The same limits as the grid's column clamp, so the geometry the grid sets is not cut by the
    // tile's own bounds.
    setMinimumWidth(TileGrid::narrowest);
    setMaximumWidth(TileGrid::widest);
    // The tint is worked out once, when the tile is built. HexArgb below is needed to carry the
    // transparency into the style sheet; the plain colour name would drop it.
    auto hover = palette().color(QPalette::Active, QPalette::Highlight);
    hover.setAlphaF(0.15);
    // The selector names the object because QLabel is a QFrame too: a bare QFrame rule would draw
    // the border and background around each label inside the tile.
    setStyleSheet(QStringLiteral("QFrame#adminTile { background: palette(base); border: 1px solid palette(mid);"
                                 " border-radius: 10px; }"
                                 "QFrame#adminTile:hover { background: %1; }")
                      .arg(hover.name(QColor::HexArgb)));
    const auto title = qt(l10n.text(panel.titleKey));
    const auto description = qt(l10n.text(panel.descriptionKey));
    // The frame has no text of its own for a screen reader, so it takes the title and description
    // of its labels.
    setAccessibleName(title);
    setAccessibleDescription(description);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* icon = new QLabel(this);
    // The active tint: tiles built while a tenant switch blocks the console would keep the grey of
    // the disabled palette once it is enabled again.
    icon->setObjectName(QStringLiteral("adminTileIcon"));
    showSymbol(icon, panel.systemImage, 28, QPalette::Highlight);
    icon->setFixedSize(32, 32);
    icon->setAlignment(Qt::AlignCenter);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* heading = new QHBoxLayout;
    auto* name = new QLabel(title, this);
    name->setObjectName(QStringLiteral("adminTileTitle"));
    auto font = name->font();
    font.setBold(true);
    name->setFont(font);
    heading->addWidget(name, 1);
    // Alerts take the place of the count: 2 alerts and a count of 40 show 2, no alerts show 40. A
    // count of 0 is still shown; only a missing one leaves the heading bare.
    if (alerts >= 1) {
        auto* badge = new QLabel(QString::number(alerts), this);
        badge->setObjectName(QStringLiteral("adminTileBadge"));
        badge->setAccessibleName(qt(l10n.text("SCHOOL_BUDGET.ALERTS")));
        badge->setStyleSheet(QStringLiteral("background: #d32f2f; color: white; border-radius: 8px;"
                                            " padding: 1px 6px; font-weight: 600;"));
        heading->addWidget(badge);
    } else if (count) {
        auto* number = new QLabel(QString::number(*count), this);
        number->setObjectName(QStringLiteral("adminTileCount"));
        number->setForegroundRole(QPalette::PlaceholderText);
        heading->addWidget(number);
    }
    column->addLayout(heading);
    auto* text = new LineLimitedLabel(description, 2, this, MediaCards::maxColumn);
    text->setObjectName(QStringLiteral("adminTileDescription"));
    text->setFont(calloutFont(text->font()));
    text->setForegroundRole(QPalette::PlaceholderText);
    // Room for two lines even when the description fills one, so tiles in a row line up. It is
    // measured after the callout font is set, since the line spacing depends on it.
    text->setMinimumHeight(text->fontMetrics().lineSpacing() * 2);
    text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    column->addWidget(text);
    row->addLayout(column, 1);
    // Presses on the labels go to the tile itself. This has to stay last, because findChildren
    // sees only the children that exist by now.
    for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The widget that was pressed also receives the release, so the bounds check lets a person cancel
// by dragging off the tile. The base class is called after the signal, so a receiver must not
// delete the tile at once; the view retires its tiles through deleteLater.
void AdminTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT activated(route_);
    QFrame::mouseReleaseEvent(event);
}

// Key_Return is the main key and Key_Enter the one on the keypad. Returning early leaves the event
// accepted, so the surrounding scroll area does not act on it as well; other keys pass on through
// the base class.
void AdminTile::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT activated(route_);
        return;
    }
    QFrame::keyPressEvent(event);
}

// Sets up the parts that stay for the view's lifetime: the field, the content row and the
// connections. The body below them is replaced by rebuild, so typing does not disturb the field.
// The closing watch call builds the first body and needs content_ and the page in place.
AdminOverviewView::AdminOverviewView(AdminWorkspace& workspace, L10n& l10n, QWidget* parent,
                                     std::shared_ptr<const DesktopCore::Clock> clock)
    : QScrollArea(parent), workspace_(workspace), l10n_(l10n),
      search_(new AdminOverviewSearch(workspace, std::move(clock), this))
{
    setObjectName(QStringLiteral("adminOverview"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(20);
    field_ = new QLineEdit(page);
    field_->setObjectName(QStringLiteral("adminSearchField"));
    field_->setPlaceholderText(qt(l10n_.text("COMMON.SEARCH")));
    field_->setClearButtonEnabled(true);
    field_->setMaximumWidth(420);
    outer->addWidget(field_);
    // The content as wide as the page allows up to 1100, at the leading edge.
    content_ = new QHBoxLayout;
    content_->setSpacing(0);
    // With a stretch factor of 0 against the body's 1, this spacer gets room only once the body
    // has reached its maximum width, which keeps the body at the leading edge.
    content_->addStretch(0);
    outer->addLayout(content_);
    outer->addStretch();
    setWidget(page);

    // The text goes only to the search object; the page is redrawn when that reports changed.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) { search_->setQuery(text.toStdString()); });
    connect(search_, &AdminOverviewSearch::changed, this, &AdminOverviewView::rebuild);
    // The four signals share one signature, so their member pointers have one type and fit in a
    // single list.
    for (auto signal : {&AdminWorkspace::countsChanged, &AdminWorkspace::budgetAlertsChanged,
                        &AdminWorkspace::audienceChanged, &AdminWorkspace::tenantErrorChanged})
        connect(&workspace_, signal, this, &AdminOverviewView::rebuild);
    // Moves the error connection to the workspace's current model and redraws. Without the
    // disconnect a former model that still lives would go on triggering rebuilds; watched_ is a
    // QPointer, so one already deleted reads as null and is skipped.
    const auto watch = [this] {
        if (watched_) disconnect(watched_, nullptr, this, nullptr);
        watched_ = &workspace_.admin();
        connect(watched_, &NativeAdminModel::errorChanged, this, &AdminOverviewView::rebuild);
        rebuild();
    };
    connect(&workspace_, &AdminWorkspace::adminChanged, this, watch);
    watch();
}

// Once the field sits in another widget's layout, that widget is its parent and the page no longer
// deletes it. The QPointer is null if the field is already gone, and deleting null does nothing. A
// field still on the page leaves its parent as it is deleted, so it is not deleted twice.
AdminOverviewView::~AdminOverviewView()
{
    delete field_.data();
}

// Shows one state at a time, tested in this order: running, failed, hits, nothing found. A running
// search therefore hides an earlier failure or earlier hits. The box is made without a parent and
// gets one when rebuild adds it to the body's layout.
QWidget* AdminOverviewView::searchBox()
{
    auto* box = new QGroupBox(qt(l10n_.text("ADMIN.GLOBAL_SEARCH.RESULTS")));
    box->setObjectName(QStringLiteral("adminSearchResults"));
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(8);
    if (search_->searching()) {
        auto* row = new QHBoxLayout;
        auto* spinner = new QProgressBar(box);
        // An empty range makes the bar a busy indicator, as the search has no measurable progress.
        spinner->setRange(0, 0);
        spinner->setMaximumWidth(60);
        spinner->setTextVisible(false);
        row->addWidget(spinner);
        auto* text = new QLabel(qt(l10n_.text("ADMIN.GLOBAL_SEARCH.SEARCHING")), box);
        text->setObjectName(QStringLiteral("adminSearchState"));
        text->setForegroundRole(QPalette::PlaceholderText);
        row->addWidget(text, 1);
        layout->addLayout(row);
    } else if (search_->searchFailed()) {
        auto* row = new QHBoxLayout;
        auto* text = new QLabel(qt(l10n_.text("ADMIN.GLOBAL_SEARCH.LOAD_ERROR")), box);
        text->setObjectName(QStringLiteral("adminSearchState"));
        row->addWidget(text, 1);
        auto* retry = new QPushButton(qt(l10n_.text("COMMON.RETRY")), box);
        retry->setObjectName(QStringLiteral("adminSearchRetry"));
        connect(retry, &QPushButton::clicked, search_, &AdminOverviewSearch::retry);
        row->addWidget(retry);
        layout->addLayout(row);
    } else if (!search_->hits().empty()) {
        for (const auto& hit : search_->hits()) {
            auto* row = new QPushButton(box);
            row->setObjectName(QStringLiteral("adminSearchHit"));
            // All hit rows share one object name, so the key is what tells them apart.
            row->setProperty("hitKey", qt(hit.key()));
            row->setFlat(true);
            QStringList caption;
            // The type is upper-cased to form the key: "school" looks up
            // ADMIN.GLOBAL_SEARCH.TYPES.SCHOOL. Empty parts are left out, so the caption has no
            // stray separator when only one is there.
            const auto type = l10n_.text("ADMIN.GLOBAL_SEARCH.TYPES." + upper(hit.type));
            if (!type.empty()) caption << qt(type);
            if (!hit.context.empty()) caption << qt(hit.context);
            // The button has no text of its own, only labels laid over it, so its spoken name is
            // put together here.
            row->setAccessibleName(qt(hit.label) + QStringLiteral("\n") + caption.join(QStringLiteral(" · ")));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(4, 4, 4, 4);
            line->setSpacing(10);
            auto* icon = new QLabel(row);
            icon->setObjectName(QStringLiteral("adminSearchHitSymbol"));
            showSymbol(icon, hitSymbol(hit.type), 20, QPalette::Highlight);
            icon->setFixedWidth(20);
            line->addWidget(icon, 0, Qt::AlignVCenter);
            auto* words = new QVBoxLayout;
            words->setSpacing(1);
            auto* label = new QLabel(qt(hit.label), row);
            label->setObjectName(QStringLiteral("adminSearchHitLabel"));
            words->addWidget(label);
            auto* under = new QLabel(caption.join(QStringLiteral(" · ")), row);
            under->setObjectName(QStringLiteral("adminSearchHitCaption"));
            under->setFont(captionFont(under->font()));
            under->setForegroundRole(QPalette::PlaceholderText);
            words->addWidget(under);
            line->addLayout(words);
            line->addStretch();
            // Lets clicks on the labels reach the button. It runs after the last label is made, as
            // later children would be missed.
            for (auto* child : row->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
            // A push button sizes itself by its own text, which is empty here, and not by a layout
            // placed on it. Without this minimum the rows would be too low for their two lines.
            row->setMinimumSize(line->sizeHint());
            // The hit is captured by value, because the search may replace its list while the row
            // still stands.
            connect(row, &QPushButton::clicked, this, [this, hit] { workspace_.open(hit); });
            layout->addWidget(row);
        }
    } else {
        auto* text = new QLabel(qt(l10n_.text("ADMIN.GLOBAL_SEARCH.NO_RESULTS")), box);
        text->setObjectName(QStringLiteral("adminSearchState"));
        text->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(text);
    }
    return box;
}

// Builds the whole body anew from the current state of the workspace and the search. It runs on
// each of the connected signals, so nothing inside the body may hold state that has to outlive a
// change.
void AdminOverviewView::rebuild()
{
    // Detached at once, deleted later: a retry button of the old body may be the one being clicked.
    if (body_) {
        body_->hide();
        body_->setParent(nullptr);
        body_->deleteLater();
    }
    body_ = new QWidget(widget());
    body_->setMaximumWidth(1100);
    // Index 0 puts the body before the spacer that the constructor added.
    content_->insertWidget(0, body_, 1);
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(28);
    // The two errors are independent and can stand one above the other.
    if (const auto& error = workspace_.admin().error()) layout->addWidget(errorLabel(*error, body_));
    if (const auto& error = workspace_.tenantError()) layout->addWidget(errorLabel(*error, body_));
    const bool box = search_->boxShown();
    if (box) layout->addWidget(searchBox());
    // The function passed in turns a text key into the current language, so the filter can compare
    // against the words the person sees.
    const auto sections = AdminOverviewSearch::filtered(workspace_.audience().sections(), search_->needle(),
                                                        [this](std::string_view key) { return l10n_.text(key); });
    // The page-wide empty state is only for when no search box is shown; the box reports its own
    // lack of results.
    if (sections.empty() && !box) {
        auto* empty = new UnavailableView(body_);
        empty->setObjectName(QStringLiteral("adminNoResults"));
        empty->show("magnifyingglass", qt(l10n_.text("ADMIN.NO_RESULTS", {{"query", search_->query()}})),
                    qt(l10n_.text("NATIVE.SEARCH.TRY_ANOTHER")));
        layout->addWidget(empty);
    }
    for (const auto& section : sections) {
        // The area's symbol before its title.
        auto* head = new QWidget(body_);
        auto* headRow = new QHBoxLayout(head);
        headRow->setContentsMargins(0, 0, 0, 0);
        headRow->setSpacing(8);
        auto* mark = new QLabel(head);
        mark->setObjectName(QStringLiteral("adminSectionSymbol"));
        auto* heading = new QLabel(head);
        heading->setObjectName(QStringLiteral("adminSectionHeading"));
        heading->setText(qt(l10n_.text(titleKey(section.area))));
        auto font = heading->font();
        // A body font of 10 points gives a heading of 11.5.
        font.setPointSizeF(font.pointSizeF() * titleThreeScale);
        font.setWeight(QFont::DemiBold);
        heading->setFont(font);
        heading->setAccessibleName(heading->text());
        exposeRole(*heading, QAccessible::Heading);
        // The symbol is as high as a line of the enlarged heading, so it has to follow the font
        // change above.
        showSymbol(mark, symbol(section.area), QFontMetrics(font).height(), QPalette::WindowText);
        headRow->addWidget(mark);
        headRow->addWidget(heading);
        headRow->addStretch();
        layout->addWidget(head);
        auto* grid = new TileGrid(body_);
        for (const auto& entry : section.panels) {
            const auto counted = workspace_.counts().find(entry.route);
            // Stays empty when the workspace has no count for the route, which the tile shows
            // differently from a count of 0.
            std::optional<std::int64_t> count;
            if (counted != workspace_.counts().end()) count = counted->second;
            // Budget alerts belong to the chats panel alone; the other tiles get 0 and so fall
            // back to their count.
            const auto alerts = entry.route == AdminRoute::chats ? workspace_.budgetAlerts() : 0;
            auto* tile = new AdminTile(entry, count, alerts, l10n_, grid);
            connect(tile, &AdminTile::activated, this, [this](AdminRoute route) { workspace_.setSelection(route); });
            grid->add(tile);
        }
        // Added once its tiles are in, so the layout's first measurement covers them all.
        layout->addWidget(grid);
    }
}

} // namespace Korvane::Admin
