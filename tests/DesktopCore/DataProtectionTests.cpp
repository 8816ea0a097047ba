/*
 * Checks sealing and opening with AES-256-GCM in each form DataProtection offers: whole buffers,
 * in place, into a caller's buffer, as text or JSON, and beside a JSON writer that is still
 * producing the text. They share one layout: a 4-byte marker, a 12-byte nonce, the ciphertext and
 * a 16-byte tag, so a blob is 32 bytes longer than its plaintext. Opening looks at the key first,
 * then the marker, the length and the tag, and the error kind tells which of them failed. For
 * sealing beside a writer the order is fixed: header space in the buffer, startSealing,
 * setListener, write, finish.
 */
#include "DesktopCore/DataProtection.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/JSONWriter.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace DesktopCore;
using Kind = DataProtectionError::Kind;
using namespace std::literals;

// A fixed key keeps results repeatable between runs; two different fill bytes give two unrelated
// keys.
DataProtection::Key keyFilledWith(std::uint8_t byte)
{
    DataProtection::Key key;
    key.fill(byte);
    return key;
}

// Starts with 7, 38, 69 and wraps at 256, so index 9 gives 286 - 256 = 30. As 31 is odd, the
// pattern repeats only after 256 bytes, and a shifted or swapped cipher block is noticed.
Bytes patternBytes(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return bytes;
}

Bytes fromHex(std::string_view hex)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class DataProtectionTest : public testing::Test {
protected:
    // Constant on purpose: sealing and opening work on a const object, which several tests use
    // from many threads.
    const DataProtection protection{keyFilledWith(0x42)};
};

TEST_F(DataProtectionTest, SealsToMarkerNonceCiphertextTagAndOpensAgain)
{
    // 15, 16 and 17 lie around the 16-byte cipher block, 0 leaves only the overhead, and the last
    // size is three bytes over a mebibyte.
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 4096u, (1u << 20) + 3}) {
        SCOPED_TRACE(size);
        const Bytes plaintext = patternBytes(size);
        const auto sealed = protection.seal(plaintext);
        ASSERT_TRUE(sealed.has_value());
        ASSERT_EQ(sealed->size(), size + 32);
        EXPECT_TRUE(std::equal(DataProtection::marker.begin(), DataProtection::marker.end(), sealed->begin()));
        if (size >= 16) { // the body is ciphertext, not the plaintext
            // The ciphertext starts at byte 16. Below 16 bytes of plaintext this range would reach
            // into the tag, hence the condition.
            EXPECT_NE(Bytes(sealed->begin() + 16, sealed->begin() + 32),
                      Bytes(plaintext.begin(), plaintext.begin() + 16));
        }
        EXPECT_EQ(protection.open(*sealed), plaintext);

        // Sealed where it was written, behind a header of any bytes: the same layout, and it opens.
        Bytes inPlace(DataProtection::headerSize, 0xEE);
        // The buffer starts as 16 bytes of header room followed by the plaintext. Sealing rewrites
        // the header and appends the tag, so it grows from size + 16 to size + 32 bytes.
        inPlace.insert(inPlace.end(), plaintext.begin(), plaintext.end());
        ASSERT_TRUE(protection.sealInPlace(inPlace).has_value());
        ASSERT_EQ(inPlace.size(), size + 32);
        EXPECT_TRUE(std::equal(DataProtection::marker.begin(), DataProtection::marker.end(), inPlace.begin()));
        EXPECT_NE(Bytes(inPlace.begin() + 4, inPlace.begin() + 16), Bytes(sealed->begin() + 4, sealed->begin() + 16))
            << "a fresh nonce";
        EXPECT_EQ(protection.open(inPlace), plaintext);

        // Opened with padding: the plaintext, then that many zero bytes.
        Bytes padded = plaintext;
        // The padding is added to the opened text only and is not part of the blob: a size of 17
        // opens to 17 + 64 = 81 bytes.
        padded.resize(size + 64, 0);
        EXPECT_EQ(protection.open(inPlace, 64), padded);
    }
}

