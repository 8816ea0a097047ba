// How extracted local documents are stored, summarised and composed into a chat's context.

#include "ToolsDocuments/LocalDocumentStore.h"

#include "ToolsDocuments/ExtractionHandlers.h"
#include "ToolsDocuments/TextRecognition.h"
#include "ToolsDocuments/TextTools.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"
#include "DesktopCore/UnicodeText.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>

namespace ToolsDocuments {

using DesktopCore::JSONValue;

namespace {

std::string newIdentifier()
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const std::uint64_t high = random(), low = random();
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                  static_cast<unsigned>(high & 0xFFF), static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3FFF)),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
    return text;
}

JSONValue intArray(const std::vector<std::int64_t>& numbers)
{
    JSONValue::Array array;
    for (std::int64_t number : numbers) array.emplace_back(number);
    return JSONValue(std::move(array));
}

JSONValue stringArray(const std::vector<std::string>& texts)
{
    JSONValue::Array array;
    for (const std::string& text : texts) array.emplace_back(text);
    return JSONValue(std::move(array));
}

bool sameScope(const DesktopAgent::AccountScope& a, const DesktopAgent::AccountScope& b)
{
    return DesktopCore::canonicallyEqual(a.uid, b.uid) && DesktopCore::canonicallyEqual(a.locale, b.locale) &&
           DesktopCore::canonicallyEqual(a.env, b.env);
}

// Made once, on first use from any thread.
const icu::RegexPattern& documentIdPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<icu::RegexPattern>(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8("^[0-9a-f-]{36}$"), 0, status));
    }();
    return *pattern;
}

std::string pageLabel(const LocalChunk& chunk) { return chunk.page ? "[pagina " + std::to_string(*chunk.page) + "] " + chunk.text : chunk.text; }

} // namespace

JSONValue LocalDocumentContext::Entry::toJSON() const
{
    JSONValue::Object object{{"id", id}, {"fileName", fileName}, {"mode", mode == Mode::full ? "full" : "excerpts"}};
    if (pages) object.insertOrAssign("pages", intArray(*pages));
    if (retrieval) object.insertOrAssign("retrieval", std::string(rawValue(*retrieval)));
    return JSONValue(std::move(object));
}

std::expected<LocalDocumentContext::Entry, DecodingError> LocalDocumentContext::Entry::fromJSON(const JSONValue& value)
{
    LocalDocumentContext::Entry entry;
    const JSONValue* id = value["id"];
    const JSONValue* fileName = value["fileName"];
    const JSONValue* mode = value["mode"];
    if (!id || !id->stringValue() || !fileName || !fileName->stringValue() || !mode || !mode->stringValue())
        return std::unexpected(DecodingError{"an entry needs \"id\", \"fileName\" and \"mode\""});
    entry.id = *id->stringValue();
    entry.fileName = *fileName->stringValue();
    if (*mode->stringValue() == "full") entry.mode = Mode::full;
    else if (*mode->stringValue() == "excerpts") entry.mode = Mode::excerpts;
    else return std::unexpected(DecodingError{"unknown mode"});
    if (const JSONValue* pages = value["pages"]; pages && !pages->isNull()) {
        if (!pages->arrayValue()) return std::unexpected(DecodingError{"\"pages\" is not a list"});
        entry.pages.emplace();
        for (const JSONValue& page : *pages->arrayValue()) {
            auto number = page.intValue();
            if (!number) return std::unexpected(DecodingError{"\"pages\" holds a non-integer"});
            entry.pages->push_back(*number);
        }
    }
    if (const JSONValue* retrieval = value["retrieval"]; retrieval && !retrieval->isNull()) {
        auto method = retrieval->stringValue() ? retrievalMethod(*retrieval->stringValue()) : std::nullopt;
        if (!method) return std::unexpected(DecodingError{"unknown retrieval"});
        entry.retrieval = method;
    }
    return entry;
}

