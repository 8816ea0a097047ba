/*
 * Exercises the path from document text to the passages chosen for a prompt, and separately the
 * test for prompts that ask for a file change. Text is cut into chunks at page markers, paragraphs
 * and a size limit; chunks are ranked by keywords, optionally joined by embedding vectors kept in
 * a cache; the ranked list is then trimmed to a budget and put back in reading order. An in-memory
 * embedder takes the place of a server, so answers and failures are set per test. Limits count
 * UTF-16 units, not bytes, which matters as soon as a text is not plain ASCII.
 */
#include "ToolsDocuments/LocalRetrieval.h"
#include "ToolsDocuments/WorkspaceDocuments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

using namespace ToolsDocuments;

namespace {

// Builds a chunk the way the chunker numbers them: chunk(2, "B") gets the id "d#2". The number
// reaches the chunk only through that id, so tests that depend on order or identity depend on this
// format.
LocalChunk chunk(int number, std::string text, std::string document = "d")
{
    return {document + "#" + std::to_string(number), document, "f.txt", std::nullopt, std::move(text)};
}

// A fake embedding server: vectors by a table of texts, or a failure.
class TableEmbedder final : public TextEmbedding {
public:
    // Looked up by the exact text sent, so a ranking that altered a chunk or query before
    // embedding it would miss its entry and get the zero vector instead.
    std::map<std::string, Vector> table;
    bool fail = false;
    int extra = 0; // answer with this many vectors too many
    // The same name is later passed as an explicit choice, which is what lets the second ranking
    // find the vectors cached by the automatic one.
    std::optional<std::string> automatic = "nomic-embed-text";
    // One entry per request, recorded before a failure is returned, so failed requests show up
    // here too.
    std::vector<std::vector<std::string>> calls;

    // Answers one vector per text in the order asked, then appends the surplus ones. The
    // cancellation token is ignored, so a ranking that reports cancellation must have noticed the
    // token itself.
    std::expected<std::vector<Vector>, ExtractionError> embed(const std::string&, const std::vector<std::string>& texts,
                                                              const DesktopCore::CancellationToken&) override
    {
        calls.push_back(texts);
        // The code is unreadable, not a cancellation, so a caller can tell a failing server from a
        // stopped request.
        if (fail) return std::unexpected(ExtractionError(LocalDocumentError{"Ollama api/embed 500", LocalDocumentError::Code::unreadable}));
        std::vector<Vector> vectors;
        for (const auto& text : texts) vectors.push_back(table.contains(text) ? table[text] : Vector{0, 0});
        for (int i = 0; i < extra; ++i) vectors.push_back({1});
        return vectors;
    }
    std::optional<std::string> automaticModel(const DesktopCore::CancellationToken&) override { return automatic; }
};

std::vector<std::string> ids(const std::vector<RankedChunk>& ranked)
{
    std::vector<std::string> list;
    for (const auto& entry : ranked) list.push_back(entry.chunk.id);
    return list;
}

} // namespace

TEST(Retrieval, TokensAreNormalisedStemmedAndFreeOfStopWords)
{
    struct Case { const char* text; std::vector<std::string> tokens; };
    // Accents are folded, while ß is no token character: "Straße" splits into "stra" and a lone
    // "e", which is dropped. Endings come off longer words only, so "boeken" becomes "boek" but
    // the five-letter "boeke" and "notes" stay whole. "worden" is a stop word, and "a" and "1"
    // vanish while the two-character "x9" stays.
    for (const Case& c : {Case{"Café cafe", {"cafe", "cafe"}}, Case{"Straße", {"stra"}}, Case{"documenten boeken tables analyse", {"document", "boek", "tabl", "analys"}},
                          Case{"boeke notes worden a 1 x9", {"boeke", "notes", "x9"}}})
        EXPECT_EQ(LocalRetrieval::tokenize(c.text), c.tokens) << c.text;
}

