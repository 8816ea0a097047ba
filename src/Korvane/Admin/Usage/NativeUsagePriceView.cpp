// How the model price editor sheet shows the fields a unit needs, checks them and saves the price.

#include "Korvane/Admin/Usage/NativeUsagePriceView.h"

#include "Korvane/Admin/Usage/UsageText.h"
#include "Korvane/Localisation/L10n.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Edits one model price, with the text in `values_` as the single source for all that the sheet
// shows. Typing and picking go through `setValue`, which stores the text, marks the sheet dirty
// and calls `sync`; `sync` then works out which fields are visible, how the prices are labelled
// and what is enabled. A save runs from `confirmSave` through its question to `saveValues`, and
// the model's answer either closes the sheet or unlocks it. `saving_`, `question_`, `dirty_` and
// `closing_` together decide when the sheet may close.
const std::vector<std::string_view>& infoKeys()
{
    static const std::vector<std::string_view> keys{"provider", "model", "effectiveFrom", "source"};
    return keys;
}
// A key that matches none of the tests gets the source label, so a new entry in `infoKeys` needs
// its own line here.
std::string_view infoLabel(std::string_view key)
{
    if (key == "provider") return "AI_USAGE.PROVIDER";
    if (key == "model") return "AI_USAGE.MODEL";
    if (key == "effectiveFrom") return "AI_USAGE.FROM";
    return "AI_USAGE.SOURCE";
}
// Decides where `setValue` turns commas into points; a model name or source keeps its commas.
bool isPriceKey(std::string_view key)
{
    return std::ranges::find(modelPriceKeys(), key) != modelPriceKeys().end();
}
// A missing key reads as empty text, so callers need not tell absent from blank.
std::string valueOf(const PriceForm& values, std::string_view key)
{
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

} // namespace

// `values_` is filled before the body runs because each field starts from it. The closing `sync`
// needs every widget: it dereferences both pickers and both buttons and looks up a field for each
// price key.
NativeUsagePriceView::NativeUsagePriceView(NativeAdminModel& model, L10n& l10n, const UsageRow& record, QWidget* parent)
    : QDialog(parent), model_(model), l10n_(l10n),
      values_(priceFormFields(AnyValue(record), std::chrono::system_clock::now()))
{
    setObjectName(QStringLiteral("usagePriceEditor"));
    setWindowTitle(qt(l10n_.text("AI_USAGE.PRICES")));
    auto* layout = new QVBoxLayout(this);
    // The console's messages banner: the outcome of a save, as the model tells it.
    error_ = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("usagePriceError"), this);
    layout->addWidget(error_);
    auto* form = new QFormLayout;
    const auto addField = [&](const std::string& key, const QString& label) {
        auto* field = new QLineEdit(qt(valueOf(values_, key)), this);
        field->setObjectName(QStringLiteral("usagePrice.") + qt(key));
        auto* shown = new QLabel(label, this);
        form->addRow(shown, field);
        fields_.emplace(key, field);
        labels_.emplace(key, shown);
        // `textEdited` fires for the user's typing and not for `setText`, so the correction in
        // `setValue` does not call itself again.
        connect(field, &QLineEdit::textEdited, this,
                [this, key](const QString& typed) { setValue(key, typed.toStdString()); });
    };
    for (const auto key : infoKeys())
        addField(std::string(key), qt(l10n_.text(infoLabel(key))));
    unit_ = new QComboBox(this);
    unit_->setObjectName(QStringLiteral("usagePriceUnit"));
    // The item's data is the plain unit word that goes into `values_`; only the label is
    // translated, "tokens" by way of "AI_USAGE.TOKENS".
    for (const auto unit : {"tokens", "seconds", "characters", "pages", "megapixels"})
        unit_->addItem(qt(l10n_.text("AI_USAGE." + upper(unit))), QString::fromLatin1(unit));
    form->addRow(qt(l10n_.text("AI_USAGE.UNIT")), unit_);
    currency_ = new QComboBox(this);
    currency_->setObjectName(QStringLiteral("usagePriceCurrency"));
    currency_->addItem(QStringLiteral("EUR"), QStringLiteral("eur"));
    currency_->addItem(QStringLiteral("USD"), QStringLiteral("usd"));
    form->addRow(qt(l10n_.text("AI_USAGE.CURRENCY")), currency_);
    addField("per", qt(l10n_.text("AI_USAGE.PER")));
    addField("longContextAbove", qt(l10n_.text("AI_USAGE.TOKENS")));
    // Price labels start empty because they depend on other values; `sync` writes them.
    for (const auto price : modelPriceKeys())
        addField(std::string(price), QString());
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton(qt(l10n_.text("AI_USAGE.SAVE")), QDialogButtonBox::ActionRole);
    save_->setObjectName(QStringLiteral("usagePriceSave"));
    close_ = buttons->addButton(qt(l10n_.text("COMMON.CLOSE")), QDialogButtonBox::RejectRole);
    close_->setObjectName(QStringLiteral("usagePriceClose"));
    layout->addWidget(buttons);
    connect(save_, &QPushButton::clicked, this, &NativeUsagePriceView::confirmSave);
    connect(close_, &QPushButton::clicked, this, &NativeUsagePriceView::close);
    // `activated` reports only a choice by the user, so `sync` can set the index without marking
    // the sheet dirty.
    connect(unit_, &QComboBox::activated, this,
            [this](int index) { setValue("unit", unit_->itemData(index).toString().toStdString()); });
    connect(currency_, &QComboBox::activated, this,
            [this](int index) { setValue("currency", currency_->itemData(index).toString().toStdString()); });
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeUsagePriceView::sync);
    connect(&model_, &NativeAdminModel::errorChanged, this, &NativeUsagePriceView::showMessages);
    connect(&model_, &NativeAdminModel::noticeChanged, this, &NativeUsagePriceView::showMessages);
    showMessages();
    sync();
}

