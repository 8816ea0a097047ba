// How a tenant's billing screen loads and shows its contract, subscriptions and recurring invoices.

#include "Korvane/Admin/Tenants/Agreement/NativeBillingView.h"

#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimeZone>
#include <QVBoxLayout>

#include <unicode/numfmt.h>

#include <algorithm>
#include <memory>
#include <string>

namespace Korvane::Admin {

namespace {

// Shows one tenant's customer record, subscriptions and recurring invoices, and opens customer
// portal pages from them. Loading asks the model for the customer record and, once that is
// answered, for the two lists; the answers are kept in members and drawn by the rebuild methods.
// Portal requests share the error and a mutual lock with loading, so the two do not overlap. After
// a change of the loading, opening or error state, sync has to run to carry it to the widgets,
// including those of a detail page pushed from a row. Callbacks first check that the view still
// exists.
void clear(QLayout* layout)
{
    // Taking an item passes its ownership to the caller, hence the delete. The item's widget goes
    // through deleteLater instead, so one that is still handling an event is not destroyed under
    // it.
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
}

QLabel* plain(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Tenant and billing texts are shown as they are: with the label's automatic format, a name
    // containing <b> could be drawn as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// An amount in the currency `code` (ISO 4217) as the computer's locale writes it: its symbol, its
// pattern and the currency's own number of decimals. A code that is no such code stands as it is.
QString currencyText(double amount, const QString& code)
{
    // Only three capitals A to Z pass: "EUR" goes to ICU, while "eur" or "EURO" leaves the
    // formatter null and ends in the fallback below.
    const bool iso = code.size() == 3 && std::ranges::all_of(code, [](QChar c) { return c >= u'A' && c <= u'Z'; });
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        iso ? icu::NumberFormat::createCurrencyInstance(icu::Locale(QLocale::system().name().toUtf8().constData()), status) : nullptr);
    if (format && U_SUCCESS(status)) {
        // ICU expects a null-terminated code of three UTF-16 units. The string copy supplies the
        // terminator, and the fixed length 3 holds because a formatter exists only for a code that
        // passed the check above.
        const std::u16string currency(reinterpret_cast<const char16_t*>(code.utf16()), 3);
        format->setCurrency(currency.c_str(), status);
    }
    // One status covers both creating the formatter and setting its currency, so a failure in
    // either ends here, where Qt writes the amount with the code in place of the symbol.
    if (!format || U_FAILURE(status)) return QLocale::system().toCurrencyString(amount, code);
    icu::UnicodeString text;
    format->format(amount, text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = plain(text, parent);
    label->setFont(captionFont(label->font()));
    return label;
}

QLabel* red(const QString& text, QWidget* parent)
{
    auto* label = plain(text, parent);
    Appearance::showInTone(label, Appearance::Tone::error);
    return label;
}

QWidget* scrolled(QWidget* content, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    // The content follows the width of the scroll area, which lets the word-wrapped labels break
    // at the visible edge instead of widening the page.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

// Takes the calendar day in UTC, whatever zone the value carries: 00:30 on 1 January at UTC+2 is
// 22:30 UTC the evening before, so 31 December is shown.
QString utcDateText(const QDateTime& date, const QLocale& locale)
{
    return locale.toString(date.toUTC().date(), QLocale::ShortFormat);
}

// The title is read from record_, as the tenant parameter has already been moved from by then;
// record_ must therefore be initialised before title_. The address opener is kept as a callable,
// which openPortal runs with the address it receives.
NativeBillingView::NativeBillingView(NativeTenantModel& model, NativeTenantRecord tenant, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(&model), record_(std::move(tenant)), title_(qt(record_.title())), l10n_(l10n),
      openURL_([this](const QUrl& url) { Korvane::openAddress(url, this, l10n_); })
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* list = new QWidget();
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);
    auto* heading = plain(title_, list);
    auto font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    progress_ = new QProgressBar(list);
    // A range of 0 to 0 makes the bar a busy indicator without a percentage, since the requests
    // report no progress.
    progress_->setRange(0, 0);
    progress_->setMaximumHeight(6);
    progress_->setTextVisible(false);
    layout->addWidget(progress_);
    errorLabel_ = red(QString(), list);
    errorLabel_->setObjectName(QStringLiteral("billingError"));
    layout->addWidget(errorLabel_);
    retryButton_ = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), list);
    connect(retryButton_, &QPushButton::clicked, this, &NativeBillingView::load);
    layout->addWidget(retryButton_, 0, Qt::AlignLeading);

