// How the prepaid API account screen is laid out and loads a tenant's account.

#include "Korvane/Admin/Billing/NativePrepaymentView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/WrappingScrollArea.h"
#include "Korvane/Admin/Tenants/Records/BillingRecords.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Pricing/Decimal.h"
#include "Korvane/Pricing/ModelPricing.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/Appearance.h"

#include <QComboBox>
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

#include <cmath>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Loads the prepaid account of one tenant and shows its balance, settings, discounts and invoice
// lines. Someone with the "super" role first gets a list of tenants to pick from; others go
// straight to load(). That method drops the old data, fetches in the background and returns to the
// main thread, where rebuild() redraws everything from the stored map. The helpers here read that
// loosely typed map so that a missing key or a value of the wrong type becomes an empty text or a
// default. Only one load runs at a time, and a tenant picked meanwhile is loaded afterwards.
const AnyValue* member(const PrepaymentMap& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// Missing and non-string values give the same empty text, so callers test isEmpty() and need not
// tell the two apart.
QString textAt(const PrepaymentMap& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value && value->stringValue() ? qt(*value->stringValue()) : QString();
}

// Reads a key one level down; if the outer value is absent or not a map the result is empty, just
// as for a missing inner key.
QString nestedText(const PrepaymentMap& map, std::string_view outer, std::string_view key)
{
    const auto* value = member(map, outer);
    return value && value->mapValue() ? textAt(*value->mapValue(), key) : QString();
}

// Accepts null, so the result of member() can be passed straight in. Whole values are written as
// integers and others with the fewest digits that give the same number back: 12 becomes "12" and
// 262.5 becomes "262.5".
QString numberText(const AnyValue* value)
{
    if (!value || !value->numberValue()) return {};
    if (const auto whole = value->intValue()) return QString::number(*whole);
    return QString::number(*value->numberValue(), 'f', QLocale::FloatingPointShortest);
}

// A discount's percentage: digits without grouping, at most 16 significant ones, no exponent.
QString percentageText(const AnyValue* value)
{
    // Here a missing or unusable value becomes "0" and not an empty text, since the caller puts a
    // percent sign directly after it.
    if (!value || !value->numberValue() || value->boolValue()) return QStringLiteral("0");
    if (const auto whole = value->intValue()) return QString::number(*whole);
    const auto number = *value->numberValue();
    if (!std::isfinite(number)) return QStringLiteral("0");
    // Sixteen significant digits hide the tail of binary fractions: 0.30000000000000004 comes out
    // as "0.3".
    auto written = QString::number(number, 'g', 16);
    // The 'g' format turns to an exponent for very small or very large numbers. For 0.00001 it
    // gives "1e-05", which this line writes again as "0.00001".
    if (written.contains(u'e')) written = QString::number(number, 'f', QLocale::FloatingPointShortest);
    return written;
}

std::string upper(QString text) { return text.toUpper().toStdString(); }

} // namespace

