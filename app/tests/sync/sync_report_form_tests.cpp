// The error report form: the composed message, the three kinds' agent operations, and the
// form's copy, preview and submit through real clicks and keys, with their failures.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "screens/sync/shared/report_error_form.h"
#include "sync_agent_support.h"
#include "ui_common/clipboard.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"
#include "test_program.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

// Runs the error report form against the loopback agent, from the composed message to copy,
// preview and submit. The fixture puts a recording clipboard in place for each test, and ShownForm
// shows a real form in a window and types into it. Faults are set at the agent before the click
// that is to meet them, and the form must be idle again before its results are read. The outcome
// is then checked on both sides: in the form, snack bars and clipboard, and in the reports the
// agent has kept. Some tests drive the form's state alone, without a widget.
class ReportFormTest : public AgentSuite {
public:
    void SetUp() override {
        AgentSuite::SetUp();
        ui::setClipboard(&clipboard);
    }
    void TearDown() override {
        // The clipboard was handed over by pointer and is a member of this fixture, so it is taken
        // out before the fixture goes; a later copy would otherwise reach a destroyed object.
        ui::setClipboard(nullptr);
        AgentSuite::TearDown();
    }
    ui::RecordingClipboard clipboard;
};

// A shown form about item 101.
struct ShownForm {
    QWidget window;
    ReportErrorForm* form;
    // The default operations are bound to item 101, which is why the faults set in the tests below
    // name paths under items/101.
    explicit ShownForm(const QString& kind = QStringLiteral("Sync Item"),
                       ReportOperations ops = syncItemReportOperations(testProgram().services().sync, 101)) {
        window.resize(700, 800);
        // The window is the form's parent and deletes it, so the plain pointer is valid just as
        // long as this struct lives.
        form = new ReportErrorForm(kind, std::move(ops), &window);
        form->setGeometry(0, 0, 700, 800);
        window.show();
        // An ASSERT cannot be used in a constructor because it returns from the function, so a
        // window that never appears is recorded as a failure and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Sends real key events instead of setting the text, so the form's own change handling runs.
    // The keys add to what the field already holds.
    void type(QPlainTextEdit* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    // Waits until no submit, copy or preview load is running, and gives false after 30 seconds. It
    // counts on a click raising its flag before the click returns; otherwise the wait could end
    // before the work had begun.
    bool idle() {
        auto& s = form->state();
        return QTest::qWaitFor([&] { return !s.submitting() && !s.copying() && !s.loadingPreview(); }, 30000);
    }
};

// Gives the newest report the agent has stored, or a null value when there is none, so a test can
// also prove that nothing arrived.
json lastReport(fakes::SyncAgentFake& agent) {
    const auto reports = agent.state()["reports"];
    return reports.empty() ? json() : reports.back();
}

TEST(ReportMessage, DescriptionDefaultAndStepsSection) {
    struct Case {
        const char* description;
        const char* steps;
        const char* message;
    };
    // Both texts are trimmed at their ends only: "  1. a\n2. b  " keeps its inner line break. A
    // blank description becomes "Error report", and steps made of white space alone leave out the
    // whole section.
    const Case cases[] = {
        {"", "", "Error report"},
        {"  disk full \n", "", "disk full"},
        {"", "1. start", "Error report\n\nSteps to reproduce:\n1. start"},
        {"it broke", "  1. a\n2. b  ", "it broke\n\nSteps to reproduce:\n1. a\n2. b"},
        {"x", "   \n  ", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReportErrorFormState::buildMessage(QString::fromUtf8(c.description), QString::fromUtf8(c.steps)),
                  QString::fromUtf8(c.message))
            << c.description << "|" << c.steps;
}

TEST_F(ReportFormTest, EachKindReachesItsOwnAgentOperations) {
    auto& mgr = testProgram().services().sync;
    struct Case {
        const char* kind;
        ReportOperations ops;
        const char* reportKind;
        json target;
        const char* previewPath;
    };
    // An item and a source are addressed by number, in the path and as the report's target. The
    // agent kind has no number, so its path carries none and its target is null.
    const Case cases[] = {
        {"Sync Item", syncItemReportOperations(mgr, 101), "item", 101, "/api/v1/sync/items/101/error-report"},
        {"Sync Source", syncSourceReportOperations(mgr, 1), "source", 1, "/api/v1/sync/sources/1/error-report"},
        {"Sync Agent", syncAgentReportOperations(mgr), "agent", nullptr, "/api/v1/sync/agent/error-report"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ReportErrorFormState state(QString::fromLatin1(c.kind), c.ops);
        // The outer spaces must be gone from both the preview query and the submitted report,
        // which are compared with the same composed message.
        state.setDescription(QStringLiteral(" wrong checksum "));
        state.setSteps(QStringLiteral("1. sync"));
        const QString message = QStringLiteral("wrong checksum\n\nSteps to reproduce:\n1. sync");
        state.loadPreview().wait(30000);
        ASSERT_TRUE(state.previewText().has_value());
        // Only the end is compared, because the agent puts its own text in front of the message.
        EXPECT_TRUE(state.previewText()->endsWith(message));
        // The last request is read before submitReport, which would take its place.
        EXPECT_EQ(agent().lastRequest().path, c.previewPath);
        EXPECT_EQ(agent().lastRequest().queryValue("message"), message.toStdString());
        state.submitReport().wait(30000);
        const json report = lastReport(agent());
        EXPECT_EQ(report["kind"], c.reportKind);
        EXPECT_EQ(report["target"], c.target);
        EXPECT_EQ(report["message"], message.toStdString());
    }
    // The kind is lower-cased for the sentence, "Sync Agent" giving "sync agent". No operation
    // runs here, so an empty set is enough.
    EXPECT_EQ(ReportErrorFormState(QStringLiteral("Sync Agent"), {}).introText(),
              "Please describe the issue you encountered with this sync agent.");
    EXPECT_EQ(ReportErrorFormState(QStringLiteral("Sync Source"), {}).introText(),
              "Please describe the issue you encountered with this sync source.");
}

TEST_F(ReportFormTest, FailedSubmitKeepsTheTextsAndASuccessEmptiesThem) {
    ShownForm shown;
    shown.type(shown.form->descriptionField(), QStringLiteral("upload stalls"));
    shown.type(shown.form->stepsField(), QStringLiteral("1. start"));
    // The fault applies once: the first submit gets the 503, and the second one, from the same
    // form, reaches the agent.
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/items/101/report-error"}, {"action", "status"}, {"status", 503},
                      {"body", {{"detail", "mail relay down"}}}, {"times", 1}});
    QTest::mouseClick(shown.form->submitButton(), Qt::LeftButton);
    // Read straight after the click, before idle() lets the event loop deliver the answer.
    EXPECT_EQ(shown.form->submitButton()->text(), "Submitting...");
    EXPECT_FALSE(shown.form->submitButton()->isEnabled());
    ASSERT_TRUE(shown.idle());
    EXPECT_TRUE(shown.form->errorBanner()->isVisible());
    EXPECT_EQ(shown.form->errorBannerText()->text(), "mail relay down");
    // The banner shows text that came from the agent, so any markup in it must appear as typed and
    // not be rendered.
    EXPECT_EQ(shown.form->errorBannerText()->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown.form->descriptionField()->toPlainText(), "upload stalls");
    EXPECT_EQ(shown.form->stepsField()->toPlainText(), "1. start");
    EXPECT_EQ(shown.form->submitButton()->text(), "Submit Report");
    QTest::mouseClick(shown.form->errorBannerClose(), Qt::LeftButton);
    EXPECT_FALSE(shown.form->errorBanner()->isVisible());

    QTest::mouseClick(shown.form->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(shown.idle());
    // Nothing was typed again, so this message also proves that the failed attempt kept both
    // fields.
    EXPECT_EQ(lastReport(agent())["message"], "upload stalls\n\nSteps to reproduce:\n1. start");
    auto& snacks = ui::SnackBarManager::instance();
    EXPECT_TRUE(snacks.visibleTexts().contains("Error report submitted successfully"));
    EXPECT_EQ(snacks.toneOf("Error report submitted successfully"), ui::SnackTone::success);
    EXPECT_TRUE(shown.form->descriptionField()->toPlainText().isEmpty());
    EXPECT_TRUE(shown.form->stepsField()->toPlainText().isEmpty());
    EXPECT_FALSE(shown.form->errorBanner()->isVisible());
}

// "Submit Report" pressed by the keyboard and refused: the keyboard is back on the button, and
// the next press sends the report again rather than reaching another control.
TEST_F(ReportFormTest, AfterAFailedSubmitTheNextKeyPressSubmitsAgain) {
    ShownForm shown;
    // Qt reports a focus widget only while one of the program's windows is active, and the Tab
    // presses below are sent to that widget.
    QApplication::setActiveWindow(&shown.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    shown.type(shown.form->descriptionField(), QStringLiteral("upload stalls"));
    QPushButton* submit = shown.form->submitButton();
    // Limited to 40 presses, so a broken tab order fails at the assertion below instead of looping
    // for ever.
    for (int i = 0; i < 40 && QApplication::focusWidget() != submit; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), submit);
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/items/101/report-error"}, {"action", "status"}, {"status", 503},
                      {"body", {{"detail", "mail relay down"}}}, {"times", 1}});
    QTest::keyClick(submit, Qt::Key_Space);
    EXPECT_FALSE(submit->isEnabled());
    // Disabling a focused button makes Qt move the focus on. It must not land on another button,
    // where a second Space would set off a different action.
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(QApplication::focusWidget()));
    ASSERT_TRUE(shown.idle());
    ASSERT_TRUE(shown.form->errorBanner()->isVisible());
    // Waited for separately, since idle() watches the state's flags and not where the keyboard is.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == submit; }, 30000));
    EXPECT_TRUE(lastReport(agent()).is_null());
    // Sent to whichever widget has the focus, not to the submit button by name, so the test
    // follows what a user's key would reach.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(shown.idle());
    EXPECT_EQ(lastReport(agent())["message"], "upload stalls");
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().contains("Error report submitted successfully"));
}

