// Finding the work folder's documents a prompt names and reading them for the model's context.

#include "ToolsDocuments/WorkspaceDocuments.h"

#include "ToolsDocuments/LocalAttachments.h"
#include "ToolsDocuments/LocalDocumentStore.h"
#include "ToolsDocuments/OfficePackage.h"
#include "ToolsDocuments/OllamaEmbedder.h"
#include "ToolsDocuments/TextTools.h"

#include "DesktopCore/TextMeasures.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolsDocuments::WorkspaceDocuments {

namespace {

const std::string unreadableReason = "Het bestand kon niet worden gelezen.";
const std::string introText = "De vraag noemt deze bestanden uit de goedgekeurde werkmap van de gebruiker. De app heeft ze voor je gelezen; je "
                              "kunt zelf geen bestanden openen, maken of wijzigen. ";
const std::string closing = "\n</local_attachments>";

struct Entry {
    std::string name;
    enum class Type { folder, file, other } type = Type::other;
};

// The folder's entries with their types from lstat, so a link is a link whatever it points to. Only the
// work folder itself may be reached through a link: a folder below it that became one after its listing
// is not opened.
std::vector<Entry> listFolder(const std::filesystem::path& folder, bool followLink)
{
    std::vector<Entry> entries;
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (descriptor < 0) return entries;
    DIR* handle = ::fdopendir(descriptor);
    if (!handle) {
        ::close(descriptor);
        return entries;
    }
    while (const dirent* item = ::readdir(handle)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        struct stat info{};
        if (::fstatat(descriptor, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        Entry entry{name};
        if (S_ISDIR(info.st_mode)) entry.type = Entry::Type::folder;
        else if (S_ISREG(info.st_mode)) entry.type = Entry::Type::file;
        entries.push_back(std::move(entry));
    }
    ::closedir(handle);
    std::ranges::sort(entries, {}, &Entry::name);
    return entries;
}

bool isReadableDocument(const std::string& name)
{
    const std::string extension = pathExtension(name);
    if (extension.empty()) return false;
    return LocalDocumentExtractor::formatForExtension("." + TextTools::lowercased(extension)).has_value();
}

std::size_t componentCount(const std::string& path)
{
    std::size_t count = 0;
    for (const std::string& piece : TextTools::split(path, '/'))
        if (!piece.empty()) ++count;
    return count;
}

// The name without its extension; a name whose only dot leads keeps it, as a hidden file has no extension.
std::string baseName(const std::string& fileName)
{
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0) return fileName;
    return fileName.substr(0, dot);
}

std::string escapedForPattern(std::string_view word)
{
    std::string escaped;
    for (char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && !std::isalnum(byte)) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string withoutQuotesAndBrackets(const std::string& text)
{
    std::string kept;
    for (char c : text)
        if (c != '"' && c != '<' && c != '>') kept += c;
    return kept;
}

std::string unreadableEntry(const Unreadable& item)
{
    return "<document naam=\"" + withoutQuotesAndBrackets(item.file) + "\" inhoud=\"niet gelezen\">" + item.error + "</document>";
}

std::string joinedEntries(const std::vector<Unreadable>& unreadable)
{
    std::vector<std::string> texts;
    for (const Unreadable& item : unreadable) texts.push_back(unreadableEntry(item));
    return TextTools::join(texts, "\n");
}

} // namespace

const std::set<std::string, std::less<>>& skippedFolders()
{
    static const std::set<std::string, std::less<>> folders{".git", "node_modules", ".render", ".venv", "__pycache__", "dist", "build"};
    return folders;
}

std::vector<std::string> candidates(const std::filesystem::path& workFolder, int deepestLevel)
{
    std::vector<std::string> result;
    std::vector<std::string> level{std::string()};
    for (int depth = 0; depth <= deepestLevel && !level.empty() && result.size() < maxCandidates; ++depth) {
        std::vector<std::string> next;
        for (const std::string& folder : level) {
            for (const Entry& entry :
                 folder.empty() ? listFolder(workFolder, true) : listFolder(workFolder / folder, false)) {
                const std::string path = folder.empty() ? entry.name : folder + "/" + entry.name;
                if (entry.type == Entry::Type::folder) {
                    if (!skippedFolders().contains(entry.name) && !entry.name.starts_with('.')) next.push_back(path);
                } else if (entry.type == Entry::Type::file && isReadableDocument(entry.name)) {
                    if (result.size() < maxCandidates) result.push_back(path);
                }
            }
        }
        level = std::move(next);
    }
    return result;
}

std::vector<std::string> mentions(std::string_view prompt)
{
    static const icu::UnicodeString pattern = icu::UnicodeString::fromUTF8("(^|\\s)@(?:\"([^\"]+)\"|'([^']+)'|([^\\s,;:!?()\"']+))");
    std::vector<std::string> found;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(prompt.data(), static_cast<int32_t>(prompt.size())));
    icu::RegexMatcher matcher(pattern, text, 0, status);
    if (U_FAILURE(status)) return found;
    while (matcher.find(status) && U_SUCCESS(status)) {
        std::string mention;
        for (int group = 2; group <= 4; ++group) {
            if (matcher.start(group, status) < 0) continue;
            matcher.group(group, status).toUTF8String(mention);
            break;
        }
        while (mention.ends_with('.')) mention.pop_back();
        const auto slashes = mention.find_first_not_of('/');
        mention.erase(0, slashes == std::string::npos ? mention.size() : slashes);
        found.push_back(std::move(mention));
    }
    return found;
}

bool containsWord(std::string_view normalisedText, std::string_view normalisedWord)
{
    if (normalisedWord.empty()) return false;
    // Most candidates are absent from the prompt; only a substring hit needs the pattern.
    if (normalisedText.find(normalisedWord) == std::string_view::npos) return false;
    const std::string pattern = "(^|[^\\p{L}\\p{N}_])" + escapedForPattern(normalisedWord) + "(?=$|[^\\p{L}\\p{N}_])";
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(normalisedText.data(), static_cast<int32_t>(normalisedText.size())));
    icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8(pattern), text, 0, status);
    return U_SUCCESS(status) && matcher.find(status) && U_SUCCESS(status);
}

