/*
 * Checks the rules for a tenant's cloud files: which uploads are refused, how names and storage
 * paths are cleaned, how stored records decode into items, and which texts and menu entries an
 * item's state gives. Nearly all tests walk a local table and print the failing row's label or
 * input, so a new rule usually means a new row. Records and snapshots are built in memory by small
 * helpers that turn a field map into an item or a listed document. Expected sentences are looked
 * up by key in the shared L10n, so rewording a translation breaks nothing, while a wrong key or
 * parameter does.
 */
#include "Korvane/FileRules/FileNames.h"
#include "Korvane/Files/CloudFileItem.h"
#include "Korvane/Files/FilesModel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Localisation/TranslationLanguage.h"

#include <QDateTime>
#include <QLocale>
#include <QScopeGuard>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// Both sides of a comparison must be resolved in the same language, so no test may switch the
// shared language between building an expected text and asking for the actual one.
std::string text(std::string_view key, const TranslationParameters& parameters = {})
{
    return L10n::shared().text(key, parameters);
}

// A limit is inclusive: a file of exactly the limit passes and one byte more is refused. The limit
// follows the extension, and a name without one, such as README, falls under the same 150 as the
// PDF. The former formats are refused before size matters, even at 0 bytes, and their extension is
// recognised in capitals too.
TEST(FileUploadRules, LimitsHoldAtTheirEdgeAndFormerOfficeFormatsAtAnySize)
{
    // With this unit the picture limit lies at 20 * 1,048,576 = 20,971,520 bytes, so the refused
    // row holds 20,971,521.
    constexpr std::int64_t mebibyte = 1'048'576;
    const struct {
        const char* name;
        std::int64_t size;
        bool refused;
    } cases[] = {
        {"foto.png", 20 * mebibyte, false},
        {"foto.png", 20 * mebibyte + 1, true},
        {"opname.m4a", 1024 * mebibyte, false},
        {"opname.m4a", 1024 * mebibyte + 1, true},
        {"rapport.pdf", 150 * mebibyte, false},
        {"rapport.pdf", 150 * mebibyte + 1, true},
        {"README", 150 * mebibyte + 1, true},
        {"OLD.DOC", 1, true},
        {"dia.ppt", 0, true},
        {"nieuw.docx", 1, false},
    };
    // The rejection is an optional text: a value is the reason for refusing, no value means the
    // upload may go ahead.
    for (const auto& test : cases)
        EXPECT_EQ(CloudFileItem::uploadRejection(test.name, test.size).has_value(), test.refused) << test.name << " " << test.size;
    // The message names the extension in lower case although the file is called OLD.DOC, and it
    // names the modern format to convert to.
    EXPECT_EQ(CloudFileItem::uploadRejection("OLD.DOC", 1),
              text("FILE_PROCESSING.LEGACY_FORMAT", {{"extension", "doc"}, {"modern", "docx"}}));
    // The size is shown with one decimal and the limit as a whole number. One byte over 20 units
    // is 20.000001, which prints as "20.0", so at this edge the message shows a size that looks
    // equal to the limit.
    EXPECT_EQ(CloudFileItem::uploadRejection("foto.png", 20 * mebibyte + 1),
              text("FILE_PROCESSING.FILE_TOO_LARGE", {{"fileName", "foto.png"}, {"size", "20.0"}, {"limit", "20"}}));
}

// A processing request that never reached the backend failed; the functions' own "unavailable" leaves
// the processing to the record.
TEST(FileUploadRules, AProcessingRequestThatNeverReachedTheBackendFailed)
{
    using namespace CloudBackend;
    // Both errors name the functions service, so the service alone cannot settle the answer. What
    // counts is whether the connection failed or the service itself answered with a status.
    EXPECT_FALSE(FilesModel::processingUnconfirmed(
        BackendError::connectionFailed(Service::functions, ConnectionFailure::refused, "x")));
    EXPECT_TRUE(FilesModel::processingUnconfirmed(BackendError(Service::functions, StatusCode::unavailable, "bezet")));
}