    auto* crm = new QGroupBox(text("NATIVE_BILLING.CRM_TITLE"), list);
    crmBox_ = crm;
    crmLayout_ = new QVBoxLayout(crm);
    layout->addWidget(crm);

    auto* buttons = new QHBoxLayout();
    portalButton_ = new QPushButton(text("NATIVE_BILLING.PORTAL"), list);
    invoicesButton_ = new QPushButton(text("BEWERK_PERMISSIE.DEFAULT.COLLECTIONS.FACTUREN"), list);
    connect(portalButton_, &QPushButton::clicked, this, [this] { openPortal(QStringLiteral("portal"), std::nullopt); });
    connect(invoicesButton_, &QPushButton::clicked, this, [this] { openPortal(QStringLiteral("invoices"), std::nullopt); });
    buttons->addWidget(portalButton_);
    buttons->addWidget(invoicesButton_);
    buttons->addStretch();
    layout->addLayout(buttons);

    auto* subscriptions = new QGroupBox(text("SHARED.CUSTOMERS.COLUMNS.SUBSCRIPTIONS"), list);
    auto* subscriptionsLayout = new QVBoxLayout(subscriptions);
    noData_ = plain(text("SHARED.BILLING.MESSAGES.NO_DATA"), subscriptions);
    noData_->setEnabled(false);
    subscriptionsLayout->addWidget(noData_);
    subscriptionRows_ = new QVBoxLayout();
    subscriptionsLayout->addLayout(subscriptionRows_);
    layout->addWidget(subscriptions);
    auto* recurring = new QGroupBox(text("NATIVE_BILLING.RECURRING"), list);
    invoiceRows_ = new QVBoxLayout(recurring);
    layout->addWidget(recurring);
    layout->addStretch();
    outer->addWidget(scrolled(list, this));

    // The list's refresh, as the desktop offers it.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    // The refresh key works while the focus is in this view or one of its children, so it does not
    // reload the view from elsewhere in the window.
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, &NativeBillingView::load);

    sync();
    // Queued, so the first load starts from the event loop after the constructor has returned. The
    // creator can connect to stateChanged before then, and the call is dropped if the view is
    // destroyed first.
    QMetaObject::invokeMethod(this, &NativeBillingView::load, Qt::QueuedConnection);
}

QString NativeBillingView::text(const char* key) const { return qt(l10n_.text(key)); }

// The first match wins. Subscriptions are added before invoices, so if both hold the same id the
// subscription's button is returned; an unknown id gives null.
QPushButton* NativeBillingView::entryButton(const QString& id) const
{
    for (const auto& [entry, button] : entryButtons_)
        if (entry == id) return button;
    return nullptr;
}

void NativeBillingView::load()
{
    // A second load, or one during a portal request, is ignored rather than queued. Each path out
    // of this method and its callbacks must therefore reset loading_, or the screen would refuse
    // further loads.
    if (loading_ || opening_) return;
    loading_ = true;
    error_.reset();
    sync();
    if (!model_) {
        loading_ = false;
        error_ = qt(userMessage(unavailableFailure()));
        return sync();
    }
    // The customer record is kept and drawn as soon as it is read; then the lists are asked for.
    model_->loadSubscriptionDetails(record_, [guard = QPointer<NativeBillingView>(this)](AdminResult<std::optional<NativeSubscriptionDetails>> details) {
        if (!guard) return;
        auto& view = *guard;
        // Set on failure too, so that rebuildCrm can tell "asked and nothing there" from "not
        // answered yet".
        view.crmLoaded_ = true;
        if (details) {
            view.crm_ = *details;
            view.crmError_.reset();
        } else {
            view.crm_.reset();
            view.crmError_ = qt(userMessage(details.error()));
        }
        view.rebuildCrm();
        // The model may have gone while the first request was running, so it is checked again
        // before the second. A failed customer record does not stop the lists from being
        // requested.
        if (!view.model_) {
            view.loading_ = false;
            view.error_ = qt(userMessage(unavailableFailure()));
            return view.sync();
        }
        view.sync();
        view.model_->loadSubscriptions(view.record_, [guard](auto lists) {
            if (!guard) return;
            auto& view = *guard;
            if (lists) {
                view.subscriptions_ = lists->first;
                view.invoices_ = lists->second;
            } else {
                // Both lists are emptied on failure, so rows from an earlier load do not stay
                // beside the new error.
                view.subscriptions_.clear();
                view.invoices_.clear();
                view.error_ = qt(userMessage(lists.error()));
            }
            // Reset before sync, which shows the "no data" line only when nothing is loading and
            // there are no subscriptions.
            view.loading_ = false;
            view.rebuildLists();
            view.sync();
        });
    });
}

