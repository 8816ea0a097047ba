/*
 * Builds the console screen that lists a school's videos, the dialog that edits one video, and the
 * dialog that picks a workflow folder. The list reloads when it is shown, when the school changes,
 * when an editor closes and after a deletion or workflow succeeds. The editor keeps its edits in
 * one record of values; some widgets write to it as they change, while others are read when the
 * record is collected for checking or saving. Longer work runs apart from the widgets, carries
 * copies of what it needs and returns through a QPointer, since a dialog may be gone by then.
 */
#include "Korvane/Admin/Content/Videos/VideoLibraryScreen.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Content/News/NewsRecords.h"
#include "Korvane/Admin/Content/News/UploadImage.h"
#include "Korvane/Admin/Content/Quiz/QuizAuthorView.h"
#include "Korvane/Admin/Content/Quiz/QuizTranslation.h"
#include "Korvane/Surveys/SurveySchema.h"
#include "Korvane/Admin/Content/Videos/VideoMedia.h"
#include "Korvane/Admin/Shell/AdminRouteView.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Surveys/SurveySchema.h"
#include "Korvane/Video/VideoRecord.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceServices.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLocale>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTemporaryDir>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QUuid>
#include <QVBoxLayout>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;

// Passes the length explicitly because a string_view need not end in a null character. The bytes
// are read as UTF-8.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Gives a copy of the text under the key. A missing key and a value that is not text both give an
// empty string, so callers cannot tell those cases from a stored empty text.
std::string textOf(const Record& data, std::string_view key)
{
    const auto found = data.find(key);
    return found != data.end() && found->second.stringValue() ? *found->second.stringValue() : std::string();
}

// Any status other than "publish" and "review", including an empty one, gets the draft label.
std::string_view statusKey(std::string_view status)
{
    if (status == "publish") return "ADMIN.ADMIN_NEWS.PUBLISHED_STATUS";
    if (status == "review") return "ADMIN.VIDEOS.VIDEO_FORM.REVIEW_STATUS";
    return "ADMIN.ADMIN_NEWS.DRAFT_STATUS";
}

// Colours the widget's text by changing its own palette, so the colour stays until another palette
// is set. The library's status line therefore has to put the normal palette back itself.
void showInRed(QWidget* widget)
{
    auto colours = widget->palette();
    colours.setColor(QPalette::WindowText, Appearance::tone(Appearance::Tone::error, widget->palette()));
    widget->setPalette(colours);
}

} // namespace

// ---- Editor ----

VideoEditor::VideoEditor(NativeAdminModel& model, std::optional<AdminManagedRecord> record, std::string schoolID, L10n& l10n,
                         std::shared_ptr<CloudBackend::Storage> storage, QWidget* parent)
    : QDialog(parent), model_(model), record_(std::move(record)), schoolID_(std::move(schoolID)), l10n_(l10n),
      storage_(std::move(storage))
{
    setObjectName(QStringLiteral("videoEditor"));
    setWindowTitle(text(record_ ? "ADMIN.VIDEOS.EDIT_VIDEO" : "ADMIN.VIDEOS.CREATE_NEW"));
    resize(620, 640);
    // A new video is unsaved from the start; an edited one only after a change.
    dirty_ = !record_;
    // A new video gets its id here, before anything is stored: an upper-case UUID of 36 characters
    // without braces. Translation and saving both use this id, so a second attempt after a failed
    // save goes to the same id instead of creating another.
    id_ = record_ ? record_->id : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    values_ = videoEditorValues(record_ ? record_->data : Record{}, model_.tenant().tenant);
    // Asks for a file that suits the upload type: "videos" and "images" limit the choice by
    // extension, any other type shows all files. A cancelled dialog gives an empty path, which the
    // upload buttons take as nothing to do.
    chooseFile_ = [this](const QString& type) {
        const auto filter = type == u"videos" ? text("ADMIN.VIDEOS.VIDEO_FORM.SELECT_VIDEO") + QStringLiteral(" (*.mp4 *.mov *.m4v *.webm *.mkv *.avi)")
                            : type == u"images" ? text("ADMIN.VIDEOS.VIDEO_FORM.SELECT_THUMBNAIL") + QStringLiteral(" (*.png *.jpg *.jpeg *.webp *.gif *.heic)")
                                                : QString();
        return QFileDialog::getOpenFileName(this, {}, {}, filter);
    };
    // The order matters: the widgets are filled from the values set above, and the load that
    // follows switches those widgets on and off at once.
    build();
    loadMedia();
}

