/*
 * Exercises the SQLite wrapper through its public interface, running statements on real in-memory
 * and on-disk databases so that the engine's own behaviour backs the expectations. The value and
 * row tests come first and need no connection, then opening, statements, transactions and
 * migrations build on one another. Fixtures give each test its own folder or its own in-memory
 * database, so the tests share no data and can run in any order. Fallible calls return an expected
 * value, and single-row queries put an optional inside it, which is why results are often
 * unwrapped twice. Tests that provoke an error often run one more statement afterwards, to show
 * that the connection survived.
 */
#include "DesktopCore/SQLiteDatabase.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/Log.h"

#include "support/TemporaryFolder.h"
#include "support/LogCapture.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace DesktopCore;
using TestSupport::LogCapture;
using namespace std::string_literals;

namespace {

// ADD_FAILURE records the problem but does not stop the test, so a failed open comes back as a
// null pointer. Callers have to assert on the result before they dereference it.
std::shared_ptr<SQLiteDatabase> openOrFail(const std::string& path,
                                           std::chrono::milliseconds busyTimeout = SQLiteDatabase::defaultBusyTimeout)
{
    auto opened = SQLiteDatabase::open(path, busyTimeout);
    if (!opened) ADD_FAILURE() << "open " << path << ": " << opened.error().description();
    return opened ? *opened : nullptr;
}

// A table name cannot be a bound parameter, so it is joined into the SQL as it stands and must be
// a plain identifier. The result is -1 when the query fails, which keeps a missing table distinct
// from an empty one, which gives 0.
int64_t countRows(SQLiteDatabase& db, const std::string& table)
{
    auto row = db.queryFirst("SELECT count(*) AS n FROM " + table);
    return row && *row ? (*row)->int64("n").value_or(-1) : -1;
}

// The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits. The
// fallback 0xFFFF is larger than 07777, so a path that cannot be examined matches no real mode.
unsigned permissionsOf(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0xFFFF;
}

// GoogleTest builds a new fixture object for each test, so each one works in its own folder. The
// folder object is a member and therefore lives until the test body and its local connections are
// finished.
class DatabaseFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = temporary.path();
    }

    TestSupport::TemporaryFolder temporary{"sqlite-tests"};
    std::filesystem::path root;
};

} // namespace

// --- SQLValue and its parameter conversion ---------------------------------------------------------

TEST(SQLValueTest, BindableConversionsPickTheIntendedKind)
{
    // A C string must never bind as a Boolean (the pointer-to-bool conversion is a standard one).
    static_assert(!std::is_convertible_v<size_t, SQLValue>, "unsigned 64-bit values may not fit");
    static_assert(!std::is_convertible_v<char, SQLValue>, "a char is a text mistaken for a number");
    // An optional of a bindable type must itself be bindable, since callers pass absent values
    // this way and expect NULL to be stored.
    static_assert(SQLBindable<std::optional<std::string>>);

    const Bytes bytes{1, 2};
    struct Case {
        SQLValue value;
        SQLValue::Kind kind;
        SQLValue expected;
    };
    // The first column is filled by implicit conversion, so building this table is already part of
    // the test. The null C string must become NULL instead of being read as text, the largest
    // uint32_t must stay positive when widened, and 2.5f is exact in binary, so it equals the
    // double 2.5.
    const std::vector<Case> cases = {
        {"text", SQLValue::Kind::text, SQLValue::text("text")},
        {std::string_view("view"), SQLValue::Kind::text, SQLValue::text("view")},
        {static_cast<const char*>(nullptr), SQLValue::Kind::null, SQLValue::null()},
        {true, SQLValue::Kind::integer, SQLValue::integer(1)},
        {false, SQLValue::Kind::integer, SQLValue::integer(0)},
        {3, SQLValue::Kind::integer, SQLValue::integer(3)},
        {std::numeric_limits<uint32_t>::max(), SQLValue::Kind::integer, SQLValue::integer(4294967295)},
        {std::numeric_limits<int64_t>::min(), SQLValue::Kind::integer,
         SQLValue::integer(std::numeric_limits<int64_t>::min())},
        {2.5f, SQLValue::Kind::real, SQLValue::real(2.5)},
        {bytes, SQLValue::Kind::blob, SQLValue::blob({1, 2})},
        {std::optional<std::string>{}, SQLValue::Kind::null, SQLValue::null()},
        {std::optional<int64_t>{7}, SQLValue::Kind::integer, SQLValue::integer(7)},
        {std::optional<bool>{true}, SQLValue::Kind::integer, SQLValue::integer(1)},
        {std::nullopt, SQLValue::Kind::null, SQLValue::null()},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].value.kind(), cases[i].kind);
        EXPECT_EQ(cases[i].value, cases[i].expected);
    }
}

// An integer can be read as a double, but a real is not narrowed to an integer: 2.5 gives no
// int64. Text yields its UTF-8 bytes as data. An empty blob gives present but empty bytes, which
// is a different answer from the absent data of NULL.
TEST(SQLValueTest, AccessorsByKind)
{
    struct Case {
        SQLValue value;
        std::optional<int64_t> int64;
        std::optional<double> real;
        std::optional<Bytes> data;
        bool isNull;
    };
    const std::vector<Case> cases = {
        {SQLValue::integer(3), 3, 3.0, std::nullopt, false},
        {SQLValue::real(2.5), std::nullopt, 2.5, std::nullopt, false},
        {SQLValue::text("hé"), std::nullopt, std::nullopt, bytesOf("hé"), false},
        {SQLValue::blob({}), std::nullopt, std::nullopt, Bytes{}, false},
        {SQLValue::null(), std::nullopt, std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.value.kind()));
        EXPECT_EQ(c.value.int64Value(), c.int64);
        EXPECT_EQ(c.value.doubleValue(), c.real);
        EXPECT_EQ(c.value.dataValue(), c.data);
        const auto view = c.value.dataView();
        // A span has no equality operator, so the viewed bytes are copied into Bytes first. The
        // view and the copying accessor are thereby held to the same expectation.
        EXPECT_EQ(view ? std::optional<Bytes>(Bytes(view->begin(), view->end())) : std::nullopt, c.data);
        EXPECT_EQ(c.value.isNull(), c.isNull);
    }
}