TEST(Retrieval, KeywordRankingIsExactBM25)
{
    std::vector<LocalChunk> chunks{chunk(1, "appel peer"), chunk(2, "appel appel banaan kers"), chunk(3, "niets hier")};
    auto scores = LocalRetrieval::bm25Scores(chunks, "appel", 1.4, 0.75);
    // N 3, df 2, avgdl 8/3: idf = ln(1.5/2.5 + 1).
    const double idf = std::log(1.5 / 2.5 + 1);
    // The factor 2.4 is k1 + 1 with k1 = 1.4. This chunk has 2 tokens against an average of 8/3,
    // so the denominator is 1 + 1.4 * 0.8125 = 2.1375 and the score about 0.53.
    EXPECT_DOUBLE_EQ(scores[0], idf * 1 * 2.4 / (1 + 1.4 * (0.25 + 0.75 * 2 / (8.0 / 3))));
    // Two hits in 4 tokens give 2 + 1.4 * 1.375 = 3.925 below the line and a score of about 0.57.
    // The second hit outweighs the length penalty, but only just.
    EXPECT_DOUBLE_EQ(scores[1], idf * 2 * 2.4 / (2 + 1.4 * (0.25 + 0.75 * 4 / (8.0 / 3))));
    EXPECT_EQ(scores[2], 0);
    // With embeddings switched off, neither an embedder nor a cache is needed, so both may be
    // null.
    auto ranking = LocalRetrieval::rank(chunks, "appel", EmbeddingChoice::none(), nullptr, nullptr);
    EXPECT_EQ(ids(ranking->ranked), (std::vector<std::string>{"d#2", "d#1", "d#3"}));
    // Ranking divides by the best score: the raw 0.57 of d#2 becomes exactly 1. The raw values are
    // visible only through bm25Scores.
    EXPECT_EQ(ranking->ranked.front().score, 1);
    EXPECT_EQ(ranking->method, RetrievalMethod::bm25);
    // No query terms: every score 0, input order kept.
    EXPECT_EQ(ids(LocalRetrieval::rank(chunks, "de het", EmbeddingChoice::none(), nullptr, nullptr)->ranked),
              (std::vector<std::string>{"d#1", "d#2", "d#3"}));
}

TEST(Retrieval, EmbeddingsFuseWithKeywordsAndFailuresFallBack)
{
    std::vector<LocalChunk> chunks{chunk(1, "appel"), chunk(2, "fruit uit de boomgaard")};
    auto embedder = std::make_shared<TableEmbedder>();
    // The query vector equals that of the second chunk (cosine 1) and is at right angles to that
    // of the first (cosine 0). "fruit" also occurs only in the second chunk, so both methods agree
    // and the fused score reaches its maximum of 1.
    embedder->table = {{"welk fruit", {1, 0}}, {"appel", {0, 1}}, {"fruit uit de boomgaard", {1, 0}}};
    auto cache = std::make_shared<MemoryVectorCache>(10);
    auto ranking = LocalRetrieval::rank(chunks, "welk fruit", EmbeddingChoice::automatic(), embedder, cache);
    ASSERT_TRUE(ranking);
    EXPECT_EQ(ranking->method, RetrievalMethod::bm25AndEmbeddings);
    // Counts the chunks embedded in this run; the query is sent as well but not counted.
    EXPECT_EQ(ranking->embedded, 2);
    EXPECT_EQ(ids(ranking->ranked), (std::vector<std::string>{"d#2", "d#1"}));
    EXPECT_DOUBLE_EQ(ranking->ranked[0].score, 1.0);
    // Cached now: only the query is sent.
    ranking = LocalRetrieval::rank(chunks, "welk fruit", EmbeddingChoice::named("nomic-embed-text"), embedder, cache);
    EXPECT_EQ(embedder->calls.back(), std::vector<std::string>{"welk fruit"});
    EXPECT_EQ(ranking->embedded, 0);

    struct Case { const char* name; bool fail; int extra; EmbeddingChoice choice; };
    // Each case gets its own embedder and empty cache, so no vector from an earlier run can hide
    // the failure. A surplus vector makes the whole answer unusable, because texts and vectors are
    // matched by position. The query "appel" occurs only in d#1, which fixes the keyword order.
    for (const Case& c : {Case{"server error", true, 0, EmbeddingChoice::named("m")}, Case{"one vector too many", false, 1, EmbeddingChoice::named("fresh")},
                          Case{"blank model", false, 0, EmbeddingChoice::named("  ")}}) {
        auto fresh = std::make_shared<TableEmbedder>();
        fresh->fail = c.fail;
        fresh->extra = c.extra;
        auto fallback = LocalRetrieval::rank(chunks, "appel", c.choice, fresh, std::make_shared<MemoryVectorCache>(10));
        ASSERT_TRUE(fallback) << c.name;
        EXPECT_EQ(fallback->method, RetrievalMethod::bm25) << c.name;
        EXPECT_EQ(ids(fallback->ranked), (std::vector<std::string>{"d#1", "d#2"})) << c.name;
    }
    DesktopCore::CancellationToken stopped;
    stopped.cancel();
    embedder->fail = true;
    // Cancellation is the one outcome that must not fall back to keywords. The embedder is set to
    // fail too, so a ranking that treated the stop as an ordinary server error would return a
    // result here instead of an error.
    EXPECT_TRUE(LocalRetrieval::rank(chunks, "x", EmbeddingChoice::named("m"), embedder, std::make_shared<MemoryVectorCache>(1), stopped).error().isCancelled());
}

