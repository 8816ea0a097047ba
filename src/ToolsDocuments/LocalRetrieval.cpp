// Ranking the chunks of local documents for a question, by BM25 and optionally embeddings.

#include "ToolsDocuments/LocalRetrieval.h"

#include "ToolsDocuments/TextTools.h"

#include "DesktopAgent/Support/Hashing.h"
#include "DesktopCore/Digest.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <set>

namespace ToolsDocuments {

// Cuts document text into numbered chunks and orders such chunks for a question. `chunks` splits
// on blank lines, follows page markers and carries a short overlap along; `rank` takes the chunks,
// scores them with `bm25Scores` and, when an embedder answers, adds vector similarity for the best
// candidates. `selectWithinBudget` then keeps what fits and restores reading order, for which it
// relies on the `#number` ending that `chunks` gives each id. Vectors pass through a cache keyed
// by model and text, by default one instance shared by the process and guarded by a mutex.
std::string_view rawValue(RetrievalMethod method) { return method == RetrievalMethod::bm25 ? "bm25" : "bm25+embeddings"; }
// The inverse of `rawValue`, so the two have to change together. The match is exact and
// case-sensitive; other text gives no value rather than a default.
std::optional<RetrievalMethod> retrievalMethod(std::string_view raw)
{
    if (raw == "bm25") return RetrievalMethod::bm25;
    if (raw == "bm25+embeddings") return RetrievalMethod::bm25AndEmbeddings;
    return std::nullopt;
}

// Depends on the text alone, not on id, file or page, so equal passages in two documents share one
// cached vector and a changed text misses the cache.
std::string LocalChunk::textHash() const { return DesktopCore::sha256Hex(text).substr(0, 32); }

// Created on first use with room for 5000 vectors. The limit counts vectors, not bytes, so memory
// use also grows with the model's vector length.
std::shared_ptr<MemoryVectorCache> MemoryVectorCache::shared()
{
    static const auto cache = std::make_shared<MemoryVectorCache>(5000);
    return cache;
}

// Looks up by model and text but answers by chunk id, because callers work with ids. Chunks
// without a stored vector are simply absent from the result. A lookup does not touch `order_`, so
// reading a vector does not postpone its removal.
std::map<std::string, Vector> MemoryVectorCache::vectors(const std::string& model, const std::vector<LocalChunk>& chunks)
{
    std::lock_guard guard(lock_);
    std::map<std::string, Vector> found;
    for (const LocalChunk& chunk : chunks)
        if (auto entry = vectors_.find(model + std::string(1, '\0') + chunk.textHash()); entry != vectors_.end()) found[chunk.id] = entry->second;
    return found;
}

// Keeps every key of `vectors_` exactly once in `order_`, oldest store first. With a limit of 2,
// storing A, B, A, C leaves the order B, A, C, after which B is dropped.
void MemoryVectorCache::store(const std::string& model, const std::vector<std::pair<LocalChunk, Vector>>& entries)
{
    std::lock_guard guard(lock_);
    for (const auto& [chunk, vector] : entries) {
        const std::string key = model + std::string(1, '\0') + chunk.textHash();
        // Without removing the old position, a key stored twice would be listed twice, and its
        // older entry would evict the fresh vector too early.
        if (vectors_.contains(key)) std::erase(order_, key);
        vectors_[key] = vector;
        order_.push_back(key);
    }
    // Trimming runs after the whole batch is in, so the cache may exceed its limit for a moment,
    // but only while the lock is held.
    while (vectors_.size() > limit_ && !order_.empty()) {
        vectors_.erase(order_.front());
        order_.erase(order_.begin());
    }
}

std::size_t MemoryVectorCache::size() const
{
    std::lock_guard guard(lock_);
    return vectors_.size();
}

namespace LocalRetrieval {

// Makes spelling variants compare equal: "Café" becomes "cafe". The root locale keeps the result
// independent of the computer's language, which matters for letters such as the Turkish I. Marks
// can be dropped only after decomposition, since before it an accented letter is a single scalar.
// If the decomposer is unavailable, the text is only put in lower case.
std::string normalize(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(unicode, status) : unicode;
    std::string utf8;
    decomposed.toUTF8String(utf8);
    std::string out;
    for (char32_t c : TextTools::scalars(utf8))
        if (c < 0x300 || c > 0x36F) TextTools::appendUTF8(out, c);
    return out;
}

// Words too common to tell chunks apart. They are compared after `normalize`, so entries must be
// lower case without accents: "één" is caught by "een".
static const std::set<std::string, std::less<>>& stopWords()
{
    static const std::set<std::string, std::less<>> words{
        "de", "het", "een", "en", "van", "in", "is", "op", "te", "dat", "die", "voor", "met", "aan", "er", "niet", "zijn", "om", "ook",
        "als", "bij", "of", "wat", "wie", "hoe", "waar", "welke", "wordt", "worden", "heeft", "hebben", "was", "naar", "uit", "dan",
        "maar", "nog", "door", "over", "deze", "dit", "kan", "je", "ik", "we", "ze", "hij", "zij", "the", "a", "an", "and", "of", "to",
        "in", "is", "are", "for", "on", "with", "what", "who", "how", "which", "does", "der", "die", "das", "und", "le", "la", "les",
        "et", "des", "du"};
    return words;
}

// Query and chunks both go through here, so any change to the rules affects the two alike and
// terms keep matching. Only ASCII letters and digits build a token; whatever else remains after
// `normalize` ends it.
std::vector<std::string> tokenize(std::string_view text)
{
    std::vector<std::string> tokens;
    std::string current;
    auto finish = [&] {
        if (current.size() >= 2 && !stopWords().contains(current)) {
            // A light stemmer for tokens of six characters or more, so at least four remain:
            // "facturen" becomes "factur" and "tokens" becomes "token". At most one ending goes,
            // and the stop word test has already been done on the full word.
            if (current.size() >= 6) {
                if (current.ends_with("en") || current.ends_with("es")) current.resize(current.size() - 2);
                else if (current.ends_with('s') || current.ends_with('e')) current.pop_back();
            }
            tokens.push_back(current);
        }
        current.clear();
    };
    for (char32_t c : TextTools::scalars(normalize(text))) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) current.push_back(static_cast<char>(c));
        else finish();
    }
    // The text may end inside a word; without this call its last token would be lost.
    finish();
    return tokens;
}