namespace LocalDocumentContextComposer {

std::string neutralizeTags(const std::string& text)
{
    return regexReplace(text, "<(/?)(document|local_attachments)\\b", "\u2039$1$2", true);
}

std::string documentBlock(const ContextDocument& document, const std::string& label, const std::string& body)
{
    std::vector<std::string> notes = document.warnings;
    if (document.ocr.pages >= 1) {
        std::string note = "Tekstherkenning (OCR) op " + std::to_string(document.ocr.pages) + " " +
                           (document.format == LocalDocumentFormat::pdf ? "pagina('s)" : "afbeelding(en)");
        if (document.ocr.averageConfidence) note += ", gemiddelde betrouwbaarheid " + std::to_string(*document.ocr.averageConfidence) + "%";
        if (document.format == LocalDocumentFormat::pdf && !document.ocr.lowConfidencePages.empty())
            note += "; onzeker op pagina " + pageRanges(document.ocr.lowConfidencePages);
        notes.push_back(note + ".");
    }
    std::string name;
    for (char c : document.fileName)
        if (c != '"' && c != '<' && c != '>') name.push_back(c);
    std::string block = "<document naam=\"" + name + "\" inhoud=\"" + label + "\">\n";
    if (!notes.empty()) block += "[" + neutralizeTags(TextTools::join(notes, " ")) + "]\n";
    return block + neutralizeTags(body) + "\n</document>";
}

std::expected<std::pair<std::string, std::vector<LocalDocumentContext::Entry>>, ExtractionError>
compose(const std::vector<ContextDocument>& documents, const std::string& question, const ComposeOptions& options,
        const DesktopCore::CancellationToken& token)
{
    if (documents.empty()) return std::pair<std::string, std::vector<LocalDocumentContext::Entry>>{};
    const std::int64_t budget = options.maxChars && *options.maxChars >= 1001 ? *options.maxChars : defaultMaxChars;
    std::int64_t total = 0;
    for (const auto& document : documents) total += TextTools::utf16Length(document.text);
    std::vector<LocalDocumentContext::Entry> entries;
    std::vector<std::string> blocks;
    const bool fragments = total > budget;
    if (!fragments) {
        for (const auto& document : documents) {
            entries.push_back({document.id, document.fileName, LocalDocumentContext::Entry::Mode::full, std::nullopt, std::nullopt});
            blocks.push_back(documentBlock(document, "volledig", document.text));
        }
    } else {
        std::vector<LocalChunk> all;
        for (const auto& document : documents)
            for (auto& chunk : LocalRetrieval::chunks(document.text, document.id, document.fileName, LocalRetrieval::maxChunkLength))
                all.push_back(std::move(chunk));
        auto ranking = TRY(LocalRetrieval::rank(all, question, options.embedding, options.embedder, options.vectorCache, token));
        const auto kept = LocalRetrieval::selectWithinBudget(ranking.ranked, budget);
        for (const auto& document : documents) {
            std::vector<std::int64_t> pages;
            std::vector<std::string> excerpts;
            for (const LocalChunk& chunk : kept) {
                if (chunk.documentId != document.id) continue;
                if (chunk.page && std::find(pages.begin(), pages.end(), *chunk.page) == pages.end()) pages.push_back(*chunk.page);
                excerpts.push_back(pageLabel(chunk));
            }
            entries.push_back({document.id, document.fileName, LocalDocumentContext::Entry::Mode::excerpts, pages, ranking.method});
            blocks.push_back(documentBlock(document, "fragmenten",
                                           excerpts.empty() ? "(Geen fragment uit dit document past bij de vraag.)" : TextTools::join(excerpts, "\n\n[...]\n\n")));
        }
    }
    std::string prompt = "<local_attachments>\n";
    prompt += options.intro.value_or("De gebruiker heeft deze bestanden bijgevoegd. ");
    prompt += options.fullyLocal ? "Ze zijn op deze computer gelezen (tekstlaag of lokale tekstherkenning) en niets ervan verlaat de computer. "
                                 : "Ze zijn op deze computer gelezen (tekstlaag of lokale tekstherkenning) en niet in de cloud opgeslagen. ";
    prompt += "Baseer je antwoord op deze inhoud, noem de bestandsnaam ";
    prompt += "(en pagina) waar je iets vandaan haalt, en meld waarschuwingen en onzekere tekstherkenning eerlijk. ";
    if (fragments)
        prompt += "De documenten zijn te lang voor het geheel: alleen de fragmenten die het best bij de vraag passen staan hieronder. Zeg het als het antwoord in een ander deel kan staan.";
    prompt += "\n\n" + TextTools::join(blocks, "\n\n") + "\n</local_attachments>";
    return std::pair{std::move(prompt), std::move(entries)};
}

} // namespace LocalDocumentContextComposer