// A local name must be usable as a file name in a folder, so separators and reserved signs turn
// into underscores, outer spaces go, and whatever leaves no real name becomes "bestand".
TEST(FileLocalNames, UnsafeNamesBecomeSafeOnesAndRepeatsGetNumbers)
{
    // Control characters are dropped, not replaced, and the fallback has to be judged after that:
    // "\x01.\x02" shrinks to ".", which is no name, and so becomes "bestand". The length limit of
    // 200 applies to the part before the extension: 250 letters are cut to 200 and ".docx" is
    // kept, while 200 letters plus ".docx", 205 in all, stay whole.
    const struct {
        std::string given;
        std::string local;
    } cases[] = {
        {" a/b:c?.pdf ", "a_b_c_.pdf"},
        {"", "bestand"},
        {"   ", "bestand"},
        {".", "bestand"},
        {"..", "bestand"},
        {"my|file", "my_file"},
        // Control characters would reach terminals and dialogs: they go, and what is left must still be a name.
        {"rap\x01port\x7f.pdf", "rapport.pdf"},
        {"\x1b[31m.pdf", "[31m.pdf"},
        {"\x01.\x02", "bestand"},
        {"rapport.2024.final.pdf", "rapport.2024.final.pdf"},
        {std::string(250, 'a') + ".docx", std::string(200, 'a') + ".docx"},
        {std::string(200, 'b') + ".docx", std::string(200, 'b') + ".docx"},
    };
    for (const auto& test : cases) EXPECT_EQ(FilesModel::localFileName(test.given), test.local) << test.given;

    // The set is shared by all the calls below, and uniqueFileName adds what it hands out; without
    // that the second call would return "Rapport.pdf" again. The number goes before the extension,
    // or at the end when there is none.
    std::set<std::string> taken;
    EXPECT_EQ(FilesModel::uniqueFileName("Rapport.pdf", taken), "Rapport.pdf");
    EXPECT_EQ(FilesModel::uniqueFileName("Rapport.pdf", taken), "Rapport (1).pdf");
    EXPECT_EQ(FilesModel::uniqueFileName("Rapport.pdf", taken), "Rapport (2).pdf");
    // The capitals collide with the three names already given, so counting runs on to 3, yet the
    // result keeps the spelling that was asked for.
    EXPECT_EQ(FilesModel::uniqueFileName("RAPPORT.PDF", taken), "RAPPORT (3).PDF") << "case does not make names different";
    EXPECT_EQ(FilesModel::uniqueFileName("notes", taken), "notes");
    EXPECT_EQ(FilesModel::uniqueFileName("notes", taken), "notes (1)");
}

// The archive's name is the moment in this computer's time zone, in fixed digits: a moment handed over in
// another zone names the same local time, and the interface language changes nothing.
TEST(FileLocalNames, TheZipNameIsTheLocalDateAndTime)
{
    // Built without a zone, so this is 14:07:09 on the clock of whichever computer runs the test.
    // The expected name therefore holds in every time zone.
    const QDateTime local(QDate(2024, 3, 5), QTime(14, 7, 9));
    // A fixed offset three hours ahead of the local one shows the same moment as 17:07:09. The
    // check below makes sure the clock times really differ, since otherwise the "another zone" row
    // would prove nothing.
    const auto elsewhere = local.toTimeZone(QTimeZone(local.offsetFromUtc() + 3 * 3600));
    ASSERT_NE(elsewhere.time(), local.time());
    const QLocale before;
    // This locale writes numbers in Arabic-Indic digits, so a name formatted through the default
    // locale would not match the ASCII digits expected below.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    // The default locale belongs to the whole process. The guard puts it back however the test
    // ends, so later tests do not inherit Arabic digits; the old locale has to be captured before
    // the switch.
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    const std::pair<const char*, QDateTime> cases[] = {{"local", local}, {"another zone", elsewhere}, {"in UTC", local.toUTC()}};
    for (const auto& [what, date] : cases)
        EXPECT_EQ(FilesModel::zipFileName(date), "bestanden-2024-03-05-140709.zip") << what;
}

// A path is judged segment by segment: an empty segment, from a leading or doubled slash, is
// refused just like "." and "..". A backslash is refused as well, because some systems read it as
// a separator, and so are the empty path and control characters.
TEST(FileLocalNames, StoragePathsMayNotClimbOutOrHideSegments)
{
    const struct {
        const char* path;
        bool safe;
    } cases[] = {
        {"tenantDocs/t/userDocs/u/files/f/f.pdf", true},
        {"flamelink/media/x.png", true},
        {"flamelink/media/../x", false},
        {"flamelink/./media/x", false},
        {"/flamelink/media/x", false},
        {"flamelink\\media\\x", false},
        {"flamelink//x", false},
        {"", false},
        {"a/\x01.png", false},
    };
    for (const auto& test : cases) EXPECT_EQ(isSafeStoragePath(test.path), test.safe) << test.path;
}

