// The video editor's media: loading them, subjects, uploads, the thumbnail and the platform's metadata.

#include "Korvane/Admin/Content/Videos/NativeVideoEditor.h"

#include "Korvane/Admin/Content/News/RecordPickerOption.h"
#include "Korvane/Admin/Content/News/UploadImage.h"
#include "Korvane/Admin/Content/Videos/VideoMedia.h"
#include "Korvane/Admin/Organisation/AdminField.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/PlainText.h"
#include "VideoLibraryText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTemporaryDir>

namespace Korvane::Admin {

namespace {

using DesktopCore::AnyValue;

// An upload whose identifier and progress are the console model's while it runs, set on the
// model's thread, and cleared when it ends either way. Any thread.
AdminResult<AdminManagedRecord> uploadTracked(const AdminScope& scope, CloudBackend::Storage& storage, const std::filesystem::path& file,
                                              const std::string& type, const QPointer<NativeAdminModel>& model)
{
    // Turns byte counts into a fraction for the model: 5 of 20 bytes gives 0.25. Steps without a
    // known total are dropped, which also avoids a division by zero, and the clamp keeps a count
    // past the total at 1.0. The callback never touches the model directly; each step is handed to
    // its thread.
    const auto progress = [model](const CloudBackend::TransferProgress& step) {
        if (step.total <= 0) return;
        const auto fraction = std::clamp(static_cast<double>(step.transferred) / static_cast<double>(step.total), 0.0, 1.0);
        onMainThread(model, [fraction](NativeAdminModel& admin) { admin.setVideoUploadProgress(fraction); });
    };
    // The identifier and a zero progress are set in one step on the model's thread, so an observer
    // there never sees the new upload with the progress of an earlier one.
    const auto started = [model](const std::string& id) {
        onMainThread(model, [id](NativeAdminModel& admin) {
            admin.setVideoUploadID(id);
            admin.setVideoUploadProgress(0.0);
        });
    };
    // The call gives back the finished result, so the clearing below is posted after the upload
    // has succeeded or failed. Returning early on an error here would leave the identifier and
    // progress standing in the model.
    auto stored = uploadMedia(scope, storage, file, type, progress, started);
    onMainThread(model, [](NativeAdminModel& admin) {
        admin.setVideoUploadProgress(std::nullopt);
        admin.setVideoUploadID(std::nullopt);
    });
    return stored;
}

} // namespace

// Loads the three media lists and the subjects in the background, then fills the editor on its own
// thread. With anew set, the stored record is shown again as well, but only when every list
// arrived, so a failed load leaves the values being edited as they were. Loading ends and
// operationFinished is emitted on both paths.
void NativeVideoEditor::loadMedia(bool anew)
{
    showError({});
    setLoading(true);
    inBackground([scope = model_.scope(), school = model_.schoolID(), anew, guard = QPointer<NativeVideoEditor>(this)] {
        std::vector<AdminResult<std::vector<AdminManagedRecord>>> lists;
        // The order matches the targets array in the callback below, because results are assigned
        // by position. Loading stops at the first failure, so a failed entry can only be the last
        // one.
        for (const auto* type : {"images", "videos", "files"}) {
            lists.push_back(loadMediaRecords(*scope, type));
            if (!lists.back()) break;
        }
        // Subjects are fetched only when all three media lists succeeded; lists then holds four
        // entries, the fourth belonging to subjects_.
        if (lists.back()) lists.push_back(loadSubjects(*scope, school));
        onMainThread(guard, [lists = std::move(lists), anew](NativeVideoEditor& editor) {
            std::vector<AdminManagedRecord>* targets[] = {&editor.images_, &editor.videos_, &editor.files_, &editor.subjects_};
            bool failed = false;
            // Lists that arrived before a failure are still taken over. If "videos" fails, lists
            // has two entries: images_ is replaced, while videos_, files_ and subjects_ keep what
            // they had.
            for (std::size_t at = 0; at < lists.size(); ++at) {
                if (!lists[at]) {
                    editor.showError(qt(userMessage(lists[at].error())), true);
                    failed = true;
                    break;
                }
                *targets[at] = *lists[at];
            }
            if (!failed && anew) editor.showStoredRecord();
            // Set only after a complete load and not taken back here when a later load fails.
            if (!failed) editor.valuesReady_ = true;
            // The subject choice and the media rows are refilled after a failure too, from
            // whatever the lists and values_ hold by then.
            editor.fillSubjects();
            editor.setLoading(false);
            editor.rebuildMedia();
            Q_EMIT editor.operationFinished();
        });
    });
}

void NativeVideoEditor::fillSubjects()
{
    if (!subject_) return;
    // Clearing and refilling a combo box changes its current index; the blocker keeps those
    // changes from reaching the editor as if the user had chosen another subject.
    const QSignalBlocker quiet(subject_);
    subject_->clear();
    const auto chosen = textOf(values_, "vak");
    for (const auto& option : videoSubjectOptions(subjects_, chosen))
        subject_->addItem(option.id.empty() ? text("ADMIN.POLICY_COMMON.INHERIT") : qt(option.label), qt(option.id));
    // findData gives -1 for an id that is not in the list; max turns that into 0, the entry with
    // the empty id.
    subject_->setCurrentIndex(std::max(0, subject_->findData(qt(chosen))));
}

void NativeVideoEditor::rebuildMedia()
{
    // Rebuilt whole: the old rows go at once, so no stale row is ever found or shown. Never
    // called from inside a row's own signal (those queue the rebuild).
    delete mediaBody_;
    mediaBody_ = new QWidget(media_);
    mediaRows_->addWidget(mediaBody_);
    // Builds a picker whose first entry carries an empty id and stands for no choice. The picker
    // is a child of mediaBody_, so it disappears with the next rebuild and must not be kept
    // elsewhere.
    const auto recordPicker = [this](const std::vector<AdminManagedRecord>& records, const std::string& current) {
        auto* picker = new QComboBox(mediaBody_);
        picker->addItem(text("ADMIN.POLICY_COMMON.INHERIT"), QString());
        for (const auto& record : records) {
            const auto option = recordPickerOption(record);
            picker->addItem(qt(option.label), qt(option.tag));
        }
        // A file no longer in the library stays visible as its id.
        if (!current.empty() && picker->findData(qt(current)) < 0) picker->addItem(qt(current), qt(current));
        picker->setCurrentIndex(std::max(0, picker->findData(qt(current))));
        return picker;
    };
    auto* form = new QFormLayout(mediaBody_);
    form->setContentsMargins({});
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    const auto* pictures = values_.contains("afbeelding") ? values_.at("afbeelding").arrayValue() : nullptr;
    // Only the first picture counts as the thumbnail. A missing field, an empty list or a first
    // entry that is not text all give an empty id, which selects the first entry of the picker.
    const auto thumbnail = pictures && !pictures->empty() && pictures->front().stringValue() ? *pictures->front().stringValue() : std::string();
    auto* thumbnailRow = new QHBoxLayout;
    auto* thumbnailPicker = recordPicker(images_, thumbnail);
    thumbnailPicker->setObjectName(QStringLiteral("thumbnailPicker"));
    // The activated signal comes only from a user's choice, not from setCurrentIndex, so building
    // the row does not mark the record as changed. A choice replaces the whole list with one id,
    // and the first entry empties it.
    connect(thumbnailPicker, &QComboBox::activated, this, [this, thumbnailPicker] {
        const auto id = thumbnailPicker->currentData().toString().toStdString();
        values_["afbeelding"] = id.empty() ? AnyValue(AnyValue::Array{}) : AnyValue(AnyValue::Array{AnyValue(id)});
        markChanged();
    });
    auto* photo = new QPushButton(symbolIcon("photo.badge.plus", style()), text("ADMIN.VIDEOS.VIDEO_FORM.SELECT_THUMBNAIL"), mediaBody_);
    photo->setObjectName(QStringLiteral("uploadThumbnail"));
    // Without a storage the upload buttons stay visible but disabled; uploadFile and
    // uploadThumbnail check storage_ again for calls that do not come from a button.
    photo->setEnabled(storage_ != nullptr);
    connect(photo, &QPushButton::clicked, this, [this] {
        if (const auto chosen = chooseFile_(QStringLiteral("images")); !chosen.isEmpty()) uploadThumbnail(chosen);
    });
    thumbnailRow->addWidget(thumbnailPicker, 1);
    thumbnailRow->addWidget(photo);
    form->addRow(text("ADMIN.VIDEOS.VIDEO_FORM.SELECT_THUMBNAIL"), thumbnailRow);

    // One row for each language, with a picker over the same videos_ list and its own upload
    // button. The language code is part of the object names, so each row can be found by itself.
    for (const auto language : videoFileLanguages) {
        const auto code = qt(language);
        auto* row = new QHBoxLayout;
        auto* picker = recordPicker(videos_, videoFile(values_, language));
        picker->setObjectName(QStringLiteral("videoFile-") + code);
        connect(picker, &QComboBox::activated, this, [this, picker, language] {
            setVideoFile(values_, language, picker->currentData().toString().toStdString());
            markChanged();
        });
        auto* upload = new QPushButton(symbolIcon("square.and.arrow.up", style()),
                                       text("ADMIN.VIDEOS.VIDEO_FORM.SELECT_VIDEO") + QStringLiteral(" \u00b7 ") + code.toUpper(), mediaBody_);
        upload->setObjectName(QStringLiteral("uploadVideo-") + code);
        upload->setEnabled(storage_ != nullptr);
        connect(upload, &QPushButton::clicked, this, [this, language] {
            // Type and language are kept in members because importFile takes no arguments. They
            // must be set before the call, which reads them for the file chooser and again for the
            // upload.
            uploadType_ = "videos";
            uploadLanguage_ = std::string(language);
            importFile();
        });
        row->addWidget(picker, 1);
        row->addWidget(upload);
        form->addRow(code.toUpper(), row);
    }

    auto* attach = new QPushButton(symbolIcon("square.and.arrow.up", style()), text("ADMIN.VIDEOS.VIDEO_FORM.SELECT_ATTACHMENTS"), mediaBody_);
    attach->setObjectName(QStringLiteral("uploadAttachment"));
    attach->setEnabled(storage_ != nullptr);
    connect(attach, &QPushButton::clicked, this, [this] {
        // uploadLanguage_ may still hold the language of an earlier video upload. That has no
        // effect here, as uploadFile uses the language only for the type "videos".
        uploadType_ = "files";
        importFile();
    });
    form->addRow(QString(), attach);
    for (const auto& record : files_) {
        auto* box = new QCheckBox(plainMenuTitle(qt(recordName(record.data, record.id))), mediaBody_);
        box->setObjectName(QStringLiteral("attach-") + qt(record.id));
        // Set before toggled is connected below; the other way round, drawing an attached file
        // would attach it again and mark the record as changed.
        box->setChecked(isAttached(values_, record.id));
        connect(box, &QCheckBox::toggled, this, [this, record](bool on) {
            if (on) attachFile(values_, record);
            else detachFile(values_, record.id);
            markChanged();
            // The rebuild deletes this very check box, so it has to wait until the box has
            // finished sending its signal. The queued call runs once control is back in the event
            // loop.
            QMetaObject::invokeMethod(this, &NativeVideoEditor::rebuildMedia, Qt::QueuedConnection);
        });
        form->addRow(QString(), box);
    }
    const auto attached = selectedAttachments(values_);
    for (std::size_t at = 0; at < attached.size(); ++at) {
        const auto& entry = attached[at];
        const auto* name = entry["displayName"];
        const auto* id = entry["id"];
        auto* row = new QHBoxLayout;
        // Shows the display name, or else the identifier, or else an empty field when neither is
        // text.
        auto* field = new QLineEdit(qt(name && name->stringValue() ? *name->stringValue() : id && id->stringValue() ? *id->stringValue() : std::string()), mediaBody_);
        field->setObjectName(QStringLiteral("attachmentName-%1").arg(at));
        // Typing changes only displayName and keeps the entry's other keys. No rebuild follows,
        // since that would delete the field the user is typing in. textEdited is not sent when the
        // program sets the text.
        connect(field, &QLineEdit::textEdited, this, [this, at](const QString& typed) {
            auto* list = values_["bestanden"].arrayValue();
            // The position was fixed when the row was built, so it is checked against the list as
            // it is now; a list that has become shorter or an entry that is no map leaves the
            // values untouched.
            if (!list || at >= list->size() || !(*list)[at].mapValue()) return;
            auto entry = *(*list)[at].mapValue();
            entry["displayName"] = typed.toStdString();
            auto copy = *list;
            copy[at] = AnyValue(std::move(entry));
            values_["bestanden"] = AnyValue(std::move(copy));
            markChanged();
        });
        auto* remove = new QPushButton(text("ADMIN.VIDEOS.VIDEO_FORM.REMOVE_ATTACHMENT"), mediaBody_);
        showInRed(remove);
        remove->setObjectName(QStringLiteral("removeAttachment-%1").arg(at));
        // Removes the entry at this row's position. The rows below still carry their old positions
        // until the queued rebuild gives them new ones: after removing 0 of three, the former 1
        // and 2 become 0 and 1.
        connect(remove, &QPushButton::clicked, this, [this, at] {
            const auto* list = values_["bestanden"].arrayValue();
            if (!list || at >= list->size()) return;
            auto copy = *list;
            copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(at));
            values_["bestanden"] = AnyValue(std::move(copy));
            markChanged();
            QMetaObject::invokeMethod(this, &NativeVideoEditor::rebuildMedia, Qt::QueuedConnection);
        });
        // The name is a console field, its label a caption above it; the remove button stands beside it.
        auto* named = new AdminField(text("ADMIN.VIDEOS.VIDEO_FORM.SELECTED_ATTACHMENTS"), field, mediaBody_);
        named->setObjectName(QStringLiteral("attachmentField-%1").arg(at));
        row->addWidget(named, 1);
        row->addWidget(remove, 0, Qt::AlignBottom);
        form->addRow(row);
    }
}

