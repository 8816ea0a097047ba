#pragma once

#include "DesktopAgent/Import/ElectronImporter.h"

#include "DesktopCore/Bytes.h"
#include "DesktopCore/RecordingContainer.h"
#include "DesktopCore/SQLiteDatabase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ImportTestSupport {

using Key = DesktopAgent::ElectronImporter::Key;

inline Key formerKey(std::uint8_t seed = 0x40)
{
    Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + 3 * i);
    return key;
}

inline std::span<const std::uint8_t> view(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The former application's sealed text form of `text`.
inline std::string sealed(std::string_view text, const Key& key = formerKey(), std::string_view associated = {})
{
    auto value = DesktopAgent::ElectronImporter::sealValue(view(text), key, view(associated));
    EXPECT_TRUE(value.has_value());
    return value.value_or("");
}

inline void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void writeFile(const std::filesystem::path& path, std::string_view text) { writeFile(path, view(text)); }

inline DesktopCore::Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return DesktopCore::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A plain mono 16-bit WAV with `dataSize` bytes of samples.
inline DesktopCore::Bytes wavFile(std::uint32_t rate, std::uint64_t dataSize)
{
    const auto header = DesktopCore::RecordingContainer::wavHeader(rate, dataSize);
    DesktopCore::Bytes bytes(44 + dataSize);
    std::copy(header.begin(), header.end(), bytes.begin());
    for (std::uint64_t i = 0; i < dataSize; ++i) bytes[44 + i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

// The records of a container, opened: the header's format and each data record's offset and plaintext.
struct OpenedContainer {
    DesktopCore::RecordingContainer::WAVFormat header;
    std::vector<std::pair<std::uint64_t, DesktopCore::Bytes>> records;
};
OpenedContainer openContainer(const DesktopCore::Bytes& file, const Key& key, std::string_view id);

// A former data folder ("velmora-desktop" under a base folder) with its database, written by SQL.
class FormerProfile {
public:
    explicit FormerProfile(const std::filesystem::path& base, std::string_view name = "velmora-desktop");

    const std::filesystem::path& path() const { return path_; }
    DesktopCore::SQLiteDatabase& db();
    void exec(std::string_view sql);
    void run(std::string_view sql, std::initializer_list<DesktopCore::SQLValue> values);
    // The former schema, every table.
    void createSchema();
    void close() { db_.reset(); }
    DesktopAgent::ElectronImportSource source(std::string projectId = "project-1") const;
    // A recording folder with its manifest (sealed with the former key unless plain) and audio.
    void addRecording(std::string_view id, const std::string& manifest, std::span<const std::uint8_t> audio,
                      bool sealManifest = true);

private:
    std::filesystem::path path_;
    std::shared_ptr<DesktopCore::SQLiteDatabase> db_;
};

} // namespace ImportTestSupport
