// Every dialog with typed fields asks before Escape drops what was typed, through the one
// "Discard changes?" question, and the question's Return keeps the dialog with the text.
// Offscreen, with real keys, one table over the dialogs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTest>

#include <functional>
#include <vector>

#include "screens/periphery/bug_dialog.h"
#include "screens/periphery/settings_dialog_widget.h"
#include "screens/sync/sync_source/scope_mappings_dialog.h"
#include "screens/sync/sync_top_bar/sync_settings/api_tokens_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/package_dialogs.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_agents_tab.h"
#include "screens/user_me/api_token_list_widget.h"
#include "startup/session_wiring.h"
#include "sync/active_sync_agent_notifier.h"
#include "sync_client/sync_mgr.hpp"
#include "test_support.h"
#include "widgets/titled_dialog.h"
#include "test_program.h"
#include "startup/shell_objects.h"

namespace vardelo {
namespace {

// Shared start and clean-up for the tests below. Each test keeps its host window as a local, so
// dialogs parented to it are already deleted by the time TearDown() runs, even after a failed
// ASSERT. TearDown() deals with visible top-level dialogs left over from elsewhere.
class TypedWorkDialogs : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureApp(); }
    void TearDown() override {
        // done() is called directly rather than reject() or close(), the requests on which a
        // dialog may stop to ask its question.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->done(QDialog::Rejected);
        QTest::qWait(0);
        // Plain event processing leaves deleteLater() requests queued, so they are flushed here
        // and none carries over into the next test.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

using testing::shownQuestion;

// Reads either kind of field the dialogs use. Another widget type gives an empty string both
// before and after typing, which the ASSERT_NE on the typed text then reports.
QString textOf(QWidget* field) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) return line->text();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(field)) return edit->toPlainText();
    return {};
}

// Where a real key goes: the focused widget, else the active window.
QWidget* keyTarget() {
    // Looked up afresh for each key, because focus moves between the dialog and the question
    // during a test.
    if (QWidget* w = QApplication::focusWidget()) return w;
    return QApplication::activeWindow();
}

// The window of a dialog shown as a window, or of the window a dialog is shown inside.
bool activate(QWidget* dialog) {
    // For a dialog shown inside another window, window() is that host, so the same call works for
    // both styles of dialog.
    QWidget* window = dialog->window();
    QApplication::setActiveWindow(window);
    // Activation can arrive later through the event loop. The wait ends as soon as the window is
    // active; 30 s is only the limit.
    return QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 30000);
}

