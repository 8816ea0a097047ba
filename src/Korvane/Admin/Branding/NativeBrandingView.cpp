// How the house style screen, its logo section and its previews are laid out, edited and saved.

#include "Korvane/Admin/Branding/NativeBrandingView.h"

#include "Korvane/Admin/Branding/BrandingImageTile.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/DocumentTemplates/NativeDocumentTemplateEditor.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Messages/FilePreviewDialog.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/CaptionLabel.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Decides which rows get a swatch and the "#rrggbb" placeholder.
bool isColourKey(std::string_view key) { return brandingFieldKind(key) == "color"; }
// Turns a value such as "website" into the "WEBSITE" that ends a catalogue key. The parameter is
// an unsigned char because std::toupper is undefined for negative values, which plain char can
// hold for bytes outside ASCII.
std::string upper(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}
// Copies a text member out of a value. An absent member and one that is not text both give
// nullopt, so callers choose one default for the two cases.
std::optional<std::string> textAt(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member && member->stringValue() ? std::optional(*member->stringValue()) : std::nullopt;
}
// Writes the colour anew from its parsed form instead of passing on the typed text, so only a
// well-formed "#rrggbb" or the fallback reaches a style sheet. "#AB12CD" comes out as "#ab12cd".
QString colourOr(const std::string& colour, const QString& fallback)
{
    const auto shown = brandingColor(colour);
    return shown ? shown->name(QColor::HexRgb) : fallback;
}

} // namespace

// Accepts exactly a hash sign and six hexadecimal digits. "#ff8000" is read as 0xff8000 and split
// into 255, 128 and 0, which gives the fractions 1.0, about 0.502 and 0.0. The short form "#fff"
// is refused by its length.
std::optional<QColor> brandingColor(std::string_view text)
{
    if (text.size() != 7 || text.front() != '#') return std::nullopt;
    std::uint32_t number = 0;
    const auto* end = text.data() + text.size();
    // All digits are checked first because from_chars stops quietly at the first character it
    // cannot use: "#12zz34" would otherwise be read as 0x12. After this check the parse cannot
    // fail, and six digits always fit in 32 bits.
    if (!std::ranges::all_of(text.substr(1), [](unsigned char c) { return std::isxdigit(c) != 0; })) return std::nullopt;
    std::from_chars(text.data() + 1, end, number, 16);
    return QColor::fromRgbF(float((number >> 16) & 0xff) / 255.f, float((number >> 8) & 0xff) / 255.f, float(number & 0xff) / 255.f, 1.f);
}

QLabel* NativeBrandingView::errorLabel() const { return error_->textLabel(); }

