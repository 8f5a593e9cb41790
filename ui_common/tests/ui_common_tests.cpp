#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QClipboard>
#include <cstdlib>
#include <functional>

#include <QAction>
#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QKeySequence>
#include <QTextDocument>
#include <QSignalSpy>
#include <QTest>
#include <QScreen>
#include <QSet>
#include <QToolTip>
#include <QWidget>

#include "ui_common/clipboard.h"
#include "ui_common/contrast.h"
#include "ui_common/contrast_probe.h"
#include "ui_common/flow_layout.h"
#include "ui_common/icons.h"
#include "ui_common/keyboard_focus.h"
#include "ui_common/elided_label.h"
#include "ui_common/outside_choices.h"
#include "ui_common/outside_text.h"
#include "ui_common/palette_follow.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "ui_common/snack_bar.h"
#include "ui_common/url_launcher.h"
#include "ui_common/validators.h"

using namespace vardelo::ui;
using vardelo::ui::probe::bestContrastIn;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "ui_common_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

class UiCommon : public ::testing::Test {
protected:
    void SetUp() override { app(); }
    void TearDown() override {
        setUrlLauncherBackend(nullptr);
        setOwnLinkHandler({});
        setClipboard(nullptr);
        SnackBarManager::instance().dismissAll();
    }
};

struct LaunchCase {
    const char* url;
    bool result;
    int opened;
    int delivered;
};

TEST_F(UiCommon, LauncherRoutesEachSchemeAndRefusesTheRest) {
    const LaunchCase cases[] = {
        {"https://example.org/a?b=1", true, 1, 0},
        {"http://example.org", true, 1, 0},
        {"HTTPS://example.org", true, 1, 0},
        {"mailto:someone@example.org", true, 1, 0},
        {"vardelo://host/dataset/0d4c", true, 0, 1},
        {"VarDelo://host/dataset/0d4c", true, 0, 1},
        {"file:///etc/passwd", false, 0, 0},
        {"javascript:alert(1)", false, 0, 0},
        {"ftp://example.org/x", false, 0, 0},
        {"data:text/html,hi", false, 0, 0},
        {"relative/path", false, 0, 0},
        {"https://", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        RecordingUrlLauncher fake;
        setUrlLauncherBackend(&fake);
        if (!c.result) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused to open"));
        EXPECT_EQ(launchUrl(QUrl(QString::fromUtf8(c.url))), c.result) << c.url;
        EXPECT_EQ(int(fake.opened.size()), c.opened) << c.url;
        EXPECT_EQ(int(fake.delivered.size()), c.delivered) << c.url;
        if (c.opened) {
            EXPECT_EQ(fake.opened.front(), QUrl(QString::fromUtf8(c.url)));
        }
    }
}

TEST_F(UiCommon, WebLauncherOpensOnlyHttpAndHttps) {
    const LaunchCase cases[] = {
        {"https://downloads.example.org/a.deb", true, 1, 0},
        {"HTTP://example.org", true, 1, 0},
        {"vardelo://host/dataset/0d4c", false, 0, 0},
        {"mailto:someone@example.org", false, 0, 0},
        {"file:///etc/passwd", false, 0, 0},
        {"javascript:alert(1)", false, 0, 0},
    };
    for (const auto& c : cases) {
        RecordingUrlLauncher fake;
        setUrlLauncherBackend(&fake);
        if (!c.result) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused to open"));
        EXPECT_EQ(launchWebUrl(QUrl(QString::fromUtf8(c.url))), c.result) << c.url;
        EXPECT_EQ(int(fake.opened.size()), c.opened) << c.url;
        EXPECT_EQ(int(fake.delivered.size()), 0) << c.url;
    }
}

TEST_F(UiCommon, LauncherReportsAFailedSystemOpen) {
    RecordingUrlLauncher fake;
    fake.externalResult = false;
    setUrlLauncherBackend(&fake);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not open"));
    EXPECT_FALSE(launchUrl(QUrl("https://example.org")));
    EXPECT_EQ(fake.opened.size(), 1u);
}

// What the launcher prints, caught for the test.
QStringList& launcherMessages() {
    static QStringList messages;
    return messages;
}

void catchMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    launcherMessages().append(text);
}

TEST_F(UiCommon, LauncherMessagesCarryNoQueryFragmentOrPassword) {
    launcherMessages().clear();
    const QtMessageHandler previous = qInstallMessageHandler(catchMessage);
    RecordingUrlLauncher fake;
    fake.externalResult = false;
    setUrlLauncherBackend(&fake);
    EXPECT_FALSE(launchUrl(QUrl("http://u:pw@logs.example:8443/log?X-Signature=abc123#part")));
    setUrlLauncherBackend(nullptr);
    setOwnLinkHandler({});
    EXPECT_TRUE(launchUrl(QUrl("vardelo://dataset/abc?token=t0k")));
    qInstallMessageHandler(previous);
    ASSERT_EQ(launcherMessages().size(), 2);
    EXPECT_TRUE(launcherMessages()[0].contains("the system could not open http://logs.example:8443/log"))
        << launcherMessages()[0].toStdString();
    EXPECT_TRUE(launcherMessages()[1].contains("dropped: vardelo://dataset/abc")) << launcherMessages()[1].toStdString();
    for (const QString& m : launcherMessages())
        for (const char* secret : {"X-Signature", "abc123", "part", "pw", "t0k"})
            EXPECT_FALSE(m.contains(QLatin1String(secret))) << m.toStdString();
}

