// How the model information and help sheets of the settings are built.

#include "Korvane/Settings/SettingsSheets.h"

#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace Korvane {

using DesktopCore::JSONValue;

namespace {

QString translated(const L10n& l10n, std::string_view key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(l10n.text(key, parameters));
}

// Follows the keys down through nested objects, so {"translations", "nl", "titel"} reads
// value.translations.nl.titel. A step into something that is not an object, or a key that is
// absent, gives null, which callers take as "try the next source".
const std::string* textAt(const JSONValue& value, std::initializer_list<std::string_view> path)
{
    const JSONValue* at = &value;
    for (const auto key : path) {
        // The object check comes before the lookup at every level, as catalogue data may hold
        // another kind of value where an object is expected.
        at = at->objectValue() ? (*at)[key] : nullptr;
        if (!at) return nullptr;
    }
    return at->stringValue();
}

QLabel* heading(const QString& text, QWidget* parent, double scale)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    auto font = label->font();
    font.setBold(true);
    // The scale applies to the label's own font: 1.4 gives a sheet title, 1.0 a headline that
    // differs only by being bold. pointSizeF is -1 for a font sized in pixels, so this relies on
    // one sized in points.
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

QPushButton* closeButton(const L10n& l10n, QDialog* dialog)
{
    auto* close = new QPushButton(translated(l10n, "COMMON.CLOSE"), dialog);
    // As the default button it also answers Enter; a click ends the dialog through accept.
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    return close;
}

// A help sheet of one size in every language: its title large, then a column of texts that
// `fill` adds, which wraps and scrolls, and Close.
QScrollArea* buildHelpSheet(QDialog& sheet, const L10n& l10n, std::string_view titleKey,
                            const std::function<void(QWidget* texts, QVBoxLayout* column)>& fill)
{
    // The sheet must not have a layout yet, which is why a rebuild deletes the old one first. The
    // scroll area is returned so that a caller can adjust it further.
    sheet.setModal(true);
    sheet.setWindowTitle(translated(l10n, titleKey));
    sheet.setFixedSize(520, 460);
    auto* layout = new QVBoxLayout(&sheet);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(heading(translated(l10n, titleKey), &sheet, 1.4));

    auto* scroll = new QScrollArea(&sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the width for the texts the same whether or not they
    // overflow, so lines wrap alike in every language.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* texts = new QWidget(scroll);
    auto* column = new QVBoxLayout(texts);
    column->setSpacing(10);
    // fill runs here, before this function returns, so callers may capture their locals by
    // reference.
    fill(texts, column);
    // The stretch takes the spare height, keeping short texts together at the top.
    column->addStretch(1);
    // The widget is handed over only once its layout is in place; QScrollArea needs that order to
    // size and show it.
    scroll->setWidget(texts);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(closeButton(l10n, &sheet));
    layout->addLayout(buttons);
    return scroll;
}

// A score's bar, drawn in tenths of a percent so 6.6 shows as such, whose spoken value is the score
// in words rather than the bar's own number.
class ScoreBar final : public QProgressBar {
public:
    ScoreBar(double percent, QString spoken, QWidget* parent) : QProgressBar(parent), percent_(percent), spoken_(std::move(spoken))
    {
        // The static initialiser registers the factory once, with the first bar. For objects that
        // are not a ScoreBar it returns null, which leaves them to Qt's other factories. While the
        // QProgressBar base is being built the cast fails too, as the object is not a ScoreBar
        // yet.
        static const bool installed = (QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
                                           auto* bar = dynamic_cast<ScoreBar*>(object);
                                           return bar ? new Accessible(bar) : nullptr;
                                       }),
                                       true);
        (void)installed;
        setRange(0, 1000);
        // With a range of 1000, one step is a tenth of a percent: 6.6 becomes 66 and 74 becomes
        // 740. Rounding keeps a product just under a whole number from losing a step.
        setValue(static_cast<int>(std::lround(percent * 10)));
        setTextVisible(false);
        // One made while the base bar was being built knows nothing of the score.
        if (auto* made = QAccessible::queryAccessibleInterface(this); made && !dynamic_cast<Accessible*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }

private:
    class Accessible final : public QAccessibleWidget, public QAccessibleValueInterface {
    public:
        explicit Accessible(ScoreBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}
        QString text(QAccessible::Text kind) const override
        {
            // Only the value is replaced by the words; the name set with setAccessibleName still
            // comes from the base class.
            return kind == QAccessible::Value ? bar()->spoken_ : QAccessibleWidget::text(kind);
        }
        void* interface_cast(QAccessible::InterfaceType type) override
        {
            // The cast matters because the result is a void pointer: the value interface is a
            // second base with its own address, so a plain "this" would point at the wrong part of
            // the object.
            return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                       : QAccessibleWidget::interface_cast(type);
        }
        // Reports the percentage on a scale of 0 to 100, with its fraction, not the bar's internal
        // 0 to 1000.
        QVariant currentValue() const override { return bar()->percent_; }
        // A score is for reading, so requests to change it are ignored.
        void setCurrentValue(const QVariant&) override {}
        QVariant maximumValue() const override { return 100; }
        QVariant minimumValue() const override { return 0; }
        QVariant minimumStepSize() const override { return 0; }

    private:
        // The cast holds because the constructor accepts only a ScoreBar.
        ScoreBar* bar() const { return static_cast<ScoreBar*>(widget()); }
    };

    double percent_;
    // Fixed at construction; a language change makes new bars with new words.
    QString spoken_;
};

std::string languageOf(const L10n& l10n)
{
    // Without a chosen language the lookups use "nl", so title and description always have a
    // translation key to try first.
    return l10n.language() ? l10n.language()->value() : std::string("nl");
}

} // namespace