JSONValue StoredLocalDocument::toJSON() const
{
    JSONValue::Object object{{"id", id}, {"scope", scope.toJSON()}, {"createdAt", createdAt}, {"fileName", fileName},
                             {"mimeType", mimeType}, {"format", std::string(rawValue(format))}, {"text", text},
                             {"pageCount", pageCount}, {"warnings", stringArray(warnings)}, {"ocr", ocr.toJSON()},
                             {"visionPages", intArray(visionPages)}, {"incomplete", incomplete}};
    if (image) object.insertOrAssign("image", *image);
    if (chatId) object.insertOrAssign("chatId", *chatId);
    return JSONValue(std::move(object));
}

JSONValue LocalDocumentSummary::toJSON() const
{
    return JSONValue(JSONValue::Object{{"id", id}, {"createdAt", createdAt}, {"fileName", fileName}, {"mimeType", mimeType},
                                       {"format", std::string(rawValue(format))}, {"pageCount", pageCount},
                                       {"warnings", stringArray(warnings)}, {"ocr", ocr.toJSON()},
                                       {"visionPages", intArray(visionPages)}, {"incomplete", incomplete}, {"chars", chars},
                                       {"hasImage", hasImage}});
}

std::expected<LocalDocumentSummary, DecodingError> LocalDocumentSummary::fromJSON(const JSONValue& value)
{
    const auto text = [&](std::string_view key) { return value[key] ? value[key]->stringValue() : nullptr; };
    const auto integer = [&](std::string_view key) { return value[key] ? value[key]->intValue() : std::nullopt; };
    const auto flag = [&](std::string_view key) { return value[key] ? value[key]->boolValue() : std::nullopt; };
    const JSONValue* warnings = value["warnings"];
    const JSONValue* visionPages = value["visionPages"];
    const JSONValue* ocr = value["ocr"];
    if (!text("id") || !text("fileName") || !text("mimeType") || !text("format") || !integer("createdAt") || !integer("pageCount") ||
        !integer("chars") || !flag("incomplete") || !flag("hasImage") || !warnings || !warnings->arrayValue() || !ocr ||
        !visionPages || !visionPages->arrayValue())
        return std::unexpected(DecodingError{"a document summary lacks a member or holds one of another kind"});
    LocalDocumentSummary summary;
    summary.id = *text("id");
    summary.createdAt = *integer("createdAt");
    summary.fileName = *text("fileName");
    summary.mimeType = *text("mimeType");
    auto format = localDocumentFormat(*text("format"));
    if (!format) return std::unexpected(DecodingError{"unknown format"});
    summary.format = *format;
    summary.pageCount = *integer("pageCount");
    for (const JSONValue& warning : *warnings->arrayValue()) {
        if (!warning.stringValue()) return std::unexpected(DecodingError{"\"warnings\" holds a non-text"});
        summary.warnings.push_back(*warning.stringValue());
    }
    summary.ocr = TRY(LocalDocumentOCRInfo::fromJSON(*ocr));
    for (const JSONValue& page : *visionPages->arrayValue()) {
        auto number = page.intValue();
        if (!number) return std::unexpected(DecodingError{"\"visionPages\" holds a non-integer"});
        summary.visionPages.push_back(*number);
    }
    summary.incomplete = *flag("incomplete");
    summary.chars = *integer("chars");
    summary.hasImage = *flag("hasImage");
    return summary;
}

