// Retrieval over local documents: chunks, their ranking, embeddings and the vector cache.

#pragma once

#include "ToolsDocuments/LocalDocumentModel.h"

#include "DesktopCore/CancellationToken.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsDocuments {

struct LocalChunk {
    std::string id;
    std::string documentId;
    std::string fileName;
    std::optional<std::int64_t> page;
    std::string text;
    // The content key of the chunk's vectors: the first 32 hexadecimal characters of the SHA-256 of its text.
    std::string textHash() const;
    friend bool operator==(const LocalChunk&, const LocalChunk&) = default;
};

struct RankedChunk {
    LocalChunk chunk;
    double score = 0;
    friend bool operator==(const RankedChunk&, const RankedChunk&) = default;
};

enum class RetrievalMethod { bm25, bm25AndEmbeddings };
std::string_view rawValue(RetrievalMethod method);
std::optional<RetrievalMethod> retrievalMethod(std::string_view raw);

struct EmbeddingChoice {
    enum class Kind { model, none, automatic };
    Kind kind = Kind::automatic;
    std::string model;
    static EmbeddingChoice named(std::string name) { return {Kind::model, std::move(name)}; }
    static EmbeddingChoice none() { return {Kind::none, {}}; }
    static EmbeddingChoice automatic() { return {Kind::automatic, {}}; }
    friend bool operator==(const EmbeddingChoice&, const EmbeddingChoice&) = default;
};

using Vector = std::vector<double>;

// An embedding service.
class TextEmbedding {
public:
    virtual ~TextEmbedding() = default;
    virtual std::expected<std::vector<Vector>, ExtractionError> embed(const std::string& model, const std::vector<std::string>& texts,
                                                                      const DesktopCore::CancellationToken& token) = 0;
    virtual std::optional<std::string> automaticModel(const DesktopCore::CancellationToken& token) = 0;
};

// A store of chunk vectors keyed by model and the chunk's text hash.
class ChunkVectorCache {
public:
    virtual ~ChunkVectorCache() = default;
    virtual std::map<std::string, Vector> vectors(const std::string& model, const std::vector<LocalChunk>& chunks) = 0;
    virtual void store(const std::string& model, const std::vector<std::pair<LocalChunk, Vector>>& entries) = 0;
};

// Bounded, least recently stored vector dropped first; shared by the process.
class MemoryVectorCache final : public ChunkVectorCache {
public:
    explicit MemoryVectorCache(std::size_t limit) : limit_(limit) {}
    static std::shared_ptr<MemoryVectorCache> shared();
    std::map<std::string, Vector> vectors(const std::string& model, const std::vector<LocalChunk>& chunks) override;
    void store(const std::string& model, const std::vector<std::pair<LocalChunk, Vector>>& entries) override;
    std::size_t size() const;

private:
    const std::size_t limit_;
    mutable std::mutex lock_;
    std::map<std::string, Vector> vectors_;
    std::vector<std::string> order_;
};

namespace LocalRetrieval {

inline constexpr std::int64_t maxChunkLength = 1200;
inline constexpr std::size_t maxEmbeddingCandidates = 300;

// Lower case, canonical decomposition, combining marks U+0300 to U+036F removed.
std::string normalize(std::string_view text);
std::vector<std::string> tokenize(std::string_view text);
std::vector<double> bm25Scores(const std::vector<LocalChunk>& chunks, std::string_view query, double k1, double b);

struct Ranking {
    std::vector<RankedChunk> ranked;
    RetrievalMethod method = RetrievalMethod::bm25;
    std::int64_t embedded = 0;
};
// Keyword ranking, fused with embedding similarity when a local embedder answers; any embedding
// failure falls back to keywords alone. Fails only with a cancellation.
std::expected<Ranking, ExtractionError> rank(const std::vector<LocalChunk>& chunks, const std::string& query, const EmbeddingChoice& embedding,
                                             const std::shared_ptr<TextEmbedding>& embedder, std::shared_ptr<ChunkVectorCache> cache,
                                             const DesktopCore::CancellationToken& token = {});
std::vector<LocalChunk> selectWithinBudget(const std::vector<RankedChunk>& ranked, std::int64_t budget);

std::vector<LocalChunk> chunks(std::string_view text, const std::string& documentId, const std::string& fileName, std::int64_t maxChars);
std::vector<std::string> pieces(std::string_view text, std::int64_t limit);
// The longest suffix of whole user-perceived characters within `limit` UTF-16 units.
std::string tail(std::string_view text, std::int64_t limit);
// The text between the pattern's matches (ICU syntax), before the first and after the last, empty
// pieces kept; the whole text when the pattern does not compile.
std::vector<std::string> splitByPattern(std::string_view text, std::string_view pattern);
// The text from its first character that is not made of white-space scalars alone.
std::string dropLeadingWhitespace(std::string_view text);

} // namespace LocalRetrieval

} // namespace ToolsDocuments

template <> struct std::hash<ToolsDocuments::LocalChunk> {
    std::size_t operator()(const ToolsDocuments::LocalChunk& chunk) const noexcept;
};
template <> struct std::hash<ToolsDocuments::RankedChunk> {
    std::size_t operator()(const ToolsDocuments::RankedChunk& ranked) const noexcept;
};
template <> struct std::hash<ToolsDocuments::EmbeddingChoice> {
    std::size_t operator()(const ToolsDocuments::EmbeddingChoice& choice) const noexcept;
};