// Unordered containers need values that compare equal to hash equally. That is demanding here
// because equality is not a plain comparison of stored bytes.
TEST(SQLValueTest, EqualityAndHashAgree)
{
    const std::hash<SQLValue> hash;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        SQLValue a, b;
        bool equal;
    };
    // The two spellings of é are the bytes C3 A9 and 65 CC 81, yet they compare equal, so a hash
    // over the raw bytes would break the agreement. The same holds for 0.0 and -0.0, which differ
    // in their sign bit. NaN is unequal even to itself.
    const std::vector<Case> cases = {
        {SQLValue::text("\u00E9"), SQLValue::text("e\u0301"), true}, // precomposed and decomposed é
        {SQLValue::text("abc"), SQLValue::text("abd"), false},
        {SQLValue::real(0.0), SQLValue::real(-0.0), true},
        {SQLValue::real(nan), SQLValue::real(nan), false},
        {SQLValue::integer(1), SQLValue::real(1.0), false}, // different kinds never compare equal
        {SQLValue::text("ab"), SQLValue::blob(bytesOf("ab")), false},
        {SQLValue::blob({0, 1}), SQLValue::blob({0, 1}), true},
        {SQLValue::null(), SQLValue::null(), true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal);
        // Hashes are compared for equal pairs only, because unequal values are allowed to collide.
        if (cases[i].equal) {
            EXPECT_EQ(hash(cases[i].a), hash(cases[i].b));
        }
    }
    // The discriminator keeps equal payloads of different kinds apart.
    EXPECT_NE(hash(SQLValue::null()), hash(SQLValue::integer(0)));
    // Both payloads are empty, so nothing but the kind can tell these two hashes apart.
    EXPECT_NE(hash(SQLValue::text("")), hash(SQLValue::blob({})));
}

