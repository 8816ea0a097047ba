// Advice for a Word script that types its own table of contents.

#include "ToolsOffice/ScriptTOCAdvice.h"

#include "DesktopCore/WordBoundary.h"

#include <re2/re2.h>

#include <string>

namespace ToolsOffice {

std::optional<std::string> scriptTOCAdvice(std::optional<std::string_view> script)
{
    if (!script) return std::nullopt;
    // Word boundaries and white space as ICU reads "\b" and "\s": word characters and spaces of every
    // script, where RE2's own classes are ASCII only.
    using DesktopCore::wordEnd;
    using DesktopCore::wordStart;
    static const RE2 wordLibrary{std::string(wordStart) + "docx" + std::string(wordEnd)};
    static const RE2 typedHeading{R"((?i)['"](?:inhoudsopgave|inhoud|table of contents|contents)['"])"};
    static const RE2 realField{"(?:" + std::string(wordStart) + R"(toc[\s\x0B\x{85}\p{Z}]*\()|TOC[\s\x0B\x{85}\p{Z}]*\\)"};
    const re2::StringPiece text(script->data(), script->size());
    if (!RE2::PartialMatch(text, wordLibrary) || !RE2::PartialMatch(text, typedHeading) || RE2::PartialMatch(text, realField))
        return std::nullopt;
    return "This Word script types its own table of contents; page numbers typed by hand are wrong as soon as the text "
           "moves. Use velmora_layouts.toc(doc, \"Inhoudsopgave\") instead (a real Word field that fills itself in) and "
           "run the script again.";
}

} // namespace ToolsOffice
