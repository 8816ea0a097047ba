// Drawn pieces of the file screen: the highlight over it while files are dragged, and the name column's delegate.

#pragma once

#include "Korvane/Widgets/UnavailableView.h"

#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <string_view>

class QLabel;

namespace Korvane {

// The dashed frame laid over the screen while files are dragged over it, with its invitation in
// the middle. It lets every click and drag through to what lies under it.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* parent);

    void setText(const QString& text);
    QLabel* label() const { return label_; }

protected:
    // Covers its parent whatever size that takes.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
};

struct FileUpload;
class L10n;

// One running upload: its state's symbol, then its name over its bar and its state's text, and
// for a failed one the buttons that try it again or take it away.
QWidget* uploadRow(const FileUpload& upload, L10n& l10n, std::function<void()> retry, std::function<void()> remove, QWidget* parent);

// The name column: the file's name, cut in its middle, and under it the backend's processing
// phase beside a turning wheel, or the processing notice after its symbol (red for a failure).
class FileNameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace Korvane