// Takes the map by value so that its address can be handed to decode for the length of the call. A
// map is expected to give an item even when it is empty or damaged. The identifier is "f1"
// throughout, which the drag cases rely on.
CloudFileItem decoded(AnyValue::Map data)
{
    return *CloudFileItem::decode("f1", &data);
}

TEST(CloudFileItemRecords, ADamagedRecordShowsDefaults)
{
    // An empty map still gives an item, filled with defaults; a null pointer, checked last, gives
    // none.
    const auto empty = decoded({});
    EXPECT_EQ(empty.file, "");
    EXPECT_EQ(empty.storagePath, "flamelink/media/");
    EXPECT_EQ(empty.type, "files");
    EXPECT_TRUE(empty.isGenerated);
    EXPECT_FALSE(empty.created);
    EXPECT_FALSE(CloudFileItem::decode("x", nullptr));

    // Most fields here hold the wrong type or an unusable value, and each must fall back on its
    // own without spoiling the rest. "Failed" with a capital is not the value "failed", so the
    // clean-up does not count as failed, and a part number stored as text is no number. The
    // storage path is sound and merely gains its closing slash.
    const auto damaged = decoded({{"file", 12}, {"storagePath", "uploads/abc"}, {"isGegenereerd", "false"},
                                  {"audioCleanup", "Failed"}, {"_fl_meta_", "kapot"}, {"verwerking", AnyValue::map({{"deel", "2"}})},
                                  {"vervaltOp", "morgen"}, {"processingStartedAt", nullptr}});
    EXPECT_EQ(damaged.file, "");
    EXPECT_EQ(damaged.storagePath, "uploads/abc/");
    EXPECT_TRUE(damaged.isGenerated) << "a Boolean stored as text counts as absent";
    EXPECT_FALSE(damaged.audioCleanupFailed);
    EXPECT_FALSE(damaged.part);
    EXPECT_FALSE(damaged.expires);
    EXPECT_TRUE(damaged.processingStarted) << "a stored null still says processing started";
}

TEST(CloudFileItemRecords, ASnapshotDecodesOnlyWhereADocumentStands)
{
    EXPECT_FALSE(CloudFileItem::decode(CloudBackend::DocumentSnapshot::missing("bestanden/weg")));
    // A path with an empty field map is a document that exists but says nothing. Its item has the
    // defaults, and its identifier is the last path segment: "bestanden/f7" gives "f7".
    CloudBackend::DocumentSnapshot empty;
    empty.path = "bestanden/f7";
    empty.fields = AnyValue::Map{};
    const auto item = CloudFileItem::decode(empty);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id, "f7");
    EXPECT_EQ(item->storagePath, "flamelink/media/");
    EXPECT_TRUE(item->isGenerated);
}

// The object path is the folder plus the stored file name, whatever name is shown: the second row
// drags "Jaarplan.pdf" but still points at "u/f_2024-01-02_03-04-05.pdf". The tenant is the one
// passed in, not read from the path, as the folder "u/" shows.
TEST(CloudFileItemRecords, ADraggedRowCarriesItsRecordObjectShownNameAndTenant)
{
    const struct {
        const char* label;
        AnyValue::Map data;
        CloudFileDrag drag;
    } cases[] = {
        {"folder ending in a slash", {{"storagePath", "tenantDocs/demoschool/files/f1/"}, {"file", "report.pdf"}},
         {"f1", "tenantDocs/demoschool/files/f1/report.pdf", "report.pdf", "demoschool"}},
        {"shown under its original name", {{"storagePath", "u/"}, {"file", "f_2024-01-02_03-04-05.pdf"}, {"originalFileName", "Jaarplan.pdf"}},
         {"f1", "u/f_2024-01-02_03-04-05.pdf", "Jaarplan.pdf", "demoschool"}},
    };
    for (const auto& test : cases) EXPECT_EQ(CloudFileDrag::of(decoded(test.data), "demoschool"), test.drag) << test.label;
}