TEST(DataProtectionInPlace, RefusesWhatCannotBeSealed)
{
    Bytes shorterThanHeader(DataProtection::headerSize - 1, 0);
    // The header room must already be there: with 15 bytes there is no place for marker and nonce,
    // and the call fails instead of making room.
    EXPECT_EQ(DataProtection(keyFilledWith(1)).sealInPlace(shorterThanHeader).error().kind, Kind::corrupt);
    Bytes buffer(DataProtection::headerSize + 3, 0);
    EXPECT_EQ(DataProtection().sealInPlace(buffer).error().kind, Kind::unavailable);
    // An altered blob fails with padding asked for as without.
    Bytes sealed = *DataProtection(keyFilledWith(1)).seal(bytesOf("text"));
    // The last byte belongs to the tag, so the ciphertext itself is untouched and only the tag
    // check can refuse it.
    sealed.back() ^= 1;
    EXPECT_EQ(DataProtection(keyFilledWith(1)).open(sealed, 64).error().kind, Kind::authenticationFailure);
}

// Stored files were written in this layout; a published AES-256-GCM vector (all-zero key and nonce)
// pins where nonce, ciphertext and tag sit.
TEST(DataProtectionLayout, OpensKnownAnswerBlobs)
{
    const DataProtection zeroKey{keyFilledWith(0)};
    const Bytes marker = bytesOf("VMR1");
    const Bytes nonce(12, 0);

    // Without plaintext the tag follows the nonce directly, which makes 4 + 12 + 16 = 32 bytes.
    const Bytes emptyBlob = concat({marker, nonce, fromHex("530f8afbc74536b9a963b4f1c4cb738b")});
    EXPECT_EQ(zeroKey.open(emptyBlob), Bytes());

    // One block of ciphertext and then the tag, 48 bytes in all. Swapping the last two parts would
    // fail authentication.
    const Bytes blockBlob = concat(
        {marker, nonce, fromHex("cea7403d4d606b6e074ec5d3baf39d18"), fromHex("d0d1c8a799996bf0265b98b5d48ab919")});
    EXPECT_EQ(zeroKey.open(blockBlob), Bytes(16, 0));
}

TEST_F(DataProtectionTest, EmptyPlaintextSealsToExactly32Bytes)
{
    // Nothing to seal is a valid input: the blob still carries marker, nonce and tag, and opening
    // it yields an empty value rather than an error.
    const auto sealed = protection.seal({});
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(sealed->size(), 32u);
    EXPECT_EQ(protection.open(*sealed), Bytes());
}

TEST_F(DataProtectionTest, EverySealDrawsAFreshNonce)
{
    const Bytes plaintext = bytesOf("same text");
    const auto first = protection.seal(plaintext);
    const auto second = protection.seal(plaintext);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // Bytes 4 to 15 are the nonce. Under one key a repeated GCM nonce gives away how two
    // plaintexts differ and undermines the tag, so equal texts must still get different nonces.
    EXPECT_NE(Bytes(first->begin() + 4, first->begin() + 16), Bytes(second->begin() + 4, second->begin() + 16));
    EXPECT_EQ(protection.open(*first), plaintext);
    EXPECT_EQ(protection.open(*second), plaintext);
}

// Nonce (4..15), ciphertext (16..25) and tag (26..41): any altered byte must fail the tag check.
TEST_F(DataProtectionTest, AnyAlteredByteAfterTheMarkerFailsAuthentication)
{
    const auto sealed = protection.seal(bytesOf("ten bytes!"));
    ASSERT_TRUE(sealed.has_value());
    // The blob has 10 + 32 = 42 bytes, so the index runs from 4 to 41. The marker is left out
    // because a change there is reported as corrupt before the tag is looked at.
    for (std::size_t index = 4; index < sealed->size(); ++index) {
        SCOPED_TRACE(index);
        Bytes altered = *sealed;
        altered[index] ^= 0x01;
        const auto opened = protection.open(altered);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().kind, Kind::authenticationFailure);
    }
}

TEST_F(DataProtectionTest, BlobSealedUnderAnotherKeyFailsAuthentication)
{
    const DataProtection other{keyFilledWith(0x43)};
    const auto sealed = other.seal(bytesOf("secret"));
    ASSERT_TRUE(sealed.has_value());
    // A wrong key and altered data give the same error, as the tag check cannot tell them apart.
    EXPECT_EQ(protection.open(*sealed).error().kind, Kind::authenticationFailure);
}

