// How the agent's document reader extracts, caches and numbers the text of a local file.

#include "ToolsDocuments/DocumentReader.h"

#include "DesktopAgent/Support/Hashing.h"

#include "ToolsDocuments/OfficePackage.h"
#include "ToolsDocuments/TextTools.h"

#include "DesktopAgent/Ollama/OllamaChatModel.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "DesktopCore/TextMeasures.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <atomic>
#include <future>
#include <limits>
#include <set>
#include <thread>
#include <utility>

namespace ToolsDocuments {

using DesktopAgent::ToolError;
using DesktopAgent::ToolFailure;

namespace {

// Reads a local document as text and returns a window of its lines, numbered for the agent. A tool
// call runs from readForTool through readLines and read into DocumentExtractionCache::value, which
// runs one extraction on its own thread and gives its outcome to the callers waiting on the same
// key. Two kinds of lock are involved: the cache's guards the map and its order, an entry's guards
// its waiters and listeners. The cache's lock may be held while an entry's is taken, never the
// other way round. documentText uses the same cache with image reading turned off.
std::string dottedExtension(const std::string& path)
{
    std::string extension = pathExtension(path);
    return extension.empty() ? std::string() : "." + TextTools::lowercased(extension);
}

// Cancellation keeps its own error kind so that callers can tell a stop from a failure; other
// errors are reduced to their description.
ToolError asToolError(const ExtractionError& error)
{
    if (error.isCancelled()) return ToolError(DesktopAgent::AgentError::cancelled());
    return ToolError(ToolFailure{error.description()});
}

} // namespace

// The cast gives null both for a null model and for another kind of model; image files then don't
// count as readable and no vision options are set. An OllamaChatModel without vision still turns
// imagesAsText on, but gets no vision options.
LocalDocumentReadOptions LocalDocumentReadOptions::forModel(const DesktopAgent::ChatModel* model, std::optional<LocalOCRMode> ocr,
                                                            std::optional<LocalVisionMode> vision)
{
    LocalDocumentReadOptions options;
    options.ocr = ocr.value_or(LocalOCRMode::automatic);
    auto local = dynamic_cast<const DesktopAgent::OllamaChatModel*>(model);
    options.imagesAsText = local != nullptr;
    if (local && local->supportsVision())
        options.vision = LocalVisionOptions::make(local->identifier(), vision.value_or(LocalVisionMode::images), std::nullopt);
    return options;
}

// One extraction shared by every caller of its key. Each operation holds `lock` for its bookkeeping
// only: continuations are resumed, callbacks called and released after it is let go, so a stop
// that races the end of the extraction never waits on a caller that waits on it.
struct DocumentExtractionCache::Entry {
    using Outcome = std::expected<LocalDocumentResult, ExtractionError>;
    using Progress = std::function<void(const LocalDocumentProgress&)>;

    // Taken when the entry is made, so its age includes the time the extraction itself took.
    DesktopCore::Clock::MonotonicTime createdAt;
    DesktopCore::CancellationToken task; // stops the running extraction
    std::mutex lock;
    // Empty while the extraction runs. Once it is set, new callers are answered from it straight
    // away.
    std::optional<Outcome> result;
    // Keyed by caller id. A promise leaves the map under the lock before it is fulfilled, so
    // cancel and complete can't both answer the same caller.
    std::map<std::uint64_t, std::promise<Outcome>> waiters;
    std::map<std::uint64_t, Progress> listeners;
    // Callers whose stop came in before they were registered; registerWaiter looks here and
    // removes them.
    std::set<std::uint64_t> departed;

    bool finished()
    {
        std::lock_guard guard(lock);
        return result.has_value();
    }

