// How a tenant's processing agreement screen shows, fills, previews and signs the agreement.

#include "Korvane/Admin/Tenants/Agreement/NativeAgreementView.h"

#include "Korvane/Admin/Organisation/AdminField.h"
#include "Korvane/Admin/Tenants/Agreement/AgreementPDF.h"
#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Forms/NativeAgreementSignature.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/ScrollingPage.h"

#include "DesktopCore/AppFolders.h"
#include "DesktopCore/ResourceFolder.h"
#include "PDFViews/PDFViews.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHideEvent>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QUuid>
#include <QVBoxLayout>

#include <unistd.h>

namespace Korvane::Admin {

namespace {

// Runs a form built from a JSON definition, under a list of the documents already stored. Loading,
// rendering, storing and downloading share one busy flag: the action sets it and clears the error,
// and finish() ends it. Signing renders in the background, then goes through store() and
// listDocuments(); an import joins at store(), and a preview stops at showPreview(). The widgets
// hold little state of their own: sync() derives their texts, visibility and enabled state from
// the members after a change. Model callbacks hold a guarded pointer, because the screen can be
// destroyed before they run.
QString messageOf(const AdminError& error) { return qt(userMessage(error)); }

// The preview window: the PDF in a view of its own, closed with the screen.
class AgreementPreview : public QDialog {
public:
    AgreementPreview(const QString& path, const PDFViews::Viewer& viewer, QWidget* parent) : QDialog(parent)
    {
        // The dialog is created with new and shown without waiting, so closing it has to free it.
        setAttribute(Qt::WA_DeleteOnClose);
        resize(640, 820);
        auto* layout = new QVBoxLayout(this);
        auto* view = viewer.view(this);
        viewer.load(view, path);
        layout->addWidget(view);
        setWindowTitle(QFileInfo(path).fileName());
    }
};

} // namespace

// The user id in the name gives each account on a shared temporary directory its own folder: user
// 1000 gets "korvane-agreements-1000".
QString AgreementPreviewFiles::folder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
        .filePath(QStringLiteral("korvane-agreements-%1").arg(getuid()));
}

void AgreementPreviewFiles::sweep()
{
    // Once per process. A later screen sweeping again would delete the files that an earlier,
    // still open screen is previewing.
    static bool swept = false;
    if (swept) return;
    swept = true;
    DesktopCore::AppFolders::removeLeftovers(folder().toStdString(), [](const std::filesystem::directory_entry& entry) {
        std::error_code error;
        // The overload with an error code answers false for an entry that cannot be examined,
        // where the other one would throw.
        return entry.is_regular_file(error);
    });
}

std::optional<QString> AgreementPreviewFiles::write(const QByteArray& pdf)
{
    const auto path = folder();
    if (!QDir().mkpath(path)) return std::nullopt;
    // Repeated on each write, because mkpath() also succeeds for a folder that already exists,
    // whatever its permissions.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto file = QDir(path).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".pdf"));
    QFile out(file);
    // NewOnly makes opening fail if the name is taken, so an existing file is not overwritten.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return std::nullopt;
    // Narrowed to the owner before the first byte is written, not after.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write counts as a failure, and the partial file is removed because its path is not
    // returned and nothing else would clean it up.
    if (out.write(pdf) != pdf.size()) {
        out.remove();
        return std::nullopt;
    }
    out.close();
    return file;
}