std::expected<StoredLocalDocument, DecodingError> StoredLocalDocument::fromJSON(const JSONValue& value)
{
    auto text = [&](std::string_view key) -> const std::string* {
        const JSONValue* member = value[key];
        return member ? member->stringValue() : nullptr;
    };
    StoredLocalDocument document;
    const JSONValue* scope = value["scope"];
    const JSONValue* warnings = value["warnings"];
    const JSONValue* visionPages = value["visionPages"];
    const JSONValue* ocr = value["ocr"];
    if (!text("id") || !scope || !text("fileName") || !text("mimeType") || !text("format") || !text("text") || !value["createdAt"] ||
        !value["pageCount"] || !warnings || !warnings->arrayValue() || !ocr || !visionPages || !visionPages->arrayValue() ||
        !value["incomplete"] || !value["incomplete"]->boolValue())
        return std::unexpected(DecodingError{"a stored document lacks a required member"});
    document.id = *text("id");
    const std::string* uid = (*scope)["uid"] ? (*scope)["uid"]->stringValue() : nullptr;
    const std::string* locale = (*scope)["locale"] ? (*scope)["locale"]->stringValue() : nullptr;
    const std::string* env = (*scope)["env"] ? (*scope)["env"]->stringValue() : nullptr;
    if (!uid || !locale || !env) return std::unexpected(DecodingError{"the scope is incomplete"});
    document.scope = {*uid, *locale, *env};
    // A member of the wrong kind makes the record unreadable, as a missing one does.
    const auto createdAt = value["createdAt"]->intValue();
    const auto pageCount = value["pageCount"]->intValue();
    if (!createdAt || !pageCount) return std::unexpected(DecodingError{"\"createdAt\" and \"pageCount\" are integers"});
    document.createdAt = *createdAt;
    document.fileName = *text("fileName");
    document.mimeType = *text("mimeType");
    auto format = localDocumentFormat(*text("format"));
    if (!format) return std::unexpected(DecodingError{"unknown format"});
    document.format = *format;
    document.text = *text("text");
    document.pageCount = *pageCount;
    for (const JSONValue& warning : *warnings->arrayValue()) {
        if (!warning.stringValue()) return std::unexpected(DecodingError{"\"warnings\" holds a non-text"});
        document.warnings.push_back(*warning.stringValue());
    }
    document.ocr = TRY(LocalDocumentOCRInfo::fromJSON(*ocr));
    for (const JSONValue& page : *visionPages->arrayValue()) {
        auto number = page.intValue();
        if (!number) return std::unexpected(DecodingError{"\"visionPages\" holds a non-integer"});
        document.visionPages.push_back(*number);
    }
    document.incomplete = *value["incomplete"]->boolValue();
    for (auto [key, field] : {std::pair{"image", &document.image}, std::pair{"chatId", &document.chatId}}) {
        const JSONValue* member = value[key];
        if (!member || member->isNull()) continue;
        if (!member->stringValue()) return std::unexpected(DecodingError{std::string("\"") + key + "\" is not a text"});
        *field = *member->stringValue();
    }
    return document;
}

namespace {

// The key of a chunk's vectors in a ".vectors" file: the chunk's text hash, so a document chunked
// again keeps the vectors of its unchanged texts.
std::string vectorKey(const LocalChunk& chunk)
{
    return chunk.textHash();
}

// The vectors of the store's documents, found again by the vector key of each chunk.
class StoredVectorCache final : public ChunkVectorCache {
public:
    explicit StoredVectorCache(std::shared_ptr<LocalDocumentStore> store) : store_(std::move(store)) {}

    std::map<std::string, Vector> vectors(const std::string& model, const std::vector<LocalChunk>& chunks) override
    {
        std::map<std::string, std::vector<const LocalChunk*>> byDocument;
        for (const LocalChunk& chunk : chunks) byDocument[chunk.documentId].push_back(&chunk);
        std::map<std::string, Vector> found;
        for (const auto& [id, list] : byDocument) {
            auto models = store_->loadVectors(id);
            auto vectors = models.find(model);
            if (vectors == models.end()) continue;
            for (const LocalChunk* chunk : list)
                if (auto vector = vectors->second.find(vectorKey(*chunk)); vector != vectors->second.end())
                    found[chunk->id] = vector->second;
        }
        return found;
    }

    void store(const std::string& model, const std::vector<std::pair<LocalChunk, Vector>>& entries) override
    {
        save(model, entries);
    }

