// How the workflow editor window lays out and draws its header, steps, routes, banner and status bar.

#include "Korvane/WorkflowEditor/WorkflowEditorView.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/ProminentButton.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/WorkflowEditor/WorkflowAiPanel.h"
#include "Korvane/WorkflowEditor/WorkflowSettingsSheet.h"
#include "Korvane/WorkflowEditor/WorkflowStepSheet.h"
#include "Korvane/WorkflowEditor/WorkflowVersions.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QStyledItemDelegate>
#include <QPainter>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Draws the workflow editor window and turns its clicks into calls on the WorkflowEditorModel it
// owns; the workflow itself lives in the model, while the window holds the selected step's id and
// its widgets. The constructor builds the widgets once and leaves most captions to refresh(),
// which runs after the model's changed signal and derives captions, enabled states, banner and
// status from the model. refresh() ends by rebuilding the step rows and the detail pane. The roles
// below carry a step's data from rebuildSteps() to the row delegate, which sees only the item
// index and not the step.
constexpr int stepIDRole = Qt::UserRole + 1;
constexpr int subtitleRole = Qt::UserRole + 2;
constexpr int symbolRole = Qt::UserRole + 3;
constexpr int typeRole = Qt::UserRole + 4;
constexpr int issuesRole = Qt::UserRole + 5;

// The colour of a step's symbol: the start green, the end red, every other step the accent.
QColor stepTint(std::string_view type, const QPalette& palette)
{
    if (type == "start") return Appearance::tone(Appearance::Tone::success, palette);
    if (type == "end") return Appearance::tone(Appearance::Tone::error, palette);
    return palette.color(QPalette::Highlight);
}

// A step row: its coloured symbol, its title over its type, and an orange triangle when it has issues.
class StepRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // With a font height of 16 a row is 46 high: paint() takes 4 off the top and bottom, which
    // leaves 38, of which 18 go to the title and the rest to the smaller type line. A change to
    // the margins or fonts in paint() has to be matched here, or the second line is cut off.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {160, QFontMetrics(option.font).height() * 2 + 14};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // One painter serves the rows of the list in turn, so the font and pen set here are put
        // back by the restore() at the end; an early return in between would leak them into the
        // next row.
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) painter->fillRect(option.rect, option.palette.color(QPalette::Highlight));
        // Symbols are rendered for the screen's pixel ratio so that they stay sharp on a scaled
        // display; without a widget to ask, a ratio of 1 is taken.
        const auto ratio = option.widget ? option.widget->devicePixelRatioF() : 1.0;
        const bool rtl = option.direction == Qt::RightToLeft;
        const auto area = option.rect.adjusted(8, 4, -8, -4);
        const QFontMetrics metrics(option.font);
        const int size = metrics.height();
        // A selected row is filled with the highlight colour, which is also the tint stepTint()
        // gives ordinary steps. Their symbol would vanish into the fill, so a selected row draws
        // it in the highlighted text colour instead.
        const auto tint = selected ? option.palette.color(QPalette::HighlightedText) : stepTint(index.data(typeRole).toString().toStdString(), option.palette);
        // The symbol sits in a column 22 wide at the leading edge, on the right in a right-to-left
        // layout. The text starts 30 in from that edge, which leaves a gap of 8.
        const QRect symbol(rtl ? area.right() - 22 : area.left(), area.top() + (area.height() - size) / 2, 22, size);
        painter->drawPixmap(QRect(symbol.center().x() - size / 2, symbol.top(), size, size),
                            symbolPixmap(index.data(symbolRole).toString().toStdString(), size, tint, ratio));
        auto text = rtl ? area.adjusted(0, 0, -30, 0) : area.adjusted(30, 0, 0, 0);
        const auto issues = index.data(issuesRole).toStringList();
        // The triangle takes its place at the trailing edge before the texts are elided: with a
        // size of 16 the text area loses 22, so a long title ends in an ellipsis beside the
        // triangle and not underneath it. A row without stored issues gives an empty list here and
        // keeps the full width.
        if (!issues.isEmpty()) {
            const QRect warning(rtl ? text.left() : text.right() - size, area.top() + (area.height() - size) / 2, size, size);
            const auto orange = Appearance::tone(Appearance::Tone::warning, option.palette);
            painter->drawPixmap(warning, symbolPixmap("exclamationmark.triangle.fill", size, orange, ratio));
            text = rtl ? text.adjusted(size + 6, 0, 0, 0) : text.adjusted(0, 0, -(size + 6), 0);
        }
        auto titleFont = option.font;
        painter->setFont(titleFont);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QRect title(text.left(), text.top(), text.width(), size + 2);
        painter->drawText(title, Qt::AlignVCenter | Qt::AlignLeft, metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, title.width()));
        auto caption = option.font;
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        painter->setFont(caption);
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::PlaceholderText));
        const QRect subtitle(text.left(), title.bottom() + 1, text.width(), QFontMetrics(caption).height() + 2);
        painter->drawText(subtitle, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(caption).elidedText(index.data(subtitleRole).toString(), Qt::ElideRight, subtitle.width()));
        painter->restore();
    }
};

// What the detail pane says a step does: its question, closing message, branch conditions, intake
// form or prompt; none for a step without one.
std::optional<std::string> configurationSummary(const WorkflowStep& step, const L10n& l10n)
{
    // Reads a text from the step's configuration; a missing key and a value of another kind both
    // give none, so the callers need not tell them apart.
    const auto textAt = [&](std::string_view key) -> std::optional<std::string> {
        const auto found = step.config.find(key);
        return found != step.config.end() && found->second.stringValue() ? std::optional(*found->second.stringValue()) : std::nullopt;
    };
    if (step.type == "approval") return textAt("question");
    if (step.type == "end") return textAt("eindBericht");
    if (step.type == "condition") {
        std::string joined;
        // Blank branches are skipped and the line break goes only between conditions that are
        // shown: the branches "a", "" and "b" give two lines, "a" and "b".
        for (const auto& condition : step.conditionBranches()) {
            if (condition.empty()) continue;
            if (!joined.empty()) joined += '\n';
            joined += condition;
        }
        return joined;
    }
    // For a start step the mere presence of the form counts; its contents are not shown, only a
    // line saying that one is configured.
    if (step.type == "start")
        return step.config.contains("intakeForm") ? std::optional(l10n.text("SHARED.WORKFLOW.INTAKE_FORM_CONFIGURED")) : std::nullopt;
    // The system prompt has precedence; "prompt" is read only when "systemPrompt" is absent or not
    // a text.
    if (auto prompt = textAt("systemPrompt")) return prompt;
    return textAt("prompt");
}

// Secondary text in the palette's own role, so it follows a change of appearance.
void secondary(QWidget* widget) { widget->setForegroundRole(QPalette::PlaceholderText); }