TEST_F(UiCommon, AddressesForTheLogKeepWhatWasReceivedButTheCredentials) {
    const struct {
        const char* address;
        const char* logged;
    } cases[] = {
        {"https://s3.example:9000/b/k?X-Amz-Signature=abc#f", "https://s3.example:9000/b/k"},
        {"http://127.0.0.1:9/s3/a.h5?X-Loopback-Signature=s", "http://127.0.0.1:9/s3/a.h5"},
        {"https://alice:secret@host.example/path", "https://host.example/path"},
        {"https://host.example/a@b?c=d", "https://host.example/a@b"},
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"file://etc/passwd", "file://etc/passwd"},
        {"vardelo://dataset/1234#x", "vardelo://dataset/1234"},
        {"/api/v2/logs/?username=alice", "/api/v2/logs/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(addressForLog(QString::fromUtf8(c.address)), QString::fromUtf8(c.logged)) << c.address;
        EXPECT_EQ(addressForLog(QUrl(QString::fromUtf8(c.address))), QString::fromUtf8(c.logged)) << c.address;
    }
    const QString link = "http://127.0.0.1:9/s3/bucket/a.h5?X-Loopback-Expires=1&X-Loopback-Signature=secret";
    EXPECT_EQ(addressesRedactedIn("Error transferring " + link + " - server replied: Gone"),
              "Error transferring http://127.0.0.1:9/s3/bucket/a.h5 - server replied: Gone");
    EXPECT_EQ(addressesRedactedIn("no link here?x=1"), "no link here?x=1");
    // Links of any scheme, not only the web's.
    EXPECT_EQ(addressesRedactedIn("Protocol \"s3\" is unknown: s3://bucket/a.h5?X-Amz-Signature=secret "
                                  "then 'ftp://host/f#frag' and file:///etc/passwd"),
              "Protocol \"s3\" is unknown: s3://bucket/a.h5 then 'ftp://host/f' and file:///etc/passwd");
    EXPECT_EQ(addressForLog("s3://bucket/a.h5?X-Amz-Signature=secret"), "s3://bucket/a.h5");
    // A password in an address of a text goes as it does from an address alone.
    EXPECT_EQ(addressesRedactedIn("Connecting to https://alice:secret@host.example/path?sig=1 and "
                                  "ftp://bob:pw@ftp.example then https://host.example/a@b"),
              "Connecting to https://host.example/path and ftp://ftp.example then https://host.example/a@b");
}

TEST_F(UiCommon, OutsideTextShowsWhatCouldReorderOrHideIt) {
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {QStringLiteral("Tessmoor"), QStringLiteral("Tessmoor")},
        {QStringLiteral("evil\u202Egnp.exe"), QStringLiteral("evil<U+202E>gnp.exe")},
        {QStringLiteral("a\u2066b\u2069c\u200Fd\u061Ce"), QStringLiteral("a<U+2066>b<U+2069>c<U+200F>d<U+061C>e")},
        {QStringLiteral("Tess\u00ADmoor"), QStringLiteral("Tess<U+00AD>moor")},
        {QStringLiteral("Tess\u200Bmoor\uFEFF"), QStringLiteral("Tess<U+200B>moor<U+FEFF>")},
        {QStringLiteral("a\u0007b\u2028c"), QStringLiteral("a<U+0007>b<U+2028>c")},
        {QStringLiteral("\u3164"), QStringLiteral("<U+3164>")},
        // A tag character beyond the first plane, one code for the pair.
        {QString::fromUcs4(U"x\U000E0041y"), QStringLiteral("x<U+E0041>y")},
        // Line breaks, tabs, right-to-left letters and emoji are text.
        {QStringLiteral("line\nnext\tcol\r\n"), QStringLiteral("line\nnext\tcol\r\n")},
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD")},
        {QString::fromUcs4(U"\U0001F600 ok"), QString::fromUcs4(U"\U0001F600 ok")},
        // Joiners where a script or an emoji sequence needs them are text too: Persian,
        // Devanagari, a family, a rainbow flag, a keycap joined, a subdivision flag's tags,
        // an Arabic number sign.
        {QStringLiteral("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"),
         QStringLiteral("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645")},
        {QStringLiteral("\u0915\u094D\u200D\u0937"), QStringLiteral("\u0915\u094D\u200D\u0937")},
        {QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467"),
         QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467")},
        {QString::fromUcs4(U"\U0001F3F3\uFE0F\u200D\U0001F308"), QString::fromUcs4(U"\U0001F3F3\uFE0F\u200D\U0001F308")},
        {QString::fromUcs4(U"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F!"),
         QString::fromUcs4(U"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F!")},
        {QStringLiteral("\u0600\u0661\u0662"), QStringLiteral("\u0600\u0661\u0662")},
        // The same joiners between Latin letters, digits or at an end only hide a difference.
        {QStringLiteral("Tess\u200Dmoor"), QStringLiteral("Tess<U+200D>moor")},
        {QStringLiteral("Tess\u200Cmoor 1\u200D2"), QStringLiteral("Tess<U+200C>moor 1<U+200D>2")},
        {QString::fromUcs4(U"\u200D\U0001F468\u200D"), QString::fromUcs4(U"<U+200D>\U0001F468<U+200D>")},
        {QStringLiteral("\u0645\u200C \u0645"), QStringLiteral("\u0645<U+200C> \u0645")},
        // Variation selectors vary an emoji, a keycap or a CJK ideograph; after a Latin
        // letter, a digit alone or another selector they only hide a difference.
        {QString::fromUcs4(U"\u2764\uFE0F ok"), QString::fromUcs4(U"\u2764\uFE0F ok")},
        {QString::fromUcs4(U"1\uFE0F\u20E3"), QString::fromUcs4(U"1\uFE0F\u20E3")},
        {QString::fromUcs4(U"\u8FBB\U000E0100"), QString::fromUcs4(U"\u8FBB\U000E0100")},
        {QStringLiteral("Tessmoor\uFE0F"), QStringLiteral("Tessmoor<U+FE0F>")},
        {QStringLiteral("Tess\uFE00moor 1\uFE0F"), QStringLiteral("Tess<U+FE00>moor 1<U+FE0F>")},
        {QString::fromUcs4(U"\u2764\uFE0F\uFE0F"), QString::fromUcs4(U"\u2764\uFE0F<U+FE0F>")},
        {QString::fromUcs4(U"a\U000E0101b"), QStringLiteral("a<U+E0101>b")},
        // Ignorable code points no version gives a glyph yet.
        {QString::fromUcs4(U"a\u2065b\uFFF0c\U000E0000d"), QStringLiteral("a<U+2065>b<U+FFF0>c<U+E0000>d")},
        // Tags that are no flag's: after the flag but never cancelled.
        {QString::fromUcs4(U"\U0001F3F4\U000E0067x"), QString::fromUcs4(U"\U0001F3F4<U+E0067>x")},
        // A lone surrogate stays as it came.
        {QString(QChar(0xD800)) + QStringLiteral("a\u202E"), QString(QChar(0xD800)) + QStringLiteral("a<U+202E>")},
    };
    for (const auto& c : cases) EXPECT_EQ(outsideText(c.text), c.shown) << c.text.toStdString();
    // Shown texts go through it too, within their cap.
    EXPECT_EQ(shownText(QStringLiteral("x\u202Ey")), QStringLiteral("x<U+202E>y"));
    const QString many = QString(kShownTextLimit, QChar(0x200B));
    EXPECT_EQ(shownText(many).size(), kShownTextLimit + 1);
    EXPECT_FALSE(shownText(many).contains(QChar(0x200B)));
    // A joiner just before the cut still joins what follows it.
    const QString persian = QString(kShownTextLimit - 1, QChar(0x0645)) + QChar(0x200C) + QString(5, QChar(0x0645));
    EXPECT_EQ(shownText(persian), persian.left(kShownTextLimit) + QChar(0x2026));
    // A surrogate pair across the cut is not cut in two.
    const QString emoji = QString(kShownTextLimit - 1, u'e') + QString::fromUcs4(U"\U0001F600\U0001F600");
    EXPECT_EQ(shownText(emoji), QString(kShownTextLimit - 1, u'e') + QChar(0x2026));
}

