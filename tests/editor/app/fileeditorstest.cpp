#include "viewfixture.h"

#include "attribute.h"
#include "caselabel.h"
#include "dataset.h"
#include "dialogfields.h"
#include "file.h"
#include "filemodel.h"
#include "hardvaluerows.h"
#include "qtprinters.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

const int longLength = 50000;

// The file browser in a shown, active window, edited with the keys a user presses.
struct Editors : ViewFixture
{
    explicit Editors(const QStringList &lines)
        : ViewFixture(lines)
    {
        view.show();
        QApplication::setActiveWindow(&view);
        expand({"/g"});
    }

    // F2 on the cell of the object's column in the tree.
    QPointer<QLineEdit> openEditor(const Object *object, int column)
    {
        const QModelIndex index = treeIndex(object).siblingAtColumn(column);
        treeView()->setCurrentIndex(index);
        QTest::keyClick(treeView(), Qt::Key_F2);
        return qobject_cast<QLineEdit *>(treeView()->indexWidget(index));
    }

    // The view commits through a queued call; afterwards the editor is closed or refused the text.
    static void press(QLineEdit *editor, Qt::Key key)
    {
        QTest::keyClick(editor, key);
        QCoreApplication::sendPostedEvents();
    }
    static void typeOver(QLineEdit *editor, const QString &text)
    {
        editor->selectAll();
        QTest::keyClicks(editor, text);
    }
    static bool isOpen(const QPointer<QLineEdit> &editor) { return editor && editor->isVisible(); }
};

const char *typeWord(Dataset::DataType type)
{
    switch (type) {
    case Dataset::Float32:
        return "f32";
    case Dataset::Int32:
        return "i32";
    case Dataset::Float64:
        break;
    }
    return "f64";
}

class HardValues : public testing::TestWithParam<HardValueRow>
{
};

TEST_P(HardValues, InTheValueOfAScalarAreStoredOrRefusedAsTheTypeCanHoldThem)
{
    const HardValueRow &row = GetParam();
    Editors browser({"G /g", QStringLiteral("D /g/s type=%1 unit=m").arg(QLatin1String(typeWord(row.type)))});
    auto *scalar = static_cast<Dataset *>(browser.at("/g/s"));
    scalar->setValue(QVector<int>(), row.before);
    if (row.inMillimetres)
        scalar->displayUnit = QStringLiteral("mm");

    QPointer<QLineEdit> editor = browser.openEditor(scalar, FileModel::ValueColumn);
    ASSERT_TRUE(editor);
    Editors::typeOver(editor, QString::fromLatin1(row.typed));
    Editors::press(editor, Qt::Key_Return);

    expectEditOutcome(row, editor, Editors::isOpen(editor), scalar->value(0), browser.undoStack.count());
}

INSTANTIATE_TEST_SUITE_P(Texts, HardValues, testing::ValuesIn(hardValueRows()), CaseLabel());

TEST(ValueEditor, OfTheDatasetListRefusesAFractionForAnInt32Scalar)
{
    Editors browser({"G /g", "D /g/count type=i32 data=4"});
    browser.filterLineEdit()->setText(QStringLiteral("count"));
    QTreeView *list = browser.filterTreeView();
    ASSERT_EQ(list->model()->rowCount(), 1);

    // The list edits on a click into the selected cell, as the edit slot does.
    const QModelIndex value = list->model()->index(0, FileModel::ValueColumn);
    list->setCurrentIndex(value);
    list->edit(value);
    QPointer<QLineEdit> editor = qobject_cast<QLineEdit *>(list->indexWidget(value));
    ASSERT_TRUE(editor);
    Editors::typeOver(editor, QStringLiteral("2.7"));
    Editors::press(editor, Qt::Key_Return);

    ASSERT_TRUE(Editors::isOpen(editor));
    EXPECT_TRUE(editor->toolTip().contains(QStringLiteral("2.7"))) << editor->toolTip().toStdString();
    EXPECT_EQ(browser.undoStack.count(), 0);
    EXPECT_EQ(static_cast<Dataset *>(browser.at("/g/count"))->value(0), 4);
}

struct LongTextCell
{
    std::string label;
    const char *path;
    int column;
};

const LongTextCell longTextCells[] = {
    {"attribute_value", "/g/d/note", FileModel::ValueColumn},
    {"dataset_comment", "/g/d", FileModel::CommentColumn},
    {"group_comment", "/g", FileModel::CommentColumn},
};

class LongTexts : public testing::TestWithParam<LongTextCell>
{
public:
    // The text that the cell's column shows of the object.
    static QString textOf(const Object *object, int column)
    {
        if (column == FileModel::ValueColumn)
            return static_cast<const Attribute *>(object)->value();
        return object->comment;
    }
};

TEST_P(LongTexts, AreKeptWholeByAnUnchangedEditAndTakeWhatIsTypedAtTheirEnd)
{
    Editors browser({"G /g", "D /g/d", "A /g/d/note v=short"});
    browser.expand({"/g/d"});
    Object *object = browser.at(QString::fromLatin1(GetParam().path));
    const int column = GetParam().column;
    if (column == FileModel::ValueColumn)
        static_cast<Attribute *>(object)->setValue(longText(longLength));
    else
        object->comment = longText(longLength);

    QPointer<QLineEdit> editor = browser.openEditor(object, column);
    ASSERT_TRUE(editor);
    Editors::press(editor, Qt::Key_Return);
    EXPECT_FALSE(Editors::isOpen(editor));
    EXPECT_EQ(browser.undoStack.count(), 0);
    EXPECT_EQ(textOf(object, column).size(), longLength);

    editor = browser.openEditor(object, column);
    ASSERT_TRUE(editor);
    typeAtEnd(editor, QStringLiteral("!"));
    Editors::press(editor, Qt::Key_Return);
    EXPECT_EQ(browser.undoStack.count(), 1);
    EXPECT_EQ(textOf(object, column), longText(longLength) + QLatin1Char('!'));
}

INSTANTIATE_TEST_SUITE_P(Cells, LongTexts, testing::ValuesIn(longTextCells), CaseLabel());

} // namespace