NativeAgreementView::NativeAgreementView(NativeTenantModel& model, NativeTenantRecord tenant, L10n& l10n, DefinitionSource definition,
                                         QWidget* parent)
    : QWidget(parent), model_(&model), tenant_(std::move(tenant)), l10n_(l10n), definitionSource_(std::move(definition))
{
    AgreementPreviewFiles::sweep();
    // A caller may supply its own definition; without one the bundled resource is read, at load
    // time and not here.
    if (!definitionSource_)
        definitionSource_ = []() -> std::optional<std::string> {
            auto read = DesktopCore::ResourceFolder::readText("Agreement.json");
            if (!read) return std::nullopt;
            return *read;
        };
    previewShown_ = [this](const QString& path) {
        // Without Qt Pdf's module there is no preview to show: the screen says so, as for one not written.
        const auto* viewer = PDFViews::viewerOrNone("Admin");
        if (!viewer) {
            // Only records the error. Both callers of showPreview() call finish() next, and its
            // sync() puts the message on the screen.
            error_ = messageOf(unavailableFailure());
            return;
        }
        (new AgreementPreview(path, *viewer, this))->show();
    };

    const auto page = addScrollingPage(this, QMargins(24, 20, 24, 20), 10);
    auto* content = page.content;
    auto* layout = page.layout;
    auto* title = pageTitle(QString(), QStringLiteral("agreementTitle"), content);
    NativeNavigationTitle{"NATIVE_AGREEMENT.TITLE", "Tenant"}.apply(*this, title, l10n_);
    layout->addWidget(title);

    progress_ = new QProgressBar(content);
    // An empty range makes the bar show activity without a percentage.
    progress_->setRange(0, 0);
    progress_->setMaximumHeight(6);
    progress_->setTextVisible(false);
    layout->addWidget(progress_);
    errorLabel_ = new QLabel(content);
    errorLabel_->setObjectName(QStringLiteral("agreementError"));
    Appearance::showInTone(errorLabel_, Appearance::Tone::error);
    errorLabel_->setWordWrap(true);
    layout->addWidget(errorLabel_);
    successLabel_ = new ConsoleMessageLine(Appearance::Tone::success, QStringLiteral("agreementSaved"), content);
    layout->addWidget(successLabel_);
    retryButton_ = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), content);
    connect(retryButton_, &QPushButton::clicked, this, &NativeAgreementView::load);
    layout->addWidget(retryButton_, 0, Qt::AlignLeading);

    auto* saved = new QGroupBox(text("NATIVE_AGREEMENT.SAVED"), content);
    documentsBox_ = saved;
    auto* savedLayout = new QVBoxLayout(saved);
    // The rows get a container of their own, so that rebuildDocuments() can empty its layout
    // without touching the import button below.
    auto* documentRows = new QWidget(saved);
    documentsLayout_ = new QVBoxLayout(documentRows);
    documentsLayout_->setContentsMargins(0, 0, 0, 0);
    savedLayout->addWidget(documentRows);
    importButton_ = new QPushButton(text("NATIVE_AGREEMENT.IMPORT"), saved);
    connect(importButton_, &QPushButton::clicked, this, [this] {
        const auto path = QFileDialog::getOpenFileName(this, text("NATIVE_AGREEMENT.IMPORT"), QString(), QStringLiteral("PDF (*.pdf)"));
        if (!path.isEmpty()) importAgreement(path);
    });
    savedLayout->addWidget(importButton_, 0, Qt::AlignLeading);
    layout->addWidget(saved);

    auto* form = new QGroupBox(content);
    // This box holds the elements and also the preview and sign buttons, so disabling it while
    // busy locks the whole form.
    elementsBox_ = form;
    auto* formLayout = new QVBoxLayout(form);
    auto* elementRows = new QWidget(form);
    elementsLayout_ = new QVBoxLayout(elementRows);
    elementsLayout_->setContentsMargins(0, 0, 0, 0);
    elementsLayout_->setSpacing(8);
    formLayout->addWidget(elementRows);
    auto* buttons = new QHBoxLayout();
    previewButton_ = new QPushButton(text("NATIVE_AGREEMENT.PREVIEW"), form);
    signButton_ = new QPushButton(text("NATIVE_AGREEMENT.SIGN_SAVE"), form);
    signButton_->setDefault(true);
    connect(previewButton_, &QPushButton::clicked, this, [this] { renderAgreement(false); });
    connect(signButton_, &QPushButton::clicked, this, [this] { renderAgreement(true); });
    buttons->addWidget(previewButton_);
    buttons->addWidget(signButton_);
    buttons->addStretch();
    formLayout->addLayout(buttons);
    layout->addWidget(form);
    layout->addStretch();

    // Needs every widget made above. It hides the error, retry button and progress bar until there
    // is something to show.
    sync();
    // Queued, so loading starts only after the constructor has returned and its caller has had a
    // chance to connect to the signals; Qt drops the call if the screen is destroyed first.
    QMetaObject::invokeMethod(this, &NativeAgreementView::load, Qt::QueuedConnection);
}

