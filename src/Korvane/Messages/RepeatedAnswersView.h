// The answers of a repeated run, one section per document.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/Messages/MessageExporter.h"

#include <QWidget>

#include <functional>
#include <set>
#include <string_view>
#include <utility>

class QToolButton;

namespace Korvane {

class FormulaImages;

// One answer per document of a repeated run, each a section that opens and closes on its own
// (the first starts open, unless `open` carries the sections a person opened in an earlier view of
// the same message), with its own copy button and export menu.
class RepeatedAnswersView : public QWidget {
    Q_OBJECT
public:
    using Export = std::function<void(const MessageExporter::Request& request)>;

    RepeatedAnswersView(const ChatMessage& message, Export onExport, FormulaImages* formulas = nullptr,
                        QWidget* parent = nullptr, std::set<int> open = {0});

    const std::set<int>& openSections() const { return m_open; }
    void setSectionOpen(int index, bool open);
    QString sectionTitle(int index) const;
    void copyAnswer(int index) const;
    void exportAnswer(int index, HistoryExportFormat format) const;

private:
    void drawSymbols();

    std::vector<std::string> m_parts;
    std::vector<std::string> m_documents;
    Export m_export;
    std::set<int> m_open{0};
    QList<QWidget*> m_contents;
    QList<QToolButton*> m_toggles;
    // The copy and export buttons with the symbol each draws.
    QList<std::pair<QToolButton*, std::string_view>> m_symbols;
};

} // namespace Korvane
