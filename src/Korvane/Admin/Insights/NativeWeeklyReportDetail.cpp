// How the weekly report sheet lays out one report's dates, counts, changes, topics and alerts.

#include "Korvane/Admin/Insights/NativeWeeklyReportDetail.h"

#include "Korvane/Admin/Insights/InsightsWidgets.h"
#include "Korvane/Admin/Policy/InsightsList.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane::Admin {

// Builds the whole sheet once, from a report first turned into display lines by
// WeeklyReportLines::of. Labels meant as report content go through one of two places that set the
// "reportLine" property on them, and lines() later finds them by that mark instead of keeping a
// list. The title in the top bar is left unmarked, so it is not part of what lines() returns.
// Nothing is refreshed afterwards: another report needs another sheet.
NativeWeeklyReportDetail::NativeWeeklyReportDetail(const NativeInsightRecord& report, L10n& l10n, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("weeklyReportDetail"));
    const auto text = [&](std::string_view key, const TranslationParameters& parameters = {}) { return qt(l10n.text(key, parameters)); };
    resize(560, 680);
    const auto lines = WeeklyReportLines::of(report);
    auto* outer = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* title = styled(QString(), this, true);
    title->setObjectName(QStringLiteral("weeklyReportTitle"));
    NativeNavigationTitle{"ADMIN.WEEKLY_REPORTS.TITLE", "Admin"}.apply(*this, title, l10n);
    bar->addWidget(title, 1);
    auto* close = new QPushButton(text("COMMON.CLOSE"), this);
    close->setObjectName(QStringLiteral("weeklyReportClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(close);
    outer->addLayout(bar);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(6);
    // Marks the label and puts it at the end of the column in one step. The mark and the position
    // belong together, since lines() relies on creation order matching the order on screen.
    const auto add = [&](QLabel* label) {
        label->setProperty("reportLine", true);
        column->addWidget(label);
        return label;
    };
    add(styled(qt(lines.title), content, true));
    for (const auto& [key, moment] : lines.dates) add(styled(dateTimeText(moment), content, false, true));
    column->addSpacing(6);
    for (const auto& [key, count] : lines.counts) add(styled(text(key) + QStringLiteral(": ") + QString::number(count), content));
    add(styled(text("ADMIN.WEEKLY_REPORTS.CONVERSATION_CHANGE", {{"count", std::to_string(lines.conversationChange)}}), content));
    add(styled(text("ADMIN.WEEKLY_REPORTS.ALERT_CHANGE",
                    {{"count", std::to_string(lines.alertCount)}, {"change", std::to_string(lines.alertChange)}}),
               content));
    // A section appears even without items, as a box with only its title. That title is drawn by
    // the group box and not by a label, so lines() does not return it; the "reportSection"
    // property carries it instead.
    const auto section = [&](const char* key, const std::vector<WeeklyReportLines::Item>& items) {
        auto* box = new QGroupBox(text(key), content);
        auto* rows = new QVBoxLayout(box);
        box->setProperty("reportSection", text(key));
        for (const auto& item : items) {
            auto* label = styled(qt(WeeklyReportLines::itemLine(item)), box);
            label->setProperty("reportLine", true);
            rows->addWidget(label);
        }
        column->addWidget(box);
    };
    section("ADMIN.WEEKLY_REPORTS.TOPICS", lines.topics);
    section("ADMIN.FEATURES.TITLE", lines.features);
    section("ADMIN.WEEKLY_REPORTS.ALERT_SECTION", lines.alertThemes);
    for (const auto& [key, count] : lines.severities) add(styled(text(key) + QStringLiteral(": ") + QString::number(count), content));
    for (const auto& alert : lines.alerts) {
        add(styled(qt(alert.themeName), content, true));
        add(selectable(styled(qt(alert.summary), content)));
    }
    column->addStretch();
    outer->addWidget(scrolled(this, content), 1);
}

// The search goes through the children depth first in the order they were added, so a section's
// rows come between the labels before and after its box. Adding a label out of screen order would
// change the result.
QStringList NativeWeeklyReportDetail::lines() const
{
    QStringList out;
    for (auto* label : findChildren<QLabel*>())
        if (label->property("reportLine").toBool()) out << label->text();
    return out;
}

} // namespace Korvane::Admin
