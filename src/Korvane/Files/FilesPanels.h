// One running upload's row in the file screen: its state's symbol, name, bar, state text and the failed one's
// buttons.

#pragma once

#include <QWidget>

#include <functional>

namespace Korvane {

struct FileUpload;
class L10n;

// One running upload: its state's symbol, then its name over its bar and its state's text, and
// for a failed one the buttons that try it again or take it away.
QWidget* uploadRow(const FileUpload& upload, L10n& l10n, std::function<void()> retry, std::function<void()> remove, QWidget* parent);

} // namespace Korvane
