// How the console's logbook screen shows the user's own entries or the platform's logbook across tenants.

#include "Korvane/Admin/Logbook/NativeLogbookView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Model/PolicyTargets.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/LineLimitedLabel.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QEvent>
#include <QShowEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QShortcut>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeZone>
#include <QVBoxLayout>

#include <set>
#include <utility>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

std::chrono::year_month_day dayOf(const QDate& date)
{
    return std::chrono::year_month_day(std::chrono::year(date.year()), std::chrono::month(static_cast<unsigned>(date.month())),
                                       std::chrono::day(static_cast<unsigned>(date.day())));
}

} // namespace

// Builds the controls of both forms and hides the set that is not in use, so filters() and
// reloadKey() can read every control in either form.
NativeLogbookView::NativeLogbookView(NativeAdminModel& model, bool system, L10n& l10n, PushPage push, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), push_(std::move(push)), system_(system)
{
    setObjectName(QStringLiteral("logbookScreen"));
    const auto text = [this](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    title_ = new QLabel(this);
    auto font = title_->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    title_->setFont(font);
    layout->addWidget(title_);

    // Both forms search, the field before their filters: the own entries on the device, the
    // platform's through the backend.
    searchField_ = new QLineEdit(this);
    searchField_->setObjectName(QStringLiteral("logbookSearch"));
    searchField_->setClearButtonEnabled(true);
    layout->addWidget(searchField_);

    tenantFilters_ = new QWidget(this);
    auto* tenantForm = new QFormLayout(tenantFilters_);
    tenantForm->setContentsMargins(0, 0, 0, 0);
    hours_ = new QSpinBox(tenantFilters_);
    hours_->setObjectName(QStringLiteral("logbookHours"));
    hours_->setRange(1, 168);
    hours_->setValue(2);
    // The stepper reads as the number followed by its unit, "2 hours".
    hours_->setSuffix(QStringLiteral(" ") + text("NATIVE.LOG_HOURS"));
    tenantForm->addRow(hours_);
    layout->addWidget(tenantFilters_);

    systemFilters_ = new QWidget(this);
    auto* systemForm = new QFormLayout(systemFilters_);
    systemForm->setContentsMargins(0, 0, 0, 0);
    systemForm->addRow(new QLabel(text("SYSTEM_LOGBOOK.DESCRIPTION"), systemFilters_));
    type_ = new QComboBox(systemFilters_);
    type_->setObjectName(QStringLiteral("logbookType"));
    // The label is what the user sees and the tag is the item's data; filters() and reloadKey()
    // read the tag, so a translation never reaches the backend.
    for (const auto& option : optionPickerContent({"all", "success", "failure"},
                                                  [](const std::string& value) { return optionPickerLabel(value, "SYSTEM_LOGBOOK."); }))
        type_->addItem(QString::fromStdString(option.label), QString::fromStdString(option.tag));
    systemForm->addRow(text("SYSTEM_LOGBOOK.TYPE"), type_);
    const auto today = QDate::currentDate();
    useFrom_ = new QCheckBox(text("SYSTEM_LOGBOOK.FROM"), systemFilters_);
    from_ = new QDateEdit(today, systemFilters_);
    from_->setCalendarPopup(true);
    systemForm->addRow(useFrom_);
    systemForm->addRow(text("SYSTEM_LOGBOOK.FROM"), from_);
    useUntil_ = new QCheckBox(text("SYSTEM_LOGBOOK.UNTIL"), systemFilters_);
    until_ = new QDateEdit(today, systemFilters_);
    until_->setCalendarPopup(true);
    systemForm->addRow(useUntil_);
    systemForm->addRow(text("SYSTEM_LOGBOOK.UNTIL"), until_);
    invalidDates_ = new QLabel(text("SYSTEM_LOGBOOK.INVALID_DATES"), systemFilters_);
    invalidDates_->setObjectName(QStringLiteral("logbookInvalidDates"));
    Appearance::showInTone(invalidDates_, Appearance::Tone::error);
    invalidDates_->hide();
    systemForm->addRow(invalidDates_);
    reset_ = new QPushButton(text("SYSTEM_LOGBOOK.RESET"), systemFilters_);
    reset_->setObjectName(QStringLiteral("logbookReset"));
    systemForm->addRow(reset_);
    layout->addWidget(systemFilters_);

    status_ = loadingBar(this, QStringLiteral("logbookProgress"));
    layout->addWidget(status_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("logbookError"));
    // A failure text is shown verbatim, never read as markup.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    Appearance::showInTone(error_, Appearance::Tone::error);
    layout->addWidget(error_);
    load_ = new QPushButton(text("AI_USAGE.LOAD"), this);
    load_->setObjectName(QStringLiteral("logbookLoad"));
    layout->addWidget(load_, 0, Qt::AlignLeading);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("logbookList"));
    list_->setWordWrap(true);
    list_->setAlternatingRowColors(true);
    layout->addWidget(list_, 1);
    // The viewport is watched, not the list, because its width is what rows get and it also
    // changes when a scroll bar appears.
    list_->viewport()->installEventFilter(this);
    // A click, or Enter on the selected row.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { openEntry(list_->row(item)); });
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { openEntry(list_->row(item)); });
    more_ = new QPushButton(text("SYSTEM_LOGBOOK.MORE"), this);
    more_->setObjectName(QStringLiteral("logbookMore"));
    layout->addWidget(more_, 0, Qt::AlignLeading);

    // The platform's logbook, through the console's billing call, which lets only its staff read it.
    timeZone_ = QTimeZone::systemTimeZoneId().toStdString();
    // The request runs on a background thread, so it holds the scope taken here and calls a static
    // method instead of reaching for the view or its model. The view owns the search as its
    // parent.
    search_ = new LogbookSearch(
        [scope = model_.scope()](const LogbookMap& filters, const std::optional<LogbookMap>& cursor) {
            return NativeAdminModel::listAdminLogbook(*scope, filters, cursor);
        },
        timeZone_, DesktopCore::SystemClock::shared(), this);

    connect(search_, &LogbookSearch::changed, this, &NativeLogbookView::refill);
    connect(load_, &QPushButton::clicked, this, [this] { load(false); });
    // The desktop's pull to refresh.
    connect(new QShortcut(QKeySequence::Refresh, this), &QShortcut::activated, this, [this] { load(false); });
    // The controls are connected after their starting values are set, so building the form
    // triggers no reload. They all lead to one slot, which decides from the key whether a load is
    // needed.
    connect(hours_, &QSpinBox::valueChanged, this, &NativeLogbookView::controlsChanged);
    connect(searchField_, &QLineEdit::textChanged, this, &NativeLogbookView::controlsChanged);
    connect(type_, &QComboBox::currentIndexChanged, this, &NativeLogbookView::controlsChanged);
    connect(useFrom_, &QCheckBox::toggled, this, &NativeLogbookView::controlsChanged);
    connect(useUntil_, &QCheckBox::toggled, this, &NativeLogbookView::controlsChanged);
    connect(from_, &QDateEdit::dateChanged, this, &NativeLogbookView::controlsChanged);
    connect(until_, &QDateEdit::dateChanged, this, &NativeLogbookView::controlsChanged);
    connect(more_, &QPushButton::clicked, this, [this] { load(true); });
    connect(reset_, &QPushButton::clicked, this, &NativeLogbookView::reset);
    tenantFilters_->setVisible(!system_);
    systemFilters_->setVisible(system_);
    NativeNavigationTitle{system_ ? "SYSTEM_LOGBOOK.MENU_TITLE" : "LOGBOOK.TITLE", "Admin"}.apply(*this, title_, l10n_);
    // Shown, the own entries load at once and the platform's after the typing pause.
    shownKey_ = reloadKey();
    controlsChanged();
    reloadAutomatically();
}

