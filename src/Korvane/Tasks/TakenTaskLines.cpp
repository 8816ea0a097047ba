// How a task's title and fact lines are put together and a label chip is painted in its colour.

#include "Korvane/Tasks/TakenTaskLines.h"

#include "Korvane/Localisation/BidiIsolation.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LocalDates.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Tasks/TakenFlow.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdio>
#include "TakenViewParts.h"

namespace Korvane {

// Turns task records into small widgets: a title row, a row of labels and facts, and the coloured
// chip that both use. Colours arrive as hexadecimal text and become a fill here, while days arrive
// as text and are worded in the user's language. The widgets read the task only while being
// constructed and keep no link to it, so a changed task needs new ones.
QColor takenColor(std::string_view color)
{
    // Each pair of digits is one channel: "1976d2" gives 25, 118, 210. A missing or unreadable
    // pair counts as 0, so an empty colour is black.
    return QColor(takenHexByte(0, color), takenHexByte(2, color), takenHexByte(4, color));
}

// Fill and text colour come from the same label colour, which keeps the title readable: the light
// "fbc02d" gets black text. The fill is kept as a member because painting happens later.
TakenLabelChip::TakenLabelChip(const TakenLabel& label, QWidget* parent)
    : QLabel(qt(label.title), parent), fill_(takenColor(label.color))
{
    setObjectName(QStringLiteral("takenLabelChip"));
    setTextFormat(Qt::PlainText);
    setFont(smaller(font(), 0.8));
    // The margins count in the label's size hint, so the capsule is wider and taller than its
    // text.
    setContentsMargins(6, 2, 6, 2);
    auto palette = this->palette();
    palette.setColor(QPalette::WindowText, QColor(qt(takenLabelTextColor(label.color))));
    setPalette(palette);
}

void TakenLabelChip::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before the base class opens its own; two painters must
        // not be active on one widget at once.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        // A radius of half the height makes the ends round: 10 for a chip 20 high.
        painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    }
    // The base class draws the text, so it has to come after the fill or the capsule would cover
    // it.
    QLabel::paintEvent(event);
}

QString takenDayLabel(const std::string& dayText, L10n& l10n)
{
    const auto day = takenDateFromDayText(dayText);
    // A text that is no day is shown as delivered rather than dropped. A day beyond its month
    // still counts as one: "2024-02-30" rolls over to 1 March.
    if (!day) return qt(dayText);
    const auto language = l10n.language() ? l10n.language()->value() : std::string("nl");
    // Noon of the day, so no change of the clock moves it to another day.
    const auto noon = static_cast<double>(QDateTime(*day, QTime(12, 0)).toMSecsSinceEpoch());
    // The day, abbreviated month and year in the order and words of the language.
    if (const auto text = localDateText(noon, "yMMMd", language); !text.empty()) return qt(text);
    // Used when the localised formatter returns nothing: the order is then fixed as day, month,
    // year, and only the month's name follows the language, as in "3 May 2024".
    return QLocale(qt(language)).toString(*day, QStringLiteral("d MMM yyyy"));
}

