// The AI policy editor's sections: the alert themes and the access controls.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Policy/AiPolicyRules.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QDateTime>
#include <QGroupBox>
#include <QLocale>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace Korvane::Admin {

// A session's or planned window's moment: day, short month, hour and minute, with the day-half
// marker where the locale writes one.
QString accessMomentText(const QDateTime& when, const QLocale& locale);
QString accessTimePattern(const QLocale& locale);

// What a section of the policy editor edits: the editor's working copy, replaced whole on each
// change (which marks the editor dirty), and whether unsaved changes exist.
struct PolicyBinding {
    std::function<const PolicyMap&()> policy;
    std::function<void(PolicyMap)> replace;
    std::function<bool()> dirty;
};

// The alert themes of the policy: name, keywords, action, severity, detection, summary,
// recipients, channels and retention per theme; at most 50. Main thread.
class NativePolicyAlerts : public QGroupBox {
    Q_OBJECT

public:
    NativePolicyAlerts(PolicyBinding binding, L10n& l10n, QWidget* parent = nullptr);
    // Rows again from the policy, after a theme came or went.
    void rebuild();
    QPushButton* addButton() const { return add_; }
    QToolButton* presetButton() const { return presetButton_; }
    QMenu* presetMenu() const { return presetMenu_; }
    const std::vector<NativeAiAlertPreset>& presets() const { return presets_; }
    // The presets of the resource "AiAlertPresets": a missing file keeps the list, a malformed one empties it.
    void loadPresets();
    void addTheme();
    void addPreset(const NativeAiAlertPreset& preset);
    void deleteTheme(std::size_t index);
    void updateTheme(std::size_t index, const std::string& key, const DesktopCore::AnyValue& value);
    // A text key's value, empty when it is no text.
    std::string themeText(std::size_t index, const std::string& key) const;
    void setThemeText(std::size_t index, const std::string& key, const std::string& text);
    // A picker key's value when it is text, else the first value of the picker's table.
    std::string optionValue(std::size_t index, const std::string& key) const;
    // Switching a channel removes each occurrence and, when on, appends it at the end.
    bool channelEnabled(std::size_t index, const std::string& channel) const;
    void setChannel(std::size_t index, const std::string& channel, bool on);
    // A whole decimal number that fits is written as that integer, any other text as typed.
    void setRetentionText(std::size_t index, const std::string& text);
    // "enabled" when it is a Boolean, else true.
    bool themeEnabled(std::size_t index) const;
    // A list key's field text ("keywords", "recipients"): what was typed under the theme's cache key,
    // else the stored list joined with ", ".
    std::string listText(std::size_t index, const std::string& key) const;
    void setListText(std::size_t index, const std::string& key, const std::string& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    DesktopCore::AnyValue::Array themes() const;
    QWidget* themeRow(std::size_t index, const PolicyMap& theme);
    std::optional<PolicyMap> themeAt(std::size_t index) const;
    // The theme's "id" when it is text, else its index in decimal, followed by the record key.
    std::string listCacheKey(std::size_t index, const std::string& key) const;
    void fillPresetMenu();

    PolicyBinding binding_;
    L10n& l10n_;
    std::map<std::string, std::string> listInputs_;
    QVBoxLayout* rows_ = nullptr;
    std::vector<NativeAiAlertPreset> presets_;
    QToolButton* presetButton_ = nullptr;
    QMenu* presetMenu_ = nullptr;
    QPushButton* add_ = nullptr;
};

// The weekly access hours per weekday (saved with the policy), and the temporary session and
// planned windows, which go to the backend at once and close the editor when they succeed; one
// section each. Main thread.
class NativePolicyAccessControls : public QWidget {
    Q_OBJECT

public:
    NativePolicyAccessControls(NativeAdminModel& model, NativeAiPolicyTarget target, PolicyBinding binding, std::function<void()> close,
                         L10n& l10n, QWidget* parent = nullptr);
    // The controls again from the policy; the actions enabled by busy and dirty.
    void sync();
    void setDayEnabled(const std::string& day, bool on);
    void setDayStart(const std::string& day, int hour);
    void setDayEnd(const std::string& day, int hour);
    QPushButton* startButton() const { return start_; }
    QPushButton* extendButton() const { return extend_; }
    QPushButton* addWindowButton() const { return addWindow_; }
    // The session and window actions, sent to the backend at once; a success closes the editor.
    void requestSession(const std::string& action);
    void stopSession();
    void scheduleWindow();
    void removeWindow(const PolicyMap& window);
    void runAccessAction(const std::string& action, const PolicyMap& payload);

    static const std::vector<std::string>& days();

private:
    std::optional<std::pair<std::int64_t, std::int64_t>> dayHours(const std::string& day) const;
    void writeDay(const std::string& day, std::optional<std::pair<std::int64_t, std::int64_t>> hours);
    void rebuildLists();

    NativeAdminModel& model_;
    NativeAiPolicyTarget target_;
    PolicyBinding binding_;
    std::function<void()> close_;
    L10n& l10n_;
    std::vector<std::function<void()>> dayUpdates_;
    QVBoxLayout* session_ = nullptr;
    QVBoxLayout* windows_ = nullptr;
    std::vector<QPushButton*> actions_;
    QComboBox* minutes_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* extend_ = nullptr;
    QDateTimeEdit* from_ = nullptr;
    QDateTimeEdit* to_ = nullptr;
    QPushButton* addWindow_ = nullptr;
};

} // namespace Korvane::Admin