// A day counts only while its box is ticked; the picker keeps its date either way. In the own form
// both boxes stay off, so there the range is always valid.
LogbookFilters NativeLogbookView::filters() const
{
    LogbookFilters filters;
    filters.search = searchField_->text().toStdString();
    filters.type = type_->currentData().toString().toStdString();
    if (useFrom_->isChecked()) filters.from = dayOf(from_->date());
    if (useUntil_->isChecked()) filters.until = dayOf(until_->date());
    return filters;
}

bool NativeLogbookView::datesValid() const
{
    return logbookDatesValid(filters());
}

LogbookMap NativeLogbookView::systemFilters() const
{
    return logbookSystemFilters(filters(), timeZone_);
}

// Holds the values whose change calls for a new load, as one string that controlsChanged()
// compares with the last one. With the type "all", 2 hours and only the first bound on, it reads
// "all", "2", "1 2025-03-01" and "0 2025-03-05", each on its own line.
std::string NativeLogbookView::reloadKey() const
{
    // One line a value; the search text, which may hold any character, comes last.
    const auto bound = [](const QCheckBox* on, const QDateEdit* day) {
        return std::string(on->isChecked() ? "1 " : "0 ") + day->date().toString(Qt::ISODate).toStdString();
    };
    auto key = type_->currentData().toString().toStdString() + '\n' + std::to_string(hours_->value()) + '\n' +
               bound(useFrom_, from_) + '\n' + bound(useUntil_, until_);
    // The own form leaves the search text out: its entries are filtered on the device, so typing
    // there refills the list without a load.
    if (system_) key += '\n' + searchField_->text().toStdString();
    return key;
}

