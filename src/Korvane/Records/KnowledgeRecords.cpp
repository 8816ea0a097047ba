// Decoding, filtering and tagging personal notes.

#include "Korvane/Records/KnowledgeRecords.h"

#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Records/TitleOrderKey.h"

#include "Korvane/Backend/RecordFields.h"

#include <QString>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Decodes personal notes from stored records, checks them against their limits, filters and sorts
// them, and turns typed text into tags. Text is kept as UTF-8 strings and converted to QString
// wherever it is trimmed, compared without case or cut. Title order comes from one ICU collator
// setup, used both by direct comparison in TitleOrder and by titleOrderKey, whose keys can be
// stored and compared as plain strings.
bool contains(const std::string& text, const QString& needle) { return qt(text).contains(needle, Qt::CaseInsensitive); }

} // namespace

bool PersonalKnowledgeNote::isValid() const
{
    const auto trimmedTitle = qt(title).trimmed();
    const auto trimmedContent = qt(content).trimmed();
    // Length is measured on the trimmed text, so surrounding blanks do not count and a title of
    // blanks alone is refused. size() counts UTF-16 units, so a character outside the basic plane
    // counts as two.
    if (trimmedTitle.isEmpty() || static_cast<std::size_t>(trimmedTitle.size()) > maxTitleLength) return false;
    if (trimmedContent.isEmpty() || static_cast<std::size_t>(trimmedContent.size()) > maxContentLength) return false;
    if (tags.size() > maxTags) return false;
    return std::ranges::all_of(tags, [](const std::string& tag) {
        const auto length = static_cast<std::size_t>(qt(tag).size());
        return length > 0 && length <= maxTagLength;
    });
}

std::optional<PersonalKnowledgeNote> decodePersonalNote(const AnyValue& record)
{
    const auto* id = textField(record, "id");
    const auto* title = textField(record, "title");
    // Only the id and title are required. A note without content still decodes, though isValid()
    // then refuses it.
    if (!id || !title) return std::nullopt;
    PersonalKnowledgeNote note;
    note.id = *id;
    note.title = *title;
    note.content = textOr(record, "content", "");
    note.tags = textList(record["tags"]);
    note.source = textOr(record, "source", "manual");
    note.createdAt = textOr(record, "createdAt", "");
    note.updatedAt = textOr(record, "updatedAt", "");
    return note;
}

std::vector<PersonalKnowledgeNote> filteredNotes(const std::vector<PersonalKnowledgeNote>& notes, std::string_view query,
                                                 std::string_view tag, std::string_view sortKey)
{
    const auto wantedTag = qt(tag).toLower();
    const auto needle = qt(query).trimmed();
    std::vector<PersonalKnowledgeNote> kept;
    for (const auto& note : notes) {
        // The special untagged value is tested before ordinary tags and compared exactly, whereas
        // ordinary tags are compared in lower case.
        if (tag == untaggedNoteTag) {
            if (!note.tags.empty()) continue;
        } else if (!tag.empty()) {
            if (std::ranges::none_of(note.tags, [&](const std::string& t) { return qt(t).toLower() == wantedTag; })) continue;
        }
        // The query has to occur in the title, the content or at least one tag, and this applies
        // on top of the tag filter above.
        if (!needle.isEmpty() && !contains(note.title, needle) && !contains(note.content, needle)
            && std::ranges::none_of(note.tags, [&](const std::string& t) { return contains(t, needle); }))
            continue;
        kept.push_back(note);
    }
    if (sortKey == "title") {
        // One collator is built for the whole sort rather than one per comparison.
        const TitleOrder before;
        std::ranges::stable_sort(kept, [&](const auto& a, const auto& b) { return before(a.title, b.title); });
    } else if (sortKey == "created") {
        // Dates are compared as text, which gives newest first as long as they share a format
        // whose text order is time order. A note without a date holds an empty text and goes last.
        std::ranges::stable_sort(kept, [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    } else {
        // Any sort key other than "title" and "created" ends up here.
        std::ranges::stable_sort(kept, [](const auto& a, const auto& b) { return a.updatedAt > b.updatedAt; });
    }
    return kept;
}

struct TitleOrder::Collator {
    std::unique_ptr<icu::Collator> icu;
};

namespace {

// Case ignored, digit runs by value, the current locale; none when ICU has no collator for it.
std::unique_ptr<icu::Collator> titleCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    // The C locale's POSIX tailoring orders by code point; a file browser there still sorts as root.
    const auto& locale = std::string_view(icu::Locale::getDefault().getVariant()) == "POSIX" ? icu::Locale::getRoot()
                                                                                           : icu::Locale::getDefault();
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
    // U_FAILURE is false for ICU's warnings, so a collator that fell back to a more general locale
    // is still used.
    if (U_FAILURE(status) || !made) return nullptr;
    // Digit runs compare as numbers: "Les 2" comes before "Les 10".
    made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    // Secondary strength ignores case but keeps accents: "plan" and "Plan" tie, "resume" and
    // "résumé" do not.
    made->setStrength(icu::Collator::SECONDARY);
    return made;
}

} // namespace

TitleOrder::TitleOrder() : collator_(std::make_unique<Collator>()) { collator_->icu = titleCollator(); }

// Defined here, after Collator is complete, because destroying the owned collator needs its full
// definition.
TitleOrder::~TitleOrder() = default;

bool TitleOrder::operator()(std::string_view a, std::string_view b) const
{
    if (!collator_->icu) return a < b;
    UErrorCode status = U_ZERO_ERROR;
    // Only UCOL_LESS counts as before, so equal titles give false in both directions, as a sort
    // requires.
    return collator_->icu->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                       icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status) == UCOL_LESS;
}

