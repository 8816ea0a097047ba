// How the model settings screen is laid out, edited and saved.

#include "Korvane/Admin/AiSettings/NativeModelSettingsView.h"

#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/PlainText.h"

#include "DesktopCore/Log.h"
#include "DesktopCore/ResourceFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane::Admin {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

// Order matters here: it is the order of the picker, and the first entry is what a picker shows
// for a stored tier it doesn't know. The first text of each pair travels as item data to
// pickTier() and into the stored map, and addProviderList() compares against the same literals, so
// a renamed tier has to change there too.
const std::vector<std::pair<std::string, std::string>>& tierKeys()
{
    static const std::vector<std::pair<std::string, std::string>> keys{
        {"highQuality", "ADMIN.MODELLEN.AI_PROVIDER.QUALITY.HIGH"},
        {"costEffective", "ADMIN.MODELLEN.AI_PROVIDER.QUALITY.COST"},
        {"combined", "ADMIN.MODELLEN.AI_PROVIDER.QUALITY.COMBINED"},
        {"disabled", "ADMIN.MODELLEN.AI_PROVIDER.QUALITY.DISABLED"}};
    return keys;
}
// Each background task with the label of its row.
const std::vector<std::pair<std::string, std::string>>& backgroundTasks()
{
    // The first text is the key looked up both in the stored "overrides" and in the provider's
    // task defaults; the order here is the order of the rows.
    static const std::vector<std::pair<std::string, std::string>> tasks{
        {"summary", "ADMIN.MODELLEN.AI_PROVIDER.TASKS.SUMMARY"},
        {"vision", "ADMIN.MODELLEN.AI_PROVIDER.TASKS.VISION"},
        {"transcription", "ADMIN.MODELLEN.AI_PROVIDER.TASKS.TRANSCRIPTION"},
        {"embedding", "ADMIN.MODELLEN.AI_PROVIDER.TASKS.EMBEDDING"}};
    return tasks;
}
// Key of a row's widgets in tiers_, lines_ and moves_. Step 0 names the row itself and a non-zero
// step one of its arrows: (true, "openai") gives "pupils:openai", with step -1 "pupils:openai:up",
// with +1 "pupils:openai:down". The audience comes first because the same provider can stand in
// both lists.
std::string rowKey(bool pupils, std::string_view provider, int step = 0)
{
    return std::string(pupils ? "pupils:" : "general:") + std::string(provider) + (step ? (step < 0 ? ":up" : ":down") : "");
}
// The resource's object, or null with the missing or malformed file named in the log.
JSONValue readDefaults()
{
    const auto folder = DesktopCore::ResourceFolder::find();
    if (!folder) return {};
    const auto path = *folder / "NativeModelDefaults.json";
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        DesktopCore::Logger("Korvane", "Admin").error("model defaults: cannot read {}", path.string());
        return {};
    }
    const auto bytes = file.readAll();
    auto parsed = JSONValue::parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!parsed || !parsed->objectValue()) {
        DesktopCore::Logger("Korvane", "Admin").error("model defaults: {} is not a JSON object", path.string());
        // An empty object is not null, so load() puts it in place of the defaults it held and the
        // model texts come out empty. After the earlier returns, for no folder or a file that
        // can't be opened, load() keeps what it had.
        return JSONValue(JSONValue::Object());
    }
    return std::move(*parsed);
}
// Null both for a missing key and for a value that is not text. The pointer leads into the object
// and is good only as long as that object is.
const std::string* objectText(const JSONValue::Object& object, std::string_view key)
{
    const auto* value = object.find(key);
    return value ? value->stringValue() : nullptr;
}
// The resource and the stored map are read only in their whole form: one entry that is not text makes the
// whole object count as absent, so a half-broken file never shows a mix of its models and nothing.
bool allTexts(const JSONValue::Object& object)
{
    // An empty object passes, so it counts as whole rather than absent.
    return std::ranges::all_of(object, [](const auto& member) { return member.second.stringValue() != nullptr; });
}
bool allTexts(const SettingsMap& map)
{
    return std::ranges::all_of(map, [](const auto& entry) { return entry.second.stringValue() != nullptr; });
}
// "pairs" when it is an array of objects of texts.
const JSONValue::Array* modelPairs(const JSONValue& defaults)
{
    // A missing root, a missing key and a wrong type all fall through to null, each step testing
    // the one before. The result points into `defaults`, so it must not be kept across a load()
    // that replaces them.
    const auto* root = defaults.objectValue();
    const auto* pairs = root ? root->find("pairs") : nullptr;
    const auto* array = pairs ? pairs->arrayValue() : nullptr;
    if (!array) return nullptr;
    const bool whole = std::ranges::all_of(
        *array, [](const JSONValue& entry) { return entry.objectValue() && allTexts(*entry.objectValue()); });
    return whole ? array : nullptr;
}
// The task defaults of `provider` when "defaults" is an object of objects of texts.
const JSONValue::Object* providerDefaults(const JSONValue& defaults, std::string_view provider)
{
    // The check covers the tasks of all providers, not just the one asked for: a single number
    // under one provider makes the lookup return null for the others as well.
    const auto* root = defaults.objectValue();
    const auto* all = root ? root->find("defaults") : nullptr;
    const auto* byProvider = all ? all->objectValue() : nullptr;
    if (!byProvider) return nullptr;
    const bool whole = std::ranges::all_of(*byProvider, [](const auto& member) {
        return member.second.objectValue() && allTexts(*member.second.objectValue());
    });
    const auto* entry = whole ? byProvider->find(provider) : nullptr;
    return entry ? entry->objectValue() : nullptr;
}

} // namespace