// Returns one score per chunk, in chunk order, with 0 for a chunk that holds none of the terms.
// `k1` sets how fast repeats of a term stop adding to the score, `b` how strongly long chunks are
// held back.
std::vector<double> bm25Scores(const std::vector<LocalChunk>& chunks, std::string_view query, double k1, double b)
{
    std::vector<std::string> terms;
    // Each term counts once, so repeating a word in the question gives it no extra weight.
    for (std::string& token : tokenize(query))
        if (std::find(terms.begin(), terms.end(), token) == terms.end()) terms.push_back(std::move(token));
    const std::size_t n = chunks.size();
    if (n == 0) return {};
    if (terms.empty()) return std::vector<double>(n, 0.0);
    std::vector<std::map<std::string, int>> counts(n);
    std::vector<double> lengths(n);
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        auto tokens = tokenize(chunks[i].text);
        lengths[i] = static_cast<double>(tokens.size());
        total += lengths[i];
        for (auto& token : tokens) ++counts[i][token];
    }
    double average = total / static_cast<double>(n);
    if (average == 0) average = 1;
    std::map<std::string, double> idf;
    for (const std::string& term : terms) {
        double df = 0;
        for (const auto& count : counts) df += count.contains(term) ? 1 : 0;
        // Rare terms weigh more: with 10 chunks, a term found in 2 gets log(8.5 / 2.5 + 1), about
        // 1.48. The added 1 keeps the weight above zero even for a term that occurs in every
        // chunk.
        idf[term] = std::log((static_cast<double>(n) - df + 0.5) / (df + 0.5) + 1);
    }
    std::vector<double> scores(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (const std::string& term : terms) {
            auto found = counts[i].find(term);
            if (found == counts[i].end()) continue;
            const double tf = found->second;
            // With k1 = 1.4 and a chunk of average length, one occurrence gives 1 × 2.4 / 2.4 = 1
            // times the weight, and three give 3 × 2.4 / 4.4, about 1.64. At b = 0.75 and twice
            // the average length, a single occurrence drops to about 0.70.
            scores[i] += idf[term] * tf * (k1 + 1) / (tf + k1 * (1 - b + b * lengths[i] / average));
        }
    return scores;
}

