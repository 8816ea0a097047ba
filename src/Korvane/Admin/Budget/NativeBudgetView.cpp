// The budget screen: its pages and month, loading the figures and redrawing the shown page.

#include "Korvane/Admin/Budget/NativeBudgetView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Organisation/AdminField.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/RecentMonths.h"
#include "Korvane/Admin/Shell/WrappingScrollArea.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Pricing/Decimal.h"
#include "Korvane/Pricing/ModelPricing.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QShortcut>
#include <QShowEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include "NativeBudgetViewFields.h"

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Shows the budget screen: three pickers choose month, school and page, and load() fetches the
// figures for that choice. load() empties the old state, asks the backend on a background thread
// and hands the results back to the main thread, where listContent() draws the rows of the chosen
// page from report_, extras_ and recipients_. sync() only adjusts what is visible and enabled.
// loading_ keeps loads from overlapping, while generation_ and a comparison of page, month and
// school drop replies that no longer fit. The money helpers turn report values into euro text.
std::string currentMonth()
{
    // If no key can be made for the present time, this fixed month stands in, so month_ starts
    // with a value.
    return monthKey(std::chrono::system_clock::now(), UserCalendar{}).value_or("2026-01");
}

} // namespace

NativeBudgetView::NativeBudgetView(NativeAdminModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), month_(currentMonth())
{
    setObjectName(QStringLiteral("budgetScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = headingLabel(QString(), this, 1.15);
    NativeNavigationTitle{"SCHOOL_BUDGET.PAGE_TITLE", "Admin"}.apply(*this, title, l10n_);
    layout->addWidget(title);
    layout->addWidget(leadingLine(text("SCHOOL_BUDGET.COST_NOTICE"), this));

    auto* pickers = new QFormLayout;
    months_ = new QComboBox(this);
    months_->setObjectName(QStringLiteral("budgetMonth"));
    // The label is what the user sees and the value is stored as the item's data. The handlers and
    // findData work on that value, so labels can be translated freely.
    const auto fill = [](QComboBox& picker, const PickerOptions& options) {
        for (const auto& [label, value] : options) picker.addItem(label, value);
    };
    fill(*months_, monthOptions());
    // findData gives -1 when the month is not offered; max turns that into the first entry.
    months_->setCurrentIndex(std::max(0, months_->findData(qt(month_))));
    pickers->addRow(text("SCHOOL_BUDGET.MONTH"), months_);

    schools_ = new QComboBox(this);
    schools_->setObjectName(QStringLiteral("budgetSchool"));
    fill(*schools_, schoolOptions());
    pickers->addRow(text("ADMIN.SCHOOL"), schools_);
    // The options follow the model's schools, which a tenant switch brings in after the screen is made;
    // the chosen school stays and nothing is loaded.
    connect(&model_, &NativeAdminModel::schoolsChanged, this, [this, fill] {
        const QSignalBlocker quiet(schools_);
        schools_->clear();
        fill(*schools_, schoolOptions());
        // Unlike the other pickers this one has no fallback to the first entry: if the chosen
        // school is gone, findData gives -1 and the picker shows no choice, rather than naming a
        // school whose figures are not on screen.
        schools_->setCurrentIndex(schools_->findData(qt(school_)));
    });

    pages_ = new QComboBox(this);
    pages_->setObjectName(QStringLiteral("budgetPage"));
    fill(*pages_, pageOptions());
    pickers->addRow(text("SCHOOL_BUDGET.TAB"), pages_);
    layout->addLayout(pickers);

    status_ = runningBar(this, QStringLiteral("budgetProgress"));
    layout->addWidget(status_);
    errorLabel_ = leadingLine(QString(), this);
    errorLabel_->setObjectName(QStringLiteral("budgetError"));
    Appearance::showInTone(errorLabel_, Appearance::Tone::error);
    layout->addWidget(errorLabel_);

    // One widget kept across redraws of the rows it stands among, so a reload never drops what is typed.
    personSearch_ = new QWidget(this);
    auto* search = new QHBoxLayout(personSearch_);
    search->setContentsMargins(0, 0, 0, 0);
    email_ = new QLineEdit;
    email_->setObjectName(QStringLiteral("budgetPersonEmail"));
    email_->setInputMethodHints(Qt::ImhNoPredictiveText);
    search->addWidget(new AdminField(text("SCHOOL_BUDGET.EMAIL"), email_, personSearch_), 1);
    find_ = new QPushButton(text("SCHOOL_BUDGET.FIND"), personSearch_);
    find_->setObjectName(QStringLiteral("budgetFindPerson"));
    // Level with the field, not with its caption.
    search->addWidget(find_, 0, Qt::AlignBottom);
    // Hidden from the start; sync() shows it on the people page only.
    personSearch_->hide();
    // The Find button depends on the typed address, so each keystroke runs sync(). That does not
    // redraw the rows.
    connect(email_, &QLineEdit::textChanged, this, &NativeBudgetView::sync);
    connect(email_, &QLineEdit::returnPressed, this, &NativeBudgetView::findPerson);
    connect(find_, &QPushButton::clicked, this, &NativeBudgetView::findPerson);

    content_ = new QWidget(this);
    rows_ = new QVBoxLayout(content_);
    layout->addWidget(wrappingScrollArea(this, content_), 1);

    // activated is sent only for a choice by the user. Setting the index from code, as
    // choosePage() and chooseSchoolAndLoad() do, therefore starts no second load.
    connect(months_, &QComboBox::activated, this, [this](int index) { chooseMonth(months_->itemData(index).toString().toStdString()); });
    connect(schools_, &QComboBox::activated, this, [this](int index) {
        // A pick of the school already shown changes nothing, so it keeps the page and its unsaved edits.
        const std::string school = schools_->itemData(index).toString().toStdString();
        if (school == school_) return;
        school_ = school;
        load();
    });
    connect(pages_, &QComboBox::activated, this, [this](int index) { choosePage(pages_->itemData(index).toString().toStdString()); });
    // The desktop's pull to refresh: F5 reloads, unless something of the screen still runs.
    connect(new QShortcut(QKeySequence::Refresh, this), &QShortcut::activated, this, [this] {
        if (!loading_) load();
    });
    // Draws the empty screen without asking the backend; the first load comes with showEvent().
    listContent();
}

NativeBudgetView::PickerOptions NativeBudgetView::monthOptions() const { return recentMonthOptions(l10n_); }

// The entry for all schools carries an empty value, the same one school_ holds for the whole
// organisation, so findData can match it like any school.
NativeBudgetView::PickerOptions NativeBudgetView::schoolOptions() const
{
    PickerOptions options;
    if (canChooseAllSchools()) options.emplace_back(text("ADMIN.ALL_SCHOOLS"), QString());
    for (const auto& school : model_.schools()) options.emplace_back(qt(school.name), qt(school.id));
    return options;
}

NativeBudgetView::PickerOptions NativeBudgetView::pageOptions() const
{
    PickerOptions options;
    for (const auto& page : budgetPages()) options.emplace_back(text(page.labelKey), qt(std::string(page.key)));
    return options;
}

void NativeBudgetView::chooseSchoolAndLoad()
{
    // Read from the top: a user who may see everything gets the model's school even when it is
    // empty, and so does a user whose model has a school set. Otherwise the first school is taken,
    // or an empty value when there are none. For a user limited to schools A and B with none set,
    // this gives A.
    school_ = canChooseAllSchools() || !model_.schoolID().empty() ? model_.schoolID()
              : model_.schools().empty()                         ? std::string()
                                                                 : model_.schools().front().id;
    schools_->setCurrentIndex(std::max(0, schools_->findData(qt(school_))));
    load();
}

// Each real appearance picks the school anew, so a school chosen earlier in the picker is replaced
// by the model's. The month and page stay as they were.
void NativeBudgetView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window brought back from the task bar is no new appearance of the screen.
    if (!event->spontaneous()) chooseSchoolAndLoad();
}

QString NativeBudgetView::text(std::string_view key, const std::map<std::string, std::string, std::less<>>& values) const
{
    return qt(l10n_.text(key, values));
}

// Both parts are needed: the console must be open to the user, and the user must hold one of the
// two roles. The picker's first entry and the starting school both rest on this answer.
bool NativeBudgetView::canChooseAllSchools() const { return model_.canOpen() && (model_.hasRole("super") || model_.hasRole("badmin")); }

void NativeBudgetView::choosePage(const std::string& page)
{
    // Picking the page already shown again is no change: a reload would drop the unsaved recipients.
    if (page == page_) return;
    page_ = page;
    // Keeps the picker in step when the page is chosen from code rather than by the user.
    pages_->setCurrentIndex(std::max(0, pages_->findData(qt(page))));
    load();
}

void NativeBudgetView::chooseMonth(const std::string& month)
{
    if (month == month_) return;
    month_ = month;
    load();
}

namespace {

// A number's shortest exact text, so what is shown is what was sent; twelve places when that is longer.
std::optional<Decimal> numberAmount(double number)
{
    // Infinity and NaN have no decimal form, so they count as no amount and the callers show their
    // text for a missing value.
    if (!std::isfinite(number)) return std::nullopt;
    // Large enough for any finite double in fixed notation: the largest has 309 digits before the
    // point, and the shortest form of a very small one needs fewer than 330 characters.
    char buffer[400];
    // Without a precision, to_chars writes the fewest digits that read back as the same double, so
    // 0.1 gives "0.1" and not its long binary expansion.
    auto written = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
    if (written.ec == std::errc())
        if (auto amount = Decimal::parse(std::string_view(buffer, written.ptr))) return amount;
    // Reached when the exact text did not fit a Decimal. One third, written as 0.3333333333333333,
    // is then rounded to 0.333333333333.
    written = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, Decimal::fractionDigits);
    if (written.ec != std::errc()) return std::nullopt;
    return Decimal::parse(std::string_view(buffer, written.ptr));
}

// True only for an array whose items are all maps. An empty array passes too, so a list without
// recipients is a valid answer; a null pointer or any other type does not pass.
bool isListOfDictionaries(const AnyValue* value)
{
    const auto* list = value ? value->arrayValue() : nullptr;
    return list && std::ranges::all_of(*list, [](const AnyValue& item) { return item.mapValue() != nullptr; });
}

} // namespace