std::string ModelInfoSheet::title(const DesktopModel& model, std::string_view language)
{
    // Any string found ends the search, even an empty one; only a missing or non-string entry
    // moves on to the next source.
    if (const auto* found = textAt(model.raw, {"translations", language, "titel"})) return *found;
    if (const auto* found = textAt(model.raw, {"titel"})) return *found;
    return model.label;
}

std::string ModelInfoSheet::description(const DesktopModel& model, std::string_view language, std::string_view edition)
{
    // A translation goes before the edition's text, so the edition only matters for languages that
    // have no "omschrijving" of their own.
    if (const auto* found = textAt(model.raw, {"translations", language, "omschrijving"})) return *found;
    if (const auto* found = textAt(model.raw, {"omschrijvingen", edition})) return *found;
    if (const auto* found = textAt(model.raw, {"omschrijving"})) return *found;
    // An empty result makes build() leave the description label out.
    return {};
}

double ModelInfoSheet::scorePercent(const DesktopModel& model, std::string_view member)
{
    const auto* profile = model.raw.objectValue() ? model.raw["profile"] : nullptr;
    const auto* scores = profile && profile->objectValue() ? (*profile)["uiScores"] : nullptr;
    const auto* score = scores && scores->objectValue() ? (*scores)[member] : nullptr;
    // Only a JSON number counts; a score written as a string is treated as missing.
    const auto number = score && score->kind() == JSONValue::Kind::Number ? score->doubleValue() : std::nullopt;
    // NaN has to be caught before the clamp: std::min(100.0, NaN) returns 100.0, which would draw
    // a full bar.
    if (!number || !std::isfinite(*number)) return 0;
    // Five points make 100 percent: 3.7 gives 74, while 6 gives 120 and is cut to 100, and -1 is
    // raised to 0.
    return std::max(0.0, std::min(100.0, *number * 20));
}

std::vector<std::string> ModelInfoSheet::profileTexts(const DesktopModel& model, std::string_view member)
{
    std::vector<std::string> result;
    const auto* profile = model.raw.objectValue() ? model.raw["profile"] : nullptr;
    const auto* list = profile && profile->objectValue() ? (*profile)[member] : nullptr;
    // A missing list and a value that is not an array both give an empty result, for which build()
    // adds no row.
    if (!list || !list->arrayValue()) return result;
    // Order and duplicates are kept and other kinds are skipped: ["1:1", 3, "16:9"] gives "1:1"
    // and "16:9".
    for (const auto& entry : *list->arrayValue())
        if (const auto* text = entry.stringValue()) result.push_back(*text);
    return result;
}

// The sheet keeps its own model, so a later rebuild does not depend on the caller's. The L10n is
// held by reference and must outlive the sheet.
ModelInfoSheet::ModelInfoSheet(DesktopModel model, const L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), l10n_(l10n)
{
    setObjectName(QStringLiteral("modelInfoSheet"));
    setModal(true);
    build();
}

// A language chosen while the sheet is open redraws its title, description and labels.
void ModelInfoSheet::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Without a layout nothing has been built yet, so there is nothing to redraw.
    if (event->type() != QEvent::LanguageChange || !layout()) return;
    // Only direct children are listed, because deleting one also deletes its descendants; a
    // recursive list would go on to pointers already freed.
    for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
    // The layout is not a widget, so the loop leaves it. It must go before build(), since a widget
    // that still has a layout does not accept another.
    delete layout();
    build();
}