enum class Confirming { plain, destructive };

// Yes/No over the window; true when confirmed. A destructive Yes is drawn in the error tone, and
// Cancel, not it, answers Return.
bool confirm(QWidget* parent, const QString& title, const QString& message, const QString& yes, const QString& no,
             Confirming kind = Confirming::plain)
{
    // The kind decides the icon, the role of the Yes button and which button is the default, so a
    // caller has only to say whether the action throws something away.
    const bool destructive = kind == Confirming::destructive;
    QMessageBox box(destructive ? QMessageBox::Warning : QMessageBox::Question, title, message, QMessageBox::NoButton, parent);
    box.setObjectName("workflowConfirmation");
    auto* accept = box.addButton(yes, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    auto* cancel = box.addButton(no, QMessageBox::RejectRole);
    if (destructive) {
        Appearance::showInTone(accept, Appearance::Tone::error);
        box.setDefaultButton(cancel);
    }
    // exec() runs an event loop until the box is closed, so the model can change and the window
    // can refresh while the question is open. Callers should not use pointers into the model
    // across this call.
    box.exec();
    // Escape and the box's own close button count as the one button with the reject role, so
    // anything but a click on Yes gives false.
    return box.clickedButton() == accept;
}

// A plain line between two parts of the window: across it, or down between two columns.
QFrame* divider(Qt::Orientation orientation, const char* name, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    // The line is coloured through a palette role and not a fixed colour, so it follows a change
    // of appearance without being redrawn by hand.
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// The step list's column: as narrow as 300 when the window is, else 340.
class StepListColumn final : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {340, QWidget::sizeHint().height()}; }
};

using PaletteColour = QColor (*)(const QPalette&);
// These are functions and not ready colours: toneSymbol() keeps the pointer and asks for the
// colour again with the palette of the moment.
QColor errorTone(const QPalette& palette) { return Appearance::tone(Appearance::Tone::error, palette); }
QColor warningTone(const QPalette& palette) { return Appearance::tone(Appearance::Tone::warning, palette); }
QColor placeholderColour(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

// A symbol in a colour of its own taken from the palette, the size of a line of text; drawn again when
// the appearance changes.
QLabel* toneSymbol(std::string_view symbol, PaletteColour colour, const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    const int size = label->fontMetrics().height();
    // The closure outlives this call, so it takes a copy of the symbol's name; a string view could
    // point at text that is gone by the next palette change. The size is measured once, when the
    // label is made, and later drawings keep it.
    const auto draw = [label, symbol = std::string(symbol), size, colour] {
        label->setPixmap(symbolPixmap(symbol, size, colour(label->palette()), label->devicePixelRatioF()));
    };
    draw();
    Appearance::followPalette(label, draw);
    label->setFixedSize(size, size);
    return label;
}

} // namespace

// --- WorkflowEditorView ---

