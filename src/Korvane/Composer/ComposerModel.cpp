// The state of one prompt editor and its rules of sending, dictation and drafts.

#include "Korvane/Composer/ComposerModel.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Composer/SpokenSendCommand.h"
#include "Korvane/Localisation/L10n.h"

#include "ToolsFiles/MediaRead.h"

#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <system_error>

namespace Korvane {

namespace {

// Keeps one editor's text, attachments and annotations, and turns them into a submission, a
// follow-up text or a stored draft. Uploads and image work run in the background on copies of the
// services; their results come back to the main thread, where a changed attachment makes the model
// announce its list again. Text changes, removed attachments and changes to finished ones start
// one shared timer, and its timeout writes the draft. loadDraft has to run first with a key and a
// draft store, as scheduling and saving do nothing until it has finished.
bool isBlankCharacter(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Cuts only the two ends; spaces and line breaks inside the text stay as they are.
std::string trimmed(std::string_view text)
{
    // Unicode white space and line breaks, as the editor's text may hold any of them.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

// A file on this machine whose upload may read it: a regular file (after following links), or one
// gone from disk, whose upload then fails with the store's reason; folders, sockets, pipes and
// devices are not.
bool isUploadable(const QUrl& url)
{
    if (!url.isLocalFile()) return false;
    const std::filesystem::path path(url.toLocalFile().toStdString());
    // Another machine's address kept as a chip's file is no path here, however it reads.
    if (!path.is_absolute()) return false;
    // The overload with an error code does not throw. A path that cannot be examined gets a type
    // that is neither regular nor not_found, so it is refused like a folder.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return status.type() == std::filesystem::file_type::regular || status.type() == std::filesystem::file_type::not_found;
}

} // namespace

ComposerModel::ComposerModel(Services services, QObject* parent) : QObject(parent), services_(std::move(services))
{
    draftTimer_.setSingleShot(true);
    draftTimer_.setInterval(draftDelay);
    connect(&draftTimer_, &QTimer::timeout, this, &ComposerModel::saveDraft);
    // Every text change restarts the single-shot timer, so a burst of typing is written once: with
    // the 200 ms delay, changes at 0, 150 and 300 ms lead to one save at 500 ms.
    connect(this, &ComposerModel::textChanged, this, &ComposerModel::scheduleDraftSave);
}

ComposerModel::~ComposerModel() = default;

std::string ComposerModel::translated(std::string_view key) const
{
    return services_.text ? services_.text(key) : L10n::shared().text(key);
}

void ComposerModel::setText(std::string text)
{
    // Setting the text it already holds emits nothing, so a listener that writes the same text
    // back starts no loop and no draft save.
    if (text == text_) return;
    text_ = std::move(text);
    Q_EMIT textChanged();
}

bool ComposerModel::isTextEmpty() const
{
    // The byte scan settles plain blanks without a conversion. Other white space needs the second
    // test: a lone no-break space is two bytes in UTF-8, neither of them in the list, yet trimming
    // leaves nothing.
    return std::ranges::all_of(text_, isBlankCharacter) || trimmed(text_).empty();
}

// The copy is made before the editor is emptied. Emptying it goes through setText, so the next
// draft save no longer holds the text taken here.
std::string ComposerModel::takeText()
{
    auto text = trimmed(text_);
    setText({});
    return text;
}

// No draft save is scheduled here or on removal, because makeDraft stores the text and the
// attachments but not these documents.
void ComposerModel::setRepeatDocuments(std::vector<CloudFileRecord> documents)
{
    repeatDocuments_ = std::move(documents);
    Q_EMIT repeatDocumentsChanged();
}

void ComposerModel::removeRepeatDocument(const std::string& id)
{
    if (std::erase_if(repeatDocuments_, [&](const CloudFileRecord& record) { return record.id == id; }) > 0)
        Q_EMIT repeatDocumentsChanged();
}

void ComposerModel::requestFocus()
{
    // A counter rather than a flag, so two requests in a row remain two distinct values to whoever
    // compares focusRequest().
    ++focusRequest_;
    Q_EMIT focusRequested();
}

void ComposerModel::setShowsFilePicker(bool shows)
{
    if (shows == showsFilePicker_) return;
    showsFilePicker_ = shows;
    Q_EMIT showsFilePickerChanged();
}

void ComposerModel::setShowsSettings(bool shows)
{
    // Ends the chain when the settings popup closes: the panel sets the flag to false again as the
    // popup is destroyed, and by then nothing has changed and nothing is emitted.
    if (shows == showsSettings_) return;
    showsSettings_ = shows;
    Q_EMIT showsSettingsChanged();
}

void ComposerModel::setShowsRepeatPicker(bool shows)
{
    if (shows == showsRepeatPicker_) return;
    showsRepeatPicker_ = shows;
    Q_EMIT showsRepeatPickerChanged();
}

// A passage already held is replaced in its place, even when the list is full, as that does not
// make it longer. A new passage beyond the limit is dropped without a signal.
void ComposerModel::addAnnotation(ChatTextAnnotation annotation)
{
    // Taken before the annotation is moved into the list, as the search needs it first.
    const auto key = annotation.id();
    const auto same = std::ranges::find_if(annotations_, [&](const ChatTextAnnotation& held) { return held.id() == key; });
    if (same != annotations_.end()) *same = std::move(annotation);
    else if (annotations_.size() < annotationLimit) annotations_.push_back(std::move(annotation));
    else return;
    Q_EMIT annotationsChanged();
}

void ComposerModel::removeAnnotation(const std::string& id)
{
    if (std::erase_if(annotations_, [&id](const ChatTextAnnotation& held) { return held.id() == id; }) == 0) return;
    Q_EMIT annotationsChanged();
}

void ComposerModel::clearAnnotations()
{
    annotations_.clear();
    Q_EMIT annotationsChanged();
}

// The connection holds a raw pointer on purpose: a shared one, stored in the attachment's own
// connection, would keep the attachment alive for good. The pointer is valid inside the call
// because the attachment itself is the sender.
void ComposerModel::watch(const std::shared_ptr<ComposerAttachment>& attachment)
{
    // A finished upload changes what the draft holds.
    connect(attachment.get(), &ComposerAttachment::changed, this, [this, raw = attachment.get()] {
        // An attachment taken out of the list can live on through another owner; its later changes
        // must not announce the list or touch the draft.
        if (std::ranges::any_of(attachments_, [raw](const auto& held) { return held.get() == raw; })) {
            Q_EMIT attachmentsChanged();
            if (raw->isFinished()) scheduleDraftSave();
        }
    });
}

void ComposerModel::append(std::shared_ptr<ComposerAttachment> attachment)
{
    // Has to come before the move below, which leaves this pointer empty.
    watch(attachment);
    attachments_.push_back(std::move(attachment));
    Q_EMIT attachmentsChanged();
}

// The returned text is only for the offline refusal, where no file is added at all. Otherwise
// every entry gets a chip, and one that cannot be uploaded carries its error there while the rest
// go on.
std::optional<std::string> ComposerModel::addFiles(const QList<QUrl>& files, bool offline)
{
    if (offline) return translated("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE");
    for (const auto& url : files) {
        auto attachment = ComposerAttachment::fromLocalFile((url.isLocalFile() ? url.toLocalFile() : url.toString()).toStdString());
        // In the list before the upload or the error, so that a change either one signals finds
        // the attachment held and is passed on by watch.
        append(attachment);
        // A pipe or a device would hold the upload's reading for good, and a folder or another
        // machine's address holds nothing to read: such an entry fails at once, as its upload would.
        if (isUploadable(url)) startUpload(attachment);
        else attachment->setError(translated("CHAT.INPUT.UPLOAD_FAILED"));
    }
    return std::nullopt;
}

// Reads everything it needs from the attachment and the services here, before going to the
// background. The worker captures neither the model nor a shared pointer to the attachment, so
// both may go while a file is still being read; the guard then turns null.
void ComposerModel::startUpload(const std::shared_ptr<ComposerAttachment>& attachment)
{
    QPointer<ComposerAttachment> guard(attachment.get());
    const auto file = attachment->file();
    const auto image = attachment->isImage();
    const auto upload = services_.upload;
    const auto dataURI = services_.imageDataURI;
    // An empty function for anything whose name is not a video's, which makes the worker leave
    // that step out.
    const auto stills = ToolsFiles::AttachedVideoStills::isVideo(attachment->name()) ? services_.videoStills : nullptr;
    const auto unavailable = upload ? std::string() : translated("CHAT.INPUT.UPLOAD_FAILED");
    inBackground([guard, file, image, upload, dataURI, stills, unavailable] {
        // The data URI and a video's stills exist before the upload starts, in this order.
        if (image && dataURI) {
            auto uri = dataURI(file);
            onMainThread(guard, [uri = std::move(uri)](ComposerAttachment& attachment) mutable {
                attachment.setDataURI(std::move(uri));
            });
        }
        if (stills) {
            auto taken = stills(file);
            onMainThread(guard, [taken = std::move(taken)](ComposerAttachment& attachment) mutable {
                attachment.setVideoStills(std::move(taken));
            });
        }
        // Checked only here, so an image still gets its data URI, and a video its stills, when
        // there is no upload service; the attachment then ends with the error text translated
        // beforehand.
        if (!upload) {
            onMainThread(guard, [unavailable](ComposerAttachment& attachment) { attachment.setError(unavailable); });
            return;
        }
        // Progress may be reported from any thread, so each fraction is handed to the main thread
        // before it touches the attachment.
        auto result = upload(file, [guard](double fraction) {
            onMainThread(guard, [fraction](ComposerAttachment& attachment) { attachment.setProgress(fraction); });
        });
        onMainThread(guard, [result = std::move(result)](ComposerAttachment& attachment) mutable {
            if (result) attachment.setUploaded(std::move(*result));
            else attachment.setError(std::move(result.error()));
        });
    });
}

// Needs an attachment with a pending cloud record, which is read without a check. The cached copy
// arrives on the main thread, is encoded in the background, and the result goes back to the main
// thread for finishCloudImage.
void ComposerModel::fetchCloudImage(const std::shared_ptr<ComposerAttachment>& attachment)
{
    QPointer<ComposerAttachment> guard(attachment.get());
    // Folder and name are joined without a separator, so the storage path has to end in its own
    // slash.
    const auto path = attachment->pendingCloudRecord()->storagePath + attachment->pendingCloudRecord()->fileName;
    const auto dataURI = services_.imageDataURI;
    const auto encode = [guard, dataURI](std::optional<std::filesystem::path> local) {
        inBackground([guard, dataURI, local = std::move(local)]() mutable {
            auto uri = local && dataURI ? dataURI(*local) : std::nullopt;
            onMainThread(guard, [local = std::move(local), uri = std::move(uri)](ComposerAttachment& attachment) mutable {
                attachment.finishCloudImage(std::move(local), std::move(uri));
            });
        });
    };
    // With no cache, or no copy from it, encode still runs with nothing, so the attachment gets
    // its finishCloudImage call either way and is not left waiting.
    if (services_.cloudCopy) services_.cloudCopy(path, encode);
    else encode(std::nullopt);
}

void ComposerModel::previewFile(const std::shared_ptr<ComposerAttachment>& attachment,
                                std::function<void(std::filesystem::path)> show)
{
    if (!attachment || !show) return;
    std::error_code error;
    // A failed check counts as a missing file and moves on to the copies instead of throwing.
    if (std::filesystem::exists(attachment->file(), error)) return show(attachment->file());
    if (attachment->localFile()) return show(*attachment->localFile());
    if (!attachment->uploaded() || !services_.cloudCopy) return;
    QPointer<ComposerAttachment> guard(attachment.get());
    services_.cloudCopy(attachment->uploaded()->storagePath + attachment->uploaded()->fileName,
                        [guard, show = std::move(show)](std::optional<std::filesystem::path> local) {
                            // The fetch may end after the attachment is gone; then nothing is
                            // shown.
                            if (!local || !guard) return;
                            // Kept on the attachment, so the next preview takes the local copy
                            // above instead of fetching again.
                            guard->setLocalFile(*local);
                            show(*local);
                        });
}

void ComposerModel::addCloudFiles(const std::vector<CloudFileRecord>& records)
{
    for (const auto& record : records) {
        // A file counts as present by its record's id, whether its upload is complete or its image
        // is still being fetched, so picking it twice gives one chip.
        const auto present = std::ranges::any_of(attachments_, [&](const auto& held) {
            const auto& uploaded = held->uploaded() ? held->uploaded() : held->pendingCloudRecord();
            return uploaded && uploaded->id == record.id;
        });
        if (present) continue;
        auto attachment = ComposerAttachment::fromCloudFile(record);
        append(attachment);
        if (attachment->pendingCloudRecord()) fetchCloudImage(attachment);
    }
}

// Takes over files that are already uploaded, so no upload starts. A given name stands on the chip
// and as the record's label; an empty one falls back to the stored file name.
void ComposerModel::addPendingChatFiles(const std::vector<std::pair<CloudFileStore::Uploaded, std::string>>& files)
{
    for (const auto& [file, name] : files) {
        const auto present = std::ranges::any_of(attachments_, [&](const auto& held) {
            return held->uploaded() && held->uploaded()->id == file.id;
        });
        if (present) continue;
        auto attachment = ComposerAttachment::fromLocalFile(name.empty() ? file.fileName : name);
        auto record = file;
        if (!name.empty()) record.label = name;
        // Progress and upload are set before the append, so the list is announced once, with the
        // file already complete.
        attachment->setProgress(1);
        attachment->setUploaded(record);
        append(attachment);
        if (record.isImage && services_.download) {
            QPointer<ComposerAttachment> guard(attachment.get());
            inBackground([guard, download = services_.download, dataURI = services_.imageDataURI,
                          path = record.storagePath + record.fileName] {
                // A failed download leaves the attachment without a data URI; makeSubmission then
                // still sends its payload, but no inline image.
                const auto local = download(path);
                if (!local) return;
                auto uri = dataURI ? dataURI(*local) : std::nullopt;
                // Only the data URI is kept; the downloaded file serves no preview.
                std::error_code ignored;
                std::filesystem::remove(*local, ignored);
                if (uri)
                    onMainThread(guard, [uri = std::move(uri)](ComposerAttachment& a) mutable { a.setDataURI(std::move(uri)); });
            });
        }
    }
}

void ComposerModel::retryAttachment(const QUuid& id)
{
    const auto found = std::ranges::find_if(attachments_, [&](const auto& held) { return held->id() == id; });
    if (found == attachments_.end()) return;
    const auto position = found - attachments_.begin();
    // The file goes up again as it is, even when it has gone from disk since: its upload then fails
    // in the same place with the store's reason, rather than the chip vanishing.
    const auto file = QUrl::fromLocalFile(QString::fromStdString((*found)->file().string()));
    // The path was read first, as erasing ends the use of found. The position stays valid as an
    // index.
    attachments_.erase(found);
    const auto before = attachments_.size();
    (void)addFiles({file}, false);
    if (attachments_.size() == before + 1) {
        // addFiles puts the new attachment last, and the rotation brings it back to the old place.
        // Retrying B in A, B, C has position 1: after the erase A, C; after adding A, C, B; after
        // rotating from 1, A, B, C.
        std::rotate(attachments_.begin() + position, attachments_.end() - 1, attachments_.end());
        Q_EMIT attachmentsChanged();
    }
}

void ComposerModel::removeAttachment(const QUuid& id)
{
    if (std::erase_if(attachments_, [&](const auto& held) { return held->id() == id; }) > 0) {
        Q_EMIT attachmentsChanged();
        scheduleDraftSave();
    }
}

void ComposerModel::clearAttachments()
{
    attachments_.clear();
    Q_EMIT attachmentsChanged();
}

bool ComposerModel::hasUnfinishedAttachment() const
{
    return std::ranges::any_of(attachments_, [](const auto& held) { return !held->isFinished(); });
}

// Only reads the state, so a refused submission leaves the editor as it was; the caller empties it
// with clear() afterwards.
ComposerSubmission ComposerModel::makeSubmission() const
{
    ComposerSubmission submission;
    submission.text = trimmed(text_);
    for (const auto& attachment : attachments_) {
        // Still uploading or failed: the attachment is sent with nothing.
        const auto& uploaded = attachment->uploaded();
        if (!uploaded) continue;
        // The limits cut only the inline pictures. An eleventh image still goes along as an
        // attachment payload, and the twelve stills are shared by all videos: two videos with ten
        // stills each give ten from the first and two from the second.
        if (attachment->isImage() && attachment->dataURI() && submission.images.size() < imageLimit)
            submission.images.push_back({attachment->name(), *attachment->dataURI()});
        for (const auto& still : attachment->videoStills())
            if (submission.videoStills.size() < stillLimit)
                submission.videoStills.push_back({still.first, still.second});
        submission.attachments.emplace_back(uploaded->attachmentPayload());
        if (!attachment->isImage()) submission.fileNames.push_back(uploaded->fileName);
    }
    for (const auto& document : repeatDocuments_) {
        // A document that is also attached is named once in fileNames, but its entry in
        // repeatDocuments is added regardless.
        if (std::ranges::find(submission.fileNames, document.file) == submission.fileNames.end())
            submission.fileNames.push_back(document.file);
        submission.repeatDocuments.push_back(document.file);
    }
    submission.textAnnotations = annotations_;
    return submission;
}

void ComposerModel::clear()
{
    setText({});
    clearAttachments();
    clearAnnotations();
    setRepeatDocuments({});
}

// Attachments alone do not enable sending. send() makes the same two tests itself, so a key press
// gets no further than the button would.
bool ComposerModel::canSend() const
{
    return !(isTextEmpty() && annotations_.empty()) && !hasUnfinishedAttachment();
}

ComposerModel::Send ComposerModel::send(bool running, bool primary, ComposerPreferences::FollowUpBehavior behavior)
{
    if (isTextEmpty() && annotations_.empty()) return {};
    if (hasUnfinishedAttachment()) return {};
    // The text stays in the editor here, because makeSubmission has yet to read it.
    if (!running) return {SendOutcome::submit, {}};
    const auto queueFirst = behavior == ComposerPreferences::FollowUpBehavior::queue;
    // The primary key follows the preference and the other key does the opposite. With queue
    // preferred, primary gives true == true, so queue, and Tab gives true == false, so steer; with
    // the other preference the two swap.
    const auto outcome = queueFirst == primary ? SendOutcome::queue : SendOutcome::steer;
    return {outcome, takeText()};
}

void ComposerModel::beginDictation() { dictationBase_ = trimmed(text_); }

// Builds the text anew from the base on each call, since every transcript is whole: with the base
// "Dear all", first "see" and then "see you" give "Dear all see you", not both one after the
// other.
bool ComposerModel::applyTranscript(const std::string& transcript)
{
    auto spoken = QString::fromStdString(transcript).trimmed();
    const auto command = trailingSendCommandLength(spoken);
    if (command) {
        spoken.chop(*command);
        // Whitespace and punctuation left before the send word go too.
        static const QRegularExpression edges(QStringLiteral("^[\\s\\p{P}]+|[\\s\\p{P}]+$"),
                                              QRegularExpression::UseUnicodePropertiesOption);
        spoken.remove(edges);
    }
    auto text = dictationBase_;
    const auto words = spoken.toStdString();
    // The space goes in only between two non-empty parts, so a transcript that was nothing but the
    // send word leaves the base unchanged.
    if (!text.empty() && !words.empty()) text += ' ';
    text += words;
    setText(std::move(text));
    return command.has_value();
}

int ComposerModel::shownChipCount(std::size_t count, bool showsAll)
{
    return showsAll ? static_cast<int>(count) : std::min(static_cast<int>(count), visibleChips);
}

std::optional<std::string> ComposerModel::chipToggleTitle(bool showsAll) const
{
    // Also keeps the unsigned subtraction below from wrapping. Six attachments need no button;
    // nine show six chips and a title that starts with "+3".
    if (attachments_.size() <= static_cast<std::size_t>(visibleChips)) return std::nullopt;
    if (showsAll) return translated("CHAT.INPUT.SHOW_LESS");
    return "+" + std::to_string(attachments_.size() - visibleChips) + " " + translated("CHAT.INPUT.MORE_FILES");
}

// Stores the text untrimmed, so a restored draft reads as it was typed. An attachment without a
// draft value is left out.
DesktopAgent::StoredDraft ComposerModel::makeDraft(std::int64_t now) const
{
    DesktopAgent::StoredDraft draft;
    draft.text = text_;
    for (const auto& attachment : attachments_)
        if (auto value = attachment->draftValue()) draft.attachments.push_back(std::move(*value));
    draft.updatedAt = now;
    draft.version = 1;
    return draft;
}

void ComposerModel::restoreDraft(const DesktopAgent::StoredDraft& draft)
{
    // Text of nothing but white space counts as empty and is replaced by the draft's.
    if (!isTextEmpty() || !attachments_.empty()) return;
    setText(draft.text);
    std::vector<std::shared_ptr<ComposerAttachment>> restored;
    for (const auto& value : draft.attachments)
        if (auto attachment = ComposerAttachment::fromDraftValue(value)) restored.push_back(std::move(attachment));
    if (restored.empty()) return;
    // Watched one by one but put in place together, so the list is announced once instead of for
    // each attachment.
    for (const auto& attachment : restored) watch(attachment);
    attachments_ = std::move(restored);
    Q_EMIT attachmentsChanged();
}

void ComposerModel::loadDraft(std::optional<std::string> key)
{
    // A save still waiting belongs to the old key and is dropped, not written; a caller that wants
    // it kept has to call saveDraft before this.
    draftTimer_.stop();
    // Stays false while the draft is filled in, as restoreDraft changes the text and would
    // otherwise schedule a save of what was just read.
    draftLoaded_ = false;
    draftKey_ = std::move(key);
    if (!draftKey_ || !services_.drafts) return;
    // A failed read counts as no draft.
    if (auto draft = services_.drafts->loadDraft(*draftKey_); draft && *draft) restoreDraft(**draft);
    // Set after a failed read too, so later changes are still saved under this key.
    draftLoaded_ = true;
}

void ComposerModel::scheduleDraftSave()
{
    if (!draftLoaded_) return;
    draftTimer_.start();
}

void ComposerModel::saveDraft()
{
    if (!draftLoaded_ || !draftKey_ || !services_.drafts) return;
    // A direct call writes at once, and stopping the timer spares a second write of the same
    // state.
    draftTimer_.stop();
    const auto saved = services_.drafts->saveDraft(makeDraft(QDateTime::currentMSecsSinceEpoch()), *draftKey_);
    // The notice is shown once per run of the application.
    static bool failureShown = false;
    if (!saved && !failureShown) {
        failureShown = true;
        Q_EMIT notice(QString::fromStdString(translated("DESKTOP_PREMIUM.DRAFT_UNAVAILABLE")));
    }
}

std::string annotationCountText(std::size_t count, const std::function<std::string(std::string_view, const std::map<std::string, std::string, std::less<>>&)>& text)
{
    // One has a text of its own without a number; every other count, zero included, is filled into
    // the plural text.
    if (count == 1) return text("MESSAGE.ANNOTATION_COUNT_ONE", {});
    return text("MESSAGE.ANNOTATIONS_COUNT", {{"count", std::to_string(count)}});
}

} // namespace Korvane
