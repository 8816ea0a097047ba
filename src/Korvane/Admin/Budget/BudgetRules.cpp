// How euro amounts, budget changes, alert levels and the recipient search are worked out.

#include "Korvane/Admin/Budget/BudgetRules.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns a view into the caller's text, not a copy, so the result is valid only as long as that
// text is.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// True for an empty text as well, so callers test for emptiness or a fixed length themselves.
bool allDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Names and searches are typed in any script: "Ánna" is found through "ánna".
std::string lowered(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// Characters as a reader counts them: a letter with its accent, or an emoji sequence, is one.
std::size_t characterCount(std::string_view text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    std::size_t count = 0;
    while (finder.toNextBoundary() >= 0) ++count;
    return count;
}

// A number that is not a Boolean and finite.
std::optional<double> finiteNumber(const AnyValue* value)
{
    if (!value) return std::nullopt;
    const auto number = value->numberValue();
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

const std::string* textAt(const BudgetMap& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second.stringValue();
}

} // namespace

std::optional<std::int64_t> budgetAmountCents(std::string_view text)
{
    // A comma becomes a point first, so both spellings share one path and a second separator ends
    // up inside the fraction: "1.000,50" turns into "1.000.50", whose fraction "000.50" is
    // refused. "1.000" fails too, on its three cent digits, rather than being read as 1 euro.
    std::string normalised(trimmed(text));
    std::replace(normalised.begin(), normalised.end(), ',', '.');
    const auto point = normalised.find('.');
    const std::string_view whole = std::string_view(normalised).substr(0, point);
    const std::string_view fraction =
        point == std::string::npos ? std::string_view() : std::string_view(normalised).substr(point + 1);
    // Seven digits keep the sum below far inside the range of 64 bits. An amount such as 9999999
    // passes here and is stopped by the maximum further down.
    if (whole.empty() || whole.size() > 7 || !allDigits(whole)) return std::nullopt;
    if (point != std::string::npos && (fraction.empty() || fraction.size() > 2 || !allDigits(fraction)))
        return std::nullopt;
    std::int64_t cents = 0;
    for (char c : whole) cents = cents * 10 + (c - '0');
    cents *= 100;
    // A single digit counts tens of cents: "12,5" gives 1200 + 50, while "12,05" gives 1200 + 5.
    if (!fraction.empty()) cents += (fraction[0] - '0') * 10 + (fraction.size() > 1 ? fraction[1] - '0' : 0);
    if (cents > maximumBudgetCents) return std::nullopt;
    return cents;
}

std::string budgetAmountText(const AnyValue* stored)
{
    if (!stored) return {};
    // The number's shortest exact text, shifted two places: 1250.5 cents are 12.505 euros, with no
    // binary rounding on the way.
    std::string written;
    if (const auto whole = stored->intValue()) {
        written = std::to_string(*whole);
    } else if (const auto number = stored->doubleValue(); number && std::isfinite(*number)) {
        char buffer[400];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, *number, std::chars_format::fixed);
        if (result.ec != std::errc()) return {};
        written.assign(buffer, result.ptr);
    } else {
        return {};
    }
    const bool negative = !written.empty() && written.front() == '-';
    if (negative) written.erase(0, 1);
    const auto point = written.find('.');
    std::string digits = written.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : written.substr(point + 1);
    // Padding to three digits leaves at least one digit before the last two: 5 cents become "005",
    // then head "0" and tail "05", which reads "0.05".
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    std::string head = digits.substr(0, digits.size() - 2);
    std::string tail = digits.substr(digits.size() - 2) + fraction;
    head.erase(0, std::min(head.find_first_not_of('0'), head.size() - 1));
    while (!tail.empty() && tail.back() == '0') tail.pop_back();
    // Zero loses its sign, so a stored -0.0 reads "0", while -50 cents read "-0.5".
    const bool zero = head == "0" && tail.empty();
    return (negative && !zero ? "-" : "") + head + (tail.empty() ? "" : "." + tail);
}

BudgetMap budgetHistoryScopeFields(const BudgetMap& data)
{
    BudgetMap fields;
    for (const char* key : {"scope", "role", "uid"})
        if (const auto found = data.find(key); found != data.end()) fields.insert_or_assign(key, found->second);
    return fields;
}

bool isBudgetMonth(std::string_view text)
{
    // The length is tested first, because the fixed positions read after it rely on seven bytes
    // being there.
    if (text.size() != 7 || text[4] != '-' || !allDigits(text.substr(0, 4)) || !allDigits(text.substr(5))) return false;
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    return month >= 1 && month <= 12;
}

