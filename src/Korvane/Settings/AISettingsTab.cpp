// How the AI settings tab lays out its provider cards, answer preferences and tools.

#include "Korvane/Settings/AISettingsTab.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Settings/SettingsSheets.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/ChoiceAccessible.h"
#include "Korvane/Widgets/RoundedEditorFrame.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/AppModel.h"
#include "Korvane/Workspace/PromptCacheConsent.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopCore/OpenAIPromptCacheChoice.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <functional>

namespace Korvane {

namespace {

// Builds the AI settings page and keeps it in step with the settings model. A click on a card, the
// cache switch or a picker only hands the new value to the model; refresh() then draws what the
// model holds, when the account or the saving state changes. The free text works the other way
// round: it is filled from the model at the first showing, and after that the editor's own text
// counts until it is saved. The constructor makes the widgets before its first refresh(), which
// reads the cards, the switch, the pickers, the editor and the Save button.
QString translated(const L10n& l10n, std::string_view key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(l10n.text(key, parameters));
}

// The colour is a palette role, not a fixed value, so the label follows a change of palette.
QLabel* secondary(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A section's footer: a secondary line in the callout size.
QLabel* footer(const QString& text, QWidget* parent)
{
    auto* label = secondary(text, parent);
    label->setFont(calloutFont(label->font()));
    return label;
}

// The box comes back without a layout of its own; the caller has to give it one before adding
// rows.
QGroupBox* section(QVBoxLayout* layout, const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    layout->addWidget(box);
    return box;
}

QToolButton* linkButton(const QString& text, const QIcon& icon, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(icon);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // palette(link) takes the link colour from the palette, so these buttons look like links in
    // light and dark colours alike.
    button->setStyleSheet(QStringLiteral("QToolButton { color: palette(link); padding: 0px; }"));
    return button;
}

} // namespace

// One card's models as links, text models first, then image and speech models; each link hands its
// model to `show`.
class FlowModels : public QWidget {
public:
    // Both arguments are moved into members of the same name. In this body the bare names still
    // mean the emptied parameters, so the members have to be reached through this->.
    FlowModels(SettingsModel::ProviderCard card, std::function<void(const DesktopModel&)> show, QWidget* parent)
        : QWidget(parent), card(std::move(card)), show(std::move(show))
    {
        setObjectName(QStringLiteral("aiProviderModels"));
        auto* links = new QVBoxLayout(this);
        links->setContentsMargins(0, 0, 0, 0);
        links->setSpacing(2);
        // The pairs point at the lists inside the member, and their order is the order on screen.
        // An empty list adds no link, so a card without image models goes straight from text to
        // speech.
        for (const auto& [list, symbol] : {std::pair{&this->card.text, "text.bubble"}, std::pair{&this->card.image, "photo"},
                                           std::pair{&this->card.speech, "speaker.wave.2"}})
            for (const auto& model : *list) {
                // A catalogue title given as an empty text would leave a link without words.
                auto* link = linkButton(QString::fromStdString(model.label.empty() ? model.identifier : model.label),
                                        symbolIcon(symbol, style()), this);
                link->setFont(calloutFont(link->font()));
                link->setToolTip(QString::fromStdString(model.identifier));
                // The link keeps its own copy of the model, and `show` is looked up at the click;
                // an empty function makes the click do nothing.
                connect(link, &QToolButton::clicked, this, [this, model] {
                    if (this->show) this->show(model);
                });
                links->addWidget(link, 0, Qt::AlignLeading);
            }
    }

