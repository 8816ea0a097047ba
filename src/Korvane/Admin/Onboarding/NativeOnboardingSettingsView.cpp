// How the console's first-login pop-up screen is laid out and saves after a question.

#include "Korvane/Admin/Onboarding/NativeOnboardingSettingsView.h"

#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Admin/Shell/AdminVideoLink.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/WrappingScrollArea.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"

#include <QComboBox>
#include <QProgressBar>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Turns an audience into the form used in translation keys, "medewerker" into "MEDEWERKER". The
// characters pass as unsigned char because toupper is undefined for negative values, which a plain
// char can hold for bytes outside ASCII.
std::string upper(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}
// Decimal digits with an optional sign, else 0: an emptied or mistyped interval keeps Save off.
std::int64_t wholeNumber(const QString& typed)
{
    auto text = typed.toStdString();
    // from_chars accepts a minus but no plus, so "+6" has to lose its sign to be read as 6.
    if (!text.empty() && text.front() == '+') text.erase(0, 1);
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be used up: "12" gives 12, while "12a" stops at the "a" and gives 0, as
    // does a number too large for 64 bits. Zero lies below the smallest interval the settings
    // check accepts.
    return text.empty() || error != std::errc() || stop != end ? 0 : value;
}

} // namespace

// Builds the fixed frame once: title row, messages, progress, error line, scroll area, Save and
// the two dialogs. The audience sections are not made here but in rebuild(), after each load. All
// widgets must exist before the first rebuild(), because its closing sync() uses them without null
// checks.
NativeOnboardingSettingsView::NativeOnboardingSettingsView(NativeAdminModel& model, std::shared_ptr<NativeInspirationModel> inspiration, L10n& l10n,
                                   QWidget* parent)
    : QWidget(parent), model_(model), inspiration_(std::move(inspiration)), l10n_(l10n)
{
    setObjectName(QStringLiteral("onboardingScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = headingLabel(QString(), this, 1.15);
    NativeNavigationTitle{"ADMIN.WAARSCHUWINGEN.TITLE", "Admin"}.apply(*this, title, l10n_);
    close_ = new QPushButton(text("COMMON.CLOSE"), this);
    close_->setObjectName(QStringLiteral("onboardingClose"));
    addTitleRow(layout, title, {close_});
    // The model's error of a refused save and its notice of a saved one.
    messages_ = new AdminMessages(model_, this);
    layout->addWidget(messages_);
    progress_ = runningBar(this, QStringLiteral("onboardingProgress"));
    layout->addWidget(progress_);
    const auto message = addMessageLine(layout, this, text("DOCUMENT_PREVIEW.RETRY"));
    error_ = message.error;
    retry_ = message.retry;
    readOnly_ = captionLabel(text("ADMIN.AI_POLICY.READ_ONLY"), this);
    layout->addWidget(readOnly_);
    content_ = new QWidget(this);
    form_ = new QVBoxLayout(content_);
    layout->addWidget(wrappingScrollArea(this, content_), 1);
    save_ = Admin::saveButton(text("COMMON.SAVE"), QStringLiteral("onboardingSave"), this);
    layout->addWidget(save_, 0, Qt::AlignLeading);

    // The write hangs on this question: requestSave() only opens it, and accepting it runs
    // writeNow().
    confirm_ = Admin::confirmation(this, text("ADMIN.WAARSCHUWINGEN.TITLE"), text("ADMIN.WAARSCHUWINGEN.TITLE"), text("COMMON.SAVE"),
                            text("COMMON.CANCEL"), [this] { writeNow(); }, QStringLiteral("onboardingConfirm"));
    // The title again in the box, as its only text: not every window manager shows a dialog's title.
    leave_ = new QMessageBox(QMessageBox::Warning, text("GROUP_PAGE.AI_POLICY.UNSAVED"), text("GROUP_PAGE.AI_POLICY.UNSAVED"),
                             QMessageBox::NoButton, this);
    leave_->setObjectName(QStringLiteral("onboardingLeave"));
    auto* discard = leave_->addButton(text("COMMON.CLOSE"), QMessageBox::DestructiveRole);
    leave_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    // Only the discard button acts; cancelling closes the question and leaves the edits as they
    // were.
    connect(leave_, &QMessageBox::buttonClicked, this, [this, discard](QAbstractButton* button) {
        if (button == discard) dismiss();
    });
    connect(close_, &QPushButton::clicked, this, &NativeOnboardingSettingsView::requestClose);
    connect(retry_, &QPushButton::clicked, this, &NativeOnboardingSettingsView::load);
    connect(save_, &QPushButton::clicked, this, &NativeOnboardingSettingsView::requestSave);
    // A save or other action on the shared model changes what may be edited, so the controls are
    // worked out again whenever its busy state changes.
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeOnboardingSettingsView::sync);
    // Without a record this adds no sections and only puts the controls in their starting state;
    // load() then brings in the data.
    rebuild();
    load();
}

QString NativeOnboardingSettingsView::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

// Editing needs a loaded record, no load or model action under way, one of the two administrator
// roles, and the record's own write flag. A role alone is not enough.
bool NativeOnboardingSettingsView::canEdit() const
{
    if (!target_ || loading_ || model_.busy() || (!model_.hasRole("badmin") && !model_.hasRole("super"))) return false;
    const auto flag = target_->data.find("_nativeCanWriteModels");
    // A missing flag or one that is not a Boolean counts as no permission.
    return flag != target_->data.end() && flag->second.boolValue() == true;
}

QPlainTextEdit* NativeOnboardingSettingsView::textField(const std::string& audience) const
{
    // Null for an audience without a section, as before the first load, after a failed one, or
    // when the edition leaves the audience out. The pointer lasts only until the next rebuild().
    const auto found = sections_.find(audience);
    return found == sections_.end() ? nullptr : found->second.text;
}
QComboBox* NativeOnboardingSettingsView::frequencyPicker(const std::string& audience) const
{
    const auto found = sections_.find(audience);
    return found == sections_.end() ? nullptr : found->second.frequency;
}
QLineEdit* NativeOnboardingSettingsView::intervalField(const std::string& audience) const
{
    const auto found = sections_.find(audience);
    return found == sections_.end() ? nullptr : found->second.months;
}

// Reads the tenant record and the videos in the background, then replaces the working values on
// the main thread. A successful load discards unsaved edits, so callers that care must ask first,
// as the Close button does.
void NativeOnboardingSettingsView::load()
{
    // A second call during a load is ignored, so two results can never overwrite each other.
    if (loading_) return;
    loading_ = true;
    sync();
    struct Loaded {
        AdminResult<NativeAiPolicyTarget> record;
        AdminResult<std::vector<NativeContentItem>> videos;
    };
    // The videos' titles in the feed's content language.
    const auto language = inspiration_ ? inspiration_->language() : std::string("nl");
    // Everything the background step needs is captured here, the language by value; the screen
    // itself is touched only in the main-thread step.
    inBackground([scope = model_.scope(), language, guard = QPointer<NativeAdminModel>(&model_),
                  screen = QPointer<NativeOnboardingSettingsView>(this)] {
        // The videos are read only after the record succeeded. Otherwise the record's error fills
        // both results, which saves a useless query.
        auto record = fetchTenantRecord(*scope);
        auto videos = record ? loadOnboardingVideos(*scope, language)
                             : AdminResult<std::vector<NativeContentItem>>(std::unexpected(record.error()));
        // Shared so that the main-thread step can move both results out: the captures of its
        // lambda are const, but what the pointer refers to is not.
        auto loaded = std::make_shared<Loaded>(Loaded{std::move(record), std::move(videos)});
        onMainThread(guard, [screen, loaded](NativeAdminModel&) {
            // The screen may have been destroyed while the read was running.
            if (!screen) return;
            // Cleared before rebuild(), because canEdit() answers false during a load and the new
            // sections would be created disabled.
            screen->loading_ = false;
            // A failed record or video list drops the record; the working values stay.
            if (!loaded->record || !loaded->videos) {
                // Without a record rebuild() makes no sections, and sync() hides Save and offers
                // Retry.
                screen->target_.reset();
                screen->loadError_ = userMessage(!loaded->record ? loaded->record.error() : loaded->videos.error());
                return screen->rebuild();
            }
            screen->target_ = std::move(*loaded->record);
            screen->videos_ = std::move(*loaded->videos);
            const std::string product(screen->model_.services().edition.productName());
            // The suggested pop-up texts, with the product name filled in, keyed by audience. They
            // are used only where the record has no text of its own.
            std::map<std::string, std::string, std::less<>> defaults;
            for (const auto& audience : onboardingAudiences())
                defaults[audience] = screen->l10n_.text("DEFAULT_POPUP_TEXTS." + upper(audience), {{"appTitle", product}});
            // Missing fields are filled in here without marking the screen as changed. A default
            // is therefore shown at once but stored only when the administrator saves some edit,
            // since a save writes all the values together.
            screen->values_ = onboardingPopupValues(screen->target_->data, defaults);
            screen->loadError_.reset();
            screen->dirty_ = false;
            screen->rebuild();
        });
    });
}

// The single way in for edits from the fields. It does not rebuild, so the cursor and focus stay
// where the user is typing. Any edit marks the screen as changed, even one that restores the
// loaded value; only a load, a save or a discard clears the mark.
void NativeOnboardingSettingsView::set(const std::string& key, AnyValue value)
{
    values_.insert_or_assign(key, std::move(value));
    dirty_ = true;
    sync();
}

// Makes the sections anew from target_, values_ and videos_. Edits live in values_ and not in the
// widgets, so nothing typed is lost by throwing the widgets away.
void NativeOnboardingSettingsView::rebuild()
{
    // Taking an item out of a layout does not delete its widget, so the two are released
    // separately. The widget is hidden at once, since deleteLater() waits for the event loop and
    // the old section would otherwise show beside the new one. The stretch at the end has no
    // widget.
    while (auto* item = form_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These pointers refer to the widgets just scheduled for deletion.
    sections_.clear();
    if (target_) {
        // A missing value or one that is not text reads as empty.
        const auto textOf = [this](const std::string& key) {
            const auto found = values_.find(key);
            return found != values_.end() && found->second.stringValue() ? QString::fromStdString(*found->second.stringValue()) : QString();
        };
        // The edition decides which audiences get a section. values_ still holds the keys of every
        // audience, so one without a section is checked and saved along with the others.
        for (const auto& audience : BrandPolicy(model_.services().edition == DesktopBrand::school ? NativeBrand::school : NativeBrand::corporate)
                                       .withoutPupilEntries(onboardingAudiences())) {
            const auto aud = upper(audience);
            // The audience's name fills its section's header.
            const auto name = l10n_.text("BEWERK_OMGEVING.TENANT.DYNAMIC_LABELS.SCHOOL." + aud);
            auto* box = new QGroupBox(QString::fromStdString(l10n_.text("ADMIN.WAARSCHUWINGEN." + aud + "_TITLE", {{"label", name}})),
                                      content_);
            auto* layout = new QVBoxLayout(box);
            const auto named = [&](const std::string& key) { return QString::fromStdString(l10n_.text(key, {{"label", name}})); };
            layout->addWidget(captionLabel(named("ADMIN.WAARSCHUWINGEN." + aud + "_DESCRIPTION"), box));
            Section section;
            section.text = new QPlainTextEdit(textOf(audience + "PopupTekst"), box);
            section.text->setObjectName(QString::fromStdString(audience + "PopupTekst"));
            section.text->setAccessibleName(named("ADMIN.WAARSCHUWINGEN.POPUP_TEKST"));
            // Sized by the font: at a line spacing of 16 pixels the field is between 76 and 204
            // pixels high, after which it scrolls.
            const int line = section.text->fontMetrics().lineSpacing();
            section.text->setMinimumHeight(line * 4 + 12);
            section.text->setMaximumHeight(line * 12 + 12);
            layout->addWidget(new QLabel(named("ADMIN.WAARSCHUWINGEN.POPUP_TEKST"), box));
            layout->addWidget(section.text);
            layout->addWidget(captionLabel(text("ADMIN.WAARSCHUWINGEN.POPUP_HINT"), box));
            // Connected after the text was set in the constructor, so filling the field does not
            // count as an edit.
            connect(section.text, &QPlainTextEdit::textChanged, this, [this, audience, field = section.text] {
                set(audience + "PopupTekst", AnyValue(field->toPlainText().toStdString()));
            });

            auto* form = new QFormLayout;
            section.frequency = new QComboBox(box);
            // The item's data is the value that is stored, and its label is only the translation.
            section.frequency->addItem(text("ADMIN.WAARSCHUWINGEN.FREQUENTIE.EENMALIG"), QStringLiteral("eenmalig"));
            section.frequency->addItem(text("ADMIN.WAARSCHUWINGEN.FREQUENTIE.PERIODIEK"), QStringLiteral("periodiek"));
            // A stored value that matches neither item gives index -1 and shows no choice. Save
            // then stays off until one is picked.
            section.frequency->setCurrentIndex(section.frequency->findData(textOf(audience + "PopupFrequentie")));
            form->addRow(text("ADMIN.WAARSCHUWINGEN.FREQUENTIE_LABEL"), section.frequency);
            layout->addLayout(form);

            section.interval = new QWidget(box);
            auto* intervalLayout = new QVBoxLayout(section.interval);
            intervalLayout->setContentsMargins(0, 0, 0, 0);
            auto* intervalForm = new QFormLayout;
            const auto months = values_.find(audience + "PopupIntervalMaanden");
            // The Boolean test comes first, so that a stored true leaves the field empty instead
            // of appearing as a number. It remains in values_ and keeps Save off until an interval
            // is typed.
            const auto number = months != values_.end() && !months->second.boolValue() ? months->second.numberValue() : std::nullopt;
            section.months = new QLineEdit(number ? QString::number(*number) : QString(), section.interval);
            section.months->setObjectName(QString::fromStdString(audience + "PopupIntervalMaanden"));
            section.months->setMaximumWidth(120);
            intervalForm->addRow(text("ADMIN.WAARSCHUWINGEN.INTERVAL_LABEL"), section.months);
            intervalLayout->addLayout(intervalForm);
            intervalLayout->addWidget(captionLabel(text("ADMIN.WAARSCHUWINGEN.INTERVAL_HINT"), section.interval));
            // Hiding affects the display only. The interval keeps its value and is checked and
            // saved under "eenmalig" too.
            section.interval->setVisible(textOf(audience + "PopupFrequentie") == QStringLiteral("periodiek"));
            layout->addWidget(section.interval);
            // textEdited reports typing only, not text set by code. Typing "6" stores 6; clearing
            // the field stores 0, which disables Save.
            connect(section.months, &QLineEdit::textEdited, this, [this, audience](const QString& typed) {
                set(audience + "PopupIntervalMaanden", AnyValue(wholeNumber(typed)));
            });
            // activated reports the user's own choice, so setCurrentIndex above does not mark the
            // screen as changed. The captured picker and interval belong to the same box and go
            // away together with it.
            connect(section.frequency, &QComboBox::activated, this, [this, audience, picker = section.frequency, interval = section.interval](int index) {
                const auto value = picker->itemData(index).toString();
                interval->setVisible(value == QStringLiteral("periodiek"));
                set(audience + "PopupFrequentie", AnyValue(value.toStdString()));
            });

            auto* videoForm = new QFormLayout;
            section.video = new QComboBox(box);
            section.video->setObjectName(QString::fromStdString(audience + "VerplichteEersteInlogVideoId"));
            section.video->addItem(text("ADMIN.WAARSCHUWINGEN.REQUIRED_VIDEO_NONE"), QString());
            for (const auto& video : videos_) {
                // Each audience is offered only the videos marked for it.
                if (!isOnboardingVideoFor(video, audience)) continue;
                section.video->addItem(QString::fromStdString(video.localizedText("titel")), QString::fromStdString(video.sourceID));
            }
            // A stored video that is no longer eligible stays visible under its identifier.
            const auto current = textOf(audience + "VerplichteEersteInlogVideoId");
            // Without this extra item findData would give -1 and the picker would look blank
            // although a video is stored.
            if (!current.isEmpty() && section.video->findData(current) < 0) section.video->addItem(current, current);
            section.video->setCurrentIndex(section.video->findData(current));
            videoForm->addRow(text("ADMIN.WAARSCHUWINGEN.REQUIRED_VIDEO_LABEL"), section.video);
            layout->addLayout(videoForm);
            layout->addWidget(captionLabel(text("ADMIN.WAARSCHUWINGEN.REQUIRED_VIDEO_HINT"), box));
            // The chosen video, opened in the web application.
            // Without a web application (the local backend) there is nothing to open.
            auto* link = new AdminVideoLink(
                NativeBrand::current().webAppURL(), [](const QUrl& url) { QDesktopServices::openUrl(url); }, box);
            link->setObjectName(QString::fromStdString(audience + "VideoLink"));
            layout->addWidget(link, 0, Qt::AlignLeading);
            // Shows the link only for an identifier found among the loaded videos marked for this
            // audience. A stored video listed merely under its identifier therefore gets no link,
            // as there is no item to open.
            const auto showLink = [this, audience, link](const QString& id) {
                const auto chosen = std::ranges::find_if(videos_, [&](const NativeContentItem& video) {
                    return isOnboardingVideoFor(video, audience) && QString::fromStdString(video.sourceID) == id;
                });
                link->setVisible(!id.isEmpty() && chosen != videos_.end());
                if (chosen != videos_.end()) link->setItem(*chosen);
            };
            // Needed once by hand, because selecting the stored video in code does not fire
            // activated.
            showLink(current);
            connect(section.video, &QComboBox::activated, this, [this, audience, picker = section.video, showLink](int index) {
                set(audience + "VerplichteEersteInlogVideoId", AnyValue(picker->itemData(index).toString().toStdString()));
                showLink(picker->itemData(index).toString());
            });
            // Holds the rights as they were at this rebuild. sync() switches the surrounding
            // content_ off during a load or save, and Qt disables the boxes inside with it.
            box->setEnabled(canEdit());
            sections_[audience] = section;
            form_->addWidget(box);
        }
    }
    // Keeps the sections at the top when they do not fill the height; the loop above removes it
    // again next time.
    form_->addStretch();
    sync();
}

// Derives the state of all the controls from the fields and the model and changes none of that
// data, so it can be called at any time. Every change to loading_, dirty_, target_ or values_ must
// be followed by it, directly or through rebuild().
void NativeOnboardingSettingsView::sync()
{
    const bool busy = model_.busy();
    error_->setMessage(QString::fromStdString(loadError_.value_or("")));
    progress_->setVisible(loading_);
    // Offered whenever there is no record and none is on its way.
    retry_->setVisible(!target_ && !loading_);
    // A reload after a save keeps the sections, disabled, and says so.
    readOnly_->setVisible(target_ && !canEdit() && !busy);
    content_->setEnabled(!busy && !loading_);
    save_->setVisible(target_.has_value());
    // Save needs the right to edit, an actual edit and values that pass the full check. An
    // interval of 0 or 121 months is enough to turn it off.
    save_->setEnabled(canEdit() && dirty_ && isValidOnboardingPopupSettings(values_));
    // Close only serves to drop edits, so it is absent when there are none.
    close_->setVisible(dirty_);
    close_->setEnabled(!busy);
    // The navigation's back button would leave without the question, or in the middle of a save.
    setProperty("holdsBack", busy || dirty_);
}

void NativeOnboardingSettingsView::requestClose()
{
    // During a save the question would come too late, as the values are already on their way.
    if (!dirty_ || model_.busy()) return;
    leave_->open();
}

// The route is the console's section itself: closing it drops the edits and shows the stored
// settings again.
void NativeOnboardingSettingsView::dismiss()
{
    // Cleared before load(), whose sync() then hides Close and lets the back button through
    // without waiting for the record.
    dirty_ = false;
    load();
}

void NativeOnboardingSettingsView::requestSave()
{
    // The button's state is the one gate for saving, so a direct call to this public method obeys
    // the same conditions as a click.
    if (!save_->isEnabled()) return;
    confirm_->open();
}

void NativeOnboardingSettingsView::writeNow()
{
    // The record can have been dropped between opening the question and answering it.
    if (!target_) return;
    // The save works on its own copies of the target and values, so it does not depend on this
    // screen living on. The guard covers a screen that was closed before the answer came.
    saveOnboardingPopupSettings(model_, *target_, values_, [guard = QPointer<NativeOnboardingSettingsView>(this)](bool saved) {
        if (!guard) return;
        finishSave(guard->model_, saved, [&] { guard->sync(); }, [&] {
            // The reload is needed after a save: target_ still holds the fields from before it,
            // and the next save compares them with the stored record and would be refused.
            guard->dirty_ = false;
            guard->load();
        });
    });
    // Shows the busy state right after the start, before the result arrives.
    sync();
}

void registerOnboarding(AdminConsoleDestination& console)
{
    // Only a factory is registered here; the screen, and with it the first load, comes into being
    // when the console calls it.
    console.registerScreen(AdminRoute::waarschuwingen, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new NativeOnboardingSettingsView(in.workspace.admin(), in.workspace.inspiration(), in.l10n, parent);
    });
}

} // namespace Korvane::Admin
