// The sealing of local data with the data key, and why sealing or opening fails.

#pragma once

#include "DesktopCore/Bytes.h"
#include "DesktopCore/JSONWriter.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace DesktopCore {

class JSONValue;

// Why sealing, opening or reaching the data key failed.
struct DataProtectionError {
    enum class Kind {
        keychain,              // the secret store refused or failed; `status` says how
        unavailable,           // no data key
        corrupt,               // not in the sealed form, or the opened bytes are not the expected text
        incorrectSize,         // marker present but the body is shorter than nonce and tag
        authenticationFailure, // the tag does not match: altered, or sealed under another key
        invalidJSON,           // the opened plaintext is not JSON, or the value to seal cannot be written as
                               // JSON; `detail` has the reader's or writer's message
    };

    Kind kind = Kind::corrupt;
    std::int32_t status = 0; // keychain-style status, meaningful for Kind::keychain
    std::string detail;      // the JSON reader's or writer's message, for Kind::invalidJSON

    static DataProtectionError keychain(std::int32_t status) { return {Kind::keychain, status, {}}; }
    static DataProtectionError unavailable() { return {Kind::unavailable, 0, {}}; }
    static DataProtectionError corrupt() { return {Kind::corrupt, 0, {}}; }
    static DataProtectionError incorrectSize() { return {Kind::incorrectSize, 0, {}}; }
    static DataProtectionError authenticationFailure() { return {Kind::authenticationFailure, 0, {}}; }
    static DataProtectionError invalidJSON(std::string detail) { return {Kind::invalidJSON, 0, std::move(detail)}; }

    std::string description() const;

    friend bool operator==(const DataProtectionError&, const DataProtectionError&) = default;
};

// Seals and opens blobs under the local data key with AES-256-GCM.
//
// Sealed form: "VMR1" | 12-byte random nonce | ciphertext | 16-byte tag (plaintext length + 32 bytes),
// no associated data. Files on disk rely on this layout; never change it.
//
// Immutable; one instance may be used from any number of threads at once (every seal draws its own nonce).
class DataProtection {
public:
    using Key = std::array<std::uint8_t, 32>;

    static constexpr std::array<std::uint8_t, 4> marker{'V', 'M', 'R', '1'};
    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;
    static constexpr std::size_t overhead = marker.size() + nonceSize + tagSize;

    // Without a key: every seal and open fails with `unavailable`.
    DataProtection() = default;
    explicit DataProtection(Key key);
    ~DataProtection();

    DataProtection(const DataProtection&) = default;
    DataProtection& operator=(const DataProtection&) = default;
    DataProtection(DataProtection&&) = default;
    DataProtection& operator=(DataProtection&&) = default;

    const std::optional<Key>& key() const { return m_key; }
    bool isDisabled() const { return !m_key.has_value(); }

    std::expected<Bytes, DataProtectionError> seal(std::span<const std::uint8_t> plaintext) const;
    std::expected<Bytes, DataProtectionError> open(std::span<const std::uint8_t> sealed) const;

    // What precedes the ciphertext in the sealed form.
    static constexpr std::size_t headerSize = marker.size() + nonceSize;
    // seal() of a plaintext already written in place: `buffer` holds headerSize bytes of any value,
    // then the plaintext, and becomes the sealed form. After a failure its contents are meaningless.
    std::expected<void, DataProtectionError> sealInPlace(Bytes& buffer) const;

    // sealInPlace() of a plaintext while a JSON writer is still writing it onto `buffer`: the
    // finished part is sealed slice by slice on a worker thread beside the writer, so the cipher
    // mostly runs while the text is written. Set as the writer's listener; the buffer must change
    // only by that writer appending to it until finish(). finish() leaves exactly the sealed form
    // sealInPlace() makes (no slice boundary shows in it); without finish() the contents are
    // meaningless. Any thread that writes may use its own sealing at once.
    class InPlaceSealing final : public JSONWriterListener {
    public:
        ~InPlaceSealing() override;
        InPlaceSealing(InPlaceSealing&&) noexcept;
        InPlaceSealing& operator=(InPlaceSealing&&) = delete;

        std::size_t beforeAppend(std::size_t more) override;
        std::expected<void, DataProtectionError> finish();

    private:
        friend class DataProtection;
        struct State;
        InPlaceSealing(Bytes& buffer, std::shared_ptr<State> state);
        // The worker is stopped and nobody else touches the cipher or the buffer.
        void stop();

        Bytes* buffer_;
        std::shared_ptr<State> state_;
    };
    // Starts sealing `buffer`, which holds headerSize bytes of any value (they become the header).
    std::expected<InPlaceSealing, DataProtectionError> startSealing(Bytes& buffer) const;
    // open() into a buffer `padding` bytes longer than the plaintext, those bytes zero, for readers
    // that read past the end of their input.
    std::expected<Bytes, DataProtectionError> open(std::span<const std::uint8_t> sealed, std::size_t padding) const;
    // open() into `out` instead of a new buffer, for a caller that keeps one between calls: `out`
    // must have room for openedSize(sealed) bytes; returns how many were written. After a failure
    // those bytes are zero.
    std::expected<std::size_t, DataProtectionError> openInto(std::span<const std::uint8_t> sealed,
                                                             std::span<std::uint8_t> out) const;
    // The plaintext size of sealed data of this size (zero when too short to hold any).
    static constexpr std::size_t openedSize(std::size_t sealedSize) { return sealedSize > overhead ? sealedSize - overhead : 0; }

    std::expected<Bytes, DataProtectionError> sealString(std::string_view text) const;
    // `corrupt` when the plaintext is not UTF-8.
    std::expected<std::string, DataProtectionError> openString(std::span<const std::uint8_t> sealed) const;

    // Seals the compact JSON text of `value`; a value that cannot be written seals "null".
    std::expected<Bytes, DataProtectionError> sealJSON(const JSONValue& value) const;
    // `invalidJSON` when the plaintext does not parse.
    std::expected<JSONValue, DataProtectionError> openJSON(std::span<const std::uint8_t> sealed) const;

private:
    // Writes marker, fresh nonce, ciphertext and tag at `box` (size + overhead bytes); the plaintext
    // may lie at box + headerSize.
    bool encrypt(std::uint8_t* box, const std::uint8_t* plaintext, std::size_t size) const;
    // The key, the marker and the length, in the order open() reports them.
    std::expected<void, DataProtectionError> checkSealedForm(std::span<const std::uint8_t> sealed) const;
    // Decrypts the checked sealed form into openedSize(sealed.size()) bytes at `plaintext` and
    // checks the tag; zeroes them when it fails.
    std::expected<void, DataProtectionError> decrypt(std::span<const std::uint8_t> sealed, std::uint8_t* plaintext) const;

    std::optional<Key> m_key;
};

} // namespace DesktopCore
