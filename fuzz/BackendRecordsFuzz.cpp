// Reads one input from each file argument (a directory stands for the files in it) or from
// standard input. The bytes go as text through the parsers of links, dates, amounts and language
// tags; when they are JSON, the value goes through every record decoder and check of the backend
// records. Whatever decodes must encode again and decode to the same record. Anything else aborts.
#include "Korvane/Backend/WebAddress.h"
#include "Korvane/Calendar/ISODate.h"
#include "Korvane/Calendar/RetentionExpiry.h"
#include "Korvane/ChatData/ChatCatalog.h"
#include "Korvane/ChatData/NativeAccessPolicy.h"
#include "Korvane/ChatData/NativeChatSummary.h"
#include "Korvane/ChatData/NativeAttachment.h"
#include "Korvane/ChatData/NativeChatMessage.h"
#include "Korvane/ChatData/ProviderPolicy.h"
#include "Korvane/Dictation/DictationEngine.h"
#include "Korvane/Pricing/Decimal.h"
#include "Korvane/Pricing/ModelPricing.h"
#include "Korvane/Quizzes/NativeQuiz.h"
#include "Korvane/Surveys/SurveySchema.h"
#include "Korvane/Video/VideoPlatformLink.h"
#include "Korvane/Video/VideoRecord.h"

#include "DesktopCore/JSONValue.h"
#include "FuzzInputs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace Korvane;
using DesktopCore::AnyValue;

void fail(const std::string& source, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", source.c_str(), what);
    std::abort();
}

// Compares the two decoded records, not the JSON, so fields the decoder drops or normalises in the
// first pass don't count as a difference. A value that decodes to nothing passes. T can't be
// deduced from the arguments, so each call names it.
template <typename T, typename Decode>
void roundTrip(const std::string& source, const char* what, const AnyValue& value, Decode decode)
{
    const std::optional<T> first = decode(value);
    if (!first) return;
    const std::optional<T> second = decode(first->anyValue());
    // An empty second result is unequal to the filled first one, so a decoder that refuses its own
    // record's encoding fails here too.
    if (second != first) fail(source, what);
}

// Results cast to void are not judged: those calls only have to return without crashing. The text
// is arbitrary bytes and need not be JSON.
void checkText(const std::string& source, const std::string& text)
{
    (void)WebAddress::parse(text);
    (void)youTubeVideoID(text);
    (void)isSafeAbsolutePath(text);
    (void)normalizedLanguageTag(text);
    (void)bestSupportedLocale(text, {"nl-NL", "en-US", text});
    (void)joinedDictationText(text, text);
    (void)retentionExpiryDate(text, std::chrono::system_clock::time_point{}, UserCalendar{});
    (void)monthLabel(text, "nl_NL", UserCalendar{});
    if (const auto moment = parseISODate(text)) (void)iso8601InternetDate(*moment);
    if (const auto amount = Decimal::parse(text)) {
        // The written text is compared by value with the parsed amount, not with the input's
        // spelling. A text that doesn't parse again counts as unequal.
        if (Decimal::parse(amount->text()) != amount) fail(source, "decimal text");
        (void)formattedCurrencyAmount(*amount, "eur", "nl_NL");
    }
}

// Offers the same value to each decoder in turn, whatever it was meant to be, so one input can
// exercise several record types.
void checkValue(const std::string& source, const AnyValue& value)
{
    roundTrip<NativeQuiz>(source, "quiz", value, NativeQuiz::fromAny);
    roundTrip<ChatModelOption>(source, "model option", value, ChatModelOption::fromAny);
    roundTrip<NativeAccessPolicy>(source, "access policy", value, NativeAccessPolicy::fromAny);
    if (const auto answers = quizAnswersFromAny(value)) {
        if (quizAnswersFromAny(anyValue(*answers)) != answers) fail(source, "quiz answers");
        // Runs only when one value reads both as answers and as a quiz, which pairs the two
        // without a second input.
        if (const auto quiz = NativeQuiz::fromAny(value)) (void)quiz->isComplete(*answers);
    }
    (void)ChatCatalog::fromAny(value);
    (void)NativeChatMessage::fromRecord(value, std::nullopt, {.adminView = true});
    (void)NativeChatSummary::fromDocument("id", value, std::nullopt);
    (void)priceFormFields(value, std::chrono::system_clock::time_point{});

    const AnyValue::Map* map = value.mapValue();
    // The checks below take an object's members, so arrays, strings, numbers and null stop here.
    if (!map) return;
    (void)attachmentsFromMessageRecord(*map);
    (void)allowedChatModels(*map, {"leerling"}, {}, {});
    (void)enabledProviders(*map, {});
    (void)isValidVideoRecord(*map, true);
    (void)isAllowedMediaFile(*map, "t");
    // The merge is required to succeed only for a map that passes the schema check; for others a
    // refusal would prove nothing.
    if (isValidSurveySchema(*map)) {
        // A schema always fits itself.
        if (!mergedSurveyTranslation(*map, *map)) fail(source, "survey merge with itself");
    }
    // Only string members enter the form; a number under a price key is left out, as if the field
    // were absent.
    PriceForm form;
    for (const auto& [key, field] : *map)
        if (const std::string* text = field.stringValue()) form.emplace(key, *text);
    (void)validatedModelPricing(form);
    // The pointer is tested for a missing key and then for a non-array before it is dereferenced.
    if (const AnyValue* rows = value["rows"]; rows && rows->arrayValue()) (void)totalsByCurrency(*rows->arrayValue());
}

void check(const std::string& source, const std::string& bytes)
{
    // Runs before parsing, so input that is no JSON still reaches the text parsers.
    checkText(source, bytes);
    const auto parsed = DesktopCore::JSONValue::parse(bytes);
    if (parsed) checkValue(source, parsed->anyValue());
}

} // namespace

int main(int argc, char** argv) { return runOnFuzzInputs(argc, argv, check); }
