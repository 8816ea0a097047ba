// The images generated for an answer, as tiles under it.

#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace Korvane {

// Fetches the local copy of one generated image and calls back with its path, or nothing when
// it cannot be had. The callback may run later, on the main thread.
using GeneratedImageLoader =
    std::function<void(const QString& reference, std::function<void(std::optional<QString> localPath)> done)>;

// The images generated for an answer, as tiles in columns of 220 to 360 points: each loading,
// failed or shown; a click previews the file in the application, the context menu also saves a
// copy or copies the image.
class GeneratedImagesView : public QWidget {
    Q_OBJECT
public:
    GeneratedImagesView(const std::vector<std::string>& references, GeneratedImageLoader loader, QWidget* parent = nullptr);

    void setPreviewer(std::function<void(const QString& path)> previewer) { m_previewer = std::move(previewer); }
    const std::vector<std::string>& references() const { return m_references; }
    // Tiles of references that stay are kept as they are; only new references load.
    void setReferences(const std::vector<std::string>& references);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // Columns for a width: as many as fit at 220 points with 10 between, each at most 360 wide.
    static int columnCount(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A tile that has loaded or failed asks for the tiles to be placed again.
    bool event(QEvent* event) override;

private:
    void layoutTiles(int width) const;

    GeneratedImageLoader m_loader;
    std::vector<std::string> m_references;
    QList<QWidget*> m_tiles;
    std::function<void(const QString&)> m_previewer;
};

} // namespace Korvane
