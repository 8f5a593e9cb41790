// The two shared dialog frames: the confirmation before a destructive step, and the header
// band of the sync console's dialogs, offscreen with real clicks.

#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "widgets/titled_dialog.h"
#include "settings/theme_notifier.h"
#include "test_support.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/header_band_dialog.h"
#include "widgets/dialog_barrier.h"
#include "widgets/keyboard_return.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"
#include "test_program.h"
#include "timer_waits.h"
#include "focus_window_keys.h"
#include "widgets/dialog_keys.h"
#include "core/navigator.h"

#include <QMenu>

#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <functional>

namespace vardelo {
namespace {

// Drives the shared dialog frames, and the keyboard rules around them, with real windows, clicks
// and keys. A case usually opens a dialog over a window, holds it in a QPointer, acts on it and
// waits until the pointer is null or the dialog hidden, because closing and deletion finish in the
// event loop. Focus moves are queued as well, so they are waited for before they are judged. Child
// widgets are found by object name, which makes those names part of what the frames promise.
class DialogFrames : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureApp(); }
};

TEST_F(DialogFrames, ConfirmationCancelRejectsAndTheRedActionRunsWithTheDialogStillOpen) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    // Counts the runs over both dialogs of this case: the first must raise it to 1, the cancelled
    // second must leave it there.
    int runs = 0;
    QPointer<QDialog> seen;
    QPointer<TitledDialog> dialog = showConfirmationDialog(
        &window, "Delete user", "Delete <b>R&D</b>?", [&](QDialog* d) {
            ++runs;
            seen = d;
        });
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Delete user");
    auto* text = dialog->findChild<QLabel*>("confirmationText");
    ASSERT_NE(text, nullptr);
    // Names come from users, so the question is plain text: "<b>R&D</b>" is shown letter by letter
    // and not in bold.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->text(), "Delete <b>R&D</b>?");
    auto* confirm = dialog->findChild<QPushButton*>("confirm");
    ASSERT_NE(confirm, nullptr);
    // Without a fifth argument the action is called "Delete".
    EXPECT_EQ(confirm->text(), "Delete");
    // The red is the error colour of the scheme that belongs to the current application palette,
    // not a fixed value.
    EXPECT_TRUE(confirm->styleSheet().contains(schemeFor(QApplication::palette()).error.name()));
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    // The action receives the dialog itself, so it can close it once its work has succeeded, or
    // leave it open.
    EXPECT_EQ(seen, dialog.data());
    EXPECT_TRUE(dialog && dialog->isVisible());  // the action closes it when it is done
    dialog->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 30000));

    QPointer<TitledDialog> second =
        showConfirmationDialog(&window, "Remove", "Sure?", [&](QDialog*) { ++runs; }, "Remove & wipe");
    // Qt reads a single "&" in a button text as a shortcut mark, so the given "Remove & wipe" is
    // doubled to show one "&".
    EXPECT_EQ(second->findChild<QPushButton*>("confirm")->text(), "Remove && wipe");
    QTest::mouseClick(second->findChild<QPushButton*>("cancel"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, 30000));
    EXPECT_EQ(runs, 1);
}

