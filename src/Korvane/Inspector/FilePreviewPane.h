// The inspector's preview of one file of the chat's folder.

#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace Korvane {

class L10n;

// The preview of one file of the chat's folder with a Back button: pictures, PDF documents, text
// (Markdown as its text), Word and PowerPoint files drawn as PDF pages by the app's own renderers,
// workbooks and delimited text as tables of cell texts, and for anything else the file's name with
// a button that opens it in the default application. Office files are read on a worker thread.
class FilePreviewPane final : public QWidget {
    Q_OBJECT

public:
    enum class Kind { image, pdf, text, office, table, other };

    // `sheet`: the workbook sheet to show first (the one an earlier pane showed), pulled back to
    // the last sheet when the workbook has fewer.
    FilePreviewPane(const std::string& path, std::function<void()> onBack, L10n& l10n, QWidget* parent = nullptr,
                    int sheet = 0);

    const std::string& path() const { return path_; }
    // The workbook sheet on screen; 0 for every other preview.
    int sheet() const;
    // Whether the preview's content is in place (an Office file is read on a worker thread).
    bool isReady() const { return placeholder_ == nullptr; }
    // Whether an Office file's reading or drawing failed and the failure stands in its place.
    bool hasFailed() const { return failed_; }
    // Puts an Office file's drawn pages in place of the busy indicator; data that is no readable
    // PDF shows the failure, with nothing to say why.
    void showDrawnPages(const std::string& pdf);

    // How a file is previewed, by its name and (for text) its first bytes.
    static Kind kindOf(const std::string& path);
    Kind kind() const { return kind_; }

    // Whether a cell's text reads as a number (a decimal comma counts as a point); numbers are
    // aligned to the right of their cell.
    static bool isNumber(const std::string& cell);

    // Text previews read at most this much of a file.
    static constexpr qint64 textLimit = 1024 * 1024;

Q_SIGNALS:
    // The content of an Office file, or its failure, is in place.
    void ready();

private:
    void startOfficePreview(const QString& filePath, L10n& l10n);
    void replacePlaceholder(QWidget* content);
    void showFailure(const std::string& message);

    std::string path_;
    Kind kind_ = Kind::other;
    int sheet_ = 0;
    QWidget* placeholder_ = nullptr;
    bool failed_ = false;
    L10n* l10n_ = nullptr;
};

} // namespace Korvane
