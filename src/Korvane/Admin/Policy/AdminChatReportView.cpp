// How the console's chat report screen shows its totals and sortable table.

#include "Korvane/Admin/Policy/AdminChatReportView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QButtonGroup>
#include <QCollator>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace Korvane::Admin {

namespace {

// Counts follow the system's region settings, not the interface language the default locale carries.
QString whole(std::int64_t value) { return QLocale::system().toString(static_cast<qlonglong>(value)); }

// Counts sort by value though they show with digit grouping; models by the localized comparison.
class ReportItem final : public QTableWidgetItem {
public:
    // An empty `count` marks a text cell such as a model's name. The test is for presence, not
    // value, so a count of 0 is still aligned as a number.
    ReportItem(const QString& shown, std::optional<std::int64_t> count) : QTableWidgetItem(shown), count_(count)
    {
        if (count) setTextAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    }
    // QTableWidget sorts through this operator. Two cells with counts compare as integers, so 900
    // comes before 1200 whatever grouping the shown text has; any other pair falls back to its
    // text.
    bool operator<(const QTableWidgetItem& other) const override
    {
        // The cast gives null for an item of another class, which then compares by text.
        const auto* item = dynamic_cast<const ReportItem*>(&other);
        if (item && count_ && item->count_) return *count_ < *item->count_;
        // Built once at the first comparison, because a single sort calls this operator many
        // times. Numeric mode reads a run of digits as one number, so "model-4" comes before
        // "model-10", and upper and lower case do not separate names.
        static const QCollator collator = [] {
            QCollator made;
            made.setNumericMode(true);
            made.setCaseSensitivity(Qt::CaseInsensitive);
            return made;
        }();
        return collator.compare(text(), other.text()) < 0;
    }

private:
    // Kept next to the shown text so that sorting never has to parse a grouped number back.
    std::optional<std::int64_t> count_;
};

} // namespace

