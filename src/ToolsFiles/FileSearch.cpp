// The glob and grep operations of the file back end.
#include "ToolsFiles/FileBackend.h"

#include "ToolsFiles/DurableFile.h"
#include "ToolsFiles/FolderDescriptors.h"

#include "DesktopAgent/Tools/ToolContext.h"

#include "DesktopCore/TextMeasures.h"
#include "DesktopCore/UnicodeText.h"

#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ranges>
#include <thread>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolsFiles {

using namespace DesktopAgent;
using FolderDescriptors::Descriptor;

namespace {

std::string lastPiece(std::string_view path)
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Items in code point order of their names' NFC forms; names of the same form by their own code points.
template <class Item, class Name> void sortByName(std::vector<Item>& items, Name nameOf)
{
    if (std::ranges::all_of(items, [&](const Item& item) { return DesktopCore::isASCII(nameOf(item)); })) {
        std::ranges::sort(items, {}, nameOf);
        return;
    }
    std::vector<std::pair<std::string, std::size_t>> keyed;
    keyed.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        keyed.emplace_back(DesktopCore::normalizedNFC(nameOf(items[i])), i);
    std::ranges::sort(keyed, [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return nameOf(items[a.second]) < nameOf(items[b.second]);
    });
    std::vector<Item> sorted;
    sorted.reserve(items.size());
    for (const auto& [key, index] : keyed)
        sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

// The loose fold of an ASCII byte: lower case, and the separators it drops (the line feed too, unless
// the fold keeps line breaks).
constexpr char asciiFoldLower(unsigned char c)
{
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}
constexpr bool asciiFoldDrops(unsigned char c)
{
    return c == ' ' || c == '-' || c == '_' || (c >= '\t' && c <= '\r');
}

// Loose matching with the search folded once. A text folds one code point at a time: the fold
// (NFD, full case fold, marks and separators dropped, lower case) has no context across code
// points, so folding each code point alone and joining the pieces gives the whole text's fold.
// ASCII folds through a table; other code points come from a per-thread cache of their folds.
// A whole file folds at once with its line breaks kept, so one search of the folded text finds
// the lines that hold the key.
class LooseMatcher {
public:
    explicit LooseMatcher(std::string_view search)
        : search_(search), key_(GlobPattern::looseFold(search))
    {
        // A key the ASCII fold could give: no capitals and no byte it drops.
        asciiKey_ = !key_.empty() && std::ranges::all_of(key_, [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x80 && asciiFoldLower(byte) == c && !asciiFoldDrops(byte);
        });
    }

    // Whether the key is searched in a whole file's fold, rather than line by line through ICU.
    bool foldsWhole() const { return !key_.empty() && key_.find('\n') == std::string::npos; }
    const std::string& key() const { return key_; }
    bool asciiKey() const { return asciiKey_; }

    bool matches(std::string_view line) const
    {
        if (key_.empty()) {
            if (search_.empty()) return false;
            auto lineText = icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), static_cast<int32_t>(line.size())));
            auto searchText = icu::UnicodeString::fromUTF8(icu::StringPiece(search_.data(), static_cast<int32_t>(search_.size())));
            return lineText.foldCase().indexOf(searchText.foldCase()) >= 0;
        }
        return fold(line, false).find(key_) != std::string::npos;
    }

    // The fold of `text`; with `keepBreaks` its line feeds stay where they were.
    static const std::string& fold(std::string_view text, bool keepBreaks)
    {
        static constexpr auto ascii = [] {
            std::array<char, 128> table{};
            for (int c = 0; c < 128; ++c) table[static_cast<std::size_t>(c)] = asciiFoldLower(static_cast<unsigned char>(c));
            return table;
        }();
        static constexpr auto kept = [] {
            std::array<std::array<std::uint8_t, 128>, 2> table{};
            for (int c = 0; c < 128; ++c) {
                const bool dropped = asciiFoldDrops(static_cast<unsigned char>(c));
                table[0][static_cast<std::size_t>(c)] = dropped ? 0 : 1;
                table[1][static_cast<std::size_t>(c)] = dropped && c != '\n' ? 0 : 1;
            }
            return table;
        }();
        thread_local std::string folded;
        thread_local std::unordered_map<UChar32, std::string> pieces;
        const auto& keep = kept[keepBreaks ? 1 : 0];
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        const auto length = static_cast<std::int64_t>(text.size());
        // Room for the rest of the text stays at least as large as what is left of it, so the
        // ASCII path, which writes at most a byte for each, needs no check.
        folded.resize(static_cast<std::size_t>(length) + 64);
        char* out = folded.data();
        std::size_t written = 0;
        for (std::int64_t at = 0; at < length;) {
            const std::uint8_t byte = bytes[at];
            if (byte < 0x80) {
                ++at;
                out[written] = ascii[byte];
                written += keep[byte];
                continue;
            }
            const std::int64_t start = at;
            UChar32 c = 0;
            U8_NEXT(bytes, at, length, c);
            if (c < 0) c = 0xFFFD;
            auto piece = pieces.find(c);
            if (piece == pieces.end()) {
                if (pieces.size() > 65536) pieces.clear();
                auto made = GlobPattern::looseFold(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
                std::erase(made, '\n');
                piece = pieces.emplace(c, std::move(made)).first;
            }
            const std::size_t need = written + piece->second.size() + static_cast<std::size_t>(length - at) + 64;
            if (need > folded.size()) {
                folded.resize(std::max(need, folded.size() * 2));
                out = folded.data();
            }
            std::memcpy(out + written, piece->second.data(), piece->second.size());
            written += piece->second.size();
        }
        folded.resize(written);
        return folded;
    }

private:
    std::string search_;
    std::string key_;
    bool asciiKey_ = false;
};