QString VideoEditor::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Creates the widgets once and fills them from the values. The media rows are the exception: they
// sit in a body of their own that is replaced whenever files or attachments change. Signals that
// react to typing are used where possible, so that filling a field from code does not count as an
// edit.
void VideoEditor::build()
{
    auto* outer = new QVBoxLayout(this);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("uploadProgress"));
    progress_->setAccessibleName(text("ADMIN.VIDEOS.VIDEO_FORM.SELECT_FILES"));
    progress_->hide();
    outer->addWidget(progress_);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    content_ = new QWidget(scroll);
    scroll->setWidget(content_);
    outer->addWidget(scroll, 1);
    auto* column = new QVBoxLayout(content_);
    auto* basics = new QGroupBox(text("ADMIN.VIDEOS.VIDEO_FORM.BASIC_INFO"), content_);
    basics->setObjectName(QStringLiteral("videoBasics"));
    auto* form = new QFormLayout(basics);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    title_ = new QLineEdit(qt(textOf(values_, "titel")), this);
    title_->setObjectName(QStringLiteral("videoTitle"));
    form->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.TITEL"), title_);
    description_ = new QPlainTextEdit(qt(textOf(values_, "beschrijving")), this);
    description_->setMaximumHeight(110);
    form->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.BESCHRIJVING"), description_);
    auto* youtubeRow = new QHBoxLayout;
    youtube_ = new QLineEdit(qt(textOf(values_, "link")), this);
    youtube_->setObjectName(QStringLiteral("youtubeLink"));
    fetch_ = new QPushButton(text("ADMIN.VIDEOS.YOUTUBE_FORM.FETCH_BUTTON"), this);
    fetch_->setObjectName(QStringLiteral("fetchYouTube"));
    // Typing an address changes no loading state. Calling setLoading with the current state is how
    // the editor recomputes which buttons are enabled, here the fetch button, which needs an
    // address with a recognisable video id.
    connect(youtube_, &QLineEdit::textChanged, this, [this] { setLoading(loading_); });
    connect(fetch_, &QPushButton::clicked, this, &VideoEditor::fetchYouTubeMetadata);
    youtubeRow->addWidget(youtube_, 1);
    youtubeRow->addWidget(fetch_);
    form->addRow(text("ADMIN.VIDEOS.YOUTUBE_FORM.URL_LABEL"), youtubeRow);
    category_ = new QComboBox(this);
    for (const auto& [value, key] : videoCategoryLabels) category_->addItem(text(key), qt(value));
    // A stored category outside the five stays as it is unless the administrator picks another.
    if (const auto stored = qt(textOf(values_, "categorie")); !stored.isEmpty() && category_->findData(stored) < 0)
        category_->addItem(stored, stored);
    // findData gives -1 when the record has no category, and max turns that into 0, the first
    // entry. The other pickers of this dialog use the same fallback.
    category_->setCurrentIndex(std::max(0, category_->findData(qt(textOf(values_, "categorie")))));
    form->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.CATEGORIE"), category_);
    connect(category_, &QComboBox::activated, this, &VideoEditor::markChanged);
    // Subjects belong to schools: the platform's own library has none.
    if (model_.tenant().tenant != "default") {
        // This picker exists only outside the "default" tenant. It is still empty here; its
        // choices are filled in once the subjects have loaded, so code that touches it must allow
        // for both a missing and an empty picker.
        subject_ = new QComboBox(this);
        subject_->setObjectName(QStringLiteral("videoSubject"));
        form->addRow(text("ADMIN.VAKKEN.TITLE"), subject_);
        connect(subject_, &QComboBox::activated, this, [this](int index) {
            // The subject goes into the values at once. Unlike category, visibility and status it
            // is not read again in collected, so a pick that skipped this line would be lost on
            // saving.
            values_["vak"] = subject_->itemData(index).toString().toStdString();
            markChanged();
        });
    }
    visibility_ = new QComboBox(this);
    visibility_->addItem(text("ADMIN.VIDEOS.VIDEO_FORM.VISIBILITY_PUBLIC"), QStringLiteral("public"));
    visibility_->addItem(text("ADMIN.VIDEOS.VIDEO_FORM.VISIBILITY_ELEARNING"), QStringLiteral("e-learning"));
    visibility_->setCurrentIndex(std::max(0, visibility_->findData(qt(textOf(values_, "visibility")))));
    form->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.VISIBILITY"), visibility_);
    connect(visibility_, &QComboBox::activated, this, &VideoEditor::markChanged);
    // The order as typed: any whole number is kept exactly, anything else leaves no order to save.
    order_ = new QLineEdit(qt(videoOrderText(values_)), this);
    order_->setObjectName(QStringLiteral("videoOrder"));
    form->addRow(text("ADMIN.VIDEOS.COLUMNS.ORDER"), order_);
    // textEdited fires for typing but not for setText, so a retry can show the stored order again
    // without marking the video as changed. Text that is not a whole number, such as "12a",
    // removes the order, and the record then fails the check that enables saving.
    connect(order_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        setVideoOrder(values_, typed.toStdString());
        markChanged();
    });
    status_ = new QComboBox(this);
    status_->setObjectName(QStringLiteral("videoStatus"));
    for (const auto* status : {"publish", "draft", "review"}) status_->addItem(text(statusKey(status)), QString::fromLatin1(status));
    status_->setCurrentIndex(std::max(0, status_->findData(qt(textOf(values_, "_nativeStatus")))));
    form->addRow(text("ADMIN.STATUS"), status_);
    connect(status_, &QComboBox::activated, this, &VideoEditor::markChanged);
    // One check box for each switch of the shared table. A key that is missing or holds no boolean
    // shows as off. The boxes are also kept by key, since collecting the values and resetting them
    // after a failed load both go through that list.
    for (const auto& row : videoRecordSwitches) {
        auto* box = new QCheckBox(text(row.labelKey), this);
        box->setObjectName(QStringLiteral("switch-") + qt(row.key));
        const auto found = values_.find(row.key);
        box->setChecked(found != values_.end() && found->second.boolValue() == true);
        form->addRow(QString(), box);
        // The key is copied into the handler as a string, so the handler does not depend on the
        // loop's row. Writing the value before markChanged matters, because markChanged shows or
        // hides the exercise from the values.
        connect(box, &QCheckBox::toggled, this, [this, key = std::string(row.key)](bool on) {
            values_[key] = on;
            markChanged();
        });
        switches_.emplace_back(std::string(row.key), box);
    }
    // An external video: its address, kept while the switch is off again.
    externalLink_ = new QCheckBox(text("ADMIN.NIEUWS.DIALOG.EXTERNAL_LINK"), this);
    externalLink_->setObjectName(QStringLiteral("switch-isExterneLink"));
    form->addRow(QString(), externalLink_);
    linkLabel_ = new QLabel(text("ADMIN.NIEUWS.DIALOG.LINK"), this);
    link_ = new QLineEdit(this);
    link_->setObjectName(QStringLiteral("videoLink"));
    form->addRow(linkLabel_, link_);
    // Switching off leaves "link" in the values, so switching on again shows the same address. The
    // visibility of the address row follows from markChanged, which runs after the new value is
    // stored.
    connect(externalLink_, &QCheckBox::toggled, this, [this](bool on) {
        values_["isExterneLink"] = on;
        markChanged();
    });
    connect(link_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        values_["link"] = typed.toStdString();
        markChanged();
    });
    showExternalLink();
    // The exercise is there only while the video says it has one.
    processing_ = new QGroupBox(text("ADMIN.VIDEOS.VIDEO_FORM.PROCESSING"), content_);
    processing_->setObjectName(QStringLiteral("videoProcessing"));
    processingRows_ = new QVBoxLayout(processing_);
    translateQuiz_ = new QPushButton(text("ADMIN.VIDEOS.VIDEO_FORM.AUTO_TRANSLATE_QUIZ_TOOLTIP"), processing_);
    translateQuiz_->setObjectName(QStringLiteral("translateProcessing"));
    connect(translateQuiz_, &QPushButton::clicked, this, &VideoEditor::translateProcessing);
    auto* translateRow = new QHBoxLayout;
    translateRow->addWidget(translateQuiz_);
    translateRow->addStretch();
    processingRows_->addLayout(translateRow);
    column->addWidget(basics);

    media_ = new QGroupBox(text("ADMIN.VIDEOS.VIDEO_FORM.VIDEO_FILES"), content_);
    media_->setObjectName(QStringLiteral("videoMedia"));
    mediaRows_ = new QVBoxLayout(media_);
    column->addWidget(media_);

    // Without a header: the picker names the section.
    auto* translations = new QGroupBox(content_);
    auto* translationForm = new QFormLayout(translations);
    translationForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    translationLanguage_ = new QComboBox(translations);
    translationLanguage_->setObjectName(QStringLiteral("translationLanguage"));
    for (const auto code : newsTranslationLanguages) {
        const auto name = QLocale(qt(code)).nativeLanguageName();
        translationLanguage_->addItem(name.isEmpty() ? qt(code) : name, qt(code));
    }
    // The language is chosen before the change signal is connected further down, so this line
    // shows nothing by itself. The call to showTranslation near the end of the translation section
    // fills the two fields for the first time.
    translationLanguage_->setCurrentIndex(std::max(0, translationLanguage_->findData(QStringLiteral("en"))));
    translationForm->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.TRANSLATIONS"), translationLanguage_);
    translatedTitle_ = new QLineEdit(translations);
    translatedTitle_->setObjectName(QStringLiteral("translatedTitle"));
    translationForm->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.TITEL"), translatedTitle_);
    translatedDescription_ = new QPlainTextEdit(translations);
    translatedDescription_->setObjectName(QStringLiteral("translatedDescription"));
    translatedDescription_->setMaximumHeight(80);
    translationForm->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.BESCHRIJVING"), translatedDescription_);
    translate_ = new QPushButton(text("ADMIN.VIDEOS.VIDEO_FORM.AUTO_TRANSLATE_TOOLTIP"), translations);
    translate_->setObjectName(QStringLiteral("translateVideo"));
    translationForm->addRow(QString(), translate_);
    column->addWidget(translations);
    connect(translationLanguage_, &QComboBox::currentIndexChanged, this, &VideoEditor::showTranslation);
    // Reads the language at the moment of an edit, not when the handler is connected. Text typed
    // after a switch from "en" to another language is thus stored under that other language.
    const auto language = [this] { return translationLanguage_->currentData().toString().toStdString(); };
    connect(translatedTitle_, &QLineEdit::textEdited, this, [this, language](const QString& typed) {
        setVideoTranslation(values_, language(), "titel", typed.toStdString());
        markChanged();
    });
    connect(translatedDescription_, &QPlainTextEdit::textChanged, this, [this, language] {
        // A plain text edit has no signal for typing alone, so textChanged also fires when code
        // sets the text. The "showing" property marks those moments. Without it, merely switching
        // language would store text and mark the video as changed.
        if (translatedDescription_->property("showing").toBool()) return;
        setVideoTranslation(values_, language(), "beschrijving", translatedDescription_->toPlainText().toStdString());
        markChanged();
    });
    connect(translate_, &QPushButton::clicked, this, &VideoEditor::translate);
    // The translate button needs a title that is not blank, and the save button depends on the
    // content check, so both are recomputed on any change of the title. Marking as changed is
    // connected separately to textEdited, since text set from code is no edit by the
    // administrator.
    connect(title_, &QLineEdit::textChanged, this, [this] { setLoading(loading_); });
    connect(title_, &QLineEdit::textEdited, this, &VideoEditor::markChanged);
    connect(description_, &QPlainTextEdit::textChanged, this, [this] {
        if (!description_->property("showing").toBool()) markChanged();
    });
    showTranslation();

    column->addWidget(processing_);

    auto* related = new QFormLayout;
    related->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    relatedKnowledge_ = new QCheckBox(text("ADMIN.VIDEOS.VIDEO_FORM.MAKE_KNOWLEDGE_BASE"), content_);
    relatedKnowledge_->setObjectName(QStringLiteral("relatedKnowledge"));
    connect(relatedKnowledge_, &QCheckBox::toggled, this, &VideoEditor::markChanged);
    related->addRow(QString(), relatedKnowledge_);
    // News is the platform's own: only its super administrator links a video there.
    if (model_.isSuperAdmin()) {
        // Exists for a super administrator alone. For others both the box and the category field
        // stay absent, so each later use checks the pointer first.
        relatedNews_ = new QCheckBox(text("ADMIN.VIDEOS.VIDEO_FORM.MAKE_NEWS"), content_);
        relatedNews_->setObjectName(QStringLiteral("relatedNews"));
        newsCategory_ = new QLineEdit(QStringLiteral("Update"), content_);
        newsCategory_->setObjectName(QStringLiteral("newsCategory"));
        auto* categoryLabel = new QLabel(text("ADMIN.NIEUWS.DIALOG.CATEGORY"), content_);
        related->addRow(QString(), relatedNews_);
        related->addRow(categoryLabel, newsCategory_);
        const auto showCategory = [this, categoryLabel](bool on) {
            categoryLabel->setVisible(on);
            newsCategory_->setVisible(on);
        };
        showCategory(false);
        connect(relatedNews_, &QCheckBox::toggled, this, showCategory);
        connect(relatedNews_, &QCheckBox::toggled, this, &VideoEditor::markChanged);
    }
    column->addLayout(related);
    column->addStretch();

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("editorError"));
    error_->setWordWrap(true);
    showInRed(error_);
    error_->hide();
    outer->addWidget(error_);
    retry_ = new QPushButton(qt(l10n_.text("DOCUMENT_PREVIEW.RETRY")), this);
    retry_->setObjectName(QStringLiteral("retryMedia"));
    retry_->hide();
    connect(retry_, &QPushButton::clicked, this, &VideoEditor::retryLoad);
    outer->addWidget(retry_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    close_ = new QPushButton(qt(l10n_.text("COMMON.CLOSE")), this);
    close_->setObjectName(QStringLiteral("closeEditor"));
    // Closing goes through reject, which holds the checks for running work and unsaved changes.
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    leave_ = new QMessageBox(QMessageBox::Warning, qt(l10n_.text("SHARED.WORKFLOW.UNSAVED_EDITOR_CHANGES_TITLE")), QString(),
                             QMessageBox::NoButton, this);
    leave_->setObjectName(QStringLiteral("videoEditorLeave"));
    // The title alone is not drawn inside the question on every platform.
    leave_->setText(qt(l10n_.text("SHARED.WORKFLOW.UNSAVED_EDITOR_CHANGES_TITLE")));
    leave_->setInformativeText(qt(l10n_.text("SHARED.WORKFLOW.UNSAVED_EDITOR_CHANGES_MESSAGE")));
    auto* discard = leave_->addButton(qt(l10n_.text("COMMON.CLOSE")), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("discardChanges"));
    leave_->addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole)->setObjectName(QStringLiteral("keepEditing"));
    connect(leave_, &QMessageBox::buttonClicked, this, [this, discard](QAbstractButton* button) {
        // Calls done directly instead of reject, because reject would find the video still changed
        // and ask the same question again. The other button just closes the question and leaves
        // the editor as it was.
        if (button == discard) done(QDialog::Rejected);
    });
    saveButton_ = new QPushButton(text("ADMIN.VIDEOS.VIDEO_FORM.SAVE"), this);
    saveButton_->setObjectName(QStringLiteral("save"));
    saveButton_->setDefault(true);
    connect(saveButton_, &QPushButton::clicked, this, &VideoEditor::save);
    buttons->addWidget(close_);
    buttons->addWidget(saveButton_);
    outer->addLayout(buttons);
    // The model may be busy with work this dialog did not start. Recomputing with the unchanged
    // loading state then disables the form, and enables it again when the model is free.
    connect(&model_, &NativeAdminModel::busyChanged, this, [this] { setLoading(loading_); });
    // Gives the media section a body before the library lists have arrived. With empty lists the
    // pickers can show stored files by their id alone; names come with the rebuild at the end of
    // the load.
    rebuildMedia();
}