std::vector<std::string> mentionedFiles(std::string_view prompt, std::vector<std::string> candidates, std::size_t limit)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    std::vector<std::pair<std::size_t, std::string>> keyed;
    for (std::string& candidate : candidates) keyed.emplace_back(componentCount(candidate), std::move(candidate));
    std::ranges::stable_sort(keyed, [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        if (!collator) return a.second < b.second;
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compareUTF8(a.second, b.second, compareStatus) == UCOL_LESS;
    });

    struct Candidate {
        std::string path;
        std::string normalisedPath;
        std::string normalisedName;
        std::string normalisedBase;
    };
    std::vector<Candidate> sorted;
    for (auto& [count, path] : keyed) {
        const std::string name = lastPathComponent(path);
        sorted.push_back({path, LocalRetrieval::normalize(path), LocalRetrieval::normalize(name), LocalRetrieval::normalize(baseName(name))});
    }

    std::vector<const Candidate*> chosen;
    auto add = [&](const Candidate& candidate) {
        if (chosen.size() >= limit) return;
        if (std::ranges::any_of(chosen, [&](const Candidate* c) { return c->path == candidate.path; })) return;
        chosen.push_back(&candidate);
    };
    auto nameChosen = [&](const Candidate& candidate) {
        return std::ranges::any_of(chosen, [&](const Candidate* c) { return c->normalisedName == candidate.normalisedName; });
    };

    for (const std::string& mention : mentions(prompt)) {
        if (mention.empty()) continue;
        const std::string wanted = LocalRetrieval::normalize(mention);
        const Candidate* found = nullptr;
        for (auto field : {&Candidate::normalisedPath, &Candidate::normalisedName, &Candidate::normalisedBase}) {
            auto match = std::ranges::find_if(sorted, [&](const Candidate& c) { return c.*field == wanted; });
            if (match != sorted.end()) {
                found = &*match;
                break;
            }
        }
        if (found) add(*found);
    }
    if (!sorted.empty()) {
        const std::string text = LocalRetrieval::normalize(prompt);
        for (const Candidate& candidate : sorted)
            if (candidate.path.find('/') != std::string::npos && !candidate.normalisedPath.empty() && containsWord(text, candidate.normalisedPath))
                add(candidate);
        for (const Candidate& candidate : sorted)
            if (!nameChosen(candidate) && containsWord(text, candidate.normalisedName)) add(candidate);
        for (const Candidate& candidate : sorted)
            if (!nameChosen(candidate) && DesktopCore::graphemeCount(candidate.normalisedBase) >= 5 &&
                containsWord(text, candidate.normalisedBase))
                add(candidate);
    }
    std::vector<std::string> result;
    for (const Candidate* candidate : chosen) result.push_back(candidate->path);
    return result;
}