TEST(Retrieval, TheMemoryCacheEvictsTheLeastRecentlyStored)
{
    MemoryVectorCache cache(2);
    // Entries are stored in list order with room for two. The second "A" replaces {1} with {3} and
    // becomes the newest again, so when "C" arrives it is "B" that goes.
    cache.store("m", {{chunk(1, "A"), {1}}, {chunk(2, "B"), {2}}, {chunk(3, "A"), {3}}, {chunk(4, "C"), {4}}});
    // Results are keyed by the id of the chunk asked for, not the one stored: "C" went in as d#4
    // and comes back under d#3.
    auto found = cache.vectors("m", {chunk(1, "A"), chunk(2, "B"), chunk(3, "C")});
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(found["d#1"], Vector{3});
    EXPECT_FALSE(found.contains("d#2"));
    // The model name is part of the key, since vectors of different models cannot be compared.
    EXPECT_TRUE(cache.vectors("other", {chunk(1, "A")}).empty());
    // Keyed by content: the first 128 bits of the text's SHA-256, whatever the document or position.
    EXPECT_EQ(chunk(1, "abc").textHash(), "ba7816bf8f01cfea414140de5dae2223");
    EXPECT_EQ(chunk(7, "abc", "other").textHash(), chunk(1, "abc").textHash());
}

TEST(Retrieval, SelectionKeepsWhatFitsInReadingOrder)
{
    // In rank order against a budget of 20: the 10 characters of b#3 fit, the 50 of d#2 do not and
    // are skipped without ending the selection, then 5 and 5 fill it to exactly 20.
    std::vector<RankedChunk> ranked{{chunk(3, std::string(10, 'c'), "b"), 1}, {chunk(2, std::string(50, 'x')), 0.9},
                                    {chunk(10, std::string(5, 'a')), 0.8}, {chunk(9, std::string(5, 'a')), 0.7}};
    std::vector<std::string> kept;
    for (const auto& c : LocalRetrieval::selectWithinBudget(ranked, 20)) kept.push_back(c.id);
    // Within a document the order is by chunk number, not rank and not text: 9 comes before 10,
    // although "d#10" sorts before "d#9" as a string.
    EXPECT_EQ(kept, (std::vector<std::string>{"b#3", "d#9", "d#10"}));
    // The smallest chunk has 5 characters. Chunks are kept whole or not at all, so nothing is cut
    // to fit 4.
    EXPECT_TRUE(LocalRetrieval::selectWithinBudget(ranked, 4).empty());
}