QuizAuthorView* VideoEditor::quizAuthor() const { return author_.data(); }

// Brings the exercise view in line with the values. It is removed when the video has no exercise
// or when a fresh view is asked for, and created when there is an exercise and no view. Calling it
// again with nothing changed does nothing, which allows setLoading to call it each time.
void VideoEditor::showProcessing(bool anew)
{
    if (author_ && (anew || !hasProcessing())) {
        // Its selection, preview and language go with it; the document stays in the values.
        auto* gone = author_.data();
        // The pointer is cleared first so that the code below sees no view and may create a new
        // one. Disconnecting keeps a late edit of the old view out of the values, and deleteLater
        // lets the view finish a signal it may still be handling.
        author_.clear();
        gone->disconnect(this);
        gone->hide();
        gone->deleteLater();
    }
    if (author_ || !hasProcessing()) return;
    // Every edit goes straight into "verwerking"; reading a fresh quiz stores nothing.
    author_ = new QuizAuthorView(processingDocument(), l10n_, processing_);
    // The view hands over its whole document on a change, and that replaces the stored one.
    // Creating the view writes nothing, so opening a video that has the switch but no document
    // does not add an empty quiz to the record.
    connect(author_, &QuizAuthorView::documentChanged, this, [this](const QuizDocument& document) {
        values_["verwerking"] = document;
        markChanged();
    });
    processingRows_->insertWidget(0, author_);
}

// Copies the switch and the address from the values to the widgets. Showing or hiding the address
// row is left to setLoading.
void VideoEditor::showExternalLink()
{
    // Without the blocker setChecked would emit toggled, which writes the switch back and marks
    // the video as changed. The address needs no blocker because its handler listens to typing
    // only.
    const QSignalBlocker quietSwitch(externalLink_);
    const auto found = values_.find("isExterneLink");
    externalLink_->setChecked(found != values_.end() && found->second.boolValue() == true);
    link_->setText(qt(textOf(values_, "link")));
}

// The switch "heeftVerwerking" decides, not the presence of a document. A video can keep a quiz
// under "verwerking" while the switch is off; the quiz is then hidden but stays in the values.
bool VideoEditor::hasProcessing() const
{
    const auto found = values_.find("heeftVerwerking");
    return found != values_.end() && found->second.boolValue() == true;
}

// Falls back to an empty quiz when nothing is stored or the stored value is not a map, so callers
// always get a document to show or check.
QuizDocument VideoEditor::processingDocument() const
{
    const auto found = values_.find("verwerking");
    return found != values_.end() && found->second.mapValue() ? *found->second.mapValue() : emptyQuiz();
}

// Translates the quiz as it stands in the values and puts the merged document back in both places
// that hold it: the values and the open view. It does not start while other work runs or while the
// quiz fails the survey check.
void VideoEditor::translateProcessing()
{
    if (loading_ || model_.busy() || !isValidSurveySchema(processingDocument())) return;
    showError({});
    setLoading(true);
    const bool started = startQuizTranslation(model_, processingDocument(), [guard = QPointer<VideoEditor>(this)](std::optional<QuizDocument> merged) {
        if (!guard) return;
        guard->setLoading(false);
        if (merged) {
            // The values get a copy before the document is moved into the view. The other way
            // round would store a document that has already been emptied. The view may be absent,
            // but the values are updated regardless.
            guard->values_["verwerking"] = *merged;
            if (guard->author_) guard->author_->setDocument(std::move(*merged));
            guard->markChanged();
        } else {
            guard->showError(qt(guard->model_.error().value_or("")));
        }
        Q_EMIT guard->operationFinished();
    });
    // When the work does not start, loading was already switched on above and has to be undone
    // here, or the form would stay disabled.
    if (!started) setLoading(false);
}

void VideoEditor::showError(const QString& message)
{
    error_->setText(message);
    error_->setVisible(!message.isEmpty());
}

// Recomputes everything that depends on the editor's state: what is enabled, what is visible and
// whether the exercise view exists. Many handlers call it with the current loading state just for
// that effect. It must therefore stay cheap to repeat and must not mark the video as changed.
void VideoEditor::setLoading(bool loading)
{
    loading_ = loading;
    // Both flags count. The first load of the libraries sets loading_ without going through the
    // model's operations, while a save makes the model busy without setting loading_.
    const bool idle = !loading_ && !model_.busy();
    content_->setEnabled(idle);
    close_->setEnabled(idle);
    // Values that fail the content check cannot be saved: the button says so without a message.
    saveButton_->setEnabled(idle && dirty_ && isValidVideoRecord(collected(), videoProcessingChanged(values_, record_)));
    fetch_->setEnabled(idle && youTubeVideoID(youtube_->text().trimmed().toStdString()).has_value());
    if (linkLabel_) {
        const auto external = values_.find("isExterneLink");
        // A missing switch counts as off. The address row follows the values and not the check
        // box, so a fetch that changes the values is shown correctly too.
        const bool shown = external != values_.end() && external->second.boolValue() == true;
        linkLabel_->setVisible(shown);
        link_->setVisible(shown);
    }
    // A failed first load leaves no record to show: only the error and its retry.
    content_->setVisible(valuesReady_);
    // Visibility is set before showProcessing, which creates or removes the view inside this
    // group.
    processing_->setVisible(hasProcessing());
    showProcessing();
    translateQuiz_->setEnabled(idle && isValidSurveySchema(processingDocument()));
    translate_->setEnabled(idle && !title_->text().trimmed().isEmpty());
    // An upload shows the bar with a range of 0 to 1000 before loading begins. Testing for a
    // hidden bar leaves that range alone, and other work gets the range 0 to 0, which Qt draws as
    // a bar without a known end.
    if (loading_ && progress_->isHidden()) {
        progress_->setRange(0, 0);
        progress_->show();
    } else if (!loading_) {
        progress_->hide();
    }
}

// Sets the flag before recomputing, because the save button is enabled only for a changed video.
void VideoEditor::markChanged()
{
    dirty_ = true;
    setLoading(loading_);
}

// Gives the record as it would be saved now, without touching the values. Title, description,
// category, visibility and status are read from their widgets here; order, subject, address,
// files, translations and quiz are already in the values. A new field needs one of these two ways,
// or it will not be saved.
Record VideoEditor::collected() const
{
    auto values = values_;
    values["titel"] = title_->text().toStdString();
    values["beschrijving"] = description_->toPlainText().toStdString();
    values["categorie"] = category_->currentData().toString().toStdString();
    values["visibility"] = visibility_->currentData().toString().toStdString();
    values["_nativeStatus"] = status_->currentData().toString().toStdString();
    for (const auto& [key, box] : switches_) values[key] = box->isChecked();
    return values;
}