// Hits of a literal without a line break in `text`, one per line, numbered from `line`. With
// `countRest` the line number moves on past the text's last line break, for the next chunk.
template <class Hit>
void scanLiteral(std::string_view text, std::string_view search, std::int64_t& line, bool countRest, Hit&& hit)
{
    std::size_t counted = 0;
    std::size_t from = 0;
    while (from <= text.size()) {
        // glibc's memmem scans many bytes at a time.
        const void* found = ::memmem(text.data() + from, text.size() - from, search.data(), search.size());
        if (!found) break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        line += std::count(text.begin() + static_cast<std::ptrdiff_t>(counted), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
        const auto lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
        const std::size_t begin = (lineStart == std::string_view::npos || (at == 0)) ? 0 : lineStart + 1;
        const auto lineEnd = text.find('\n', at);
        const std::size_t end = lineEnd == std::string_view::npos ? text.size() : lineEnd;
        hit(line, text.substr(begin, end - begin));
        counted = at;
        if (lineEnd == std::string_view::npos) return;
        line += 1;
        counted = lineEnd + 1;
        from = lineEnd + 1;
    }
    if (countRest) line += std::count(text.begin() + static_cast<std::ptrdiff_t>(counted), text.end(), '\n');
}

// Whether every byte is ASCII; a block at a time, so the test vectorises.
bool asciiOnly(std::string_view text)
{
    constexpr std::size_t block = 4096;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size(); at += block) {
        const std::size_t end = std::min(text.size(), at + block);
        unsigned char high = 0;
        for (std::size_t i = at; i < end; ++i) high |= bytes[i];
        if (high & 0x80) return false;
    }
    return true;
}

