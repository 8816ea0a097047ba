// The typed form's answer map: how each kind of input reads and writes its entry.

#pragma once

#include "DesktopCore/AnyValue.h"
#include "DesktopCore/Bytes.h"

#include <QDate>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane::TemplateAnswers {

// How the typed form reads and writes its answer map, one entry per field name. Reading an absent
// or wrongly typed entry gives the input's default and writes nothing; every write is a user's.
using Map = DesktopCore::AnyValue::Map;

inline constexpr std::size_t customChoiceLimit = 200;
inline constexpr std::string_view reservedChoicePrefix = "__native_typed_choice__:";
inline constexpr std::string_view pngDataPrefix = "data:image/png;base64,";

// Text inputs: a text as it is, a number as its decimal text (a Boolean as 1 or 0), else empty.
std::string text(const Map& values, std::string_view name);
void setText(Map& values, std::string_view name, std::string text);
bool boolean(const Map& values, std::string_view name);

// A list of texts, else empty.
std::vector<std::string> texts(const Map& values, std::string_view name);
// Check boxes: every copy of the value goes, and it comes back at the end when turned on.
void setChoice(Map& values, std::string_view name, const std::string& choice, bool on);
// Adds the trimmed text unless it is empty, longer than customChoiceLimit or reserved; whether it
// was taken (the typed text is then cleared, also when the list had it already).
bool addCustomChoice(Map& values, std::string_view name, std::string_view typed);
// One picture among several: on stores the value, off removes the entry.
void setSingleChoice(Map& values, std::string_view name, const std::string& choice, bool on);

// Files: {"name", "content"} maps, both holding the file's name.
bool fileChosen(const Map& values, std::string_view name, const std::string& fileName);
void setFile(Map& values, std::string_view name, const std::string& fileName, bool on, bool multiple);
// Whether a file matches a comma-separated list of ".ext", "type/sub", "type/*" and "*" patterns.
bool acceptsFile(std::string_view acceptedTypes, std::string_view fileName, std::string_view mimeType);

// Dates: "yyyy-MM-dd".
std::optional<QDate> date(const Map& values, std::string_view name);
std::string dateText(const QDate& date);

// Sliders.
std::string numberText(double number); // "%g"
std::optional<double> number(const Map& values, std::string_view name);
// A stored list of exactly two numbers.
std::optional<std::pair<double, double>> pair(const Map& values, std::string_view name);
double clamped(double value, double minimum, double maximum);
void setNumber(Map& values, std::string_view name, double number);
// Replaces one end of the stored pair (the bounds when none) and stores the two ascending.
void setRangeEnd(Map& values, std::string_view name, int position, double number, double minimum, double maximum);

// Rankings: moves work on the stored order; indices outside it change nothing.
void rankUp(Map& values, std::string_view name, std::size_t index);
void rankDown(Map& values, std::string_view name, std::size_t index);
void rankRemove(Map& values, std::string_view name, const std::string& choice);
void rankAdd(Map& values, std::string_view name, const std::string& choice);

// Objects and repeating rows.
Map object(const Map& values, std::string_view name);
void setObject(Map& values, std::string_view name, Map object);
// The stored rows when the value is a list of maps, else none.
std::optional<std::vector<Map>> rows(const Map& values, std::string_view name);
std::size_t rowCount(const Map& values, std::string_view name);
Map row(const Map& values, std::string_view name, std::size_t index);
void setRow(Map& values, std::string_view name, std::size_t index, Map row);
void deleteRow(Map& values, std::string_view name, std::size_t index);
void addRow(Map& values, std::string_view name);

// Pictures: a PNG as a data address; the bytes of the part after the last comma (strict
// standard Base64), none when it is not that.
std::string pngDataURL(const DesktopCore::Bytes& png);
std::optional<DesktopCore::Bytes> pictureBytes(const Map& values, std::string_view name);
// None removes the entry.
void setPicture(Map& values, std::string_view name, const std::optional<DesktopCore::Bytes>& png);

// Addresses a form may load pictures from: https, or PNG and JPEG data addresses.
bool isAllowedImageAddress(std::string_view address);

} // namespace Korvane::TemplateAnswers