NativeAgreementView::~NativeAgreementView() { removeLocalFiles(); }

QString NativeAgreementView::text(const char* key) const { return qt(l10n_.text(key)); }

QString NativeAgreementView::languageCode() const
{
    return l10n_.language() ? qt(l10n_.language()->value()) : QStringLiteral("nl");
}

std::optional<AgreementFault> NativeAgreementView::fault() const { return agreementFault(elements_, values_, signature_); }

void NativeAgreementView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimising, and keeps the files; a
    // hide by the application itself deletes them.
    if (!event->spontaneous()) removeLocalFiles();
}

void NativeAgreementView::removeLocalFiles()
{
    // Can run more than once, on hiding and again on destruction. The list is kept, since removing
    // a file that is already gone merely returns false.
    for (const auto& file : localFiles_) QFile::remove(file);
}

// The common end of each operation. Passing no failure does not clear an error set earlier in the
// same operation, which is how a preview that could not be shown still gets reported.
void NativeAgreementView::finish(std::optional<AdminError> failure)
{
    if (failure) error_ = messageOf(*failure);
    busy_ = false;
    sync();
}

void NativeAgreementView::load()
{
    if (busy_) return;
    busy_ = true;
    error_.reset();
    // The definition is read only while none is held. A retry after a failed listing therefore
    // skips this part and keeps the element widgets and the answers.
    if (survey_.isEmpty()) {
        const auto read = definitionSource_ ? definitionSource_() : std::nullopt;
        if (!read) {
            // Without a definition no listing is requested, so rows from an earlier attempt are
            // taken away too.
            documents_.clear();
            rebuildDocuments();
            finish(unavailableFailure());
            return;
        }
        const auto parsed = QJsonDocument::fromJson(QByteArray::fromStdString(*read));
        // Anything but a JSON object leaves the survey empty, which also makes the next load()
        // read the source again.
        survey_ = parsed.isObject() ? parsed.object() : QJsonObject();
        elements_ = agreementElements(survey_);
        rebuildElements();
    }
    sync();
    listDocuments(Listing::opening);
}

// The last step of opening, signing and importing; the argument says which one, and so when the
// saved mark is set and what a failed listing does to the rows. The busy flag is already set on
// entry and is released by finish().
void NativeAgreementView::listDocuments(Listing listing)
{
    if (!model_) return finish(unavailableFailure());
    // A signed agreement counts as saved once stored; an imported one once it is seen in the list.
    if (listing == Listing::afterSigning) saved_ = true;
    model_->loadGeneralDocuments(tenant_, [guard = QPointer<NativeAgreementView>(this),
                                           listing](AdminResult<std::vector<NativeBillingEntry>> listed) {
        if (!guard) return;
        auto& view = *guard;
        if (listed) {
            view.documents_ = std::move(*listed);
            if (listing == Listing::afterImport) view.saved_ = true;
        } else if (listing == Listing::opening) {
            view.documents_.clear();
        }
        // After a store the list stays as it was when it cannot be read again.
        if (listed || listing == Listing::opening) view.rebuildDocuments();
        // If signing stored the document but the list cannot be read, the success line and the
        // error show together above the old rows.
        view.finish(listed ? std::nullopt : std::optional<AdminError>(listed.error()));
    });
}