// Every confirmation of a destructive step, the discard question included, opens with the
// keyboard on its safe button: Return keeps, the red action takes Tab and Return.
TEST_F(DialogFrames, AConfirmationsKeyboardStartsOnItsSafeButton) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    // open shows one kind of question and returns it; acted must be called when the destructive
    // step is really taken.
    struct Case {
        const char* name;
        const char* safe;
        const char* action;
        std::function<TitledDialog*(std::function<void()> acted)> open;
    };
    // Filled by the discard case alone. It lives outside the loop so that the checks below can see
    // whether the form behind the question survived.
    QPointer<TitledDialog> form;
    const std::vector<Case> cases{
        {"delete", "Cancel", "Delete",
         [&](std::function<void()> acted) {
             // acted is copied into the action: the parameter is gone by the time the button is
             // pressed.
             return showConfirmationDialog(&window, "Delete user", "Delete ada?", [acted](QDialog* d) {
                 acted();
                 d->accept();
             });
         }},
        {"named action", "Cancel", "Reset",
         [&](std::function<void()> acted) {
             return showConfirmationDialog(&window, "Reset all settings", "Continue?", [acted](QDialog* d) {
                 acted();
                 d->accept();
             }, "Reset");
         }},
        {"discard question", "Keep editing", "Discard changes",
         [&](std::function<void()> acted) {
             form = new TitledDialog("Add New User", &window);
             auto* field = new QLineEdit;
             field->setText("ada");
             form->setBody(field);
             // Always reporting changes makes reject() ask, without any need to type first.
             form->setHasChanges([] { return true; });
             // Discarding has no action callback to count; its effect is that the form finishes,
             // so that is what counts as acted.
             QObject::connect(form, &QDialog::finished, [acted] { acted(); });
             form->open();
             // With changes present this does not close the form but opens the question as its
             // child, which the next line looks up.
             form->reject();
             return form->findChild<TitledDialog*>("confirmationDialog");
         }},
    };
    for (const Case& c : cases) {
        for (const bool tabFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (tabFirst ? ", Tab and Return" : ", Return"));
            int acted = 0;
            QPointer<TitledDialog> dialog = c.open([&] { ++acted; });
            ASSERT_TRUE(dialog);
            // Keys and focus belong to the active window, so the question has to be active before
            // its focus can be judged.
            QApplication::setActiveWindow(dialog);
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.data()));
            auto* safe = dialog->findChild<QPushButton*>("cancel");
            auto* action = dialog->findChild<QPushButton*>("confirm");
            EXPECT_EQ(safe->text(), c.safe);
            EXPECT_EQ(action->text(), c.action);
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == safe; }, 30000));
            if (tabFirst) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                // One Tab must lead straight from the safe button to the action.
                ASSERT_EQ(QApplication::focusWidget(), action);
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 30000));
            // Return alone lands on the safe button and leaves acted at 0; Tab and then Return
            // reaches the action and makes it 1.
            EXPECT_EQ(acted, tabFirst ? 1 : 0);
            if (form) {
                // After "Keep editing" the form is still there; after "Discard changes" it is
                // closed.
                EXPECT_EQ(form->isVisible(), !tabFirst);
                // Deleting it also clears the QPointer, so the next round starts without a form.
                delete form.data();
            }
            // Carries out the pending deletions now, so that no closed dialog reaches into the
            // next round.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

TEST_F(DialogFrames, HeaderBandSizedAsAShareOfTheWindowWithACap) {
    // A share of each side, 1000 * 0.7 = 700 and 800 * 0.7 = 560, both below the cap.
    EXPECT_EQ(HeaderBandDialog::fittedSize({1000, 800}, 0.7, 0.7, {900, 700}), QSize(700, 560));
    // The share would be 1400 by 980, so both sides are cut to the cap.
    EXPECT_EQ(HeaderBandDialog::fittedSize({2000, 1400}, 0.7, 0.7, {900, 700}), QSize(900, 700));
    // Each side is capped by itself: the width stays at 1000 * 0.8 = 800 while the height of 1600
    // is cut to 1000. The proportions are not kept.
    EXPECT_EQ(HeaderBandDialog::fittedSize({1000, 2000}, 0.8, 0.8, {4000, 1000}), QSize(800, 1000));
}

TEST_F(DialogFrames, HeaderBandCloseButtonAndAPressOutsideCloseIt) {
    QWidget window;
    window.resize(1000, 800);
    window.show();
    QPointer<HeaderBandDialog> dialog = new HeaderBandDialog("Sync <i>Agent</i> Errors", &window);
    auto* body = new QLabel("body");
    dialog->setBody(body);
    dialog->fitToWindow(0.7, 0.7, {900, 700});
    dialog->show();
    // Follows from the window's 1000 by 800 and the share of 0.7; the cap of 900 by 700 is not
    // reached.
    EXPECT_EQ(dialog->size(), QSize(700, 560));
    EXPECT_EQ(dialog->title(), "Sync <i>Agent</i> Errors");
    EXPECT_EQ(dialog->findChild<QLabel*>("dialogHeaderTitle")->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog->body(), body);
    EXPECT_EQ(dialog->closeButton()->toolTip(), "Close");
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 30000));

    QPointer<HeaderBandDialog> again = new HeaderBandDialog("Details", &window);
    again->show();
    // The barrier is the widget laid over the window that catches presses beside the dialog. It is
    // tracked separately because it is a widget of its own and has to go with the dialog.
    QPointer<QWidget> barrier = again->barrier();
    ASSERT_TRUE(barrier);
    EXPECT_TRUE(barrier->isVisible());
    EXPECT_EQ(barrier->geometry(), window.rect());
    // The click is sent to the barrier itself, near its corner and so away from the dialog.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    // A barrier left behind would keep covering the window, so both must be gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.isNull() && barrier.isNull(); }, 30000));
}

