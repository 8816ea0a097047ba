// The upload of a 1 GiB sealed recording to korvane-backend (a process of its own, over loopback):
// the client decrypts record by record into the request. Against it, what the same bytes cost
// without the client: `openssl` decrypting a file of that size, then `curl` sending the plain file
// to the same server. Target: at most 1.3 times that, with the client's peak memory (VmHWM, reset
// before the upload) under 64 MiB.
#include "Korvane/FileRules/FileNames.h"
#include "Korvane/Transcription/LocalRecordingStore.h"
#include "Korvane/Transcription/TranscriptionUpload.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "DesktopCore/PercentEncoding.h"
#include "DesktopCore/RecordingContainer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The container format a recording of `id` is sealed with.
DesktopCore::RecordingContainer::EncryptedAudioFormat audioFormat(std::span<const std::uint8_t> key, std::string id)
{
    // Copies the key out of the span, so the format does not depend on the caller's key staying
    // alive.
    return {DesktopCore::Bytes(key.begin(), key.end()), std::move(id)};
}

namespace fs = std::filesystem;
using Korvane::LocalRecording;
using Korvane::LocalRecordingStore;

// The korvane-backend this run started, ended with the run however it ends.
pid_t backendPid = -1;

void stopBackend()
{
    // Also keeps the initial -1 away from `kill`, where it would mean every process the user may
    // signal.
    if (backendPid <= 0) return;
    ::kill(backendPid, SIGTERM);
    ::waitpid(backendPid, nullptr, 0);
    // Makes a second call do nothing: after `die` has stopped the server, the exit may still run
    // the destructor of `Served`, which calls this again.
    backendPid = -1;
}

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "TranscriptionUploadBench: %s\n", what.c_str());
    // The server is stopped here because `std::exit` cannot be relied on for it: when the
    // constructor of `Served` fails, the static instance was never completed and its destructor
    // does not run.
    stopBackend();
    std::exit(1);
}

// `field` includes the colon, as in "VmHWM:". For a line "VmHWM:   51200 kB", `stol` skips the
// blanks and stops at the unit, giving 51200. Returns -1 when no line starts with the field.
long statusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    return -1;
}

// Writing 5 makes Linux set VmHWM back to the current resident size. The temporary stream closes
// at the end of the statement, so the reset has reached the kernel before the next line runs.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// korvane-backend with the demo seed and its data in a scratch folder, and the teacher signed in.
struct Served {
    fs::path folder;
    std::string address;
    std::shared_ptr<CloudBackend::RestBackend> rest;

