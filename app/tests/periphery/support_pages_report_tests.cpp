// The bug report against the loopback server and a log folder of the test's own: the
// archive's contents, the deposit, the report text and what the dialog shows afterwards.

#include <gtest/gtest.h>
#include <QFileInfo>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include "platform/file_opener.h"
#include "screens/periphery/bug_dialog.h"
#include "screens/periphery/report_archive.h"
#include "screens/periphery/report_sender.h"
#include "page_services_support.h"
#include "session_test_support.h"
#include "settings/globals.h"
#include "ui_common/snack_bar.h"
#include "settings/version.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

// The entry names of a ZIP file, in archive order.
QStringList zipEntries(const QString& path) {
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    // A failed open returns one entry holding the error code instead of an empty list. A
    // comparison then shows the cause, and a broken file cannot be taken for an archive without
    // entries.
    if (!archive) return {QStringLiteral("<cannot open: %1>").arg(code)};
    QStringList names;
    const zip_int64_t n = zip_get_num_entries(archive, 0);
    // Each name is copied into a QString, since the pointer libzip returns belongs to the archive
    // and ends with it.
    for (zip_int64_t i = 0; i < n; ++i) names.append(QString::fromUtf8(zip_get_name(archive, i, 0)));
    // Discarding closes the archive without writing anything back, which suits a read-only look.
    zip_discard(archive);
    return names;
}

// Returns the unpacked content of one entry. The result is empty if the archive cannot be opened,
// if the entry is missing, or if the entry itself is empty, so only a comparison with non-empty
// content proves anything.
QByteArray zipEntry(const QString& path, const QString& name) {
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive) return {};
    QByteArray out;
    if (zip_file_t* file = zip_fopen(archive, name.toUtf8().constData(), 0)) {
        char buffer[4096];
        zip_int64_t n = 0;
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<int>(n));
        // The entry is closed before the archive it was opened from. The loop above ends on 0, the
        // end of the data, and on -1, a read error.
        zip_fclose(file);
    }
    zip_discard(archive);
    return out;
}

// Writes a file and then gives it a chosen modification time, so that tests can make a log look
// days old.
void writeFile(const QString& path, const QByteArray& content, const QDateTime& modified) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
    file.close();
    // Reopened once the content is on disk, because a later flush would set the time to now again.
    // The mode is read and write, since opening for writing only would empty the file.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Gives each test a signed-in user and an empty log folder inside a temporary directory. The log
// folder is a sub-folder, so tests can put their own archives or missing paths beside it without
// changing what it holds.
class ReportTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        own_ = std::make_unique<OwnServices>(*client_);
        ASSERT_TRUE(logs_.isValid());
        logFolder_ = logs_.path() + QStringLiteral("/logs");
        ASSERT_TRUE(QDir().mkpath(logFolder_));
        signInWithIssuedToken(3600);
        // The profile is fetched explicitly and required below, because the expected archive names
        // and report texts carry the user's name, alice.
        await(client_->getUserMe());
        ASSERT_TRUE(client_->currentUser());
    }
    // A record log of yesterday, today's application log, a 12-day-old file, an earlier
    // archive and a file in a sub-folder.
    void writeTypicalFolder() {
        // The modification times are relative to now while the dates in the names are fixed. The
        // selection must therefore go by the file's time: "2025-03-02" is left out for being 12
        // days old, not for its name.
        const QDateTime now = QDateTime::currentDateTime();
        writeFile(logFolder_ + "/2025-03-13_vardelo_records.log", "record log\n", now.addDays(-1));
        writeFile(logFolder_ + "/2025-03-14_vardelo_APP.log", "app log\n", now);
        writeFile(logFolder_ + "/2025-03-02_vardelo_APP.log", "old\n", now.addDays(-12));
        // Recent enough to be picked by its time, so only its ending can keep it out of a new
        // archive.
        writeFile(logFolder_ + "/2025_03_10_alice_logs.zip", "PK", now);
        ASSERT_TRUE(QDir().mkpath(logFolder_ + "/nested"));
        writeFile(logFolder_ + "/nested/inner.log", "inner\n", now);
    }
    // Dependencies with everything variable pinned down: the date is always 14 March 2025, giving
    // "2025_03_14_alice_logs.zip", and the pause between upload attempts is over at once. The
    // functions point back into the fixture, so a send must have ended before the test does.
    BugReportDeps deps() {
        BugReportDeps d{own_->gateway()};
        // Evaluated when the model asks, so a test may set folderOverride_ before or after calling
        // deps().
        d.logFolder = [this] { return folderOverride_.value_or(logFolder_); };
        d.log = &log_.logger();
        d.console = [this](const QString& line) { console_.append(line); };
        d.upload.wait = [](std::chrono::milliseconds) { return rest::Future<rest::Unit>::ready(rest::Unit{}); };
        d.upload.logger = &log_.logger();
        d.today = [] { return QDate(2025, 3, 14); };
        return d;
    }
    // Files only and sorted by name, so the "nested" folder never appears and the lists can be
    // compared directly.
    QStringList folderEntries() { return QDir(logFolder_).entryList(QDir::Files, QDir::Name); }
    nlohmann::ordered_json reports() { return server->state()["bug_reports"]; }
    nlohmann::ordered_json deposits() { return server->state()["logs"]; }
    QString description(std::size_t i = 0) {
        return QString::fromStdString(reports().at(i)["description"].get<std::string>());
    }
    // Uses the program's own composer, so a comparison with it checks which values went into the
    // report. The wording itself is checked against literal text in the ReportArchive tests.
    QString expectedText(const QString& reason, bool uploaded) {
        return composeReportText(reason, vardeloVersion(), QStringLiteral("alice"), server->baseUrl(),
                                 QStringLiteral("2025_03_14_alice_logs.zip"), uploaded);
    }

    // A gateway of the test's own over its session, for the deposits.
    std::unique_ptr<OwnServices> own_;
    QTemporaryDir logs_;
    QString logFolder_;
    std::optional<QString> folderOverride_;
};

