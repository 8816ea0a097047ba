// How the invoices screen is laid out, follows its loads and asks before writing costs or a subscription's status.

#include "Korvane/Admin/Billing/NativeInvoiceAdminView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/WrappingScrollArea.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "InvoiceAdminText.h"

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Shows the subscriptions with their AI costs and draft invoices, and asks for confirmation before
// anything is written. The InvoiceAdmin object holds the rows, the selection and the running
// state; its changed signal, like the model's busy, error and notice signals, leads to rebuild(),
// which redraws the whole list from that state. Clicks travel the other way: they call the state
// object directly or first pass through a question box. The widgets hold no data of their own
// apart from the search text, which filters at redraw, and the row awaiting a status change.
QString textAt(const InvoiceMap& map, std::string_view key)
{
    const auto found = map.find(key);
    return found != map.end() && found->second.stringValue() ? qt(*found->second.stringValue()) : QString();
}

// Gives the last part of a translation key, as in "draft" to "DRAFT".
std::string upper(QString text) { return text.toUpper().toStdString(); }

} // namespace

NativeInvoiceAdminView::NativeInvoiceAdminView(NativeAdminModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), state_(new InvoiceAdmin(model, this))
{
    setObjectName(QStringLiteral("invoiceAdminScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaledFont(leadingLine(text("SHARED.NAVIGATION.FACTURATIE"), this, true), 1.15));

    // Everything below the title sits in this one widget, so rebuild() can disable all controls
    // and rows in one call.
    list_ = new QWidget(this);
    auto* list = new QVBoxLayout(list_);
    list->setContentsMargins(0, 0, 0, 0);
    modelError_ = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("invoiceModelError"), list_);
    list->addWidget(modelError_);
    modelNotice_ = new ConsoleMessageLine(Appearance::Tone::success, QStringLiteral("invoiceModelNotice"), list_);
    list->addWidget(modelNotice_);
    error_ = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("invoiceError"), list_);
    list->addWidget(error_);
    // Only the model's notice is a success line; the screen's own notice is plain text.
    notice_ = new QLabel(list_);
    notice_->setObjectName(QStringLiteral("invoiceNotice"));
    notice_->setWordWrap(true);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice_->hide();
    list->addWidget(notice_);

    auto* bar = new QHBoxLayout;
    active_ = new QCheckBox(text("SHARED.BILLING.STATUS.ACTIVE"), list_);
    active_->setObjectName(QStringLiteral("invoiceActiveOnly"));
    active_->setChecked(true);
    bar->addWidget(active_);
    bar->addWidget(new QLabel(text("AI_USAGE.MONTH"), list_));
    month_ = new QComboBox(list_);
    month_->setObjectName(QStringLiteral("invoiceMonth"));
    // The item's data is the flag handed to setPreviousMonth(): true for the previous month, false
    // for the current one. The first item added becomes the current one, so the picker starts at
    // the previous month.
    month_->addItem(text("COMMON.PREVIOUS_MONTH"), true);
    month_->addItem(text("COMMON.CURRENT_MONTH"), false);
    bar->addWidget(month_);
    search_ = new QLineEdit(list_);
    search_->setObjectName(QStringLiteral("invoiceSearch"));
    search_->setClearButtonEnabled(true);
    bar->addWidget(search_, 1);
    list->addLayout(bar);

    auto* actions = new QHBoxLayout;
    status_ = runningBar(list_, QStringLiteral("invoiceProgress"));
    actions->addWidget(status_);
    retry_ = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), list_);
    retry_->setObjectName(QStringLiteral("invoiceRetry"));
    actions->addWidget(retry_);
    load_ = new QPushButton(text("AI_USAGE.LOAD"), list_);
    load_->setObjectName(QStringLiteral("invoiceLoadCosts"));
    actions->addWidget(load_);
    bulk_ = new QPushButton(list_);
    bulk_->setObjectName(QStringLiteral("invoiceBulkUpdate"));
    actions->addWidget(bulk_);
    actions->addStretch(1);
    list->addLayout(actions);
    rate_ = leadingLine(QString(), list_);
    rate_->setObjectName(QStringLiteral("invoiceRate"));
    list->addWidget(rate_);

    content_ = new QWidget(list_);
    rows_ = new QVBoxLayout(content_);
    list->addWidget(wrappingScrollArea(list_, content_), 1);
    layout->addWidget(list_, 1);

    connect(state_, &InvoiceAdmin::changed, this, &NativeInvoiceAdminView::rebuild);
    // The three signals have the same signature, so their member pointers fit one list and share
    // one connection statement.
    for (auto signal : {&NativeAdminModel::busyChanged, &NativeAdminModel::errorChanged, &NativeAdminModel::noticeChanged})
        connect(&model_, signal, this, &NativeInvoiceAdminView::rebuild);
    connect(active_, &QCheckBox::toggled, state_, &InvoiceAdmin::setActiveOnly);
    // activated is emitted for a choice by the user, not when code changes the index.
    connect(month_, &QComboBox::activated, this, [this](int index) { state_->setPreviousMonth(month_->itemData(index).toBool()); });
    // Typing only redraws: the filter is applied to the rows already loaded, and no request is
    // made.
    connect(search_, &QLineEdit::textChanged, this, &NativeInvoiceAdminView::rebuild);
    connect(retry_, &QPushButton::clicked, state_, &InvoiceAdmin::reloadSubscriptions);
    connect(load_, &QPushButton::clicked, this, [this] { state_->fetchCosts(); });
    connect(bulk_, &QPushButton::clicked, this, &NativeInvoiceAdminView::confirmInvoices);

    progress_ = new QDialog(this);
    progress_->setObjectName(QStringLiteral("invoiceProgress"));
    // Without its close button the sheet leaves Escape as the way to reject it, which the rejected
    // handler below deals with.
    progress_->setWindowFlags(progress_->windowFlags() & ~Qt::WindowCloseButtonHint);
    progress_->setModal(true);
    auto* sheet = new QVBoxLayout(progress_);
    sheet->setSpacing(20);
    sheet->addWidget(leadingLine(text("SHARED.BILLING.BULK_UPDATE_TITLE"), progress_, true), 0, Qt::AlignHCenter);
    auto* bar2 = new QProgressBar(progress_);
    // A range from 0 to 0 makes Qt show a moving busy bar instead of a percentage, so no progress
    // value has to be supplied.
    bar2->setRange(0, 0);
    sheet->addWidget(bar2);
    progressText_ = leadingLine(QString(), progress_);
    sheet->addWidget(progressText_, 0, Qt::AlignHCenter);
    // The run cannot be dismissed: Escape while it runs opens the sheet again.
    connect(progress_, &QDialog::rejected, this, [this] {
        if (state_->processing()) progress_->open();
    });

    // Comes after the progress sheet is built, because rebuild() writes its text and asks whether
    // it is visible. The first draw shows the empty state; the reload then brings in the rows
    // through the changed signal.
    rebuild();
    state_->reloadSubscriptions();
}

