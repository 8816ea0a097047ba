// How the console's usage screen shows a month's usage and the model prices, and the price editor saves.

#include "Korvane/Admin/Usage/UsageScreen.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Model/PolicyTargets.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/RecentMonths.h"
#include "Korvane/Admin/Shell/WrappingScrollArea.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/CaptionLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

#include <chrono>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Changes the letters a to z and leaves other bytes alone, whatever the locale: "megapixels"
// becomes "MEGAPIXELS". Label keys and currency codes depend on this fixed result.
std::string upper(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}


// A label and its value on one line, the value at the far end.
QWidget* figure(const QString& label, const QString& value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(label, row));
    layout->addStretch(1);
    auto* shown = new QLabel(value, row);
    shown->setObjectName(QStringLiteral("usageValue"));
    layout->addWidget(shown);
    return row;
}

const std::vector<std::string_view>& infoKeys()
{
    static const std::vector<std::string_view> keys{"provider", "model", "effectiveFrom", "source"};
    return keys;
}
// Whatever is not named above the last line gets the label of "source", so a key added to
// infoKeys() needs its own line here.
std::string_view infoLabel(std::string_view key)
{
    if (key == "provider") return "AI_USAGE.PROVIDER";
    if (key == "model") return "AI_USAGE.MODEL";
    if (key == "effectiveFrom") return "AI_USAGE.FROM";
    return "AI_USAGE.SOURCE";
}
bool isPriceKey(std::string_view key)
{
    // Asks the same list from which the editor makes its price fields, so the comma rule in
    // setValue() follows that list without a second one to maintain.
    return std::ranges::any_of(priceFields(), [&](const PriceField& field) { return field.name == key; });
}
std::string valueOf(const PriceForm& values, std::string_view key)
{
    // A missing key and an empty value look the same to the caller. The fields and labels need no
    // more than that.
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

} // namespace

// ---- price editor ----

UsagePriceEditor::UsagePriceEditor(NativeAdminModel& model, L10n& l10n, const UsageRow& record, QWidget* parent)
    : QDialog(parent), model_(model), l10n_(l10n), values_(priceFormFields(AnyValue(record), std::chrono::system_clock::now()))
{
    // values_ has been filled from the record before any widget exists, because each text field
    // takes its first text from it. From then on values_ is what gets validated and saved, and the
    // widgets merely show it.
    setObjectName(QStringLiteral("usagePriceEditor"));
    setWindowTitle(qt(l10n_.text("AI_USAGE.PRICES")));
    auto* layout = new QVBoxLayout(this);
    // The console's messages banner: the outcome of a save, as the model tells it.
    error_ = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("usagePriceError"), this);
    layout->addWidget(error_);
    auto* form = new QFormLayout;
    // Puts the field and its label into two maps under one key. sync() reads both with at(), which
    // throws for an unknown key, so a key it shows or hides must have passed through here first.
    const auto addField = [&](const std::string& key, const QString& label) {
        auto* field = new QLineEdit(qt(valueOf(values_, key)), this);
        field->setObjectName(QStringLiteral("usagePrice.") + qt(key));
        auto* shown = new QLabel(label, this);
        form->addRow(shown, field);
        fields_.emplace(key, field);
        labels_.emplace(key, shown);
        // textEdited reports typing and not setText(), so the correction that setValue() writes
        // back does not call it again. The key is captured by copy, as the connection outlives
        // this constructor.
        connect(field, &QLineEdit::textEdited, this, [this, key](const QString& typed) { setValue(key, typed.toStdString()); });
    };
    for (const auto key : infoKeys()) addField(std::string(key), qt(l10n_.text(infoLabel(key))));
    unit_ = new QComboBox(this);
    unit_->setObjectName(QStringLiteral("usagePriceUnit"));
    // The entry shows the translated name and carries the plain one as its data. The plain one is
    // what goes into values_ and what sync() looks up.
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
    // The labels start empty, since sync() writes them: the text of a long-context price contains
    // the threshold typed at that moment.
    for (const auto& price : priceFields()) addField(std::string(price.name), QString());
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    // The action role keeps the button box from treating a click as acceptance. The sheet stays
    // open until the save has succeeded.
    save_ = buttons->addButton(qt(l10n_.text("AI_USAGE.SAVE")), QDialogButtonBox::ActionRole);
    save_->setObjectName(QStringLiteral("usagePriceSave"));
    close_ = buttons->addButton(qt(l10n_.text("COMMON.CLOSE")), QDialogButtonBox::RejectRole);
    close_->setObjectName(QStringLiteral("usagePriceClose"));
    layout->addWidget(buttons);
    connect(save_, &QPushButton::clicked, this, &UsagePriceEditor::confirmSave);
    connect(close_, &QPushButton::clicked, this, &UsagePriceEditor::reject);
    // activated comes from a choice by the user, not from setCurrentIndex(), so sync() can set the
    // picker without marking the form as changed.
    connect(unit_, &QComboBox::activated, this, [this](int index) { setValue("unit", unit_->itemData(index).toString().toStdString()); });
    connect(currency_, &QComboBox::activated, this,
            [this](int index) { setValue("currency", currency_->itemData(index).toString().toStdString()); });
    // The model can become busy through another operation too, and the sheet must lock and unlock
    // with it.
    connect(&model_, &NativeAdminModel::busyChanged, this, &UsagePriceEditor::sync);
    connect(&model_, &NativeAdminModel::errorChanged, this, &UsagePriceEditor::showMessages);
    connect(&model_, &NativeAdminModel::noticeChanged, this, &UsagePriceEditor::showMessages);
    showMessages();
    // Has to come last, as it touches the fields, the pickers and both buttons made above.
    sync();
}

