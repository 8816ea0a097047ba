/*
 * Pins down how a chat's stored turns become the context of a new run: which earlier turns count,
 * what text each one gives, which checkpoints are still in use and which pictures may be reused.
 * The helpers build turns and flatten the results to strings, so a test can state its expected
 * outcome as a literal list, order included. Each test builds its own data and shares no state
 * with the others, so they can run in any order. Ownership of pictures is judged by path prefix,
 * which is why several tests build their paths from ownFilePrefix.
 */
#include "Korvane/ChatData/ChatHistory.h"
#include "Korvane/Runs/ChatRunCoordinator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using DesktopAgent::AgentMessage;
using DesktopCore::AnyValue;

// Leaving regeneratedFrom out gives an ordinary turn. For a regenerated copy it holds the id of
// the turn it replaces, and that link is what priorTurns follows.
ChatMessage turn(std::string id, std::string prompt, std::string status, std::string response,
                 std::optional<std::string> regeneratedFrom = std::nullopt)
{
    ChatMessage message;
    message.id = std::move(id);
    message.prompt = std::move(prompt);
    message.status = std::move(status);
    message.response = std::move(response);
    message.editRegeneratedFromChatberichtId() = std::move(regeneratedFrom);
    return message;
}

// Keeps the order of the messages, so a comparison checks their sequence as well as the choice.
std::vector<std::string> ids(const std::vector<ChatMessage>& messages)
{
    std::vector<std::string> result;
    for (const auto& message : messages) result.push_back(message.id);
    return result;
}

// Role and text of each message, "h:" or "a:" before it.
std::vector<std::string> shown(const std::vector<AgentMessage>& messages)
{
    std::vector<std::string> result;
    // Any role other than human is shown as "a:".
    for (const auto& message : messages)
        result.push_back(std::string(message.role == AgentMessage::Role::human ? "h:" : "a:") + message.text());
    return result;
}

