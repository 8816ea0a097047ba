// How the news item editor sheet is laid out, loaded, previewed, translated and saved.

#include "Korvane/Admin/Content/News/NativeNewsEditor.h"

#include "Korvane/Admin/Content/News/RecordPickerOption.h"
#include "Korvane/Admin/Content/News/UploadImage.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Assistants/Editor/AssistantVoiceOptions.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Records/KnowledgeRecords.h"
#include "Korvane/Widgets/GrowingTextField.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QScopeGuard>
#include <QDateEdit>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;

// Pairs the stored link type with its label key, in the order the picker lists them. The stored
// value becomes the entry's data, which `fill` searches for, `payload` writes back and `syncLink`
// compares.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> linkTypeKeys = {{
    {"none", "ADMIN.NIEUWS.DIALOG.NO_LINK"},
    {"external", "ADMIN.NIEUWS.DIALOG.EXTERNAL_LINK"},
    {"video", "SHARED.EDIT_KNOWLEDGE_BASE.LINK_TYPES.VIDEO"},
    {"sidebar", "SHARED.EDIT_KNOWLEDGE_BASE.LINK_TYPES.SIDEBAR"},
}};

} // namespace

// The order matters: the identifier is settled first, then the controls are made, and only then
// does the load start, since its first steps already set widgets.
NativeNewsEditor::NativeNewsEditor(NativeAdminModel& model, std::optional<AdminManagedRecord> record,
                       std::shared_ptr<CloudBackend::Storage> storage, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(model), record_(std::move(record)), storage_(std::move(storage)), l10n_(l10n)
{
    setObjectName(QStringLiteral("newsEditor"));
    setWindowTitle(text(record_ ? "ADMIN.NIEUWS.EDIT_NEWS" : "ADMIN.NIEUWS.NEW_NEWS"));
    resize(640, 820);
    // A new item gets its identifier here and not at the save. Translating, saving and a second
    // try after a refused save therefore all speak of the same item instead of making another.
    id_ = record_ ? record_->id : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    build();
    load();
}

// Runs at opening and again from the retry button. It ends in `fill` on success and in
// `loadFailed` otherwise.
void NativeNewsEditor::load()
{
    // The pictures and videos first, then the item's values: a failure of either leaves the
    // values as they were, with the error and its retry.
    loading_ = true;
    showError({});
    refresh();
    inBackground([scope = model_.scope(), guard = QPointer<NativeNewsEditor>(this)] {
        auto pictures = loadNewsMedia(*scope, true);
        // The videos are asked for only if the pictures came. The empty result used otherwise is
        // never looked at, because the pictures' error returns first below.
        auto videos = pictures ? loadNewsMedia(*scope, false) : AdminResult<std::vector<AdminManagedRecord>>{};
        onMainThread(guard, [pictures = std::move(pictures), videos = std::move(videos)](NativeNewsEditor& editor) {
            // Lowered before either outcome is handled: `fill` and `loadFailed` both end in
            // `refresh`, which would otherwise keep the form hidden.
            editor.loading_ = false;
            if (!pictures) return editor.loadFailed(qt(userMessage(pictures.error())));
            if (!videos) return editor.loadFailed(qt(userMessage(videos.error())));
            editor.pictures_ = *pictures;
            editor.videos_ = *videos;
            editor.fill();
        });
    });
}

void NativeNewsEditor::loadFailed(const QString& message)
{
    // Leaves `filled_` alone. After a failed first load it keeps the save off; after a failed
    // reload of a form filled earlier, the values and the save remain usable.
    showError(message);
    refresh();
}

void NativeNewsEditor::fill()
{
    // Down until the last step, so that the early return below leaves the save off.
    filled_ = false;
    // The controls' own change signals while the stored values go in are no edits.
    filling_ = true;
    // Lowers the flag on every way out, the early return included; were it left up, `edited` would
    // ignore all typing from then on.
    const auto filled = qScopeGuard([this] { filling_ = false; });
    const auto now = DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now());
    // A new item is read from an empty record, so both cases run through the same code and start
    // from a full payload.
    auto read = newsPayloadFromDocument(record_ ? record_->data : Record{}, now);
    if (!read) {
        // An item whose date no form reads cannot be edited here; saving stays off.
        showError(qt(userMessage(unavailableFailure())));
        refresh();
        return;
    }
    initial_ = std::move(*read);
    if (record_) {
        // Only a stored item can have translations to read, and an empty set adds no key to the
        // payload.
        auto translations = newsTranslationsOf(record_->data);
        if (!translations.empty()) initial_["translations"] = std::move(translations);
    }
    // `translations_` is the working copy behind the language picker. It is emptied first, so that
    // a retry does not mix earlier typing with the stored texts.
    translations_.clear();
    if (const auto held = initial_.find("translations"); held != initial_.end() && held->second.mapValue())
        translations_ = *held->second.mapValue();
    // Redraws the language already chosen, so a reload does not move the picker back to its first
    // choice.
    showTranslation(translationLanguage_);
    for (auto& [key, widget] : texts_) {
        const auto value = qt(recordTextOrEmpty(initial_, key));
        // Setting a text emits its change signal: the description thereby reaches the preview,
        // while `edited` returns early because of `filling_`.
        if (auto* line = qobject_cast<QLineEdit*>(widget)) line->setText(value);
        else if (auto* block = qobject_cast<QPlainTextEdit*>(widget)) block->setPlainText(value);
    }
    // Written the way `payload` reads it, through the default locale. With Dutch settings 1200
    // appears as "1.200" and is read back as 1200.
    if (const auto order = initial_.find("order"); order != initial_.end() && order->second.intValue())
        order_->setText(QLocale().toString(static_cast<qlonglong>(*order->second.intValue())));
    // A stored category outside the list shows no choice and keeps the save off until one is picked.
    category_->setCurrentIndex(category_->findText(qt(recordTextOrEmpty(initial_, "categorie"))));
    // The `at` lookups here and below need their keys in the payload read above; a missing key
    // would throw. The seconds are taken in local time and only the day is kept.
    if (const auto date = initial_.at("datum").timestampValue())
        date_->setDate(QDateTime::fromSecsSinceEpoch(date->seconds, Qt::LocalTime).date());
    QStringList tags;
    // Each tag is taken to be text, as the dereference requires.
    if (const auto* list = initial_.at("tags").arrayValue())
        for (const auto& tag : *list) tags << qt(*tag.stringValue());
    tags_->setText(tags.join(QStringLiteral(", ")));
    // A flag that holds no boolean counts as unticked.
    staff_->setChecked(initial_.at("medewerker").boolValue().value_or(false));
    pupils_->setChecked(initial_.at("leerling").boolValue().value_or(false));
    admins_->setChecked(initial_.at("admin").boolValue().value_or(false));
    // "—" first (nothing chosen), then the library's records by name; a stored choice the
    // library no longer lists stays, by its identifier.
    const auto choose = [](QComboBox* box, const std::vector<AdminManagedRecord>& records, const std::string& id) {
        // Clearing and refilling moves the current index several times, and for the pictures each
        // move would start a preview load. The signals are held back and the preview is loaded
        // once, further down.
        const QSignalBlocker quiet(box);
        box->clear();
        box->addItem(QStringLiteral("\u2014"), QString());
        for (const auto& record : records) {
            const auto option = recordPickerOption(record);
            box->addItem(qt(option.label), qt(option.tag));
        }
        const auto value = qt(id);
        // Without this entry a choice missing from the library would fall back to the dash, and
        // the next save would wipe it.
        if (!id.empty() && box->findData(value) < 0) box->addItem(value, value);
        // An empty choice ends at the dash: a search that finds nothing gives -1, which is raised
        // to 0.
        box->setCurrentIndex(std::max(0, box->findData(value)));
    };
    choose(picture_, pictures_, recordTextOrEmpty(initial_, "beeld"));
    // As with the category: a stored link type outside the four shows no choice, is kept as stored and keeps the
    // save off until one is picked.
    linkType_->setCurrentIndex(linkType_->findData(qt(recordTextOrEmpty(initial_, "linkType"))));
    choose(video_, videos_, recordTextOrEmpty(initial_, "videoReference"));
    // Relies on the order in which `build` adds the entries: published at 0, draft at 1. Any
    // stored value other than "draft" shows as published.
    status_->setCurrentIndex(recordTextOrEmpty(initial_, "_nativeStatus") == "draft" ? 1 : 0);
    // Called by hand because the picker signals only a changed index; a link type equal to the one
    // already shown would leave the video row as it was.
    syncLink();
    loadPreview();
    // A new item counts as changed from the start: cancelling it always asks.
    dirty_ = !record_;
    // Raised before `refresh`, which reads it to decide on the save button.
    filled_ = true;
    refresh();
}

