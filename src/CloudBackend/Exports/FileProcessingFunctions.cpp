// How the local backend processes an uploaded file in the background into paragraphs, summaries and thumbnails.

#include "CloudBackend/Exports/FileProcessingFunctions.h"

#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/Transcription.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/JSONValue.h"
#include "ToolsDocuments/LocalDocumentExtractor.h"
#include "ToolsDocuments/TextRecognition.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace CloudBackend {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

// Takes an uploaded file from its record to searchable paragraphs, a thumbnail or a transcription,
// and can delete an upload again. The callables check that the record is the caller's, mark it as
// being processed and answer at once; the work goes on in a thread that Processing owns, or with
// Transcriptions. From then on the record is the only channel back: its status, message and
// progress tell the client how things stand. For a document, run downloads, extracts, splits,
// summarises and stores, in that order, and each way out ends in done or fail.
constexpr std::int64_t maxProcessedBytes = 150LL * 1024 * 1024;
// A target counted in bytes, not a hard limit: paragraphs joins blocks up to this size but does
// not cut a single block that is longer.
constexpr std::size_t paragraphCharacters = 1500;

std::string lowerExtension(std::string_view name)
{
    // "Foto.JPG" gives "jpg"; a name without a dot, or with one at the end, gives an empty string.
    // Only ASCII letters are lowered, so the result does not depend on the system's locale.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension;
}

