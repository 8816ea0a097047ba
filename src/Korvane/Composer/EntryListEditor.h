// An editable list of short texts, used by the goal and plan editors.

#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace Korvane {

// An editable list of short texts: one field and a remove button per entry, and an add button that
// stops at the limit. Used by the goal and plan editors.
class EntryListEditor : public QWidget {
    Q_OBJECT

public:
    EntryListEditor(std::vector<std::string> entries, std::size_t limit, const QString& addTitle,
                    const QString& removeTooltip, QWidget* parent = nullptr);

    const std::vector<std::string>& entries() const { return entries_; }
    QPushButton* addButton() const { return add_; }
    void removeAt(std::size_t index);
    void append();

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    std::vector<std::string> entries_;
    std::size_t limit_;
    QString removeTooltip_;
    QVBoxLayout* rows_ = nullptr;
    QPushButton* add_ = nullptr;
};

} // namespace Korvane
