// The transcription feature's record and wire rules: transcripts, minutes prompts and requests, improvements, cloud
// audio files and exports.

#include "Korvane/Transcription/TranscriptWork.h"

#include "Korvane/Localisation/Utf8Text.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include "DesktopCore/PercentEncoding.h"
#include "DesktopCore/TextMeasures.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

std::string stringField(const AnyValue::Map& data, const std::string& key)
{
    const auto found = data.find(key);
    if (found == data.end() || !found->second.stringValue()) return {};
    return *found->second.stringValue();
}

const AnyValue* field(const AnyValue::Map& data, const std::string& key)
{
    const auto found = data.find(key);
    return found == data.end() ? nullptr : &found->second;
}

} // namespace

TranscriptRecord TranscriptRecord::fromDocument(std::string id, const AnyValue::Map& data)
{
    TranscriptRecord record;
    record.id = std::move(id);
    record.userId = stringField(data, "userId");
    record.title = stringField(data, "title");
    record.text = stringField(data, "text");
    record.minutes = stringField(data, "vergadernotulen");
    const AnyValue* status = field(data, "status");
    record.status = status && status->stringValue() ? *status->stringValue() : "completed";
    if (const AnyValue* meta = field(data, "_fl_meta_"))
        if (const AnyValue* created = (*meta)["createdDate"]) record.created = created->timestampValue();
    if (const AnyValue* duration = field(data, "duration")) record.duration = duration->numberValue().value_or(0);
    const AnyValue* deleted = field(data, "audioDeleted");
    if (!(deleted && deleted->boolValue() == true))
        if (const AnyValue* audio = field(data, "audioUrl")) {
            if (const auto* single = audio->stringValue()) {
                record.audioURLs.push_back(*single);
            } else if (const auto* list = audio->arrayValue()) {
                // A list holding anything but texts gives no addresses.
                if (std::all_of(list->begin(), list->end(), [](const AnyValue& entry) { return entry.stringValue() != nullptr; }))
                    for (const auto& entry : *list)
                        record.audioURLs.push_back(*entry.stringValue());
            }
            std::erase_if(record.audioURLs, [](const std::string& url) { return url.empty(); });
        }
    return record;
}

std::size_t TranscriptRecord::preferredPartIndex() const
{
    static const QRegularExpression finalPart(QStringLiteral("(?:final_full|_final(?:\\.|_))"),
                                              QRegularExpression::CaseInsensitiveOption);
    for (std::size_t i = 0; i < audioURLs.size(); ++i) {
        const auto decoded = DesktopCore::percentDecode(audioURLs[i]);
        if (finalPart.match(QString::fromStdString(decoded.value_or(audioURLs[i]))).hasMatch()) return i;
    }
    return 0;
}

std::optional<TranscriptionPrompt> TranscriptionPrompt::fromMap(const AnyValue& stored)
{
    const AnyValue* id = stored.mapValue() ? stored["id"] : nullptr;
    if (!id || !id->stringValue()) return std::nullopt;
    TranscriptionPrompt prompt;
    prompt.id = *id->stringValue();
    if (const AnyValue* name = stored["name"]; name && name->stringValue()) prompt.name = *name->stringValue();
    if (const AnyValue* text = stored["prompt"]; text && text->stringValue()) prompt.prompt = *text->stringValue();
    if (const AnyValue* builtIn = stored["isDefault"]) prompt.isDefault = builtIn->boolValue().value_or(false);
    if (const AnyValue* created = stored["createdAt"]) prompt.createdAt = created->timestampValue();
    return prompt;
}

AnyValue TranscriptionPrompt::toMap() const
{
    AnyValue::Map stored{{"id", id}, {"name", name}, {"prompt", prompt}, {"isDefault", isDefault}};
    if (createdAt) stored.emplace("createdAt", AnyValue(*createdAt));
    return AnyValue(std::move(stored));
}

std::vector<TranscriptionPrompt> TranscriptionPrompt::builtIn(const Translate& translate)
{
    return {
        {std::string(standardMeeting), translate("FEATURES.TRANSCRIPTIE.STANDARD_MEETING_PROMPT"),
         translate("FEATURES.TRANSCRIPTIE.MINUTES_SYSTEM_PROMPT"), true, std::nullopt},
        {std::string(speakerRecognition), translate("FEATURES.TRANSCRIPTIE.SPEAKER_RECOGNITION_PROMPT_NAME"),
         translate("FEATURES.TRANSCRIPTIE.SPEAKER_RECOGNITION_PROMPT"), true, std::nullopt},
    };
}