QLineEdit* UsagePriceEditor::field(const std::string& key) const
{
    // Null is an ordinary answer: "unit" and "currency" are set through setValue() as well, but
    // have a picker and no text field.
    const auto found = fields_.find(key);
    return found == fields_.end() ? nullptr : found->second;
}

void UsagePriceEditor::setValue(const std::string& key, const std::string& text)
{
    auto stored = text;
    // A decimal comma is taken as a point, so "12,5" is stored as "12.5". Other texts, such as a
    // model's name, keep their commas.
    if (isPriceKey(key)) std::ranges::replace(stored, ',', '.');
    values_[key] = stored;
    // Set by the edit itself, without comparing to the start: typing a character and removing it
    // again still counts as a change.
    dirty_ = true;
    // The field is rewritten only when the stored text differs, in practice after a comma.
    // setText() moves the cursor to the end, so its place is put back, which fits because one
    // character replaced one.
    if (auto* shown = field(key); shown && shown->text().toStdString() != stored) {
        const auto at = shown->cursorPosition();
        shown->setText(qt(stored));
        shown->setCursorPosition(at);
    }
    // Needed after each edit, since a single value can change what is shown: a first digit in the
    // threshold may bring up price fields, and a cleared price may lock the save button.
    sync();
}

QString UsagePriceEditor::priceLabel(std::string_view key) const
{
    QString label;
    // With a threshold of 5000 the label of a long-context price begins with "> 5000 · ", which
    // sets it apart from the ordinary price of the same kind.
    if (key.starts_with("long")) label = QStringLiteral("> ") + qt(valueOf(values_, "longContextAbove")) + QStringLiteral(" \u00b7 ");
    label += qt(l10n_.text(priceLabelKey(key)));
    if (key.find("Audio") != std::string_view::npos || key.find("Image") != std::string_view::npos)
        label += QStringLiteral(" \u00b7 ") + qt(l10n_.text(key.starts_with("output") ? "AI_USAGE.OUTPUT" : "AI_USAGE.INPUT"));
    return label;
}

void UsagePriceEditor::sync()
{
    // The whole state of the sheet is worked out again from values_, saving_ and the model, with
    // nothing taken from the widgets, so it can be called at any time and as often as needed.
    const auto unit = valueOf(values_, "unit");
    // findData() gives -1 for a unit that is not in the picker. The maximum with 0 turns that into
    // the first entry, so the picker is not left blank.
    unit_->setCurrentIndex(std::max(0, unit_->findData(qt(unit))));
    currency_->setCurrentIndex(std::max(0, currency_->findData(qt(valueOf(values_, "currency")))));
    const auto show = [&](const std::string& key, bool shown) {
        fields_.at(key)->setVisible(shown);
        labels_.at(key)->setVisible(shown);
    };
    // Hiding a field does not clear its value: what was typed stays in values_ and shows again
    // when the unit is switched back.
    show("per", unit != "megapixels");
    show("longContextAbove", unit == "tokens");
    for (const auto& price : priceFields()) {
        const std::string key(price.name);
        // Written anew each time because the threshold is part of some labels and may just have
        // changed.
        labels_.at(key)->setText(priceLabel(key));
        show(key, showsPriceField(values_, key));
    }
    // saving_ covers this sheet's own save until its outcome arrives, and busy() covers other work
    // of the model. Either one locks the inputs and both buttons.
    const bool locked = saving_ || model_.busy();
    for (auto& [key, shown] : fields_) shown->setEnabled(!locked);
    unit_->setEnabled(!locked);
    currency_->setEnabled(!locked);
    // Saving takes an unlocked sheet, an edit and a valid form together. A price that was merely
    // opened therefore cannot be saved again unchanged.
    save_->setEnabled(!locked && dirty_ && validatedModelPricing(values_).has_value());
    close_->setEnabled(!locked);
}