QLabel* NativeModelSettingsView::errorLabel() const { return error_->textLabel(); }

NativeModelSettingsView::NativeModelSettingsView(NativeAdminModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("modelSettingsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // While there are unsaved edits the cancellation place holds Close, which asks before it drops them.
    close_ = new QPushButton(text("COMMON.CLOSE"), this);
    close_->setObjectName(QStringLiteral("modelSettingsClose"));
    close_->hide();
    auto* title = headingLabel(QString(), this, 1.3);
    NativeNavigationTitle{"ADMIN.MODELLEN.TITLE", "Admin"}.apply(*this, title, l10n_);
    addTitleRow(layout, title, {close_});
    // Progress first, then the failure with its retry.
    progress_ = loadingBar(this, QStringLiteral("modelSettingsLoading"));
    layout->addWidget(progress_);
    const auto message = addMessageLine(layout, this, text("DOCUMENT_PREVIEW.RETRY"), QStringLiteral("modelSettings"));
    error_ = message.error;
    retry_ = message.retry;
    content_ = addReadableContent(layout, this);
    form_ = new QVBoxLayout(content_);
    // The notice heads the form and the save button closes it; each rebuild places them again.
    readOnly_ = new QLabel(text("ADMIN.AI_POLICY.READ_ONLY"), content_);
    readOnly_->setObjectName(QStringLiteral("modelSettingsReadOnly"));
    readOnly_->setWordWrap(true);
    readOnly_->hide();
    save_ = Admin::saveButton(text("ADMIN.MODELLEN.AI_PROVIDER.SAVE"), QStringLiteral("modelSettingsSave"), content_);
    save_->hide();

    confirm_ = Admin::confirmation(this, text("ADMIN.MODELLEN.AI_PROVIDER.QUALITY_CHANGE_CONFIRM_TITLE"),
                            text("ADMIN.MODELLEN.AI_PROVIDER.QUALITY_CHANGE_CONFIRM.FOOTER"), text("COMMON.SAVE"),
                            text("COMMON.CANCEL"), [this] { writeNow(); }, QStringLiteral("modelSettingsConfirm"));
    // The title again in the box, as its only text: not every window manager shows a dialog's title.
    leave_ = new QMessageBox(QMessageBox::Warning, text("GROUP_PAGE.AI_POLICY.UNSAVED"),
                             text("GROUP_PAGE.AI_POLICY.UNSAVED"), QMessageBox::NoButton, this);
    leave_->setObjectName(QStringLiteral("modelSettingsLeave"));
    auto* discard = leave_->addButton(text("COMMON.CLOSE"), QMessageBox::DestructiveRole);
    leave_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    // Only the button created above as discard drops the edits; with the other one the box closes
    // and the working copy stays as it is.
    connect(leave_, &QMessageBox::buttonClicked, this, [this, discard](QAbstractButton* button) {
        if (button == discard) dismiss();
    });
    connect(close_, &QPushButton::clicked, this, [this] {
        // Tested again at the click, since the question makes sense only while there are edits,
        // and dropping them during a running save would reload under it.
        if (dirty_ && !model_.busy()) leave_->open();
    });

    connect(save_, &QPushButton::clicked, this, &NativeModelSettingsView::requestSave);
    connect(retry_, &QPushButton::clicked, this, &NativeModelSettingsView::load);
    // A change of busy only refreshes states and does not rebuild, so the rows and the widgets a
    // user is working with survive it.
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeModelSettingsView::sync);
    // Comes after all the fixed widgets exist, because rebuild() ends in sync(), which touches
    // each of them. With no record yet it leaves an empty form, and load() then fills it.
    rebuild();
    load();
}

