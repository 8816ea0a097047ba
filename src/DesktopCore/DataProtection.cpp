// How texts and records are sealed and opened with the data key.

#include "DesktopCore/DataProtection.h"

#include "DesktopCore/Cryptography.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/SerialQueue.h"
#include "DesktopCore/SystemRandom.h"
#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace DesktopCore {

namespace {

using CipherRun = std::unique_ptr<Cryptography::CipherRun>;

CipherRun startCipher(bool encrypt, const DataProtection::Key& key, const std::uint8_t* nonce)
{
    const auto library = cryptography();
    if (!library) return nullptr;
    return (*library)->cipher(Cryptography::Cipher::aes256GCM, encrypt, key, {nonce, DataProtection::nonceSize});
}

// GCM gives back as many bytes as it takes.
bool cryptUpdate(Cryptography::CipherRun& run, std::uint8_t* out, const std::uint8_t* in, std::size_t size)
{
    return run.update(out, in, size) == size;
}

// How much finished text is handed to the sealing worker at a time: big enough that waking it is
// rare, small enough that it starts while the text is still in cache.
constexpr std::size_t sealingSlice = 64 * 1024;

// The one thread that seals beside writers. Never destroyed: nothing may wait for it at exit, and
// a sealing never waits for it to start either (see InPlaceSealing).
SerialQueue& sealingWorker()
{
    static SerialQueue* const worker = new SerialQueue("DataSeal");
    return *worker;
}

std::span<const std::uint8_t> bytesView(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

std::string DataProtectionError::description() const
{
    switch (kind) {
    case Kind::keychain:
        return fmt::format("keychain error (status {})", status);
    case Kind::unavailable:
        return "no data key is available";
    case Kind::corrupt:
        return "the data is not in the sealed form";
    case Kind::incorrectSize:
        return "the sealed data is too short";
    case Kind::authenticationFailure:
        return "the sealed data failed authentication";
    case Kind::invalidJSON:
        return fmt::format("the data is not valid JSON: {}", detail);
    }
    return "unknown data protection error";
}

DataProtection::DataProtection(Key key) : m_key(key)
{
    wipe(key.data(), key.size());
}

DataProtection::~DataProtection()
{
    if (m_key) wipe(m_key->data(), m_key->size());
}

std::expected<Bytes, DataProtectionError> DataProtection::seal(std::span<const std::uint8_t> plaintext) const
{
    if (!m_key) return std::unexpected(DataProtectionError::unavailable());

    // One zero-filled result written in place. Measured against copying the plaintext in and
    // encrypting in place piece by piece, the plain fill was faster at every size.
    Bytes sealed(plaintext.size() + overhead);
    if (!encrypt(sealed.data(), plaintext.data(), plaintext.size())) return std::unexpected(DataProtectionError::corrupt());
    return sealed;
}

std::expected<void, DataProtectionError> DataProtection::sealInPlace(Bytes& buffer) const
{
    if (!m_key) return std::unexpected(DataProtectionError::unavailable());
    if (buffer.size() < headerSize) return std::unexpected(DataProtectionError::corrupt());
    const std::size_t size = buffer.size() - headerSize;
    buffer.resize(buffer.size() + tagSize);
    // GCM encrypts in place: the ciphertext overwrites the plaintext it came from.
    if (!encrypt(buffer.data(), buffer.data() + headerSize, size)) return std::unexpected(DataProtectionError::corrupt());
    return {};
}

// Shared by the writer's thread and the worker. Whoever holds `busy` alone may use the cipher or
// the buffer's bytes past the header; the writer sets it to move the buffer or to take over.
struct DataProtection::InPlaceSealing::State {
    std::mutex mutex;
    std::condition_variable changed;
    CipherRun context;
    std::uint8_t* plaintext = nullptr; // the buffer's bytes after the header
    std::size_t published = 0;         // plaintext bytes final
    std::size_t sealed = 0;            // of those, encrypted in place
    bool busy = false;
    bool stopping = false;
    bool failed = false;

    // The worker's part: seals what is published until told to stop. Whatever it has not done when
    // stopped, the writer does itself, so a worker that starts late (or never) only costs time.
    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || (!busy && sealed < published); });
            if (stopping) return;
            busy = true;
            std::uint8_t* const from = plaintext + sealed;
            // One slice at a time: the writer that finishes waits for at most one slice before it
            // seals the rest itself, faster, on the text still in its own cache. Taking all that was
            // published made a worker that fell behind take ever larger pieces, so that the end of
            // every large record was sealed at the worker's pace.
            const std::size_t size = std::min(published - sealed, sealingSlice);
            lock.unlock();
            const bool ok = cryptUpdate(*context, from, from, size);
            lock.lock();
            busy = false;
            sealed += size;
            failed = failed || !ok;
            changed.notify_all();
        }
    }
};