// Builds the widgets once, connects them and starts the first load. The optional dismiss callback
// is how the screen leaves when the user discards edits; without it, discarding reloads the stored
// state in place. Without a school the organisation's own branding is edited.
NativeBrandingView::NativeBrandingView(NativeAdminModel& model, L10n& l10n, std::optional<std::string> school, QWidget* parent,
                               std::function<void()> dismiss)
    : QWidget(parent), model_(model), l10n_(l10n), school_(std::move(school)), dismiss_(std::move(dismiss))
{
    setObjectName(QStringLiteral("brandingScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    heading_ = headingLabel(QString(), this, 1.3);
    heading_->setObjectName(QStringLiteral("brandingHeading"));
    close_ = new QPushButton(text("COMMON.CLOSE"), this);
    close_->setObjectName(QStringLiteral("brandingClose"));
    addTitleRow(layout, heading_, {close_});
    progress_ = loadingBar(this, QStringLiteral("brandingProgress"));
    layout->addWidget(progress_, 0, Qt::AlignLeading);
    // The console's message area: a save's outcome is the model's notice or error, not this screen's.
    consoleMessages_ = new AdminMessages(model_, this);
    layout->addWidget(consoleMessages_);
    const auto message = addMessageLine(layout, this, text("DOCUMENT_PREVIEW.RETRY"), QStringLiteral("branding"));
    error_ = message.error;
    retry_ = message.retry;

    // The rest of the form hangs under content_, so sync() can hide or lock all of it with one
    // call while the title row and the message lines stay usable.
    content_ = addContentColumn(layout, this, 980);
    auto* whole = new QVBoxLayout(content_);
    // One column: the identity, the permission, the preview, the logos, then Save and Reset.
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    whole->addLayout(left);
    whole->addSpacing(12);
    whole->addLayout(right);

    readOnly_ = new QLabel(text("BRANDING.READ_ONLY"), content_);
    readOnly_->setObjectName(QStringLiteral("brandingReadOnly"));
    readOnly_->setWordWrap(true);
    left->addWidget(readOnly_);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    // Each table entry becomes one row. fields_ and swatches_ are filled together and share their
    // keys, which sync() relies on when it looks up a swatch with at().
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
        // Text fields keep a hidden swatch so that the lookup in sync() finds one for them too.
        if (!isColourKey(key)) dot->setVisible(false);
        form->addRow(text(entry.label), row);
        fields_[key] = edit;
        swatches_[key] = dot;
        // Fires for typing only, so fillFields() can set texts without marking them as edits. The
        // key is copied into the lambda because it must outlive the loop.
        connect(edit, &QLineEdit::textEdited, this, [this, key](const QString& typed) { setText(key, typed.toStdString()); });
    }
    left->addLayout(form);
    hint_ = captionLabel(text("BRANDING.INHERIT_HINT"), content_);
    hint_->setObjectName(QStringLiteral("brandingInheritHint"));
    left->addWidget(hint_);
    detect_ = new QPushButton(text("BRANDING.DETECT"), content_);
    detect_->setObjectName(QStringLiteral("brandingDetect"));
    left->addWidget(detect_, 0, Qt::AlignLeading);
    warningsLabel_ = captionLabel(QString(), content_);
    warningsLabel_->setObjectName(QStringLiteral("brandingWarnings"));
    left->addWidget(warningsLabel_);
    allow_ = new QCheckBox(text("BRANDING.ALLOW_SCHOOL_BRANDING"), content_);
    allow_->setObjectName(QStringLiteral("brandingAllowSchools"));
    // toggled also fires when code changes the box, so the places that do this block its signals.
    connect(allow_, &QCheckBox::toggled, this, [this](bool on) { setFlag("allowSchoolBranding", on); });
    left->addWidget(allow_);
    // The row is made here, but it joins the layout further down, after the logos.
    auto* buttons = new QHBoxLayout;
    save_ = new QPushButton(text("COMMON.SAVE"), content_);
    save_->setObjectName(QStringLiteral("brandingSave"));
    save_->setShortcut(QKeySequence::Save);
    reset_ = new QPushButton(text("BRANDING.RESET_DEFAULTS"), content_);
    reset_->setObjectName(QStringLiteral("brandingReset"));
    buttons->addWidget(save_);
    buttons->addWidget(reset_);
    buttons->addStretch();

    right->addWidget(headingLabel(text("BRANDING.PREVIEW"), content_));
    lightCard_ = makeCard(right, false);
    darkCard_ = makeCard(right, true);
    // The logos take the whole width below: their pictures stand side by side.
    whole->addSpacing(12);
    whole->addWidget(headingLabel(text("BRANDING.LOGO_PROPOSALS"), content_));
    // Parent of the logo widgets, including the candidate frames that rebuildCandidates() makes
    // and throws away.
    logoSection_ = new QWidget(content_);
    logoSection_->setObjectName(QStringLiteral("brandingLogos"));
    auto* logos = new QVBoxLayout(logoSection_);
    logos->setContentsMargins(0, 0, 0, 0);
    uploadRow_ = new QWidget(logoSection_);
    auto* uploads = new QVBoxLayout(uploadRow_);
    uploads->setContentsMargins(0, 0, 0, 0);
    auto* uploadButtons = new QHBoxLayout;
    uploadLight_ = new QPushButton(text("BRANDING.LOGO_LIGHT_BG"), uploadRow_);
    uploadLight_->setObjectName(QStringLiteral("brandingUploadLight"));
    uploadDark_ = new QPushButton(text("BRANDING.LOGO_DARK_BG"), uploadRow_);
    uploadDark_->setObjectName(QStringLiteral("brandingUploadDark"));
    uploadButtons->addWidget(uploadLight_);
    uploadButtons->addWidget(uploadDark_);
    uploadButtons->addStretch();
    uploads->addLayout(uploadButtons);
    uploads->addWidget(captionLabel(text("BRANDING.UPLOAD_LOGO"), uploadRow_));
    logos->addWidget(uploadRow_);
    transparent_ = new QCheckBox(text("BRANDING.LOGO_TRANSPARENCY"), logoSection_);
    transparent_->setObjectName(QStringLiteral("brandingLogoTransparent"));
    logos->addWidget(transparent_);
    // Holds one frame per logo candidate, in list order. The position in this layout is therefore
    // the row number used by candidateAt() and the row buttons.
    candidates_ = new QVBoxLayout;
    candidates_->setSpacing(10);
    logos->addLayout(candidates_);
    // Offers to save the copy that downloadLogo() fetched, and is shown only while that copy
    // exists.
    downloadShare_ = new QPushButton(text("BRANDING.LOGO_DOWNLOAD"), logoSection_);
    downloadShare_->setObjectName(QStringLiteral("brandingLogoShare"));
    logos->addWidget(downloadShare_, 0, Qt::AlignLeading);
    whole->addWidget(logoSection_);
    // Save and reset come last, below the logos they also save.
    whole->addSpacing(12);
    whole->addLayout(buttons);
    whole->addStretch();
    connect(detect_, &QPushButton::clicked, this, &NativeBrandingView::detectBranding);
    // The variant names the background the logo is meant for and travels on to the upload through
    // variant_.
    connect(uploadLight_, &QPushButton::clicked, this, [this] { chooseLogo("light"); });
    connect(uploadDark_, &QPushButton::clicked, this, [this] { chooseLogo("dark"); });
    connect(transparent_, &QCheckBox::toggled, this, [this](bool on) { setFlag("logoDarkBackgroundTransparent", on); });
    connect(downloadShare_, &QPushButton::clicked, this, &NativeBrandingView::saveDownloadedLogo);

    // One box serves save and reset, and resetPending_ tells the answer which was asked.
    confirm_ = new QMessageBox(QMessageBox::Question, text("BRANDING.TITLE"), QString(), QMessageBox::NoButton, this);
    confirm_->setObjectName(QStringLiteral("brandingConfirm"));
    auto* yes = confirm_->addButton(text("COMMON.YES"), QMessageBox::AcceptRole);
    confirm_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    connect(confirm_, &QMessageBox::buttonClicked, this, [this, yes](QAbstractButton* button) {
        // Cleared whatever the answer is, so a cancelled reset leaves nothing behind for the next
        // question.
        const bool reset = std::exchange(resetPending_, false);
        if (button == yes) confirmAction(reset);
    });
    // The title again in the box, as its only text: not every window manager shows a dialog's title.
    leave_ = new QMessageBox(QMessageBox::Warning, text("GROUP_PAGE.AI_POLICY.UNSAVED"), text("GROUP_PAGE.AI_POLICY.UNSAVED"),
                             QMessageBox::NoButton, this);
    leave_->setObjectName(QStringLiteral("brandingLeave"));
    auto* discard = leave_->addButton(text("COMMON.CLOSE"), QMessageBox::DestructiveRole);
    leave_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    connect(leave_, &QMessageBox::buttonClicked, this, [this, discard](QAbstractButton* button) {
        if (button != discard) return;
        // Returns straight after the callback, since leaving the page may take this screen away.
        // Without a callback, load() drops the edits instead.
        if (dismiss_) return dismiss_();
        load();
    });

    connect(save_, &QPushButton::clicked, this, &NativeBrandingView::requestSave);
    connect(reset_, &QPushButton::clicked, this, &NativeBrandingView::requestReset);
    connect(close_, &QPushButton::clicked, this, &NativeBrandingView::requestClose);
    connect(retry_, &QPushButton::clicked, this, &NativeBrandingView::load);
    // Work started elsewhere on the shared model locks this screen as well, and its end unlocks
    // it.
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeBrandingView::sync);
    // The screen keeps the school it was opened for: on the "school-branding" route the console builds a
    // fresh screen for another school, and a screen pushed for a school of its own stays on it.
    sync();
    // Starts last, when the widgets that load() updates through sync() all exist.
    load();
}

