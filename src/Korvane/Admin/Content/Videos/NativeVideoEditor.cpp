// The sheet that edits one video: its fields, processing, translation and saving.

#include "Korvane/Admin/Content/Videos/NativeVideoEditor.h"

#include "Korvane/Admin/Content/News/NewsRecords.h"
#include "Korvane/Admin/Content/Quiz/NativeQuizAuthorView.h"
#include "Korvane/Admin/Content/Quiz/QuizTranslation.h"
#include "Korvane/Admin/Content/Videos/VideoMedia.h"
#include "Korvane/Assistants/Editor/AssistantVoiceOptions.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Surveys/SurveySchema.h"
#include "Korvane/Video/VideoPlatformLink.h"
#include "Korvane/Video/VideoRecord.h"
#include "VideoLibraryText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QUuid>
#include <QVBoxLayout>

namespace Korvane::Admin {

namespace {

// Maps a stored status to the label key of its picker entry. A value other than "publish" or
// "review", the empty one included, falls through to the draft label. The returned views point at
// string literals, so they stay valid after the call.
std::string_view statusKey(std::string_view status)
{
    if (status == "publish") return "ADMIN.VISIBLE";
    if (status == "review") return "SHARED.WORKFLOW.DRAFT";
    return "ADMIN.DRAFT";
}

} // namespace

// The form works on `values_`, a copy, while `record_` keeps the stored state that saving and the
// processing check compare with. The order matters: `dirty_`, `id_` and `values_` are set before
// `build`, whose widgets read them, and `loadMedia` comes last because the widgets must exist by
// then. Handlers write a field into `values_` or just call `markChanged`, which ends in
// `setLoading`, the one place that decides what is enabled and shown. The model and the texts are
// held by reference and must outlive the sheet.
NativeVideoEditor::NativeVideoEditor(NativeAdminModel& model, std::optional<AdminManagedRecord> record, std::string schoolID, L10n& l10n,
                         std::shared_ptr<CloudBackend::Storage> storage, QWidget* parent)
    : QDialog(parent), model_(model), record_(std::move(record)), schoolID_(std::move(schoolID)), l10n_(l10n),
      storage_(std::move(storage))
{
    setObjectName(QStringLiteral("videoEditor"));
    setWindowTitle(text(record_ ? "ADMIN.VIDEOS.EDIT_VIDEO" : "ADMIN.VIDEOS.CREATE_NEW"));
    resize(620, 640);
    // A new video is unsaved from the start; an edited one only after a change.
    dirty_ = !record_;
    // A new video gets its id here, not when it is saved, so a translation asked for before the
    // first save and the save itself name the same video. The id is a UUID without braces, in
    // capitals: "{3f2a…}" becomes "3F2A…".
    id_ = record_ ? record_->id : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    values_ = videoEditorValues(record_ ? record_->data : Record{}, model_.tenant().tenant);
    // The default chooser, which `setFileChooser` can replace. Only videos and images get a
    // filter, and other types show every file. Cancelling gives an empty path, which the chooser's
    // contract reads as no choice.
    chooseFile_ = [this](const QString& type) {
        const auto filter = type == u"videos" ? text("ADMIN.VIDEOS.VIDEO_FORM.SELECT_VIDEO") + QStringLiteral(" (*.mp4 *.mov *.m4v *.webm *.mkv *.avi)")
                            : type == u"images" ? text("ADMIN.VIDEOS.VIDEO_FORM.SELECT_THUMBNAIL") + QStringLiteral(" (*.png *.jpg *.jpeg *.webp *.gif *.heic)")
                                                : QString();
        return QFileDialog::getOpenFileName(this, {}, {}, filter);
    };
    build();
    loadMedia();
}

QString NativeVideoEditor::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Runs once, from the constructor. Many handlers end in `setLoading`, which touches widgets from
// all over the form, so no signal may reach them before the last widget exists. That is why
// initial values are set before the connect, under a signal blocker or a "showing" mark, or
// through setters that do not emit the connected signal.
void NativeVideoEditor::build()
{
    auto* outer = new QVBoxLayout(this);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("uploadProgress"));
    progress_->setAccessibleName(text("ADMIN.VIDEOS.VIDEO_FORM.SELECT_FILES"));
    progress_->hide();
    outer->addWidget(progress_);
    loadingIndicator_ = new QProgressBar(this);
    loadingIndicator_->setObjectName(QStringLiteral("editorLoading"));
    // An equal minimum and maximum of 0 makes Qt draw a moving bar without a percentage, as a load
    // has no known length.
    loadingIndicator_->setRange(0, 0);
    loadingIndicator_->hide();
    outer->addWidget(loadingIndicator_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("editorError"));
    error_->setWordWrap(true);
    showInRed(error_);
    error_->hide();
    outer->addWidget(error_);
    retry_ = new QPushButton(qt(l10n_.text("DOCUMENT_PREVIEW.RETRY")), this);
    retry_->setObjectName(QStringLiteral("retryMedia"));
    retry_->hide();
    connect(retry_, &QPushButton::clicked, this, &NativeVideoEditor::retryLoad);
    outer->addWidget(retry_, 0, Qt::AlignLeading);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Everything in the form hangs under this one widget, so it can be disabled or hidden in one
    // call. The bars, the error line, the retry and the bottom buttons sit outside it and stay
    // reachable while the form is hidden.
    content_ = new QWidget(scroll);
    scroll->setWidget(content_);
    outer->addWidget(scroll, 1);
    auto* column = new QVBoxLayout(content_);
    auto* basics = new QGroupBox(text("ADMIN.VIDEOS.VIDEO_FORM.BASIC_INFO"), content_);
    basics->setObjectName(QStringLiteral("videoBasics"));
    auto* form = new QFormLayout(basics);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Title and description grow over several lines, as long texts need.
    title_ = new QPlainTextEdit(qt(textOf(values_, "titel")), this);
    title_->setObjectName(QStringLiteral("videoTitle"));
    // Tab moves to the next field instead of entering a tab character into the title.
    title_->setTabChangesFocus(true);
    title_->setMaximumHeight(60);
    form->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.TITEL"), title_);
    description_ = new QPlainTextEdit(qt(textOf(values_, "beschrijving")), this);
    description_->setMaximumHeight(110);
    form->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.BESCHRIJVING"), description_);
    category_ = new QComboBox(this);
    category_->setObjectName(QStringLiteral("videoCategory"));
    for (const auto& [value, key] : videoCategoryLabelKeys) category_->addItem(text(key), qt(value));
    form->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.CATEGORIE"), category_);
    // The options must be in the picker before this call, because binding looks up the stored
    // value among the item data. The item text is only the translated label.
    bindPicker(category_, "categorie");
    // Subjects belong to schools: the platform's own library has none.
    if (model_.tenant().tenant != "default") {
        // For the "default" tenant this pointer stays null, so code that uses the picker has to
        // check it first.
        subject_ = new QComboBox(this);
        subject_->setObjectName(QStringLiteral("videoSubject"));
        form->addRow(text("ADMIN.VAKKEN.TITLE"), subject_);
        // `activated` fires only when a person picks an entry, so filling the list or selecting an
        // entry from code neither writes "vak" nor marks the sheet changed.
        connect(subject_, &QComboBox::activated, this, [this](int index) {
            values_["vak"] = subject_->itemData(index).toString().toStdString();
            markChanged();
        });
    }
    visibility_ = new QComboBox(this);
    visibility_->addItem(text("ADMIN.VIDEOS.VIDEO_FORM.VISIBILITY_PUBLIC"), QStringLiteral("public"));
    visibility_->addItem(text("ADMIN.VIDEOS.VIDEO_FORM.VISIBILITY_ELEARNING"), QStringLiteral("e-learning"));
    visibility_->setObjectName(QStringLiteral("videoVisibility"));
    form->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.VISIBILITY"), visibility_);
    bindPicker(visibility_, "visibility");
    status_ = new QComboBox(this);
    status_->setObjectName(QStringLiteral("videoStatus"));
    for (const auto* status : {"publish", "draft", "review"}) status_->addItem(text(statusKey(status)), QString::fromLatin1(status));
    form->addRow(text("ADMIN.STATUS"), status_);
    bindPicker(status_, "_nativeStatus");
    // The order as typed: any whole number is kept exactly, anything else leaves no order to save.
    order_ = new QLineEdit(qt(videoOrderText(values_)), this);
    order_->setObjectName(QStringLiteral("videoOrder"));
    form->addRow(text("ADMIN.VIDEOS.COLUMNS.ORDER"), order_);
    // `textEdited` reports typing only. `showStoredRecord` can therefore set the field's text
    // again without storing an order or marking a change.
    connect(order_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        setVideoOrder(values_, typed.toStdString());
        markChanged();
    });
    for (const auto& row : videoRecordSwitches) {
        auto* box = new QCheckBox(text(row.labelKey), this);
        box->setObjectName(QStringLiteral("switch-") + qt(row.key));
        const auto found = values_.find(row.key);
        // A missing key shows an unticked box. The state is set before the connect below, so the
        // first display is no edit.
        box->setChecked(found != values_.end() && found->second.boolValue() == true);
        form->addRow(QString(), box);
        connect(box, &QCheckBox::toggled, this, [this, key = std::string(row.key)](bool on) {
            values_[key] = on;
            markChanged();
        });
        // `collected` and `showStoredRecord` walk this list. The external link switch is left out
        // of it and has its own handling in `showExternalLink`.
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
    // The handler touches only the flag and leaves "link" alone. The address row appears or
    // disappears through `markChanged`, which refreshes the whole form.
    connect(externalLink_, &QCheckBox::toggled, this, [this](bool on) {
        values_["isExterneLink"] = on;
        markChanged();
    });
    connect(link_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        values_["link"] = typed.toStdString();
        markChanged();
    });
    // This first fill comes after the connects and still marks nothing: the switch is blocked
    // while it is set, and `setText` does not emit `textEdited`.
    showExternalLink();
    // The YouTube link closes the section; typing it is no change of the record.
    auto* youtubeRow = new QHBoxLayout;
    youtube_ = new QLineEdit(qt(textOf(values_, "link")), this);
    youtube_->setObjectName(QStringLiteral("youtubeLink"));
    fetch_ = new QPushButton(text("ADMIN.VIDEOS.YOUTUBE_FORM.FETCH_BUTTON"), this);
    fetch_->setObjectName(QStringLiteral("fetchYouTube"));
    // `textChanged` also fires when code sets the text, so the fetch button follows the link after
    // a reload as well as after typing. Passing the current `loading_` refreshes the state without
    // changing it.
    connect(youtube_, &QLineEdit::textChanged, this, [this] { setLoading(loading_); });
    connect(fetch_, &QPushButton::clicked, this, &NativeVideoEditor::fetchYouTubeMetadata);
    youtubeRow->addWidget(youtube_, 1);
    youtubeRow->addWidget(fetch_);
    form->addRow(text("ADMIN.VIDEOS.YOUTUBE_FORM.URL_LABEL"), youtubeRow);
    // The exercise is there only while the video says it has one.
    processing_ = new QGroupBox(text("ADMIN.VIDEOS.VIDEO_FORM.PROCESSING"), content_);
    processing_->setObjectName(QStringLiteral("videoProcessing"));
    processingRows_ = new QVBoxLayout(processing_);
    translateQuiz_ = new QPushButton(text("ADMIN.VIDEOS.VIDEO_FORM.AUTO_TRANSLATE_QUIZ_TOOLTIP"), processing_);
    translateQuiz_->setObjectName(QStringLiteral("translateProcessing"));
    connect(translateQuiz_, &QPushButton::clicked, this, &NativeVideoEditor::translateProcessing);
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
    // Each language is named in the interface language.
    const auto shownIn = l10n_.language() ? l10n_.language()->value() : std::string("nl");
    for (const auto code : newsTranslationLanguages)
        translationLanguage_->addItem(qt(AssistantVoiceOptions::languageName(code, shownIn)), qt(code));
    // `findData` gives -1 when no entry carries "en", and the maximum turns that into 0, the first
    // language. The signal is connected further down, so this choice does not yet fill the
    // translated fields.
    translationLanguage_->setCurrentIndex(std::max(0, translationLanguage_->findData(QStringLiteral("en"))));
    translationForm->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.TRANSLATIONS"), translationLanguage_);
    translatedTitle_ = new QPlainTextEdit(translations);
    translatedTitle_->setObjectName(QStringLiteral("translatedTitle"));
    translatedTitle_->setTabChangesFocus(true);
    translatedTitle_->setMaximumHeight(60);
    translationForm->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.TITEL"), translatedTitle_);
    translatedDescription_ = new QPlainTextEdit(translations);
    translatedDescription_->setObjectName(QStringLiteral("translatedDescription"));
    translatedDescription_->setMaximumHeight(80);
    translationForm->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.BESCHRIJVING"), translatedDescription_);
    translate_ = new QPushButton(text("ADMIN.VIDEOS.VIDEO_FORM.AUTO_TRANSLATE_TOOLTIP"), translations);
    translate_->setObjectName(QStringLiteral("translateVideo"));
    translationForm->addRow(QString(), translate_);
    column->addWidget(translations);
    connect(translationLanguage_, &QComboBox::currentIndexChanged, this, &NativeVideoEditor::showTranslation);
    // Reads the language when it is called, not when the handlers are connected, so an edit lands
    // under the language shown at that moment.
    const auto language = [this] { return translationLanguage_->currentData().toString().toStdString(); };
    connect(translatedTitle_, &QPlainTextEdit::textChanged, this, [this, language] {
        // A plain text edit has no signal for typing alone, so the "showing" property tells text
        // set by code from an edit. While it was never set it reads as false, which counts as an
        // edit.
        if (translatedTitle_->property("showing").toBool()) return;
        setVideoTranslation(values_, language(), "titel", translatedTitle_->toPlainText().toStdString());
        markChanged();
    });
    connect(translatedDescription_, &QPlainTextEdit::textChanged, this, [this, language] {
        if (translatedDescription_->property("showing").toBool()) return;
        setVideoTranslation(values_, language(), "beschrijving", translatedDescription_->toPlainText().toStdString());
        markChanged();
    });
    connect(translate_, &QPushButton::clicked, this, &NativeVideoEditor::translate);
    connect(title_, &QPlainTextEdit::textChanged, this, [this] {
        // Even a title set by code needs a refresh, since the translate button depends on whether
        // the title is empty. The description decides no button by itself being empty or not, so
        // its handler does nothing while "showing" is set.
        if (title_->property("showing").toBool()) setLoading(loading_);
        else markChanged();
    });
    connect(description_, &QPlainTextEdit::textChanged, this, [this] {
        if (!description_->property("showing").toBool()) markChanged();
    });
    // Fills the translated fields for the preselected language, whose selection came before the
    // signal was connected.
    showTranslation();

    // The section is created earlier but shown below the translations, since the order of the
    // `addWidget` calls decides the place.
    column->addWidget(processing_);

    auto* related = new QFormLayout;
    related->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    relatedKnowledge_ = new QCheckBox(text("ADMIN.VIDEOS.VIDEO_FORM.MAKE_KNOWLEDGE_BASE"), content_);
    relatedKnowledge_->setObjectName(QStringLiteral("relatedKnowledge"));
    connect(relatedKnowledge_, &QCheckBox::toggled, this, &NativeVideoEditor::markChanged);
    related->addRow(QString(), relatedKnowledge_);
    // News is the platform's own: only its super administrator links a video there.
    if (model_.isSuperAdmin()) {
        // Both news widgets stay null for everyone else, and `relatedContent` checks for that.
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
        // An unticked box emits no `toggled` at the start, so the category row has to be hidden by
        // hand once.
        showCategory(false);
        connect(relatedNews_, &QCheckBox::toggled, this, showCategory);
        connect(relatedNews_, &QCheckBox::toggled, this, &NativeVideoEditor::markChanged);
    }
    column->addLayout(related);
    column->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    close_ = new QPushButton(qt(l10n_.text("COMMON.CLOSE")), this);
    close_->setObjectName(QStringLiteral("closeEditor"));
    // `reject` is virtual, so this connection ends in the override below, with its busy check and
    // its question about unsaved changes.
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    leave_ = new QMessageBox(QMessageBox::Warning, qt(l10n_.text("SHARED.WORKFLOW.UNSAVED_EDITOR_CHANGES_TITLE")), QString(),
                             QMessageBox::NoButton, this);
    leave_->setObjectName(QStringLiteral("videoEditorLeave"));
    // The title alone is not drawn inside the question on every platform.
    leave_->setText(qt(l10n_.text("SHARED.WORKFLOW.UNSAVED_EDITOR_CHANGES_TITLE")));
    auto* discard = leave_->addButton(qt(l10n_.text("COMMON.CLOSE")), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("discardChanges"));
    leave_->addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole)->setObjectName(QStringLiteral("keepEditing"));
    // Discarding calls `done` directly. Going through `reject` would find `dirty_` still set and
    // open the same question again. The other button needs no handling: the question closes and
    // the sheet stays.
    connect(leave_, &QMessageBox::buttonClicked, this, [this, discard](QAbstractButton* button) {
        if (button == discard) done(QDialog::Rejected);
    });
    saveButton_ = new QPushButton(text("ADMIN.VIDEOS.VIDEO_FORM.SAVE"), this);
    saveButton_->setObjectName(QStringLiteral("save"));
    saveButton_->setDefault(true);
    connect(saveButton_, &QPushButton::clicked, this, &NativeVideoEditor::save);
    buttons->addWidget(close_);
    buttons->addWidget(saveButton_);
    outer->addLayout(buttons);
    // The model can become busy or idle through work this sheet did not start, so the controls are
    // worked out again on each change while the sheet's own `loading_` stays as it is.
    connect(&model_, &NativeAdminModel::busyChanged, this, [this] { setLoading(loading_); });
    connect(&model_, &NativeAdminModel::videoUploadProgressChanged, this, [this] { setLoading(loading_); });
    rebuildMedia();
}