TEST(ReportArchive, NameTakesTheDateAndASafeSubject) {
    const QDate day(2025, 3, 14);
    // The second case shows that path characters do not survive: "../../etc/x" becomes "etc_x", so
    // the name stays a single file name inside the folder. An absent subject is written as "null".
    const std::vector<std::pair<std::optional<QString>, QString>> cases{
        {QStringLiteral("u1"), QStringLiteral("2025_03_14_u1_logs.zip")},
        {QStringLiteral("../../etc/x"), QStringLiteral("2025_03_14_etc_x_logs.zip")},
        {std::nullopt, QStringLiteral("2025_03_14_null_logs.zip")},
    };
    for (const auto& [sub, name] : cases) EXPECT_EQ(logArchiveName(day, sub), name);
}

TEST(ReportArchive, ReportTextHasEightLinesAndWritesAbsentValuesAsNull) {
    // An empty reason is replaced by "Log submission", and the two absent values appear as the
    // word null, not as blanks.
    const QString text = composeReportText(QString(), QStringLiteral("1.2.0"), std::nullopt, std::nullopt,
                                           QStringLiteral("a.zip"), false);
    EXPECT_EQ(text,
              "Log submission\n"
              "\n"
              "---\n"
              "App version: 1.2.0\n"
              "User: null\n"
              "Server: null\n"
              "Log deposit (a.zip): FAILED\n"
              "Attached logs: none (attachments disabled, fetch the logs from the deposit above)\n");
    const QString ok = composeReportText(QStringLiteral("It broke"), QStringLiteral("1.2.0"), QStringLiteral("u1"),
                                         QStringLiteral("https://k.example"), QStringLiteral("a.zip"), true);
    const QStringList lines = ok.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 9);  // eight lines, each ending in a line feed
    // The text ends in a line feed, so splitting it leaves an empty ninth piece.
    EXPECT_EQ(lines.last(), QString());
    EXPECT_EQ(lines[0], "It broke");
    EXPECT_EQ(lines[4], "User: u1");
    EXPECT_EQ(lines[5], "Server: https://k.example");
    EXPECT_EQ(lines[6], "Log deposit (a.zip): uploaded");
}

