// One file added to a prompt, in flight until it has an upload record or an error.

#include "Korvane/Composer/ComposerAttachment.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace Korvane {

namespace {

using DesktopCore::JSONValue;

// Null both for an absent key and for a value that is not a string, so callers test one pointer
// for both cases.
const std::string* stringMember(const JSONValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member ? member->stringValue() : nullptr;
}

} // namespace

bool ComposerAttachment::isImageName(std::string_view name)
{
    // The last dot decides: "a.tar.PNG" is tested as "png", ".png" counts as an image, and
    // "photo." leaves an empty extension that matches no entry.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string extension(name.substr(dot + 1));
    // Taken as unsigned char because std::tolower is undefined for negative values, which the
    // bytes of a UTF-8 name can be.
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::ranges::find(composerImageExtensions, extension) != composerImageExtensions.end();
}

ComposerAttachment::ComposerAttachment(std::filesystem::path file, std::string name, bool isImage)
    : file_(std::move(file)), name_(std::move(name)), isImage_(isImage)
{
}

std::shared_ptr<ComposerAttachment> ComposerAttachment::fromLocalFile(std::filesystem::path file)
{
    // The name is read before the path is moved into the constructor.
    auto name = file.filename().string();
    const auto image = isImageName(name);
    return std::shared_ptr<ComposerAttachment>(new ComposerAttachment(std::move(file), std::move(name), image));
}

std::shared_ptr<ComposerAttachment> ComposerAttachment::fromCloudFile(const CloudFileRecord& record)
{
    auto attachment = std::shared_ptr<ComposerAttachment>(new ComposerAttachment(record.file, record.name, record.isImage));
    CloudFileStore::Uploaded uploaded{record.id, record.file, record.folder, record.contentType, record.isImage, record.name};
    if (record.isImage) {
        // The caller fetches the local copy and then finishes the attachment.
        attachment->uploaded_.reset();
        // Until finishCloudImage() moves this record over, isFinished() stays false without an
        // error and draftValue() returns none.
        attachment->pendingCloud_ = std::move(uploaded);
    } else {
        attachment->progress_ = 1;
        attachment->uploaded_ = std::move(uploaded);
    }
    return attachment;
}

std::shared_ptr<ComposerAttachment> ComposerAttachment::fromDraftValue(const JSONValue& value)
{
    const auto* fileId = stringMember(value, "fileId");
    const auto* fileName = stringMember(value, "fileName");
    const auto* storagePath = stringMember(value, "storagePath");
    if (!fileId || !fileName || !storagePath) return nullptr;
    const auto* flag = value["isImage"];
    // The test is whether a boolean is stored, not whether it is true: a stored false keeps
    // "a.png" a plain file. Only a missing or non-boolean flag falls back to the extension.
    const auto image = flag && flag->boolValue() ? *flag->boolValue() : isImageName(*fileName);
    const auto* name = stringMember(value, "name");
    auto attachment = std::shared_ptr<ComposerAttachment>(new ComposerAttachment(*fileName, name ? *name : *fileName, image));
    const auto* mimeType = stringMember(value, "mimeType");
    attachment->progress_ = 1;
    attachment->uploaded_ = CloudFileStore::Uploaded{*fileId, *fileName, *storagePath,
                                                     mimeType ? *mimeType : "application/octet-stream", image,
                                                     name ? std::optional(*name) : std::nullopt};
    if (const auto* dataURI = stringMember(value, "dataURI")) attachment->dataURI_ = *dataURI;
    return attachment;
}

void ComposerAttachment::setProgress(double progress)
{
    // An unchanged value emits nothing, so repeated reports of the same progress do not wake
    // listeners.
    if (progress == progress_) return;
    progress_ = progress;
    Q_EMIT changed();
}

void ComposerAttachment::setUploaded(CloudFileStore::Uploaded uploaded)
{
    uploaded_ = std::move(uploaded);
    Q_EMIT changed();
}

void ComposerAttachment::setError(std::string error)
{
    // Ends the flight even without an upload record, as isFinished() accepts either.
    error_ = std::move(error);
    Q_EMIT changed();
}

void ComposerAttachment::setDataURI(std::optional<std::string> dataURI)
{
    dataURI_ = std::move(dataURI);
    Q_EMIT changed();
}

void ComposerAttachment::setLocalFile(std::filesystem::path file)
{
    localFile_ = std::move(file);
    Q_EMIT changed();
}

void ComposerAttachment::setVideoStills(std::vector<std::pair<std::string, std::string>> stills)
{
    videoStills_ = std::move(stills);
    Q_EMIT changed();
}

void ComposerAttachment::finishCloudImage(std::optional<std::filesystem::path> copy, std::optional<std::string> dataURI)
{
    // Does nothing, and emits nothing, for an attachment that is not waiting or on a second call.
    if (!pendingCloud_) return;
    // None keeps an earlier value here, whereas setDataURI() with none clears it.
    if (copy) localFile_ = std::move(copy);
    if (dataURI) dataURI_ = std::move(dataURI);
    progress_ = 1;
    uploaded_ = std::move(pendingCloud_);
    // A moved-from optional still holds a value. Without the reset a second call would pass the
    // check above and overwrite the upload record with emptied strings.
    pendingCloud_.reset();
    // Emitted once, after the last field is set, so listeners see the finished state.
    Q_EMIT changed();
}

std::optional<JSONValue> ComposerAttachment::draftValue() const
{
    if (!uploaded_) return std::nullopt;
    JSONValue::Object object{{"fileId", uploaded_->id},
                             {"fileName", uploaded_->fileName},
                             {"storagePath", uploaded_->storagePath},
                             {"mimeType", uploaded_->mimeType},
                             {"isImage", uploaded_->isImage},
                             {"name", name_}};
    // The key is left out when there is no data URI, which fromDraftValue() reads back as none.
    // The local copy, video stills and error are not kept in the draft.
    if (dataURI_) object.insertOrAssign("dataURI", *dataURI_);
    return JSONValue(std::move(object));
}

} // namespace Korvane