void UsagePriceEditor::confirmSave()
{
    // The state of the button stands for all conditions of a save, and an open question blocks a
    // second one.
    if (!save_->isEnabled() || question_) return;
    question_ = new QMessageBox(QMessageBox::Question, qt(l10n_.text("AI_USAGE.SAVE")), qt(l10n_.text("AI_USAGE.SAVE")),
                                QMessageBox::NoButton, this);
    question_->setObjectName(QStringLiteral("usagePriceConfirm"));
    // Kept to compare with the clicked button later. Any other way out of the question leaves the
    // form as it was.
    auto* yes = question_->addButton(qt(l10n_.text("AI_USAGE.SAVE")), QMessageBox::AcceptRole);
    question_->addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole);
    question_->setAttribute(Qt::WA_DeleteOnClose);
    connect(question_, &QMessageBox::buttonClicked, this, [this, yes](QAbstractButton* clicked) {
        // Queued, so that the question finishes handling its click before the save starts and
        // locks the sheet.
        if (clicked == yes) QMetaObject::invokeMethod(this, &UsagePriceEditor::save, Qt::QueuedConnection);
    });
    connect(question_, &QObject::destroyed, this, [this] { question_ = nullptr; });
    question_->open();
}

void UsagePriceEditor::save()
{
    // Checked again because the queued call arrives later than the click, and the model may have
    // become busy in between.
    if (saving_ || model_.busy() || !validatedModelPricing(values_)) return;
    // Set before the operation starts, so that sync() locks the fields and reject() ignores
    // attempts to close while the outcome is open.
    saving_ = true;
    sync();
    // A guarded operation of the console: the model is busy meanwhile, and its error or notice is
    // the outcome, shown in this sheet's banner and, after it closes, in the usage screen's.
    model_.performWithScope(
        [scope = model_.scope(), values = values_]() -> AdminResult<NativeAdminModel::Apply> {
            // Works on its own copies of the scope and the values and does not touch the sheet,
            // which may be gone while the call runs.
            if (auto saved = saveUsagePrice(*scope, values); !saved) return std::unexpected(saved.error());
            return [](NativeAdminModel& model) { model.setNotice(adminLocalized("AI_USAGE.SAVED")); };
        },
        [sheet = QPointer<UsagePriceEditor>(this)](bool saved) {
            // The sheet can be destroyed before the outcome arrives. Nothing of it may be touched
            // then.
            if (!sheet) return;
            sheet->saving_ = false;
            if (saved) {
                // Cleared before the sheet closes, so the typed values no longer count as unsaved.
                // saved() is emitted while the sheet still exists, and accept() then emits
                // finished(), on which the screen loads the price list again.
                sheet->dirty_ = false;
                Q_EMIT sheet->saved();
                sheet->closing_ = true;
                sheet->accept();
                return;
            }
            // Everything typed stays, so the price can be corrected and saved again.
            sheet->sync();
        });
}

void UsagePriceEditor::showMessages()
{
    const auto& error = model_.error();
    const auto& notice = model_.notice();
    // An error takes precedence over a notice. With neither, an empty text is set, which replaces
    // the message shown before.
    error_->setMessage(error ? Appearance::Tone::error : Appearance::Tone::success, qt(error ? *error : notice.value_or("")));
}