void NativeNewsEditor::loadPreview()
{
    // A later choice wins: an answer for an earlier one is dropped.
    const int revision = ++previewRevision_;
    previewImage_->clear();
    previewImage_->hide();
    previewError_->hide();
    previewRetry_->hide();
    const auto picture = picture_->currentData().toString().toStdString();
    // The counter has already moved on, so choosing the dash also discards an answer still under
    // way and leaves the preview blank.
    if (picture.empty() || !storage_) return;
    inBackground([scope = model_.scope(), storage = storage_, picture, revision, guard = QPointer<NativeNewsEditor>(this)] {
        auto bytes = newsImageData(*scope, *storage, picture);
        onMainThread(guard, [bytes = std::move(bytes), revision](NativeNewsEditor& editor) {
            if (revision != editor.previewRevision_) return;
            if (!bytes) {
                editor.previewError_->setText(qt(userMessage(bytes.error())));
                editor.previewError_->show();
                editor.previewRetry_->show();
                return;
            }
            QImage image;
            // Data that Qt cannot decode as an image leaves the preview hidden.
            if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()))) return;
            // Fitted, at most 220 points high.
            const auto shown = QPixmap::fromImage(image).scaled(editor.picture_->width(), 220, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // The box is as wide as the picture picker at this moment. With a width of 400, a
            // picture of 1600 by 1200 becomes 293 by 220: the height is the tighter limit. A small
            // picture is enlarged to fit.
            editor.previewImage_->setPixmap(shown);
            editor.previewImage_->show();
        });
    });
}