NativeQuizAuthorView* NativeVideoEditor::quizAuthor() const { return author_.data(); }

// Safe to call repeatedly, as each `setLoading` does: an existing author stays untouched while the
// video has an exercise, so typing in it is not interrupted. With `anew` the old author is dropped
// and, if there still is an exercise, a new one is built from the current values.
void NativeVideoEditor::showProcessing(bool anew)
{
    if (author_ && (anew || !hasProcessing())) {
        // Its selection, preview and language go with it; the document stays in the values.
        auto* gone = author_.data();
        // Clearing the pointer first lets the code below make a successor in the same call.
        // Disconnecting keeps a late edit of the old author out of `values_`, and `deleteLater` is
        // needed because this can run inside one of that author's own signals.
        author_.clear();
        gone->disconnect(this);
        gone->hide();
        gone->deleteLater();
    }
    if (author_ || !hasProcessing()) return;
    // Every edit goes straight into "verwerking"; reading a fresh quiz stores nothing.
    author_ = new NativeQuizAuthorView(processingDocument(), l10n_, processing_);
    // `markChanged` leads back into `showProcessing` through `setLoading`. By then `author_` is
    // set, so that inner call returns at once.
    connect(author_, &NativeQuizAuthorView::documentChanged, this, [this](const QuizDocument& document) {
        values_["verwerking"] = document;
        markChanged();
    });
    // Position 0 keeps the author above the row with the translate button.
    processingRows_->insertWidget(0, author_);
}

