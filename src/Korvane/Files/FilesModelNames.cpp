// The file manager's names for local files: a stored name made safe, kept unique within one download,
// and the name of a ZIP download.

#include "Korvane/Files/FilesModel.h"

#include "DesktopCore/TextMeasures.h"

#include <QLocale>
#include <QString>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <string>
#include <utility>

namespace Korvane {

namespace {

std::string toUTF8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

// The split of step 4: the extension after the last ".", none for a name that starts with its
// only dot (".bashrc") or ends in one.
std::pair<std::string_view, std::string_view> baseAndExtension(std::string_view name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string lowerASCII(std::string_view text)
{
    const icu::UnicodeString folded = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString lower(folded);
    lower.toLower(icu::Locale::getRoot());
    return toUTF8(lower);
}

} // namespace

std::string FilesModel::localFileName(std::string_view name)
{
    std::string cleaned;
    cleaned.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Control characters go: NUL cannot stand in a file name at all, and the others would reach
        // terminals and file dialogs as they are.
        if (byte < 0x20 || byte == 0x7f) continue;
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
            cleaned += '_';
            continue;
        }
        cleaned += c;
    }
    // Blanks: the Unicode space separators and the tab.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(cleaned);
    int32_t start = 0;
    int32_t end = text.length();
    const auto blank = [](UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; };
    while (start < end && blank(text.char32At(start))) start = text.moveIndex32(start, 1);
    while (end > start && blank(text.char32At(text.moveIndex32(end, -1)))) end = text.moveIndex32(end, -1);
    std::string result = toUTF8(text.tempSubStringBetween(start, end));
    if (result.empty() || result == "." || result == "..") return "bestand";
    const auto [base, extension] = baseAndExtension(result);
    std::string shortened(DesktopCore::prefixGraphemes(base, 200));
    if (extension.empty()) return shortened + std::string(result.substr(base.size()));
    return shortened + "." + std::string(extension);
}

std::string FilesModel::uniqueFileName(std::string_view name, std::set<std::string>& taken)
{
    const auto [base, extension] = baseAndExtension(name);
    if (taken.insert(lowerASCII(name)).second) return std::string(name);
    for (int number = 1;; ++number) {
        std::string candidate = std::string(base) + " (" + std::to_string(number) + ")";
        if (!extension.empty()) candidate += "." + std::string(extension);
        if (taken.insert(lowerASCII(candidate)).second) return candidate;
    }
}

std::string FilesModel::zipFileName(const QDateTime& date)
{
    // Fixed digits in the current zone: the name does not follow the interface language.
    const auto stamp = QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd-HHmmss"));
    return "bestanden-" + stamp.toStdString() + ".zip";
}

} // namespace Korvane
