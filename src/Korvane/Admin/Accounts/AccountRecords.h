// The accounts screen's pure rules: stored accounts, change checks, batch requests and export encoders.

#pragma once

#include "Korvane/Admin/Records/AdminRecords.h"

#include "DesktopCore/AnyValue.h"

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The accounts screen's pure rules: reading a stored account, the checks a change makes against the
// stored state, the batch request and its notice, the file deletion guard and the export encoders.
// Stateless; any thread.
namespace Korvane::Admin {

// Trimmed of white space and line breaks at both ends, then lower-cased: how an account's e-mail
// meets the e-mail of a pupil or staff record.
std::string normalizedEmail(std::string_view email);

// Only the text "No" disables; any other value, or none, counts as enabled.
bool storedAccountEnabled(const DesktopCore::AnyValue* value);
// "Yes" or "No": every write of the enabled state is text, never a Boolean.
std::string enabledText(bool enabled);

// The row of a stored account; none only when `allowedEmails` is given and does not hold the
// account's normalised e-mail. The row keeps the e-mail as stored.
std::optional<AdminAccount> decodeAdminAccount(std::string_view id, const Record& data,
                                               const std::set<std::string, std::less<>>* allowedEmails);
// Most recent sign-in first, never signed in last; stable.
void accountLastLoginOrder(std::vector<AdminAccount>& accounts);

// Whether one expected value of a change still holds for the stored document: "enabled" by the
// enabled state, "interfaceMode" as text ("advanced" when none), any other key by value (numbers
// by value, an absent field only equal to null).
bool expectedValueHolds(std::string_view key, const Record& stored, const DesktopCore::AnyValue& expected);
// The stored account is still the row's: its tenant and its e-mail unchanged.
bool accountStillMatches(const Record& stored, const AdminAccount& row, std::string_view tenantKey);

// The four change kinds of a batch, compared exactly.
bool isAccountChangeKind(std::string_view kind);
// 1 to 100 rows, each id once, a known kind; anything else refuses the whole batch before a write.
bool accountBatchIsWellFormed(const std::vector<AdminAccount>& accounts, std::string_view kind);
// "<success text>: <succeeded> / <total>".
std::string accountBatchNotice(std::string_view successText, std::size_t succeeded, std::size_t total);

// A file record the console may delete for the account: this tenant's, created by that account,
// not owned by the institution (the field's presence alone, whatever its value), not hidden.
bool accountFileDeletable(const Record& file, std::string_view tenantKey, std::string_view accountID);

// The export encoders. A CSV document: every cell quoted (quotes doubled), a leading apostrophe
// before a cell whose trimmed text starts with "=", "+", "-" or "@" so a spreadsheet never reads
// it as a formula; a byte-order mark, then the lines, each ended by CRLF.
std::string csvCell(std::string_view cell);
std::string csvText(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows);
// One Markdown table cell with its backslashes, line breaks, HTML characters and the inline
// punctuation escaped, and a line of such cells.
std::string markdownCell(std::string_view cell);
// The export's twelve columns in order: the item's data key and the header's catalogue key.
struct AccountExportColumn {
    std::string_view dataKey;
    std::string_view headerKey;
};
extern const std::array<AccountExportColumn, 12> accountExportColumns;
// One export cell: "enabled", "started" and "recordedComplete" the yes or no text (yes only for the
// Boolean true); "role" a known role's translated label; anything else the value as plain text,
// empty when absent.
std::string exportCellText(std::string_view dataKey, const Record& item, const std::function<std::string(std::string_view)>& translate);
std::string markdownTableRow(const std::vector<std::string>& cells);
std::string markdownTable(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows);

} // namespace Korvane::Admin
