// The Markdown viewer with its links, and the notebook viewer against a fake "jupyter" on
// the test's PATH.

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "settings/theme_notifier.h"
#include "ui_common/contrast.h"
#include <QTest>
#include <QTextCursor>

#include <QDir>
#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QImage>
#include <QTextDocument>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <sys/types.h>

#include "ui_common/snack_bar.h"
#include "document_viewers_test_support.h"
#include "webview/web_view_setup.h"
#include "screens/browser/viewers/html_file_web_viewer.h"
#include "screens/browser/viewers/jupyter_notebook_viewer.h"
#include "screens/browser/viewers/markdown_viewer_widget.h"
#include "screens/browser/viewers/simple_text_file_viewer.h"
#include "screens/browser/viewers/text_reading.h"
#include "test_support.h"
#include "ui_common/url_launcher.h"

namespace vardelo::testing {
namespace {

using namespace vardelo::viewers;

// Drives the Markdown and notebook viewers through real files, with the outside world replaced: a
// recorder takes the links and a shell script takes the place of the notebook converter. Both
// viewers finish their work after their constructor has returned, so the tests poll for a state,
// such as an empty status or an HTML view that exists, before they look at the result. The
// launcher backend, PATH, the web view platform and the palette are shared by the whole process,
// so what a test replaces has to be put back before the next one runs.
class MarkdownViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        ui::setUrlLauncherBackend(&launcher);
    }
    // The recorder is a member of the fixture and dies with it, so the global pointer to it is
    // cleared first.
    void TearDown() override { ui::setUrlLauncherBackend(nullptr); }
    ViewerFiles files;
    ui::RecordingUrlLauncher launcher;
};

TEST_F(MarkdownViewerTest, RendersFirstAndTogglesToTheNumberedSource) {
    const QString path = files.write(QStringLiteral("notes.md"), "# Title\n\nSome *text*.\n\n> quoted\n");
    MarkdownViewerWidget viewer(path);
    EXPECT_EQ(viewer.buttonText(), QStringLiteral("Source"));
    // An empty status is the sign that the rendered document is in place; before that the text
    // below would be missing.
    ASSERT_TRUE(waitUntil([&] { return viewer.renderedStatus().isEmpty(); }));
    EXPECT_FALSE(viewer.showsSource());
    const QString rendered = viewer.renderedView()->toPlainText();
    EXPECT_TRUE(rendered.contains(QStringLiteral("Title")));
    EXPECT_TRUE(rendered.contains(QStringLiteral("Some text.")));
    EXPECT_FALSE(rendered.contains(QLatin1Char('#')));
    EXPECT_TRUE(viewer.renderedView()->textInteractionFlags() & Qt::TextSelectableByMouse);

    viewer.toggleButton()->click();
    EXPECT_TRUE(viewer.showsSource());
    EXPECT_EQ(viewer.buttonText(), QStringLiteral("Rendered"));
    ASSERT_NE(viewer.sourceView(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return viewer.sourceView()->isLoaded(); }));
    // Five lines end with a newline, and the empty line after the last newline is numbered too,
    // which makes six.
    EXPECT_EQ(viewer.sourceView()->numbersText(), QStringLiteral("1\n2\n3\n4\n5\n6"));
    EXPECT_TRUE(viewer.sourceView()->shownText().startsWith(QStringLiteral("# Title")));

    // The source is read again each time it is entered; the rendered text is kept.
    files.write(QStringLiteral("notes.md"), "changed\n");
    // This click goes back to the rendered text, which must not show the change on disk; the next
    // one enters the source again and must show it.
    viewer.toggleButton()->click();
    EXPECT_EQ(viewer.buttonText(), QStringLiteral("Source"));
    EXPECT_EQ(viewer.renderedView()->toPlainText(), rendered);
    viewer.toggleButton()->click();
    // The source view is asked for anew at each poll and may be null meanwhile, so no pointer from
    // the first visit is kept.
    ASSERT_TRUE(waitUntil([&] { return viewer.sourceView() && viewer.sourceView()->isLoaded(); }));
    EXPECT_EQ(viewer.sourceView()->shownText(), QStringLiteral("changed\n"));
}

