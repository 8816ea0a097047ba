// The accounts screen's rules as tables: reading a stored account, the expected values a change
// checks, the batch request, the file guard and the export cells.

#include "Korvane/Admin/Accounts/AccountRecords.h"
#include "Korvane/Admin/Accounts/AdminAccounts.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;

// The tenant sits one level down, as "locale" inside the "_fl_meta_" map, and accountStillMatches
// compares it there. The record holds nothing else, so a test adds the fields it is about on top.
Record meta(std::string locale) { return {{"_fl_meta_", AnyValue::map({{"locale", AnyValue(std::move(locale))}})}}; }

// Disabling is an exact, case-sensitive match with the text "No". A Boolean false leaves the
// account enabled, so code that switches an account off has to write text, and a record without
// the field counts as enabled.
TEST(AccountRecords, OnlyTheTextNoDisables)
{
    struct Case {
        const char* name;
        std::optional<AnyValue> stored;
        bool enabled;
    };
    const std::vector<Case> cases{
        {"No", AnyValue("No"), false},   {"no", AnyValue("no"), true},  {"false", AnyValue(false), true},
        {"missing", std::nullopt, true}, {"empty", AnyValue(""), true}, {"Yes", AnyValue("Yes"), true},
    };
    for (const auto& entry : cases) {
        Record data{{"email", AnyValue("a@b.test")}};
        // A missing value is left out of the record instead of being stored as null, so this case
        // tests real absence.
        if (entry.stored) data["enabled"] = *entry.stored;
        // With no set of allowed addresses passed, the decoder has no address to filter on, and an
        // empty result would mean that decoding itself failed.
        const auto row = decodeAdminAccount("a1", data, nullptr);
        ASSERT_TRUE(row) << entry.name;
        EXPECT_EQ(row->enabled, entry.enabled) << entry.name;
    }
    // The way back must give the texts the decoder understands: "No" written from false reads as
    // disabled again, and "Yes" reads as enabled.
    EXPECT_EQ(enabledText(true), "Yes");
    EXPECT_EQ(enabledText(false), "No");
}

// A field counts when its stored type fits. A value of the wrong type is treated as absent and the
// fallback applies, without the whole row failing.
TEST(AccountRecords, ARowTakesNameRoleModeAndLastLoginByTheirTypes)
{
    const DesktopCore::DocumentReference role{"(default)", "permissies/leerling"};
    const Record data{{"email", AnyValue(" Ann@School.TEST ")}, {"displayName", AnyValue("")}, {"naam", AnyValue("Ann")},
                      {"permissions", AnyValue(role)}, {"isAnoniem", AnyValue(true)},
                      {"interfaceMode", AnyValue(std::int64_t{3})}, {"laatsteInlog", AnyValue("2026-03-01T10:00:00Z")}};
    const auto row = decodeAdminAccount("a1", data, nullptr);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "") << "an empty display name is a name";
    EXPECT_EQ(row->email, " Ann@School.TEST ") << "kept as stored";
    // The role is the last part of the reference's path: "permissies/leerling" gives "leerling".
    EXPECT_EQ(row->roleID, "leerling");
    EXPECT_TRUE(row->anonymous);
    EXPECT_EQ(row->interfaceMode, "advanced") << "a number is no mode";
    EXPECT_TRUE(row->lastLogin);

    // A numeric displayName is not text, so "naam" supplies "Bo". That differs from the row above,
    // where an empty displayName is text and wins over "Ann".
    const auto numbered = decodeAdminAccount("a2", {{"displayName", AnyValue(std::int64_t{1})}, {"naam", AnyValue("Bo")},
                                                    {"permissions", AnyValue("permissies/admin")}},
                                             nullptr);
    EXPECT_EQ(numbered->name, "Bo");
    EXPECT_EQ(numbered->roleID, "") << "text is no reference";
    EXPECT_EQ(numbered->email, "");

    const std::set<std::string, std::less<>> allowed{"ann@school.test"};
    EXPECT_TRUE(decodeAdminAccount("a1", data, &allowed));
    EXPECT_FALSE(decodeAdminAccount("a2", {}, &allowed)) << "no e-mail is only allowed when the empty text is";
}