void NativeLogbookView::controlsChanged()
{
    // A day picker stands only while its bound is on.
    auto* systemForm = static_cast<QFormLayout*>(systemFilters_->layout());
    systemForm->setRowVisible(from_, useFrom_->isChecked());
    systemForm->setRowVisible(until_, useUntil_->isChecked());
    invalidDates_->setVisible(!datesValid());
    // Signals that leave the key as it was, such as typing in the own form's search, skip the
    // load.
    if (auto key = reloadKey(); key != shownKey_) {
        shownKey_ = std::move(key);
        reloadAutomatically();
    }
    // The refill is needed without a load as well: the own form's search works here, and the load
    // button follows whether the dates are valid.
    refill();
}

void NativeLogbookView::reloadAutomatically()
{
    if (!system_) return load(false);
    // The search waits out the pause itself; a change within it restarts the wait.
    if (auto next = filters(); next != search_->filters())
        search_->setFilters(std::move(next));
    else
        search_->reload();
}

void NativeLogbookView::load(bool more)
{
    // The search holds the filters of the current key (reloadAutomatically) and checks the range itself.
    if (system_) return more ? search_->loadMore() : search_->loadFirstPage();
    loadOwn(more);
}

void NativeLogbookView::loadOwn(bool more)
{
    // Every load counts until a newer one starts; the older one's reply is dropped.
    const auto token = ++ownToken_;
    if (!datesValid()) {
        own_.clear();
        ownLoading_ = false;
        return refill();
    }
    ownLoading_ = true;
    if (!more) own_.clear();
    refill();
    // The hours and the scope are read here on the main thread; the background task touches no
    // widget.
    inBackground([scope = model_.scope(), hours = hours_->value(), token, more,
                  guard = QPointer<NativeAdminModel>(&model_), screen = QPointer<NativeLogbookView>(this)] {
        auto loaded = std::make_shared<AdminResult<std::vector<NativeInsightRecord>>>(
            NativeAdminModel::loadOwnLogbook(*scope, hours, std::chrono::system_clock::now()));
        // The call is guarded by the model, which can outlive this screen, so the screen has its
        // own pointer that is checked before use. A reply with token 2 after load 3 has started is
        // dropped.
        onMainThread(guard, [screen, token, more, loaded](NativeAdminModel&) {
            if (!screen || screen->ownToken_ != token) return;
            screen->ownLoading_ = false;
            if (*loaded) {
                if (!more) screen->own_.clear();
                // The same window read again adds only what is not listed yet.
                std::set<std::string> listed;
                for (const auto& entry : screen->own_)
                    listed.insert(entry.id);
                // The set also takes the ids added in this loop, so an id that occurs twice in one
                // reply is listed once.
                for (auto& entry : **loaded)
                    if (listed.insert(entry.id).second) screen->own_.push_back(std::move(entry));
                // An earlier error stays on screen until a load succeeds; starting a new load does
                // not clear it.
                screen->ownError_.reset();
            } else {
                screen->ownError_ = userMessage(loaded->error());
            }
            screen->refill();
        });
    });
}

void NativeLogbookView::reset()
{
    // One reload afterwards, not one per field put back.
    for (QObject* field : std::initializer_list<QObject*>{searchField_, type_, useFrom_, useUntil_, from_, until_}) field->blockSignals(true);
    searchField_->clear();
    // Index 0 is the first option of the picker, which stands for no choice of type.
    type_->setCurrentIndex(0);
    useFrom_->setChecked(false);
    useUntil_->setChecked(false);
    // The chosen days stay, for when a bound is switched on again.
    for (QObject* field : std::initializer_list<QObject*>{searchField_, type_, useFrom_, useUntil_, from_, until_}) field->blockSignals(false);
    // Does once what the blocked signals would have done: it hides the day pickers, compares the
    // key and reloads if that differs. A reset of fields that were already at their defaults
    // reloads nothing.
    controlsChanged();
}

