// The work on transcripts behind the transcription screen: minutes, AI improvement, edits, rename, delete and export.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Transcription/TranscriptMinutes.h"
#include "Korvane/Transcription/TranscriptWork.h"

#include "CloudBackend/Functions.h"
#include "CloudBackend/Storage.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

class FunctionGroupRouter;
class TranscriptionModel;

// The work on transcripts behind the transcription screen: minutes streamed from the backend with
// the chosen prompt, AI improvement, edits, rename, delete and export to a document. Lives on the
// main thread; backend calls run on the shared pool and their results come back here. The state of these runs (flags,
// streamed minutes, prompts, notice) is the model's: this object writes it there and refuses a run while the model is
// busy. Every outcome is a notice.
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
        // None: FunctionGroupRouter::shared().
        std::shared_ptr<const FunctionGroupRouter> router;
    };

    // A child of the model it works for.
    TranscriptionWork(TranscriptionModel& model, Services services);

    // The system prompt of the model's chosen minutes prompt.
    std::string currentSystemPrompt() const;
    // The model's notice, with the key translated as this work translates.
    void postKey(std::string_view key, bool isError);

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
    // such an id nothing is written and nothing is told; a failed write is told with the error's own description
    // unless `tellsFailure` is false, for callers that tell their own failure notice instead.
    void updateTranscriptFields(const FlamelinkStore::Fields& fields, std::function<void(bool)> done = {},
                                bool tellsFailure = true);
    void deleteTranscript(const std::string& id, const std::optional<std::string>& activeRecording);
    // Ends in exported() with the downloaded document, or a notice.
    void exportTranscript(const std::optional<TranscriptRecord>& record, bool minutes, const std::string& format,
                          bool includeHeaders);

Q_SIGNALS:
    // A minutes run passed its checks: the detail shows its minutes tab.
    void minutesStarted();
    void exported(const QString& path, const QString& title);
    void transcriptDeleted(const QString& id);

private:
    // The rendered export named by the reply's "fileId", downloaded; none on any failure.
    static std::optional<std::filesystem::path> downloadExport(const Services& services,
                                                               const DesktopCore::AnyValue& reply);
    std::string interfaceLanguage() const;
    void post(const QString& text, bool isError);
    bool isBusy() const;

    TranscriptionModel& model_;
    Services services_;
};

} // namespace Korvane