TEST_F(DialogFrames, ATitledDialogThatClosesOnAPressBesideIt) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    QPointer<TitledDialog> plain = new TitledDialog("Plain", &window);
    plain->open();
    // Without the outside press the frame is an ordinary window-modal dialog and puts no barrier
    // into the window.
    EXPECT_EQ(plain->windowModality(), Qt::WindowModal);
    EXPECT_EQ(window.findChild<QWidget*>("dialogBarrier"), nullptr);
    plain->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return plain.isNull(); }, 30000));

    int rejected = 0;
    QPointer<TitledDialog> closing = new TitledDialog("Token Created", &window);
    QObject::connect(closing, &QDialog::rejected, [&] { ++rejected; });
    closing->setClosesOnOutsidePress();
    closing->open();
    EXPECT_TRUE(closing->isVisible());
    // A window-modal dialog would block input to its parent window, and the barrier in it would
    // never get the press. The barrier takes over the blocking instead.
    EXPECT_EQ(closing->windowModality(), Qt::NonModal);
    auto* barrier = window.findChild<QWidget*>("dialogBarrier");
    ASSERT_NE(barrier, nullptr);
    EXPECT_TRUE(barrier->isVisible());
    // The barrier must follow a resize while the dialog is open, or a strip of the window would
    // stay open to clicks.
    window.resize(1000, 760);
    QApplication::processEvents();
    EXPECT_EQ(barrier->geometry(), window.rect());
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 30000));
    // A press outside counts as a rejection, like Escape, and is signalled once.
    EXPECT_EQ(rejected, 1);
}


// CIE lightness of a colour, 0 (black) to 100 (white): what the eye tells apart.
double lightness(const QColor& c) {
    // Undoes the sRGB curve, so that the weighted sum below is taken over linear light.
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const double y = 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    // Two branches that meet at 8: at y = 216/24389 the root gives 116 * 6/29 - 16 = 8 and the
    // straight part gives 216/27 = 8. White, y = 1, gives 100.
    return y > 216.0 / 24389 ? 116 * std::cbrt(y) - 16 : y * 24389.0 / 27;
}

// The shade under a dialog, of either kind (inside the window, or a window of its own over a
// shade), darkens the window by at least 12 of lightness in the dark and the light theme, and
// follows a switch between them while it shows.
TEST_F(DialogFrames, TheShadeUnderADialogShowsInBothThemes) {
    // Restored at the end, since the palette is shared by the whole test process.
    const QPalette before = QApplication::palette();
    for (const bool inside : {true, false}) {
        for (const bool startDark : {true, false}) {
            SCOPED_TRACE(::testing::Message() << (inside ? "inside" : "own window") << (startDark ? " dark first" : " light first"));
            QApplication::setPalette(buildTheme(startDark).palette());
            QWidget window;
            window.setAutoFillBackground(true);
            window.resize(900, 700);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            QPointer<TitledDialog> dialog = new TitledDialog("Shaded", &window);
            if (inside)
                dialog->setOpensInsideWindow();
            else
                dialog->setClosesOnOutsidePress();
            dialog->open();
            // The two ways of opening use different shade widgets, each found by its own name.
            QWidget* shade = window.findChild<QWidget*>(inside ? "inWindowShade" : "dialogBarrier");
            ASSERT_NE(shade, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return shade->isVisible(); }, 30000));
            // The first round checks the theme the dialog was opened in, the second switches while
            // the shade is showing.
            for (const bool dark : {startDark, !startDark}) {
                SCOPED_TRACE(dark ? "dark" : "light");
                QApplication::setPalette(buildTheme(dark).palette());
                // The themed sheets are set again once every widget has heard of the switch.
                ASSERT_TRUE(testing::waitPastZeroTimers());
                // A second pass, for work that the first pass itself put off to a zero timer.
                ASSERT_TRUE(testing::waitPastZeroTimers());
                // The unshaded colour comes from the palette, since no part of the window is free
                // of the shade while the dialog is open.
                const QColor free = window.palette().color(QPalette::Window);
                // A corner of the window, far from the dialog: the window under the shade.
                const QImage shot = window.grab().toImage();
                // The picture is in device pixels, so the point is scaled: (4, 696) becomes (8,
                // 1392) at a ratio of 2.
                const QColor shaded = shot.pixelColor(QPoint(4, window.height() - 4) * shot.devicePixelRatio());
                EXPECT_GE(lightness(free) - lightness(shaded), 12.0)
                    << free.name().toStdString() << " under the shade " << shaded.name().toStdString();
            }
            // Closed and waited for before the window goes out of scope at the end of the round.
            dialog->done(QDialog::Rejected);
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 30000));
        }
    }
    QApplication::setPalette(before);
}