// Fills the switch and the address from `values_` without counting as an edit. It does not show or
// hide the address row, which `setLoading` does.
void NativeVideoEditor::showExternalLink()
{
    const QSignalBlocker quietSwitch(externalLink_);
    const auto found = values_.find("isExterneLink");
    externalLink_->setChecked(found != values_.end() && found->second.boolValue() == true);
    link_->setText(qt(textOf(values_, "link")));
}

// Only the flag decides. A document under "verwerking" stays there while the flag is off, so
// switching the exercise on again brings the same quiz back.
bool NativeVideoEditor::hasProcessing() const
{
    const auto found = values_.find("heeftVerwerking");
    return found != values_.end() && found->second.boolValue() == true;
}

// Returns a copy, so what the caller does with it reaches `values_` only when it is stored. A
// missing entry, or one that is not a map, gives an empty quiz.
QuizDocument NativeVideoEditor::processingDocument() const
{
    const auto found = values_.find("verwerking");
    return found != values_.end() && found->second.mapValue() ? *found->second.mapValue() : emptyQuiz();
}

// Translates the exercise in the model and takes the merged result into the values. The sheet may
// be gone when the answer comes, so the callback holds a `QPointer` and returns early if it is
// null. The result is an unsaved change: it is stored with the video only by `save`.
void NativeVideoEditor::translateProcessing()
{
    if (loading_ || model_.busy() || !isValidSurveySchema(processingDocument())) return;
    showError({});
    setLoading(true);
    const bool started = startQuizTranslation(
        model_, processingDocument(), [guard = QPointer<NativeVideoEditor>(this)](AdminResult<QuizDocument> merged) {
            if (!guard) return;
            guard->setLoading(false);
            if (merged) {
                // The values take their copy before the next line moves the document into the
                // author. In the other order they would be given a moved-from quiz.
                guard->values_["verwerking"] = *merged;
                if (guard->author_) guard->author_->setDocument(std::move(*merged));
                guard->markChanged();
            } else {
                // The failure in the person's words, not the console's wording of backend refusals.
                guard->model_.setError(std::nullopt);
                guard->showError(qt(userMessage(merged.error())), true);
            }
            Q_EMIT guard->operationFinished();
        });
    // Without this reset a start that was refused would leave the form and the close button
    // disabled.
    if (!started) setLoading(false);
}