// Returns indices, highest score first. The stable sort leaves ties in their original order, so
// {0.2, 0.9, 0.2} gives 1, 0, 2 and results are repeatable.
static std::vector<std::size_t> scoreOrder(const std::vector<double>& scores)
{
    std::vector<std::size_t> order(scores.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    return order;
}

// Computes the keyword ranking first, since it is the fallback, the choice of candidates and half
// of the fused score. The result holds every chunk, also those scoring 0; cutting down is left to
// `selectWithinBudget`.
std::expected<Ranking, ExtractionError> rank(const std::vector<LocalChunk>& chunks, const std::string& query, const EmbeddingChoice& embedding,
                                             const std::shared_ptr<TextEmbedding>& embedder, std::shared_ptr<ChunkVectorCache> cache,
                                             const DesktopCore::CancellationToken& token)
{
    const std::vector<double> raw = bm25Scores(chunks, query, 1.4, 0.75);
    const double top = raw.empty() ? 0 : *std::max_element(raw.begin(), raw.end());
    std::vector<double> normalized = raw;
    // Brings the best keyword score to 1 so that it can be mixed with a cosine similarity. When
    // nothing matched, the divisor 1 avoids dividing zero by zero.
    for (double& score : normalized) score /= top > 0 ? top : 1;
    auto keywordResult = [&] {
        Ranking ranking;
        for (std::size_t index : scoreOrder(normalized)) ranking.ranked.push_back({chunks[index], normalized[index]});
        return ranking;
    };
    std::optional<std::string> model;
    if (embedding.kind == EmbeddingChoice::Kind::model) model = embedding.model;
    else if (embedding.kind == EmbeddingChoice::Kind::automatic && embedder) model = embedder->automaticModel(token);
    // A single chunk has nothing to be ordered against, so no embedding is requested for it. A
    // missing embedder or blank model name ends here as well.
    if (!model || !embedder || chunks.size() < 2 || TextTools::trimWhitespace(*model).empty()) return keywordResult();

    if (!cache) cache = MemoryVectorCache::shared();
    std::vector<std::size_t> candidates = scoreOrder(raw);
    // Bounds the embedding work: only the chunks with the best keyword scores get a vector.
    if (candidates.size() > maxEmbeddingCandidates) candidates.resize(maxEmbeddingCandidates);
    std::vector<LocalChunk> candidateChunks;
    for (std::size_t index : candidates) candidateChunks.push_back(chunks[index]);
    auto cached = cache->vectors(*model, candidateChunks);
    std::vector<std::size_t> missing;
    // The question takes position 0 and is embedded on every call, even when all chunk vectors are
    // cached. The text of `missing[i]` therefore sits at i + 1, in the request as in the answer.
    std::vector<std::string> texts{query};
    for (std::size_t index : candidates)
        if (!cached.contains(chunks[index].id)) {
            missing.push_back(index);
            texts.push_back(chunks[index].text);
        }
    auto vectors = embedder->embed(*model, texts, token);
    // A wrong number of vectors is treated as a failure, because they are matched to texts by
    // position alone. Cancellation is looked at only here, to tell a stop by the user from an
    // embedder that could not answer.
    if (!vectors || vectors->size() != missing.size() + 1) {
        if (token.isCancelled()) return std::unexpected(ExtractionError::cancelled());
        return keywordResult();
    }
    std::vector<std::pair<LocalChunk, Vector>> stored;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        // After this loop each candidate has an entry in `cached`, which the scoring below relies
        // on.
        cached[chunks[missing[i]].id] = (*vectors)[i + 1];
        stored.emplace_back(chunks[missing[i]], (*vectors)[i + 1]);
    }
    cache->store(*model, stored);
    const Vector& queryVector = vectors->front();
    std::vector<double> final(chunks.size());
    // Every chunk starts with half its keyword score, and a candidate can earn the other half by
    // similarity. Keyword 0.8 with similarity 0.6 gives 0.4 + 0.3 = 0.7; a chunk outside the
    // candidates stays at 0.4.
    for (std::size_t i = 0; i < chunks.size(); ++i) final[i] = 0.5 * normalized[i];
    for (std::size_t index : candidates) {
        const Vector& vector = cached[chunks[index].id];
        const std::size_t m = std::min(vector.size(), queryVector.size());
        double dot = 0, a = 0, b = 0;
        for (std::size_t k = 0; k < m; ++k) {
            dot += queryVector[k] * vector[k];
            a += queryVector[k] * queryVector[k];
            b += vector[k] * vector[k];
        }
        // Cosine over the length both vectors share. An empty or all-zero vector counts as no
        // similarity instead of dividing by zero.
        const double similarity = (m == 0 || a <= 0 || b <= 0) ? 0 : dot / (std::sqrt(a) * std::sqrt(b));
        // A negative similarity does not lower the keyword half. A NaN fails this test too, which
        // keeps it out of the sort, where it would break the ordering.
        if (similarity >= 0) final[index] += 0.5 * similarity;
    }
    Ranking ranking;
    for (std::size_t index : scoreOrder(final)) ranking.ranked.push_back({chunks[index], final[index]});
    ranking.method = RetrievalMethod::bm25AndEmbeddings;
    // Counts the chunks newly embedded in this call, without the question and without cache hits.
    ranking.embedded = static_cast<std::int64_t>(missing.size());
    return ranking;
}

