// How the transcription model reads the user's minutes prompts from the account, lists the audio of the cloud
// files and turns a processed one into a transcript.

#include "Korvane/Transcription/TranscriptionModel.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/RawSegmentsWait.h"
#include "Korvane/Transcription/TranscriptText.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace Korvane {

// The account is read on a background thread and the settings are built on the main thread,
// because the localised texts and both ways of storing the result belong to the model. A missing
// database, a failed read and an absent document all leave the account empty.
void TranscriptionModel::loadPrompts()
{
    const QPointer<TranscriptionModel> guard(this);
    // The database factory and the uid are copied into the task, so the worker reads no member of
    // a model that may be gone before the read ends. The guard is a weak pointer and does not keep
    // the model alive.
    inBackground([guard, databases = services_.databases, uid = services_.context.uid] {
        std::optional<DesktopCore::AnyValue> account;
        if (auto db = databases ? databases(std::nullopt) : nullptr)
            if (auto read = db->collection("accounts").document(uid).get(); read && read->exists())
                account = DesktopCore::AnyValue(read->data());
        onMainThread(guard, [account = std::move(account)](TranscriptionModel& self) {
            // An unreadable account gives the built-in prompts, the standard one chosen.
            const auto settings = PromptSettings::fromAccount(
                account ? &*account : nullptr, [&l10n = self.l10n_](std::string_view key) { return l10n.text(key); },
                [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); });
            // A migrated prompt is saved as the whole list and as the selection, without a notice.
            // This path returns before setPrompts, so the prompt reaches the model through
            // savePrompts alone.
            if (settings.migrated) return self.savePrompts({*settings.migrated}, settings.migrated->id, false);
            self.setPrompts(settings.custom, settings.selected);
        });
    });
}

void TranscriptionModel::savePrompts(const std::vector<TranscriptionPrompt>& prompts, const std::string& selected,
                                     bool notify)
{
    work_->savePrompts(prompts, selected, notify);
}

std::string TranscriptionModel::currentSystemPrompt() const
{
    return work_->currentSystemPrompt();
}

// Queries and sorts in the background, then hands the list to the callback on the main thread. A
// missing database, a failed query and an account without matching files all arrive as an empty
// list, so the callback cannot tell them apart.
void TranscriptionModel::loadCloudAudioFiles(std::function<void(std::vector<CloudAudioFile>)> done)
{
    const QPointer<TranscriptionModel> guard(this);
    inBackground([guard, databases = services_.databases, uid = services_.context.uid, done = std::move(done)] {
        std::vector<CloudAudioFile> files;
        if (auto db = databases ? databases(std::nullopt) : nullptr) {
            // Both conditions must hold: the document was created by this user and its type is
            // "files". Documents that do not decode as an audio file are left out below instead of
            // failing the list.
            auto found =
                db->collection("bestanden")
                    .where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, DesktopCore::AnyValue(uid))
                    .where("type", CloudBackend::FilterOperator::equal, DesktopCore::AnyValue("files"))
                    .get();
            if (found)
                for (const auto& document : found->documents)
                    if (auto file = CloudAudioFile::fromDocument(std::string(document.id()), document.data()))
                        files.push_back(std::move(*file));
        }
        // The stable sort keeps files that compare equal in the order the query returned them.
        std::stable_sort(files.begin(), files.end(), cloudAudioFileIsNewer);
        onMainThread(guard, [files = std::move(files), done](TranscriptionModel&) { done(files); });
    });
}

// Works in a fixed order: read the file's document, wait if it is still being processed, join the
// segments to a text, write that as a new transcript document, and only then select it. Nothing is
// returned; the outcome shows as a posted message or a new selection.
void TranscriptionModel::loadTranscriptFromCloudFile(const CloudAudioFile& file)
{
    // An id that is no single path segment would read another document than the chosen file's.
    if (isBusy() || !CloudBackend::isValidPathSegmentID(file.id)) return;
    const QPointer<TranscriptionModel> guard(this);
    inBackground([guard, databases = services_.databases, uid = services_.context.uid, wait = services_.processingWait,
                  file] {
        using DesktopCore::AnyValue;
        auto db = databases ? databases(std::nullopt) : nullptr;
        if (!db) return;
        const auto reference = db->collection("bestanden").document(file.id);
        // A failed read and a missing document both become an empty map, which yields no segments
        // and which the second read below tests for.
        auto read = [&]() -> AnyValue::Map {
            auto snapshot = reference.get();
            return snapshot && snapshot->exists() ? snapshot->data() : AnyValue::Map{};
        };
        AnyValue::Map record = read();
        auto segments = rawSegments(record);
        // The processing may still deliver the segments: waited for a bounded time; a failed wait is no arrival.
        if (segments.empty() && Korvane::isProcessing(record) &&
            waitForRawSegments(reference, *DesktopCore::SystemClock::shared(), wait).value_or(false))
            if (auto again = read(); !again.empty()) {
                // The record is replaced together with the segments, since the duration and the
                // name are taken from it further down. If the second read comes back empty, the
                // first record stays, the segments stay empty and the search ends with the message
                // below.
                record = std::move(again);
                segments = rawSegments(record);
            }
        if (segments.empty()) {
            onMainThread(guard, [](TranscriptionModel& self) {
                self.postKey("FEATURES.TRANSCRIPTIE.NO_TRANSCRIPTION_FOUND", false);
            });
            return;
        }
        const std::string text = TranscriptText::transcriptText(segments);
        // The id is made here because it is used three times: as the document's id, as its "id"
        // field and as the selection afterwards.
        const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
        // This pointer and the duration's point into the record, so the record must not be changed
        // or replaced from here until the document is written.
        const AnyValue* transcription = record.contains("transcription") ? &record.at("transcription") : nullptr;
        const AnyValue* duration = transcription ? (*transcription)["duration"] : nullptr;
        // The name in the record wins over the one in the list. A record whose "file" is
        // "memo.m4a" gives the title "Transcriptie memo.m4a"; without a string there, the chosen
        // file's name is used.
        const std::string name =
            record.contains("file") && record.at("file").stringValue() ? *record.at("file").stringValue() : file.name;
        FlamelinkStore store(uid, "default", databases);
        const bool written =
            store
                .createDocument("accounts/" + uid + "/transcripties", id,
                                {{"id", id},
                                 {"userId", uid},
                                 {"title", "Transcriptie " + name},
                                 {"text", text},
                                 {"duration", duration && duration->numberValue() ? *duration->numberValue() : 0.0},
                                 {"status", "completed"}})
                .has_value();
        onMainThread(guard, [written, id, name](TranscriptionModel& self) {
            // A refused write is told as such, never as a loaded transcript.
            if (!written) return self.postKey("FEATURES.TRANSCRIPTIE.TRANSCRIPTION_LOAD_ERROR", true);
            // Reached only after the write succeeded, so the selected id belongs to a stored
            // document.
            self.setSelection(id);
            self.setTab(Tab::transcript);
            self.post(QString::fromStdString(
                          self.l10n_.text("FEATURES.TRANSCRIPTIE.TRANSCRIPTION_LOADED", {{"filename", name}})),
                      false);
        });
    });
}

} // namespace Korvane
