// The shared load-state view: which page a load's outcome shows (without widgets), the spinner
// held back for its delay, Retry, the failure text and its colour across a theme switch, and
// the one spinner's arc.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include "settings/theme_notifier.h"
#include "test_support.h"
#include "widgets/delayed_widget.h"
#include "widgets/load_state_view.h"
#include "widgets/spinner.h"

namespace vardelo {
namespace {

using Phase = LoadState::Phase;

// One test below switches the application-wide palette, so the fixture saves it and puts it back;
// otherwise the theme left by that test would leak into whichever test runs next in the same
// process.
class LoadStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureApp();
        saved_ = QApplication::palette();
    }
    // GoogleTest runs this after a failed ASSERT too, so the palette comes back even when a test
    // body stops halfway.
    void TearDown() override { QApplication::setPalette(saved_); }
    QPalette saved_;
};

TEST_F(LoadStateTest, AnOutcomeShowsLoadingFirstThenTheFailureThenNoEntriesElseTheContent) {
    struct Case {
        bool loading;
        std::optional<QString> failure;
        bool empty;
        Phase expected;
    };
    // The first row sets loading, failure and empty together and expects loading, which fixes the
    // precedence. The fourth has an empty failure text and still expects failed: the optional
    // being set decides, not its length.
    const Case cases[] = {
        {true, QStringLiteral("down"), true, Phase::loading},
        {true, std::nullopt, false, Phase::loading},
        {false, QStringLiteral("down"), true, Phase::failed},
        {false, QStringLiteral(""), false, Phase::failed},
        {false, std::nullopt, true, Phase::empty},
        {false, std::nullopt, false, Phase::content},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoadState::phaseOf(c.loading, c.failure, c.empty), c.expected);
        LoadState state;
        // Each row starts from content, so the loading rows also prove that a state not asked to
        // keep its content gives it up.
        state.setContent();
        state.show(c.loading, c.failure, c.empty);
        EXPECT_EQ(state.phase(), c.expected);
        // The optional is dereferenced only for rows that expect failed, and both of those hold a
        // text. For the other phases the state must report an empty failure, even in the first
        // row, where one was passed in.
        EXPECT_EQ(state.failure(), c.expected == Phase::failed ? *c.failure : QString());
    }
    EXPECT_EQ(LoadState::nameOf(Phase::loading), "loading");
    EXPECT_EQ(LoadState::nameOf(Phase::failed), "error");
    EXPECT_EQ(LoadState::nameOf(Phase::empty), "empty");
    EXPECT_EQ(LoadState::nameOf(Phase::content), "content");
}

TEST_F(LoadStateTest, AReloadKeepsTheContentOnlyWhenAskedAndChangesAreToldOnce) {
    LoadState state;
    QSignalSpy changed(&state, &LoadState::changed);
    state.setContent();
    state.setContent();
    // The second setContent changes neither phase nor text, so it must not signal again.
    EXPECT_EQ(changed.size(), 1);
    state.setLoading();
    EXPECT_EQ(state.phase(), Phase::loading);
    state.setFailed(QStringLiteral("first"));
    state.setFailed(QStringLiteral("second"));  // a new text in the same phase is a change too
    // The count runs on from above: 1 for the content, 2 for loading, 3 for the first failure, 4
    // for the second.
    EXPECT_EQ(changed.size(), 4);
    EXPECT_EQ(state.failure(), "second");

    LoadState keeping;
    keeping.setKeepsContentWhileLoading(true);
    keeping.setLoading();
    EXPECT_EQ(keeping.phase(), Phase::loading);  // nothing shown yet: the spinner
    keeping.setContent();
    keeping.show(true, std::nullopt, false);
    EXPECT_EQ(keeping.phase(), Phase::content);
    keeping.setFailed(QStringLiteral("gone"));
    keeping.setLoading();
    // A failure ends the claim to kept content: although content was shown earlier, loading after
    // the failure goes to the spinner page.
    EXPECT_EQ(keeping.phase(), Phase::loading);
}