// The loose hits of an ASCII text for an ASCII key, found in the text itself: the fold of ASCII
// lower-cases each byte and drops the separators other than the line feed, so the key matches
// where its bytes follow one another, in either case, with only dropped bytes between them. The
// same lines as the fold's search, without writing the fold: the first byte's candidates are
// found many bytes at a time, and most fail at the next byte.
void searchAsciiLoose(std::string_view text, const std::string& path, const std::string& key, std::vector<GrepMatch>& hits)
{
    const auto first = static_cast<unsigned char>(key[0]);
    const unsigned char other = first >= 'a' && first <= 'z' ? static_cast<unsigned char>(first - 'a' + 'A') : first;
    const char* const data = text.data();
    const std::size_t size = text.size();
    // The next candidate of either case at or after `from`; the text's size when there is none.
    const auto find = [&](unsigned char c, std::size_t from) {
        const void* found = from < size ? std::memchr(data + from, c, size - from) : nullptr;
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
    };
    std::size_t nextLower = find(first, 0);
    std::size_t nextUpper = other == first ? size : find(other, 0);
    std::int64_t line = 1;
    std::size_t counted = 0;
    std::size_t from = 0;
    while (from < size) {
        if (nextLower < from) nextLower = find(first, from);
        if (nextUpper < from) nextUpper = find(other, from);
        const std::size_t at = std::min(nextLower, nextUpper);
        if (at >= size) break;
        std::size_t i = at + 1;
        std::size_t k = 1;
        while (k < key.size() && i < size) {
            const auto c = static_cast<unsigned char>(data[i]);
            if (c != '\n' && asciiFoldDrops(c)) {
                ++i;
                continue;
            }
            if (asciiFoldLower(c) != key[k]) break;
            ++i;
            ++k;
        }
        if (k < key.size()) {
            from = at + 1;
            continue;
        }
        line += std::count(data + counted, data + at, '\n');
        const void* before = at > 0 ? ::memrchr(data, '\n', at) : nullptr;
        const std::size_t begin = before ? static_cast<std::size_t>(static_cast<const char*>(before) - data) + 1 : 0;
        const void* after = std::memchr(data + at, '\n', size - at);
        const std::size_t end = after ? static_cast<std::size_t>(static_cast<const char*>(after) - data) : size;
        hits.push_back({path, line, std::string(text.substr(begin, end - begin))});
        if (!after) break;
        // One hit a line: the search goes on on the next line.
        line += 1;
        counted = end + 1;
        from = end + 1;
    }
}

// Loose hits of one file's text: the key is searched in the text's fold, and each folded hit's
// line is found by its count of line feeds, which the fold keeps.
void searchFolded(std::string_view text, const std::string& path, const LooseMatcher& loose, std::vector<GrepMatch>& hits)
{
    if (loose.asciiKey() && asciiOnly(text)) {
        searchAsciiLoose(text, path, loose.key(), hits);
        return;
    }
    const std::string& folded = LooseMatcher::fold(text, true);
    const std::string& key = loose.key();
    std::size_t from = 0;
    std::size_t counted = 0;
    std::int64_t foldedLine = 1;
    // The original text's line `line` starts at `begin`.
    std::int64_t line = 1;
    std::size_t begin = 0;
    while (from < folded.size()) {
        const void* found = ::memmem(folded.data() + from, folded.size() - from, key.data(), key.size());
        if (!found) break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - folded.data());
        foldedLine += std::count(folded.begin() + static_cast<std::ptrdiff_t>(counted), folded.begin() + static_cast<std::ptrdiff_t>(at), '\n');
        for (; line < foldedLine; ++line) begin = text.find('\n', begin) + 1;
        const auto end = std::min(text.find('\n', begin), text.size());
        hits.push_back({path, line, std::string(text.substr(begin, end - begin))});
        const auto next = folded.find('\n', at);
        if (next == std::string::npos) break;
        counted = next;
        from = next;
    }
}

// The hits of one file's text.
void searchText(std::string_view text, const std::string& path, std::string_view search, const LooseMatcher* loose,
                std::vector<GrepMatch>& hits)
{
    if (!loose && !search.empty()) {
        std::int64_t line = 1;
        scanLiteral(text, search, line, false, [&](std::int64_t number, std::string_view found) {
            hits.push_back({path, number, std::string(found)});
        });
        return;
    }
    if (loose && loose->foldsWhole()) {
        searchFolded(text, path, *loose, hits);
        return;
    }
    std::int64_t number = 0;
    for (const auto line : FileBackend::splitLines(text)) {
        ++number;
        if (loose ? loose->matches(line) : search.empty()) hits.push_back({path, number, std::string(line)});
    }
}

// A thread's read buffer, kept between files; never cleared before use.
struct ReadBuffer {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;

    char* reserve(std::size_t size)
    {
        if (size > capacity) {
            const std::size_t grown = std::max(size, capacity * 2);
            auto larger = std::make_unique_for_overwrite<char[]>(grown);
            if (capacity > 0) std::memcpy(larger.get(), bytes.get(), capacity);
            bytes = std::move(larger);
            capacity = grown;
        }
        return bytes.get();
    }
};

ReadBuffer& threadBuffer()
{
    thread_local ReadBuffer buffer;
    return buffer;
}