NativePrepaymentView::NativePrepaymentView(NativeAdminModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("prepaymentScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The title, with the invoices' search where a window's toolbar has it.
    auto* top = new QHBoxLayout;
    top->addWidget(scaledFont(leadingLine(text("API_PREPAYMENT.TITLE"), this, true), 1.15), 1);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("prepaymentSearch"));
    search_->setClearButtonEnabled(true);
    top->addWidget(search_, 1);
    layout->addLayout(top);

    // Then, one under the other: the labelled picker, the progress, the error and Load.
    tenantRow_ = new QWidget(this);
    tenantRow_->setObjectName(QStringLiteral("prepaymentTenantRow"));
    auto* tenantLayout = new QHBoxLayout(tenantRow_);
    tenantLayout->setContentsMargins(0, 0, 0, 0);
    auto* tenantLabel = new QLabel(text("API_PREPAYMENT.ENVIRONMENT"), tenantRow_);
    tenantLabel->setObjectName(QStringLiteral("prepaymentTenantLabel"));
    tenants_ = new QComboBox(tenantRow_);
    tenants_->setObjectName(QStringLiteral("prepaymentTenant"));
    tenants_->setAccessibleName(text("API_PREPAYMENT.ENVIRONMENT"));
    // Ties the label to the picker, so assistive technology can link the two.
    tenantLabel->setBuddy(tenants_);
    tenantLayout->addWidget(tenantLabel);
    tenantLayout->addWidget(tenants_, 1);
    // Hidden until rebuild() finds both the right role and a filled list.
    tenantRow_->setVisible(false);
    layout->addWidget(tenantRow_);
    status_ = runningBar(this, QStringLiteral("prepaymentProgress"));
    layout->addWidget(status_);
    error_ = leadingLine(QString(), this);
    error_->setObjectName(QStringLiteral("prepaymentError"));
    Appearance::showInTone(error_, Appearance::Tone::error);
    layout->addWidget(error_);
    auto* loadRow = new QHBoxLayout;
    load_ = new QPushButton(text("AI_USAGE.LOAD"), this);
    load_->setObjectName(QStringLiteral("prepaymentLoad"));
    loadRow->addWidget(load_);
    loadRow->addStretch(1);
    layout->addLayout(loadRow);

    content_ = new QWidget(this);
    rows_ = new QVBoxLayout(content_);
    layout->addWidget(wrappingScrollArea(this, content_), 1);

    connect(load_, &QPushButton::clicked, this, &NativePrepaymentView::load);
    // The desktop's pull to refresh.
    connect(new QShortcut(QKeySequence::Refresh, this), &QShortcut::activated, this, &NativePrepaymentView::load);
    connect(search_, &QLineEdit::textChanged, this, &NativePrepaymentView::rebuild);
    // Reacts to the user's choice alone, so filling the picker from code starts no load.
    connect(tenants_, &QComboBox::activated, this, [this](int index) {
        const auto chosen = tenants_->itemData(index).toString().toStdString();
        // Picking the tenant already chosen does not fetch its account again.
        if (chosen == selected_) return;
        // Recorded even while another load runs. The queued load() then returns at once, and the
        // running one notices the change when it finishes.
        selected_ = chosen;
        QMetaObject::invokeMethod(this, &NativePrepaymentView::load, Qt::QueuedConnection);
    });

    if (model_.canOpen() && model_.hasRole("super")) {
        // The list may arrive after the screen is gone, so the callback checks a guarded pointer
        // before it touches any member.
        model_.listAllTenants([this, guard = QPointer<NativePrepaymentView>(this)](AdminResult<std::vector<NativeInsightRecord>> listed) {
            if (!guard) return;
            if (!listed) {
                errorText_ = userMessage(listed.error());
            } else if (tenants_->count() == 0 && !listed->empty()) {
                // The first entry has an empty id, which load() turns into "no tenant given". The
                // count check above keeps a second answer from adding the tenants twice.
                tenants_->addItem(text("API_PREPAYMENT.ENVIRONMENT"), QString());
                for (const auto& tenant : *listed) tenants_->addItem(qt(insightScopeName(tenant.id, tenant.data)), qt(tenant.id));
            }
            // Runs whether or not the tenants could be listed, so the account without a chosen
            // tenant is still requested.
            load();
        });
    } else {
        load();
    }
    rebuild();
}

QString NativePrepaymentView::text(std::string_view key) const { return qt(l10n_.text(key)); }

// An amount that Decimal::parse() cannot read is shown as zero euros.
QString NativePrepaymentView::euros(const AnyValue* amount) const
{
    // The backend's number read through its shortest text, so 262.5 stays exactly 262.50.
    const auto decimal = Decimal::parse(numberText(amount).toStdString()).value_or(Decimal());
    return qt(formattedCurrencyAmount(decimal, "EUR", systemMoneyLocale()));
}