    const SettingsModel::ProviderCard card;
    // This member hides QWidget::show() within the class, so show() cannot be called through a
    // FlowModels pointer; a QWidget pointer still reaches it.
    const std::function<void(const DesktopModel&)> show;
};

// One provider of the organisation: a choice mark, its title, description and models, and its news.
class ProviderCardRow : public QWidget {
public:
    // The card's id names the widget, picks its texts and is what refresh() compares with the
    // favourite. An id "x" gives the object name "aiProvider_x" and the title key
    // "ADMIN.MODELLEN.AI_PROVIDER.PROVIDERS.x.TITLE", so a new provider needs both a TITLE and a
    // DESCRIPTION text.
    ProviderCardRow(SettingsModel::ProviderCard card, const L10n& l10n, std::function<void(const DesktopModel&)> show,
                    QWidget* parent)
        : QWidget(parent), card_(std::move(card))
    {
        // Comes before setAccessibleName(), which sends an accessibility event and may already
        // make Qt ask for this widget's interface.
        installAccessibility();
        setObjectName(QStringLiteral("aiProvider_") + QString::fromStdString(card_.id));
        setCursor(Qt::PointingHandCursor);
        // A plain QWidget takes no focus by itself; without this policy the Tab key would skip the
        // card and keyPressEvent() would get no keys from it.
        setFocusPolicy(Qt::StrongFocus);
        const std::string base = "ADMIN.MODELLEN.AI_PROVIDER.PROVIDERS." + card_.id;
        title_ = translated(l10n, base + ".TITLE");
        setAccessibleName(title_);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(10);
        // The mark stays blank until setSelected() draws it, so a new row needs a refresh() after
        // it is made. Its fixed size keeps the texts in place when the symbol changes.
        mark_ = new QLabel(this);
        mark_->setObjectName(QStringLiteral("aiProviderMark"));
        mark_->setFixedSize(20, 20);
        row->addWidget(mark_, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* name = new QLabel(title_, this);
        name->setObjectName(QStringLiteral("aiProviderTitle"));
        // A Latin name under a right-to-left interface still stands at the leading edge, by its mark.
        name->setAlignment((layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute |
                           Qt::AlignVCenter);
        auto font = name->font();
        font.setBold(true);
        name->setFont(font);
        texts->addWidget(name);
        auto* description = secondary(translated(l10n, base + ".DESCRIPTION"), this);
        description->setObjectName(QStringLiteral("aiProviderDescription"));
        description->setFont(calloutFont(description->font()));
        texts->addWidget(description);
        // The models get a copy of the card because the row keeps its own for card(). `show` is
        // moved on and is empty in the rest of this constructor.
        texts->addWidget(new FlowModels(card_, std::move(show), this));
        row->addLayout(texts, 1);
        row->addSpacing(8);
        // A card without a news address gets no button, and the texts take the room.
        if (const auto url = card_.newsURL()) {
            auto* news = new QToolButton(this);
            news->setObjectName(QStringLiteral("aiProviderNews"));
            news->setIcon(symbolIcon("newspaper", style()));
            news->setAutoRaise(true);
            const auto label = translated(l10n, "COMMON.PROVIDER_NEWS");
            news->setToolTip(label);
            // The tooltip is the same on every card; the title is added here so that a screen
            // reader can tell one news button from the next.
            news->setAccessibleName(label + QStringLiteral(", ") + title_);
            // The address is copied into the handler, since `url` is gone once this block ends.
            connect(news, &QToolButton::clicked, this, [page = QString::fromStdString(*url)] { QDesktopServices::openUrl(QUrl(page)); });
            row->addWidget(news, 0, Qt::AlignTop);
        }
        // An interface made while the base widget was being built knows nothing of the card; the next
        // query makes the card's own.
        if (auto* made = QAccessible::queryAccessibleInterface(this); made && !dynamic_cast<ChoiceAccessible*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }

    const SettingsModel::ProviderCard& card() const { return card_; }
    const QString& title() const { return title_; }
    bool selected() const { return selected_; }
    // The symbol is drawn on each call, also when nothing changes: selected_ starts as false, so a
    // first setSelected(false) is no change and still has to draw the empty circle. Only a real
    // change is announced to assistive technology.
    void setSelected(bool selected)
    {
        const bool changed = selected != selected_;
        selected_ = selected;
        // The accent colour marks the choice; an unchosen card's circle is secondary.
        showSymbol(mark_, selected ? "largecircle.fill.circle" : "circle", 18,
                   selected ? QPalette::Highlight : QPalette::PlaceholderText);
        if (changed && QAccessible::isActive()) {
            QAccessible::State state;
            // In this event the state tells which flags changed, not their new values, so
            // `selected` is true here for a card that loses the choice as well.
            state.selected = true;
            QAccessibleStateChangeEvent event(this, state);
            QAccessible::updateAccessibility(&event);
        }
    }
    // Empty until the owner sets it after construction, so mouse, keyboard and assistive
    // technology each test it before the call.
    std::function<void()> choose;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A click on the selected card does not save again.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !selected_ && choose)
            choose();
        QWidget::mouseReleaseEvent(event);
    }
    // From the keyboard a card is chosen even when it is already the default, which saves it again.
    void keyPressEvent(QKeyEvent* event) override
    {
        // A handled key stops here. Other keys, and these three while `choose` is empty, go to
        // QWidget, which leaves them for the parent.
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && choose) {
            choose();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    static void installAccessibility()
    {
        // The factory serves the whole process, so it must be installed once and not once per
        // card. The static's initialiser runs for the first card only; the comma expression gives
        // it a value, as installFactory() returns none.
        static const bool installed = (QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
                                           // A card is a button holding its texts and links; pressing it
                                           // chooses the card, the default one too.
                                           auto* row = dynamic_cast<ProviderCardRow*>(object);
                                           // Qt asks the factory about objects of other kinds too;
                                           // null lets it go on to its other factories.
                                           if (!row) return nullptr;
                                           // The interface holds functions instead of values, so
                                           // it reads the title and the choice from the row at the
                                           // moment it is asked.
                                           return new ChoiceAccessible(row, {[row] { return row->title(); },
                                                                             [row] { return row->selected(); },
                                                                             [row] {
                                                                                 if (row->choose) row->choose();
                                                                             }});
                                       }),
                                       true);
        (void)installed;
    }