TEST_F(ReportFormTest, CopyPutsTheAgentsReportOnTheClipboardOrSaysWhyNot) {
    ShownForm shown;
    QTest::mouseClick(shown.form->copyButton(), Qt::LeftButton);
    ASSERT_TRUE(shown.idle());
    // Stops the test on a mismatch, because the next lines read the first entry.
    ASSERT_EQ(clipboard.texts.size(), 1);
    EXPECT_TRUE(clipboard.texts[0].startsWith("Error report (item 101)"));
    EXPECT_TRUE(clipboard.texts[0].endsWith("\nError report"));
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().contains("Report copied to clipboard"));

    // An answer without a body: the banner, nothing copied.
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/items/101/error-report"}, {"action", "status"}, {"status", 200},
                      {"body", ""}, {"times", 1}});
    QTest::mouseClick(shown.form->copyButton(), Qt::LeftButton);
    ASSERT_TRUE(shown.idle());
    EXPECT_EQ(shown.form->errorBannerText()->text(), "Failed to generate report");
    // Still the one text from the first copy: a failure leaves the clipboard as it was.
    EXPECT_EQ(clipboard.texts.size(), 1);

    // A failed request: its extracted text.
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/items/101/error-report"}, {"action", "status"}, {"status", 404},
                      {"body", {{"detail", "Sync item not found"}}}, {"times", 1}});
    QTest::mouseClick(shown.form->copyButton(), Qt::LeftButton);
    ASSERT_TRUE(shown.idle());
    EXPECT_EQ(shown.form->errorBannerText()->text(), "Sync item not found");
    EXPECT_EQ(clipboard.texts.size(), 1);
}

