/*
 * Lets an administrator view, change and preview the house style of the organisation or of one
 * school. load() fetches the record into target_ and its branding into values_, and fillFields()
 * copies that into the inputs. An edit then goes through setText() or setFlag(), which change
 * values_ and note the key in dirty_. payload() narrows values_ to the noted keys, and writeNow()
 * sends just those once the question is confirmed, then loads again. sync() derives the visible
 * and enabled state of the widgets from these members, so a change to them has to be followed by
 * it.
 */
#include "Korvane/Admin/Branding/BrandingScreen.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }
// Colour rows differ from the others: they get a swatch and the "#rrggbb" placeholder.
bool isColourKey(std::string_view key) { return brandingFieldKind(key) == "color"; }
// "#rrggbb" exactly, as the swatch and the preview show it.
bool isShownColour(const std::string& text) { return brandingLuminance(text).has_value(); }
QLabel* caption(const QString& words, QWidget* parent)
{
    auto* label = new QLabel(words, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}
QLabel* sectionHeading(const QString& words, QWidget* parent)
{
    auto* label = new QLabel(words, parent);
    auto font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}
// The result goes into a style sheet, so text that is no complete colour, such as a half-typed
// "#12", is swapped for the fallback, a style sheet word like palette(text).
QString colourOr(const std::string& colour, const char* fallback)
{
    return isShownColour(colour) ? qt(colour) : QString::fromLatin1(fallback);
}

} // namespace