void UsagePriceEditor::reject()
{
    // QDialog sends the Escape key and the window's close button through reject() as well, so
    // these checks hold for them too. During a save or an open question the request is dropped.
    if (saving_ || model_.busy() || question_) return;
    // An unchanged sheet closes without a question, and so does one whose closing is already
    // decided.
    if (!dirty_ || closing_) return QDialog::reject();
    question_ = discardQuestion(this, qt(l10n_.text("GROUP_PAGE.AI_POLICY.UNSAVED")), qt(l10n_.text("COMMON.CLOSE")),
                                qt(l10n_.text("COMMON.CANCEL")), [this] {
                                    closing_ = true;
                                    // Calls QDialog::reject() itself, past the checks above, which
                                    // would refuse while question_ is still set. It is queued so
                                    // that the question's own handling ends first.
                                    QMetaObject::invokeMethod(this, [this] { QDialog::reject(); }, Qt::QueuedConnection);
                                },
                                QStringLiteral("usagePrice"));
    connect(question_, &QObject::destroyed, this, [this] { question_ = nullptr; });
    question_->open();
}

// ---- screen ----

UsageScreen::UsageScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), list_(new UsageList(model, this))
{
    // list_ exists before the widgets, since the month picker is filled from its month and the
    // signals below connect to it. It has loaded nothing yet, because it has no tenant.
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

    pickers_ = new QWidget(this);
    auto* pickers = new QFormLayout(pickers_);
    pickers->setContentsMargins(0, 0, 0, 0);
    tenants_ = new QComboBox(pickers_);
    tenants_->setObjectName(QStringLiteral("usageTenant"));
    pickers->addRow(text("AI_USAGE.TENANT"), tenants_);
    months_ = new QComboBox(pickers_);
    months_->setObjectName(QStringLiteral("usageMonth"));
    // Given the list's own month, so that picker and list start from the same value without a
    // setMonth() call.
    fillRecentMonths(*months_, l10n_, list_->month());
    pickers->addRow(text("AI_USAGE.MONTH"), months_);
    layout->addWidget(pickers_);

    status_ = runningBar(this, QStringLiteral("usageProgress"));
    layout->addWidget(status_);
    auto* errorRow = new QHBoxLayout;
    error_ = wrappedLine(QString(), this);
    error_->setObjectName(QStringLiteral("usageError"));
    error_->setStyleSheet(QStringLiteral("color: #c62828;"));
    errorRow->addWidget(error_, 1);
    retry_ = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), this);
    retry_->setObjectName(QStringLiteral("usageRetry"));
    errorRow->addWidget(retry_);
    layout->addLayout(errorRow);

    // Holds the part that rebuild() throws away and makes again. The widgets above it are made
    // once and then shown, hidden or changed.
    content_ = new QWidget(this);
    rows_ = new QVBoxLayout(content_);
    layout->addWidget(wrappingScrollArea(this, content_), 1);

    connect(list_, &UsageList::changed, this, &UsageScreen::rebuild);
    // The add and retry buttons depend on whether the model is busy, so the screen must follow
    // that as well as the list.
    connect(&model_, &NativeAdminModel::busyChanged, this, &UsageScreen::rebuild);
    connect(&model_, &NativeAdminModel::errorChanged, this, &UsageScreen::showMessages);
    connect(&model_, &NativeAdminModel::noticeChanged, this, &UsageScreen::showMessages);
    connect(prices_, &QCheckBox::toggled, list_, &UsageList::setPrices);
    // Reacts to the user's choice and not to setCurrentIndex(), which is why loadTenants() has to
    // tell the list about its preselection itself.
    connect(tenants_, &QComboBox::activated, this,
            [this](int index) { list_->setTenant(tenants_->itemData(index).toString().toStdString()); });
    connect(months_, &QComboBox::activated, this,
            [this](int index) { list_->setMonth(months_->itemData(index).toString().toStdString()); });
    // A search starts no load: the rows already held are filtered again at each change of the
    // text.
    connect(search_, &QLineEdit::textChanged, this, &UsageScreen::rebuild);
    connect(retry_, &QPushButton::clicked, list_, &UsageList::load);
    // An empty record opens the editor for a new price, with whatever starting values
    // priceFormFields() makes of it.
    connect(add_, &QPushButton::clicked, this, [this] { edit({}); });
    rebuild();
    showMessages();
    // Comes after the widgets and connections are ready, because its answer fills the picker and
    // sets the tenant, which starts the first load.
    loadTenants();
}

void UsageScreen::showMessages()
{
    const auto& error = model_.error();
    const auto& notice = model_.notice();
    // The model may hold an error and a notice together, and the error is then the one shown. The
    // empty text in the other branch clears a message that no longer applies.
    if (error)
        notice_->setMessage(Appearance::Tone::error, qt(*error));
    else
        notice_->setMessage(Appearance::Tone::success, notice ? qt(*notice) : QString());
}

QString UsageScreen::text(std::string_view key) const { return qt(l10n_.text(key)); }