PromptSettings PromptSettings::fromAccount(const AnyValue* account, const Translate& translate,
                                           const std::function<std::string()>& newIdentifier)
{
    PromptSettings settings;
    const AnyValue::Map* data = account ? account->mapValue() : nullptr;
    if (!data || data->empty()) return settings;
    const AnyValue* stored = field(*data, "transcriptionPrompts");
    // A list of another type counts as none; a list with anything but maps as well.
    if (stored && stored->arrayValue() &&
        std::all_of(stored->arrayValue()->begin(), stored->arrayValue()->end(), [](const AnyValue& entry) { return entry.mapValue(); }))
        for (const auto& entry : *stored->arrayValue())
            if (auto prompt = TranscriptionPrompt::fromMap(entry); prompt && !prompt->isDefault)
                settings.custom.push_back(std::move(*prompt));
    const std::string wanted = stringField(*data, "selectedPromptId");
    auto candidates = TranscriptionPrompt::builtIn(translate);
    candidates.insert(candidates.end(), settings.custom.begin(), settings.custom.end());
    if (std::any_of(candidates.begin(), candidates.end(), [&](const TranscriptionPrompt& prompt) { return prompt.id == wanted; }))
        settings.selected = wanted;
    const std::string legacy = stringField(*data, "vergadernotulenSystemPrompt");
    if (!stored && !legacy.empty()) {
        TranscriptionPrompt made{newIdentifier(), translate("FEATURES.TRANSCRIPTIE.NEW_PROMPT_NAME"), legacy, false,
                                 DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now())};
        settings.custom = {made};
        settings.selected = made.id;
        settings.migrated = std::move(made);
    }
    return settings;
}

std::string minutesSystemPrompt(const std::vector<TranscriptionPrompt>& custom, std::string_view selected,
                                const Translate& translate)
{
    auto all = TranscriptionPrompt::builtIn(translate);
    all.insert(all.end(), custom.begin(), custom.end());
    for (const auto& prompt : all)
        if (prompt.id == selected) return prompt.prompt;
    return translate("FEATURES.TRANSCRIPTIE.MINUTES_SYSTEM_PROMPT");
}

