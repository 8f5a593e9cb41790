// The document viewers in real windows under a virtual X server: a converted notebook, a
// PDF, highlighted Python and rendered Markdown; a screenshot of each goes to the build
// folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QScreen>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include "document_viewers_test_support.h"
#include "screenshot_support.h"
#include "webview/web_view_setup.h"
#include "screens/browser/viewers/code_highlighter.h"
#include "screens/browser/viewers/code_viewer_widget.h"
#include "screens/browser/viewers/html_file_web_viewer.h"
#include "screens/browser/viewers/jupyter_notebook_viewer.h"
#include "screens/browser/viewers/markdown_viewer_widget.h"
#include "screens/browser/viewers/pdf_viewer_widget.h"
#include "screens/browser/viewers/simple_text_file_viewer.h"
#include "settings/theme_notifier.h"
#include "test_support.h"

namespace vardelo::testing {
namespace {

using namespace vardelo::viewers;

// Reads the pixels back from the screen the window is on, so the widget has to be shown first.
// Pending events are run beforehand so that paints already queued reach the window before the
// grab.
QImage capture(QWidget* w) {
    QCoreApplication::processEvents();
    return w->screen()->grabWindow(w->winId()).toImage();
}

// Colours that make up at least 0.5 % of the picture: a blank or one-colour window has one.
int distinctColours(const QImage& image) {
    // Samples each third pixel in both directions and keeps the top four bits of each channel, so
    // slight shade differences from smoothing fall into one bucket. The mask also drops alpha.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) ++counts[image.pixel(x, y) & 0xF0F0F0];
    // Rounded up, because the loops start at 0 and also visit a partial last step. A 760 x 460
    // image gives 154 * 254 = 39116 samples.
    const int total = ((image.height() + 2) / 3) * ((image.width() + 2) / 3);
    int many = 0;
    // n * 200 >= total is the 0.5 % test without fractions: of 39116 samples a colour needs at
    // least 196. Thin text can stay below that. An empty image has no buckets and returns 0.
    for (int n : counts) many += n * 200 >= total ? 1 : 0;
    return many;
}

// Looks at every pixel, unlike distinctColours, since glyph strokes are too thin to sample. A
// channel may differ by at most 23, so strokes slightly blended with the background still count
// while paler edge pixels drop out.
int pixelsNear(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24 &&
                std::abs(c.blue() - colour.blue()) < 24)
                ++count;
        }
    return count;
}

// Googletest builds a new fixture for each test, so every test gets its own folder. The folder
// outlives the viewers, which are locals of the test body, and is removed with the fixture.
class ViewerScreenshots : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object has to exist before a test creates its first widget.
        ensureApp();
        platform::setWebViewSetupPlatformForTesting({});
    }
    ViewerFiles files;
};

TEST_F(ViewerScreenshots, HighlightedPython) {
    const QString path = files.write(QStringLiteral("analysis.py"),
        "import numpy as np\n\n\n@dataclass\nclass Sample:\n    \"\"\"One measured sample.\"\"\"\n"
        "    name: str\n    value: float = 0.5\n\n\ndef mean(samples):\n    # average of the values\n"
        "    if not samples:\n        return None\n    return sum(s.value for s in samples) / len(samples)\n\n\n"
        "print(mean([Sample('a', 1.0), Sample(\"b\", 2e-3)]))\n");
    for (bool dark : {false, true}) {
        CodeViewerWidget viewer(path, nullptr, dark);
        viewer.resize(760, 460);
        viewer.show();
        // The text may still be loading when the window appears, so both states are awaited: the
        // code view being chosen and the window being visible. The fixed wait after them leaves
        // time for painting, which neither condition reports.
        ASSERT_TRUE(waitUntil([&] { return viewer.shown() == CodeViewerWidget::Shown::Code; }));
        ASSERT_TRUE(waitUntil([&] { return viewer.isVisible(); }));
        QTest::qWait(200);
        const QImage shot = capture(&viewer);
        // The keywords are drawn in the theme's keyword colour.
        const QColor keyword = codeTheme(codeThemeNameFor(dark))->styles.value(TokenKind::Keyword).foreground().color();
        // The expected colour comes from the theme of the same dark flag, so the check follows a
        // change of theme. It fails if the text is shown without highlighting, even though the
        // window is not blank.
        EXPECT_GT(pixelsNear(shot, keyword), 50);
        saveScreenshot(shot, dark ? "code_viewer_python_dark.png" : "code_viewer_python_light.png");
    }
}