TEST_F(MarkdownViewerTest, ALargeFileGoesToTheTextViewerWithANotice) {
    QByteArray big;
    while (big.size() < 8 * 1024 * 1024) big += "## Section\n\nSome *text* with `code` and a [link](https://example.org).\n\n";
    // The loop passes 8 MiB by less than one section, so the notice still rounds the size to 8.00
    // MB.
    const QString path = files.write(QStringLiteral("big.md"), big);
    {
        const ViewerBytesRead before = viewerBytesRead();
        MarkdownViewerWidget viewer(path);
        viewer.resize(700, 500);
        viewer.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.sourceView() && viewer.sourceView()->isLoaded(); }, 120000));
        // Refused by its size, unread; its source's lines read on a worker.
        const ViewerBytesRead read = viewerBytesRead();
        EXPECT_EQ(read.onMainThread - before.onMainThread, 0);
        EXPECT_GT(read.elsewhere - before.elsewhere, 0);
        // Fewer bytes than the file holds: the source view opens on a part of it, and reading the
        // whole file for either view would fail here.
        EXPECT_LT(read.elsewhere - before.elsewhere, big.size());
        EXPECT_TRUE(viewer.showsSource());
        // With nothing rendered there is no other side to switch to, so the button is hidden.
        EXPECT_FALSE(viewer.toggleButton()->isVisible());
        EXPECT_EQ(viewer.tooLargeNotice(),
                  QStringLiteral("This Markdown file is too large to render (8.00 MB; at most 1.00 MB are rendered). It is shown as text."));
        EXPECT_TRUE(viewer.sourceView()->shownText().startsWith(QStringLiteral("## Section")));
        EXPECT_TRUE(viewer.renderedView()->document()->isEmpty()) << "nothing was rendered";
    }
}

TEST_F(MarkdownViewerTest, TheDocumentIsBuiltAwayFromTheUIThreadAndOpensAtItsTop) {
    QByteArray text;
    int sections = 0;
    while (text.size() < 900 * 1024) text += "## Section " + QByteArray::number(++sections) + "\n\nSome *text*.\n\n> quoted\n\n";
    // Just over 900 KiB stays below the 1.00 MB limit, so the file is rendered and not refused,
    // yet it is long enough to make parsing on the UI thread matter.
    const QString path = files.write(QStringLiteral("long.md"), text);
    const ViewerBytesRead before = viewerBytesRead();
    MarkdownViewerWidget viewer(path);
    viewer.resize(700, 500);
    viewer.show();
    // The constructor returned before anything was parsed.
    EXPECT_EQ(viewer.renderedStatus(), QStringLiteral("Loading file..."));
    EXPECT_TRUE(viewer.renderedView()->document()->isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.renderedStatus().isEmpty(); }, 120000));
    // Read, and so parsed, on a worker.
    const ViewerBytesRead read = viewerBytesRead();
    EXPECT_EQ(read.onMainThread - before.onMainThread, 0);
    // At least the whole text was read away from the UI thread, in contrast to the refused file
    // above.
    EXPECT_GE(read.elsewhere - before.elsewhere, text.size());
    QTextDocument* document = viewer.renderedView()->document();
    // A QObject must live in the same thread as its parent. The document made on a worker
    // therefore has to be moved to the viewer's thread before the view can own it.
    EXPECT_EQ(document->thread(), viewer.thread());
    EXPECT_EQ(document->parent(), viewer.renderedView());
    // The number of the last section proves that the end of the file arrived as well.
    EXPECT_TRUE(document->toPlainText().contains(QStringLiteral("Section ") + QString::number(sections)));
    EXPECT_EQ(viewer.renderedView()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(viewer.renderedView()->textCursor().position(), 0);
}

TEST_F(MarkdownViewerTest, AnUnreadableFileShowsTheErrorAndTheSourceShowsTheErrorLine) {
    // The byte 0xff cannot occur in UTF-8, so decoding fails although the file itself can be read.
    MarkdownViewerWidget viewer(files.write(QStringLiteral("bad.md"), "# \xff"));
    ASSERT_TRUE(waitUntil([&] { return viewer.renderedStatus().startsWith(QStringLiteral("Error loading file: ")); }));
    viewer.toggle();
    ASSERT_TRUE(waitUntil([&] { return viewer.sourceView()->isLoaded(); }));
    EXPECT_EQ(viewer.sourceView()->shownText(), SimpleTextFileViewer::kNotUtf8Line);
}

