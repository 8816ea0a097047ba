// The file preview of every file that is no workbook and no Office document.

#pragma once

#include <QWidget>

#include <string>

namespace Korvane {

class L10n;

// Where the system's quick preview would stand: pictures, PDF documents and text (Markdown as its
// text) shown by the app's own views, read when it is made; any other file shows the symbol of its
// type, as a quick preview does for a file it cannot draw, and nothing more.
class QuickLookPreview final : public QWidget {
    Q_OBJECT

public:
    QuickLookPreview(const std::string& path, L10n& l10n, QWidget* parent = nullptr);

    // Text previews read at most this much of a file.
    static constexpr qint64 textLimit = 1024 * 1024;
};

} // namespace Korvane