QString NativeModelSettingsView::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

// The right to write at this moment: the record's grant, and neither a load nor other work of the
// model under way. Rows are built from hasWriteRight() instead, which does not change with these
// passing states.
bool NativeModelSettingsView::canWrite() const
{
    return !loading_ && !model_.busy() && hasWriteRight();
}

bool NativeModelSettingsView::hasWriteRight() const
{
    if (!target_) return false;
    const auto flag = target_->data.find("_nativeCanWriteModels");
    // A missing flag, or one that is not a boolean, counts as no right: an empty optional never
    // equals true.
    return flag != target_->data.end() && flag->second.boolValue() == true;
}

void NativeModelSettingsView::load()
{
    // One load at a time; a second call while the first is out is dropped, not queued.
    if (loading_) return;
    // Set before sync(), so the form is switched off and the progress bar shown before the request
    // starts.
    loading_ = true;
    sync();
    // The answer may come after the screen has been destroyed. The guarded pointer turns null
    // then, and the callback leaves without touching any member.
    loadTenantRecord(model_, [guard = QPointer<NativeModelSettingsView>(this)](AdminResult<NativeAiPolicyTarget> result) {
        if (!guard) return;
        guard->loading_ = false;
        if (!result) {
            // Without a record rebuild() shows no form and sync() offers the retry button, so
            // nothing can be edited or saved on top of a failed load.
            guard->target_.reset();
            guard->loadError_ = userMessage(result.error());
            return guard->rebuild();
        }
        guard->target_ = std::move(*result);
        // Edits go to this working copy. The loaded record in target_ stays untouched and is
        // handed to the save beside it.
        guard->config_ = workingModelSettings(guard->target_->data);
        // Null means the resource could not be opened, and then the defaults of an earlier load
        // stay in use.
        if (auto defaults = readDefaults(); !defaults.isNull()) guard->defaults_ = std::move(defaults);
        guard->loadError_.reset();
        guard->dirty_ = false;
        guard->rebuild();
    });
}

// Entry of the provider in the resource's pairs. With two entries for one provider the first wins.
// The pointer leads into defaults_ and ends with the next load that replaces them.
const JSONValue::Object* NativeModelSettingsView::pair(std::string_view provider) const
{
    const auto* pairs = modelPairs(defaults_);
    if (!pairs) return nullptr;
    for (const auto& entry : *pairs) {
        const auto* object = entry.objectValue();
        const auto* name = object ? objectText(*object, "provider") : nullptr;
        if (name && *name == provider) return object;
    }
    return nullptr;
}