QString UsageScreen::money(const Decimal& amount, std::string_view currency) const
{
    // The code is put in upper case here, so callers can pass it as the row has it: "eur" is
    // formatted as "EUR". The format follows the language chosen in the program.
    return qt(formattedCurrencyAmount(amount, upper(currency), TranslationLanguage::platformForm(l10n_.language()->value())));
}

void UsageScreen::loadTenants()
{
    // The answer may come after the screen has gone, so the guard is tested before any member is
    // used. A picker that already has entries is left alone, so a second answer adds no
    // duplicates.
    model_.loadAdminTenants([this, guard = QPointer<UsageScreen>(this)](AdminResult<void> loaded) {
        // A refused list leaves the picker empty, without a message: the list then shows nothing.
        if (!guard || !loaded || tenants_->count() > 0) return;
        const auto offered = usageTenants(model_.adminTenants());
        // A tenant without a title is shown by its own key. That key is the entry's data in both
        // cases and is what the list receives.
        for (const auto& tenant : offered) tenants_->addItem(qt(tenant.titel.empty() ? tenant.tenant : tenant.titel), qt(tenant.tenant));
        // A tenant already set on the list wins over the preselection, so a late answer does not
        // change the selection.
        const auto chosen = list_->tenant().empty() ? preselectedUsageTenant(offered, model_.tenant().tenant) : list_->tenant();
        tenants_->setCurrentIndex(tenants_->findData(qt(chosen)));
        // Setting the picker's index does not emit activated, so the list is told directly. This
        // starts the load, unless the value is the one it already has.
        list_->setTenant(chosen);
    });
}

QList<QWidget*> UsageScreen::cards() const
{
    QList<QWidget*> shown;
    // The layout also holds the totals box, the line for an empty list and the closing stretch.
    // The stretch has no widget, and the other two lack the "usageCard" property, so they are
    // passed over.
    for (int i = 0; i < rows_->count(); ++i)
        if (auto* widget = rows_->itemAt(i)->widget(); widget && widget->property("usageCard").toBool()) shown << widget;
    return shown;
}

QWidget* UsageScreen::usageCard(const UsageRow& row)
{
    auto* card = new QGroupBox(content_);
    // The mark by which cards() recognises a row's card. Price cards carry it too.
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
        // A quantity of 0 is left out, so a text model shows no empty lines for images or pages.
        // Requests and unpriced are shown even at 0.
        if (value == 0 && metric != "requests" && metric != "unpriced") continue;
        // At most 15 significant digits hide the rounding noise of a double: 0.1 + 0.2 shows as
        // 0.3, and 1200.0 shows without decimals.
        layout->addWidget(figure(text("AI_USAGE." + upper(metric)), locale.toString(value, 'g', 15), card));
    }
    // No amount means no usable decimal text and is said in words. An amount of "0" is a real one
    // and is shown as money.
    if (const auto amount = usageAmount(row)) {
        const auto currency = usageText(row, "currency");
        // A row that names no currency is shown in euros.
        layout->addWidget(figure(text("AI_USAGE.TOTAL"), money(*amount, currency.empty() ? "eur" : currency), card));
    } else {
        layout->addWidget(wrappedLine(text("AI_USAGE.UNPRICED"), card));
    }
    return card;
}

