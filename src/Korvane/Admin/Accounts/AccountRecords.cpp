// The accounts screen's pure rules over stored accounts, changes, batch requests and exports.

#include "Korvane/Admin/Accounts/AccountRecords.h"

#include <QString>

#include <algorithm>
#include <unordered_set>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Reads loosely typed stored records and turns them into account rows, yes-or-no decisions and
// export text, keeping no state between calls. Lookups go mostly through field and textField,
// where absence is a null pointer, so the rules themselves decide what a missing value means.
// decodeAdminAccount builds the row, and accountStillMatches and expectedValueHolds later hold a
// row or an expected value against the stored document. The CSV and Markdown encoders build from
// cell to line to whole text.
const AnyValue* field(const Record& record, std::string_view key)
{
    const auto found = record.find(std::string(key));
    return found == record.end() ? nullptr : &found->second;
}

// A value of another type gives null just as a missing key does. The pointer aims into the record
// and must not outlive it.
const std::string* textField(const Record& record, std::string_view key)
{
    const auto* value = field(record, key);
    return value ? value->stringValue() : nullptr;
}

// Only these six ASCII characters count. Bytes of a multi-byte UTF-8 character never match, so
// trimming cannot cut one in half.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace

std::string normalizedEmail(std::string_view email)
{
    const auto core = trimmed(email);
    // Lower-casing goes through QString so that letters outside ASCII are handled too; " ABC\n"
    // becomes "abc".
    return QString::fromUtf8(core.data(), static_cast<qsizetype>(core.size())).toLower().toStdString();
}

bool storedAccountEnabled(const AnyValue* value)
{
    const auto* text = value ? value->stringValue() : nullptr;
    // The comparison is exact: "no" in small letters or a Boolean false still counts as enabled.
    return !(text && *text == "No");
}

std::string enabledText(bool enabled) { return enabled ? "Yes" : "No"; }

std::optional<AdminAccount> decodeAdminAccount(std::string_view id, const Record& data,
                                               const std::set<std::string, std::less<>>* allowedEmails)
{
    const auto* email = textField(data, "email");
    // An account without a text e-mail is looked up as empty text, so a given list normally leaves
    // it out.
    if (allowedEmails && !allowedEmails->contains(normalizedEmail(email ? *email : std::string()))) return std::nullopt;
    AdminAccount account;
    account.id = std::string(id);
    account.email = email ? *email : std::string();
    // "naam" is read only when "displayName" is absent or not text; an empty "displayName" still
    // wins.
    if (const auto* display = textField(data, "displayName")) account.name = *display;
    else if (const auto* name = textField(data, "naam")) account.name = *name;
    if (const auto role = referenceID(field(data, "permissions"))) account.roleID = *role;
    account.enabled = storedAccountEnabled(field(data, "enabled"));
    if (const auto* anonymous = field(data, "isAnoniem"); anonymous && anonymous->boolValue())
        account.anonymous = *anonymous->boolValue();
    account.lastLogin = adminDate(field(data, "laatsteInlog"));
    if (const auto* mode = textField(data, "interfaceMode")) account.interfaceMode = *mode;
    return account;
}

void accountLastLoginOrder(std::vector<AdminAccount>& accounts)
{
    std::ranges::stable_sort(accounts, [](const AdminAccount& a, const AdminAccount& b) {
        // Handles the missing dates before either is dereferenced. Two accounts without a date
        // compare as equal, which the sort requires and which keeps their given order.
        if (!a.lastLogin || !b.lastLogin) return a.lastLogin.has_value() && !b.lastLogin.has_value();
        return *a.lastLogin > *b.lastLogin;
    });
}