// ---- typed work kept: the has-changes hook of both frames ----

using testing::shownQuestion;

// Enter on a focused action presses that action and no other, in both frames: the actions take
// no default, so before Enter on a focused "Submit" did nothing (only Space pressed it).
TEST_F(DialogFrames, EnterPressesTheFocusedActionInBothFrames) {
    QWidget window;
    window.resize(1000, 800);
    window.show();
    // make builds and shows one kind of frame and hands back its two buttons, so that the same
    // steps can run on both.
    struct Frame {
        const char* name;
        std::function<QDialog*(QWidget* window, QPushButton** cancel, QPushButton** submit)> make;
    };
    const std::vector<Frame> frames{
        {"titled dialog",
         [](QWidget* w, QPushButton** cancel, QPushButton** submit) -> QDialog* {
             auto* d = new TitledDialog("Change Password", w);
             d->setBody(new QLineEdit);
             *cancel = d->addAction("Cancel");
             *submit = d->addAction("Submit");
             d->open();
             return d;
         }},
        {"header band dialog",
         [](QWidget* w, QPushButton** cancel, QPushButton** submit) -> QDialog* {
             auto* d = new HeaderBandDialog("Edit Sync Source", w);
             auto* body = new QWidget;
             auto* row = new QHBoxLayout(body);
             row->addWidget(new QLineEdit);
             *cancel = new QPushButton("Cancel");
             *submit = new QPushButton("Submit");
             for (QPushButton* b : {*cancel, *submit}) {
                 // A push button in a QDialog is auto-default unless told otherwise; left on,
                 // QDialog's own handling of Return could press it and hide what is tested here.
                 b->setAutoDefault(false);
                 row->addWidget(b);
             }
             d->setBody(body);
             d->fitToWindow(0.5, 0.5, {600, 400});
             d->show();
             return d;
         }},
    };
    for (const Frame& frame : frames) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QPushButton* cancel = nullptr;
            QPushButton* submit = nullptr;
            QPointer<QDialog> dialog = frame.make(&window, &cancel, &submit);
            QApplication::setActiveWindow(dialog);
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog)) << frame.name;
            int cancels = 0, submits = 0;
            QObject::connect(cancel, &QPushButton::clicked, [&] { ++cancels; });
            QObject::connect(submit, &QPushButton::clicked, [&] { ++submits; });
            // The keypad's Enter arrives with KeypadModifier set, so the frames must not take that
            // one for a held modifier.
            const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
            submit->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(QTest::qWaitFor([&] { return submit->hasFocus(); }, 30000)) << frame.name;
            QTest::keyClick(submit, key, modifiers);
            EXPECT_EQ(submits, 1) << frame.name << " " << key;
            // The other button is counted too, which would show a Return that went to a default
            // button instead of the focused one.
            EXPECT_EQ(cancels, 0) << frame.name << " " << key;
            cancel->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(QTest::qWaitFor([&] { return cancel->hasFocus(); }, 30000)) << frame.name;
            QTest::keyClick(cancel, key, modifiers);
            EXPECT_EQ(cancels, 1) << frame.name << " " << key;
            EXPECT_EQ(submits, 1) << frame.name << " " << key;
            // With a modifier held it is no press.
            QTest::keyClick(cancel, key, modifiers | Qt::ControlModifier);
            // Still 1 from the press before: Ctrl with Return leaves the button alone.
            EXPECT_EQ(cancels, 1) << frame.name << " " << key;
            // The dialog was never closed here, so it is deleted by hand before the next one opens
            // over the same window.
            delete dialog.data();
        }
    }
}