// The value is in cents: 12345 is shown as 123.45 euros. A fraction such as 12.5 cents takes the
// second way, is divided by 100 and becomes 0.125 before it is formatted.
std::string budgetCentsText(const AnyValue* value, const L10n& l10n)
{
    std::optional<Decimal> amount;
    // Whole cents exactly; a fraction of a cent through the number itself.
    if (const auto plain = budgetAmountText(value); !plain.empty()) amount = Decimal::parse(plain);
    else if (const auto number = value ? value->doubleValue() : std::nullopt) amount = numberAmount(*number / 100);
    if (!amount) return l10n.text("SCHOOL_BUDGET.NOT_SET");
    return formattedCurrencyAmount(*amount, "EUR", systemMoneyLocale());
}

// The value is already in euros, so nothing is divided: 1250 means 1250 euros here, but 12.50 in
// budgetCentsText(). Mixing up the two is an error by a factor of 100. Whole numbers are converted
// directly, without passing through a double.
std::string euroText(const AnyValue* value, const L10n& l10n)
{
    std::optional<Decimal> amount;
    if (const auto whole = value ? value->intValue() : std::nullopt) amount = Decimal::fromInteger(*whole);
    else if (const auto number = value ? value->doubleValue() : std::nullopt) amount = numberAmount(*number);
    if (!amount) return l10n.text("SCHOOL_BUDGET.UNKNOWN");
    return formattedCurrencyAmount(*amount, "EUR", systemMoneyLocale());
}