QWidget* UsageScreen::priceCard(const UsageRow& row)
{
    // A button and not a group box, so the whole card can be clicked or reached by keyboard to
    // open the price.
    auto* card = new QPushButton(content_);
    card->setProperty("usageCard", true);
    card->setObjectName(QStringLiteral("usagePriceRow"));
    card->setFlat(true);
    card->setStyleSheet(QStringLiteral("text-align: start; padding: 6px;"));
    auto* layout = new QVBoxLayout(card);
    layout->addWidget(wrappedLine(qt(usageText(row, "provider")) + QStringLiteral(" \u00b7 ") + qt(usageText(row, "model")), card, true));
    // The stored row uses "effective_from", while the editor's form calls the same field
    // "effectiveFrom". The two keys are not interchangeable.
    layout->addWidget(captionLabel(qt(usageText(row, "effective_from")), card, 0.9));
    const auto pricing = row.find("pricing");
    // Unit and currency lie in a nested map. When it is missing the card simply has one line less
    // and still opens.
    if (pricing != row.end() && pricing->second.mapValue()) {
        const auto& map = *pricing->second.mapValue();
        layout->addWidget(wrappedLine(qt(usageText(map, "unit")) + QStringLiteral(" \u00b7 ") + qt(upper(usageText(map, "currency"))), card));
    }
    // The labels cover the button, so they are made transparent to the mouse and a click on the
    // text reaches the button beneath.
    for (auto* child : card->findChildren<QLabel*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A push button measures itself by its own text, which is empty here, and not by its layout.
    // Without this height the lines would be squeezed together.
    card->setMinimumHeight(layout->sizeHint().height());
    // The row is captured by copy, because the list clears its rows at the next load while this
    // card may still exist.
    connect(card, &QPushButton::clicked, this, [this, row] { edit(row); });
    return card;
}

void UsageScreen::edit(const UsageRow& record)
{
    // One editor at a time, and none while the model is busy, as the sheet would open with its
    // fields locked.
    if (editor_ || model_.busy()) return;
    editor_ = new UsagePriceEditor(model_, l10n_, record, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // The price list is read again whenever the sheet closes, saved or not.
    connect(editor_, &QDialog::finished, this, [this] { QMetaObject::invokeMethod(list_, &UsageList::load, Qt::QueuedConnection); });
    connect(editor_, &QObject::destroyed, this, [this] { editor_ = nullptr; });
    // Returns at once and leaves the sheet open, so what follows from closing it comes through the
    // signals connected above.
    editor_->open();
}

void UsageScreen::rebuild()
{
    // The screen is made anew from what the list and the model hold at this moment. No earlier
    // state is needed, so any of the connected signals may call this in any order.
    const bool prices = list_->prices();
    pickers_->setVisible(!prices);
    add_->setVisible(prices);
    add_->setEnabled(!model_.busy());
    status_->setVisible(list_->loading());
    error_->setVisible(list_->error().has_value());
    error_->setText(list_->error() ? qt(*list_->error()) : QString());
    retry_->setVisible(list_->error().has_value());
    // An old error can still be shown while the next load runs. The button is locked then, so a
    // second click does not start another load.
    retry_->setEnabled(!list_->loading() && !model_.busy());

    // Old rows leave the widget tree at once, so a stale price cannot be opened.
    while (auto* item = rows_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Hidden at once but deleted later, since this method is run by signals and the widget
            // may still be in the middle of handling an event.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the item over to the caller. Deleting it does not delete its widget,
        // which is why the widget is dealt with separately above.
        delete item;
    }
    const auto& rows = list_->rows();
    // Said when the list itself has no rows. A search that matches none of the loaded rows does
    // not bring up this line.
    if (rows.empty() && !list_->loading() && !list_->error()) rows_->addWidget(wrappedLine(text("AI_USAGE.EMPTY"), content_));
    if (!prices && !rows.empty()) {
        auto* totals = new QGroupBox(text("AI_USAGE.TOTAL"), content_);
        totals->setObjectName(QStringLiteral("usageTotals"));
        auto* layout = new QVBoxLayout(totals);
        // Taken from the list's rows before the search is applied, so typing in the search field
        // leaves the totals unchanged.
        const auto sums = usageTotals(rows);
        const QLocale locale;
        layout->addWidget(figure(text("AI_USAGE.REQUESTS"), locale.toString(static_cast<qlonglong>(sums.requests)), totals));
        layout->addWidget(figure(text("AI_USAGE.UNPRICED"), locale.toString(static_cast<qlonglong>(sums.unpriced)), totals));
        // One line per currency, since amounts in euros and dollars cannot be added up.
        for (const auto& [currency, total] : sums.money.totals)
            layout->addWidget(figure(qt(upper(currency)), money(total, currency), totals));
        rows_->addWidget(totals);
    }
    const auto search = search_->text().toStdString();
    // The list keeps its order, so cards() returns the matching rows in the order of the reply.
    for (const auto& row : rows)
        if (usageRowMatches(row, search)) rows_->addWidget(prices ? priceCard(row) : usageCard(row));
    // Takes the spare height, so that a few cards stay together at the top. The loop above removes
    // it again at the next rebuild.
    rows_->addStretch(1);
}

void registerUsage(AdminConsoleDestination& console)
{
    // The function is kept by the console and makes a new screen at each call, with the parent as
    // its owner. It uses the admin model of the workspace it is given, so it captures nothing.
    console.registerScreen(AdminRoute::verbruik, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new UsageScreen(in.workspace.admin(), in.l10n, parent);
    });
}

} // namespace Korvane::Admin
