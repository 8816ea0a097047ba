// Which of the transcription screen's sheets is shown, with its subject; equal identifiers are the same sheet.

#pragma once

#include "Korvane/Transcription/TranscriptWork.h"

#include <filesystem>
#include <string>
#include <variant>

namespace Korvane {

// One value at a time: the columns set it, the screen presents the matching sheet and clears it when it closes.
struct TranscriptionSheet {
    // The recording context asked before a chosen or dropped file is imported.
    struct ImportContext {
        std::filesystem::path file;
    };
    // `minutes`: the minutes; else the transcript text.
    struct Improve {
        bool minutes = false;
    };
    struct Rename {
        TranscriptRecord record;
    };
    struct Export {
        bool minutes = false;
        // "word" or "pdf".
        std::string format;
    };
    struct RecordingContext {};
    struct Prompts {};
    struct CloudFiles {};
    using Case = std::variant<ImportContext, Improve, Rename, Export, RecordingContext, Prompts, CloudFiles>;

    static TranscriptionSheet importContext(std::filesystem::path file) { return {ImportContext{std::move(file)}}; }
    static TranscriptionSheet improve(bool minutes) { return {Improve{minutes}}; }
    static TranscriptionSheet rename(TranscriptRecord record) { return {Rename{std::move(record)}}; }
    // "export" is reserved in C++.
    static TranscriptionSheet exportSheet(bool minutes, std::string format) { return {Export{minutes, std::move(format)}}; }
    static TranscriptionSheet recordingContext() { return {RecordingContext{}}; }
    static TranscriptionSheet prompts() { return {Prompts{}}; }
    static TranscriptionSheet cloudFiles() { return {CloudFiles{}}; }

    // "import:" and the file's path, "improve:true", "rename:" and the record's id, "export:false:pdf", "context",
    // "prompts" or "cloud".
    std::string id() const;

    Case value;
};

} // namespace Korvane
