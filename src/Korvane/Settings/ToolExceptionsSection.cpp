// How the tool exceptions section lists, changes, adds and resets a family's exceptions.

#include "Korvane/Settings/ToolExceptionsSection.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Settings/SettingsSections.h"
#include "Korvane/Settings/SettingsSheets.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace Korvane {

namespace {

using SettingsSections::clear;

// The label is the translated text the user reads; the tag is the untranslated value handed to the
// callback and used in the button's object name.
struct Segment {
    QString label;
    std::string tag;
};

// A segmented choice: exclusive buttons side by side, the selected one pressed.
QWidget* segmented(const std::vector<Segment>& segments, const std::string& selected, const QString& title, QWidget* parent,
                   std::function<void(const std::string&)> choose)
{
    auto* box = new QWidget(parent);
    box->setAccessibleName(title);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    // A QButtonGroup is exclusive by default: pressing one button releases the others. Pressing
    // the selected one again leaves it pressed but still emits `clicked`, so the callback can
    // receive the tag already selected.
    auto* group = new QButtonGroup(box);
    for (const auto& segment : segments) {
        auto* button = new QToolButton(box);
        button->setObjectName(QStringLiteral("segment_") + QString::fromStdString(segment.tag));
        button->setText(segment.label);
        button->setCheckable(true);
        // If no segment carries the selected tag, no button starts pressed.
        button->setChecked(segment.tag == selected);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        group->addButton(button);
        line->addWidget(button);
        // Each button keeps its own copies of the callback and the tag, because the parameters are
        // gone by the time of a click. `clicked` is not emitted by setChecked, so drawing the
        // selection does not call back.
        QObject::connect(button, &QToolButton::clicked, box, [choose, tag = segment.tag] { choose(tag); });
    }
    return box;
}

} // namespace

// Builds the fixed frame once and leaves the changing part to rebuild, which refills only rows_.
// That call comes last because it needs rows_ and, through updateEnabled, uses reset_ without a
// null check.
ToolExceptionsSection::ToolExceptionsSection(SettingsModel& model, const L10n& l10n, QWidget* parent)
    : QGroupBox(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("connectionsToolSettings"));
    setTitle(text("SETTINGS.TOOL_EXCEPTIONS_PANEL_TITLE"));
    auto* layout = new QVBoxLayout(this);
    rows_ = new QVBoxLayout;
    layout->addLayout(rows_);

    auto* bottom = new QHBoxLayout;
    auto* information = new QPushButton(text("COMMON.INFORMATION"), this);
    information->setObjectName(QStringLiteral("toolsInformation"));
    connect(information, &QPushButton::clicked, this, &ToolExceptionsSection::showToolsInfo);
    bottom->addWidget(information);
    bottom->addStretch(1);
    reset_ = new QPushButton(text("COMMON.RESET_TO_DEFAULTS"), this);
    reset_->setObjectName(QStringLiteral("toolsReset"));
    // No confirmation: the exceptions are few and quickly made again.
    connect(reset_, &QPushButton::clicked, this, [this] {
        // The one key covers the exceptions of all families, so the empty value resets more than
        // the family on show.
        model_.updateAccount({{std::string(SettingsModel::toolSettingsKey), DesktopCore::AnyValue()}},
                             "SETTINGS.SNACKBAR_MESSAGES.TOOL_SETTINGS_CHANGED");
    });
    bottom->addWidget(reset_);
    layout->addLayout(bottom);
    layout->addWidget(SettingsSections::footer(text("SETTINGS.TOOLS_SETTINGS_SUBTITLE"), this));

    connect(&model_, &SettingsModel::accountChanged, this, &ToolExceptionsSection::rebuild);
    connect(&model_, &SettingsModel::integrationsChanged, this, &ToolExceptionsSection::rebuild);
    // The start or end of a save changes only what can be pressed, so the rows are not drawn again
    // for it.
    connect(&model_, &SettingsModel::savingChanged, this, &ToolExceptionsSection::updateEnabled);
    rebuild();
}

// With families {"Mail", "Files"}, chosen "Files" gives "Files", while chosen "Notes" or an empty
// choice gives "Mail". With no families the result is "Other", so callers always have a name to
// pass to the model.
std::string ToolExceptionsSection::selectedFamily(const std::vector<std::string>& families, const std::string& chosen)
{
    if (std::ranges::find(families, chosen) != families.end()) return chosen;
    return families.empty() ? std::string("Other") : families.front();
}

