// One file added to a prompt, in flight until it has an upload record or an error.

#pragma once

#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/Composer/CloudFileRecord.h"

#include "DesktopCore/JSONValue.h"

#include <QObject>
#include <QUuid>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {

// The lower-cased extensions that make a file an image in the composer (TIFF does not).
inline constexpr std::array<std::string_view, 9> composerImageExtensions{"jpg", "jpeg", "png", "gif", "bmp",
                                                                         "webp", "heic", "heif", "svg"};

// One file added to a prompt: in flight until it has an upload record or an error. Main thread only.
class ComposerAttachment : public QObject {
    Q_OBJECT

public:
    // The name's lower-cased extension is one of composerImageExtensions.
    static bool isImageName(std::string_view name);

    static std::shared_ptr<ComposerAttachment> fromLocalFile(std::filesystem::path file);
    // Already stored: uploaded at once, except an image, which waits for its local copy.
    static std::shared_ptr<ComposerAttachment> fromCloudFile(const CloudFileRecord& record);
    // Needs "fileId", "fileName" and "storagePath" as strings.
    static std::shared_ptr<ComposerAttachment> fromDraftValue(const DesktopCore::JSONValue& value);

    const QUuid& id() const { return id_; }
    const std::filesystem::path& file() const { return file_; }
    const std::string& name() const { return name_; }
    bool isImage() const { return isImage_; }
    double progress() const { return progress_; }
    const std::optional<CloudFileStore::Uploaded>& uploaded() const { return uploaded_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& dataURI() const { return dataURI_; }
    const std::vector<std::pair<std::string, std::string>>& videoStills() const { return videoStills_; }
    const std::optional<std::filesystem::path>& localFile() const { return localFile_; }
    bool isFinished() const { return uploaded_.has_value() || error_.has_value(); }

    void setProgress(double progress);
    void setUploaded(CloudFileStore::Uploaded uploaded);
    void setError(std::string error);
    void setDataURI(std::optional<std::string> dataURI);
    void setLocalFile(std::filesystem::path file);
    void setVideoStills(std::vector<std::pair<std::string, std::string>> stills);

    // {"fileId", "fileName", "storagePath", "mimeType", "isImage", "name", "dataURI"?}; none before upload.
    std::optional<DesktopCore::JSONValue> draftValue() const;

Q_SIGNALS:
    void changed();

private:
    ComposerAttachment(std::filesystem::path file, std::string name, bool isImage);

    QUuid id_ = QUuid::createUuid();
    std::filesystem::path file_;
    std::string name_;
    bool isImage_ = false;
    double progress_ = 0;
    std::optional<CloudFileStore::Uploaded> uploaded_;
    std::optional<std::string> error_;
    std::optional<std::string> dataURI_;
    std::vector<std::pair<std::string, std::string>> videoStills_;
    std::optional<std::filesystem::path> localFile_;
    // A picked cloud image's record, set as `uploaded` once its local copy was tried.
    std::optional<CloudFileStore::Uploaded> pendingCloud_;

public:
    const std::optional<CloudFileStore::Uploaded>& pendingCloudRecord() const { return pendingCloud_; }
    // Ends the wait of a picked cloud image, with or without a local copy.
    void finishCloudImage(std::optional<std::filesystem::path> copy, std::optional<std::string> dataURI);
};

} // namespace Korvane