// Runs two rounds on each dialog. The first types, presses Escape and answers with Return, which
// must leave the dialog and its text alone. The second presses Escape again on the same text and
// moves to the other answer with Tab, which must close the dialog.
TEST_F(TypedWorkDialogs, EscapeAsksAndTheQuestionsReturnKeepsTheDialogWithItsText) {
    QWidget window;
    window.resize(1200, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ActiveSyncAgentNotifier agents(testProgram().services().sync);
    // A stack object with a parent has to be declared after that parent: locals are destroyed in
    // reverse order, so it leaves `window` before `window` deletes its children.
    APITokenListWidget accountTokens(&window, testProgram().services());
    accountTokens.show();

    struct Row {
        const char* name;
        // Opens the dialog and answers it with the field to type into.
        std::function<QDialog*(QWidget** field)> open;
    };
    // Finds a field by object name. A name that matches nothing gives null, which the ASSERT_NE on
    // `field` in the loop catches.
    const auto child = [](QDialog* d, const char* name) { return d->findChild<QWidget*>(name); };
    const std::vector<Row> rows{
        {"bug report",
         [&](QWidget** field) {
             QDialog* d = showReportDialog(&window, BugReportDeps{testProgram().services().gateway});
             *field = child(d, "reasonField");
             return d;
         }},
        {"settings",
         [&](QWidget** field) {
             QDialog* d = showSettingsDialog(&window, SettingsDialogDeps{&testProgram().services().storage, {}, &testProgram().selection(), {}});
             *field = child(d, "globField");
             return d;
         }},
        {"add sync agent",
         [&](QWidget** field) {
             auto* d = new sync_settings::AgentEditorDialog(std::nullopt, agents, &window);
             // open() returns at once, where exec() would block here in its own event loop and the
             // keys would never be sent.
             d->open();
             *field = d->nameField();
             return d;
         }},
        {"edit sync agent",
         [&](QWidget** field) {
             // Passing a config instead of std::nullopt opens the same dialog for an existing
             // agent, and the typing goes to its URL field.
             const sync_client::SyncAgentConfig lab{"lab", "Lab", "http://127.0.0.1:9/"};
             auto* d = new sync_settings::AgentEditorDialog(lab, agents, &window);
             d->open();
             *field = d->urlField();
             return d;
         }},
        {"agent token name",
         [&](QWidget** field) {
             QDialog* d = sync_settings::ApiTokenCreateDialog::show(&window, testProgram().services().sync);
             *field = child(d, "nameField");
             return d;
         }},
        {"account API token name",
         [&](QWidget** field) -> QDialog* {
             QTest::mouseClick(accountTokens.createButton(), Qt::LeftButton);
             // The click makes the widget create the dialog, so the test has to find it by name.
             // If none turns up, `d` stays null and the loop's ASSERT_TRUE(dialog) fails.
             QDialog* d = nullptr;
             (void)QTest::qWaitFor([&] {
                 d = window.findChild<QDialog*>("tokenNameDialog");
                 return d && d->isVisible();
             }, 30000);
             if (d) *field = child(d, "tokenName");
             return d;
         }},
        {"scope-mapping edit",
         [&](QWidget** field) -> QDialog* {
             (void)sync_source::ScopeMappingFormDialog::show(
                 &window, QStringLiteral("beamline-7"), QStringLiteral("5e7c1a00-0000-4000-8000-000000000010"),
                 true, [] { return rest::Future<std::vector<kaplet_client::ScopeReadV3>>::failed(
                                std::make_exception_ptr(std::runtime_error("no server"))); });
             QDialog* d = nullptr;
             (void)QTest::qWaitFor([&] {
                 // Being visible is not enough for this dialog: the row also waits for the
                 // `scopeUuid` field, since a hidden widget cannot take the keyboard focus.
                 d = window.findChild<QDialog*>("scopeMappingFormDialog");
                 return d && d->isVisible() && child(d, "scopeUuid")->isVisible();
             }, 30000);
             if (d) *field = child(d, "scopeUuid");
             return d;
         }},
        {"package install",
         [&](QWidget** field) {
             sync_settings::PackageDialogOptions options;
             QDialog* d = sync_settings::PackageFormDialog::open(
                 &window, options, [](const QString&, const std::optional<QString>&, bool) {
                     // Answers at once with a finished future, so the row needs no server for an
                     // install.
                     return rest::Future<rest::Unit>::ready(rest::Unit{});
                 });
             *field = child(d, "valueField");
             return d;
         }},
    };

    // A failed ASSERT leaves the whole test, so rows after the failing one do not run. The trace
    // names the row in the failure message.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* field = nullptr;
        // QPointer turns null when the dialog is deleted, so the later checks can tell a deleted
        // dialog from a hidden one without touching freed memory.
        QPointer<QDialog> dialog = row.open(&field);
        ASSERT_TRUE(dialog);
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(activate(dialog));
        // A form dialog opens on its field.
        field->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 30000));
        // A field may already hold text when it opens, so the typing is checked against this value
        // and not against an empty string.
        const QString before = textOf(field);
        QTest::keyClicks(field, "typed");
        const QString typed = textOf(field);
        ASSERT_NE(typed, before);

        QTest::keyClick(keyTarget(), Qt::Key_Escape);
        TitledDialog* question = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (question = shownQuestion()) != nullptr; }, 30000));
        EXPECT_TRUE(dialog && dialog->isVisible());
        ASSERT_TRUE(activate(question));
        // Until focus is inside the question, keyTarget() could still name the typed field, and
        // Return would go to the wrong widget.
        ASSERT_TRUE(QTest::qWaitFor([&] { return question->isAncestorOf(QApplication::focusWidget()); }, 30000));
        QTest::keyClick(keyTarget(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownQuestion() == nullptr; }, 30000));
        ASSERT_TRUE(dialog && dialog->isVisible());
        EXPECT_EQ(textOf(field), typed);

        // Discarding is one Tab away: Escape, Tab, Return closes it.
        ASSERT_TRUE(activate(dialog));
        field->setFocus();
        QTest::keyClick(keyTarget(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return (question = shownQuestion()) != nullptr; }, 30000));
        ASSERT_TRUE(activate(question));
        ASSERT_TRUE(QTest::qWaitFor([&] { return question->isAncestorOf(QApplication::focusWidget()); }, 30000));
        // keyTarget() is evaluated again for the Return, so that key goes to the button Tab has
        // just reached.
        QTest::keyClick(keyTarget(), Qt::Key_Tab);
        QTest::keyClick(keyTarget(), Qt::Key_Return);
        // Closing may delete the dialog or only hide it; both count.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 30000));
        // Removes a dialog closed with deleteLater() now, so it does not stay under `window` while
        // the next row runs.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Nothing typed, nothing asked: Escape closes each of these at once.
TEST_F(TypedWorkDialogs, AnUntouchedFormClosesOnEscapeWithoutAQuestion) {
    QWidget window;
    window.resize(1000, 800);
    window.show();
    ActiveSyncAgentNotifier agents(testProgram().services().sync);
    const std::vector<std::function<QDialog*()>> opens{
        [&] { return showReportDialog(&window, BugReportDeps{testProgram().services().gateway}); },
        [&] { return showSettingsDialog(&window, SettingsDialogDeps{&testProgram().services().storage, {}, &testProgram().selection(), {}}); },
        [&] {
            auto* d = new sync_settings::AgentEditorDialog(std::nullopt, agents, &window);
            d->open();
            return d;
        },
        [&] { return sync_settings::ApiTokenCreateDialog::show(&window, testProgram().services().sync); },
    };
    for (std::size_t i = 0; i < opens.size(); ++i) {
        SCOPED_TRACE(i);
        QPointer<QDialog> dialog = opens[i]();
        // No field is given focus here, so Escape goes wherever the freshly opened dialog has put
        // it.
        ASSERT_TRUE(activate(dialog));
        QTest::keyClick(keyTarget(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 30000));
        // Checked only after the dialog has closed, so a question that held it open would already
        // have failed the wait above.
        EXPECT_EQ(shownQuestion(), nullptr);
    }
}

}  // namespace
}  // namespace vardelo