TEST_F(DataProtectionTest, MalformedInputIsRejectedByShape)
{
    struct Case {
        const char* name;
        Bytes input;
        Kind expected;
    };
    const Bytes marker = bytesOf("VMR1");
    // The rows follow the order of the checks. A missing or different marker is corrupt whatever
    // the length; with the marker, 4 + 27 = 31 bytes are too few. At 4 + 28 = 32 bytes the shape
    // is right, so the blob gets as far as the tag check and fails there.
    const std::vector<Case> cases = {
        {"empty", {}, Kind::corrupt},
        {"shorter than the marker", bytesOf("VMR"), Kind::corrupt},
        {"other marker", concat({bytesOf("VMR2"), Bytes(40, 0)}), Kind::corrupt},
        {"lower-case marker", concat({bytesOf("vmr1"), Bytes(40, 0)}), Kind::corrupt},
        {"unsealed JSON", bytesOf(R"({"rows":[1,2,3],"padding":"to be longer than 32 bytes"})"), Kind::corrupt},
        {"marker alone", marker, Kind::incorrectSize},
        {"marker and 27 bytes", concat({marker, Bytes(27, 0)}), Kind::incorrectSize},
        {"marker and 28 bytes", concat({marker, Bytes(28, 0)}), Kind::authenticationFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = protection.open(c.input);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().kind, c.expected);
    }
}

TEST(DataProtectionWithoutKey, EveryCallIsUnavailable)
{
    const DataProtection sealer{keyFilledWith(7)};
    // Sealed with a working key, so when the keyless instance refuses this blob, the missing key
    // is the only cause.
    const Bytes validBlob = *sealer.seal(bytesOf("x"));
    const Bytes jsonBlob = *sealer.sealString("1");

    const DataProtection defaultConstructed;
    for (const DataProtection* keyless : {&defaultConstructed}) {
        EXPECT_TRUE(keyless->isDisabled());
        EXPECT_FALSE(keyless->key().has_value());
        EXPECT_EQ(keyless->seal(bytesOf("x")).error().kind, Kind::unavailable);
        EXPECT_EQ(keyless->sealString("x").error().kind, Kind::unavailable);
        // Even malformed inputs must report unavailable, so the key is checked before the bytes.
        // Otherwise a missing key could be mistaken for damaged data.
        for (const Bytes& input : {validBlob, Bytes(), bytesOf("not sealed"), bytesOf("VMR1")}) {
            EXPECT_EQ(keyless->open(input).error().kind, Kind::unavailable);
            EXPECT_EQ(keyless->openString(input).error().kind, Kind::unavailable);
        }
        EXPECT_EQ(keyless->openJSON(jsonBlob).error().kind, Kind::unavailable);
    }
}

TEST_F(DataProtectionTest, StringsRoundTripAndNonUTF8PlaintextIsCorrupt)
{
    // The sv suffix keeps the zero byte inside the last text: it has 14 characters, while a plain
    // C string would end after 10.
    for (std::string_view text : {""sv, "plain"sv, "Grüße aus Köln 🎉"sv, "line\nbreak\0nul"sv}) {
        const auto sealed = protection.sealString(text);
        ASSERT_TRUE(sealed.has_value());
        EXPECT_EQ(protection.openString(*sealed), std::string(text));
        EXPECT_EQ(protection.open(*sealed), bytesOf(text));
    }

    // In turn: a byte that does not occur in UTF-8, a lead byte without its continuation, an
    // overlong form, an encoded surrogate, and a stray continuation byte after valid text.
    const std::vector<Bytes> notUTF8 = {{0xff}, {0xc3}, {0xc0, 0xaf}, {0xed, 0xa0, 0x80}, {'o', 'k', 0x80}};
    for (const Bytes& plaintext : notUTF8) {
        const auto sealed = protection.seal(plaintext);
        ASSERT_TRUE(sealed.has_value());
        EXPECT_EQ(protection.openString(*sealed).error().kind, Kind::corrupt);
        EXPECT_EQ(protection.open(*sealed), plaintext); // the bytes themselves still open
    }
}

