// The row delegate of a project page's sections.

#pragma once
// How a project page section draws a row: its title on at most two lines (or unbounded), and the
// text after the row's first line break below it as a caption of at most two lines, or what the row allows.
#include <QStringList>
#include <QStyledItemDelegate>

namespace Korvane {

// A project row: its title on at most `titleLines` lines, the text after the first line break as a
// caption in the secondary colour, and the due label with its clock symbol in the accent colour; a row
// marked as the empty state is drawn as one: a large symbol over a title and its description, centred.
class ProjectRowDelegate : public QStyledItemDelegate {
public:
    // The due label of the row's project (a text), none when it is not due.
    static constexpr int dueRole = Qt::UserRole + 10;
    // The row is the list's empty state: the symbol's name (a text); its text is title, line break, description.
    static constexpr int emptyStateRole = Qt::UserRole + 11;
    // The row's accessibility identifier (a text), as a widget's object name carries it.
    static constexpr int identifierRole = Qt::UserRole + 12;
    // The name of the row's symbol (a text), the icon drawn from it.
    static constexpr int symbolRole = Qt::UserRole + 13;
    // The most lines the row's caption takes (an int, 0: as many as it needs); two when the row has none.
    static constexpr int captionLinesRole = Qt::UserRole + 14;
    // The width (an int) the row's own buttons take at its trailing end, kept free of its texts.
    static constexpr int trailingRole = Qt::UserRole + 15;
    // The row's caption (a text), shown as it stands; the row's text is then its title alone, line
    // breaks and all, rather than split at its first line break.
    static constexpr int captionRole = Qt::UserRole + 16;
    // A text (a date, say) after the caption on its one line, captionGap points apart.
    static constexpr int captionTrailRole = Qt::UserRole + 17;
    static constexpr int captionGap = 6;

    // titleLines 0 shows the whole title.
    explicit ProjectRowDelegate(int titleLines, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // `text` wrapped at word boundaries and at its line breaks into at most `lines` lines of `width` (0: as
    // many as it needs); the last one elided when more text would follow. Spaces a line starts with are kept.
    static QStringList wrapped(const QString& text, const QFont& font, int width, int lines);

private:
    struct Layout {
        QStringList title;
        QStringList caption;
        QString trail;
    };
    Layout layout(const QModelIndex& index, const QFont& font, int width) const;
    static QFont emptyTitleFont(const QFont& font);
    void paintEmptyState(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QSize emptyStateSize(const QStyleOptionViewItem& option, const QModelIndex& index, int width) const;

    int titleLines_;
};

} // namespace Korvane