TEST(CloudFileItemRecords, AnItemIsKnownByItsIdentifierAndComparedByWhatTheListShows)
{
    // Each row alters one field of a fresh copy, and its value must differ from this base to prove
    // anything: isGenerated is true by default, so its row sets false. A field marked true in the
    // last column can change without the item comparing as different, which is why part counts and
    // parts does not. A field that becomes visible in the list needs its row turned to false.
    const CloudFileItem base = decoded({{"file", "a.pdf"}});
    const struct {
        const char* change;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*apply)(CloudFileItem&);
        bool equal;
    } cases[] = {
        {"id", [](CloudFileItem& i) { i.id = "f2"; }, false},
        {"file", [](CloudFileItem& i) { i.file = "b.pdf"; }, false},
        {"originalFileName", [](CloudFileItem& i) { i.originalFileName = "b.pdf"; }, false},
        {"status", [](CloudFileItem& i) { i.status = "afgerond"; }, false},
        {"statusBericht", [](CloudFileItem& i) { i.statusBericht = "FILE_PROCESSING.PROCESSED"; }, false},
        {"phase", [](CloudFileItem& i) { i.phase = "opslaan"; }, false},
        {"part", [](CloudFileItem& i) { i.part = 1; }, false},
        {"expires", [](CloudFileItem& i) { i.expires = DesktopCore::Timestamp{5, 0}; }, false},
        {"storagePath", [](CloudFileItem& i) { i.storagePath = "uploads/"; }, false},
        {"audioDeleted", [](CloudFileItem& i) { i.audioDeleted = true; }, false},
        {"contentType", [](CloudFileItem& i) { i.contentType = "application/pdf"; }, true},
        {"type", [](CloudFileItem& i) { i.type = "audio"; }, true},
        {"isGenerated", [](CloudFileItem& i) { i.isGenerated = false; }, true},
        {"created", [](CloudFileItem& i) { i.created = DesktopCore::Timestamp{5, 0}; }, true},
        {"parts", [](CloudFileItem& i) { i.parts = 3; }, true},
        {"processingStarted", [](CloudFileItem& i) { i.processingStarted = true; }, true},
        {"audioCleanupFailed", [](CloudFileItem& i) { i.audioCleanupFailed = true; }, true},
        {"hidden", [](CloudFileItem& i) { i.hidden = true; }, true},
        {"isPublic", [](CloudFileItem& i) { i.isPublic = true; }, true},
    };
    const std::hash<CloudFileItem> hash;
    for (const auto& test : cases) {
        CloudFileItem changed = base;
        test.apply(changed);
        EXPECT_EQ(changed == base, test.equal) << test.change;
        // Equal items must hash alike, or a hashed set would keep duplicates. The check asks for
        // more: items with the same identifier hash alike even when they compare as different, so
        // the hash may not draw on any other field in the table.
        if (changed.id == base.id) {
            EXPECT_EQ(hash(changed), hash(base)) << test.change;
        }
    }
    // The same record twice is one entry of a set; another record is another.
    CloudFileItem other = base;
    other.id = "f2";
    const std::unordered_set<CloudFileItem> set{base, base, other};
    EXPECT_EQ(set.size(), 2u);
}

// The time stamp is removed only where it stands directly before the last extension. In
// "x_2024-05-01_13-45-10.tar.gz" the ".tar" comes between, so that name stays whole.
TEST(CloudFileItemRecords, ShownNamesLoseStorageTimeStampsOnly)
{
    // In the first row the query after "?" goes, "%20" becomes a space and the stamp goes, which
    // leaves "a b.pdf". An original name is shown untouched, stamp included, but an empty one
    // counts as absent. An encoded slash separates folders, so just "foto.png" remains of that
    // row, and a broken escape such as "%zz" leaves the name as it was.
    const struct {
        AnyValue::Map data;
        std::string shown;
    } cases[] = {
        {{{"file", "a%20b_2024-05-01_13-45-10.pdf?alt=media"}}, "a b.pdf"},
        {{{"file", "notes_2024-05-01T13-45-10-123Z.docx"}}, "notes.docx"},
        {{{"file", "x_2024-05-01_13-45-10.tar.gz"}}, "x_2024-05-01_13-45-10.tar.gz"},
        {{{"file", "a.pdf"}, {"originalFileName", "Verslag_2024-05-01_13-45-10.pdf"}}, "Verslag_2024-05-01_13-45-10.pdf"},
        {{{"file", "a.pdf"}, {"originalFileName", ""}}, "a.pdf"},
        {{{"file", "flamelink%2Fmedia%2Ffoto.png"}}, "foto.png"},
        {{{"file", "kapot%zz.pdf"}}, "kapot%zz.pdf"},
    };
    for (const auto& test : cases) EXPECT_EQ(decoded(test.data).displayName(), test.shown);
}