void NativeNewsEditor::edited()
{
    // After a failed load what is typed still counts, so that Cancel asks before dropping it.
    if (filling_) return;
    // Typing something and then undoing it still counts as a change; only `fill` sets the flag
    // back.
    dirty_ = true;
    refresh();
}

// Sets what can be used from the model's busy state and the flags `loading_`, `filled_` and
// `dirty_`. Code that changes one of these has to call it afterwards.
void NativeNewsEditor::refresh()
{
    const bool busy = model_.busy();
    const bool locked = busy || loading_;
    progress_->setVisible(locked);
    // While the item loads (or a picture uploads) the form waits behind the indicator.
    sections_->setVisible(!loading_);
    // Locked during a save, translation or upload too, so the controls cannot drift from the
    // payload already taken. The preview section is left out and can still be read.
    for (auto* section : {itemSection_, pictureSection_, audienceSection_, translationSection_}) section->setEnabled(!locked);
    // The payload is built from the controls as the last condition, so that work is done only when
    // the cheaper ones hold.
    saveButton_->setEnabled(filled_ && !locked && dirty_ && isValidNewsPayload(payload()));
    retry_->setEnabled(!locked);
    cancel_->setEnabled(!locked);
    upload_->setEnabled(!locked && storage_ != nullptr);
}

void NativeNewsEditor::reject()
{
    // Escape and closing the window also arrive here, not just the Cancel button, so returning
    // keeps the sheet open until the running work has ended.
    if (model_.busy() || loading_) return;
    if (!dirty_) return QDialog::reject();
    // The box is reused for every question. Without removing the old buttons each attempt to close
    // would add another pair.
    for (auto* button : unsaved_->buttons()) {
        unsaved_->removeButton(button);
        button->deleteLater();
    }
    auto* drop = unsaved_->addButton(qt(l10n_.text("COMMON.CLOSE")), QMessageBox::DestructiveRole);
    unsaved_->addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole);
    // Drops the handler of the previous question, which compares with a button that has just been
    // removed.
    unsaved_->disconnect(this);
    connect(unsaved_, &QMessageBox::buttonClicked, this, [this, drop](QAbstractButton* button) {
        // Calls the base class directly: going through this class's `reject` would ask the same
        // question again. Any other button just closes the box and keeps the edits.
        if (button == drop) QDialog::reject();
    });
    unsaved_->open();
}

QString NativeNewsEditor::text(std::string_view key) const { return qt(l10n_.text(key)); }

namespace {

// One section of the grouped form: a framed box with its own label column.
QFormLayout* formSection(QGroupBox* section)
{
    auto* fields = new QFormLayout(section);
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return fields;
}

} // namespace