// Reads up to `size` bytes at `offset`; the count, or -1.
ssize_t readAt(int fd, char* into, std::size_t size, off_t offset)
{
    for (;;) {
        const auto got = ::pread(fd, into, size, offset);
        if (got >= 0 || errno != EINTR) return got;
    }
}

struct SearchOptions {
    std::string_view search;
    const std::optional<GlobPattern::Glob>* filter = nullptr;
    bool documentsPresent = false;
    const LooseMatcher* loose = nullptr;
    // A literal without a line break or replacement character finds the same lines in the raw
    // bytes as in their repaired text, so the file is read in chunks and only hit lines repaired.
    bool streamed = false;
};

SearchOptions searchOptions(std::string_view search, const std::optional<GlobPattern::Glob>& filter, bool documentsPresent,
                      const LooseMatcher* loose)
{
    const bool streamed = !loose && !search.empty() && search.find('\n') == std::string_view::npos &&
                          search.find("\xEF\xBF\xBD") == std::string_view::npos && DesktopCore::isValidUTF8(search);
    return {search, &filter, documentsPresent, loose, streamed};
}

// Files grep leaves to the document reader when there is one.
bool isDocumentName(std::string_view name)
{
    static constexpr std::string_view documents[] = {".docx", ".pptx", ".xlsx", ".xls", ".pdf", ".odt",
                                                     ".odp",  ".ods",  ".rtf",  ".doc", ".ppt"};
    const auto extension = FileBackend::lowercasedExtension(name);
    return extension && std::ranges::find(documents, *extension) != std::end(documents);
}

// Whether the file's name leaves it out of the search.
bool passedOver(std::string_view name, const SearchOptions& options)
{
    const auto extension = FileBackend::lowercasedExtension(name);
    if (extension && FileBackend::nonTextMimeTypes().contains(*extension)) return true;
    if (*options.filter && !(*options.filter)->matches(name)) return true;
    return options.documentsPresent && isDocumentName(name);
}

constexpr std::size_t chunkSize = 256 * 1024;

// The calling thread keeps its buffer between searches, but not one grown for a large file.
void trimThreadBuffer()
{
    ReadBuffer& buffer = threadBuffer();
    if (buffer.capacity <= 4 * chunkSize) return;
    buffer.bytes.reset();
    buffer.capacity = 0;
}

// A literal search over chunks of whole lines; a NUL byte anywhere makes the file binary.
void searchStreamed(int fd, std::int64_t size, std::string_view search, const std::function<std::string()>& pathOf,
                    std::vector<GrepMatch>& hits)
{
    ReadBuffer& buffer = threadBuffer();
    std::vector<std::pair<std::int64_t, std::string>> found;
    std::int64_t line = 1;
    std::size_t kept = 0;
    off_t offset = 0;
    for (bool end = false; !end;) {
        char* bytes = buffer.reserve(kept + chunkSize);
        const auto got = readAt(fd, bytes + kept, chunkSize, offset);
        if (got < 0) return;
        offset += static_cast<off_t>(got);
        end = got == 0 || offset >= size;
        if (std::memchr(bytes + kept, 0, static_cast<std::size_t>(got))) return;
        const std::size_t filled = kept + static_cast<std::size_t>(got);
        std::size_t upto = filled;
        if (!end) {
            // Only whole lines are searched; the rest waits for the next chunk.
            const void* lastBreak = ::memrchr(bytes + kept, '\n', static_cast<std::size_t>(got));
            if (!lastBreak) {
                kept = filled;
                continue;
            }
            upto = static_cast<std::size_t>(static_cast<const char*>(lastBreak) - bytes) + 1;
        }
        scanLiteral(std::string_view(bytes, upto), search, line, !end,
                    [&](std::int64_t number, std::string_view text) { found.emplace_back(number, std::string(text)); });
        kept = filled - upto;
        if (kept > 0) std::memmove(bytes, bytes + upto, kept);
    }
    if (found.empty()) return;
    const std::string path = pathOf();
    for (auto& [number, text] : found)
        hits.push_back({path, number, DesktopCore::isValidUTF8(text) ? std::move(text) : DesktopCore::repairedUTF8(text)});
}