    SettingsModel::ProviderCard card_;
    QString title_;
    QLabel* mark_ = nullptr;
    bool selected_ = false;
};

// Each option pairs the value that is stored with the end of its text key: {"kort", "STYLE_SHORT"}
// stores "kort" and shows DASHBOARD.ONBOARDING.OPTIONS.STYLE_SHORT. A renamed value no longer
// matches answers already stored. "standaard" has to stay first in each group, because refresh()
// falls back to index 0. The list is static, so references to its groups stay valid while the
// tab's handlers use them.
const std::vector<AISettingsTab::AnswerGroup>& AISettingsTab::answerPreferenceGroups()
{
    static const std::vector<AnswerGroup> groups{
        {"antwoordBasisstijl",
         {{"standaard", "DEFAULT"},
          {"kort", "STYLE_SHORT"},
          {"uitleggend", "STYLE_EXPLAINING"},
          {"praktisch", "STYLE_PRACTICAL"}}},
        {"antwoordToon",
         {{"standaard", "DEFAULT"},
          {"vriendelijk", "TONE_FRIENDLY"},
          {"zakelijk", "TONE_PROFESSIONAL"},
          {"coachend", "TONE_COACHING"}}},
        {"antwoordOpmaak",
         {{"standaard", "DEFAULT"},
          {"koppen-lijsten", "FORMAT_HEADINGS_LISTS"},
          {"stappen", "FORMAT_STEPS"},
          {"compact", "FORMAT_COMPACT"}}},
        {"antwoordEmojis",
         {{"standaard", "DEFAULT"},
          {"prima", "EMOJI_OK"},
          {"liever-niet", "EMOJI_PREFER_NOT"},
          {"graag", "EMOJI_YES_PLEASE"}}},
    };
    return groups;
}

// Each field in answerPreferenceGroups() needs an entry here: the constructor looks it up with
// at(), which throws for a missing key.
const std::map<std::string_view, std::string_view, std::less<>>& AISettingsTab::answerPreferenceLabels()
{
    static const std::map<std::string_view, std::string_view, std::less<>> labels{
        {"antwoordBasisstijl", "DASHBOARD.ONBOARDING.STYLE_LABEL"},
        {"antwoordToon", "DASHBOARD.ONBOARDING.TONE_LABEL"},
        {"antwoordOpmaak", "DASHBOARD.ONBOARDING.FORMAT_LABEL"},
        {"antwoordEmojis", "DASHBOARD.ONBOARDING.EMOJI_LABEL"},
    };
    return labels;
}

AISettingsTab::AISettingsTab(SettingsModel& model, const L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("settingsAI"));
    auto* layout = new QVBoxLayout(this);