// Asks the model for a portal address of the given kind and opens it when it arrives. Without a
// model, or while a load or another portal request runs, the call does nothing and leaves the
// current error standing.
void NativeBillingView::openPortal(const QString& kind, const std::optional<QString>& id)
{
    if (opening_ || loading_ || !model_) return;
    opening_ = true;
    error_.reset();
    sync();
    model_->customerPortalURL(kind, record_, id, [guard = QPointer<NativeBillingView>(this)](AdminResult<QUrl> url) {
        if (!guard) return;
        auto& view = *guard;
        // The lock is released before the address is opened, so it is off whichever way the
        // request ended; the sync below then enables the buttons again.
        view.opening_ = false;
        if (url) view.openURL_(*url);
        else view.error_ = qt(userMessage(url.error()));
        view.sync();
    });
}

// Collects the texts that a list row and the head of the detail page share. An entry without a
// total gets no amount line, and a total whose currency is missing or not a string is shown in
// euros.
NativeBillingView::Summary NativeBillingView::entrySummary(const NativeBillingEntry& entry) const
{
    Summary summary{billingEntryTitle(entry.data, entry.id), std::nullopt, std::nullopt};
    if (const auto total = billingEntryTotal(entry.data)) {
        const auto currency = entry.data.value(QStringLiteral("currency"));
        const auto code = currency.isString() ? currency.toString() : QStringLiteral("EUR");
        summary.total = currencyText(*total, code);
    }
    // The plan-goal statuses are keyed by their stored words; a paused entry reads as "paused".
    if (entry.data.value(QStringLiteral("paused")) == QJsonValue(true))
        summary.paused = text((std::string("DESKTOP_PLAN_GOAL.STATUS.") + "paused").c_str());
    return summary;
}

QString NativeBillingView::crmDateText(const std::optional<QString>& value) const
{
    const auto date = value ? crmDate(*value) : std::nullopt;
    if (!date) return QStringLiteral("-");
    const auto code = l10n_.language() ? qt(TranslationLanguage::platformForm(l10n_.language()->value())) : QStringLiteral("nl");
    // The day is placed at midnight UTC because utcDateText reads it back in UTC. Midnight in
    // local time would move it: 1 March at UTC+1 is still the last day of February in UTC.
    return utcDateText(QDateTime(*date, QTime(0, 0), QTimeZone::utc()), QLocale(code));
}

