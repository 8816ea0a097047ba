// The page on which a board is shared with individual colleagues.

#pragma once

#include "Korvane/Tasks/NativeTakenModel.h"

#include <QWidget>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QToolButton;

namespace Korvane {

class L10n;

// Loads the colleagues once per visit, merges them with the persons the editor knows, keeps them by
// name, narrows them by a typed term and toggles their ids in the board's person ids. `persons` and
// `selection` belong to the editor and outlive the picker's visit; the term, the load state and the
// error do not.
class TakenPersonPicker : public QWidget {
    Q_OBJECT

public:
    using Loaded = std::expected<std::vector<TakenPerson>, TakenFailure>;
    using Load = std::function<void(std::function<void(Loaded)>)>;
    struct Services {
        Load load;
        std::function<std::string(const TakenFailure&)> errorText;
        // The search field's prompt.
        std::string searchPrompt;
        // The back button's text: the title of the page it returns to.
        QString backTitle;
    };

    TakenPersonPicker(std::vector<TakenPerson>& persons, std::vector<std::string>& selection, Services services, L10n& l10n,
                      QWidget* parent = nullptr);

    // The persons to show: all of them for a blank term, else those whose name holds the trimmed
    // term, ignoring case; ids are never searched.
    std::vector<TakenPerson> filtered() const;
    // Removes every entry of the id from the selection, or appends it when absent.
    void toggle(const std::string& id);
    // Loads and merges the persons, unless a load of this visit succeeded or one is under way.
    void loadIfNeeded();
    // The page comes on screen: an empty term, no error, nothing loaded yet; then the load.
    void beginVisit();
    // Draws the rows again from `persons` and `selection`.
    void rebuild();

    QString term() const;
    bool loading() const { return loading_; }
    bool loaded() const { return loaded_; }
    const std::optional<std::string>& error() const { return error_; }
    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QToolButton* backButton() const { return back_; }

Q_SIGNALS:
    // `persons` or `selection` changed.
    void changed();

private:
    void showState();

    std::vector<TakenPerson>& persons_;
    std::vector<std::string>& selection_;
    Services services_;
    bool loading_ = false;
    bool loaded_ = false;
    std::optional<std::string> error_;

    QToolButton* back_ = nullptr;
    QLineEdit* search_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QListWidget* list_ = nullptr;
};

// Persons by name in the current locale, ignoring case; equal names keep their order.
void sortTakenPersonsByName(std::vector<TakenPerson>& persons);

} // namespace Korvane