WorkflowEditorView::WorkflowEditorView(std::unique_ptr<WorkflowEditorModel> model, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), l10n_(l10n), title_(new QLabel(this)), state_(new QLabel(this)),
      stateSymbol_(new QLabel(this)), settings_(new QPushButton(this)), save_(new QPushButton(this)),
      publish_(new QPushButton(this)), restore_(new QPushButton(this)), banner_(new QFrame(this)),
      bannerText_(new QLabel(banner_)), bannerMore_(new QLabel(banner_)), steps_(new QListView(this)),
      rows_(new QStandardItemModel(this)), add_(new QToolButton(this)), remove_(nullptr), configure_(nullptr),
      moveUp_(nullptr), moveDown_(nullptr), aiToggle_(new QPushButton(this)), aiPanel_(nullptr),
      aiColumn_(new QWidget(this)), detail_(new QWidget(this)), routes_(new QFormLayout), loading_(new QWidget(this)),
      status_(new QLabel(this)), notice_(new QLabel(this))
{
    setObjectName("workflowEditor");
    // The window deletes itself when it closes, so it has to be created with new, and a callback
    // that may arrive later must check that it still exists, as requestPublish() does with a
    // guard.
    setAttribute(Qt::WA_DeleteOnClose);
    // The width leaves room for all columns with the AI panel open: 330 for the panel, at least
    // 300 for the steps and at least 380 for the detail pane make 1010, and 10 remain for the
    // lines between them. Widening a column's minimum means raising this too.
    setMinimumSize(1020, 680);
    resize(1120, 760);
    // The parts touch, each divided from the next by a line.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header: symbol, title and state line, then the commands.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->setSpacing(12);
    auto* symbol = new QLabel(this);
    symbol->setObjectName("workflowHeaderSymbol");
    showSymbol(symbol, "point.3.connected.trianglepath.dotted", 28, QPalette::Highlight);
    header->addWidget(symbol);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    auto titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    title_->setObjectName("workflowTitle");
    state_->setObjectName("workflowState");
    state_->setFont(captionFont(state_->font()));
    secondary(state_);
    heading->addWidget(title_);
    stateSymbol_->setObjectName("workflowStateSymbol");
    auto* stateRow = new QHBoxLayout;
    stateRow->setSpacing(6);
    stateRow->addWidget(stateSymbol_);
    stateRow->addWidget(state_);
    // The unsaved changes mark is a label of its own because it has the warning tone, while the
    // rest of the state line is drawn as secondary text.
    changes_ = new QLabel(this);
    changes_->setObjectName("workflowStateChanges");
    changes_->setFont(state_->font());
    Appearance::showInTone(changes_, Appearance::Tone::warning);
    stateRow->addWidget(changes_);
    stateRow->addStretch(1);
    heading->addLayout(stateRow);
    header->addLayout(heading);
    header->addStretch();
    settings_->setObjectName("workflowSettings");
    settings_->setIcon(symbolIcon("gearshape"));
    save_->setObjectName("workflowSaveDraft");
    save_->setIcon(symbolIcon("square.and.arrow.down"));
    publish_->setObjectName("workflowPublish");
    publish_->setIcon(symbolIcon("paperplane"));
    makeProminent(publish_);
    restore_->setObjectName("workflowRestore");
    restore_->setIcon(symbolIcon("arrow.uturn.backward"));
    aiToggle_->setObjectName("workflowAiToggle");
    aiToggle_->setIcon(symbolIcon("wand.and.stars"));
    aiToggle_->setCheckable(true);
    for (auto* button : {aiToggle_, settings_, restore_, save_, publish_})
        header->addWidget(button);
    outer->addLayout(header);
    outer->addWidget(divider(Qt::Horizontal, "workflowHeaderDivider", this));

    // While the stored workflow loads, a progress indicator takes the whole space below the header.
    loading_->setObjectName("workflowLoading");
    auto* loadingLayout = new QVBoxLayout(loading_);
    auto* spinner = new QProgressBar(loading_);
    spinner->setObjectName("workflowLoadingProgress");
    // A range from 0 to 0 makes the bar an endless indicator without a percentage; the busy bar in
    // the footer uses the same setting.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    outer->addWidget(loading_, 1);

    // The steps in flow order beside the selected step's routes.
    main_ = new QWidget(this);
    main_->setObjectName("workflowMainRow");
    auto* body = new QHBoxLayout(main_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // The AI panel leads, 330 wide, divided from the steps.
    auto* aiLayout = new QHBoxLayout(aiColumn_);
    aiLayout->setContentsMargins(0, 0, 0, 0);
    aiLayout->setSpacing(0);
    aiPanel_ = new WorkflowAiPanel(*model_, l10n_, aiColumn_);
    aiPanel_->setFixedWidth(330);
    aiLayout->addWidget(aiPanel_);
    auto* aiDivider = new QFrame(aiColumn_);
    aiDivider->setFrameShape(QFrame::VLine);
    aiDivider->setFrameShadow(QFrame::Sunken);
    aiLayout->addWidget(aiDivider);
    aiColumn_->setVisible(false);
    body->addWidget(aiColumn_);
    auto* listPane = new StepListColumn(this);
    listPane->setObjectName("workflowStepColumn");
    listPane->setMinimumWidth(300);
    auto* listColumn = new QVBoxLayout(listPane);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    steps_->setObjectName("workflowStepList");
    steps_->setModel(rows_);
    steps_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    steps_->setSpacing(2);
    // The list does not take ownership of its delegate, so the delegate gets the list as its
    // parent and is deleted with it.
    steps_->setItemDelegate(new StepRowDelegate(steps_));
    listColumn->addWidget(steps_);
    listColumn->addWidget(divider(Qt::Horizontal, "workflowAddStepDivider", listPane));
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 10, 10, 10);
    add_->setObjectName("workflowAddStep");
    add_->setIcon(symbolIcon("plus"));
    add_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button has no action of its own: a click opens the menu at once.
    add_->setPopupMode(QToolButton::InstantPopup);
    auto* types = new QMenu(add_);
    // Two groups; the start and function steps are never added by hand.
    const std::pair<std::string_view, std::vector<std::string_view>> groups[] = {
        {"SHARED.WORKFLOW.NODE_GROUP_CORE", {"llm", "subagent", "evaluate", "note", "end"}},
        {"SHARED.WORKFLOW.NODE_GROUP_LOGIC", {"condition", "approval", "passthrough"}},
    };
    for (const auto& [groupKey, members] : groups) {
        // Each menu entry is recorded with its translation keys, so refresh() can set the texts
        // again after a change of language. A group heading has no description, and its empty key
        // tells refresh() to leave the tooltip alone.
        addMenuTexts_.emplace_back(types->addSection(text(groupKey)), groupKey, std::string_view());
        for (const auto member : members) {
            const auto& type = WorkflowGraph::nodeTypeInfo(member);
            auto* action = types->addAction(symbolIcon(type.symbol), text(type.labelKey));
            // A string view need not end in a null character, so the name is built from its
            // pointer and length.
            action->setObjectName("workflowAdd_" + QString::fromUtf8(member.data(), static_cast<qsizetype>(member.size())));
            action->setToolTip(text(type.descriptionKey));
            addMenuTexts_.emplace_back(action, type.labelKey, type.descriptionKey);
            connect(action, &QAction::triggered, this, [this, kind = std::string(member)] {
                // The menu may still be open when a write begins, so the state is checked at the
                // moment of the click and not only when the button is enabled. The selected step
                // is the anchor the new one goes after, and the new step then becomes the
                // selection; adding several in a row thus builds a chain.
                if (!model_->canWrite()) return;
                select(model_->addStep(kind, selection_));
            });
        }
    }
    types->setToolTipsVisible(true);
    add_->setMenu(types);
    stepCount_ = new QLabel(this);
    stepCount_->setObjectName("workflowStepCount");
    secondary(stepCount_);
    auto countFont = stepCount_->font();
    countFont.setPointSizeF(countFont.pointSizeF() * 0.85);
    stepCount_->setFont(countFont);
    bar->addWidget(add_);
    bar->addStretch();
    bar->addWidget(stepCount_);
    listColumn->addLayout(bar);
    body->addWidget(listPane);
    body->addWidget(divider(Qt::Vertical, "workflowDetailDivider", this));
    auto* detailLayout = new QVBoxLayout(detail_);
    // Nothing chosen: what the list is for.
    placeholder_ = new QWidget(detail_);
    placeholder_->setObjectName("workflowStepPlaceholder");
    auto* placeholderLayout = new QVBoxLayout(placeholder_);
    placeholderLayout->addStretch();
    auto* placeholderSymbol = new QLabel(placeholder_);
    showSymbol(placeholderSymbol, "point.3.connected.trianglepath.dotted", 40, QPalette::PlaceholderText);
    placeholderSymbol->setAlignment(Qt::AlignCenter);
    placeholderTitle_ = new QLabel(placeholder_);
    placeholderTitle_->setObjectName("workflowStepPlaceholderTitle");
    placeholderTitle_->setAlignment(Qt::AlignCenter);
    auto placeholderFont = placeholderTitle_->font();
    placeholderFont.setPointSizeF(placeholderFont.pointSizeF() * 1.2);
    placeholderFont.setWeight(QFont::DemiBold);
    placeholderTitle_->setFont(placeholderFont);
    placeholderText_ = new QLabel(placeholder_);
    placeholderText_->setAlignment(Qt::AlignCenter);
    placeholderText_->setWordWrap(true);
    secondary(placeholderText_);
    placeholderLayout->addWidget(placeholderSymbol);
    placeholderLayout->addWidget(placeholderTitle_);
    placeholderLayout->addWidget(placeholderText_);
    placeholderLayout->addStretch();
    detailLayout->addWidget(placeholder_);

    configureBox_ = new QGroupBox(detail_);
    configureBox_->setObjectName("workflowStepConfigureSection");
    auto* configureLayout = new QVBoxLayout(configureBox_);
    facts_ = new QFormLayout;
    configureLayout->addLayout(facts_);
    configure_ = new QPushButton(configureBox_);
    configure_->setObjectName("workflowConfigureStep");
    configure_->setIcon(symbolIcon("slider.horizontal.3"));
    auto* configureRow = new QHBoxLayout;
    configureRow->addWidget(configure_);
    configureRow->addStretch();
    moveUp_ = new QToolButton(configureBox_);
    moveUp_->setObjectName("workflowMoveUp");
    moveUp_->setIcon(symbolIcon("arrow.up"));
    moveDown_ = new QToolButton(configureBox_);
    moveDown_->setObjectName("workflowMoveDown");
    moveDown_->setIcon(symbolIcon("arrow.down"));
    remove_ = new QToolButton(configureBox_);
    remove_->setObjectName("workflowRemoveStep");
    remove_->setIcon(symbolIcon("trash"));
    configureRow->addWidget(moveUp_);
    configureRow->addWidget(moveDown_);
    configureRow->addWidget(remove_);
    configureLayout->addLayout(configureRow);
    detailLayout->addWidget(configureBox_);
    routesBox_ = new QGroupBox(detail_);
    routesBox_->setObjectName("workflowStepRoutes");
    // The box takes over the form layout, which was created without a parent. rebuildDetail()
    // empties and refills its rows but never replaces the layout itself.
    routesBox_->setLayout(routes_);
    detailLayout->addWidget(routesBox_);
    issuesBox_ = new QGroupBox(detail_);
    issuesBox_->setObjectName("workflowStepIssues");
    // The layout installs itself on the box, so no pointer is kept; rebuildDetail() finds it again
    // through issuesBox_->layout().
    new QVBoxLayout(issuesBox_);
    detailLayout->addWidget(issuesBox_);
    detailLayout->addStretch();
    detail_->setObjectName("workflowStepDetail");
    detail_->setMinimumWidth(380);
    body->addWidget(detail_, 1);
    outer->addWidget(main_, 1);

    // The validation banner: its title, the first three issues and how many more.
    banner_->setObjectName("workflowValidationBanner");
    auto* bannerLayout = new QVBoxLayout(banner_);
    bannerLayout->setContentsMargins(16, 8, 16, 8);
    bannerLayout->setSpacing(3);
    bannerTitle_ = new QLabel(banner_);
    bannerTitle_->setObjectName("workflowValidationTitle");
    auto bold = calloutFont(bannerTitle_->font());
    bold.setWeight(QFont::DemiBold);
    bannerTitle_->setFont(bold);
    Appearance::showInTone(bannerTitle_, Appearance::Tone::warning);
    bannerText_->setObjectName("workflowValidationLines");
    bannerText_->setWordWrap(true);
    bannerText_->setFont(calloutFont(bannerText_->font()));
    bannerMore_->setObjectName("workflowValidationMore");
    bannerMore_->setFont(captionFont(bannerMore_->font()));
    secondary(bannerMore_);
    auto* bannerHead = new QHBoxLayout;
    bannerHead->setSpacing(6);
    bannerHead->addWidget(
        toneSymbol("exclamationmark.triangle.fill", warningTone, "workflowValidationSymbol", banner_));
    bannerHead->addWidget(bannerTitle_, 1);
    bannerLayout->addLayout(bannerHead);
    bannerLayout->addWidget(bannerText_);
    bannerLayout->addWidget(bannerMore_);
    bannerDivider_ = divider(Qt::Horizontal, "workflowBannerDivider", this);
    outer->addWidget(bannerDivider_);
    outer->addWidget(banner_);

    outer->addWidget(divider(Qt::Horizontal, "workflowStatusDivider", this));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(14, 14, 14, 14);
    busy_ = new QProgressBar(this);
    busy_->setObjectName("workflowBusy");
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedWidth(48);
    busy_->hide();
    footer->addWidget(busy_);
    // Puts a symbol and its text in one container, so refresh() shows or hides both together. The
    // row starts hidden because there is nothing to report yet.
    const auto symbolRow = [this](QWidget* symbol, QLabel* label) {
        auto* row = new QWidget(this);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        symbol->setParent(row);
        label->setParent(row);
        layout->addWidget(symbol, 0, Qt::AlignTop);
        layout->addWidget(label, 1);
        row->hide();
        return row;
    };
    status_->setObjectName("workflowStatus");
    status_->setWordWrap(true);
    // At most two lines; the whole text stays in the tooltip.
    status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * 2 + 2);
    Appearance::showInTone(status_, Appearance::Tone::error);
    notice_->setObjectName("workflowNotice");
    secondary(notice_);
    statusRow_ = symbolRow(toneSymbol("exclamationmark.triangle", errorTone, "workflowStatusSymbol", this), status_);
    noticeRow_ = symbolRow(toneSymbol("checkmark.circle", placeholderColour, "workflowNoticeSymbol", this), notice_);
    footer->addWidget(statusRow_, 1);
    footer->addWidget(noticeRow_, 1);
    footer->addStretch();
    close_ = new QPushButton(this);
    close_->setObjectName("workflowClose");
    footer->addWidget(close_);
    outer->addLayout(footer);

    // Closing goes through reject(), the same path as Escape and the title bar, so the question
    // about unsaved changes is asked in one place.
    connect(close_, &QPushButton::clicked, this, &WorkflowEditorView::reject);
    // The signal also fires when the button is checked from code, so the start with the AI panel
    // in refresh() opens the column by the same path as a click.
    connect(aiToggle_, &QPushButton::toggled, this, [this](bool shown) { aiColumn_->setVisible(shown); });
    // An answer may replace the whole graph: nothing stays selected.
    connect(aiPanel_, &WorkflowAiPanel::answered, this, [this] { select(std::nullopt); });
    connect(settings_, &QPushButton::clicked, this, &WorkflowEditorView::openSettings);
    connect(restore_, &QPushButton::clicked, this, [this] {
        if (!model_->canWrite() || !model_->hasUnsavedChanges()) return;
        if (!confirm(this, text("SHARED.WORKFLOW.RESTORE_SAVED_STATE_TITLE"), text("SHARED.WORKFLOW.RESTORE_SAVED_STATE_MESSAGE"),
                     text("COMMON.CONFIRM"), text("COMMON.CANCEL"), Confirming::destructive))
            return;
        model_->restoreSavedState();
        // The saved state may lack the step that was selected, for instance one added since the
        // last save, so the selection is dropped.
        select(std::nullopt);
    });
    const auto saveDraft = [this] {
        // The keyboard shortcut calls this as well and does not depend on the save button being
        // enabled, so the check has to be made here.
        if (!model_->canWrite()) return;
        if (model_->nameIsBlank()) {
            // A blank name is still passed to the model before the settings open. openSettings()
            // does nothing while the model is busy, so it shows the sheet only if this call has
            // not started a write.
            model_->saveDraft();
            openSettings();
            return;
        }
        model_->saveDraft();
    };
    connect(save_, &QPushButton::clicked, this, saveDraft);
    auto* shortcut = new QShortcut(QKeySequence::Save, this);
    connect(shortcut, &QShortcut::activated, this, saveDraft);
    connect(publish_, &QPushButton::clicked, this, [this] { requestPublish(); });
    connect(remove_, &QToolButton::clicked, this, [this] {
        if (selection_) confirmRemoval(*selection_);
    });
    // The moved step stays selected.
    connect(moveUp_, &QToolButton::clicked, this, [this] {
        if (selection_ && model_->canWrite()) model_->moveStepUp(*selection_);
    });
    connect(moveDown_, &QToolButton::clicked, this, [this] {
        if (selection_ && model_->canWrite()) model_->moveStepDown(*selection_);
    });
    steps_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(steps_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        // The position is in the coordinates of the list's viewport, which is why the viewport
        // also maps it to the screen below. A click on the empty part of the list gives an invalid
        // index and no menu.
        const auto index = steps_->indexAt(at);
        if (!index.isValid() || !model_->canWrite()) return;
        auto* menu = stepMenu(index.data(stepIDRole).toString().toStdString());
        // popup() returns at once while the menu stays open, so the menu deletes itself when it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(steps_->viewport()->mapToGlobal(at));
    });
    connect(steps_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // An invalid index, as when the list has no current row, leaves the selection as it is;
        // clearing it is done through select().
        if (!current.isValid()) return;
        // The id is copied before refresh() runs, because refresh() clears the rows and the index
        // then points at nothing.
        selection_ = current.data(stepIDRole).toString().toStdString();
        rebuildDetail();
        refresh();
    });
    connect(configure_, &QPushButton::clicked, this, [this] {
        if (selection_) openStepSheet(*selection_);
    });
    // The model's one signal drives the whole window: code that changes the model through its own
    // methods needs no separate call to redraw.
    connect(model_.get(), &WorkflowEditorModel::changed, this, &WorkflowEditorView::refresh);
    // The issue texts are in the language shown: a new language validates anew.
    connect(&l10n_, &L10n::changed, this, [this] { model_->touch(); });
    // The step's symbol and its issues are drawn in tones of the palette of the moment.
    Appearance::followPalette(this, [this] { rebuildDetail(); });
    // The first call fills in the captions and states the constructor left open; from here on the
    // signals keep them current.
    refresh();
}