// A column of the wrong kind and a column that does not exist both read as an absent value, and
// boolean falls back to false. The accessors therefore cannot tell a missing column from one
// holding NULL.
TEST(SQLRowTest, AccessorsNeverFail)
{
    const SQLRow row{
        {"int", SQLValue::integer(3)}, {"zero", SQLValue::integer(0)},   {"real", SQLValue::real(2.5)},
        {"text", SQLValue::text("1")}, {"blob", SQLValue::blob({0xFF})}, {"null", SQLValue::null()},
    };
    struct Case {
        std::string column;
        std::optional<std::string> string;
        std::optional<int64_t> int64;
        std::optional<double> real;
        std::optional<Bytes> data;
        bool boolean;
    };
    const std::vector<Case> cases = {
        {"int", std::nullopt, 3, 3.0, std::nullopt, true}, // an integer reads as a double too
        {"zero", std::nullopt, 0, 0.0, std::nullopt, false},
        {"real", std::nullopt, std::nullopt, 2.5, std::nullopt, false},
        {"text", "1", std::nullopt, std::nullopt, bytesOf("1"), false}, // the text 1 is not true
        {"blob", std::nullopt, std::nullopt, std::nullopt, Bytes{0xFF}, false},
        {"null", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
        {"missing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(row.string(c.column), c.string);
        EXPECT_EQ(row.int64(c.column), c.int64);
        EXPECT_EQ(row.doubleValue(c.column), c.real);
        EXPECT_EQ(row.data(c.column), c.data);
        const auto view = row.dataView(c.column);
        EXPECT_EQ(view ? std::optional<Bytes>(Bytes(view->begin(), view->end())) : std::nullopt, c.data);
        EXPECT_EQ(row.boolean(c.column), c.boolean);
    }
    EXPECT_TRUE(row["missing"].isNull());

    // A repeated name keeps its later value.
    const SQLRow repeated{{"a", 1}, {"a", 2}};
    EXPECT_EQ(repeated.size(), 1u);
    EXPECT_EQ(repeated.int64("a"), 2);
}

TEST(SQLiteErrorTest, DescriptionAndConstraintViolation)
{
    EXPECT_EQ((SQLiteError{19, "UNIQUE constraint failed: t.id"}).description(),
              "SQLite 19: UNIQUE constraint failed: t.id");
    // SQLite's extended codes carry the primary code in their low byte: 2067 is 8 * 256 + 19 and
    // 787 is 3 * 256 + 19, so both count as constraint violations. Comparing the whole code with
    // 19 would miss them.
    for (const auto& [code, violation] :
         std::vector<std::pair<int32_t, bool>>{{19, true}, {2067, true}, {787, true}, {1, false}, {20, false}}) {
        EXPECT_EQ((SQLiteError{code, ""}).isConstraintViolation(), violation) << code;
    }
}

// --- Opening -----------------------------------------------------------------------------------------

TEST_F(DatabaseFileTest, OpenInMemoryCreatesNothingAndEnforcesForeignKeys)
{
    // The process moves into the empty test folder first, so that a file created under a relative
    // name such as ":memory:" would land where the check below can see it.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(root);
    auto db = openOrFail(":memory:");
    // The working directory belongs to the whole process, and a failing ASSERT returns from the
    // test at once. It is restored before the first assertion so that later tests do not inherit
    // it.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(db);

    EXPECT_TRUE(std::filesystem::is_empty(root)); // no folder, no file named ":memory:"
    EXPECT_EQ((*db->queryFirst("PRAGMA journal_mode"))->string("journal_mode"), "memory");
    // SQLite normally leaves foreign keys off for each new connection, so a 1 here shows that
    // opening switched them on.
    EXPECT_EQ((*db->queryFirst("PRAGMA foreign_keys"))->int64("foreign_keys"), 1);

    ASSERT_TRUE(db->exec("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                         "CREATE TABLE child (parent INTEGER REFERENCES parent(id))"));
    // The parent table is empty, so no row can satisfy a reference to 42. The constraint is not
    // deferred, and the statement itself fails.
    auto orphan = db->execute("INSERT INTO child VALUES (?)", {42});
    ASSERT_FALSE(orphan);
    EXPECT_TRUE(orphan.error().isConstraintViolation());
}

TEST_F(DatabaseFileTest, OpenFileInMissingFolderCreatesPrivateFolderAndFile)
{
    ::chmod(root.c_str(), 0755);
    // Two folder levels are missing, which shows that the intermediate folder gets the private
    // mode as well as the last one.
    const auto path = root / "a" / "b" / "store.sqlite";
    auto db = openOrFail(path.string());
    ASSERT_TRUE(db);
    // A write puts pages into the write-ahead log, so that the -wal file exists for the permission
    // check below. SQLite normally removes that file when the last connection closes, so the check
    // needs db to be open still.
    ASSERT_TRUE(db->exec("CREATE TABLE t (x)"));

    // The folder's mode was set explicitly before the open, so this value does not depend on the
    // umask of the test run.
    EXPECT_EQ(permissionsOf(root), 0755u) << "an existing folder is left as it is";
    EXPECT_EQ(permissionsOf(root / "a"), 0700u);
    EXPECT_EQ(permissionsOf(root / "a" / "b"), 0700u);
    EXPECT_EQ(permissionsOf(path), 0600u);
    EXPECT_EQ(permissionsOf(path.string() + "-wal"), 0600u);
    EXPECT_EQ((*db->queryFirst("PRAGMA journal_mode"))->string("journal_mode"), "wal");
    EXPECT_EQ((*db->queryFirst("PRAGMA foreign_keys"))->int64("foreign_keys"), 1);
}

// A missing file is made aside and renamed into place: whatever was there before must survive, and
// nothing but the store's own files may be left in its folder.
TEST_F(DatabaseFileTest, OpenMakesOnlyMissingFilesAndLeavesNoOtherFiles)
{
    // The before field separates two cases that are easily confused: no value means that no file
    // is created, while an empty string means that a file of zero bytes is there.
    struct Case {
        const char* name;
        std::optional<std::string> before; // the file's bytes before the open, none when missing
        bool opens;
    };
    // SQLite takes a file of zero bytes for an empty database, so it opens just as a missing one
    // does. The 4096 bytes of x are not empty and do not start with a database header, so that
    // open has to fail.
    const std::array<Case, 3> cases{{
        {"missing", std::nullopt, true},
        {"empty", "", true},
        {"not a database", std::string(4096, 'x'), false},
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = root / c.name;
        std::filesystem::create_directory(folder);
        const auto path = folder / "store.sqlite";
        if (c.before) std::ofstream(path, std::ios::binary) << *c.before;

        // The wrapper is called directly because one case is meant to fail, and openOrFail would
        // record that as a test failure.
        auto opened = SQLiteDatabase::open(path.string());
        ASSERT_EQ(opened.has_value(), c.opens);
        if (c.opens) {
            auto db = *opened;
            ASSERT_TRUE(db->exec("CREATE TABLE t (x); INSERT INTO t VALUES (1)"));
            EXPECT_EQ((*db->queryFirst("PRAGMA journal_mode"))->string("journal_mode"), "wal");
            // The folder is listed while the connection is open, so the log and shared-memory
            // files are accepted beside the store. Any other name, such as a leftover from the
            // file made aside, fails the test.
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                const auto name = entry.path().filename().string();
                EXPECT_TRUE(name == "store.sqlite" || name == "store.sqlite-wal" || name == "store.sqlite-shm") << name;
            }
            db.reset();
            auto again = openOrFail(path.string());
            ASSERT_TRUE(again);
            EXPECT_EQ(countRows(*again, "t"), 1);
        } else {
            std::ifstream in(path, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), *c.before) << "left as it was";
        }
    }
}

// The first schema of a new file is written without syncs; every later commit must sync as the
// connection asked.
TEST_F(DatabaseFileTest, FirstMigrationOfANewFileKeepsTheSyncLevel)
{
    const std::array<std::string_view, 1> scripts{"CREATE TABLE a (x)"};
    // Each level gets its own file, because only the first migration of a new file takes the path
    // without syncs. Trying three levels shows that the level in force beforehand is put back, not
    // one fixed value.
    for (const int level : {1, 2, 3}) {
        SCOPED_TRACE(level);
        const auto path = root / ("store-" + std::to_string(level) + ".sqlite");
        auto db = openOrFail(path.string());
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("PRAGMA synchronous = " + std::to_string(level)));
        ASSERT_TRUE(db->migrate("runtime", scripts));
        EXPECT_EQ((*db->queryFirst("PRAGMA synchronous"))->int64("synchronous"), level);
        // A count of 0 also proves that the migration created the table, since countRows gives -1
        // for a table that does not exist.
        EXPECT_EQ(countRows(*db, "a"), 0);
    }
}

TEST_F(DatabaseFileTest, OpenFailures)
{
    std::ofstream(root / "plain") << "not a folder";
    // A component in the middle of the path is a regular file, so the folders below it cannot be
    // created. The open stops with the errno of that step before any database is involved.
    auto underFile = SQLiteDatabase::open((root / "plain" / "sub" / "store.sqlite").string());
    ASSERT_FALSE(underFile);
    // The kind of the error decides how its code is to be read: as an errno here, but as an SQLite
    // result code in the engine case further down.
    EXPECT_TRUE(underFile.error().isFileSystemError());
    EXPECT_EQ(underFile.error().code, ENOTDIR);
    EXPECT_FALSE(std::filesystem::exists(root / "plain" / "sub"));

    // The engine cannot open a folder as a database.
    std::filesystem::create_directory(root / "folder");
    auto folder = SQLiteDatabase::open((root / "folder").string());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, SQLiteOpenError::Kind::engine);
    EXPECT_EQ(folder.error().code, 14); // SQLITE_CANTOPEN
    EXPECT_FALSE(folder.error().message.empty());
}

// --- Statements ------------------------------------------------------------------------------------

class MemoryDatabase : public ::testing::Test {
protected:
    // GoogleTest skips the test body when SetUp fails fatally, so tests built directly on this
    // fixture may use db without checking it again.
    void SetUp() override
    {
        db = openOrFail(":memory:");
        ASSERT_TRUE(db);
    }
    std::shared_ptr<SQLiteDatabase> db;
};

TEST_F(MemoryDatabase, ParametersBindAndReadBack)
{
    struct Case {
        std::string name;
        SQLValue parameter;
        std::string sqlType;
        SQLValue readBack;
    };
    // The s suffix is essential for the embedded NUL: it makes a string of three bytes, while a
    // plain literal converted through a pointer would end after the first one.
    const std::vector<Case> cases = {
        {"empty bytes stay a blob", Bytes{}, "blob", SQLValue::blob({})},
        {"bytes", Bytes{0, 0xFF, 0}, "blob", SQLValue::blob({0, 0xFF, 0})},
        {"absent optional", std::optional<std::string>{}, "null", SQLValue::null()},
        {"true", true, "integer", SQLValue::integer(1)},
        {"false", false, "integer", SQLValue::integer(0)},
        {"int64 max", std::numeric_limits<int64_t>::max(), "integer",
         SQLValue::integer(std::numeric_limits<int64_t>::max())},
        {"real", 2.5, "real", SQLValue::real(2.5)},
        // Kept whole: ending it at the NUL would silently lose the rest of a stored text.
        {"embedded NUL", "a\0b"s, "text", SQLValue::text("a\0b"s)},
        {"non-ASCII", "Grüße, 東京 😀", "text", SQLValue::text("Grüße, 東京 😀")},
        {"empty text", "", "text", SQLValue::text("")},
    };
    // The value column has no declared type, so SQLite applies no conversion on storing. With a
    // type such as TEXT, the integers would be turned into text and the typeof check would fail.
    ASSERT_TRUE(db->exec("CREATE TABLE v (id INTEGER PRIMARY KEY, value)"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(db->execute("INSERT INTO v (value) VALUES (?)", {c.parameter}), 1);
        // SQLite's length of a text stops at the first NUL, so "a\0b" would count as 1. The cast
        // to BLOB counts the stored bytes and gives 3.
        auto row = db->queryFirst(
            "SELECT typeof(value) AS type, value, length(CAST(value AS BLOB)) AS size FROM v WHERE id = last_insert_rowid()");
        // The outer check is that the query succeeded, the inner one that it returned a row.
        ASSERT_TRUE(row && *row);
        EXPECT_EQ((*row)->string("type"), c.sqlType);
        EXPECT_EQ((**row)["value"], c.readBack);
        if (const std::string* text = c.readBack.textIfPresent()) {
            EXPECT_EQ((*row)->int64("size"), static_cast<int64_t>(text->size())) << "stored whole";
        }
    }
}

// Parameters of different types may share one braced list because each converts to SQLValue on its
// own. The columns have no declared types, so each value comes back in the kind it was bound as.
TEST_F(MemoryDatabase, MixedParameterListAndRepairedText)
{
    const Bytes bytes{9};
    ASSERT_TRUE(db->exec("CREATE TABLE m (a, b, c, d, e, f, g)"));
    ASSERT_EQ(db->execute("INSERT INTO m VALUES (?, ?, ?, ?, ?, ?, ?)",
                          {"text", int64_t{3}, 2.5, true, bytes, std::optional<std::string>{}, SQLValue::null()}),
              1);
    auto row = *db->queryFirst("SELECT * FROM m");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->string("a"), "text");
    EXPECT_EQ(row->int64("b"), 3);
    EXPECT_EQ((*row)["c"].doubleValue(), 2.5);
    EXPECT_TRUE(row->boolean("d"));
    EXPECT_EQ(row->data("e"), bytes);
    EXPECT_TRUE((*row)["f"].isNull());
    EXPECT_TRUE((*row)["g"].isNull());

    // Ill-formed UTF-8 stored as text comes back with U+FFFD in place of the bad byte.
    EXPECT_EQ((*db->queryFirst("SELECT CAST(x'61FF62' AS TEXT) AS t"))->string("t"), "a\uFFFDb");
}

TEST_F(MemoryDatabase, ExecuteReturnsChangeCountAndStepsOnce)
{
    ASSERT_TRUE(db->exec("CREATE TABLE t (x INTEGER)"));
    EXPECT_EQ(db->execute("INSERT INTO t VALUES (1), (2), (3), (4), (5)"), 5);
    // The condition matches 1 and 2, which become 11 and 12. The table then holds 11, 12, 3, 4 and
    // 5, and the change count of 2 is what the SELECT below reports again.
    EXPECT_EQ(db->execute("UPDATE t SET x = x + 10 WHERE x <= ?", {2}), 2);
    // A SELECT reports the last modification's count, not its rows.
    EXPECT_EQ(db->execute("SELECT * FROM t"), 2);
    // Only the first statement of the text runs.
    EXPECT_EQ(db->execute("DELETE FROM t WHERE x = 3; DELETE FROM t"), 1);
    // Only the row with 3 is gone. Had the second DELETE run too, the count would be 0.
    EXPECT_EQ(countRows(*db, "t"), 4);
    // Blank text compiles to no statement at all. It is reported as an error, so a caller cannot
    // mistake it for a statement that changed nothing.
    EXPECT_EQ(db->execute("   "), std::unexpected(SQLiteError{21, "no SQL statement in the text"}));
}

TEST_F(MemoryDatabase, QueryShapesRowsAndReportsErrors)
{
    // Rows are keyed by column name, so two result columns with the same name collapse into one
    // entry.
    auto duplicate = *db->query("SELECT 1 AS id, 2 AS id");
    ASSERT_EQ(duplicate.size(), 1u);
    EXPECT_EQ(duplicate[0].size(), 1u);
    EXPECT_EQ(duplicate[0].int64("id"), 2) << "the later column wins";

    ASSERT_TRUE(db->exec("CREATE TABLE t (x INTEGER PRIMARY KEY)"));
    ASSERT_TRUE(db->exec("INSERT INTO t VALUES (1), (2), (3)"));
    auto rows = *db->query("SELECT x FROM t ORDER BY x DESC");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].int64("x"), 3);
    EXPECT_EQ(rows[2].int64("x"), 1);
    // Finding no row is a success that holds an empty optional, separate from the error a failed
    // query gives.
    EXPECT_EQ(*db->queryFirst("SELECT x FROM t WHERE x > ?", {10}), std::nullopt);

    // A failure after some rows drops them and reports the engine's error.
    auto failing =
        db->query("SELECT CASE WHEN x = 3 THEN abs(-9223372036854775807 - 1) ELSE x END AS y FROM t ORDER BY x");
    // Rows 1 and 2 are produced before row 3 fails. The smallest 64-bit integer has no positive
    // counterpart, so abs overflows on it. It is written as -9223372036854775807 - 1 because
    // SQLite would read the literal 9223372036854775808 as a real.
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().code, 1);
    EXPECT_EQ(failing.error().message, "integer overflow");

    auto syntax = db->query("SELEC 1");
    ASSERT_FALSE(syntax);
    EXPECT_EQ(syntax.error().code, 1);
    EXPECT_NE(syntax.error().message.find("syntax error"), std::string::npos);

    auto duplicateKey = db->execute("INSERT INTO t VALUES (?)", {1});
    ASSERT_FALSE(duplicateKey);
    EXPECT_EQ(duplicateKey.error().code, 19);

    // One placeholder receives two values. The surplus value is an error and is not silently
    // dropped, so a mismatch between the SQL and its list shows up at once.
    auto tooMany = db->execute("INSERT INTO t VALUES (?)", {4, 5});
    ASSERT_FALSE(tooMany);
    EXPECT_EQ(tooMany.error().code, 25); // SQLITE_RANGE

    auto exec = db->exec("CREATE TABLE t (y)");
    ASSERT_FALSE(exec);
    EXPECT_EQ(exec.error(), (SQLiteError{1, "table t already exists"}));

    // Every failure leaves the connection usable.
    EXPECT_EQ(db->execute("INSERT INTO t VALUES (?)", {4}), 1);
    // The failed inserts left no trace in the row ID: x is the INTEGER PRIMARY KEY and so the row
    // ID itself, and the last successful insert gave it 4.
    EXPECT_EQ((*db->queryFirst("SELECT last_insert_rowid() AS id"))->int64("id"), 4);
}

