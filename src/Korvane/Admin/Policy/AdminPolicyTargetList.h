// The policy screens' side list of targets: the organisation, schools, groups and pupils.

#pragma once

#include "Korvane/Admin/Policy/AiPolicyRules.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// The policy screens' side list: the organisation and schools, then the groups and pupils the search
// leaves, under their headings; a badge or a mark dot per row; a spinner while loading and a message
// when there are no targets. It loads and writes nothing: the embedding screen owns targets and
// selection, and hears of a choice, or of the selection cleared (none), through `chosen`.
class AdminPolicyTargetList : public QWidget {
    Q_OBJECT

public:
    using Marked = std::function<bool(const NativeAiPolicyTarget&)>;
    using Badge = std::function<std::optional<std::string>(const NativeAiPolicyTarget&)>;

    AdminPolicyTargetList(const L10n& l10n, QWidget* parent = nullptr);

    void setTargets(std::vector<NativeAiPolicyTarget> targets, bool includeTenant, Marked marked = {}, Badge badge = {});
    void setLoading(bool loading);
    // Shows the selection without reporting it.
    void setSelectedID(const std::optional<std::string>& id);
    // Takes its texts again in the current language; the targets, search and selection stay.
    void retranslate();

    QListWidget* list() const { return list_; }
    QLineEdit* searchField() const { return search_; }
    // The shown row of a target, none while the search hides it.
    QListWidgetItem* item(std::string_view id) const;
    // The section headings shown, in order.
    std::vector<QString> headings() const;

Q_SIGNALS:
    void chosen(const std::optional<std::string>& id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void placeOverlay();

    const L10n& l10n_;
    std::vector<NativeAiPolicyTarget> targets_;
    bool includeTenant_ = false;
    bool loading_ = false;
    Marked marked_;
    Badge badge_;
    std::optional<std::string> selectedID_;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* empty_ = nullptr;
};

} // namespace Korvane::Admin