// Signing and importing meet here. The listing starts only after a successful upload, so a refused
// one does not set the saved mark.
void NativeAgreementView::store(QByteArray pdf, Listing then)
{
    if (!model_) return finish(unavailableFailure());
    model_->uploadProcessingAgreement(tenant_, std::move(pdf),
                                      [guard = QPointer<NativeAgreementView>(this), then](AdminResult<void> stored) {
                                          if (!guard) return;
                                          if (!stored) return guard->finish(stored.error());
                                          guard->listDocuments(then);
                                      });
}

void NativeAgreementView::renderAgreement(bool save)
{
    // The signature is dereferenced for the capture below, so it must be present. The other
    // conditions are checked again by renderAgreementPDF().
    if (busy_ || !signature_) return;
    busy_ = true;
    error_.reset();
    sync();
    // Rendering a long agreement takes a while: the window keeps painting meanwhile.
    inBackground([guard = QPointer<NativeAgreementView>(this), survey = survey_, values = values_, signature = *signature_,
                  language = languageCode(), save] {
        // Works on copies of the survey, answers, signature and language, so nothing of the screen
        // is read off the main thread.
        auto pdf = renderAgreementPDF(survey, values, signature, language);
        onMainThread(guard, [pdf = std::move(pdf), save](NativeAgreementView& view) {
            if (!pdf) return view.finish(pdf.error());
            if (!save) {
                // Before finish(), so that an error it records is shown by the sync() there.
                view.showPreview(*pdf);
                return view.finish(std::nullopt);
            }
            // The busy flag stays set through the upload and the listing, which keeps the form
            // locked until the whole chain has ended.
            view.store(*pdf, Listing::afterSigning);
        });
    });
}

void NativeAgreementView::importAgreement(const QString& path)
{
    busy_ = true;
    error_.reset();
    sync();
    // Size first: an empty or oversized file is refused before it is read or anything is called.
    const QFileInfo info(path);
    // A file of exactly the maximum size still passes; one byte more does not.
    if (!info.isFile() || info.size() == 0 || info.size() > maximumAgreementPDFBytes) return finish(unavailableFailure());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return finish(unavailableFailure());
    // Asks for one byte beyond the limit, so a file that grew after the size check arrives as
    // oversized instead of being cut to a length that looks acceptable.
    store(file.read(maximumAgreementPDFBytes + 1), Listing::afterImport);
}

void NativeAgreementView::openAttachment(const QString& documentID, const QJsonObject& attachment)
{
    if (busy_) return;
    const auto id = attachment.value(QStringLiteral("id"));
    // Returns before the busy flag is set; afterwards only finish() would release the form. An
    // attachment without a text id does nothing when clicked.
    if (!id.isString() || !model_) return;
    busy_ = true;
    error_.reset();
    sync();
    model_->downloadDocument(tenant_, documentID, id.toString(), [guard = QPointer<NativeAgreementView>(this)](AdminResult<QByteArray> pdf) {
        if (!guard) return;
        if (!pdf) return guard->finish(pdf.error());
        guard->showPreview(*pdf);
        guard->finish(std::nullopt);
    });
}

void NativeAgreementView::showPreview(const QByteArray& pdf)
{
    const auto path = AgreementPreviewFiles::write(pdf);
    if (!path) {
        error_ = messageOf(unavailableFailure());
        return;
    }
    // Recorded before it is shown, so the file is removed later even if no viewer could open it.
    localFiles_.append(*path);
    if (previewShown_) previewShown_(*path);
}

// Under the element that opened the sheet: one fixed key would leave every other date element unanswered.
void NativeAgreementView::saveDate(const QString& element, QDate date)
{
    values_[element] = date.toString(QStringLiteral("yyyy-MM-dd"));
    // A changed answer no longer matches what was stored, so the success line goes and signing
    // becomes possible again.
    saved_ = false;
    sync();
}

// Called for each edit of a text field. The sync() also refills the HTML elements, so placeholders
// follow the typing.
void NativeAgreementView::setAnswer(const QString& element, const QString& answer)
{
    values_[element] = answer;
    saved_ = false;
    sync();
}