TEST_F(LoadStateTest, TheViewHoldsTheSpinnerBackForItsDelayAndRetriesByAClick) {
    QWidget window;
    window.resize(400, 300);
    auto* view = new LoadStateView(&window);
    view->resize(400, 300);
    auto* content = new QLabel(QStringLiteral("rows"));
    view->setContent(content);
    view->setFailedPrefix(QStringLiteral("Failed to load: "));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // No state has been set yet, so this also fixes loading as the page a new view starts with.
    EXPECT_EQ(view->currentPage(), view->loadingPage());
    EXPECT_EQ(view->loadingPage()->delayMs(), LoadStateView::kSpinnerDelayMs);
    EXPECT_FALSE(view->loadingPage()->isChildShown());
    auto* spinner = view->loadingPage()->findChild<Spinner*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_FALSE(spinner->isVisible());
    // Polled with a generous limit instead of timed, so a slow machine does not fail the test. The
    // delay's length is covered by the delayMs check above.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->loadingPage()->isChildShown(); }, 30000));
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isTurning());

    view->state().setFailed(QStringLiteral("<b>down</b>"));
    EXPECT_EQ(view->currentPage(), static_cast<QWidget*>(view->failedPage()));
    // Leaving the loading page has to stop the animation, not merely hide it, or it would go on
    // turning unseen behind the other pages.
    EXPECT_FALSE(spinner->isTurning());
    // The tags must come out as literal characters, since a failure text may hold markup that a
    // rich text label would interpret.
    EXPECT_EQ(view->failedText()->text(), "Failed to load: <b>down</b>");
    EXPECT_EQ(view->failedText()->textFormat(), Qt::PlainText);
    QSignalSpy retried(view, &LoadStateView::retryRequested);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->retryButton()->isVisible(); }, 30000));
    QTest::mouseClick(view->retryButton(), Qt::LeftButton);
    EXPECT_EQ(retried.size(), 1);

    // Loading again waits the whole delay again.
    view->state().setLoading();
    EXPECT_EQ(view->currentPage(), view->loadingPage());
    EXPECT_FALSE(view->loadingPage()->isChildShown());
    view->state().setContent();
    EXPECT_EQ(view->currentPage(), content);
    view->state().setEmpty();
    EXPECT_EQ(view->currentPage(), view->emptyPage());
}

TEST_F(LoadStateTest, TheFailureTextTakesTheNewThemesErrorColourAfterASwitch) {
    for (const bool dark : {true, false}) {
        QApplication::setPalette(buildTheme(dark).palette());
        QWidget window;
        auto* view = new LoadStateView(&window);
        view->state().setFailed(QStringLiteral("down"));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(view->failedText()->styleSheet().contains(buildTheme(dark).scheme.error.name()));
        // The switch happens while the window is open. The label may restyle itself only once
        // events are handled, hence the wait below instead of a direct check.
        QApplication::setPalette(buildTheme(!dark).palette());
        const QString wanted = buildTheme(!dark).scheme.error.name();
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->failedText()->styleSheet().contains(wanted); }, 30000))
            << view->failedText()->styleSheet().toStdString();
    }
}

TEST_F(LoadStateTest, TheSpinnerArcIsDrawnInItsColourInsideItsBox) {
    const QColor colour(200, 30, 30);
    const QImage icon = spinnerIcon(colour, 32, 4, 0).pixmap(32, 32).toImage();
    int inked = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (qAlpha(icon.pixel(x, y)) == 255) {
                ++inked;
                // Only fully opaque pixels are compared, because antialiased edge pixels carry
                // partial alpha and their colour can be off by rounding.
                EXPECT_EQ(QColor(icon.pixel(x, y)).rgb(), colour.rgb());
            }
    EXPECT_GT(inked, 50);
    // Three quarters of a ring from three o'clock round over the top: the lower right quarter,
    // which the arc leaves open, is clear but for its round ends.
    int openQuarter = 0, closedQuarter = 0;
    for (int y = 16; y < 32; ++y)
        for (int x = 16; x < 32; ++x) openQuarter += qAlpha(icon.pixel(x, y)) > 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 32; ++x) closedQuarter += qAlpha(icon.pixel(x, y)) > 0;
    EXPECT_GT(closedQuarter, 20);
    // Integer division makes this strict: with 40 inked pixels in the closed quarter, the open one
    // may have at most 9.
    EXPECT_LT(openQuarter, closedQuarter / 4);

    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    // The box covers pixels 10 to 29 each way on a 40 pixel canvas. A 3 pixel pen centred on the
    // box's edge would spill about 1.5 pixels outside it, so the arc has to be drawn further in.
    paintSpinner(p, QRectF(10, 10, 20, 20), colour, 3, 90);
    p.end();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (x < 10 || x >= 30 || y < 10 || y >= 30) {
                // ASSERT stops at the first stray pixel; up to 1200 pixels lie outside the box,
                // and each could otherwise report its own failure.
                ASSERT_EQ(qAlpha(canvas.pixel(x, y)), 0) << x << "," << y;
            }
}

}  // namespace
}  // namespace vardelo