TEST_F(ReportTest, TheArchiveHoldsTheRecentLogFilesOnly) {
    writeTypicalFolder();
    // Another letter case of the ending is not an archive.
    writeFile(logFolder_ + "/notes.ZIP", "upper", QDateTime::currentDateTime());
    const auto files = listRecentFiles(logFolder_);
    ASSERT_TRUE(files);
    QStringList names;
    for (const QFileInfo& f : *files) names.append(f.fileName());
    // Left out are the 12-day-old file, the earlier ".zip" and the file in the sub-folder.
    EXPECT_EQ(names, (QStringList{"2025-03-13_vardelo_records.log", "2025-03-14_vardelo_APP.log", "notes.ZIP"}));

    const QString archive = createZipFile(*files, logs_.path() + "/out.zip");
    // The entries are bare file names without a folder, in the same order as the list passed in.
    EXPECT_EQ(zipEntries(archive), names);
    EXPECT_EQ(zipEntry(archive, "2025-03-14_vardelo_APP.log"), "app log\n");
    // A missing folder gives no value at all, which callers can tell apart from a folder without
    // recent files.
    EXPECT_EQ(listRecentFiles(logs_.path() + "/missing"), std::nullopt);
}

TEST_F(ReportTest, AnArchiveOfNoFilesIsStillAValidArchive) {
    const QString archive = createZipFile({}, logs_.path() + "/empty.zip");
    // Worth its own check, because libzip writes no file when it closes an archive that has no
    // entries.
    EXPECT_TRUE(QFileInfo::exists(archive));
    // Also proves that the archive opens, since zipEntries() returns one entry when it cannot.
    EXPECT_TRUE(zipEntries(archive).isEmpty());
}

TEST_F(ReportTest, PreparedArchiveIsWrittenIntoTheLogFolderOnAWorker) {
    writeTypicalFolder();
    const auto path = await(prepareZippedLogs("2025_03_14_alice_logs.zip", [this] { return logFolder_; },
                                              [this](const QString& line) { console_.append(line); }));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, logFolder_ + "/2025_03_14_alice_logs.zip");
    // The new archive lies in the very folder it was made from, yet neither it nor the earlier
    // archive is among its entries.
    EXPECT_EQ(zipEntries(*path), (QStringList{"2025-03-13_vardelo_records.log", "2025-03-14_vardelo_APP.log"}));
    EXPECT_TRUE(console_.join('\n').contains(*path));
    // A missing folder ends in an empty result, not in an archive without entries. The console
    // function may be left out.
    EXPECT_EQ(await(prepareZippedLogs("x.zip", [this] { return logFolder_ + "/none"; })), std::nullopt);
}

TEST_F(ReportTest, ASuccessfulSendDepositsTheArchiveAndReportsUploaded) {
    writeTypicalFolder();
    BugReportModel model(deps());
    model.setReason("The plot froze");
    const LogSendOutcome outcome = await(model.sendLogs(), 30000);
    EXPECT_TRUE(outcome.deposited);
    EXPECT_TRUE(outcome.reported);

    const auto create = requestsTo("POST", "/api/v2/logs/deposit/create/");
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(create[0].queryValue("file_name"), "2025_03_14_alice_logs.zip");
    EXPECT_EQ(create[0].queryValue("reason"), "The plot froze");
    const auto deposit = deposits();
    // The deposits are an object indexed by key, so the only entry is reached through its
    // iterator.
    ASSERT_EQ(deposit.size(), 1u);
    const auto entry = deposit.begin().value();
    EXPECT_EQ(entry["status"], "secured");
    const auto confirm = requestsTo("POST", "/api/v2/logs/deposit/confirm/");
    ASSERT_EQ(confirm.size(), 1u);
    // The confirmation must name the key the server handed out for this deposit.
    EXPECT_EQ(confirm[0].queryValue("key"), entry["key"].get<std::string>());

    // The uploaded archive is the folder's two recent logs.
    QTemporaryDir copy;
    const QString uploaded = copy.filePath("uploaded.zip");
    QFile out(uploaded);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The stored bytes are written to a file first because zipEntries() opens by path, and the
    // file is closed so that everything is on disk before it is read.
    out.write(server->getObject(entry["object_key"].get<std::string>()));
    out.close();
    EXPECT_EQ(zipEntries(uploaded), (QStringList{"2025-03-13_vardelo_records.log", "2025-03-14_vardelo_APP.log"}));

    const auto posted = requestsTo("POST", "/api/v3/bug-reports");
    ASSERT_EQ(posted.size(), 1u);
    // The report goes out under the session's current access token.
    EXPECT_EQ(bearerOf(posted[0]), client_->tokens().accessToken->toStdString());
    EXPECT_EQ(reports().at(0)["subject"], "vardelo BUG REPORT");
    EXPECT_EQ(description(), expectedText("The plot froze", true));

    EXPECT_TRUE(model.sent());
    EXPECT_FALSE(model.sending());
    // A finished send empties the reason, so the same text is not carried into another report.
    EXPECT_TRUE(model.reason().isEmpty());
    // The archive is gone; the older files stay.
    EXPECT_EQ(folderEntries(), (QStringList{"2025-03-02_vardelo_APP.log", "2025-03-13_vardelo_records.log",
                                            "2025-03-14_vardelo_APP.log", "2025_03_10_alice_logs.zip"}));
}