TEST_F(ViewerScreenshots, RenderedMarkdown) {
    const QString path = files.write(QStringLiteral("README.md"),
        "# Beam line 4 measurements\n\nCalibration runs of **March**, with the *new* detector.\n\n"
        "## Steps\n\n1. Cool the sample to 4 K\n2. Record the spectrum\n3. Compare with `reference.h5`\n\n"
        "> Note: the first run was discarded after a power cut.\n\n"
        "| Run | Temperature | Result |\n|---|---|---|\n| 1 | 4.2 K | ok |\n| 2 | 4.1 K | ok |\n\n"
        "See [the group page](https://example.org/group) for details.\n");
    MarkdownViewerWidget viewer(path);
    viewer.resize(760, 560);
    viewer.show();
    // An empty status is taken as the sign that rendering has ended; the capture must not come
    // earlier.
    ASSERT_TRUE(waitUntil([&] { return viewer.renderedStatus().isEmpty(); }));
    QTest::qWait(200);
    const QImage shot = capture(&viewer);
    EXPECT_GE(distinctColours(shot), 2);
    saveScreenshot(shot, "markdown_viewer_rendered.png");
    viewer.toggle();
    // The source view may not exist yet after the toggle, so the pointer is tested before
    // isLoaded() is called on it.
    ASSERT_TRUE(waitUntil([&] { return viewer.sourceView() && viewer.sourceView()->isLoaded(); }));
    QTest::qWait(200);
    saveScreenshot(capture(&viewer), "markdown_viewer_source.png");
}

TEST_F(ViewerScreenshots, LargeMarkdownAndAOneLinePythonFile) {
    QByteArray big;
    while (big.size() < 8 * 1024 * 1024) big += "## Section\n\nSome *text* with `code` and a [link](https://example.org).\n\n";
    MarkdownViewerWidget markdown(files.write(QStringLiteral("big.md"), big));
    markdown.resize(760, 560);
    markdown.show();
    // toggle() is not called here: with at least 8 MiB of text the viewer has to bring up the
    // source view by itself.
    ASSERT_TRUE(waitUntil([&] { return markdown.sourceView() && markdown.sourceView()->isLoaded(); }));
    QTest::qWait(200);
    const QImage notice = capture(&markdown);
    EXPECT_GE(distinctColours(notice), 2);
    saveScreenshot(notice, "markdown_viewer_too_large.png");

    // The loop ends at 260097 bytes, still on the first line. With the closing bracket and the
    // short function the file has 260125 bytes, just under 256 KiB, and nearly all of them are in
    // one line.
    QByteArray code = "x = [";
    while (code.size() < 254 * 1024) code += "1,";
    code += "1]\ndef main():\n    return 1\n";
    CodeViewerWidget viewer(files.write(QStringLiteral("ones.py"), code), nullptr, false);
    viewer.resize(760, 300);
    viewer.show();
    ASSERT_TRUE(waitUntil([&] { return viewer.shown() == CodeViewerWidget::Shown::Code; }));
    QTest::qWait(200);
    const QImage shot = capture(&viewer);
    EXPECT_GE(distinctColours(shot), 2);
    saveScreenshot(shot, "code_viewer_one_long_line.png");
}

