// How the console's AI alerts and weekly reports screen is built, filtered and kept up to date.

#include "Korvane/Admin/Insights/NativeInsightsView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Insights/NativeAlertDetailView.h"
#include "Korvane/Admin/Insights/InsightsWidgets.h"
#include "Korvane/Admin/Insights/NativeWeeklyReportDetail.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Localisation/L10n.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QShortcut>
#include <QVBoxLayout>

namespace Korvane::Admin {

// Builds one widget tree for either alerts or weekly reports and keeps it in step with an
// InsightsList. The controls write their values into list_, and its changed signal leads to
// refresh(), which also runs on the model's busy, error and notice signals. refresh() reads all
// state anew and calls rebuildRows() when the visible ids differ from those on screen. Fetches
// start when the view is shown, on retry, on the reload shortcut and after a sheet closes. The
// constructor's flag decides which controls exist: hierarchy_ stays null for alerts, and the
// status, severity and bulk controls stay null for reports, so later code tests the mode or the
// pointer first.
NativeInsightsView::NativeInsightsView(AdminWorkspace& workspace, bool reports, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), l10n_(l10n), model_(&workspace.admin()),
      list_(std::make_unique<InsightsList>(workspace.admin(), reports))
{
    setObjectName(reports ? QStringLiteral("weeklyReportsScreen") : QStringLiteral("aiAlertsScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(20, 12, 20, 12);
    column->setSpacing(10);
    auto* title = styled(text(reports ? "ADMIN.WEEKLY_REPORTS.TITLE" : "ADMIN.AI_ALERTS.TITLE"), body_, true);
    title->setObjectName(QStringLiteral("insightsTitle"));
    column->addWidget(title);
    search_ = new QLineEdit(body_);
    search_->setObjectName(QStringLiteral("insightsSearch"));
    search_->setPlaceholderText(text("COMMON.SEARCH"));
    search_->setClearButtonEnabled(true);
    search_->setMaximumWidth(360);
    column->addWidget(search_);
    modelError_ = messageLine(body_, "insightsModelError", Appearance::Tone::error);
    modelNotice_ = messageLine(body_, "insightsModelNotice", Appearance::Tone::success);
    column->addWidget(modelError_);
    column->addWidget(modelNotice_);

    // Makes a caption and its box from a translation key and adds both to the given layout. Both
    // start as children of body_, so body_ has to exist before the first call.
    const auto picker = [&](const char* label, const char* name, QHBoxLayout* into) {
        auto* caption = new QLabel(text(label), body_);
        auto* box = new QComboBox(body_);
        box->setObjectName(QString::fromLatin1(name));
        caption->setBuddy(box);
        into->addWidget(caption);
        into->addWidget(box);
        return box;
    };
    if (reports) {
        auto* filters = new QHBoxLayout;
        hierarchy_ = picker("ADMIN.WEEKLY_REPORTS.HIERARCHY", "insightsHierarchy", filters);
        // The label is translated, while the item data holds the untranslated value that
        // setScopeType() receives.
        hierarchy_->addItem(text("ADMIN.POLICY_COMMON.SCHOOL"), QStringLiteral("school"));
        hierarchy_->addItem(text("ADMIN.POLICY_COMMON.GROUP"), QStringLiteral("groep"));
        hierarchy_->addItem(text("ADMIN.POLICY_COMMON.STUDENT"), QStringLiteral("leerling"));
        filters->addStretch();
        column->addLayout(filters);
        // activated fires when the user picks an entry, not when code calls setCurrentIndex(), so
        // setting a box from code sends nothing to the list.
        connect(hierarchy_, &QComboBox::activated, this,
                [this] { list_->setScopeType(hierarchy_->currentData().toString().toStdString()); });
    } else {
        column->addWidget(styled(text("ADMIN.AI_ALERTS.PRIVACY_NOTE"), body_, false, true));
        auto* filters = new QHBoxLayout;
        status_ = picker("ADMIN.AI_ALERTS.FILTER_STATUS", "insightsStatus", filters);
        status_->addItem(text("ADMIN.AI_ALERTS.ALL"), QStringLiteral("alle"));
        for (const auto status : alertStatuses) status_->addItem(text(upperKey("ADMIN.AI_ALERTS.STATUS.", status)), qt(std::string(status)));
        // Changes just what the box shows. Nothing is sent to list_ here, so the list's own
        // starting status has to agree with this entry.
        status_->setCurrentIndex(status_->findData(QStringLiteral("open")));
        severity_ = picker("ADMIN.AI_ALERTS.FILTER_SEVERITY", "insightsSeverity", filters);
        severity_->addItem(text("ADMIN.AI_ALERTS.ALL"), QStringLiteral("alle"));
        // Each pair holds the stored value and the ending of its translation key: "laag" is
        // labelled by ADMIN.AI_POLICY.SEVERITY_LOW, and "laag" is what setSeverity() gets.
        for (const auto& [severity, code] :
             std::initializer_list<std::pair<const char*, const char*>>{{"laag", "LOW"}, {"middel", "MEDIUM"}, {"hoog", "HIGH"}, {"urgent", "URGENT"}})
            severity_->addItem(text(std::string("ADMIN.AI_POLICY.SEVERITY_") + code), QString::fromLatin1(severity));
        filters->addSpacing(12);
        // Created without text, as is apply_ below; refresh() sets both because their wording
        // depends on the selection.
        selectAll_ = new QPushButton(body_);
        selectAll_->setObjectName(QStringLiteral("insightsSelectAll"));
        filters->addWidget(selectAll_);
        filters->addStretch();
        column->addLayout(filters);
        bulkRow_ = new QWidget(body_);
        auto* bulk = new QHBoxLayout(bulkRow_);
        bulk->setContentsMargins(0, 0, 0, 0);
        // Adding the caption and box to this layout moves them from body_ to bulkRow_, so hiding
        // bulkRow_ hides them together with the apply button.
        bulkStatus_ = picker("ADMIN.AI_ALERTS.BULK_STATUS", "insightsBulkStatus", bulk);
        bulkStatus_->setParent(bulkRow_);
        for (const auto status : alertStatuses) bulkStatus_->addItem(text(upperKey("ADMIN.AI_ALERTS.STATUS.", status)), qt(std::string(status)));
        bulkStatus_->setCurrentIndex(bulkStatus_->findData(QStringLiteral("gezien")));
        apply_ = new QPushButton(bulkRow_);
        apply_->setObjectName(QStringLiteral("insightsApply"));
        bulk->addWidget(apply_);
        bulk->addStretch();
        column->addWidget(bulkRow_);
        connect(status_, &QComboBox::activated, this, [this] { list_->setStatus(status_->currentData().toString().toStdString()); });
        connect(severity_, &QComboBox::activated, this, [this] { list_->setSeverity(severity_->currentData().toString().toStdString()); });
        connect(selectAll_, &QPushButton::clicked, this, [this] { list_->toggleSelectAll(); });
        connect(bulkStatus_, &QComboBox::activated, this,
                [this] { list_->setBulkStatus(bulkStatus_->currentData().toString().toStdString()); });
        connect(apply_, &QPushButton::clicked, this, &NativeInsightsView::confirmBulk);
    }
    progress_ = new QProgressBar(body_);
    // A range of 0 to 0 makes Qt draw a moving busy bar, as there is no known amount of work to
    // measure against.
    progress_->setRange(0, 0);
    progress_->setMaximumHeight(6);
    progress_->setTextVisible(false);
    column->addWidget(progress_);
    errorRow_ = new QWidget(body_);
    auto* errorLine = new QHBoxLayout(errorRow_);
    errorLine->setContentsMargins(0, 0, 0, 0);
    error_ = messageLine(errorRow_, "insightsError", Appearance::Tone::error);
    retry_ = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), errorRow_);
    retry_->setObjectName(QStringLiteral("insightsRetry"));
    errorLine->addWidget(error_);
    errorLine->addWidget(retry_);
    errorLine->addStretch();
    column->addWidget(errorRow_);
    empty_ = styled(text(reports ? "ADMIN.WEEKLY_REPORTS.NO_REPORTS" : "ADMIN.AI_ALERTS.EMPTY"), body_, false, true);
    empty_->setObjectName(QStringLiteral("insightsEmpty"));
    column->addWidget(empty_);
    auto* rowsBox = new QWidget(body_);
    rows_ = new QVBoxLayout(rowsBox);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(4);
    column->addWidget(rowsBox);
    column->addStretch();
    outer->addWidget(scrolled(this, body_), 1);

    // textChanged fires on each edit and on the clear button too, so the list follows the typing
    // without a separate search step.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& value) { list_->setSearch(value.toStdString()); });
    connect(retry_, &QPushButton::clicked, this, [this] { list_->load(); });
    // Control-R stands in for pulling the list down to refresh it.
    auto* reload = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(reload, &QShortcut::activated, this, [this] { list_->load(); });
    connect(list_.get(), &InsightsList::changed, this, &NativeInsightsView::refresh);
    // One loop can connect all three because the signals share a type. Their order of arrival does
    // not matter, since refresh() takes nothing from the signal and reads the model itself.
    for (const auto signal : {&NativeAdminModel::busyChanged, &NativeAdminModel::errorChanged, &NativeAdminModel::noticeChanged})
        connect(model_, signal, this, &NativeInsightsView::refresh);
    // Has to come last: refresh() uses the widgets made above without null checks, and it gives
    // the buttons their first text and hides the rows that do not apply yet.
    refresh();
}

QString NativeInsightsView::text(std::string_view key, const TranslationParameters& parameters) const
{
    return qt(l10n_.text(key, parameters));
}

// The constructor calls no load(), so the first fetch starts here, when the program shows the
// view.
void NativeInsightsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each showing reads the list anew, not a window coming back from being minimised.
    if (!event->spontaneous()) list_->load();
}