bool expectedValueHolds(std::string_view key, const Record& stored, const AnyValue& expected)
{
    const auto* value = field(stored, key);
    if (key == "enabled") {
        const auto* wanted = expected.stringValue();
        // With nothing stored the account counts as enabled, so an expected "Yes" holds and "No"
        // does not. An expected value that is not text is treated like "No".
        return storedAccountEnabled(value) == (wanted && *wanted == "Yes");
    }
    if (key == "interfaceMode") {
        const auto* wanted = expected.stringValue();
        const auto* text = value ? value->stringValue() : nullptr;
        return wanted && *wanted == (text ? *text : std::string("advanced"));
    }
    if (!value) return expected.isNull();
    // Numbers are settled here by value, so a whole 3 matches 3.0 before the general comparison is
    // reached.
    if (const auto left = value->numberValue(), right = expected.numberValue(); left && right) return *left == *right;
    return *value == expected;
}

bool accountStillMatches(const Record& stored, const AdminAccount& row, std::string_view tenantKey)
{
    const auto* meta = field(stored, "_fl_meta_");
    const auto* map = meta ? meta->mapValue() : nullptr;
    const auto* locale = map ? textField(*map, "locale") : nullptr;
    const auto* email = textField(stored, "email");
    // The e-mail is compared exactly as stored, without normalizedEmail, so even a change of case
    // counts as a changed account. A document without a tenant or e-mail never matches.
    return locale && *locale == tenantKey && email && *email == row.email;
}

bool isAccountChangeKind(std::string_view kind)
{
    return kind == "interfaceMode" || kind == "role" || kind == "enabled" || kind == "delete";
}

bool accountBatchIsWellFormed(const std::vector<AdminAccount>& accounts, std::string_view kind)
{
    if (accounts.empty() || accounts.size() > 100 || !isAccountChangeKind(kind)) return false;
    std::unordered_set<std::string> seen;
    // insert reports false for an id already seen, so the ids a, b, a refuse the batch at the
    // third row.
    return std::ranges::all_of(accounts, [&](const AdminAccount& account) { return seen.insert(account.id).second; });
}

std::string accountBatchNotice(std::string_view successText, std::size_t succeeded, std::size_t total)
{
    return std::string(successText) + ": " + std::to_string(succeeded) + " / " + std::to_string(total);
}

bool accountFileDeletable(const Record& file, std::string_view tenantKey, std::string_view accountID)
{
    if (file.empty()) return false;
    const auto* meta = field(file, "_fl_meta_");
    const auto* map = meta ? meta->mapValue() : nullptr;
    if (!map) return false;
    const auto* locale = textField(*map, "locale");
    const auto* creator = textField(*map, "createdBy");
    // A missing tenant or creator refuses the deletion just as a different one does.
    if (!locale || *locale != tenantKey || !creator || *creator != accountID) return false;
    if (file.contains("institutionalOwnership")) return false;
    const auto* hidden = field(file, "hiddenInFileManager");
    // Only a Boolean true hides the file; an absent field or a value of another type leaves it
    // deletable.
    return !(hidden && hidden->boolValue() && *hidden->boolValue());
}

std::string csvCell(std::string_view cell)
{
    std::string result = "\"";
    const auto core = trimmed(cell);
    // Trimming serves only this test; the cell keeps its white space. A cell holding a space and
    // =1+1 is written as "' =1+1".
    if (!core.empty() && std::string_view("=+-@").find(core.front()) != std::string_view::npos) result += '\'';
    for (const char c : cell) {
        // A quote is written twice, so a"b becomes "a""b" and does not end the cell early.
        if (c == '"') result += '"';
        result += c;
    }
    result += '"';
    return result;
}

std::string csvText(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows)
{
    const auto line = [](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t i = 0; i < cells.size(); ++i) text += (i ? "," : "") + csvCell(cells[i]);
        return text;
    };
    // The byte-order mark lets spreadsheet programs read the file as UTF-8.
    std::string text = "\xEF\xBB\xBF" + line(headers);
    // The line break comes before each row and once more at the end, so a table with headers alone
    // still ends in a single CRLF.
    for (const auto& row : rows) text += "\r\n" + line(row);
    return text + "\r\n";
}