// The order is newest first, and a row without a login has no date to compare, so it needs a place
// of its own. The input starts with that row, so leaving the list as it was would fail.
TEST(AccountRecords, LastLoginOrderPutsNeverSignedInLast)
{
    std::vector<AdminAccount> accounts(3);
    accounts[0].id = "never";
    accounts[1].id = "old";
    accounts[1].lastLogin = AdminDate(std::chrono::seconds(100));
    accounts[2].id = "new";
    accounts[2].lastLogin = AdminDate(std::chrono::seconds(200));
    accountLastLoginOrder(accounts);
    EXPECT_EQ(accounts[0].id, "new");
    EXPECT_EQ(accounts[1].id, "old");
    EXPECT_EQ(accounts[2].id, "never");
}

// An expected value is compared with what the stored field means, not with its raw content. A
// missing "enabled" means "Yes" and a missing mode means "advanced", so an account nobody ever
// changed still passes the check before a write.
TEST(AccountRecords, ExpectedValuesCompareWithTheStoredState)
{
    const DesktopCore::DocumentReference leerling{"(default)", "permissies/leerling"};
    struct Case {
        const char* name;
        const char* key;
        std::optional<AnyValue> stored;
        AnyValue expected;
        bool holds;
    };
    const std::vector<Case> cases{
        {"Yes matches a missing field", "enabled", std::nullopt, AnyValue("Yes"), true},
        {"No does not match a missing field", "enabled", std::nullopt, AnyValue("No"), false},
        {"No matches No", "enabled", AnyValue("No"), AnyValue("No"), true},
        {"a Boolean false is enabled", "enabled", AnyValue(false), AnyValue("Yes"), true},
        {"advanced matches no mode", "interfaceMode", std::nullopt, AnyValue("advanced"), true},
        {"basic does not match no mode", "interfaceMode", std::nullopt, AnyValue("basic"), false},
        {"a mode that is not text never matches", "interfaceMode", AnyValue("basic"), AnyValue(true), false},
        {"the same reference", "permissions", AnyValue(leerling), AnyValue(leerling), true},
        {"another reference", "permissions", AnyValue(DesktopCore::DocumentReference{"(default)", "permissies/admin"}),
         AnyValue(leerling), false},
        {"an absent field is null", "permissions", std::nullopt, AnyValue(), true},
        {"numbers by value", "order", AnyValue(std::int64_t{2}), AnyValue(2.0), true},
    };
    for (const auto& entry : cases) {
        // Each case starts from an empty record, so a field of an earlier case cannot satisfy a
        // later one.
        Record stored;
        if (entry.stored) stored[entry.key] = *entry.stored;
        EXPECT_EQ(expectedValueHolds(entry.key, stored, entry.expected), entry.holds) << entry.name;
    }

    // A row still matches when both the tenant and the e-mail agree. Each is broken on its own
    // below, so neither check can hide the other.
    AdminAccount row;
    row.email = "ann@school.test";
    auto stored = meta("demoschool");
    stored["email"] = AnyValue("ann@school.test");
    EXPECT_TRUE(accountStillMatches(stored, row, "demoschool"));
    EXPECT_FALSE(accountStillMatches(stored, row, "andere")) << "another tenant's account";
    stored["email"] = AnyValue("ANN@school.test");
    EXPECT_FALSE(accountStillMatches(stored, row, "demoschool")) << "a changed e-mail";
}