TEST_F(MarkdownViewerTest, LinksGoOnlyToTheLauncherAndOnlyForWebAndMailAddresses) {
    // Only http, https and mailto addresses are handed on. Relative paths, file addresses,
    // scripts, the program's own links and addresses that do not parse are turned down.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"https://example.org/page", true},
        {"http://example.org", true},
        {"mailto:someone@example.org", true},
        {"", false},
        {"relative/other.md", false},
        {"file:///etc/passwd", false},
        {"vardelo:/dataset/ab12", false},
        {"javascript:alert(1)", false},
        {"http://exa mple.org/%zz", false},
    };
    for (const auto& [href, handed] : cases) {
        SCOPED_TRACE(href);
        // Emptied for each case, so that the count below belongs to this address alone.
        launcher.opened.clear();
        EXPECT_EQ(openMarkdownLink(QStringLiteral("text"), QString::fromUtf8(href), QString()), handed);
        ASSERT_EQ(launcher.opened.size(), handed ? 1u : 0u);
        if (handed) {
            EXPECT_EQ(launcher.opened[0], QUrl(QString::fromUtf8(href)));
        }
    }
    // A link to a dataset written into a Markdown file must not reach the program's own link
    // stream either.
    EXPECT_TRUE(launcher.delivered.empty());

    // A click in the rendered view arrives at the same place.
    MarkdownViewerWidget viewer(files.write(QStringLiteral("links.md"), "[site](https://example.org/x)\n"));
    ASSERT_TRUE(waitUntil([&] { return viewer.renderedStatus().isEmpty(); }));
    launcher.opened.clear();
    // Emitting the signal tests the connection alone, without layout or mouse position; the next
    // test makes a real click.
    emit viewer.renderedView()->anchorClicked(QUrl(QStringLiteral("https://example.org/x")));
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0], QUrl(QStringLiteral("https://example.org/x")));
}

TEST_F(MarkdownViewerTest, AClickedLinkThatNoBrowserOpensSaysSo) {
    // The recorder still notes the address but reports failure, so one opened address and the
    // message are both expected.
    launcher.externalResult = false;
    MarkdownViewerWidget viewer(files.write(QStringLiteral("nobrowser.md"), "[site](https://example.org/y)\n"));
    viewer.resize(600, 400);
    viewer.show();
    ASSERT_TRUE(waitUntil([&] { return viewer.renderedStatus().isEmpty(); }));
    auto* view = viewer.renderedView();
    QTextCursor cursor(view->document());
    // Position 1 lies between the first two letters of "site", so the cursor's rectangle is on the
    // link wherever the layout puts the line.
    cursor.setPosition(1);
    const QPoint onLink = view->cursorRect(cursor).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onLink);
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0], QUrl(QStringLiteral("https://example.org/y")));
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().contains(
        "Could not open the link: no browser or mail program could be started"));
}

TEST_F(MarkdownViewerTest, NoResourceIsReadAndRawHtmlStaysText) {
    // A real picture beside the file: named by absolute path it must still not be read.
    QImage picture(40, 30, QImage::Format_RGB32);
    // A pure red that nothing else in the view is expected to paint, so a single red pixel betrays
    // a loaded picture.
    picture.fill(Qt::red);
    const QString png = files.path(QStringLiteral("local.png"));
    ASSERT_TRUE(picture.save(png));
    // The pictures are named in Markdown and in a raw HTML tag. /dev/zero never ends, so a view
    // that tried to read it would not come back.
    const QByteArray markdown = "![z](/dev/zero)\n\n![p](" + png.toUtf8() +
                                ")\n\n<p align=\"center\"><img src=\"" + png.toUtf8() +
                                "\" width=\"200\"></p>\n\n# Project\n\nText after the header.\n";
    MarkdownViewerWidget viewer(files.write(QStringLiteral("README.md"), markdown));
    viewer.resize(700, 500);
    viewer.show();
    ASSERT_TRUE(waitUntil([&] { return viewer.renderedStatus().isEmpty(); }));
    QTextDocument* document = viewer.renderedView()->document();
    // Laying out and painting ask for the pictures; neither may read a file.
    document->documentLayout()->documentSize();
    QCoreApplication::processEvents();
    const QImage painted = viewer.renderedView()->grab().toImage();
    // Every second pixel in both directions is enough: a picture of 40 by 30 would cover about 300
    // of the points looked at.
    for (int y = 0; y < painted.height(); y += 2)
        for (int x = 0; x < painted.width(); x += 2)
            ASSERT_NE(painted.pixelColor(x, y), QColor(Qt::red));
    // The local picture is asked for both as a file address and as the bare path that the Markdown
    // uses, since a check on the scheme alone would miss the second.
    for (const QUrl& url : {QUrl(QStringLiteral("/dev/zero")), QUrl::fromLocalFile(png), QUrl(png)}) {
        SCOPED_TRACE(url.toString().toStdString());
        // The size tells the cases apart: a null image would be 0 by 0 and the real picture 40 by
        // 30.
        const QVariant resource = document->resource(QTextDocument::ImageResource, url);
        // A blank pixel stands in for every picture.
        EXPECT_EQ(resource.value<QImage>().size(), QSize(1, 1));
    }
    // Nothing after the raw tag is lost; the tag itself shows as text.
    const QString text = viewer.renderedView()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Project")));
    EXPECT_TRUE(text.contains(QStringLiteral("Text after the header.")));
    EXPECT_TRUE(text.contains(QStringLiteral("<img src=")));
}

