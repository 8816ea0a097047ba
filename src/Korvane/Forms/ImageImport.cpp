// How a picture chosen in a typed form is read and made into a PNG that fits, off the main thread.

#include "Korvane/Forms/ImageImport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

namespace Korvane {

std::string ImageImportFailure::message() const
{
    return failure ? localizedDescription(*failure) : description;
}

namespace ImageImport {

namespace {

std::unexpected<ImageImportFailure> failed(FileFailure failure)
{
    return std::unexpected(ImageImportFailure{failure, {}});
}

std::unexpected<ImageImportFailure> failed(const QString& description)
{
    return std::unexpected(ImageImportFailure{std::nullopt, description.toStdString()});
}

} // namespace

std::expected<QByteArray, ImageImportFailure> pngOf(const QString& path)
{
    // The size from the file system, before a byte is read.
    QFileInfo info(path);
    if (info.exists() && info.size() > maxFileBytes)
        return failed(FileFailure::tooLarge);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(file.errorString());
    const QByteArray bytes = file.read(maxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return failed(file.errorString());
    if (bytes.size() > maxFileBytes)
        return failed(FileFailure::tooLarge);

    QSize full;
    {
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader probe(&buffer);
        if (!probe.canRead())
            return failed(FileFailure::unavailable);
        full = probe.size();
    }
    for (int side : ladder) {
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        reader.setAllocationLimit(allocationLimitMB);
        if (full.isValid() && (full.width() > side || full.height() > side))
            reader.setScaledSize(full.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        QImage image = reader.read();
        if (image.isNull())
            return failed(FileFailure::unavailable);
        // A reader that cannot scale while decoding hands the full picture: scale it here.
        if (image.width() > side || image.height() > side)
            image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        QImageWriter writer(&out, "png");
        if (!writer.write(image) || png.isEmpty())
            return failed(FileFailure::unavailable);
        if (png.size() <= maxPNGBytes)
            return png;
    }
    return failed(FileFailure::tooLarge);
}

void start(const QString& path, QObject* receiver, std::function<void(std::expected<QByteArray, ImageImportFailure>)> done)
{
    QPointer<QObject> target(receiver);
    QThreadPool::globalInstance()->start([path, target, done = std::move(done)]() mutable {
        auto outcome = pngOf(path);
        if (!target)
            return;
        // Posted to the application: the guard is read on the main thread, where its object lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, done = std::move(done), outcome = std::move(outcome)]() mutable {
                if (target)
                    done(std::move(outcome));
            },
            Qt::QueuedConnection);
    });
}

} // namespace ImageImport

} // namespace Korvane