void NativeAgreementView::rebuildDocuments()
{
    // Emptied first, because sync() walks these pointers and the buttons are about to be deleted.
    attachmentButtons_.clear();
    while (auto* item = documentsLayout_->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        // takeAt() hands over the layout item, which is deleted here; its widget is separate and
        // goes when control returns to the event loop.
        delete item;
    }
    for (const auto& document : documents_) {
        auto* row = new QWidget(documentsBox_);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* name = new QLabel(agreementDocumentTitle(document), row);
        // A title containing markup is shown literally.
        name->setTextFormat(Qt::PlainText);
        rowLayout->addWidget(name, 1);
        for (const auto& attachment : agreementAttachments(document.data)) {
            const auto filename = attachment.value(QStringLiteral("filename"));
            auto* button = new QPushButton(filename.isString() ? filename.toString() : QStringLiteral("PDF"), row);
            // Id and attachment are copied into the handler, because documents_ is replaced by a
            // later listing and a reference into it would dangle.
            connect(button, &QPushButton::clicked, this, [this, id = document.id, attachment] { openAttachment(id, attachment); });
            attachmentButtons_.push_back(button);
            rowLayout->addWidget(button);
        }
        documentsLayout_->addWidget(row);
    }
}

// Makes the widgets in the order of the definition and skips types it does not know. Unlike
// rebuildDocuments() it does not empty its layout first; load() calls it only until a non-empty
// survey is held. The changing texts of HTML labels and date buttons are left to sync(), which
// must follow.
void NativeAgreementView::rebuildElements()
{
    dateButtons_.clear();
    htmlLabels_.clear();
    pad_ = nullptr;
    const auto language = languageCode();
    for (const auto& element : elements_) {
        const auto type = element.type();
        const auto name = element.name();
        const auto title = localizedAgreementText(element.data.value(QStringLiteral("title")), language);
        if (type == QLatin1String("html")) {
            auto* label = new QLabel(elementsBox_);
            label->setTextFormat(Qt::RichText);
            label->setWordWrap(true);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            label->setOpenExternalLinks(false);
            elementsLayout_->addWidget(label);
            // Keeps the fragment with its placeholders unfilled, so that sync() can fill it afresh
            // from the current answers each time.
            htmlLabels_.emplace_back(localizedAgreementText(element.data.value(QStringLiteral("html")), language), label);
        } else if (type == QLatin1String("text") && element.data.value(QStringLiteral("inputType")) == QJsonValue(QStringLiteral("date"))) {
            // A date question also has the type "text", so this case has to come before the plain
            // text field.
            auto* button = new QPushButton(elementsBox_);
            button->setObjectName(QStringLiteral("date:") + name);
            connect(button, &QPushButton::clicked, this, [this, name, title] {
                QDialog sheet(this);
                sheet.setWindowTitle(title);
                auto* sheetLayout = new QVBoxLayout(&sheet);
                // The chooser is bound to the screen's one date: it opens on the day last chosen on
                // any sheet (at first the day the screen was made), not on the element's answer.
                auto* calendar = new QCalendarWidget(&sheet);
                calendar->setSelectedDate(date_);
                // Connected after the initial day is set, so opening the sheet does not count as a
                // choice. The shared day follows the selection even if the sheet is then
                // dismissed; the answer itself waits for Save.
                connect(calendar, &QCalendarWidget::selectionChanged, this, [this, calendar] { date_ = calendar->selectedDate(); });
                sheetLayout->addWidget(calendar);
                // Save is the sheet's one button; Escape and the window's close dismiss it.
                auto* box = new QDialogButtonBox(&sheet);
                box->addButton(text("COMMON.SAVE"), QDialogButtonBox::AcceptRole);
                connect(box, &QDialogButtonBox::accepted, &sheet, &QDialog::accept);
                sheetLayout->addWidget(box);
                // Saving without touching the calendar answers with the day it opened on.
                if (sheet.exec() == QDialog::Accepted) saveDate(name, date_);
            });
            elementsLayout_->addWidget(button, 0, Qt::AlignLeading);
            dateButtons_.emplace_back(name, button);
        } else if (type == QLatin1String("text")) {
            auto* field = new QLineEdit;
            field->setObjectName(QStringLiteral("text:") + name);
            // One unit above the limit, so that an answer that is too long can be told from one
            // that exactly fills it, instead of being cut silently.
            field->setMaxLength(maximumAnswerUnits + 1);
            field->setText(values_.count(name) ? values_.at(name) : QString());
            // textEdited fires for the user's typing and not for setText(), so the initial text
            // above is not taken for a change.
            connect(field, &QLineEdit::textEdited, this, [this, name](const QString& answer) { setAnswer(name, answer); });
            elementsLayout_->addWidget(new AdminField(title, field, elementsBox_));
        } else if (type == QLatin1String("signaturepad")) {
            auto* heading = new QLabel(title, elementsBox_);
            heading->setTextFormat(Qt::PlainText);
            elementsLayout_->addWidget(heading);
            // The signature lives in this screen and the pad reads and writes it through these two
            // functions, both of which tolerate the screen being gone.
            const QPointer<NativeAgreementView> guard(this);
            pad_ = new NativeAgreementSignature(
                {[guard]() -> std::optional<QByteArray> { return guard ? guard->signature_ : std::nullopt; },
                 [guard](std::optional<QByteArray> signature) {
                     if (!guard) return;
                     guard->signature_ = std::move(signature);
                     guard->saved_ = false;
                     guard->sync();
                 }},
                l10n_, elementsBox_);
            pad_->setMaximumWidth(420);
            elementsLayout_->addWidget(pad_);
        } else if (type == QLatin1String("image")) {
            const auto bytes = agreementImageBytes(element.data.value(QStringLiteral("imageLink")), language);
            QPixmap picture;
            // A picture that cannot be decoded is skipped, as it is in the PDF.
            if (!bytes || !picture.loadFromData(*bytes)) continue;
            auto* label = new QLabel(elementsBox_);
            // Only shrinks: 300 × 240 is shown as 150 × 120, while a picture 120 high or less
            // keeps its size.
            label->setPixmap(picture.height() > 120 ? picture.scaledToHeight(120, Qt::SmoothTransformation) : picture);
            elementsLayout_->addWidget(label);
        }
    }
}