TakenTaskTitle::TakenTaskTitle(const TakenTask& task, L10n& l10n, QWidget* parent) : QWidget(parent)
{
    auto* row = this;
    row->setObjectName(QStringLiteral("takenTaskTitle"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // Only "hoog" gets a mark; the other priorities leave the row without one.
    if (task.priority == "hoog") {
        auto* mark = new QLabel(row);
        mark->setObjectName(QStringLiteral("takenPriorityHigh"));
        // The error tone follows the light or dark scheme, and the symbol is drawn again in it.
        Appearance::showInTone(mark, Appearance::Tone::error);
        showSymbol(mark, "exclamationmark", QFontMetrics(row->font()).ascent());
        // The symbol carries no text of its own, so the priority is given in words to screen
        // readers and as the tooltip.
        mark->setAccessibleName(qt(l10n.text("TAKEN.TASK.PRIORITY_HOOG")));
        mark->setToolTip(mark->accessibleName());
        layout->addWidget(mark, 0, Qt::AlignTop);
    }
    auto* title = new QLabel(qt(mirroredContent(task.title, TranslationLanguage::isRightToLeft(l10n.language()->value()))), row);
    title->setObjectName(QStringLiteral("takenTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    auto font = title->font();
    font.setStrikeOut(task.done);
    title->setFont(font);
    if (task.done) title->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(title, 1);
    if (task.isNew) {
        // A capsule in the accent colour, drawn as the label chips are.
        const auto accent = row->palette().color(QPalette::Highlight);
        char colour[8];
        // Six digits and the closing zero take seven of the eight bytes, and the masks hold each
        // channel to two digits. An accent of 0, 120, 215 becomes "0078d7".
        std::snprintf(colour, sizeof colour, "%02x%02x%02x", accent.red() & 0xff, accent.green() & 0xff, accent.blue() & 0xff);
        auto* tag = new TakenLabelChip(TakenLabel{"new", l10n.text("TAKEN.NEW"), colour}, row);
        tag->setObjectName(QStringLiteral("takenNewTag"));
        // White on the accent, whatever its lightness.
        auto white = tag->palette();
        white.setColor(QPalette::WindowText, Qt::white);
        tag->setPalette(white);
        auto tagFont = tag->font();
        tagFont.setWeight(QFont::DemiBold);
        tag->setFont(tagFont);
        layout->addWidget(tag, 0, Qt::AlignTop);
    }
}

// Labels go above, facts below, and each part is built only when it has content. With neither, the
// widget hides itself and gets no layout.
TakenTaskMeta::TakenTaskMeta(const TakenTask& task, const std::vector<TakenLabel>& labels, std::chrono::system_clock::time_point now,
                             const TakenCalendar& calendar, L10n& l10n, QWidget* parent)
    : QWidget(parent)
{
    auto* meta = this;
    meta->setObjectName(QStringLiteral("takenTaskMeta"));
    // Both counts come from the checklist lines in the description; a total of 0 means there is no
    // checklist.
    const auto [done, total] = takenChecklistProgress(task.description);
    const bool facts = task.dueDate || total > 0 || task.comments > 0;
    empty_ = labels.empty() && !facts;
    if (empty_) {
        // Shows nothing, and takes no room in its parent's layout.
        setVisible(false);
        return;
    }
    auto* layout = new QVBoxLayout(meta);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (!labels.empty()) {
        auto* chips = new QWidget(meta);
        // The maximum policy stops the chips' area from growing taller than its size hint when the
        // parent has height to spare.
        chips->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        auto* flow = new TakenFlow(4, chips);
        for (const auto& label : labels) flow->addWidget(new TakenLabelChip(label, chips));
        layout->addWidget(chips);
    }
    if (facts) {
        auto* row = new QWidget(meta);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        if (takenDateFromDayText(task.dueDate)) {
            // Year, month and day at fixed width sort as text in date order: "2024-05-09" comes
            // before "2024-05-10". The comparison is strict, so a task due today is not overdue,
            // and neither is a finished one.
            const bool overdue = !task.done && *task.dueDate < takenDayText(now, calendar);
            auto* due = fact("calendar", takenDayLabel(*task.dueDate, l10n), row,
                             overdue ? std::optional(Appearance::Tone::error) : std::nullopt);
            due->setObjectName(overdue ? QStringLiteral("takenDueOverdue") : QStringLiteral("takenDue"));
            line->addWidget(due);
        }
        if (total > 0) {
            // Two finished items out of five read "2/5".
            auto* progress = fact("checklist", QStringLiteral("%1/%2").arg(done).arg(total), row);
            progress->setObjectName(QStringLiteral("takenChecklistProgress"));
            line->addWidget(progress);
        }
        if (task.comments > 0) {
            auto* comments = fact("bubble.left", QString::number(task.comments), row);
            comments->setObjectName(QStringLiteral("takenCommentCount"));
            line->addWidget(comments);
        }
        // The stretch takes the spare width, keeping the facts together at the leading edge.
        line->addStretch(1);
        layout->addWidget(row);
    }
}

} // namespace Korvane