TEST(ChatHistoryRules, PriorTurnsAreTheLastFiveBeforeTheTurnAndFollowRegenerationChains)
{
    std::vector<ChatMessage> chat;
    // Eight turns are more than the five that are kept, so the cut shows in the results.
    for (int at = 1; at <= 8; ++at) chat.push_back(turn("m" + std::to_string(at), "p", "afgerond", "r"));
    // The copy stands last but points to m6. Its streaming status does not keep it out of the
    // history of a later turn, as the first case shows.
    chat.push_back(turn("copy", "p", "streaming", "", "m6"));
    struct Case {
        const char* what;
        std::string messageId;
        std::optional<std::string> regenerateFrom;
        std::vector<std::string> expected;
    };
    // The history is cut at the turn itself, or at the start of its regeneration chain, and the
    // last five before that point remain. For "copy" the chain leads to m6, so m1 to m5 remain and
    // m7 and m8 are left out although they are stored before the copy. An id the chat does not
    // hold, such as "new", puts the cut after the last turn.
    const Case cases[] = {
        {"a new turn after all", "new", std::nullopt, {"m5", "m6", "m7", "m8", "copy"}},
        {"the turn itself is stored", "m8", std::nullopt, {"m3", "m4", "m5", "m6", "m7"}},
        {"regenerating m3 sees only m1 and m2", "m3", "m3", {"m1", "m2"}},
        {"a copy of m6 is traced back to m6", "copy", "copy", {"m1", "m2", "m3", "m4", "m5"}},
        {"the first turn has no history", "m1", "m1", {}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        EXPECT_EQ(ids(ChatRunCoordinator::priorTurns(chat, item.messageId, item.regenerateFrom)), item.expected);
    }
    // A chain that loops ends instead of running forever.
    const std::vector<ChatMessage> loop{turn("a", "p", "afgerond", "r", "b"), turn("b", "p", "afgerond", "r", "a")};
    EXPECT_TRUE(ChatRunCoordinator::priorTurns(loop, "a", "a").empty());
    // A link to a message the chat no longer holds ends the chain at the message that names it.
    const std::vector<ChatMessage> orphan{turn("a", "p", "afgerond", "r"), turn("b", "p", "afgerond", "r"),
                                          turn("o", "p", "afgerond", "r", "gone"), turn("c", "p", "afgerond", "r")};
    // The turn o names "gone", which is not in the chat, so the cut falls at o itself: a and b
    // come before it, c after it.
    EXPECT_EQ(ids(ChatRunCoordinator::priorTurns(orphan, "o", "o")), (std::vector<std::string>{"a", "b"}));
}

TEST(ChatHistoryRules, EachTurnGivesItsPromptAndOnlyAFinishedAnswer)
{
    auto repeated = turn("m4", "Vat samen", "afgerond", "Samenvattingen");
    // In the prompt a document goes by its bare name: the folder and the leading identifier with
    // its underscore are dropped, which leaves "verslag.pdf". A name without either, such as
    // "lijst.docx", stays whole.
    repeated.editRepeatDocuments() = {"docs/0a1b2c3d-0000-4000-8000-00000000abcd_verslag.pdf", "lijst.docx"};
    // The turns cover the ways a half can be missing. m2 failed, so its question stays and "stuk"
    // is dropped; m3 has only white space as its prompt, so just the answer remains; m5 is
    // finished but has an empty answer, so no "a:" entry follows it.
    const auto history = ChatHistory::history({turn("m1", "Hoi", "afgerond", "Hallo"), turn("m2", "Fout?", "error", "stuk"),
                                               turn("m3", " \n ", "afgerond", "Zonder vraag"),
                                               turn("m5", "Leeg", "afgerond", ""), repeated});
    EXPECT_EQ(shown(history),
              (std::vector<std::string>{
                  "h:Hoi", "a:Hallo", "h:Fout?", "a:Zonder vraag", "h:Leeg",
                  "h:Vat samen\n\nCarry out this request separately for each of these documents, reading each one with "
                  "search_documents, and give each document its own answer under a heading with the document name: "
                  "\"verslag.pdf\", \"lijst.docx\".",
                  "a:Samenvattingen"}));
    // Positions 0 and 2 are the questions of m1 and m2, the first two human messages.
    EXPECT_NE(history[0].id, history[2].id) << "every human message gets its own id";
}

TEST(ChatHistoryRules, RetainedCheckpointsAreListedOnceInTheOrderMet)
{
    const auto deepAgent = [](AnyValue::Map fields) { return AnyValue::Map{{"deepAgent", AnyValue(std::move(fields))}}; };
    // c2 is the output of the first document and the input of the third, yet must be listed once.
    // The text in place of a map, the number 7 and the empty document are passed over without
    // ending the scan, so c3 is still found.
    const std::vector<AnyValue::Map> documents{
        deepAgent({{"inputCheckpointId", "c1"}, {"outputCheckpointId", "c2"}}),
        {{"deepAgent", "not a map"}},
        deepAgent({{"inputCheckpointId", "c2"}, {"outputCheckpointId", 7}}),
        {},
        deepAgent({{"outputCheckpointId", "c3"}}),
    };
    EXPECT_EQ(ChatHistory::retainedCheckpointIDs(documents), (std::vector<std::string>{"c1", "c2", "c3"}));
}

TEST(ChatHistoryRules, ImageAttachmentsGiveTheirStoragePath)
{
    struct Case {
        const char* what;
        AnyValue attachment;
        std::optional<std::string> path;
    };
    // The isImage flag, the type "image" or an image extension in any letter case is each enough
    // to make an attachment a picture. The file name is joined on with one slash unless the
    // storage path already ends in it, so "u/a.png" does not become "u/a.png/a.png".
    const Case cases[] = {
        {"a folder gets the file name", AnyValue::map({{"isImage", true}, {"storagePath", "u/docs"}, {"fileName", "a.png"}}), "u/docs/a.png"},
        {"a path ending in the name stays", AnyValue::map({{"type", "image"}, {"storagePath", "u/a.png"}, {"fileName", "a.png"}}), "u/a.png"},
        {"a path ending in / gets no second one", AnyValue::map({{"isImage", true}, {"storagePath", "u/"}, {"fileName", "b.jpg"}}), "u/b.jpg"},
        {"an upper-case extension counts", AnyValue::map({{"storagePath", "u"}, {"fileName", "FOTO.JPEG"}}), "u/FOTO.JPEG"},
        {"an empty storage path gives nothing", AnyValue::map({{"isImage", true}, {"storagePath", ""}, {"fileName", "a.png"}}), std::nullopt},
        {"a document is no image", AnyValue::map({{"storagePath", "u"}, {"fileName", "a.pdf"}}), std::nullopt},
        {"not a map", AnyValue("u/a.png"), std::nullopt},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        EXPECT_EQ(ChatHistory::imageAttachmentPath(item.attachment), item.path);
    }
}

TEST(ChatHistoryRules, AResubmittedMessageTakesItsPicturesOnceAndAtMostTen)
{
    ChatMessage message;
    // The first attachment resolves to "u/a/a.png", which is also the first entry of the image
    // paths below, so it must come out once. The document and the bare text give no path.
    message.editAttachments() = {DesktopCore::JSONValue::object({{"isImage", true}, {"storagePath", "u/a"}, {"fileName", "a.png"}}),
                           DesktopCore::JSONValue::object({{"storagePath", "u/doc"}, {"fileName", "b.pdf"}}),
                           DesktopCore::JSONValue("not a map")};
    message.editImagePaths() = {"u/a/a.png", "u/c.jpg"};
    EXPECT_EQ(ChatHistory::resubmittedImagePaths(message), (std::vector<std::string>{"u/a/a.png", "u/c.jpg"}));
    // A picture sent again is one by its type or its name, not by a flag alone.
    const auto flagged = AnyValue::map({{"isImage", true}, {"storagePath", "u/scan"}, {"fileName", "scan"}});
    EXPECT_EQ(ChatHistory::imageAttachmentPath(flagged), "u/scan");
    // This stricter rule does not accept the flag as proof, and neither the type nor the name
    // "scan" marks a picture here.
    EXPECT_EQ(ChatHistory::imageAttachmentStoragePath(flagged), std::nullopt);
    EXPECT_EQ(ChatHistory::imageAttachmentStoragePath(AnyValue::map({{"type", "image"}, {"storagePath", "u/scan"}})), "u/scan");
    // The attachments stay in place, so a.png takes the first of the ten places and nine remain
    // for the listed paths: "u/0.png" to "u/8.png". The last three are dropped.
    message.editImagePaths().clear();
    for (int at = 0; at < 12; ++at) message.editImagePaths().push_back("u/" + std::to_string(at) + ".png");
    const auto paths = ChatHistory::resubmittedImagePaths(message);
    // Stops the test on a wrong size, because front and back are undefined on an empty vector.
    ASSERT_EQ(paths.size(), 10u);
    EXPECT_EQ(paths.front(), "u/a/a.png");
    EXPECT_EQ(paths.back(), "u/8.png");
}

// The pictures an image-generation call may build on: the turn's own, then the earlier messages'
// attached and generated ones in the user's own area; another message's stored reference is
// resolved, one that cannot be is left out.
TEST(ChatHistoryRules, ImageSourcesGatherTheTurnsAndTheEarlierOwnPictures)
{
    const auto own = ChatHistory::ownFilePrefix("t1", "u1");
    // Pictures and documents told apart by their names.
    const auto image = [&](const std::string& name, const std::string& folder) {
        return AnyValue::map({{"storagePath", folder}, {"fileName", name}});
    };
    std::vector<std::string> asked;
    // Notes each reference it is asked for, so the test can check which values reach the resolver
    // and in what order. The answers cover a file in the user's own area, one in another user's
    // area, a path that is already complete and a reference that cannot be resolved.
    const ChatHistory::StoragePathResolver resolve = [&](std::string_view reference) -> std::optional<std::string> {
        asked.emplace_back(reference);
        if (reference == "bestanden/gen1") return own + "gen1.png";
        if (reference == "bestanden/elders") return std::string("tenantDocs/t1/userDocs/u2/gen.png");
        if (reference.starts_with(own)) return std::string(reference);
        return std::nullopt;
    };
    // Each list mixes usable entries with ones that must drop out. The path with "../u2/" begins
    // with the user's own prefix but climbs out of it, so a prefix check alone would let it
    // through. The entry "now" is the turn being answered, and its pictures must not count as
    // earlier ones.
    const std::vector<std::pair<std::string, AnyValue::Map>> earlier{
        {"m1",
         {{"attachments", AnyValue::array({image("kat.png", own), image("verslag.pdf", own), image("hond.png", "tenantDocs/t1/userDocs/u2/")})},
          {"beeldUrls", AnyValue::array({own + "url.png", 7, own + "../u2/x.png"})},
          {"beelden", AnyValue::array({"bestanden/gen1", DesktopCore::DocumentReference{"t1", "bestanden/elders"}, "bestanden/weg", 3})}}},
        {"now", {{"attachments", AnyValue::array({image("eigen.png", own)})}, {"beelden", AnyValue::array({own + "nu.png"})}}},
        {"m2", {{"attachments", "not a list"}, {"beelden", AnyValue::array({own + "gen2.png", "bestanden/gen1"})}}},
    };
    const AnyValue::Array turn{image("nieuw.png", "tenantDocs/t1/userDocs/u1/"), image("nota.txt", own)};
    const auto sources = ChatHistory::imageSources(turn, earlier, "now", own, "beeldmodel", resolve);
    EXPECT_EQ(sources.currentBeeldUrls, std::vector<std::string>{own + "nieuw.png"});
    EXPECT_EQ(sources.previouslyAttachedImages, (std::vector<std::string>{own + "kat.png", own + "url.png"}));
    // gen1 occurs in m1 and again in m2 but is listed once, at its first place. The picture of
    // user u2 did resolve and is dropped afterwards, so ownership is checked on the resolved path.
    EXPECT_EQ(sources.previouslyGeneratedImages, (std::vector<std::string>{own + "gen1.png", own + "gen2.png"}));
    EXPECT_EQ(sources.beeldModelIdentifier, "beeldmodel");
    EXPECT_TRUE(sources.referenceImageUrls.empty() && sources.inspirationImageUrls.empty() && sources.editTargetImageUrls.empty());
    // gen1 is asked for twice, so duplicates are removed after resolving, not before.
    EXPECT_EQ(asked, (std::vector<std::string>{"bestanden/gen1", "bestanden/elders", "bestanden/weg", own + "gen2.png",
                                               "bestanden/gen1"}))
        << "the turn's own message is not read; references and texts are resolved, other values skipped";

    // Ten messages with one picture each exceed the limit of eight. The oldest two fall away, so
    // the list starts at "2.png".
    std::vector<std::pair<std::string, AnyValue::Map>> many;
    for (int at = 0; at < 10; ++at)
        many.push_back({"g" + std::to_string(at), {{"beelden", AnyValue::array({own + std::to_string(at) + ".png"})}}});
    const auto recent = ChatHistory::imageSources({}, many, "now", own, std::nullopt, resolve);
    ASSERT_EQ(recent.previouslyGeneratedImages.size(), 8u);
    EXPECT_EQ(recent.previouslyGeneratedImages.front(), own + "2.png");
    EXPECT_FALSE(recent.beeldModelIdentifier);
    // Even paths that already lie in the user's own area are left out here, since every generated
    // picture has to pass through the resolver.
    EXPECT_TRUE(ChatHistory::imageSources({}, many, "now", own, std::nullopt, {}).previouslyGeneratedImages.empty())
        << "without a resolver nothing generated is offered";
}

TEST(ChatHistoryRules, OnlyTheUsersOwnRecentPicturesAreOffered)
{
    const auto prefix = ChatHistory::ownFilePrefix("t1", "u1");
    EXPECT_EQ(prefix, "tenantDocs/t1/userDocs/u1/");
    // Only the first path survives: the second lies under another user, the third leaves the
    // prefix through "..", and the fourth repeats the first.
    std::vector<std::string> paths{prefix + "a.png", "tenantDocs/t1/userDocs/u2/b.png", prefix + "../u2/c.png", prefix + "a.png"};
    EXPECT_EQ(ChatHistory::ownImagePaths(paths, prefix), std::vector<std::string>{prefix + "a.png"});
    std::vector<std::string> ten;
    for (int at = 0; at < 10; ++at) ten.push_back(prefix + std::to_string(at) + ".png");
    // The limit keeps the end of the list in its original order, so of 0 to 9 the entries 2 to 9
    // remain.
    const auto kept = ChatHistory::ownImagePaths(ten, prefix);
    ASSERT_EQ(kept.size(), 8u);
    EXPECT_EQ(kept.front(), prefix + "2.png");
    EXPECT_EQ(kept.back(), prefix + "9.png");
}

TEST(ChatHistoryRules, ASubmissionsPromptCarriesItsAnnotationsAndRepeatedDocuments)
{
    ComposerSubmission plain{"Vertaal dit", {}, {}};
    EXPECT_EQ(ChatRunCoordinator::perDocumentPrompt(plain), "Vertaal dit");
    ComposerSubmission repeated{.text = "Beoordeel", .repeatDocuments = {"a/b/c.txt"}};
    EXPECT_TRUE(ChatRunCoordinator::perDocumentPrompt(repeated).ends_with("document name: \"c.txt\"."));
    ChatTextAnnotation note;
    note.sourceMessageId = "m1";
    note.text = "deze zin";
    note.comment = "korter";
    ComposerSubmission annotated{.text = "Pas aan", .textAnnotations = {note}};
    // Without repeated documents the result is exactly what annotatedPrompt gives.
    EXPECT_EQ(ChatRunCoordinator::perDocumentPrompt(annotated), annotatedPrompt("Pas aan", {note}));
    // The equality above would also hold if both functions returned the bare text, so this checks
    // that the annotation did add something.
    EXPECT_NE(ChatRunCoordinator::perDocumentPrompt(annotated), "Pas aan");
}

} // namespace
} // namespace Korvane