// The hits of one opened file.
void grepFile(int fd, const SearchOptions& options, const std::function<std::string()>& pathOf, std::vector<GrepMatch>& hits)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > FileBackend::grepSizeLimit) return;
    if (options.streamed) {
        searchStreamed(fd, info.st_size, options.search, pathOf, hits);
        return;
    }
    const std::size_t limit = static_cast<std::size_t>(info.st_size) + 1;
    char* bytes = threadBuffer().reserve(limit);
    std::size_t filled = 0;
    while (filled < limit) {
        const auto got = readAt(fd, bytes + filled, limit - filled, static_cast<off_t>(filled));
        if (got < 0) return;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > static_cast<std::size_t>(FileBackend::grepSizeLimit)) return;
    const std::string_view raw(bytes, filled);
    if (std::memchr(raw.data(), 0, raw.size())) return;
    const std::string path = pathOf();
    if (DesktopCore::isValidUTF8(raw))
        searchText(raw, path, options.search, options.loose, hits);
    else
        searchText(DesktopCore::repairedUTF8(raw), path, options.search, options.loose, hits);
}

// An entry of a walked folder as the walk's visitor sees it: a regular file or a folder, never a
// link, named within its folder's open descriptor.
struct TreeEntry {
    int folder;
    const std::string& name;
    // The folder's path relative to the start of the walk; "" for the start itself.
    const std::string& folderPath;
    unsigned char kind;

    std::string relative() const { return folderPath.empty() ? name : folderPath + "/" + name; }
};

// What the visitor appends for an entry is reported in walk order. It is called from any of the
// walk's threads at once, so it keeps nothing but what it appends.
template <class Result> using TreeVisitor = std::function<void(const TreeEntry&, std::vector<Result>&)>;

// One folder of a walked tree: its entries in name order with what the visitor gave for each,
// then its folders in name order.
template <class Result> struct FolderNode {
    std::string relative;
    std::vector<std::pair<std::string, unsigned char>> entries;
    // The regular files among the entries, by index.
    std::vector<std::size_t> files;
    std::vector<std::vector<Result>> results;
    std::vector<std::unique_ptr<FolderNode>> children;
};

