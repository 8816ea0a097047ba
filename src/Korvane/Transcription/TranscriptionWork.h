// The work on transcripts behind the transcription screen: minutes, AI improvement, edits, rename, delete, export and
// cloud audio.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Transcription/CloudAudioFiles.h"
#include "Korvane/Transcription/TranscriptMinutes.h"
#include "Korvane/Transcription/TranscriptWork.h"

#include "CloudBackend/Functions.h"
#include "CloudBackend/Storage.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

class FunctionGroupRouter;

// The work on transcripts behind the transcription screen: minutes streamed from the backend with
// the chosen prompt, AI improvement, edits, rename, delete, export to a document, and transcripts
// from audio already in the cloud files. Lives on the main thread; backend calls run on the shared
// pool and their results come back here. Every outcome is a notice.
class TranscriptionWork : public QObject {
    Q_OBJECT

public:
    struct Services {
        std::string uid;
        std::string tenant;
        std::string schoolID;
        // The interface language's code, read for each request (the person may change it
        // meanwhile); none: "nl".
        std::function<std::string()> language;
        FlamelinkStore::DatabaseProvider databases;
        std::shared_ptr<CloudBackend::Functions> functions;
        std::shared_ptr<CloudBackend::Storage> storage;
        // Where exported documents are downloaded: the private folder of temporary copies.
        std::filesystem::path temporaryFolder;
        Translate translate;
        // A text with one placeholder filled (the translator isolates the value's direction).
        std::function<std::string(std::string_view key, std::string_view name, std::string_view value)> translateWith;
        std::function<std::string()> newIdentifier; // a lower-case UUID
        // How long a file still being processed is waited for.
        std::chrono::milliseconds processingWait{15000};
        // None: FunctionGroupRouter::shared().
        std::shared_ptr<const FunctionGroupRouter> router;
        // The owner's busy rule (a recording made or started counts there too), asked before every run;
        // none: only this object's own runs count.
        std::function<bool()> isBusy;
    };

    struct Notice {
        // Fresh and random for every notice, so a timer of an earlier one never dismisses it.
        QUuid id;
        QString text;
        bool isError = false;
        friend bool operator==(const Notice&, const Notice&) = default;
    };

    explicit TranscriptionWork(Services services, QObject* parent = nullptr);

    bool generatingMinutes() const { return generatingMinutes_; }
    bool improving() const { return improving_; }
    bool exporting() const { return exporting_; }
    const std::string& streamedMinutes() const { return streamedMinutes_; }

    const std::vector<TranscriptionPrompt>& customPrompts() const { return customPrompts_; }
    const std::string& selectedPromptId() const { return selectedPromptId_; }
    std::string currentSystemPrompt() const;

    const std::optional<Notice>& notice() const { return notice_; }
    void post(const QString& text, bool isError);
    // Told only when it differs from the current notice.
    void setNotice(std::optional<Notice> notice);
    void postKey(std::string_view key, bool isError);
    // Clears the notice when it is still the one with this id.
    void dismiss(const QUuid& id);

    void loadPrompts();
    // The list as edited (built-in prompts are left out), the chosen id; `notify` a notice on success.
    void savePrompts(const std::vector<TranscriptionPrompt>& prompts, const std::string& selected, bool notify);

    // The record is the one selected when the action started; its document is the one written.
    void generateMinutes(const std::optional<TranscriptRecord>& record, const std::optional<std::string>& modelIdentifier);
    void improve(const std::optional<TranscriptRecord>& record, bool minutes, const std::string& instruction,
                 const std::optional<std::string>& modelIdentifier);
    // `done` hears whether the document was written.
    void saveText(const std::optional<TranscriptRecord>& record, const std::string& text, bool minutes,
                  std::function<void(bool)> done);
    void clearTranscript(const std::optional<TranscriptRecord>& record);
    void renameTranscript(const std::string& id, const std::string& title);
    // Writes the fields to the transcript named by their "id" text; `done` hears whether they were written. Without
    // such an id nothing is written and nothing is told; a failed write is told with the error's own description.
    void updateTranscriptFields(const FlamelinkStore::Fields& fields, std::function<void(bool)> done = {});
    void deleteTranscript(const std::string& id, const std::optional<std::string>& activeRecording);
    // Ends in exported() with the downloaded document, or a notice.
    void exportTranscript(const std::optional<TranscriptRecord>& record, bool minutes, const std::string& format,
                          bool includeHeaders);

    // The user's audio and video files, newest first; an empty list when they cannot be read.
    void loadCloudAudioFiles(std::function<void(std::vector<CloudAudioFile>)> done);
    // A new transcript from the file's processed transcription; ends in transcriptCreated().
    void transcribeCloudFile(const CloudAudioFile& file);

Q_SIGNALS:
    void stateChanged();
    void streamedMinutesChanged();
    // A minutes run passed its checks: the detail shows its minutes tab.
    void minutesStarted();
    void noticeChanged();
    void promptsChanged();
    void exported(const QString& path, const QString& title);
    void transcriptCreated(const QString& id);
    void transcriptDeleted(const QString& id);

private:
    // The rendered export named by the reply's "fileId", downloaded; none on any failure.
    static std::optional<std::filesystem::path> downloadExport(const Services& services, const DesktopCore::AnyValue& reply);
    // The streamed call on the calling (pool) thread; `onChunk` hears every chunk that changes the text.
    struct Generation {
        std::optional<std::string> response; // none: the call failed
        std::string streamed;
    };
    static Generation generate(const Services& services, const TranscriptGeneration::Request& request,
                               const std::function<void(const TranscriptGeneration::Chunk&)>& onChunk);
    void setFlag(bool TranscriptionWork::*flag, bool value);
    std::string interfaceLanguage() const;

    bool isBusy() const { return services_.isBusy(); }

    Services services_;
    bool generatingMinutes_ = false;
    bool improving_ = false;
    bool exporting_ = false;
    std::string streamedMinutes_;
    std::vector<TranscriptionPrompt> customPrompts_;
    std::string selectedPromptId_{TranscriptionPrompt::standardMeeting};
    std::optional<Notice> notice_;
};

} // namespace Korvane