TEST_F(UiCommon, OutsideNamesThatLookAlikeAreShownApartAndMatchTrimmed) {
    const QStringList names = {QStringLiteral("Tessmoor"), QStringLiteral("Tess\u00ADmoor"), QStringLiteral(" Tessmoor"),
                               QStringLiteral("Tessmoor "), QStringLiteral("Tessmoor\u202E")};
    QStringList shown;
    for (const QString& n : names) shown << outsideName(n);
    EXPECT_EQ(shown, QStringList({QStringLiteral("Tessmoor"), QStringLiteral("Tess<U+00AD>moor"),
                                  QStringLiteral("\u2423Tessmoor"), QStringLiteral("Tessmoor\u2423"),
                                  QStringLiteral("Tessmoor<U+202E>")}));
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), names.size());
    EXPECT_EQ(nameMatchKey(QStringLiteral("  TessMoor \t")), QStringLiteral("tessmoor"));
    EXPECT_EQ(nameMatchKey(QStringLiteral("Tess\u00ADmoor")), QStringLiteral("tess\u00ADmoor"));
    // Names are cut like other shown texts.
    EXPECT_EQ(outsideName(QString(1000, u'n')).size(), kShownNameLimit + 1);
}

// A row of a list is one line: a name's line breaks and tabs show as codes, with its
// reordering characters; a drop-down entry shows the same, bounded tighter.
TEST_F(UiCommon, OutsideLinesCodeTheirBreaksAndDropDownEntriesShowThem) {
    struct Case {
        QString name;
        QString shown;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Tess\nmoor\u202E"), QStringLiteral("Tess<U+000A>moor<U+202E>")},
        {QStringLiteral("a\r\nb\tc"), QStringLiteral("a<U+000D><U+000A>b<U+0009>c")},
        {QStringLiteral(" lead\n"), QStringLiteral("\u2423lead\u2423")},
        {QStringLiteral("plain"), QStringLiteral("plain")},
    };
    QComboBox box;
    for (const auto& c : cases) {
        EXPECT_EQ(outsideLine(c.name), c.shown) << c.name.toStdString();
        addOutsideChoice(&box, c.name, c.name);
        EXPECT_EQ(box.itemText(box.count() - 1), c.shown) << c.name.toStdString();
        EXPECT_EQ(box.itemData(box.count() - 1).toString(), c.name);
    }
    EXPECT_EQ(outsideLine(QString(1000, u'n')).size(), kShownNameLimit + 1);
    addOutsideChoice(&box, QString(1000, u'n'));
    EXPECT_EQ(box.itemText(box.count() - 1).size(), kChoiceNameLimit + 1);
}

TEST_F(UiCommon, DesktopLauncherHandsOwnLinksToTheHandler) {
    std::vector<QUrl> got;
    setOwnLinkHandler([&](const QUrl& u) { got.push_back(u); });
    EXPECT_TRUE(launchUrl(QUrl("vardelo://server/dataset/abc")));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], QUrl("vardelo://server/dataset/abc"));

    setOwnLinkHandler({});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no handler"));
    EXPECT_TRUE(launchUrl(QUrl("vardelo://server/dataset/abc")));
    EXPECT_EQ(got.size(), 1u);
}