// Asks for a file of the type in uploadType_ and passes it to uploadFile. An empty answer from the
// chooser means nothing was picked, and nothing is uploaded.
void NativeVideoEditor::importFile()
{
    importing_ = true;
    // loading_ is passed back unchanged. The call is made for what setLoading does while
    // importing_ has its new value, so both calls must follow the assignment to importing_.
    setLoading(loading_);
    const auto chosen = chooseFile_(qt(uploadType_));
    importing_ = false;
    setLoading(loading_);
    if (!chosen.isEmpty()) uploadFile(chosen, qt(uploadType_), qt(uploadLanguage_));
}

// Uploads one file and links the new record to the video being edited. The work captures plain
// values and guarded pointers and touches no widget; the returned step changes the editor. An
// editor closed in the meantime leaves its guard null, and the step then does nothing, though the
// file has been stored.
void NativeVideoEditor::uploadFile(const QString& path, const QString& type, const QString& language)
{
    if (!storage_) return;
    const QPointer<NativeVideoEditor> guard(this);
    runOperation([scope = model_.scope(), storage = storage_, file = std::filesystem::path(path.toStdString()), type = type.toStdString(),
                  language = language.toStdString(), guard, model = QPointer<NativeAdminModel>(&model_)]() -> AdminResult<NativeAdminModel::Apply> {
        auto stored = uploadTracked(*scope, *storage, file, type, model);
        if (!stored) return std::unexpected(stored.error());
        return [guard, record = *stored, type, language](NativeAdminModel&) {
            if (!guard) return;
            auto& editor = *guard;
            if (type == "videos") {
                // The new record goes to the front of the loaded list before the rebuild, so the
                // picker finds it and shows its label instead of the bare id, without another
                // load.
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

// Reads the picture here, then converts it, writes it to a temporary PNG file and uploads that in
// the operation. On success the new image becomes the only thumbnail in the values, replacing any
// earlier choice.
void NativeVideoEditor::uploadThumbnail(const QString& path)
{
    if (!storage_) return;
    QFile file(path);
    // One byte past the limit is enough to refuse an oversized picture without reading it all.
    const auto bytes = file.open(QIODevice::ReadOnly) ? file.read(uploadImageInputLimit + 1) : QByteArray();
    const QPointer<NativeVideoEditor> guard(this);
    runOperation([scope = model_.scope(), storage = storage_, bytes, guard, model = QPointer<NativeAdminModel>(&model_)]() -> AdminResult<NativeAdminModel::Apply> {
        // A file that could not be opened and one without content both arrive as no bytes, and
        // give the same failure.
        if (bytes.isEmpty()) return std::unexpected(errorInfo(FileFailure::unavailable));
        auto png = preparedUploadImage(bytes);
        if (!png) return std::unexpected(png.error());
        // The folder and its contents are removed when this object is destroyed, so it must live
        // until uploadTracked has returned. The file object is declared after it and is therefore
        // destroyed first.
        QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("native-video-image-XXXXXX")));
        QFile written(folder.filePath(QStringLiteral("thumbnail.png")));
        // The folder is checked before the file is opened. The flush belongs to the check: a write
        // can succeed while its bytes are still in QFile's buffer, and a full disk would only show
        // when they are written out.
        if (!folder.isValid() || !written.open(QIODevice::WriteOnly) || written.write(*png) != png->size() || !written.flush())
            return std::unexpected(errorInfo(FileFailure::unavailable));
        written.close();
        auto stored = uploadTracked(*scope, *storage, written.fileName().toStdString(), "images", model);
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

void NativeVideoEditor::fetchYouTubeMetadata()
{
    // The widgets are read into the values first, because the step after the fetch shows the texts
    // from values_ again; typing not yet taken over would otherwise be lost.
    readWidgets();
    // The address is read once on the widget's thread. The same text serves the fetch and the
    // values, even when the field is edited while the fetch runs.
    const auto link = youtube_->text().toStdString();
    const QPointer<NativeVideoEditor> guard(this);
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

} // namespace Korvane::Admin