std::string markdownCell(std::string_view cell)
{
    std::string result;
    for (const char c : cell) {
        switch (c) {
        case '\\': result += "\\\\"; break;
        case '\n':
        // A table row must stay on one line. Each character is replaced by itself, so a CRLF pair
        // becomes two spaces.
        case '\r': result += ' '; break;
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        // An unescaped bar would split the cell in two; a|b is written as a\|b. The text is walked
        // once, so backslashes added here are not escaped again.
        case '|':
        case '[':
        case ']':
        case '(':
        case ')':
        case '!':
        case '*':
        case '_':
        case '`':
        case '#':
            result += '\\';
            result += c;
            break;
        default: result += c;
        }
    }
    return result;
}

std::string markdownTableRow(const std::vector<std::string>& cells)
{
    std::string line = "|";
    for (const auto& cell : cells) line += " " + markdownCell(cell) + " |";
    return cells.empty() ? "|  |" : line;
}

std::string markdownTable(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows)
{
    // The separator line passes through markdownCell as well, which works because it leaves
    // hyphens alone; escaping them would break the table.
    std::string text = markdownTableRow(headers) + "\n" + markdownTableRow(std::vector<std::string>(headers.size(), "---"));
    for (const auto& row : rows) text += "\n" + markdownTableRow(row);
    return text;
}

// The order here is the order of the exported columns. exportCellText compares some of these data
// keys by name, so a renamed key has to change in both places.
const std::array<AccountExportColumn, 12> accountExportColumns{{
    {"name", "SHARED.ACCOUNTS.TABLE_HEADERS.NAME"},
    {"email", "SHARED.ACCOUNTS.TABLE_HEADERS.EMAIL"},
    {"role", "SHARED.ACCOUNT.ROLES_LABEL"},
    {"school", "SHARED.ACCOUNTS.TABLE_HEADERS.HOOFDVESTIGING"},
    {"createdAt", "SHARED.ACCOUNTS.TABLE_HEADERS.CREATED"},
    {"lastLogin", "SHARED.ACCOUNTS.TABLE_HEADERS.LAST_LOGIN"},
    {"enabled", "SHARED.ACCOUNTS.TABLE_HEADERS.CAN_LOGIN"},
    {"started", "SHARED.ACCOUNTS.TABLE_HEADERS.ELEARNING"},
    {"recordedComplete", "ELEARNING_UX.RECORDED_COMPLETE"},
    {"percentage", "SKILLS.PROGRESS"},
    {"completed", "SHARED.ACCOUNTS.PROGRESS_LABELS.COMPLETED_LESSONS"},
    {"total", "SHARED.ACCOUNTS.PROGRESS_LABELS.TOTAL_LESSONS"},
}};

std::string exportCellText(std::string_view dataKey, const Record& item, const std::function<std::string(std::string_view)>& translate)
{
    const auto found = item.find(dataKey);
    const DesktopCore::AnyValue* value = found == item.end() ? nullptr : &found->second;
    // Tested before the check for absence, so a missing flag reads as no instead of an empty cell.
    // Text such as "Yes" also reads as no, unlike in storedAccountEnabled.
    if (dataKey == "enabled" || dataKey == "started" || dataKey == "recordedComplete")
        return translate(value && value->boolValue() == true ? "COMMON.YES" : "COMMON.NO");
    if (!value) return {};
    // A role without a known label falls through and is exported as its stored text.
    if (dataKey == "role" && value->stringValue())
        if (const auto key = roleLabelKey(*value->stringValue())) return translate(*key);
    if (const auto* text = value->stringValue()) return *text;
    // Whole numbers are tried before doubles, so they print in full. Doubles get at most 15
    // significant digits, which prints 0.1 + 0.2 as 0.3.
    if (const auto whole = value->intValue()) return std::to_string(*whole);
    if (const auto number = value->doubleValue()) return QString::number(*number, 'g', 15).toStdString();
    if (const auto flag = value->boolValue()) return *flag ? "true" : "false";
    return {};
}

} // namespace Korvane::Admin
