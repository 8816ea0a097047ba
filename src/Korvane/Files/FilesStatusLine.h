// The file screen's status line as assistive technology meets it: one element that speaks its parts.

#pragma once

#include <QAccessible>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace Korvane {

// The row under the file table holding what runs, what was done and how many files there are. A
// screen reader meets it as one status element whose name joins the texts shown in it, in their
// order, and whose actions are the buttons shown in it; its parts are not separate elements.
// Assistive technology is told each time that name changes, as the line is there to be followed.
// An upload's row is met the same way, as one list item.
class FilesStatusLine : public QWidget {
public:
    explicit FilesStatusLine(QWidget* parent, QAccessible::Role role = QAccessible::StatusBar);

    QAccessible::Role role() const { return role_; }

    // The shown texts of the line, in layout order, joined by a comma and a space.
    QString spokenText() const;
    // The texts of the buttons shown in the line.
    QStringList actionNames() const;
    // Presses the shown button with that text.
    void press(const QString& action);
    // Called after the line's parts were changed: tells assistive technology when what it says did.
    void contentChanged();

private:
    QAccessible::Role role_;
    QString announced_;
};

} // namespace Korvane