QString NativeBudgetView::euros(const BudgetMap& record, std::string_view key) const
{
    return qt(euroText(member(record, key), l10n_));
}

QString NativeBudgetView::cents(const AnyValue* value) const { return qt(budgetCentsText(value, l10n_)); }

void NativeBudgetView::load()
{
    // One load, or one other operation of the screen, at a time; the pickers stay disabled meanwhile.
    if (loading_) return;
    // Leaves before any state is touched, so a month that is not valid keeps the figures on screen
    // and sends no request.
    if (!isBudgetMonth(month_)) return;
    // Number of this load. The callbacks compare it with generation_ to tell whether a newer one
    // has started since.
    const auto token = ++generation_;
    loading_ = true;
    error_.reset();
    // The old figures are emptied before the request goes out, so they never stand under a newly
    // chosen page, month or school. A load that fails therefore leaves the rows without figures.
    report_.clear();
    extras_.clear();
    recipients_.reset();
    recipientsFailed_ = false;
    recipientsSaved_ = false;
    listContent();
    // Stays empty when the page names no part; the request then carries no "part" entry at all.
    std::string part;
    for (const auto& page : budgetPages())
        if (page.key == page_) part = std::string(page.part);
    // What the worker gathers for the main thread. extraError is kept apart from a failed report
    // because the figures can still be shown with it. An empty recipients means they were not
    // asked for, which differs from a request that failed.
    struct Loaded {
        AdminResult<BudgetMap> report;
        BudgetMap extras;
        std::optional<std::string> extraError;
        std::optional<AdminResult<BudgetMap>> recipients;
    };
    // Everything the worker needs is copied here on the main thread, so later changes to the
    // screen's fields cannot reach a running request. The screen pointer is only used in the
    // callbacks.
    inBackground([scope = model_.scope(), page = page_, month = month_, school = school_, part, token,
                  guard = QPointer<NativeAdminModel>(&model_), screen = QPointer<NativeBudgetView>(this)] {
        BudgetMap extra;
        if (!part.empty()) extra["part"] = AnyValue(part);
        // The chat page's counts come from the chat report, every other page from the budget report.
        const auto callable = page == "chat" ? "getSchoolChatReport" : "getSchoolBudgetReport";
        // Shared between the worker and the final callback. The worker fills it completely before
        // posting that callback and does not touch it afterwards, so no lock is needed.
        auto loaded = std::make_shared<Loaded>(Loaded{scope->schoolChatReport(callable, month, school, extra), {}, {}, {}});
        // Recipients are a second request, made only when the alerts themselves arrived and only
        // in the school edition. Its failure sets recipientsFailed_ and leaves the alerts on
        // screen.
        if (loaded->report && page == "alerts" && scope->services.edition.value() == DesktopBrand::school)
            loaded->recipients = scope->schoolChatReport("getSchoolBudgetReport", month, school, {{"part", AnyValue("recipients")}});
        if (loaded->report && page == "overview") {
            // The main reply shows at once; the trend and the per-use rows follow when they come.
            onMainThread(guard, [screen, report = *loaded->report, page, month, school, token](NativeAdminModel&) {
                // loading_ is deliberately not cleared here: the worker still has two requests to
                // make, and the pickers stay disabled until the final callback.
                if (!screen || screen->generation_ != token) return;
                if (screen->page_ != page || screen->month_ != month || screen->school_ != school) return;
                screen->report_ = report;
                screen->listContent();
            });
            // The two follow-up requests run one after the other. If the trend fails, the second
            // is not sent and takes over the trend's error, so perUse always holds a result.
            auto trend = scope->schoolChatReport("getSchoolBudgetReport", month, school, {{"part", AnyValue("trend")}});
            auto perUse = trend ? scope->schoolChatReport("getSchoolBudgetReport", month, school, {{"part", AnyValue("modelCosts")}})
                                : AdminResult<BudgetMap>(std::unexpected(trend.error()));
            // The trend stays when only the per-model costs fail.
            if (trend) loaded->extras = *trend;
            // Reports the first failure of the two. It is shown beside the main figures, which
            // stay.
            if (!trend || !perUse) loaded->extraError = userMessage(!trend ? trend.error() : perUse.error());
            else {
                // Puts each list into a map with a "rows" entry beside the trend's own entries. If
                // the reply holds two rows for "chat" and nothing for "image", extras_ gets "chat"
                // with those two rows and "image" with an empty list.
                for (const char* kind : {"chat", "image"}) {
                    const auto rows = perUse->find(kind);
                    loaded->extras[kind] = AnyValue(AnyValue::Map{{"rows", rows != perUse->end() ? rows->second : AnyValue(AnyValue::Array{})}});
                }
            }
        }
        onMainThread(guard, [screen, loaded, page, month, school, token](NativeAdminModel&) {
            // Must come before loading_ is cleared: a late reply of an older load would otherwise
            // unlock the screen while the newer one still runs.
            if (!screen || screen->generation_ != token) return;
            // Cleared before the choice is compared, because a reply that is dropped still ends
            // this load. Otherwise the pickers would stay disabled and load() would refuse every
            // further call.
            screen->loading_ = false;
            // A reply for a page, month or school chosen before is not this screen's any more.
            if (screen->page_ != page || screen->month_ != month || screen->school_ != school) return screen->listContent();
            if (loaded->recipients) {
                const auto& recipients = *loaded->recipients;
                // Three outcomes: a failed request sets the flag, a well-formed reply is taken
                // over, and an empty or oddly shaped reply does neither, so recipients_ stays
                // without a value.
                if (!recipients) screen->recipientsFailed_ = true;
                else if (!recipients->empty() && isListOfDictionaries(member(*recipients, "recipients"))) {
                    screen->recipients_ = *recipients;
                    // The editable list starts as a copy of the loaded one, while recipients_
                    // keeps the state as it was loaded.
                    screen->chosen_ = reportRows(*recipients, "recipients");
                }
            }
            if (!loaded->report) screen->error_ = userMessage(loaded->report.error());
            else {
                screen->report_ = std::move(*loaded->report);
                screen->extras_ = std::move(loaded->extras);
                // Can be set together with a valid report: on the overview the figures and the
                // message about the missing extras then show at the same time.
                screen->error_ = loaded->extraError;
            }
            screen->listContent();
        });
    });
}