// Redraws the customer box from crm_, crmLoaded_ and crmError_. Before the first answer it stays
// empty; a successful answer without a record gives the "none" line, and a failed request gives
// that line with the error below it.
void NativeBillingView::rebuildCrm()
{
    clear(crmLayout_);
    if (crm_) {
        auto* rows = new QWidget(crmBox_);
        auto* form = new QFormLayout(rows);
        form->setContentsMargins(0, 0, 0, 0);
        const auto row = [&](const char* key, const QString& value) { form->addRow(text(key), plain(value, rows)); };
        // The translation key is built from the stored kind in capitals, so a kind "basic" looks
        // up API_PREPAYMENT.SUBSCRIPTION_KIND.BASIC. A missing kind is shown as a dash.
        row("SHARED.CUSTOMERS.COLUMNS.SUBSCRIPTION_TYPE",
            crm_->kind ? text((QStringLiteral("API_PREPAYMENT.SUBSCRIPTION_KIND.") + crm_->kind->toUpper()).toUtf8().constData())
                       : QStringLiteral("-"));
        row("SHARED.CUSTOMERS.COLUMNS.SEATS", crm_->seats ? QString::number(*crm_->seats) : QStringLiteral("-"));
        if (model_ && model_->edition() == DesktopBrand::school)
            row("API_PREPAYMENT.CUSTOM_FIELDS.EDUCATION_SECTOR", crm_->sector.value_or(QStringLiteral("-")));
        row("SHARED.CUSTOMERS.COLUMNS.SUBSCRIPTION_START_DATE", crmDateText(crm_->startDate));
        row("SHARED.CUSTOMERS.COLUMNS.END_DATE", crmDateText(crm_->endDate));
        crmLayout_->addWidget(rows);
        // Issues with the record are shown to super users only; others see the same rows without
        // the warnings.
        if (model_ && model_->isSuper())
            for (const auto& key : crm_->issueKeys()) {
                auto* issue = new ConsoleMessageLine(Appearance::Tone::warning, QStringLiteral("crmIssue"), crmBox_);
                issue->setMessage(text(key.toUtf8().constData()));
                // An issue is a caution beside the record, marked with the outlined triangle in orange.
                issue->symbolLabel()->setPixmap(symbolPixmap("exclamationmark.triangle", 14, Appearance::tone(Appearance::Tone::warning, issue->palette()),
                                                             issue->devicePixelRatioF()));
                issue->symbolLabel()->setAccessibleName(QStringLiteral("exclamationmark.triangle"));
                crmLayout_->addWidget(issue);
            }
        if (crm_->fetchedAt) {
            const auto code = l10n_.language() ? qt(TranslationLanguage::platformForm(l10n_.language()->value())) : QStringLiteral("nl");
            auto line = text("SHARED.CUSTOMERS.CRM_FETCHED_ON");
            line.replace(QStringLiteral("{{tenant}}"), qt(tenantValueText(record_.data, "tenant")));
            // The fetch time is a moment, so it is shown in the computer's own zone, unlike the
            // start and end dates above, which are plain days kept in UTC.
            line.replace(QStringLiteral("{{date}}"), QLocale(code).toString(crm_->fetchedAt->toLocalTime(), QLocale::ShortFormat));
            auto* fetched = caption(line, crmBox_);
            fetched->setObjectName(QStringLiteral("crmFetchedOn"));
            fetched->setForegroundRole(QPalette::PlaceholderText);
            crmLayout_->addWidget(fetched);
        }
    } else if (crmLoaded_) {
        auto* none = plain(text("NATIVE_BILLING.CRM_NONE"), crmBox_);
        none->setEnabled(false);
        crmLayout_->addWidget(none);
    }
    if (crmError_) crmLayout_->addWidget(red(*crmError_, crmBox_));
}

// Installs a new layout on the host, so the host must not have one yet. Both callers pass a widget
// they have just created.
void NativeBillingView::stackSummary(const Summary& summary, QWidget* host, const QMargins& margins)
{
    // Title, total and paused mark in one leading stack, at least 44 points high.
    auto* stack = new QVBoxLayout(host);
    stack->setContentsMargins(margins);
    const auto addLine = [&](QLabel* label) {
        // The labels lie on top of the button in a list row; without this they could take the
        // mouse events and a click on the text might not reach it.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        stack->addWidget(label);
    };
    addLine(plain(summary.title, host));
    if (summary.total) addLine(plain(*summary.total, host));
    if (summary.paused) {
        auto* paused = caption(*summary.paused, host);
        paused->setObjectName(QStringLiteral("entryPaused"));
        addLine(paused);
    }
    // A push button sizes itself by its own text and icon, not by a layout placed in it, so the
    // height is set by hand: a stack of 30 gives 44, one of 70 gives 70.
    host->setMinimumHeight(std::max(44, stack->sizeHint().height()));
}

void NativeBillingView::rebuildLists()
{
    // Emptied first, because these pointers refer to the buttons that the next two calls schedule
    // for deletion.
    entryButtons_.clear();
    clear(subscriptionRows_);
    clear(invoiceRows_);
    const auto add = [&](QVBoxLayout* rows, const NativeBillingEntry& entry, bool isSubscription) {
        const auto summary = entrySummary(entry);
        QStringList lines{summary.title};
        if (summary.total) lines << *summary.total;
        if (summary.paused) lines << *summary.paused;
        // The row stacks its texts as the detail page's head does, the paused mark in caption type.
        auto* button = new QPushButton;
        // The button has no text of its own, as its words are in child labels, so a screen reader
        // gets the same lines through the accessible name.
        button->setAccessibleName(lines.join(u'\n'));
        stackSummary(summary, button, QMargins(10, 6, 10, 6));
        button->setLayoutDirection(layoutDirection());
        // The entry is captured by value, so the click does not depend on the list it came from,
        // which a later load replaces.
        connect(button, &QPushButton::clicked, this, [this, entry, isSubscription] { showDetail(entry, isSubscription); });
        rows->addWidget(button);
        entryButtons_.emplace_back(entry.id, button);
    };
    for (const auto& entry : subscriptions_) add(subscriptionRows_, entry, true);
    for (const auto& entry : invoices_) add(invoiceRows_, entry, false);
}

