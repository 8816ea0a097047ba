// How the subscriptions sheet loads one customer's subscriptions and shows each as the service sends it.

#include "Korvane/Admin/Billing/NativeBillingSubscriptionsView.h"

#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "InvoiceAdminText.h"

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Loads one customer's subscriptions away from the main thread and shows each as a group box in a
// dialog. load() marks the sheet as loading, redraws it and starts the work; the answer comes back
// to the main thread, is stored, and rebuild() draws again. Everything that changes on screen
// follows from three members: the entries, the error text and the loading flag. The constructor
// must create all widgets before its first load(), because rebuild() uses them without a null
// check.
QString jsonText(const QJsonObject& object, const char* key, const QString& fallback = {})
{
    // An absent key, a null and a value of another type all give the fallback; an empty string is
    // still a string and is returned as it is.
    const auto value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

} // namespace

NativeBillingSubscriptionsView::NativeBillingSubscriptionsView(NativeAdminModel& model, L10n& l10n,
                                                               NativeInsightRecord row, QWidget* parent)
    : QDialog(parent), model_(model), l10n_(l10n), row_(std::move(row))
{
    setObjectName(QStringLiteral("billingSubscriptionsSheet"));
    setWindowTitle(qt(l10n_.text("API_PREPAYMENT.UNKNOWN_SUBSCRIPTION")));
    resize(520, 560);
    auto* layout = new QVBoxLayout(this);
    auto* title = leadingLine(qt(l10n_.text("API_PREPAYMENT.UNKNOWN_SUBSCRIPTION")), this, true);
    layout->addWidget(title);
    // Read from the member row_, because the parameter was moved into it and no longer holds the
    // record.
    layout->addWidget(leadingLine(qt(subscriptionRowName(row_)), this, true));
    status_ = loadingBar(this, QStringLiteral("billingSubscriptionsProgress"));
    layout->addWidget(status_);
    error_ = leadingLine(QString(), this);
    error_->setObjectName(QStringLiteral("billingSubscriptionsError"));
    Appearance::showInTone(error_, Appearance::Tone::error);
    layout->addWidget(error_);
    retry_ = new QPushButton(qt(l10n_.text("DOCUMENT_PREVIEW.RETRY")), this);
    retry_->setObjectName(QStringLiteral("billingSubscriptionsRetry"));
    layout->addWidget(retry_, 0, Qt::AlignLeading);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    sections_ = new QVBoxLayout(content);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(qt(l10n_.text("COMMON.CLOSE")), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(retry_, &QPushButton::clicked, this, &NativeBillingSubscriptionsView::load);
    load();
}

void NativeBillingSubscriptionsView::load()
{
    loading_ = true;
    rebuild();
    // The work gets its own copies of the scope and the row, so it touches no member of the dialog
    // from the other thread. The dialog itself travels as a QPointer, which turns null if the
    // sheet is closed before the answer arrives.
    inBackground([scope = model_.scope(), row = row_, guard = QPointer<NativeAdminModel>(&model_),
                  self = QPointer<NativeBillingSubscriptionsView>(this)] {
        auto result = NativeAdminModel::loadBillingSubscriptions(*scope, row.id, row.data);
        onMainThread(guard, [self, result = std::move(result)](NativeAdminModel&) {
            if (!self) return;
            // A failed load keeps what is shown and says why.
            if (result) {
                self->entries_ = *result;
                self->errorText_.reset();
            } else {
                self->errorText_ = userMessage(result.error());
            }
            self->loading_ = false;
            self->rebuild();
        });
    });
}

void NativeBillingSubscriptionsView::rebuild()
{
    status_->setVisible(loading_);
    error_->setVisible(errorText_.has_value());
    error_->setText(errorText_ ? qt(*errorText_) : QString());
    retry_->setVisible(errorText_.has_value());
    retry_->setEnabled(!loading_);
    // takeAt() gives up ownership of the layout item, so it is deleted here, and returns null once
    // the layout is empty, which ends the loop. The trailing stretch is an item without a widget,
    // hence the inner check.
    while (auto* item = sections_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // The box is destroyed only when control returns to the event loop; hiding it keeps it
            // from showing beside its replacement until then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const auto& entry : entries_) {
        auto* box = new QGroupBox(sections_->parentWidget());
        box->setObjectName(entry.id);
        box->setProperty("billingEntry", true);
        auto* layout = new QVBoxLayout(box);
        layout->addWidget(leadingLine(subscriptionTitle(entry.id, entry.data), box, true));
        for (const auto& product : billingProductLines(entry.data)) {
            // Without a "product" object this is an empty one: the title then falls back to the
            // line's own description and the price is blank.
            const auto item = product.value(QStringLiteral("product")).toObject();
            layout->addWidget(leadingLine(jsonText(item, "title", jsonText(product, "description")), box));
            // A price of "10.00" with no amount reads "10.00 × 1", and with no discount the next
            // line reads "0%".
            layout->addWidget(caption(jsonText(item, "price") + QStringLiteral(" \u00d7 ") + jsonText(product, "amount", QStringLiteral("1")), box));
            layout->addWidget(caption(jsonText(product, "discount", QStringLiteral("0")) + QLatin1Char('%'), box));
        }
        layout->addWidget(caption(jsonText(entry.data, "start_date"), box));
        layout->addWidget(caption(jsonText(entry.data, "end_date"), box));
        sections_->addWidget(box);
    }
    // Takes up the spare height so that the boxes stay at the top; the clearing loop removes it
    // with them on the next pass.
    sections_->addStretch(1);
}

} // namespace Korvane::Admin