QLineEdit* NativeUsagePriceView::field(const std::string& key) const
{
    const auto found = fields_.find(key);
    return found == fields_.end() ? nullptr : found->second;
}

// Any call marks the sheet dirty, even when the text equals the stored one. The unit and the
// currency have no line edit, so for them `field` gives null and `sync` moves the picker instead.
void NativeUsagePriceView::setValue(const std::string& key, const std::string& text)
{
    auto stored = text;
    // A comma counts as a decimal point: "0,25" is stored as "0.25" and "1,000" as "1.000".
    if (isPriceKey(key)) std::ranges::replace(stored, ',', '.');
    values_[key] = stored;
    dirty_ = true;
    // Rewrites the field only when it differs from what was stored. One character replaces one, so
    // the cursor position taken before `setText`, which moves the cursor to the end, still fits
    // afterwards.
    if (auto* shown = field(key); shown && shown->text().toStdString() != stored) {
        const auto at = shown->cursorPosition();
        shown->setText(qt(stored));
        shown->setCursorPosition(at);
    }
    sync();
}

// Builds the label from up to three parts. With "200000" in `longContextAbove`, a key starting
// with "long" gets "> 200000 · " in front; a key containing "Audio" or "Image" gets the output
// label behind it if it starts with "output", else the input label.
QString NativeUsagePriceView::priceField(std::string_view key) const
{
    QString label;
    if (key.starts_with("long"))
        label = QStringLiteral("> ") + qt(valueOf(values_, "longContextAbove")) + QStringLiteral(" \u00b7 ");
    label += qt(l10n_.text(priceLabelKey(key)));
    if (key.find("Audio") != std::string_view::npos || key.find("Image") != std::string_view::npos)
        label += QStringLiteral(" \u00b7 ") +
                 qt(l10n_.text(key.starts_with("output") ? "AI_USAGE.OUTPUT" : "AI_USAGE.INPUT"));
    return label;
}