void NativeNewsEditor::build()
{
    auto* outer = new QVBoxLayout(this);
    // A refused save is the model's error, seen here above the kept values; the retry below is only the load's.
    messages_ = new AdminMessages(model_, this);
    outer->addWidget(messages_);
    progress_ = loadingBar(this, QStringLiteral("newsLoading"));
    outer->addWidget(progress_, 0, Qt::AlignHCenter);
    error_ = sheetError(this);
    // The retry reads the pictures, the videos and the item afresh, dropping unsaved edits.
    retry_ = new QPushButton(qt(l10n_.text("DOCUMENT_PREVIEW.RETRY")), this);
    retry_->setObjectName(QStringLiteral("newsRetry"));
    retry_->hide();
    connect(retry_, &QPushButton::clicked, this, &NativeNewsEditor::load);
    auto* failure = new QHBoxLayout;
    failure->addWidget(error_, 1);
    failure->addWidget(retry_, 0, Qt::AlignTop);
    outer->addLayout(failure);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* form = new QWidget(scroll);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    sections_ = new QWidget(form);
    auto* stack = new QVBoxLayout(sections_);
    stack->setContentsMargins(0, 0, 0, 0);
    column->addWidget(sections_);
    column->addStretch();

    // The item: its texts, order, date, category, tags and status.
    itemSection_ = new QGroupBox(sections_);
    itemSection_->setObjectName(QStringLiteral("newsItemSection"));
    auto* fields = formSection(itemSection_);
    // The same table later makes the translation fields. Each key is stored beside its widget, and
    // `fill` and `payload` walk those pairs, so a field added to the table is read and written
    // without further code.
    for (const auto& field : newsTextFields) {
        QWidget* edit = nullptr;
        if (field.multiLine) edit = growingPlainTextField(itemSection_, 3, 12);
        else edit = new QLineEdit(itemSection_);
        edit->setObjectName(QStringLiteral("field-") + qt(field.key));
        fields->addRow(text(std::string("ADMIN.NIEUWS.DIALOG.") + std::string(field.labelSuffix)), edit);
        texts_.emplace_back(std::string(field.key), edit);
    }
    // Takes any text; whether it is a whole number is decided when `payload` reads it.
    order_ = new QLineEdit(itemSection_);
    order_->setObjectName(QStringLiteral("newsOrder"));
    fields->addRow(text("ADMIN.NIEUWS.DIALOG.ORDER_NUMBER"), order_);
    date_ = new QDateEdit(itemSection_);
    date_->setCalendarPopup(true);
    date_->setDisplayFormat(QStringLiteral("d MMM yyyy"));
    fields->addRow(text("ADMIN.NIEUWS.DIALOG.DATE"), date_);
    category_ = new QComboBox(itemSection_);
    category_->setObjectName(QStringLiteral("newsCategory"));
    // The shown name is the stored value, so `payload` takes the text here, whereas the other
    // pickers carry their stored value as data.
    for (const auto category : newsCategories) category_->addItem(qt(category));
    fields->addRow(text("ADMIN.NIEUWS.DIALOG.CATEGORY"), category_);
    tags_ = new QLineEdit(itemSection_);
    tags_->setObjectName(QStringLiteral("newsTags"));
    fields->addRow(text("ADMIN.NIEUWS.DIALOG.TAGS"), tags_);
    status_ = new QComboBox(itemSection_);
    status_->setObjectName(QStringLiteral("status"));
    // Published has to come first: `fill` chooses between these two by position.
    status_->addItem(text("ADMIN.ADMIN_NEWS.PUBLISHED_STATUS"), QStringLiteral("publish"));
    status_->addItem(text("ADMIN.ADMIN_NEWS.DRAFT_STATUS"), QStringLiteral("draft"));
    fields->addRow(text("ADMIN.ADMIN_NEWS.STATUS"), status_);
    stack->addWidget(itemSection_);

    // The picture and the link.
    pictureSection_ = new QGroupBox(sections_);
    pictureSection_->setObjectName(QStringLiteral("newsPictureSection"));
    fields = formSection(pictureSection_);
    // The photo picker: the desktop's file dialog over the pictures it can read.
    upload_ = new QPushButton(symbolIcon("photo.badge.plus"), text("ADMIN.NIEUWS.DIALOG.SELECT_IMAGE"), pictureSection_);
    upload_->setObjectName(QStringLiteral("uploadPicture"));
    upload_->setEnabled(storage_ != nullptr);
    connect(upload_, &QPushButton::clicked, this, &NativeNewsEditor::choosePicture);
    fields->addRow(upload_);
    picture_ = new QComboBox(pictureSection_);
    picture_->setObjectName(QStringLiteral("picture"));
    // The dash carries empty data, which is how "no picture" is stored and recognised.
    picture_->addItem(QStringLiteral("\u2014"), QString());
    fields->addRow(text("ADMIN.NIEUWS.DIALOG.SELECT_IMAGE"), picture_);
    previewImage_ = new QLabel(pictureSection_);
    previewImage_->setObjectName(QStringLiteral("newsPicturePreview"));
    previewImage_->setAccessibleName(text("ADMIN.NIEUWS.DIALOG.SELECT_IMAGE"));
    previewImage_->hide();
    fields->addRow(previewImage_);
    previewError_ = sheetError(this);
    // Made by the sheet's helper but moved into the section, so that it is hidden and locked
    // together with the picture it speaks of.
    previewError_->setParent(pictureSection_);
    previewError_->setObjectName(QStringLiteral("newsPictureError"));
    previewRetry_ = new QPushButton(qt(l10n_.text("DOCUMENT_PREVIEW.RETRY")), pictureSection_);
    previewRetry_->setObjectName(QStringLiteral("newsPictureRetry"));
    previewRetry_->hide();
    connect(previewRetry_, &QPushButton::clicked, this, &NativeNewsEditor::loadPreview);
    auto* previewFailure = new QHBoxLayout;
    previewFailure->addWidget(previewError_, 1);
    previewFailure->addWidget(previewRetry_);
    fields->addRow(previewFailure);
    // Connected only after the preview's widgets exist and the dash is in, since adding a first
    // entry changes the index and the slot uses those widgets.
    connect(picture_, &QComboBox::currentIndexChanged, this, &NativeNewsEditor::loadPreview);
    linkType_ = new QComboBox(pictureSection_);
    linkType_->setObjectName(QStringLiteral("linkType"));
    for (const auto& [type, key] : linkTypeKeys) linkType_->addItem(text(key), qt(type));
    // Has to follow the loop above: the first entry added moves the index to 0, and `syncLink`
    // would then reach for the video picker, which is made only below.
    connect(linkType_, &QComboBox::currentIndexChanged, this, &NativeNewsEditor::syncLink);
    fields->addRow(text("ADMIN.NIEUWS.DIALOG.LINK"), linkType_);
    video_ = new QComboBox(pictureSection_);
    video_->setObjectName(QStringLiteral("videoReference"));
    video_->addItem(QStringLiteral("\u2014"), QString());
    fields->addRow(text("SHARED.EDIT_KNOWLEDGE_BASE.SELECT_VIDEO"), video_);
    stack->addWidget(pictureSection_);

    // The audiences.
    audienceSection_ = new QGroupBox(sections_);
    audienceSection_->setObjectName(QStringLiteral("newsAudienceSection"));
    fields = formSection(audienceSection_);
    staff_ = new QCheckBox(text("ADMIN.NIEUWS.DIALOG.EMPLOYEE"), audienceSection_);
    staff_->setObjectName(QStringLiteral("audience-medewerker"));
    // Made in every edition, shown or not, because `fill` sets it and `payload` reads it.
    pupils_ = new QCheckBox(text("ADMIN.NIEUWS.DIALOG.STUDENT"), audienceSection_);
    pupils_->setObjectName(QStringLiteral("audience-leerling"));
    admins_ = new QCheckBox(text("ADMIN.NIEUWS.DIALOG.ADMIN"), audienceSection_);
    admins_->setObjectName(QStringLiteral("audience-admin"));
    fields->addRow(staff_);
    // Pupils are an audience of the school edition only; elsewhere the stored flag stays as read.
    if (model_.services().edition == DesktopBrand::school) fields->addRow(pupils_);
    else pupils_->hide();
    fields->addRow(admins_);
    stack->addWidget(audienceSection_);

    // The description as readers will see it, folded until asked for.
    auto* previewSection = new QGroupBox(sections_);
    previewSection->setObjectName(QStringLiteral("newsPreviewSection"));
    fields = formSection(previewSection);
    auto* previewToggle = new QToolButton(previewSection);
    previewToggle->setObjectName(QStringLiteral("newsPreviewToggle"));
    previewToggle->setText(text("BRANDING.PREVIEW"));
    previewToggle->setCheckable(true);
    previewToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    previewToggle->setArrowType(Qt::RightArrow);
    previewToggle->setAutoRaise(true);
    fields->addRow(previewToggle);
    preview_ = new MarkdownView(previewSection);
    preview_->setObjectName(QStringLiteral("newsPreview"));
    preview_->setExternalOpener([](const QUrl& url) { QDesktopServices::openUrl(url); });
    fields->addRow(preview_);
    fields->setRowVisible(preview_, false);
    // `fields` is reused for each section in turn; the copy captured here is the pointer to the
    // preview's own layout.
    connect(previewToggle, &QToolButton::toggled, this, [fields, previewToggle, this](bool open) {
        previewToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        fields->setRowVisible(preview_, open);
    });
    stack->addWidget(previewSection);

    buildTranslations(stack);
    scroll->setWidget(form);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = cancel_ = new QPushButton(qt(l10n_.text("COMMON.CANCEL")), this);
    // The slot is virtual, so a click ends in this class's `reject` with its check for unsaved
    // changes.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    saveButton_ = new QPushButton(text("ADMIN.NIEUWS.DIALOG.SAVE"), this);
    saveButton_->setObjectName(QStringLiteral("save"));
    // Enter in a single-line field presses this button, provided it is enabled.
    saveButton_->setDefault(true);
    connect(saveButton_, &QPushButton::clicked, this, &NativeNewsEditor::save);
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton_);
    outer->addLayout(buttons);
    // The model can become busy through work started elsewhere, so the locks follow its signal and
    // not only this sheet's own calls.
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeNewsEditor::refresh);
    // Made once without buttons; `reject` adds them each time it asks.
    unsaved_ = new QMessageBox(QMessageBox::Warning, qt(l10n_.text("GROUP_PAGE.AI_POLICY.UNSAVED")),
                               qt(l10n_.text("GROUP_PAGE.AI_POLICY.UNSAVED")), QMessageBox::NoButton, this);
    unsaved_->setObjectName(QStringLiteral("newsUnsaved"));
    // Only the description feeds the preview, folded or not, so unfolding shows the present text
    // without a load.
    for (auto& [key, widget] : texts_)
        if (auto* block = qobject_cast<QPlainTextEdit*>(widget); block && key == "beschrijving")
            connect(block, &QPlainTextEdit::textChanged, this, [this, block] { preview_->setSource(block->toPlainText()); });
    // Every edit marks the item changed and rechecks the save.
    for (auto& [key, widget] : texts_) {
        // These connections come last because `edited` ends in `refresh`, which touches controls
        // from all over the form.
        if (auto* line = qobject_cast<QLineEdit*>(widget)) connect(line, &QLineEdit::textChanged, this, &NativeNewsEditor::edited);
        else if (auto* block = qobject_cast<QPlainTextEdit*>(widget)) connect(block, &QPlainTextEdit::textChanged, this, &NativeNewsEditor::edited);
    }
    for (auto* line : {order_, tags_}) connect(line, &QLineEdit::textChanged, this, &NativeNewsEditor::edited);
    // Once typed, the field shows the tags as they are stored: each once, joined by ", ".
    connect(tags_, &QLineEdit::editingFinished, this, [this] {
        // The text is set only if it differs. Leaving an untouched field would otherwise risk
        // counting as an edit; "a,a" does become "a" and marks the item changed.
        QStringList tags;
        for (const auto& tag : uniqueCommaSeparatedValues(tags_->text().toStdString())) tags << qt(tag);
        if (const auto joined = tags.join(QStringLiteral(", ")); joined != tags_->text()) tags_->setText(joined);
    });
    // `activated` fires for a choice made by the user, not for an index set in code. Code that
    // picks an entry on the user's behalf must therefore call `edited` itself, as the upload does.
    for (auto* box : {category_, picture_, linkType_, video_, status_}) connect(box, &QComboBox::activated, this, &NativeNewsEditor::edited);
    // Unlike the pickers above, this signal also fires for a date set in code; while the form is
    // being filled, `filling_` keeps it from counting.
    connect(date_, &QDateEdit::dateChanged, this, &NativeNewsEditor::edited);
    for (auto* box : {staff_, pupils_, admins_}) connect(box, &QCheckBox::toggled, this, &NativeNewsEditor::edited);
}