// The viewed column reaches the reader uncopied and exactly as stored; the rest of the row is as
// queryFirst gives it, with NULL in the viewed column.
TEST_F(MemoryDatabase, QueryFirstViewingHandsOverOneColumn)
{
    // The data column is left without a type so that the 7 stays an integer and the text in row 5
    // stays text.
    ASSERT_TRUE(db->exec("CREATE TABLE v (id INTEGER PRIMARY KEY, name TEXT, data)"));
    const Bytes blob{0, 1, 0xff, 0};
    ASSERT_TRUE(db->execute("INSERT INTO v VALUES (1, 'one', ?), (2, 'two', ?), (3, 'three', NULL), (4, 'four', 7), "
                            "(5, 'five', 'text\xc3')",
                            {blob, Bytes()}));
    struct Case {
        std::int64_t id;
        std::optional<Bytes> seen;
    };
    // Blobs and texts are seen as bytes, while NULL and an integer are seen as none. Row 2 must
    // give an empty view and not none. Row 5 ends in a lone lead byte, 0xc3, which has to arrive
    // as stored, without the repair that ordinary text reading applies.
    const std::vector<Case> cases = {
        {1, blob},
        {2, Bytes()},
        {3, std::nullopt},
        {4, std::nullopt},
        {5, Bytes{'t', 'e', 'x', 't', 0xc3}},
    };
    for (const auto& c : cases) {
        int calls = 0;
        std::optional<Bytes> seen;
        auto row = db->queryFirstViewing("SELECT * FROM v WHERE id = ?", {c.id}, "data",
                                         [&](std::optional<std::span<const std::uint8_t>> bytes) {
                                             ++calls;
                                             // The bytes are copied inside the callback because
                                             // the view points into memory that the engine holds
                                             // only while the statement stands on this row.
                                             if (bytes) seen = Bytes(bytes->begin(), bytes->end());
                                         });
        ASSERT_TRUE(row) << c.id;
        ASSERT_TRUE(*row) << c.id;
        EXPECT_EQ(calls, 1) << c.id;
        EXPECT_EQ(seen, c.seen) << c.id;
        EXPECT_EQ((*row)->int64("id"), c.id);
        EXPECT_TRUE((*row)->string("name"));
        EXPECT_EQ((*row)->dataView("data"), std::nullopt) << "the viewed column is not kept in the row";
    }

    // This counter runs through the remaining cases without a reset: it is 0 after the query
    // without a row, 1 after the missing column, and has to be still 1 after the failing query.
    int calls = 0;
    auto none = db->queryFirstViewing("SELECT * FROM v WHERE id = ?", {9}, "data", [&](auto) { ++calls; });
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);
    EXPECT_EQ(calls, 0) << "no row, no call";

    auto missing = db->queryFirstViewing("SELECT id FROM v WHERE id = 1", {}, "data", [&](auto bytes) {
        ++calls;
        EXPECT_EQ(bytes, std::nullopt);
    });
    ASSERT_TRUE(missing && *missing);
    EXPECT_EQ(calls, 1) << "a column the result lacks is seen as none";

    auto later = db->queryFirstViewing("SELECT x'01' AS data, x'0203' AS data", {}, "data", [&](auto bytes) {
        ASSERT_TRUE(bytes);
        EXPECT_EQ(Bytes(bytes->begin(), bytes->end()), (Bytes{2, 3})) << "the later column wins, as in query";
    });
    ASSERT_TRUE(later);

    // The overflow happens while the engine produces the first row, so no value exists to show and
    // the reader is not called.
    auto failing = db->queryFirstViewing("SELECT abs(-9223372036854775807 - 1) AS data", {}, "data", [&](auto) { ++calls; });
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().code, 1);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(db->execute("INSERT INTO v VALUES (6, 'six', NULL)")) << "the connection stays usable";
}