// Empty text stands for no such model, whether the provider, the key or the whole list is missing;
// callers leave the model out then.
std::string NativeModelSettingsView::pairText(std::string_view provider, std::string_view key) const
{
    const auto* found = pair(provider);
    const auto* value = found ? objectText(*found, key) : nullptr;
    return value ? *value : std::string();
}

// Returns a copy, to be changed and handed back to store(). The general audience is the whole of
// config_, since its order and selections sit at the top level, while the pupils' audience is the
// map under "students". Pupils without a map of their own get an empty one.
SettingsMap NativeModelSettingsView::audience(bool pupils) const
{
    if (!pupils) return config_;
    const auto found = config_.find("students");
    return found != config_.end() && found->second.mapValue() ? *found->second.mapValue() : SettingsMap{};
}

void NativeModelSettingsView::store(bool pupils, SettingsMap audience)
{
    // The general audience replaces config_ entirely, so the map passed in must have been made
    // from audience(false). One holding just the provider keys would lose "students", "provider"
    // and "overrides".
    if (pupils) config_.insert_or_assign("students", AnyValue(std::move(audience)));
    else config_ = std::move(audience);
    dirty_ = true;
    rebuild();
}

void NativeModelSettingsView::pickTier(bool pupils, const std::string& provider, const std::string& tier)
{
    // The pattern of the row edits: copy the audience, let a helper return the changed map, store
    // it. store() marks the edit and rebuilds, so the model line below the picker follows the new
    // tier.
    store(pupils, withProviderChoice(audience(pupils), provider, "quality", AnyValue(tier)));
}
void NativeModelSettingsView::setTopModel(bool pupils, const std::string& provider, bool included)
{
    store(pupils, withProviderChoice(audience(pupils), provider, "includeTopModel", AnyValue(included)));
}
void NativeModelSettingsView::move(bool pupils, const std::string& provider, int step)
{
    store(pupils, movingProvider(audience(pupils), provider, step));
}
void NativeModelSettingsView::setPupilsSeparate(bool separate)
{
    if (separate) {
        // The pupils' list starts as a copy of the organisation's current one, unsaved edits
        // included. It replaces whatever stood under "students", so switching off and on again
        // starts afresh and does not bring the earlier pupils' list back.
        AnyValue::Array order, selections;
        for (const auto& provider : providerOrder(config_)) order.emplace_back(provider);
        for (const auto& selection : providerSelections(config_)) selections.emplace_back(selection);
        config_.insert_or_assign("students", AnyValue(SettingsMap{{"providerOrder", AnyValue(std::move(order))},
                                                                  {"providerSelections", AnyValue(std::move(selections))}}));
    } else {
        // Saved as null, so the pupils follow the organisation's list again.
        config_.insert_or_assign("students", AnyValue(nullptr));
    }
    dirty_ = true;
    rebuild();
}
void NativeModelSettingsView::pickBackground(const std::string& provider)
{
    // Only the provider changes here. A task with a stored override keeps showing that model, and
    // the others move to the defaults of the new provider.
    config_.insert_or_assign("provider", AnyValue(provider));
    dirty_ = true;
    rebuild();
}

QComboBox* NativeModelSettingsView::tierPicker(bool pupils, const std::string& provider) const
{
    // Null for a provider without a row. The widgets found here live only until the next
    // rebuild(), which each edit causes, so look them up again after an edit.
    const auto found = tiers_.find(rowKey(pupils, provider));
    return found == tiers_.end() ? nullptr : found->second;
}
QToolButton* NativeModelSettingsView::moveButton(bool pupils, const std::string& provider, int step) const
{
    const auto found = moves_.find(rowKey(pupils, provider, step));
    return found == moves_.end() ? nullptr : found->second;
}
QLabel* NativeModelSettingsView::modelLine(bool pupils, const std::string& provider) const
{
    const auto found = lines_.find(rowKey(pupils, provider));
    return found == lines_.end() ? nullptr : found->second;
}