TEST(Retrieval, ChunksFollowPageMarkersParagraphsAndOverlap)
{
    auto none = LocalRetrieval::chunks(" \n\n ", "d", "f", 1200);
    EXPECT_TRUE(none.empty());
    // Everything would fit in one chunk of 1200, yet each page starts a new one so that a chunk
    // has a single page number. Page 3 has no text and yields no chunk.
    auto paged = LocalRetrieval::chunks("voor\n\n--- Pagina 2 ---\ntekst twee\n\n--- Pagina 3 ---\n\n--- Pagina 4 ---\nvier\nregel\n--- Pagina 5 ---", "d", "f", 1200);
    ASSERT_EQ(paged.size(), 3u);
    EXPECT_EQ(paged[0].page, std::nullopt);
    EXPECT_EQ(paged[1].page, 2);
    EXPECT_EQ(paged[1].text, "tekst twee");
    EXPECT_EQ(paged[2].page, 4);
    EXPECT_EQ(paged[2].text, "vier\nregel\n--- Pagina 5 ---");
    // Ids number the chunks actually made, so page 4 becomes the third.
    EXPECT_EQ(paged[2].id, "d#3");

    // Without a space or sentence end to cut at, the cut falls exactly at the limit.
    auto cut = LocalRetrieval::pieces(std::string(3000, 'x'), 1200);
    EXPECT_EQ(cut, (std::vector<std::string>{std::string(1200, 'x'), std::string(1200, 'x'), std::string(600, 'x')}));
    // 1402 units in total. The sentence ends at unit 500, before the halfway point of 600, so the
    // cut goes to the space after the b's at 701, which is itself dropped.
    std::string sentence = std::string(499, 'a') + ". " + std::string(200, 'b') + " " + std::string(700, 'c');
    auto atSpace = LocalRetrieval::pieces(sentence, 1200);
    EXPECT_EQ(atSpace[0], std::string(499, 'a') + ". " + std::string(200, 'b'));

    std::string word = "woord ";
    std::string first, second;
    for (int i = 0; i < 150; ++i) first += word;  // 900 units
    for (int i = 0; i < 100; ++i) second += word; // 600 units
    auto overlapped = LocalRetrieval::chunks(first + "\n\n" + second, "d", "f", 1200);
    ASSERT_EQ(overlapped.size(), 2u);
    EXPECT_TRUE(overlapped[1].text.starts_with("woord woord")) << overlapped[1].text.substr(0, 20);
    EXPECT_GT(overlapped[1].text.size(), second.size() - 1);
    // The last 150 units of the 899-unit chunk begin at a space, which the overlap start removes.
    std::string carried, rest;
    for (int i = 0; i < 24; ++i) carried += word;
    for (int i = 0; i < 99; ++i) rest += word;
    // 24 words with their spaces plus a last "woord" make the 149 carried units; with the joiner
    // of 2 and the 599 trimmed units of the second paragraph, the chunk has 750.
    EXPECT_EQ(overlapped[1].text, carried + "woord\n\n" + rest + "woord");
}

// The carried overlap is made of whole characters and starts after the first word end; a flushed
// chunk shorter than 151 units carries nothing.
TEST(Retrieval, OverlapCarriesWholeCharactersFromAFullChunk)
{
    std::string accented;
    // Each "e" with its combining accent is one character of two units, so the string has 150
    // units but 225 bytes.
    for (int i = 0; i < 75; ++i) accented += "e\u0301";
    const std::string y(100, 'y');
    struct Case {
        const char* name;
        std::string first;
        std::string second; // text of the second chunk
    };
    // The overlap is added on top of the limit: in the second case the new chunk has 150 + 2 + 100
    // = 252 units with a limit of 200. In the third, the last 150 units are "z" plus 149, which
    // would split an accented character, so 74 whole ones are carried.
    const std::vector<Case> cases{
        {"150 units carry nothing", std::string(150, 'x'), y},
        {"151 units without a space carry 150 whole", std::string(151, 'x'), std::string(150, 'x') + "\n\n" + y},
        {"a cut through a character leaves it out", std::string(10, 'a') + " " + accented + "z",
         accented.substr(std::string("e\u0301").size()) + "z\n\n" + y},
    };
    for (const auto& c : cases) {
        const auto made = LocalRetrieval::chunks(c.first + "\n\n" + y, "d", "f", 200);
        ASSERT_EQ(made.size(), 2u) << c.name;
        EXPECT_EQ(made[0].text, c.first) << c.name;
        EXPECT_EQ(made[1].text, c.second) << c.name;
    }
}