// Builds the page's content and points detailError_ and detailPortal_ at its widgets, so sync
// serves the page built last. The error label starts empty and visible; the caller must run sync
// afterwards to bring both in line with the state.
QWidget* NativeBillingView::entryDetail(const NativeBillingEntry& entry, bool isSubscription, QWidget* parent)
{
    auto* rows = new QWidget(parent);
    rows->setObjectName(QStringLiteral("entryDetail"));
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    // The page's first row is the entry's summary, laid out as its row in the list.
    auto* head = new QWidget(rows);
    head->setObjectName(QStringLiteral("entrySummary"));
    stackSummary(entrySummary(entry), head, QMargins(0, 4, 0, 4));
    column->addWidget(head);
    for (const auto& line : billingProductLines(entry.data)) {
        const auto [name, amount] = productLineTexts(line);
        auto* texts = new QWidget(rows);
        auto* stack = new QVBoxLayout(texts);
        stack->setContentsMargins(0, 4, 0, 4);
        stack->setSpacing(2);
        stack->addWidget(plain(name, texts));
        if (amount) stack->addWidget(plain(*amount, texts));
        column->addWidget(texts);
    }
    auto* dates = new QWidget(rows);
    auto* form = new QFormLayout(dates);
    form->setContentsMargins(0, 0, 0, 0);
    for (const auto& [key, label] : {std::pair{"start_date", "SHARED.BILLING.COLUMNS.START_DATE"}, std::pair{"next_date", "NATIVE_BILLING.NEXT_DATE"}}) {
        const auto value = entry.data.value(QLatin1String(key));
        // The dates are shown exactly as stored, without parsing or localising; a date that is
        // missing or not a string gets no row.
        if (value.isString()) form->addRow(text(label), plain(value.toString(), dates));
    }
    column->addWidget(dates);
    // The error and the button follow the view's `error` and `opening` while the page is shown.
    detailError_ = red(QString(), rows);
    column->addWidget(detailError_);
    detailPortal_ = new QPushButton(text("NATIVE_BILLING.PORTAL"), rows);
    connect(detailPortal_, &QPushButton::clicked, this, [this, entry, isSubscription] { openEntryPortal(isSubscription, entry); });
    column->addWidget(detailPortal_, 0, Qt::AlignLeading);
    return rows;
}

// A subscription passes its id on to the portal request. An invoice does not: it makes the same
// request as the invoices button on the main screen.
void NativeBillingView::openEntryPortal(bool isSubscription, const NativeBillingEntry& entry)
{
    if (isSubscription) openPortal(QStringLiteral("subscriptions"), entry.id);
    else openPortal(QStringLiteral("invoices"), std::nullopt);
}

void NativeBillingView::showDetail(const NativeBillingEntry& entry, bool isSubscription)
{
    // Without a navigation callback there is nowhere to put the page, so a click on a row has no
    // effect.
    if (!push_) return;
    // The page follows this view's error and portal request while both are on the navigation.
    push_(utf8(billingEntryTitle(entry.data, entry.id)), [guard = QPointer<NativeBillingView>(this), entry, isSubscription](QWidget* parent) -> QWidget* {
        if (!guard) return nullptr;
        auto* page = new QWidget();
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(24, 20, 24, 20);
        layout->addWidget(guard->entryDetail(entry, isSubscription, page));
        layout->addStretch();
        auto* shown = scrolled(page, parent);
        shown->setObjectName(QStringLiteral("billingEntryPage"));
        // Applies the current error and opening state to the new widgets at once; otherwise they
        // would wait for the next state change.
        guard->sync();
        return shown;
    });
}

void NativeBillingView::sync()
{
    progress_->setVisible(loading_ || opening_);
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    retryButton_->setVisible(error_.has_value());
    retryButton_->setEnabled(!loading_ && !opening_);
    portalButton_->setEnabled(!loading_ && !opening_);
    invoicesButton_->setEnabled(!loading_ && !opening_);
    noData_->setVisible(subscriptions_.empty() && !loading_);
    // Both detail pointers are empty until a detail page has been built, so they are tested before
    // use.
    if (detailError_) {
        detailError_->setVisible(error_.has_value());
        detailError_->setText(error_.value_or(QString()));
    }
    if (detailPortal_) detailPortal_->setEnabled(!opening_);
    // Sent on each sync, even when nothing has changed, so a listener should read the current
    // state rather than count the signals.
    Q_EMIT stateChanged();
}

} // namespace Korvane::Admin