// Refuses an empty path, a leading slash, a backslash anywhere and any segment that is "." or
// "..". In "a/../b" the second segment is refused, while a name such as "a..b" passes because
// whole segments are compared.
bool isSafeObjectPath(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos) return false;
    while (true) {
        const auto slash = path.find('/');
        const auto segment = path.substr(0, slash);
        if (segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

// A missing field and one that is not text both read as an empty string, so callers test for empty
// alone.
std::string text(const DocumentSnapshot& record, std::string_view field)
{
    const AnyValue* value = record.get(field);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

std::string owner(const DocumentSnapshot& record)
{
    // The record's own "ownerUid" wins; the creator in the metadata counts only when that field is
    // missing or empty.
    if (auto uid = text(record, "ownerUid"); !uid.empty()) return uid;
    return text(record, "_fl_meta_.createdBy");
}

// Paragraphs of about paragraphCharacters, split where the text has a blank line.
std::vector<std::string> paragraphs(const std::string& text)
{
    std::vector<std::string> pieces;
    std::string current;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find("\n\n", start);
        if (end == std::string::npos) end = text.size();
        // Trimming each block absorbs uneven spacing: with three newlines in a row, the third one
        // starts the next block and is removed. Blocks of only white space are dropped.
        std::string block = text.substr(start, end - start);
        const auto first = block.find_first_not_of(" \t\r\n");
        if (first != std::string::npos) {
            block = block.substr(first, block.find_last_not_of(" \t\r\n") - first + 1);
            // Blocks of 800, 600 and 300 bytes give two pieces: 800 + 600 stays within 1500, and
            // the joined 1402 + 300 does not, so the third starts a new piece. The test on current
            // keeps an oversized first block from pushing an empty piece.
            if (!current.empty() && current.size() + block.size() > paragraphCharacters) {
                pieces.push_back(std::move(current));
                current.clear();
            }
            current += (current.empty() ? "" : "\n\n") + block;
        }
        // For the last block end equals the text's size, so this step goes past it and ends the
        // loop.
        start = end + 2;
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

// Asks the model server for a summary and gives nullopt on any failure. The caller then stores the
// paragraph without one, so processing works without a model server.
std::optional<std::string> summary(const FileProcessingOptions& options, const std::string& paragraph)
{
    DesktopCore::HttpRequest http;
    http.method = "POST";
    http.url = options.modelServer + "/api/chat";
    http.headers.push_back({"Content-Type", "application/json"});
    http.body = JSONValue::object({{"model", options.summaryModel},
                                   {"stream", false},
                                   {"messages", JSONValue(JSONValue::Array{
                                                    JSONValue::object({{"role", "system"},
                                                                       {"content", "Summarise the text in two sentences, "
                                                                                   "in its own language."}}),
                                                    JSONValue::object({{"role", "user"}, {"content", paragraph}})})}})
                    .jsonString();
    http.timeout = std::chrono::seconds(120);
    // The short connection limit matters because run asks once per paragraph, in turn: with 30
    // paragraphs and a server that does not respond, connecting takes about a minute in all. A
    // server that is reached gets the longer limit to write its answer.
    http.connectTimeout = std::chrono::seconds(2);
    DesktopCore::HttpClient client;
    auto reply = client.send(http);
    if (!reply || reply->status != 200) return std::nullopt;
    // A streamed reply is a line of JSON per piece; a plain one a single object.
    std::string answer;
    std::size_t start = 0;
    while (start < reply->body.size()) {
        auto end = reply->body.find('\n', start);
        if (end == std::string::npos) end = reply->body.size();
        // Lines that do not parse or carry no content are skipped, and the rest is joined in
        // order: "Een " and "zin." give "Een zin.".
        if (auto line = JSONValue::parse(std::string_view(reply->body).substr(start, end - start)))
            if (const JSONValue* message = (*line)["message"])
                if (const JSONValue* content = (*message)["content"]; content && content->stringValue())
                    answer += *content->stringValue();
        start = end + 1;
    }
    const auto first = answer.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    return answer.substr(first, answer.find_last_not_of(" \t\r\n") - first + 1);
}

// Owns the threads that process files. Each thread uses this object through its captured this
// pointer, so the object must outlive them; the destructor sees to that by joining them all.
class Processing {
public:
    Processing(std::shared_ptr<Firestore> db, std::shared_ptr<Storage> storage, FileProcessingOptions options)
        : db_(std::move(db)), storage_(std::move(storage)), options_(std::move(options))
    {
    }
    Processing(const Processing&) = delete;
    Processing& operator=(const Processing&) = delete;
    // The backend goes only after its files in hand: a detached worker would still write into its
    // records while the process tears down what they use.
    ~Processing()
    {
        std::vector<Worker> running;
        {
            std::lock_guard lock(mutex_);
            // The list is taken out under the lock and joined after it is released, so the lock is
            // not held during what may be a long wait.
            running = std::move(workers_);
        }
        for (auto& worker : running) worker.thread.join();
    }

    // Processes the file on a thread of its own; threads of files already done are joined here.
    void start(std::string id, std::string uid, std::string objectPath, std::string folder, std::string file,
               std::string locale, bool again)
    {
        std::vector<Worker> finished;
        std::lock_guard lock(mutex_);
        // Running workers move to the front and the finished ones form the returned tail, which is
        // then moved out and erased. Their order in the list carries no meaning.
        auto ended = std::ranges::partition(workers_, [](const Worker& worker) { return !worker.done->load(); });
        finished.assign(std::make_move_iterator(ended.begin()), std::make_move_iterator(ended.end()));
        workers_.erase(ended.begin(), ended.end());
        // The flag is set as the thread's last step, so these joins wait only for a thread that is
        // about to exit, even though the lock is held.
        for (auto& worker : finished) worker.thread.join();
        // The flag lives on the heap, shared by the thread and its list entry, because entries
        // move when the vector grows or is partitioned.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // All strings are moved into the thread's own closure, since the call that started it
        // returns while the work goes on.
        workers_.push_back({std::thread([this, done, id = std::move(id), uid = std::move(uid), objectPath = std::move(objectPath),
                                         folder = std::move(folder), file = std::move(file), locale = std::move(locale), again] {
                                run(id, uid, objectPath, folder, file, locale, again);
                                done->store(true);
                            }),
                            done});
    }

    void run(const std::string& id, const std::string& uid, const std::string& objectPath, const std::string& folder,
             const std::string& file, const std::string& locale, bool again)
    {
        // Processing again shows as "hergenereren" until it ends.
        const std::string status = again ? "hergenereren" : "verwerken";
        const auto record = db_->collection("bestanden").document(id);
        // The download is capped at 150 MiB, or 157,286,400 bytes. Going over it is reported as
        // resourceExhausted and gets a message of its own, apart from other download failures.
        auto bytes = storage_->download(objectPath, maxProcessedBytes, {});
        if (!bytes) return fail(record, bytes.error().code == StatusCode::resourceExhausted ? "FILE_PROCESSING.FILE_TOO_LARGE"
                                                                                              : "FILE_PROCESSING.EXTRACTION_FAILED");
        const std::string extension = lowerExtension(file);
        // Images end in this branch: they get a thumbnail but no paragraphs. The thumbnail keeps
        // the original file name, so that of a PNG also ends in ".png" although it is stored as
        // image/jpeg.
        if (extension == "png" || extension == "jpg" || extension == "jpeg") {
            const std::string data(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            auto reduced = ToolsDocuments::TextRecognizer::jpegThumbnail(data, 240, 0.8);
            if (!reduced) return fail(record, "FILE_PROCESSING.EXTRACTION_FAILED");
            DesktopCore::Bytes thumbnail(reduced->begin(), reduced->end());
            if (!storage_->upload(folder + "sized/240/" + file, thumbnail, "image/jpeg", {}, {}))
                return fail(record, "FILE_PROCESSING.UNKNOWN_ERROR");
            return done(record, "FILE_PROCESSING.PROCESSED");
        }
        progress(record, status, "extraheren", 1, 1);
        ToolsDocuments::LocalDocumentExtractionOptions reading;
        reading.fileName = file;
        reading.ocr = ToolsDocuments::LocalOCRMode::off;
        auto read = ToolsDocuments::LocalDocumentExtractor::extractData(
            std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()), reading);
        if (!read) return fail(record, "FILE_PROCESSING.UNSUPPORTED_EXTENSION");
        const auto pieces = paragraphs(read->text);
        // Nothing has been removed up to this point, so a new run that cannot read the file leaves
        // the paragraphs of the earlier one in place.
        if (pieces.empty()) return fail(record, "FILE_PROCESSING.NO_TEXT");

        // Processing again replaces the paragraphs of the earlier run.
        const DesktopCore::DocumentReference reference{std::string(defaultDatabaseName), "bestanden/" + id};
        // The query matches on the same reference that the paragraphs below store in "file", so
        // both must be built alike. It runs on a first pass too, when there is normally nothing to
        // find.
        if (auto earlier = db_->collection("documenten").where("file", FilterOperator::arrayContains, AnyValue(reference)).get())
            for (const auto& document : earlier->documents) (void)db_->document(document.path).remove();
        const auto count = static_cast<std::int64_t>(pieces.size());
        for (std::int64_t index = 0; index < count; ++index) {
            // Reported before the work on each piece and counted from one, so during the first of
            // three the record shows part 1 of 3.
            progress(record, status, "samenvatten", index + 1, count);
            const auto& piece = pieces[static_cast<std::size_t>(index)];
            // The token count is an estimate of one per four bytes, rounded up: 10 bytes give (10
            // + 3) / 4 = 3. The uid and locale come from the request and the file's record, so
            // each paragraph carries its file's owner.
            AnyValue::Map paragraph{
                {"file", AnyValue::array({AnyValue(reference)})},
                {"volgnummer", index + 1},
                {"tekstUitDocument", piece},
                {"tokens", static_cast<std::int64_t>((piece.size() + 3) / 4)},
                {"_fl_meta_", AnyValue::map({{"createdBy", uid}, {"createdDate", FieldValue::serverTimestamp()}, {"locale", locale}})},
            };
            if (auto summarised = summary(options_, piece)) paragraph.emplace("samenvatting", *summarised);
            (void)db_->collection("documenten").add(paragraph);
        }
        progress(record, status, "opslaan", count, count);
        // A text read only in part still ends as finished, with a message that says something was
        // left out.
        done(record, read->incomplete ? "FILE_PROCESSING.PROCESSED_WITH_OMISSIONS" : "FILE_PROCESSING.PROCESSED");
    }

private:
    // Replaces the whole "verwerking" map in one write, together with the status. The result is
    // ignored on purpose of the flow: a lost progress report does not stop the processing.
    void progress(const DocumentReference& record, const std::string& status, std::string_view phase, std::int64_t part,
                  std::int64_t parts)
    {
        (void)record.update(std::vector<std::pair<FieldPath, AnyValue>>{
            {FieldPath(std::vector<std::string>{"status"}), AnyValue(status)},
            {FieldPath(std::vector<std::string>{"verwerking"}),
             AnyValue::map({{"fase", std::string(phase)}, {"deel", part}, {"van", parts}})}});
    }
    // Ends a run that succeeded. The progress field is deleted in the same write as the final
    // status, so a reader does not see a finished record that still shows progress.
    void done(const DocumentReference& record, std::string_view message)
    {
        (void)record.update(std::vector<std::pair<FieldPath, AnyValue>>{
            {FieldPath(std::vector<std::string>{"status"}), AnyValue("afgerond")},
            {FieldPath(std::vector<std::string>{"statusBericht"}), AnyValue(std::string(message))},
            {FieldPath(std::vector<std::string>{"verwerking"}), FieldValue::deleteField()}});
    }
    // Ends a run that failed, clearing the progress like done. It returns nothing, which lets run
    // leave with "return fail(...)" at any step.
    void fail(const DocumentReference& record, std::string_view message)
    {
        (void)record.update(std::vector<std::pair<FieldPath, AnyValue>>{
            {FieldPath(std::vector<std::string>{"status"}), AnyValue("error")},
            {FieldPath(std::vector<std::string>{"statusBericht"}), AnyValue(std::string(message))},
            {FieldPath(std::vector<std::string>{"verwerking"}), FieldValue::deleteField()}});
    }

    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    std::shared_ptr<Firestore> db_;
    std::shared_ptr<Storage> storage_;
    FileProcessingOptions options_;
    // Guards workers_ alone. The threads do not take it, so joining them while it is held cannot
    // deadlock.
    std::mutex mutex_;
    std::vector<Worker> workers_;
};

// Finds the record named in the payload and returns it only to its owner. A record of someone else
// gives the same answer as one that does not exist, so the reply does not tell them apart. On
// success context.uid is known to be set, which the callables rely on.
std::expected<DocumentSnapshot, BackendError> ownRecord(Firestore& db, const AnyValue& payload, const CallContext& context)
{
    const AnyValue* fileId = payload["fileId"];
    if (!fileId || !fileId->stringValue() || !isValidPathSegmentID(*fileId->stringValue()))
        return std::unexpected(functionsError(StatusCode::invalidArgument, "fileId ontbreekt of is ongeldig."));
    auto record = db.collection("bestanden").document(*fileId->stringValue()).get();
    if (!record) return std::unexpected(record.error());
    if (!record->exists() || !context.uid || owner(*record) != *context.uid)
        return std::unexpected(functionsError(StatusCode::notFound, "Bestand niet gevonden."));
    return *record;
}

} // namespace

void registerFileProcessingFunctions(LocalBackend& backend, FileProcessingOptions options)
{
    auto& registry = backend.functionRegistry();
    auto db = backend.firestore();
    auto storage = backend.storage();
    // Held by the registered callable through a shared pointer, since Processing itself cannot be
    // copied. When the last holder goes, its destructor waits for the files still in hand.
    auto processing = std::make_shared<Processing>(db, storage, std::move(options));
    auto transcriptions = std::make_shared<Transcriptions>(backend);
    registry.registerFunction(
        "verwerkBestand",
        [db, processing, transcriptions](const AnyValue& payload, const CallContext& context,
                                         const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            auto record = ownRecord(*db, callPayload(payload), context);
            if (!record) return std::unexpected(record.error());
            const std::string id(record->id());
            // A dictated or recorded utterance asks for its words only: answered at once, the record
            // follows with the transcription or the reason there is none.
            const AnyValue* only = callPayload(payload)["transcriptionOnly"];
            const AnyValue* language = callPayload(payload)["transcriptionLanguage"];
            // A language alone also selects transcription, whatever its type; if it is not text,
            // an empty code is passed on.
            if ((only && only->boolValue() == true) || language) {
                const std::string code = language && language->stringValue() ? *language->stringValue() : "";
                // The status is written before the transcription starts, so this write cannot land
                // on top of its outcome.
                auto marked = db->collection("bestanden").document(id).update(DocumentData{{"status", AnyValue("verwerken")}});
                if (!marked) return std::unexpected(marked.error());
                transcriptions->transcribe(id, code);
                return AnyValue::map({{"success", true}, {"fileId", id}});
            }
            std::string folder = text(*record, "storagePath");
            const std::string file = text(*record, "file");
            // The slash is added when missing, so "a/b" and "f.pdf" join as "a/b/f.pdf". run
            // counts on this when it builds the thumbnail's path.
            if (!folder.empty() && !folder.ends_with('/')) folder += '/';
            if (file.empty() || !isSafeObjectPath(folder + file))
                return std::unexpected(functionsError(StatusCode::invalidArgument, "Het opslagpad van het bestand is ongeldig."));
            const auto extension = lowerExtension(file);
            static constexpr std::array<std::string_view, 10> audio{"mp3", "mp4", "mpeg", "mpga", "m4a",
                                                                    "wav", "webm", "ogg",  "flac", "aac"};
            // A recording put in the file manager is transcribed: the record ends transcribed, or failed
            // with the reason (no recogniser for its language here), never left processing.
            if (std::find(audio.begin(), audio.end(), extension) != audio.end()) {
                // The language comes from the record here, not from the request, and falls back to
                // "nl" when the record has none.
                std::string code = text(*record, "transcriptionLanguage");
                if (code.empty()) code = "nl";
                transcriptions->transcribe(id, code);
                return AnyValue::map({{"success", true}, {"fileId", id}});
            }
            const AnyValue* again = callPayload(payload)["isHergenereren"];
            const bool regenerating = again && again->boolValue() == true;
            const auto reference = db->collection("bestanden").document(id);
            // Written before the thread starts, so the worker's own updates come after it. If this
            // write fails, the call returns the error and no work is begun.
            if (auto started = reference.update(std::vector<std::pair<FieldPath, AnyValue>>{
                    {FieldPath(std::vector<std::string>{"status"}), AnyValue(regenerating ? "hergenereren" : "verwerken")},
                    {FieldPath(std::vector<std::string>{"processingStartedAt"}), FieldValue::serverTimestamp()},
                    {FieldPath(std::vector<std::string>{"verwerking"}),
                     // The part being worked on, counted from one: "0 of 1" would read as nothing begun.
                     AnyValue::map({{"fase", "downloaden"}, {"deel", 1}, {"van", 1}})}});
                !started)
                return std::unexpected(started.error());
            std::string locale = text(*record, "_fl_meta_.locale");
            // Success in the answer means that the work was started, not that it went well; the
            // outcome appears in the record.
            processing->start(id, *context.uid, folder + file, folder, file, locale, regenerating);
            return AnyValue::map({{"success", true}, {"fileId", id}});
        });
    registry.registerFunction(
        "verwijderAudioBestand",
        [db, storage](const AnyValue& payload, const CallContext& context,
                      const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            auto record = ownRecord(*db, callPayload(payload), context);
            if (!record) return std::unexpected(record.error());
            std::string folder = text(*record, "storagePath");
            if (!folder.empty() && !folder.ends_with('/')) folder += '/';
            const std::string path = folder + text(*record, "file");
            // A path that fails the check, or a file that cannot be removed, does not keep the
            // record from being deleted. The call fails only if the record itself cannot be read
            // or removed.
            if (isSafeObjectPath(path)) (void)storage->remove(path, {});
            if (auto removed = db->document(record->path).remove(); !removed) return std::unexpected(removed.error());
            return AnyValue::map({{"success", true}});
        });
}

} // namespace CloudBackend