QString NativeInvoiceAdminView::text(std::string_view key) const { return qt(l10n_.text(key)); }
QString NativeInvoiceAdminView::text(std::string_view key, const std::map<std::string, std::string, std::less<>>& parameters) const
{
    return qt(l10n_.text(key, parameters));
}

QList<QWidget*> NativeInvoiceAdminView::sections() const
{
    QList<QWidget*> shown;
    // The layout also holds the closing stretch, whose widget() is null; the property picks out
    // the boxes made by section().
    for (int i = 0; i < rows_->count(); ++i)
        if (auto* widget = rows_->itemAt(i)->widget(); widget && widget->property("invoiceRow").toBool()) shown << widget;
    return shown;
}

// Builds the box of one row from the current state and is called afresh at every redraw, so
// nothing set on these widgets outlives the next change. The click handlers capture copies of the
// id or the row, not the reference, because the list it points into may have been replaced by the
// time of the click.
QWidget* NativeInvoiceAdminView::section(const NativeInsightRecord& row)
{
    const auto& data = state_->data();
    // Decides whether the row can be updated: without a payload it gets neither the selection
    // toggle nor the update button. Before any data is loaded there is none.
    const auto payload = data ? data->invoicePayload(row) : std::nullopt;
    auto* box = new QGroupBox(content_);
    box->setObjectName(qt(row.id));
    box->setProperty("invoiceRow", true);
    auto* layout = new QVBoxLayout(box);

    auto* header = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(leadingLine(qt(subscriptionRowName(row)), box, true));
    names->addWidget(caption(textAt(row.data, "_nativeTenant"), box));
    header->addLayout(names, 1);
    if (payload) {
        auto* toggle = new QToolButton(box);
        toggle->setObjectName(QStringLiteral("invoiceSelect"));
        toggle->setCheckable(true);
        toggle->setAutoRaise(true);
        // The tick is drawn from the state's selection and a click only reports the id, so the
        // state stays the one record of what is selected.
        const bool chosen = state_->selectedIDs().contains(row.id);
        toggle->setChecked(chosen);
        toggle->setIcon(symbolIcon(chosen ? "checkmark.circle.fill" : "circle", style()));
        // The symbol as tall as a title-2 line (22 points against the 17-point body).
        auto title2 = toggle->font();
        // Scales the current font instead of setting a fixed size: 13 points become about 16.8.
        // The icon below takes the height of that font, so the two grow together.
        title2.setPointSizeF(title2.pointSizeF() * 22.0 / 17.0);
        toggle->setFont(title2);
        const int side = QFontMetrics(title2).height();
        toggle->setIconSize(QSize(side, side));
        toggle->setAccessibleName(text("COMMON.SELECT"));
        connect(toggle, &QToolButton::clicked, this, [this, id = row.id] { state_->toggleSelected(id); });
        header->addWidget(toggle, 0, Qt::AlignTop);
    }
    layout->addLayout(header);

    const auto active = row.data.find("isActief");
    // A missing key or a value that is not the boolean true counts as inactive. The same flag
    // picks the label of the status button further down, so the line and the button agree.
    const bool isActive = active != row.data.end() && active->second.boolValue() == true;
    layout->addWidget(leadingLine(text("SHARED.BILLING.COLUMNS.ACTIVE") + QStringLiteral(": ")
                               + text(isActive ? "SHARED.BILLING.STATUS.ACTIVE" : "SHARED.BILLING.STATUS.INACTIVE"),
                           box));

    // Without loaded data, or without a cost entry for this row, the provider lines are left out
    // altogether. With an entry, each provider gets a line, even one that has no figure.
    if (const auto* costs = data ? data->costsFor(row) : nullptr) {
        for (const auto& provider : invoiceProviders()) {
            const auto cost = providerCostLine(costs, provider.key);
            auto* label = leadingLine(qt(cost.text), box);
            label->setObjectName(QStringLiteral("invoiceProvider"));
            if (cost.error) label->setStyleSheet(QStringLiteral("color: #ef6c00;"));
            layout->addWidget(label);
        }
    }
    if (const auto* invoice = data ? data->invoiceFor(row) : nullptr) {
        auto number = textAt(*invoice, "invoice_id");
        // A missing, empty or non-string "invoice_id" falls back to the invoice's "id".
        if (number.isEmpty()) number = textAt(*invoice, "id");
        layout->addWidget(leadingLine(number + QStringLiteral(" \u00b7 ") + textAt(*invoice, "invoice_date"), box));
        const auto state = textAt(*invoice, "state");
        // The state becomes part of the translation key: "draft" asks for
        // SHARED.BILLING.INVOICE_STATES.DRAFT, and a missing or empty state for UNKNOWN.
        layout->addWidget(caption(text("SHARED.BILLING.INVOICE_STATES." + upper(state.isEmpty() ? QStringLiteral("unknown") : state)), box));
        // The link appears only when billingPortalURL() returns an address for the text; otherwise
        // the rest of the invoice is shown without it.
        if (const auto url = billingPortalURL(textAt(*invoice, "url"))) {
            // Both values go into a single arg() call, which replaces the two markers in one pass.
            // With chained calls a percent code in the address, such as %20, would be taken for a
            // marker. The HTML escaping keeps a "&" or a quote in the address from breaking the
            // attribute.
            auto* link = leadingLine(QStringLiteral("<a href=\"%1\">%2</a>")
                                  .arg(url->toString(QUrl::FullyEncoded).toHtmlEscaped(), text("API_PREPAYMENT.OPEN_INVOICE").toHtmlEscaped()),
                              box);
            link->setObjectName(QStringLiteral("invoiceLink"));
            link->setTextFormat(Qt::RichText);
            link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            // The activated link arrives as text and is parsed strictly, so a malformed address
            // becomes an invalid QUrl instead of being repaired by guesswork.
            connect(link, &QLabel::linkActivated, this, [this](const QString& address) {
                Korvane::openAddress(QUrl(address, QUrl::StrictMode), this, l10n_);
            });
            layout->addWidget(link);
        }
        // Shown only when the total is text, and exactly as received: "121.00" without a currency
        // reads "121.00 EUR".
        if (const auto total = invoice->find("total_price_incl_tax"); total != invoice->end() && total->second.stringValue()) {
            const auto currency = textAt(*invoice, "currency");
            layout->addWidget(leadingLine(qt(*total->second.stringValue()) + QLatin1Char(' ') + (currency.isEmpty() ? QStringLiteral("EUR") : currency), box));
        }
    }

    auto* buttons = new QHBoxLayout;
    auto* subscriptions = new QPushButton(text("API_PREPAYMENT.UNKNOWN_SUBSCRIPTION"), box);
    subscriptions->setObjectName(QStringLiteral("invoiceSubscriptions"));
    // Tests only that the key is present, not what it holds.
    subscriptions->setEnabled(row.data.contains("_nativeCustomerID"));
    connect(subscriptions, &QPushButton::clicked, this, [this, row] { openSubscriptions(row); });
    buttons->addWidget(subscriptions);
    auto* status = new QPushButton(text(isActive ? "SHARED.BILLING.ACTIONS.SET_INACTIVE" : "SHARED.BILLING.ACTIONS.SET_ACTIVE"), box);
    status->setObjectName(QStringLiteral("invoiceStatus"));
    connect(status, &QPushButton::clicked, this, [this, row] {
        // Set before asking, because confirmStatus() takes both the name it shows and the row it
        // switches from this member.
        pendingStatus_ = row;
        confirmStatus();
    });
    buttons->addWidget(status);
    if (payload) {
        auto* update = new QPushButton(text("SHARED.BILLING.ACTIONS.UPDATE_INVOICE"), box);
        update->setObjectName(QStringLiteral("invoiceUpdate"));
        connect(update, &QPushButton::clicked, this, [this, id = row.id] {
            // Narrows the selection to this row first, so that the count in the question and the
            // update that follows concern this row and not an earlier selection.
            state_->selectOnly(id);
            confirmInvoices();
        });
        buttons->addWidget(update);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return box;
}

// Asks before the selected invoices are written. The box opens without blocking, so the method
// returns at once and the answer arrives through buttonClicked.
void NativeInvoiceAdminView::confirmInvoices()
{
    // One question at a time, shared with confirmStatus(). The pointer clears itself when the
    // closed box is destroyed, and only then can another be opened.
    if (question_) return;
    const auto count = std::to_string(state_->invoiceCandidates().size());
    // The title heads the box as well as its frame: not every window manager shows a dialog's title.
    question_ = new QMessageBox(QMessageBox::Question, text("SHARED.BILLING.BULK_UPDATE_TITLE"), text("SHARED.BILLING.BULK_UPDATE_TITLE"),
                                QMessageBox::NoButton, this);
    question_->setInformativeText(text("SHARED.BILLING.BULK_UPDATE_MESSAGE", {{"count", count}}));
    auto* yes = question_->addButton(text("SHARED.BILLING.ACTIONS.UPDATE_INVOICE"), QMessageBox::AcceptRole);
    question_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    question_->setAttribute(Qt::WA_DeleteOnClose);
    connect(question_, &QMessageBox::buttonClicked, this, [this, yes](QAbstractButton* pressed) {
        // Qt emits buttonClicked before the box closes. Queuing the call lets the box finish
        // first, so the progress sheet that rebuild() opens for a running update does not appear
        // on top of a question still being closed.
        if (pressed == yes) QMetaObject::invokeMethod(state_, &InvoiceAdmin::updateSelectedInvoices, Qt::QueuedConnection);
    });
    question_->open();
}

void NativeInvoiceAdminView::confirmStatus()
{
    if (question_) return;
    // Without a pending row the box has an empty text, and Save then does nothing.
    question_ = new QMessageBox(QMessageBox::Question, text("SHARED.BILLING.COLUMNS.ACTIVE"),
                                pendingStatus_ ? qt(subscriptionRowName(*pendingStatus_)) : QString(), QMessageBox::NoButton, this);
    auto* save = question_->addButton(text("COMMON.SAVE"), QMessageBox::AcceptRole);
    question_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    question_->setAttribute(Qt::WA_DeleteOnClose);
    connect(question_, &QMessageBox::buttonClicked, this, [this, save](QAbstractButton* pressed) {
        // Queued for the same reason as the invoice update. The row is read when the call runs,
        // and the optional is checked again at that moment.
        if (pressed == save)
            QMetaObject::invokeMethod(
                this, [this] { if (pendingStatus_) state_->toggleSubscriptionStatus(*pendingStatus_); }, Qt::QueuedConnection);
    });
    question_->open();
}

void NativeInvoiceAdminView::openSubscriptions(const NativeInsightRecord& row)
{
    // A second request while a sheet is open is ignored; deletion on close empties the guarded
    // pointer and allows the next one.
    if (sheet_) return;
    sheet_ = new NativeBillingSubscriptionsView(model_, l10n_, row, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

// Brings every widget in line with the state and the model, and may run at any moment after
// construction, several times in a row. It therefore sets each property outright and never relies
// on what the previous pass left.
void NativeInvoiceAdminView::rebuild()
{
    const bool working = state_->loading() || state_->fetching() || state_->processing();
    // A busy model or a running update locks the whole list. Loading subscriptions or fetching
    // costs does not, so the search field stays usable; those cases only disable the buttons
    // below.
    list_->setEnabled(!model_.busy() && !state_->processing());
    modelError_->setMessage(model_.error());
    modelNotice_->setMessage(model_.notice());
    error_->setMessage(state_->error());
    notice_->setText(state_->notice() ? qt(*state_->notice()) : QString());
    notice_->setVisible(state_->notice().has_value());
    status_->setVisible(working);
    // The button appears with an error but stays disabled while other work runs, so two loads
    // cannot be started from here together.
    retry_->setVisible(state_->error().has_value());
    retry_->setEnabled(!working);
    load_->setEnabled(!state_->rows().empty() && !working);
    const auto rate = state_->data() ? state_->data()->rate() : std::nullopt;
    rate_->setVisible(rate.has_value());
    // The rate as the number's own text, not rounded.
    if (rate) rate_->setText(text("SHARED.BILLING.EXCHANGE_RATE") + QStringLiteral(": ") + QString::number(*rate, 'f', QLocale::FloatingPointShortest));
    const auto candidates = std::to_string(state_->invoiceCandidates().size());
    // With no candidates the button is hidden, so a question about zero invoices cannot be started
    // from it.
    bulk_->setVisible(!state_->invoiceCandidates().empty());
    bulk_->setText(text("SHARED.BILLING.BULK_UPDATE_MESSAGE", {{"count", candidates}}));
    progressText_->setText(text("SHARED.BILLING.BULK_UPDATE_MESSAGE", {{"count", candidates}}));
    // The visibility checks keep repeated redraws from opening or closing the sheet twice. Closing
    // with Accepted does not emit rejected, so the handler that reopens the sheet stays out of it.
    if (state_->processing() && !progress_->isVisible()) progress_->open();
    if (!state_->processing() && progress_->isVisible()) progress_->done(QDialog::Accepted);

    // Old rows leave the widget tree at once, so a stale button cannot be pressed.
    while (auto* item = rows_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            // Deletion is deferred because a redraw can be set off by a click on a button inside
            // one of these rows; that button has to survive until its signal has returned.
            widget->deleteLater();
        }
        delete item;
    }
    for (const auto* row : filteredRows(state_->rows(), search_->text().toStdString())) rows_->addWidget(section(*row));
    rows_->addStretch(1);
}

void registerInvoiceAdmin(AdminConsoleDestination& console)
{
    // The function runs when the console asks for the screen, and the parent owns the new view.
    // The view keeps references to the model and the translations, so both must outlive it.
    console.registerScreen(AdminRoute::facturatie, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new NativeInvoiceAdminView(in.workspace.admin(), in.l10n, parent);
    });
}

} // namespace Korvane::Admin
