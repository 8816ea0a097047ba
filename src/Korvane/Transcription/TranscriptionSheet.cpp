// The identifiers of the transcription sheets.

#include "Korvane/Transcription/TranscriptionSheet.h"

namespace Korvane {

namespace {

// Gives a sheet its text key by visiting the variant with one overload per case, each joining a
// fixed prefix to the sheet's subject where it has one.
std::string flag(bool minutes) { return minutes ? "true" : "false"; }

} // namespace

std::string TranscriptionSheet::id() const
{
    // Each case of the variant needs an overload here; a new case without one stops the build at
    // std::visit.
    struct Identify {
        std::string operator()(const ImportContext& sheet) const { return "import:" + sheet.file.string(); }
        std::string operator()(const Improve& sheet) const { return "improve:" + flag(sheet.minutes); }
        std::string operator()(const Rename& sheet) const { return "rename:" + sheet.record.id; }
        std::string operator()(const Export& sheet) const { return "export:" + flag(sheet.minutes) + ":" + sheet.format; }
        std::string operator()(const RecordingContext&) const { return "context"; }
        std::string operator()(const Prompts&) const { return "prompts"; }
        std::string operator()(const CloudFiles&) const { return "cloud"; }
    };
    return std::visit(Identify{}, value);
}

} // namespace Korvane
