// Files the user attached from this computer, the readers that turn them into text, and their results.

#pragma once

#include "ToolsDocuments/DocumentReader.h"

#include "DesktopAgent/Tools/ToolContract.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ToolsDocuments {

// One file the user attached from this computer, as the caller names it.
struct LocalAttachmentInput {
    std::string localPath;
    std::optional<std::string> fileName;
    std::optional<std::string> mimeType;

    // {"localPath", "fileName"?, "mimeType"?}: an absent name or type is left out, and a null one
    // reads as absent.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<LocalAttachmentInput, DecodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const LocalAttachmentInput&, const LocalAttachmentInput&) = default;
    friend auto operator<=>(const LocalAttachmentInput&, const LocalAttachmentInput&) = default;
};

struct LocalAttachmentContent {
    std::string fileName;
    std::string text;
    bool truncated = false;
    std::vector<std::string> warnings;
    friend bool operator==(const LocalAttachmentContent&, const LocalAttachmentContent&) = default;
};

struct LocalAttachmentFailure {
    std::string fileName;
    std::string reason;
    friend bool operator==(const LocalAttachmentFailure&, const LocalAttachmentFailure&) = default;
};

struct LocalAttachmentsResult {
    std::vector<LocalAttachmentContent> contents;
    std::vector<LocalAttachmentFailure> failures;
    friend bool operator==(const LocalAttachmentsResult&, const LocalAttachmentsResult&) = default;
};

// Reads one kind of attachment; `limit` is the most UTF-16 code units the text may keep.
class LocalAttachmentReader {
public:
    virtual ~LocalAttachmentReader() = default;
    virtual std::string kind() const = 0;
    virtual bool canRead(const std::filesystem::path& file, const LocalAttachmentInput& input) const = 0;
    virtual std::expected<LocalAttachmentContent, DesktopAgent::ToolError> read(const std::filesystem::path& file, const LocalAttachmentInput& input,
                                                                                std::int64_t limit, const DesktopCore::CancellationToken& token) const = 0;
};

// Plain-text files, read directly (at most 5 MiB).
class TextFileAttachmentReader final : public LocalAttachmentReader {
public:
    static constexpr std::int64_t maxBytes = 5 * 1024 * 1024;
    static const std::set<std::string, std::less<>>& extensions();

    std::string kind() const override { return "text"; }
    bool canRead(const std::filesystem::path& file, const LocalAttachmentInput& input) const override;
    std::expected<LocalAttachmentContent, DesktopAgent::ToolError> read(const std::filesystem::path& file, const LocalAttachmentInput& input,
                                                                        std::int64_t limit, const DesktopCore::CancellationToken& token) const override;
};

// Office documents, PDF and (when the reader reads pictures as text) images, through the document pipeline.
class DocumentAttachmentReader final : public LocalAttachmentReader {
public:
    explicit DocumentAttachmentReader(std::shared_ptr<const DocumentReader> reader) : reader_(std::move(reader)) {}

    std::string kind() const override { return "document"; }
    bool canRead(const std::filesystem::path& file, const LocalAttachmentInput& input) const override;
    std::expected<LocalAttachmentContent, DesktopAgent::ToolError> read(const std::filesystem::path& file, const LocalAttachmentInput& input,
                                                                        std::int64_t limit, const DesktopCore::CancellationToken& token) const override;

private:
    std::shared_ptr<const DocumentReader> reader_;
};

// The attachments of one message read on this computer, from explicitly allowed folders only,
// under one budget shared by the whole message.
namespace LocalAttachments {

using Readers = std::vector<std::shared_ptr<const LocalAttachmentReader>>;

Readers defaultReaders(std::shared_ptr<const DocumentReader> documentReader = nullptr);

// Fails only when cancelled (AgentError::cancelled()); every other problem is an entry of `failures`.
std::expected<LocalAttachmentsResult, DesktopAgent::ToolError> read(const std::vector<LocalAttachmentInput>& inputs,
                                                                    const std::vector<std::string>& allowedRoots, const Readers& readers,
                                                                    std::int64_t limit, const DesktopCore::CancellationToken& token = {});

// `allowedRoots` already resolved (links followed, dot components removed). The answer has its
// links resolved; readers work on it.
std::expected<std::filesystem::path, DesktopAgent::ToolFailure> resolveAllowedFile(const std::string& path,
                                                                                   const std::vector<std::string>& allowedRoots);
// A root admits itself and what lies below it, compared exactly: /a/b admits /a/b/c but not /a/bc.
bool isInside(const std::string& root, const std::filesystem::path& file);
// A root as `resolveAllowedFile` expects it.
std::string canonicalRoot(const std::string& root);

// The "<local_attachments>" block for the prompt; empty when there is nothing to report.
std::string promptBlock(const LocalAttachmentsResult& result);

} // namespace LocalAttachments

} // namespace ToolsDocuments

template <> struct std::hash<ToolsDocuments::LocalAttachmentInput> {
    std::size_t operator()(const ToolsDocuments::LocalAttachmentInput& input) const noexcept;
};
