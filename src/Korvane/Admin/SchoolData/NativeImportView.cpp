// How the spreadsheet import view reads the picked CSV file, checks its rows and imports them.

#include "Korvane/Admin/SchoolData/NativeImportView.h"

#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/InterfaceLocale.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

namespace Korvane::Admin {

namespace {

// Shown while the console's model is busy; only the flag clearing takes it away.
class ProgressSheet : public QDialog {
public:
    using QDialog::QDialog;
    // Escape ends in reject(), so an empty body keeps the dialog open. updateState() takes it away
    // with done(0), which does not pass through here.
    void reject() override {}

protected:
    // Covers closing through the window system, which arrives as an event and not as a key.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// The name serves as object name for finding the label. Plain text format matters because file
// names and school names are shown in these labels and must not be read as markup.
QLabel* plainLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // A wrapped label follows its text's direction; the sheet's reading direction decides instead.
    label->setAlignment(QStyle::visualAlignment(parent->layoutDirection(), Qt::AlignLeft) | Qt::AlignVCenter);
    return label;
}

// An empty cell keeps its place between two separators, so the columns after it can still be
// counted: "a", "", "b" becomes "a ·  · b".
QString joinedCells(const std::vector<std::string>& cells)
{
    QStringList parts;
    for (const auto& text : cells) parts << qt(text);
    return parts.join(QStringLiteral(" · "));
}

} // namespace

// Builds the page and connects the model's signals to updateState(), the one place that decides
// what is shown. The path from there is readFile(), applyFile(), confirmImport() and runImport().
// The picker group_ is made for "leerlingen" alone, so code shared by all collections tests it for
// null.
NativeImportView::NativeImportView(NativeAdminModel& model, std::string collection, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(&model), collection_(std::move(collection)), l10n_(l10n)
{
    setObjectName(QStringLiteral("nativeImportView"));
    auto* outer = new QVBoxLayout(this);
    auto* heading = new QLabel(qt(l10n_.text("UPLOADS.TITLE_CONTROL")), this);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    heading->setFont(font);
    outer->addWidget(heading);
    // The console's error and notice over the import, as every console page shows them.
    messages_ = new AdminMessages(model, this);
    target_ = plainLabel(this, "importTarget");
    errorText_ = plainLabel(this, "importError");
    Appearance::showInTone(errorText_, Appearance::Tone::error);
    auto* limits = plainLabel(this, "importLimits");
    // The line is its own key: a catalogue may word it otherwise.
    limits->setText(qt(l10n_.text("CSV · ≤ 2 MiB · ≤ 1000")));
    auto* columns = plainLabel(this, "importColumns");
    QStringList names;
    // The columns depend on the collection, and each name is looked up under a key put together
    // from the column's own name.
    for (const auto name : importColumns(collection_))
        names << qt(l10n_.text("UPLOADS.COLUMN_NAMES." + std::string(name)));
    columns->setText(names.join(QStringLiteral(" · ")));
    QFont caption = columns->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    columns->setFont(caption);
    pick_ = new QPushButton(qt(l10n_.text("UPLOADS.TITLE_UPLOAD")), this);
    pick_->setObjectName(QStringLiteral("importPick"));
    connect(pick_, &QPushButton::clicked, this, [this] {
        const auto path = QFileDialog::getOpenFileName(this, qt(l10n_.text("UPLOADS.TITLE_UPLOAD")), {},
                                                       QStringLiteral("CSV (*.csv)"));
        // A cancelled file dialog gives an empty path, and the file shown before then stays.
        if (!path.isEmpty()) readFile(path);
    });
    for (QWidget* widget : {static_cast<QWidget*>(messages_), static_cast<QWidget*>(target_),
                            static_cast<QWidget*>(errorText_), static_cast<QWidget*>(limits), static_cast<QWidget*>(columns)})
        outer->addWidget(widget);
    auto* pickRow = new QHBoxLayout;
    pickRow->addWidget(pick_);
    pickRow->addStretch();
    outer->addLayout(pickRow);
    if (collection_ == "leerlingen") {
        auto* form = new QFormLayout;
        group_ = new QComboBox(this);
        group_->setObjectName(QStringLiteral("importGroup"));
        form->addRow(qt(l10n_.text("ADMIN.GROUP")), group_);
        outer->addLayout(form);
        // The chosen group is part of canImport(), so another choice must work out the upload
        // button again. The box is still empty here; loadGroups() fills it later.
        connect(group_, &QComboBox::currentIndexChanged, this, &NativeImportView::updateState);
    }
    fileBox_ = new QWidget(this);
    auto* file = new QVBoxLayout(fileBox_);
    file->setContentsMargins(0, 0, 0, 0);
    fileName_ = plainLabel(fileBox_, "importFileName");
    noHeaderSwitch_ = new QCheckBox(qt(l10n_.text("UPLOADS.NO_COLUMN_HEADERS")), fileBox_);
    noHeaderSwitch_->setObjectName(QStringLiteral("importNoHeader"));
    // Ticked before the signal is connected. The other way round, toggled would run setNoHeader()
    // and with it updateState() before upload_, rowList_ and the progress sheet have been created.
    noHeaderSwitch_->setChecked(true);
    connect(noHeaderSwitch_, &QCheckBox::toggled, this, &NativeImportView::setNoHeader);
    invalid_ = plainLabel(fileBox_, "importInvalid");
    invalid_->setText(qt(l10n_.text("NATIVE.IMPORT_INVALID")));
    invalid_->setStyleSheet(QStringLiteral("color: #e65100;"));
    upload_ = new QPushButton(qt(l10n_.text("UPLOADS.UPLOAD")), fileBox_);
    upload_->setObjectName(QStringLiteral("importUpload"));
    connect(upload_, &QPushButton::clicked, this, &NativeImportView::confirmImport);
    rowList_ = new QListWidget(fileBox_);
    rowList_->setObjectName(QStringLiteral("importRows"));
    rowList_->setFont(caption);
    file->addWidget(fileName_);
    file->addWidget(noHeaderSwitch_);
    file->addWidget(invalid_);
    auto* uploadRow = new QHBoxLayout;
    uploadRow->addWidget(upload_);
    uploadRow->addStretch();
    file->addLayout(uploadRow);
    file->addWidget(rowList_, 1);
    outer->addWidget(fileBox_, 1);
    failures_ = plainLabel(this, "importFailures");
    Appearance::showInTone(failures_, Appearance::Tone::error);
    reportText_ = plainLabel(this, "importReport");
    outer->addWidget(failures_);
    outer->addWidget(reportText_);
    // Being a direct child of this view, the sheet also turns up among the children that
    // updateState() disables during an operation, and has to be left out there.
    progressSheet_ = new ProgressSheet(this);
    progressSheet_->setObjectName(QStringLiteral("importProgressSheet"));
    progressSheet_->setWindowModality(Qt::WindowModal);
    // With the customise hint the window gets just the decorations named here, so it has a title
    // and no close button.
    progressSheet_->setWindowFlags(Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* progress = new QVBoxLayout(progressSheet_);
    auto* processing = new QLabel(qt(l10n_.text("UPLOADS.PROCESSING_DATA")), progressSheet_);
    processing->setAlignment(Qt::AlignCenter);
    progress_ = new QProgressBar(progressSheet_);
    progress_->setObjectName(QStringLiteral("importProgress"));
    progressCount_ = plainLabel(progressSheet_, "importCount");
    progressCount_->setAlignment(Qt::AlignCenter);
    progress->addStretch();
    progress->addWidget(processing);
    progress->addWidget(progress_);
    progress->addWidget(progressCount_);
    progress->addStretch();
    progressSheet_->setMinimumWidth(320);
    outer->addStretch();

    // Progress, errors and the choice of school live in the model and can change through other
    // pages, so each of these signals refreshes the page.
    connect(&model, &NativeAdminModel::busyChanged, this, &NativeImportView::updateState);
    connect(&model, &NativeAdminModel::importCompletedChanged, this, &NativeImportView::updateState);
    connect(&model, &NativeAdminModel::importTotalChanged, this, &NativeImportView::updateState);
    connect(&model, &NativeAdminModel::errorChanged, this, &NativeImportView::updateState);
    connect(&model, &NativeAdminModel::noticeChanged, this, &NativeImportView::updateState);
    connect(&model, &NativeAdminModel::importFailuresChanged, this, &NativeImportView::updateState);
    connect(&model, &NativeAdminModel::schoolIDChanged, this, &NativeImportView::updateState);
    updateState();
    // Waits for the event loop, so the creator can connect to groupsLoaded() first.
    QTimer::singleShot(0, this, &NativeImportView::loadGroups);
}

// Gives a copy of the data rows. The first row is dropped here and not when the file is read, so
// the switch can be turned either way without reading again: a file of 4 rows gives 4 with the
// switch on and 3 with it off. The test for an empty list also keeps begin() + 1 within range.
std::vector<SpreadsheetRow> NativeImportView::rows() const
{
    if (!spreadsheet_) return {};
    if (noHeader_ || spreadsheet_->rows.empty()) return spreadsheet_->rows;
    return {spreadsheet_->rows.begin() + 1, spreadsheet_->rows.end()};
}

// Tells whether the rows and the group would do for an import. It says nothing about a running
// operation, so callers look at busy() themselves.
bool NativeImportView::canImport() const
{
    if (!model_) return false;
    if (!importRowsAreValid(rows(), collection_, model_->tenant().tenant, model_->schoolID())) return false;
    if (collection_ != "leerlingen") return true;
    const auto chosen = group_ ? group_->currentData().toString().toStdString() : std::string();
    // The choice must be one of the groups that were loaded. An empty picker, or one whose loading
    // failed, therefore holds back an import of "leerlingen" even when all rows are valid.
    return std::ranges::any_of(groups_, [&](const AdminGroup& group) { return !chosen.empty() && group.id == chosen; });
}

// Returns at once for the other collections, which have no picker to fill. A failure goes into
// error_ and leaves the groups as they were.
void NativeImportView::loadGroups()
{
    if (collection_ != "leerlingen" || !model_) return;
    // Read beside whatever the console runs: a busy model must not leave the picker empty.
    inBackground([scope = model_->scope(), selection = OrganisationSelection::of(*model_),
                  guard = QPointer<NativeImportView>(this)] {
        // The qualified name is needed because the member function of the same name hides the free
        // one.
        auto groups = Admin::loadGroups(*scope, selection, true);
        onMainThread(guard, [groups = std::move(groups)](NativeImportView& view) {
            if (!groups) {
                view.error_ = userMessage(groups.error());
            } else {
                // Stored before the picker is filled: the first item added changes the current
                // index, which runs updateState(), and canImport() must find that id in groups_ by
                // then.
                view.groups_ = *groups;
                view.group_->clear();
                for (const auto& group : view.groups_) view.group_->addItem(qt(group.name), qt(group.id));
            }
            view.updateState();
            Q_EMIT view.groupsLoaded();
        });
    });
}

// Carries the outcome of a read from the worker to applyFile(). The sheet has two levels: unset
// means the content was not parsed, and set means it was, with either the spreadsheet or the
// reason it failed.
struct NativeImportView::FileRead {
    bool opened = false;
    // Why opening or reading failed, in the platform's words.
    std::optional<ErrorInfo> failure;
    QByteArray bytes;
    // Parsed only when the file is usable and the console may be opened.
    std::optional<std::expected<Spreadsheet, CSVFailure>> sheet;
};

// Reads and parses in the background, then hands the outcome to applyFile() on the main thread.
// fileRead() follows success and failure alike, but not a read that a newer one has overtaken.
void NativeImportView::readFile(const QString& path)
{
    // Numbers the reads, so that only the latest one counts. If a second file is picked while the
    // first is being read, the first comes back with 1 while the counter stands at 2, and is
    // dropped.
    const auto generation = ++readGeneration_;
    reading_ = true;
    updateState();
    // Asked here because the model belongs to the main thread. The worker gets the answer and the
    // scope, and no pointer to the model.
    const bool mayOpen = model_ && model_->canOpen();
    inBackground([guard = QPointer<NativeImportView>(this), path, generation, mayOpen, scope = model_ ? model_->scope() : nullptr] {
        FileRead read;
        QFile file(path);
        read.opened = file.open(QIODevice::ReadOnly);
        // One byte more than the limit is enough to tell a file that is too large from one that
        // just fits, and no larger part of it is brought into memory.
        if (read.opened) read.bytes = file.read(static_cast<qint64>(CSVLimits::maxBytes) + 1);
        // One test covers both steps, as a failed open and a failed read each leave their code in
        // the file object.
        if (file.error() != QFileDevice::NoError)
            read.failure = ErrorInfo{"Korvane.ImportFile", static_cast<std::int64_t>(file.error()), file.errorString().toStdString()};
        const bool usable = read.opened && !read.failure && !read.bytes.isEmpty() && read.bytes.size() <= static_cast<qsizetype>(CSVLimits::maxBytes);
        const auto filename = QFileInfo(path).fileName();
        if (usable && mayOpen && scope && scope->requireAccess())
            read.sheet = spreadsheetFromCSV(std::string_view(read.bytes.constData(), static_cast<std::size_t>(read.bytes.size())),
                                            filename.toStdString());
        // Must be mutable, since a captured value is otherwise const and the bytes and the sheet
        // could not be moved on.
        onMainThread(guard, [read = std::move(read), generation, filename](NativeImportView& view) mutable {
            // Leaves reading_ alone on purpose of order: the newer read is still running and will
            // clear it.
            if (generation != view.readGeneration_) return;
            view.reading_ = false;
            view.applyFile(std::move(read), filename);
            Q_EMIT view.fileRead();
        });
    });
}

// Tells two failures apart. A file that could not be read, is empty or is too large changes
// nothing but the error. One that was read but gave no spreadsheet takes the place of the old
// file, which then disappears from the page.
void NativeImportView::applyFile(FileRead read, const QString& filename)
{
    if (!read.opened || read.failure || read.bytes.isEmpty() || read.bytes.size() > static_cast<qsizetype>(CSVLimits::maxBytes)) {
        // The file shown before stays.
        error_ = userMessage(read.failure ? *read.failure : unavailableFailure());
        updateState();
        return;
    }
    filename_ = filename;
    spreadsheet_.reset();
    // The report belongs to the rows of the file before, so it goes with them.
    report_.reset();
    // The first test asks whether the content was parsed at all, the second whether that gave a
    // spreadsheet. Only then may both levels be taken off in the move below.
    if (read.sheet && *read.sheet) {
        spreadsheet_ = std::move(**read.sheet);
        error_.reset();
    } else {
        error_ = l10n_.text("NATIVE.IMPORT_INVALID");
    }
    updateState();
}

// Serves the switch and direct calls alike. The field is set first, so when setChecked() sends
// toggled and this method runs a second time, it finds both equal and the calls end there.
void NativeImportView::setNoHeader(bool noHeader)
{
    noHeader_ = noHeader;
    if (noHeaderSwitch_->isChecked() != noHeader) noHeaderSwitch_->setChecked(noHeader);
    updateState();
}

// Shows the target and the number of rows without the header, which is the number runImport() will
// hand over. Nothing is written unless the upload button is clicked.
void NativeImportView::confirmImport()
{
    if (!canImport()) return;
    QMessageBox question(QMessageBox::Question, qt(l10n_.text("UPLOADS.TITLE_CONTROL")),
                         target_->text() + QLatin1Char('\n') + QString::number(rows().size()), QMessageBox::Cancel, this);
    auto* go = question.addButton(qt(l10n_.text("UPLOADS.UPLOAD")), QMessageBox::AcceptRole);
    question.button(QMessageBox::Cancel)->setText(qt(l10n_.text("COMMON.CANCEL")));
    question.exec();
    if (question.clickedButton() == go) runImport();
}

// Checks again after the question, because the dialog runs an event loop in which the model, the
// school or the groups may have changed.
void NativeImportView::runImport()
{
    if (!model_ || !canImport()) return;
    // Another console operation runs: nothing is written, and the report says so with three zeros.
    if (model_->busy()) {
        report_ = ImportReport{};
        return updateState();
    }
    auto selection = OrganisationSelection::of(*model_);
    // Both texts are looked up here and travel with the function, so the worker does not use
    // l10n_. Copies of the function share one map, which is not changed after this. The
    // transparent comparison lets find() take the string view without making a string first.
    selection.translate = [words = std::make_shared<std::map<std::string, std::string, std::less<>>>(std::map<std::string, std::string, std::less<>>{
                               {std::string(schoolLimitReachedKey), l10n_.text(schoolLimitReachedKey)},
                               {std::string(subjectOfOtherSchoolKey), l10n_.text(subjectOfOtherSchoolKey)}})](std::string_view key) {
        const auto found = words->find(key);
        return found != words->end() ? found->second : std::string(key);
    };
    const auto groupID = group_ ? group_->currentData().toString().toStdString() : std::string();
    // A copy of its own, so the work does not depend on the spreadsheet still being shown. Its
    // size is read for the total before the work takes it over.
    auto rows = this->rows();
    model_->setImportTotal(static_cast<std::int64_t>(rows.size()));
    model_->setImportCompleted(0);
    // Clears the row numbers of an earlier import, which would otherwise stand beside the new
    // progress.
    model_->setImportFailures({});
    // Shared by the two functions below. The first sets it when a report has been delivered, and
    // the second reads it to learn whether that happened.
    auto landed = std::make_shared<bool>(false);
    model_->performWithScope(
        [scope = model_->scope(), rows = std::move(rows), collection = collection_, groupID, selection,
         progress = model_->importProgress(), guard = QPointer<NativeImportView>(this), landed]() -> AdminResult<NativeAdminModel::Apply> {
            // "scholen" and "vakken" are written as records of the organisation. The other
            // collections are people and also take the group, whose id is empty where there is no
            // picker.
            auto report = collection == "scholen" || collection == "vakken"
                              ? importOrganisationRecords(*scope, rows, collection, selection, progress)
                              : importPeople(*scope, rows, collection, groupID, selection, progress);
            // An error in the report does not make the operation fail. The report is still
            // delivered, so rows written before the error are counted on the page next to the
            // message.
            return [guard, report = std::move(report), landed](NativeAdminModel& model) {
                *landed = true;
                if (report.error) model.setError(*report.error);
                model.setImportFailures(report.failedRows);
                // The model has its error and failed rows by now, which other pages can show. Only
                // what follows needs the view, which may have been closed during the import.
                if (!guard) return;
                guard->report_ = report;
                guard->updateState();
                Q_EMIT guard->imported();
            };
        },
        [guard = QPointer<NativeImportView>(this), landed](bool) {
            if (!guard) return;
            // A refusal at the start writes nothing: its report counts three zeros next to the model's error.
            if (!*landed) guard->report_ = ImportReport{};
            guard->updateState();
        });
}

// Brings the whole page in line with the fields and the model. It runs on every progress signal as
// well, so it must not change anything that would start an import or a read.
void NativeImportView::updateState()
{
    if (!model_) return;
    const bool busy = model_->busy();
    std::string target;
    // Schools are added to the organisation itself, so its title is the target. For the rest it is
    // the school chosen in the console, and the line stays empty when no school has that id.
    if (collection_ == "scholen") {
        target = model_->tenant().titel;
    } else {
        for (const auto& school : model_->schools())
            if (school.id == model_->schoolID()) target = school.name;
    }
    target_->setText(qt(target));
    errorText_->setText(error_ ? qt(*error_) : QString());
    errorText_->setVisible(error_.has_value());
    fileBox_->setVisible(spreadsheet_.has_value());
    // Worked out once for both uses below, since it copies and checks all the rows.
    const bool importable = canImport();
    if (spreadsheet_) {
        fileName_->setText(filename_);
        invalid_->setVisible(!importable);
        const auto data = rows();
        // Built anew each time, as the switch for the header changes which rows count. The numbers
        // start at 1 with the first data row, so with a header the file's second row is shown as
        // 1.
        rowList_->clear();
        for (std::size_t index = 0; index < data.size(); ++index)
            rowList_->addItem(QString::number(index + 1) + QStringLiteral(". ") + joinedCells(data[index]));
    }
    // This button lies inside fileBox_, so enabling that box further down does not undo what is
    // set here: Qt keeps a child disabled that was disabled itself.
    upload_->setEnabled(importable && !busy && !reading_);
    pick_->setEnabled(!busy && !reading_);
    noHeaderSwitch_->setEnabled(!busy);
    if (group_) group_->setEnabled(!busy);
    if (const auto& failed = model_->importFailures(); !failed.empty()) {
        QStringList numbers;
        for (const auto row : failed) numbers << QString::number(row);
        failures_->setText(qt(l10n_.text("NATIVE.IMPORT_INVALID")) + QLatin1Char('\n') + numbers.join(QStringLiteral(", ")));
        failures_->show();
    } else {
        failures_->hide();
    }
    // Stays until another usable file replaces the rows or a new report takes its place, so the
    // counts can still be read after the progress sheet has gone.
    if (report_) {
        reportText_->setText(qt(l10n_.text("NATIVE.IMPORT_REPORT", {{"success", std::to_string(report_->success)},
                                                                    {"failed", std::to_string(report_->failed)},
                                                                    {"skipped", std::to_string(report_->skipped)}})));
        reportText_->show();
    } else {
        reportText_->hide();
    }
    // Whichever console operation holds the model, the list waits under the progress sheet.
    for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != progressSheet_) child->setEnabled(!busy);
    // Opened only from a visible page, and only once, though this method runs for each row of
    // progress. A page that is hidden when an operation starts shows no sheet until an update
    // finds it visible.
    if (busy && isVisible() && !progressSheet_->isVisible()) progressSheet_->open();
    else if (!busy && progressSheet_->isVisible()) progressSheet_->done(0);
    const auto done = static_cast<int>(model_->importCompleted());
    // A total of 0 would give the range 0 to 0, which Qt draws as a bar without an end. With at
    // least 1 the bar is empty instead, and 10 of 40 rows fill a quarter.
    progress_->setRange(0, std::max<int>(1, static_cast<int>(model_->importTotal())));
    progress_->setValue(done);
    progressCount_->setText(progressCountText(l10n_, model_->importCompleted(), model_->importTotal()));
}

// Puts the import view in a dialog. With the exit "back" the close button is hidden as long as the
// model is busy; any other exit leaves it as it is.
AdminImportSheet::AdminImportSheet(NativeAdminModel& model, std::string collection, L10n& l10n, QWidget* parent, ImportSheetExit exit)
    : AdminSheet(qt(l10n.text("UPLOADS.TITLE_UPLOAD")), new NativeImportView(model, std::move(collection), l10n), l10n, parent),
      model_(&model), exit_(exit)
{
    setObjectName(QStringLiteral("adminImportSheet"));
    auto* close = closeButton();
    close->setObjectName(QStringLiteral("importClose"));
    if (exit_ == ImportSheetExit::back) {
        const auto sync = [this, close] { close->setVisible(!model_ || !model_->busy()); };
        connect(&model, &NativeAdminModel::busyChanged, this, sync);
        // Run once by hand, because the model may be busy already and busyChanged tells only of
        // later changes.
        sync();
    }
}

// Hiding the button does not stop Escape, which arrives here, so the same condition is tested
// again. With another exit the sheet may close during an import, and the guards in runImport()
// then pass over the view.
void AdminImportSheet::reject()
{
    if (exit_ == ImportSheetExit::back && model_ && model_->busy()) return;
    QDialog::reject();
}

// Opens the sheet and returns without waiting for it. The sheet deletes itself on closing, so the
// returned pointer may be used only until then.
AdminImportSheet* openImportSheet(NativeAdminModel& model, std::string collection, L10n& l10n, QWidget* parent,
                                  std::function<void()> closed, ImportSheetExit exit)
{
    auto* sheet = new AdminImportSheet(model, std::move(collection), l10n, parent, exit);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Connected before open() and with the sheet as context, so the connection ends with it. The
    // callback runs for every way of finishing and may be empty.
    QObject::connect(sheet, &QDialog::finished, sheet, [closed = std::move(closed)](int) {
        if (closed) closed();
    });
    sheet->open();
    return sheet;
}

} // namespace Korvane::Admin