void NativeModelSettingsView::addProviderList(QVBoxLayout* layout, bool pupils)
{
    auto* box = new QGroupBox(text(pupils ? "ADMIN.MODELLEN.AI_PROVIDER.STUDENTS" : "ADMIN.MODELLEN.AI_PROVIDER.GENERAL"), content_);
    box->setObjectName(pupils ? QStringLiteral("modelSettingsPupils") : QStringLiteral("modelSettingsGeneral"));
    auto* rows = new QVBoxLayout(box);
    // A copy taken for this build; the handlers below capture the provider's name and read the
    // audience anew when they run.
    const auto map = audience(pupils);
    const auto selections = providerSelections(map);
    // Only the write right: while the model works or the screen loads the whole form is off (sync), and
    // rows built meanwhile must come back editable when that ends.
    const bool writable = hasWriteRight();
    for (std::size_t position = 0; position < selections.size(); ++position) {
        const auto& selection = selections[position];
        // Relies on providerSelections() giving each entry both "provider" and "quality" as text;
        // neither is checked here.
        const auto provider = *selection.at("provider").stringValue();
        const auto quality = *selection.at("quality").stringValue();
        const std::string prefix = "ADMIN.MODELLEN.AI_PROVIDER.PROVIDERS." + provider;
        auto* row = new QWidget(box);
        row->setObjectName(QStringLiteral("modelSettingsRow"));
        row->setEnabled(writable);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        auto* words = new QVBoxLayout;
        auto* name = new QLabel(text(prefix + ".TITLE"), row);
        auto font = name->font();
        font.setBold(true);
        name->setFont(font);
        words->addWidget(name);
        words->addWidget(captionLabel(text(prefix + ".DESCRIPTION"), row));
        auto* picker = new QComboBox(row);
        picker->setAccessibleName(text("ADMIN.MODELLEN.AI_PROVIDER.TITLE"));
        for (const auto& [tier, key] : tierKeys()) picker->addItem(text(key), QString::fromStdString(tier));
        // findData() gives -1 for a tier the picker doesn't know, which becomes 0, the high
        // quality entry. Only the display falls back; config_ keeps the stored text until a tier
        // is picked.
        picker->setCurrentIndex(std::max(0, picker->findData(QString::fromStdString(quality))));
        // activated comes only from a choice by the user, so setting the index above stores
        // nothing. It also comes when the same tier is chosen again, which still counts as an
        // edit.
        connect(picker, &QComboBox::activated, this, [this, picker, pupils, provider] {
            pickTier(pupils, provider, picker->currentData().toString().toStdString());
        });
        tiers_[rowKey(pupils, provider)] = picker;
        auto* choice = new QHBoxLayout;
        choice->addWidget(new QLabel(text("ADMIN.MODELLEN.AI_PROVIDER.TITLE"), row));
        choice->addWidget(picker);
        choice->addStretch();
        words->addLayout(choice);
        // A disabled provider gets no model line, so modelLine() returns null for it.
        if (quality != "disabled") {
            // The image models of a provider without its own come from Google's pair.
            const std::string imageProvider = provider == "anthropic" ? "google" : provider;
            std::vector<std::string> models;
            // Adds a model only if the resource names one, so a gap leaves no empty place between
            // the dots. For "anthropic" with "combined" the line holds its own two text models and
            // then the two image models of "google", four at most.
            const auto add = [&](std::string_view from, std::string_view key) {
                if (auto model = pairText(from, key); !model.empty()) models.push_back(std::move(model));
            };
            if (quality == "costEffective") {
                add(provider, "costEffectiveTextModel");
                add(imageProvider, "costEffectiveImageModel");
            } else if (quality == "combined") {
                add(provider, "costEffectiveTextModel");
                add(provider, "highQualityTextModel");
                add(imageProvider, "costEffectiveImageModel");
                add(imageProvider, "highQualityImageModel");
            } else {
                // Takes an unknown tier as well as "highQuality", in step with the entry the
                // picker falls back to.
                add(provider, "highQualityTextModel");
                add(imageProvider, "highQualityImageModel");
            }
            QStringList joined;
            for (const auto& model : models) joined << QString::fromStdString(model);
            auto* models_ = captionLabel(joined.join(QStringLiteral(" · ")), row);
            models_->setObjectName(QStringLiteral("modelSettingsModels"));
            models_->setTextInteractionFlags(Qt::TextSelectableByMouse);
            lines_[rowKey(pupils, provider)] = models_;
            words->addWidget(models_);
        }
        // The extra choice exists only for the combined tier, and only where the resource names a
        // top model to put into its label.
        if (const auto top = pairText(provider, "topQualityTextModel"); quality == "combined" && !top.empty()) {
            auto label = text("ADMIN.MODELLEN.AI_PROVIDER.INCLUDE_TOP_MODEL");
            label.replace(QStringLiteral("{{ model }}"), QString::fromStdString(top));
            auto* topModel = new QCheckBox(plainMenuTitle(label), row);
            topModel->setObjectName(QStringLiteral("modelSettingsTopModel"));
            const auto stored = selection.find("includeTopModel");
            // Set before the signal is connected. The other way round, a stored true would fire
            // toggled during the build, and setTopModel() would start a second rebuild() inside
            // this one.
            topModel->setChecked(stored != selection.end() && stored->second.boolValue() == true);
            connect(topModel, &QCheckBox::toggled, this, [this, pupils, provider](bool on) { setTopModel(pupils, provider, on); });
            words->addWidget(topModel);
        }
        line->addLayout(words, 1);
        auto* arrows = new QWidget(row);
        arrows->setAccessibleName(text("ADMIN.MODELLEN.AI_PROVIDER.DRAG_HINT"));
        auto* pairLayout = new QHBoxLayout(arrows);
        pairLayout->setContentsMargins(0, 0, 0, 0);
        for (const int step : {-1, +1}) {
            auto* button = new QToolButton(arrows);
            button->setIcon(symbolIcon(step < 0 ? "arrow.up" : "arrow.down"));
            button->setIconSize(QSize(24, 24));
            button->setAutoRaise(true);
            button->setFixedSize(44, 44);
            button->setToolTip(text("ADMIN.MODELLEN.AI_PROVIDER.DRAG_HINT"));
            // The ends of the list can't move further: of three rows the first has only down, the
            // middle one both and the last only up. A single row has neither.
            button->setEnabled(step < 0 ? position > 0 : position + 1 < selections.size());
            connect(button, &QToolButton::clicked, this, [this, pupils, provider, step] { move(pupils, provider, step); });
            moves_[rowKey(pupils, provider, step)] = button;
            pairLayout->addWidget(button);
        }
        line->addWidget(arrows, 0, Qt::AlignTop);
        rows->addWidget(row);
    }
    layout->addWidget(box);
}

