// The sheet of the web addresses and files an answer used.

#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QListWidget;
class QMenu;

namespace Korvane {

// The web addresses an answer used and the files of its prompt. A web row opens its address only
// when `validatedLinkURL` accepts it; file rows have no action.
class SourcesSheet : public QDialog {
    Q_OBJECT
public:
    SourcesSheet(const std::vector<std::string>& urls, const std::vector<std::string>& files, QWidget* parent = nullptr);

    void setOpener(std::function<void(const QUrl&)> opener) { m_opener = std::move(opener); }
    QListWidget* list() const { return m_list; }
    // The context menu of the web row at `row` (copy its address), owned by `parent`; none for other rows.
    QMenu* rowMenu(int row, QWidget* parent) const;
    // Presses the web row at `row` of the list, as a click does.
    void activate(int row);

private:
    void addWebRow(const QString& host, const QString& written);

    QListWidget* m_list;
    std::function<void(const QUrl&)> m_opener;
};

} // namespace Korvane