// Walks a tree and visits its files at once on a pool of threads: the walk waits on the file
// system far more than it computes. Folders are listed depth first and each opened relative to its
// parent's descriptor without following a link; files are visited through their folder's
// descriptor. File visits go first while many wait or many folders are open, so open descriptors
// stay few.
template <class Result> class TreeWalk {
public:
    using Node = FolderNode<Result>;

    TreeWalk(const TreeVisitor<Result>& visitor, const DesktopCore::CancellationToken& token) : visitor_(visitor), token_(token)
    {
        maxThreads_ = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
    }

    // Takes the open root folder. False when cancellation cut the walk short.
    bool run(Descriptor root, Node& node)
    {
        folders_.push_back({&node, nullptr, {}, root.release()});
        work();
        std::vector<std::jthread> threads;
        {
            const std::lock_guard guard(lock_);
            threads = std::move(threads_);
        }
        threads.clear();
        return !cut_;
    }

private:
    struct FolderTask {
        Node* node;
        std::shared_ptr<const Descriptor> parent;
        std::string name;
        int opened = -1;
    };
    struct FileTask {
        Node* node;
        std::shared_ptr<const Descriptor> folder;
        std::size_t begin;
        std::size_t end;
    };

    static constexpr std::size_t filesPerTask = 8;
    static constexpr int folderBudget = 128;

    void work()
    {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return !files_.empty() || !folders_.empty() || busy_ == 0; });
            if (token_.isCancelled()) {
                if (!files_.empty() || !folders_.empty()) cut_ = true;
                files_.clear();
                for (const auto& folder : folders_)
                    if (folder.opened >= 0) ::close(folder.opened);
                folders_.clear();
            }
            if (files_.empty() && folders_.empty()) break;
            const bool fileFirst = !files_.empty() && (folders_.empty() || files_.size() >= 4 * maxThreads_ ||
                                                       openFolders_.load() >= folderBudget);
            ++busy_;
            if (fileFirst) {
                FileTask task = std::move(files_.front());
                files_.pop_front();
                guard.unlock();
                visitFiles(task);
                task.folder.reset();
                guard.lock();
            } else {
                FolderTask task = std::move(folders_.back());
                folders_.pop_back();
                guard.unlock();
                std::vector<FolderTask> folders;
                std::vector<FileTask> files;
                FolderDescriptors::folderTakenUp(task.name);
                if (token_.isCancelled()) {
                    cut_ = true;
                    if (task.opened >= 0) ::close(task.opened);
                } else {
                    list(task, folders, files);
                }
                task.parent.reset();
                guard.lock();
                for (auto& file : files)
                    files_.push_back(std::move(file));
                for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
                    folders_.push_back(std::move(*folder));
                // More threads only while there is work waiting for them.
                const std::size_t waiting = files_.size() + folders_.size();
                while (threads_.size() + 1 < maxThreads_ && waiting > threads_.size() + 1)
                    threads_.emplace_back([this] { work(); });
            }
            --busy_;
            wake_.notify_all();
        }
        wake_.notify_all();
    }

    std::shared_ptr<const Descriptor> share(int fd)
    {
        ++openFolders_;
        return std::shared_ptr<const Descriptor>(new Descriptor(fd), [this](const Descriptor* descriptor) {
            delete descriptor;
            --openFolders_;
        });
    }

    void list(const FolderTask& task, std::vector<FolderTask>& folders, std::vector<FileTask>& files)
    {
        const int fd = task.parent ? FolderDescriptors::openFolderAt(task.parent->get(), task.name.c_str()) : task.opened;
        if (fd < 0) return;
        auto folder = share(fd);
        Node& node = *task.node;
        FolderDescriptors::forEachEntry(fd, [&](std::string_view name, unsigned char type) {
            const unsigned char kind = FolderDescriptors::entryKind(fd, name, type);
            if (kind == DT_REG || kind == DT_DIR) node.entries.emplace_back(name, kind);
        });
        sortByName(node.entries, [](const auto& entry) -> const std::string& { return entry.first; });
        node.results.resize(node.entries.size());
        std::vector<std::size_t> subfolders;
        for (std::size_t i = 0; i < node.entries.size(); ++i) {
            const auto& [name, kind] = node.entries[i];
            if (kind == DT_REG) {
                node.files.push_back(i);
                continue;
            }
            // A folder is visited before it is taken up; the start folder itself is not.
            visitor_(TreeEntry{fd, name, node.relative, kind}, node.results[i]);
            if (!FileBackend::ignoredDirectoryNames().contains(name)) subfolders.push_back(i);
        }
        for (std::size_t begin = 0; begin < node.files.size(); begin += filesPerTask)
            files.push_back({&node, folder, begin, std::min(begin + filesPerTask, node.files.size())});
        for (const std::size_t i : subfolders) {
            const std::string& name = node.entries[i].first;
            auto& child = node.children.emplace_back(std::make_unique<Node>());
            child->relative = node.relative.empty() ? name : node.relative + "/" + name;
            folders.push_back({child.get(), folder, name});
        }
    }

    void visitFiles(const FileTask& task)
    {
        Node& node = *task.node;
        for (std::size_t i = task.begin; i < task.end; ++i) {
            // Files left unvisited leave the folder's results partial.
            if (token_.isCancelled()) {
                cut_ = true;
                return;
            }
            const std::size_t at = node.files[i];
            visitor_(TreeEntry{task.folder->get(), node.entries[at].first, node.relative, DT_REG}, node.results[at]);
        }
    }

    const TreeVisitor<Result>& visitor_;
    const DesktopCore::CancellationToken& token_;
    std::size_t maxThreads_ = 1;
    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<FolderTask> folders_;
    std::deque<FileTask> files_;
    std::size_t busy_ = 0;
    std::atomic<int> openFolders_{0};
    std::vector<std::jthread> threads_;
    std::atomic<bool> cut_{false};
};

// Walks the open folder `start` (taken), without entering a folder named in
// FileBackend::ignoredDirectoryNames at any depth, and gives what the visitor found in walk order:
// a folder's entries in name order, then its folders depth first, taken from a stack in name order,
// so the last of them first. None when cancellation cut the walk short.
template <class Result>
std::optional<std::vector<Result>> walkTree(Descriptor start, const TreeVisitor<Result>& visitor,
                                            const DesktopCore::CancellationToken& token)
{
    FolderNode<Result> tree;
    if (!TreeWalk<Result>(visitor, token).run(std::move(start), tree)) return std::nullopt;
    std::vector<Result> found;
    std::vector<FolderNode<Result>*> stack{&tree};
    while (!stack.empty()) {
        FolderNode<Result>* node = stack.back();
        stack.pop_back();
        for (auto& results : node->results)
            for (auto& result : results)
                found.push_back(std::move(result));
        for (auto& child : node->children)
            stack.push_back(child.get());
    }
    return found;
}