void NativeModelSettingsView::addBackground(QVBoxLayout* layout)
{
    auto* box = new QGroupBox(text("ADMIN.MODELLEN.AI_PROVIDER.BACKGROUND_TITLE"), content_);
    box->setObjectName(QStringLiteral("modelSettingsBackground"));
    box->setEnabled(hasWriteRight());
    auto* rows = new QVBoxLayout(box);
    background_ = new QComboBox(box);
    background_->setAccessibleName(text("ADMIN.MODELLEN.AI_PROVIDER.BACKGROUND_TITLE"));
    // The background work has a fixed choice of two providers, independent of the chat lists
    // above.
    for (const auto* provider : {"openai", "european"})
        background_->addItem(text(std::string("ADMIN.MODELLEN.AI_PROVIDER.PROVIDERS.") + provider + ".TITLE"), QString::fromLatin1(provider));
    const auto chosen = backgroundProvider(config_);
    // A stored provider outside the two shows as the first entry, while the task defaults below
    // are still looked up under the stored name.
    background_->setCurrentIndex(std::max(0, background_->findData(QString::fromStdString(chosen))));
    connect(background_, &QComboBox::activated, this, [this] { pickBackground(background_->currentData().toString().toStdString()); });
    auto* pickerLine = new QHBoxLayout;
    pickerLine->addWidget(new QLabel(text("ADMIN.MODELLEN.AI_PROVIDER.BACKGROUND_TITLE"), box));
    pickerLine->addWidget(background_);
    pickerLine->addStretch();
    rows->addLayout(pickerLine);
    rows->addWidget(captionLabel(text("ADMIN.MODELLEN.AI_PROVIDER.BACKGROUND_DESCRIPTION"), box));
    const auto overrides = config_.find("overrides");
    const SettingsMap* overrideMap = overrides != config_.end() ? overrides->second.mapValue() : nullptr;
    // One override that is not text drops all of them from the display, and each task then shows
    // its default.
    if (overrideMap && !allTexts(*overrideMap)) overrideMap = nullptr;
    const JSONValue::Object* taskDefaults = providerDefaults(defaults_, chosen);
    auto* grid = new QVBoxLayout;
    for (const auto& [task, label] : backgroundTasks()) {
        std::string value;
        // Without overrides this iterator belongs to no map and must not be compared, which is why
        // the next line tests overrideMap first. A stored override wins, then the provider's
        // default; with neither the row keeps its label and shows no model.
        const auto stored = overrideMap ? overrideMap->find(task) : SettingsMap::const_iterator{};
        if (overrideMap && stored != overrideMap->end() && stored->second.stringValue()) value = *stored->second.stringValue();
        else if (const auto* fallback = taskDefaults ? objectText(*taskDefaults, task) : nullptr)
            value = *fallback;
        auto* line = new QHBoxLayout;
        line->addWidget(new QLabel(text(label), box));
        line->addStretch();
        auto* shown = captionLabel(QString::fromStdString(value), box);
        shown->setObjectName(QStringLiteral("modelSettingsTask"));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(shown);
        grid->addLayout(line);
    }
    rows->addLayout(grid);
    layout->addWidget(box);
}