void NativeNewsEditor::buildTranslations(QVBoxLayout* stack)
{
    translationSection_ = new QGroupBox(text("ADMIN.NIEUWS.DIALOG.TRANSLATIONS"), sections_);
    translationSection_->setObjectName(QStringLiteral("newsTranslationSection"));
    auto* fields = formSection(translationSection_);
    languages_ = new QComboBox(translationSection_);
    languages_->setObjectName(QStringLiteral("translationLanguage"));
    // Dutch is the item's own text; the others are its translations, named in the interface language.
    const auto shownIn = l10n_.language() ? l10n_.language()->value() : std::string("nl");
    for (const auto code : newsTranslationLanguages) {
        if (code == "nl") continue;
        languages_->addItem(qt(AssistantVoiceOptions::languageName(code, shownIn)), qt(code));
    }
    // Starts with English. If the list lacks it the search gives -1, the text comes out empty, and
    // `showTranslation` returns at once for an empty language.
    translationLanguage_ = languages_->itemData(languages_->findData(QStringLiteral("en"))).toString().toStdString();
    // Nothing has to be saved before switching: every change of a text has already been put into
    // `translations_` under the old language.
    connect(languages_, &QComboBox::activated, this, [this](int index) { showTranslation(languages_->itemData(index).toString().toStdString()); });
    fields->addRow(qt(l10n_.text("SETTINGS.LANGUAGE")), languages_);
    for (const auto& field : newsTextFields) {
        // A field gets a row here only if it is in the list of translatable ones too.
        if (std::ranges::find(newsTranslatableFields, field.key) == newsTranslatableFields.end()) continue;
        QWidget* edit = nullptr;
        const std::string key(field.key);
        // Shared by all translation fields, each copy holding its own key; the language is looked
        // up when something is typed, so the fields serve whichever one is chosen.
        const auto store = [this, key](const QString& typed) {
            // While `showTranslation` fills the fields their signals arrive here as well. Without
            // this check, merely looking at an untranslated language would create an entry of
            // empty texts for it.
            if (showingTranslation_) return;
            auto& language = translations_[translationLanguage_];
            // The lookup creates a missing language with a value that is no map; it becomes an
            // empty map before the field goes in.
            if (!language.mapValue()) language = AnyValue(AnyValue::Map{});
            // The map is copied out, changed and put back whole, so the language's other fields
            // are kept.
            auto map = *language.mapValue();
            map[key] = typed.toStdString();
            language = AnyValue(std::move(map));
            edited();
        };
        if (field.multiLine) {
            auto* block = growingPlainTextField(translationSection_, 3, 12);
            // A text block's signal carries no text, so it is read from the widget; the line
            // edit's signal passes it along.
            connect(block, &QPlainTextEdit::textChanged, this, [block, store] { store(block->toPlainText()); });
            edit = block;
        } else {
            auto* line = new QLineEdit(translationSection_);
            connect(line, &QLineEdit::textChanged, this, store);
            edit = line;
        }
        edit->setObjectName(QStringLiteral("translation-") + qt(field.key));
        fields->addRow(text(std::string("ADMIN.NIEUWS.DIALOG.") + std::string(field.labelSuffix)), edit);
        translationTexts_.emplace_back(key, edit);
    }
    auto* translate = new QPushButton(text("ADMIN.NIEUWS.DIALOG.AUTO_TRANSLATE_TOOLTIP"), translationSection_);
    translate->setObjectName(QStringLiteral("translate"));
    connect(translate, &QPushButton::clicked, this, &NativeNewsEditor::translate);
    fields->addRow(translate);
    stack->addWidget(translationSection_);
}

