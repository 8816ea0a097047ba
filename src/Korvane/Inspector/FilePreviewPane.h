// The inspector's preview of one file of the chat's folder.

#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QLabel;

namespace Korvane {

class L10n;
class OfficePDFPreview;
class SpreadsheetPreview;

// The preview of one file of the chat's folder under a header with Back and the two system actions:
// workbooks and delimited text as grids of cell texts (`SpreadsheetPreview`), Word and PowerPoint
// files as PDF pages drawn by the app's own renderers (`OfficePDFPreview`), both read on a worker
// thread, and any other file in `QuickLookPreview`.
class FilePreviewPane final : public QWidget {
    Q_OBJECT

public:
    enum class Kind { image, pdf, text, office, table, other };

    // The pane's grid cells: 96 per column, 40 for the row numbers.
    static constexpr int cellWidth = 96;
    static constexpr int headerWidth = 40;

    // `sheet`: the workbook sheet to show first (the one an earlier pane showed), pulled back to
    // the last sheet when the workbook has fewer.
    FilePreviewPane(const std::string& path, std::function<void()> onBack, L10n& l10n, QWidget* parent = nullptr,
                    int sheet = 0);

    // The file whose preview this is; the header may name a newer one (see showHeaderOf).
    const std::string& path() const { return path_; }
    // Names `file` in the header and points Open and Show at it, while the preview below stays that of
    // path() until the panel's reading of `file` is in.
    void showHeaderOf(const std::string& file);
    // The workbook sheet on screen; 0 for every other preview.
    int sheet() const;
    // A workbook's reading opens at `sheet` (pulled back to its last sheet); nothing for other previews.
    void setSheet(int sheet);
    // Whether the preview's content is in place (an Office file is read on a worker thread).
    bool isReady() const;
    // Whether the pane reads its file into a grid or pages (a workbook or Office file that exists).
    bool reads() const { return spreadsheet_ || document_; }
    // Whether an Office file's reading or drawing failed and the failure stands in its place.
    bool hasFailed() const;
    // Whether that failure was an error of the reading or drawing itself, not a result with nothing to show.
    bool readingThrew() const;

    // How a file is previewed, by its name and (for text) its first bytes.
    static Kind kindOf(const std::string& path);
    Kind kind() const { return kind_; }

Q_SIGNALS:
    // The content of an Office file, or its failure, is in place.
    void ready();
    // The user picked another sheet of the workbook.
    void sheetChosen(int sheet);

private:
    std::string path_;
    // The file the header names and its buttons act on.
    QString headerFile_;
    QLabel* name_ = nullptr;
    Kind kind_ = Kind::other;
    SpreadsheetPreview* spreadsheet_ = nullptr;
    OfficePDFPreview* document_ = nullptr;
};

} // namespace Korvane