// Builds a sample card and the contrast line under it, and stores the title and contrast labels
// for the chosen theme. The object names given to the labels are what the style sheet in
// updatePreview() selects by, so a rename has to be made in both places.
QFrame* NativeBrandingView::makeCard(QVBoxLayout* section, bool dark)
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
    // Keeps the accent background as wide as the words rather than the whole card.
    stack->addWidget(button, 0, Qt::AlignLeading);
    (dark ? darkTitle_ : lightTitle_) = title;
    section->addWidget(card);
    auto* contrast = captionLabel(QString(), content_);
    contrast->setObjectName(dark ? QStringLiteral("brandingDarkContrast") : QStringLiteral("brandingLightContrast"));
    section->addWidget(contrast);
    (dark ? darkContrast_ : lightContrast_) = contrast;
    return card;
}

QString NativeBrandingView::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Says no until a record is loaded, and also when its flag is absent or not a boolean. setText(),
// setFlag() and the logo choices ask here, so a read-only record cannot gather edits.
bool NativeBrandingView::canWrite() const
{
    if (!target_) return false;
    const auto flag = target_->data.find("_nativeCanWriteModels");
    return flag != target_->data.end() && flag->second.boolValue().value_or(false);
}

// Narrows values_ to the keys in dirty_, so a save leaves the other stored values alone. If only
// the website and one colour were edited, the map has two entries. A key that was marked but has
// no value is left out.
BrandingMap NativeBrandingView::payload() const
{
    BrandingMap changed;
    for (const auto& key : dirty_)
        if (const auto found = values_.find(key); found != values_.end()) changed.insert_or_assign(key, found->second);
    return changed;
}

// Null for a key without a text input, such as logoCandidates or the flags; callers have to test
// for it.
QLineEdit* NativeBrandingView::field(const std::string& key) const
{
    const auto found = fields_.find(key);
    return found == fields_.end() ? nullptr : found->second;
}

QLabel* NativeBrandingView::swatch(const std::string& key) const
{
    const auto found = swatches_.find(key);
    return found == swatches_.end() ? nullptr : found->second;
}

// Fetches the record and starts the form afresh from it. A second call during a load does nothing.
// The answer may come after the screen is gone, hence the QPointer.
void NativeBrandingView::load()
{
    if (loading_) return;
    loading_ = true;
    sync();
    loadBrandingTarget(model_, school_.value_or(""), [guard = QPointer<NativeBrandingView>(this), asked = school_](AdminResult<NativeAiPolicyTarget> result) {
        if (!guard) return;
        // Has to come before the other branches: the sync() they call would otherwise still show
        // the screen as busy.
        guard->loading_ = false;
        // A load for a school chosen before is overtaken by the one for the school chosen now.
        if (asked != guard->school_) return guard->load();
        if (!result) {
            // Only the error changes. A record loaded earlier stays on screen together with its
            // edits.
            guard->loadError_ = userMessage(result.error());
            return guard->sync();
        }
        guard->loadError_.reset();
        guard->target_ = std::move(*result);
        guard->values_ = targetBranding(*guard->target_);
        // Whatever this adds to values_ is not marked in dirty_, so opening the screen does not
        // count as a change.
        addStoredLogoCandidates(guard->values_);
        guard->dirty_.clear();
        guard->warnings_.clear();
        guard->logoError_.reset();
        // Forces the logo rows to be rebuilt even if the list is the same, because their picture
        // tiles were made with the previous target_.
        guard->shownLogos_.reset();
        // sync() reads the inputs for the website test and the swatches, so they have to be filled
        // first.
        guard->fillFields();
        guard->sync();
    });
}

// Copies values_ into the inputs and boxes. It is called after a load, a reset, a detection or a
// logo choice, which change values_ behind the widgets' backs.
void NativeBrandingView::fillFields()
{
    const auto parent = target_ ? parentBranding(*target_) : BrandingMap{};
    for (const auto& [key, edit] : fields_) {
        const auto found = values_.find(key);
        const QSignalBlocker quiet(edit);
        // An absent value and one that is not text both leave the field empty, which lets the
        // placeholder show.
        edit->setText(found != values_.end() && found->second.stringValue() ? qt(*found->second.stringValue()) : QString());
        // An empty field of a school shows what it inherits.
        const auto inherited = parent.find(key);
        if (inherited != parent.end() && inherited->second.stringValue() && !inherited->second.stringValue()->empty())
            edit->setPlaceholderText(qt(*inherited->second.stringValue()));
        else
            edit->setPlaceholderText(isColourKey(key) ? QStringLiteral("#rrggbb") : QString());
    }
    // Setting either box would otherwise run setFlag() and mark its key as edited by a mere
    // refresh.
    const QSignalBlocker still(transparent_);
    const auto transparent = values_.find("logoDarkBackgroundTransparent");
    transparent_->setChecked(transparent != values_.end() && transparent->second.boolValue().value_or(false));
    const QSignalBlocker quiet(allow_);
    const auto allowed = values_.find("allowSchoolBranding");
    allow_->setChecked(allowed != values_.end() && allowed->second.boolValue().value_or(false));
}