    // Writes each document's vectors of `model` into its ".vectors" file, replacing another model's.
    // Never fails: a write that fails is dropped.
    void save(const std::string& model, const std::vector<std::pair<LocalChunk, Vector>>& entries)
    {
        std::map<std::string, std::vector<const std::pair<LocalChunk, Vector>*>> byDocument;
        for (const auto& entry : entries) byDocument[entry.first.documentId].push_back(&entry);
        for (const auto& [id, list] : byDocument) {
            if (!LocalDocumentStore::isValidIdentifier(id)) continue;
            auto current = store_->loadVectors(id);
            std::map<std::string, Vector> map;
            if (current.size() == 1 && current.begin()->first == model) map = current.begin()->second;
            for (const auto* entry : list)
                map[vectorKey(entry->first)] = entry->second;
            JSONValue::Object object;
            bool encodable = true;
            for (const auto& [hash, vector] : map) {
                JSONValue::Array numbers;
                for (double number : vector) {
                    encodable = encodable && std::isfinite(number);
                    numbers.emplace_back(number);
                }
                object.insertOrAssign(hash, JSONValue(std::move(numbers)));
            }
            // A vector JSON cannot hold leaves the document's file as it was; a failed write too.
            if (encodable) (void)store_->writeFile(JSONValue(JSONValue::Object{{model, JSONValue(std::move(object))}}).jsonString(), id + ".vectors");
        }
    }

private:
    std::shared_ptr<LocalDocumentStore> store_;
};

} // namespace

LocalDocumentStore::LocalDocumentStore(const std::filesystem::path& baseFolder, DesktopCore::DataProtection protection,
                                       std::shared_ptr<const DesktopCore::Clock> clock)
    : directory_(baseFolder / "local-documents"), protection_(std::move(protection)), clock_(std::move(clock))
{
}

bool LocalDocumentStore::isValidIdentifier(std::string_view id)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<std::int32_t>(id.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(documentIdPattern().matcher(text, status));
    return U_SUCCESS(status) && matcher->matches(status) && U_SUCCESS(status);
}

bool LocalDocumentStore::isValidScope(const DesktopAgent::AccountScope& scope)
{
    for (const std::string* field : {&scope.uid, &scope.locale, &scope.env})
        if (TextTools::trimWhitespace(*field).empty() || DesktopCore::graphemeCount(*field) > 512) return false;
    return true;
}

LocalDocumentSummary StoredLocalDocument::summary() const
{
    return {id, createdAt, fileName, mimeType, format, pageCount, warnings, ocr, visionPages, incomplete, TextTools::utf16Length(text),
            image.has_value()};
}