// Rebuilds the rows from list_->visible(). rowButtons_ and shownIDs_ grow together, one entry per
// row, and for alerts rowTicks_ does too, so one index means the same record in each. The vectors
// are emptied along with the layout because their pointers belong to the old rows.
void NativeInsightsView::rebuildRows()
{
    clear(rows_);
    rowButtons_.clear();
    rowTicks_.clear();
    shownIDs_.clear();
    const bool reports = list_->reports();
    for (const auto& record : list_->visible()) {
        auto* row = new QFrame;
        row->setFrameShape(QFrame::StyledPanel);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 4, 8, 4);
        if (!reports) {
            auto* tick = new QCheckBox(row);
            tick->setAccessibleName(text("ADMIN.AI_ALERTS.SELECT_ALERT"));
            // Set before toggled is connected, so restoring a tick does not call setSelected().
            tick->setChecked(list_->selectedIDs().contains(record.id));
            // The id is copied into the lambda, as record is a reference that ends with this loop
            // pass.
            connect(tick, &QCheckBox::toggled, this, [this, id = record.id](bool on) { list_->setSelected(id, on); });
            line->addWidget(tick, 0, Qt::AlignTop);
            rowTicks_.push_back(tick);
        }
        auto* open = new QPushButton(row);
        open->setFlat(true);
        open->setObjectName(qt(record.id));
        open->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 0; }"));
        // The button has no text of its own; its content is a column of labels laid out inside it.
        auto* stack = new QVBoxLayout(open);
        stack->setContentsMargins(4, 4, 4, 4);
        stack->setSpacing(2);
        const auto titleText = qt(insightScopeName(record.id, record.data));
        QList<QLabel*> parts{styled(titleText, open, true), styled(qt(insightHierarchyLine(record.data)), open, false, true)};
        // A record without a period start gets no date line, so the number of labels varies from
        // row to row.
        if (const auto date = insightPeriodStart(record.data))
            parts << styled(QLocale().toString(localTime(*date).date(), QStringLiteral("d MMM yyyy")), open, false, true);
        if (reports) {
            parts << styled(QString::number(insightWhole(record.data, "conversationCount")) + QStringLiteral(" ") +
                                text("ADMIN.WEEKLY_REPORTS.CONVERSATIONS"),
                            open);
        } else {
            parts << styled(text(upperKey("ADMIN.AI_ALERTS.STATUS.", insightText(record.data, "status"))), open, false, true);
            auto* summary = styled(qt(insightText(record.data, "summary")), open);
            // Caps the summary at three lines: with a line spacing of 17 pixels the limit is 17 *
            // 3 + 2 = 53. A long summary then cannot stretch its row.
            summary->setMaximumHeight(summary->fontMetrics().lineSpacing() * 3 + 2);
            parts << summary;
        }
        for (auto* part : parts) {
            // Lets mouse events pass through the labels to the button, so a click on the text
            // opens the record as well.
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            stack->addWidget(part);
        }
        // With no button text, a screen reader would otherwise have no name to read out.
        open->setAccessibleName(titleText);
        // QPushButton takes its size hint from its own text and icon, not from a layout inside it,
        // so the height is set by hand. Labels needing 70 pixels give 70; labels needing 30 give
        // the floor of 44.
        open->setMinimumHeight(std::max(44, stack->sizeHint().height()));
        open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        // Copies the whole record, so the click still has its data if the list has replaced its
        // records by then.
        connect(open, &QPushButton::clicked, this, [this, record] { openRecord(record); });
        line->addWidget(open, 1);
        rows_->addWidget(row);
        rowButtons_.push_back(open);
        shownIDs_.push_back(record.id);
    }
}