// Goes through the ranking from the top and measures in UTF-16 units. A chunk that does not fit is
// skipped, not a stopping point: with budget 1000 and lengths 700, 500, 200, the first and third
// are kept.
std::vector<LocalChunk> selectWithinBudget(const std::vector<RankedChunk>& ranked, std::int64_t budget)
{
    std::vector<LocalChunk> kept;
    std::int64_t used = 0;
    for (const RankedChunk& entry : ranked) {
        const std::int64_t length = TextTools::utf16Length(entry.chunk.text);
        if (used + length > budget) continue;
        used += length;
        kept.push_back(entry.chunk);
    }
    // Compares the number after the last `#` as a number, since as text "#10" would come before
    // "#2".
    auto number = [](const LocalChunk& chunk) {
        std::int64_t value = 0;
        auto hash = chunk.id.rfind('#');
        TextTools::parseInteger(hash == std::string::npos ? std::string_view() : std::string_view(chunk.id).substr(hash + 1), value);
        return value;
    };
    // The ranking has decided what is kept; from here on the order is by document and position, so
    // neighbouring passages read in sequence.
    std::stable_sort(kept.begin(), kept.end(), [&](const LocalChunk& a, const LocalChunk& b) {
        if (a.documentId != b.documentId) return a.documentId < b.documentId;
        return number(a) < number(b);
    });
    return kept;
}

// The boundaries of the text's user-perceived characters as UTF-16 offsets, its start and end
// included; scalar boundaries should the character rules be unavailable.
static std::vector<std::int32_t> characterBoundaries(const icu::UnicodeString& unicode)
{
    std::vector<std::int32_t> bounds;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) {
        for (std::int32_t at = 0; at < unicode.length(); at = unicode.moveIndex32(at, 1)) bounds.push_back(at);
        bounds.push_back(unicode.length());
        return bounds;
    }
    characters->setText(unicode);
    for (std::int32_t at = characters->first(); at != icu::BreakIterator::DONE; at = characters->next()) bounds.push_back(at);
    return bounds;
}

static std::string utf8Of(const icu::UnicodeString& unicode)
{
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

static icu::UnicodeString unicodeOf(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// "a,,b" split on "," gives "a", "" and "b". There is always at least one piece, and if matching
// fails halfway the unsplit remainder becomes the last one.
std::vector<std::string> splitByPattern(std::string_view text, std::string_view pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(unicodeOf(pattern), 0, where, status));
    if (U_FAILURE(status) || !compiled) return {std::string(text)};
    // The matcher reads this string in place instead of copying it, so it must stay unchanged and
    // outlive the matcher.
    const icu::UnicodeString unicode = unicodeOf(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(unicode, status));
    if (U_FAILURE(status) || !matcher) return {std::string(text)};
    std::vector<std::string> out;
    std::int32_t from = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const std::int32_t start = matcher->start(status);
        const std::int32_t end = matcher->end(status);
        if (U_FAILURE(status)) break;
        out.push_back(utf8Of(unicode.tempSubStringBetween(from, start)));
        from = end;
    }
    out.push_back(utf8Of(unicode.tempSubString(from)));
    return out;
}

