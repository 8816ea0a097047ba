// The file preview of a Word or PowerPoint file: its pages drawn by the app's own renderers.

#pragma once

#include "ToolsOffice/OfficePreview.h"

#include <QWidget>

#include <expected>
#include <optional>
#include <string>

class QByteArray;

namespace Korvane {

class L10n;

// A PDF document's pages one under another, each as wide as the view, in the PDF module's view.
class PDFKitView final : public QWidget {
    Q_OBJECT

public:
    // None when the PDF module is missing or `document` is no readable PDF.
    static PDFKitView* make(const QByteArray& document, QWidget* parent);

private:
    explicit PDFKitView(QWidget* parent);
};

// A Word or PowerPoint file drawn as PDF pages on a worker thread. A failed drawing shows its reason
// unless earlier pages are on screen.
class OfficePDFPreview final : public QWidget {
    Q_OBJECT

public:
    using Drawing = std::expected<std::optional<std::string>, ToolsOffice::ToolsOfficeError>;

    OfficePDFPreview(const std::string& path, L10n& l10n, QWidget* parent = nullptr);

    // Draws the file on a worker thread and shows what came back; what is on screen stays until then.
    void load();
    // Shows a drawing of the file: data that is no readable PDF shows the failure, with nothing to say why.
    void apply(Drawing drawing);

    PDFKitView* document() const { return document_; }
    const std::optional<std::string>& failed() const { return failed_; }
    // Whether the last drawing ended in an error (not in data that is no readable PDF).
    bool drawingThrew() const { return threw_; }

Q_SIGNALS:
    // A drawing, or its failure, is in place.
    void loaded();

private:
    void showContent();

    std::string path_;
    L10n& l10n_;
    PDFKitView* document_ = nullptr;
    std::optional<std::string> failed_;
    bool threw_ = false;
    QWidget* content_ = nullptr;
};

} // namespace Korvane