void NativeInsightsView::refresh()
{
    // model_ is a QPointer and turns null if the model is destroyed; that counts as not busy, with
    // no error or notice to show.
    const bool busy = model_ && model_->busy();
    // Disabling body_ disables the filters, search field and rows inside it in one step while the
    // model is busy.
    body_->setEnabled(!busy);
    modelError_->setMessage(model_ ? model_->error() : std::nullopt);
    modelNotice_->setMessage(model_ ? model_->notice() : std::nullopt);
    progress_->setVisible(list_->loading());
    errorRow_->setVisible(list_->error().has_value());
    error_->setMessage(list_->error());
    retry_->setEnabled(!busy && !list_->loading());
    // The empty text waits for a finished load without an error. It tests records(), not
    // visible(), so records that are merely hidden from view do not bring it up.
    empty_->setVisible(list_->records().empty() && !list_->loading() && !list_->error());
    if (hierarchy_) hierarchy_->setVisible(list_->baseFilters().empty());

    std::vector<std::string> ids;
    for (const auto& record : list_->visible()) ids.push_back(record.id);
    // Ids are compared in order, so a change from a, b to b, a rebuilds the rows. While they
    // match, the existing widgets stay, which matters when refresh() is reached from a tick's own
    // toggled signal: rebuilding would remove the box that is still sending it.
    if (ids != shownIDs_ || rowButtons_.size() != ids.size()) rebuildRows();
    for (std::size_t index = 0; index < rowTicks_.size(); ++index) {
        // Without the blocker, setChecked() could emit toggled and write back to the list through
        // setSelected() in the middle of a refresh. For reports rowTicks_ is empty and the loop
        // does nothing.
        const QSignalBlocker quiet(rowTicks_[index]);
        rowTicks_[index]->setChecked(list_->selectedIDs().contains(shownIDs_[index]));
    }
    // These widgets exist for alerts alone; their pointers are null for reports.
    if (!list_->reports()) {
        selectAll_->setText(text(list_->allVisibleSelected() ? "ADMIN.AI_ALERTS.DESELECT_ALL" : "ADMIN.AI_ALERTS.SELECT_ALL"));
        selectAll_->setEnabled(!ids.empty());
        bulkRow_->setVisible(!list_->selectedIDs().empty());
        apply_->setText(qt(l10n_.countText("ADMIN.AI_ALERTS.APPLY_TO_SELECTED",
                                           static_cast<std::int64_t>(list_->selectedIDs().size()))));
        apply_->setEnabled(!busy && list_->canMoveToBulkStatus());
    }
}

