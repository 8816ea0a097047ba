// How a quiz's pages and questions are read and changed in a copy of the whole document.

#include "Korvane/Admin/Content/Quiz/QuizDocument.h"

#include "Korvane/Surveys/SurveySchema.h"

#include <QUuid>

#include <algorithm>

namespace Korvane::Admin {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

const std::array<std::string_view, 7> quizQuestionTypes = {"text", "radiogroup", "checkbox", "dropdown", "boolean", "rating", "comment"};
// Each entry here is also in quizQuestionTypes; addQuestion gives these types a "choices" list,
// and the other types start without one.
const std::array<std::string_view, 3> quizChoiceTypes = {"radiogroup", "checkbox", "dropdown"};
// These keys have edits of their own, so settings() leaves them out and setSettings() keeps the
// document's values for them.
const std::array<std::string_view, 3> managedQuizKeys = {"pages", "titel", "beschrijving"};
const std::array<std::string_view, 20> contentLanguages = {"nl", "en", "de", "fr", "es", "it", "pt", "pl", "ro", "tr",
                                                           "uk", "ru", "ar", "zh", "hi", "ja", "sv", "da", "no", "fa"};

namespace {

bool managed(std::string_view key) { return std::ranges::find(managedQuizKeys, key) != managedQuizKeys.end(); }

// All or nothing: a missing value, a value that is not an array, or a single entry that is not a
// map gives nullopt, so a list of two maps and one text yields no maps at all. An empty array
// gives an empty vector, which callers can tell apart from nullopt. The maps are copies, so
// changes reach the document only when they are written back.
std::optional<std::vector<Map>> mapsOf(const AnyValue* value)
{
    if (!value || !value->arrayValue()) return std::nullopt;
    std::vector<Map> maps;
    for (const auto& entry : *value->arrayValue()) {
        if (!entry.mapValue()) return std::nullopt;
        maps.push_back(*entry.mapValue());
    }
    return maps;
}

AnyValue listOf(std::vector<Map> maps)
{
    AnyValue::Array list;
    for (auto& map : maps) list.emplace_back(std::move(map));
    return AnyValue(std::move(list));
}

// The pointer refers into `map` itself, so it must not outlive the map or the entry.
const AnyValue* at(const Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// The index one past the end fails: with size 2, only 0 and 1 pass.
bool validIndex(int index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

} // namespace

QuizDocument emptyQuiz()
{
    // "type" and "weging" are not managed keys, so settings() hands them out and a later
    // setSettings() keeps them only if they are passed back.
    return Map{{"titel", AnyValue("")}, {"beschrijving", AnyValue("")}, {"pages", AnyValue(AnyValue::Array{})},
               {"type", AnyValue("quiz")}, {"weging", AnyValue(0)}};
}

std::string freshQuizName(std::string_view prefix)
{
    return std::string(prefix) + QUuid::createUuid().toString(QUuid::Id128).toUpper().toStdString();
}

AnyValue writtenLocalized(const AnyValue* field, std::string_view language, std::string_view text)
{
    if (language == "nl") return setLocalizedFieldText(field, text);
    // A field that already holds languages keeps its other entries; only the one for `language` is
    // added or replaced.
    if (field && field->mapValue()) {
        auto map = *field->mapValue();
        map[std::string(language)] = std::string(text);
        return AnyValue(std::move(map));
    }
    // With a base text of "Hallo", writing "Hi" in "en" gives nl "Hallo", default "Hallo" and en
    // "Hi", so the base text survives the change from plain text to map.
    const auto base = localizedFieldDefaultText(field);
    return AnyValue(Map{{"nl", AnyValue(base)}, {"default", AnyValue(base)}, {std::string(language), AnyValue(std::string(text))}});
}

std::vector<Map> QuizEdits::pages() const { return mapsOf(at(document_, "pages")).value_or(std::vector<Map>{}); }

std::optional<std::vector<Map>> QuizEdits::elementsOf(const Map& page) { return mapsOf(at(page, "elements")); }

std::size_t QuizEdits::questionCount() const
{
    // Counts raw array entries without checking that each is a map, unlike elementsOf. A page with
    // no "elements" array adds nothing.
    std::size_t count = 0;
    for (const auto& page : pages())
        if (const auto* elements = at(page, "elements"); elements && elements->arrayValue()) count += elements->arrayValue()->size();
    return count;
}

void QuizEdits::store(QuizDocument next)
{
    // Every edit of the document ends here. The new document is in place before the callback runs,
    // so a host that calls document() from it sees the change. The callback also runs when the new
    // content equals the old.
    document_ = std::move(next);
    if (changed_) changed_(document_);
}

void QuizEdits::writePages(std::vector<Map> pages)
{
    auto next = document_;
    next["pages"] = listOf(std::move(pages));
    store(std::move(next));
}

std::string QuizEdits::fieldText(std::string_view key) const { return localizedFieldText(at(document_, key), language_); }

void QuizEdits::setFieldText(std::string_view key, std::string_view text)
{
    auto next = document_;
    // Reads the old field from document_ and not from `next`, so adding a missing key to `next`
    // cannot disturb the value being read.
    next[std::string(key)] = writtenLocalized(at(document_, key), language_, text);
    store(std::move(next));
}

QuizDocument QuizEdits::settings() const
{
    QuizDocument kept;
    for (const auto& [key, value] : document_)
        if (!managed(key)) kept.emplace(key, value);
    return kept;
}

void QuizEdits::setSettings(const QuizDocument& settings)
{
    // Managed keys come from the current document and the rest from `settings`, so a setting
    // absent from `settings` is removed, while a "pages" entry in it is ignored.
    QuizDocument next;
    for (const auto& [key, value] : document_)
        if (managed(key)) next.emplace(key, value);
    for (const auto& [key, value] : settings)
        if (!managed(key)) next.emplace(key, value);
    store(std::move(next));
}

std::string QuizEdits::pageTitle(int page) const
{
    const auto all = pages();
    return validIndex(page, all.size()) ? localizedFieldText(at(all[static_cast<std::size_t>(page)], "title"), language_) : std::string();
}

void QuizEdits::setPageTitle(int page, std::string_view text)
{
    // The right side is evaluated before map["title"] creates a missing entry, so writtenLocalized
    // gets null for a page without a title.
    updatePage(page, [&](Map& map) { map["title"] = writtenLocalized(at(map, "title"), language_, text); });
}

void QuizEdits::updatePage(int page, const std::function<void(Map&)>& change)
{
    auto all = pages();
    if (!validIndex(page, all.size())) return;
    // `change` works on a copy of the page; the write and the notification follow even if it
    // altered nothing.
    change(all[static_cast<std::size_t>(page)]);
    writePages(std::move(all));
}

void QuizEdits::addPage()
{
    auto all = pages();
    all.push_back(Map{{"name", AnyValue(freshQuizName("page_"))}, {"title", AnyValue("")}, {"elements", AnyValue(AnyValue::Array{})}});
    writePages(std::move(all));
}

void QuizEdits::removePage(int page)
{
    auto all = pages();
    if (!validIndex(page, all.size())) return;
    all.erase(all.begin() + page);
    writePages(std::move(all));
}

void QuizEdits::movePage(int page, int delta)
{
    auto all = pages();
    // The first page with delta -1 gives target -1 and is refused without a notification. A larger
    // delta swaps the two pages and leaves those between in place.
    const int target = page + delta;
    if (!validIndex(page, all.size()) || !validIndex(target, all.size())) return;
    std::swap(all[static_cast<std::size_t>(page)], all[static_cast<std::size_t>(target)]);
    writePages(std::move(all));
}

void QuizEdits::addQuestion(std::string_view type, int page, std::string_view title, std::string_view choice)
{
    // Stays empty when the page does not exist, because updatePage then never runs the lambda, and
    // the selection is left as it was.
    std::optional<int> index;
    updatePage(page, [&](Map& map) {
        auto elements = elementsOf(map).value_or(std::vector<Map>{});
        Map question{{"type", AnyValue(type)}, {"name", AnyValue(freshQuizName("question_"))}, {"title", AnyValue(title)},
                     {"isRequired", AnyValue(false)}};
        if (std::ranges::find(quizChoiceTypes, type) != quizChoiceTypes.end())
            question["choices"] = AnyValue(AnyValue::Array{AnyValue(choice)});
        elements.push_back(std::move(question));
        // The new question is last: on a page that held two, the size is now 3 and the index 2.
        index = static_cast<int>(elements.size()) - 1;
        map["elements"] = listOf(std::move(elements));
    });
    // Set after updatePage has notified the host, so during that callback selection() still gives
    // the previous one.
    if (index) selection_ = QuestionSelection{page, *index};
}

void QuizEdits::removeQuestion(int page, int question)
{
    updatePage(page, [&](Map& map) {
        auto elements = elementsOf(map).value_or(std::vector<Map>{});
        if (validIndex(question, elements.size())) elements.erase(elements.begin() + question);
        map["elements"] = listOf(std::move(elements));
    });
    // Later questions move down by one (after removing 1, the old 2 becomes 1), so a kept
    // selection could point at a different question.
    selection_.reset();
}

void QuizEdits::moveQuestion(int page, int question, int delta)
{
    auto all = pages();
    if (!validIndex(page, all.size())) return;
    auto& map = all[static_cast<std::size_t>(page)];
    auto elements = elementsOf(map);
    const int target = question + delta;
    // Returning here avoids a write and a notification for a refused move, which going through
    // updatePage would cause.
    if (!elements || !validIndex(question, elements->size()) || !validIndex(target, elements->size())) return;
    std::swap((*elements)[static_cast<std::size_t>(question)], (*elements)[static_cast<std::size_t>(target)]);
    map["elements"] = listOf(std::move(*elements));
    writePages(std::move(all));
    // The selection follows the moved question to its new place: question 2 with delta -1 ends
    // selected at 1.
    selection_ = QuestionSelection{page, target};
}

Map QuizEdits::question(int page, int question) const
{
    // Returns a copy, or an empty map when the page or question does not exist; an edited copy
    // goes back through setQuestion.
    const auto all = pages();
    if (!validIndex(page, all.size())) return {};
    const auto elements = elementsOf(all[static_cast<std::size_t>(page)]);
    if (!elements || !validIndex(question, elements->size())) return {};
    return (*elements)[static_cast<std::size_t>(question)];
}

void QuizEdits::setQuestion(int page, int question, Map map)
{
    // Replaces the whole question, so keys missing from `map` are lost; start from what question()
    // returned to keep them. The selection is untouched because no index changes.
    auto all = pages();
    if (!validIndex(page, all.size())) return;
    auto& held = all[static_cast<std::size_t>(page)];
    auto elements = elementsOf(held);
    if (!elements || !validIndex(question, elements->size())) return;
    (*elements)[static_cast<std::size_t>(question)] = std::move(map);
    held["elements"] = listOf(std::move(*elements));
    writePages(std::move(all));
}

} // namespace Korvane::Admin