QString WorkflowEditorView::text(std::string_view key, const TranslationParameters& parameters) const
{
    return QString::fromStdString(l10n_.text(key, parameters));
}

// Gives the pickers in the order of the rows, which is the order of the handles in
// rebuildDetail(). The pointers last only until the pane is rebuilt, since that deletes the rows
// with their widgets.
std::vector<QComboBox*> WorkflowEditorView::routePickers() const
{
    std::vector<QComboBox*> pickers;
    for (int row = 0; row < routes_->rowCount(); ++row)
        if (auto* item = routes_->itemAt(row, QFormLayout::FieldRole))
            if (auto* picker = qobject_cast<QComboBox*>(item->widget())) pickers.push_back(picker);
    return pickers;
}

// Makes a step the selection, or none, and redraws. An id the model does not know is harmless to
// the drawing: no row is marked, and the detail pane shows its placeholder.
void WorkflowEditorView::select(const std::optional<std::string>& stepID)
{
    selection_ = stepID;
    rebuildSteps();
    rebuildDetail();
    refresh();
}

void WorkflowEditorView::confirmRemoval(const std::string& stepID)
{
    // The menu and the button both lead here, so the conditions are checked again. The step
    // pointer is used only up to the question, which runs an event loop; the removal itself goes
    // by id.
    const auto* chosen = model_->step(stepID);
    if (!chosen || chosen->type == "start" || !model_->canWrite()) return;
    if (!confirm(this, text("SHARED.WORKFLOW.DELETE_NODE_TITLE"), text("SHARED.WORKFLOW.DELETE_NODE_MESSAGE", {{"label", chosen->label}}),
                 text("SHARED.WORKFLOW.REMOVE"), text("COMMON.CANCEL"), Confirming::destructive))
        return;
    model_->removeStep(stepID);
    // Removing another step through the context menu leaves the selection where it was; only the
    // removed step itself is deselected.
    if (selection_ == stepID) select(std::nullopt);
}