// A fake converter: records its arguments, then acts by the notebook's content.
class NotebookViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        // The HTML view shows its notice here; the engine itself is tried in the web tests.
        platform::WebViewSetupPlatform noRuntime;
        // No version means that no web runtime is found, so the HTML view takes its notice path
        // and the tests need no browser engine.
        noRuntime.runtimeVersion = [] { return std::optional<QString>(); };
        platform::setWebViewSetupPlatformForTesting(noRuntime);
        QDir().mkpath(bin());
        // The name must be exactly "jupyter", since the converter is looked up by that name
        // through PATH.
        const QString script = bin() + QStringLiteral("/jupyter");
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The fifth argument is the notebook's path, and the word in that file picks the branch.
        // "fail" prints half a page before it exits with 1, "nonbconvert" imitates jupyter without
        // its converter, and "slow" writes down its process id and sleeps. Every branch first
        // records the arguments, one to a line.
        f.write("#!/bin/sh\n"
                "printf '%s\\n' \"$@\" > \"$FAKE_JUPYTER_ARGS\"\n"
                "case \"$(cat \"$5\")\" in\n"
                "  fail) echo '<html><body>partial</body></html>'; echo 'conversion broke' >&2; exit 1 ;;\n"
                "  nonbconvert) echo 'Jupyter command `jupyter-nbconvert` not found.' >&2; exit 1 ;;\n"
                "  slow) echo $$ > \"$FAKE_JUPYTER_ARGS.pid\"; sleep 30; echo late ;;\n"
                "  *) echo \"<html><body><h1>Converted</h1>$(basename \"$5\")</body></html>\" ;;\n"
                "esac\n");
        // Closing writes out what QFile still buffers, so the script is complete before anything
        // starts it.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldPath_ = qEnvironmentVariable("PATH");
        // Put in front, so that the fake wins over an installed jupyter while the script still
        // finds cat, basename and sleep in the old directories.
        setEnv("PATH", bin() + QLatin1Char(':') + oldPath_);
        setEnv("FAKE_JUPYTER_ARGS", files.path(QStringLiteral("args.txt")));
    }
    void TearDown() override {
        // Also undoes the PATH that some tests set themselves to make the converter disappear.
        setEnv("PATH", oldPath_);
        platform::setWebViewSetupPlatformForTesting({});
    }
    QString bin() const { return files.path(QStringLiteral("bin")); }

    ViewerFiles files;
    QString oldPath_;
};

TEST_F(NotebookViewerTest, HelpTextNamesTheNotebookAfterTheLastSlash) {
    EXPECT_TRUE(notebookHelpText(QStringLiteral("/data/run 1/analysis.ipynb"))
                    .startsWith(QStringLiteral("Could not read file analysis.ipynb. \n\nPlease ensure jupyter notebook")));
    EXPECT_TRUE(notebookHelpText(QStringLiteral("plain.ipynb")).startsWith(QStringLiteral("Could not read file plain.ipynb. ")));
    EXPECT_TRUE(notebookHelpText(QStringLiteral("x")).endsWith(QStringLiteral("pip install nbconvert --upgrade")));
    // Markup in a file name stays text.
    const QString page = notebookHelpPage(QStringLiteral("/d/<b>x&amp;.ipynb"));
    EXPECT_TRUE(page.contains(QStringLiteral("<pre style=\"white-space: pre-wrap\">")));
    // In the theme's page colours, readable in both themes (a plain page is white).
    const QPalette before = QApplication::palette();
    // The palette is set before the page is made, because the colours are written into the page's
    // text at that moment.
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(buildTheme(dark).palette());
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("background: (#[0-9a-f]{6}); color: (#[0-9a-f]{6})"))
                .match(notebookHelpPage(QStringLiteral("a.ipynb")));
        ASSERT_TRUE(m.hasMatch());
        const QColor background(m.captured(1)), text(m.captured(2));
        // Lightness runs from 0 to 255, so 128 splits it in the middle: the dark theme must give a
        // background below it, the light theme one at or above it.
        EXPECT_EQ(background.lightness() < 128, dark);
        EXPECT_GE(ui::contrastRatio(background, text), 4.5);
    }
    QApplication::setPalette(before);
    // The name contains the characters "&amp;" literally. Escaping turns its ampersand into
    // "&amp;" once more, giving "&amp;amp;", so that the page shows the name as it is on disk.
    EXPECT_TRUE(page.contains(QStringLiteral("file &lt;b&gt;x&amp;amp;.ipynb. ")));
    EXPECT_FALSE(page.contains(QStringLiteral("<b>")));
}

