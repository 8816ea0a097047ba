// One logo candidate's picture on the house style screen, fetched through the backend, shown on white and on black.

#pragma once

#include "Korvane/Admin/Branding/BrandingModel.h"

#include <QImage>
#include <QWidget>

#include <string>

class QLabel;
class QProgressBar;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// One logo candidate's picture, fetched through the backend and shown on white and on black; it
// says so when the picture cannot be had. Main thread; the decoding runs on the pool.
class BrandingImageTile : public QWidget {
    Q_OBJECT

public:
    BrandingImageTile(NativeAdminModel& model, L10n& l10n, NativeAiPolicyTarget target, std::string url, QWidget* parent = nullptr);

    bool loaded() const { return !image_.isNull(); }
    bool failed() const { return failed_; }
    const QImage& image() const { return image_; }
    // A thumbnail of at most 400 pixels on the long side, upright; an SVG drawn at that size. None
    // for bytes that are no picture. Any thread.
    static QImage thumbnail(const QByteArray& bytes);

private:
    void load();
    void show();

    NativeAdminModel& model_;
    L10n& l10n_;
    NativeAiPolicyTarget target_;
    std::string url_;
    QImage image_;
    bool failed_ = false;
    QLabel* onWhite_ = nullptr;
    QLabel* onBlack_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

} // namespace Korvane::Admin