std::string titleOrderKey(std::string_view text)
{
    // One collator per thread, as TitleOrder's: a collator is not safe across threads.
    static thread_local const auto collator = titleCollator();
    // Without a collator the text is its own key, which matches the plain comparison TitleOrder
    // falls back to.
    if (!collator) return std::string(text);
    const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string bytes(64, '\0');
    auto length = collator->getSortKey(source, reinterpret_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    // getSortKey returns the length it needs even when the buffer is too small. A key of 90 bytes
    // does not fit the first 64, so the buffer grows to 90 and the key is made again.
    if (length > static_cast<int32_t>(bytes.size())) {
        bytes.resize(static_cast<std::size_t>(length));
        length = collator->getSortKey(source, reinterpret_cast<uint8_t*>(bytes.data()), length);
    }
    // The key ends in a zero byte, which adds nothing to the order.
    bytes.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
    // std::string compares its characters as unsigned bytes, so comparing two keys with < gives
    // the collator's order.
    return bytes;
}

std::vector<std::string> uniqueCommaSeparatedValues(std::string_view text)
{
    std::vector<std::string> values;
    std::vector<QString> seen;
    for (const auto& piece : qt(text).split(u',', Qt::SkipEmptyParts)) {
        const auto trimmed = piece.trimmed();
        if (trimmed.isEmpty()) continue;
        const auto lowered = trimmed.toLower();
        // The first spelling wins: "Plan, plan ,,Les" gives "Plan" and "Les".
        if (std::ranges::find(seen, lowered) != seen.end()) continue;
        seen.push_back(lowered);
        values.push_back(trimmed.toStdString());
    }
    return values;
}

bool matchesSearchQuery(std::string_view query, const std::vector<std::string>& texts)
{
    const auto needle = qt(query).trimmed();
    if (needle.isEmpty()) return true;
    return std::ranges::any_of(texts, [&](const std::string& text) { return contains(text, needle); });
}

std::string stringFirstCharacters(std::size_t count, std::string_view text)
{
    const auto whole = qt(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
    qsizetype end = 0;
    for (std::size_t taken = 0; taken < count; ++taken) {
        const auto next = finder.toNextBoundary();
        // Fewer characters than asked for returns the whole text. Steps are grapheme clusters, so
        // a letter with a combining accent is never split: 2 of "abc" stops at boundary 2 and
        // gives "ab".
        if (next < 0) return std::string(text);
        end = next;
    }
    return whole.left(end).toStdString();
}

std::string stringLastCharacters(std::size_t count, std::string_view text)
{
    const auto whole = qt(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
    finder.toEnd();
    // Starting at the end makes a count of 0 give an empty text. For 2 of "abc" the boundaries
    // found are 2 and 1, giving "bc".
    qsizetype start = whole.size();
    for (std::size_t taken = 0; taken < count; ++taken) {
        const auto previous = finder.toPreviousBoundary();
        if (previous < 0) return std::string(text);
        start = previous;
    }
    return whole.mid(start).toStdString();
}

std::vector<std::string> committedNoteTags(const std::vector<std::string>& tags, std::string_view typed,
                                           const std::vector<std::string>& knownTags)
{
    auto result = tags;
    for (const auto& part : qt(typed).split(u',', Qt::SkipEmptyParts)) {
        // Spaces and tabs only: a line break inside a tag stays as typed.
        auto piece = part;
        while (!piece.isEmpty() && (piece.front() == u' ' || piece.front() == u'\t')) piece.remove(0, 1);
        while (!piece.isEmpty() && (piece.back() == u' ' || piece.back() == u'\t')) piece.chop(1);
        const auto cut = stringFirstCharacters(PersonalKnowledgeNote::maxTagLength, piece.toStdString());
        // Cutting comes before the comparisons below, so two long pieces that agree up to the
        // limit count as the same tag. Once the list is full, further pieces are dropped.
        if (cut.empty() || result.size() >= PersonalKnowledgeNote::maxTags) continue;
        const auto lowered = qt(cut).toLower();
        const auto same = [&](const std::string& tag) { return qt(tag).toLower() == lowered; };
        const auto known = std::ranges::find_if(knownTags, same);
        // A known tag's spelling replaces the typed one: "taal" becomes "Taal" if that is known.
        auto tag = known != knownTags.end() ? *known : cut;
        // Checks against the growing result, which catches tags the note already had as well as
        // repeats within the typed text.
        if (std::ranges::any_of(result, same)) continue;
        result.push_back(std::move(tag));
    }
    return result;
}

} // namespace Korvane
