// Reads the school register's search replies and the school integration's replies as a partner or
// the backend sends them. The register reader gets the input's "pages" one search at a time; it
// must stop, keep to its row ceiling and name each location once, at most 1,000 of them. Every
// reader of the synchronisation replies must take any JSON without crashing, and offer each
// school choice once. Anything else aborts.
#include "Korvane/Admin/Integrations/SchoolSyncRecords.h"
#include "Korvane/Admin/SchoolData/RegisterImport.h"

#include "DesktopCore/JSONValue.h"
#include "FuzzInputs.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

using namespace Korvane::Admin;
using DesktopCore::AnyValue;

void fail(const std::string& source, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", source.c_str(), what);
    std::abort();
}

// Takes the place of the text lookup the summary and line functions ask for. It shows the key and
// all values in the map's sorted order: key k with b=2 and a=1 gives k|a=1|b=2.
std::string keyOnly(std::string_view key, const std::map<std::string, std::string, std::less<>>& values)
{
    std::string text(key);
    for (const auto& [name, value] : values) text += "|" + name + "=" + value;
    return text;
}

// The identity function picks the text that must be unique; insert reports false for a text
// already in the set, so the first repeat aborts.
template <typename Item, typename Identity>
void eachOnce(const std::string& source, const std::vector<Item>& items, Identity identity, const char* what)
{
    std::set<std::string> seen;
    for (const auto& item : items)
        if (!seen.insert(identity(item)).second) fail(source, what);
}

void checkRegister(const std::string& source, const AnyValue& value)
{
    const AnyValue::Array* pages = value["pages"] ? value["pages"]->arrayValue() : nullptr;
    if (!pages) return;
    // Parsed once per process and given for every search after the input's own pages, so a reader
    // that stops at an empty page always meets one.
    static const AnyValue emptyPage = DesktopCore::JSONValue::parse(R"({"success": true, "result": {"records": []}})")->anyValue();
    std::size_t calls = 0;
    // The query is ignored: replies depend only on how many searches came before. The counter is
    // captured by reference so the checks below can see how far a reader went.
    const RegisterSearch search = [&](const AnyValue&) -> AdminResult<AnyValue> {
        const std::size_t page = calls++;
        if (page < pages->size()) return (*pages)[page];
        return emptyPage;
    };
    if (const auto rows = readRegisterRows(search, "resource", {}); rows) {
        // With three pages the reader may search four times; the fourth reply is the empty page,
        // and a fifth search aborts.
        if (calls > pages->size() + 1) fail(source, "the register reader asked past an empty page");
        std::size_t given = 0;
        // Counts records only in pages that were asked for. The smaller of the two numbers keeps
        // the search that got the empty page from indexing past the array. Pages of another shape
        // add nothing.
        for (std::size_t i = 0; i < std::min(calls, pages->size()); ++i)
            if (const AnyValue* records = (*pages)[i]["result"] ? (*(*pages)[i]["result"])["records"] : nullptr; records && records->arrayValue())
                given += records->arrayValue()->size();
        if (rows->size() > given) fail(source, "the register reader made up rows");
    }
    // The second reader uses the same search, so the counter must go back to zero for it to start
    // at the first page.
    calls = 0;
    std::vector<std::string> held;
    // Entries that are not strings are skipped, and without an array the list stays empty.
    if (const AnyValue* numbers = value["held"]; numbers && numbers->arrayValue())
        for (const auto& number : *numbers->arrayValue())
            if (const std::string* text = number.stringValue()) held.push_back(*text);
    // Falls back to 1 so that registerLocations also runs when the input has no usable board.
    const auto board = boardNumber(value["board"]).value_or(1);
    if (const auto locations = registerLocations(search, board, "tenant", held); locations) {
        if (locations->size() > maximumRegisterLocations) fail(source, "more register locations than the maximum");
        eachOnce(source, *locations, [](const AdminManagedRecord& record) { return record.id; }, "a register location twice");
    }
}

void checkSync(const std::string& source, const AnyValue& value)
{
    const AnyValue::Map* reply = value.mapValue();
    if (!reply) return;
    (void)somtodayConfigOf(*reply);
    (void)eduVConfigOf(*reply);
    (void)eduVPartnersOf(*reply);
    (void)connectionTestConfig(*reply);
    // Shared by both calls below: the first records what it offers, so the second, given the same
    // items, must return nothing. Items a, b, a may give a and b once, then an empty list.
    std::set<std::string> seen;
    const auto locations = vestigingChoices(value["items"], seen);
    eachOnce(source, locations, [](const AdminSchool& school) { return school.id; }, "a location offered twice");
    const auto again = vestigingChoices(value["items"], seen);
    if (!again.empty()) fail(source, "locations seen before offered again");
    std::map<std::string, std::string> types;
    eachOnce(source, eduVSchoolChoices(*reply, types), [](const AdminSchool& school) { return school.id; }, "a unit offered twice");
    (void)connectionTestResults(*reply, keyOnly);
    (void)changeTitle(*reply);
    (void)changeFieldLines(*reply, true);
    (void)changeFieldLines(*reply, false);
    (void)changeFieldLine(*reply);
    (void)httpStatusSuffix(*reply);
    (void)issueKindKey(*reply, "kind");
    // Both variants run on the same reply, with durations shown as bare milliseconds.
    for (const bool eduV : {true, false})
        (void)runSummaryLines(*reply, eduV, keyOnly, [](std::int64_t msecs) { return std::to_string(msecs); });
    if (const AnyValue* stats = value["stats"]; stats && stats->mapValue()) (void)somtodayStatLines(*stats->mapValue(), keyOnly);
    for (const auto& issue : mapsIn(value["issues"])) {
        (void)issueLine(issue, keyOnly);
        (void)issueIsError(issue);
        (void)entityLabelKey(issueKindKey(issue, "entity"));
    }
    // Every top-level field is tried as a changed value and as a board number, and its name as an
    // action, so the input chooses those names too.
    for (const auto& [key, field] : *reply) {
        (void)formatChangeValue(&field);
        (void)confirmedActionFunction(key);
        (void)boardNumber(&field);
    }
}

// One JSON document feeds both halves: checkRegister needs a "pages" array and checkSync an object
// at the root, and each returns quietly without it.
void check(const std::string& source, const std::string& bytes)
{
    const auto parsed = DesktopCore::JSONValue::parse(bytes);
    if (!parsed) return;
    const AnyValue value = parsed->anyValue();
    checkRegister(source, value);
    checkSync(source, value);
}

} // namespace

int main(int argc, char** argv) { return runOnFuzzInputs(argc, argv, check); }