TEST_F(DialogFrames, EscapeAndAPressOutsideAskBeforeTypedWorkIsLostInBothFrames) {
    QWidget window;
    window.resize(1000, 800);
    window.show();
    // changes is the has-changes hook given to the frame; the frame calls it at each attempt to
    // close.
    struct Frame {
        const char* name;
        std::function<QDialog*(QWidget* window, QLineEdit** field, std::function<bool()> changes)> make;
    };
    const std::vector<Frame> frames{
        {"titled dialog",
         [](QWidget* w, QLineEdit** field, std::function<bool()> changes) -> QDialog* {
             auto* d = new TitledDialog("Add New User", w);
             *field = new QLineEdit;
             d->setBody(*field);
             d->setHasChanges(std::move(changes));
             // The titled dialog gets its barrier by asking for it, whereas the header band dialog
             // comes with one.
             d->setClosesOnOutsidePress();
             d->open();
             return d;
         }},
        {"header band dialog",
         [](QWidget* w, QLineEdit** field, std::function<bool()> changes) -> QDialog* {
             auto* d = new HeaderBandDialog("Edit Sync Source", w);
             *field = new QLineEdit;
             d->setBody(*field);
             d->setHasChanges(std::move(changes));
             d->fitToWindow(0.5, 0.5, {600, 400});
             d->show();
             return d;
         }},
    };
    enum class Close { escape, outside };
    for (const Frame& frame : frames) {
        for (const Close how : {Close::escape, Close::outside}) {
            SCOPED_TRACE(std::string(frame.name) + (how == Close::escape ? ", Escape" : ", outside"));
            QLineEdit* field = nullptr;
            // The hook captures field by reference because the field does not exist yet: make
            // creates it and fills the pointer in. The null check covers a call before that.
            QPointer<QDialog> dialog =
                frame.make(&window, &field, [&field] { return field && !field->text().isEmpty(); });
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
            QWidget* shade = window.findChild<QWidget*>("dialogBarrier");
            ASSERT_NE(shade, nullptr);
            // Reads field and shade when called, so the same steps work on the second dialog below
            // once both have been pointed at it.
            const auto closeOnce = [&] {
                if (how == Close::escape)
                    QTest::keyClick(field, Qt::Key_Escape);
                else
                    QTest::mouseClick(shade, Qt::LeftButton, {}, QPoint(4, 4));
            };
            field->setFocus();
            QTest::keyClicks(field, "ada");
            closeOnce();
            TitledDialog* question = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { return (question = shownQuestion()) != nullptr; }, 30000));
            // The question stands over a dialog that is still open; nothing has been dropped yet.
            EXPECT_TRUE(dialog && dialog->isVisible());
            // Asked once however often the request comes.
            dialog->reject();
            // The same question as before, so a second request neither stacks another one nor
            // replaces the first.
            EXPECT_EQ(shownQuestion(), question);
            // "cancel" is the safe button: the question goes away, and the dialog stays with its
            // typed text.
            QTest::mouseClick(question->findChild<QPushButton*>("cancel"), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return shownQuestion() == nullptr; }, 30000));
            ASSERT_TRUE(dialog && dialog->isVisible());
            EXPECT_EQ(field->text(), "ada");

            // The same request again, to show that keeping once does not switch the question off
            // for later.
            closeOnce();
            ASSERT_TRUE(QTest::qWaitFor([&] { return (question = shownQuestion()) != nullptr; }, 30000));
            // "confirm" discards, and this time the dialog itself closes.
            QTest::mouseClick(question->findChild<QPushButton*>("confirm"), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 30000));

            // Nothing typed: closed at once, no question.
            QPointer<QDialog> empty =
                frame.make(&window, &field, [&field] { return field && !field->text().isEmpty(); });
            ASSERT_TRUE(QTest::qWaitForWindowExposed(empty.data()));
            shade = window.findChild<QWidget*>("dialogBarrier");
            // The closed dialog's barrier may still be waiting for its deletion under the same
            // name, so the visible one is picked.
            for (QWidget* w : window.findChildren<QWidget*>("dialogBarrier"))
                if (w->isVisible()) shade = w;
            closeOnce();
            ASSERT_TRUE(QTest::qWaitFor([&] { return empty.isNull() || !empty->isVisible(); }, 30000));
            EXPECT_EQ(shownQuestion(), nullptr);
            QTest::qWait(0);
            // Clears what is left of both dialogs, so that the next round does not find an old
            // barrier.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

// The property turns off just the closing by a press. The barrier is still there and still keeps
// the press from the window below.
TEST_F(DialogFrames, ADialogThatKeepsOpenOnAPressBesideItStillClosesOnEscape) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    QPointer<TitledDialog> token = new TitledDialog("Token Created", &window);
    auto* ok = token->addAction("OK");
    QObject::connect(ok, &QPushButton::clicked, token, &QDialog::accept);
    token->setClosesOnOutsidePress();
    token->setProperty(kKeepsOpenOnOutsidePress, true);
    token->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(token.data()));
    QWidget* shade = window.findChild<QWidget*>("dialogBarrier");
    QTest::mouseClick(shade, Qt::LeftButton, {}, QPoint(10, 10));
    // Gives a wrong close the chance to happen; without it the check below could pass too early.
    QApplication::processEvents();
    EXPECT_TRUE(token && token->isVisible());
    // Sent to the button, so the key has to travel from a focused child up to the dialog.
    QTest::keyClick(ok, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return token.isNull() || !token->isVisible(); }, 30000));
}

