// How the weekly reports place lays out its sections and each week's report.

#include "Korvane/Insights/WeeklyReportsScreen.h"

#include "Korvane/Insights/GroupsBackButton.h"
#include "Korvane/Insights/InsightRefreshButton.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Messages/FlowLayout.h"
#include "Korvane/Widgets/ActivatableRows.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/ItemBackdrop.h"
#include "Korvane/Widgets/LoadingBar.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/UnavailableView.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QPushButton>
#include <QRectF>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {
namespace {

// The subheadline and title 2 against the body's 13 points: about 11 and 17.
constexpr double subheadlineScale = 0.85;
constexpr double title2Scale = 17.0 / 13.0;

// Scales the font it is given, so the result follows the user's base size: 13 points at
// title2Scale gives 17. Works on a copy; the caller's font is unchanged.
QFont weighted(QFont font, double scale = 1.0)
{
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Qt offers no tabular figures: a fixed-pitch face keeps the digits of equal width.
QFont digitsFont(const QFont& font)
{
    return monospacedFont(font);
}

// A worded text whose figures alone stand in the fixed-pitch face: set as a whole in it, the words
// of a joined script (Arabic) are drawn with their letters spread apart.
QString withEvenDigits(const QString& text)
{
    static const QRegularExpression figures(QStringLiteral("([0-9]+)"));
    // Escaping must come before the spans are added, or the spans themselves would be shown as
    // text. The entities it produces contain no digits, so the pattern below cannot break one
    // apart.
    auto html = text.toHtmlEscaped();
    // Only runs of the digits 0 to 9 are wrapped: "3 (12)" gets two spans, and the brackets, signs
    // and words stay in the label's own font. The result is HTML and needs a rich-text label.
    html.replace(figures, QStringLiteral("<span style=\"font-family:'%1'\">\\1</span>").arg(monospacedFamily().toHtmlEscaped()));
    return html;
}

// A label's alignment at the leading edge of its parent's direction, whatever the direction of its own text.
Qt::Alignment leadingEdge(const QWidget* parent)
{
    // Without AlignAbsolute Qt would mirror left and right once more in a right-to-left layout and
    // undo the choice made here. The direction is read at the time of the call, so a label must be
    // aligned anew if it changes.
    return (parent->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
}

// A backend's text, shown as written: never taken for markup.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Under QLabel's default automatic format, a name such as "<b>x</b>" would be drawn bold
    // instead of as written.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// A week's figure: the number in the title-2 size and semibold over its name in the caption size and the
// secondary colour, read out as one.
QWidget* metricTile(std::int64_t number, const QString& name, QWidget* parent)
{
    auto* tile = new QWidget(parent);
    auto* box = new QVBoxLayout(tile);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* value = new QLabel(QString::number(number), tile);
    value->setObjectName("metricValue");
    value->setFont(weighted(digitsFont(value->font()), title2Scale));
    value->setAlignment(leadingEdge(tile));
    box->addWidget(value);
    auto* caption = captionLabel(name, tile);
    caption->setObjectName("metricName");
    caption->setFont(captionFont(caption->font()));
    box->addWidget(caption);
    // One element read as number and name: the labels themselves are not read again.
    tile->setAccessibleName(value->text() + QLatin1Char(' ') + name);
    // The tile takes over the role of a text for assistive tools, with the name set above; its two
    // labels are then hidden so that the figure is not announced twice.
    exposeRole(*tile, QAccessible::StaticText);
    hideFromAccessibility(*value);
    hideFromAccessibility(*caption);
    return tile;
}

using Translate = std::function<QString(std::string_view, const TranslationParameters&)>;

// A topic's chip: its text on a capsule of the secondary colour at a faint opacity, the ends half
// circles whatever the chip's height.
class TopicChip final : public QLabel {
public:
    TopicChip(const QString& text, QWidget* parent) : QLabel(parent)
    {
        setObjectName("topicChip");
        setTextFormat(Qt::PlainText);
        setText(text);
        // The margins are part of the label's size hint, so the chip grows 16 wide and 6 high
        // around its text. The capsule is painted over the full rect and thereby surrounds the
        // text.
        setContentsMargins(8, 3, 8, 3);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner block ends this painter's life before QLabel paints below. Qt allows only
            // one active painter on a widget at a time, and the label opens its own.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor fill = palette().color(QPalette::PlaceholderText);
            // Multiplies instead of replacing the alpha, so a palette colour that is already
            // translucent becomes fainter still: 0.5 gives 0.06.
            fill.setAlphaF(fill.alphaF() * 0.12);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            const QRectF box(rect());
            painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        }
        // Comes after the capsule so that the text lies on top of it.
        QLabel::paintEvent(event);
    }
};

// The week's topics as chips in the callout size on a faint capsule, wrapped onto as many rows as
// the width needs; each text is shown as it is, never looked up.
class ChipFlow final : public QWidget {
public:
    // Makes one chip per item in the order given. The chips are children of this widget and go
    // with it.
    ChipFlow(const QStringList& items, QWidget* parent) : QWidget(parent)
    {
        auto* flow = new FlowLayout(this, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const auto& item : items) {
            auto* chip = new TopicChip(item, this);
            chip->setFont(calloutFont(chip->font()));
            flow->addWidget(chip);
        }
    }
};

// An open week: its figures, the trend of its conversations, its topics and its alert themes.
class ReportDetail final : public QWidget {
public:
    ReportDetail(const WeeklyReport& report, const Translate& text, QWidget* parent);
};

// One above Qt::UserRole, which holds the section's id on the same item.
constexpr int countRole = Qt::UserRole + 1;

// A section's row: "person.3", then its name on one line over its number of reports in the caption
// size and the secondary colour.
class SectionRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const QFontMetrics name(option.font);
        const QFontMetrics count(captionFont(option.font));
        // Must agree with `paint`: the 10 are its insets of 5 above and below, the 1 is the gap
        // between the two lines. Changing one side alone clips the count or leaves it off centre.
        return {option.rect.width(), name.height() + 1 + count.height() + 10};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem plain = option;
        // Fills a copy with the item's own text, icon and state, since the option passed in is
        // const.
        initStyleOption(&plain, index);
        // The backdrop is told that the text and icon are drawn here, as both follow below in this
        // delegate's own layout.
        drawItemBackdrop(painter, plain, DrawnByDelegate::textAndIcon);
        const bool selected = option.state & QStyle::State_Selected;
        const auto area = option.rect.adjusted(8, 5, -8, -5);
        const auto colour = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // Half of the 18 is taken off the centre line, which centres the icon over both text
        // lines.
        const QRect iconRect(area.left(), area.center().y() - 9, 18, 18);
        // The device pixel ratio is passed along so that the symbol is made for the screen's real
        // resolution. On a selected row it takes the highlighted text's colour, because the
        // highlight colour would vanish against the selection.
        painter->drawPixmap(iconRect, symbolPixmap("person.3", 18, selected ? colour : option.palette.color(QPalette::Highlight),
                                                   painter->device()->devicePixelRatioF()));
        // QRect::right() is left + width - 1, so the text starts 25 to the right of the area's
        // left edge: 17 for the icon, 8 for the gap.
        const int textLeft = iconRect.right() + 8;
        const QFontMetrics nameMetrics(option.font);
        // Cut to the same width as the rectangle it is drawn in below, so a long name ends in an
        // ellipsis instead of being clipped.
        const auto nameText = nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.right() - textLeft);
        // The view passes one painter from row to row; without the save and restore, this row's
        // pen and font would leak into whatever is drawn next.
        painter->save();
        painter->setPen(colour);
        painter->setFont(option.font);
        painter->drawText(QRect(textLeft, area.top(), area.right() - textLeft, nameMetrics.height()), Qt::AlignLeading | Qt::AlignVCenter, nameText);
        const auto small = captionFont(option.font);
        painter->setFont(small);
        painter->setPen(selected ? colour : option.palette.color(QPalette::PlaceholderText));
        // Starts one unit under the name's line, matching the gap counted in `sizeHint`.
        painter->drawText(QRect(textLeft, area.top() + nameMetrics.height() + 1, area.right() - textLeft, QFontMetrics(small).height()),
                          Qt::AlignLeading | Qt::AlignVCenter, index.data(countRole).toString());
        painter->restore();
    }
};