TEST_F(DataProtectionTest, JSONIsSealedAsCompactTextAndReadBack)
{
    // The keys are given as b, then a, so the sorted text below shows that order comes from the
    // writer and not from the input.
    const JSONValue value = JSONValue::object({{"b", JSONValue::array({1, "two", nullptr})}, {"a", true}});
    const auto sealed = protection.sealJSON(value);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(protection.openString(*sealed), R"({"a":true,"b":[1,"two",null]})") << "compact, keys sorted";
    EXPECT_EQ(protection.openJSON(*sealed), value);

    // A value that cannot be written seals the text null.
    for (const JSONValue& unwritable : {JSONValue(std::numeric_limits<double>::infinity()), JSONValue("\xff")}) {
        const auto sealedNull = protection.sealJSON(unwritable);
        // Sealing reports success here, so the caller learns of the lost value only when reading
        // the blob back.
        ASSERT_TRUE(sealedNull.has_value());
        EXPECT_EQ(protection.openString(*sealedNull), "null");
    }

    const auto notJSON = protection.sealString("{\"unterminated\": ");
    ASSERT_TRUE(notJSON.has_value());
    // The blob is intact and opens as text; only parsing fails. That is why the kind is
    // invalidJSON and not corrupt, and detail says what the parser objected to.
    const auto opened = protection.openJSON(*notJSON);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, Kind::invalidJSON);
    EXPECT_FALSE(opened.error().detail.empty());

    Bytes altered = *sealed;
    altered.back() ^= 0x80;
    // The tag is checked before anything is parsed, so altered bytes do not reach the JSON parser.
    EXPECT_EQ(protection.openJSON(altered).error().kind, Kind::authenticationFailure);
}

