// How the inspector shows the one panel its chat's state names.

#include "Korvane/Inspector/InspectorView.h"

#include "Korvane/Inspector/BrowserPanel.h"
#include "Korvane/Inspector/ProgressPanel.h"
#include "Korvane/Inspector/WorkspaceFilesPanel.h"
#include "Korvane/Localisation/L10n.h"

#include <QLabel>
#include <QStackedLayout>

namespace Korvane {

// Keeps one panel in a stacked layout and swaps it when the model says this chat's state names
// another. The constructor wires that signal, then calls rebuild() once, which retires the old
// panel, reads the state and makes the new one through a window-supplied factory or directly. The
// direct call matters: shown_ starts as the changes panel, so a chat that already names it would
// never pass the signal's comparison, and nothing would be drawn.
InspectorView::InspectorView(InspectorModel& model, std::string chatId, std::optional<std::string> folder, L10n& l10n,
                             BrowserPanelController* browser, Panels panels, QWidget* parent)
    : QWidget(parent), model_(model), chatId_(std::move(chatId)), folder_(std::move(folder)), l10n_(l10n),
      browser_(browser), panels_(std::move(panels))
{
    setMinimumSize(360, 300);
    stack_ = new QStackedLayout(this);
    connect(&model_, &InspectorModel::inspectorChanged, this, [this](const QString& chatId) {
        // Signals about other chats are ignored, and so are changes that leave the same panel
        // named: rebuilding then would throw away the panel's scroll position and other widget
        // state.
        if (chatId.toStdString() == chatId_ && model_.inspector(chatId_).panel != shown_) rebuild();
    });
    rebuild();
}

void InspectorView::rebuild()
{
    if (current_) {
        // The panel may be inside its own click (a button of it opens another tab): it goes once that
        // click has returned.
        stack_->removeWidget(current_);
        current_->hide();
        // Without a parent the old panel stops being a child of this view now, not when the event
        // loop gets round to deleting it.
        current_->setParent(nullptr);
        current_->deleteLater();
        current_ = nullptr;
    }
    shown_ = model_.inspector(chatId_).panel;
    const auto placeholder = [this](std::string_view key) {
        auto* label = new QLabel(QString::fromStdString(l10n_.text(key)), this);
        label->setAlignment(Qt::AlignCenter);
        return label;
    };
    switch (shown_) {
    case InspectorPanel::changes:
        current_ = panels_.changes ? panels_.changes(chatId_, folder_, this) : placeholder("DESKTOP_INSPECTOR.CHANGES");
        break;
    case InspectorPanel::commands:
        current_ = panels_.commands ? panels_.commands(chatId_, folder_, this) : placeholder("DESKTOP_INSPECTOR.COMMANDS");
        break;
    case InspectorPanel::progress:
        current_ = new ProgressPanel(model_, chatId_, l10n_, this);
        break;
    case InspectorPanel::files:
        current_ = new WorkspaceFilesPanel(model_, chatId_, folder_, l10n_, this);
        break;
    case InspectorPanel::browser:
        // The window is asked only when this tab shows, and the answer is kept for later visits. A
        // null answer is not remembered, so the next visit asks again.
        if (!browser_ && panels_.browser) browser_ = panels_.browser();
        current_ = browser_ ? static_cast<QWidget*>(new BrowserPanel(*browser_, l10n_, this))
                   : panels_.browserUnavailable.empty() ? placeholder("DESKTOP_BROWSER.EMPTY")
                                                        : placeholder(panels_.browserUnavailable);
        // The cast holds because a null browser_ means both remaining branches above made a
        // placeholder, which is a QLabel. The wrap is for a long reason in a narrow column.
        if (!browser_) static_cast<QLabel*>(current_)->setWordWrap(true);
        break;
    }
    stack_->addWidget(current_);
    stack_->setCurrentWidget(current_);
}

} // namespace Korvane