// Puts the editor back to the state it had when it opened and starts the load again. Widgets whose
// signals would count as edits are filled with signals blocked or with the "showing" mark set. A
// new video stays marked as unsaved, an edited one starts unchanged.
void VideoEditor::retryLoad()
{
    // A new load starts from the stored record again: unsaved edits go with the failure.
    values_ = videoEditorValues(record_ ? record_->data : Record{}, model_.tenant().tenant);
    dirty_ = !record_;
    // Setting the description fires textChanged, and its handler skips markChanged while this mark
    // is on. Without it the reset itself would turn an untouched video into a changed one.
    description_->setProperty("showing", true);
    showTexts();
    description_->setProperty("showing", false);
    youtube_->setText(qt(textOf(values_, "link")));
    category_->setCurrentIndex(std::max(0, category_->findData(qt(textOf(values_, "categorie")))));
    visibility_->setCurrentIndex(std::max(0, visibility_->findData(qt(textOf(values_, "visibility")))));
    order_->setText(qt(videoOrderText(values_)));
    showExternalLink();
    status_->setCurrentIndex(std::max(0, status_->findData(qt(textOf(values_, "_nativeStatus")))));
    for (auto& [key, box] : switches_) {
        // The toggled handler would write the value back and mark the video as changed, so it is
        // kept quiet while the box is set from the values.
        const QSignalBlocker quiet(box);
        const auto found = values_.find(key);
        box->setChecked(found != values_.end() && found->second.boolValue() == true);
    }
    for (auto* box : {relatedKnowledge_, relatedNews_}) {
        if (!box) continue;
        const QSignalBlocker quiet(box);
        box->setChecked(false);
    }
    if (newsCategory_) newsCategory_->setVisible(false);
    showTranslation();
    // The open view still holds the edited quiz. Asking for a new one makes it read the restored
    // document from the values instead.
    showProcessing(true);
    loadMedia();
}

void VideoEditor::reject()
{
    // Escape, the window's close button and Close all come here. A running load, upload or save
    // keeps the sheet; unsaved work is asked about first.
    if (loading_ || model_.busy()) return;
    // QDialog::reject is called by its full name to close for real; a plain call would enter this
    // method again. An unchanged video closes without a question.
    if (!dirty_) return QDialog::reject();
    leave_->open();
}

// Moves the two main texts from their widgets into the values. Operations that read or replace
// these texts call it first, since typing alone does not update the values.
void VideoEditor::readWidgets()
{
    values_["titel"] = title_->text().toStdString();
    values_["beschrijving"] = description_->toPlainText().toStdString();
}

// The reverse of readWidgets. Outside a marked reset, setting the description counts as a change.
void VideoEditor::showTexts()
{
    title_->setText(qt(textOf(values_, "titel")));
    description_->setPlainText(qt(textOf(values_, "beschrijving")));
}

// Shows the texts stored for the chosen language. Edits are already in the values when the
// language changes, so nothing has to be rescued from the fields before they are overwritten.
void VideoEditor::showTranslation()
{
    const auto language = translationLanguage_->currentData().toString().toStdString();
    translatedTitle_->setText(qt(videoTranslation(values_, language, "titel")));
    // Showing a language is no edit: it must not create that language's map.
    translatedDescription_->setProperty("showing", true);
    translatedDescription_->setPlainText(qt(videoTranslation(values_, language, "beschrijving")));
    translatedDescription_->setProperty("showing", false);
}

// The common path for uploads, the metadata fetch and translation. The given work returns either
// an error or a function that applies the result to the editor. Loading is switched on before the
// start and off at the end; a failure shows the model's error. A call while other work runs is
// dropped without a message.
void VideoEditor::runOperation(NativeAdminModel::Work work)
{
    if (loading_ || model_.busy()) return;
    showError({});
    setLoading(true);
    const bool started = model_.performWithScope(std::move(work), [guard = QPointer<VideoEditor>(this)](bool success) {
        if (!guard) return;
        guard->setLoading(false);
        if (!success) guard->showError(qt(guard->model_.error().value_or("")));
        Q_EMIT guard->operationFinished();
    });
    // If the model does not take the work, the loading state set above is withdrawn here.
    if (!started) setLoading(false);
}

// Loads the images, videos, files and subjects that the pickers offer, in that order, stopping at
// the first failure. The form becomes visible only after all four have arrived once.
void VideoEditor::loadMedia()
{
    retry_->hide();
    showError({});
    setLoading(true);
    // Scope and school are copied before the background part starts, so it reads neither the model
    // nor the dialog while it runs.
    inBackground([scope = model_.scope(), school = model_.schoolID(), guard = QPointer<VideoEditor>(this)] {
        std::vector<AdminResult<std::vector<AdminManagedRecord>>> lists;
        for (const auto* type : {"images", "videos", "files"}) {
            lists.push_back(loadMediaRecords(*scope, type));
            if (!lists.back()) break;
        }
        if (lists.back()) lists.push_back(loadSubjects(*scope, school));
        onMainThread(guard, [lists = std::move(lists)](VideoEditor& editor) {
            // The position in this array must match the order in which the lists were loaded. If
            // the videos fail, there are two results: the first fills the images, and the second
            // holds the error, shows the retry button and ends the loop.
            std::vector<AdminManagedRecord>* targets[] = {&editor.images_, &editor.videos_, &editor.files_, &editor.subjects_};
            bool failed = false;
            for (std::size_t at = 0; at < lists.size(); ++at) {
                if (!lists[at]) {
                    editor.showError(qt(userMessage(lists[at].error())));
                    editor.retry_->show();
                    failed = true;
                    break;
                }
                *targets[at] = *lists[at];
            }
            // Must be set before setLoading below, which shows the form according to this flag.
            // The media rows are rebuilt last, when the lists they read are in place.
            if (!failed) editor.valuesReady_ = true;
            editor.fillSubjects();
            editor.setLoading(false);
            editor.rebuildMedia();
            Q_EMIT editor.operationFinished();
        });
    });
}

// Fills the subject picker from the loaded subjects and selects the one in the values. A subject
// id that was not loaded still appears in the choices, so the stored subject does not change just
// because the picker was filled.
void VideoEditor::fillSubjects()
{
    if (!subject_) return;
    const QSignalBlocker quiet(subject_);
    subject_->clear();
    const auto chosen = textOf(values_, "vak");
    for (const auto& option : videoSubjectOptions(subjects_, chosen))
        subject_->addItem(option.id.empty() ? text("ADMIN.POLICY_COMMON.INHERIT") : qt(option.label), qt(option.id));
    subject_->setCurrentIndex(std::max(0, subject_->findData(qt(chosen))));
}