// One instance is shared by every store thread: concurrent seals must neither collide on nonces nor
// disturb each other's opens.
TEST_F(DataProtectionTest, OneInstanceSealsFromManyThreadsAtOnce)
{
    constexpr int threadCount = 8;
    constexpr int sealsPerThread = 200;
    // Each thread has its own list and its own failure counter, so the threads share nothing but
    // the instance under test. The results are looked at after the join.
    std::vector<std::vector<std::string>> nonces(threadCount);
    std::vector<int> failures(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            // Lengths run from 100 to 107, one for each thread, so a result mixed up between
            // threads would not match.
            const Bytes plaintext = patternBytes(100 + static_cast<std::size_t>(t));
            for (int i = 0; i < sealsPerThread; ++i) {
                const auto sealed = protection.seal(plaintext);
                if (!sealed || protection.open(*sealed) != plaintext) {
                    ++failures[t];
                    continue;
                }
                // The 12 nonce bytes are kept as a string, which may hold zero bytes and which a
                // set can order.
                nonces[t].emplace_back(sealed->begin() + 4, sealed->begin() + 16);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::set<std::string> distinct;
    for (int t = 0; t < threadCount; ++t) {
        EXPECT_EQ(failures[t], 0);
        distinct.insert(nonces[t].begin(), nonces[t].end());
    }
    // 8 threads times 200 seals make 1600 nonces; a single repeat would shrink the set.
    EXPECT_EQ(distinct.size(), std::size_t(threadCount * sealsPerThread));
}

// A record of `count` strings of `length` bytes each, with a quote in every one so the writer's
// escape path runs too.
void writeRecord(JSONBytesWriter& writer, std::size_t count, std::size_t length)
{
    std::string text(length, 'a');
    // A string of length 0 has no middle to replace; a string of length 100 gets its quote at
    // index 50.
    if (length > 0) text[length / 2] = '"';
    writer.beginArray();
    for (std::size_t i = 0; i < count; ++i)
        writer.string(text);
    writer.endArray();
}

// Sealed beside the writer, through slice boundaries and with the buffer made to grow mid-way:
// always seal()'s layout, and it opens to exactly the text the writer writes on its own.
TEST_F(DataProtectionTest, SealsBesideAWriterWhatTheWriterWrites)
{
    struct Case {
        const char* name;
        std::size_t count, length, reserve;
    };
    // The reserve decides whether the buffer moves while it is being sealed. 300 strings of 4096
    // bytes come to over 1.2 million, which fits into 2 << 20 but not into 100. The last row holds
    // at least 257 * 4099 = 1053443 bytes against 1048581 reserved, so it regrows only near the
    // end.
    const Case cases[] = {
        {"empty array", 0, 0, 64},
        {"below one slice", 3, 100, 1 << 10},
        {"many slices, no regrowth", 300, 4096, 2 << 20},
        {"regrows from a small buffer", 300, 4096, 100},
        {"one string larger than a slice, regrowth", 3, 300 * 1024, 1 << 10},
        {"over a mebibyte, odd sizes", 257, 4099, (1 << 20) + 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes expected;
        // A second writer without a listener produces the reference text, so the sealed result is
        // compared with the writer's own output and not with a copy kept by hand.
        JSONBytesWriter plain(expected);
        writeRecord(plain, c.count, c.length);

        Bytes buffer(DataProtection::headerSize, 0xEE);
        buffer.reserve(c.reserve);
        // At this point the buffer holds only the 16 header bytes; what the writer appends after
        // them is the plaintext to be sealed.
        auto sealing = protection.startSealing(buffer);
        ASSERT_TRUE(sealing.has_value());
        JSONBytesWriter writer(buffer);
        writer.setListener(&*sealing);
        writeRecord(writer, c.count, c.length);
        ASSERT_TRUE(writer.ok());
        // Finishing comes after the last write, since the tag covers the whole text. Until then
        // the buffer is not a complete blob.
        ASSERT_TRUE(sealing->finish().has_value());

        ASSERT_EQ(buffer.size(), expected.size() + DataProtection::overhead);
        EXPECT_TRUE(std::equal(DataProtection::marker.begin(), DataProtection::marker.end(), buffer.begin()));
        EXPECT_EQ(protection.open(buffer), expected);
    }
}

// A sealing given up half-way (the writer failed, or the caller returned early) must leave the worker
// alone with nothing of the buffer; the next one seals as before.
TEST_F(DataProtectionTest, SealingBesideAWriterMayBeAbandoned)
{
    for (int round = 0; round < 20; ++round) {
        // Declared before the sealing and the writer, so it is destroyed after both: the sealing
        // ends while its buffer still exists. Keep this order.
        Bytes buffer(DataProtection::headerSize, 0);
        auto sealing = protection.startSealing(buffer);
        ASSERT_TRUE(sealing.has_value());
        JSONBytesWriter writer(buffer);
        writer.setListener(&*sealing);
        // The length grows by one each round, so the abandoned buffers differ in size and content.
        writeRecord(writer, 50, 4096 + static_cast<std::size_t>(round));
        // NaN has no form in JSON, so the writer fails after some 200 kilobytes have already been
        // written and may be partly sealed.
        writer.number(std::numeric_limits<double>::quiet_NaN());
        EXPECT_FALSE(writer.ok());
    } // each sealing ends here without finish()

    // Runs after 20 abandoned rounds, so bytes or state left over from any of them would spoil
    // this blob.
    Bytes buffer(DataProtection::headerSize, 0);
    auto sealing = protection.startSealing(buffer);
    ASSERT_TRUE(sealing.has_value());
    JSONBytesWriter writer(buffer);
    writer.setListener(&*sealing);
    writeRecord(writer, 50, 4096);
    ASSERT_TRUE(sealing->finish().has_value());
    Bytes expected;
    JSONBytesWriter plain(expected);
    writeRecord(plain, 50, 4096);
    EXPECT_EQ(protection.open(buffer), expected);

    Bytes shorterThanHeader(DataProtection::headerSize - 1, 0);
    // The same limits as for sealInPlace: 15 bytes leave no room for the header, and without a key
    // nothing can be started.
    EXPECT_EQ(protection.startSealing(shorterThanHeader).error().kind, Kind::corrupt);
    Bytes header(DataProtection::headerSize, 0);
    EXPECT_EQ(DataProtection().startSealing(header).error().kind, Kind::unavailable);
}

// There is one sealing worker: writers on several threads at once queue behind it or seal the rest
// themselves, and every record still comes out whole.
TEST_F(DataProtectionTest, WritersOnManyThreadsSealBesideThemselvesAtOnce)
{
    constexpr int threadCount = 6;
    std::vector<int> failures(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            // Lengths go from 3000 to 3085 in steps of 17, so a slice sealed into another thread's
            // buffer would change the outcome.
            const std::size_t length = 3000 + static_cast<std::size_t>(t) * 17;
            Bytes expected;
            JSONBytesWriter plain(expected);
            writeRecord(plain, 100, length);
            for (int i = 0; i < 20; ++i) {
                // Each round has its own buffer, sealing and writer; the threads share only the
                // protection and what stands behind it.
                Bytes buffer(DataProtection::headerSize, 0);
                auto sealing = protection.startSealing(buffer);
                if (!sealing) {
                    ++failures[t];
                    continue;
                }
                JSONBytesWriter writer(buffer);
                writer.setListener(&*sealing);
                writeRecord(writer, 100, length);
                // The order matters: finish() completes the buffer, and only if it succeeds is the
                // buffer opened and compared.
                if (!sealing->finish() || protection.open(buffer) != expected) ++failures[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ(failures[t], 0) << t;
}

// Opened into a caller's buffer: the same checks and errors as open(), in the same order.
TEST_F(DataProtectionTest, OpensIntoACallersBuffer)
{
    const Bytes plaintext = patternBytes(1000);
    const Bytes sealed = *protection.seal(plaintext);
    Bytes altered = sealed;
    // Byte 10 of the ciphertext. Marker and length stay valid, so the call gets as far as the tag
    // check.
    altered[DataProtection::headerSize + 10] ^= 1;
    // 40 bytes are long enough for a blob, which leaves the marker as the only reason to refuse.
    const Bytes noMarker(40, 0);
    const Bytes markerOnly(DataProtection::marker.begin(), DataProtection::marker.end());
    struct Case {
        const char* name;
        // A reference, so the blobs above must stay alive as long as the table does.
        const Bytes& sealed;
        std::size_t room;
        std::optional<Kind> error;
    };
    const Case cases[] = {
        {"exact room", sealed, 1000, std::nullopt},
        {"more room", sealed, 1200, std::nullopt},
        {"too little room", sealed, 999, Kind::incorrectSize},
        {"altered", altered, 1000, Kind::authenticationFailure},
        {"no marker", noMarker, 1000, Kind::corrupt},
        {"too short", markerOnly, 1000, Kind::incorrectSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Works from the length alone and stops at 0 instead of wrapping around: 1032 gives 1000,
        // 40 gives 8 although that blob has no marker, and 4 gives 0.
        EXPECT_EQ(DataProtection::openedSize(c.sealed.size()), c.sealed.size() >= 32 ? c.sealed.size() - 32 : 0);
        // The filler differs from zero, so zeros found after a failure must have been written by
        // openInto.
        Bytes out(c.room, 0xAB);
        const auto opened = protection.openInto(c.sealed, out);
        if (!c.error) {
            ASSERT_TRUE(opened.has_value());
            // The result is the length of the plaintext, not of the buffer: 1000 even with room
            // for 1200.
            EXPECT_EQ(*opened, plaintext.size());
            EXPECT_EQ(Bytes(out.begin(), out.begin() + 1000), plaintext);
            continue;
        }
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().kind, *c.error);
        // Too little room is an error that only openInto can have; open() makes its own buffer and
        // would succeed on that blob.
        if (c.room >= plaintext.size()) {
            EXPECT_EQ(protection.open(c.sealed).error().kind, *c.error) << "as open() reports it";
        }
        if (*c.error == Kind::authenticationFailure) {
            // Decrypted bytes can reach the buffer before the tag has been checked, so after a
            // mismatch the area must read as zeros.
            EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 1000, [](std::uint8_t b) { return b == 0; }))
                << "unverified plaintext is not left behind";
        }
    }
    Bytes out(1000);
    EXPECT_EQ(DataProtection().openInto(sealed, out).error().kind, Kind::unavailable);
}

TEST(DataProtectionError, DescriptionsNameTheCause)
{
    EXPECT_EQ(DataProtectionError::keychain(-25308).description(), "keychain error (status -25308)");
    // Both kinds describe a badly shaped blob, so their texts must differ for a message to tell
    // which check failed.
    EXPECT_NE(DataProtectionError::incorrectSize().description(), DataProtectionError::corrupt().description());
}

TEST(Digest, SHA256HexMatchesPublishedVectors)
{
    struct Case {
        std::string_view input;
        std::string_view hex;
    };
    // The third input has 56 bytes. With the padding byte and the 8-byte length that makes 65, one
    // more than a 64-byte block, so hashing has to go on into a second block.
    const std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256Hex(c.input), c.hex);
        // The overload for bytes must agree with the one for text, as the same content may be
        // hashed through either.
        EXPECT_EQ(sha256Hex(std::span<const std::uint8_t>(bytesOf(c.input))), c.hex);
    }
    // Text is hashed as its UTF-8 bytes.
    EXPECT_EQ(sha256Hex("é"), sha256Hex(std::span<const std::uint8_t>(Bytes{0xc3, 0xa9})));
}

} // namespace