// Covers three texts drawn from one record: the note on its status, the current key for an older
// one, and the line on its progress.
TEST(CloudFileItemRecords, StatusTextsFollowTheRecord)
{
    const std::string failed = text("FILE_PROCESSING.FAILED");
    const struct {
        AnyValue::Map data;
        // No value means there is nothing to tell, as for a file that was simply processed. The
        // flag beside the text is true in the rows whose status is "error".
        std::optional<std::pair<std::string, bool>> note;
    } notes[] = {
        {{{"status", "afgerond"}, {"statusBericht", "FILE_PROCESSING.PROCESSED"}}, std::nullopt},
        {{{"status", "error"}}, std::pair{failed + " " + text("FILE_PROCESSING.UNKNOWN_ERROR"), true}},
        {{{"status", "error"}, {"statusBericht", "TRANSCRIPTION.UNSUPPORTED_EXTENSION"}},
         std::pair{failed + " " + text("FILE_PROCESSING.UNSUPPORTED_EXTENSION"), true}},
        {{{"status", "error"}, {"statusBericht", "{broken"}},
         std::pair{failed + " " + text("FILE_PROCESSING.UNKNOWN_ERROR") + " ({broken)", true}},
        {{{"status", "afgerond"},
          {"statusBericht", R"({"key": "FILE_PROCESSING.PROCESSED_WITH_OMISSIONS", "params": {"pages": 3, "detail": "scan"}})"}},
         std::pair{text("FILE_PROCESSING.PROCESSED_WITH_OMISSIONS", {{"pages", "3"}}) + " (scan)", false}},
        {{{"status", "error"}, {"audioDeleted", true}, {"audioCleanup", "failed"}},
         std::pair{failed + " " + text("FILE_PROCESSING.AUDIO_CLEANUP_FAILED"), true}},
        {{{"status", "verwerken"}, {"audioDeleted", true}}, std::pair{text("FILE_PROCESSING.AUDIO_REMOVED"), false}},
    };
    // A status message may be a key, a JSON object with key and params, or plain text. Text that
    // is neither, like "{broken", is not lost: it follows the unknown-error sentence in
    // parentheses, just as the JSON "detail" follows its own sentence. A failed audio clean-up has
    // its own sentence, which takes the place of the unknown error.
    for (const auto& test : notes) EXPECT_EQ(decoded(test.data).statusNote(), test.note);

    // Older records carry the former transcription keys; each reads as the key that replaced it.
    const std::pair<const char*, const char*> aliases[] = {
        {"TRANSCRIPTION.FILE_PROCESSED", "FILE_PROCESSING.PROCESSED"},
        {"TRANSCRIPTION.PROCESSED_WITH_ASSEMBLYAI", "FILE_PROCESSING.PROCESSED"},
        {"TRANSCRIPTION.TRANSCRIPTION_ONLY_PROCESSED", "FILE_PROCESSING.TRANSCRIPTION_ONLY_PROCESSED"},
        {"TRANSCRIPTION.PUBLIC_FILE_NO_PROCESSING", "FILE_PROCESSING.PUBLIC_FILE_NO_PROCESSING"},
        {"TRANSCRIPTION.UNSUPPORTED_EXTENSION", "FILE_PROCESSING.UNSUPPORTED_EXTENSION"},
        {"TRANSCRIPTION.UNKNOWN_ERROR", "FILE_PROCESSING.UNKNOWN_ERROR"},
        {"TRANSCRIPTION.OTHER", nullptr},
        {"FILE_PROCESSED", nullptr},
    };
    // A key without a known successor gives no value: the prefix is not simply swapped, and a bare
    // "FILE_PROCESSED" is not accepted. The null pointer marks those rows and must be tested
    // first, since a string may not be built from it.
    for (const auto& [older, current] : aliases)
        EXPECT_EQ(CloudFileItem::knownProcessingKey(older), current ? std::optional<std::string>(current) : std::nullopt) << older;

    const auto phase = [](AnyValue::Map progress) { return decoded({{"verwerking", AnyValue(std::move(progress))}}).phaseText(); };
    // The part and the total arrive as numbers and enter the sentence as text.
    EXPECT_EQ(phase({{"fase", "samenvatten"}, {"deel", 2}, {"van", 5}}),
              text("FILE_PROCESSING.PROGRESS_PART", {{"phase", text("FILE_PROCESSING.PHASE_SAMENVATTEN")}, {"deel", "2"}, {"van", "5"}}));
    // A total of 0 makes "part 1 of 0" meaningless, so the phase stands alone.
    EXPECT_EQ(phase({{"fase", "opslaan"}, {"deel", 1}, {"van", 0}}), text("FILE_PROCESSING.PHASE_OPSLAAN"));
    // An unrecognised phase gives no text at all, rather than the raw word from the record.
    EXPECT_EQ(phase({{"fase", "Downloaden"}}), std::nullopt);
}