TEST_F(ReportTest, ASendMadeWithoutItsFunctionsUsesTheProgramsOwn) {
    // The program's log folder, today's date, standard output and a timer between attempts.
    BugReportDeps d{own_->gateway()};
    d.log = &log_.logger();
    // Guards the purpose of the test: if one of these functions were set by default, the program's
    // own would not be exercised.
    ASSERT_FALSE(d.logFolder || d.today || d.console || d.upload.wait);
    // One refused upload forces a second attempt, and with it the real pause between the two.
    server->addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "status"}, {"status", 500}, {"times", 1}});
    // The date is taken before and after the send, and the archive name may match either, because
    // midnight can pass in between.
    const QDate before = QDate::currentDate();
    BugReportModel model(d);
    model.setReason("Sent as the program sends it");
    ::testing::internal::CaptureStdout();
    const rest::Future<LogSendOutcome> sending = model.sendLogs();
    // Waits without asserting, so that the capture of standard output is ended on the next line
    // even if the send runs out of time.
    const bool ended = sending.wait(60000);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended);
    const LogSendOutcome outcome = sending.get();
    EXPECT_TRUE(outcome.deposited);
    EXPECT_TRUE(outcome.reported);
    const QDate after = QDate::currentDate();
    EXPECT_TRUE(outcome.archiveName == logArchiveName(before, QStringLiteral("alice")) ||
                outcome.archiveName == logArchiveName(after, QStringLiteral("alice")))
        << outcome.archiveName.toStdString();
    ASSERT_TRUE(outcome.archivePath.has_value());
    EXPECT_EQ(QFileInfo(*outcome.archivePath).absolutePath(), QDir(loggingDirectory()).absolutePath());
    EXPECT_NE(out.find("Zipped logs: "), std::string::npos) << out;
    int puts = 0;
    for (const auto& r : server->requests())
        if (r.method == "PUT") ++puts;
    // One PUT met the fault and the second went through.
    EXPECT_EQ(puts, 2) << "the refused upload is sent again after the pause";
}

TEST_F(ReportTest, AFailedUploadIsNotConfirmedAndTheReportSaysFailed) {
    writeTypicalFolder();
    // No "times" is given, so unlike a single fault this one meets the repeated attempts too, and
    // the upload fails for good.
    server->addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "status"}, {"status", 500}});
    BugReportModel model(deps());
    const LogSendOutcome outcome = await(model.sendLogs(), 30000);
    EXPECT_FALSE(outcome.deposited);
    EXPECT_TRUE(outcome.reported);
    // Confirming would mark as secured a bundle whose bytes never arrived.
    EXPECT_TRUE(requestsTo("POST", "/api/v2/logs/deposit/confirm/").empty());
    EXPECT_EQ(description(), expectedText(QString(), false));
    EXPECT_TRUE(description().contains("(2025_03_14_alice_logs.zip): FAILED\n"));
    EXPECT_TRUE(log_.contains("Log deposit failed: "));
    // The user sees the thanks text all the same.
    EXPECT_TRUE(model.sent());
    // The archive is removed after a failed upload as well, so failed sends do not pile up files
    // in the log folder.
    EXPECT_FALSE(QFileInfo::exists(logFolder_ + "/2025_03_14_alice_logs.zip"));
}

TEST_F(ReportTest, AnEmptyReasonSendsLogSubmissionAndAnEmptyDepositReason) {
    BugReportModel model(deps());
    await(model.sendLogs(), 30000);
    const auto create = requestsTo("POST", "/api/v2/logs/deposit/create/");
    ASSERT_EQ(create.size(), 1u);
    // The deposit receives the reason as typed, even when empty; only the report text puts "Log
    // submission" in its place.
    EXPECT_EQ(create[0].queryValue("reason"), "");
    EXPECT_TRUE(description().startsWith("Log submission\n\n---\n"));
}