// Paragraph splitting keeps empty pieces, leading white space goes character by character, and a
// tail never starts inside a character.
TEST(Retrieval, SplittingDroppingAndTailsKeepWholeCharacters)
{
    const std::string separator = R"(\n\s*\n)";
    // Separators at the start or end leave an empty piece there, and an empty text gives one empty
    // piece, so the result is never an empty list in these cases.
    const std::vector<std::pair<std::string, std::vector<std::string>>> splits{
        {"a\n\nb\n \t\nc", {"a", "b", "c"}},
        {"\n\na\n\n", {"", "a", ""}},
        {"a\nb", {"a\nb"}},
        {"", {""}},
    };
    for (const auto& [text, expected] : splits) EXPECT_EQ(LocalRetrieval::splitByPattern(text, separator), expected) << text;
    // An invalid pattern does not throw; the whole text comes back as a single piece.
    EXPECT_EQ(LocalRetrieval::splitByPattern("a((b", "("), (std::vector<std::string>{"a((b"})) << "a pattern that does not compile";

    // A space followed by a combining accent forms one character that is not white space, so
    // dropping stops there. CR and LF go together, as do the no-break space and the line
    // separator.
    const std::vector<std::pair<std::string, std::string>> drops{
        {" \n\tabc ", "abc "},
        {"\r\n\u00A0\u2028x", "x"},
        {" \u0301x", " \u0301x"},
        {" \t", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : drops) EXPECT_EQ(LocalRetrieval::dropLeadingWhitespace(text), expected) << text;

    struct Tail {
        std::string text;
        std::int64_t limit;
        std::string expected;
    };
    // A flag is two code points of two units each, so it needs a limit of 4; with 3 nothing is
    // returned rather than half a flag. The tail may therefore be shorter than the limit, even
    // empty.
    const std::vector<Tail> tails{
        {"abc", 2, "bc"},
        {"ae\u0301", 2, "e\u0301"},
        {"ae\u0301", 1, ""},
        {"x\U0001F1F3\U0001F1F1", 4, "\U0001F1F3\U0001F1F1"},
        {"x\U0001F1F3\U0001F1F1", 3, ""},
        {"x\U0001F600", 1, ""},
        {"abc", 10, "abc"},
    };
    for (const auto& t : tails) EXPECT_EQ(LocalRetrieval::tail(t.text, t.limit), t.expected) << t.text << " " << t.limit;
}

TEST(Retrieval, PageMarkersOnlyCountAtTheStartOfAParagraph)
{
    struct Expected { std::optional<std::int64_t> page; std::string text; };
    struct Case {
        const char* name;
        std::string text;
        std::vector<Expected> chunks;
    };
    // When markers follow each other directly, the last one sets the page. A marker whose number
    // cannot be read still ends the previous chunk and is removed from the text, but leaves the
    // page empty.
    const std::vector<Case> cases{
        {"two markers with nothing between them", "--- Pagina 1 ---\n\n--- Afbeelding 2 ---\ntwee", {{2, "twee"}}},
        {"a marker after a line of text is text", "een\n--- Pagina 2 ---\nnog een", {{std::nullopt, "een\n--- Pagina 2 ---\nnog een"}}},
        {"a Deel marker after leading white space", "voor\n\n  --- Deel 3 ---\ndrie", {{std::nullopt, "voor"}, {3, "drie"}}},
        {"a number too large for 64 bits", "--- Pagina 99999999999999999999 ---\ntekst", {{std::nullopt, "tekst"}}},
        {"digits of another script make a marker without a page", "voor\n\n--- Pagina \u0663 ---\nna", {{std::nullopt, "voor"}, {std::nullopt, "na"}}},
        {"white space only", " \n\t\n ", {}},
    };
    for (const auto& c : cases) {
        const auto made = LocalRetrieval::chunks(c.text, "d", "f", 1200);
        ASSERT_EQ(made.size(), c.chunks.size()) << c.name;
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i].page, c.chunks[i].page) << c.name;
            EXPECT_EQ(made[i].text, c.chunks[i].text) << c.name;
            EXPECT_EQ(made[i].id, "d#" + std::to_string(i + 1)) << c.name;
        }
    }
    // A sentence end at unit 500 is not past half the limit: the cut falls at the last space past 600.
    const std::string early = std::string(499, 'a') + ". " + std::string(150, 'b') + " " + std::string(700, 'c');
    EXPECT_EQ(LocalRetrieval::pieces(early, 1200).front(), std::string(499, 'a') + ". " + std::string(150, 'b'));
    // Paragraphs join while they fit with their two-unit joiner.
    const auto joined = LocalRetrieval::chunks(std::string(599, 'x') + "\n\n" + std::string(599, 'y') + "\n\n" + "z", "d", "f", 1200);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0].text, std::string(599, 'x') + "\n\n" + std::string(599, 'y'));
}