TEST_F(NotebookViewerTest, SuccessGivesTheConvertersOutputAndItsArgumentsArePassedSeparately) {
    // Blanks and a semicolon in the name would split the command if it went through a shell. As
    // one argument, the name comes back whole in the page and in the recorded list.
    const QString path = files.write(QStringLiteral("my notebook; rm -rf.ipynb"), "ok");
    NotebookConversion conversion = ipynb2html(path);
    ASSERT_TRUE(conversion.page.wait(10000));
    EXPECT_EQ(conversion.page.value(),
              QStringLiteral("<html><body><h1>Converted</h1>my notebook; rm -rf.ipynb</body></html>\n"));
    // The path must stay the fifth argument, as the fake script reads the notebook from there.
    EXPECT_EQ(readFile(files.path(QStringLiteral("args.txt"))),
              QStringLiteral("nbconvert\n--to\nhtml\n--stdout\n") + path + QLatin1Char('\n'));
}

TEST_F(NotebookViewerTest, FailureGivesTheHelpPageAndAMissingConverterSaysSo) {
    const QString failing = files.write(QStringLiteral("broken.ipynb"), "fail");
    NotebookConversion failed = ipynb2html(failing);
    ASSERT_TRUE(failed.page.wait(10000));
    EXPECT_EQ(failed.page.value(), notebookHelpPage(failing));
    // The script had already printed part of a page before it failed; an exit code other than 0
    // must discard that output.
    EXPECT_FALSE(failed.page.value().contains(QStringLiteral("partial")));

    const QString ok = files.write(QStringLiteral("fine.ipynb"), "ok");
    // No program at all, by name or by path, and "jupyter" without nbconvert: the package
    // to install, no advice to upgrade by pip.
    for (const QString& program : {QStringLiteral("jupyter-not-installed-here"), files.path(QStringLiteral("no-jupyter"))}) {
        NotebookConversion missing = ipynb2html(ok, program);
        ASSERT_TRUE(missing.page.wait(10000));
        EXPECT_EQ(missing.page.value(), notebookConverterMissingPage(ok)) << program.toStdString();
    }
    // This branch exits with 1 just as "fail" does, so the exit code cannot tell the two apart;
    // what the script printed has to decide between the help page and the missing converter page.
    NotebookConversion withoutNbconvert = ipynb2html(files.write(QStringLiteral("plain.ipynb"), "nonbconvert"));
    ASSERT_TRUE(withoutNbconvert.page.wait(10000));
    EXPECT_EQ(withoutNbconvert.page.value(), notebookConverterMissingPage(files.path(QStringLiteral("plain.ipynb"))));
    const QString text = notebookConverterMissingText(QStringLiteral("/d/fine.ipynb"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Could not show the notebook fine.ipynb: its converter \"jupyter nbconvert\" "
                                               "is not installed."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("jupyter-nbconvert")));
    EXPECT_FALSE(text.contains(QStringLiteral("pip")));
}

TEST_F(NotebookViewerTest, ViewerShowsLoadingThenHandsThePageToTheHtmlView) {
    JupyterNotebookViewer viewer(files.write(QStringLiteral("shown.ipynb"), "ok"));
    // Checked right after construction, before the test waits for the conversion.
    EXPECT_EQ(viewer.statusText(), QStringLiteral("Loading Jupyter notebook..."));
    ASSERT_TRUE(waitUntil([&] { return viewer.htmlView() != nullptr; }));
    EXPECT_TRUE(viewer.shownHtml().contains(QStringLiteral("<h1>Converted</h1>shown.ipynb")));
    EXPECT_NE(qobject_cast<HtmlFileWebViewerWindows*>(viewer.htmlView()), nullptr);

    // A single directory that does not exist, without the old PATH behind it, so that neither the
    // fake nor an installed jupyter can be found.
    setEnv("PATH", bin() + QStringLiteral("/nowhere"));
    JupyterNotebookViewer missing(files.write(QStringLiteral("nojupyter.ipynb"), "ok"));
    ASSERT_TRUE(waitUntil([&] { return missing.htmlView() != nullptr; }));
    EXPECT_TRUE(missing.shownHtml().contains(QStringLiteral("Could not show the notebook nojupyter.ipynb: its converter")));
}