TEST_F(ReportTest, WithoutALogFolderTheDepositIsAskedForAndTheReportSaysFailed) {
    folderOverride_ = logs_.path() + "/no_such_folder";
    BugReportModel model(deps());
    const LogSendOutcome outcome = await(model.sendLogs(), 30000);
    // With no folder there is no archive and no path. The deposit is still created on the server,
    // but nothing is uploaded to it.
    EXPECT_FALSE(outcome.archivePath);
    EXPECT_FALSE(outcome.deposited);
    EXPECT_EQ(requestsTo("POST", "/api/v2/logs/deposit/create/").size(), 1u);
    EXPECT_TRUE(requestsTo("PUT", "/s3/").empty());
    EXPECT_EQ(description(), expectedText(QString(), false));
    EXPECT_TRUE(model.sent());
}

TEST_F(ReportTest, AFailedReportAfterADepositStillThanksTheUser) {
    writeTypicalFolder();
    server->addFault({{"method", "POST"}, {"path", "/api/v3/bug-reports"}, {"action", "status"}, {"status", 500}});
    BugReportModel model(deps());
    const LogSendOutcome outcome = await(model.sendLogs(), 30000);
    EXPECT_TRUE(outcome.deposited);
    EXPECT_FALSE(outcome.reported);
    EXPECT_TRUE(log_.contains("Bug report email failed: "));
    // The combined error is kept for the case where deposit and report both fail; here the deposit
    // succeeded.
    EXPECT_FALSE(log_.contains("both failed"));
    // One of the two getting through is enough for the send to count as sent.
    EXPECT_TRUE(model.sent());
}

TEST_F(ReportTest, WhenBothFailTheDialogShowsTheErrorAndReturnsToTheSendButton) {
    writeTypicalFolder();
    // Both routes are blocked without a limit: the deposit at its first step and the report at its
    // only one.
    server->addFault({{"method", "POST"}, {"path", "/api/v2/logs/deposit/create/"}, {"action", "status"}, {"status", 500}});
    server->addFault({{"method", "POST"}, {"path", "/api/v3/bug-reports"}, {"action", "status"}, {"status", 500}});
    BugDialogContent content(deps());
    content.show();
    content.reasonField()->setPlainText("Broken again");
    EXPECT_TRUE(content.sendButton()->isVisible());
    content.sendButton()->click();
    // The sending state is set within the click itself, before any answer can arrive, so the
    // button is already hidden and a second click has nothing to hit.
    EXPECT_TRUE(content.model().sending());
    EXPECT_TRUE(content.preparingLabel()->isVisible());
    EXPECT_FALSE(content.sendButton()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !content.model().sending(); }, 30000));

    ASSERT_NE(content.errorDialog(), nullptr);
    EXPECT_EQ(content.errorDialog()->windowTitle(), "Error");
    auto* text = content.errorDialog()->findChild<QLabel*>("errorText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), BugDialogContent::kErrorText);
    EXPECT_TRUE(log_.contains("Log deposit failed: "));
    EXPECT_TRUE(log_.contains("Bug report email failed: "));
    // Logged in addition to the two separate failures above, not instead of them.
    EXPECT_TRUE(log_.contains("Log upload and bug report email both failed"));

    EXPECT_FALSE(content.model().sent());
    EXPECT_TRUE(content.sendSection()->isVisible());
    EXPECT_TRUE(content.sendButton()->isVisible());
    EXPECT_FALSE(content.thanksLabel()->isVisible());
    // The reason is cleared even though nothing was delivered, so the user begins the next attempt
    // with an empty field.
    EXPECT_TRUE(content.reasonField()->toPlainText().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(logFolder_ + "/2025_03_14_alice_logs.zip"));
    content.errorDialog()->findChild<QPushButton*>("ok")->click();
    // Waited for, as the dialog may be taken down only after control returns to the event loop.
    EXPECT_TRUE(waitUntil([&] { return content.errorDialog() == nullptr; }, 30000));
}