TEST_F(UiCommon, ClipboardFakeRecordsAndSystemOneTakesText) {
    RecordingClipboard fake;
    setClipboard(&fake);
    clipboard().setText("one");
    clipboard().setRichItem({"<b>x</b>", QByteArray("png"), "x"});
    EXPECT_EQ(fake.texts, QStringList{"one"});
    ASSERT_EQ(fake.items.size(), 1u);
    EXPECT_EQ(fake.items[0].html, "<b>x</b>");
    EXPECT_EQ(fake.items[0].png, QByteArray("png"));

    setClipboard(nullptr);
    clipboard().setText("system text");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "system text");

    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    clipboard().setRichItem({"<i>rich</i>", png, "rich"});
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "rich");
    EXPECT_TRUE(data->hasHtml());
    EXPECT_EQ(data->data("image/png"), png);
    EXPECT_EQ(fake.texts.size(), 1);  // the fake no longer receives
}

TEST_F(UiCommon, SnackBarShowsPlainTextReplacesAndExpires) {
    QWidget window;
    window.resize(600, 400);
    auto* child = new QWidget(&window);
    window.show();
    showSnackBar(child, "<b>Copied</b>", std::chrono::milliseconds(50));
    EXPECT_EQ(SnackBarManager::instance().visibleTexts(), QStringList{"<b>Copied</b>"});
    auto* label = window.findChild<QLabel*>("snackBar");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_GT(label->y(), window.height() / 2);

    showSnackBar(&window, "Second", std::chrono::milliseconds(50));
    EXPECT_EQ(SnackBarManager::instance().visibleTexts(), QStringList{"Second"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return SnackBarManager::instance().visibleTexts().isEmpty(); }, 30000));

    showSnackBar(nullptr, "nowhere");
    EXPECT_TRUE(SnackBarManager::instance().visibleTexts().isEmpty());
}

// A 10,000-character failure: three lines at most, its start readable, the rest cut.
TEST_F(UiCommon, ALongSnackBarStaysThreeLinesWithItsPrefix) {
    QWidget window;
    window.resize(1600, 1000);
    window.show();
    QString text = QStringLiteral("Failed to update: ");
    for (int i = 0; text.size() < 10000; ++i) text += QStringLiteral("word%1 ").arg(i);
    showSnackBar(&window, text, SnackTone::failure);
    EXPECT_EQ(SnackBarManager::instance().visibleTexts(), QStringList{text});
    EXPECT_EQ(SnackBarManager::instance().toneOf(text), SnackTone::failure);
    auto* label = window.findChild<QLabel*>("snackBar");
    ASSERT_NE(label, nullptr);
    EXPECT_LT(label->height(), 120);
    EXPECT_TRUE(label->text().startsWith("Failed to update:"));
    EXPECT_LE(label->text().count(QLatin1Char('\n')), 2);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    // A short one shows whole.
    showSnackBar(&window, "Saved", SnackTone::success);
    QStringList shown;
    for (auto* l : window.findChildren<QLabel*>("snackBar"))
        if (l->isVisible()) shown << l->text();
    EXPECT_TRUE(shown.contains("Saved"));
}

TEST_F(UiCommon, SnackBarTonesPaintTheirColourAndAreReadable) {
    QWidget window;
    window.resize(600, 400);
    window.show();
    struct Case {
        SnackTone tone;
        QColor expected;
    };
    // The warning's orange (#e65100) is too light for the ink: its darker shade is painted.
    const Case cases[] = {{SnackTone::success, QColor("#2e7d32")},
                          {SnackTone::warning, QColor()},
                          {SnackTone::failure, QColor("#c62828")},
                          {SnackTone::info, QColor("#1565c0")},
                          {SnackTone::neutral, QColor("#323232")}};
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(0x14, 0x12, 0x18));
    dark.setColor(QPalette::WindowText, QColor(0xE6, 0xE1, 0xE5));
    QPalette light = before;
    light.setColor(QPalette::Window, QColor(0xFF, 0xFB, 0xFE));
    light.setColor(QPalette::WindowText, QColor(0x1C, 0x1B, 0x1F));
    for (const QPalette& palette : {light, dark}) {
        QApplication::setPalette(palette);
        for (const auto& c : cases) {
            const QString text = QStringLiteral("tone %1 Warning: sync stopped").arg(int(c.tone));
            showSnackBar(&window, text, c.tone);
            EXPECT_EQ(SnackBarManager::instance().toneOf(text), c.tone);
            QLabel* label = nullptr;
            for (auto* l : window.findChildren<QLabel*>("snackBar"))
                if (l->text() == text) label = l;
            ASSERT_NE(label, nullptr);
            // The label's own pixels, away from the text and the rounded corners.
            const QImage image = label->grab().toImage();
            const QColor background = image.pixelColor(3, image.height() / 2);
            EXPECT_EQ(background.name(), snackToneColor(c.tone)) << text.toStdString();
            if (c.expected.isValid()) {
                EXPECT_EQ(background.name(), c.expected.name()) << text.toStdString();
            }
            // The glyphs read on it.
            EXPECT_GE(bestContrastIn(image, label->contentsRect(), background), 4.5) << text.toStdString();
        }
    }
    // Still an orange, darker than the one it came from.
    const QColor warning(snackToneColor(SnackTone::warning));
    EXPECT_NEAR(warning.hslHue(), QColor("#e65100").hslHue(), 6);
    EXPECT_LT(warning.lightness(), QColor("#e65100").lightness());
    QApplication::setPalette(before);
    EXPECT_EQ(SnackBarManager::instance().toneOf("never shown"), SnackTone::neutral);
    // The plain call keeps the neutral tone.
    showSnackBar(&window, "plain");
    EXPECT_EQ(SnackBarManager::instance().toneOf("plain"), SnackTone::neutral);
}

TEST_F(UiCommon, SnackBarOfAClosedWindowIsGone) {
    auto* window = new QWidget;
    window->show();
    showSnackBar(window, "Saved");
    EXPECT_EQ(SnackBarManager::instance().visibleTexts().size(), 1);
    delete window;
    EXPECT_TRUE(SnackBarManager::instance().visibleTexts().isEmpty());
}