TEST(AccountRecords, ABatchIsOneToAHundredDistinctRowsOfAnExactKind)
{
    // Gives count rows with the distinct ids a0, a1 and so on, so a refusal of these lists comes
    // from their size and not from a repeated id.
    const auto rows = [](std::size_t count) {
        std::vector<AdminAccount> accounts(count);
        for (std::size_t i = 0; i < count; ++i) accounts[i].id = "a" + std::to_string(i);
        return accounts;
    };
    EXPECT_FALSE(accountBatchIsWellFormed(rows(0), "role"));
    EXPECT_TRUE(accountBatchIsWellFormed(rows(1), "role"));
    // The upper bound is inclusive: 100 rows pass and 101 do not.
    EXPECT_TRUE(accountBatchIsWellFormed(rows(100), "delete"));
    EXPECT_FALSE(accountBatchIsWellFormed(rows(101), "delete"));
    auto repeated = rows(3);
    // The ids are now a0, a1, a0. The repeat is not next to its twin, so comparing neighbours
    // alone would miss it.
    repeated[2].id = "a0";
    EXPECT_FALSE(accountBatchIsWellFormed(repeated, "enabled"));
    for (const char* kind : {"role", "enabled", "interfaceMode", "delete"}) EXPECT_TRUE(isAccountChangeKind(kind)) << kind;
    for (const char* kind : {"Role", "ENABLED", "interfacemode", "", "name"}) EXPECT_FALSE(isAccountChangeKind(kind)) << kind;
    // The first number is the rows that succeeded and the second is the size of the batch.
    EXPECT_EQ(accountBatchNotice("Saved", 3, 5), "Saved: 3 / 5");
}

// Deleting needs the tenant and the creator to match together, and the record must be neither
// institutional nor hidden. An empty record names no creator or tenant and is refused.
TEST(AccountRecords, AFileIsDeletedOnlyWhenTheAccountMadeItForThisTenant)
{
    const auto file = [](std::string locale, std::string creator) {
        return Record{{"_fl_meta_", AnyValue::map({{"locale", AnyValue(std::move(locale))}, {"createdBy", AnyValue(std::move(creator))}})}};
    };
    EXPECT_TRUE(accountFileDeletable(file("demoschool", "u1"), "demoschool", "u1"));
    EXPECT_FALSE(accountFileDeletable(file("demoschool", "u2"), "demoschool", "u1")) << "another creator";
    EXPECT_FALSE(accountFileDeletable(file("andere", "u1"), "demoschool", "u1")) << "another tenant";
    EXPECT_FALSE(accountFileDeletable({}, "demoschool", "u1"));
    // Here the presence of the field decides, not its value: null and false block the deletion
    // just as "school" does.
    for (const auto& owned : {AnyValue(), AnyValue(false), AnyValue("school")}) {
        auto record = file("demoschool", "u1");
        record["institutionalOwnership"] = owned;
        EXPECT_FALSE(accountFileDeletable(record, "demoschool", "u1")) << owned.describe();
    }
    auto hidden = file("demoschool", "u1");
    hidden["hiddenInFileManager"] = AnyValue(true);
    EXPECT_FALSE(accountFileDeletable(hidden, "demoschool", "u1"));
    // The hidden flag is read the other way round from the ownership field: it must be a Boolean
    // true, and the text "true" leaves the file deletable.
    hidden["hiddenInFileManager"] = AnyValue("true");
    EXPECT_TRUE(accountFileDeletable(hidden, "demoschool", "u1")) << "only the Boolean hides";
}

// A spreadsheet may run a cell that starts with =, +, - or @, so such a cell gets an apostrophe in
// front. Quotes go around each cell, and a quote inside is doubled.
TEST(AccountExport, CsvCellsAreQuotedAndFormulasDisarmed)
{
    struct Case {
        const char* cell;
        const char* written;
    };
    // Leading spaces are skipped when looking for the sign, so "  -5" is disarmed and keeps its
    // spaces. A sign further in, as in "a-b", is harmless, and a cell of spaces has no sign at
    // all.
    const std::vector<Case> cases{
        {"=1+1", "\"'=1+1\""}, {"  -5", "\"'  -5\""}, {"+31 6", "\"'+31 6\""}, {"@home", "\"'@home\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"", "\"\""}, {"   ", "\"   \""}, {"a-b", "\"a-b\""},
    };
    for (const auto& entry : cases) EXPECT_EQ(csvCell(entry.cell), entry.written) << entry.cell;
    // The text opens with the UTF-8 byte order mark, lines end in CRLF including the last one, and
    // disarming applies to the body cells here too.
    EXPECT_EQ(csvText({"Name", "E-mail"}, {{"Ann", "a@b"}, {"=2", ""}}),
              "\xEF\xBB\xBF\"Name\",\"E-mail\"\r\n\"Ann\",\"a@b\"\r\n\"'=2\",\"\"\r\n");
}