TEST_F(ReportTest, OneSuccessShowsTheThanksTextAndNoErrorDialog) {
    writeTypicalFolder();
    BugDialogContent content(deps());
    content.show();
    EXPECT_FALSE(content.thanksLabel()->isVisible());
    // Started through the content's own method here, where the previous test goes through the
    // button.
    content.sendLogs();
    ASSERT_TRUE(waitUntil([&] { return !content.model().sending(); }, 30000));
    EXPECT_EQ(content.errorDialog(), nullptr);
    EXPECT_TRUE(content.thanksLabel()->isVisible());
    EXPECT_EQ(content.thanksLabel()->text(), BugDialogContent::kThanks);
    EXPECT_FALSE(content.sendSection()->isVisible());
}

TEST_F(ReportTest, ASendOutlivesAClosedDialogAndStillRemovesTheArchive) {
    writeTypicalFolder();
    auto content = std::make_unique<BugDialogContent>(deps());
    auto running = content->model().sendLogs();
    // Destroys the dialog content while its send is still running. The work must therefore keep
    // alive whatever it needs and not reach back into the widget or its model.
    content.reset();
    const LogSendOutcome outcome = await(running, 30000);
    EXPECT_TRUE(outcome.reported);
    ASSERT_TRUE(outcome.archivePath);
    // Removing the archive belongs to the send and not to the dialog, so it happens although
    // nobody is left to see the result.
    EXPECT_FALSE(QFileInfo::exists(*outcome.archivePath));
}

TEST_F(ReportTest, OpenLogsFolderChoosesTheProgramAsFilesAreOpenedAndSaysWhenNoneCan) {
    struct Case {
        QStringList installed;
        QString program;  // empty: nothing is started
        QStringList arguments;
        int exitCode;
        QString notice;  // empty: none
    };
    const QString folder = logFolder_;
    // In order: xdg-open wins when both programs are installed; gio needs the extra word "open"
    // before the folder; with neither, nothing runs and a notice appears; a program that starts
    // but exits with 3 leads to the same notice.
    const Case cases[] = {
        {{"xdg-open", "gio"}, "/usr/bin/xdg-open", {folder}, 0, {}},
        {{"gio"}, "/usr/bin/gio", {"open", folder}, 0, {}},
        {{}, {}, {}, 0, "No default app available to open this file " + folder},
        {{"xdg-open"}, "/usr/bin/xdg-open", {folder}, 3, "No default app available to open this file " + folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed.join(",").toStdString() + " " + std::to_string(c.exitCode));
        // The snack bars are held by one shared manager, so notices left from an earlier case or
        // test are cleared before counting.
        ui::SnackBarManager::instance().dismissAll();
        QStringList runs;
        platform::DesktopFileOpener opener(
            [&](const QString& program, const QStringList& arguments) {
                runs << program + " " + arguments.join(" ");
                ProgramResult result;
                result.exitCode = c.exitCode;
                return rest::Future<ProgramResult>::ready(result);
            },
            [&](const QString& name) { return c.installed.contains(name) ? "/usr/bin/" + name : QString(); });
        // Installed for the whole program although the opener is local to this pass of the loop,
        // so it must be withdrawn before the pass ends.
        platform::setFileOpener(&opener);
        BugDialogContent content(deps());
        content.resize(600, 500);
        content.show();
        QTest::mouseClick(content.openLogsButton(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Waits only for what the case expects: a run, a notice, or both. Something
                // unexpected is caught by the comparisons further down.
                return (c.program.isEmpty() || !runs.isEmpty()) &&
                       (c.notice.isEmpty() || !ui::SnackBarManager::instance().visibleTexts().isEmpty());
            },
            30000));
        // The opener's run and its notice follow the click at once (the launcher here answers
        // at once); only what they queued may still come.
        QCoreApplication::sendPostedEvents();
        // Gives a surplus run or notice the chance to show up before the lists are compared.
        QCoreApplication::processEvents();
        platform::setFileOpener(nullptr);
        if (c.program.isEmpty()) {
            EXPECT_TRUE(runs.isEmpty());
        } else {
            // Compares the whole list, so a second start would fail too. For gio the single entry
            // is "/usr/bin/gio open " followed by the folder.
            EXPECT_EQ(runs, QStringList{c.program + " " + c.arguments.join(" ")});
        }
        if (c.notice.isEmpty()) {
            EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().isEmpty());
        } else {
            EXPECT_EQ(ui::SnackBarManager::instance().visibleTexts(), QStringList{c.notice});
        }
        ui::SnackBarManager::instance().dismissAll();
    }
}

}  // namespace
