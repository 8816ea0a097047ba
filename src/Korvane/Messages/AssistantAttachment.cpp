// How an assistant's attachment is fetched from the backend into a private copy.

#include "Korvane/Messages/AssistantAttachment.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/FileRules/FileNames.h"
#include "Korvane/FileRules/CloudFileName.h"

#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopCore/Base64.h"

#include <QString>

#include <fcntl.h>
#include <unistd.h>

namespace Korvane {

namespace {

// Asks the backend for one attachment and stores it as a new private file, whose path is returned.
// The reply carries either the content as Base64 or a link; the content is tried first, and the
// link is followed only when that field is absent or does not decode. Both ways end in the same
// write helper, so the final name appears only after every byte has been written. Failures are
// collected as FileFailure values and leave as localized text.
std::unexpected<std::string> failed(FileFailure failure)
{
    return std::unexpected(localizedDescription(failure));
}

// Writes the whole file next to its place, then renames it in, readable by the user alone.
std::expected<void, FileFailure> writePrivately(const std::filesystem::path& target, std::string_view bytes)
{
    // The partial file sits in the target's own folder, so the rename stays within one file
    // system: "plan.pdf" is first written as "plan.pdf.part".
    const auto partial = target.parent_path() / (target.filename().string() + ".part");
    std::error_code error;
    {
        // The system's own reason for a failed open or write is passed on, a full disk as a full disk.
        const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return std::unexpected(localWriteFailure(std::error_code(errno, std::generic_category())));
        std::size_t done = 0;
        while (!error && done < bytes.size()) {
            const auto wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
            // A signal interrupted the call before it wrote anything, so the same bytes are tried
            // again. A short write only moves the offset: with 4 of 10 bytes written, the next
            // call starts at byte 4 and asks for 6.
            if (wrote < 0 && errno == EINTR) continue;
            // A result of zero sets no errno, so EIO stands in for it; without an error the loop
            // would never end.
            if (wrote <= 0) error = std::error_code(wrote < 0 ? errno : EIO, std::generic_category());
            else done += std::size_t(wrote);
        }
        // Closing can still report a delayed write error, but an earlier error is kept as the
        // actual cause.
        if (::close(fd) != 0 && !error) error = std::error_code(errno, std::generic_category());
        if (error) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return std::unexpected(localWriteFailure(error));
        }
    }
    // The mode given to open counts only for a newly created file, so a leftover partial file
    // would keep its old permissions without this step.
    std::filesystem::permissions(partial, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, error);
    if (!error) std::filesystem::rename(partial, target, error);
    if (error) {
        std::filesystem::remove(partial, error);
        return std::unexpected(localWriteFailure(error));
    }
    return {};
}

} // namespace

std::expected<std::filesystem::path, std::string> downloadAssistantAttachment(const std::string& chatId,
                                                                              const PromptAttachment& attachment,
                                                                              const std::string& tenant,
                                                                              const AssistantAttachmentEnvironment& environment)
{
    const DesktopCore::AnyValue payload = DesktopCore::AnyValue::map({
        {"chatId", chatId},
        {"fileName", attachment.fileName},
        {"kind", attachment.isImage ? "image" : "file"},
        {"locale", tenant},
        {"env", "production"},
    });
    auto reply = BackendCallable(environment.functions, "getAssistantAttachmentDownloadUrl", 30).call(payload);
    if (!reply) return std::unexpected(userMessage(reply.error()));
    if (!reply->mapValue()) return failed(FileFailure::unavailable);

    // The name comes from outside: only a safe single name becomes a local file.
    const auto name = sanitizedFileName(cloudFileDisplayName(QString::fromStdString(attachment.fileName)).toStdString());
    // Decided before anything is created on disk, so a refused name leaves no folder behind.
    if (!name) return failed(FileFailure::invalidName);
    // A new folder per call lets two files with the same name coexist while each keeps its
    // readable name.
    const auto folder = environment.temporaryFolder / DesktopAgent::newUUIDString();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const auto& owned : {environment.temporaryFolder, folder})
        if (!error) std::filesystem::permissions(owned, std::filesystem::perms::owner_all, error);
    if (error) return failed(localWriteFailure(error));
    const auto target = folder / *name;

    if (const DesktopCore::AnyValue* data = (*reply)["dataBase64"]; data && data->stringValue())
        if (const auto bytes = DesktopCore::base64StandardDecode(*data->stringValue())) {
            // A failed write ends the call here; the link is not tried, as it would write to the
            // same place.
            if (auto written = writePrivately(target, DesktopCore::stringOf(*bytes)); !written) return failed(written.error());
            return target;
        }
    const auto link = trustedStorageURL((*reply)["url"], environment.storageHost);
    if (!link || !environment.http) return failed(FileFailure::unavailable);
    DesktopCore::HttpRequest request;
    request.method = "GET";
    request.url = *link;
    request.timeout = std::chrono::seconds(120);
    auto response = environment.http->send(request);
    if (!response || !response->isSuccess()) return failed(FileFailure::unavailable);
    if (auto written = writePrivately(target, response->body); !written) return failed(written.error());
    return target;
}

} // namespace Korvane