// ---- the keyboard after a dialog closes ----

TEST_F(DialogFrames, AClosedDialogGivesTheKeyboardBackToTheWindowItsFirstControlWhenTheOldFocusIsGone) {
    // Works on the application object and not on one window, so it is set up before the window is
    // shown and the dialogs are opened.
    installKeyboardReturn(qobject_cast<QApplication*>(QCoreApplication::instance()), testProgram().services().tour);
    QWidget window;
    window.resize(900, 700);
    auto* opener = new QPushButton("Open", &window);
    opener->move(300, 10);
    auto* search = new QLineEdit(&window);
    search->move(10, 10);
    // Names the control that gets the keyboard when the former focus can no longer take it.
    markFirstControl(search);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(firstControlOf(&window), search);

    // expected is where the focus must be after the dialog closes: the opener if it is still
    // usable, otherwise the marked control.
    struct Case {
        const char* name;
        bool openerHidden;  // the control that had the focus is gone meanwhile
        bool withShade;
        QWidget* expected;
    };
    const std::vector<Case> cases{
        {"modal, old focus still there", false, false, opener},
        {"modal, old focus gone", true, false, search},
        {"shade, old focus gone", true, true, search},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have hidden the opener, and a hidden widget cannot take the focus.
        opener->show();
        opener->setFocus();
        QPointer<TitledDialog> dialog = new TitledDialog("Dialog", &window);
        auto* ok = dialog->addAction("OK");
        QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
        if (c.withShade) dialog->setClosesOnOutsidePress();
        dialog->open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.data()));
        // Hidden while the dialog holds the keyboard, so the place to return to vanishes in the
        // meantime.
        if (c.openerHidden) opener->hide();
        QTest::mouseClick(ok, Qt::LeftButton);
        // Both are needed: a focus widget in a window that is not active would get no keys from
        // the user.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return QApplication::activeWindow() == &window && QApplication::focusWidget() == c.expected;
        }, 30000));
        // Typing reaches it.
        if (c.expected == search) {
            // Two cases type into this field; without clearing it the second would read "xx".
            search->clear();
            QTest::keyClicks(QApplication::focusWidget(), "x");
            EXPECT_EQ(search->text(), "x");
        }
    }
}

// ---- the keyboard that Qt hands on by itself ----

// The focused field hides (alone, or with the page of a stack that switches) or is disabled:
// Qt passes the focus on down the Tab chain or to the new page's first Tab stop, here a
// button, where one Return acts. It lands on the window's marked list instead, or on the
// window itself when there is none, and a key there acts on nothing.
TEST_F(DialogFrames, AFocusThatQtHandsOnNeverRestsOnAButton) {
    // Needed before the focus is taken away, since it is what moves the focus on from the place Qt
    // chose.
    installKeyboardReturn(qobject_cast<QApplication*>(QCoreApplication::instance()), testProgram().services().tour);
    enum class Path { fieldHides, pageSwitches, fieldDisabled };
    struct Case {
        const char* name;
        Path path;
        bool withList;  // the window has a marked control to take the keyboard
    };
    const std::vector<Case> cases{
        {"the field hides", Path::fieldHides, true},
        {"the stack switches pages", Path::pageSwitches, true},
        {"the stack switches pages, no marked control", Path::pageSwitches, false},
        {"the field is disabled", Path::fieldDisabled, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(600, 400);
        auto* column = new QVBoxLayout(&window);
        auto* stack = new QStackedWidget(&window);
        auto* first = new QWidget;
        auto* field = new QLineEdit(first);
        auto* second = new QWidget;
        auto* start = new QPushButton("Start", second);
        // Counts presses of the button Qt would hand the focus to; it must stay at 0 throughout.
        int pressed = 0;
        QObject::connect(start, &QPushButton::clicked, [&] { ++pressed; });
        QListWidget* list = nullptr;
        if (c.withList) {
            list = new QListWidget(second);
            list->move(0, 60);
            list->addItem("one");
            markFirstControl(list);
        }
        stack->addWidget(first);
        stack->addWidget(second);
        // Without a stack the button is the next stop after the field.
        if (c.path != Path::pageSwitches) {
            // Puts the button, and the list if there is one, on the page with the field, so that
            // both stay visible when the field hides or is disabled.
            start->setParent(first);
            start->move(0, 30);
            if (list) list->setParent(first), list->move(0, 60);
        }
        column->addWidget(stack);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus(Qt::TabFocusReason);
        // A precondition: if the field did not have the focus, taking it away would prove nothing.
        ASSERT_EQ(QApplication::focusWidget(), field);
        switch (c.path) {
        case Path::fieldHides: field->hide(); break;
        case Path::pageSwitches: stack->setCurrentWidget(second); break;
        case Path::fieldDisabled: field->setEnabled(false); break;
        }
        // Without a marked control the window itself takes the keyboard, where Return and Space
        // have nothing to press.
        QWidget* expected = list ? static_cast<QWidget*>(list) : &window;
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == expected; }, 30000))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // A push button reacts to Space on its own, even where Return does nothing, so both keys
        // are tried.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QApplication::processEvents();
        EXPECT_EQ(pressed, 0);
    }
}