// A word of 1 MiB and a megabyte of nested emphasis rendered shortened with the notice, in
// both themes; a quoted table too large to lay out shown as its source with its notice.
TEST_F(ViewerScreenshots, ShortenedMarkdownAndAQuotedTableOverTheBound) {
    // One unit is 18 bytes, and the condition tests the size after the next append, so the text
    // never passes 1 MiB: 58254 whole units make 1048572 bytes.
    QByteArray emphasis;
    while (emphasis.size() + 18 <= 1024 * 1024) emphasis += "*a **b *c* d** e* ";
    const std::vector<std::pair<const char*, QByteArray>> rendered = {
        {"markdown_viewer_long_word", "# Notes\n\nThe digest: " + QByteArray(1024 * 1000, 'f') + " end.\n"},
        {"markdown_viewer_emphasis", emphasis},
    };
    // The palette belongs to the whole application, so it is kept here and put back at the end of
    // each round; the next viewer then starts from the original colours again.
    const QPalette saved = QApplication::palette();
    for (const auto& [name, bytes] : rendered) {
        // Both rounds use the same file name. The write truncates the file, and the viewer of the
        // previous round is already destroyed by then.
        MarkdownViewerWidget viewer(files.write(QStringLiteral("notes.md"), bytes));
        viewer.resize(760, 560);
        viewer.show();
        ASSERT_TRUE(waitUntil([&] { return viewer.renderedStatus().isEmpty(); }, 60000));
        EXPECT_EQ(viewer.shortenedNotice(), shortenedMarkdownNotice());
        QTest::qWait(200);
        const QImage light = capture(&viewer);
        EXPECT_GE(distinctColours(light), 2);
        saveScreenshot(light, QString::fromLatin1(name) + QStringLiteral("_light.png"));
        // The spy is connected before the palette changes. Its wait() succeeds only on a signal
        // that arrives after the call, so the restyling is expected from the event loop and not
        // from inside setPalette().
        QSignalSpy restyled(&viewer, &MarkdownViewerWidget::restyled);
        QApplication::setPalette(buildTheme(true).palette());
        ASSERT_TRUE(restyled.wait(60000));
        QTest::qWait(200);
        saveScreenshot(capture(&viewer), QString::fromLatin1(name) + QStringLiteral("_dark.png"));
        QApplication::setPalette(saved);
    }
    QByteArray quoted;
    // Three cells make a row, so 993 cells give 331 rows: i % 3 == 0 opens the quoted line, i % 3
    // == 2 closes it, and i == 2 also adds the delimiter row that makes the first row a header.
    for (int i = 0; i < 993; ++i) {
        if (i % 3 == 0) quoted += "> ";
        quoted += "| " + QByteArray(1000, static_cast<char>('a' + i % 26)) + " ";
        if (i % 3 == 2) quoted += i == 2 ? "|\n> |---|---|---|\n" : "|\n";
    }
    MarkdownViewerWidget viewer(files.write(QStringLiteral("quoted.md"), quoted));
    viewer.resize(760, 560);
    viewer.show();
    // The file has 997319 bytes, fewer than either text rendered above, so it is not the file size
    // alone that leads to the source view. The notice checked next must be the one about table
    // text.
    ASSERT_TRUE(waitUntil([&] { return viewer.sourceView() && viewer.sourceView()->isLoaded(); }, 60000));
    EXPECT_EQ(viewer.tooLargeNotice(), tooMuchTableTextNotice());
    QTest::qWait(200);
    saveScreenshot(capture(&viewer), "markdown_viewer_quoted_table.png");
}

TEST_F(ViewerScreenshots, Pdf) {
    const QString path = files.path(QStringLiteral("report.pdf"));
    {
        // The block ends the painter first and then the writer, in reverse order of declaration.
        // The PDF is complete only after that, so the viewer has to be created outside.
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // At 96 dots per inch an A4 page is about 794 x 1123 units, which the coordinates below
        // rely on. The last text line has its baseline at 150 + 11 * 24 = 414, above the rectangle
        // that starts at 480.
        writer.setResolution(96);
        QPainter p(&writer);
        QFont title = p.font();
        title.setPixelSize(28);
        title.setBold(true);
        p.setFont(title);
        p.drawText(QRect(60, 60, 600, 50), Qt::AlignLeft, QStringLiteral("Measurement report"));
        QFont body = p.font();
        body.setPixelSize(14);
        body.setBold(false);
        p.setFont(body);
        for (int i = 0; i < 12; ++i)
            p.drawText(60, 150 + i * 24, QStringLiteral("Run %1: temperature %2 K, counts %3").arg(i + 1).arg(4.0 + i * 0.1).arg(1200 + i * 37));
        // A large solid area passes the 0.5 % threshold of distinctColours, which the thin text
        // may not. It helps the capture reach the three colours expected below.
        p.fillRect(QRect(60, 480, 400, 200), QColor(0x17, 0x88, 0xC5));
        writer.newPage();
        p.drawText(60, 100, QStringLiteral("Second page"));
    }
    PDFViewerWidget viewer(path);
    // Checked without waiting: the document must already be loaded when the constructor returns.
    ASSERT_EQ(viewer.document()->status(), QPdfDocument::Status::Ready);
    EXPECT_EQ(viewer.document()->pageCount(), 2);
    viewer.resize(760, 700);
    viewer.show();
    ASSERT_TRUE(waitUntil([&] { return viewer.isVisible(); }));
    // A visible window does not mean that the pages are drawn, so they get some time before the
    // capture.
    QTest::qWait(500);
    const QImage shot = capture(&viewer);
    EXPECT_GE(distinctColours(shot), 3);
    saveScreenshot(shot, "pdf_viewer.png");
}