// Worked out anew on each call, so toolProvider_ may name a family that is no longer offered. It
// is not overwritten then, and counts again if that family comes back.
std::string ToolExceptionsSection::selectedFamily() const
{
    return selectedFamily(model_.toolProviderFamilies(), toolProvider_);
}

void ToolExceptionsSection::showToolsInfo()
{
    auto* sheet = new ToolsInfoSheet(l10n_, window());
    // Each call makes a new sheet, and open() returns while it is still showing. Without this
    // attribute closed sheets would pile up.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

QString ToolExceptionsSection::text(std::string_view key) const { return SettingsSections::text(l10n_, key); }

QString ToolExceptionsSection::toolModeLabel(const std::optional<std::string>& mode) const
{
    // An optional without a value equals no string, so it falls through all three tests to the
    // last label.
    if (mode == "enabled") return text("TOOLS.ON");
    if (mode == "disabled") return text("TOOLS.OFF");
    if (mode == "hidden") return text("TOOLS.HIDDEN");
    return text("TOOLS.AUTO");
}

// Draws the family picker, the exceptions and the add line again from the model. Only
// toolProvider_ and addTool_ carry over from the previous drawing, which is how the user's choices
// survive a change that arrives from elsewhere.
void ToolExceptionsSection::rebuild()
{
    // The raw pointers are dropped along with the widgets they point to, since updateEnabled
    // follows them. add_ and addPicker_ stay null when no tool is left to add.
    exceptionRows_.clear();
    add_ = nullptr;
    addPicker_ = nullptr;
    clear(rows_);
    const auto families = model_.toolProviderFamilies();
    const auto family = selectedFamily(families, toolProvider_);

    // With one family or none there is nothing to choose between, so no picker is drawn.
    if (families.size() >= 2) {
        std::vector<Segment> segments;
        for (const auto& name : families) segments.push_back({text("TOOLS.PROVIDERS." + name), name});
        auto* picker = segmented(segments, family, text("TOOLS.TITLE"), this, [this](const std::string& chosen) {
            toolProvider_ = chosen;
            // A tool chosen for one family is never added to another.
            addTool_.clear();
            rebuild();
        });
        picker->setObjectName(QStringLiteral("toolFamilies"));
        auto* line = new QHBoxLayout;
        line->addWidget(picker);
        line->addStretch(1);
        rows_->addLayout(line);
    }

    const auto exceptions = model_.toolExceptions(family);
    if (exceptions.empty()) rows_->addWidget(SettingsSections::secondary(text("SETTINGS.TOOL_EXCEPTIONS_EMPTY"), this));
    for (const auto& row : exceptions) {
        auto* shown = exceptionRow(row, family, this);
        exceptionRows_.push_back(shown);
        rows_->addWidget(shown);
    }

    const auto addable = model_.addableTools(family);
    if (addable.empty()) {
        auto* all = SettingsSections::secondary(text("SETTINGS.TOOL_EXCEPTIONS_ALL_ADDED"), this);
        all->setObjectName(QStringLiteral("toolsAllAdded"));
        rows_->addWidget(all);
    } else {
        // The chosen tool is kept across rebuilds only while it can still be added. Otherwise the
        // add button would stay enabled for a tool the picker no longer lists.
        if (std::ranges::find(addable, addTool_) == addable.end()) addTool_.clear();
        auto* line = new QHBoxLayout;
        auto* title = new QLabel(text("SETTINGS.TOOL_EXCEPTION_SELECT_TOOL"), this);
        line->addWidget(title);
        addPicker_ = new QComboBox(this);
        addPicker_->setObjectName(QStringLiteral("toolsAddPicker"));
        title->setBuddy(addPicker_);
        addPicker_->addItem(QStringLiteral("—"), QString());
        for (const auto& tool : addable)
            addPicker_->addItem(QString::fromStdString(model_.toolLabel(tool)), QString::fromStdString(tool));
        // findData gives -1 when no entry matches, and max turns that into 0, the dash that stands
        // for no choice.
        addPicker_->setCurrentIndex(std::max(addPicker_->findData(QString::fromStdString(addTool_)), 0));
        // `activated` fires only when the user picks an entry, not on setCurrentIndex, so neither
        // the line above nor the add button's handler runs this.
        connect(addPicker_, &QComboBox::activated, this, [this](int index) {
            addTool_ = addPicker_->itemData(index).toString().toStdString();
            updateEnabled();
        });
        line->addWidget(addPicker_, 1);
        add_ = new QPushButton(text("COMMON.ADD"), this);
        add_->setObjectName(QStringLiteral("toolsAdd"));
        connect(add_, &QPushButton::clicked, this, [this, family] {
            // The tool is copied first because the next line clears the choice. The model is
            // called last: an account change runs rebuild, which replaces this picker and button,
            // so they are finished with by then. The family is the one captured when the row was
            // drawn.
            const auto tool = addTool_;
            addTool_.clear();
            addPicker_->setCurrentIndex(0);
            updateEnabled();
            if (!tool.empty()) model_.addToolException(tool, family);
        });
        line->addWidget(add_);
        rows_->addLayout(line);
    }
    updateEnabled();
}

// Makes one exception's row: the tool's name above the organisation's own mode, then the mode
// picker and the remove button. The handlers copy the tool and the family, as `row` is only a
// reference into the list rebuild is walking.
QWidget* ToolExceptionsSection::exceptionRow(const SettingsModel::ToolRow& row, const std::string& family, QWidget* parent)
{
    auto* shown = new QWidget(parent);
    shown->setObjectName(QStringLiteral("toolException_") + QString::fromStdString(row.tool));
    auto* line = new QHBoxLayout(shown);
    line->setContentsMargins(0, 0, 0, 0);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(2);
    const auto name = QString::fromStdString(row.name);
    labels->addWidget(new QLabel(name, shown));
    auto* organisation = SettingsSections::secondary(
        text("SETTINGS.TOOL_EXCEPTION_ENVIRONMENT_SETTING") + QStringLiteral(": ") + toolModeLabel(row.defaultState), shown);
    auto small = organisation->font();
    // Scales the font the label already has, so a 10 point label becomes 8.5 points.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    organisation->setFont(small);
    labels->addWidget(organisation);
    line->addLayout(labels, 1);

    // The tags are the mode strings setToolMode receives. "hidden" has a label in toolModeLabel
    // but cannot be chosen here.
    const std::vector<Segment> modes{{text("TOOLS.AUTO"), "auto"}, {text("TOOLS.ON"), "enabled"}, {text("TOOLS.OFF"), "disabled"}};
    auto* picker = segmented(modes, row.state, name, shown, [this, tool = row.tool, family](const std::string& mode) {
        // The picker shows the stored mode until the save is merged and the rows are drawn again.
        rebuild();
        model_.setToolMode(tool, mode, family);
    });
    picker->setObjectName(QStringLiteral("toolMode"));
    line->addWidget(picker);

    auto* remove = new QToolButton(shown);
    remove->setObjectName(QStringLiteral("toolRemove"));
    remove->setAutoRaise(true);
    remove->setIcon(symbolIcon("trash"));
    remove->setToolTip(text("COMMON.DELETE"));
    remove->setAccessibleName(text("COMMON.DELETE") + QStringLiteral(", ") + name);
    connect(remove, &QToolButton::clicked, this, [this, tool = row.tool, family] {
        // Edits a copy of the settings of all families and saves the whole, so the other families'
        // exceptions are kept. The row stays until the model reports the account change.
        auto settings = model_.accountToolSettings();
        // A family or tool that is already gone is no error: nothing is erased and the settings
        // are saved as they were.
        if (const auto found = settings.find(family); found != settings.end()) found->second.erase(tool);
        model_.saveToolSettings(std::move(settings));
    });
    line->addWidget(remove);
    return shown;
}

// Runs after each rebuild, on every change of saving and whenever the tool to add changes.
// Disabling a row disables its picker and remove button with it; the family and tool pickers stay
// usable during a save.
void ToolExceptionsSection::updateEnabled()
{
    const bool saving = model_.saving();
    for (auto* row : exceptionRows_) row->setEnabled(!saving);
    // Adding needs both an idle model and a chosen tool: with the dash selected the button stays
    // disabled even when nothing is being saved.
    if (add_) add_->setEnabled(!saving && !addTool_.empty());
    reset_->setEnabled(!saving);
}

} // namespace Korvane
