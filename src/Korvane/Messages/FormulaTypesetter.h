// What turns one formula into an image.

#pragma once

#include <QImage>
#include <QString>

#include <expected>

namespace Korvane {

struct FormulaRequest {
    QString latex;
    bool display = false;
    bool dark = false;
    double pointSize = 14;
};

// Turns one formula into an image. Called on worker threads, so implementations are thread-safe.
class FormulaTypesetter {
public:
    virtual ~FormulaTypesetter() = default;
    virtual std::expected<QImage, QString> typeset(const FormulaRequest& request) const = 0;
};

} // namespace Korvane
