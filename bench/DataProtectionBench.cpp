// Sealing and opening through DataProtection beside the same AES-256-GCM work done directly with
// OpenSSL's EVP interface (fresh context and nonce per operation, output into a buffer reused across
// iterations). Target: DataProtection seals at no less than 0.8x the raw throughput. The machine is
// shared and memory-bound at 8 MiB: compare with --benchmark_repetitions and interleaving, e.g.
//   DataProtectionBench --benchmark_repetitions=20 --benchmark_enable_random_interleaving=true
#include "DesktopCore/DataProtection.h"

#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

using namespace DesktopCore;

DataProtection::Key benchKey()
{
    DataProtection::Key key;
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return key;
}

Bytes payload(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + 17);
    return bytes;
}

void sizes(benchmark::internal::Benchmark* bench)
{
    bench->Arg(512 << 10)->Arg(8 << 20);
}

void BM_DataProtectionSeal(benchmark::State& state)
{
    const DataProtection protection(benchKey());
    const Bytes plaintext = payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto sealed = protection.seal(plaintext);
        if (!sealed) state.SkipWithError("seal failed");
        benchmark::DoNotOptimize(sealed->data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DataProtectionSeal)->Apply(sizes);

void BM_DataProtectionOpen(benchmark::State& state)
{
    const DataProtection protection(benchKey());
    const Bytes sealed = *protection.seal(payload(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto opened = protection.open(sealed);
        if (!opened) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(opened->data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DataProtectionOpen)->Apply(sizes);

// The layout written by hand: nonce, ciphertext, tag into one preallocated buffer.
bool rawSeal(const DataProtection::Key& key, const Bytes& plaintext, std::uint8_t* out)
{
    std::uint8_t* nonce = out;
    std::uint8_t* body = out + 12;
    std::uint8_t* tag = body + plaintext.size();
    if (RAND_bytes(nonce, 12) != 1) return false;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    bool ok = EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
              EVP_EncryptUpdate(context, body, &length, plaintext.data(), static_cast<int>(plaintext.size())) == 1 &&
              EVP_EncryptFinal_ex(context, body + length, &length) == 1 &&
              EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
    EVP_CIPHER_CTX_free(context);
    return ok;
}

bool rawOpen(const DataProtection::Key& key, const std::uint8_t* box, std::size_t bodySize, std::uint8_t* out)
{
    const std::uint8_t* nonce = box;
    const std::uint8_t* body = box + 12;
    std::uint8_t tag[16];
    std::memcpy(tag, body + bodySize, 16);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    bool ok = EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
              EVP_DecryptUpdate(context, out, &length, body, static_cast<int>(bodySize)) == 1 &&
              EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1 &&
              EVP_DecryptFinal_ex(context, out + length, &length) == 1;
    EVP_CIPHER_CTX_free(context);
    return ok;
}

void BM_RawOpenSSLSeal(benchmark::State& state)
{
    const DataProtection::Key key = benchKey();
    const Bytes plaintext = payload(static_cast<std::size_t>(state.range(0)));
    Bytes out(plaintext.size() + 28);
    for (auto _ : state) {
        if (!rawSeal(key, plaintext, out.data())) state.SkipWithError("seal failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawOpenSSLSeal)->Apply(sizes);

// As above, but into a new zero-filled buffer per operation, as a function returning the sealed bytes
// must: the gap between the two raw figures is the cost of the result allocation alone.
void BM_RawOpenSSLSealFreshBuffer(benchmark::State& state)
{
    const DataProtection::Key key = benchKey();
    const Bytes plaintext = payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Bytes out(plaintext.size() + 28);
        if (!rawSeal(key, plaintext, out.data())) state.SkipWithError("seal failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawOpenSSLSealFreshBuffer)->Apply(sizes);

void BM_RawOpenSSLOpen(benchmark::State& state)
{
    const DataProtection::Key key = benchKey();
    const Bytes plaintext = payload(static_cast<std::size_t>(state.range(0)));
    Bytes box(plaintext.size() + 28);
    if (!rawSeal(key, plaintext, box.data())) state.SkipWithError("seal failed");
    Bytes out(plaintext.size());
    for (auto _ : state) {
        if (!rawOpen(key, box.data(), plaintext.size(), out.data())) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawOpenSSLOpen)->Apply(sizes);

} // namespace
