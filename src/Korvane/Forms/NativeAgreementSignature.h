// The pad where an agreement is signed by hand.

#pragma once

#include <QByteArray>
#include <QPointF>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace Korvane {

class L10n;

// A pad for a handwritten signature. Whenever a stroke ends it hands the owner the signature as a
// PNG of black 2-point lines on white at the pad's size (300 × 160 until the pad has been measured,
// once, when first shown), or nothing when no stroke has two points; clearing hands nothing. It
// never shows what the owner holds.
class NativeAgreementSignature : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize initialSize{300, 160};
    // The owner's signature bytes, read through `get` and written through `set`; the pad only ever
    // calls `set`.
    struct Binding {
        std::function<std::optional<QByteArray>()> get;
        std::function<void(std::optional<QByteArray>)> set;
    };

    NativeAgreementSignature(Binding binding, L10n& l10n, QWidget* parent = nullptr);

    void strokeChanged(QPointF location);
    void strokeEnded();
    void clear();

    QSize exportSize() const { return size_; }
    const std::vector<std::vector<QPointF>>& lines() const { return lines_; }
    QWidget* pad() const { return pad_; }

    static void drawSignature(QPainter& painter, QSize canvas, const std::vector<std::vector<QPointF>>& lines);

private:
    class Pad;
    void measure(QSize size);

    Binding binding_;
    QWidget* pad_ = nullptr;
    std::vector<std::vector<QPointF>> lines_;
    bool drawing_ = false;
    QSize size_ = initialSize;
    bool measured_ = false;
};

} // namespace Korvane