    Served()
    {
        folder = fs::temp_directory_path() / ("korvane-upload-bench-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "data");
        int out[2];
        if (::pipe(out) != 0) die("pipe");
        const pid_t pid = ::fork();
        if (pid < 0) die("fork");
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            const char* seed = std::getenv("KORVANE_DEMO_SEED");
            const std::string data = (folder / "data").string();
            ::execl(KORVANE_BACKEND_PATH, "korvane-backend", "--seed", seed ? seed : "tools/korvane-backend/demo-seed",
                    "--data", data.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Recorded straight after the fork, so that every later `die` in this constructor also
        // ends the server.
        backendPid = pid;
        ::close(out[1]);
        // The server names its other endpoints first; the line that says it is ready names the port.
        const std::string listening = "listening on ";
        std::string line;
        // Reads byte by byte up to each newline and drops the lines before the ready one. If the
        // child exits early, for example because `execl` failed, the pipe reaches its end, `more`
        // turns false and the check below reports it. That end only comes because the parent has
        // closed its own copy of the write end.
        for (bool more = true; more && !line.starts_with(listening);) {
            line.clear();
            char c;
            while ((more = ::read(out[0], &c, 1) == 1) && c != '\n') line += c;
        }
        if (!line.starts_with(listening)) die("korvane-backend did not start (run from the checkout's top)");
        address = "http://" + line.substr(listening.size());
        const CloudBackend::LocalBackendOptions defaults;
        rest = CloudBackend::RestBackend::create(
            CloudBackend::RestSettings::forLocalServer(address, defaults.projectID, defaults.storageBucket));
        rest->auth()->setTenantID("demoschool-tenant");
        if (!rest->auth()->signInWithPassword("docent@demoschool.test", "demo-docent-2024")) die("sign the teacher in");
    }
    ~Served()
    {
        // The server goes first, and is waited for, because its data lies in the folder removed
        // next.
        stopBackend();
        fs::remove_all(folder);
    }
};

// The server starts on the first call, so listing the benchmarks or filtering this one out starts
// nothing. The instance lives until the process exits.
Served& served()
{
    static Served instance;
    return instance;
}

LocalRecordingStore::Key benchKey()
{
    LocalRecordingStore::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x51 + i);
    return key;
}

// A stopped microphone recording of the whole budget (1,072,693,204 bytes of PCM) in the store.
LocalRecording sealedRecording(LocalRecordingStore& store)
{
    LocalRecording record;
    record.id = "upload-bench-0001";
    record.uid = "demo-docent";
    record.tenant = "demoschool";
    record.title = "Grote opname";
    record.maxBytes = Korvane::maxRecordingBytes(16000);
    record.status = LocalRecording::Status::stopped;
    record.startedAt = 1.7e12;
    if (!store.create(record)) die("create the recording");
    // Writes the container straight into the recording's own directory, so `create` must have come
    // first. It is sealed with the same key the store is given and with the record's id, as the
    // store reads it back later.
    auto writer = DesktopCore::EncryptedAudioWriter::create(*store.directory(record.id) / "audio.wav", audioFormat(benchKey(), record.id), 16000);
    if (!writer) die("create the container");
    std::vector<std::uint8_t> batch(32000 * 32);
    std::mt19937 noise(7);
    for (auto& byte : batch) byte = static_cast<std::uint8_t>(noise());
    while (writer->dataBytes() < record.maxBytes) {
        // The last batch is cut to fit the budget exactly: 1,047 full batches of 1,024,000 bytes
        // make 1,072,128,000, and the last one adds the remaining 565,204.
        const auto take = std::min<std::uint64_t>(batch.size(), record.maxBytes - writer->dataBytes());
        if (!writer->append(std::span(batch).first(static_cast<std::size_t>(take)))) die("write the container");
    }
    if (!writer->finish()) die("finish the container");
    // The size is known only after the writing, so the manifest made by `create` is saved again
    // with it.
    record.byteCount = writer->dataBytes();
    if (!store.save(record)) die("save the manifest");
    return record;
}

void BM_UploadSealedRecording(benchmark::State& state)
{
    auto& setup = served();
    LocalRecordingStore store(setup.folder / "recordings", [] { return std::optional(benchKey()); });
    fs::create_directories(setup.folder / "recordings");
    const LocalRecording record = sealedRecording(store);
    const std::uint64_t bytes = *store.audioSize(record);

    Korvane::TranscriptionUpload::Services services;
    services.storage = setup.rest->storage();
    services.database = setup.rest->firestore();
    services.functions = setup.rest->functions("europe-west1");
    int uploads = 0;
    // Gives each upload its own id in UUID form, the first ending in 000000000001. The baseline's
    // id ends in 999999999999, so the two do not share a folder.
    services.newIdentifier = [&uploads] { return fmt::format("00000000-0000-4000-8000-{:012}", ++uploads); };
    double clientSeconds = 0;
    long clientPeak = 0;
    long residentBefore = 0;
    for (auto _ : state) {
        Korvane::TranscriptionUpload upload(store, services);
        // Without this reset the peak would include the sealing of the recording above. The
        // resident size read next is the floor the upload starts from.
        resetPeak();
        residentBefore = statusKiB("VmRSS:");
        const auto started = std::chrono::steady_clock::now();
        auto uploaded = upload.upload(record);
        clientSeconds = seconds(started);
        clientPeak = statusKiB("VmHWM:");
        if (!uploaded) state.SkipWithError("the upload failed");
        // Reports only the upload itself; constructing the client and reading /proc stay out of
        // the time.
        state.SetIterationTime(clientSeconds);
    }

    // The same bytes without the client: a file of that size encrypted by openssl, decrypted by it,
    // then sent by curl to the same storage endpoint with the teacher's token.
    const fs::path plain = setup.folder / "plain.wav";
    const fs::path sealed = setup.folder / "sealed.bin";
    {
        // The stream has a block of its own so that it is flushed and closed before openssl opens
        // the file.
        std::ofstream out(plain, std::ios::binary);
        (void)store.streamAudio(record, [&](std::span<const std::uint8_t> piece) {
            out.write(reinterpret_cast<const char*>(piece.data()), std::streamsize(piece.size()));
            return true;
        });
    }
    // 64 hex digits are a 32-byte key and 32 are a 16-byte counter block. Counter mode adds no
    // padding, so the encrypted file is exactly as long as the plain one.
    const std::string cipher = "-aes-256-ctr -K " + std::string(64, '5') + " -iv " + std::string(32, '1');
    if (std::system(("openssl enc " + cipher + " -in " + plain.string() + " -out " + sealed.string()).c_str()) != 0)
        die("openssl encrypt");
    fs::remove(plain);
    const auto token = setup.rest->auth()->idToken();
    if (!token) die("the teacher's token");
    const auto folderPath = *Korvane::userFilesStoragePath("demoschool", "demo-docent", "00000000-0000-4000-8000-999999999999");
    const CloudBackend::LocalBackendOptions defaults;
    const std::string url = fmt::format("{}/v0/b/{}/o?uploadType=media&name={}", setup.address,
                                        DesktopCore::percentEncode(defaults.storageBucket),
                                        DesktopCore::percentEncode(folderPath + "baseline.wav"));
    // One clock runs over both steps: decrypting in 2 s and sending in 3 s gives openssl_s 2 and
    // openssl_curl_s 5. Encrypting the file and fetching the token happen before it starts.
    const auto started = std::chrono::steady_clock::now();
    if (std::system(("openssl enc -d " + cipher + " -in " + sealed.string() + " -out " + plain.string()).c_str()) != 0)
        die("openssl decrypt");
    const double decryptSeconds = seconds(started);
    // With -f curl exits with an error on an HTTP failure status, so a refused upload ends the run
    // and does not pass for a fast baseline.
    const std::string curl = "curl -sS -o /dev/null -f -X POST -H 'Content-Type: audio/wav' -H 'Authorization: Bearer " +
                             token->token + "' -T " + plain.string() + " '" + url + "'";
    if (std::system(curl.c_str()) != 0) die("curl upload");
    const double baselineSeconds = seconds(started);
    fs::remove(plain);
    fs::remove(sealed);

    state.counters["bytes"] = double(bytes);
    state.counters["client_s"] = clientSeconds;
    state.counters["client_peak_MiB"] = double(clientPeak) / 1024.0;
    state.counters["resident_before_MiB"] = double(residentBefore) / 1024.0;
    state.counters["openssl_s"] = decryptSeconds;
    state.counters["openssl_curl_s"] = baselineSeconds;
    // A client time of 6 s against a baseline of 5 s gives 1.2, within the target.
    state.counters["ratio"] = clientSeconds / baselineSeconds;
}
// A single iteration, so the counters, which keep the last iteration's values, describe the same
// upload as the reported time.
BENCHMARK(BM_UploadSealedRecording)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

} // namespace