// A help page already shown follows a theme switch: made again in the new theme's page colours
// (it stayed white in a dark window); a converted notebook is left as the converter made it.
TEST_F(NotebookViewerTest, AnOpenHelpPageFollowsAThemeSwitch) {
    const QPalette before = QApplication::palette();
    // A shared_ptr runs its deleter even when it holds null. The palette is thus put back at every
    // way out of the test, including a failed ASSERT.
    const std::shared_ptr<void> restore(nullptr, [before](void*) { QApplication::setPalette(before); });
    QApplication::setPalette(buildTheme(false).palette());
    setEnv("PATH", bin() + QStringLiteral("/nowhere"));
    JupyterNotebookViewer help(files.write(QStringLiteral("themed.ipynb"), "ok"));
    help.show();
    ASSERT_TRUE(waitUntil([&] { return help.htmlView() != nullptr; }));
    const auto backgroundOf = [](const QString& page) {
        // A page without a background gives an invalid colour, which is why validity is asserted
        // before its lightness is used.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("background: (#[0-9a-f]{6})")).match(page);
        return m.hasMatch() ? QColor(m.captured(1)) : QColor();
    };
    ASSERT_TRUE(backgroundOf(help.shownHtml()).isValid());
    EXPECT_GE(backgroundOf(help.shownHtml()).lightness(), 128);
    // The page starts out light, so dark comes first: each step is then a real change, and the
    // wait below cannot be met by the page already shown.
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "to dark" : "to light");
        QApplication::setPalette(buildTheme(dark).palette());
        // The page is made again some time after the palette changes, so the test waits for the
        // new colours to appear in it.
        ASSERT_TRUE(waitUntil([&] { return (backgroundOf(help.shownHtml()).lightness() < 128) == dark; }));
        EXPECT_EQ(backgroundOf(help.shownHtml()), buildTheme(dark).palette().color(QPalette::Base));
        EXPECT_TRUE(help.shownHtml().contains(QStringLiteral("Could not show the notebook themed.ipynb")));
        EXPECT_NE(qobject_cast<HtmlFileWebViewerWindows*>(help.htmlView()), nullptr);
    }
}

// Processes of the group that are still alive (zombies do not count).
int livingProcessesInGroup(qint64 group) {
    int count = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        if (!isPid) continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString line = QString::fromLatin1(stat.readAll());
        // The program name stands in parentheses and may itself hold blanks or a closing one, so
        // the split starts after the last ")". From "12 (a b) S 1 12" there remains "S 1 12":
        // state, parent and process group at indexes 0, 1 and 2.
        const QStringList fields = line.mid(line.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (fields.size() > 2 && fields[0] != QLatin1String("Z") && fields[2].toLongLong() == group) ++count;
    }
    return count;
}

TEST_F(NotebookViewerTest, ClosingTheViewerDuringASlowConversionLeavesNoProcess) {
    // Held by pointer so that the viewer can be destroyed in the middle of the test, while the
    // conversion runs.
    auto viewer = std::make_unique<JupyterNotebookViewer>(files.write(QStringLiteral("slow.ipynb"), "slow"));
    const QString pidFile = files.path(QStringLiteral("args.txt.pid"));
    // The shell creates the file before it writes the number, so waiting for the file to exist
    // could read it empty.
    ASSERT_TRUE(waitUntil([&] { return !readFile(pidFile).trimmed().isEmpty(); }));
    // The script wrote its own process id. It serves as the group's number here, which holds only
    // if the converter is started as the leader of a group of its own.
    const qint64 group = readFile(pidFile).trimmed().toLongLong();
    // Waiting for two makes sure that the sleep has started. Ending the script alone would leave
    // its child behind, and the count after closing would not reach 0.
    ASSERT_TRUE(waitUntil([&] { return livingProcessesInGroup(group) >= 2; }));  // the script and its sleep
    EXPECT_TRUE(viewer->isConverting());
    viewer.reset();
    EXPECT_TRUE(waitUntil([&] { return livingProcessesInGroup(group) == 0; }, 30000));
}

}  // namespace
}  // namespace vardelo::testing