// An empty message clears the line and hides the retry with it, whatever `retry` says. Operations
// use this to remove an old failure before they begin.
void NativeVideoEditor::showError(const QString& message, bool retry)
{
    error_->setText(message);
    error_->setVisible(!message.isEmpty());
    retry_->setVisible(retry && !message.isEmpty());
}

// Works out the state of every control from the current members and values, so it is also called
// with the unchanged `loading_` just to refresh. Any change to `values_`, `dirty_` or the model's
// busy state has to be followed by it, or the buttons and optional sections show the old state.
void NativeVideoEditor::setLoading(bool loading)
{
    loading_ = loading;
    // All three must be clear: the sheet's own operation, the open file chooser and the model's
    // work.
    const bool idle = !loading_ && !importing_ && !model_.busy();
    content_->setEnabled(idle);
    close_->setEnabled(idle);
    // Values that fail the content check cannot be saved: the button says so without a message.
    saveButton_->setEnabled(idle && dirty_ && isValidVideoRecord(collected(), videoProcessingChanged(values_, record_)));
    fetch_->setEnabled(idle && youTubeVideoID(youtube_->text().toStdString()).has_value());
    if (linkLabel_) {
        // The row follows the value in `values_`, not the tick box, so it is also right after the
        // values were replaced as a whole.
        const auto external = values_.find("isExterneLink");
        const bool shown = external != values_.end() && external->second.boolValue() == true;
        linkLabel_->setVisible(shown);
        link_->setVisible(shown);
    }
    // A failed first load leaves no record to show: only the error and its retry.
    content_->setVisible(valuesReady_);
    processing_->setVisible(hasProcessing());
    showProcessing();
    // The same check guards the start of `translateProcessing`, so a quiz that is not valid can
    // neither be clicked nor sent on.
    translateQuiz_->setEnabled(idle && isValidSurveySchema(processingDocument()));
    translate_->setEnabled(idle && !title_->toPlainText().isEmpty());
    // A running upload shows how far it is, and a running load that it runs, each on its own bar.
    const auto& upload = model_.videoUploadProgress();
    // The progress is a fraction, shown in thousandths: 0.375 becomes 375 of 1000. With no upload
    // the value goes back to 0 and the bar is hidden.
    progress_->setRange(0, 1000);
    progress_->setValue(upload ? static_cast<int>(*upload * 1000) : 0);
    progress_->setVisible(upload.has_value());
    loadingIndicator_->setVisible(loading_);
}