// Records one text edit and refreshes the screen. An empty text is kept and sent as an empty
// value. Typing the old text back does not take the key out of dirty_.
void NativeBrandingView::setText(const std::string& key, const std::string& typed)
{
    if (!canWrite()) return;
    values_.insert_or_assign(key, AnyValue(typed));
    dirty_.insert(key);
    // Differs only when the call did not come from the input itself. Writing the same text back
    // while the user types would throw the cursor to the end.
    if (auto* edit = field(key); edit && edit->text().toStdString() != typed) {
        const QSignalBlocker quiet(edit);
        edit->setText(qt(typed));
    }
    sync();
}

// Records a flag and, when the call did not come from its check box, brings that box along with
// its signal blocked, so the change is not recorded a second time.
void NativeBrandingView::setFlag(const std::string& key, bool on)
{
    if (!canWrite()) return;
    values_.insert_or_assign(key, AnyValue(on));
    dirty_.insert(key);
    if (key == "logoDarkBackgroundTransparent" && transparent_->isChecked() != on) {
        const QSignalBlocker quiet(transparent_);
        transparent_->setChecked(on);
    }
    if (key == "allowSchoolBranding" && allow_->isChecked() != on) {
        const QSignalBlocker quiet(allow_);
        allow_->setChecked(on);
    }
    sync();
}

// Asks before saving. open() does not wait, so the work goes on in the buttonClicked handler,
// which reads resetPending_.
void NativeBrandingView::requestSave()
{
    if (!save_->isEnabled()) return;
    resetPending_ = false;
    // The title in the box as well as in its frame: not every window manager shows a dialog's title.
    confirm_->setWindowTitle(text("BRANDING.TITLE"));
    confirm_->setText(confirm_->windowTitle());
    // Names the record about to be changed, so the user can see whether it is the organisation or
    // a school.
    confirm_->setInformativeText(target_ ? qt(target_->title) : QString());
    confirm_->open();
}

void NativeBrandingView::requestReset()
{
    if (!reset_->isEnabled()) return;
    resetPending_ = true;
    confirm_->setWindowTitle(text("BRANDING.RESET_DEFAULTS_CONFIRM_TITLE"));
    confirm_->setText(confirm_->windowTitle());
    confirm_->setInformativeText(text("BRANDING.RESET_IDENTITY_CONFIRM_MESSAGE"));
    confirm_->open();
}

// With nothing edited there is nothing to ask; sync() also hides the Close button in that case.
void NativeBrandingView::requestClose()
{
    if (dirty_.empty()) return;
    leave_->open();
}

void NativeBrandingView::confirmAction(bool reset)
{
    if (reset) return resetToDefaults();
    save();
}

// Puts the reset values into values_ as ordinary edits. Keys outside the reset payload, a logo
// slot for example if it is not part of it, keep their value.
void NativeBrandingView::resetToDefaults()
{
    // Nothing is sent until the user saves; the permission for schools stays as it is.
    for (const auto& [key, value] : brandingResetPayload()) {
        values_.insert_or_assign(key, value);
        dirty_.insert(key);
    }
    // Needed because the loop writes to values_ directly and the inputs would go on showing the
    // old texts.
    fillFields();
    sync();
}

// Sends the edited keys. The state is tested once more, since it may have changed while the
// question was open.
void NativeBrandingView::save()
{
    if (!target_ || loading_) return;
    saveBranding(model_, *target_, payload(), [guard = QPointer<NativeBrandingView>(this)](bool saved) {
        if (!guard) return;
        // finishSave() is handed two ways to go on: sync(), which keeps the edits on screen, and
        // load(), which replaces them with the stored state.
        finishSave(guard->model_, saved, [&] { guard->sync(); }, [&] { guard->load(); });
    });
    // Picks up the model's busy state right after the call, so the form locks if the save is under
    // way.
    sync();
}

// Derives the look of the screen from the members. Call it after changing any of them, and after
// fillFields() when both are needed, because the website and the swatches are read from the
// inputs.
void NativeBrandingView::sync()
{
    // Three sources lock the form: the shared model, this screen's own load, and a detection or
    // logo step.
    const bool busy = model_.busy() || loading_ || logoBusy_;
    const bool loaded = target_.has_value();
    const bool writable = canWrite();
    heading_->setText(loaded ? qt(target_->title) : text("BRANDING.TITLE"));
    content_->setVisible(loaded);
    content_->setEnabled(!busy);
    progress_->setVisible(busy);
    // A failed logo step is the newer news and goes before a load error.
    const auto shownError = logoError_ ? logoError_ : loadError_;
    error_->setMessage(qt(shownError.value_or("")));
    const auto website = field("websiteUrl") ? field("websiteUrl")->text() : QString();
    // Detection needs an address that starts with "http". A text starting with "www" leaves the
    // button off.
    detect_->setEnabled(writable && !busy && website.startsWith(QStringLiteral("http")));
    QStringList warned;
    for (const auto& warning : warnings_) warned << qt(warning);
    warningsLabel_->setText(warned.join(QLatin1Char('\n')));
    warningsLabel_->setVisible(!warnings_.empty());
    uploadRow_->setVisible(writable);
    transparent_->setEnabled(writable);
    downloadShare_->setVisible(downloadURL_.has_value());
    // Cheap on most calls, since it returns early when nothing in the logo list has changed.
    rebuildCandidates();
    retry_->setVisible(!loaded && !loading_);
    readOnly_->setVisible(loaded && !writable);
    hint_->setVisible(school_.has_value());
    allow_->setVisible(!school_.has_value());
    allow_->setEnabled(writable);
    for (const auto& [key, edit] : fields_) {
        edit->setEnabled(writable);
        const auto typed = edit->text().toStdString();
        auto* dot = swatches_.at(key);
        if (!isColourKey(key)) continue;
        const auto shown = brandingColor(typed);
        // Uses the colour's own name rather than the typed text. The radius of 13 is half the
        // swatch's size and makes it a circle.
        dot->setStyleSheet(shown ? QStringLiteral("background: %1; border-radius: 13px; border: 1px solid palette(mid);").arg(shown->name())
                                 : QString());
        dot->setToolTip(shown ? qt(typed) : QString());
    }
    const auto changed = payload();
    // Only the edited values are checked, so a stored value that nobody touched cannot block a
    // save.
    const bool valid = isValidBrandingPayload(changed);
    save_->setVisible(writable);
    reset_->setVisible(writable);
    save_->setEnabled(writable && !busy && !dirty_.empty() && valid);
    reset_->setEnabled(writable && !busy);
    // Close is there to drop edits, so it shows only while there are some.
    close_->setVisible(!dirty_.empty());
    close_->setEnabled(!busy);
    // The console asks before another section replaces a screen with open changes.
    setProperty("unsavedEdits", !dirty_.empty());
    // The navigation's back button would leave without the question, or in the middle of a step.
    setProperty("holdsBack", busy || !dirty_.empty());
    updatePreview();
}