// The upload list's line under the name follows the upload's state; a processing state's own text
// and a failure's message stand as they are.
TEST(FileUploadRules, TheStatusTextFollowsTheState)
{
    using State = FileUpload::State;
    // The percentage is rounded to a whole number: 0.125 is 12.5 and shows 13, 0.994 is 99.4 and
    // shows 99. The rows with "ignored" make sure that a leftover state text does not replace the
    // line of an upload that is under way or done.
    const struct {
        State state;
        double progress;
        std::optional<std::string> stateText;
        std::string expected;
    } cases[] = {
        {State::uploading, 0.125, std::nullopt, text("NATIVE.FILES.UPLOADING", {{"percent", "13"}})},
        {State::uploading, 0.994, std::string("ignored"), text("NATIVE.FILES.UPLOADING", {{"percent", "99"}})},
        {State::registering, 1, std::nullopt, text("NATIVE.FILES.REGISTERING")},
        {State::processing, 1, std::nullopt, text("NATIVE.FILES.PROCESSING")},
        {State::processing, 1, std::string("Samenvatten (2 van 5)"), "Samenvatten (2 van 5)"},
        {State::done, 1, std::string("ignored"), text("NATIVE.FILES.PROCESSED")},
        {State::failed, 0.5, std::string("Upload mislukt: schijf vol"), "Upload mislukt: schijf vol"},
    };
    for (const auto& test : cases) {
        FileUpload upload;
        upload.state = test.state;
        upload.progress = test.progress;
        upload.stateText = test.stateText;
        EXPECT_EQ(upload.statusText(L10n::shared()), test.expected) << test.expected;
    }
    // The percentage is in the line itself, in every language.
    FileUpload upload;
    upload.state = State::uploading;
    upload.progress = 0.125;
    // The table above cannot notice a translation that lacks the placeholder, because the expected
    // and the actual line would lack it alike. The raw catalogue lines are therefore searched
    // here.
    for (const auto& language : TranslationLanguage::supported) {
        const auto catalog = TranslationCatalogs::shared()->catalog(language.code);
        const auto line = TranslationCatalogs::lookup("NATIVE.FILES.UPLOADING", *catalog);
        ASSERT_TRUE(line) << language.code;
        EXPECT_NE(line->find("{{percent}}"), std::string::npos) << language.code << ": " << *line;
    }
    EXPECT_NE(upload.statusText(L10n::shared()).find("13"), std::string::npos);
}

TEST(CloudFileItemRecords, SearchWordsAndTranscriptionParts)
{
    // No origin is stored here, so this one counts as generated; the next stores false explicitly
    // and counts as uploaded.
    const auto generated = decoded({{"file", "mail.pdf"}});
    const auto uploaded = decoded({{"file", "Upload.pdf"}, {"isGegenereerd", false}});
    // A query of nothing but spaces is no search, so it matches.
    EXPECT_TRUE(generated.matches("  "));
    EXPECT_TRUE(generated.matches("mail")) << "\"mail\" holds \"ai\": generated files only";
    EXPECT_FALSE(uploaded.matches("mail"));
    EXPECT_TRUE(uploaded.matches("Upload"));
    EXPECT_FALSE(generated.matches("upload"));
    for (const auto* part :
         {"transcription_abc_part3.wav", "Transcription_abc_PART12.m4a", "transcription_a_b_part1.wav"})
        EXPECT_TRUE(FilesModel::isTranscriptionPart(part)) << part;
    // Something stands between the two underscores, and it holds no slash.
    for (const auto* kept :
         {"transcription_abc_part.wav", "transcription_part1.wav", "transcription_abc_part\u0663.wav",
          "transcription__part1.wav", "transcription_a/b_part1.wav", "my_transcription_abc_part1.wav"})
        EXPECT_FALSE(FilesModel::isTranscriptionPart(kept)) << kept;
    // The limit is inclusive: 100 files give no message, 101 give one that names the maximum.
    EXPECT_FALSE(FilesModel::zipLimitMessage(100));
    EXPECT_EQ(FilesModel::zipLimitMessage(101), text("BESTANDSBEHEER.DOWNLOAD_ZIP_TOO_MANY", {{"max", "100"}}));
}