void NativeVideoEditor::showPicker(QComboBox* picker, const char* key)
{
    // A stored value none of the options names shows no choice, and stays until one is picked.
    picker->setCurrentIndex(picker->findData(qt(textOf(values_, key))));
}

// Shows the stored value first and then listens to `activated`, so only a person's choice writes
// to the record. The handler keeps the bare `key` pointer, so the key must live as long as the
// picker, as the string literals passed here do.
void NativeVideoEditor::bindPicker(QComboBox* picker, const char* key)
{
    showPicker(picker, key);
    connect(picker, &QComboBox::activated, this, [this, picker, key](int index) {
        values_[key] = picker->itemData(index).toString().toStdString();
        markChanged();
    });
}

// The flag is set first because `setLoading` reads it for the save button. Typing the old value
// back does not clear it, and only `showStoredRecord` works it out anew.
void NativeVideoEditor::markChanged()
{
    dirty_ = true;
    setLoading(loading_);
}

// The handlers of title and description only mark a change and do not write to `values_`, so both
// texts have to be read from their fields here. It returns a copy, which lets `setLoading` check
// the current form without altering the values.
Record NativeVideoEditor::collected() const
{
    auto values = values_;
    values["titel"] = title_->toPlainText().toStdString();
    values["beschrijving"] = description_->toPlainText().toStdString();
    for (const auto& [key, box] : switches_) values[key] = box->isChecked();
    return values;
}