int inkedPixels(const QIcon& icon) {
    const QImage img = icon.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 128;
    return n;
}

TEST_F(UiCommon, IconFontsLoadAndDrawGlyphs) {
    for (IconSet set : {IconSet::MaterialIcons, IconSet::MaterialDesignIcons, IconSet::MaterialSymbols}) {
        EXPECT_TRUE(iconFontAvailable(set)) << "tried: " << iconFontCandidates(set).join(", ").toStdString();
    }
    // The font has no letter glyphs: ink means the ligature became the icon.
    const int home = inkedPixels(materialIcon("home", Qt::black));
    EXPECT_GT(home, 50);
    EXPECT_GT(inkedPixels(mdiIcon(0xF2DC, Qt::black)), 50);  // "home" in Debian's 1.6 font
    EXPECT_GT(inkedPixels(materialSymbol(0xE88A, Qt::black)), 50);    // symbol "home"
    EXPECT_EQ(inkedPixels(materialIcon("home", Qt::transparent)), 0);
    const QFont f = iconFont(IconSet::MaterialIcons, 18);
    EXPECT_EQ(f.pixelSize(), 18);
    EXPECT_NE(f.family(), QFont().family());
}

TEST_F(UiCommon, ValidatorMessages) {
    struct Case {
        std::optional<QString> got;
        const char* want;  // nullptr: valid
    };
    const Case cases[] = {
        {validateRequired(""), "This field cannot be empty."},
        {validateRequired("   "), "This field cannot be empty."},
        {validateRequired("x"), nullptr},
        {validateRequiredValue(QVariant()), "This field cannot be empty."},
        {validateRequiredValue(QVariant(QVariantList{})), "This field cannot be empty."},
        {validateRequiredValue(QVariant(QVariantMap{})), "This field cannot be empty."},
        {validateRequiredValue(QVariant(QVariantList{1})), nullptr},
        {validateRequiredValue(QVariant(QVariantMap{{"k", 1}})), nullptr},
        {validateRequiredValue(QVariant(QStringLiteral(" \t"))), "This field cannot be empty."},
        {validateRequiredValue(QVariant(false)), nullptr},
        {validateRequiredValue(QVariant(QStringLiteral("[]"))), nullptr},
        {validateMinLength("ab", 3), "Value must have a length greater than or equal to 3."},
        {validateMinLength("", 3), "Value must have a length greater than or equal to 3."},
        {validateMinLength("abc", 3), nullptr},
        {validateMinLength(" ab", 3), nullptr},
        {validateWholeNumber("42"), nullptr},
        {validateWholeNumber("-7"), nullptr},
        {validateWholeNumber(" 12 "), nullptr},
        {validateWholeNumber("0x1F"), nullptr},
        {validateWholeNumber("-0x1f"), nullptr},
        {validateWholeNumber("0x"), "This field requires a valid integer."},
        {validateWholeNumber("0x1G"), "This field requires a valid integer."},
        {validateWholeNumber("123456789012345678901234567890"), nullptr},
        {validateWholeNumber("4.2"), "This field requires a valid integer."},
        {validateWholeNumber("1e3"), "This field requires a valid integer."},
        {validateWholeNumber(""), "This field requires a valid integer."},
        {validateWholeNumber("   "), "This field requires a valid integer."},
        {validateWholeNumber("abc"), "This field requires a valid integer."},
        {validateNumeric("3.14"), nullptr},
        {validateNumeric("-.5"), nullptr},
        {validateNumeric("1e-3"), nullptr},
        {validateNumeric("10"), nullptr},
        {validateNumeric(" 2 "), nullptr},
        {validateNumeric("0x10"), nullptr},
        {validateNumeric("1e999"), "Value must be numeric."},
        {validateNumeric("nan"), "Value must be numeric."},
        {validateNumeric("inf"), "Value must be numeric."},
        {validateNumeric("1,5"), "Value must be numeric."},
        {validateNumeric("abc"), "Value must be numeric."},
        {validateNumeric(""), "Value must be numeric."},
    };
    int i = 0;
    for (const auto& c : cases) {
        if (c.want) {
            EXPECT_EQ(c.got.value_or("<valid>"), QString(c.want)) << "case " << i;
        } else {
            EXPECT_FALSE(c.got.has_value()) << "case " << i << ": " << c.got->toStdString();
        }
        ++i;
    }
}

}  // namespace

namespace {
QWidget* fixedBox(QWidget* parent, int w, int h) {
    auto* box = new QWidget(parent);
    box->setFixedSize(w, h);
    return box;
}
}  // namespace

TEST_F(UiCommon, FlowLayoutWrapsWhereTheWidthEndsWithItsGapsAndMargins) {
    QWidget host;
    auto* flow = new FlowLayout(&host, QMargins(5, 3, 5, 7), 10, 4);
    QWidget* a = fixedBox(&host, 60, 20);
    QWidget* b = fixedBox(&host, 60, 30);
    QWidget* c = fixedBox(&host, 60, 20);
    flow->addWidget(a);
    flow->addWidget(b);
    flow->addWidget(c);

    // 5 + 60 + 10 + 60 + 5 = 140: two in the first row, the third below the taller one.
    EXPECT_EQ(flow->heightForWidth(140), 3 + 30 + 4 + 20 + 7);
    flow->setGeometry(QRect(0, 0, 140, flow->heightForWidth(140)));
    EXPECT_EQ(a->geometry(), QRect(5, 3, 60, 20));
    EXPECT_EQ(b->geometry(), QRect(75, 3, 60, 30));
    EXPECT_EQ(c->geometry(), QRect(5, 37, 60, 20));

    // One pixel less and every row holds one item; wide enough and all share a row.
    EXPECT_EQ(flow->heightForWidth(139), 3 + 20 + 4 + 30 + 4 + 20 + 7);
    EXPECT_EQ(flow->heightForWidth(1000), 3 + 30 + 7);
    // An item wider than the layout still gets a row of its own, never an endless wrap.
    EXPECT_EQ(flow->heightForWidth(10), 3 + 20 + 4 + 30 + 4 + 20 + 7);
    EXPECT_EQ(flow->minimumSize(), QSize(70, 40));
}