// Each call compiles and finalizes its own statement: none is left on the connection afterwards, a
// schema change is always seen, and no call carries a previous call's parameters.
TEST_F(MemoryDatabase, NoStatementOutlivesItsCall)
{
    ASSERT_TRUE(db->exec("CREATE TABLE s (a)"));
    ASSERT_EQ(db->execute("INSERT INTO s VALUES (?)", {"first"s}), 1);
    auto before = *db->queryFirst("SELECT * FROM s");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->size(), 1u);
    ASSERT_TRUE(db->queryFirstViewing("SELECT a FROM s", {}, "a", [](auto) {}));

    // The engine's own list of the connection's statements holds only the one asking.
    const auto live = db->query("SELECT sql FROM sqlite_stmt");
    // The sqlite_stmt table exists only when the engine is built with it. The error text is
    // printed here so that a build without it is recognised at once.
    ASSERT_TRUE(live) << live.error().description();
    ASSERT_EQ(live->size(), 1u);
    EXPECT_EQ(live->front().string("sql"), "SELECT sql FROM sqlite_stmt");

    // The existing row was stored without column b, and SQLite supplies the default 7 when it is
    // read. Two columns from the same SELECT text as before show that the changed schema was
    // picked up.
    ASSERT_TRUE(db->exec("ALTER TABLE s ADD COLUMN b DEFAULT 7"));
    auto after = *db->queryFirst("SELECT * FROM s");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->string("a"), "first");
    EXPECT_EQ(after->int64("b"), 7) << "the new column is read";

    // SQLite refuses to drop a table that an unfinished SELECT is still reading, so this step also
    // depends on the earlier queries having been finalized.
    ASSERT_TRUE(db->exec("DROP TABLE s"));
    EXPECT_FALSE(db->query("SELECT * FROM s"));

    {
        // The inner scope destroys the string before the same SQL runs again without parameters. A
        // kept binding would show up there as the old text or as a read of freed memory instead of
        // NULL.
        std::string shortLived = "bound once";
        EXPECT_EQ((*db->queryFirst("SELECT ? AS p", {shortLived}))->string("p"), "bound once");
    }
    EXPECT_TRUE((**db->queryFirst("SELECT ? AS p"))["p"].isNull()) << "an unbound parameter is null";
}

