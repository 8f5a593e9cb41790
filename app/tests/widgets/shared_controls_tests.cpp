// The small shared controls, offscreen.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "test_support.h"
#include "widgets/editable_text_widget.h"
#include "widgets/inline_error_message.h"
#include "widgets/keyword_stack.h"
#include "widgets/notice_style.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QToolButton>

#include "contrast_test_support.h"
#include "ui_common/contrast.h"

namespace vardelo::testing {
namespace {

// Checks the shared controls at two levels: their plain state models, which work on strings and
// keys and need no application, and the real widgets, driven with mouse and key events. Cases on
// this fixture get the application from SetUp() before a widget is built; the notice case is a
// plain TEST and asks for it itself. The editor cases go through EditorFixture, which shows the
// control and collects what it reports. Notice colours are judged from grabbed pixels, and the
// application palette, shared by the whole process, is put back when that case ends.
class TextControls : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
};

// ---- EditableTextWidget

TEST(EditableTextModel, FirstLineOfEachText) {
    // A leading line break counts: "\nsecond" has an empty first line and shows as "", without
    // skipping ahead to "second".
    const std::vector<std::pair<QString, QString>> cases = {
        {"", ""}, {"one", "one"}, {"first\nsecond", "first"}, {"\nsecond", ""}, {"a\nb\nc", "a"}};
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(firstLine(text), shown) << text.toStdString();
        EXPECT_EQ(EditableTextModel(text).displayText(), shown);
    }
}

// The model keeps the owner's text apart from the field's text. Outside editing setText() writes
// both; during editing it is remembered but leaves the field alone.
TEST(EditableTextModel, OwnerTextReachesTheFieldOnlyWhileNotEditing) {
    EditableTextModel m("old");
    m.setText("renamed elsewhere");
    EXPECT_EQ(m.fieldText(), "renamed elsewhere");
    m.startEditing();
    m.setFieldText("typing");
    m.setText("changed meanwhile");
    EXPECT_EQ(m.fieldText(), "typing");
    // Cancelling falls back to the owner's latest text, "changed meanwhile", and not to the text
    // that stood there when editing began.
    m.cancel();
    EXPECT_FALSE(m.isEditing());
    EXPECT_EQ(m.fieldText(), "changed meanwhile");
}

