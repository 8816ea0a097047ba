// The images of a conversation, stored once per thread and referred to from its history.

#pragma once

#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopAgent/Model/AgentMessage.h"
#include "DesktopAgent/Run/AgentRunRequest.h"
#include "DesktopAgent/Store/ThreadStore.h"

#include "DesktopCore/JSONValue.h"

#include <string>
#include <string_view>

namespace DesktopAgent {

// Images are stored once per thread (table chat_images, keyed by the SHA-256 of the data URL) and
// the history refers to them as "desktop-image:<hash>", so checkpoints never carry image data.
namespace ConversationImages {

inline constexpr std::string_view referencePrefix = "desktop-image:";

// Stores the image and gives its reference; the first stored copy of a hash stays.
StoreResult<std::string> storeImage(const ThreadStore& store, const std::string& threadID, std::string_view dataURL);

// The human message of the run's prompt: the plain prompt, or with images the parts prompt text,
// then "Attached image: <name>" and the image's reference for each image in order.
StoreResult<AgentMessage> storeImages(const ThreadStore& store, const AgentRunRequest& request, const std::string& threadID,
                                      const IdentifierSource& identifiers = randomIdentifiers());

// A part list with each "data:image/" image part stored and replaced by a reference part; any other
// content unchanged. The first failure is returned; images stored before it stay.
StoreResult<DesktopCore::JSONValue> storeContentImages(const ThreadStore& store, const DesktopCore::JSONValue& content,
                                                       const std::string& threadID);
StoreResult<DesktopCore::JSONValue> storeImagePart(const ThreadStore& store, const DesktopCore::JSONValue& part,
                                                   const std::string& threadID);

} // namespace ConversationImages

} // namespace DesktopAgent