// Builds the form anew from target_, config_ and defaults_. It runs after each edit and each load,
// so no row has to be updated in place.
void NativeModelSettingsView::rebuild()
{
    // Taking an item out of the layout frees neither the item nor its widget. The item is deleted
    // here; the notice and the save button are spared because they are placed again below.
    while (auto* item = form_->takeAt(0)) {
        if (auto* widget = item->widget(); widget && widget != readOnly_ && widget != save_) {
            widget->hide();
            // Deleted later, not at once: an edit arrives from a signal of a picker, box or arrow
            // in this very form, and that widget must outlive its own handler. Hiding it first
            // keeps the old rows from showing beside the new ones.
            widget->deleteLater();
        }
        delete item;
    }
    // These maps point at the widgets just given up, so they are emptied before new rows fill
    // them.
    tiers_.clear();
    moves_.clear();
    lines_.clear();
    background_ = nullptr;
    if (target_) {
        form_->addWidget(readOnly_);
        form_->addWidget(captionLabel(text("ADMIN.MODELLEN.AI_PROVIDER.DESCRIPTION"), content_));
        addProviderList(form_, false);
        if (model_.services().edition == DesktopBrand::school) {
            // The switch has a section of its own between the two lists.
            auto* section = new QGroupBox(content_);
            section->setObjectName(QStringLiteral("modelSettingsPupilsSwitch"));
            auto* sectionLayout = new QVBoxLayout(section);
            auto* separate = new QCheckBox(text("ADMIN.MODELLEN.AI_PROVIDER.STUDENTS_SEPARATE"), section);
            separate->setObjectName(QStringLiteral("modelSettingsPupilsSeparate"));
            // Only a map counts as a list of the pupils' own; a missing key and the null written
            // by setPupilsSeparate(false) both read as off.
            const bool on = config_.contains("students") && config_.at("students").mapValue();
            separate->setChecked(on);
            separate->setEnabled(hasWriteRight());
            // Connected after the state is set, so building the form does not itself switch the
            // pupils' list and start another rebuild.
            connect(separate, &QCheckBox::toggled, this, &NativeModelSettingsView::setPupilsSeparate);
            sectionLayout->addWidget(separate);
            sectionLayout->addWidget(captionLabel(text("ADMIN.MODELLEN.AI_PROVIDER.STUDENTS_DESCRIPTION"), section));
            form_->addWidget(section);
            if (on) addProviderList(form_, true);
        }
        addBackground(form_);
        form_->addWidget(save_, 0, Qt::AlignTrailing);
    }
    form_->addStretch();
    sync();
}