TEST(AccountExport, MarkdownCellsEscapeWhatWouldBreakTheTable)
{
    struct Case {
        const char* cell;
        const char* written;
    };
    // A line feed and a carriage return each become one space, because a table row must stay on
    // one line: "two\nlines\r" ends with a space for that reason. Angle brackets and ampersands
    // become entities, so no HTML gets through.
    const std::vector<Case> cases{
        {"a|b", "a\\|b"}, {"[x](y)", "\\[x\\]\\(y\\)"}, {"!*_`#", "\\!\\*\\_\\`\\#"}, {"back\\slash", "back\\\\slash"},
        {"two\nlines\r", "two lines "}, {"<b>&", "&lt;b&gt;&amp;"}, {"plain", "plain"},
    };
    for (const auto& entry : cases) EXPECT_EQ(markdownCell(entry.cell), entry.written) << entry.cell;
    // Without rows the header and its separator still come out, and the text ends without a
    // newline.
    EXPECT_EQ(markdownTable({"A", "B"}, {}), "| A | B |\n| --- | --- |");
    EXPECT_EQ(markdownTable({"A"}, {{"x|y"}}), "| A |\n| --- |\n| x\\|y |");
}

// The table as a GitHub-flavoured Markdown reader sees it: the text of every header and body cell
// of cmark-gfm's HTML, entities decoded, row by row.
std::vector<std::vector<std::string>> cellsReadBack(const std::string& markdown)
{
    QProcess reader;
    reader.start(QStringLiteral("cmark-gfm"), {QStringLiteral("--extension"), QStringLiteral("table")});
    // A reader that does not start gives no rows, which the caller notices as a wrong row count.
    if (!reader.waitForStarted()) return {};
    reader.write(QByteArray::fromStdString(markdown));
    // The reader works on its whole input, so the write side must be closed or it would wait for
    // more and never finish.
    reader.closeWriteChannel();
    reader.waitForFinished();
    const auto html = QString::fromUtf8(reader.readAllStandardOutput());
    std::vector<std::vector<std::string>> rows;
    // The lazy group stops at the nearest closing tag; a greedy one would swallow the whole table
    // as one row. The dot must match newlines because a row's HTML spans several lines.
    static const QRegularExpression rowPattern(QStringLiteral("<tr>(.*?)</tr>"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression cellPattern(QStringLiteral("<t[hd]>(.*?)</t[hd]>"), QRegularExpression::DotMatchesEverythingOption);
    for (auto row = rowPattern.globalMatch(html); row.hasNext();) {
        auto& cells = rows.emplace_back();
        for (auto cell = cellPattern.globalMatch(row.next().captured(1)); cell.hasNext();) {
            auto text = cell.next().captured(1);
            text.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&lt;"), QStringLiteral("<"));
            // The ampersand is decoded last. A cell with the literal text "&lt;" arrives as
            // "&amp;lt;"; decoding the ampersand first would turn it into "<" in the next step.
            text.replace(QStringLiteral("&gt;"), QStringLiteral(">")).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            cells.push_back(text.toStdString());
        }
    }
    return rows;
}

// The escaping is judged by a real parser instead of by expected strings: whatever markdownCell
// writes must come back as the original text, in the same cell.
TEST(AccountExport, AMarkdownReaderParsesTheSameTableBack)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("cmark-gfm")).isEmpty()) << "cmark-gfm is part of the bootstrap";
    const std::vector<std::string> headers{"Naam", "E-mail", "Rol | functie"};
    // The cells mix links, emphasis, code marks, HTML, entities, trailing backslashes and an
    // already escaped pipe. Each would change the text or shift the columns if it went through
    // unescaped.
    const std::vector<std::vector<std::string>> rows{
        {"Ann [x](https://a.test)", "a_b*c*@school.test", "`code` #1 !"},
        {"<script>&amp;", "back\\slash\\", "two\nlines"},
        {"**bold**", "~~", "= 1 + 1"},
        {"", "a\\|b", "&lt;"},
    };
    const auto read = cellsReadBack(markdownTable(headers, rows));
    // The header counts as a row, so four body rows must give five. The Markdown is printed on
    // failure because a broken row shows there first.
    ASSERT_EQ(read.size(), rows.size() + 1) << markdownTable(headers, rows);
    EXPECT_EQ(read[0], headers);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto expected = rows[i];
        // A newline is the one thing that does not survive, since markdownCell writes it as a
        // space: "two\nlines" is expected back as "two lines".
        for (auto& cell : expected) std::ranges::replace(cell, '\n', ' ');
        EXPECT_EQ(read[i + 1], expected) << "row " << i;
    }
}