// A report's disclosure row: the arrow, then the week in the headline style over its summary in the
// callout size and the secondary colour; a click anywhere on the row opens or closes it.
class DisclosureRow final : public QWidget {
public:
    DisclosureRow(QToolButton* arrow, const QString& period, const QString& summary, QWidget* parent) : QWidget(parent), arrow_(arrow)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 2, 0, 2);
        // The row takes ownership of the arrow. `showSection` deletes only the widgets it finds in
        // its layout, so the arrow has to be the row's child to go with it.
        arrow->setParent(this);
        layout->addWidget(arrow, 0, Qt::AlignTop);
        auto* labels = new QVBoxLayout;
        labels->setSpacing(2);
        auto* periodLabel = new QLabel(period, this);
        periodLabel->setObjectName("reportPeriod");
        periodLabel->setFont(weighted(periodLabel->font()));
        periodLabel->setAlignment(leadingEdge(this));
        labels->addWidget(periodLabel);
        auto* summaryLabel = captionLabel(summary, this);
        // Callout replaces the caption size that `captionLabel` is otherwise paired with in this
        // file; the label's colour is kept.
        summaryLabel->setFont(calloutFont(summaryLabel->font()));
        labels->addWidget(summaryLabel);
        layout->addLayout(labels, 1);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release outside the row cancels the click. A click on the arrow is handled by the
        // button itself and does not arrive here, so it toggles once. Toggling leads to a rebuild
        // that deletes this row; because that rebuild is queued, the call on the next line still
        // has a live object.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) arrow_->toggle();
        QWidget::mouseReleaseEvent(event);
    }