QMenu* WorkflowEditorView::stepMenu(const std::string& stepID)
{
    // The menu is a child of the window, and the caller decides when it goes. The actions hold a
    // copy of the id and not the step, because the graph may change while the menu is open. For an
    // unknown id the menu comes back empty.
    auto* menu = new QMenu(this);
    menu->setObjectName("workflowStepMenu");
    const auto* chosen = model_->step(stepID);
    if (!chosen) return menu;
    auto* configure = menu->addAction(text("SHARED.WORKFLOW.CONFIGURE"));
    configure->setObjectName("workflowStepMenuConfigure");
    connect(configure, &QAction::triggered, this, [this, stepID] { openStepSheet(stepID); });
    auto* up = menu->addAction(text("NATIVE.ASSISTANTS.WORKFLOW_MOVE_UP"));
    up->setObjectName("workflowStepMenuMoveUp");
    // The entry is enabled by the same plan the model follows when it moves the step, so it is
    // available only where a move would change something. The detail pane's arrows use the same
    // test.
    up->setEnabled(model_->moveUpPlan(stepID).has_value());
    connect(up, &QAction::triggered, this, [this, stepID] { model_->moveStepUp(stepID); });
    auto* down = menu->addAction(text("NATIVE.ASSISTANTS.WORKFLOW_MOVE_DOWN"));
    down->setObjectName("workflowStepMenuMoveDown");
    down->setEnabled(model_->canMoveDown(stepID));
    connect(down, &QAction::triggered, this, [this, stepID] { model_->moveStepDown(stepID); });
    if (chosen->type != "start") {
        menu->addSeparator();
        auto* remove = menu->addAction(symbolIcon("trash"), text("SHARED.WORKFLOW.REMOVE"));
        remove->setObjectName("workflowStepMenuRemove");
        connect(remove, &QAction::triggered, this, [this, stepID] { confirmRemoval(stepID); });
    }
    return menu;
}

QString WorkflowEditorView::aiPrompt() const { return aiPanel_->promptField()->toPlainText(); }

void WorkflowEditorView::setAiPrompt(const QString& prompt)
{
    // Setting the text resets the cursor and the undo history of the field, so an equal text is
    // not set again.
    if (aiPrompt() != prompt) aiPanel_->promptField()->setPlainText(prompt);
}

void WorkflowEditorView::startWithAi()
{
    // This only notes the wish; refresh() carries it out once loading has ended. When the workflow
    // is already there that happens within this call, otherwise at the first refresh after
    // loading.
    aiStart_ = true;
    refresh();
}