// Repaints both cards from values_, unsaved edits included, with the parent's branding and the
// record's title passed along for what is left open.
void NativeBrandingView::updatePreview()
{
    const auto parent = target_ ? parentBranding(*target_) : BrandingMap{};
    const auto fallback = target_ ? target_->title : std::string();
    for (const bool dark : {false, true}) {
        const auto look = brandingAppearance(values_, parent, fallback, dark);
        auto* card = previewCard(dark);
        // A colour that is none leaves its text in the card's own colour, and its background clear.
        const auto textColour = colourOr(look.text, QStringLiteral("palette(text)"));
        const auto clear = QStringLiteral("transparent");
        // One arg() call fills the seven places, so no inserted value is searched for placeholders
        // again. The rules with a label name override the plain QLabel colour.
        card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 12px; } QLabel { color: %3; background: transparent; }"
                                           " QLabel#title { color: %4; } QLabel#link { color: %5; text-decoration: underline; }"
                                           " QLabel#button { color: %6; background: %7; border-radius: 8px; padding: 8px; }")
                                .arg(card->objectName(), colourOr(look.background, clear), textColour,
                                     colourOr(look.titleColor, textColour), colourOr(look.primary, textColour),
                                     colourOr(look.onAccent, textColour), colourOr(look.accent, clear)));
        previewTitle(dark)->setText(qt(look.title));
        auto* line = contrastLine(dark);
        // Text and background may yield no ratio, and then the line is hidden. From 4.5 upwards
        // the contrast passes: 4.5 itself reads as good, 4.4 as low.
        const auto ratio = brandingContrast(look.text, look.background);
        line->setVisible(ratio.has_value());
        if (ratio)
            line->setText(text(*ratio >= 4.5 ? "BRANDING.CONTRAST_OK" : "BRANDING.CONTRAST_LOW") + QStringLiteral(" \u00b7 ")
                          + QLocale().toString(*ratio, 'f', 2) + QStringLiteral(":1"));
    }
}

// The downloaded copy belongs to the screen and goes with it. This runs before Qt deletes the
// child widgets, so an open preview can still be closed properly.
NativeBrandingView::~NativeBrandingView() { removeDownloadedLogo(); }

// The logo helpers change values_ themselves and return the keys they touched. Without this step
// payload() would leave those changes out of the save.
void NativeBrandingView::markChanged(const std::vector<std::string>& keys)
{
    for (const auto& key : keys) dirty_.insert(key);
}

// Looks the row up in the current list and returns a copy, which stays valid if the list changes
// during a request. A negative row or one past the end gives nullopt, and callers then do nothing.
std::optional<AnyValue> NativeBrandingView::candidateAt(int row) const
{
    const auto list = logoCandidatesOf(values_);
    if (row < 0 || row >= static_cast<int>(list.size())) return std::nullopt;
    return list[static_cast<std::size_t>(row)];
}

int NativeBrandingView::candidateRows() const { return candidates_->count(); }

QWidget* NativeBrandingView::candidateRow(int row) const
{
    auto* item = row >= 0 && row < candidates_->count() ? candidates_->itemAt(row) : nullptr;
    return item ? item->widget() : nullptr;
}