// Without a school the screen edits the organisation's own branding. The widgets are built once
// here and later only shown, hidden or refilled. The school argument is moved into school_, so the
// body has to read the member.
BrandingScreen::BrandingScreen(NativeAdminModel& model, L10n& l10n, std::optional<std::string> school, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), school_(std::move(school))
{
    setObjectName(QStringLiteral("brandingScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("brandingHeading"));
    auto font = heading_->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    heading_->setFont(font);
    bar->addWidget(heading_);
    bar->addStretch();
    close_ = new QPushButton(text("COMMON.CLOSE"), this);
    close_->setObjectName(QStringLiteral("brandingClose"));
    bar->addWidget(close_);
    layout->addLayout(bar);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("brandingError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #c62828;"));
    layout->addWidget(error_);
    retry_ = new QPushButton(text("DOCUMENT_PREVIEW.RETRY"), this);
    retry_->setObjectName(QStringLiteral("brandingRetry"));
    layout->addWidget(retry_, 0, Qt::AlignLeading);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    auto* centre = new QHBoxLayout(holder);
    content_ = new QWidget(holder);
    // Caps the line length on wide windows. Inside, the form and the previews share the width 3 to
    // 2.
    content_->setMaximumWidth(980);
    auto* columns = new QHBoxLayout(content_);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left, 3);
    columns->addSpacing(16);
    columns->addLayout(right, 2);
    centre->addWidget(content_, 1);
    centre->addStretch(0);
    scroll->setWidget(holder);
    layout->addWidget(scroll, 1);

    readOnly_ = new QLabel(text("BRANDING.READ_ONLY"), content_);
    readOnly_->setObjectName(QStringLiteral("brandingReadOnly"));
    readOnly_->setWordWrap(true);
    left->addWidget(readOnly_);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    // Labels above their fields leave the fields wide enough beside the previews.
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    // One row per table entry, so a new entry in brandingFieldTable() gets its input, swatch and
    // saving without more code here.
    for (const auto& entry : brandingFieldTable()) {
        const std::string key(entry.key);
        auto* row = new QWidget(content_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* edit = new QLineEdit(row);
        edit->setObjectName(qt("branding:" + key));
        if (isColourKey(key)) edit->setPlaceholderText(QStringLiteral("#rrggbb"));
        line->addWidget(edit, 1);
        auto* dot = new QLabel(row);
        dot->setFixedSize(26, 26);
        line->addWidget(dot);
        // The swatch of a text field is hidden but still made, because sync() looks one up for
        // each field with at(), which throws on an unknown key.
        if (!isColourKey(key)) dot->setVisible(false);
        form->addRow(text(entry.label), row);
        fields_[key] = edit;
        swatches_[key] = dot;
        // textEdited reports typing only, not setText(), so filling the form does not count as an
        // edit. The key is captured by value since the loop variable is gone when the signal
        // arrives.
        connect(edit, &QLineEdit::textEdited, this, [this, key](const QString& typed) { setText(key, typed.toStdString()); });
    }
    left->addLayout(form);
    hint_ = caption(text("BRANDING.INHERIT_HINT"), content_);
    hint_->setObjectName(QStringLiteral("brandingInheritHint"));
    left->addWidget(hint_);
    invalid_ = new QLabel(text("BRANDING.INVALID_FIELDS"), content_);
    invalid_->setObjectName(QStringLiteral("brandingInvalid"));
    invalid_->setWordWrap(true);
    invalid_->setStyleSheet(QStringLiteral("color: #c62828;"));
    left->addWidget(invalid_);
    allow_ = new QCheckBox(text("BRANDING.ALLOW_SCHOOL_BRANDING"), content_);
    allow_->setObjectName(QStringLiteral("brandingAllowSchools"));
    // Unlike textEdited, toggled also fires when code sets the box. That is why fillFields() and
    // setFlag() block its signals first.
    connect(allow_, &QCheckBox::toggled, this, [this](bool on) { setFlag("allowSchoolBranding", on); });
    left->addWidget(allow_);
    auto* buttons = new QHBoxLayout;
    save_ = new QPushButton(text("COMMON.SAVE"), content_);
    save_->setObjectName(QStringLiteral("brandingSave"));
    save_->setShortcut(QKeySequence::Save);
    reset_ = new QPushButton(text("BRANDING.RESET_DEFAULTS"), content_);
    reset_->setObjectName(QStringLiteral("brandingReset"));
    buttons->addWidget(save_);
    buttons->addWidget(reset_);
    buttons->addStretch();
    left->addLayout(buttons);
    left->addStretch();

    right->addWidget(sectionHeading(text("BRANDING.PREVIEW"), content_));
    // makeCard() parents its widgets to content_ and stores the title and contrast labels in
    // members, so it has to run after content_ exists and before the first sync().
    lightCard_ = makeCard(right, false);
    darkCard_ = makeCard(right, true);
    right->addStretch();

    // One box asks both questions, save and reset. resetPending_ remembers which of the two is
    // open.
    confirm_ = new QMessageBox(QMessageBox::Question, text("BRANDING.TITLE"), QString(), QMessageBox::NoButton, this);
    confirm_->setObjectName(QStringLiteral("brandingConfirm"));
    auto* yes = confirm_->addButton(text("COMMON.YES"), QMessageBox::AcceptRole);
    confirm_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    connect(confirm_, &QMessageBox::buttonClicked, this, [this, yes](QAbstractButton* button) {
        // Taken and cleared before the button is looked at, so a cancelled reset cannot turn a
        // later save answer into a reset.
        const bool reset = std::exchange(resetPending_, false);
        if (button != yes) return;
        if (reset) return applyReset();
        writeNow();
    });
    leave_ = new QMessageBox(QMessageBox::Warning, text("GROUP_PAGE.AI_POLICY.UNSAVED"), QString(), QMessageBox::NoButton, this);
    leave_->setObjectName(QStringLiteral("brandingLeave"));
    auto* discard = leave_->addButton(text("COMMON.CLOSE"), QMessageBox::DestructiveRole);
    leave_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    connect(leave_, &QMessageBox::buttonClicked, this, [this, discard](QAbstractButton* button) {
        // Discarding returns the screen to the stored house style.
        if (button == discard) load();
    });

    connect(save_, &QPushButton::clicked, this, &BrandingScreen::requestSave);
    connect(reset_, &QPushButton::clicked, this, &BrandingScreen::requestReset);
    connect(close_, &QPushButton::clicked, this, &BrandingScreen::requestClose);
    connect(retry_, &QPushButton::clicked, this, &BrandingScreen::load);
    // Other work on the same model also locks this screen: sync() reads model_.busy() again on
    // each change.
    connect(&model_, &NativeAdminModel::busyChanged, this, &BrandingScreen::sync);
    // Only a school's screen follows the model's school; the organisation's screen is not tied to
    // one.
    if (school_) {
        // Another school is a fresh screen: nothing of the previous one's edits carries over.
        connect(&model_, &NativeAdminModel::schoolIDChanged, this, [this] {
            // A signal that repeats the current school is ignored, which keeps the unsaved edits.
            if (model_.schoolID() == *school_) return;
            school_ = model_.schoolID();
            // Dropping target_ at once hides the content and makes canWrite() false, so nothing
            // can be edited or saved for the old school while the new one loads. If a load is
            // already running, load() returns here and the running one starts again when it ends.
            target_.reset();
            values_.clear();
            dirty_.clear();
            load();
        });
    }
    // Both calls come last because sync() touches nearly every widget made above.
    sync();
    load();
}

// Builds one preview card with its caption above and its contrast line below. The label names set
// here ("title", "link", "button") are the selectors in updatePreview()'s style sheet. Both cards
// can use the same names because each sheet is set on its own card.
QFrame* BrandingScreen::makeCard(QVBoxLayout* section, bool dark)
{
    auto* card = new QFrame(content_);
    card->setObjectName(dark ? QStringLiteral("brandingDarkCard") : QStringLiteral("brandingLightCard"));
    auto* stack = new QVBoxLayout(card);
    stack->setSpacing(12);
    stack->setContentsMargins(16, 16, 16, 16);
    auto* title = new QLabel(card);
    title->setObjectName(QStringLiteral("title"));
    auto font = title->font();
    font.setBold(true);
    title->setFont(font);
    auto* sample = new QLabel(text("BRANDING.TEXT_SAMPLE"), card);
    sample->setObjectName(QStringLiteral("text"));
    sample->setWordWrap(true);
    auto* link = new QLabel(text("BRANDING.LINK_SAMPLE"), card);
    link->setObjectName(QStringLiteral("link"));
    auto* button = new QLabel(text("BRANDING.BUTTON_TEXT"), card);
    button->setObjectName(QStringLiteral("button"));
    for (auto* item : {title, sample, link}) stack->addWidget(item);
    // Aligned to the leading edge so that the accent background hugs the words instead of filling
    // the card's width.
    stack->addWidget(button, 0, Qt::AlignLeading);
    (dark ? darkTitle_ : lightTitle_) = title;
    section->addWidget(caption(text(dark ? "BRANDING.DARK_THEME" : "BRANDING.LIGHT_THEME"), content_));
    section->addWidget(card);
    auto* contrast = caption(QString(), content_);
    contrast->setObjectName(dark ? QStringLiteral("brandingDarkContrast") : QStringLiteral("brandingLightContrast"));
    section->addWidget(contrast);
    (dark ? darkContrast_ : lightContrast_) = contrast;
    return card;
}

QString BrandingScreen::text(std::string_view key) const { return qt(l10n_.text(key)); }

// The right to write comes with the loaded record. Before a load, or when the flag is absent or
// not a boolean, the answer is no.
bool BrandingScreen::canWrite() const
{
    if (!target_) return false;
    const auto flag = target_->data.find("_nativeCanWriteModels");
    return flag != target_->data.end() && flag->second.boolValue().value_or(false);
}

// Collects only what was edited. With ten keys in values_ and one in dirty_, the result has one
// entry, so untouched values are not written back. An emptied field is still sent, as an empty
// string.
BrandingMap BrandingScreen::payload() const
{
    BrandingMap changed;
    for (const auto& key : dirty_)
        if (const auto found = values_.find(key); found != values_.end()) changed.insert_or_assign(key, found->second);
    return changed;
}

// Null for a key without an input, such as allowSchoolBranding, which is a check box.
QLineEdit* BrandingScreen::field(const std::string& key) const
{
    const auto found = fields_.find(key);
    return found == fields_.end() ? nullptr : found->second;
}

QLabel* BrandingScreen::swatch(const std::string& key) const
{
    const auto found = swatches_.find(key);
    return found == swatches_.end() ? nullptr : found->second;
}

// Runs one request at a time and replaces the edits with the stored state when it succeeds. The
// screen can be closed before the answer comes, so the callback reaches it through a QPointer, and
// it keeps the school it asked for to compare with the current one.
void BrandingScreen::load()
{
    if (loading_) return;
    loading_ = true;
    sync();
    loadBrandingTarget(model_, school_.value_or(""), [guard = QPointer<BrandingScreen>(this), asked = school_](AdminResult<AiPolicyTarget> result) {
        if (!guard) return;
        // Cleared before anything else, since the repeated load() below would otherwise return at
        // its first line.
        guard->loading_ = false;
        // A load for a school chosen before is overtaken by the one for the school chosen now.
        if (asked != guard->school_) return guard->load();
        if (!result) {
            // A failure leaves target_, values_ and dirty_ as they were. After an earlier
            // successful load the content therefore stays visible under the error.
            guard->loadError_ = userMessage(result.error());
            return guard->sync();
        }
        guard->loadError_.reset();
        guard->target_ = std::move(*result);
        // Reads the target just stored, so it has to follow the move above.
        guard->values_ = targetBranding(*guard->target_);
        guard->dirty_.clear();
        // Before sync(), because sync() takes the colours and the validity marks from the text in
        // the inputs.
        guard->fillFields();
        guard->sync();
    });
}

// Writes values_ into the widgets. Needed whenever values_ was changed without going through the
// inputs, as after a load or a reset.
void BrandingScreen::fillFields()
{
    const auto parent = target_ ? parentBranding(*target_) : BrandingMap{};
    for (const auto& [key, edit] : fields_) {
        const auto found = values_.find(key);
        const QSignalBlocker quiet(edit);
        // A value that is absent or not text shows as an empty field.
        edit->setText(found != values_.end() && found->second.stringValue() ? qt(*found->second.stringValue()) : QString());
        // An empty field of a school shows what it inherits.
        const auto inherited = parent.find(key);
        if (inherited != parent.end() && inherited->second.stringValue() && !inherited->second.stringValue()->empty())
            edit->setPlaceholderText(qt(*inherited->second.stringValue()));
        else
            edit->setPlaceholderText(isColourKey(key) ? QStringLiteral("#rrggbb") : QString());
    }
    // Without the blocker, setting the box would call setFlag() and a screen that was only loaded
    // would count as changed.
    const QSignalBlocker quiet(allow_);
    const auto allowed = values_.find("allowSchoolBranding");
    allow_->setChecked(allowed != values_.end() && allowed->second.boolValue().value_or(false));
}

// Takes typed text as well as direct calls. A key stays in dirty_ even if the old text is typed
// back; a load empties the set.
void BrandingScreen::setText(const std::string& key, const std::string& typed)
{
    if (!canWrite()) return;
    values_.insert_or_assign(key, AnyValue(typed));
    dirty_.insert(key);
    // While the user types, the input already holds this text and is left alone, because setText()
    // would move the cursor to the end.
    if (auto* edit = field(key); edit && edit->text().toStdString() != typed) {
        const QSignalBlocker quiet(edit);
        edit->setText(qt(typed));
    }
    sync();
}

void BrandingScreen::setFlag(const std::string& key, bool on)
{
    if (!canWrite()) return;
    values_.insert_or_assign(key, AnyValue(on));
    dirty_.insert(key);
    if (key == "allowSchoolBranding" && allow_->isChecked() != on) {
        const QSignalBlocker quiet(allow_);
        allow_->setChecked(on);
    }
    sync();
}

// Only opens the question. open() returns at once and the answer arrives in the buttonClicked
// handler. The check holds a direct call to the same conditions as a click.
void BrandingScreen::requestSave()
{
    if (!save_->isEnabled()) return;
    resetPending_ = false;
    confirm_->setWindowTitle(text("BRANDING.TITLE"));
    confirm_->setText(target_ ? qt(target_->title) : QString());
    confirm_->open();
}

void BrandingScreen::requestReset()
{
    if (!reset_->isEnabled()) return;
    resetPending_ = true;
    confirm_->setWindowTitle(text("BRANDING.RESET_DEFAULTS_CONFIRM_TITLE"));
    confirm_->setText(text("BRANDING.RESET_IDENTITY_CONFIRM_MESSAGE"));
    confirm_->open();
}

void BrandingScreen::requestClose()
{
    if (dirty_.empty()) return;
    leave_->open();
}

// Lays the reset values over values_ and marks them as edits, so Save becomes available and Close
// still offers the way back.
void BrandingScreen::applyReset()
{
    // Nothing is sent until the user saves; the permission for schools stays as it is.
    for (const auto& [key, value] : brandingResetPayload()) {
        values_.insert_or_assign(key, value);
        dirty_.insert(key);
    }
    fillFields();
    sync();
}

// Runs after the user says yes. The state is tested again because the school can change, and a
// load can start, while the question is open.
void BrandingScreen::writeNow()
{
    if (!target_ || loading_) return;
    saveBranding(model_, *target_, payload(), [guard = QPointer<BrandingScreen>(this)](bool saved) {
        if (!guard) return;
        // A refused save keeps the edits; the console's message bar says why.
        if (!saved) return guard->sync();
        // Loading again shows what was really stored and empties dirty_.
        guard->load();
    });
    sync();
}

// Brings the widgets in line with the members and changes none of the members itself, so it may be
// called at any time and any number of times.
void BrandingScreen::sync()
{
    const bool busy = model_.busy() || loading_;
    const bool loaded = target_.has_value();
    const bool writable = canWrite();
    heading_->setText(loaded ? qt(target_->title) : text("BRANDING.TITLE"));
    content_->setVisible(loaded);
    content_->setEnabled(!busy);
    error_->setText(qt(loadError_.value_or("")));
    error_->setVisible(loadError_.has_value());
    // Retry appears only when there is nothing to show and no load is on its way.
    retry_->setVisible(!loaded && !loading_);
    readOnly_->setVisible(loaded && !writable);
    hint_->setVisible(school_.has_value());
    allow_->setVisible(!school_.has_value());
    allow_->setEnabled(writable);
    for (const auto& [key, edit] : fields_) {
        edit->setReadOnly(!writable);
        const auto typed = edit->text().toStdString();
        // Each field is checked alone to place the red border. Saving depends on the check of the
        // changed values further down, so a stored value that fails here gets a border but does
        // not block a save that leaves it untouched.
        const bool valid = isValidBrandingPayload({{key, AnyValue(typed)}});
        edit->setStyleSheet(valid ? QString() : QStringLiteral("QLineEdit { border: 1px solid #c62828; }"));
        auto* dot = swatches_.at(key);
        if (!isColourKey(key)) continue;
        const bool shown = isShownColour(typed);
        // A radius of 13 is half of the swatch's 26 pixels and makes it round.
        dot->setStyleSheet(shown ? QStringLiteral("background: %1; border-radius: 13px; border: 1px solid palette(mid);").arg(qt(typed))
                                 : QString());
        dot->setToolTip(shown ? qt(typed) : QString());
    }
    const auto changed = payload();
    const bool valid = isValidBrandingPayload(changed);
    invalid_->setVisible(!valid);
    save_->setVisible(writable);
    reset_->setVisible(writable);
    // Saving needs the right to write, no running work, at least one edit and valid edits. Reset
    // needs only the first two.
    save_->setEnabled(writable && !busy && !dirty_.empty() && valid);
    reset_->setEnabled(writable && !busy);
    close_->setVisible(!dirty_.empty());
    close_->setEnabled(!busy);
    updatePreview();
}

// Draws both cards from values_, so unsaved edits show at once. The parent's branding and the
// record's title are passed along for what values_ leaves open.
void BrandingScreen::updatePreview()
{
    const auto parent = target_ ? parentBranding(*target_) : BrandingMap{};
    const auto fallback = target_ ? target_->title : std::string();
    for (const bool dark : {false, true}) {
        const auto look = brandingAppearance(values_, parent, fallback, dark);
        auto* card = previewCard(dark);
        const auto textColour = colourOr(look.text, "palette(text)");
        // The selectors with a name are more specific than the plain QLabel rule and win over its
        // colour. The values are filled in by one arg() call, so a percent sign in one of them is
        // not taken for another placeholder.
        card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 12px; } QLabel { color: %3; background: transparent; }"
                                           " QLabel#title { color: %4; } QLabel#link { color: %5; text-decoration: underline; }"
                                           " QLabel#button { color: %6; background: %7; border-radius: 8px; padding: 8px; }")
                                .arg(card->objectName(), colourOr(look.background, "transparent"), textColour,
                                     colourOr(look.titleColor, "palette(text)"), colourOr(look.primary, "palette(link)"),
                                     colourOr(look.onAccent, "palette(text)"), colourOr(look.accent, "transparent")));
        previewTitle(dark)->setText(qt(look.title));
        auto* line = contrastLine(dark);
        // Without a ratio the line is hidden. A ratio of exactly 4.5 counts as enough and reads
        // "4.50:1", with the decimal sign of the user's locale.
        const auto ratio = brandingContrast(look.text, look.background);
        line->setVisible(ratio.has_value());
        if (ratio)
            line->setText(text(*ratio >= 4.5 ? "BRANDING.CONTRAST_OK" : "BRANDING.CONTRAST_LOW") + QStringLiteral(" \u00b7 ")
                          + QLocale().toString(*ratio, 'f', 2) + QStringLiteral(":1"));
    }
}

// Ties the two routes to this screen. The organisation's route passes no school; the school route
// passes the one selected when the screen is made, and the screen follows later changes itself.
void registerBranding(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::branding, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new BrandingScreen(in.workspace.admin(), in.l10n, std::nullopt, parent);
    });
    console.registerScreen(AdminRoute::schoolBranding, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        auto& model = in.workspace.admin();
        return new BrandingScreen(model, in.l10n, model.schoolID(), parent);
    });
}

} // namespace Korvane::Admin