private:
    // A child of this row, so it is valid for as long as the row is.
    QToolButton* arrow_;
};

// Lays everything out once from the report and keeps neither the report nor the lookup. A change
// of language or data shows only because `showSection` builds a new one.
ReportDetail::ReportDetail(const WeeklyReport& report, const Translate& text, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("reportDetail-%1").arg(qt(report.id)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 6, 0, 6);
    layout->setSpacing(12);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(24);
    const auto tile = [&](std::int64_t number, std::string_view key) { figures->addWidget(metricTile(number, text(key, {}), this)); };
    tile(report.conversations, "GROUPS_DASHBOARD.CONVERSATIONS");
    // Left out at 0, by the same rule as in `reportSummary`, so that row and detail agree. The
    // other three tiles stand even at 0.
    if (report.guided > 0) tile(report.guided, "GROUPS_DASHBOARD.GUIDED_CONVERSATIONS");
    tile(report.activeStudents, "GROUPS_DASHBOARD.ACTIVE_STUDENTS");
    tile(report.alerts, "GROUPS_DASHBOARD.ALERTS");
    figures->addStretch(1);
    layout->addLayout(figures);
    auto* trend = new QHBoxLayout;
    auto* trendIcon = new QLabel(this);
    trendIcon->setObjectName("trendSymbol");
    // Only the sign matters: 4 gives the rising line, -3 the falling one and 0 the flat one. A
    // report without the figure was decoded as 0 and so also reads as flat.
    const auto* symbol = report.conversationChange > 0   ? "chart.line.uptrend.xyaxis"
                         : report.conversationChange < 0 ? "chart.line.downtrend.xyaxis"
                                                         : "chart.line.flattrend.xyaxis";
    // The symbol belongs to the secondary line, so it takes the same colour as the text beside it.
    showSymbol(trendIcon, symbol, 16, QPalette::PlaceholderText);
    trend->addWidget(trendIcon);
    // The figure is passed with its sign, "-3" for a fall. The stretch gives the sentence the rest
    // of the row.
    trend->addWidget(captionLabel(text("GROUPS_DASHBOARD.CONVERSATION_CHANGE", {{"count", std::to_string(report.conversationChange)}}), this), 1);
    layout->addLayout(trend);
    const auto heading = [&](std::string_view key, const char* name) {
        auto* label = new QLabel(text(key, {}), this);
        label->setObjectName(name);
        label->setFont(weighted(label->font(), subheadlineScale));
        return label;
    };
    // An empty list shows no heading either; the same goes for the alert themes below.
    if (!report.topics.empty()) {
        auto* topics = new QVBoxLayout;
        topics->setSpacing(6);
        topics->addWidget(heading("GROUPS_DASHBOARD.TOPICS", "topicsHeading"));
        QStringList items;
        // A topic called "Fractions" counted 4 times becomes the chip "Fractions (4)". The topic's
        // change is not shown.
        for (const auto& topic : report.topics)
            items << qt(topic.name) + QStringLiteral(" (") + QString::number(topic.count) + QLatin1Char(')');
        topics->addWidget(new ChipFlow(items, this));
        layout->addLayout(topics);
    }
    if (!report.alertThemes.empty()) {
        auto* themes = new QVBoxLayout;
        themes->setSpacing(4);
        themes->addWidget(heading("GROUPS_DASHBOARD.ALERT_SECTION", "alertThemesHeading"));
        for (const auto& theme : report.alertThemes) {
            // Each theme gets a widget of its own rather than a bare layout, because the
            // accessible name and role need a widget to sit on.
            auto* themeRow = new QWidget(this);
            themeRow->setObjectName("alertThemeRow");
            auto* row = new QHBoxLayout(themeRow);
            row->setContentsMargins(0, 0, 0, 0);
            auto* name = plainLabel(qt(theme.name), themeRow);
            row->addWidget(name);
            row->addStretch(1);
            // A theme without a change is worded with 0. This plain text is kept apart from the
            // HTML made of it, because the accessible name below needs it without tags.
            const auto changeText = text("GROUPS_DASHBOARD.ALERT_CHANGE", {{"count", std::to_string(theme.count)},
                                                                           {"change", std::to_string(theme.change.value_or(0))}});
            auto* change = captionLabel(QString(), themeRow);
            change->setObjectName("alertChange");
            change->setWordWrap(false);
            // Set explicitly because `withEvenDigits` returns HTML; the translated text in it has
            // been escaped there.
            change->setTextFormat(Qt::RichText);
            change->setText(withEvenDigits(changeText));
            row->addWidget(change);
            themeRow->setAccessibleName(name->text() + QLatin1Char(' ') + changeText);
            exposeRole(*themeRow, QAccessible::StaticText);
            hideFromAccessibility(*name);
            hideFromAccessibility(*change);
            themes->addWidget(themeRow);
        }
        layout->addLayout(themes);
    }
}

} // namespace