void NativeAgreementView::sync()
{
    progress_->setVisible(busy_);
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    // Retry appears for any error, not only a failed load. It runs load(), which clears the
    // message and lists the documents again.
    retryButton_->setVisible(error_.has_value());
    retryButton_->setEnabled(!busy_);
    successLabel_->setMessage(saved_ ? text("COMMON.SUCCESS") : QString());
    importButton_->setEnabled(!busy_);
    for (auto* button : attachmentButtons_) button->setEnabled(!busy_);
    elementsBox_->setEnabled(!busy_);
    for (const auto& [fragment, label] : htmlLabels_) label->setText(agreementHTMLText(fillAgreementPlaceholders(fragment, values_)));
    const auto language = languageCode();
    for (const auto& [name, button] : dateButtons_) {
        QString title;
        // Looked up by element name, since dateButtons_ keeps only names and buttons. An
        // unanswered date shows its title and a colon.
        for (const auto& element : elements_)
            if (element.name() == name) title = localizedAgreementText(element.data.value(QStringLiteral("title")), language);
        button->setText(title + QStringLiteral(": ") + (values_.count(name) ? values_.at(name) : QString()));
    }
    const bool valid = isAgreementValid(elements_, values_, signature_);
    previewButton_->setEnabled(!busy_ && valid);
    // After a store the same answers can still be previewed but not signed again; an edit or a new
    // signature resets the saved mark and enables the button.
    signButton_->setEnabled(!busy_ && !saved_ && valid);
    // Emitted last, so a listener finds widgets that already match the state.
    Q_EMIT stateChanged();
}

} // namespace Korvane::Admin