// Tests whole characters between two boundaries and stops at the first that has a non-blank
// scalar. Text that is blank throughout gives an empty string.
std::string dropLeadingWhitespace(std::string_view text)
{
    const icu::UnicodeString unicode = unicodeOf(text);
    const auto bounds = characterBoundaries(unicode);
    std::int32_t start = 0;
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        // A space carrying a combining mark is a character of its own, not white space.
        bool blank = true;
        for (std::int32_t at = bounds[k]; blank && at < bounds[k + 1]; at = unicode.moveIndex32(at, 1))
            blank = u_isUWhiteSpace(unicode.char32At(at));
        if (!blank) break;
        start = bounds[k + 1];
    }
    return utf8Of(unicode.tempSubString(start));
}

// Walks the boundaries from the end while the suffix still fits, so a character is never cut in
// half. For "ab" plus an emoji of two units, limit 3 gives "b" and the emoji. If even the last
// character is too long, the result is empty.
std::string tail(std::string_view text, std::int64_t limit)
{
    const icu::UnicodeString unicode = unicodeOf(text);
    const auto bounds = characterBoundaries(unicode);
    std::int32_t start = unicode.length();
    for (auto at = bounds.rbegin(); at != bounds.rend() && unicode.length() - *at <= limit; ++at) start = *at;
    return utf8Of(unicode.tempSubString(start));
}

static std::u16string toUTF16(std::string_view text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return std::u16string(reinterpret_cast<const char16_t*>(unicode.getBuffer()), static_cast<std::size_t>(unicode.length()));
}

static std::string fromUTF16(std::u16string_view units)
{
    icu::UnicodeString unicode(reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()));
    std::string out;
    unicode.toUTF8String(out); // unpaired surrogates become U+FFFD
    return out;
}

// Cuts long text into parts of at most `limit` UTF-16 units, preferring natural breaks. The limit
// must be at least 1, because every round has to shorten what remains.
std::vector<std::string> pieces(std::string_view text, std::int64_t limit)
{
    if (TextTools::utf16Length(text) <= limit) return {std::string(text)};
    std::vector<std::string> out;
    std::u16string units = toUTF16(text);
    const auto L = static_cast<std::size_t>(limit);
    while (units.size() > L) {
        std::u16string_view window(units.data(), L);
        auto lastOf = [&](std::u16string_view needle) -> std::int64_t {
            auto found = window.rfind(needle);
            return found == std::u16string_view::npos ? -1 : static_cast<std::int64_t>(found);
        };
        const std::int64_t best = std::max({lastOf(u". "), lastOf(u"\n"), lastOf(u"; ")});
        const std::int64_t space = lastOf(u" ");
        std::size_t cut = L;
        // A break counts only in the second half of the window, which prevents tiny pieces. With
        // limit 1200, a ". " at 900 cuts at 901, so the full stop stays with its sentence; failing
        // that, a space at 700 cuts at 700; otherwise the cut falls at 1200.
        if (best + 1 > static_cast<std::int64_t>(L / 2) && best >= 0 && best > static_cast<std::int64_t>(L / 2)) cut = static_cast<std::size_t>(best + 1);
        else if (space > static_cast<std::int64_t>(L / 2)) cut = static_cast<std::size_t>(space);
        out.push_back(TextTools::trimWhitespace(fromUTF16(std::u16string_view(units).substr(0, cut))));
        units = toUTF16(TextTools::trimWhitespace(fromUTF16(std::u16string_view(units).substr(cut))));
    }
    if (!units.empty()) out.push_back(fromUTF16(units));
    return out;
}

