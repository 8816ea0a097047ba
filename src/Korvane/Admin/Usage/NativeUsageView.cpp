// How the console's usage screen shows a month's usage with its totals, and the model prices to open.

#include "Korvane/Admin/Usage/NativeUsageView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/RecentMonths.h"
#include "Korvane/Admin/Shell/WrappingScrollArea.h"
#include "Korvane/Admin/Usage/UsageText.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace Korvane::Admin {

namespace {

// A label and its value on one line, the value at the far end.
QWidget* figure(const QString& label, const QString& value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(label, row));
    layout->addStretch(1);
    auto* shown = new QLabel(value, row);
    // The same name on each value label lets the values be found together under a card.
    shown->setObjectName(QStringLiteral("usageValue"));
    layout->addWidget(shown);
    return row;
}

} // namespace

// `list_` holds the tenant, the month, the prices switch and the rows; the controls write to it,
// and its `changed` signal brings `rebuild`, which redraws everything from it. It is made in the
// initialiser list because the month picker is filled from `list_->month()`. Two message lines
// stay apart: `notice_` shows the model's outcome, `error_` the list's own failure, with a retry
// button beside it.
NativeUsageView::NativeUsageView(NativeAdminModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), list_(new UsageList(model, this))
{
    setObjectName(QStringLiteral("usageScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaledFont(wrappedLine(text("AI_USAGE.TITLE"), this, true), 1.15));
    // The console's messages: a price editor's outcome stays readable after its sheet has closed.
    notice_ = new ConsoleMessageLine(Appearance::Tone::success, QStringLiteral("usageMessages"), this);
    layout->addWidget(notice_);
    layout->addWidget(wrappedLine(text("AI_USAGE.NOTICE"), this));

    auto* bar = new QHBoxLayout;
    prices_ = new QCheckBox(text("AI_USAGE.PRICES"), this);
    prices_->setObjectName(QStringLiteral("usagePrices"));
    bar->addWidget(prices_);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("usageSearch"));
    search_->setPlaceholderText(text("COMMON.SEARCH"));
    search_->setClearButtonEnabled(true);
    bar->addWidget(search_, 1);
    add_ = new QPushButton(QStringLiteral("+ ") + text("AI_USAGE.PRICES"), this);
    add_->setObjectName(QStringLiteral("usageAddPrice"));
    bar->addWidget(add_);
    layout->addLayout(bar);

    // Both pickers sit in one widget so that `rebuild` can hide them together while prices are
    // shown.
    pickers_ = new QWidget(this);
    auto* pickers = new QFormLayout(pickers_);
    pickers->setContentsMargins(0, 0, 0, 0);
    tenants_ = new QComboBox(pickers_);
    tenants_->setObjectName(QStringLiteral("usageTenant"));
    pickers->addRow(text("AI_USAGE.TENANT"), tenants_);
    months_ = new QComboBox(pickers_);
    months_->setObjectName(QStringLiteral("usageMonth"));
    fillRecentMonths(*months_, l10n_, list_->month());
    pickers->addRow(text("AI_USAGE.MONTH"), months_);
    layout->addWidget(pickers_);

    status_ = runningBar(this, QStringLiteral("usageProgress"));
    layout->addWidget(status_);
    auto* errorRow = new QHBoxLayout;
    error_ = wrappedLine(QString(), this);
    error_->setObjectName(QStringLiteral("usageError"));
    Appearance::showInTone(error_, Appearance::Tone::error);
    errorRow->addWidget(error_, 1);
    retry_ = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), this);
    retry_->setObjectName(QStringLiteral("usageRetry"));
    errorRow->addWidget(retry_);
    layout->addLayout(errorRow);

    content_ = new QWidget(this);
    rows_ = new QVBoxLayout(content_);
    layout->addWidget(wrappingScrollArea(this, content_), 1);

    connect(list_, &UsageList::changed, this, &NativeUsageView::rebuild);
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeUsageView::rebuild);
    connect(&model_, &NativeAdminModel::errorChanged, this, &NativeUsageView::showMessages);
    connect(&model_, &NativeAdminModel::noticeChanged, this, &NativeUsageView::showMessages);
    connect(prices_, &QCheckBox::toggled, list_, &UsageList::setPrices);
    // `activated` fires only for the user's choice, so filling the picker in `loadTenants` does
    // not set the tenant by itself; that method calls `setTenant` explicitly.
    connect(tenants_, &QComboBox::activated, this,
            [this](int index) { list_->setTenant(tenants_->itemData(index).toString().toStdString()); });
    connect(months_, &QComboBox::activated, this,
            [this](int index) { list_->setMonth(months_->itemData(index).toString().toStdString()); });
    // Searching filters the rows already held and starts no load. `textChanged` also covers the
    // clear button.
    connect(search_, &QLineEdit::textChanged, this, &NativeUsageView::rebuild);
    connect(retry_, &QPushButton::clicked, list_, &UsageList::load);
    // The desktop's pull to refresh.
    connect(new QShortcut(QKeySequence::Refresh, this), &QShortcut::activated, list_, &UsageList::load);
    // An empty row opens the editor for a new price.
    connect(add_, &QPushButton::clicked, this, [this] { edit({}); });
    // Draws the list's present state first; the tenants arrive later through a callback, which
    // then sets the tenant.
    rebuild();
    showMessages();
    loadTenants();
}