// Builds the whole widget tree but neither model nor request; those wait for the first
// `showEvent`. Handlers here therefore test `model_` before using it.
WeeklyReportsScreen::WeeklyReportsScreen(Services services, std::optional<std::string> groupID, WorkspaceModel& workspace,
                                         L10n& l10n, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), groupID_(std::move(groupID)), workspace_(workspace), l10n_(l10n)
{
    setObjectName("weeklyReportsScreen");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 8, 12, 8);
    back_ = groupsBackButton(workspace_, l10n_, this);
    toolbar->addWidget(back_);
    title_ = new QLabel(this);
    title_->setFont(weighted(title_->font(), 1.3));
    toolbar->addWidget(title_);
    toolbar->addStretch(1);
    refresh_ = new InsightRefreshButton(l10n_, this);
    // Calls the model directly instead of `startLoad`, so a manual refresh keeps the chosen
    // section and the open weeks and does not open the first week again. The button is hidden
    // while offline or without access.
    connect(refresh_, &QToolButton::clicked, this, [this] {
        if (model_) model_->load();
    });
    toolbar->addWidget(refresh_);
    layout->addLayout(toolbar);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);

    // Two pages whose order matters: index 0 is the page with loading bar, message and retry
    // button, index 1 the list beside the reports. `refresh` selects them by number.
    stack_ = new QStackedWidget(this);
    auto* empty = new QWidget(stack_);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    firstLoad_ = loadingBar(empty, QStringLiteral("reportsFirstLoad"));
    emptyLayout->addWidget(firstLoad_, 0, Qt::AlignCenter);
    placeholder_ = new UnavailableView(empty);
    placeholder_->setObjectName("reportsPlaceholder");
    emptyLayout->addWidget(placeholder_);
    retry_ = new QPushButton(empty);
    // Visible only after a failed load, as `refresh` decides.
    connect(retry_, &QPushButton::clicked, this, [this] {
        if (model_) model_->load();
    });
    emptyLayout->addWidget(retry_, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    stack_->addWidget(empty);

    auto* panes = new QWidget(stack_);
    auto* row = new QHBoxLayout(panes);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* side = new QWidget(panes);
    side->setFixedWidth(250);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(8, 8, 8, 8);
    sideHeading_ = captionLabel(QString(), side);
    sideHeading_->setFont(weighted(captionFont(sideHeading_->font())));
    sideLayout->addWidget(sideHeading_);
    list_ = new QListWidget(side);
    list_->setObjectName("reportSections");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setIconSize(QSize(18, 18));
    // A view does not take ownership of its delegate; the parent given here is what frees it.
    list_->setItemDelegate(new SectionRowDelegate(list_));
    // The list holds one row per section in the model's order, so a row number is also a section
    // index. The checks cover -1, which the list reports when it has no current row.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int index) {
        if (!model_ || index < 0 || index >= static_cast<int>(model_->sections().size())) return;
        selection_ = model_->sections()[static_cast<std::size_t>(index)].id;
        const auto& section = model_->sections()[static_cast<std::size_t>(index)];
        // Choosing a section opens its first week, even one closed earlier. Weeks opened in other
        // sections stay in the set and are open again on return.
        if (!section.reports.empty()) expanded_.insert(section.reports.front().id);
        showSection();
    });
    sideLayout->addWidget(list_, 1);
    row->addWidget(side);
    auto* divider = new QFrame(panes);
    divider->setFrameShape(QFrame::VLine);
    row->addWidget(divider);
    auto* scroll = new QScrollArea(panes);
    // Lets the pane follow the width of the scroll area, so that texts and chips wrap instead of
    // scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    reports_ = new QWidget(scroll);
    reports_->setObjectName("reportsPane");
    reportRows_ = new QVBoxLayout(reports_);
    reportRows_->setContentsMargins(20, 14, 20, 14);
    reportRows_->setSpacing(10);
    scroll->setWidget(reports_);
    row->addWidget(scroll, 1);
    stack_->addWidget(panes);
    layout->addWidget(stack_, 1);
    connect(&workspace_, &WorkspaceModel::offlineModeChanged, this, [this] {
        // Back online the reports start afresh, as on a first visit: nothing chosen, nothing open,
        // read again (opened offline, they were never read at all).
        if (model_ && !workspace_.offlineMode()) {
            // Emptied before the load starts, because its completion picks the first row only when
            // nothing is selected.
            selection_.clear();
            expanded_.clear();
            startLoad();
        }
        // Runs in both directions: going offline changes only the page shown, and leaves sections
        // and choice as they are.
        refresh();
    });
    // The place stays while the language changes, so every text is worded anew; rows, choice and open weeks stay.
    connect(&l10n_, &L10n::changed, this, [this] {
        refreshTexts();
        refresh();
    });
    // The fixed texts are set first, then `refresh` decides what is visible.
    refreshTexts();
    refresh();
}