// Rebuilds the logo rows from values_, but only if something they show has changed. Otherwise each
// keystroke in a text field would recreate the rows and their picture tiles through sync().
void NativeBrandingView::rebuildCandidates()
{
    const bool writable = canWrite();
    // Everything a row depends on is gathered into one map: the list, the right to write and the
    // two chosen slots. A new dependency of the rows has to be added here too, or they would go
    // stale.
    AnyValue::Map shown{{"list", AnyValue(logoCandidatesOf(values_))}, {"writable", AnyValue(writable)}};
    for (const auto* key : {"logoLightBackground", "logoDarkBackground"})
        if (const auto found = values_.find(key); found != values_.end()) shown.insert_or_assign(key, found->second);
    if (shownLogos_ == shown) return;
    shownLogos_ = shown;
    // takeAt() hands the layout item to the caller but leaves the widget with its parent, so the
    // two are disposed of separately.
    while (auto* item = candidates_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            // Not deleted at once, because this can run inside the click of a button in that very
            // row. Hiding it first keeps the old row from showing until it goes.
            widget->deleteLater();
        }
        delete item;
    }
    // Points into values_, which must not change while the loop below runs.
    const auto light = values_.contains("logoLightBackground") ? values_.at("logoLightBackground").stringValue() : nullptr;
    const auto dark = values_.contains("logoDarkBackground") ? values_.at("logoDarkBackground").stringValue() : nullptr;
    const auto list = logoCandidatesOf(values_);
    for (std::size_t index = 0; index < list.size(); ++index) {
        const auto& candidate = list[index];
        const int row = static_cast<int>(index);
        auto* frame = new QFrame(logoSection_);
        frame->setObjectName(QStringLiteral("brandingLogoCandidate"));
        frame->setFrameShape(QFrame::StyledPanel);
        auto* stack = new QVBoxLayout(frame);
        stack->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        // A candidate that names no origin is labelled as an existing logo, and one that names no
        // treatment as an original.
        const auto origin = textAt(candidate, "origin").value_or("existing");
        const auto treatment = textAt(candidate, "treatment");
        // The service sends lower-case values ("website", "transparent") while every catalogue key is upper
        // case: a key built from the value as sent would show as a missing text.
        auto* line = new QLabel(text("BRANDING.LOGO_ORIGIN_" + upper(origin)) + QStringLiteral(" \u00b7 ")
                                    + text("BRANDING.LOGO_TREATMENT_" + upper(treatment.value_or("original"))),
                                frame);
        line->setObjectName(QStringLiteral("origin"));
        stack->addWidget(line);
        const auto url = textAt(candidate, "url");
        // The picture tile is made only for a candidate with an address, and only for someone who
        // may write.
        if (target_ && url && writable) stack->addWidget(new BrandingImageTile(model_, l10n_, *target_, *url, frame), 0, Qt::AlignLeading);
        bool empty = false;
        if (const auto* warnings = candidate["warnings"]; warnings && warnings->arrayValue())
            for (const auto& warning : *warnings->arrayValue()) {
                if (!warning.stringValue()) continue;
                // The "empty" warning switches off the use buttons of this row. Preparing and
                // downloading stay possible.
                empty = empty || *warning.stringValue() == "empty";
                auto* note = captionLabel(text("BRANDING.LOGO_WARNING_" + upper(*warning.stringValue())), frame);
                note->setObjectName(QStringLiteral("warning"));
                stack->addWidget(note);
            }
        const auto address = url.value_or("");
        // Chosen logos are recognised by address. One candidate can carry both labels when it
        // fills both slots.
        if (light && *light == address) stack->addWidget(new QLabel(text("BRANDING.LOGO_SELECTED_LIGHT"), frame));
        if (dark && *dark == address) stack->addWidget(new QLabel(text("BRANDING.LOGO_SELECTED_DARK"), frame));
        if (writable) {
            auto* buttons = new QHBoxLayout;
            auto* actions = new QHBoxLayout;
            for (const std::string choice : {"light", "dark", "both"}) {
                auto* use = new QPushButton(text("BRANDING.LOGO_USE_" + upper(choice)), frame);
                use->setObjectName(qt("use:" + choice));
                use->setEnabled(!empty);
                // Row and choice are captured by value. They stay right because a changed list
                // leads to new rows with new numbers.
                connect(use, &QPushButton::clicked, this, [this, row, choice] { applyLogoCandidate(row, choice); });
                buttons->addWidget(use);
            }
            // Preparing is offered only for a picture marked as original, not for one that already
            // carries another treatment.
            if (treatment == "original") {
                auto* prepare = new QPushButton(text("BRANDING.LOGO_PREPARE"), frame);
                prepare->setObjectName(QStringLiteral("prepare"));
                connect(prepare, &QPushButton::clicked, this, [this, row] { prepareLogo(row); });
                actions->addWidget(prepare);
            }
            auto* download = new QPushButton(text("BRANDING.LOGO_DOWNLOAD"), frame);
            download->setObjectName(QStringLiteral("download"));
            connect(download, &QPushButton::clicked, this, [this, row] { downloadLogo(row); });
            actions->addWidget(download);
            buttons->addStretch();
            actions->addStretch();
            stack->addLayout(buttons);
            stack->addLayout(actions);
        }
        candidates_->addWidget(frame);
    }
}

// Common end of a failed detection or logo step. It lifts the lock set by logoBusy_ and shows the
// reason; values_ and dirty_ keep what they had.
void NativeBrandingView::failLogo(const AdminError& error)
{
    logoBusy_ = false;
    logoError_ = userMessage(error);
    sync();
}

// Asks the backend to read a house style from the website and lays the findings over values_ as
// edits. Nothing is stored until the user saves.
void NativeBrandingView::detectBranding()
{
    // logoBusy_ admits one step at a time, shared by detection, upload, preparation and download.
    if (!target_ || logoBusy_) return;
    logoBusy_ = true;
    sync();
    const auto website = values_.contains("websiteUrl") ? values_.at("websiteUrl").stringValue() : nullptr;
    BrandingMap payload{{"url", AnyValue(website ? *website : std::string())},
                        {"language", AnyValue(InterfaceLanguageSetting::current())}};
    callBrandingFunction(model_, "detecteerHuisstijlVanWebsite", *target_, std::move(payload),
                         [guard = QPointer<NativeBrandingView>(this)](AdminResult<BrandingMap> reply) {
                             if (!guard) return;
                             if (!reply) return guard->failLogo(reply.error());
                             // applyLogoDetection() changes values_ in place and returns the
                             // touched keys, which have to be marked to be part of the save.
                             guard->markChanged(applyLogoDetection(guard->values_, *reply));
                             guard->warnings_ = detectionWarnings(*reply);
                             guard->logoError_.reset();
                             // Cleared before sync(), which would otherwise keep the form locked.
                             guard->logoBusy_ = false;
                             guard->fillFields();
                             guard->sync();
                         });
}