// A focus the code gives a button on purpose, or the user's Tab, stays there.
TEST_F(DialogFrames, AFocusGivenToAButtonOnPurposeStays) {
    // The same rule as above is in force here; this case marks its limit, so that it does not pull
    // the focus off a button somebody chose.
    installKeyboardReturn(qobject_cast<QApplication*>(QCoreApplication::instance()), testProgram().services().tour);
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* start = new QPushButton("Start", &window);
    start->move(0, 40);
    auto* list = new QListWidget(&window);
    list->move(0, 80);
    markFirstControl(list);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field, Qt::Key_Tab);
    // The button was created right after the field and is therefore the next Tab stop; the marked
    // list comes later and must not draw the focus to itself.
    ASSERT_EQ(QApplication::focusWidget(), start);
    // OtherFocusReason is what a plain setFocus() call from code uses, so the reason alone cannot
    // tell an intended focus from a handed-on one.
    start->setFocus(Qt::OtherFocusReason);
    // The keyboard's moves are queued as the focus arrives; once the loop has come round past
    // them (and what they queue in turn), the focus is where they left it.
    ASSERT_TRUE(testing::waitPastZeroTimers(2));
    EXPECT_EQ(QApplication::focusWidget(), start);
}

// A form shown inside the window that a page was put over (the window went on without ending
// it) holds nothing: the page's field keeps the keyboard the page gave it, and a Return on the
// hidden form's focused button presses nothing.
TEST_F(DialogFrames, AFormUnderAPagePutOverItHoldsNoKeyboardAndPressesNothing) {
    QWidget window;
    window.resize(800, 600);
    auto* first = new QWidget(&window);
    first->setGeometry(window.rect());
    new QPushButton(QStringLiteral("Open"), first);
    window.show();
    ASSERT_TRUE(testing::giveKeyboardTo(&window));
    QPointer<TitledDialog> form = new TitledDialog(QStringLiteral("Name"), &window);
    auto* name = new QLineEdit;
    form->setBody(name);
    QPushButton* save = form->addAction(QStringLiteral("Save"));
    int saves = 0;
    QObject::connect(save, &QPushButton::clicked, [&saves] { ++saves; });
    // The form becomes a part of the window instead of a window of its own, which is why a page
    // can be laid over it at all.
    form->setOpensInsideWindow();
    form->open();
    // An opened form gives the keyboard to its first field by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == name; }, 30000));
    testing::keyToFocusWindow(Qt::Key_Tab);
    // The form's button now holds the focus, the dangerous state in which a Return would save.
    ASSERT_EQ(QApplication::focusWidget(), save);

    // The next page, put over everything (as the window's stack does).
    auto* next = new QWidget(&window);
    // The page paints its own background and so really covers the form; being created later, it
    // also lies above it.
    next->setAutoFillBackground(true);
    next->setGeometry(window.rect());
    auto* user = new QLineEdit(next);
    next->show();
    ASSERT_TRUE(form->isVisible());  // shown, but under the page
    // isVisible() stays true for a covered widget, so it cannot answer whether the user sees the
    // button. isSeen() takes into account what lies on top.
    EXPECT_FALSE(isSeen(save));
    EXPECT_TRUE(isSeen(user));
    // Sent to the window that has the keyboard, as a real key would be, and not to a chosen
    // widget. The focus was not moved before, so the covered button is still the likely receiver.
    testing::keyToFocusWindow(Qt::Key_Return);
    EXPECT_EQ(saves, 0) << "the hidden form's button was pressed";
    user->setFocus(Qt::MouseFocusReason);
    // Several rounds of the loop give a queued focus move the time to take the keyboard away
    // again.
    ASSERT_TRUE(testing::waitPastZeroTimers(3));
    EXPECT_EQ(QApplication::focusWidget(), user) << "the hidden form took the keyboard back";
    testing::typeToFocusWindow(QStringLiteral("alice"));
    EXPECT_EQ(user->text(), "alice");
    // None of the typed letters ended up in the covered form's field.
    EXPECT_TRUE(name->text().isEmpty());
    // Deleted while saves, which its button's handler writes to, still exists.
    delete form.data();
}