struct DocumentRoot {
    std::string base;
    std::string real;
    std::vector<std::string> components;
    std::optional<std::string> mount;
};

struct CollectedDocument {
    std::string real;
    std::string reported;
};

constexpr std::int64_t documentSizeLimit = 52428800;
constexpr std::size_t documentsPerSearch = 300;
constexpr auto documentReadingTime = std::chrono::seconds(30);
constexpr std::size_t documentLineLength = 500;

// Whether the document search reads a file: a regular one with a document's extension, at most
// 50 MiB, whose name the filter accepts.
bool isCollectable(std::string_view name, const struct stat& status, const std::optional<GlobPattern::Glob>& filter)
{
    return S_ISREG(status.st_mode) && isDocumentName(name) && status.st_size <= documentSizeLimit &&
           (!filter || filter->matches(name));
}

// The walk's visitor of the document search under `root`: keeps each collectable file by its real
// path and its reported one.
void collectDocument(const DocumentRoot& root, const std::optional<GlobPattern::Glob>& filter, const TreeEntry& entry,
                     std::vector<CollectedDocument>& kept)
{
    if (entry.kind != DT_REG || !isDocumentName(entry.name)) return;
    struct stat status {};
    if (::fstatat(entry.folder, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !isCollectable(entry.name, status, filter))
        return;
    const std::string relative = entry.relative();
    kept.push_back({(root.real == "/" ? "" : root.real) + "/" + relative,
                    FileBackend::agentPath(FileBackend::joinedPath(root.components, relative), root.mount)});
}

// The documents under the roots, root after root, each in walk order.
std::expected<std::vector<CollectedDocument>, ToolError>
collectDocuments(const std::vector<DocumentRoot>& roots, const std::optional<GlobPattern::Glob>& filter,
                 const DesktopCore::CancellationToken& token)
{
    std::vector<CollectedDocument> found;
    for (const auto& root : roots) {
        auto opened = FolderDescriptors::openBeneath(root.base, root.real, O_RDONLY | O_NONBLOCK);
        if (!opened) continue;
        Descriptor start{*opened};
        struct stat status {};
        if (::fstat(start.get(), &status) != 0) continue;
        if (S_ISREG(status.st_mode)) {
            if (isCollectable(lastPiece(root.real), status, filter))
                found.push_back({root.real, FileBackend::agentPath(FileBackend::joinedPath(root.components, ""), root.mount)});
            continue;
        }
        if (!S_ISDIR(status.st_mode)) continue;
        const TreeVisitor<CollectedDocument> visitor = [&](const TreeEntry& entry, std::vector<CollectedDocument>& kept) {
            collectDocument(root, filter, entry, kept);
        };
        auto collected = walkTree(std::move(start), visitor, token);
        if (!collected) return std::unexpected(ToolError(AgentError::cancelled()));
        for (auto& document : *collected)
            found.push_back(std::move(document));
    }
    return found;
}

// The hits in the text of the documents under the roots, one document after the other: at most
// the first 300, none started once 30 seconds have passed; a document without text gives none.
std::expected<std::vector<GrepMatch>, ToolError>
grepDocuments(DocumentReading& reader, const std::vector<DocumentRoot>& roots, std::string_view search,
                const std::optional<GlobPattern::Glob>& filter, bool loose, const DesktopCore::CancellationToken& token,
                const DesktopCore::Clock& clock)
{
    auto documents = collectDocuments(roots, filter, token);
    if (!documents) return std::unexpected(documents.error());
    const auto deadline = clock.monotonicNow() + documentReadingTime;
    const std::optional<LooseMatcher> matcher = loose ? std::optional<LooseMatcher>(search) : std::nullopt;
    std::vector<GrepMatch> hits;
    const std::size_t count = std::min(documents->size(), documentsPerSearch);
    for (std::size_t index = 0; index < count; ++index) {
        if (token.isCancelled()) return std::unexpected(ToolError(AgentError::cancelled()));
        if (clock.monotonicNow() >= deadline) break;
        const auto& document = (*documents)[index];
        auto text = reader.documentText(document.real, token);
        if (!text || !*text) continue;
        std::int64_t number = 0;
        for (const auto line : FileBackend::splitLines(**text)) {
            ++number;
            if (!(matcher ? matcher->matches(line) : FileBackend::lineMatches(line, search, false))) continue;
            std::string shown(line);
            if (DesktopCore::graphemeCount(shown) > documentLineLength)
                shown = std::string(DesktopCore::prefixGraphemes(shown, documentLineLength)) + "\u2026";
            hits.push_back({document.reported, number, std::move(shown)});
        }
    }
    return hits;
}

} // namespace