void WorkflowEditorView::openSettings()
{
    // One settings sheet at a time. The three checks on the model together amount to canWrite():
    // with a write running or nothing loaded there is nothing to edit.
    if (settingsSheet_ || model_->isBusy() || model_->loading() || model_->loadFailed()) return;
    auto* sheet = new WorkflowSettingsSheet(*model_, l10n_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    settingsSheet_ = sheet;
    sheet->show();
}

void WorkflowEditorView::openStepSheet(const std::string& stepID)
{
    const auto* chosen = model_->step(stepID);
    if (stepSheet_ || !chosen || !model_->canWrite()) return;
    // The sheet hands its result back through this function and does not decide itself how the
    // graph is changed. It holds a plain pointer to the model, which belongs to the window that is
    // the sheet's parent.
    const auto apply = [model = model_.get()](const WorkflowStep& saved,
                                              const std::optional<std::vector<std::optional<int>>>& origins) {
        model->updateStep(saved, origins);
    };
    auto* sheet = new WorkflowStepSheet(*model_, *chosen, apply, l10n_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    stepSheet_ = sheet;
    sheet->show();
}

void WorkflowEditorView::requestPublish(bool confirmed)
{
    // With `confirmed` set the question is skipped, but not the checks on the state and the name.
    // A blank name comes before the question, so nobody is asked to confirm a publication that
    // still needs a name.
    if (!model_->canWrite()) return;
    if (model_->nameIsBlank()) {
        model_->publish();
        openSettings();
        return;
    }
    if (!confirmed && !confirm(this, text("SHARED.WORKFLOW.PUBLISH_CONFIRM_TITLE"), text("SHARED.WORKFLOW.PUBLISH_CONFIRM_MESSAGE"),
                               text("SHARED.WORKFLOW.PUBLISH"), text("COMMON.CANCEL")))
        return;
    // A published workflow is done with: the window goes back to the library. A refusal keeps it
    // open with the model's error.
    const QPointer<WorkflowEditorView> guard(this);
    // The answer may arrive after the window has been closed and deleted; the guard is then null
    // and nothing happens. The window closes with accept() and not reject(), so the question about
    // unsaved changes is not asked.
    model_->publish([guard](bool published) {
        if (guard && published) guard->QDialog::accept();
    });
}

void WorkflowEditorView::reject()
{
    // Also reached from Escape and the title bar's close button, which QDialog passes to reject().
    // Declining returns without calling the base class, and the window stays open with its edits.
    if (model_->hasUnsavedChanges() &&
        !confirm(this, text("SHARED.WORKFLOW.UNSAVED_EDITOR_CHANGES_TITLE"), text("SHARED.WORKFLOW.UNSAVED_EDITOR_CHANGES_MESSAGE"),
                 text("COMMON.CONFIRM"), text("COMMON.CANCEL"), Confirming::destructive))
        return;
    QDialog::reject();
}

void WorkflowEditorView::refresh()
{
    // A read-only view of the same model: the refresh reads through `m`, and the few changes it
    // makes go visibly through `model_`. Such a change must not emit changed, or refresh() would
    // call itself.
    const auto& m = *model_;
    const auto& f = m.fields();
    const bool loading = m.loading();
    QString title = QString::fromStdString(f.name);
    if (f.name.empty()) title = text(m.isNew() ? "SHARED.WORKFLOW.NEW_TITLE" : "SHARED.WORKFLOW.EDIT_TITLE");
    title_->setText(title);
    setWindowTitle(title);

    // The parts are joined by a dot: with version 3 active and published the line has the status
    // word followed by the text for version 3; without a published version the status word stands
    // alone.
    QStringList state{text(WorkflowVersions::statusKey(m.record()))};
    const auto active = WorkflowVersions::activeVersion(m.record());
    const bool published = WorkflowVersions::isActiveVersionPublished(m.record());
    if (published && active) state << text("SHARED.WORKFLOW.PUBLISHED_VERSION", {{"version", std::to_string(*active)}});
    state_->setText(state.join(QStringLiteral(" · ")));
    changes_->setText(QStringLiteral("· ") + text("SHARED.WORKFLOW.DRAFT_CHANGES"));
    changes_->setVisible(m.hasUnsavedChanges());
    // The seal only while users run a published version; "published" in the status word alone is not enough.
    const auto* stateSymbol = published ? "checkmark.seal" : "pencil.and.list.clipboard";
    // The label remembers in a property which symbol it shows. This method runs after every
    // change, so the symbol is drawn only when the name differs; a label without the property
    // counts as different and is drawn the first time.
    if (stateSymbol_->property("shownSymbol").toByteArray() != stateSymbol)
        showSymbol(stateSymbol_, stateSymbol, state_->fontMetrics().height(), QPalette::PlaceholderText);

    settings_->setText(text("SHARED.WORKFLOW.SETTINGS"));
    settings_->setToolTip(text("SHARED.WORKFLOW.SETTINGS"));
    save_->setText(text("SHARED.WORKFLOW.SAVE_DRAFT"));
    save_->setToolTip(text(m.hasUnsavedChanges() ? "SHARED.WORKFLOW.SAVE_DRAFT_UNSAVED" : "SHARED.WORKFLOW.SAVE_DRAFT"));
    publish_->setText(text("SHARED.WORKFLOW.PUBLISH"));
    restore_->setToolTip(text("SHARED.WORKFLOW.RESTORE_SAVED_STATE"));
    restore_->setAccessibleName(restore_->toolTip());
    restore_->setEnabled(m.canWrite() && m.hasUnsavedChanges());
    add_->setText(text("SHARED.WORKFLOW.ADD_NODES"));
    add_->setToolTip(text("SHARED.WORKFLOW.ADD_NODES_SUBTITLE"));
    for (const auto& [action, labelKey, descriptionKey] : addMenuTexts_) {
        action->setText(text(labelKey));
        if (!descriptionKey.empty()) action->setToolTip(text(descriptionKey));
    }
    bannerTitle_->setText(text("SHARED.WORKFLOW.VALIDATION_TITLE"));
    close_->setText(text("COMMON.CLOSE"));
    // Every step counts, start and end included, so a new blank workflow already shows 2.
    stepCount_->setText(QString::number(f.steps.size()) + QLatin1Char(' ') + text("SHARED.WORKFLOW.STEPS_COUNT"));
    configure_->setText(text("SHARED.WORKFLOW.CONFIGURE"));
    remove_->setToolTip(text("SHARED.WORKFLOW.REMOVE"));
    remove_->setAccessibleName(remove_->toolTip());
    placeholderTitle_->setText(text("SHARED.WORKFLOW.STEPS"));
    placeholderText_->setText(text("SHARED.WORKFLOW.ADD_NODES_SUBTITLE"));
    // Until a stored workflow has loaded (and after its load failed) the editor holds an empty graph: a name typed
    // meanwhile would let Save draft or Publish write that empty graph over the stored workflow, so nothing that writes
    // is enabled then.
    for (auto* control : {static_cast<QWidget*>(settings_), static_cast<QWidget*>(save_), static_cast<QWidget*>(publish_),
                          static_cast<QWidget*>(add_), static_cast<QWidget*>(detail_)})
        control->setEnabled(m.canWrite());
    const auto* chosen = selection_ ? m.step(*selection_) : nullptr;
    // The start step cannot be removed, so its button is hidden and not merely disabled.
    remove_->setVisible(chosen && chosen->type != "start");
    aiToggle_->setText(text("AI_AUTHORING.WORKFLOW"));
    aiToggle_->setToolTip(text("AI_AUTHORING.WORKFLOW"));
    // The toggle writes nothing: only a save or publish holds it (loading does not), so the panel can be shown or
    // hidden meanwhile; the panel's own send has its own guard.
    aiToggle_->setEnabled(!m.saving() && !m.publishing());
    // The column stays hidden while loading even if the toggle is on, and returns by itself
    // afterwards because the toggle keeps its state.
    aiColumn_->setVisible(aiToggle_->isChecked() && !loading);
    if (aiStart_ && !loading) {
        // Cleared before anything else happens, so the refreshes that follow cannot open the panel
        // or send the request a second time.
        aiStart_ = false;
        aiToggle_->setChecked(true);
        if (!m.isNew() && m.isConvertedFromAssistant())
            // After this refresh: the request changes the model, which refreshes again.
            QMetaObject::invokeMethod(
                this, [this] { model_->sendAiPrompt(l10n_.text("ASSISTANTS.TO_WORKFLOW.PROMPT")); }, Qt::QueuedConnection);
    }
    loading_->setAccessibleName(text("SHARED.WORKFLOW.LOADING"));
    loading_->setVisible(loading);
    main_->setVisible(!loading);
    // The whole main row waits while anything works, the AI panel included.
    steps_->setEnabled(!m.isBusy());
    aiPanel_->setEnabled(!m.isBusy());

    // The model computes the validation once per edit of the graph, so the banner, the rows and
    // the detail pane read the same result without doing the work again.
    const auto& issues = m.validation().messages;
    QStringList lines;
    for (std::size_t i = 0; i < issues.size() && i < 3; ++i)
        lines << QString::fromStdString(issues[i]);
    bannerText_->setText(lines.join('\n'));
    // Five issues give three lines and a remark that 2 more exist; with three or fewer the remark
    // is empty and hidden.
    bannerMore_->setText(issues.size() > 3
                             ? text("SHARED.WORKFLOW.VALIDATION_MORE", {{"count", std::to_string(issues.size() - 3)}})
                             : QString());
    bannerMore_->setVisible(issues.size() > 3);
    // After a failed load too: the banner judges the graph the editor holds, as the list shows it.
    banner_->setVisible(!loading && !issues.empty());
    bannerDivider_->setVisible(!loading && !issues.empty());

    // Only one report stands at a time, and the newer one wins. A write leaves the previous
    // outcome in place, so the values seen at the last refresh tell which is new: after a
    // successful save a failure differs from the error last seen and drops the notice. If both are
    // new, the error stays.
    if (m.error() && m.error() != seenError_) model_->clearNotice();
    else if (m.notice() && m.notice() != seenNotice_) model_->clearError();
    // Remembered after the clearing, so a report that was just dropped counts as gone, and the
    // same text appearing again later is recognised as new.
    seenError_ = m.error();
    seenNotice_ = m.notice();
    status_->setText(m.error() ? QString::fromStdString(*m.error()) : QString());
    status_->setToolTip(status_->text());
    statusRow_->setVisible(m.error().has_value());
    const QString notice = m.notice() ? QString::fromStdString(*m.notice()) : QString();
    notice_->setText(notice);
    noticeRow_->setVisible(!notice.isEmpty());
    busy_->setVisible(m.saving() || m.publishing());
    // Publishing has its own text for screen readers and takes precedence over saving; when
    // neither runs the name is emptied.
    busy_->setAccessibleName(m.saving() || m.publishing() ? text(m.publishing() ? "SHARED.WORKFLOW.PUBLISHING" : "SHARED.WORKFLOW.SAVING") : QString());
    // The rows and the pane are built anew from the model each time and not adjusted, so nothing
    // outside these two methods should keep pointers to their items or widgets.
    rebuildSteps();
    rebuildDetail();
}

void WorkflowEditorView::rebuildSteps()
{
    const auto& m = *model_;
    const auto& validation = m.validation();
    // Clearing the rows and setting the current one again would each report a new current step.
    // The handler for that calls refresh(), which calls this method, so without the blocker the
    // window would redraw itself without end.
    const QSignalBlocker blocked(steps_->selectionModel());
    rows_->clear();
    // The old rows are already gone at this point, so the list is empty while a stored workflow
    // loads.
    if (m.loading()) return;
    for (const auto& step : m.orderedSteps()) {
        const auto& info = WorkflowGraph::nodeTypeInfo(step.type);
        const auto typeTitle = text(info.labelKey);
        // A step without a label of its own goes by the name of its type, here and in the route
        // pickers, so both lists name it alike.
        auto* row = new QStandardItem(step.label.empty() ? typeTitle : QString::fromStdString(step.label));
        row->setData(QString::fromStdString(step.id), stepIDRole);
        row->setData(typeTitle, subtitleRole);
        row->setData(QString::fromUtf8(info.symbol.data(), static_cast<qsizetype>(info.symbol.size())), symbolRole);
        row->setData(QString::fromStdString(step.type), typeRole);
        if (const auto found = validation.stepIssues.find(step.id); found != validation.stepIssues.end() && !found->second.empty()) {
            QStringList issues;
            for (const auto& issue : found->second) issues << QString::fromStdString(issue);
            row->setData(issues, issuesRole);
            // The triangle in the row is only a picture: the tooltip gives the issues in words,
            // and the accessible description does so for screen readers. A row without issues gets
            // none of the three values.
            row->setToolTip(issues.join(QLatin1Char('\n')));
            row->setData(issues.join(QStringLiteral(", ")), Qt::AccessibleDescriptionRole);
        }
        rows_->appendRow(row);
        // The rows are new objects, so the selection is found again by id. If the selected step no
        // longer exists, no row becomes current.
        if (selection_ && *selection_ == step.id) steps_->setCurrentIndex(row->index());
    }
}

void WorkflowEditorView::rebuildDetail()
{
    const auto& m = *model_;
    // The id can outlive its step, for instance after an AI answer replaced the graph; the lookup
    // then gives null and the pane falls back to the placeholder, as it does while loading.
    const auto* chosen = selection_ && !m.loading() ? m.step(*selection_) : nullptr;
    while (routes_->rowCount() > 0) routes_->removeRow(0);
    while (facts_->rowCount() > 0) facts_->removeRow(0);
    auto* issuesLayout = issuesBox_->layout();
    // Taking an item out of a layout hands it over without its widget, so both have to be deleted.
    // The two forms above need no such care, since removeRow() deletes the row's widgets itself.
    while (auto* item = issuesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    placeholder_->setVisible(chosen == nullptr);
    configureBox_->setVisible(chosen != nullptr);
    moveUp_->setToolTip(text("NATIVE.ASSISTANTS.WORKFLOW_MOVE_UP"));
    moveUp_->setAccessibleName(moveUp_->toolTip());
    moveDown_->setToolTip(text("NATIVE.ASSISTANTS.WORKFLOW_MOVE_DOWN"));
    moveDown_->setAccessibleName(moveDown_->toolTip());
    if (!chosen) {
        routesBox_->setVisible(false);
        issuesBox_->setVisible(false);
        return;
    }
    // Both arrows depend on the links around the step and not on its place in the list, so they
    // are judged again at each rebuild.
    moveUp_->setEnabled(m.moveUpPlan(chosen->id).has_value());
    moveDown_->setEnabled(m.canMoveDown(chosen->id));
    const auto& info = WorkflowGraph::nodeTypeInfo(chosen->type);
    const auto typeTitle = text(info.labelKey);
    configureBox_->setTitle(text("SHARED.WORKFLOW.CONFIGURE_TITLE", {{"type", typeTitle.toStdString()}}));
    const auto value = [&](const QString& shown, const char* name) {
        auto* label = new QLabel(shown, configureBox_);
        label->setObjectName(QLatin1String(name));
        label->setWordWrap(true);
        return label;
    };
    facts_->addRow(text("SHARED.WORKFLOW.LABEL"), value(QString::fromStdString(chosen->label), "workflowStepLabel"));
    auto* type = new QWidget(configureBox_);
    auto* typeLayout = new QHBoxLayout(type);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    auto* typeSymbol = new QLabel(type);
    const int size = typeSymbol->fontMetrics().height();
    // The tint is fixed into the picture here, which is why the constructor rebuilds this pane
    // when the palette changes.
    typeSymbol->setPixmap(symbolPixmap(info.symbol, size, stepTint(chosen->type, palette()), devicePixelRatioF()));
    typeLayout->addWidget(typeSymbol);
    typeLayout->addWidget(value(typeTitle, "workflowStepType"), 1);
    facts_->addRow(text("SHARED.WORKFLOW.TRIAGE_FIELD_TYPE"), type);
    if (!chosen->description.empty()) {
        auto* description = value(QString::fromStdString(chosen->description), "workflowStepDescription");
        secondary(description);
        facts_->addRow(description);
    }
    if (const auto summary = configurationSummary(*chosen, l10n_)) {
        auto* shown = value(QString::fromStdString(*summary), "workflowStepSummary");
        secondary(shown);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A long prompt is cut off after about six lines: a line spacing of 16 gives a limit of
        // 100. It keeps the routes and issues below it in view.
        shown->setMaximumHeight(shown->fontMetrics().lineSpacing() * 6 + 4);
        facts_->addRow(shown);
    }

    // The extra handles follow the step's regular ones, and both kinds get a picker in the same
    // way. A step with neither, and so with nowhere to lead, shows no routes box.
    auto handles = chosen->outputHandles();
    for (auto& extra : chosen->extraRouteHandles()) handles.push_back(std::move(extra));
    routesBox_->setTitle(text("NATIVE.ASSISTANTS.WORKFLOW_NEXT_STEPS"));
    routesBox_->setVisible(!handles.empty());
    // Copied because the closures below run long after this method, when the step may have been
    // moved or deleted in the model.
    const auto id = chosen->id;
    for (const auto& handle : handles) {
        auto* picker = new QComboBox(routesBox_);
        picker->setObjectName(QString::fromStdString("workflowRoute_" + handle));
        // The first entry carries an empty id, which the handler below turns into no target, so
        // choosing it removes the link.
        picker->addItem(text("NATIVE.ASSISTANTS.WORKFLOW_NOT_CONNECTED"), QString());
        const auto current = m.targetID(id, handle);
        // Any step but itself, a start or a note, in stored order, named as its row is.
        for (const auto& other : m.fields().steps) {
            if (other.id == id || other.type == "start" || other.type == "note") continue;
            const auto& otherInfo = WorkflowGraph::nodeTypeInfo(other.type);
            picker->addItem(symbolIcon(otherInfo.symbol), other.label.empty() ? text(otherInfo.labelKey) : QString::fromStdString(other.label),
                            QString::fromStdString(other.id));
            // The entry just added is the last one. With the steps start, A, B and end, the
            // pickers of A hold "not connected" at 0, B at 1 and end at 2, and a route that leads
            // to end selects 2.
            if (current && *current == other.id) picker->setCurrentIndex(picker->count() - 1);
        }
        // This signal comes only from a choice by the user and not from setCurrentIndex(), so
        // filling the picker above writes nothing to the model.
        connect(picker, &QComboBox::activated, this, [this, id, handle, picker](int index) {
            // Read now and passed on by value, because the picker may already be deleted when the
            // queued call runs.
            const auto target = picker->itemData(index).toString().toStdString();
            // The picker is rebuilt by the change it makes; finish this signal first.
            QMetaObject::invokeMethod(
                this, [this, id, handle, target] { model_->setTarget(id, handle, target.empty() ? std::nullopt : std::optional(target)); },
                Qt::QueuedConnection);
        });
        routes_->addRow(QString::fromStdString(chosen->handleLabel(handle, &l10n_)), picker);
    }

    const auto& validation = m.validation();
    const auto found = validation.stepIssues.find(id);
    // The entry for a step may exist with an empty list, so both cases are tested before the box
    // is shown.
    const bool hasIssues = found != validation.stepIssues.end() && !found->second.empty();
    issuesBox_->setTitle(text("SHARED.WORKFLOW.VALIDATION_TITLE"));
    issuesBox_->setVisible(hasIssues);
    if (hasIssues) {
        const auto orange = Appearance::tone(Appearance::Tone::warning, palette());
        for (const auto& issue : found->second) {
            auto* line = new QWidget(issuesBox_);
            line->setObjectName("workflowStepIssue");
            auto* lineLayout = new QHBoxLayout(line);
            lineLayout->setContentsMargins(0, 0, 0, 0);
            auto* symbol = new QLabel(line);
            symbol->setPixmap(symbolPixmap("exclamationmark.triangle", size, orange, devicePixelRatioF()));
            auto* shown = new QLabel(QString::fromStdString(issue), line);
            shown->setWordWrap(true);
            auto tinted = shown->palette();
            // The colour is set in the label's own palette and does not follow the appearance;
            // like the symbol beside it, it is renewed when the pane is rebuilt.
            tinted.setColor(QPalette::WindowText, orange);
            shown->setPalette(tinted);
            lineLayout->addWidget(symbol, 0, Qt::AlignTop);
            lineLayout->addWidget(shown, 1);
            issuesLayout->addWidget(line);
        }
    }
}

} // namespace Korvane