// Notes the variant, asks for a file and passes it on. A set chooser_ takes the place of the file
// dialog. An empty path means the choice was cancelled.
void NativeBrandingView::chooseLogo(const std::string& variant)
{
    if (!canWrite()) return;
    variant_ = variant;
    const auto path = chooser_ ? chooser_()
                               : QFileDialog::getOpenFileName(this, text("BRANDING.UPLOAD_LOGO"), QString(),
                                                              text("BRANDING.LOGO_FILES") + QStringLiteral(" (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.svg)"));
    if (!path.isEmpty()) importLogoFile(path);
}

// Reads the chosen file, checks its size and hands the bytes to uploadLogo(). The format is not
// examined here.
void NativeBrandingView::importLogoFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened or read says why in its own words.
    const auto fileFailure = [&file] { return AdminError{"Korvane.LogoFile", file.error(), file.errorString().toStdString()}; };
    if (!file.open(QIODevice::ReadOnly)) return failLogo(fileFailure());
    // One byte past the limit tells an oversized file without reading it all.
    const auto bytes = file.read(qint64(maximumLogoBytes) + 1);
    // Tested before the size, so that a read error is reported as such and not as an empty file.
    if (file.error() != QFileDevice::NoError) return failLogo(fileFailure());
    if (bytes.isEmpty() || std::size_t(bytes.size()) > maximumLogoBytes) return failLogo(unavailableFailure());
    uploadLogo(bytes);
}

// Sends the bytes as base64, which makes them a third larger, and adds the returned address to the
// candidates. It uses the variant noted by chooseLogo().
void NativeBrandingView::uploadLogo(const QByteArray& bytes)
{
    if (!target_ || logoBusy_) return;
    logoBusy_ = true;
    sync();
    // The work gets its own copies of the bytes, the target, the variant and the model's scope and
    // schools, so it does not touch the screen or the model. The guard is only passed on to
    // onMainThread(), where the screen is used again.
    inBackground([bytes, target = *target_, variant = variant_, scope = model_.scope(), schools = model_.schools(),
                  guard = QPointer<NativeBrandingView>(this)] {
        // The file goes as it is: the backend prepares the logo.
        auto reply = callBrandingFunction(*scope, schools, "uploadBrandingLogo", target,
                                          {{"variant", AnyValue(variant)}, {"base64", AnyValue(bytes.toBase64().toStdString())}});
        onMainThread(guard, [reply = std::move(reply), variant](NativeBrandingView& screen) {
            if (!reply) return screen.failLogo(reply.error());
            const auto url = reply->find("url");
            // An empty address would empty the chosen slot, dropping the logo it held.
            if (url == reply->end() || !url->second.stringValue() || url->second.stringValue()->empty())
                return screen.failLogo(unavailableFailure());
            screen.markChanged(addUploadedLogo(screen.values_, *url->second.stringValue(), variant));
            // Has to be cleared before prepareLogo() below, which returns at once while a step is
            // running. The row passed there is the last one: with three candidates it is 2.
            screen.logoBusy_ = false;
            screen.logoError_.reset();
            screen.sync();
            // The new picture is prepared at once; a failure there keeps it in its slot.
            screen.prepareLogo(static_cast<int>(logoCandidatesOf(screen.values_).size()) - 1);
        });
    });
}

// Puts a candidate into the light slot, the dark slot or both, as an unsaved edit.
void NativeBrandingView::applyLogoCandidate(int row, const std::string& choice)
{
    const auto candidate = candidateAt(row);
    if (!candidate || !canWrite()) return;
    // The full qualification is needed: inside the class the plain name finds this method and
    // hides the free function that does the work.
    markChanged(::Korvane::Admin::applyLogoCandidate(values_, *candidate, choice));
    // The choice may also change the transparency flag in values_, so the boxes are refilled
    // before sync().
    fillFields();
    sync();
}

// Asks the backend for prepared versions of one candidate and merges them into the list. It is
// called from a row's button and directly after an upload.
void NativeBrandingView::prepareLogo(int row)
{
    const auto candidate = candidateAt(row);
    if (!target_ || logoBusy_ || !candidate) return;
    logoBusy_ = true;
    sync();
    const auto url = textAt(*candidate, "url");
    BrandingMap payload{{"url", AnyValue(url.value_or(""))}, {"origin", preparationOrigin(*candidate)}};
    callBrandingFunction(model_, "prepareBrandingLogo", *target_, std::move(payload),
                         [guard = QPointer<NativeBrandingView>(this), prepared = *candidate](AdminResult<BrandingMap> reply) {
                             if (!guard) return;
                             if (!reply) return guard->failLogo(reply.error());
                             const auto found = reply->find("candidates");
                             const auto* list = found != reply->end() ? found->second.arrayValue() : nullptr;
                             // The answer is used only if it is a list with at least one entry and
                             // all entries are maps. Anything else fails as a whole and leaves the
                             // present list untouched.
                             if (!list || list->empty()
                                 || !std::ranges::all_of(*list, [](const AnyValue& entry) { return entry.mapValue() != nullptr; }))
                                 return guard->failLogo(unavailableFailure());
                             auto merged = mergePreparedLogoCandidates(logoCandidatesOf(guard->values_), prepared, *list);
                             guard->values_.insert_or_assign("logoCandidates", AnyValue(std::move(merged)));
                             // The merged list is an edit like any other and is kept only if the
                             // user saves.
                             guard->dirty_.insert("logoCandidates");
                             guard->logoError_.reset();
                             guard->logoBusy_ = false;
                             guard->sync();
                         });
}

