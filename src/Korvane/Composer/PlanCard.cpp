// How a proposed plan's card lays out its sections and opens the editor sheet, and how it paints its wash.

#include "Korvane/Composer/PlanCard.h"

#include "Korvane/Composer/PlanEditor.h"
#include "Korvane/Composer/PlanHeadings.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/PlainText.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace Korvane {

namespace {

// `font`, or the fixed-pitch font at its size when its digits differ in width, so that "1." and
// "8." take the same room.
QFont withEvenDigits(const QFont& font)
{
    const QFontMetricsF metrics(font);
    // The zero's advance is the yardstick: the first digit from 1 to 9 that differs from it
    // switches the marker to the fixed-pitch font, and if none differs the font is returned
    // unchanged.
    const auto width = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit)
        if (metrics.horizontalAdvance(QLatin1Char(digit)) != width) {
            auto fixed = monospacedFont();
            fixed.setPointSizeF(font.pointSizeF());
            return fixed;
        }
    return font;
}

// Appends a heading and one line per entry to the column. The labels belong to `parent`, the
// nested layouts to the layout they are added to. With no entries the heading still appears, so a
// caller that wants an empty section hidden must check first.
void section(QVBoxLayout* column, const QString& title, const std::vector<std::string>& entries, bool numbered, QWidget* parent)
{
    auto* box = new QVBoxLayout;
    box->setSpacing(4);
    box->addWidget(heading(title, subheadline, parent));
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // The marker stands apart in the secondary colour; a long entry wraps under its own text, not the marker.
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        // The index counts from zero, so the first entry is marked "1."; unnumbered sections use a
        // bullet.
        auto* marker = plainText(new QLabel(numbered ? QStringLiteral("%1.").arg(index + 1) : QStringLiteral("\u2022"), parent));
        marker->setObjectName(QStringLiteral("planMarker"));
        marker->setForegroundRole(QPalette::PlaceholderText);
        marker->setTextInteractionFlags(Qt::TextSelectableByMouse);
        marker->setFont(withEvenDigits(marker->font()));
        auto* text = plainText(new QLabel(QString::fromStdString(entries[index]), parent));
        text->setObjectName(QStringLiteral("planLine"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(marker, 0, Qt::AlignTop);
        // The stretch of 1 gives the text all the width the marker leaves. Both are aligned to the
        // top, so the marker stays beside the first line when a long entry wraps.
        line->addWidget(text, 1, Qt::AlignTop);
        box->addLayout(line);
    }
    column->addLayout(box);
}

} // namespace

PlanCard::PlanCard(DesktopAgent::AgentPlan plan, bool interactive, PlanActions actions, QWidget* parent)
    : QFrame(parent), plan_(std::move(plan)), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("planCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    // Only the exact status "executed" changes the title; any other status shows the ordinary plan
    // title.
    auto* title = heading(say(actions_, plan_.status == "executed" ? "DESKTOP_PLAN_GOAL.PLAN_EXECUTED" : "DESKTOP_PLAN_GOAL.PLAN_TITLE"),
                          headline, this);
    title->setObjectName(QStringLiteral("planTitle"));
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* titleSymbol = new QLabel(this);
    titleSymbol->setObjectName(QStringLiteral("planSymbol"));
    showSymbol(titleSymbol, "list.bullet.clipboard", 16, QPalette::WindowText);
    titleRow->addWidget(titleSymbol);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    // The goal goes in as a list of one, so it gets the same heading and bullet layout as the
    // other sections.
    section(column, say(actions_, "DESKTOP_PLAN_GOAL.GOAL"), {plan_.goal}, false, this);
    // The steps are added without a check, so their heading stands even for a plan with none,
    // while empty criteria and risks are left out entirely.
    section(column, say(actions_, "DESKTOP_PLAN_GOAL.STEPS"), plan_.steps, true, this);
    if (!plan_.successCriteria.empty()) section(column, say(actions_, "DESKTOP_PLAN_GOAL.CRITERIA"), plan_.successCriteria, false, this);
    if (!plan_.risks.empty()) section(column, say(actions_, "DESKTOP_PLAN_GOAL.RISKS"), plan_.risks, false, this);
    // A card that is not interactive ends with the text; the buttons and their connections below
    // are never created.
    if (!interactive) return;
    auto* row = new QHBoxLayout;
    auto* execute = new QPushButton(say(actions_, "DESKTOP_PLAN_GOAL.EXECUTE"), this);
    execute->setObjectName(QStringLiteral("execute"));
    // The prominent action: filled with the accent colour.
    execute->setStyleSheet(QStringLiteral("QPushButton { background: palette(highlight); color: palette(highlighted-text);"
                                          " border: none; border-radius: 5px; padding: 4px 12px; }"));
    auto* edit = new QPushButton(say(actions_, "DESKTOP_PLAN_GOAL.EDIT_PLAN"), this);
    edit->setObjectName(QStringLiteral("editPlan"));
    auto* discuss = new QPushButton(say(actions_, "DESKTOP_PLAN_GOAL.DISCUSS"), this);
    discuss->setObjectName(QStringLiteral("discuss"));
    row->addWidget(execute);
    row->addWidget(edit);
    row->addWidget(discuss);
    // The stretch takes the spare width, keeping the three buttons together at the start of the
    // row.
    row->addStretch(1);
    column->addLayout(row);
    connect(execute, &QPushButton::clicked, this, [this] {
        // The card's own plan is handed over as it stands at the click. Without a callback the
        // click does nothing.
        if (actions_.execute) actions_.execute(plan_);
    });
    connect(edit, &QPushButton::clicked, this, [this] {
        // The editor works from the card's plan and the same actions, so it can reach the
        // workspace without going through the card. Its parent is the window, not the card.
        auto* editor = new PlanEditor(plan_, actions_, window());
        // Each click creates a new editor, so it must delete itself on closing; otherwise closed
        // ones would pile up until the window is destroyed.
        editor->setAttribute(Qt::WA_DeleteOnClose);
        editor->open();
    });
    connect(discuss, &QPushButton::clicked, this, [this] {
        if (actions_.discuss) actions_.discuss();
    });
}

void PlanCard::paintEvent(QPaintEvent* event)
{
    // The frame is painted first, so the wash lies over it; the child labels and buttons are
    // painted afterwards and stay untinted.
    QFrame::paintEvent(event);
    // A faint wash of the text colour (its quaternary shade, 10 %, at 35 %), so it follows the appearance.
    auto fill = palette().color(QPalette::WindowText);
    // The product is an opacity of 0.035, about 9 of 255.
    fill.setAlphaF(0.10 * 0.35);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The corner radius of 12 stays within the layout's margin of 14, so the rounding does not cut
    // into the contents.
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

} // namespace Korvane