namespace TranscriptGeneration {

const AnyValue& toolSettings()
{
    static const AnyValue settings = [] {
        static constexpr std::array<std::string_view, 26> tools{
            "generate_images",   "create_html_document", "fill_document_template", "generate_quiz",
            "internet_search",   "search_images",        "get_weather",            "detect_ai",
            "wikipedia_search",  "google_routes",        "google_places",          "wolfram_alpha",
            "wikiwijs_search",   "slo_search",           "vastlegging",            "publiceer_nieuws",
            "app_help_search",   "openai_web_search",    "openai_code_interpreter", "anthropic_web_search",
            "anthropic_web_fetch", "anthropic_code_execution", "google_search",    "google_code_execution",
            "google_url_context", "google_maps"};
        AnyValue::Map map;
        for (const auto tool : tools) map.emplace(std::string(tool), AnyValue("disabled"));
        return AnyValue(std::move(map));
    }();
    return settings;
}

std::string requestLanguage(std::string_view interfaceLanguage)
{
    for (const std::string_view code : {"nl", "en", "fr", "de"})
        if (interfaceLanguage == code) return std::string(code);
    return "nl";
}

AnyValue payload(const Request& request)
{
    return AnyValue::map({
        {"chatberichtId", request.label},
        {"chatId", request.label},
        {"modelIdentifier", request.modelIdentifier},
        {"prompt", request.prompt},
        {"systeemPrompt", request.systemPrompt},
        {"locale", request.tenant},
        {"language", requestLanguage(request.language)},
        {"toolSettings", toolSettings()},
        {"env", "production"},
        {"updateChat", false},
        {"saveConversation", false},
    });
}

Chunk readChunk(const AnyValue& message)
{
    const AnyValue* type = message.mapValue() ? message["type"] : nullptr;
    if (!type || !type->stringValue()) return {};
    const std::string& kind = *type->stringValue();
    if (kind == "retract") return {ChunkEffect::clear, {}};
    if (kind != "token" && kind != "text_chunk") return {};
    const AnyValue* content = message["content"];
    if (!content || !content->stringValue()) return {};
    if (*content->stringValue() == std::string_view("\0", 1)) return {ChunkEffect::clear, {}};
    return {ChunkEffect::append, *content->stringValue()};
}

void apply(const Chunk& chunk, std::string& sink)
{
    if (chunk.effect == ChunkEffect::clear) sink.clear();
    else if (chunk.effect == ChunkEffect::append) sink += chunk.text;
}

std::optional<std::string> response(const AnyValue& result, Refusal& refusal)
{
    const AnyValue* success = result.mapValue() ? result["success"] : nullptr;
    if (!success || !success->boolValue()) return std::nullopt;
    if (!*success->boolValue()) {
        if (const AnyValue* message = result["message"]; message && message->stringValue()) refusal.message = *message->stringValue();
        return std::nullopt;
    }
    const AnyValue* data = result["data"];
    const AnyValue* text = data ? (*data)["response"] : nullptr;
    return text && text->stringValue() ? *text->stringValue() : std::string();
}

std::string minutesPrompt(std::string_view transcript, const Translate& translate)
{
    return translate("FEATURES.TRANSCRIPTIE.TRANSCRIPTION") + ":\n\n" + std::string(transcript);
}

std::string improvementPrompt(bool minutes, std::string_view instruction, std::string_view source,
                              const Translate& translate)
{
    return translate("FEATURES.TRANSCRIPTIE.IMPROVE_TRANSCRIPTION_INSTRUCTION") + ":\n" + trimmedText(instruction) + "\n\n" +
           translate(minutes ? "FEATURES.TRANSCRIPTIE.MEETING_MINUTES" : "FEATURES.TRANSCRIPTIE.TRANSCRIPTION") + ":\n" +
           trimmedText(source);
}

std::string cleanImprovement(std::string_view reply)
{
    static const QRegularExpression opening(QStringLiteral("\\A```(?:markdown|md|text)?\\s*"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression closing(QStringLiteral("\\s*```\\z"), QRegularExpression::CaseInsensitiveOption);
    QString text = QString::fromStdString(std::string(reply)).trimmed();
    text.remove(opening);
    text.remove(closing);
    return utf8(text.trimmed());
}

} // namespace TranscriptGeneration

std::string trimmedText(std::string_view text) { return utf8(QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed()); }

bool isBlank(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().isEmpty(); }

std::optional<std::string> acceptedTitle(std::string_view title)
{
    std::string trimmed = trimmedText(title);
    if (trimmed.empty() || DesktopCore::graphemeCount(trimmed) > maximumTitleCharacters) return std::nullopt;
    return trimmed;
}

FormattedText applyFormat(const QString& text, std::optional<std::pair<qsizetype, qsizetype>> selection,
                          MarkdownFormat format)
{
    qsizetype start = text.size();
    qsizetype end = text.size();
    if (selection && selection->first >= 0 && selection->first <= selection->second && selection->second <= text.size()) {
        start = selection->first;
        end = selection->second;
    }
    const QString chosen = text.mid(start, end - start);
    QString replacement;
    switch (format) {
    case MarkdownFormat::bold:
        replacement = QStringLiteral("**") + (chosen.isEmpty() ? QStringLiteral("vet") : chosen) + QStringLiteral("**");
        break;
    case MarkdownFormat::italic:
        replacement = QStringLiteral("*") + (chosen.isEmpty() ? QStringLiteral("cursief") : chosen) + QStringLiteral("*");
        break;
    case MarkdownFormat::heading1:
    case MarkdownFormat::heading2:
    case MarkdownFormat::heading3: {
        const int level = format == MarkdownFormat::heading1 ? 1 : format == MarkdownFormat::heading2 ? 2 : 3;
        const bool lineStart = start == 0 || text.at(start - 1) == u'\n';
        replacement = (lineStart ? QString() : QStringLiteral("\n")) + QString(level, u'#') + u' ' +
                      (chosen.isEmpty() ? QStringLiteral("Kop %1").arg(level) : chosen) + QStringLiteral("\n\n");
        break;
    }
    }
    FormattedText result{text.left(start) + replacement + text.mid(end), 0};
    result.caret = std::min(start + replacement.size(), result.text.size());
    return result;
}

std::optional<CloudAudioFile> CloudAudioFile::fromDocument(std::string id, const AnyValue::Map& data)
{
    const std::string file = stringField(data, "file");
    const AnyValue* original = field(data, "originalFileName");
    const std::string contentType = stringField(data, "contentType");
    if (const AnyValue* hidden = field(data, "hiddenInFileManager"); hidden && hidden->boolValue() == true) return std::nullopt;
    if (!contentType.starts_with("audio/") && !contentType.starts_with("video/")) {
        static constexpr std::array<std::string_view, 10> extensions{"mp3", "mp4", "mpeg", "mpga", "m4a",
                                                                      "wav", "webm", "ogg",  "flac", "aac"};
        const std::string extension = QFileInfo(QString::fromStdString(file)).suffix().toLower().toStdString();
        if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) return std::nullopt;
    }
    CloudAudioFile entry;
    entry.id = std::move(id);
    entry.name = original && original->stringValue() ? *original->stringValue() : file;
    if (const AnyValue* meta = field(data, "_fl_meta_"))
        if (const AnyValue* created = (*meta)["createdDate"]) entry.date = created->timestampValue();
    entry.status = stringField(data, "status");
    entry.hasTranscript = !rawSegments(data).empty();
    return entry;
}

void sortNewestFirst(std::vector<CloudAudioFile>& files)
{
    std::stable_sort(files.begin(), files.end(), [](const CloudAudioFile& a, const CloudAudioFile& b) {
        if (!b.date) return a.date.has_value();
        if (!a.date) return false;
        return std::pair(a.date->seconds, a.date->nanoseconds) > std::pair(b.date->seconds, b.date->nanoseconds);
    });
}

std::vector<CloudAudioFile> filterByName(const std::vector<CloudAudioFile>& files, std::string_view search)
{
    QString query = QString::fromUtf8(search.data(), qsizetype(search.size()));
    while (!query.isEmpty() && (query.front() == u' ' || query.front() == u'\t')) query.remove(0, 1);
    while (!query.isEmpty() && (query.back() == u' ' || query.back() == u'\t')) query.chop(1);
    query = query.toLower();
    std::vector<CloudAudioFile> kept;
    for (const auto& file : files)
        if (query.isEmpty() || QString::fromStdString(file.name).toLower().contains(query)) kept.push_back(file);
    return kept;
}

AnyValue::Array rawSegments(const AnyValue::Map& record)
{
    const AnyValue* transcription = field(record, "transcription");
    const AnyValue* segments = transcription && transcription->mapValue() ? (*transcription)["rawSegments"] : nullptr;
    if (!segments || !segments->arrayValue()) return {};
    for (const auto& segment : *segments->arrayValue())
        if (!segment.mapValue()) return {};
    return *segments->arrayValue();
}

bool isProcessing(const AnyValue::Map& record)
{
    const AnyValue* waiting = field(record, "wachtOpVerwerking");
    return stringField(record, "status") == "verwerken" || (waiting && waiting->boolValue() == true);
}

AnyValue exportPayload(std::string_view content, std::string_view format, std::string_view tenant,
                       std::string_view schoolID, bool includeHeaders)
{
    return AnyValue::map({{"response", std::string(content)},
                          {"exportNaar", std::string(format)},
                          {"locale", std::string(tenant)},
                          {"schoolId", std::string(schoolID)},
                          {"includeHeaders", includeHeaders}});
}

QString exportFileName(const QString& title, const QString& downloadedFile)
{
    const QFileInfo file(downloadedFile);
    QString base = title.isEmpty() ? file.completeBaseName() : title;
    base.replace(u'/', u'-');
    return file.suffix().isEmpty() ? base : base + u'.' + file.suffix();
}

namespace {
QString formattedDate(const std::optional<DesktopCore::Timestamp>& created)
{
    if (!created) return {};
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(created->millisecondsSince1970()));
    const QLocale locale;
    return locale.toString(when.date(), QLocale::ShortFormat) + u' ' + locale.toString(when.time(), QLocale::ShortFormat);
}
} // namespace

std::string TranscriptRecord::displayTitle(std::string_view untitled) const
{
    const QString trimmed = QString::fromStdString(title).trimmed();
    if (!trimmed.isEmpty()) return trimmed.toStdString();
    if (created) return formattedDate(created).toStdString();
    return std::string(untitled);
}

bool TranscriptRecord::matches(std::string_view search, std::string_view untitled) const
{
    const QString wanted = QString::fromUtf8(search.data(), qsizetype(search.size())).trimmed().toLower();
    if (wanted.isEmpty()) return true;
    const auto has = [&](const QString& text) { return text.toLower().contains(wanted); };
    return has(QString::fromStdString(displayTitle(untitled))) || (created && has(formattedDate(created))) ||
           has(QString::fromStdString(text)) || has(QString::fromStdString(minutes));
}

} // namespace Korvane