void NativeVideoEditor::retryLoad() { loadMedia(true); }

void NativeVideoEditor::showStoredRecord()
{
    // Only a load that brought every list starts again from the stored record: a failed one keeps the edits.
    values_ = videoEditorValues(record_ ? record_->data : Record{}, model_.tenant().tenant);
    dirty_ = !record_;
    // `showTexts` sets this mark for the title alone. Without it here, refilling the description
    // would count as an edit and set `dirty_` right after it was worked out.
    description_->setProperty("showing", true);
    showTexts();
    description_->setProperty("showing", false);
    youtube_->setText(qt(textOf(values_, "link")));
    showPicker(category_, "categorie");
    showPicker(visibility_, "visibility");
    order_->setText(qt(videoOrderText(values_)));
    showExternalLink();
    showPicker(status_, "_nativeStatus");
    for (auto& [key, box] : switches_) {
        // The `toggled` handler calls `markChanged`, so without the blocker a freshly loaded
        // record could show as unsaved.
        const QSignalBlocker quiet(box);
        const auto found = values_.find(key);
        box->setChecked(found != values_.end() && found->second.boolValue() == true);
    }
    showTranslation();
    // The old author still holds the document from before the reload, so it is replaced and not
    // kept.
    showProcessing(true);
}

void NativeVideoEditor::reject()
{
    // Escape, the window's close button and Close all come here. A running load, upload or save
    // keeps the sheet; unsaved work is asked about first.
    if (loading_ || model_.busy()) return;
    if (!dirty_) return QDialog::reject();
    // `open` returns at once. The answer arrives later in the `buttonClicked` handler set up in
    // `build`.
    leave_->open();
}

