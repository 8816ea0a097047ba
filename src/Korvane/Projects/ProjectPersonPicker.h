// The project editor's sharing page: colleagues and groups loaded once per showing, a search over
// their names, and a row per entry that toggles it in the draft's lists of ids.

#pragma once

#include "Korvane/Records/ProjectRecords.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QVBoxLayout;

namespace Korvane {

// A borderless row that runs its action: the title, and a checkmark while selected. Assistive
// technology reads it as a button that is selected while the checkmark shows.
class ProjectChoiceRow : public QAbstractButton {
    Q_OBJECT

public:
    ProjectChoiceRow(const QString& title, bool selected, std::function<void()> action, QWidget* parent = nullptr);

    QString title() const { return text(); }
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_;
};

class ProjectPersonPicker : public QWidget {
    Q_OBJECT

public:
    using Load = std::function<void(std::function<void(NativeProjectsModel::Result<ProjectPeople>)>)>;

    // The lists are the editor's own: the picker's loads and toggles change them in place.
    ProjectPersonPicker(std::vector<ProjectPerson>& persons, std::vector<ProjectPerson>& groups, std::vector<std::string>& selection,
                        std::vector<std::string>& groupSelection, Load load, QWidget* parent = nullptr);

    // The entries whose lower-cased name holds the trimmed, lower-cased term; ids are not searched.
    static std::vector<ProjectPerson> filtered(const std::vector<ProjectPerson>& entries, const QString& term);
    // Removes every copy of the id when the list holds it, else appends it.
    static void toggle(std::vector<std::string>& ids, const std::string& id);

    void loadPeople();

    QLineEdit* searchField() const { return search_; }
    QLabel* errorLine() const { return error_; }
    std::vector<ProjectChoiceRow*> rows() const;
    bool loading() const { return loading_; }
    bool loaded() const { return loaded_; }

Q_SIGNALS:
    // The lists or the selections changed.
    void changed();

private:
    void fill();
    void markSelections();

    std::vector<ProjectPerson>& persons_;
    std::vector<ProjectPerson>& groups_;
    std::vector<std::string>& selection_;
    std::vector<std::string>& groupSelection_;
    Load load_;
    bool loading_ = false;
    bool loaded_ = false;
    QLineEdit* search_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* sections_ = nullptr;
    QVBoxLayout* sectionsLayout_ = nullptr;
};

} // namespace Korvane