    auto* providers = section(layout, translated(l10n_, "SETTINGS.DEFAULT_AI_PROVIDER"), this);
    providers->setObjectName(QStringLiteral("aiProviders"));
    auto* providersLayout = new QVBoxLayout(providers);
    // The cards have a layout of their own, so rebuildCards() can empty it without removing the
    // footer below.
    cardsLayout_ = new QVBoxLayout;
    providersLayout->addLayout(cardsLayout_);
    providersLayout->addWidget(footer(translated(l10n_, "SETTINGS.CHOOSE_DEFAULT_AI_PROVIDER"), providers));
    rebuildCards();

    auto* caching = section(layout, translated(l10n_, "OPENAI_PROMPT_CACHE.TITLE"), this);
    auto* cachingLayout = new QVBoxLayout(caching);
    promptCache_ = new QCheckBox(translated(l10n_, "OPENAI_PROMPT_CACHE.SETTING_LABEL"), caching);
    promptCache_->setObjectName(QStringLiteral("aiPromptCache"));
    cachingLayout->addWidget(promptCache_);
    cachingLayout->addWidget(footer(
        translated(l10n_, "OPENAI_PROMPT_CACHE.INTRO") + QStringLiteral(" ") + translated(l10n_, "OPENAI_PROMPT_CACHE.WHAT"), caching));
    // clicked comes from the user and not from setChecked(), so refresh() cannot start a save.
    // `on` is the state after the click.
    connect(promptCache_, &QCheckBox::clicked, this, [this](bool on) {
        // The switch turns once the record is stored.
        const QSignalBlocker blocker(promptCache_);
        // Puts the old state back. With the switch off, a click gives on=true, the box returns to
        // off and the record is made with true; refresh() turns the box once the model reports
        // approval.
        promptCache_->setChecked(!on);
        auto record = DesktopCore::OpenAIPromptCacheChoice::record(on, std::chrono::system_clock::now(),
                                                                   std::string(PromptCacheConsent::appName));
        model_.saveFields({{std::string(DesktopCore::OpenAIPromptCacheChoice::storageKey), record}},
                          "OPENAI_PROMPT_CACHE.SAVED", [record](bool saved) {
                              // The open window's chats take the stored answer without asking again.
                              auto* workspace = AppModel::shared().workspace();
                              // The workspace is looked up when the save reports back, not at the
                              // click, because it can have changed or closed in between. After a
                              // failed save the chats keep the answer they had.
                              if (!saved || !workspace || !workspace->runs()) return;
                              if (auto* consent = workspace->runs()->promptCache())
                                  consent->adopt(DesktopCore::JSONValue::fromAny(record));
                          });
    });