void VideoEditor::rebuildMedia()
{
    // Rebuilt whole: the old rows go at once, so no stale row is ever found or shown. Never
    // called from inside a row's own signal (those queue the rebuild).
    delete mediaBody_;
    mediaBody_ = new QWidget(media_);
    mediaRows_->addWidget(mediaBody_);
    // Makes a picker whose first entry has an empty id, meaning no file. With current "a1" and no
    // loaded record "a1", an extra entry "a1" is added and selected, so showing the row does not
    // lose the stored file.
    const auto recordPicker = [this](const std::vector<AdminManagedRecord>& records, const std::string& current) {
        auto* picker = new QComboBox(mediaBody_);
        picker->addItem(text("ADMIN.POLICY_COMMON.INHERIT"), QString());
        for (const auto& record : records) picker->addItem(qt(recordName(record.data, record.id)), qt(record.id));
        // A file no longer in the library stays visible as its id.
        if (!current.empty() && picker->findData(qt(current)) < 0) picker->addItem(qt(current), qt(current));
        picker->setCurrentIndex(std::max(0, picker->findData(qt(current))));
        return picker;
    };
    auto* form = new QFormLayout(mediaBody_);
    form->setContentsMargins({});
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    // "afbeelding" is an array of ids, and the first one is shown as the thumbnail. A missing key,
    // a value of another type, an empty array or a first entry that is not text all count as no
    // thumbnail.
    const auto* pictures = values_.contains("afbeelding") ? values_.at("afbeelding").arrayValue() : nullptr;
    const auto thumbnail = pictures && !pictures->empty() && pictures->front().stringValue() ? *pictures->front().stringValue() : std::string();
    auto* thumbnailRow = new QHBoxLayout;
    auto* thumbnailPicker = recordPicker(images_, thumbnail);
    thumbnailPicker->setObjectName(QStringLiteral("thumbnailPicker"));
    connect(thumbnailPicker, &QComboBox::activated, this, [this, thumbnailPicker] {
        const auto id = thumbnailPicker->currentData().toString().toStdString();
        // Replaces the whole array: a pick stores an array with that one id, and the entry without
        // a file stores an empty array.
        values_["afbeelding"] = id.empty() ? AnyValue(AnyValue::Array{}) : AnyValue(AnyValue::Array{AnyValue(id)});
        markChanged();
    });
    auto* photo = new QPushButton(symbolIcon("photo", style()), text("ADMIN.VIDEOS.VIDEO_FORM.SELECT_THUMBNAIL"), mediaBody_);
    photo->setObjectName(QStringLiteral("uploadThumbnail"));
    // Without a storage there is nowhere to upload to, so the upload buttons are disabled; files
    // already in the library can still be picked.
    photo->setEnabled(storage_ != nullptr);
    connect(photo, &QPushButton::clicked, this, [this] {
        if (const auto chosen = chooseFile_(QStringLiteral("images")); !chosen.isEmpty()) uploadThumbnail(chosen);
    });
    thumbnailRow->addWidget(thumbnailPicker, 1);
    thumbnailRow->addWidget(photo);
    form->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.SELECT_THUMBNAIL"), thumbnailRow);

    for (const auto language : videoFileLanguages) {
        const auto code = qt(language);
        auto* row = new QHBoxLayout;
        auto* picker = recordPicker(videos_, videoFile(values_, language));
        picker->setObjectName(QStringLiteral("videoFile-") + code);
        // The picker and the language are captured separately for each row, so a pick changes the
        // file of that language alone.
        connect(picker, &QComboBox::activated, this, [this, picker, language] {
            setVideoFile(values_, language, picker->currentData().toString().toStdString());
            markChanged();
        });
        auto* upload = new QPushButton(symbolIcon("square.and.arrow.up", style()),
                                       text("ADMIN.VIDEOS.VIDEO_FORM.SELECT_VIDEO") + QStringLiteral(" \u00b7 ") + code.toUpper(), mediaBody_);
        upload->setObjectName(QStringLiteral("uploadVideo-") + code);
        upload->setEnabled(storage_ != nullptr);
        connect(upload, &QPushButton::clicked, this, [this, code] {
            if (const auto chosen = chooseFile_(QStringLiteral("videos")); !chosen.isEmpty()) uploadFile(chosen, QStringLiteral("videos"), code);
        });
        row->addWidget(picker, 1);
        row->addWidget(upload);
        form->addRow(code.toUpper(), row);
    }

    auto* attach = new QPushButton(symbolIcon("square.and.arrow.up", style()), text("ADMIN.VIDEOS.VIDEO_FORM.SELECT_ATTACHMENTS"), mediaBody_);
    attach->setObjectName(QStringLiteral("uploadAttachment"));
    attach->setEnabled(storage_ != nullptr);
    connect(attach, &QPushButton::clicked, this, [this] {
        if (const auto chosen = chooseFile_(QStringLiteral("files")); !chosen.isEmpty()) uploadFile(chosen, QStringLiteral("files"));
    });
    form->addRow(QString(), attach);
    for (const auto& record : files_) {
        auto* box = new QCheckBox(qt(recordName(record.data, record.id)), mediaBody_);
        box->setObjectName(QStringLiteral("attach-") + qt(record.id));
        box->setChecked(isAttached(values_, record.id));
        // The record is copied into the handler, because the list of files can be replaced or grow
        // while the row exists.
        connect(box, &QCheckBox::toggled, this, [this, record](bool on) {
            if (on) attachFile(values_, record);
            else detachFile(values_, record.id);
            markChanged();
            // The rebuild deletes this very check box, so it is queued to run after the box has
            // finished its signal. It is needed because attaching or detaching changes the name
            // rows below.
            QMetaObject::invokeMethod(this, &VideoEditor::rebuildMedia, Qt::QueuedConnection);
        });
        form->addRow(QString(), box);
    }
    const auto* attached = values_.contains("bestanden") ? values_.at("bestanden").arrayValue() : nullptr;
    // Each attachment gets a name field and a remove button that know it by position. Positions
    // shift when an entry is removed, which is why a removal is followed by a rebuild of all rows.
    for (std::size_t at = 0; attached && at < attached->size(); ++at) {
        const auto& entry = (*attached)[at];
        const auto* name = entry["displayName"];
        const auto* id = entry["id"];
        auto* row = new QHBoxLayout;
        // Shows the display name if it is text, else the id if that is text, else nothing. The
        // fallback is only shown; it is stored as a name once the administrator edits the field.
        auto* field = new QLineEdit(qt(name && name->stringValue() ? *name->stringValue() : id && id->stringValue() ? *id->stringValue() : std::string()), mediaBody_);
        field->setObjectName(QStringLiteral("attachmentName-%1").arg(at));
        connect(field, &QLineEdit::textEdited, this, [this, at](const QString& typed) {
            auto* list = values_["bestanden"].arrayValue();
            // A row can outlive its entry until the queued rebuild has run, so the position is
            // checked against the current list. An entry that is not a map has no place for a name
            // and is left as it is.
            if (!list || at >= list->size() || !(*list)[at].mapValue()) return;
            auto entry = *(*list)[at].mapValue();
            entry["displayName"] = typed.toStdString();
            // The changed entry goes into a copy of the list, and the copy then replaces the
            // stored value as a whole. The position and the other entries stay the same, so no
            // rebuild is needed and the field keeps its cursor while typing.
            auto copy = *list;
            copy[at] = AnyValue(std::move(entry));
            values_["bestanden"] = AnyValue(std::move(copy));
            markChanged();
        });
        auto* remove = new QPushButton(text("ADMIN.VIDEOS.VIDEO_FORM.REMOVE_ATTACHMENT"), mediaBody_);
        showInRed(remove);
        remove->setObjectName(QStringLiteral("removeAttachment-%1").arg(at));
        connect(remove, &QPushButton::clicked, this, [this, at] {
            const auto* list = values_["bestanden"].arrayValue();
            // Two quick clicks can arrive before the rebuild. With two attachments, a second click
            // on row 1 finds a list of size 1 and stops here instead of erasing past the end.
            if (!list || at >= list->size()) return;
            auto copy = *list;
            copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(at));
            values_["bestanden"] = AnyValue(std::move(copy));
            markChanged();
            QMetaObject::invokeMethod(this, &VideoEditor::rebuildMedia, Qt::QueuedConnection);
        });
        row->addWidget(field, 1);
        row->addWidget(remove);
        form->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.SELECTED_ATTACHMENTS"), row);
    }
}

// Uploads one file to the library and connects it to this video: a video becomes the file of the
// given language, any other type becomes an attachment. The upload reports its progress while it
// runs, and the values change only after it has succeeded.
void VideoEditor::uploadFile(const QString& path, const QString& type, const QString& language)
{
    if (!storage_) return;
    const QPointer<VideoEditor> guard(this);
    // Shown before the operation starts so that setLoading finds a visible bar and keeps this
    // range.
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->show();
    runOperation([scope = model_.scope(), storage = storage_, file = std::filesystem::path(path.toStdString()), type = type.toStdString(),
                  language = language.toStdString(), guard]() -> AdminResult<NativeAdminModel::Apply> {
        auto stored = uploadMedia(*scope, *storage, file, type, [guard](const CloudBackend::TransferProgress& step) {
            // Without a known total there is nothing to divide by, so the bar keeps its last
            // value.
            if (step.total <= 0) return;
            // Progress in thousandths: 512 of 2048 bytes gives 512 * 1000 / 2048 = 250, a quarter
            // of the bar. The multiplication comes first because a whole-number division of 512 by
            // 2048 would give 0. The clamp keeps a count above the total within the bar's range.
            const auto value = static_cast<int>(std::clamp<std::int64_t>(step.transferred * 1000 / step.total, 0, 1000));
            onMainThread(guard, [value](VideoEditor& editor) { editor.progress_->setValue(value); });
        });
        if (!stored) return std::unexpected(stored.error());
        // Applies the finished upload to the editor if it still exists. The new record goes to the
        // front of its list before the rebuild, so that the picker or check box finds it and shows
        // its name instead of a bare id.
        return [guard, record = *stored, type, language](NativeAdminModel&) {
            if (!guard) return;
            auto& editor = *guard;
            if (type == "videos") {
                editor.videos_.insert(editor.videos_.begin(), record);
                setVideoFile(editor.values_, language, record.id);
            } else {
                editor.files_.insert(editor.files_.begin(), record);
                attachFile(editor.values_, record);
            }
            editor.markChanged();
            editor.rebuildMedia();
        };
    });
}

// Turns the chosen picture into a PNG, uploads that and makes it the video's thumbnail. The file
// is read here, and the conversion and upload happen in the operation.
void VideoEditor::uploadThumbnail(const QString& path)
{
    if (!storage_) return;
    QFile file(path);
    // One byte past the limit is enough to refuse an oversized picture without reading it all.
    const auto bytes = file.open(QIODevice::ReadOnly) ? file.read(uploadImageInputLimit + 1) : QByteArray();
    const QPointer<VideoEditor> guard(this);
    runOperation([scope = model_.scope(), storage = storage_, bytes, guard]() -> AdminResult<NativeAdminModel::Apply> {
        // A file that could not be opened and an empty file both arrive here as no bytes.
        // Reporting this inside the operation sends it through the same error display as a failed
        // upload.
        if (bytes.isEmpty()) return std::unexpected(errorInfo(FileFailure::unavailable));
        auto png = preparedUploadImage(bytes);
        if (!png) return std::unexpected(png.error());
        // The upload takes a path, so the PNG is written to a temporary folder first. The folder
        // removes itself with its contents when this function ends, on success and on each failure
        // below, so the upload has to be finished before then.
        QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("native-video-image-XXXXXX")));
        QFile written(folder.filePath(QStringLiteral("thumbnail.png")));
        // The number of written bytes is compared with the size, and flush pushes out what is
        // still buffered. A full disk is thus noticed here instead of leading to the upload of a
        // cut-off picture.
        if (!folder.isValid() || !written.open(QIODevice::WriteOnly) || written.write(*png) != png->size() || !written.flush())
            return std::unexpected(errorInfo(FileFailure::unavailable));
        written.close();
        auto stored = uploadMedia(*scope, *storage, written.fileName().toStdString(), "images");
        if (!stored) return std::unexpected(stored.error());
        return [guard, record = *stored](NativeAdminModel&) {
            if (!guard) return;
            guard->images_.insert(guard->images_.begin(), record);
            guard->values_["afbeelding"] = AnyValue(AnyValue::Array{AnyValue(record.id)});
            guard->markChanged();
            guard->rebuildMedia();
        };
    });
}