// Fetches the account of the chosen tenant. Load, the refresh shortcut, the picker and the
// constructor all end up here.
void NativePrepaymentView::load()
{
    // Because of this check a tenant picked during a load is not fetched right away; the
    // comparison in the callback below makes up for it.
    if (loading_) return;
    loading_ = true;
    // Cleared before the redraw, so the figures of one tenant are not on screen while another's
    // are being fetched. After a failure the screen therefore shows the error without an account.
    data_.reset();
    rebuild();
    // Copied before the work starts, to be compared afterwards with what is selected by then.
    const auto chosen = selected_;
    inBackground([scope = model_.scope(), chosen, guard = QPointer<NativeAdminModel>(&model_), self = QPointer<NativePrepaymentView>(this)] {
        auto result = loadPrepaymentOverview(*scope, chosen.empty() ? std::nullopt : std::optional<std::string>(chosen));
        onMainThread(guard, [self, chosen, result = std::move(result)](NativeAdminModel&) {
            if (!self) return;
            // Must come before the follow-up load is queued, or load() would return at its first
            // check. For example, if B is picked while A loads, A's answer is discarded here and B
            // is requested.
            self->loading_ = false;
            if (result && self->selected_ != chosen) {
                // Picked another tenant meanwhile: that one is loaded now instead.
                QMetaObject::invokeMethod(self, &NativePrepaymentView::load, Qt::QueuedConnection);
            } else if (result) {
                self->data_ = *result;
                self->errorText_.reset();
            } else {
                self->errorText_ = userMessage(result.error());
            }
            self->rebuild();
        });
    });
}