    auto* answers = section(layout, translated(l10n_, "SETTINGS.GENERAL_INSTRUCTIONS_TITLE"), this);
    auto* answersLayout = new QVBoxLayout(answers);
    auto* pickers = new QFormLayout;
    // Pickers are added in the order of the groups; refresh() relies on pickers_[i] belonging to
    // groups[i].
    for (const auto& group : answerPreferenceGroups()) {
        auto* picker = new QComboBox(answers);
        // The options' texts do not widen the tab.
        picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // Under this size policy the width follows the 14 characters set here and not the longest
        // option.
        picker->setMinimumContentsLength(14);
        // A string_view need not end in a null, so its length goes along. The field "antwoordToon"
        // gives "aiAnswer_antwoordToon".
        picker->setObjectName(QStringLiteral("aiAnswer_") + QString::fromLatin1(group.field.data(), static_cast<qsizetype>(group.field.size())));
        for (const auto& option : group.options)
            picker->addItem(translated(l10n_, "DASHBOARD.ONBOARDING.OPTIONS." + std::string(option.suffix)),
                            QString::fromLatin1(option.value.data(), static_cast<qsizetype>(option.value.size())));
        const auto labelKey = answerPreferenceLabels().at(group.field);
        pickers->addRow(translated(l10n_, labelKey), picker);
        pickers_.push_back(picker);
        // activated reports a choice by the user, also of the option already shown, and stays
        // silent when refresh() sets the index. With "kort" stored and "praktisch" picked, the
        // picker goes back to "kort" while "praktisch" is sent to the model.
        connect(picker, &QComboBox::activated, this, [this, picker, &group, labelKey](int index) {
            const auto value = picker->itemData(index).toString().toStdString();
            const auto label = l10n_.text(labelKey);
            const auto notice = value == SettingsModel::standardChoice ? "SETTINGS.SNACKBAR_MESSAGES.PROFILE_PREFERENCE_RESET"
                                                                       : "SETTINGS.SNACKBAR_MESSAGES.PROFILE_PREFERENCE_UPDATED";
            // Shown as stored until the save has succeeded.
            refresh();
            // Before the editor is filled the stored text is saved again unchanged.
            auto extra = extraLoaded_ ? std::optional(extra_->toPlainText().toStdString()) : std::nullopt;
            // Once the editor has been filled, its present text goes along with the pick, so an
            // edit not yet saved is saved too.
            model_.saveAnswerStyle(std::string(group.field), value, std::move(extra), std::string(notice), {{"preference", label}});
        });
    }
    answersLayout->addLayout(pickers);
    auto* block = new QVBoxLayout;
    block->setSpacing(6);
    answersLayout->addLayout(block);
    auto* extraLabel = new QLabel(translated(l10n_, "SETTINGS.ADDITIONAL_SYSTEM_PROMPT_LABEL"), answers);
    block->addWidget(extraLabel);
    extra_ = new QPlainTextEdit(answers);
    extra_->setObjectName(QStringLiteral("aiExtraInstructions"));
    extra_->setAccessibleName(extraLabel->text());
    extra_->setMinimumHeight(90);
    extra_->setMaximumHeight(160);
    // Tab moves on to the next control instead of typing a tab, so the keyboard can leave the
    // editor.
    extra_->setTabChangesFocus(true);
    auto* frame = new RoundedEditorFrame(extra_, 4, answers);
    frame->setObjectName(QStringLiteral("aiExtraInstructionsFrame"));
    block->addWidget(frame);
    auto* extraInfo = secondary(translated(l10n_, "SETTINGS.ADDITIONAL_SYSTEM_PROMPT_INFO_TEXT"), answers);
    extraInfo->setObjectName(QStringLiteral("aiExtraInstructionsInfo"));
    extraInfo->setFont(calloutFont(extraInfo->font()));
    block->addWidget(extraInfo);
    auto* buttons = new QHBoxLayout;
    auto* information = new QPushButton(symbolIcon("info.circle", style()), translated(l10n_, "COMMON.INFORMATION"), answers);
    information->setObjectName(QStringLiteral("aiInstructionsInformation"));
    buttons->addWidget(information);
    buttons->addStretch(1);
    save_ = new QPushButton(translated(l10n_, "COMMON.SAVE"), answers);
    save_->setObjectName(QStringLiteral("aiSaveInstructions"));
    buttons->addWidget(save_);
    answersLayout->addLayout(buttons);
    answersLayout->addWidget(footer(translated(l10n_, "DASHBOARD.ONBOARDING.SYSTEM_PROMPT_HINT"), answers));
    // Each edit compares the text with the stored one again, which switches Save on or off.
    connect(extra_, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
    connect(save_, &QPushButton::clicked, this, [this] { saveExtra(); });
    auto* shortcut = new QShortcut(QKeySequence::Save, this);
    // The shortcut works only while the focus is on this tab or a widget inside it, so it does not
    // take the key from other parts of the window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        // The shortcut does not know the button's state; this test keeps it from saving an
        // unchanged text or starting a second save while one is running.
        if (save_->isEnabled()) saveExtra();
    });
    connect(information, &QPushButton::clicked, this, [this] {
        // exec() returns when the sheet is closed, so the sheet can live on the stack.
        InstructionsInfoSheet sheet(l10n_, this);
        sheet.exec();
    });

    layout->addStretch(1);

    refresh();
    connect(&model_, &SettingsModel::accountChanged, this, [this] { refresh(); });
    // Save is off while the model is saving, so the end of a save has to refresh the tab even if
    // the account stayed the same.
    connect(&model_, &SettingsModel::savingChanged, this, [this] { refresh(); });
}

void AISettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Loaded once, when first seen: an account read after the tab was built still fills it, and an
    // unsaved edit survives later showings and changes of the account.
    if (!extraLoaded_) {
        extraLoaded_ = true;
        // Filling the editor emits textChanged, so refresh() runs from here and compares the text
        // with the stored one.
        extra_->setPlainText(QString::fromStdString(model_.additionalSystemPrompt()));
    }
    // Shortly after the tab comes into view: no editor keeps the keyboard, and the page starts at its top.
    QTimer::singleShot(150, this, [this] {
        // Only a plain text editor inside this tab loses the focus; a focused picker, card or
        // button keeps it. The timer is tied to the tab and does not fire once the tab is
        // destroyed.
        if (auto* focused = QApplication::focusWidget(); focused && isAncestorOf(focused) && qobject_cast<QPlainTextEdit*>(focused))
            focused->clearFocus();
        // Looks upwards for the nearest scroll area and moves only that one; without one nothing
        // scrolls.
        for (auto* parent = parentWidget(); parent; parent = parent->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
                scroll->verticalScrollBar()->setValue(0);
                break;
            }
    });
}

void AISettingsTab::rebuildCards()
{
    // deleteLater() waits for the event loop, so a row whose own handler is still running is not
    // destroyed under it.
    for (auto* row : cards_) row->deleteLater();
    cards_.clear();
    // This pass also removes the "empty" label, which is not in cards_. takeAt() hands over the
    // layout item, and deleting that leaves its widget alive, so both are disposed of. Rows get a
    // second deleteLater() here; Qt still deletes them once.
    while (auto* item = cardsLayout_->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    const auto cards = model_.providerCards();
    // cards_ stays empty on this path, so refresh() has no row to mark.
    if (cards.empty()) {
        auto* empty = secondary(translated(l10n_, "SETTINGS.INTEGRATIONS.ORGANIZATION_EMPTY"), this);
        empty->setObjectName(QStringLiteral("aiProvidersEmpty"));
        cardsLayout_->addWidget(empty);
        return;
    }
    for (const auto& card : cards) {
        auto* row = new ProviderCardRow(card, l10n_, [this](const DesktopModel& model) { showModel(model); }, this);
        // The function belongs to the row it captures, so the pointer lives as long as the
        // function does. The mark does not move here; it follows when refresh() reads the new
        // favourite from the model.
        row->choose = [this, row] { model_.choosePreferredProvider(row->card()); };
        cardsLayout_->addWidget(row);
        cards_.push_back(row);
    }
}

void AISettingsTab::showModel(const DesktopModel& model)
{
    ModelInfoSheet sheet(model, l10n_, this);
    sheet.exec();
}

void AISettingsTab::saveExtra()
{
    // The two empty values mean that no picker's field is changed and only the text is saved,
    // exactly as typed and without trimming.
    model_.saveAnswerStyle(std::nullopt, std::nullopt, extra_->toPlainText().toStdString(),
                           "SETTINGS.SNACKBAR_MESSAGES.SYSTEM_PROMPT_UPDATED");
}

// Runs at each keystroke in the editor as well as on changes in the model, so it must not start a
// save. It leaves the editor's text alone; setting it here would wipe out what the user is typing.
void AISettingsTab::refresh()
{
    const auto favourite = model_.favoriteTextProvider();
    // Without a favourite, or with one whose card is not listed, all the cards are drawn unchosen.
    for (auto* row : cards_) row->setSelected(favourite && *favourite == row->card().id);
    {
        const QSignalBlocker blocker(promptCache_);
        promptCache_->setChecked(model_.promptCacheApproved());
    }
    const auto& groups = answerPreferenceGroups();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const QSignalBlocker blocker(pickers_[i]);
        const auto index = pickers_[i]->findData(QString::fromStdString(model_.answerSetting(groups[i].field)));
        // findData() gives -1 for a value that is not among the options, and max(-1, 0) then
        // selects index 0, "standaard". Only the display falls back; the stored value stays as it
        // is.
        pickers_[i]->setCurrentIndex(std::max(index, 0));
    }
    // With "a" stored, typing "ab" enables Save and going back to "a" disables it again. While a
    // save is running the button stays off whatever the text.
    save_->setEnabled(!model_.saving() && extra_->toPlainText().toStdString() != model_.additionalSystemPrompt());
}

} // namespace Korvane