TEST_F(MemoryDatabase, LastInsertRowIDIsTheConnectionsLastInsert)
{
    EXPECT_EQ(db->lastInsertRowID(), 0) << "nothing inserted yet";
    ASSERT_TRUE(db->exec("CREATE TABLE r (id INTEGER PRIMARY KEY, v)"));
    ASSERT_EQ(db->execute("INSERT INTO r VALUES (41, 'a')"), 1);
    EXPECT_EQ(db->lastInsertRowID(), 41);
    // No ID is given, so SQLite takes the largest existing one plus one: 41 + 1 = 42.
    ASSERT_EQ(db->execute("INSERT INTO r (v) VALUES ('b')"), 1);
    EXPECT_EQ(db->lastInsertRowID(), 42);
    ASSERT_EQ(db->execute("UPDATE r SET v = 'c' WHERE id = 41"), 1);
    EXPECT_EQ(db->lastInsertRowID(), 42) << "an update inserts nothing";
}

// A blob of 2 GiB would not fit the engine's int length. Every blob above the connection's limit is
// refused, and the limit cannot reach 2^31, so the case is shown without allocating 2 GiB.
TEST_F(MemoryDatabase, AKeyFunctionOrdersAnIndexAndItsFailuresStayErrors)
{
    // The key: the blob's bytes from the text's length on; none when it is shorter; a throw for "!".
    ASSERT_TRUE(db->defineKeyFunction("tail", [](std::span<const uint8_t> blob, std::string_view text) {
        // The exception must not travel through the engine's C frames. It has to end at the
        // callback's edge and come back as an ordinary query error, which the last check of this
        // test looks for.
        if (text == "!") throw std::runtime_error("refused");
        // An empty optional becomes SQL NULL. The one-byte and the zero-byte rows are shorter than
        // the two characters of 'xx', so the IS NOT NULL filter leaves them out.
        if (blob.size() < text.size()) return std::optional<std::vector<uint8_t>>();
        return std::optional(std::vector<uint8_t>(blob.begin() + static_cast<std::ptrdiff_t>(text.size()), blob.end()));
    }));
    // SQLite allows only deterministic functions in an index expression, so creating this index
    // also proves that the function was registered as one.
    ASSERT_TRUE(db->exec("CREATE TABLE t (name TEXT, data BLOB); CREATE INDEX t_tail ON t (tail(data, 'xx'))"));
    // With 'xx' the first two bytes are cut off: a has the key 01, b has 02 00 and c has 03. Those
    // leading bytes differ from the order of the keys, so sorting by the whole blob would still
    // give a, b, c only by coincidence of these rows; the index is what the query below is tied
    // to.
    const std::vector<std::pair<std::string, Bytes>> rows = {
        {"c", {9, 9, 3}}, {"a", {0, 0, 1}}, {"none", {7}}, {"b", {5, 5, 2, 0}}, {"empty", {}}};
    for (const auto& [name, data] : rows) ASSERT_TRUE(db->execute("INSERT INTO t VALUES (?1, ?2)", {name, data}));
    // INDEXED BY makes the query fail to compile if the index cannot be used, so a result proves
    // that the keys came from it. The expression has to match the indexed one, including the
    // literal 'xx'.
    const auto ordered = db->query("SELECT name FROM t INDEXED BY t_tail WHERE tail(data, 'xx') IS NOT NULL "
                                   "ORDER BY tail(data, 'xx')");
    ASSERT_TRUE(ordered);
    std::vector<std::string> names;
    for (const auto& row : *ordered) names.push_back(row.string("name").value_or(""));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
    // Writes keep the index current.
    ASSERT_TRUE(db->execute("UPDATE t SET data = ?1 WHERE name = 'c'", {Bytes{0, 0, 0}}));
    // The new data of c is 00 00 00, so its key is now 00 and sorts before the 01 of a. A stale
    // index entry would still put a first.
    const auto first = db->queryFirst("SELECT name FROM t INDEXED BY t_tail WHERE tail(data, 'xx') IS NOT NULL "
                                      "ORDER BY tail(data, 'xx') LIMIT 1");
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->string("name"), "c");
    // Rows exist, so the function runs and throws on the first one. Reading the whole result is
    // enough to reach the error.
    const auto refused = db->query("SELECT tail(data, '!') AS key FROM t");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().description().find("key function failed"), std::string::npos);
}