bool NativeLogbookView::matchesSearch(const NativeInsightRecord& entry) const
{
    // The backend has searched the system form's entries already.
    if (system_) return true;
    // The own search looks at the title, message and error as the view shows them, not at the
    // address or the tenant.
    const auto view = logbookEntryView(entry);
    return searchMatches(searchField_->text().toStdString(), {view.title, view.message, view.error});
}

namespace {

// The moment is kept in UTC and shown in the computer's time zone and the locale's short form:
// 2025-03-01T23:00:00Z appears as midnight on 2 March in Amsterdam. Parts below a millisecond are
// cut off.
QString timeText(const std::optional<std::chrono::sys_time<std::chrono::microseconds>>& time)
{
    if (!time) return {};
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time->time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(milliseconds).toLocalTime(), QLocale::ShortFormat);
}

QLabel* selectable(const QString& words, QWidget* parent)
{
    auto* label = new QLabel(words, parent);
    // A QLabel otherwise guesses whether its text is markup, and logged text that looks like HTML
    // would be rendered instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

// Rebuilds everything that depends on the load state from the search or from the own fields, and
// starts no load itself. Whoever changes that state calls it afterwards, or emits changed() to
// reach it.
void NativeLogbookView::refill()
{
    // The rows and entries_ are emptied and filled together, because openEntry() uses a row's
    // number as the index into entries_. Clearing the list also deletes the widgets set on its
    // items.
    list_->clear();
    entries_.clear();
    const bool loading = system_ ? search_->loading() : ownLoading_;
    const auto& error = system_ ? search_->error() : ownError_;
    const auto& records = system_ ? search_->entries() : own_;
    for (const auto& entry : records)
        if (matchesSearch(entry)) entries_.push_back(logbookEntryView(entry));
    // The own form has no next page; its load reads the whole window of hours in one go, up to the
    // query's limit.
    more_->setVisible(system_ && search_->hasMore());
    more_->setEnabled(!loading);
    status_->setVisible(loading);
    error_->setText(QString::fromStdString(error.value_or("")));
    error_->setVisible(error.has_value());
    load_->setEnabled(!loading && datesValid());
    for (const auto& view : entries_) {
        // Creating the item with the list as parent appends it, so the rows follow the order of
        // entries_.
        auto* item = new QListWidgetItem(list_);
        list_->setItemWidget(item, entryRow(view, list_));
    }
    fitRows();
    // Empty means nothing was loaded; a search that matches none of the loaded entries lists no row.
    if (records.empty() && !loading && !error)
        new QListWidgetItem(QString::fromStdString(l10n_.text("SYSTEM_LOGBOOK.EMPTY")), list_);
}

void NativeLogbookView::fitRows()
{
    // A row's message wraps at the list's width, so its height follows that width.
    const int width = list_->viewport()->width();
    for (int i = 0; i < list_->count(); ++i) {
        auto* item = list_->item(i);
        auto* row = list_->itemWidget(item);
        if (!row) continue;
        // A list does not ask a row widget for its height, so the item gets it as a size hint.
        // Without it, wrapped messages would be cut off or leave gaps after a change of width.
        item->setSizeHint({width, row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height()});
    }
}

void NativeLogbookView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from minimised is no new showing of the screen.
    if (event->spontaneous()) return;
    // The constructor has already started the first load, so the first showing only sets the flag.
    // exchange() returns the old value: false the first time, true on each later showing, which
    // then reloads.
    if (std::exchange(shownBefore_, true)) reloadAutomatically();
}

bool NativeLogbookView::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed and goes on to the base class, so the viewport still handles its
    // own resize.
    if (watched == list_->viewport() && event->type() == QEvent::Resize) fitRows();
    return QWidget::eventFilter(watched, event);
}