void NativeUsageView::showMessages()
{
    // An error hides a notice that is set at the same time; with neither, the line gets an empty
    // text.
    const auto& error = model_.error();
    const auto& notice = model_.notice();
    if (error)
        notice_->setMessage(Appearance::Tone::error, qt(*error));
    else
        notice_->setMessage(Appearance::Tone::success, notice ? qt(*notice) : QString());
}

QString NativeUsageView::text(std::string_view key) const { return qt(l10n_.text(key)); }

// The currency code is put in capitals here, so callers may pass "eur" as it is stored. The
// language is read at each call, so a redraw uses the current one.
QString NativeUsageView::money(const Decimal& amount, std::string_view currency) const
{
    return qt(formattedCurrencyAmount(amount, upper(currency), TranslationLanguage::platformForm(l10n_.language()->value())));
}

void NativeUsageView::loadTenants()
{
    // The guard is tested before any member is touched, because the screen may be gone when the
    // answer comes. A picker that already has entries is left alone, so no tenant is listed twice.
    model_.loadUsageTenants([this, guard = QPointer<NativeUsageView>(this)](AdminResult<std::vector<NativeInsightRecord>> loaded) {
        // A refused list leaves the picker empty, without a message: the list then shows nothing.
        if (!guard || !loaded || tenants_->count() > 0) return;
        const auto offered = usageTenants(*loaded);
        for (const auto& tenant : offered) tenants_->addItem(qt(insightScopeName(tenant.id, tenant.data)), qt(tenant.id));
        // A tenant already set in the list wins; only without one is a tenant preselected, from
        // those offered and the model's current tenant.
        const auto chosen = list_->tenant().empty() ? preselectedUsageTenant(offered, model_.tenant().tenant) : list_->tenant();
        // `findData` gives -1 for a tenant that is not offered, which leaves the picker without a
        // selection.
        tenants_->setCurrentIndex(tenants_->findData(qt(chosen)));
        list_->setTenant(chosen);
    });
}

// The layout also holds the totals box, the empty message and a stretch, whose item has no widget;
// the "usageCard" property tells the cards from these.
QList<QWidget*> NativeUsageView::cards() const
{
    QList<QWidget*> shown;
    for (int i = 0; i < rows_->count(); ++i)
        if (auto* widget = rows_->itemAt(i)->widget(); widget && widget->property("usageCard").toBool()) shown << widget;
    return shown;
}

// Shows who used which model, then one line for each metric worth showing, then the cost.
QWidget* NativeUsageView::usageCard(const UsageRow& row)
{
    auto* card = new QGroupBox(content_);
    card->setProperty("usageCard", true);
    auto* layout = new QVBoxLayout(card);
    layout->addWidget(wrappedLine(qt(usageText(row, "provider")) + QStringLiteral(" \u00b7 ") + qt(usageText(row, "model")), card, true));
    const auto school = usageText(row, "schoolName");
    layout->addWidget(captionLabel(qt(usageText(row, "tenant")) + QStringLiteral(" \u00b7 ")
                                       + (school.empty() ? text("AI_USAGE.UNASSIGNED_SCHOOL") : qt(school)),
                                   card, 0.9));
    const QLocale locale;
    for (const auto metric : usageMetrics()) {
        const auto value = usageNumber(row, metric);
        // A zero is left out to keep the card short, except for "requests" and "unpriced", where 0
        // is itself an answer.
        if (value == 0 && metric != "requests" && metric != "unpriced") continue;
        // Fifteen significant digits keep large counts readable: 1234567 stays in full, where the
        // default of six digits would give an exponent.
        layout->addWidget(figure(text("AI_USAGE." + upper(metric)), locale.toString(value, 'g', 15), card));
    }
    // A row without an amount gets the unpriced line and not a total of 0. An amount without a
    // currency is shown in euros.
    if (const auto amount = usageAmount(row)) {
        const auto currency = usageText(row, "currency");
        layout->addWidget(figure(text("AI_USAGE.TOTAL"), money(*amount, currency.empty() ? "eur" : currency), card));
    } else {
        layout->addWidget(wrappedLine(text("AI_USAGE.UNPRICED"), card));
    }
    return card;
}

