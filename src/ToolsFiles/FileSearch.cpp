// The glob and grep operations of the file back end.
#include "ToolsFiles/FileBackend.h"

#include "ToolsFiles/DurableFile.h"

#include "DesktopAgent/Tools/ToolContext.h"

#include "DesktopCore/TextMeasures.h"
#include "DesktopCore/UnicodeText.h"

#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <functional>
#include <ranges>
#include <thread>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolsFiles {

using namespace DesktopAgent;

namespace {

bool ignoredDirectory(std::string_view name) { return name == ".git" || name == "node_modules"; }

std::string lastPiece(std::string_view path)
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Entry names of a folder in code point order of their NFC forms, with the type when the folder
// listing tells it (DT_UNKNOWN otherwise).
std::vector<std::pair<std::string, unsigned char>> sortedEntries(const std::string& folder)
{
    std::vector<std::pair<std::string, unsigned char>> names;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(std::string(name), entry->d_type);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        if (DesktopCore::isASCII(a.first) && DesktopCore::isASCII(b.first)) return a.first < b.first;
        return DesktopCore::normalizedNFC(a.first) < DesktopCore::normalizedNFC(b.first);
    });
    return names;
}

struct Candidate {
    std::string absolute;
    std::string reported;
};

void collectTree(const std::string& start, const std::string& startReported, std::vector<Candidate>& files,
                 const DesktopCore::CancellationToken& token)
{
    std::vector<std::pair<std::string, std::string>> stack{{start, startReported}};
    while (!stack.empty() && !token.isCancelled()) {
        auto [folder, reported] = std::move(stack.back());
        stack.pop_back();
        std::vector<std::pair<std::string, std::string>> folders;
        for (auto& [name, type] : sortedEntries(folder)) {
            std::string absolute = folder + "/" + name;
            std::string shown = reported == "/" ? "/" + name : reported + "/" + name;
            unsigned char kind = type;
            if (kind == DT_UNKNOWN) {
                struct stat status {};
                if (::lstat(absolute.c_str(), &status) != 0) continue;
                kind = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_LNK;
            }
            if (kind == DT_REG)
                files.push_back({std::move(absolute), std::move(shown)});
            else if (kind == DT_DIR && !ignoredDirectory(name))
                folders.emplace_back(std::move(absolute), std::move(shown));
        }
        // Depth first in name order, as a stack visits them.
        for (auto folderEntry = folders.rbegin(); folderEntry != folders.rend(); ++folderEntry)
            stack.push_back(std::move(*folderEntry));
    }
}

// Loose matching with the search folded once. A line folds one code point at a time: the fold
// (NFD, full case fold, marks and separators dropped, lower case) has no context across code
// points, so folding each code point alone and joining the pieces gives the whole line's fold.
// ASCII folds inline; other code points come from a per-thread cache of their folds.
class LooseMatcher {
public:
    explicit LooseMatcher(std::string_view search) : search_(search), key_(GlobPattern::looseFold(search)) {}

    bool matches(std::string_view line) const
    {
        if (key_.empty()) {
            if (search_.empty()) return false;
            auto lineText = icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), static_cast<int32_t>(line.size())));
            auto searchText = icu::UnicodeString::fromUTF8(icu::StringPiece(search_.data(), static_cast<int32_t>(search_.size())));
            return lineText.foldCase().indexOf(searchText.foldCase()) >= 0;
        }
        return fold(line).find(key_) != std::string::npos;
    }

    static const std::string& fold(std::string_view line)
    {
        thread_local std::string folded;
        thread_local std::unordered_map<UChar32, std::string> pieces;
        folded.clear();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
        const auto length = static_cast<std::int64_t>(line.size());
        for (std::int64_t at = 0; at < length;) {
            const std::uint8_t byte = bytes[at];
            if (byte < 0x80) {
                ++at;
                const char c = static_cast<char>(byte);
                if (c == ' ' || c == '-' || c == '_' || (c >= '\t' && c <= '\r')) continue;
                folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
                continue;
            }
            const std::int64_t start = at;
            UChar32 c = 0;
            U8_NEXT(bytes, at, length, c);
            if (c < 0) c = 0xFFFD;
            auto piece = pieces.find(c);
            if (piece == pieces.end()) {
                if (pieces.size() > 65536) pieces.clear();
                piece = pieces.emplace(c, GlobPattern::looseFold(line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start))))
                            .first;
            }
            folded += piece->second;
        }
        return folded;
    }

private:
    std::string search_;
    std::string key_;
};