// Brings the fixed widgets in line with the state without rebuilding rows, so it is cheap enough
// for every keystroke and does not disturb the field being typed in.
void NativeBudgetView::sync()
{
    status_->setVisible(loading_);
    errorLabel_->setText(qt(error_.value_or("")));
    errorLabel_->setVisible(error_.has_value());
    months_->setEnabled(!loading_);
    schools_->setEnabled(!loading_);
    pages_->setEnabled(!loading_);
    personSearch_->setVisible(page_ == "people");
    // Only asks for an @ somewhere in the text; it is no check of the address.
    find_->setEnabled(!loading_ && email_->text().contains(u'@'));
}

void NativeBudgetView::listContent()
{
    // These four point into the rows about to be deleted. They are emptied first so that their
    // accessors give null, not a dead widget, on pages that do not create them again.
    acknowledge_ = nullptr;
    recipientSearch_ = nullptr;
    matches_ = nullptr;
    recipientsSave_ = nullptr;
    // takeAt hands over the layout item, which must be deleted here; that does not delete the
    // widget it held. The search row loses only its item and lives on, so its text survives.
    while (auto* item = rows_->takeAt(0)) {
        if (auto* widget = item->widget(); widget && widget != personSearch_) {
            // Out of the tree at once, so nothing finds the old rows before they are deleted.
            widget->hide();
            // The redraw may have been started by a signal from one of these very widgets, so it
            // is deleted later from the event loop and not while its own handler is still running.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // The notice needs an explicit false. A missing entry, as in the emptied report during a load,
    // or a value of another type shows nothing.
    if (const auto* available = member(report_, "usageAvailable"); available && available->boolValue() == false)
        rows_->addWidget(leadingLine(text("SCHOOL_BUDGET.UNAVAILABLE"), content_));
    if (page_ == "overview") buildOverview();
    else if (page_ == "people")
        peoplePage();
    else if (page_ == "alerts") alertsPage();
    else if (page_ == "settings") settingsPage();
    else if (page_ == "chat") buildChat();
    // Takes up the space left over, so a short page stays at the top. It has no widget and is
    // removed like any other item at the next redraw.
    rows_->addStretch();
    sync();
}

// Ties the screen to its route with a function that makes a new view whenever it is called. The
// view belongs to the given parent, but keeps references to the workspace's model and the texts,
// so both must outlive it.
void registerBudget(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::chats, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new NativeBudgetView(in.workspace.admin(), in.l10n, parent);
    });
}

} // namespace Korvane::Admin