// The whole card is one button with labels laid out inside it, so a click anywhere on it opens the
// editor.
QWidget* NativeUsageView::priceCard(const UsageRow& row)
{
    auto* card = new QPushButton(content_);
    card->setProperty("usageCard", true);
    card->setObjectName(QStringLiteral("usagePriceRow"));
    card->setFlat(true);
    card->setStyleSheet(QStringLiteral("text-align: start; padding: 6px;"));
    auto* layout = new QVBoxLayout(card);
    layout->addWidget(wrappedLine(qt(usageText(row, "provider")) + QStringLiteral(" \u00b7 ") + qt(usageText(row, "model")), card, true));
    layout->addWidget(captionLabel(qt(usageText(row, "effective_from")), card, 0.9));
    const auto pricing = row.find("pricing");
    // Without a "pricing" map the line with unit and currency is left out, and the card can still
    // be opened.
    if (pricing != row.end() && pricing->second.mapValue()) {
        const auto& map = *pricing->second.mapValue();
        layout->addWidget(wrappedLine(qt(usageText(map, "unit")) + QStringLiteral(" \u00b7 ") + qt(upper(usageText(map, "currency"))), card));
    }
    // The labels cover the button, so mouse events have to pass through them to reach it.
    for (auto* child : card->findChildren<QLabel*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A push button takes its size hint from its own text and icon, not from a layout inside it;
    // without this the row would be too low for its labels.
    card->setMinimumHeight(layout->sizeHint().height());
    // The row is captured by copy, since the list may replace its rows before the click comes.
    connect(card, &QPushButton::clicked, this, [this, row] { edit(row); });
    return card;
}

// Does nothing while an editor exists or the model is busy, so at most one price is being edited.
void NativeUsageView::edit(const UsageRow& record)
{
    if (editor_ || model_.busy()) return;
    editor_ = new NativeUsagePriceView(model_, l10n_, record, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // The price list is read again whenever the sheet closes, saved or not.
    connect(editor_, &QDialog::finished, this, [this] { QMetaObject::invokeMethod(list_, &UsageList::load, Qt::QueuedConnection); });
    editor_->open();
}

// Redraws the whole screen from the list, the model's busy state and the search text. It keeps no
// state of its own, so any of their signals may call it, in any order.
void NativeUsageView::rebuild()
{
    const bool prices = list_->prices();
    pickers_->setVisible(!prices);
    add_->setVisible(prices);
    add_->setEnabled(!model_.busy());
    status_->setVisible(list_->loading());
    error_->setVisible(list_->error().has_value());
    error_->setText(list_->error() ? qt(*list_->error()) : QString());
    retry_->setVisible(list_->error().has_value());
    retry_->setEnabled(!list_->loading() && !model_.busy());

    // Old rows leave the widget tree at once, so a stale price cannot be opened.
    while (auto* item = rows_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Hiding acts at once, while `deleteLater` waits for the event loop, so a card is not
            // destroyed while one of its own signals is still being handled.
            widget->hide();
            widget->deleteLater();
        }
        // `takeAt` hands the layout item over to the caller, and deleting it does not delete its
        // widget.
        delete item;
    }
    const auto& rows = list_->rows();
    // The empty message needs a finished load without an error. It looks at all rows, so a search
    // that matches nothing leaves the area blank under any totals.
    if (rows.empty() && !list_->loading() && !list_->error()) rows_->addWidget(wrappedLine(text("AI_USAGE.EMPTY"), content_));
    if (!prices && !rows.empty()) {
        auto* totals = new QGroupBox(text("AI_USAGE.TOTAL"), content_);
        totals->setObjectName(QStringLiteral("usageTotals"));
        auto* layout = new QVBoxLayout(totals);
        // Totals count all rows of the list, not just those the search matches: with ten rows and
        // two matches they still cover ten.
        const auto sums = usageTotals(rows);
        const QLocale locale;
        layout->addWidget(figure(text("AI_USAGE.REQUESTS"), locale.toString(static_cast<qlonglong>(sums.requests)), totals));
        layout->addWidget(figure(text("AI_USAGE.UNPRICED"), locale.toString(static_cast<qlonglong>(sums.unpriced)), totals));
        // Each currency gets its own line; amounts in EUR and USD are not added together.
        for (const auto& [currency, total] : sums.money.totals)
            layout->addWidget(figure(qt(upper(currency)), money(total, currency), totals));
        rows_->addWidget(totals);
    }
    const auto search = search_->text().toStdString();
    for (const auto& row : rows)
        if (usageRowMatches(row, search)) rows_->addWidget(prices ? priceCard(row) : usageCard(row));
    // The stretch takes the spare height and keeps the cards at the top. It goes out with the old
    // rows at the next redraw, so stretches do not pile up.
    rows_->addStretch(1);
}

void registerUsage(AdminConsoleDestination& console)
{
    // Each call builds a new view that belongs to `parent`, and its constructor starts loading the
    // tenants.
    console.registerScreen(AdminRoute::verbruik, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new NativeUsageView(in.workspace.admin(), in.l10n, parent);
    });
}

} // namespace Korvane::Admin