// The version becomes the seconds of the update time. A record replaced under the same id needs a
// higher one to look like a later write.
CloudBackend::DocumentSnapshot listed(const std::string& id, AnyValue::Map data, std::int64_t version)
{
    CloudBackend::DocumentSnapshot document;
    document.path = "bestanden/" + id;
    document.fields = std::move(data);
    document.updateTime = DesktopCore::Timestamp{version, 0};
    return document;
}

// The menu as a person reads it: "-" a divider, "(x)" a disabled entry, "…" an entry that asks first.
std::string menuOf(const std::vector<CloudFileItem>& items, bool drive = true)
{
    std::string shown;
    for (const auto& entry : fileMenuEntries(items, drive)) {
        if (!shown.empty()) shown += " | ";
        // Dividers are dealt with first, so their key is never read.
        if (entry.action == FileMenuEntry::Action::divider) {
            shown += "-";
            continue;
        }
        // Keeps what follows the last dot of the key. Without a dot, rfind gives npos, and npos +
        // 1 wraps to 0, so the whole key is shown.
        const auto dot = entry.key.rfind('.');
        std::string name = entry.key.substr(dot + 1) + (entry.ellipsis ? "…" : "");
        shown += entry.enabled ? name : "(" + name + ")";
    }
    return shown;
}

CloudFileItem fileWith(std::string status, bool audioDeleted = false, bool cleanupFailed = false, std::string type = "files")
{
    CloudFileItem item;
    // The identifier has to be built before the status is moved away on the next line. Files made
    // with the same status share an identifier.
    item.id = "f-" + status;
    item.status = std::move(status);
    item.audioDeleted = audioDeleted;
    item.audioCleanupFailed = cleanupFailed;
    item.type = std::move(type);
    return item;
}