// A shown control together with the list of texts it has reported, in order.
struct EditorFixture {
    explicit EditorFixture(const QString& text)
        : widget(text, [this](const QString& v) { reported << v; }) {
        widget.resize(300, 40);
        widget.show();
        // An EXPECT, since the fatal ASSERT macros return from the function and cannot be used in
        // a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }
    void doubleClick() { QTest::mouseDClick(widget.label(), Qt::LeftButton); }
    // Declared before the widget so that it is built first and destroyed last: the widget's
    // callback appends to it.
    QStringList reported;
    EditableTextWidget widget;
};

TEST_F(TextControls, TwoLineNameShowsItsFirstLineUntilDoubleClickedThenTheEditorHoldsBoth) {
    EditorFixture f("Run 12\ncalibration");
    EXPECT_FALSE(f.widget.isEditing());
    EXPECT_TRUE(f.widget.label()->isVisible());
    EXPECT_FALSE(f.widget.editor()->isVisible());
    EXPECT_EQ(f.widget.label()->text(), "Run 12");
    // Plain text, so a name that looks like markup is shown as it was typed.
    EXPECT_EQ(f.widget.label()->textFormat(), Qt::PlainText);

    f.doubleClick();
    EXPECT_TRUE(f.widget.isEditing());
    EXPECT_TRUE(f.widget.editor()->isVisible());
    EXPECT_FALSE(f.widget.label()->isVisible());
    // The editor starts from the whole text, line break included; starting from the label's "Run
    // 12" would lose "calibration" on Enter.
    EXPECT_EQ(f.widget.editor()->text(), "Run 12\ncalibration");
    // Focus can arrive through the event loop, so it is waited for and not read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.widget.editor()->hasFocus(); }, 30000));
    // Opening the editor is no edit, so the owner hears nothing yet.
    EXPECT_TRUE(f.reported.isEmpty());
}

TEST_F(TextControls, EscapeRestoresTheTextAndReportsNothing) {
    EditorFixture f("Sample A");
    f.doubleClick();
    // With everything selected the typed letters replace the old text; otherwise they would be
    // added to "Sample A".
    f.widget.editor()->selectAll();
    QTest::keyClicks(f.widget.editor(), "Other");
    EXPECT_EQ(f.widget.editor()->text(), "Other");
    QTest::keyClick(f.widget.editor(), Qt::Key_Escape);
    EXPECT_FALSE(f.widget.isEditing());
    EXPECT_EQ(f.widget.editor()->text(), "Sample A");
    EXPECT_EQ(f.widget.label()->text(), "Sample A");
    EXPECT_TRUE(f.reported.isEmpty());
    // Escape outside editing is not taken.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The handler is called directly, past the event delivery, because its return value is what
    // counts here: false means the key is left for others.
    EXPECT_FALSE(f.widget._handleKeyPress(&escape));
    // A key release is not a key-down.
    f.doubleClick();
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    // Editing is on again at this point, so it is the event's type that makes the handler refuse
    // it.
    EXPECT_FALSE(f.widget._handleKeyPress(&release));
    EXPECT_TRUE(f.widget.isEditing());
}

TEST_F(TextControls, EnterReportsTheFieldTextChangedOrNot) {
    EditorFixture f("Sample A");
    f.doubleClick();
    QTest::keyClick(f.widget.editor(), Qt::Key_Return);
    EXPECT_FALSE(f.widget.isEditing());
    // An unchanged text is reported as well; whether it differs from the old name is for the owner
    // to judge.
    EXPECT_EQ(f.reported, QStringList{"Sample A"});

    f.doubleClick();
    f.widget.editor()->selectAll();
    QTest::keyClicks(f.widget.editor(), "Sample B");
    // Key_Enter is the keypad's key and Key_Return the main one used above; both must finish the
    // edit.
    QTest::keyClick(f.widget.editor(), Qt::Key_Enter);
    EXPECT_EQ(f.reported, (QStringList{"Sample A", "Sample B"}));
    // The owner has not renamed yet: the shown text is still the control's.
    EXPECT_EQ(f.widget.label()->text(), "Sample A");
    // The label changes through the owner's setText(), not through the report, so an owner that
    // refuses a name has nothing to undo in the label.
    f.widget.setText("Sample B");
    EXPECT_EQ(f.widget.label()->text(), "Sample B");
}

TEST_F(TextControls, EditorIsAtLeastTheMinimumWidthAndGrowsWithItsText) {
    EditorFixture f("");
    f.doubleClick();
    // An empty text needs no room of its own, so the width falls back to exactly the minimum.
    EXPECT_EQ(f.widget.editor()->width(), EditableTextWidget::kMinEditorWidth);
    const int before = f.widget.editor()->width();
    // Sixty wide letters need more room than the minimum, which makes the growth visible.
    QTest::keyClicks(f.widget.editor(), QString(60, QLatin1Char('w')));
    EXPECT_GT(f.widget.editor()->width(), before);
}

TEST_F(TextControls, EmptyTextShowsAnEmptyLine) {
    EditorFixture f("");
    EXPECT_EQ(f.widget.label()->text(), "");
    // The label keeps a height even when empty; with none there would be nothing left to
    // double-click.
    EXPECT_GT(f.widget.label()->sizeHint().height(), 0);
}

// ---- InlineErrorMessage

TEST_F(TextControls, InlineErrorShowsIconAndWrappingPlainMessageInTheErrorColour) {
    QPalette palette;
    // The control takes its error colour from the palette's BrightText role. The palette is set
    // after construction, so both the icon's colour source and the label must follow a later
    // change.
    palette.setColor(QPalette::BrightText, QColor("#B3261E"));
    InlineErrorMessage error("<b>Failed</b> to save the group: the server refused it");
    error.setPalette(palette);
    // Narrow on purpose: the message does not fit one line at a width of 160, which the height
    // check at the end relies on.
    error.resize(160, 100);
    error.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&error));

    EXPECT_EQ(error.messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(error.messageLabel()->wordWrap());
    EXPECT_TRUE(error.messageLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The tags come back untouched, since server text must not be read as rich text.
    EXPECT_EQ(error.message(), "<b>Failed</b> to save the group: the server refused it");
    EXPECT_EQ(error.errorColor(), QColor("#B3261E"));
    EXPECT_EQ(error.messageLabel()->palette().color(QPalette::WindowText), QColor("#B3261E"));
    EXPECT_EQ(error.iconLabel()->size(), QSize(18, 18));
    EXPECT_FALSE(error.iconLabel()->pixmap().isNull());
    // Icon left, gap, text taking the rest; both at the top below a small gap.
    EXPECT_EQ(error.messageLabel()->x() - error.iconLabel()->geometry().right() - 1, InlineErrorMessage::kGap);
    EXPECT_EQ(error.iconLabel()->y(), InlineErrorMessage::kTopGap);
    EXPECT_EQ(error.messageLabel()->y(), InlineErrorMessage::kTopGap);
    // Taller than one line of the font means that the message really wrapped.
    EXPECT_GT(error.messageLabel()->height(), error.messageLabel()->fontMetrics().height());

    error.setMessage("Second failure");
    EXPECT_EQ(error.messageLabel()->text(), "Second failure");
}

// ---- KeywordStack

TEST(KeywordStackState, ShownIndexFollowsTheCurrentKey) {
    // The key type is itself optional, so "no current key" and "the current key is nullopt" are
    // two different states here.
    KeywordStackState<std::optional<QString>> s;
    EXPECT_EQ(s.shownIndex(), std::nullopt);
    EXPECT_EQ(s.insert(QString("a_1")), 0u);
    EXPECT_EQ(s.insert(QString("gallery_view")), 1u);
    EXPECT_EQ(s.insert(std::nullopt), 2u);
    // Inserting a known key again adds nothing and returns its old index 0, so the count stays at
    // 3.
    EXPECT_EQ(s.insert(QString("a_1")), 0u);
    EXPECT_EQ(s.keys().size(), 3u);
    s.setCurrentKey(QString("gallery_view"));
    EXPECT_EQ(s.shownIndex(), 1u);
    // An empty text key is a key like any other.
    s.setCurrentKey(std::optional<QString>(std::nullopt));
    EXPECT_EQ(s.shownIndex(), 2u);
    s.setCurrentKey(QString("missing"));
    // A current key without an entry shows nothing; it does not fall back to another entry.
    EXPECT_EQ(s.shownIndex(), std::nullopt);
    EXPECT_TRUE(s.remove(QString("a_1")));
    EXPECT_FALSE(s.remove(QString("a_1")));
    s.setCurrentKey(QString("gallery_view"));
    // Removing "a_1" moved the later entries up, so "gallery_view" went from index 1 to 0. An
    // index must not be kept across a removal.
    EXPECT_EQ(s.shownIndex(), 0u);
}

TEST_F(TextControls, KeywordStackShowsOneChildAndKeepsTheOthersAlive) {
    KeywordStack<QString> stack;
    auto* first = new QLineEdit;
    auto* second = new QLineEdit;
    stack.setChild("f1_1", first);
    stack.setChild("gallery_view", second);
    stack.resize(200, 60);
    stack.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
    // Children were added but no key was chosen, so nothing is shown: the first child is not
    // picked by default.
    EXPECT_EQ(stack.shownChild(), nullptr);
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(second->isVisible());

    stack.setCurrentKey(QString("f1_1"));
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(stack.shownChild(), first);
    // State that would be lost if the child were rebuilt on a switch; it is read back at the end.
    first->setText("typed state");
    // Laid over each other.
    EXPECT_EQ(first->geometry().topLeft(), second->geometry().topLeft());

    // Pointer input reaches the shown child only.
    stack.setCurrentKey(QString("gallery_view"));
    // childAt() is the hit test for the mouse. Both children cover this point, so the answer
    // depends on which one is visible.
    EXPECT_EQ(stack.childAt(10, 10), second);

    // A QPointer turns null when its object is deleted, which tells a hidden child from a
    // destroyed one.
    QPointer<QLineEdit> alive = first;
    stack.setCurrentKey(QString("missing"));
    EXPECT_EQ(stack.shownChild(), nullptr);
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(stack.childAt(10, 10), nullptr);
    stack.setCurrentKey(std::nullopt);
    EXPECT_EQ(stack.shownChild(), nullptr);
    stack.setCurrentKey(QString("f1_1"));
    ASSERT_TRUE(alive);
    EXPECT_EQ(first->text(), "typed state");
    // Keys keep the order of insertion, whichever of them was shown last.
    EXPECT_EQ(stack.keys(), (std::vector<QString>{"f1_1", "gallery_view"}));
}

TEST_F(TextControls, KeywordStackReplacesAndRemovesChildren) {
    KeywordStack<QString> stack;
    QPointer<QWidget> old = new QWidget;
    stack.setChild("k", old);
    auto* replacement = new QWidget;
    stack.setChild("k", replacement);
    // Checked without a turn of the event loop: the replaced child must be deleted within
    // setChild() itself, not later.
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(stack.child("k"), replacement);
    EXPECT_EQ(stack.keys().size(), 1u);
    QPointer<QWidget> gone = replacement;
    EXPECT_TRUE(stack.removeChild("k"));
    EXPECT_TRUE(gone.isNull());
    // Removing a key that is gone reports false and does no harm, so callers need not check first.
    EXPECT_FALSE(stack.removeChild("k"));
    EXPECT_EQ(stack.child("k"), nullptr);
}

// A notice in its two shapes, a row with a text and a "Dismiss" button, and a single label:
// the glyphs of each read 4.5 : 1 on the notice's tint in both themes, and again after a
// theme switch while it shows (the label and the button once took the palette's near-white
// text onto the light tint).
TEST(NoticeStyle, TextAndButtonReadOnTheTintInBothThemesAndAfterASwitch) {
    ensureApp();
    const QPalette before = QApplication::palette();
    // Both directions are run, because a colour stuck at its first theme can look right in one
    // direction and wrong in the other.
    for (bool startDark : {true, false}) {
        SCOPED_TRACE(startDark ? "dark, then light" : "light, then dark");
        QApplication::setPalette(buildTheme(startDark).palette());
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* row = new QWidget(&window);
        row->setObjectName("keptNotice");
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(20, 4, 20, 4);
        // The two full blocks are solid areas of the text colour, so the contrast is read from
        // full ink and not from the blended edges of thin letters.
        auto* text = new QLabel(QString::fromUtf8("\u2588\u2588 2 files kept on this computer; not on the server yet"), row);
        rowLayout->addWidget(text, 1);
        auto* dismiss = new QToolButton(row);
        dismiss->setText(QString::fromUtf8("\u2588\u2588 Dismiss"));
        // An auto-raised button draws no frame at rest, so the notice's tint is what lies behind
        // its text.
        dismiss->setAutoRaise(true);
        rowLayout->addWidget(dismiss);
        styleAsNotice(row);
        auto* single = new QLabel(QString::fromUtf8("\u2588\u2588 The server cannot be reached"), &window);
        single->setObjectName("singleNotice");
        styleAsNotice(single, "padding: 6px;");
        column->addWidget(row);
        column->addWidget(single);
        window.resize(700, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Compares the pixels on screen with colours worked out afresh from the theme, so a widget
        // that kept the old theme's colours cannot pass.
        const auto readable = [&](bool dark) {
            const NoticeColors colours = noticeColors(buildTheme(dark).scheme);
            EXPECT_GE(ui::contrastRatio(colours.text, colours.background), 4.5);
            // The notice follows a switch once the widgets around it have.
            QImage shot;
            // Takes a new picture on each try and leaves the last one in shot, which the checks
            // below then read. The wait must therefore come before them.
            const auto tinted = [&] {
                shot = window.grab().toImage();
                for (QWidget* w : std::initializer_list<QWidget*>{row, single})
                    if (dominantColorIn(shot, QRect(w->mapTo(&window, QPoint(0, 0)), w->size())).name() !=
                        colours.background.name())
                        return false;
                return true;
            };
            EXPECT_TRUE(QTest::qWaitFor(tinted, 30000));
            for (QWidget* w : std::initializer_list<QWidget*>{text, dismiss, single}) {
                // The picture covers the whole window, so each widget's rectangle is moved into
                // window coordinates first.
                const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
                const QColor under = dominantColorIn(shot, r);
                // The colour covering most of the widget must be the tint itself; a button
                // painting its own background would fail here.
                EXPECT_EQ(under.name(), colours.background.name()) << w->metaObject()->className();
                EXPECT_GE(bestContrastIn(shot, r, under), 4.5) << w->metaObject()->className() << " dark=" << dark;
            }
        };
        readable(startDark);
        QApplication::setPalette(buildTheme(!startDark).palette());
        readable(!startDark);
    }
    // The palette belongs to the application, so later cases would otherwise start in the last
    // theme used.
    QApplication::setPalette(before);
}

}  // namespace
}  // namespace vardelo::testing