// Brings the two texts into `values_` without marking a change, for work that is about to copy the
// values.
void NativeVideoEditor::readWidgets()
{
    values_["titel"] = title_->toPlainText().toStdString();
    values_["beschrijving"] = description_->toPlainText().toStdString();
}

// Only the title is marked as "showing" here. The description counts as edited unless the caller
// has set its mark, as `showStoredRecord` does.
void NativeVideoEditor::showTexts()
{
    // Showing the stored texts is no edit.
    title_->setProperty("showing", true);
    title_->setPlainText(qt(textOf(values_, "titel")));
    title_->setProperty("showing", false);
    description_->setPlainText(qt(textOf(values_, "beschrijving")));
}

// Needed after each change of language and whenever the translations in `values_` were replaced or
// merged, since the two fields do not follow the values by themselves.
void NativeVideoEditor::showTranslation()
{
    const auto language = translationLanguage_->currentData().toString().toStdString();
    // Showing a language is no edit: it must not create that language's map.
    translatedTitle_->setProperty("showing", true);
    translatedTitle_->setPlainText(qt(videoTranslation(values_, language, "titel")));
    translatedTitle_->setProperty("showing", false);
    translatedDescription_->setProperty("showing", true);
    translatedDescription_->setPlainText(qt(videoTranslation(values_, language, "beschrijving")));
    translatedDescription_->setProperty("showing", false);
}

