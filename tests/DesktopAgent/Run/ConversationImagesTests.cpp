/*
 * Checks that images in prompts and tool outputs move into the chat_images table while the message
 * keeps only a "desktop-image:" reference built from the SHA-256 of the data URL. The fixture's
 * open() must run first in each test, because it creates both the store and the thread that image
 * rows refer to. Tests then read the returned content and the table side by side, with sealed and
 * unsealed stores where the stored bytes matter.
 */
#include "DesktopAgent/Run/ConversationImages.h"

#include "DesktopAgent/StoreTestSupport.h"

#include "DesktopCore/Digest.h"

#include <gtest/gtest.h>

using namespace DesktopAgent;
using DesktopCore::JSONValue;
using StoreTestSupport::value;

namespace {

const ChatScope chat{AccountScope{"u1", "tenant", "production"}, "c1"};
const std::string png = "data:image/png;base64,iVBORw0KGgo=";
const std::string jpeg = "data:image/jpeg;base64,/9j/4AAQ";

JSONValue imagePart(const std::string& url)
{
    return JSONValue::object({{"type", "image_url"}, {"image_url", JSONValue::object({{"url", JSONValue(url)}})}});
}

JSONValue textPart(const std::string& text) { return JSONValue::object({{"type", "text"}, {"text", JSONValue(text)}}); }

class ConversationImagesTest : public StoreTestSupport::StoreTest {
protected:
    std::shared_ptr<RuntimeStore> store;
    std::optional<ThreadStore> threads;
    AgentRunRequest request{chat, "m1", "look at these", "system", {}, "t"};

    void open(bool sealed)
    {
        store = openStore(sealed);
        threads.emplace(store);
        // A failed ASSERT leaves only open(), not the test that called it.
        ASSERT_TRUE(threads->touchThread("t", chat, ThreadExpiry::keep(), std::nullopt));
    }
};

TEST_F(ConversationImagesTest, APromptWithoutImagesIsPlainText)
{
    open(true);
    const auto message = value(ConversationImages::storeImages(*threads, request, "t"));
    EXPECT_EQ(message.content, JSONValue("look at these"));
    EXPECT_EQ(message.role, AgentMessage::Role::human);
    EXPECT_EQ(message.id.size(), 36u);
}

TEST_F(ConversationImagesTest, AttachedImagesAreStoredOncePerThreadAndReferenced)
{
    for (bool sealed : {true, false}) {
        open(sealed);
        request.images = {{"one.png", png}, {"two.png", jpeg}, {"again.png", png}};
        const auto message = value(ConversationImages::storeImages(*threads, request, "t"));
        const std::string first = "desktop-image:" + DesktopCore::sha256Hex(png);
        // The prefix has 14 characters and the hex digest 64, together 78.
        EXPECT_EQ(first.size(), 78u);
        EXPECT_EQ(message.content,
                  JSONValue(JSONValue::Array{textPart("look at these"), textPart("Attached image: one.png"),
                                             imagePart(first), textPart("Attached image: two.png"),
                                             imagePart("desktop-image:" + DesktopCore::sha256Hex(jpeg)),
                                             textPart("Attached image: again.png"), imagePart(first)}));
        // Three attachments give two rows: the first and third share one data URL and so one hash,
        // while each keeps its own name text in the message.
        EXPECT_EQ(count(*store, "chat_images"), 2);
        auto row = store->db().queryFirst("SELECT data FROM chat_images WHERE hash = ?", {DesktopCore::sha256Hex(png)});
        ASSERT_TRUE(row && *row);
        const auto data = (*row)->data("data").value_or(DesktopCore::Bytes{});
        // The row holds the data URL's own characters when unsealed, not the decoded image; a
        // sealed store must hold something else.
        EXPECT_EQ(data == DesktopCore::Bytes(png.begin(), png.end()), !sealed) << sealed;
    }
}

TEST_F(ConversationImagesTest, ToolOutputsKeepEverythingButDataImageParts)
{
    open(false);
    JSONValue withExtra = imagePart(png);
    // The rewritten part is built anew with only its type and reference, so this extra field must
    // be gone from parts[1].
    withExtra.objectValue()->insertOrAssign("detail", JSONValue("high"));
    // Only the second part is replaced. A web address, a data URL of another type and an image_url
    // that is a bare string instead of an object stay as they are.
    const JSONValue content(JSONValue::Array{textPart("chart"), withExtra, imagePart("https://example.org/a.png"),
                                             imagePart("data:text/plain;base64,QQ=="),
                                             JSONValue::object({{"type", "image_url"}, {"image_url", JSONValue(png)}})});
    const auto stored = value(ConversationImages::storeContentImages(*threads, content, "t"));
    const auto& parts = *stored.arrayValue();
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0], textPart("chart"));
    EXPECT_EQ(parts[1], imagePart("desktop-image:" + DesktopCore::sha256Hex(png)));
    for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(parts[i], (*content.arrayValue())[i]);
    EXPECT_EQ(count(*store, "chat_images"), 1);

    // Content that is a plain text instead of an array passes through, even when it reads like an
    // image data URL.
    const JSONValue text("data:image/png;base64,AAAA");
    EXPECT_EQ(value(ConversationImages::storeContentImages(*threads, text, "t")), text);
    EXPECT_EQ(count(*store, "chat_images"), 1);
}

TEST_F(ConversationImagesTest, AFailingInsertIsReturned)
{
    open(false);
    request.images = {{"one.png", png}};
    // The thread does not exist, so the image row's reference fails.
    EXPECT_FALSE(ConversationImages::storeImages(*threads, request, "missing-thread"));
}

} // namespace