TEST_F(ViewerScreenshots, ConvertedNotebook) {
    // A converter that writes a page the way nbconvert lays a notebook out.
    const QString bin = files.path(QStringLiteral("bin"));
    QDir().mkpath(bin);
    QFile script(bin + QStringLiteral("/jupyter"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script ignores its arguments and prints a fixed page, so the notebook's content does not
    // matter and "{}" is enough. The quoted 'EOF' keeps the shell from expanding anything in the
    // page.
    script.write("#!/bin/sh\ncat <<'EOF'\n<!DOCTYPE html><html><head><meta charset='utf-8'><style>"
                 "body{font-family:sans-serif;margin:24px;color:#212121}"
                 ".cell{display:flex;margin:10px 0}.prompt{width:70px;color:#303F9F;font-family:monospace;padding-top:6px}"
                 ".out .prompt{color:#D84315}.src{flex:1;background:#f5f5f5;border:1px solid #e0e0e0;padding:6px;"
                 "font-family:monospace;white-space:pre}.res{flex:1;font-family:monospace;white-space:pre;padding:6px}"
                 "</style></head><body><h1>Spectrum analysis</h1><p>Fits of the calibration runs.</p>"
                 "<div class='cell'><div class='prompt'>In [1]:</div><div class='src'>import numpy as np\n"
                 "data = np.loadtxt('run1.csv')\ndata.mean()</div></div>"
                 "<div class='cell out'><div class='prompt'>Out[1]:</div><div class='res'>4.2173</div></div>"
                 "<div class='cell'><div class='prompt'>In [2]:</div><div class='src'>peaks = find_peaks(data)\n"
                 "len(peaks)</div></div><div class='cell out'><div class='prompt'>Out[2]:</div>"
                 "<div class='res'>12</div></div></body></html>\nEOF\n");
    // Closing flushes the text and releases the write handle; Linux refuses to execute a file that
    // is still open for writing. The owner's execute bit is needed as well.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString oldPath = qEnvironmentVariable("PATH");
    // The folder goes in front so that this script is found before an installed converter. The old
    // value stays behind it because the script itself needs cat.
    setEnv("PATH", bin + QLatin1Char(':') + oldPath);

    JupyterNotebookViewer viewer(files.write(QStringLiteral("spectrum.ipynb"), "{}"));
    viewer.resize(760, 520);
    viewer.show();
    ASSERT_TRUE(waitUntil([&] { return viewer.htmlView() != nullptr; }));
    auto* html = qobject_cast<HtmlFileWebViewerWindows*>(viewer.htmlView());
    ASSERT_NE(html, nullptr);
    // Waits for any outcome, then asserts which one it was, so a page that ends up in another
    // state fails with that state instead of running into the timeout.
    ASSERT_TRUE(waitUntil([&] { return html->shown() != HtmlFileWebViewerWindows::Shown::Waiting; }, 20000));
    ASSERT_EQ(html->shown(), HtmlFileWebViewerWindows::Shown::WebView);
    ASSERT_TRUE(waitUntil([&] { return html->progress() >= 1.0; }, 20000));
    // Full progress means the page is loaded, not painted: the web engine renders in a separate
    // process, and its picture reaches the window a little later.
    QTest::qWait(800);
    const QImage shot = capture(&viewer);
    EXPECT_GE(distinctColours(shot), 2);
    saveScreenshot(shot, "notebook_viewer.png");
    setEnv("PATH", oldPath);

    // And the help page when no converter is found.
    setEnv("PATH", bin + QStringLiteral("/nowhere"));
    // PATH now holds only a folder that was never created, so neither the script above nor an
    // installed converter can be found through it.
    JupyterNotebookViewer help(files.write(QStringLiteral("missing.ipynb"), "{}"));
    help.resize(760, 320);
    help.show();
    ASSERT_TRUE(waitUntil([&] { return help.htmlView() != nullptr; }));
    auto* helpHtml = qobject_cast<HtmlFileWebViewerWindows*>(help.htmlView());
    ASSERT_TRUE(waitUntil([&] { return helpHtml->progress() >= 1.0; }, 20000));
    QTest::qWait(800);
    saveScreenshot(capture(&help), "notebook_viewer_help.png");
    setEnv("PATH", oldPath);
}

}  // namespace
}  // namespace vardelo::testing