// Fetches a candidate's picture, writes it to a private copy in the preview folder and shows it.
// Saving it elsewhere is a separate step through the share button.
void NativeBrandingView::downloadLogo(int row)
{
    const auto candidate = candidateAt(row);
    if (!target_ || logoBusy_ || !candidate) return;
    logoBusy_ = true;
    sync();
    BrandingMap payload{{"url", AnyValue(textAt(*candidate, "url").value_or(""))}};
    callBrandingFunction(model_, "downloadBrandingLogo", *target_, std::move(payload),
                         [guard = QPointer<NativeBrandingView>(this)](AdminResult<BrandingMap> reply) {
                             if (!guard) return;
                             if (!reply) return guard->failLogo(reply.error());
                             const auto bytes = decodedLogo(*reply);
                             if (!bytes) return guard->failLogo(unavailableFailure());
                             // Drops the earlier copy and its preview first, so at most one copy
                             // exists. It runs only after the new bytes have been decoded.
                             guard->removeDownloadedLogo();
                             const auto type = reply->find("contentType");
                             // Without a content type in the answer the picture is treated as a
                             // PNG.
                             const auto extension = logoFileExtension(type != reply->end() && type->second.stringValue()
                                                                          ? std::string_view(*type->second.stringValue())
                                                                          : std::string_view("image/png"));
                             // A failed write says why in its own words, as an unreadable chosen file does.
                             std::error_code why;
                             const auto folder = NativeDocumentTemplateEditor::ensurePreviewFolder(&why);
                             if (!folder) return guard->failLogo(AdminError{"Korvane.LogoFile", why.value(), why.message()});
                             // A fresh identifier in the name keeps two downloads from sharing one
                             // file.
                             const auto file = *folder / ("branding-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + "."
                                                          + std::string(extension));
                             QSaveFile out(QString::fromStdString(file.string()));
                             // The order matters. Permissions are limited to the owner before any
                             // byte is written, a short write counts as a failure, and commit()
                             // gives the file its final name only when the rest succeeded. On
                             // failure no partial file appears under that name.
                             if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                                 || out.write(bytes->data(), qint64(bytes->size())) != qint64(bytes->size()) || !out.commit())
                                 return guard->failLogo(AdminError{"Korvane.LogoFile", out.error(), out.errorString().toStdString()});
                             // Set only after the commit, so downloadURL_ does not name a file
                             // that was never finished.
                             guard->downloadURL_ = file;
                             guard->logoError_.reset();
                             guard->logoBusy_ = false;
                             guard->sync();
                             guard->showDownloadedLogo();
                         });
}

// Opens the copy in a preview that deletes itself when closed. preview_ remembers which dialog
// belongs to the current copy.
void NativeBrandingView::showDownloadedLogo()
{
    if (!downloadURL_) return;
    auto* dialog = new FilePreviewDialog(QString::fromStdString(downloadURL_->string()), this);
    dialog->setObjectName(QStringLiteral("brandingLogoPreview"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOpener([this](const QUrl& url) { Korvane::openAddress(url, this, l10n_); });
    preview_ = dialog;
    // Closing the preview ends the copy; the share button goes with it.
    connect(dialog, &QDialog::finished, this, [guard = QPointer<NativeBrandingView>(this), dialog] {
        // Only the dialog still held in preview_ may remove the copy. One that
        // removeDownloadedLogo() is closing itself is no longer held there and does nothing.
        if (guard && guard->preview_ == dialog) guard->removeDownloadedLogo();
    });
    // Not modal: the share button on the screen is used while the logo shows.
    dialog->show();
}

// Copies the downloaded logo to a place the user picks. The suggested name keeps the type, for
// example "logo.png" for a copy that ends in ".png". The copy itself stays until its preview
// closes.
void NativeBrandingView::saveDownloadedLogo()
{
    if (!downloadURL_) return;
    const auto source = QString::fromStdString(downloadURL_->string());
    const auto suggested = QStringLiteral("logo.") + QFileInfo(source).suffix();
    const auto target = saveChooser_ ? saveChooser_(suggested) : QFileDialog::getSaveFileName(this, text("BRANDING.LOGO_DOWNLOAD"), suggested);
    if (target.isEmpty()) return;
    QFile in(source);
    // QSaveFile leaves a file already at the target untouched until commit(), so a failed copy
    // does not damage it.
    QSaveFile out(target);
    // Stops at the first step that fails; without a commit nothing is put in place.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) || out.write(in.readAll()) < 0 || !out.commit())
        return failLogo(unavailableFailure());
}

// Closes the preview, deletes the copy and hides the share button. It may be called repeatedly:
// without a copy it returns at once.
void NativeBrandingView::removeDownloadedLogo()
{
    if (!downloadURL_) return;
    // The preview of the copy closes with it; cleared first, so its closing does not come back here.
    if (auto* shown = preview_.data()) {
        preview_.clear();
        shown->close();
    }
    std::error_code ignored;
    // Uses the form that reports by error code instead of throwing, because this also runs from
    // the destructor. A file that is already gone is no problem.
    std::filesystem::remove(*downloadURL_, ignored);
    downloadURL_.reset();
    // Done here directly rather than through sync(), which would refresh the whole screen and is
    // not wanted during destruction.
    if (downloadShare_) downloadShare_->setVisible(false);
}

// Ties the organisation and school routes to this screen.
void registerBranding(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::branding, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new NativeBrandingView(in.workspace.admin(), in.l10n, std::nullopt, parent);
    });
    console.registerScreen(AdminRoute::schoolBranding, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        auto& model = in.workspace.admin();
        // Stays empty unless the inputs name a school, and then discarding edits reloads the form
        // instead of leaving it.
        std::function<void()> dismiss;
        // A school's screen pushed from the organisation editor closes by going back along the path.
        if (in.school)
            dismiss = [&workspace = in.workspace] {
                auto path = workspace.path();
                if (path.empty()) return;
                // Removing the last step goes back one page: a path of three entries becomes one
                // of two. An empty path has nowhere to go back to.
                path.pop_back();
                workspace.setPath(std::move(path));
            };
        // A school named in the inputs goes before the one selected in the model. The choice is
        // made once, when the screen is created.
        return new NativeBrandingView(model, in.l10n, in.school.value_or(model.schoolID()), parent, std::move(dismiss));
    });
}

} // namespace Korvane::Admin