// Collects pieces in `buffer` until the next would pass `maxChars`, then emits a chunk. `maxChars`
// limits the pieces and the joining; text carried over as overlap comes on top when a full-size
// piece follows it.
std::vector<LocalChunk> chunks(std::string_view text, const std::string& documentId, const std::string& fileName, std::int64_t maxChars)
{
    std::vector<LocalChunk> result;
    std::string buffer;
    std::optional<std::int64_t> page;
    // Emits the buffer under the current `page`, numbering ids from 1 without gaps since blank
    // buffers add nothing. With `overlap`, the last 150 units start the next chunk, minus the
    // probably broken first word; a tail without white space is carried whole.
    auto flush = [&](bool overlap) {
        std::string trimmed = TextTools::trimWhitespace(buffer);
        if (!trimmed.empty())
            result.push_back({documentId + "#" + std::to_string(result.size() + 1), documentId, fileName, page, trimmed});
        buffer.clear();
        if (overlap && TextTools::utf16Length(trimmed) >= 151) {
            std::string carried = tail(trimmed, 150);
            auto list = TextTools::scalars(carried);
            std::size_t k = 0;
            while (k < list.size() && !TextTools::isWhiteSpace(list[k])) ++k;
            if (k < list.size()) {
                std::string rest;
                for (std::size_t i = k + 1; i < list.size(); ++i) TextTools::appendUTF8(rest, list[i]);
                carried = rest;
            }
            buffer = carried;
        }
    };
    for (const std::string& paragraph : splitByPattern(text, R"(\n\s*\n)")) {
        const std::string lead = dropLeadingWhitespace(paragraph);
        std::string body = paragraph;
        for (std::string label : {"Pagina", "Afbeelding", "Deel"}) {
            const std::string prefix = "--- " + label + " ";
            if (!lead.starts_with(prefix)) continue;
            // Digits of any script make the marker; only ASCII ones give its page number.
            std::size_t digitsEnd = prefix.size();
            while (digitsEnd < lead.size()) {
                std::int32_t at = static_cast<std::int32_t>(digitsEnd);
                UChar32 c = 0;
                U8_NEXT(lead.data(), at, static_cast<std::int32_t>(lead.size()), c);
                if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) break;
                digitsEnd = static_cast<std::size_t>(at);
            }
            if (digitsEnd == prefix.size() || lead.compare(digitsEnd, 4, " ---") != 0) continue;
            // The old text must go out before `page` changes, or it would get the new marker's
            // number. No overlap is carried, so text from one page does not appear under the next.
            flush(false);
            std::int64_t number = 0;
            page = TextTools::parseInteger(lead.substr(prefix.size(), digitsEnd - prefix.size()), number) ? std::optional(number) : std::nullopt;
            // For "--- Pagina 3 ---" the prefix is 11 bytes, the digit ends at 12 and the marker
            // at 16; a line break there is skipped too, and the remainder is the body.
            std::size_t after = digitsEnd + 4;
            if (after < lead.size() && lead[after] == '\n') ++after;
            body = lead.substr(after);
            break;
        }
        for (const std::string& piece : pieces(TextTools::trimWhitespace(body), maxChars)) {
            if (piece.empty()) continue;
            // The 2 stands for the blank line put between pieces: 700 + 600 + 2 exceeds 1200, so
            // the buffer is emitted first.
            if (!buffer.empty() && TextTools::utf16Length(buffer) + TextTools::utf16Length(piece) + 2 > maxChars) flush(true);
            buffer = buffer.empty() ? piece : buffer + "\n\n" + piece;
        }
    }
    flush(false);
    return result;
}

} // namespace LocalRetrieval

} // namespace ToolsDocuments

// Covers the same fields as the defaulted `==`, so equal chunks hash alike. A field added to the
// struct belongs here too.
std::size_t std::hash<ToolsDocuments::LocalChunk>::operator()(const ToolsDocuments::LocalChunk& chunk) const noexcept
{
    return DesktopAgent::Hashing::all(chunk.id, chunk.documentId, chunk.fileName, chunk.page, chunk.text);
}

std::size_t std::hash<ToolsDocuments::RankedChunk>::operator()(const ToolsDocuments::RankedChunk& ranked) const noexcept
{
    return DesktopAgent::Hashing::all(ranked.chunk, ranked.score);
}

// Includes the kind, so a named model and an automatic choice differ even when the model text is
// equal.
std::size_t std::hash<ToolsDocuments::EmbeddingChoice>::operator()(const ToolsDocuments::EmbeddingChoice& choice) const noexcept
{
    return DesktopAgent::Hashing::all(static_cast<int>(choice.kind), choice.model);
}