// The hits of one file's text.
void searchText(std::string_view text, const std::string& path, std::string_view search, const LooseMatcher* loose,
                std::vector<GrepMatch>& hits)
{
    if (!loose && !search.empty()) {
        // Find the needle in the whole text, then number only the lines that hold it.
        std::int64_t line = 1;
        std::size_t counted = 0;
        std::size_t from = 0;
        while (from <= text.size()) {
            // glibc's memmem scans many bytes at a time.
            const void* hit = ::memmem(text.data() + from, text.size() - from, search.data(), search.size());
            if (!hit) break;
            const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
            const auto found = text.begin() + static_cast<std::ptrdiff_t>(at);
            line += std::count(text.begin() + static_cast<std::ptrdiff_t>(counted), found, '\n');
            const auto lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
            const std::size_t begin = (lineStart == std::string_view::npos || (at == 0)) ? 0 : lineStart + 1;
            const auto lineEnd = text.find('\n', at);
            const std::size_t end = lineEnd == std::string_view::npos ? text.size() : lineEnd;
            hits.push_back({path, line, std::string(text.substr(begin, end - begin))});
            counted = at;
            if (lineEnd == std::string_view::npos) break;
            line += 1;
            counted = lineEnd + 1;
            from = lineEnd + 1;
        }
        return;
    }
    std::int64_t number = 0;
    for (const auto line : FileBackend::splitLines(text)) {
        ++number;
        if (loose ? loose->matches(line) : search.empty()) hits.push_back({path, number, std::string(line)});
    }
}

void grepOneFile(const Candidate& file, std::string_view search, const std::optional<GlobPattern::Glob>& filter,
                 bool documentsPresent, const LooseMatcher* loose, std::vector<GrepMatch>& hits)
{
    const auto extension = FileBackend::lowercasedExtension(file.absolute);
    if (extension && FileBackend::nonTextMimeTypes().contains(*extension)) return;
    const std::string name = lastPiece(file.absolute);
    if (filter && !filter->matches(name)) return;
    if (documentsPresent && extension) {
        static constexpr std::string_view documents[] = {".docx", ".pptx", ".xlsx", ".xls", ".pdf", ".odt",
                                                         ".odp",  ".ods",  ".rtf",  ".doc", ".ppt"};
        if (std::ranges::find(documents, *extension) != std::end(documents)) return;
    }
    const int fd = ::open(file.absolute.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > FileBackend::grepSizeLimit) {
        ::close(fd);
        return;
    }
    auto bytes = DurableFile::readAll(fd, static_cast<std::size_t>(std::min<std::int64_t>(info.st_size, FileBackend::grepSizeLimit)) + 1);
    ::close(fd);
    if (!bytes || bytes->size() > static_cast<std::size_t>(FileBackend::grepSizeLimit)) return;
    if (std::memchr(bytes->data(), 0, bytes->size())) return;
    const std::string text = DesktopCore::isValidUTF8(*bytes) ? std::move(*bytes) : DesktopCore::repairedUTF8(*bytes);
    searchText(text, file.reported, search, loose, hits);
}

} // namespace

bool FileBackend::lineMatches(std::string_view line, std::string_view search, bool loose)
{
    if (!loose) return search.empty() || line.find(search) != std::string_view::npos;
    return LooseMatcher(search).matches(line);
}