// Deleted audio locks what needs the file itself, such as opening, downloading and regenerating,
// but not its use in chat. An error or a failed clean-up locks chat alone, while a file still
// starting or being processed again locks chat and regenerating.
TEST(FileContextMenu, EachEntryIsOfferedAndLockedByTheFilesState)
{
    auto expiring = fileWith("afgerond");
    // The expiry is the present moment, so it has passed by the time the menu is built. Having an
    // expiry at all is what switches the entry to DISABLE_AUTO_DELETE.
    expiring.expires = DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now());
    // Some entries vanish instead of being locked: the Drive upload without Drive, and summary and
    // regenerating for an image. Several files get a shorter menu in which one file still
    // processing locks chat for all of them, while one with deleted audio does not lock the zip.
    // No files give an empty menu.
    const struct {
        const char* what;
        std::vector<CloudFileItem> items;
        bool drive;
        std::string menu;
    } cases[] = {
        {"a finished file", {fileWith("afgerond")}, true,
         "OPEN | OPEN_WITH_DEFAULT_APP | DOWNLOAD… | USE_IN_CHAT | DRIVE_UPLOAD… | - | SUMMARY | REGENERATE | ENABLE_AUTO_DELETE | "
         "RENAME_FILE_TITLE… | - | DELETE…"},
        {"its audio deleted", {fileWith("afgerond", true)}, true,
         "(OPEN) | (OPEN_WITH_DEFAULT_APP) | (DOWNLOAD…) | USE_IN_CHAT | (DRIVE_UPLOAD…) | - | SUMMARY | (REGENERATE) | "
         "ENABLE_AUTO_DELETE | RENAME_FILE_TITLE… | - | DELETE…"},
        {"a failed file", {fileWith("error")}, false,
         "OPEN | OPEN_WITH_DEFAULT_APP | DOWNLOAD… | (USE_IN_CHAT) | - | SUMMARY | REGENERATE | ENABLE_AUTO_DELETE | RENAME_FILE_TITLE… | "
         "- | DELETE…"},
        {"its clean-up failed", {fileWith("afgerond", false, true)}, false,
         "OPEN | OPEN_WITH_DEFAULT_APP | DOWNLOAD… | (USE_IN_CHAT) | - | SUMMARY | REGENERATE | ENABLE_AUTO_DELETE | RENAME_FILE_TITLE… | "
         "- | DELETE…"},
        {"processed again", {fileWith("hergenereren")}, false,
         "OPEN | OPEN_WITH_DEFAULT_APP | DOWNLOAD… | (USE_IN_CHAT) | - | SUMMARY | (REGENERATE) | ENABLE_AUTO_DELETE | "
         "RENAME_FILE_TITLE… | - | DELETE…"},
        {"starting", {fileWith("initialiseren")}, false,
         "OPEN | OPEN_WITH_DEFAULT_APP | DOWNLOAD… | (USE_IN_CHAT) | - | SUMMARY | (REGENERATE) | ENABLE_AUTO_DELETE | "
         "RENAME_FILE_TITLE… | - | DELETE…"},
        {"an image", {fileWith("afgerond", false, false, "images")}, false,
         "OPEN | OPEN_WITH_DEFAULT_APP | DOWNLOAD… | USE_IN_CHAT | - | ENABLE_AUTO_DELETE | RENAME_FILE_TITLE… | - | DELETE…"},
        {"with an expiry", {expiring}, false,
         "OPEN | OPEN_WITH_DEFAULT_APP | DOWNLOAD… | USE_IN_CHAT | - | SUMMARY | REGENERATE | DISABLE_AUTO_DELETE | RENAME_FILE_TITLE… | "
         "- | DELETE…"},
        {"two finished", {fileWith("afgerond"), expiring}, true, "DOWNLOAD_ZIP… | USE_IN_CHAT | DRIVE_UPLOAD… | - | DELETE…"},
        {"one of three still processing", {fileWith("afgerond"), fileWith("verwerken"), fileWith("afgerond", true)}, true,
         "DOWNLOAD_ZIP… | (USE_IN_CHAT) | DRIVE_UPLOAD… | - | DELETE…"},
        {"none", {}, true, ""},
    };
    for (const auto& test : cases) EXPECT_EQ(menuOf(test.items, test.drive), test.menu) << test.what;
}

TEST(FileListing, OnlyChangedRecordsAreDecodedAgainAndHiddenOnesNeverListed)
{
    CloudBackend::QuerySnapshot snapshot;
    for (int index = 0; index < 50; ++index)
        snapshot.documents.push_back(listed("f" + std::to_string(index), {{"file", "rapport" + std::to_string(index) + ".pdf"}}, 1));
    snapshot.documents.push_back(listed("verborgen", {{"file", "x.pdf"}, {"hiddenInFileManager", true}}, 1));
    // This record carries no hidden flag; its name alone, that of a transcription part, keeps it
    // out of the list.
    snapshot.documents.push_back(listed("deel", {{"file", "transcription_abc_part2.wav"}}, 1));
    FileListingDecoder decoder;
    EXPECT_EQ(decoder.decode(snapshot).size(), 50u);
    // All 52 records are decoded although 50 are listed, because the two left out are recognised
    // from their decoded content.
    EXPECT_EQ(decoder.decodedLast(), 52u);

    // Same place and same id, but other fields and a later update time: 2 instead of 1.
    snapshot.documents[7] = listed("f7", {{"file", "nieuw.pdf"}}, 2);
    // The same decoder must be used again, since it remembers the earlier results. The count
    // covers the latest call alone, so it is 1 and not 53, and the two unlisted records are not
    // decoded anew either.
    const auto items = decoder.decode(snapshot);
    EXPECT_EQ(decoder.decodedLast(), 1u) << "one change, one decoding";
    // Stops the test here if the count is off, because the next lines index into the list. They
    // also show that items keep the snapshot's order, with the new f7 in its old place and its
    // neighbour untouched.
    ASSERT_EQ(items.size(), 50u);
    EXPECT_EQ(items[7]->file, "nieuw.pdf");
    EXPECT_EQ(items[8]->file, "rapport8.pdf");
}

} // namespace
} // namespace Korvane