std::optional<BudgetMap> schoolBudgetPayload(const BudgetMap& target, std::string_view amount, std::string_view month,
                                             std::string_view reason)
{
    if (!isBudgetMonth(month)) return std::nullopt;
    const auto reasonText = trimmed(reason);
    // Characters, not bytes: the reason is typed in any script.
    if (reasonText.empty() || characterCount(reasonText) > maximumBudgetReasonLength) return std::nullopt;

    const auto versionAt = target.find("version");
    if (versionAt == target.end()) return std::nullopt;
    const auto version = finiteNumber(&versionAt->second);
    // A version must be a whole number from 0 to 2^53 - 1, the range in which a double holds every
    // integer exactly. Beyond it two different versions could compare as the same number.
    if (!version || *version != std::trunc(*version) || *version < 0 || *version > 9007199254740991.0) return std::nullopt;

    const auto* scope = textAt(target, "scope");
    static const std::vector<std::string_view> scopes{"organisation", "school", "role", "schoolRole", "person"};
    if (!scope || std::find(scopes.begin(), scopes.end(), *scope) == scopes.end()) return std::nullopt;

    // Stays null when the amount is blank. Text that is present but is no valid amount ends in no
    // map at all, so a typing error does not pass as removing the budget.
    AnyValue cents;
    if (!trimmed(amount).empty()) {
        const auto parsed = budgetAmountCents(amount);
        if (!parsed) return std::nullopt;
        cents = AnyValue(*parsed);
    }
    // The map is built from named fields only, so other entries of the target do not travel along.
    // The version goes in as the target stored it, not as the double it was checked as.
    BudgetMap change{{"scope", AnyValue(*scope)},
                     {"version", versionAt->second},
                     {"budgetCents", cents},
                     {"from", AnyValue(month)},
                     {"reason", AnyValue(reasonText)}};
    // A role counts only for the two role scopes and a uid only for a person; a stray one in
    // another target is left out of the map.
    if (*scope == "role" || *scope == "schoolRole") {
        const auto* role = textAt(target, "role");
        if (!role || (*role != "medewerker" && *role != "docent")) return std::nullopt;
        change["role"] = AnyValue(*role);
    }
    if (*scope == "person") {
        const auto* uid = textAt(target, "uid");
        if (!uid || uid->empty() || characterCount(*uid) > 128 || uid->find('/') != std::string::npos) return std::nullopt;
        change["uid"] = AnyValue(*uid);
    }
    return change;
}

std::optional<int> budgetAlertLevel(const AnyValue* measured, const AnyValue* budgetCents)
{
    const auto used = finiteNumber(measured);
    const auto budget = finiteNumber(budgetCents);
    if (!used || !budget || *used <= 0) return std::nullopt;
    // Rounded to whole cents first, since 0.29 * 100 comes out just under 29 as a double and would
    // miss a budget of 29 cents.
    const double usedCents = std::round(*used * 100);
    // Highest level first, so the first hit is the level reached: 45 euros against 5000 cents miss
    // 100, as 4500 < 5000, and give 90, as 4500 >= 4500.
    for (int level : {100, 90, 75, 50})
        if (usedCents >= level * *budget / 100) return level;
    return std::nullopt;
}

// The search must arrive trimmed and lower-cased; budgetRecipientMatches prepares it once for the
// whole list. An empty search matches every candidate that has a text id and is not left out.
bool budgetCandidateMatches(const BudgetMap& candidate, const std::vector<std::string>& leaveOut,
                            std::string_view preparedSearch)
{
    const auto* id = textAt(candidate, "id");
    if (!id || std::find(leaveOut.begin(), leaveOut.end(), *id) != leaveOut.end()) return false;
    if (preparedSearch.empty()) return true;
    const auto* name = textAt(candidate, "name");
    const auto* email = textAt(candidate, "email");
    return (name && lowered(*name).find(preparedSearch) != std::string::npos)
           || (email && email->find(preparedSearch) != std::string::npos);
}

std::vector<BudgetMap> budgetRecipientMatches(const std::vector<BudgetMap>& candidates,
                                              const std::vector<BudgetMap>& chosen, std::string_view search)
{
    const auto prepared = lowered(trimmed(search));
    std::vector<std::string> leaveOut;
    for (const auto& recipient : chosen)
        if (const auto* id = textAt(recipient, "id")) leaveOut.push_back(*id);
    std::vector<BudgetMap> result;
    for (const auto& candidate : candidates) {
        if (result.size() == 20) break;
        if (budgetCandidateMatches(candidate, leaveOut, prepared)) result.push_back(candidate);
    }
    return result;
}

void removeRecordsWithSameID(std::vector<BudgetMap>& records, const BudgetMap& record)
{
    const auto idOf = [](const BudgetMap& entry) {
        const auto* id = textAt(entry, "id");
        return id ? std::optional<std::string>(*id) : std::nullopt;
    };
    // Copied out before anything is erased, because `record` may itself be an element of
    // `records`.
    const auto id = idOf(record);
    std::erase_if(records, [&](const BudgetMap& entry) { return idOf(entry) == id; });
}

std::vector<std::vector<std::string>> acknowledgementBatches(const std::vector<std::string>& ids, std::size_t batch)
{
    std::vector<std::vector<std::string>> calls;
    // A batch of 0 would never move `start` forward.
    if (batch == 0) return calls;
    // 1,200 ids in batches of 500 give calls of 500, 500 and 200; the end of the last one is
    // capped at the size of the list.
    for (std::size_t start = 0; start < ids.size(); start += batch)
        calls.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(start),
                           ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + batch)));
    return calls;
}

} // namespace Korvane::Admin