// Builds every widget before the first `load`, because `load` runs `sync`, which touches the rows,
// the table and the spinner without checking them for null.
AdminChatReportView::AdminChatReportView(AdminWorkspace& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), l10n_(l10n), model_(&workspace.admin())
{
    setObjectName(QStringLiteral("chatReportScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto* controls = new QHBoxLayout;
    auto* schoolLabel = new QLabel(text("ADMIN.SCHOOL"), this);
    schools_ = new QComboBox(this);
    schools_->setObjectName(QStringLiteral("chatReportSchool"));
    schools_->setMaximumWidth(280);
    schoolLabel->setBuddy(schools_);
    controls->addWidget(schoolLabel);
    controls->addWidget(schools_);
    // A button group is exclusive by default: checking one month's button unchecks the other,
    // which `setPrevious` relies on.
    auto* months = new QButtonGroup(this);
    auto* segment = new QWidget(this);
    segment->setAccessibleName(text("HISTORY.THIS_MONTH"));
    segment->setMaximumWidth(260);
    auto* segments = new QHBoxLayout(segment);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    for (const bool previous : {false, true}) {
        auto* button = new QToolButton(segment);
        button->setObjectName(previous ? QStringLiteral("chatReportPrevious") : QStringLiteral("chatReportCurrent"));
        button->setText(text(previous ? "COMMON.PREVIOUS_MONTH" : "COMMON.CURRENT_MONTH"));
        button->setCheckable(true);
        button->setChecked(!previous);
        months->addButton(button);
        segments->addWidget(button);
        // `clicked` comes only from the user's click, not from `setChecked`, so `setPrevious` can
        // check a button without being called again.
        connect(button, &QToolButton::clicked, this, [this, previous] { setPrevious(previous); });
        (previous ? previousMonth_ : currentMonth_) = button;
    }
    controls->addWidget(segment);
    controls->addStretch();
    refresh_ = new QPushButton(symbolIcon("arrow.clockwise", style()), text("COMMON.REFRESH"), this);
    refresh_->setObjectName(QStringLiteral("chatReportRefresh"));
    refresh_->setToolTip(text("COMMON.REFRESH"));
    refresh_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    controls->addWidget(refresh_);
    layout->addLayout(controls);

    selectTenant_ = new QLabel(text("SCHOOL_BUDGET.SELECT_TENANT"), this);
    selectTenant_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(selectTenant_);

    errorRow_ = new QWidget(this);
    auto* errorLine = new QHBoxLayout(errorRow_);
    errorLine->setContentsMargins(0, 0, 0, 0);
    auto* errorText = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("chatReportError"), errorRow_);
    errorText->setMessage(text("CHATBERICHTEN.REPORT_ERROR"));
    // This row's warning is the outlined triangle, not the console's filled one.
    errorText->symbolLabel()->setPixmap(symbolPixmap("exclamationmark.triangle", 14,
                                                     Appearance::tone(Appearance::Tone::error, errorText->palette()), devicePixelRatioF()));
    errorText->symbolLabel()->setAccessibleName(QStringLiteral("exclamationmark.triangle"));
    retry_ = new QPushButton(text("COMMON.RETRY"), errorRow_);
    retry_->setObjectName(QStringLiteral("chatReportRetry"));
    errorLine->addWidget(errorText);
    errorLine->addWidget(retry_);
    errorLine->addStretch();
    layout->addWidget(errorRow_);

    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // `summaryTile` adds its box to `tiles_` and parents it to `content_`, so both must exist
    // before the three calls below.
    tiles_ = new QHBoxLayout;
    tiles_->setSpacing(12);
    messages_ = summaryTile(0, "CHATBERICHTEN.CHAT_MESSAGES_COUNT", "bubble.left.and.bubble.right");
    images_ = summaryTile(0, "CHATBERICHTEN.IMAGES_COUNT", "photo");
    accounts_ = summaryTile(0, "CHATBERICHTEN.USING_ACCOUNTS", "person.2");
    column->addLayout(tiles_);
    auto* heading = new QLabel(text("CHATBERICHTEN.MODEL_STATISTICS"), content_);
    auto bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    heading->setFont(bold);
    column->addWidget(heading);
    table_ = new QTableWidget(0, 3, content_);
    table_->setObjectName(QStringLiteral("chatReportTable"));
    // Only the first character of a word changes: "used models" becomes "Used Models", and a word
    // like "iOS" would become "IOS". Empty pieces from double spaces are kept, so the join
    // restores the same spacing.
    const auto capitalised = [this](const char* key) {
        // Each word capitalised by the user's locale rules.
        auto words = text(key).split(QLatin1Char(' '));
        for (auto& word : words)
            if (!word.isEmpty()) word = QLocale().toUpper(word.left(1)) + word.mid(1);
        return words.join(QLatin1Char(' '));
    };
    table_->setHorizontalHeaderLabels({text("ADMIN.MODELLEN.TITLE"), capitalised("CHATBERICHTEN.MESSAGES_SHORT"), capitalised("CHATBERICHTEN.IMAGES_SHORT")});
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->horizontalHeader()->resizeSection(1, 120);
    table_->horizontalHeader()->resizeSection(2, 120);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSortingEnabled(true);
    // The starting order is most messages first. `show` reads the order back from the header on
    // each fill, so this holds only until the user clicks another column.
    table_->sortItems(1, Qt::DescendingOrder);
    column->addWidget(table_, 1);
    // A child of the table's viewport and in no layout, so it lies over the empty rows below the
    // header. Its size therefore has to be set by hand, which `sync` does.
    noUsage_ = new QLabel(text("CHATBERICHTEN.NO_USAGE"), table_->viewport());
    noUsage_->setObjectName(QStringLiteral("chatReportNoUsage"));
    noUsage_->setAlignment(Qt::AlignCenter);
    noUsage_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(content_, 1);

    spinner_ = new QProgressBar(this);
    // A range of 0 to 0 turns the bar into a busy indicator without a percentage.
    spinner_->setRange(0, 0);
    layout->addWidget(spinner_);
    layout->addStretch(0);

    // `activated` fires only when the user picks an entry, so the `setCurrentIndex` calls in
    // `fillSchools` and `setSchool` start no load of their own.
    connect(schools_, &QComboBox::activated, this, [this] { setSchool(schools_->currentData().toString().toStdString()); });
    connect(refresh_, &QPushButton::clicked, this, &AdminChatReportView::load);
    connect(retry_, &QPushButton::clicked, this, &AdminChatReportView::load);
    connect(model_, &NativeAdminModel::schoolsChanged, this, &AdminChatReportView::fillSchools);
    connect(&workspace_, &AdminWorkspace::audienceChanged, this, [this] {
        sync();
        load();
    });
    fillSchools();
    load();
}

// Returns only the number's label, which `show` rewrites with each report; the symbol and caption
// stay as built here.
QLabel* AdminChatReportView::summaryTile(std::int64_t value, std::string_view key, std::string_view symbol)
{
    auto* box = new QGroupBox(content_);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(4, 4, 4, 4);
    stack->setSpacing(4);
    auto* shown = new QLabel(whole(value), box);
    // Qt offers no tabular figures: a fixed-pitch face keeps the digits of equal width.
    auto font = monospacedFont(shown->font());
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setWeight(QFont::DemiBold);
    shown->setFont(font);
    auto* caption = new QWidget(box);
    auto* line = new QHBoxLayout(caption);
    line->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(caption);
    showSymbol(icon, std::string(symbol), 14);
    auto* words = new QLabel(text(key), caption);
    words->setForegroundRole(QPalette::PlaceholderText);
    line->addWidget(icon);
    line->addWidget(words, 1);
    stack->addWidget(shown);
    stack->addWidget(caption);
    box->setAccessibleName(text(key));
    tiles_->addWidget(box, 1);
    return shown;
}

QString AdminChatReportView::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

// Identifies what is chosen now, so that `load` can recognise a reply to an earlier choice. Tenant
// "t1" with all schools and the previous month gives "t1##true", since all schools is the empty
// id.
std::string AdminChatReportView::key() const
{
    return (model_ ? model_->tenant().tenant : std::string()) + "#" + school_ + "#" + (previous_ ? "true" : "false");
}

// Finds a tile's number by the same key that `show` reads from the report; null for any other key.
QLabel* AdminChatReportView::tile(std::string_view key) const
{
    if (key == "messages") return messages_;
    if (key == "images") return images_;
    if (key == "activeAccounts") return accounts_;
    return nullptr;
}

void AdminChatReportView::fillSchools()
{
    // Clearing and refilling moves the current index several times; the blocker keeps those steps
    // from being signalled until the function ends.
    const QSignalBlocker quiet(schools_);
    schools_->clear();
    // The empty id stands for all schools and matches an empty `school_` in the lookup below.
    schools_->addItem(text("ADMIN.ALL_SCHOOLS"), QString());
    if (model_)
        for (const auto& school : model_->schools()) schools_->addItem(QString::fromStdString(school.name), QString::fromStdString(school.id));
    schools_->setCurrentIndex(std::max(0, schools_->findData(QString::fromStdString(school_))));
}

void AdminChatReportView::setSchool(const std::string& schoolID)
{
    // Picking the school already chosen sends no request; the refresh button is there for asking
    // again.
    if (schoolID == school_) return;
    school_ = schoolID;
    // `findData` gives -1 for an id that is not listed, which `std::max` turns into the first
    // entry.
    schools_->setCurrentIndex(std::max(0, schools_->findData(QString::fromStdString(school_))));
    load();
}

// The button is checked before the early return, so it also follows a call made from code. A click
// on the month already chosen ends there without a request.
void AdminChatReportView::setPrevious(bool previous)
{
    (previous ? previousMonth_ : currentMonth_)->setChecked(true);
    if (previous == previous_) return;
    previous_ = previous;
    load();
}

// Marks the load as running, redraws, then asks the model; the reply ends in `show`, which redraws
// again. Without a model, or with the tenant "default", nothing is asked and only the visibility
// is updated.
void AdminChatReportView::load()
{
    if (!model_ || workspace_.audience().tenant == "default") return sync();
    loading_ = true;
    failed_ = false;
    // Worked out anew for each load, so a screen left open past the end of a month asks for the
    // right one at the next refresh.
    month_ = monthKey(std::chrono::system_clock::now(), previous_);
    // Numbers the loads so that only the latest one ends the loading state. After two quick
    // refreshes of the same choice, reply 1 is shown but `loading_` stays true until reply 2
    // arrives.
    const int load = ++running_;
    const auto asked = key();
    sync();
    model_->schoolChatReport("getSchoolChatReport", month_, school_, {},
                             [guard = QPointer<AdminChatReportView>(this), load, asked](AdminResult<PolicyMap> report) {
                                 // The reply may arrive after the screen has been destroyed; the
                                 // guarded pointer is null by then.
                                 if (!guard) return;
                                 // A reply for another school, month or tenant than the one chosen now is not shown.
                                 if (asked != guard->key()) return;
                                 if (load == guard->running_) guard->loading_ = false;
                                 guard->failed_ = !report;
                                 // A failure passes an empty report, so the earlier one is dropped
                                 // and a retry shows the spinner instead of old figures.
                                 guard->show(report ? std::optional<PolicyMap>(std::move(*report)) : std::nullopt);
                             });
}

// Stores the report and fills the tiles and table from it. An empty report leaves their old
// contents in place, since `sync` hides them while `report_` is empty.
void AdminChatReportView::show(const std::optional<PolicyMap>& report)
{
    report_ = report;
    if (report_) {
        messages_->setText(whole(count(*report_, "messages")));
        images_->setText(whole(count(*report_, "images")));
        accounts_->setText(whole(count(*report_, "activeAccounts")));
        const auto models = rows(*report_);
        // Read before the refill so that the column and direction the user chose survive a
        // refresh.
        const auto section = table_->horizontalHeader()->sortIndicatorSection();
        const auto order = table_->horizontalHeader()->sortIndicatorOrder();
        // With sorting on, placing a cell in the sorted column can move its row at once, and the
        // next `setItem` for the same index would then land in another model's row.
        table_->setSortingEnabled(false);
        table_->setRowCount(static_cast<int>(models.size()));
        for (int row = 0; row < static_cast<int>(models.size()); ++row) {
            const auto& entry = models[static_cast<std::size_t>(row)];
            // The table takes ownership of each item and deletes the one it replaces, so nothing
            // has to be freed here.
            table_->setItem(row, 0, new ReportItem(QString::fromStdString(entry.id), std::nullopt));
            table_->setItem(row, 1, new ReportItem(whole(entry.messages), entry.messages));
            table_->setItem(row, 2, new ReportItem(whole(entry.images), entry.images));
        }
        table_->setSortingEnabled(true);
        table_->sortItems(section, order);
    }
    sync();
}

// Derives all visibility from the state, so it must run after each change to `failed_`, `loading_`
// or `report_`. At most one of the tenant hint, error row, content and spinner shows. A report
// already present stays visible during a reload; the spinner is for a load with nothing to show
// yet.
void AdminChatReportView::sync()
{
    const bool tenantChosen = workspace_.audience().tenant != "default";
    selectTenant_->setVisible(!tenantChosen);
    errorRow_->setVisible(tenantChosen && failed_);
    content_->setVisible(tenantChosen && !failed_ && report_.has_value());
    spinner_->setVisible(tenantChosen && !failed_ && !report_ && loading_);
    noUsage_->setVisible(table_->rowCount() == 0);
    // Fitted to the viewport on each call, so the centred text sits in the middle of the table as
    // it is sized at that moment.
    noUsage_->resize(table_->viewport()->size());
}

// Registers a factory rather than a screen: each call builds a new view, which belongs to the
// parent it is given.
void registerChatReport(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::chatberichten, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new AdminChatReportView(in.workspace, in.l10n, parent);
    });
}

} // namespace Korvane::Admin