// Serves the picker, `fill` and a finished translation alike: makes the language the current one
// and shows its held texts.
void NativeNewsEditor::showTranslation(const std::string& language)
{
    if (language.empty()) return;
    translationLanguage_ = language;
    // Keeps the picker in step when the call does not come from it. Setting the index does not
    // emit `activated`, so this does not call itself again.
    if (const int index = languages_->findData(qt(language)); index >= 0) languages_->setCurrentIndex(index);
    showingTranslation_ = true;
    const auto held = translations_.find(language);
    const auto* fields = held == translations_.end() ? nullptr : held->second.mapValue();
    for (auto& [key, widget] : translationTexts_) {
        // A language or field without a translation empties the widget; the text of the language
        // shown before must not stay behind.
        const auto value = fields ? qt(recordTextOrEmpty(*fields, key)) : QString();
        if (auto* line = qobject_cast<QLineEdit*>(widget)) line->setText(value);
        else if (auto* block = qobject_cast<QPlainTextEdit*>(widget)) block->setPlainText(value);
    }
    showingTranslation_ = false;
}

void NativeNewsEditor::translate()
{
    showError({});
    const QPointer<NativeNewsEditor> guard(this);
    // The payload is taken now, so the translation is made from the texts on screen, unsaved ones
    // included. The form is changed only in the function the work returns.
    model_.performBusy(
        [scope = model_.scope(), id = id_, made = payload(), guard]() -> AdminResult<NativeAdminModel::Apply> {
            auto answered = translateNews(*scope, id, made);
            if (!answered) return std::unexpected(answered.error());
            return [guard, answered = std::move(*answered)](NativeAdminModel&) {
                if (!guard) return;
                for (const auto& [language, fields] : answered) {
                    auto& held = guard->translations_[language];
                    // Merges field by field: with a title and a description held and only a title
                    // in the answer, the title is replaced and the description stays.
                    auto map = held.mapValue() ? *held.mapValue() : AnyValue::Map{};
                    for (const auto& [field, value] : fields) map[field] = value;
                    held = AnyValue(std::move(map));
                }
                // The fields are redrawn with their storing handler silenced, so the change has to
                // be reported by the call to `edited` that follows.
                guard->showTranslation(guard->translationLanguage_);
                guard->edited();
            };
        },
        [guard](AdminResult<void> outcome) {
            if (guard && !outcome) guard->showError(qt(userMessage(outcome.error())));
        });
}

