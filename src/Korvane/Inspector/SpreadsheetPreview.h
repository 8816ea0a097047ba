// The file preview of a workbook or delimited text: its sheets as grids of cell texts.

#pragma once

#include "ToolsOffice/OfficePreview.h"

#include <QWidget>

#include <expected>
#include <optional>
#include <string>

namespace Korvane {

class L10n;

// A workbook's sheets, read on a worker thread, one grid of cell texts at a time with a picker when
// there are two or more. A failed reading shows its reason unless an earlier workbook is on screen.
class SpreadsheetPreview final : public QWidget {
    Q_OBJECT

public:
    using Reading = std::expected<std::optional<ToolsOffice::PreviewWorkbook>, ToolsOffice::ToolsOfficeError>;

    // `active`: the sheet to show, pulled back to the last one when the workbook has fewer.
    SpreadsheetPreview(const std::string& path, int cellWidth, int headerWidth, L10n& l10n, QWidget* parent = nullptr,
                       int active = 0);

    // Reads the file on a worker thread and shows what came back; what is on screen stays until then.
    void load();
    // Shows a reading of the file.
    void apply(Reading reading);

    const std::optional<ToolsOffice::PreviewWorkbook>& workbook() const { return workbook_; }
    const std::optional<std::string>& failed() const { return failed_; }
    // Whether the last reading ended in an error (not in no workbook at all).
    bool readingThrew() const { return threw_; }
    int active() const { return active_; }
    // Another sheet chosen while this reading is still under way: the reading opens at it.
    void setActive(int index);

    // Whether a cell's text reads as a number (a decimal comma counts as a point); numbers are
    // aligned to the right of their cell.
    static bool isNumber(const std::string& cell);

Q_SIGNALS:
    // A reading, or its failure, is in place.
    void loaded();
    // The user picked the sheet at `index`.
    void activeChosen(int index);

private:
    void showContent();
    QWidget* workbookView();
    // The sheet at `active_`: its grid, or the note that it is empty, and the note when it was cut.
    QWidget* sheetView(QWidget* parent);
    QWidget* grid(const ToolsOffice::PreviewSheet& sheet, QWidget* parent);

    std::string path_;
    int cellWidth_;
    int headerWidth_;
    L10n& l10n_;
    std::optional<ToolsOffice::PreviewWorkbook> workbook_;
    std::optional<std::string> failed_;
    bool threw_ = false;
    int active_ = 0;
    QWidget* content_ = nullptr;
    // The shown sheet's part of the workbook view, replaced when another sheet is picked.
    QWidget* sheet_ = nullptr;
};

} // namespace Korvane