// Changes no value, so it may run after any change of the form, of `saving_` or of the model's
// busy state.
void NativeUsagePriceView::sync()
{
    const auto unit = valueOf(values_, "unit");
    // `findData` gives -1 for a value that is not listed; the first entry is then shown and
    // `values_` stays as it is.
    unit_->setCurrentIndex(std::max(0, unit_->findData(qt(unit))));
    currency_->setCurrentIndex(std::max(0, currency_->findData(qt(valueOf(values_, "currency")))));
    // `at` throws for an unknown key, so each key passed here must have been added in the
    // constructor. Hiding a field leaves its value in `values_`, and the text is back when the
    // unit is switched back.
    const auto show = [&](const std::string& key, bool shown) {
        fields_.at(key)->setVisible(shown);
        labels_.at(key)->setVisible(shown);
    };
    show("per", unit != "megapixels");
    show("longContextAbove", unit == "tokens");
    for (const auto price : modelPriceKeys()) {
        const std::string key(price);
        labels_.at(key)->setText(priceField(key));
        show(key, showsPrice(values_, key));
    }
    const bool locked = saving_ || model_.busy();
    for (auto& [key, shown] : fields_)
        shown->setEnabled(!locked);
    unit_->setEnabled(!locked);
    currency_->setEnabled(!locked);
    save_->setEnabled(!locked && dirty_ && validatedModelPricing(values_).has_value());
    close_->setEnabled(!locked);
}

void NativeUsagePriceView::confirmSave()
{
    // `question_` becomes null once its dialog is deleted, so it also keeps a second question from
    // opening.
    if (!save_->isEnabled() || question_) return;
    question_ = new QMessageBox(QMessageBox::Question, qt(l10n_.text("AI_USAGE.SAVE")), qt(l10n_.text("AI_USAGE.SAVE")),
                                QMessageBox::NoButton, this);
    question_->setObjectName(QStringLiteral("usagePriceConfirm"));
    auto* yes = question_->addButton(qt(l10n_.text("AI_USAGE.SAVE")), QMessageBox::AcceptRole);
    question_->addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole);
    question_->setAttribute(Qt::WA_DeleteOnClose);
    connect(question_, &QMessageBox::buttonClicked, this, [this, yes](QAbstractButton* clicked) {
        // Queued, so the save starts from the event loop and not inside the message box's own
        // click handling.
        if (clicked == yes) QMetaObject::invokeMethod(this, &NativeUsagePriceView::saveValues, Qt::QueuedConnection);
    });
    question_->open();
}

void NativeUsagePriceView::saveValues()
{
    if (saving_) return;
    // Set before the model is called, since a refusal can answer at once; set later, it would
    // overwrite the callback's reset and leave the sheet locked.
    saving_ = true;
    sync();
    // The model refuses a busy, invalid or unauthorised save at once; meanwhile it is busy, and its
    // error or notice is the outcome, shown in this sheet's banner and, after it closes, in the usage screen's.
    model_.saveModelPrice(values_, [sheet = QPointer<NativeUsagePriceView>(this)](bool saved) {
        if (!sheet) return;
        sheet->saving_ = false;
        if (saved) {
            sheet->dirty_ = false;
            Q_EMIT sheet->saved();
            // Lets `reject` through from here on, whatever the busy state.
            sheet->closing_ = true;
            sheet->accept();
            return;
        }
        // Everything typed stays, so the price can be corrected and saved again.
        sheet->sync();
    });
}

void NativeUsagePriceView::showMessages()
{
    // An error takes precedence over a notice; with neither, the line gets an empty text.
    const auto& error = model_.error();
    const auto& notice = model_.notice();
    error_->setMessage(error ? Appearance::Tone::error : Appearance::Tone::success,
                       qt(error ? *error : notice.value_or("")));
}

void NativeUsagePriceView::close()
{
    if (saving_ || model_.busy() || question_) return;
    // Calls the base class directly, past the checks in this class's `reject`.
    if (!dirty_) return QDialog::reject();
    question_ = discardQuestion(
        this, qt(l10n_.text("GROUP_PAGE.AI_POLICY.UNSAVED")), qt(l10n_.text("COMMON.CLOSE")),
        qt(l10n_.text("COMMON.CANCEL")),
        [this] {
            // `dirty_` stays true after the user agrees to discard, so this flag is what stops
            // `reject` from refusing.
            closing_ = true;
            QMetaObject::invokeMethod(
                this, [this] { QDialog::reject(); }, Qt::QueuedConnection);
        },
        QStringLiteral("usagePrice"));
    question_->open();
}

void NativeUsagePriceView::reject()
{
    // Escape and the window's close: refused while a save runs or changes are unsaved, so that only
    // the Close button, which asks first, can drop them.
    if (closing_) return QDialog::reject();
    if (saving_ || model_.busy() || question_ || dirty_) return;
    QDialog::reject();
}

} // namespace Korvane::Admin