void NativeNewsEditor::choosePicture()
{
    if (loading_ || model_.busy()) return;
    const auto chosen = QFileDialog::getOpenFileName(this, text("ADMIN.NIEUWS.DIALOG.SELECT_IMAGE"), QString(),
                                                     QStringLiteral("*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic *.tif *.tiff"));
    // Dismissing the dialog gives an empty name and changes nothing.
    if (chosen.isEmpty()) return;
    QFile file(chosen);
    if (!file.open(QIODevice::ReadOnly)) return showError(qt(userMessage(unavailableFailure())));
    // One byte past the limit is enough to refuse an oversized file without reading it all.
    uploadPicture(file.read(uploadImageInputLimit + 1));
}

void NativeNewsEditor::uploadPicture(const QByteArray& bytes)
{
    // Checked again although `choosePicture` did so: the file dialog runs its own event loop, in
    // which a load or another action can have begun.
    if (!storage_ || loading_ || model_.busy()) return;
    showError({});
    // The model's busy state alone would only lock the form; this flag also hides it. The
    // completion below lowers it after success and failure alike, or the sheet could never be
    // closed.
    loading_ = true;
    refresh();
    // The picture is named after the item it is for, as its title stands now.
    const auto made = payload();
    // A payload without a title gives an empty one and does not stop the upload.
    const auto* titleValue = made.contains("titel") ? made.at("titel").stringValue() : nullptr;
    const auto title = QString::fromStdString(titleValue ? *titleValue : std::string());
    const QPointer<NativeNewsEditor> guard(this);
    model_.performBusy(
        [scope = model_.scope(), storage = storage_, bytes, title = title.toStdString(), guard]() -> AdminResult<NativeAdminModel::Apply> {
            // Preparing and storing run in turn, and the first failure ends the work with its
            // error, leaving the picker unchanged.
            auto png = preparedUploadImage(bytes);
            if (!png) return std::unexpected(png.error());
            const DesktopCore::Bytes data(png->begin(), png->end());
            auto stored = uploadNewsImage(*scope, *storage, data, title);
            if (!stored) return std::unexpected(stored.error());
            return [guard, picture = *stored](NativeAdminModel&) {
                if (!guard) return;
                // The new picture leads the list and is the one chosen.
                guard->pictures_.insert(guard->pictures_.begin(), picture);
                // Position 1 is right below the dash, which `fill` and the empty choice expect at
                // 0.
                guard->picture_->insertItem(1, qt(recordName(picture.data, picture.id)), qt(picture.id));
                // Inserting has moved any picture chosen before down by one, so the index really
                // changes here and its signal loads the new preview.
                guard->picture_->setCurrentIndex(1);
                guard->edited();
            };
        },
        [guard](AdminResult<void> outcome) {
            if (!guard) return;
            guard->loading_ = false;
            if (!outcome) guard->showError(qt(userMessage(outcome.error())));
            guard->refresh();
        });
}