TEST(AccountExport, CellsReadTheItemAndHeadersMustDiffer)
{
    // The angle brackets mark text that went through the translator, so a label can be told from a
    // raw value.
    const auto translate = [](std::string_view key) { return "<" + std::string(key) + ">"; };
    const Record item{{"enabled", AnyValue(true)},       {"started", AnyValue("true")},  {"percentage", AnyValue(std::int64_t{42})},
                      {"completed", AnyValue(2.5)},      {"role", AnyValue("leerling")}, {"school", AnyValue("=Noord")},
                      {"createdAt", AnyValue()},         {"total", AnyValue(false)}};
    // Yes/no columns accept a Boolean true alone: the text "true" and a missing key both give no.
    // Other columns print their value, so "total" shows "false" and a null or missing value an
    // empty cell. "=Noord" stays as it is, because disarming belongs to csvCell.
    const std::pair<const char*, std::string> cells[] = {
        {"enabled", "<COMMON.YES>"}, {"started", "<COMMON.NO>"}, {"recordedComplete", "<COMMON.NO>"},
        {"percentage", "42"}, {"completed", "2.5"}, {"school", "=Noord"}, {"createdAt", ""}, {"name", ""},
        {"total", "false"},
    };
    for (const auto& [key, text] : cells) EXPECT_EQ(exportCellText(key, item, translate), text) << key;
    EXPECT_NE(exportCellText("role", item, translate), "leerling") << "a known role shows its label";
    // A role without a label of its own is shown as stored rather than left blank.
    EXPECT_EQ(exportCellText("role", {{"role", AnyValue("ouder")}}, translate), "ouder");

    // The second item is empty on purpose: it must still give a full row, so the columns stay
    // aligned.
    const auto table = AccountExport::table({item, {}}, translate);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->first.size(), 12u);
    ASSERT_EQ(table->second.size(), 2u);
    EXPECT_EQ(table->second[1][6], "<COMMON.NO>") << "an item without the key is not enabled";
    // A translator that answers the same text for each key makes the headers equal, and then there
    // is no table at all.
    EXPECT_FALSE(AccountExport::table({item}, [](std::string_view) { return std::string("Kolom"); }))
        << "equal headers would hide which column is which";
}

// Trimming covers tabs and line ends besides spaces, lower-casing reaches beyond ASCII (É becomes
// é), and text of nothing but spaces becomes empty.
TEST(AccountRecords, NormalisedEmailsAreTrimmedAndLowerCased)
{
    EXPECT_EQ(normalizedEmail(" \tAnn@School.TEST\r\n"), "ann@school.test");
    EXPECT_EQ(normalizedEmail("ÉLLA@x.test"), "élla@x.test");
    EXPECT_EQ(normalizedEmail("  "), "");
}

} // namespace
} // namespace Korvane::Admin
