// A small square thumbnail of an image in the cloud file storage.

#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <expected>
#include <functional>

namespace Korvane {

// The stored image at `storagePath`, scaled to fill a `size` square (its middle kept) and clipped
// to a rounded rectangle of radius 4; the "photo" symbol until the image is there, or when the file
// is no readable image. The copy comes through `fetch` (the process's cloud file cache); a failed
// fetch keeps what is shown and reports nothing.
class CloudThumbnail : public QWidget {
    Q_OBJECT
public:
    // The local copy of a storage path, or why there is none; `done` comes on the main thread.
    using Fetch = std::function<void(const QString& storagePath, std::function<void(std::expected<QString, QString>)> done)>;

    CloudThumbnail(QString storagePath, int size, Fetch fetch, QWidget* parent = nullptr);

    const QString& storagePath() const { return m_storagePath; }
    // Loads the new path's image at once when shown; a load of the former path still running is dropped.
    void setStoragePath(QString storagePath);
    const QImage& image() const { return m_image; }

    QSize sizeHint() const override { return {m_size, m_size}; }

Q_SIGNALS:
    void imageChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void load();

    QString m_storagePath;
    int m_size;
    Fetch m_fetch;
    QImage m_image;
    // Counts loads, so a result for a path no longer shown is dropped.
    int m_load = 0;
    bool m_loaded = false;
};

} // namespace Korvane