std::vector<FileInfo> FileBackend::walkMatching(const std::string& start, std::size_t depthLimit, bool anyDepth,
                                                const Matcher& matcher, const std::vector<std::string>& components,
                                                const std::optional<std::string>& mount) const
{
    struct Entry {
        std::string folder;
        std::string relative;
        std::size_t depth;
    };
    // The callers sort what is found, so folders are walked in any order, by a few threads at
    // once: the walk waits on the file system far more than it computes.
    std::vector<FileInfo> found;
    std::mutex lock;
    std::condition_variable wake;
    std::vector<Entry> pending{{start, "", 0}};
    std::size_t busy = 0;
    const auto visit = [&](const Entry& entry, std::vector<FileInfo>& matches, std::vector<Entry>& folders) {
        // Entries are looked up relative to the open folder, without walking the whole path again.
        const int folder = ::open(entry.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return;
        DIR* listing = ::fdopendir(folder);
        if (!listing) {
            ::close(folder);
            return;
        }
        while (const dirent* item = ::readdir(listing)) {
            const std::string_view name = item->d_name;
            if (name == "." || name == "..") continue;
            std::string relative = entry.relative.empty() ? std::string(name) : entry.relative + "/" + std::string(name);
            unsigned char kind = item->d_type;
            struct stat status {};
            bool haveStatus = false;
            if (kind == DT_UNKNOWN) {
                if (::fstatat(folder, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
                haveStatus = true;
                kind = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_LNK;
            }
            if (kind == DT_REG) {
                if (!matcher(relative)) continue;
                if (!haveStatus && ::fstatat(folder, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
                matches.push_back({agentPath(joinedPath(components, relative), mount), false, static_cast<std::int64_t>(status.st_size)});
            } else if (kind == DT_DIR) {
                if (!anyDepth && entry.depth + 1 >= depthLimit) continue;
                folders.push_back({entry.folder + "/" + std::string(name), std::move(relative), entry.depth + 1});
            }
        }
        ::closedir(listing);
    };
    const auto worker = [&] {
        std::vector<FileInfo> matches;
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [&] { return !pending.empty() || busy == 0 || token_.isCancelled(); });
            if (pending.empty() || token_.isCancelled()) break;
            Entry entry = std::move(pending.back());
            pending.pop_back();
            ++busy;
            guard.unlock();
            std::vector<Entry> folders;
            visit(entry, matches, folders);
            guard.lock();
            for (Entry& folder : folders) pending.push_back(std::move(folder));
            --busy;
            wake.notify_all();
        }
        for (FileInfo& match : matches) found.push_back(std::move(match));
        wake.notify_all();
    };
    {
        std::vector<std::jthread> pool;
        for (int t = 0; t < 4; ++t) pool.emplace_back(worker);
    }
    return found;
}

std::vector<FileInfo> FileBackend::globVirtual(const std::string& base, const Matcher& matcher) const
{
    const std::string prefix = base.ends_with('/') ? base : base + "/";
    const auto files = context_.virtualFiles();
    std::vector<FileInfo> found;
    const auto consider = [&](const std::string& path, const std::string& text) {
        std::string relative = path.starts_with(prefix) ? path.substr(prefix.size()) : std::string();
        if (relative.empty()) relative = lastPiece(path);
        if (matcher(relative)) found.push_back({path, false, static_cast<std::int64_t>(DesktopCore::utf16Length(text))});
    };
    if (const auto exact = files.find(base); exact != files.end())
        consider(exact->first, exact->second);
    else
        for (const auto& [path, text] : files)
            if (path.starts_with(prefix)) consider(path, text);
    sortByPath(found);
    return found;
}

BackendResult<std::vector<FileInfo>> FileBackend::globFiles(const std::string& path, std::size_t depthLimit,
                                                            bool anyDepth, const Matcher& matcher) const
{
    auto components = pathComponents(path);
    if (!components) return std::unexpected(ToolError(components.error()));
    const auto& workspace = context_.workspace();
    if (!workspace) return globVirtual(joinedPath(*components, ""), matcher);
    auto where = location(*components);
    if (!where) return std::unexpected(ToolError(where.error()));
    if (where->virtualPath) return globVirtual(*where->virtualPath, matcher);
    auto real = where->policy.checkAllowed(where->policy.join(where->components));
    if (!real) {
        if (const auto* missing = std::get_if<PathNotFound>(&real.error())) return std::unexpected(BackendError(*missing));
        return std::unexpected(BackendError(ToolError(std::get<ToolFailure>(real.error()))));
    }
    struct stat info {};
    if (::stat(real->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::vector<FileInfo>{};
    auto results = walkMatching(*real, depthLimit, anyDepth, matcher, where->components, where->mount);
    if (token_.isCancelled()) return std::unexpected(BackendError(ToolError(AgentError::cancelled())));
    if (where->mount || !where->components.empty()) {
        sortByPath(results);
        return results;
    }
    for (auto& file : globVirtual("/large_tool_results", matcher))
        results.push_back(std::move(file));
    for (const auto& [name, folder] : workspace->mounts()) {
        auto mounted = canonicalPath(folder);
        if (!mounted || ::stat(mounted->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        for (auto& file : walkMatching(*mounted, depthLimit, anyDepth, matcher, {}, name))
            results.push_back(std::move(file));
    }
    sortByPath(results);
    return results;
}

BackendResult<std::vector<FileInfo>> FileBackend::glob(const std::string& pattern, const std::optional<std::string>& path) const
{
    if (auto checked = GlobPattern::checkSearchPattern(pattern); !checked) return std::unexpected(ToolError(checked.error()));
    const std::string body = pattern.starts_with('/') ? pattern.substr(1) : pattern;
    auto compiled = GlobPattern::compile(body);
    if (!compiled) return std::unexpected(ToolError(compiled.error()));
    const bool anyDepth = body.find("**") != std::string::npos;
    std::size_t depthLimit = 0;
    for (const auto piece : std::views::split(std::string_view(body), '/'))
        if (!std::string_view(piece.begin(), piece.end()).empty()) ++depthLimit;
    const GlobPattern::Glob& exact = *compiled;
    auto results = globFiles(path.value_or("/"), depthLimit, anyDepth, [&exact](std::string_view p) { return exact.matches(p); });
    if (!results || !results->empty()) return results;
    if (const auto loose = GlobPattern::LooseGlob::make(pattern))
        return globFiles(path.value_or("/"), loose->componentCount, loose->anyDepth,
                         [&loose](std::string_view p) { return loose->matches(p); });
    return results;
}

std::vector<GrepMatch> FileBackend::grepVirtual(const std::string& base, std::string_view search,
                                                const std::optional<GlobPattern::Glob>& filter, bool loose) const
{
    const std::string prefix = base.ends_with('/') ? base : base + "/";
    const auto files = context_.virtualFiles();
    std::vector<GrepMatch> hits;
    const std::optional<LooseMatcher> matcher = loose ? std::optional<LooseMatcher>(search) : std::nullopt;
    const auto consider = [&](const std::string& path, const std::string& text) {
        if (filter && !filter->matches(lastPiece(path))) return;
        if (const auto extension = lowercasedExtension(path); extension && nonTextMimeTypes().contains(*extension)) return;
        std::int64_t number = 0;
        for (const auto line : splitLines(text)) {
            ++number;
            if (matcher ? matcher->matches(line) : lineMatches(line, search, false)) hits.push_back({path, number, std::string(line)});
        }
    };
    if (const auto exact = files.find(base); exact != files.end())
        consider(exact->first, exact->second);
    else
        for (const auto& [path, text] : files)
            if (path.starts_with(prefix)) consider(path, text);
    return hits;
}

std::vector<GrepMatch> FileBackend::grepPath(const std::string& root, const std::vector<std::string>& components,
                                             const std::optional<std::string>& mount, std::string_view search,
                                             const std::optional<GlobPattern::Glob>& filter, bool loose) const
{
    struct stat info {};
    if (::stat(root.c_str(), &info) != 0) return {};
    const std::string reportedRoot = agentPath(joinedPath(components, ""), mount);
    std::vector<Candidate> files;
    if (S_ISREG(info.st_mode))
        files.push_back({root, reportedRoot});
    else if (S_ISDIR(info.st_mode))
        collectTree(root, reportedRoot, files, token_);
    const bool documentsPresent = context_.services().documents != nullptr;
    const std::optional<LooseMatcher> matcher = loose ? std::optional<LooseMatcher>(search) : std::nullopt;

    // Files are read and searched in parallel; the hits keep the walk's order.
    std::vector<std::vector<GrepMatch>> perFile(files.size());
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t i = next++; i < files.size() && !token_.isCancelled(); i = next++)
            grepOneFile(files[i], search, filter, documentsPresent, matcher ? &*matcher : nullptr, perFile[i]);
    };
    const std::size_t threads = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
    if (files.size() < 64 || threads == 1) {
        worker();
    } else {
        std::vector<std::jthread> pool;
        for (std::size_t t = 0; t < threads; ++t)
            pool.emplace_back(worker);
    }
    std::vector<GrepMatch> hits;
    for (auto& list : perFile)
        for (auto& hit : list)
            hits.push_back(std::move(hit));
    return hits;
}

BackendResult<std::vector<GrepMatch>> FileBackend::grep(const std::string& pattern, const std::string& path,
                                                        const std::optional<std::string>& glob, bool loose) const
{
    if (auto checked = GlobPattern::checkSearchPattern(glob.value_or("")); !checked)
        return std::unexpected(ToolError(checked.error()));
    auto components = pathComponents(path);
    if (!components) return std::unexpected(ToolError(components.error()));
    std::optional<GlobPattern::Glob> filter;
    if (glob && !glob->empty()) {
        auto compiled = GlobPattern::compile(*glob);
        if (!compiled) return std::unexpected(ToolError(compiled.error()));
        filter = std::move(*compiled);
    }
    const auto& workspace = context_.workspace();
    if (!workspace) return grepVirtual(joinedPath(*components, ""), pattern, filter, loose);
    auto where = location(*components);
    if (!where) return std::unexpected(ToolError(where.error()));
    if (where->virtualPath) return grepVirtual(*where->virtualPath, pattern, filter, loose);
    auto real = where->policy.checkAllowed(where->policy.join(where->components));
    if (!real) {
        if (const auto* missing = std::get_if<PathNotFound>(&real.error())) return std::unexpected(BackendError(*missing));
        return std::unexpected(BackendError(ToolError(std::get<ToolFailure>(real.error()))));
    }
    auto hits = grepPath(*real, where->components, where->mount, pattern, filter, loose);
    if (!where->mount && where->components.empty()) {
        for (auto& hit : grepVirtual("/large_tool_results", pattern, filter, loose))
            hits.push_back(std::move(hit));
        for (const auto& [name, folder] : workspace->mounts()) {
            auto mounted = canonicalPath(folder);
            struct stat info {};
            if (!mounted || ::stat(mounted->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
            for (auto& hit : grepPath(*mounted, {}, name, pattern, filter, loose))
                hits.push_back(std::move(hit));
        }
    }
    if (token_.isCancelled()) return std::unexpected(BackendError(ToolError(AgentError::cancelled())));
    return hits;
}

} // namespace ToolsFiles