// Fetches the details of the YouTube address and applies them to the values, then shows the texts
// and the external link again. Saving remains a separate step.
void VideoEditor::fetchYouTubeMetadata()
{
    // The typed title and description go into the values first. The result is applied to those
    // values and then shown in the fields, so without this step older texts could replace what was
    // just typed.
    readWidgets();
    const auto link = youtube_->text().trimmed().toStdString();
    const QPointer<VideoEditor> guard(this);
    runOperation([scope = model_.scope(), link, guard]() -> AdminResult<NativeAdminModel::Apply> {
        auto metadata = youTubeMetadata(*scope, link);
        if (!metadata) return std::unexpected(metadata.error());
        return [guard, metadata = *metadata, link](NativeAdminModel&) {
            if (!guard) return;
            applyYouTubeMetadata(guard->values_, metadata, link);
            guard->showTexts();
            // The fetch makes the video an external link: its switch and address show that.
            guard->showExternalLink();
            guard->markChanged();
        };
    });
}

// Translates the current texts and merges the result into the values. The operation works on a
// copy of the values, and the merge is done on the editor's own record, so the rest of that record
// is not replaced by the copy.
void VideoEditor::translate()
{
    readWidgets();
    const QPointer<VideoEditor> guard(this);
    runOperation([scope = model_.scope(), id = id_, values = values_, guard]() -> AdminResult<NativeAdminModel::Apply> {
        auto translations = translateVideo(*scope, id, values);
        if (!translations) return std::unexpected(translations.error());
        return [guard, translations = *translations](NativeAdminModel&) {
            if (!guard) return;
            mergeVideoTranslations(guard->values_, translations);
            guard->showTranslation();
            guard->markChanged();
        };
    });
}

// Reads what should be kept besides the video. Without the news box, news stays off. A blank
// category leaves the default "Update", and " Tips " is stored as "Tips".
RelatedVideoContent VideoEditor::relatedContent() const
{
    RelatedVideoContent related;
    related.knowledge = relatedKnowledge_->isChecked();
    related.news = relatedNews_ && relatedNews_->isChecked();
    if (newsCategory_ && !newsCategory_->text().trimmed().isEmpty()) related.newsCategory = newsCategory_->text().trimmed().toStdString();
    return related;
}

// Collects, checks and stores the record. The button is already disabled for invalid values, but
// the check is repeated on exactly the record that is sent. A failure keeps the dialog open with
// everything typed, so the administrator can try again.
void VideoEditor::save()
{
    // From here on the values also hold what was only in the widgets. The copy given to the
    // operation is taken after this line.
    values_ = collected();
    if (!isValidVideoRecord(values_, videoProcessingChanged(values_, record_))) return showError(text("ADMIN.VIDEOS.VIDEO_FORM.INVALID"));
    showError({});
    // Does not go through runOperation: the disabled form follows from the model's busy signal,
    // and success closes the dialog instead of returning to editing.
    model_.performWithScope(
        [scope = model_.scope(), school = schoolID_, id = id_, values = values_, record = record_, related = relatedContent()]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto saved = saveVideo(*scope, school, id, values, record, related); !saved) return std::unexpected(saved.error());
            return NativeAdminModel::Apply{};
        },
        [guard = QPointer<VideoEditor>(this)](bool success) {
            if (!guard) return;
            // accept does not pass through reject, so the question about unsaved changes does not
            // appear after a successful save.
            if (success) return guard->accept();
            guard->showError(qt(guard->model_.error().value_or("")));
        });
}

// ---- Folder picker ----

