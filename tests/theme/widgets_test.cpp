/*
 * Exercises two themed widgets through their public calls: a segmented button that reports the
 * user's picks, and an outlined text field wrapped around an editor that the caller supplies. The
 * button tests separate selection made by code, which stays silent, from selection made by clicks,
 * which emits. The field tests drive the editor itself and then read back the label, error and
 * size state of the field. Both also read the dynamic properties m3Segment and m3Field, so a
 * changed property value fails here.
 */
#include "theme/maltrove_style.h"
#include "widgets/outlined_text_field.h"
#include "widgets/segmented_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QToolButton>

TEST(SegmentedButton, EmitsOnlyWhenTheUserPicksAnotherSegment)
{
    SegmentedButton segments;
    segments.setSegments({{"1", "crop_square"}, {"2", "view_column"}, {"4", "grid_view"}});
    ASSERT_EQ(segments.count(), 3);
    EXPECT_EQ(segments.segmentButton(0)->property("m3Segment").toString(), "first");
    EXPECT_EQ(segments.segmentButton(1)->property("m3Segment").toString(), "middle");
    EXPECT_EQ(segments.segmentButton(2)->property("m3Segment").toString(), "last");

    QSignalSpy spy(&segments, &SegmentedButton::selectionChanged);
    segments.setSelectedIndex(0);
    EXPECT_EQ(segments.selectedIndex(), 0);
    EXPECT_EQ(spy.count(), 0);

    segments.segmentButton(0)->click();
    EXPECT_EQ(spy.count(), 0);
    segments.segmentButton(2)->click();
    ASSERT_EQ(spy.count(), 1);
    // takeFirst() also empties the spy, so the count of 1 checked further down belongs to the
    // later pick alone.
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), 2);
    EXPECT_EQ(segments.selectedIndex(), 2);
    EXPECT_TRUE(segments.segmentButton(2)->isChecked());
    EXPECT_FALSE(segments.segmentButton(0)->isChecked());

    // The owner may put the selection back (e.g. when the change was refused); a later pick of the
    // same segment then counts again.
    segments.setSelectedIndex(0);
    segments.segmentButton(2)->click();
    EXPECT_EQ(spy.count(), 1);

    // Replacing the segments drops the selection: index 2 was selected, and afterwards the index
    // is -1. A lone segment is neither first nor last, hence its own property value.
    segments.setSegments({{"only", {}}});
    EXPECT_EQ(segments.segmentButton(0)->property("m3Segment").toString(), "only");
    EXPECT_EQ(segments.selectedIndex(), -1);
}

TEST(OutlinedTextField, LabelFloatsWhenFocusedOrFilled)
{
    QWidget window;
    auto *line = new QLineEdit;
    auto *field = new OutlinedTextField(line, &window);
    auto *other = new QLineEdit(&window);
    other->move(0, 200);
    field->setLabelText("项目目录");
    window.show();
    QApplication::setActiveWindow(&window);

    // Focus is parked on another widget so that the empty field starts unfocused; filling and
    // focusing are then tried one at a time.
    other->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(field->labelFloats());
    line->setText("/srv");
    EXPECT_TRUE(field->labelFloats());
    line->clear();
    line->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(field->labelFloats());
}

TEST(OutlinedTextField, ErrorLineAndEditorDrivenHeight)
{
    auto *editor = new QPlainTextEdit;
    editor->setFixedHeight(40);
    OutlinedTextField field(editor);
    field.setLabelText("输入");
    EXPECT_EQ(field.errorText(), std::nullopt);
    field.setErrorText(QString("请输入项目目录"));
    EXPECT_EQ(field.errorText(), QString("请输入项目目录"));
    field.setErrorText(std::nullopt);
    EXPECT_EQ(field.errorText(), std::nullopt);

    // A fixed-height editor keeps the whole field from stretching in a tall layout.
    field.ensurePolished();
    field.adjustSize();
    EXPECT_LT(field.maximumHeight(), 200);
    EXPECT_EQ(editor->property("m3Field").toString(), "inner");
    EXPECT_EQ(field.editor(), editor);
}