// What a page opened ends at one call: a form inside the window with typed work (its shade too),
// a window of its own over its barrier, a menu, a marked layer; the window's own question stays.
TEST_F(DialogFrames, EndingAPageFinishesEveryFormItOpenedWithoutAsking) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(testing::giveKeyboardTo(&window));
    QPointer<TitledDialog> inside = new TitledDialog(QStringLiteral("Settings"), &window);
    auto* typed = new QLineEdit;
    inside->setBody(typed);
    // This hook decides whether the form counts as unsaved; the second dialog below has none.
    inside->setHasChanges([typed] { return !typed->text().isEmpty(); });
    inside->setOpensInsideWindow();
    inside->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == typed; }, 30000));
    // Makes the form unsaved, so an ordinary close would ask first.
    testing::typeToFocusWindow(QStringLiteral("XRD"));
    QPointer<TitledDialog> own = new TitledDialog(QStringLiteral("Edit User"), &window);
    own->setBody(new QLineEdit);
    own->setClosesOnOutsidePress();
    // The barrier is already there after setClosesOnOutsidePress(), before the dialog is opened.
    QPointer<QWidget> barrier = window.findChild<QWidget*>(QStringLiteral("dialogBarrier"));
    own->open();
    QPointer<QWidget> shade = window.findChild<QWidget*>(QStringLiteral("inWindowShade"));
    QPointer<QWidget> layer = new QWidget(&window);
    // Marks a plain widget that is no dialog as belonging to the page, so that it ends with it.
    layer->setProperty(kEndsWithPage, true);
    layer->show();
    // Stands for the window's own question. It is a child of the same window, so it survives just
    // because it is passed in the list of widgets to keep.
    QPointer<TitledDialog> kept = new TitledDialog(QStringLiteral("Quit?"), &window);
    kept->show();
    ASSERT_TRUE(shade && barrier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return own->isVisible() && inside->isVisible(); }, 30000));

    // Returns a description of each form that held unsaved work, so the caller can tell the user
    // what was lost. "Edit User" is missing from it because it reported no changes.
    const QStringList unsaved = endPageForms(&window, {kept.data()});
    EXPECT_EQ(unsaved, QStringList({QStringLiteral("the \u201CSettings\u201D form")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return inside.isNull() && own.isNull() && shade.isNull() && barrier.isNull() &&
                                       layer.isNull(); }, 30000));
    ASSERT_FALSE(kept.isNull());
    // Being alive is not enough: the kept question must also still be on screen.
    EXPECT_TRUE(kept->isVisible());
    // Finished without the question a typed form asks before it is dropped.
    for (QDialog* d : window.findChildren<QDialog*>()) EXPECT_EQ(d, kept.data()) << d->windowTitle().toStdString();
    // Removed by hand, as nothing else in this case closes it.
    delete kept.data();
}

// A menu the page opened goes too, its own loop ended.
TEST_F(DialogFrames, EndingAPageClosesItsMenu) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(testing::giveKeyboardTo(&window));
    // The menu belongs to the page and not directly to the window, so ending the page's forms has
    // to look deeper than the window's own children.
    auto* page = new QWidget(&window);
    page->setGeometry(window.rect());
    page->show();
    QPointer<QMenu> menu = new QMenu(page);
    menu->addAction(QStringLiteral("Delete"));
    // popup() returns at once, unlike exec(), so the test can go on while the menu is open.
    menu->popup(window.mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 30000));
    endPageForms(&window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu || !menu->isVisible(); }, 30000));
    // An open popup receives the mouse and keyboard input of the application, so one left behind
    // would take the next page's first click.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

}  // namespace
}  // namespace vardelo
