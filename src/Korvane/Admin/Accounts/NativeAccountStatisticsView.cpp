// How the session statistics sheet is laid out and rebuilt as the accounts answer.

#include "Korvane/Admin/Accounts/NativeAccountStatisticsView.h"

#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Localisation/InterfaceLocale.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/ScrollingPage.h"

#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace Korvane::Admin {

namespace {

// Draws the month's session figures from an AccountStatistics object and builds the whole content
// anew when that object reports a change. The constructor makes the statistics and the scroll area
// once, draws a first time and then starts the load; later draws come from the changed signal,
// which queues one rebuild on the event loop. A change of school, the refresh shortcuts and the
// retry button all lead back to the statistics' load. No figure is kept in the widgets between
// rebuilds.
QLabel* failureLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("statisticsFailure"));
    label->setWordWrap(true);
    Appearance::showInTone(label, Appearance::Tone::error);
    return label;
}

} // namespace

NativeAccountStatisticsView::NativeAccountStatisticsView(NativeAdminModel& model, std::optional<AdminAccount> account,
                                                         L10n& l10n, QWidget* parent)
    : AdminSheet(qt(l10n.text("COMMON.SESSION_STATISTICS")), new QWidget, l10n, parent), l10n_(l10n)
{
    setObjectName(QStringLiteral("accountStatistics"));
    closeButton()->setObjectName(QStringLiteral("closeStatistics"));
    // The lambda holds the caller's l10n by reference, as l10n_ does, so that object must outlive
    // this sheet.
    statistics_ = new AccountStatistics(model, std::move(account), [&l10n](std::string_view key) { return l10n.text(key); }, this);
    auto* layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(content());
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll_, 1);
    connect(statistics_, &AccountStatistics::changed, this, [this] {
        // One rebuild per turn, however many accounts answered in it.
        if (rebuildQueued_) return;
        rebuildQueued_ = true;
        // With the sheet as the timer's context, a sheet destroyed before the next turn gets no
        // rebuild.
        QTimer::singleShot(0, this, [this] {
            // Cleared before the rebuild, so a change reported while it runs queues another one
            // instead of being dropped.
            rebuildQueued_ = false;
            rebuild();
        });
    });
    connect(&model, &NativeAdminModel::schoolIDChanged, this, &NativeAccountStatisticsView::load);
    // The desktop's pull to refresh: the refresh keys (F5, Ctrl+R) load the figures again.
    for (const auto& keys : {QKeySequence(QKeySequence::Refresh), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto* refresh = new QShortcut(keys, this);
        refresh->setObjectName(QStringLiteral("statisticsRefresh"));
        connect(refresh, &QShortcut::activated, this, &NativeAccountStatisticsView::load);
    }
    // Drawn directly before the load, because changes reported by the load are only drawn a turn
    // later through the timer.
    rebuild();
    load();
}

void NativeAccountStatisticsView::load() { statistics_->load(); }

QString NativeAccountStatisticsView::text(std::string_view key) const { return qt(l10n_.text(key)); }

void NativeAccountStatisticsView::rebuild()
{
    const auto& stats = *statistics_;
    // Made without a parent and handed to the scroll area at the very end, so the previous content
    // stays in place until the new one is complete.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* heading = headingLabel(text("COMMON.CURRENT_MONTH"), content, 1.2);
    column->addWidget(heading);
    const QLocale locale = interfaceLocale(l10n_);
    const auto month = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(AccountStatistics::currentMonthStart().time_since_epoch()).count());
    // The standalone form is the month's name as used without a day, which differs from the
    // in-date form in some languages.
    auto* monthLabel = new QLabel(locale.standaloneMonthName(month.date().month()) + QLatin1Char(' ') + QString::number(month.date().year()), content);
    monthLabel->setObjectName(QStringLiteral("statisticsMonth"));
    column->addWidget(monthLabel);

    if (stats.loading()) {
        auto* progress = new QProgressBar(content);
        progress->setObjectName(QStringLiteral("statisticsProgress"));
        // A range of 0 to 0 would turn the bar into an endless busy indicator, so with no accounts
        // known yet the maximum is 1.
        progress->setRange(0, std::max<int>(1, static_cast<int>(stats.rows().size())));
        // A failed account counts as answered too: with 10 rows, 6 figures and 1 failure the bar
        // stands at 7 and reads "7 / 10".
        progress->setValue(static_cast<int>(stats.stats().size() + stats.failures().size()));
        progress->setFormat(QStringLiteral("%1 / %2").arg(stats.stats().size() + stats.failures().size()).arg(stats.rows().size()));
        column->addWidget(progress);
    }
    if (stats.error()) {
        column->addWidget(failureLabel(qt(*stats.error()), content));
        auto* retry = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), content);
        retry->setObjectName(QStringLiteral("statisticsRetry"));
        retry->setEnabled(!stats.loading());
        connect(retry, &QPushButton::clicked, statistics_, &AccountStatistics::load);
        column->addWidget(retry, 0, Qt::AlignLeading);
    }
    // Shared by the summary and the account sections. It gives the box its layout, so it must get
    // a box that has none.
    const auto figures = [&](const NativeAccountSessionStats& entry, QGroupBox* box) {
        auto* form = new QFormLayout(box);
        form->addRow(text("STATS.TOTAL"), new QLabel(locale.toString(static_cast<qlonglong>(entry.count)), box));
        auto* average = new QLabel(qt(averageDurationText(entry.count, entry.totalSeconds)), box);
        average->setFont(monospacedFont());
        form->addRow(text("STATS.AVERAGE"), average);
    };
    if (const auto summary = stats.summary()) {
        auto* box = new QGroupBox(text("COMMON.SESSION_STATISTICS"), content);
        box->setObjectName(QStringLiteral("statisticsSummary"));
        figures(*summary, box);
        column->addWidget(box);
    }
    for (const auto& row : stats.rows()) {
        auto* box = new QGroupBox(qt(row.name.empty() ? row.email : row.name), content);
        box->setObjectName(QStringLiteral("statisticsAccount"));
        box->setProperty("accountID", qt(row.id));
        // An account is looked up among the figures first and then among the failures; one found
        // in neither has not answered yet and gets the busy bar.
        if (const auto found = stats.stats().find(row.id); found != stats.stats().end()) {
            figures(found->second, box);
        } else if (const auto failed = stats.failures().find(row.id); failed != stats.failures().end()) {
            auto* inner = new QVBoxLayout(box);
            inner->addWidget(failureLabel(qt(failed->second), box));
        } else {
            auto* inner = new QVBoxLayout(box);
            auto* waiting = new QProgressBar(box);
            waiting->setRange(0, 0);
            waiting->setTextVisible(false);
            inner->addWidget(waiting);
        }
        column->addWidget(box);
    }
    // Takes up the spare height, so a short list stays at the top instead of being spread over the
    // sheet.
    column->addStretch();
    replaceScrolledContent(scroll_, content);
}

} // namespace Korvane::Admin
