/*
 * Drives the attachment helpers through tables of small inputs. A message built by withAttachments
 * goes through promptAttachments, and the whole resulting list is compared, so order and count
 * matter as much as the fields. The other two tests need no message: one asks
 * assistantDownloadAllowed about a chat's raw fields and one attachment, the other checks how a
 * file name alone settles the icon and whether it counts as an image.
 */
#include "Korvane/FileRules/FileKinds.h"
#include "Korvane/Messages/PromptAttachments.h"

#include <gtest/gtest.h>

namespace Korvane {

void PrintTo(const PromptAttachment& a, std::ostream* os)
{
    *os << "{id=" << a.id << ", name=" << a.name << ", path=" << a.storagePath.value_or("<none>")
        << ", image=" << a.isImage << ", file=" << a.fileName << "}";
}

namespace {

using DesktopCore::JSONValue;

// Records stay raw JSON values, so a case can pass a malformed one such as a bare string. The two
// name lists hold file names without a folder.
ChatMessage withAttachments(std::vector<JSONValue> records, std::vector<std::string> files = {},
                            std::vector<std::string> images = {})
{
    ChatMessage message;
    message.editAttachments() = std::move(records);
    message.editFileNames() = std::move(files);
    message.editImageNames() = std::move(images);
    return message;
}

constexpr const char* uuid = "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d";

TEST(PromptAttachmentsTest, RecordsAndLooseNamesBecomeOneListOfChips)
{
    // A stored name with its prefix. The cases expect only the shown name to lose it: the chip
    // reads verslag.pdf, while id, path and file name keep the full form.
    const std::string prefixed = std::string(uuid) + "_verslag.pdf";
    const struct {
        const char* name;
        ChatMessage message;
        std::vector<PromptAttachment> expected;
    } cases[] = {
        {"a label and a path, no file name",
         withAttachments({JSONValue::object({{"label", "Mijn verslag"}, {"storagePath", "tenantDocs/t/u/files/f1/f1.pdf"}})}),
         {{"tenantDocs/t/u/files/f1/f1.pdf", "Mijn verslag", "tenantDocs/t/u/files/f1/f1.pdf", false, "f1.pdf"}}},
        {"only a file name",
         withAttachments({JSONValue::object({{"fileName", "notities.txt"}})}),
         {{"notities.txt", "notities.txt", std::nullopt, false, "notities.txt"}}},
        {"nothing to name or find", withAttachments({JSONValue::object({{"type", "image"}}), JSONValue("x")}), {}},
        {"a file type with a picture's extension",
         withAttachments({JSONValue::object({{"type", "file"}, {"fileName", "FOTO.PNG"}, {"storagePath", "p/FOTO.PNG"}})}),
         {{"p/FOTO.PNG", "FOTO.PNG", "p/FOTO.PNG", true, "FOTO.PNG"}}},
        {"the image type whatever the name",
         withAttachments({JSONValue::object({{"type", "image"}, {"storagePath", "p/" + prefixed}})}),
         {{"p/" + prefixed, "verslag.pdf", "p/" + prefixed, true, prefixed}}},
        {"members that are not strings count as absent",
         withAttachments({JSONValue::object({{"fileName", 3}, {"label", "Plan"}, {"storagePath", "p/plan.docx"}})}),
         {{"p/plan.docx", "Plan", "p/plan.docx", false, "plan.docx"}}},
        {"loose names under the legacy folder, without their prefix",
         withAttachments({}, {prefixed}, {"kaart.webp"}),
         {{prefixed, "verslag.pdf", "flamelink/media/" + prefixed, false, prefixed},
          {"kaart.webp", "kaart.webp", "flamelink/media/kaart.webp", true, "kaart.webp"}}},
        {"a loose name a record covers, and one named twice, are listed once",
         withAttachments({JSONValue::object({{"fileName", "a.pdf"}, {"storagePath", "x/a.pdf"}})}, {"a.pdf", "b.png"}, {"b.png"}),
         {{"x/a.pdf", "a.pdf", "x/a.pdf", false, "a.pdf"}, {"b.png", "b.png", "flamelink/media/b.png", true, "b.png"}}},
    };
    // Chips come out as records first, then loose files, then loose images. In the last case a.pdf
    // is already covered by the record, and b.png, present in both lists, yields one chip that is
    // an image by its extension.
    for (const auto& test : cases) EXPECT_EQ(promptAttachments(test.message), test.expected) << test.name;
}

TEST(PromptAttachmentsTest, TheBackendHandsOutFilesOnlyOfAssistantVoiceAndWorkflowChats)
{
    using DesktopCore::AnyValue;
    // Has no storage path, yet is allowed in three rows, so the permission does not hang on a
    // known path.
    const PromptAttachment named{"a.pdf", "a.pdf", std::nullopt, false, "a.pdf"};
    // Shown as x but with an empty file name: the check looks at the file name, not at the
    // caption.
    const PromptAttachment unnamed{"x", "x", std::nullopt, false, ""};
    const struct {
        const char* name;
        std::string chatId;
        AnyValue::Map chat;
        PromptAttachment attachment;
        bool allowed;
    } cases[] = {
        {"an assistant's chat", "c1", {{"assistentId", AnyValue("as1")}}, named, true},
        {"a voice chat", "c1", {{"spraakId", AnyValue("s1")}}, named, true},
        {"a workflow's chat", "c1", {{"workflowId", AnyValue("w1")}}, named, true},
        {"an empty assistant", "c1", {{"assistentId", AnyValue("")}}, named, false},
        {"an assistant that is not text", "c1", {{"assistentId", AnyValue(int64_t(4))}}, named, false},
        {"a plain chat", "c1", {{"titel", AnyValue("t")}}, named, false},
        {"no chat identifier", "", {{"assistentId", AnyValue("as1")}}, named, false},
        {"a file without a name", "c1", {{"assistentId", AnyValue("as1")}}, unnamed, false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(assistantDownloadAllowed(test.chatId, test.chat, test.attachment), test.allowed) << test.name;
}

TEST(PromptAttachmentsTest, IconsFollowTheLastExtensionInAnyCase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Rapport.PDF", "doc.richtext"},   {"a/b/notes.md", "doc.text"},
        {"cijfers.xlsx", "tablecells"},    {"dia.key", "rectangle.on.rectangle"},
        {"backup.tar.gz", "doc"},          {"README", "doc"},
        {"foto.heif", "doc"},              {"opname.m4a", "waveform"},
        {"clip.webm", "film"},             {"foto.HEIC", "photo"},
    };
    // The symbol table and the image test differ on heif: foto.heif gets the plain doc symbol,
    // while scan.heif below counts as an image. A change to one therefore does not carry over to
    // the other.
    for (const auto& [name, symbol] : cases) EXPECT_EQ(fileKindSymbol(name), symbol) << name;
    EXPECT_TRUE(isImageFileName("x/y/tekening.SVG"));
    EXPECT_TRUE(isImageFileName("scan.heif"));
    // A bare word without a dot has no extension. In the next line the dot belongs to a folder, so
    // only the last path component may be searched.
    EXPECT_FALSE(isImageFileName("png"));
    EXPECT_FALSE(isImageFileName("map.png/readme"));
}

} // namespace
} // namespace Korvane