// Derives the state of the fixed widgets from loading_, dirty_, target_, config_ and the model's
// busy state. It changes none of these and can be called at any time; code that changes one of
// them without a rebuild() has to call it.
void NativeModelSettingsView::sync()
{
    const bool busy = model_.busy();
    content_->setEnabled(!busy && !loading_);
    progress_->setVisible(loading_);
    error_->setMessage(QString::fromStdString(loadError_.value_or("")));
    // No record and no load under way means that the last load failed, or that the first has not
    // begun.
    retry_->setVisible(!target_ && !loading_);
    // Shown during a reload too: the write right is off until the record is back.
    readOnly_->setVisible(target_ && !canWrite() && !busy);
    save_->setVisible(target_.has_value());
    close_->setVisible(dirty_);
    close_->setEnabled(!busy);
    // The console's back button stays hidden while there are unsaved edits or a save runs.
    setProperty("holdsBack", busy || dirty_);
    // Needs the write right with nothing running, an actual edit, and a working copy that
    // modelSettingsValid() accepts. requestSave() relies on this state.
    save_->setEnabled(canWrite() && dirty_ && modelSettingsValid(config_));
}

void NativeModelSettingsView::requestSave()
{
    // Also covers calls that don't come from the button. isEnabled() is false as well while the
    // surrounding form is switched off, so no confirmation opens during a load or other work.
    if (!save_->isEnabled()) return;
    confirm_->open();
}

void NativeModelSettingsView::writeNow()
{
    // Tested again because this runs from the confirmation, some time after requestSave() made its
    // check.
    if (!target_) return;
    saveModelSettings(model_, *target_, config_, [guard = QPointer<NativeModelSettingsView>(this)](bool saved) {
        if (!guard) return;
        // Both small functions borrow guard by reference, so they are good only while this
        // callback runs.
        finishSave(guard->model_, saved, [&] { guard->sync(); }, [&] {
            // The edits are stored now. Clearing the mark before load() hides Close and frees the
            // back button even if the reload then fails, and the reload brings the record the next
            // save is made against.
            guard->dirty_ = false;
            guard->load();
        });
    });
    // Refreshes the buttons at once after the save is started, without waiting for its answer.
    sync();
}

void NativeModelSettingsView::dismiss()
{
    // A console section has no navigation to go back along: closing drops the edits and shows what is stored.
    dirty_ = false;
    // load() returns at once if a load is already running, so the cleared mark is shown from here
    // in any case.
    sync();
    load();
}

void registerModelSettings(AdminConsoleDestination& console)
{
    // The screen is created when the console calls this function, and belongs to the parent it is
    // given. It keeps references to the admin model and the texts, so both must outlive it.
    console.registerScreen(AdminRoute::modellen, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new NativeModelSettingsView(in.workspace.admin(), in.l10n, parent);
    });
}

} // namespace Korvane::Admin
