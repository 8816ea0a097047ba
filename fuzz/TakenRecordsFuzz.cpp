// Reads one input from each file argument (a directory stands for the files in it) or from
// standard input. The bytes go as text through the day-text reader, the checklist rules and the
// placeholder filler; when they are JSON, the value goes through every reader of the "taken"
// replies. A checklist toggle keeps the number of lines and items and moves the done count by
// one; a day that reads writes back a day text that reads as the same day. Anything else aborts.
#include "Korvane/Tasks/TakenPolicy.h"

#include "DesktopCore/JSONValue.h"
#include "FuzzInputs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace Korvane;

void fail(const std::string& source, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", source.c_str(), what);
    std::abort();
}

void checkText(const std::string& source, const std::string& text)
{
    // A day that reads writes a day text that reads back to it.
    if (const auto day = takenDateFromDayText(text); day && day->year() > 0 && day->year() < 10000 &&
                                                      takenDateFromDayText(takenDayText(*day)) != day)
        fail(source, "day text");
    const auto lines = takenChecklistLines(text);
    const auto progress = takenChecklistProgress(text);
    for (const auto& line : lines) {
        if (line.kind != TakenChecklistLine::Kind::item) continue;
        const auto toggled = takenToggleChecklistItem(text, line.index, line.done);
        if (takenChecklistLines(toggled).size() != lines.size()) fail(source, "toggle changed the lines");
        const auto after = takenChecklistProgress(toggled);
        if (after.second != progress.second) fail(source, "toggle changed the items");
        if (after.first != (line.done ? progress.first - 1 : progress.first + 1)) fail(source, "toggle count");
        break;
    }
    (void)takenFilled(text, {{"count", "{{count}}"}, {"board", text}});
    (void)takenLabelTextColor(text);
}

void checkValue(const std::string& source, const DesktopCore::AnyValue& value)
{
    if (const auto overview = takenDecodeOverview(value)) {
        const auto sections = takenDeadlineSections(overview->tasks, "a", std::chrono::system_clock::time_point{}, TakenCalendar{});
        std::size_t shown = 0;
        for (const auto& section : sections) shown += section.tasks.size();
        if (shown > overview->tasks.size()) fail(source, "sections hold more tasks than the overview");
        (void)takenPersonalBoard(overview->boards);
        for (const auto& board : overview->boards) {
            (void)takenColumnEntries(board, overview->tasks, false);
            (void)takenSharedWithText(board);
        }
    }
    (void)takenDecodeBoardContent(value);
    (void)takenDecodeTask(value);
    (void)takenDecodeComment(value);
    (void)takenDecodeProposal(value);
    (void)takenBadgeCount(value);
}

} // namespace

int main(int argc, char** argv)
{
    return runOnFuzzInputs(argc, argv, [](const std::string& source, const std::string& bytes) {
        checkText(source, bytes);
        if (const auto parsed = DesktopCore::JSONValue::parse(bytes)) checkValue(source, parsed->anyValue());
    });
}