TEST_F(UiCommon, PlainTextHelpersShowServerTextsLiterally) {
    struct Case {
        QString text;
    };
    const Case cases[] = {{QStringLiteral("<img src=\"/dev/zero\"><b>x</b>")},
                          {QStringLiteral("R&D rig")},
                          {QStringLiteral("two\nlines & <i>tags</i>")},
                          {QStringLiteral("a  b")}};
    for (const auto& c : cases) {
        const QString tip = plainToolTip(c.text);
        // Qt takes the tooltip as rich text; rendered, it is the text itself and nothing more.
        EXPECT_TRUE(Qt::mightBeRichText(tip)) << tip.toStdString();
        QTextDocument doc;
        doc.setHtml(tip);
        EXPECT_EQ(doc.toPlainText().replace(QChar(0x2028), u'\n').replace(QChar(0xa0), u' '), c.text)
            << tip.toStdString();
        EXPECT_EQ(doc.toHtml().contains(QStringLiteral("<img")), false);
    }
    EXPECT_TRUE(plainToolTip(QString()).isEmpty());
    QWidget w;
    setPlainToolTip(&w, QStringLiteral("<b>x</b>"));
    EXPECT_EQ(w.toolTip(), plainToolTip(QStringLiteral("<b>x</b>")));

    // A button shows "R&D rig" with its ampersand, and the text has no mnemonic left.
    EXPECT_EQ(buttonText(QStringLiteral("R&D rig")), QStringLiteral("R&&D rig"));
    EXPECT_EQ(buttonText(QStringLiteral("&&")), QStringLiteral("&&&&"));
    QPushButton button(buttonText(QStringLiteral("R&D rig")));
    EXPECT_TRUE(QKeySequence::mnemonic(button.text()).isEmpty());
}

TEST_F(UiCommon, ShownTextIsCappedWithAnEllipsis) {
    EXPECT_EQ(shownText(QStringLiteral("short")), QStringLiteral("short"));
    const QString exact(kShownTextLimit, u'x');
    EXPECT_EQ(shownText(exact), exact);
    const QString longer = exact + QStringLiteral("yz");
    EXPECT_EQ(shownText(longer), exact + QChar(0x2026));
    EXPECT_EQ(shownText(QStringLiteral("abcdef"), 3), QStringLiteral("abc") + QChar(0x2026));
    // A surrogate pair at the cut stays whole.
    const QString emoji = QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("cd");
    EXPECT_EQ(shownText(emoji, 3), QStringLiteral("ab") + QChar(0x2026));
    // A megabyte tooltip lays out no more than the cap.
    const QString huge(1 << 20, u'n');
    QTextDocument doc;
    doc.setHtml(plainToolTip(huge));
    EXPECT_EQ(doc.toPlainText().remove(QChar(0x200b)).size(), kShownTextLimit + 1);
}

// Whatever a label is handed, it lays out a bounded prefix that wraps anywhere, keeps the whole
// text aside, and stays no wider than the column it sits in.
TEST_F(UiCommon, PlainLabelsLayOutABoundedPrefixThatWrapsAnywhere) {
    const QString mega(1 << 20, u'm');
    const QString words = QStringLiteral("refused ").repeated(1 << 17);
    struct Case {
        const char* name;
        std::function<QLabel*(QWidget*)> make;
        QString text;
        int limit;
    };
    const Case cases[] = {
        {"plainLabel, one word", [&](QWidget* p) { return plainLabel(mega, p); }, mega, kShownTextLimit},
        {"plainLabel, words", [&](QWidget* p) { return plainLabel(words, p); }, words, kShownTextLimit},
        {"setPlainText on a one-line label",
         [&](QWidget* p) {
             auto* l = new QLabel(p);
             setPlainText(l, mega);
             return l;
         },
         mega, kShownTextLimit},
        {"shortPlainLabel", [&](QWidget* p) { return shortPlainLabel(mega, 300, p); }, mega, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget column;
        column.setFixedWidth(400);
        auto* layout = new QHBoxLayout(&column);
        QLabel* label = c.make(&column);
        layout->addWidget(label);
        column.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->wordWrap());
        const QString shown = label->text();
        EXPECT_LE(shown.size(), c.limit + c.limit / 24 + 1);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        EXPECT_EQ(QString(shown).remove(QChar(0x200b)).chopped(1), c.text.left(c.limit));
        EXPECT_EQ(fullText(label), c.text);
        EXPECT_LE(label->minimumSizeHint().width(), 400);
        EXPECT_LE(label->width(), 400);
    }
    // Short texts stay as they are and keep no copy.
    QLabel* shortOne = plainLabel(QStringLiteral("R&D <b>rig</b>"), nullptr);
    EXPECT_EQ(shortOne->text(), QStringLiteral("R&D <b>rig</b>"));
    EXPECT_FALSE(shortOne->property("fullText").isValid());
    EXPECT_EQ(fullText(shortOne), shortOne->text());
    delete shortOne;
    // A painted line elides a bounded prefix: the same start, an ellipsis at the width.
    const QFontMetrics fm(QApplication::font());
    const QString line = elidedLine(fm, mega, Qt::ElideRight, 200);
    EXPECT_LE(fm.horizontalAdvance(line), 200);
    EXPECT_TRUE(line.endsWith(QChar(0x2026)));
    EXPECT_EQ(elidedLine(fm, QStringLiteral("short"), Qt::ElideRight, 200), QStringLiteral("short"));
}

