// The recent-files list: the last left click's row, and a double click that confirms.

#include "dialogs/FileList.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace
{
QApplication* FileListApp()
{
    static int argc = 1;
    static char name[] = "fileops_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

TEST(FileList, RemembersTheClickedRowAndADoubleClickConfirms)
{
    FileListApp();
    QDialog dialog;
    auto* list = new FileList(&dialog);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    list->setHeaderLabels({"File"});
    for (const char* name : {"a.tap", "b.tap", "c.tap"})
        list->addTopLevelItem(new QTreeWidgetItem(QStringList{name}));
    dialog.resize(300, 300);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Before any click the row is 0, not -1, which stands for a click on no row.
    EXPECT_EQ(list->LastItem(), 0);

    // An item view takes its mouse events on the viewport, and visualItemRect() answers in the
    // viewport's coordinates, so clicks go there and not to the list itself.
    QWidget* area = list->viewport();
    const QPoint second = list->visualItemRect(list->topLevelItem(1)).center();
    QTest::mouseClick(area, Qt::LeftButton, {}, second);
    EXPECT_EQ(list->LastItem(), 1);
    // Five pixels above the bottom edge lies below the three rows, so this click hits no item and
    // clears the remembered row.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(10, area->height() - 5));
    EXPECT_EQ(list->LastItem(), -1);
    // Only the left button counts.
    QTest::mouseClick(area, Qt::RightButton, {}, second);
    EXPECT_EQ(list->LastItem(), -1);

    // The list is given no handler here, so the double click itself must accept the dialog that
    // holds it.
    QTest::mouseDClick(area, Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(2)).center());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}
} // namespace
