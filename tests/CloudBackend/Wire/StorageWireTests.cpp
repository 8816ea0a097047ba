/*
 * Round-trips one object's metadata with its download tokens through the JSON wire form, and
 * checks that a negative size is refused.
 */
#include "CloudBackend/Wire/StorageWire.h"

#include "CloudBackend/Wire/WireTestValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CloudBackend {
namespace {

using namespace WireTestValues;

TEST(StorageWire, MetadataRoundTrips)
{
    const StorageMetadata metadata{"folder/file name.txt", 1234, "text/plain", Timestamp{1704067200, 5000},
                                   std::string(64, 'a')};
    const auto wire = encodeStorageMetadata(metadata, "bucket", {"t1", "t2"});
    // The size travels as a string of digits, so it is read with stringValue and compared as text.
    EXPECT_EQ(*wire["size"]->stringValue(), "1234");
    const auto back = decodeStorageMetadata(parsedJSON(text(wire)));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->metadata, metadata);
    EXPECT_EQ(back->downloadTokens, (std::vector<std::string>{"t1", "t2"}));
    EXPECT_FALSE(decodeStorageMetadata(parsedJSON(R"({"name":"x","size":"-1"})")));
}

} // namespace
} // namespace CloudBackend