    // Ends in one of three ways: the outcome is there and is delivered at once, the caller has
    // already stopped and gets a cancellation, or it is stored to wait. In the first two the
    // listener is never added.
    void registerWaiter(std::uint64_t id, std::promise<Outcome> continuation, Progress onProgress)
    {
        std::unique_lock guard(lock);
        if (result) {
            const Outcome outcome = *result;
            guard.unlock();
            continuation.set_value(outcome);
            return;
        }
        // The token can fire between value hooking up the cancellation and this call. Without this
        // check the caller would be stored after its only stop signal and would wait for the whole
        // extraction.
        if (departed.erase(id) != 0) {
            const bool alone = waiters.empty();
            guard.unlock();
            continuation.set_value(std::unexpected(ExtractionError::cancelled()));
            if (alone) task.cancel();
            return;
        }
        waiters.emplace(id, std::move(continuation));
        if (onProgress) listeners.emplace(id, std::move(onProgress));
    }

    // Ends the wait of one caller while the others go on waiting. The extraction itself is stopped
    // only when the last waiter leaves before there is an outcome.
    void cancel(std::uint64_t id)
    {
        std::unique_lock guard(lock);
        // Extracting the node moves the promise out of the map, so it can be fulfilled after the
        // lock is released.
        auto waiter = waiters.extract(id);
        if (!waiter) {
            // No waiter means that the caller isn't registered yet or was already answered. Only
            // the first needs remembering, and once an outcome exists registerWaiter delivers that
            // instead.
            if (!result) departed.insert(id);
            return;
        }
        auto listener = listeners.extract(id);
        const bool last = waiters.empty() && !result;
        guard.unlock();
        waiter.mapped().set_value(std::unexpected(ExtractionError::cancelled()));
        if (last) task.cancel();
    }

    // Stores the outcome and empties the waiters under one lock, so a caller is either in the
    // taken map and answered below, or registers later and finds the result. With two steps, one
    // could slip in between and wait forever.
    void complete(const Outcome& outcome)
    {
        std::unique_lock guard(lock);
        result = outcome;
        auto taken = std::exchange(waiters, {});
        // Held in a local so that the callbacks are destroyed on return, after the unlock, since
        // their destructors can run code of the callers.
        auto dropped = std::exchange(listeners, {});
        guard.unlock();
        for (auto& [id, continuation] : taken) continuation.set_value(outcome);
    }