// Builds one list row: title, message and, if known, the time, with an arrow at the trailing edge.
// refill() hands it to the list, and fitRows() then sets its height.
QWidget* NativeLogbookView::entryRow(const LogbookEntryView& entry, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(6, 4, 6, 4);
    auto* column = new QVBoxLayout;
    auto* title = new QLabel(QString::fromStdString(entry.title), row);
    title->setObjectName(QStringLiteral("logbookRowTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(headlineFont(title->font()));
    column->addWidget(title);
    // Three lines as wrapped at the row's width, not as split at line breaks: a logged message is
    // mostly one long paragraph. The line layout breaks only at the line separator.
    auto messageText = QString::fromStdString(entry.message);
    messageText.replace(QLatin1Char('\n'), QChar::LineSeparator);
    auto* message = new LineLimitedLabel(messageText, 3, row, 0);
    message->setObjectName(QStringLiteral("logbookRowMessage"));
    column->addWidget(message);
    // An entry whose time could not be read gets no time label, so its row is lower instead of
    // showing an empty line.
    if (entry.time) {
        auto* time = new QLabel(timeText(entry.time), row);
        time->setObjectName(QStringLiteral("logbookRowTime"));
        time->setFont(captionFont(time->font()));
        column->addWidget(time);
    }
    line->addLayout(column, 1);
    // The row leads on to the entry's page, as the console's other navigation rows do.
    auto* disclosure = new QLabel(row);
    disclosure->setObjectName(QStringLiteral("logbookRowDisclosure"));
    // The arrow points to where the next page comes from, so it is mirrored in a right-to-left
    // layout.
    showSymbol(disclosure, row->layoutDirection() == Qt::RightToLeft ? "chevron.left" : "chevron.right", 12, QPalette::PlaceholderText);
    line->addWidget(disclosure, 0, Qt::AlignVCenter);
    return row;
}

// Builds the page behind a row from the view alone, with the message, error and address selectable
// for copying. It is static, so the page can be made without the screen that opened it.
QWidget* NativeLogbookView::entryDetail(const LogbookEntryView& entry, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("logbookEntry"));
    auto* column = new QVBoxLayout(page);
    auto* title = new QLabel(QString::fromStdString(entry.title), page);
    title->setObjectName(QStringLiteral("logbookEntryTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(headlineFont(title->font()));
    column->addWidget(title);
    // Message, error (red, even when empty), address and tenant always have their row.
    auto* message = selectable(QString::fromStdString(entry.message), page);
    message->setObjectName(QStringLiteral("logbookEntryMessage"));
    column->addWidget(message);
    auto* error = selectable(QString::fromStdString(entry.error), page);
    error->setObjectName(QStringLiteral("logbookEntryError"));
    Appearance::showInTone(error, Appearance::Tone::error);
    column->addWidget(error);
    auto* email = selectable(QString::fromStdString(entry.email), page);
    email->setObjectName(QStringLiteral("logbookEntryEmail"));
    column->addWidget(email);
    auto* tenant = new QLabel(QString::fromStdString(entry.tenant), page);
    tenant->setObjectName(QStringLiteral("logbookEntryTenant"));
    tenant->setTextFormat(Qt::PlainText);
    column->addWidget(tenant);
    if (entry.time) {
        auto* time = new QLabel(timeText(entry.time), page);
        time->setObjectName(QStringLiteral("logbookEntryTime"));
        column->addWidget(time);
    }
    // The stretch takes up the spare height, so the rows stay together at the top of the page.
    column->addStretch();
    return page;
}

void NativeLogbookView::openEntry(int row)
{
    // A row outside entries_, such as the line for an empty list, opens nothing, and neither does
    // a screen without a push_ function.
    if (row < 0 || row >= static_cast<int>(entries_.size()) || !push_) return;
    // The page holds its own copy of the entry, so a reload of the list leaves it as it was opened.
    auto entry = entries_[static_cast<std::size_t>(row)];
    // The title is copied before the entry moves into the lambda below; taken afterwards, it could
    // be empty.
    auto title = entry.title;
    push_(std::move(title), [entry = std::move(entry)](QWidget* parent) { return entryDetail(entry, parent); });
}

// Registers the own-entries form: the false passed to the constructor selects it over the
// platform's.
void registerLogbook(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::logboek, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        // The lambda keeps a reference to the workspace, so the workspace must outlive each screen
        // made here.
        auto push = [&workspace = in.workspace](std::string title, AdminPageMaker maker) {
            workspace.pushPage(std::move(title), std::move(maker));
        };
        return new NativeLogbookView(in.workspace.admin(), false, in.l10n, std::move(push), parent);
    });
}

} // namespace Korvane::Admin
