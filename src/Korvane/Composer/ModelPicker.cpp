// How the chat's model menu button fills its menu of local and cloud models.

#include "Korvane/Composer/ModelPicker.h"

#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "Korvane/Composer/ComposerControlStyle.h"
#include "Korvane/Composer/LocalModelList.h"
#include "Korvane/Widgets/PlainText.h"

#include <QMenu>

namespace Korvane {

// Shows the current model on a button and fills its menu from callbacks, or from a LocalModelList
// when one is given. Showing the button or opening the menu asks the local server for its models,
// and rebuild() redraws button and menu from whatever the sources hold at that moment. Picking an
// entry only emits chosen(); the check mark moves once the current source reports the new model
// and rebuild() runs again.
ModelPicker::ModelPicker(Sources sources, QWidget* parent) : QToolButton(parent), sources_(std::move(sources))
{
    setObjectName(QStringLiteral("modelPicker"));
    ComposerHoverHighlight::apply(this, true);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    menu_ = new QMenu(this);
    useChoiceMenuStyle(menu_);
    setMenu(menu_);
    // Each opening asks the local server again; the menu follows what arrives.
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        refreshLocal();
        rebuild();
    });
    // Only a LocalModelList announces its answer here. With the callbacks instead, models that
    // arrive later appear at the next rebuild().
    if (sources_.local) connect(sources_.local, &LocalModelList::changed, this, &ModelPicker::rebuild);
    rebuild();
}

void ModelPicker::showEvent(QShowEvent* event)
{
    refreshLocal();
    QToolButton::showEvent(event);
}

void ModelPicker::refreshLocal()
{
    if (sources_.local) sources_.local->refresh();
    else if (sources_.refreshLocal) sources_.refreshLocal();
}

void ModelPicker::rebuild()
{
    const auto text = [this](std::string_view key) { return qt(sources_.text ? sources_.text(key) : std::string(key)); };
    const auto current = sources_.current ? sources_.current() : std::nullopt;
    setIcon(symbolIcon(current && current->isLocal ? "desktopcomputer" : "cpu"));
    setText(current ? plainMenuTitle(qt(current->label)) : text("CHAT.MODEL_MISSING"));
    setToolTip(text("SHARED.SIDENAV.MODEL"));
    // Read out without the glyph.
    setAccessibleName(current ? qt(current->label) : text("CHAT.MODEL_MISSING"));
    setAccessibleDescription(toolTip());

    menu_->clear();
    const auto add = [&](const DesktopModel& model) {
        auto* action = menu_->addAction(plainMenuTitle(qt(model.label)));
        action->setCheckable(true);
        action->setChecked(current && current->id() == model.id());
        action->setData(qt(model.id()));
        // The model is captured by value because the vectors it comes from are gone by the time an
        // entry is picked.
        connect(action, &QAction::triggered, this, [this, model] { Q_EMIT chosen(model); });
    };
    menu_->addSection(text("LOCAL.OLLAMA.AVAILABLE_MODELS"));
    const auto local = sources_.local        ? sources_.local->models()
                       : sources_.localModels ? sources_.localModels()
                                              : std::vector<DesktopModel>{};
    if (local.empty()) {
        // An empty list has two causes, told apart here: a server that answered without models,
        // and one that did not answer. The entry is disabled, as it is a notice and not a choice.
        const auto connected = sources_.local ? sources_.local->connected()
                                              : sources_.localConnected && sources_.localConnected();
        menu_->addAction(text(connected ? "LOCAL.OLLAMA.NO_MODELS" : "LOCAL.OLLAMA.DISCONNECTED"))->setEnabled(false);
    }
    for (const auto& model : local) add(model);
    // Offline, the menu ends after the local models, without even the heading of the cloud
    // section.
    if (sources_.offlineMode && sources_.offlineMode()) return;
    menu_->addSection(text("SHARED.SIDENAV.MODEL"));
    if (sources_.cloudModels)
        for (const auto& model : sources_.cloudModels()) add(model);
}

} // namespace Korvane
