// How the automation-service intake sheet lays out its form and uploads and starts the run.

#include "Korvane/WorkflowRuns/N8nIntakeSheet.h"

#include "Korvane/Files/AdminFileImportButton.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Forms/NativeTemplateFields.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Builds the intake dialog once and then keeps it in step with its model. The constructor lays out
// the widgets, connects the model's signals, draws the first state and only then calls load().
// Each changed() signal runs rebuild(), which reads the whole visible state from the model again,
// while edits in the inputs go back through setValues(). The model pointer, the input widget and
// the copy of the fields last shown are shared by these steps. Start leads to startRun(), whose
// reply closes the sheet and passes on the new chat's id.
void clear(QVBoxLayout* layout)
{
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately.
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Hidden at once, because deleteLater() waits for the event loop and the old row would
            // otherwise stay visible under the new ones. The delay also lets a row's own button
            // set off a rebuild without being destroyed inside its click handler.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

// The order matters: all widgets exist before rebuild() touches them, and the signals are
// connected before load() so that no change it reports is missed.
N8nIntakeSheet::N8nIntakeSheet(std::unique_ptr<N8nIntakeModel> model, L10n& l10n, std::function<void(std::string)> started,
                               QWidget* parent)
    : QDialog(parent), model_(model.release()), l10n_(l10n), started_(std::move(started))
{
    // The unique_ptr was released in the initialiser list; from here the Qt parent owns the model
    // and deletes it with the sheet.
    model_->setParent(this);
    setObjectName(QStringLiteral("n8nIntakeSheet"));
    setWindowTitle(qt(model_->title()));
    setMinimumSize(520, 360);
    resize(560, 520);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    form_ = new QWidget(scroll);
    auto* layout = new QVBoxLayout(form_);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(14);

    auto* header = new QWidget(form_);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(6);
    title_ = new QLabel(header);
    title_->setObjectName(QStringLiteral("n8nIntakeTitle"));
    title_->setWordWrap(true);
    QFont font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    description_ = new QLabel(header);
    description_->setObjectName(QStringLiteral("n8nIntakeDescription"));
    description_->setWordWrap(true);
    description_->setForegroundRole(QPalette::PlaceholderText);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* symbol = new QLabel(header);
    symbol->setObjectName(QStringLiteral("n8nIntakeSymbol"));
    const int symbolSize = title_->fontMetrics().height();
    symbol->setPixmap(symbolPixmap("point.3.connected.trianglepath.dotted", symbolSize, palette().color(QPalette::Highlight), devicePixelRatioF()));
    titleRow->addWidget(symbol, 0, Qt::AlignTop);
    titleRow->addWidget(title_, 1);
    headerLayout->addLayout(titleRow);
    headerLayout->addWidget(description_);
    layout->addWidget(header);

    loading_ = new QProgressBar(form_);
    loading_->setObjectName(QStringLiteral("n8nIntakeLoading"));
    // A range of 0 to 0 makes the bar a busy indicator, as the length of the load is not known.
    loading_->setRange(0, 0);
    loading_->setMaximumWidth(200);
    layout->addWidget(loading_, 0, Qt::AlignHCenter);

    fields_ = new NativeTemplateFields({}, {}, nullptr, l10n_, form_);
    fields_->setObjectName(QStringLiteral("n8nIntakeFields"));
    layout->addWidget(fields_);
    connect(fields_, &NativeTemplateFields::valuesChanged, this, [this] { model_->setValues(fields_->values()); });

    // The model may have no file service. import_ then stays null, which is why rebuild() tests it
    // before use.
    if (model_->files()) {
        import_ = new AdminFileImportButton(*model_->files(), l10n_, form_);
        import_->setObjectName(QStringLiteral("n8nIntakeImport"));
        layout->addWidget(import_, 0, Qt::AlignLeft);
    }

    files_ = new QWidget(form_);
    files_->setObjectName(QStringLiteral("n8nIntakeFiles"));
    filesLayout_ = new QVBoxLayout(files_);
    filesLayout_->setContentsMargins(0, 0, 0, 0);
    filesLayout_->setSpacing(8);
    layout->addWidget(files_);

    errorRow_ = new QWidget(form_);
    auto* errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    auto* errorSymbol = new QLabel(errorRow_);
    errorSymbol->setObjectName(QStringLiteral("n8nIntakeErrorSymbol"));
    const int errorSize = errorSymbol->fontMetrics().height();
    // A pixmap keeps the colours it was painted with, so the drawing is a function of its own: run
    // once here and handed to followPalette() for later palette changes.
    const auto drawErrorSymbol = [errorSymbol, errorSize] {
        errorSymbol->setPixmap(symbolPixmap("exclamationmark.triangle.fill", errorSize,
                                            Appearance::tone(Appearance::Tone::error, errorSymbol->palette()), errorSymbol->devicePixelRatioF()));
    };
    drawErrorSymbol();
    Appearance::followPalette(errorSymbol, drawErrorSymbol);
    errorLayout->addWidget(errorSymbol, 0, Qt::AlignTop);
    error_ = new QLabel(errorRow_);
    error_->setObjectName(QStringLiteral("n8nIntakeError"));
    error_->setWordWrap(true);
    // Left to itself a QLabel guesses whether a text is rich text; an error message containing
    // angle brackets must appear as written.
    error_->setTextFormat(Qt::PlainText);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Appearance::showInTone(error_, Appearance::Tone::error);
    errorLayout->addWidget(error_, 1);
    errorRow_->hide();
    layout->addWidget(errorRow_);
    layout->addStretch(1);
    // The scroll area takes the form only after its layout is filled. The button box below stays
    // outside it, so Cancel and Start are always in view.
    scroll->setWidget(form_);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setContentsMargins(14, 10, 14, 14);
    auto* cancel = buttons->addButton(qt(l10n_.text("COMMON.CANCEL")), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("n8nIntakeCancel"));
    start_ = buttons->addButton(qt(l10n_.text("ADMIN.N8N_WORKFLOW.START")), QDialogButtonBox::AcceptRole);
    start_->setObjectName(QStringLiteral("n8nIntakeStart"));
    start_->setDefault(true);
    // The button gets a layout of its own so that the busy bar can sit centred where the label is
    // drawn.
    auto* startLayout = new QHBoxLayout(start_);
    startLayout->setContentsMargins(10, 0, 10, 0);
    startBusy_ = new QProgressBar(start_);
    startBusy_->setObjectName(QStringLiteral("n8nIntakeStartBusy"));
    startBusy_->setRange(0, 0);
    startBusy_->setTextVisible(false);
    startBusy_->setFixedSize(40, 6);
    startBusy_->hide();
    startLayout->addWidget(startBusy_, 0, Qt::AlignCenter);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The box's accepted signal is not connected to anything: pressing Start leaves the sheet
    // open, and only a reply with a chat id closes it.
    connect(start_, &QPushButton::clicked, this, &N8nIntakeSheet::startRun);
    outer->addWidget(buttons);

    connect(model_, &N8nIntakeModel::changed, this, &N8nIntakeSheet::rebuild);
    // Answers the engine normalised go back into the inputs.
    connect(model_, &N8nIntakeModel::valuesReplaced, this, [this] {
        if (model_->survey()) fields_->showFields(model_->survey()->fields, model_->values());
    });
    rebuild();
    // Comes after rebuild(), so the sheet already shows the model's initial state when the load
    // begins.
    model_->load();
}

void N8nIntakeSheet::startRun()
{
    // The callback outlives the sheet: a start that succeeds after Cancel still opens its chat.
    const QPointer<N8nIntakeSheet> guard(this);
    // `started_` is copied into the callback and the sheet is reached only through the guard, so
    // nothing here depends on the sheet still existing when the reply comes.
    model_->start([guard, started = started_](std::optional<std::string> chatId) {
        // Without an id the sheet stays open with its answers, and rebuild() shows the reason the
        // model left in error().
        if (!chatId) return;
        if (guard) guard->accept();
        if (started) started(*chatId);
    });
}

// Makes one row for an upload that has no attachment yet: name and progress while it runs, or
// name, failure, Retry and Delete once it has failed. A row is a snapshot; it is never updated,
// but made again by the next rebuild().
QWidget* N8nIntakeSheet::uploadRow(const NativeUpload& upload, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(qt("n8nIntakeUpload:" + upload.id()));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* name = new QLabel(row);
    // Cut in the middle at 320 pixels, so a long name keeps both its beginning and its file
    // extension.
    name->setText(name->fontMetrics().elidedText(qt(upload.name()), Qt::ElideMiddle, 320));
    column->addWidget(name);
    if (upload.error()) {
        auto* error = new QLabel(qt(*upload.error()), row);
        error->setObjectName(QStringLiteral("n8nIntakeUploadError"));
        error->setWordWrap(true);
        // Room for two lines and 2 spare pixels: with a line spacing of 16 the limit is 34, and a
        // longer message is clipped.
        error->setMaximumHeight(error->fontMetrics().lineSpacing() * 2 + 2);
        Appearance::showInTone(error, Appearance::Tone::error);
        column->addWidget(error);
    } else {
        auto* progress = new QProgressBar(row);
        progress->setRange(0, 1000);
        // The fraction is scaled to whole thousandths and cut off, not rounded: 0.25 gives 250 and
        // 0.2505 gives 250 too.
        progress->setValue(static_cast<int>(upload.progress() * 1000));
        progress->setTextVisible(false);
        progress->setMaximumHeight(6);
        column->addWidget(progress);
    }
    layout->addLayout(column, 1);
    if (upload.error()) {
        // The id is copied for the click handlers, because the upload is only a reference and may
        // be gone when a button is pressed.
        const std::string id = upload.id();
        auto* retry = new QPushButton(qt(l10n_.text("COMMON.RETRY")), row);
        retry->setObjectName(QStringLiteral("n8nIntakeUploadRetry"));
        connect(retry, &QPushButton::clicked, this, [this, id] {
            if (model_->files()) model_->files()->upload(id);
        });
        auto* remove = new QPushButton(qt(l10n_.text("COMMON.DELETE")), row);
        remove->setObjectName(QStringLiteral("n8nIntakeUploadDelete"));
        connect(remove, &QPushButton::clicked, this, [this, id] {
            if (model_->files()) model_->files()->removeAttachment(id);
        });
        layout->addWidget(retry);
        layout->addWidget(remove);
    }
    return row;
}

void N8nIntakeSheet::rebuild()
{
    const auto& model = *model_;
    title_->setText(qt(model.title()));
    const auto description = model.description();
    description_->setText(qt(description));
    description_->setVisible(!description.empty());
    // The indicator is for the first load only; once a form is known, loading again leaves it on
    // view undisturbed.
    loading_->setVisible(model.loading() && !model.form());

    const bool hasFields = model.survey() && !model.survey()->fields.empty();
    const bool fileField = model.hasFileField();
    fields_->setVisible(hasFields);
    if (hasFields && (model.survey()->fields != shownFields_ || fileField != showsFileService_)) {
        // The inputs are made again only when the fields change, so typing keeps its place.
        shownFields_ = model.survey()->fields;
        showsFileService_ = fileField;
        // The inputs get the file service only when the form has a file field. That is why a
        // change of `fileField` alone also forces new inputs.
        auto* replacement = new NativeTemplateFields(shownFields_, model.values(), fileField ? model.files() : nullptr, l10n_, form_);
        replacement->setObjectName(QStringLiteral("n8nIntakeFields"));
        // Captures the replacement itself rather than reading `fields_`, so the values always come
        // from the widget that sent the signal.
        connect(replacement, &NativeTemplateFields::valuesChanged, this, [this, replacement] { model_->setValues(replacement->values()); });
        // The layout hands back the old field's item, which is ours to delete.
        delete form_->layout()->replaceWidget(fields_, replacement);
        // replaceWidget() only takes the old inputs out of the layout; they remain a visible child
        // of the form until hidden.
        fields_->hide();
        fields_->deleteLater();
        fields_ = replacement;
    }

    clear(filesLayout_);
    files_->setVisible(fileField);
    if (import_) {
        import_->setVisible(fileField);
        import_->setDisabledByCaller(model.starting());
    }
    if (fileField && model.files()) {
        for (const auto& upload : model.files()->uploads())
            if (upload && !upload->attachment()) filesLayout_->addWidget(uploadRow(*upload, files_));
    }

    QString error;
    // One line serves two sources: the model's own error goes first, and the file service's is
    // shown only when the model has none.
    if (model.error()) error = qt(*model.error());
    else if (model.files() && model.files()->error()) error = qt(*model.files()->error());
    error_->setText(error);
    errorRow_->setVisible(!error.isEmpty());

    // Locks the answers and files while they are being sent. The buttons lie outside form_, so
    // Cancel still works during a start.
    form_->setEnabled(!model.starting());
    start_->setEnabled(model.canStart());
    // The label keeps the button's width; the indicator takes its place while starting.
    start_->setText(model.starting() ? QString() : qt(l10n_.text("ADMIN.N8N_WORKFLOW.START")));
    // Measured from the label even while it is blank: a label 40 pixels wide keeps the button at
    // 72 or more.
    start_->setMinimumWidth(start_->fontMetrics().horizontalAdvance(qt(l10n_.text("ADMIN.N8N_WORKFLOW.START"))) + 32);
    startBusy_->setVisible(model.starting());
}

} // namespace Korvane