// Fills an empty sheet from model_ and l10n_, both for the constructor and after a language
// change. It expects no child widgets or layout from an earlier run.
void ModelInfoSheet::build()
{
    const DesktopModel& model = model_;
    const L10n& l10n = l10n_;
    const auto language = languageOf(l10n);
    const auto name = QString::fromStdString(title(model, language));
    setWindowTitle(name);
    setFixedWidth(480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(heading(name, this, 1.4));
    const auto text = description(model, language, DesktopBrand::current().rawValue());
    if (!text.empty()) {
        auto* about = new QLabel(QString::fromStdString(text), this);
        about->setObjectName(QStringLiteral("modelInfoDescription"));
        about->setWordWrap(true);
        layout->addWidget(about);
    }

    // Fixed height without scrolling: rows that do not fit are cut off.
    auto* form = new QWidget(this);
    form->setFixedHeight(170);
    auto* rows = new QFormLayout(form);
    auto* identifier = new QLabel(QString::fromStdString(model.identifier), form);
    identifier->setFont(monospacedFont(calloutFont(identifier->font())));
    // Lets the user select the identifier with the mouse to copy it.
    identifier->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addRow(QString::fromStdString(model.provider), identifier);
    const auto* profile = model.raw.objectValue() ? model.raw["profile"] : nullptr;
    // Without "uiScores" the three bars are left out altogether; if it is there but lacks one
    // score, that bar is shown at 0.
    if (profile && profile->objectValue() && (*profile)["uiScores"]) {
        for (const auto& [key, member] : {std::pair{"ADMIN.MODELLEN.AI_PROVIDER.MODEL_INFO.SPEED", "snelheid"},
                                          std::pair{"ADMIN.MODELLEN.AI_PROVIDER.MODEL_INFO.INTELLIGENCE", "intelligentie"},
                                          std::pair{"ADMIN.MODELLEN.AI_PROVIDER.MODEL_INFO.COST", "kosten"}}) {
            const auto percent = scorePercent(model, member);
            // The spoken text gets the whole part of the percentage, so a score of 3.7 is passed
            // as "74".
            auto* bar = new ScoreBar(percent, translated(l10n, "ADMIN.MODELLEN.AI_PROVIDER.MODEL_INFO.SCORE_PERCENT",
                                                         {{"value", std::to_string(static_cast<int>(percent))}}),
                                     form);
            bar->setObjectName(QStringLiteral("modelInfoScore_") + QString::fromLatin1(member));
            bar->setFixedWidth(160);
            // The row's label is repeated as the bar's accessible name, so assistive tools can
            // announce which score the value belongs to.
            bar->setAccessibleName(translated(l10n, key));
            rows->addRow(translated(l10n, key), bar);
        }
    }
    for (const auto& [key, member] : {std::pair{"ADMIN.MODELLEN.AI_PROVIDER.MODEL_INFO.ASPECT_RATIOS", "aspectRatios"},
                                      std::pair{"ADMIN.MODELLEN.AI_PROVIDER.MODEL_INFO.ALIASES", "aliases"}}) {
        const auto texts = profileTexts(model, member);
        if (texts.empty()) continue;
        QStringList joined;
        for (const auto& entry : texts) joined << QString::fromStdString(entry);
        auto* value = new QLabel(joined.join(QStringLiteral(", ")), form);
        value->setWordWrap(true);
        rows->addRow(translated(l10n, key), value);
    }
    layout->addWidget(form);

    auto* buttons = new QHBoxLayout;
    const auto* link = textAt(model.raw, {"externeLink"});
    // StrictMode rejects malformed text instead of repairing it. A missing link gives an empty
    // QUrl, which is invalid as well, so neither gets a button.
    const QUrl source = link ? QUrl(QString::fromStdString(*link), QUrl::StrictMode) : QUrl();
    // A text without a scheme would be handed to the desktop as a local path, not a web page.
    if (source.isValid() && !source.scheme().isEmpty()) {
        auto* open = new QPushButton(translated(l10n, "ADMIN.MODELLEN.AI_PROVIDER.MODEL_INFO.SOURCE"), this);
        open->setObjectName(QStringLiteral("modelInfoSource"));
        open->setFlat(true);
        open->setCursor(Qt::PointingHandCursor);
        // The URL is captured by value because the local is gone by the time of a click.
        connect(open, &QPushButton::clicked, this, [source] { QDesktopServices::openUrl(source); });
        buttons->addWidget(open);
    }
    // The stretch keeps Close at the trailing edge, with or without the source button.
    buttons->addStretch(1);
    buttons->addWidget(closeButton(l10n, this));
    layout->addLayout(buttons);
}

InstructionsInfoSheet::InstructionsInfoSheet(const L10n& l10n, QWidget* parent) : QDialog(parent), l10n_(l10n)
{
    setObjectName(QStringLiteral("instructionsInfoSheet"));
    build();
}

// A language chosen while the sheet is open redraws every text in it.
void InstructionsInfoSheet::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::LanguageChange || !layout()) return;
    // Clears the sheet in the same order as ModelInfoSheet: widgets first, then the layout, so
    // that buildHelpSheet can install a new one.
    for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
    delete layout();
    build();
}