std::expected<std::optional<Context>, ExtractionError> context(const std::filesystem::path& workFolder, const std::string& prompt,
                                                               const DocumentReader& reader, std::optional<std::int64_t> maxChars, bool fullyLocal,
                                                               const EmbeddingChoice& embedding, const DesktopCore::CancellationToken& token)
{
    const std::string folder = LocalAttachments::canonicalRoot(workFolder.string());
    const std::vector<std::string> chosen = mentionedFiles(prompt, candidates(folder, maxDepth), maxFiles);
    if (chosen.empty()) return std::nullopt;

    Context result;
    std::vector<ContextDocument> documents;
    for (const std::string& path : chosen) {
        if (token.isCancelled()) return std::unexpected(ExtractionError::cancelled());
        const std::string display = "/" + path;
        auto file = LocalAttachments::resolveAllowedFile(folder + "/" + path, {folder});
        if (!file) {
            // A check cut short by the cancel fails too; that failure is the cancel's.
            if (token.isCancelled()) return std::unexpected(ExtractionError::cancelled());
            result.unreadable.push_back({display, unreadableReason});
            continue;
        }
        struct stat info{};
        if (::stat(file->c_str(), &info) == 0 && info.st_size > readLimit) {
            result.unreadable.push_back({display, "Dit bestand is groter dan de lokale leeslimiet van 50 MB."});
            continue;
        }
        auto read = reader.read(file->string(), {}, token);
        if (!read) {
            if (read.error().isCancelled() || token.isCancelled()) return std::unexpected(ExtractionError::cancelled());
            result.unreadable.push_back(
                {display, read.error().kind == ExtractionError::Kind::document ? read.error().document.message : unreadableReason});
            continue;
        }
        documents.push_back({path, display, read->format, std::move(read->text), std::move(read->warnings), std::move(read->ocr)});
        result.files.push_back(display);
    }

    if (documents.empty()) {
        result.prompt = "<local_attachments>\nDe vraag noemt deze bestanden uit de werkmap, maar ze konden niet worden gelezen. Zeg dat eerlijk.\n\n" +
                        joinedEntries(result.unreadable) + closing;
        return result;
    }
    ComposeOptions options;
    options.maxChars = maxChars;
    options.embedding = embedding;
    options.embedder = OllamaEmbedder::shared();
    options.intro = introText;
    options.vectorCache = MemoryVectorCache::shared();
    options.fullyLocal = fullyLocal;
    auto composed = LocalDocumentContextComposer::compose(documents, prompt, options, token);
    if (!composed) return std::unexpected(composed.error());
    result.prompt = std::move(composed->first);
    if (!result.unreadable.empty() && result.prompt.ends_with(closing)) {
        result.prompt.resize(result.prompt.size() - closing.size());
        result.prompt += "\n\n" + joinedEntries(result.unreadable) + closing;
    }
    return result;
}

bool requestsFileChange(std::string_view prompt)
{
    static const std::string determiners =
        "(?:(?:een|het|de|dit|deze|dat|mijn|nieuwe?|extra|a|an|the|this|that|my|new|ein|eine|einen|die|der|das|neue?n?|un|une|le|la|les|ce|cette|nouveau|nouvelle)\\s+){0,3}";
    static const std::string fileWords =
        "(?:bestand(?:en)?|document(?:en)?|map|word(?:bestand|document)?|powerpoint|presentatie|excel(?:bestand)?|spreadsheet|werkblad|pdf|docx|pptx|xlsx|csv|file|files|folder|presentation|datei|dokument|ordner|fichier|dossier|tableur|[\\w-]+\\.[a-z0-9]{2,4})";
    static const std::vector<std::string> changeRequestPatterns{
        "\\b(?:maak|maken|genereer|schrijf|exporteer|bewaar|bewerk|wijzig|verander|verwijder|hernoem|verplaats|kopieer)\\s+" + determiners + fileWords + "\\b",
        "\\b" + fileWords + "\\b[^.?!\\n]{0,40}\\b(?:aanmaken|opslaan|aanpassen|bewerken|wijzigen|verwijderen|hernoemen|verplaatsen|bijwerken)\\b",
        "\\b(?:sla|slaat)\\b[^.?!\\n]{0,60}\\bop\\b",
        "\\bpas\\s+" + determiners + fileWords + "\\s+aan\\b",
        "\\b(?:create|make|generate|write|save|export|edit|modify|update|change|delete|remove|rename|move|copy)\\s+" + determiners + fileWords + "\\b",
        "\\bsave\\b[^.?!\\n]{0,40}\\bas\\b",
        "\\b(?:erstelle|erstellen|speichere|speichern|bearbeite|bearbeiten|andere|loesche|loeschen|losche)\\s+" + determiners + fileWords + "\\b",
        "\\b(?:cree|creer|enregistre|enregistrer|modifie|modifier|supprime|supprimer|renomme|renommer)\\s+" + determiners + fileWords + "\\b",
    };
    static const std::vector<std::shared_ptr<icu::RegexPattern>> compiled = [] {
        std::vector<std::shared_ptr<icu::RegexPattern>> list;
        for (const std::string& pattern : changeRequestPatterns) {
            UErrorCode status = U_ZERO_ERROR;
            list.emplace_back(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, status));
        }
        return list;
    }();
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(LocalRetrieval::normalize(prompt));
    for (const auto& pattern : compiled) {
        if (!pattern) continue;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
        if (U_SUCCESS(status) && matcher->find()) return true;
    }
    return false;
}

} // namespace ToolsDocuments::WorkspaceDocuments