TEST_F(UiCommon, AToolTipOfALongUnbrokenNameWrapsWithinTheScreen) {
    QWidget host;
    host.resize(200, 100);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const int screenWidth = host.screen()->availableGeometry().width();
    const QString name = QString(kShownTextLimit - 2, u'n') + QString::fromUcs4(U"\U0001F600");
    const QString tip = plainToolTip(name);
    // Rendered, it is still the name itself.
    QTextDocument doc;
    doc.setHtml(tip);
    EXPECT_EQ(doc.toPlainText().remove(QChar(0x200b)), name);
    QToolTip::showText(host.mapToGlobal(QPoint(10, 10)), tip, &host);
    QWidget* label = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible()) label = w;
            return label != nullptr;
        },
        10000));
    EXPECT_LE(label->width(), screenWidth);
    EXPECT_GT(label->height(), 3 * host.fontMetrics().height());  // wrapped onto many lines
    QToolTip::hideText();
}

TEST_F(UiCommon, ElidedLabelEndsInAnEllipsisAtItsWidthAndKeepsItsSizeHint) {
    QWidget host;
    auto* label = new ElidedLabel(QString(300, u'w') + QStringLiteral("\nsecond line"), &host);
    host.resize(200, 40);
    label->setGeometry(0, 0, 150, 30);
    host.show();
    EXPECT_EQ(label->fullText(), QString(300, u'w'));
    const QSize hint = label->sizeHint();
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), 150);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // Eliding never shrinks what the label asks of its layout.
    label->resize(80, 30);
    EXPECT_EQ(label->sizeHint(), hint);
    EXPECT_LT(label->minimumSizeHint().width(), 80);
    // Room enough: the whole line.
    label->resize(hint.width(), 30);
    EXPECT_EQ(label->text(), QString(300, u'w'));
}

namespace {

// Two buttons whose style sheet draws no frame of their own, as many in the program do.
struct FlatButtons {
    QWidget window;
    QPushButton* first = new QPushButton(QStringLiteral("First"), &window);
    QPushButton* second = new QPushButton(QStringLiteral("Second"), &window);
    FlatButtons() {
        auto* row = new QHBoxLayout(&window);
        for (auto* b : {first, second}) {
            b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 6px; }"));
            row->addWidget(b);
        }
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

bool ringPainted(QWidget* w) {
    const QImage image = w->grab().toImage();
    const QColor highlight = w->palette().color(QPalette::Highlight);
    // The ring's left edge, halfway down.
    const QColor edge = image.pixelColor(1 * image.width() / w->width(), image.height() / 2);
    return std::abs(edge.red() - highlight.red()) < 40 && std::abs(edge.green() - highlight.green()) < 40 &&
           std::abs(edge.blue() - highlight.blue()) < 40;
}

TEST_F(UiCommon, AFollowerHearsOfAPaletteSwitchAlsoWhenItsWidgetWasPlacedAfterItWasMade) {
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    dark.setColor(QPalette::Window, QColor("#141218"));
    dark.setColor(QPalette::WindowText, QColor("#e6e0e9"));
    QWidget window;
    auto* early = new QWidget(&window);   // placed when made
    auto* late = new QWidget;             // made without a parent, placed later
    auto* moved = new QWidget(&window);   // placed, then moved to another parent
    auto* other = new QWidget(&window);
    int earlyApplied = 0, lateApplied = 0, movedApplied = 0;
    followPalette(early, [&](QWidget*) { ++earlyApplied; });
    followPalette(late, [&](QWidget*) { ++lateApplied; });
    followPalette(moved, [&](QWidget*) { ++movedApplied; });
    late->setParent(&window);
    moved->setParent(other);
    window.show();
    EXPECT_EQ(earlyApplied, 1);
    EXPECT_EQ(lateApplied, 1);
    QApplication::setPalette(dark);
    EXPECT_TRUE(QTest::qWaitFor([&] { return earlyApplied == 2 && lateApplied == 2 && movedApplied == 2; }, 30000))
        << earlyApplied << " " << lateApplied << " " << movedApplied;
    // Each switch applies once, whatever the parents heard.
    QApplication::setPalette(saved);
    EXPECT_TRUE(QTest::qWaitFor([&] { return earlyApplied >= 3 && lateApplied >= 3 && movedApplied >= 3; }, 30000));
    EXPECT_EQ(earlyApplied, 3);
    EXPECT_EQ(lateApplied, 3);
    EXPECT_EQ(movedApplied, 3);
}

}  // namespace

TEST_F(UiCommon, TheKeyboardFocusRingFollowsTabAndNotThePointer) {
    installKeyboardFocusRing(&app());
    installKeyboardFocusRing(&app());  // a second call adds nothing
    FlatButtons w;
    QTest::mouseClick(w.first, Qt::LeftButton);
    ASSERT_TRUE(w.first->hasFocus());
    EXPECT_EQ(keyboardFocusRingOf(w.first), nullptr);
    EXPECT_FALSE(ringPainted(w.first));
    QTest::keyClick(&w.window, Qt::Key_Tab);
    ASSERT_TRUE(w.second->hasFocus());
    QWidget* ring = keyboardFocusRingOf(w.second);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->geometry(), w.second->rect());
    EXPECT_TRUE(ring->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(ringPainted(w.second));
    // It follows the widget's size.
    w.second->setMinimumWidth(w.second->width() + 40);
    EXPECT_TRUE(QTest::qWaitFor([&] { return keyboardFocusRingOf(w.second)->geometry() == w.second->rect(); }, 30000));
    // Back with Shift+Tab: one ring only, on the first button.
    QTest::keyClick(&w.window, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(w.first->hasFocus());
    EXPECT_NE(keyboardFocusRingOf(w.first), nullptr);
    EXPECT_EQ(keyboardFocusRingOf(w.second), nullptr);
    // A click through the ring still reaches the button, and the ring goes.
    int clicks = 0;
    QObject::connect(w.second, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(w.second, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(keyboardFocusRingOf(w.first), nullptr);
    EXPECT_EQ(keyboardFocusRingOf(w.second), nullptr);
}

// Qt passes the focus on as by Tab when the focused button is disabled: after a click that is
// no keyboard focus, after a key it is.
TEST_F(UiCommon, AFocusQtMovesOnAfterAClickShowsNoRing) {
    installKeyboardFocusRing(&app());
    FlatButtons w;
    QObject::connect(w.first, &QPushButton::clicked, w.first, [&] { w.first->setEnabled(false); });
    QTest::mouseClick(w.first, Qt::LeftButton);
    ASSERT_TRUE(w.second->hasFocus());
    EXPECT_FALSE(lastInputWasKeyboard());
    EXPECT_EQ(keyboardFocusRingOf(w.second), nullptr);
    w.first->setEnabled(true);
    QTest::keyClick(&w.window, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(w.first->hasFocus());
    QTest::keyClick(w.first, Qt::Key_Space);
    ASSERT_TRUE(w.second->hasFocus());
    EXPECT_NE(keyboardFocusRingOf(w.second), nullptr);
}

// Back from a menu: the ring stays when the menu was left by key, and goes when an entry was
// chosen by the pointer.
TEST_F(UiCommon, TheRingAfterAMenuFollowsHowTheMenuWasLeft) {
    installKeyboardFocusRing(&app());
    FlatButtons w;
    QTest::mouseClick(w.first, Qt::LeftButton);
    QTest::keyClick(&w.window, Qt::Key_Tab);
    ASSERT_TRUE(w.second->hasFocus());
    ASSERT_NE(keyboardFocusRingOf(w.second), nullptr);
    QMenu menu(&w.window);
    QAction* entry = menu.addAction(QStringLiteral("Choose"));
    const auto openMenu = [&] {
        menu.popup(w.second->mapToGlobal(QPoint(0, w.second->height())));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&menu));
    };
    openMenu();
    QTest::keyClick(&menu, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible() && w.second->hasFocus(); }, 30000));
    EXPECT_NE(keyboardFocusRingOf(w.second), nullptr);
    openMenu();
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(entry).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible() && w.second->hasFocus(); }, 30000));
    EXPECT_EQ(keyboardFocusRingOf(w.second), nullptr);
}