DataProtection::InPlaceSealing::InPlaceSealing(Bytes& buffer, std::shared_ptr<State> state)
    : buffer_(&buffer), state_(std::move(state))
{
}

DataProtection::InPlaceSealing::InPlaceSealing(InPlaceSealing&& other) noexcept
    : buffer_(other.buffer_), state_(std::move(other.state_))
{
}

DataProtection::InPlaceSealing::~InPlaceSealing()
{
    if (state_) stop();
}

void DataProtection::InPlaceSealing::stop()
{
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->changed.notify_all();
    state_->changed.wait(lock, [this] { return !state_->busy; });
}

std::size_t DataProtection::InPlaceSealing::beforeAppend(std::size_t more)
{
    State& state = *state_;
    Bytes& buffer = *buffer_;
    std::unique_lock lock(state.mutex);
    if (buffer.size() + more > buffer.capacity()) {
        // The bytes move: the worker must not be inside them meanwhile.
        state.changed.wait(lock, [&] { return !state.busy; });
        state.busy = true;
        lock.unlock();
        buffer.reserve(std::max(buffer.capacity() * 2, buffer.size() + more));
        lock.lock();
        state.plaintext = buffer.data() + headerSize;
        state.busy = false;
    }
    state.published = buffer.size() - headerSize;
    state.changed.notify_all();
    return std::min(buffer.capacity(), buffer.size() + sealingSlice);
}

std::expected<void, DataProtectionError> DataProtection::InPlaceSealing::finish()
{
    if (!state_) return std::unexpected(DataProtectionError::corrupt());
    stop();
    // The worker is done with the cipher: the rest is sealed here.
    State& state = *state_;
    Bytes& buffer = *buffer_;
    const std::size_t size = buffer.size() - headerSize;
    buffer.resize(buffer.size() + tagSize);
    std::uint8_t* const body = buffer.data() + headerSize;
    std::uint8_t* const tag = body + size;
    bool ok = !state.failed && cryptUpdate(*state.context, body + state.sealed, body + state.sealed, size - state.sealed);
    ok = ok && state.context->finish(tag) == 0 && state.context->tag({tag, tagSize});
    state_.reset();
    if (!ok) return std::unexpected(DataProtectionError::corrupt());
    return {};
}

std::expected<DataProtection::InPlaceSealing, DataProtectionError> DataProtection::startSealing(Bytes& buffer) const
{
    if (!m_key) return std::unexpected(DataProtectionError::unavailable());
    if (buffer.size() < headerSize) return std::unexpected(DataProtectionError::corrupt());
    std::uint8_t* const nonce = buffer.data() + marker.size();
    std::memcpy(buffer.data(), marker.data(), marker.size());
    auto state = std::make_shared<InPlaceSealing::State>();
    if (!fillRandom({nonce, nonceSize})) return std::unexpected(DataProtectionError::corrupt());
    state->context = startCipher(true, *m_key, nonce);
    if (!state->context) return std::unexpected(DataProtectionError::corrupt());
    state->plaintext = buffer.data() + headerSize;
    state->published = buffer.size() - headerSize;
    sealingWorker().async([state] { state->run(); });
    return InPlaceSealing(buffer, std::move(state));
}