void InstructionsInfoSheet::build()
{
    const L10n& l10n = l10n_;
    // The returned scroll area is not needed here; its horizontal bar keeps the default policy.
    buildHelpSheet(*this, l10n, "SETTINGS.SYSTEM_PROMPT_DIALOG.TITLE", [&](QWidget* texts, QVBoxLayout* column) {
        const auto body = [&](const QString& text) {
            auto* label = new QLabel(text, texts);
            label->setWordWrap(true);
            column->addWidget(label);
        };
        const auto headline = [&](std::string_view key) { column->addWidget(heading(translated(l10n, key), texts, 1.0)); };
        body(translated(l10n, "SETTINGS.SYSTEM_PROMPT_DIALOG.INTRO"));
        headline("SETTINGS.SYSTEM_PROMPT_DIALOG.ETHICS_TITLE");
        body(translated(l10n, "SETTINGS.SYSTEM_PROMPT_DIALOG.ETHICS_TEXT"));
        body(translated(l10n, "SETTINGS.SYSTEM_PROMPT_DIALOG.ETHICS_EXAMPLES_TITLE"));
        // The number completes the key, ETHICS_EXAMPLE_1 to ETHICS_EXAMPLE_3, so another example
        // needs both a new text and a higher limit.
        for (int n = 1; n <= 3; ++n)
            body(QStringLiteral("• ") + translated(l10n, "SETTINGS.SYSTEM_PROMPT_DIALOG.ETHICS_EXAMPLE_" + std::to_string(n)));
        headline("SETTINGS.SYSTEM_PROMPT_DIALOG.PERSONAL_TITLE");
        body(translated(l10n, "SETTINGS.SYSTEM_PROMPT_DIALOG.PERSONAL_TEXT_1"));
        body(translated(l10n, "SETTINGS.SYSTEM_PROMPT_DIALOG.PERSONAL_TEXT_2"));
        headline("SETTINGS.SYSTEM_PROMPT_DIALOG.OPTIONAL_TITLE");
        body(translated(l10n, "SETTINGS.SYSTEM_PROMPT_DIALOG.OPTIONAL_TEXT"));
    });
}

const std::vector<std::string_view>& ToolsInfoSheet::topics()
{
    // Built on the first call and kept for the program's life; the views point at string literals,
    // so the returned reference and its elements stay valid.
    static const std::vector<std::string_view> stems{"ENVIRONMENT", "PERSONAL", "WORKING", "AUTO", "ENABLED", "DISABLED"};
    return stems;
}

// The L10n is used only during construction and is not stored.
ToolsInfoSheet::ToolsInfoSheet(const L10n& l10n, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("toolsInfoSheet"));
    auto* scroll = buildHelpSheet(*this, l10n, "SETTINGS.TOOLS_DIALOG.TITLE", [&](QWidget* texts, QVBoxLayout* column) {
        for (const auto stem : topics()) {
            // The stem "AUTO" gives the keys SETTINGS.TOOLS_DIALOG.AUTO_TITLE and
            // SETTINGS.TOOLS_DIALOG.AUTO_TEXT, so a new topic needs both texts.
            const auto key = "SETTINGS.TOOLS_DIALOG." + std::string(stem);
            auto* headline = heading(translated(l10n, key + "_TITLE"), texts, 1.0);
            // The size is passed along because a string_view does not promise a terminating zero.
            headline->setObjectName(QStringLiteral("toolsInfoTitle_") + QString::fromLatin1(stem.data(), static_cast<qsizetype>(stem.size())));
            column->addWidget(headline);
            auto* paragraph = new QLabel(translated(l10n, key + "_TEXT"), texts);
            paragraph->setWordWrap(true);
            column->addWidget(paragraph);
        }
    });
    // Turns off sideways scrolling for this sheet only; its paragraphs wrap to the width
    // available.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

} // namespace Korvane