VideoFolderPicker::VideoFolderPicker(NativeAdminModel& model, std::string initial, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(model), initial_(std::move(initial)), l10n_(l10n)
{
    setObjectName(QStringLiteral("videoFolderPicker"));
    setWindowTitle(text("ADMIN.VIDEOS.WORKFLOW_START_TITLE"));
    resize(480, 420);
    auto* column = new QVBoxLayout(this);
    path_ = new QLabel(this);
    path_->setObjectName(QStringLiteral("folderPath"));
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    path_->setTextFormat(Qt::PlainText);
    column->addWidget(path_);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 0);
    column->addWidget(progress_);
    errorLine_ = new QLabel(this);
    errorLine_->setObjectName(QStringLiteral("folderError"));
    errorLine_->setWordWrap(true);
    showInRed(errorLine_);
    column->addWidget(errorLine_);
    retry_ = new QPushButton(qt(l10n_.text("DOCUMENT_PREVIEW.RETRY")), this);
    retry_->setObjectName(QStringLiteral("folderRetry"));
    // current_ changes only when a listing succeeds. If opening "/a/b" from "/a" fails, retry
    // lists "/a" again; before the first success it lists the initial folder.
    connect(retry_, &QPushButton::clicked, this, [this] { load(current_.empty() ? initial_ : current_); });
    column->addWidget(retry_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("folderList"));
    // Opens the clicked folder. The path is copied out of the item first, because load rebuilds
    // the list and thereby deletes the item that was clicked.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (!loading_) load(item->data(Qt::UserRole).toString().toStdString());
    });
    column->addWidget(list_, 1);
    empty_ = new QLabel(text("ADMIN.VIDEOS.WORKFLOW_NO_SUBFOLDERS"), this);
    empty_->setObjectName(QStringLiteral("noSubfolders"));
    column->addWidget(empty_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(qt(l10n_.text("COMMON.CANCEL")), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    confirm_ = new QPushButton(text("ADMIN.VIDEOS.WORKFLOW_START"), this);
    confirm_->setObjectName(QStringLiteral("folderStart"));
    // Reports the listed folder and leaves the dialog open; closing it and starting the workflow
    // is up to the receiver. The clicked path itself is not used, since a folder counts as chosen
    // only after it has been listed.
    connect(confirm_, &QPushButton::clicked, this, [this] { Q_EMIT folderChosen(qt(current_)); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);
    connect(&model_, &NativeAdminModel::busyChanged, this, &VideoFolderPicker::rebuild);
    // Puts the widgets in a defined state before the first listing begins, with the initial path
    // shown and the start button disabled.
    rebuild();
    load(initial_);
}

QString VideoFolderPicker::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Lists one folder in the background and shows the result. A second call during a listing is
// ignored, so two answers can never arrive in the wrong order.
void VideoFolderPicker::load(const std::string& path)
{
    if (loading_) return;
    loading_ = true;
    error_.reset();
    rebuild();
    // The listing leaves the model's busy flag alone, but never runs beside another operation.
    const bool busy = model_.busy();
    inBackground([scope = model_.scope(), path, busy, guard = QPointer<VideoFolderPicker>(this)] {
        auto listed = busy ? AdminResult<WorkflowFolders>(std::unexpected(unavailableFailure())) : listWorkflowFolders(*scope, path);
        onMainThread(guard, [listed = std::move(listed)](VideoFolderPicker& picker) {
            picker.loading_ = false;
            if (listed) {
                // Path, parent and subfolders are replaced together, and only on success. After a
                // failure the previous folder stays visible along with the error.
                picker.current_ = listed->current;
                picker.parent_ = listed->parent;
                picker.folders_ = listed->folders;
            } else {
                picker.error_ = userMessage(listed.error());
            }
            picker.rebuild();
            Q_EMIT picker.listed();
        });
    });
}

// Redraws the dialog from its fields and changes none of them, so it can run at any state change,
// including the model becoming busy or free.
void VideoFolderPicker::rebuild()
{
    path_->setText(qt(current_.empty() ? initial_ : current_));
    progress_->setVisible(loading_);
    errorLine_->setText(qt(error_.value_or("")));
    errorLine_->setVisible(error_.has_value());
    retry_->setVisible(error_.has_value());
    list_->clear();
    list_->setEnabled(!loading_);
    const auto& icons = *style();
    if (parent_) {
        // A path reads left to right in every language: the mark keeps a mirrored list from moving
        // its leading slash to the end.
        auto* up = new QListWidgetItem(icons.standardIcon(QStyle::SP_FileDialogToParent), QChar(0x200E) + qt(*parent_), list_);
        up->setData(Qt::UserRole, qt(*parent_));
    }
    for (const auto& [name, path] : folders_) {
        auto* row = new QListWidgetItem(icons.standardIcon(QStyle::SP_DirIcon), qt(name), list_);
        row->setData(Qt::UserRole, qt(path));
    }
    // An empty list means no subfolders only after a listing that succeeded; during a load or
    // after an error it would mislead.
    empty_->setVisible(!loading_ && !error_ && folders_.empty());
    // Starting needs a folder that was really listed. The initial path alone does not count, as
    // current_ is empty until the first success.
    confirm_->setEnabled(!loading_ && !error_ && !current_.empty() && !model_.busy());
}

// ---- Library ----

VideoLibraryScreen::VideoLibraryScreen(NativeAdminModel& model, std::shared_ptr<CloudBackend::Storage> storage, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), storage_(std::move(storage)), l10n_(l10n)
{
    setObjectName(QStringLiteral("videoLibrary"));
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(text("ADMIN.VIDEOS.LIST_TITLE"), this);
    auto font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title->setFont(font);
    top->addWidget(title);
    top->addStretch();
    add_ = new QPushButton(symbolIcon("plus", style()), text("ADMIN.VIDEOS.CREATE_NEW"), this);
    add_->setObjectName(QStringLiteral("addVideo"));
    add_->setMinimumHeight(44);
    connect(add_, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    top->addWidget(add_);
    column->addLayout(top);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("libraryStatus"));
    status_->setWordWrap(true);
    column->addWidget(status_);
    // A failed load can be asked again; the rows it had stay.
    retry_ = new QPushButton(qt(l10n_.text("DOCUMENT_PREVIEW.RETRY")), this);
    retry_->setObjectName(QStringLiteral("libraryRetry"));
    connect(retry_, &QPushButton::clicked, this, [this] { load(); });
    column->addWidget(retry_, 0, Qt::AlignLeading);
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("libraryNotice"));
    notice_->setWordWrap(true);
    column->addWidget(notice_);
    // The workflow section exists for a super administrator alone. The folder field and its
    // buttons are absent otherwise, so other methods test for them before use.
    if (model_.isSuperAdmin()) {
        workflows_ = new QGroupBox(this);
        workflows_->setObjectName(QStringLiteral("videoWorkflows"));
        auto* row = new QFormLayout(workflows_);
        row->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        auto* line = new QHBoxLayout;
        folder_ = new QLineEdit(qt(NativeBrand::current().videoFolder()), workflows_);
        folder_->setObjectName(QStringLiteral("workflowFolder"));
        chooseFolder_ = new QPushButton(text("ADMIN.VIDEOS.WORKFLOW_CURRENT_FOLDER"), workflows_);
        chooseFolder_->setObjectName(QStringLiteral("chooseFolder"));
        start_ = new QPushButton(text("ADMIN.VIDEOS.WORKFLOW_START"), workflows_);
        start_->setObjectName(QStringLiteral("startWorkflow"));
        line->addWidget(folder_, 1);
        line->addWidget(chooseFolder_);
        line->addWidget(start_);
        row->addRow(text("ADMIN.VIDEOS.WORKFLOW_NEXTCLOUD_FOLDER"), line);
        column->addWidget(workflows_);
        // The start button depends on the folder text, so a change goes through rebuild. The
        // initial text was set before this connection; a rebuild at that point would reach widgets
        // that are created further down.
        connect(folder_, &QLineEdit::textChanged, this, &VideoLibraryScreen::rebuild);
        connect(chooseFolder_, &QPushButton::clicked, this, [this] { openFolderPicker(); });
        connect(start_, &QPushButton::clicked, this, [this] {
            confirm(text("ADMIN.VIDEOS.WORKFLOW_START_TITLE"), folder_->text(), text("ADMIN.VIDEOS.WORKFLOW_START"),
                    [this] { startWorkflow(videoCreateWorkflow); });
        });
    }
    auto* filters = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("videoSearch"));
    search_->setClearButtonEnabled(true);
    filters->addWidget(search_, 1);
    filters->addWidget(new QLabel(text("ADMIN.VIDEOS.VIDEO_FORM.CATEGORIE"), this));
    category_ = new QComboBox(this);
    category_->setObjectName(QStringLiteral("videoCategoryFilter"));
    category_->addItem(text("ADMIN.VIDEOS.ALL_CATEGORIES"), QString());
    for (const auto& [value, key] : videoCategoryLabels) category_->addItem(text(key), qt(value));
    filters->addWidget(category_);
    column->addLayout(filters);
    connect(search_, &QLineEdit::textChanged, this, &VideoLibraryScreen::rebuild);
    connect(category_, &QComboBox::currentIndexChanged, this, &VideoLibraryScreen::rebuild);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("videoList"));
    // Finds the record by the id stored in the row, not by the row number. With a filter active,
    // row 0 may be the fifth record.
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const auto id = item->data(Qt::UserRole).toString().toStdString();
        for (const auto& record : records_)
            if (record.id == id) return void(openEditor(record));
    });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { Q_EMIT list_->itemActivated(item); });
    column->addWidget(list_, 1);
    // Busy and notice changes both redraw the screen. They are connected at the end, when all
    // widgets that rebuild touches exist.
    connect(&model_, &NativeAdminModel::busyChanged, this, &VideoLibraryScreen::rebuild);
    connect(&model_, &NativeAdminModel::noticeChanged, this, &VideoLibraryScreen::rebuild);
    // Another school's rows never stay: clear at once and load the new school's.
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, [this] {
        records_.clear();
        load();
    });
}

QString VideoLibraryScreen::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Loads on each show event, so the list is fresh when the administrator returns to the screen. The
// constructor loads nothing; this is also what fills the screen the first time.
void VideoLibraryScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    load();
}

// Starts a new load without waiting for an earlier one. Each gets a number: if load 1 for one
// school is still running when the switch to another starts load 2, answer 1 no longer matches and
// is dropped. It leaves loading_ on, because load 2 is still to come. After an error the old rows
// stay.
void VideoLibraryScreen::load()
{
    const auto generation = ++generation_;
    error_.reset();
    loading_ = true;
    rebuild();
    const auto school = model_.schoolID();
    inBackground([scope = model_.scope(), school, generation, guard = QPointer<VideoLibraryScreen>(this)] {
        auto videos = loadVideos(*scope, school);
        onMainThread(guard, [videos = std::move(videos), school, generation](VideoLibraryScreen& screen) {
            // A load that a school change overtook shows nothing of its school.
            if (generation != screen.generation_ || school != screen.model_.schoolID()) return;
            screen.loading_ = false;
            if (videos) screen.records_ = *videos;
            else screen.error_ = userMessage(videos.error());
            screen.rebuild();
            Q_EMIT screen.listChanged();
        });
    });
}

