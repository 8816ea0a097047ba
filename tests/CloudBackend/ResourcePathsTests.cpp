/*
 * Checks the rules for identifiers and paths at their edges: the longest accepted length,
 * separators, dot segments, control characters and broken UTF-8. Identifiers are only accepted or
 * refused, while path validators return errors whose code or service is checked too. Generated IDs
 * are held to the identifier rule as well.
 */
#include "CloudBackend/ResourcePaths.h"

#include <gtest/gtest.h>

#include <set>

namespace CloudBackend {
namespace {

TEST(ResourcePaths, PathSegmentIdentifiers)
{
    for (const auto* valid : {"a", "Z", "0", "tenant_key-1", "___", "---"}) EXPECT_TRUE(isValidPathSegmentID(valid)) << valid;
    // 128 characters is the longest identifier accepted, 129 the first refused.
    EXPECT_TRUE(isValidPathSegmentID(std::string(128, 'x')));
    EXPECT_FALSE(isValidPathSegmentID(std::string(129, 'x')));
    for (const auto* invalid : {"", "a/b", "a.b", "..", "a b", "é", "a\n", "tenant?", "a%2F"})
        EXPECT_FALSE(isValidPathSegmentID(invalid)) << invalid;
    // The explicit length keeps the NUL inside the string. Without it the text would end after "a"
    // and be valid.
    EXPECT_FALSE(isValidPathSegmentID(std::string("a\0b", 3)));
}

TEST(ResourcePaths, DocumentAndCollectionPaths)
{
    // Collections and documents alternate, so a document path has an even number of segments and a
    // collection path an odd number.
    EXPECT_TRUE(validateDocumentPath("accounts/u1"));
    EXPECT_TRUE(validateDocumentPath("accounts/u1/sessies/s1"));
    EXPECT_TRUE(validateCollectionPath("accounts"));
    EXPECT_TRUE(validateCollectionPath("accounts/u1/sessies"));
    EXPECT_FALSE(validateDocumentPath("accounts"));
    EXPECT_FALSE(validateCollectionPath("accounts/u1"));
    // The last entry starts a two-byte UTF-8 sequence but lacks the continuation byte.
    for (const auto* invalid : {"", "/accounts/u1", "accounts/u1/", "accounts//u1", "accounts/.", "accounts/..",
                                "__all__/u1", "accounts/\xC3\x28"}) {
        const auto result = validateDocumentPath(invalid);
        ASSERT_FALSE(result) << invalid;
        EXPECT_EQ(result.error().code, StatusCode::invalidArgument);
    }
}

TEST(ResourcePaths, ObjectPathsStayRelativeAndPlain)
{
    // Dots are refused only as a whole segment "." or "..", so "..hidden" and "b..c" pass.
    for (const auto* valid : {"flamelink/media/a.png", "x", "with space/ü.pdf", "..hidden/file", "a/b..c"})
        EXPECT_TRUE(validateObjectPath(valid)) << valid;
    const std::vector<std::string> invalid = {"", "/abs", "a//b", "a/", "../x", "a/../b", "a/./b", ".", "a\\b",
                                              std::string("a\0b", 3), "a\tb", "\xFF", std::string(1025, 'a')};
    for (const auto& path : invalid) {
        const auto result = validateObjectPath(path);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().service, Service::storage);
    }
}

TEST(ResourcePaths, AutoIDsAreTwentyAlphanumerics)
{
    std::set<std::string> seen;
    for (int index = 0; index < 200; ++index) {
        const auto id = autoID();
        ASSERT_EQ(id.size(), 20u);
        EXPECT_TRUE(isValidPathSegmentID(id));
        // Stricter than the identifier rule, which also allows these two characters.
        EXPECT_EQ(id.find_first_of("_-"), std::string::npos);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

} // namespace
} // namespace CloudBackend