TEST_F(MemoryDatabase, BlobOfTwoGigabytesIsRefusedBeforeTheEngine)
{
    // A request far beyond the range of an int ends at the highest limit the engine grants. That
    // value is read back and kept, so that it can be restored after the small limit used below.
    db->setLengthLimit(std::numeric_limits<size_t>::max());
    EXPECT_LT(db->lengthLimit(), size_t{1} << 31);
    const size_t defaultLimit = db->lengthLimit();

    db->setLengthLimit(1000);
    ASSERT_EQ(db->lengthLimit(), 1000u);
    struct Case {
        size_t size;
        bool accepted;
    };
    // The limit is inclusive: 1000 bytes still pass and 1001 are refused. A small limit shows the
    // boundary with tiny allocations.
    for (const auto& [size, accepted] : std::vector<Case>{{999, true}, {1000, true}, {1001, false}, {100'000, false}}) {
        auto result = db->query("SELECT length(?) AS n", {SQLValue::blob(Bytes(size, 1))});
        ASSERT_EQ(result.has_value(), accepted) << size;
        if (accepted) {
            EXPECT_EQ((*result)[0].int64("n"), static_cast<int64_t>(size));
        } else {
            EXPECT_EQ(result.error().code, 18) << size; // SQLITE_TOOBIG
            // The message gives the position of the parameter, counted from 1 as in SQLite,
            // together with its size and the limit in force, so the offending value can be found
            // in a long list.
            EXPECT_EQ(result.error().message,
                      "blob parameter 1 has " + std::to_string(size) + " bytes; the limit is 1000");
        }
    }
    // Every failure leaves the connection usable, with its limit as set.
    db->setLengthLimit(defaultLimit);
    // The same connection takes 2000 bytes again once the limit is back. The result is 0 because
    // execute returns a change count and nothing has been modified on this connection.
    EXPECT_EQ(db->execute("SELECT ?", {SQLValue::blob(Bytes(2000, 1))}), 0);
}

// --- Transactions ----------------------------------------------------------------------------------

namespace {

// A caller's own error type, able to carry the database's errors too.
struct StoreError {
    std::string reason;
    // Filled only when the error came from the database, which lets a test tell an engine failure
    // from a reason that the body gave itself.
    std::optional<SQLiteError> database;
    StoreError(std::string reason) : reason(std::move(reason)) {}
    // This constructor is deliberately usable as an implicit conversion: TRY can pass on an
    // SQLiteError from inside a body that returns StoreError, and transaction can report its own
    // database errors in the body's type.
    StoreError(SQLiteError error) : reason("database"), database(std::move(error)) {}
};

} // namespace

class TransactionTest : public MemoryDatabase {
protected:
    void SetUp() override
    {
        // GoogleTest calls only this override, so the base version has to be called by hand to
        // open db before the table is created.
        MemoryDatabase::SetUp();
        ASSERT_TRUE(db->exec("CREATE TABLE t (x INTEGER)"));
    }
    // The database error is turned into a StoreError on the way out, so bodies can chain this call
    // with their own errors.
    std::expected<void, StoreError> insert(int64_t x)
    {
        TRY(db->execute("INSERT INTO t VALUES (?)", {x}));
        return {};
    }
    // No savepoint may be left open: BEGIN fails inside a transaction.
    void expectNoOpenTransaction()
    {
        EXPECT_TRUE(db->exec("BEGIN"));
        EXPECT_TRUE(db->exec("COMMIT"));
    }
};

// A body that returns a value has its savepoint released, and the value is handed through
// unchanged. The last check matters because the row is also visible inside a transaction that was
// left open.
TEST_F(TransactionTest, SuccessCommitsAndGivesTheBodysValue)
{
    auto result = db->transaction([&]() -> std::expected<int, StoreError> {
        TRY(insert(1));
        return 42;
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 42);
    EXPECT_EQ(countRows(*db, "t"), 1);
    expectNoOpenTransaction();
}

// The insert has already succeeded when the body reports its error, so a count of 0 can only come
// from a rollback.
TEST_F(TransactionTest, BodyErrorRollsBackAndReachesTheCaller)
{
    auto result = db->transaction([&]() -> std::expected<int, StoreError> {
        TRY(insert(1));
        return std::unexpected(StoreError("quota"));
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().reason, "quota");
    EXPECT_EQ(countRows(*db, "t"), 0);
    expectNoOpenTransaction();
}

TEST_F(TransactionTest, InnerFailureCaughtByOuterUndoesOnlyInnerWork)
{
    auto result = db->transaction([&]() -> std::expected<void, SQLiteError> {
        TRY(db->execute("INSERT INTO t VALUES (1)"));
        // The nested call opens its own savepoint inside the outer one. Row 2 is inserted
        // successfully and is undone only because the following statement fails.
        auto inner = db->transaction([&]() -> std::expected<void, SQLiteError> {
            TRY(db->execute("INSERT INTO t VALUES (2)"));
            TRY(db->execute("INSERT INTO missing VALUES (3)"));
            return {};
        });
        // The outer body checks the inner error without passing it on. Returning it would roll
        // back row 1 as well.
        EXPECT_FALSE(inner);
        EXPECT_EQ(inner.error().code, 1);
        TRY(db->execute("INSERT INTO t VALUES (4)"));
        return {};
    });
    ASSERT_TRUE(result);
    auto rows = *db->query("SELECT x FROM t ORDER BY x");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].int64("x"), 1);
    EXPECT_EQ(rows[1].int64("x"), 4);
    expectNoOpenTransaction();
}

TEST_F(TransactionTest, FailedReleaseRollsBackAndReportsTheReleaseError)
{
    // A deferred foreign key is checked when the outermost savepoint is released.
    ASSERT_TRUE(db->exec("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                         "CREATE TABLE child (parent INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
    auto result = db->transaction([&]() -> std::expected<void, StoreError> {
        TRY(insert(1));
        // Parent 99 does not exist, yet this insert succeeds because the check is deferred. The
        // body then returns success, and the error arises only afterwards, at the release.
        TRY(db->execute("INSERT INTO child VALUES (99)"));
        return {};
    });
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().database);
    EXPECT_TRUE(result.error().database->isConstraintViolation());
    // SQLite keeps the savepoint open when its release fails for this reason, so transaction has
    // to roll back explicitly. Otherwise both rows would remain visible here and BEGIN would fail
    // below.
    EXPECT_EQ(countRows(*db, "t"), 0);
    EXPECT_EQ(countRows(*db, "child"), 0);
    expectNoOpenTransaction();
}

TEST_F(TransactionTest, AnUndoThatFailsIsLoggedAndTheBodysErrorStillReachesTheCaller)
{
    LogCapture capture;
    // The body ends the whole transaction itself, so its savepoint is gone when the undo runs.
    auto result = db->transaction([&]() -> std::expected<void, StoreError> {
        TRY(insert(1));
        // A plain ROLLBACK ends the outermost transaction and discards its savepoints with it, so
        // row 1 is gone already at this point.
        TRY(db->exec("ROLLBACK"));
        return std::unexpected(StoreError("quota"));
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().reason, "quota");
    EXPECT_EQ(countRows(*db, "t"), 0);
    const auto records = capture.records();
    // In SQLite, ROLLBACK TO undoes the work but leaves the savepoint itself open, so a full undo
    // needs a RELEASE as well. Neither finds the savepoint here, which accounts for two records.
    ASSERT_EQ(records.size(), 2u) << capture.text();
    for (const auto& record : records) {
        EXPECT_EQ(record.level, LogLevel::error);
        EXPECT_EQ(record.subsystem, "DesktopCore");
        EXPECT_EQ(record.category, "SQLiteDatabase");
        EXPECT_NE(record.message.find("no such savepoint"), std::string::npos) << record.message;
    }
    expectNoOpenTransaction();
}

// The body leaves by an exception after a successful insert, so the undo cannot depend on a
// returned error. The exception must also reach the caller with its type intact.
TEST_F(TransactionTest, ExceptionFromBodyLeavesNoSavepointOpen)
{
    EXPECT_THROW(db->transaction([&]() -> std::expected<void, StoreError> {
        TRY(insert(1));
        throw std::runtime_error("third-party failure");
    }),
                 std::runtime_error);
    EXPECT_EQ(countRows(*db, "t"), 0);
    expectNoOpenTransaction();
}

TEST_F(DatabaseFileTest, ConcurrentTransactionsFromManyThreads)
{
    auto db = openOrFail((root / "shared.sqlite").string());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, thread INTEGER, n INTEGER)"));
    constexpr int threads = 8;
    constexpr int perThread = 200;
    // The workers only count problems, and the single assertion on this atomic counter runs after
    // they are joined, which keeps the failure output short.
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> workers;
    for (int thread = 0; thread < threads; ++thread) {
        // The loop variable is captured by value, because it changes while the workers run. The
        // other locals are captured by reference and outlive the threads thanks to the joins
        // below.
        workers.emplace_back([&, thread] {
            for (int n = 0; n < perThread; ++n) {
                auto done = db->transaction([&]() -> std::expected<void, SQLiteError> {
                    // The threads share one connection, and last_insert_rowid belongs to the
                    // connection. If another thread could insert before the next query, that query
                    // would return the other thread's row and count as a mismatch.
                    TRY(db->execute("INSERT INTO t (thread, n) VALUES (?, ?)", {thread, n}));
                    // The lock is held: no other thread's insert can slip in between.
                    const auto row =
                        TRY(db->queryFirst("SELECT thread, n FROM t WHERE id = last_insert_rowid()"));
                    if (!row || row->int64("thread") != thread || row->int64("n") != n) ++mismatches;
                    return {};
                });
                if (!done) ++mismatches;
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(countRows(*db, "t"), threads * perThread);
    // The total of 8 * 200 = 1600 rows could hide one lost and one doubled insert. Counting the
    // distinct pairs as well rules that out.
    EXPECT_EQ((*db->queryFirst("SELECT count(*) AS n FROM (SELECT DISTINCT thread, n FROM t)"))->int64("n"),
              threads * perThread);
}

TEST_F(DatabaseFileTest, WriteLockHeldByAnotherConnectionGivesBusy)
{
    const std::string path = (root / "busy.sqlite").string();
    auto holder = openOrFail(path);
    // The second connection waits only 20 milliseconds for the lock, so the test reaches the busy
    // error quickly instead of sitting through the default timeout.
    auto waiter = openOrFail(path, std::chrono::milliseconds(20));
    ASSERT_TRUE(holder && waiter);
    ASSERT_TRUE(holder->exec("CREATE TABLE t (x)"));

    // BEGIN IMMEDIATE takes the write lock at once. A plain BEGIN would take it only at the first
    // write, and the other connection's insert would succeed.
    ASSERT_TRUE(holder->exec("BEGIN IMMEDIATE"));
    auto blocked = waiter->execute("INSERT INTO t VALUES (1)");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().code, 5);
    ASSERT_TRUE(holder->exec("COMMIT"));
    // The same insert goes through once the lock is released, so a busy error does not spoil the
    // waiting connection.
    EXPECT_EQ(waiter->execute("INSERT INTO t VALUES (1)"), 1);
}

// --- Migrations ------------------------------------------------------------------------------------

class MigrationTest : public MemoryDatabase {
protected:
    // The result is empty when the store has no row, and also when the query fails, for instance
    // because no migration has created the version table yet.
    std::optional<int64_t> recordedVersion(std::string_view store = "runtime")
    {
        auto row = db->queryFirst("SELECT version FROM desktop_schema_versions WHERE store = ?", {store});
        return row && *row ? (*row)->int64("version") : std::nullopt;
    }
    bool tableExists(std::string_view name)
    {
        auto row = db->queryFirst("SELECT 1 AS found FROM sqlite_master WHERE type = 'table' AND name = ?", {name});
        return row && *row;
    }
    // Creating a table twice fails, so a script that runs again shows up as an error.
    static constexpr std::array<std::string_view, 3> scripts = {
        "CREATE TABLE a (x); INSERT INTO a VALUES (1);",
        "CREATE TABLE b (x)",
        "CREATE TABLE c (x)",
    };
};

TEST_F(MigrationTest, FreshThenIncremental)
{
    // The recorded version is the number of scripts applied, so it doubles as the index of the
    // next one to run: after two scripts it is 2, and the next call starts with scripts[2].
    ASSERT_TRUE(db->migrate("runtime", std::span(scripts).first(2)));
    EXPECT_EQ(recordedVersion(), 2);
    EXPECT_TRUE(tableExists("a") && tableExists("b"));
    EXPECT_FALSE(tableExists("c"));

    ASSERT_TRUE(db->migrate("runtime", scripts));
    EXPECT_EQ(recordedVersion(), 3);
    EXPECT_TRUE(tableExists("c"));
    // Script 1 inserts one row, so a count of 1 shows that it ran exactly once over both calls.
    EXPECT_EQ(countRows(*db, "a"), 1);

    ASSERT_TRUE(db->migrate("runtime", scripts)) << "nothing pending";

    // Another store keeps its own version in the same table.
    const std::vector<std::string_view> other = {"CREATE TABLE other (x)"};
    ASSERT_TRUE(db->migrate("settings", other));
    EXPECT_EQ(recordedVersion("settings"), 1);
    EXPECT_EQ(recordedVersion("runtime"), 3);
}

TEST_F(MigrationTest, NewerStoreIsLeftUnchanged)
{
    // An empty list still creates the version table but records nothing for the store, because no
    // script was applied.
    ASSERT_TRUE(db->migrate("runtime", {}));
    EXPECT_TRUE(tableExists("desktop_schema_versions"));
    EXPECT_EQ(countRows(*db, "desktop_schema_versions"), 0) << "no scripts, no row";

    // Version 5 is higher than the 3 scripts known here, as if a newer program had written the
    // store. The call succeeds, runs nothing and leaves the 5 in place, so the number is not
    // lowered to 3.
    ASSERT_TRUE(db->execute("INSERT INTO desktop_schema_versions VALUES ('runtime', 5)"));
    ASSERT_TRUE(db->migrate("runtime", scripts));
    EXPECT_EQ(recordedVersion(), 5);
    EXPECT_FALSE(tableExists("a"));
}

TEST_F(MigrationTest, FailingScriptRollsBackTheWholeCall)
{
    ASSERT_TRUE(db->migrate("runtime", std::span(scripts).first(1)));
    // The store is at version 1, so scripts[0] is skipped and d is created first. The incomplete
    // CREATE TABLE then fails, and the last script is not reached.
    const std::array<std::string_view, 4> withBadScript = {scripts[0], "CREATE TABLE d (x)", "CREATE TABLE oops (",
                                                           "CREATE TABLE e (x)"};
    auto result = db->migrate("runtime", withBadScript);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, 1);
    EXPECT_FALSE(tableExists("d")) << "the script before the failing one is rolled back too";
    // The version is rolled back together with the tables. A later call with a corrected list
    // therefore starts again at the script that creates d.
    EXPECT_EQ(recordedVersion(), 1);

    auto fresh = db->migrate("fresh", {"CREATE TABLE f (x)", "INSERT INTO nowhere VALUES (1)", "CREATE TABLE g (x)"});
    ASSERT_FALSE(fresh);
    EXPECT_FALSE(tableExists("f"));
    // A store whose first migration fails is left without a row, not with a version of 0 or 1, so
    // it still counts as new.
    EXPECT_EQ(recordedVersion("fresh"), std::nullopt);
}