TEST_F(UiCommon, MenuRowsStyledHereStillShowTheRowUnderTheKeyboard) {
    QMenu menu;
    menu.setStyleSheet(menuItemStyleSheet(30, 16));
    QAction* a = menu.addAction(QStringLiteral("About"));
    menu.addAction(QStringLiteral("Updates"));
    menu.popup(QPoint(50, 50));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::keyClick(&menu, Qt::Key_Down);
    ASSERT_EQ(menu.activeAction(), a);
    const QImage image = menu.grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    const QRect active = menu.actionGeometry(a);
    const QRect other = menu.actionGeometry(menu.actions()[1]);
    EXPECT_GE(active.height(), 30);
    const QColor highlight = menu.palette().color(QPalette::Highlight);
    const QColor under = image.pixelColor(int(4 * dpr), int(active.center().y() * dpr));
    const QColor beside = image.pixelColor(int(4 * dpr), int(other.center().y() * dpr));
    EXPECT_EQ(under.rgb(), highlight.rgb());
    EXPECT_NE(beside.rgb(), highlight.rgb());
    menu.close();
}

// A drop-down entry keeps both ends of a long outside name, with no code or pair cut in two.
TEST(OutsideChoices, ALongNameKeepsItsStartAndItsEndCoded) {
    app();
    const QString rlo(QChar(0x202E));
    struct Case {
        QString name;
        QString expected;
    };
    const QList<Case> cases{
        {"short", "short"},
        {" lab\ttwo", QString::fromUtf8("\u2423lab<U+0009>two")},
        {"Beam" + rlo + QString(1 << 20, 'm') + rlo, "Beam<U+202E>" + QString(8, 'm') + QChar(0x2026) + QString(12, 'm') + "<U+202E>"},
        // A code at the head's cut goes whole rather than in part.
        {QString(17, 'a') + rlo + QString(100, 'b'), QString(17, 'a') + QChar(0x2026) + QString(20, 'b')},
        {QString(100, 'a') + QString::fromUtf8("\U0001F600").repeated(20), QString(20, 'a') + QChar(0x2026) + QString::fromUtf8("\U0001F600").repeated(10)},
    };
    for (const auto& c : cases) EXPECT_EQ(outsideChoiceText(c.name, 40), c.expected) << c.name.left(40).toStdString();
    for (const auto& c : cases) EXPECT_LE(outsideChoiceText(c.name, 40).size(), 41);

    // The box tells the entry's name on hover, escaped, for whichever entry is current.
    QComboBox box;
    prepareOutsideChoices(&box);
    addOutsideChoice(&box, "<b>first</b>" + rlo);
    addOutsideChoice(&box, "second");
    EXPECT_EQ(box.toolTip(), box.itemData(0, Qt::ToolTipRole).toString());
    EXPECT_TRUE(box.toolTip().contains("&lt;b&gt;first&lt;/b&gt;&lt;U+202E&gt;")) << box.toolTip().toStdString();
    box.setCurrentIndex(1);
    EXPECT_TRUE(box.toolTip().contains("second"));
    EXPECT_EQ(box.view()->textElideMode(), Qt::ElideMiddle);
}