// Covers only the texts that do not depend on the model. Those of the sections, reports and
// messages are worded in `refresh` and `showSection`, so a change of language needs both calls.
void WeeklyReportsScreen::refreshTexts()
{
    title_->setText(text("GROUPS_DASHBOARD.REPORT_OVERVIEW_TITLE"));
    back_->setText(text("SHARED.NAVIGATION.GROEPEN"));
    back_->setToolTip(back_->text());
    refresh_->retranslate(l10n_);
    retry_->setText(text("GROUPS_DASHBOARD.RETRY"));
    sideHeading_->setText(text("GROUPS_DASHBOARD.REPORT_OVERVIEW_SUBTITLE"));
}

QString WeeklyReportsScreen::text(std::string_view key, const TranslationParameters& parameters) const
{
    return qt(l10n_.text(key, parameters));
}

// Takes both lookups as parameters and reads nothing from a screen. 12 conversations, 3 guided and
// 1 alert give three parts with a middle dot between them; with 0 guided there are two.
QString WeeklyReportsScreen::reportSummary(const WeeklyReport& report, const std::function<QString(std::string_view)>& text,
                                           const std::function<QString(std::string_view, std::int64_t)>& count)
{
    // Counted nouns take the language's plural form; "guided" qualifies the conversations and has none.
    QStringList parts{count("GROUPS_DASHBOARD.COUNTS.CONVERSATIONS", report.conversations)};
    if (report.guided > 0) parts << QString::number(report.guided) + QLatin1Char(' ') + text("GROUPS_DASHBOARD.GUIDED_CONVERSATIONS");
    parts << count("GROUPS_DASHBOARD.COUNTS.ALERTS", report.alerts);
    return parts.join(QStringLiteral(" \u00B7 "));
}

void WeeklyReportsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!model_) {
        // Made once, at the first show; later shows reuse its sections without reading again.
        model_ = std::make_unique<WeeklyReportsModel>(services_.call, groupID_);
        // Connected before the load starts, because `load` announces its start at once and the
        // loading bar depends on it.
        connect(model_.get(), &WeeklyReportsModel::changed, this, &WeeklyReportsScreen::refresh);
        startLoad();
    }
    refresh();
}

// Needs an existing model; both callers make sure of that. When offline or without access, nothing
// is requested and the completion does not run. After an offline first show, the handler of
// `offlineModeChanged` comes back here.
void WeeklyReportsScreen::startLoad()
{
    if (workspace_.offlineMode() || !aiInsightsAllowed(workspace_.context(), services_.edition)) return;
    // The guard covers a reply that arrives after the screen is gone.
    model_->load([guard = QPointer<WeeklyReportsScreen>(this)] {
        // Returns early on an empty list, for which front() would be undefined.
        if (!guard || !guard->model_ || guard->model_->sections().empty()) return;
        // The first week of the first section opens also when a section was chosen while the reports were read.
        const auto& first = guard->model_->sections().front();
        if (!first.reports.empty()) guard->expanded_.insert(first.reports.front().id);
        // The model emits `changed` before it calls this, so the list already has its rows.
        // Setting row 0 fires `currentRowChanged`, which stores the selection and draws the
        // section; with a selection already made, the section is redrawn directly to show the
        // opened week.
        if (guard->selection_.empty()) guard->list_->setCurrentRow(0);
        else guard->showSection();
    });
}

// Derives the visible page from workspace and model, and may be called at any time. The order of
// the checks is a ranking: offline, no access, first load, failure, no reports, and only then the
// list.
void WeeklyReportsScreen::refresh()
{
    const auto& context = workspace_.context();
    const auto roles = context.roles();
    // The way back belongs to the reports' toolbar: the offline and no-access views have none.
    back_->setVisible(!workspace_.offlineMode() && aiInsightsAllowed(context, services_.edition) &&
                      std::ranges::find(roles, "medewerker") != roles.end() && context.isDocent());
    const bool busy = model_ && model_->loading();
    refresh_->setBusy(busy);
    // An empty symbol stands for "still loading" and shows the bar in place of the message. Bar
    // and message are never visible together.
    const auto showPlaceholder = [this](std::string_view symbol, const QString& description, bool retry) {
        firstLoad_->setVisible(symbol.empty());
        placeholder_->setVisible(!symbol.empty());
        if (!symbol.empty()) placeholder_->show(symbol, text("GROUPS_DASHBOARD.REPORT_OVERVIEW_TITLE"), description);
        retry_->setVisible(retry);
        stack_->setCurrentIndex(0);
    };
    // Hidden up front so that the two returns below leave it hidden; it comes back once neither
    // applies.
    refresh_->setVisible(false);
    if (workspace_.offlineMode()) return showPlaceholder("icloud.slash", text("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE"), false);
    if (!aiInsightsAllowed(context, services_.edition)) return showPlaceholder("lock", text("ADMIN.AI_ALERTS.PRIVACY_NOTE"), false);
    refresh_->setVisible(true);
    // The bar is for the first load: `loaded` turns true with the first reply, so a later read
    // leaves a filled list on view.
    if (!model_ || (model_->loading() && !model_->loaded())) return showPlaceholder({}, {}, false);
    // Tested before the sections, because a failed reload keeps the old ones and they would
    // otherwise hide the error.
    if (model_->failed()) return showPlaceholder("exclamationmark.triangle", text("GROUPS_DASHBOARD.REPORT_OVERVIEW_ERROR"), true);
    if (model_->sections().empty()) return showPlaceholder("doc.text.magnifyingglass", text("GROUPS_DASHBOARD.NO_REPORTS"), false);
    stack_->setCurrentIndex(1);
    // Without it, restoring the row below would run the handler of `currentRowChanged` as if the
    // user had chosen the section, and reopen a first week that had been closed.
    const QSignalBlocker quiet(list_);
    list_->clear();
    int current = -1;
    for (const auto& section : model_->sections()) {
        const auto count = section.reports.size();
        // One report has a text of its own without a figure. Zero does not occur, since
        // `sectionsOf` makes a section only for a report.
        const auto reports = count == 1 ? text("GROUPS_DASHBOARD.REPORT_COUNT_SINGLE")
                                        : text("GROUPS_DASHBOARD.REPORT_COUNT_MULTIPLE", {{"count", std::to_string(count)}});
        auto* item = new QListWidgetItem(qt(section.name));
        item->setData(countRole, reports);
        // Gives screen readers both lines of the row, because the count is otherwise only painted
        // by the delegate.
        item->setData(Qt::AccessibleTextRole, qt(section.name) + QStringLiteral(", ") + reports);
        item->setData(Qt::UserRole, qt(section.id));
        list_->addItem(item);
        // The selection is remembered by id, as new data may move a section to another row. If the
        // section is gone, `current` stays -1 and no row is marked.
        if (section.id == selection_) current = list_->count() - 1;
    }
    list_->setCurrentRow(current);
    // Called by hand because the blocked list does not announce its new row.
    showSection();
}