// Wraps the work so that its own error is kept next to the plain success flag the model reports.
// It does nothing while another operation runs. Both lambdas share `failure`, so it lives until
// the last of them is gone, even when the sheet has closed.
void NativeVideoEditor::runOperation(NativeAdminModel::Work work)
{
    if (loading_ || model_.busy()) return;
    showError({});
    setLoading(true);
    // An upload or fetch fails on this sheet's own line, in the words of the failure
    // itself, with the retry; the console's line is for saves and list actions.
    auto failure = std::make_shared<std::optional<AdminError>>();
    auto watched = [work = std::move(work), failure]() -> AdminResult<NativeAdminModel::Apply> {
        auto done = work();
        if (!done) *failure = done.error();
        return done;
    };
    const bool started = model_.performWithScope(std::move(watched), [guard = QPointer<NativeVideoEditor>(this), failure](bool success) {
        if (!guard) return;
        guard->setLoading(false);
        if (!success) {
            // `failure` is empty when the operation failed without the work returning an error.
            // Then the model's own message is used, which has to be read before the next line
            // clears it.
            const auto message = *failure ? userMessage(**failure) : guard->model_.error().value_or("");
            guard->model_.setError(std::nullopt);
            guard->showError(qt(message), true);
        }
        Q_EMIT guard->operationFinished();
    });
    if (!started) setLoading(false);
}

void NativeVideoEditor::translate()
{
    if (loading_ || model_.busy()) return;
    // The title and description handlers do not write to `values_`, so without this step the copy
    // captured below would carry the texts from before the latest typing.
    readWidgets();
    showError({});
    setLoading(true);
    // The translation holds the model busy and nothing more: a notice or error the console shows stays,
    // and a failure is said on this sheet's own line, in the words of the failure itself, with the retry.
    const QPointer<NativeVideoEditor> guard(this);
    model_.performBusy(
        [scope = model_.scope(), id = id_, values = values_, guard]() -> AdminResult<NativeAdminModel::Apply> {
            auto translations = translateVideo(*scope, id, values);
            if (!translations) return std::unexpected(translations.error());
            // The work itself uses only its captured copies. The sheet is touched in this returned
            // step alone, and only if it still exists. The translations are merged into the values
            // as they are by then, shown for the selected language and marked as unsaved.
            return [guard, translations = *translations](NativeAdminModel&) {
                if (!guard) return;
                mergeVideoTranslations(guard->values_, translations);
                guard->showTranslation();
                guard->markChanged();
            };
        },
        [guard](AdminResult<void> outcome) {
            if (!guard) return;
            guard->setLoading(false);
            if (!outcome) guard->showError(qt(userMessage(outcome.error())), true);
            Q_EMIT guard->operationFinished();
        });
}

// Without a news switch the answer is no news. The category is passed on even when the switch is
// off, so `news` is what tells whether it counts.
RelatedVideoContent NativeVideoEditor::relatedContent() const
{
    RelatedVideoContent related;
    related.knowledge = relatedKnowledge_->isChecked();
    related.news = relatedNews_ && relatedNews_->isChecked();
    if (newsCategory_) related.newsCategory = newsCategory_->text().toStdString();
    return related;
}

// Stores the form through `saveVideo`, handing over copies together with the original record and
// the related content. It leaves `loading_` alone, so what locks the form meanwhile is the model's
// busy state, followed through `busyChanged`.
void NativeVideoEditor::save()
{
    values_ = collected();
    // Values that fail the content check are never saved; the disabled button already says so.
    if (!isValidVideoRecord(values_, videoProcessingChanged(values_, record_))) return;
    model_.performWithScope(
        [scope = model_.scope(), school = schoolID_, id = id_, values = values_, record = record_, related = relatedContent()]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto saved = saveVideo(*scope, school, id, values, record, related); !saved) return std::unexpected(saved.error());
            // An empty step: a successful save has nothing to write back, as the sheet closes.
            return NativeAdminModel::Apply{};
        },
        // A failure is the console's error alone, set by the frame; the sheet stays open with its edits.
        [guard = QPointer<NativeVideoEditor>(this)](bool success) {
            // `accept` does not pass through `reject`, so a saved sheet closes without the
            // question although `dirty_` is still set.
            if (guard && success) guard->accept();
        });
}

} // namespace Korvane::Admin
