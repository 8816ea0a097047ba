#include "Korvane/Widgets/ActivatableRows.h"

#include "support/WidgetApplication.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QListWidget>
#include <QModelIndex>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

// A list that acts on activation, as assistive technology reads and presses it: headers are text,
// rows are list items whose press activates them, and rows made again are read afresh.
TEST(ActivatableRows, RowsArePressedAsActivatedAndHeadersAreText)
{
    TestSupport::application();
    QListWidget list;
    exposeActivatableRows(list);
    auto* header = new QListWidgetItem(QStringLiteral("Web"), &list);
    header->setFlags(Qt::ItemIsEnabled);
    new QListWidgetItem(QStringLiteral("Demoschool"), &list);
    auto* spoken = new QListWidgetItem(QStringLiteral("☰ Groepen"), &list);
    spoken->setData(Qt::AccessibleTextRole, QStringLiteral("Groepen"));
    list.resize(300, 200);
    list.show();
    std::vector<int> activated;
    QObject::connect(&list, &QListWidget::activated, [&](const QModelIndex& index) { activated.push_back(index.row()); });

    auto* view = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->role(), QAccessible::List);
    ASSERT_EQ(view->childCount(), 3);
    struct Case {
        int row;
        QAccessible::Role role;
        QString name;
        QStringList actions;
    };
    const Case cases[] = {
        {0, QAccessible::StaticText, QStringLiteral("Web"), {}},
        {1, QAccessible::ListItem, QStringLiteral("Demoschool"), {QAccessibleActionInterface::pressAction()}},
        {2, QAccessible::ListItem, QStringLiteral("Groepen"), {QAccessibleActionInterface::pressAction()}},
    };
    for (const Case& c : cases) {
        auto* row = view->child(c.row);
        ASSERT_NE(row, nullptr) << c.row;
        EXPECT_EQ(row, view->child(c.row)) << "one interface per row";
        EXPECT_EQ(view->indexOfChild(row), c.row);
        EXPECT_EQ(row->parent(), view);
        EXPECT_EQ(row->role(), c.role) << c.row;
        EXPECT_EQ(row->text(QAccessible::Name), c.name) << c.row;
        ASSERT_NE(row->actionInterface(), nullptr);
        EXPECT_EQ(row->actionInterface()->actionNames(), c.actions) << c.row;
        row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    EXPECT_EQ(activated, (std::vector<int>{1, 2})) << "only rows are pressed, each once";

    // The rows made again: the former interfaces go invalid, the new rows read their own texts.
    auto* former = view->child(1);
    list.clear();
    new QListWidgetItem(QStringLiteral("Andere school"), &list);
    EXPECT_FALSE(former->isValid());
    ASSERT_EQ(view->childCount(), 1);
    EXPECT_EQ(view->child(0)->text(QAccessible::Name), QStringLiteral("Andere school"));
}

TEST(ActivatableRows, AContainerTakesTheRoleItIsGiven)
{
    TestSupport::application();
    QScrollArea area;
    exposeRole(area, QAccessible::List);
    area.setAccessibleName(QStringLiteral("Energie"));
    auto* published = QAccessible::queryAccessibleInterface(&area);
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->role(), QAccessible::List);
    EXPECT_EQ(published->text(QAccessible::Name), QStringLiteral("Energie"));
}

// A label hidden after its interface was made, before it was ever shown, is hidden all the same; one hidden
// before any interface was made too.
TEST(ActivatableRows, AHiddenLabelIsLeftOutWhetherOrNotItWasPublishedBefore)
{
    TestSupport::application();
    for (const bool publishedFirst : {true, false}) {
        QWidget parent;
        auto* label = new QLabel(QStringLiteral("12"), &parent);
        if (publishedFirst) {
            ASSERT_NE(QAccessible::queryAccessibleInterface(label), nullptr);
        }
        hideFromAccessibility(*label);
        parent.show();
        auto* published = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(published, nullptr);
        EXPECT_TRUE(published->state().invisible) << publishedFirst;
        EXPECT_TRUE(published->text(QAccessible::Name).isEmpty()) << publishedFirst;
    }
}

} // namespace
} // namespace Korvane