void NativeInsightsView::openRecord(const NativeInsightRecord& record)
{
    // Allows one sheet at a time, so a second click while one is open does nothing. sheet_ is a
    // QPointer that clears itself once the closed sheet is deleted, which lets the next record
    // open.
    if (sheet_ || !model_) return;
    QDialog* sheet = nullptr;
    if (list_->reports())
        sheet = new NativeWeeklyReportDetail(record, l10n_, this);
    else
        sheet = new NativeAlertDetailView(*model_, record, l10n_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // finished fires however the sheet is closed, so the list is fetched again even if nothing was
    // changed.
    connect(sheet, &QDialog::finished, this, [this] { list_->load(); });
    sheet_ = sheet;
    // open() returns at once instead of waiting for an answer, so the sheet lives on the heap and
    // deletes itself on closing.
    sheet->open();
}

void NativeInsightsView::confirmBulk()
{
    // Repeats the test that enables the apply button, because this method is public and can be
    // called without it.
    if (!list_->canMoveToBulkStatus() || (model_ && model_->busy())) return;
    // The title again in the box, as its only text: not every window manager shows a dialog's title.
    auto* box = new QMessageBox(QMessageBox::Question, text("ADMIN.AI_ALERTS.BULK_STATUS"), text("ADMIN.AI_ALERTS.BULK_STATUS"),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("insightsBulkConfirm"));
    auto* save = box->addButton(text("COMMON.SAVE"),
                                QMessageBox::AcceptRole);
    box->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Buttons added with their own text have no standard result code, so the clicked button is
    // compared with save by pointer. Cancel and Escape change nothing. The selection and new
    // status are those list_ holds when Save is clicked, not those from when the box opened.
    connect(box, &QMessageBox::finished, this, [this, box, save] {
        if (box->clickedButton() == save) list_->applyBulkStatus();
    });
    box->open();
}

// Registers one factory per route; both make the same class and differ in the reports flag. The
// view keeps references to the workspace and l10n it is given, so both have to outlive it, while
// parent owns the view if one is passed.
void registerInsights(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::themawaarschuwingen, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new NativeInsightsView(in.workspace, false, in.l10n, parent);
    });
    console.registerScreen(AdminRoute::wekelijkseRapporten, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new NativeInsightsView(in.workspace, true, in.l10n, parent);
    });
}

} // namespace Korvane::Admin