// Empties the right pane and builds it anew from `selection_` and `expanded_`. Those two hold all
// the state that must survive; anything kept only in a row's widgets is lost here.
void WeeklyReportsScreen::showSection()
{
    // takeAt hands over the item but frees nothing, so widget and item are each deleted. The
    // closing stretch has no widget, and deleting the null pointer does nothing.
    while (auto* item = reportRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Without a model the iterator is only a placeholder; the test below checks the model first
    // and never compares or reads it in that case.
    const auto found = model_ ? std::ranges::find(model_->sections(), selection_, &WeeklyReportsModel::Section::id)
                              : std::vector<WeeklyReportsModel::Section>::const_iterator{};
    // Also reached when a reload no longer brings the chosen section.
    if (!model_ || found == model_->sections().end()) {
        auto* none = new UnavailableView(reports_);
        none->setObjectName("reportsNoSelection");
        none->show("person.3", text("GROUPS_DASHBOARD.REPORT_OVERVIEW_TITLE"), text("GROUPS_DASHBOARD.REPORT_OVERVIEW_SUBTITLE"));
        reportRows_->addWidget(none, 1);
        return;
    }
    auto* heading = plainLabel(qt(found->name), reports_);
    heading->setFont(weighted(heading->font(), 1.2));
    // At the page's leading edge, also when the name is written in another direction than the page.
    heading->setAlignment((layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter);
    reportRows_->addWidget(heading);
    const auto translate = [this](std::string_view key) { return text(key); };
    const auto count = [this](std::string_view key, std::int64_t number) { return qt(l10n_.countText(key, number)); };
    for (const auto& report : found->reports) {
        // Open weeks are known by report id, so they stay open through rebuilds and reloads.
        const bool open = expanded_.contains(report.id);
        auto* disclosure = new QToolButton(reports_);
        disclosure->setObjectName(QStringLiteral("report-%1").arg(qt(report.id)));
        disclosure->setCheckable(true);
        // Set before the signal is connected below, so restoring the state does not count as a
        // toggle.
        disclosure->setChecked(open);
        disclosure->setAutoRaise(true);
        disclosure->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // The closed arrow points in the reading direction, to the left in a right-to-left layout.
        disclosure->setArrowType(open ? Qt::DownArrow : (layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow));
        const auto summary = reportSummary(report, translate, count);
        // The button shows only an arrow, so without this name it would be announced with no hint
        // of its week.
        disclosure->setAccessibleName(qt(report.periodLabel()) + QStringLiteral(", ") + summary);
        // The id is captured by value, because the report belongs to the model and may be replaced
        // while the button lives.
        connect(disclosure, &QToolButton::toggled, this, [this, id = report.id](bool on) {
            if (on) expanded_.insert(id);
            else expanded_.erase(id);
            // Queued because `showSection` deletes the very button whose signal is being handled.
            // The rebuild runs once control is back in the event loop, by which time the set above
            // is up to date.
            QMetaObject::invokeMethod(this, &WeeklyReportsScreen::showSection, Qt::QueuedConnection);
        });
        reportRows_->addWidget(new DisclosureRow(disclosure, qt(report.periodLabel()), summary, reports_));
        // The detail is built only for open weeks; closing one removes it in the next rebuild
        // rather than hiding it.
        if (open)
            reportRows_->addWidget(new ReportDetail(
                report, [this](std::string_view key, const TranslationParameters& parameters) { return text(key, parameters); }, reports_));
    }
    // Takes up the spare height so that a few rows stay at the top instead of spreading out. It is
    // removed with the rest at the next rebuild.
    reportRows_->addStretch(1);
}

} // namespace Korvane