// Redraws the screen from the stored state in stages: without data it ends after the controls, for
// an account that is not linked after the reason, and otherwise it goes on to the invoice lines.
// Each way out adds a stretch, so the content stays at the top.
void NativePrepaymentView::rebuild()
{
    tenantRow_->setVisible(model_.canOpen() && model_.hasRole("super") && tenants_->count() > 0);
    status_->setVisible(loading_);
    error_->setVisible(errorText_.has_value());
    error_->setText(errorText_ ? qt(*errorText_) : QString());
    load_->setEnabled(!loading_);
    // Empties the layout item by item. The stretch has no widget, and a taken item belongs to the
    // caller, so it is deleted here while its widget waits for the event loop.
    while (auto* item = rows_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (!data_) {
        rows_->addStretch(1);
        return;
    }
    const auto& data = *data_;
    // The customer's company name comes first, and the tenant's title steps in when it is missing
    // or empty.
    auto name = nestedText(data, "klant", "companyName");
    if (name.isEmpty()) name = nestedText(data, "tenant", "title");
    auto* heading = leadingLine(name, content_, true);
    heading->setObjectName(QStringLiteral("prepaymentName"));
    rows_->addWidget(heading);
    const auto* linked = member(data, "linked");
    // Anything but the boolean true, including a missing key, counts as not linked. The balance
    // and invoices are then left out and one line gives the reason.
    if (!linked || linked->boolValue() != true) {
        auto* reason = leadingLine(qt(l10n_.text(prepaymentReasonKey(data))), content_);
        reason->setObjectName(QStringLiteral("prepaymentReason"));
        rows_->addWidget(reason);
        rows_->addStretch(1);
        return;
    }
    const auto* balance = member(data, "balance");
    auto* shown = leadingLine(text("API_PREPAYMENT.CURRENT_BALANCE") + QStringLiteral(": ") + euros(balance), content_, true);
    shown->setObjectName(QStringLiteral("prepaymentBalance"));
    rows_->addWidget(shown);
    // Tests the number itself and not the formatted text: -0.5 brings up the hint, while zero or a
    // missing balance does not.
    if (balance && balance->numberValue() && *balance->numberValue() < 0) {
        auto* hint = leadingLine(text("API_PREPAYMENT.NEGATIVE_BALANCE_HINT"), content_);
        hint->setObjectName(QStringLiteral("prepaymentNegative"));
        rows_->addWidget(hint);
    }
    rows_->addWidget(leadingLine(text("API_PREPAYMENT.LEDGER_CODE") + QStringLiteral(": ") + textAt(data, "ledgerCoId"), content_));
    rows_->addWidget(leadingLine(text("API_PREPAYMENT.CUSTOMER_NUMBER") + QStringLiteral(": ") + nestedText(data, "klant", "customerId"), content_));
    // The translation lookup is passed in as a function, so the field rules need no access to this
    // view. A field without a value still gets its line, with the "not set" text.
    const auto fields = prepaymentSubscriptionFields(data, [this](const std::string& key) { return l10n_.text(key); });
    for (const auto& [key, value] : fields) {
        auto* field = leadingLine(text("API_PREPAYMENT.CUSTOM_FIELDS." + key) + QStringLiteral(": ")
                               + (value ? qt(*value) : text("API_PREPAYMENT.NOT_SET")),
                           content_);
        field->setObjectName(qt(key));
        rows_->addWidget(field);
    }
    // An empty text means that no number was sent and shows a dash; a count of 0 is a real value
    // and shows "0".
    const auto count = numberText(member(data, "largeSchoolCount"));
    rows_->addWidget(leadingLine(text("API_PREPAYMENT.ENVIRONMENT_FIELDS.LARGE_SCHOOL_COUNT") + QStringLiteral(": ")
                              + (count.isEmpty() ? QStringLiteral("\u2014") : count),
                          content_));
    if (const auto* discounts = member(data, "discounts"); discounts && discounts->arrayValue()) {
        for (const auto& discount : *discounts->arrayValue()) {
            // Entries that are not maps are skipped, and the remaining discounts are still listed.
            if (!discount.mapValue()) continue;
            // A discount described as "Pilot" with 12.5 reads "Pilot · 12.5%".
            rows_->addWidget(leadingLine(textAt(*discount.mapValue(), "description") + QStringLiteral(" \u00b7 ")
                                      + percentageText(discount["percentage"]) + QLatin1Char('%'),
                                  content_));
        }
    }
    // The search narrows only these lines; the balance, fields and discounts above stay the same
    // whatever is typed.
    for (const auto& invoice : prepaymentLines(data, search_->text().toStdString())) {
        auto* box = new QGroupBox(content_);
        box->setProperty("prepaymentLine", true);
        auto* layout = new QVBoxLayout(box);
        layout->addWidget(leadingLine(textAt(invoice, "invoiceNumber") + QStringLiteral(" \u00b7 ") + textAt(invoice, "invoiceDate"), box, true));
        auto* description = leadingLine(textAt(invoice, "description"), box);
        description->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(description);
        const auto state = textAt(invoice, "invoiceState");
        // A missing or empty state looks up the UNKNOWN text, so the line is not left blank.
        layout->addWidget(leadingLine(text("API_PREPAYMENT.STATES." + upper(state.isEmpty() ? QStringLiteral("unknown") : state)), box));
        layout->addWidget(leadingLine(euros(member(invoice, "amountExclTax")), box));
        // A line whose address is not accepted by billingPortalURL() is shown without a link.
        if (const auto url = billingPortalURL(textAt(invoice, "url"))) {
            // The address is fully encoded before it is escaped for HTML, and both markers are
            // filled in one call so that percent codes in the address are left alone.
            auto* link = leadingLine(QStringLiteral("<a href=\"%1\">%2</a>")
                                  .arg(url->toString(QUrl::FullyEncoded).toHtmlEscaped(), text("API_PREPAYMENT.OPEN_INVOICE").toHtmlEscaped()),
                              box);
            link->setObjectName(QStringLiteral("prepaymentLink"));
            link->setTextFormat(Qt::RichText);
            link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            connect(link, &QLabel::linkActivated, this, [this](const QString& address) {
                Korvane::openAddress(QUrl(address, QUrl::StrictMode), this, l10n_);
            });
            layout->addWidget(link);
        }
        rows_->addWidget(box);
    }
    rows_->addStretch(1);
}

void registerPrepayment(AdminConsoleDestination& console)
{
    // Both routes open the same screen, and each request builds a new view with its own selection
    // and data.
    for (const auto route : {AdminRoute::apiVoorschot, AdminRoute::apiVoorschotten})
        console.registerScreen(route, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
            return new NativePrepaymentView(in.workspace.admin(), in.l10n, parent);
        });
}

} // namespace Korvane::Admin