void NativeNewsEditor::syncLink()
{
    const auto type = linkType_->currentData().toString();
    // Only the picker's use and visibility change. The chosen video stays in it, and `payload`
    // writes it whatever the link type, so switching away and back loses nothing.
    video_->setEnabled(type == u"video");
    if (auto* fields = qobject_cast<QFormLayout*>(video_->parentWidget() ? video_->parentWidget()->layout() : nullptr))
        fields->setRowVisible(video_, type == u"video");
}

// Gathers what the controls now hold without changing anything; `refresh`, `save`, `translate` and
// the upload all use it.
Record NativeNewsEditor::payload() const
{
    // Starts from the values as read, so fields without a control go back unchanged, and a
    // category or link type without a choice keeps its stored value.
    Record made = initial_;
    for (const auto& [key, widget] : texts_) {
        QString value;
        if (const auto* line = qobject_cast<const QLineEdit*>(widget)) value = line->text();
        else if (const auto* block = qobject_cast<const QPlainTextEdit*>(widget)) value = block->toPlainText();
        made[key] = value.toStdString();
    }
    // The order as the user's locale writes whole numbers; anything else is refused by the save's check.
    bool whole = false;
    // In a Dutch locale "1.200" gives 1200, while "12a" or an empty field is no whole number and
    // takes the key out of the payload.
    const auto order = QLocale().toLongLong(order_->text().trimmed(), &whole);
    if (whole) made["order"] = static_cast<std::int64_t>(order);
    else made.erase("order");
    if (category_->currentIndex() >= 0) made["categorie"] = category_->currentText().toStdString();
    // Always midnight local time: an item read with 14:30 on 3 May shows that day and is written
    // as 00:00 on 3 May.
    made["datum"] = DesktopCore::Timestamp{QDateTime(date_->date(), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch(), 0};
    AnyValue::Array tags;
    for (auto& tag : uniqueCommaSeparatedValues(tags_->text().toStdString())) tags.emplace_back(std::move(tag));
    made["tags"] = std::move(tags);
    made["medewerker"] = staff_->isChecked();
    made["leerling"] = pupils_->isChecked();
    made["admin"] = admins_->isChecked();
    made["beeld"] = picture_->currentData().toString().toStdString();
    if (linkType_->currentIndex() >= 0) made["linkType"] = linkType_->currentData().toString().toStdString();
    made["videoReference"] = video_->currentData().toString().toStdString();
    made["_nativeStatus"] = status_->currentData().toString().toStdString();
    // As held, emptied texts included, so that a cleared translation is cleared in the store too.
    made["translations"] = AnyValue(translations_);
    return made;
}

void NativeNewsEditor::showError(const QString& message)
{
    // An empty message means no error and hides the line and the retry together.
    error_->setText(message);
    error_->setVisible(!message.isEmpty());
    retry_->setVisible(!message.isEmpty());
}

void NativeNewsEditor::save()
{
    // Built once, so what is checked is exactly what is sent.
    auto made = payload();
    // The button is off for an invalid payload; a click that slipped through changes nothing.
    if (loading_ || model_.busy() || !isValidNewsPayload(made)) return;
    showError({});
    model_.performWithScope(
        [scope = model_.scope(), id = id_, record = record_, made = std::move(made)]() -> AdminResult<NativeAdminModel::Apply> {
            // The record as it was opened goes along with the new values; for a new item it is
            // empty.
            if (auto saved = saveNews(*scope, id, record, made); !saved) return std::unexpected(saved.error());
            return NativeAdminModel::Apply{};
        },
        [guard = QPointer<NativeNewsEditor>(this)](bool saved) {
            // Closes through `accept`, which does not pass `reject` and so asks nothing about
            // unsaved changes. A refusal leaves the sheet open with everything typed.
            if (guard && saved) guard->accept();
        });
}

} // namespace Korvane::Admin