TEST_F(ReportFormTest, CopyAndSubmitRunSideBySide) {
    ShownForm shown;
    // The submission's answer is held until the copy is done, however long the copy takes.
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/items/101/report-error"}, {"action", "hold"}, {"seconds", 120}});
    QTest::mouseClick(shown.form->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(shown.form->state().submitting());
    EXPECT_TRUE(shown.form->copyButton()->isEnabled());
    QTest::mouseClick(shown.form->copyButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.form->state().copying(); }, 30000));
    EXPECT_TRUE(shown.form->state().submitting());  // the copy finished first
    EXPECT_EQ(clipboard.texts.size(), 1);
    // Ends the hold so the submission can finish. Its 120 seconds are longer than the 30 that
    // idle() waits.
    agent().clearFaults();
    ASSERT_TRUE(shown.idle());
}

TEST_F(ReportFormTest, PreviewLoadsOnEachExpansionForTheCurrentTexts) {
    ShownForm shown;
    EXPECT_FALSE(shown.form->previewText()->isVisible());
    QTest::mouseClick(shown.form->previewToggle(), Qt::LeftButton);
    ASSERT_TRUE(shown.idle());
    EXPECT_TRUE(shown.form->previewText()->isVisible());
    EXPECT_TRUE(shown.form->previewText()->text().endsWith("Message:\nError report"));

    shown.type(shown.form->descriptionField(), QStringLiteral("second text"));
    EXPECT_TRUE(shown.form->previewText()->text().endsWith("Error report"));  // not redone while typing
    QTest::mouseClick(shown.form->previewToggle(), Qt::LeftButton);  // collapse: nothing is asked
    EXPECT_FALSE(shown.form->state().loadingPreview());
    // Expanding again asks the agent anew, and this time the typed description is sent.
    QTest::mouseClick(shown.form->previewToggle(), Qt::LeftButton);
    ASSERT_TRUE(shown.idle());
    EXPECT_TRUE(shown.form->previewText()->text().endsWith("Message:\nsecond text"));

    // No body: "No preview available"; a failure shows inside the box.
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/items/101/error-report"}, {"action", "status"}, {"status", 200},
                      {"body", ""}, {"times", 1}});
    // The preview is open here, so the first click collapses it and the second expands it, which
    // sends the request that meets the fault.
    QTest::mouseClick(shown.form->previewToggle(), Qt::LeftButton);
    QTest::mouseClick(shown.form->previewToggle(), Qt::LeftButton);
    ASSERT_TRUE(shown.idle());
    EXPECT_EQ(shown.form->previewText()->text(), "No preview available");
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/items/101/error-report"}, {"action", "status"}, {"status", 500},
                      {"body", {{"detail", "<b>agent</b> busy"}}}, {"times", 1}});
    QTest::mouseClick(shown.form->previewToggle(), Qt::LeftButton);
    QTest::mouseClick(shown.form->previewToggle(), Qt::LeftButton);
    ASSERT_TRUE(shown.idle());
    EXPECT_EQ(shown.form->previewText()->text(), "Error loading preview: <b>agent</b> busy");
    EXPECT_EQ(shown.form->previewText()->textFormat(), Qt::PlainText);
    // A preview failure stays in the preview box and does not raise the banner used by copy and
    // submit.
    EXPECT_FALSE(shown.form->errorBanner()->isVisible());
}

TEST_F(ReportFormTest, AFormClosedWhileWaitingDropsTheAnswer) {
    // The delay keeps the answer back until after the state has been destroyed below.
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/agent/report-error"}, {"action", "delay"}, {"seconds", 0.3}});
    auto state = std::make_unique<ReportErrorFormState>(QStringLiteral("Sync Agent"), syncAgentReportOperations(testProgram().services().sync));
    bool messaged = false;
    state->onMessage = [&](const QString&, ui::SnackTone, std::chrono::milliseconds) { messaged = true; };
    auto pending = state->submitReport();
    // Destroyed with the request still under way. The answer must then neither call onMessage nor
    // touch the state that is gone.
    state.reset();
    ASSERT_TRUE(pending.wait(30000));
    EXPECT_FALSE(messaged);
    // Closing the form does not call the report back: the agent has stored it, with the default
    // message as no text was set.
    EXPECT_EQ(lastReport(agent())["message"], "Error report");
}

}  // namespace
