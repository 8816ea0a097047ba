// Text helpers the history screen's files share (private to the screen).

#pragma once

#include <QString>

#include <string>

namespace Korvane {

namespace {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

} // namespace

} // namespace Korvane