// Redraws the whole screen from its fields and the model. The filters run here on the loaded
// records, so typing in the search field causes no new query.
void VideoLibraryScreen::rebuild()
{
    const bool busy = model_.busy();
    // The "default" tenant has its own library and needs no school; any other tenant must have one
    // selected before a video can be added.
    const bool noSchool = model_.schoolID().empty() && model_.tenant().tenant != "default";
    add_->setEnabled(!busy && !loading_ && !noSchool);
    if (error_) status_->setText(qt(*error_));
    else if (loading_) status_->setText(qt(l10n_.text("COMMON.LOADING")));
    else if (noSchool) status_->setText(text("ADMIN.VIDEOS.CHOOSE_SCHOOL"));
    status_->setVisible(error_ || loading_ || noSchool);
    // The red colour is set on the label itself, so it is taken back by giving the label the
    // screen's palette once there is no error.
    if (error_) showInRed(status_);
    else status_->setPalette(palette());
    retry_->setVisible(error_.has_value());
    retry_->setEnabled(!busy && !loading_);
    notice_->setText(qt(model_.notice().value_or("")));
    notice_->setVisible(model_.notice().has_value());
    if (workflows_) {
        chooseFolder_->setEnabled(!busy);
        start_->setEnabled(!busy && !folder_->text().isEmpty());
    }
    list_->clear();
    list_->setEnabled(!busy);
    // The menus belong to the screen and not to the rows, so clearing the list does not remove
    // them. deleteLater lets a menu that is still open or handling its action finish first.
    for (auto* menu : menus_) menu->deleteLater();
    menus_.clear();
    const auto chosenCategory = category_->currentData().toString().toStdString();
    const auto query = search_->text().toStdString();
    for (const auto& record : records_) {
        if (!videoMatchesFilter(record, chosenCategory, query)) continue;
        // The list reads the status from the stored metadata map; "_nativeStatus" is the key the
        // editor works with. A record without the map has an empty status.
        const auto* meta = record.data.contains("_fl_meta_") ? record.data.at("_fl_meta_").mapValue() : nullptr;
        const auto status = meta ? textOf(*meta, "status") : std::string();
        const auto* title = record.data.contains("titel") ? record.data.at("titel").stringValue() : nullptr;
        const auto line = qt(title ? *title : record.id);
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, qt(record.id));
        auto* row = new QWidget(list_);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(6, 2, 6, 2);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* label = new QLabel(line, row);
        label->setTextFormat(Qt::PlainText);
        texts->addWidget(label);
        // The list knows two states: "publish" is shown as visible, and everything else, "review"
        // included, as draft.
        auto* state = new QLabel(text(status == "publish" ? "ADMIN.VISIBLE" : "ADMIN.DRAFT"), row);
        state->setObjectName(QStringLiteral("videoStatus"));
        auto small = state->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        state->setFont(small);
        state->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(state);
        auto* actions = new QToolButton(row);
        actions->setObjectName(QStringLiteral("videoActions-") + qt(record.id));
        actions->setIcon(symbolIcon("ellipsis.circle", style()));
        actions->setMinimumSize(44, 44);
        actions->setToolTip(text("ADMIN.ADMIN_NEWS.ACTIONS"));
        actions->setAccessibleName(text("ADMIN.ADMIN_NEWS.ACTIONS"));
        actions->setPopupMode(QToolButton::InstantPopup);
        actions->setEnabled(!busy);
        // Each action captures its own copy of the record. The loaded list can be replaced while a
        // menu or a question is open, and the action must still concern the video that was
        // clicked.
        auto* menu = new QMenu(this);
        if (model_.isSuperAdmin())
            connect(menu->addAction(text("ADMIN.VIDEOS.WORKFLOW_PUBLISH_APP_YOUTUBE")), &QAction::triggered, this, [this, record] {
                confirm(text("ADMIN.VIDEOS.WORKFLOW_PUBLISH_APP_YOUTUBE"), qt(textOf(record.data, "titel")),
                        text("ADMIN.VIDEOS.WORKFLOW_PUBLISH_APP_YOUTUBE"), [this, record] { startWorkflow(videoPublishWorkflow, record); });
            });
        connect(menu->addAction(text("NATIVE.CONTENT_MEDIA.CONFIRM_ACCESS")), &QAction::triggered, this, [this, record] {
            confirm(text("NATIVE.CONTENT_MEDIA.CONFIRM_ACCESS"), qt(textOf(record.data, "titel")), qt(l10n_.text("COMMON.YES")),
                    [this, record] { confirmMedia(record); });
        });
        auto* removal = menu->addAction(text("ADMIN.VIDEOS.DELETE_VIDEO"));
        removal->setObjectName(QStringLiteral("deleteVideo"));
        connect(removal, &QAction::triggered, this, [this, record] {
            confirm(text("ADMIN.VIDEOS.DELETE_VIDEO"), text("ADMIN.VIDEOS.DELETE_CONFIRM"), text("ADMIN.VIDEOS.DELETE_VIDEO"),
                    [this, record] { removeVideo(record); }, true);
        });
        actions->setMenu(menu);
        menus_.push_back(menu);
        layout->addLayout(texts, 1);
        layout->addWidget(actions);
        // The item has no text of its own, so its height has to come from the row widget. Without
        // the hint the row would be too low for the two labels and the button.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
}

// Rows are counted as shown, after filtering. A number past the end gives null, and the pointer is
// good only until the next rebuild.
QMenu* VideoLibraryScreen::actionsMenu(std::size_t row) const { return row < menus_.size() ? menus_[row] : nullptr; }

// Asks a question without blocking and runs the given action if it is accepted. One question
// exists at a time: a new one deletes the one before it. While the model is busy no question
// appears.
void VideoLibraryScreen::confirm(const QString& title, const QString& message, const QString& accept, std::function<void()> then,
                                 bool destructive)
{
    if (model_.busy()) return;
    delete confirmation_;
    confirmation_ = new QMessageBox(destructive ? QMessageBox::Warning : QMessageBox::Question, title, message, QMessageBox::NoButton, this);
    confirmation_->setObjectName(QStringLiteral("videoConfirmation"));
    confirmation_->setTextFormat(Qt::PlainText);
    auto* yes = confirmation_->addButton(accept, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    yes->setObjectName(QStringLiteral("confirmYes"));
    confirmation_->addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole);
    connect(confirmation_, &QMessageBox::buttonClicked, this, [this, yes, then = std::move(then)](QAbstractButton* button) {
        // The action runs from the event loop, after the message box has finished its own signal.
        // It may start work that redraws the screen, or lead to a new question that deletes this
        // box.
        if (button == yes) QTimer::singleShot(0, this, then);
    });
    confirmation_->open();
}

// Deletes the video in the school that is selected when this starts, which is read here and
// carried along with the record.
void VideoLibraryScreen::removeVideo(const AdminManagedRecord& record)
{
    // Only a deletion that went through reloads the list; a refusal leaves it and says why.
    model_.performWithScope(
        [scope = model_.scope(), school = model_.schoolID(), record]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto done = deleteVideo(*scope, school, record); !done) return std::unexpected(done.error());
            return [](NativeAdminModel&) {};
        },
        [guard = QPointer<VideoLibraryScreen>(this)](bool done) {
            if (guard && done) guard->load();
        });
}

// Authorises the stored files of the video by its id. The message is looked up beforehand and
// carried along, and setting it as the model's notice on success makes the screen show it. The
// list is not reloaded.
void VideoLibraryScreen::confirmMedia(const AdminManagedRecord& record)
{
    model_.performWithScope([scope = model_.scope(), school = model_.schoolID(), id = record.id,
                             confirmed = l10n_.text("NATIVE.CONTENT_MEDIA.CONFIRMED")]() -> AdminResult<NativeAdminModel::Apply> {
        if (auto done = authorizeVideoMedia(*scope, school, id); !done) return std::unexpected(done.error());
        return [confirmed](NativeAdminModel& model) { model.setNotice(confirmed); };
    });
}

// Opens the picker on the folder now in the field. Gives null without a workflow section or while
// the model is busy. The picker deletes itself after closing, so a caller must not keep the
// pointer.
VideoFolderPicker* VideoLibraryScreen::openFolderPicker()
{
    if (!folder_ || model_.busy()) return nullptr;
    auto* picker = new VideoFolderPicker(model_, folder_->text().toStdString(), l10n_, this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker, &VideoFolderPicker::folderChosen, this, [this, picker](const QString& path) {
        // A picked folder starts production at once: the pick is the confirmation.
        folder_->setText(path);
        // The field is filled before this, because startWorkflow reads the folder from it and not
        // from the signal.
        picker->accept();
        startWorkflow(videoCreateWorkflow);
    });
    picker->open();
    return picker;
}

// Starts either workflow: production passes no record and uses the folder, publication passes the
// video. workflowFinished is emitted in each case, also when the work could not start, so a
// listener is not left waiting.
void VideoLibraryScreen::startWorkflow(std::string_view workflow, std::optional<AdminManagedRecord> record)
{
    const auto folder = folder_ ? folder_->text().toStdString() : std::string();
    const QPointer<VideoLibraryScreen> guard(this);
    auto run = std::make_shared<std::optional<std::string>>();
    const bool started = model_.performWithScope(
        [scope = model_.scope(), school = model_.schoolID(), name = std::string(workflow), record = std::move(record), folder,
         run]() -> AdminResult<NativeAdminModel::Apply> {
            auto started = triggerVideoWorkflow(*scope, school, name, record, folder);
            if (!started) return std::unexpected(started.error());
            *run = *started;
            return NativeAdminModel::Apply{};
        },
        [guard](bool success) {
            if (!guard) return;
            if (!success) {
                // The screen's own line says it; the retry reloads the list, it never repeats the workflow.
                guard->error_ = qt(guard->model_.error().value_or("")).toStdString();
                // The message has already been copied to the screen's own error above. Clearing
                // the model's error first would lose it, and not clearing it would leave the same
                // failure standing in the model.
                guard->model_.setError(std::nullopt);
                guard->rebuild();
            } else {
                // The console opens no chat or run of its own: a reported one only reloads the list.
                guard->load();
            }
            Q_EMIT guard->workflowFinished();
        });
    // Covers the case in which the model does not take the work. The screen then reports it as
    // unavailable.
    if (!started) {
        error_ = userMessage(unavailableFailure());
        rebuild();
        Q_EMIT workflowFinished();
    }
}

// Opens the editor for a copy of the record, or for a new video when none is given. Gives null
// while the model is busy. The dialog does not block and deletes itself after closing, so the
// returned pointer lasts only as long as the dialog.
VideoEditor* VideoLibraryScreen::openEditor(std::optional<AdminManagedRecord> record)
{
    if (model_.busy()) return nullptr;
    auto* editor = new VideoEditor(model_, std::move(record), model_.schoolID(), l10n_, storage_, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // finished fires for saving and for closing alike, so the list is reloaded in both cases.
    connect(editor, &QDialog::finished, this, [guard = QPointer<VideoLibraryScreen>(this)] {
        if (guard) guard->load();
    });
    editor->open();
    return editor;
}

// Tells the console how to build this screen for the videos route. The function given here creates
// a new screen on each call and hands it to the given parent, which owns it as its Qt child.
void registerVideoLibrary(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::videos, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new VideoLibraryScreen(in.workspace.admin(), in.services.storage, in.l10n, parent);
    });
}

} // namespace Korvane::Admin