    // Works on copies, because a callback may lead back into cancel, which takes the same lock and
    // changes the map.
    void broadcast(const LocalDocumentProgress& progress)
    {
        std::vector<Progress> receivers;
        {
            std::lock_guard guard(lock);
            for (auto& [id, listener] : listeners) receivers.push_back(listener);
        }
        for (auto& receiver : receivers) receiver(progress);
    }
};

DocumentExtractionCache::DocumentExtractionCache(std::shared_ptr<const DesktopCore::Clock> clock) : clock_(std::move(clock)) {}

// The static is initialised once, even when threads race for it. The cache has to be owned by a
// shared_ptr, because value relies on weak_from_this to reach it from the extraction thread.
std::shared_ptr<DocumentExtractionCache> DocumentExtractionCache::shared()
{
    static const auto cache = std::make_shared<DocumentExtractionCache>();
    return cache;
}

std::size_t DocumentExtractionCache::size() const
{
    std::lock_guard guard(lock_);
    return entries_.size();
}

// Blocks until the caller's outcome is there or its token is cancelled. The first caller for a key
// creates the entry and starts the read; later ones join it, and their own read function is not
// used.
std::expected<LocalDocumentResult, ExtractionError> DocumentExtractionCache::value(const std::string& key,
                                                                                  std::function<void(const LocalDocumentProgress&)> onProgress,
                                                                                  const Operation& read, const DesktopCore::CancellationToken& token)
{
    if (token.isCancelled()) return std::unexpected(ExtractionError::cancelled());
    std::shared_ptr<Entry> entry;
    // Filled only for the caller that creates the entry, which is what keeps it to one extraction
    // per entry.
    std::function<void()> start;
    {
        std::lock_guard guard(lock_);
        const auto now = clock_->monotonicNow();
        for (auto it = entries_.begin(); it != entries_.end();) {
            // Outcomes older than 1800 seconds are dropped on the next request for whatever key. A
            // running extraction stays however old it is, so that new callers can still join it.
            if (it->second->finished() && now - it->second->createdAt > std::chrono::seconds(1800)) {
                std::erase(order_, it->first);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        if (auto found = entries_.find(key); found != entries_.end()) {
            entry = found->second;
        } else {
            entry = std::make_shared<Entry>();
            entry->createdAt = now;
            entries_[key] = entry;
            order_.push_back(key);
            // Makes room by removing the oldest finished entries until 8 are left, the new one
            // included. Running entries are passed over, so with many at work the cache can grow
            // beyond that. Age is order of creation, and a hit doesn't renew it. The loop walks a
            // copy because it erases from order_ itself.
            for (const std::string& old : std::vector<std::string>(order_)) {
                if (entries_.size() < 9) break;
                auto candidate = entries_.find(old);
                if (candidate != entries_.end() && candidate->second != entry && candidate->second->finished()) {
                    entries_.erase(candidate);
                    std::erase(order_, old);
                }
            }
            // Held weakly, so a progress callback that the read function keeps longer than its run
            // doesn't keep the entry and its stored text alive.
            std::weak_ptr<Entry> weakEntry = entry;
            auto broadcast = [weakEntry](const LocalDocumentProgress& progress) {
                if (auto shared = weakEntry.lock()) shared->broadcast(progress);
            };
            // The extraction may outlive the cache: it reaches the cache only while the cache lives.
            std::weak_ptr<DocumentExtractionCache> weakCache = weak_from_this();
            start = [weakCache, entry, key, read, broadcast] {
                // Runs without a lock held, and with the entry's own token instead of a caller's,
                // so one caller that stops doesn't end the work for the others.
                const auto outcome = read(broadcast, entry->task);
                entry->complete(outcome);
                if (!outcome) {
                    // Failures are not served again.
                    if (auto cache = weakCache.lock()) cache->discard(key, entry);
                }
            };
        }
    }
    // Ids are unique across the process, so one can't meet the id of another caller in the waiters
    // or departed of a shared entry.
    static std::atomic<std::uint64_t> nextCaller = 1;
    const std::uint64_t id = nextCaller++;
    std::promise<Entry::Outcome> continuation;
    // The future has to be taken before the promise is moved into the entry.
    auto delivered = continuation.get_future();
    {
        // Hooked up before the waiter is registered. A stop that falls between the two lines finds
        // no waiter and is noted in departed, where registerWaiter picks it up.
        auto registration = token.onCancel([entry, id] { entry->cancel(id); });
        entry->registerWaiter(id, std::move(continuation), std::move(onProgress));
        // Started once the caller listens: a quick extraction would otherwise report to nobody.
        if (start) std::thread(std::move(start)).detach();
        // The wait stays inside the block so that the registration lives until an outcome has
        // arrived. A cancelled caller is woken by its entry, not by the end of the extraction.
        delivered.wait();
    }
    return delivered.get();
}

// Compares the entry as well as the key: after removeAll the key may already belong to a newer
// extraction, which must not be removed by the failure of the old one.
void DocumentExtractionCache::discard(const std::string& key, const std::shared_ptr<Entry>& entry)
{
    std::lock_guard guard(lock_);
    if (auto found = entries_.find(key); found != entries_.end() && found->second == entry) {
        entries_.erase(found);
        std::erase(order_, key);
    }
}

// Forgets the entries but stops nothing. A running extraction holds its own entry, so its waiters
// still get their outcome; later callers for that key start a new one.
void DocumentExtractionCache::removeAll()
{
    std::lock_guard guard(lock_);
    entries_.clear();
    order_.clear();
}

DocumentReader::DocumentReader(LocalDocumentReadOptions options, std::shared_ptr<VisionTranscribing> visionReader,
                               std::shared_ptr<DocumentExtractionCache> cache, LocalDocumentExtractor::Environment environment)
    : options_(std::move(options)), visionReader_(std::move(visionReader)), cache_(std::move(cache)), environment_(std::move(environment))
{
}

// Lower case with a leading dot, the form dottedExtension returns; an entry written otherwise
// would never match.
const std::set<std::string, std::less<>> DocumentReader::documentExtensions{".docx", ".pptx", ".pdf", ".xlsx", ".xls", ".odt",
                                                                          ".odp", ".ods", ".rtf", ".doc", ".ppt"};
const std::set<std::string, std::less<>> DocumentReader::imageExtensions{".png", ".jpg", ".jpeg", ".webp", ".tif",
                                                                       ".tiff", ".gif", ".bmp", ".heic", ".heif"};

// Judges by the extension alone and doesn't touch the file: "Report.PDF" is looked up as ".pdf".
// Image files count only when the options ask for them as text.
bool DocumentReader::canRead(const std::string& fileLocation) const
{
    const std::string extension = dottedExtension(fileLocation);
    return documentExtensions.contains(extension) || (options_.imagesAsText && imageExtensions.contains(extension));
}

// Extracts the whole document, whatever window of lines is wanted later, so paging through a file
// is served from one cached outcome. The key includes size and modification time, so a file that
// changed in either is read again.
std::expected<LocalDocumentResult, ExtractionError> DocumentReader::read(const std::string& fileLocation,
                                                                                 std::function<void(const DocumentReadProgress&)> onProgress,
                                                                                 const DesktopCore::CancellationToken& token) const
{
    struct stat info{};
    if (::stat(fileLocation.c_str(), &info) != 0)
        return std::unexpected(ExtractionError::fileSystem(std::error_code(errno, std::generic_category())));
    const std::string fileName = lastPathComponent(fileLocation);
    // In milliseconds with the nanoseconds as fraction: 12 seconds and 500,000,000 nanoseconds
    // give 12500.
    const double modified = static_cast<double>(info.st_mtim.tv_sec) * 1000.0 + static_cast<double>(info.st_mtim.tv_nsec) / 1e6;
    std::string languages;
    for (OCRLanguage language : options_.languages) languages += (languages.empty() ? "" : "+") + std::string(rawValue(language));
    std::string key = fileLocation;
    for (const std::string& part : {std::to_string(info.st_size), std::to_string(modified), std::string(rawValue(options_.ocr)),
                                    options_.vision ? options_.vision->model : std::string(),
                                    options_.vision ? std::string(rawValue(options_.vision->mode)) : std::string(), languages})
        key += std::string(1, '\0') + part;
    std::function<void(const LocalDocumentProgress&)> wrapped;
    // Left empty when there is no callback, in which case the entry stores no listener for this
    // caller.
    if (onProgress) wrapped = [onProgress, fileName](const LocalDocumentProgress& progress) { onProgress({fileName, progress}); };
    LocalDocumentExtractionOptions options;
    options.fileName = fileName;
    options.ocr = options_.ocr;
    options.languages = options_.languages;
    options.timeout = 900;
    options.maxBytes = maxFileBytes;
    options.vision = options_.vision;
    options.visionReader = visionReader_;
    // Copied, as are the other captures, because the extraction runs on another thread and can go
    // on after this reader is gone.
    auto environment = environment_;
    return cache_->value(
        key, std::move(wrapped),
        [fileLocation, options, environment](const std::function<void(const LocalDocumentProgress&)>& progress,
                                             const DesktopCore::CancellationToken& extractionToken) {
            // The captured options are const inside the lambda, so a copy takes the progress
            // callback. That callback is the cache's broadcast, which reaches the other callers of
            // the same key too.
            auto copy = options;
            copy.onProgress = progress;
            return LocalDocumentExtractor::extractFile(fileLocation, std::move(copy), extractionToken, environment);
        },
        token);
}

// Reports problems in two ways. Those the agent can act on, such as a bad offset or a damaged
// document, come back as an outcome with isError set; an unsupported extension, a cancellation or
// a file system error is returned as a ToolError.
std::expected<DocumentReader::ReadOutcome, ToolError> DocumentReader::readLines(const std::string& fileLocation, std::int64_t offset,
                                                                                std::int64_t limit,
                                                                                std::function<void(const DocumentReadProgress&)> onProgress,
                                                                                const DesktopCore::CancellationToken& token) const
{
    if (!canRead(fileLocation)) return std::unexpected(ToolError(ToolFailure{lastPathComponent(fileLocation) + " is geen document dat lokaal wordt uitgelezen."}));
    if (offset < 0 || limit <= 0) return ReadOutcome{true, "Gebruik een niet-negatieve regeloffset en een positieve regellimiet."};
    struct stat info{};
    // stat follows symbolic links, so a link to a regular file is accepted, while directories,
    // pipes and devices are refused before they are opened.
    if (::stat(fileLocation.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || !S_ISREG(info.st_mode))
        return ReadOutcome{true, "Het gekozen pad is geen bestand."};
    // Checked ahead of the extraction, so a file that is too large costs no reading and gets its
    // own message.
    if (info.st_size > maxFileBytes) return ReadOutcome{true, "Dit document is groter dan de lokale leeslimiet van 50 MB. De inhoud is niet gelezen."};
    auto result = read(fileLocation, std::move(onProgress), token);
    if (!result) {
        if (result.error().kind == ExtractionError::Kind::document) return ReadOutcome{true, result.error().document.message + " De inhoud is niet gelezen."};
        return std::unexpected(asToolError(result.error()));
    }
    const auto lines = TextTools::split(result->text, '\n');
    const auto total = static_cast<std::int64_t>(lines.size());
    if (offset >= total)
        return ReadOutcome{true, "Regeloffset " + std::to_string(offset) + " valt buiten de uitgelezen tekst (" + std::to_string(total) + " regels)."};
    // Saturates instead of adding, because a very large limit plus an offset would overflow a
    // signed integer, which is undefined behaviour. The minimum below then brings the end back to
    // the last line.
    const std::int64_t end = limit > std::numeric_limits<std::int64_t>::max() - offset ? std::numeric_limits<std::int64_t>::max() : offset + limit;
    const std::int64_t shown = std::min(end, total);
    // Offsets count from 0 and the line numbers shown from 1. With offset 100, limit 50 and 400
    // lines the header says 101-150 of 400 and gives 150 as the next offset.
    std::string header = end < total ? "Gedeeltelijk gelezen: regels " + std::to_string(offset + 1) + "-" + std::to_string(shown) + " van " +
                                           std::to_string(total) + ". Lees verder met offset=" + std::to_string(shown) +
                                           "; baseer conclusies over het hele document pas op alle delen."
                                     : "Gelezen: regels " + std::to_string(offset + 1) + "-" + std::to_string(shown) + " van " + std::to_string(total) + ".";
    std::vector<std::string> window(lines.begin() + offset, lines.begin() + shown);
    // The header goes in front of the first line instead of on a line of its own, so the numbering
    // in numberedLines still matches the document.
    return ReadOutcome{false, "[" + header + " " + TextTools::join(result->warnings, " ") + "] " + TextTools::join(window, "\n")};
}

// The text is already the wanted window; the offset only shifts the numbers. The limit is applied
// again to the lines of that text, and a negative one counts as 0.
std::string DocumentReader::numberedLines(const std::string& text, std::int64_t offset, std::int64_t limit, const std::string& shownPath)
{
    auto lines = TextTools::split(text, '\n');
    if (static_cast<std::int64_t>(lines.size()) > limit) lines.resize(static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
    // Text that ends in a line break splits into a last empty piece, which would otherwise get a
    // number. Just one is removed, so further blank lines before it stay.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::vector<std::string> rows;
    auto row = [&](const std::string& label, const std::string& piece) {
        // Right-aligns the label to six characters, so "42" gets four spaces in front. Longer
        // labels are kept whole.
        rows.push_back((label.size() < 6 ? std::string(6 - label.size(), ' ') : std::string()) + label + "\t" + piece);
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string number = std::to_string(offset + static_cast<std::int64_t>(i) + 1);
        std::string rest = lines[i];
        int piece = 0;
        do {
            // The cut falls on a grapheme boundary, so a piece can be shorter than 5000 units. It
            // can even come out empty, and then the erase below would remove nothing and the loop
            // would not end, hence the next step.
            std::string part = TextTools::utf16Length(rest) <= 5000 ? rest : std::string(DesktopCore::prefixUTF16(rest, 5000, DesktopCore::TextBoundary::grapheme));
            if (part.empty() && !rest.empty()) part = TextTools::prefixCharacters(rest, 1); // a single character longer than a piece
            row(piece == 0 ? number : number + "." + std::to_string(piece), part);
            rest.erase(0, part.size());
            ++piece;
        } while (!rest.empty());
    }
    std::string result = TextTools::join(rows, "\n");
    if (TextTools::utf16Length(result) < 80'000) return result;
    const std::string notice = TextTools::replaceAll(
        "\n\n[Output was truncated due to size limits. The file content is very large. Consider reformatting the file to make it easier to "
        "navigate. For example, if this is JSON, use execute(command='jq . {file_path}') to pretty-print it with line breaks. For other "
        "formats, you can use appropriate formatting tools to split long lines.]",
        "{file_path}", shownPath);
    // The notice's own length is taken off the limit first, so the text and notice together stay
    // within 80,000 units.
    return TextTools::utf16Prefix(result, 80'000 - TextTools::utf16Length(notice)) + notice;
}

void DocumentReadProgress::emit(const DocumentReadProgress& progress, const DesktopAgent::AgentEventHandler& emit)
{
    // The parameter hides the member function of the same name, so this calls the handler and
    // doesn't recurse.
    emit(DesktopAgent::AgentEvent::documentProgress(progress.fileName, std::string(rawValue(progress.progress.stage)), progress.progress.page,
                                                    progress.progress.totalPages, progress.progress.progress));
}

// A problem marked in the outcome becomes ordinary tool output with an "Error: " prefix and no
// line numbers; a ToolError is passed on as an error. Only text that was really read gets
// numbered.
std::expected<std::string, ToolError> DocumentReader::readForTool(const std::string& fileLocation, const std::string& shownPath, std::int64_t offset,
                                                           std::int64_t limit, const DesktopAgent::ToolContext& context,
                                                           const DesktopCore::CancellationToken& token)
{
    const DesktopAgent::AgentEventHandler emit = [&context](DesktopAgent::AgentEvent event) { context.emit(std::move(event)); };
    auto outcome = readLines(
        fileLocation, offset, limit, [&emit](const DocumentReadProgress& progress) { DocumentReadProgress::emit(progress, emit); }, token);
    if (!outcome) return std::unexpected(outcome.error());
    if (outcome->isError) return "Error: " + outcome->text;
    return numberedLines(outcome->text, offset, limit, shownPath);
}

// An empty optional means the extension isn't a document type, which includes images; a failed
// read is an error instead.
std::expected<std::optional<std::string>, ToolError> DocumentReader::documentText(const std::string& fileLocation, const DesktopCore::CancellationToken& token)
{
    if (!documentExtensions.contains(dottedExtension(fileLocation))) return std::optional<std::string>();
    LocalDocumentReadOptions plain = options_;
    // OCR and vision are switched off to get only the text the document itself holds. Both are
    // part of the cache key, so this outcome never replaces one that was read with them, though
    // the cache is shared.
    plain.ocr = LocalOCRMode::off;
    plain.vision.reset();
    DocumentReader reader(plain, nullptr, cache_, environment_);
    auto result = reader.read(fileLocation, nullptr, token);
    if (!result) return std::unexpected(asToolError(result.error()));
    return std::optional<std::string>(std::move(result->text));
}

} // namespace ToolsDocuments

// Equal options must give equal hashes, so a field may be added here only if the equality
// comparison looks at it too.
std::size_t std::hash<ToolsDocuments::LocalDocumentReadOptions>::operator()(const ToolsDocuments::LocalDocumentReadOptions& options) const noexcept
{
    return DesktopAgent::Hashing::all(options.ocr, options.imagesAsText, options.vision, options.languages);
}