std::expected<void, ExtractionError> LocalDocumentStore::writeFile(const std::string& bytes, const std::string& name)
{
    if (isMemoryOnly()) {
        std::lock_guard guard(lock_);
        memory_[name] = bytes;
        return {};
    }
    const LocalDocumentError failed{"Het document kon niet lokaal worden opgeslagen.", LocalDocumentError::Code::unreadable};
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    if (!error && ::chmod(directory_.c_str(), 0700) != 0) error = std::error_code(errno, std::generic_category());
    if (error) return std::unexpected(ExtractionError::fileSystem(error));
    auto sealed = protection_.sealString(bytes);
    if (!sealed) return std::unexpected(ExtractionError::protection(sealed.error()));
    std::lock_guard writing(writeLock_);
    const auto target = directory_ / name;
    const auto temporary = directory_ / (name + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(failed);
    std::size_t written = 0;
    while (written < sealed->size()) {
        const ssize_t n = ::write(fd, sealed->data() + written, sealed->size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == sealed->size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!complete || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return std::unexpected(failed);
    }
    return {};
}

std::optional<std::string> LocalDocumentStore::readEntry(const std::string& name) const
{
    if (isMemoryOnly()) {
        std::lock_guard guard(lock_);
        auto found = memory_.find(name);
        if (found == memory_.end()) return std::nullopt;
        return found->second;
    }
    const int fd = ::open((directory_ / name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    auto opened = protection_.openString(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!opened) return std::nullopt;
    return *opened;
}

std::optional<StoredLocalDocument> LocalDocumentStore::document(const DesktopAgent::AccountScope& scope, const std::string& id) const
{
    if (!isValidIdentifier(id)) return std::nullopt;
    auto bytes = readEntry(id + ".json");
    if (!bytes) return std::nullopt;
    auto json = JSONValue::parse(*bytes);
    if (!json) return std::nullopt;
    auto stored = StoredLocalDocument::fromJSON(*json);
    if (!stored || !sameScope(stored->scope, scope)) return std::nullopt;
    return std::move(*stored);
}

std::expected<LocalDocumentSummary, ExtractionError> LocalDocumentStore::importDocument(
    const DesktopAgent::AccountScope& scope, const std::string& data, const std::string& fileName, std::optional<std::string> mimeType,
    std::optional<std::string> chatId, LocalDocumentExtractionOptions options, const DesktopCore::CancellationToken& token,
    LocalDocumentExtractor::Environment environment)
{
    if (!isValidScope(scope)) return std::unexpected(ExtractionError(LocalDocumentError{"Invalid scope.", LocalDocumentError::Code::unreadable}));
    std::string name;
    for (char c : fileName) name.push_back(c == '/' || c == '\\' || c == '\0' ? '_' : c);
    name = TextTools::prefixCharacters(name, 255);
    if (name.empty()) return std::unexpected(ExtractionError(LocalDocumentError{"X-File-Name is required.", LocalDocumentError::Code::unreadable}));
    if (data.empty()) return std::unexpected(ExtractionError(LocalDocumentError{"Empty file.", LocalDocumentError::Code::empty}));
    if (mimeType) {
        mimeType = TextTools::prefixCharacters(*mimeType, 200);
        if (mimeType->empty()) mimeType.reset();
    }
    options.fileName = name;
    options.mimeType = mimeType;
    auto result = TRY(LocalDocumentExtractor::extractData(data, std::move(options), token, std::move(environment)));
    std::optional<std::string> picture;
    if (LocalDocumentExtractor::isImage(name, mimeType)) picture = data;
    if (chatId && (chatId->empty() || DesktopCore::graphemeCount(*chatId) > 512)) chatId.reset();
    const auto stored = TRY(storeExtraction(scope, result, picture, std::move(chatId)));
    return stored.summary();
}

std::expected<StoredLocalDocument, ExtractionError> LocalDocumentStore::storeExtraction(const DesktopAgent::AccountScope& scope,
                                                                                        const LocalDocumentResult& result,
                                                                                        const std::optional<std::string>& picture,
                                                                                        std::optional<std::string> chatId)
{
    StoredLocalDocument stored;
    stored.id = newIdentifier();
    stored.scope = scope;
    stored.createdAt = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->wallNow().time_since_epoch()).count();
    // A picture without a preview is kept all the same, without one.
    if (picture)
        if (auto jpeg = TextRecognizer::jpegThumbnail(*picture, 1600, 0.82))
            stored.image = DesktopCore::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(jpeg->data()), jpeg->size()));
    stored.fileName = result.fileName;
    stored.mimeType = result.mimeType;
    stored.format = result.format;
    stored.text = result.text;
    stored.pageCount = result.pageCount;
    stored.warnings = result.warnings;
    stored.ocr = result.ocr;
    stored.visionPages = result.visionPages;
    stored.incomplete = result.incomplete;
    stored.chatId = std::move(chatId);
    TRY(writeFile(stored.toJSON().jsonString(), stored.id + ".json"));
    removeExpired(clock_->wallNow(), 90);
    return stored;
}

std::optional<std::pair<LocalDocumentSummary, std::string>> LocalDocumentStore::read(const DesktopAgent::AccountScope& scope, const std::string& id) const
{
    if (!isValidScope(scope)) return std::nullopt;
    auto found = document(scope, id);
    if (!found) return std::nullopt;
    return std::pair{found->summary(), found->text};
}

void LocalDocumentStore::removeFiles(const std::string& id)
{
    for (const std::string& name : {id + ".json", id + ".vectors"}) {
        if (isMemoryOnly()) {
            std::lock_guard guard(lock_);
            memory_.erase(name);
        } else {
            ::unlink((directory_ / name).c_str());
        }
    }
}

bool LocalDocumentStore::remove(const DesktopAgent::AccountScope& scope, const std::string& id)
{
    if (!document(scope, id)) return false;
    removeFiles(id);
    return true;
}

std::vector<std::string> LocalDocumentStore::fileNames() const
{
    std::vector<std::string> names;
    if (isMemoryOnly()) {
        std::lock_guard guard(lock_);
        for (const auto& [name, bytes] : memory_) names.push_back(name);
        return names;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) names.push_back(entry.path().filename().string());
    return names;
}

std::vector<StoredLocalDocument> LocalDocumentStore::documents(const DesktopAgent::AccountScope& scope) const
{
    std::vector<StoredLocalDocument> list;
    for (const std::string& name : fileNames()) {
        if (!name.ends_with(".json")) continue;
        const std::string id = name.substr(0, name.size() - 5);
        if (!isValidIdentifier(id)) continue;
        if (auto found = document(scope, id)) list.push_back(std::move(*found));
    }
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
    return list;
}

std::int64_t LocalDocumentStore::deleteDocuments(const DesktopAgent::AccountScope& scope, const std::optional<std::vector<std::string>>& chatIds)
{
    std::int64_t count = 0;
    for (const auto& stored : documents(scope)) {
        if (chatIds && !(stored.chatId && std::any_of(chatIds->begin(), chatIds->end(), [&](const std::string& chat) {
                             return DesktopCore::canonicallyEqual(chat, *stored.chatId);
                         })))
            continue;
        removeFiles(stored.id);
        ++count;
    }
    return count;
}

std::int64_t LocalDocumentStore::removeExpired(DesktopCore::Clock::WallTime now, std::int64_t days)
{
    if (isMemoryOnly()) return 0;
    std::int64_t count = 0;
    const auto limit = std::chrono::seconds(days * 86'400);
    for (const std::string& name : fileNames()) {
        if (!name.ends_with(".json") && !name.ends_with(".tmp") && !name.ends_with(".vectors")) continue;
        struct stat info{};
        if (::lstat((directory_ / name).c_str(), &info) != 0) continue;
        const auto modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        if (now - modified > limit) {
            ::unlink((directory_ / name).c_str());
            ++count;
        }
    }
    return count;
}

std::map<std::string, std::map<std::string, Vector>> LocalDocumentStore::loadVectors(const std::string& id) const
{
    std::map<std::string, std::map<std::string, Vector>> models;
    if (!isValidIdentifier(id)) return models;
    auto bytes = readEntry(id + ".vectors");
    if (!bytes) return models;
    auto json = JSONValue::parse(*bytes);
    if (!json || !json->objectValue()) return models;
    for (const auto& [model, hashes] : *json->objectValue()) {
        if (!hashes.objectValue()) return {};
        auto& map = models[model];
        for (const auto& [hash, vector] : *hashes.objectValue()) {
            if (!vector.arrayValue()) return {};
            Vector numbers;
            for (const JSONValue& number : *vector.arrayValue()) {
                if (!number.doubleValue()) return {};
                numbers.push_back(*number.doubleValue());
            }
            map[hash] = std::move(numbers);
        }
    }
    return models;
}

std::shared_ptr<ChunkVectorCache> LocalDocumentStore::vectorCache() { return std::make_shared<StoredVectorCache>(shared_from_this()); }

std::expected<LocalDocumentContext, ExtractionError> LocalDocumentStore::context(const DesktopAgent::AccountScope& scope, const std::vector<std::string>& ids,
                                                                                 const std::string& prompt, ComposeOptions options,
                                                                                 const DesktopCore::CancellationToken& token)
{
    std::vector<std::string> kept;
    for (const std::string& id : ids)
        if (std::none_of(kept.begin(), kept.end(), [&](const std::string& earlier) { return DesktopCore::canonicallyEqual(earlier, id); }))
            kept.push_back(id);
    if (kept.size() > 20) kept.resize(20);
    LocalDocumentContext context;
    std::vector<ContextDocument> found;
    for (const std::string& id : kept) {
        auto stored = document(scope, id);
        if (!stored) {
            context.missing.push_back(id);
            continue;
        }
        found.push_back({stored->id, stored->fileName, stored->format, stored->text, stored->warnings, stored->ocr});
        if (stored->image) context.images.push_back(*stored->image);
    }
    if (!options.vectorCache) options.vectorCache = vectorCache();
    auto composed = TRY(LocalDocumentContextComposer::compose(found, prompt, options, token));
    context.prompt = std::move(composed.first);
    context.documents = std::move(composed.second);
    return context;
}

} // namespace ToolsDocuments
