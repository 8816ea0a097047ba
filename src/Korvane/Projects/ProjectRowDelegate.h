#pragma once
// How a project page section draws a row: its title on at most two lines (or unbounded), and the
// text after the row's first line break below it as a caption of at most two lines.
#include <QStringList>
#include <QStyledItemDelegate>

namespace Korvane {

class ProjectRowDelegate : public QStyledItemDelegate {
public:
    // titleLines 0 shows the whole title.
    explicit ProjectRowDelegate(int titleLines, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // `text` wrapped at word boundaries into at most `lines` lines of `width` (0: as many as it needs);
    // the last one elided when more text would follow.
    static QStringList wrapped(const QString& text, const QFont& font, int width, int lines);

private:
    struct Layout {
        QStringList title;
        QStringList caption;
    };
    Layout layout(const QString& text, const QFont& font, int width) const;
    static QFont captionFont(const QFont& font);

    int titleLines_;
};

} // namespace Korvane