bool DataProtection::encrypt(std::uint8_t* box, const std::uint8_t* plaintext, std::size_t size) const
{
    std::uint8_t* const nonce = box + marker.size();
    std::uint8_t* const body = nonce + nonceSize;
    std::uint8_t* const tag = body + size;
    std::memcpy(box, marker.data(), marker.size());

    // A failure anywhere below means no sealed box could be made.
    if (!fillRandom({nonce, nonceSize})) return false;
    const auto context = startCipher(true, *m_key, nonce);
    if (!context || !cryptUpdate(*context, body, plaintext, size)) return false;
    return context->finish(tag) == 0 && context->tag({tag, tagSize});
}

std::expected<Bytes, DataProtectionError> DataProtection::open(std::span<const std::uint8_t> sealed) const
{
    return open(sealed, 0);
}

std::expected<Bytes, DataProtectionError> DataProtection::open(std::span<const std::uint8_t> sealed,
                                                               std::size_t padding) const
{
    TRY(checkSealedForm(sealed));
    Bytes plaintext(openedSize(sealed.size()) + padding);
    TRY(decrypt(sealed, plaintext.data()));
    return plaintext;
}

std::expected<std::size_t, DataProtectionError> DataProtection::openInto(std::span<const std::uint8_t> sealed,
                                                                         std::span<std::uint8_t> out) const
{
    TRY(checkSealedForm(sealed));
    const std::size_t size = openedSize(sealed.size());
    if (out.size() < size) return std::unexpected(DataProtectionError::incorrectSize());
    TRY(decrypt(sealed, out.data()));
    return size;
}

std::expected<void, DataProtectionError> DataProtection::checkSealedForm(std::span<const std::uint8_t> sealed) const
{
    if (!m_key) return std::unexpected(DataProtectionError::unavailable());
    if (sealed.size() < marker.size() || !std::equal(marker.begin(), marker.end(), sealed.begin()))
        return std::unexpected(DataProtectionError::corrupt());
    if (sealed.size() < overhead) return std::unexpected(DataProtectionError::incorrectSize());
    return {};
}

std::expected<void, DataProtectionError> DataProtection::decrypt(std::span<const std::uint8_t> sealed,
                                                                 std::uint8_t* plaintext) const
{
    const std::uint8_t* const nonce = sealed.data() + marker.size();
    const std::uint8_t* const body = nonce + nonceSize;
    const std::size_t bodySize = openedSize(sealed.size());
    const std::uint8_t* const tag = body + bodySize;

    // Any failure to run the cipher counts as a failed check: the plaintext is never handed out unverified.
    const auto failed = [&] {
        wipe(plaintext, bodySize);
        return std::unexpected(DataProtectionError::authenticationFailure());
    };
    const auto context = startCipher(false, *m_key, nonce);
    if (!context) return failed();

    bool ok = cryptUpdate(*context, plaintext, body, bodySize);
    // The tag must be set before the final call.
    ok = ok && context->expectTag({tag, tagSize});
    std::uint8_t finalBlock[16];
    ok = ok && context->finish(finalBlock) == 0;
    if (!ok) return failed();
    return {};
}

std::expected<Bytes, DataProtectionError> DataProtection::sealString(std::string_view text) const
{
    return seal(bytesView(text));
}

std::expected<std::string, DataProtectionError> DataProtection::openString(std::span<const std::uint8_t> sealed) const
{
    const Bytes plaintext = TRY(open(sealed));
    std::string_view text(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
    if (!isValidUTF8(text)) return std::unexpected(DataProtectionError::corrupt());
    return std::string(text);
}

std::expected<Bytes, DataProtectionError> DataProtection::sealJSON(const JSONValue& value) const
{
    return sealString(value.jsonString());
}

std::expected<JSONValue, DataProtectionError> DataProtection::openJSON(std::span<const std::uint8_t> sealed) const
{
    const Bytes plaintext = TRY(open(sealed));
    auto parsed = JSONValue::parse(plaintext);
    if (!parsed) return std::unexpected(DataProtectionError::invalidJSON(std::move(parsed.error().message)));
    return std::move(*parsed);
}

} // namespace DesktopCore