bool FileBackend::lineMatches(std::string_view line, std::string_view search, bool loose)
{
    if (!loose) return search.empty() || line.find(search) != std::string_view::npos;
    return LooseMatcher(search).matches(line);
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

std::optional<std::vector<GrepMatch>> FileBackend::grepPath(const std::string& base, const std::string& root,
                                             const std::vector<std::string>& components,
                                             const std::optional<std::string>& mount, std::string_view search,
                                             const std::optional<GlobPattern::Glob>& filter, bool loose) const
{
    auto opened = FolderDescriptors::openBeneath(base, root, O_RDONLY | O_NONBLOCK);
    if (!opened) return std::vector<GrepMatch>{};
    Descriptor start{*opened};
    struct stat info {};
    if (::fstat(start.get(), &info) != 0) return std::vector<GrepMatch>{};
    const std::optional<LooseMatcher> matcher = loose ? std::optional<LooseMatcher>(search) : std::nullopt;
    const SearchOptions options = searchOptions(search, filter, context_.services().documents != nullptr, matcher ? &*matcher : nullptr);
    std::vector<GrepMatch> hits;
    if (S_ISREG(info.st_mode)) {
        if (!passedOver(lastPiece(root), options))
            grepFile(start.get(), options, [&] { return agentPath(joinedPath(components, ""), mount); }, hits);
        trimThreadBuffer();
        return hits;
    }
    if (!S_ISDIR(info.st_mode)) return hits;
    const TreeVisitor<GrepMatch> visitor = [&](const TreeEntry& entry, std::vector<GrepMatch>& found) {
        if (entry.kind != DT_REG || passedOver(entry.name, options)) return;
        const Descriptor file{::openat(entry.folder, entry.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW)};
        if (!file) return;
        grepFile(file.get(), options, [&] { return agentPath(joinedPath(components, entry.relative()), mount); }, found);
    };
    auto walked = walkTree(std::move(start), visitor, token_);
    trimThreadBuffer();
    return walked;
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
        auto compiled = GlobPattern::compileGlob(*glob);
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
    auto searched = grepPath(where->policy.canonical, *real, where->components, where->mount, pattern, filter, loose);
    if (!searched) return std::unexpected(BackendError(ToolError(AgentError::cancelled())));
    auto& hits = *searched;
    std::vector<DocumentRoot> documentRoots{{where->policy.canonical, *real, where->components, where->mount}};
    if (!where->mount && where->components.empty()) {
        for (auto& hit : grepVirtual("/large_tool_results", pattern, filter, loose))
            hits.push_back(std::move(hit));
        for (const auto& [name, folder] : workspace->mounts()) {
            auto mounted = canonicalPath(folder);
            struct stat info {};
            if (!mounted || ::stat(mounted->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
            documentRoots.push_back({*mounted, *mounted, {}, name});
            // A cancelled walk of a mounted folder only ends that folder's part, whole: nothing of it is kept.
            auto found = grepPath(*mounted, *mounted, {}, name, pattern, filter, loose);
            if (!found) continue;
            for (auto& hit : *found)
                hits.push_back(std::move(hit));
        }
    }
    if (const auto& documents = context_.services().documents) {
        auto found = grepDocuments(*documents, documentRoots, pattern, filter, loose, token_, *clock_);
        if (!found) return std::unexpected(BackendError(found.error()));
        for (auto& hit : *found)
            hits.push_back(std::move(hit));
    }
    return hits;
}

} // namespace ToolsFiles