TEST(Retrieval, FileChangeRequestsInFourLanguages)
{
    struct Case { const char* prompt; bool change; };
    // A verb needs a file word or file name near it, or a closing particle as in "sla dit op". Two
    // words between verb and file word pass, four do not. Split forms allow a longer but bounded
    // distance, pinned by pairs of prompts that differ by a word or two. A full stop, question
    // mark or line break in between separates the parts, and "löschen" is not taken for "Lösche".
    for (const Case& c : {Case{"maak een nieuw document", true}, Case{"pas het bestand aan", true}, Case{"sla dit op", true},
                          Case{"het bestand wil ik vandaag bijwerken", true}, Case{"save it as pdf", true}, Case{"make a summary", false},
                          Case{"edit report.docx please", true}, Case{"Lösche die Datei", true}, Case{"löschen die datei", false},
                          Case{"andere datei", true}, Case{"Créer un fichier", true}, Case{"maak een heel mooi nieuw extra document", false},
                          Case{"sla. dit op", false}, Case{"wat staat er in dit bestand?", false}, Case{"", false},
                          Case{"save de tekst van vandaag graag helemaal as", true},
                          Case{"save de tekst van vandaag graag helemaal netjes as", false},
                          Case{"het bestand? wil je bijwerken", false}, Case{"sla het\nop", false},
                          Case{"pas dit het nieuwe extra bestand aan", false}, Case{"pas mijn nieuwe bestand aan", true},
                          Case{"create a new file", true}, Case{"create this my new extra file", false},
                          Case{"erstelle einen neuen Ordner", true}, Case{"supprime le nouveau dossier", true}, Case{"modifie cette nouvelle présentation.pptx", true},
                          Case{"modifie le ce nouveau une fichier", false}, Case{"verwijder notities.txt", true},
                          Case{"het bestand moet je over een paar dagen toch echt bijwerken", true},
                          Case{"het bestand moet je over een paar dagen toch echt wel eens bijwerken", false},
                          Case{"sla de tekst van vandaag met alle notities van de vergadering op", true},
                          Case{"sla de tekst van vandaag met alle notities van de hele vergadering op", false}})
        EXPECT_EQ(WorkspaceDocuments::requestsFileChange(c.prompt), c.change) << c.prompt;
}

// Equal records fall together in a hashed set and a record that differs in any one field stays
// apart, so the records can key sets and maps of chunks and choices.
TEST(Retrieval, RecordsHashEveryFieldTheyCompare)
{
    // This local hides the chunk() helper for the rest of the test, so the records below are
    // written out field by field.
    const LocalChunk chunk{"d#1", "d", "a.txt", 2, "tekst"};
    const std::vector<LocalChunk> chunks = {chunk,
                                            {"d#2", "d", "a.txt", 2, "tekst"},
                                            {"d#1", "e", "a.txt", 2, "tekst"},
                                            {"d#1", "d", "b.txt", 2, "tekst"},
                                            {"d#1", "d", "a.txt", std::nullopt, "tekst"},
                                            {"d#1", "d", "a.txt", 3, "tekst"},
                                            {"d#1", "d", "a.txt", 2, "andere tekst"}};
    std::unordered_set<LocalChunk> chunkSet(chunks.begin(), chunks.end());
    // An equal copy must hash to the same value as the original to be found, which keeps the size
    // at 7.
    chunkSet.insert(LocalChunk{chunk});
    EXPECT_EQ(chunkSet.size(), chunks.size());

    // The score belongs to the identity: the same chunk at 0.5 and 0.25 counts twice, while the
    // repeated 0.5 falls away, leaving 3.
    std::unordered_set<RankedChunk> ranked = {{chunk, 0.5}, {chunk, 0.25}, {chunks[1], 0.5}, {chunk, 0.5}};
    EXPECT_EQ(ranked.size(), 3u);
    EXPECT_TRUE(ranked.contains(RankedChunk{chunk, 0.25}));

    // Two of the six are repeats, "a" and none. Named choices are told apart by their name, not
    // just by being named.
    std::unordered_set<EmbeddingChoice> choices = {EmbeddingChoice::automatic(), EmbeddingChoice::none(), EmbeddingChoice::named("a"),
                                                   EmbeddingChoice::named("b"), EmbeddingChoice::named("a"), EmbeddingChoice::none()};
    EXPECT_EQ(choices.size(), 4u);
    EXPECT_TRUE(choices.contains(EmbeddingChoice::named("b")));
}
