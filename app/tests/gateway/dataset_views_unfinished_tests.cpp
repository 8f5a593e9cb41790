// Uploads a run of the program announced and never confirmed: the record kept in the
// program's own folder, and a later start that finds them on the loopback server and says so
// once.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QTest>

#include "dataset_views_support.h"
#include "gateway/unfinished_uploads.h"
#include "models/unconfirmed_uploads.h"
#include "models/uploads_in_flight.h"
#include "rest/request_error.h"
#include "screens/home/home_page.h"
#include "ui_common/snack_bar.h"
#include "utils/download_failure_text.h"
#include "test_program.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

UnconfirmedUploads::Entry entry(const std::string& file, std::int64_t version, const QString& server = "http://a") {
    return UnconfirmedUploads::Entry{server, file, version, QString::fromStdString(file) + ".h5", "d1", "Run 42", {}};
}

TEST(UnconfirmedUploadsRecord, ALaterRunReadsWhatAnEarlierOneWroteAndEachEntryIsForgottenOnce) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/own/unconfirmed_uploads.json";
    {
        UnconfirmedUploads earlier;
        earlier.useFile(path);
        EXPECT_TRUE(earlier.entries().empty());
        EXPECT_FALSE(earlier.remove("f1", 1));
        earlier.add(entry("f1", 1));
        earlier.add(entry("f2", 1));
        earlier.add(entry("f2", 2));
        // The same version announced again is one entry.
        earlier.add(entry("f1", 1));
    }
    UnconfirmedUploads later;
    later.useFile(path);
    UnconfirmedUploads other;  // a second copy of the program on the same folder
    other.useFile(path);
    EXPECT_EQ(later.entries(), (std::vector<UnconfirmedUploads::Entry>{entry("f2", 1), entry("f2", 2), entry("f1", 1)}));
    EXPECT_TRUE(later.remove("f2", 1));
    EXPECT_FALSE(other.remove("f2", 1));
    EXPECT_EQ(other.entries(), (std::vector<UnconfirmedUploads::Entry>{entry("f2", 2), entry("f1", 1)}));
}

TEST(UnconfirmedUploadsRecord, AnUnreadableFileHoldsNoEntriesAndIsWrittenWholeAgain) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/unconfirmed_uploads.json";
    for (const QByteArray& content : {QByteArray("[{\"file_uuid\": \"f1\", \"version_id\""),
                                      QByteArray("{\"f1\": 1}"),
                                      QByteArray("[{\"file_uuid\": 7, \"version_id\": 1}, {\"file_uuid\": \"f\"}]"),
                                      QByteArray(5 * 1024 * 1024, ' ')}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        UnconfirmedUploads record;
        record.useFile(path);
        EXPECT_TRUE(record.entries().empty()) << content.left(60).toStdString();
        record.add(entry("f9", 3));
        UnconfirmedUploads again;
        again.useFile(path);
        EXPECT_EQ(again.entries(), std::vector<UnconfirmedUploads::Entry>{entry("f9", 3)});
    }
}

// One line says how many did not reach the server; the list holds every one of them.
TEST(UnfinishedUploadsNotice, TheNoticeSaysHowManyAndTheListHoldsThemAll) {
    QStringList lines;
    for (int i = 1; i <= 465; ++i) lines << unfinishedUploadText(QStringLiteral("scan%1.h5").arg(i), "Run 42");
    EXPECT_EQ(lines[0], "The upload of scan1.h5 to Run 42 did not finish; it is not on the server");
    EXPECT_EQ(HomePageModel::noticeOf(lines.mid(0, 1)), lines[0]);
    EXPECT_EQ(HomePageModel::noticeOf(lines.mid(0, 2)), "2 files did not reach the server: their uploads did not finish");
    EXPECT_EQ(HomePageModel::noticeOf(lines), "465 files did not reach the server: their uploads did not finish");
    EXPECT_EQ(HomePageModel::listHeadingOf(lines.mid(0, 1)), "1 file did not reach the server");
    EXPECT_EQ(HomePageModel::listHeadingOf(lines), "465 files did not reach the server");
    // A name cannot break the notice into lines of its own.
    EXPECT_EQ(unfinishedUploadText("a\nb.h5", "Run\t42"), "The upload of a b.h5 to Run 42 did not finish; it is not on the server");
    // A dropped file names where it was dropped from.
    UnconfirmedUploads::Entry queued;
    queued.fileName = "scan9.h5";
    queued.datasetName = "Run 42";
    queued.sourcePath = "/home/ada/scans/scan9.h5";
    EXPECT_EQ(unfinishedUploadText(queued),
              "The upload of scan9.h5 to Run 42 did not finish; it is not on the server (dropped from "
              "/home/ada/scans/scan9.h5)");
}

// Every file of a drop is in the record from the moment it is dropped, by its source path;
// its announcement replaces that entry, and a drop that stops forgets the rest.
TEST(UnconfirmedUploadsRecord, ADropIsRecordedWholeAndEachFileOnceAsItGoes) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/own/unconfirmed_uploads.json";
    UnconfirmedUploads record;
    record.useFile(path);
    record.addQueued("http://a", "d1", "Run 42", {"/src/a.h5", "/src/b.h5", "/src/c.h5", "/src/d.h5"});
    {
        UnconfirmedUploads later;  // a start after a kill reads them all
        later.useFile(path);
        ASSERT_EQ(later.entries().size(), 4u);
        EXPECT_TRUE(later.entries()[0].queued());
        EXPECT_EQ(later.entries()[1].sourcePath, "/src/b.h5");
        EXPECT_EQ(later.entries()[1].fileName, "b.h5");
    }
    // a.h5 begins: announced as version 1 of f1, one entry for it.
    record.add(UnconfirmedUploads::Entry{"http://a", "f1", 1, "a", "d1", "Run 42", "/src/a.h5"});
    ASSERT_EQ(record.entries().size(), 4u);
    EXPECT_FALSE(record.entries().back().queued());
    EXPECT_EQ(record.entries().back().sourcePath, "/src/a.h5");
    // The same path dropped on another dataset is another entry.
    record.addQueued("http://a", "d2", "Run 43", {"/src/b.h5"});
    EXPECT_EQ(record.entries().size(), 5u);
    // The drop on d1 stops: its files not begun are forgotten, the announced one stays.
    record.removeQueued("d1", {"/src/b.h5", "/src/c.h5", "/src/d.h5"});
    ASSERT_EQ(record.entries().size(), 2u);
    EXPECT_EQ(record.entries()[0].fileUuid, "f1");
    EXPECT_EQ(record.entries()[1].datasetUuid, "d2");
    EXPECT_TRUE(record.removeEntry(record.entries()[1]));
    EXPECT_FALSE(record.removeEntry(UnconfirmedUploads::Entry{"http://a", "", 0, "b.h5", "d2", "Run 43", "/src/b.h5"}));
}

// The quit question counts every file not confirmed yet, those still waiting in a drop
// included; a quit is done only once every one of them has begun and been kept.
TEST(UploadsInFlightCount, QueuedFilesAreCountedAndAQuitWaitsForThem) {
    UploadsInFlight uploads;
    QStringList kept;
    auto upload = [&](const char* uuid) {
        return UploadsInFlight::Upload{uuid, 1, "d1", "Run 42", [&kept, uuid] {
                                           kept << uuid;
                                           return rest::Future<rest::Unit>::ready(rest::Unit{});
                                       }};
    };
    const int drop = uploads.queue("d1", "Run 42", 50);
    for (const char* uuid : {"f1", "f2", "f3"}) {
        uploads.takeFromQueue(drop);
        uploads.begin(upload(uuid));
    }
    EXPECT_EQ(uploads.count(), 3);
    EXPECT_EQ(uploads.unfinishedCount(), 50);
    EXPECT_EQ(uploads.closeQuestion(), "50 files are still being uploaded to Run 42. Quit anyway?");
    EXPECT_EQ(uploads.signOutQuestion(), "50 files are still being uploaded to Run 42. Sign out anyway?");
    uploads.queue("d2", "Run 43", 2);
    EXPECT_EQ(uploads.closeQuestion(), "52 files are still being uploaded to 2 datasets. Quit anyway?");

    bool done = false;
    uploads.keepAllLocally().onFinished([&](const rest::Future<rest::Unit>&) { done = true; });
    QCoreApplication::processEvents();
    EXPECT_EQ(kept, (QStringList{"f1", "f2", "f3"}));
    EXPECT_FALSE(done) << "49 files of the drops have not begun";
    for (int i = 4; i <= 50; ++i) {
        uploads.takeFromQueue(drop);
        uploads.begin(upload("later"));
    }
    EXPECT_EQ(kept.size(), 50);
    EXPECT_FALSE(done) << "the second drop still waits";
    uploads.dropQueue(3);  // an id never handed out changes nothing
    EXPECT_FALSE(done);
}

// ---- against the loopback server ----

class UnfinishedUploads : public DatasetViewsTest {
protected:
    void SetUp() override {
        DatasetViewsTest::SetUp();
        recordPath_ = dir_.path() + "/own/unconfirmed_uploads.json";
        record_.useFile(recordPath_);
    }
    void TearDown() override {
        // The uploads the test left running end before the session goes.
        server->clearFaults();
        waitUntil([this] { return data_.uploadsInFlight.count() == 0; }, 60000);
        DatasetViewsTest::TearDown();
    }
    QString writeSource(const QString& name, const QByteArray& data) {
        const QString path = dir_.path() + "/" + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write");
        f.write(data);
        return path;
    }
    int requestsTo(const std::string& method, const std::string& prefix) {
        int n = 0;
        for (const auto& r : server->requests())
            if (r.method == method && r.decodedPath.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    // Takes the first two files of the drop and starts sending them, as the drop does; back
    // once both uploads have reached the storage (which holds them).
    void startSendingTheFirstTwo(int drop, const std::shared_ptr<DatasetDB>& view, const QStringList& paths,
                                 std::vector<rest::Future<AddFileOutcome>>& running, std::vector<FileDBPtr>& sent) {
        for (int i = 0; i < 2; ++i) {
            datasets().takeFromDrop(drop);
            sent.push_back(DatasetUtils::ioFile2FileDB(paths[i], view));
            running.push_back(datasets().addFileToDatasetWithOutcome(sent.back(), paths[i]));
        }
        ASSERT_TRUE(waitUntil([&] { return requestsTo("PUT", "/s3/") == 2; }, 30000));
    }
    // None when the server does not have the version (a 404 included).
    std::optional<kaplet_client::FileStatus> serverStatus(const FileDBPtr& file) {
        try {
            const auto found = await(gateway().getFileWithVersion(QString::fromStdString(file->uuid), file->versionId));
            if (!found) return std::nullopt;
            return found->status();
        } catch (...) {
            const auto error = rest::asRequestError(std::current_exception());
            if (error && error->statusCode() == 404) return std::nullopt;
            throw;
        }
    }
    // What a start with a fresh record on the program's file and no upload of its own says.
    QStringList laterStart() {
        UnconfirmedUploads record;
        record.useFile(recordPath_);
        UploadsInFlight none;
        return await(findUnfinishedUploads(gateway(), record, none));
    }
    QString expected(const FileDBPtr& file, const QString& source) {
        return "The upload of " + QString::fromStdString(file->name) + " to " + QString::fromStdString(file->dataset.lock()->name) +
               " did not finish; it is not on the server (dropped from " + source + ")";
    }

    // The view of the version as the server lists it now (no local row).
    FileDBPtr serverViewOf(const FileDBPtr& file) {
        auto view = DatasetDB::fromRemoteDataset(serverDataset());
        for (const FileDBPtr& f : *view->files)
            if (f->uuid == file->uuid && f->versionId == file->versionId) {
                keptViews_.push_back(view);
                return f;
            }
        return nullptr;
    }

    std::vector<DatasetDBPtr> keptViews_;
    QString recordPath_;
    // The record of this test's uploads.
    UnconfirmedUploads& record_ = data_.unconfirmedUploads;
};

TEST_F(UnfinishedUploads, AVersionAKilledRunLeftUnconfirmedIsSaidOnceAtTheNextStart) {
    struct Case {
        const char* step;  // where the run stops for good
        nlohmann::ordered_json fault;
        std::string seenMethod, seenPrefix;
        std::optional<kaplet_client::FileStatus> left;  // none: the server does not have it
    };
    const std::vector<Case> cases{
        {"before the announcement",
         {{"method", "POST"}, {"path", "/api/v2/file/"}, {"action", "hold"}, {"seconds", 120}},
         "POST", "/api/v2/file/", std::nullopt},
        {"before the upload link",
         {{"method", "GET"}, {"path_prefix", "/api/v2/file/presigned_link/"}, {"action", "hold"}, {"seconds", 120}},
         "GET", "/api/v2/file/presigned_link/", kaplet_client::FileStatus::announced},
        {"storage held",
         {{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "hold"}, {"seconds", 120}},
         "PUT", "/s3/", kaplet_client::FileStatus::pending},
        {"storage refused",
         {{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "status"}, {"status", 500}},
         "PUT", "/s3/", kaplet_client::FileStatus::pending},
        {"before the confirmation",
         {{"method", "POST"}, {"path_prefix", "/api/v2/file/validate_upload/"}, {"action", "hold"}, {"seconds", 120}},
         "POST", "/api/v2/file/validate_upload/", kaplet_client::FileStatus::pending},
    };
    auto stored = DatasetDB::fromRemoteDataset(serverDataset());
    await(datasets().updateRemoteDsAndSyncToLocalDb(*stored));
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        server->clearFaults();
        server->addFault(c.fault);
        const int seen = requestsTo(c.seenMethod, c.seenPrefix);
        const QString source = writeSource(QStringLiteral("scan%1.json").arg(++n), "{\"scan\": 1}\n");
        const FileDBPtr file = DatasetUtils::ioFile2FileDB(source, view);
        const rest::Future<AddFileOutcome> adding = datasets().addFileToDatasetWithOutcome(file, source);
        ASSERT_TRUE(waitUntil([&] { return requestsTo(c.seenMethod, c.seenPrefix) > seen; }, 30000));
        ASSERT_EQ(serverStatus(file), c.left);

        // This run is still sending it: its own look-up says nothing and keeps the entry.
        EXPECT_TRUE(await(findUnfinishedUploads(gateway())).isEmpty());
        ASSERT_EQ(record_.entries().size(), 1u);

        // The run is killed here: a start afterwards has only the record and the server.
        EXPECT_EQ(laterStart(), QStringList{expected(file, source)});
        EXPECT_EQ(log_.count(expected(file, source)), 1);
        const int reads = requestsTo("GET", "/api/v2/file/read/");
        EXPECT_TRUE(laterStart().isEmpty());
        EXPECT_EQ(requestsTo("GET", "/api/v2/file/read/"), reads);
        EXPECT_EQ(serverStatus(file), c.left);

        server->clearFaults();
        await(adding);
        EXPECT_TRUE(record_.entries().empty());
    }
}

// A drop of 12 files: 2 are being sent when the program is killed, 10 wait. The next start
// says every one of the 12 once, the waiting ones with where they were dropped from.
TEST_F(UnfinishedUploads, EveryFileOfADropKilledMidwayIsSaidAtTheNextStart) {
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    server->addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "hold"}, {"seconds", 120}});
    QStringList paths;
    for (int i = 1; i <= 12; ++i) paths << writeSource(QStringLiteral("drop%1.json").arg(i), "{\"d\": 1}\n");
    const int drop = datasets().queueDrop(*view, paths);
    EXPECT_EQ(record_.entries().size(), 12u);
    EXPECT_EQ(data_.uploadsInFlight.unfinishedCount(), 12);
    std::vector<rest::Future<AddFileOutcome>> running;
    std::vector<FileDBPtr> sent;
    ASSERT_NO_FATAL_FAILURE(startSendingTheFirstTwo(drop, view, paths, running, sent));
    EXPECT_EQ(record_.entries().size(), 12u);
    EXPECT_EQ(data_.uploadsInFlight.unfinishedCount(), 12);
    EXPECT_EQ(data_.uploadsInFlight.closeQuestion(),
              "12 files are still being uploaded to " + QString::fromStdString(view->name) + ". Quit anyway?");

    // Killed here: the next start has the record and the server.
    const QStringList said = laterStart();
    ASSERT_EQ(said.size(), 12);
    for (int i = 0; i < 12; ++i) {
        const QString name = QStringLiteral("drop%1.json").arg(i + 1);
        const auto line = std::find_if(said.begin(), said.end(), [&](const QString& l) {
            return l.startsWith("The upload of " + (i < 2 ? QString::fromStdString(sent[i]->name) : name) + " to ");
        });
        ASSERT_NE(line, said.end()) << name.toStdString();
        EXPECT_TRUE(line->endsWith("(dropped from " + paths[i] + ")")) << line->toStdString();
    }
    EXPECT_TRUE(laterStart().isEmpty());  // said once

    // This run goes on: its drop stops here, nothing is left in the record afterwards.
    datasets().stopDrop(drop, *view, paths.mid(2));
    EXPECT_EQ(data_.uploadsInFlight.unfinishedCount(), 2);
    server->clearFaults();
    for (auto& r : running) await(r);
    EXPECT_TRUE(record_.entries().empty());
}

// The storage refuses the upload: the file is kept here. A view made while it was being sent
// (the server's record, not secured, no local row) opens the kept copy; a version that was
// not kept says that its upload did not finish, not that waiting helps.
// A drop of 4 files killed midway (2 announced and left pending, 2 never begun), then the
// same files sent from a second copy of the program: the next start finds 3 of them on the
// server by name and digest and forgets them without a word; the 4th, whose bytes on the
// server are other ones, is said. Nothing is said twice.
TEST_F(UnfinishedUploads, FilesOfAKilledDropSentAgainAnotherWayAreNotSaidMissing) {
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    server->addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "hold"}, {"seconds", 120}});
    QStringList paths;
    std::vector<QByteArray> contents;
    for (int i = 1; i <= 4; ++i) {
        contents.push_back("{\"again\": " + QByteArray::number(i) + "}\n");
        paths << writeSource(QStringLiteral("again%1.json").arg(i), contents.back());
    }
    const int drop = datasets().queueDrop(*view, paths);
    std::vector<rest::Future<AddFileOutcome>> running;
    std::vector<FileDBPtr> sent;
    ASSERT_NO_FATAL_FAILURE(startSendingTheFirstTwo(drop, view, paths, running, sent));
    ASSERT_EQ(record_.entries().size(), 4u);
    ASSERT_EQ(serverStatus(sent[0]), kaplet_client::FileStatus::pending);

    // Killed here. A second copy of the program sends the same files, secured; the 4th file
    // it sends under that name holds other bytes.
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (int i = 0; i < 4; ++i) {
        const QByteArray bytes = i < 3 ? contents[std::size_t(i)] : QByteArray("other bytes");
        const std::string name = QFileInfo(paths[i]).fileName().toStdString();
        files.push_back({{"uuid", uuidN(950 + i)}, {"version_id", 1}, {"name", name}, {"filename", name},
                         {"type", "JSON"}, {"status", "secured"}, {"ds_uuid", kDataset},
                         {"content_base64", bytes.toBase64().toStdString()}});
    }
    server->seed({{"files", files}});

    const QStringList said = laterStart();
    ASSERT_EQ(said.size(), 1) << said.join("\n").toStdString();
    EXPECT_TRUE(said[0].startsWith("The upload of again4.json to ")) << said[0].toStdString();
    EXPECT_TRUE(laterStart().isEmpty());  // said once, the others forgotten
    UnconfirmedUploads after;
    after.useFile(recordPath_);
    EXPECT_TRUE(after.entries().empty());

    datasets().stopDrop(drop, *view, paths.mid(2));
    server->clearFaults();
    for (auto& r : running) await(r);
}

TEST_F(UnfinishedUploads, AVersionNotOnTheServerOpensTheCopyKeptHereOrSaysSo) {
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    server->addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "status"}, {"status", 500}});
    const QString source = writeSource("refused.dat", "refused bytes\n");
    const FileDBPtr file = DatasetUtils::ioFile2FileDB(source, view);
    bool endedKept = false;
    QObject scope;
    QObject::connect(&data_.uploadsInFlight, &UploadsInFlight::changed, &scope, [&] {
        // Told of the end only once the copy is there.
        if (data_.uploadsInFlight.count() == 0) endedKept = storedFile(file->uuid, file->versionId).has_value();
    });
    EXPECT_EQ(await(datasets().addFileToDatasetWithOutcome(file, source)), AddFileOutcome::keptLocally);
    EXPECT_TRUE(endedKept);
    const FileDBPtr shown = serverViewOf(file);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->remoteFile->status(), kaplet_client::FileStatus::secured);
    ASSERT_FALSE(shown->localFile.has_value());
    const QString opened = await(shown->getFileFromDisk()).value_or(QString());
    EXPECT_TRUE(opened.startsWith(getDataDir())) << opened.toStdString();
    QFile copy(opened);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("refused bytes\n"));

    // Not kept anywhere: the save says what is true.
    server->addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "hold"}, {"seconds", 120}});
    const QString other = writeSource("held.dat", "held\n");
    const FileDBPtr held = DatasetUtils::ioFile2FileDB(other, view);
    const auto sending = datasets().addFileToDatasetWithOutcome(held, other);
    ASSERT_TRUE(waitUntil([&] { return requestsTo("PUT", "/s3/") >= 4; }, 30000));
    const FileDBPtr notKept = serverViewOf(held);
    ASSERT_NE(notKept, nullptr);
    std::exception_ptr failure;
    try {
        await(notKept->getFileFromDisk());
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(downloadFailureText(failure), "The upload of this file did not finish; it is not on the server");
    server->clearFaults();
    await(sending);
}

TEST_F(UnfinishedUploads, AnUploadThatIsConfirmedOrKeptHereLeavesNothingToSay) {
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    // Confirmed: the entry stands from before the announcement until the confirmation.
    server->addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "hold"}, {"seconds", 120}});
    const QString sent = writeSource("sent.json", "{\"a\": 1}\n");
    const FileDBPtr file = DatasetUtils::ioFile2FileDB(sent, view);
    const rest::Future<AddFileOutcome> uploading = datasets().addFileToDatasetWithOutcome(file, sent);
    ASSERT_TRUE(waitUntil([&] { return requestsTo("PUT", "/s3/") == 1; }, 30000));
    ASSERT_EQ(record_.entries().size(), 1u);
    EXPECT_EQ(record_.entries()[0].fileUuid, file->uuid);
    EXPECT_EQ(record_.entries()[0].server, serverAddressOf(gateway()));
    server->clearFaults();
    EXPECT_EQ(await(uploading), AddFileOutcome::uploaded);
    EXPECT_EQ(serverStatus(file), kaplet_client::FileStatus::secured);
    EXPECT_TRUE(record_.entries().empty());

    // Kept on this computer after the storage refused it: the server still holds it
    // unconfirmed, but the file is not lost and its row says so; nothing is said.
    server->addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "status"}, {"status", 500}});
    const QString kept = writeSource("kept.json", "{\"b\": 2}\n");
    const FileDBPtr keptFile = DatasetUtils::ioFile2FileDB(kept, view);
    EXPECT_EQ(await(datasets().addFileToDatasetWithOutcome(keptFile, kept)), AddFileOutcome::keptLocally);
    EXPECT_EQ(serverStatus(keptFile), kaplet_client::FileStatus::pending);
    EXPECT_TRUE(record_.entries().empty());
    EXPECT_TRUE(laterStart().isEmpty());
}

// What the server lacks is said as unfinished as a version it holds unsecured; what it
// secured is not, and when it cannot answer every entry waits for a later start.
TEST_F(UnfinishedUploads, EntriesTheServerLacksAreSaidThoseItSecuredOrCannotAnswerForAreNot) {
    const QString here = serverAddressOf(gateway());
    const UnconfirmedUploads::Entry secured = entry(kFile, 1, here);
    UnconfirmedUploads::Entry unlisted = entry(kFile, 9, here);  // a version the file does not list
    unlisted.sourcePath = "/data/run 9/scan.h5";
    UnconfirmedUploads::Entry unknown = entry("5e7c1a00-0000-4000-8000-0000000009ff", 1, here);  // 404
    unknown.sourcePath = "/data/unknown.h5";
    const UnconfirmedUploads::Entry elsewhere = entry("f-elsewhere", 1, "http://127.0.0.1:1");
    for (const auto& e : {secured, unlisted, unknown, elsewhere}) record_.add(e);

    server->addFault({{"method", "GET"}, {"path_prefix", "/api/v2/file/read/"}, {"action", "status"}, {"status", 503}});
    EXPECT_TRUE(laterStart().isEmpty());
    EXPECT_EQ(record_.entries().size(), 4u);
    EXPECT_GE(requestsTo("GET", "/api/v2/file/read/"), 3);

    server->clearFaults();
    EXPECT_EQ(laterStart(), (QStringList{unfinishedUploadText(unlisted), unfinishedUploadText(unknown)}));
    EXPECT_TRUE(unfinishedUploadText(unknown).endsWith("(dropped from /data/unknown.h5)"));
    EXPECT_EQ(record_.entries(), std::vector<UnconfirmedUploads::Entry>{elsewhere});
    EXPECT_TRUE(laterStart().isEmpty());  // said once
}

TEST_F(UnfinishedUploads, TheHomePageSaysItOnceAfterSignIn) {
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    server->addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "hold"}, {"seconds", 120}});
    const QString source = writeSource("scan.json", "{\"c\": 3}\n");
    const FileDBPtr file = DatasetUtils::ioFile2FileDB(source, view);
    const rest::Future<AddFileOutcome> adding = datasets().addFileToDatasetWithOutcome(file, source);
    ASSERT_TRUE(waitUntil([&] { return requestsTo("PUT", "/s3/") == 1; }, 30000));

    // Two starts after the kill, one after the other, each with the program's record file.
    int shownNotices = 0;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        UnconfirmedUploads record;
        record.useFile(recordPath_);
        UploadsInFlight none;
        bool looked = false;
        HomePageModel::Deps deps;
        deps.unfinishedUploads = [&] {
            rest::Future<QStringList> found = findUnfinishedUploads(gateway(), record, none);
            found.onFinished([&](const rest::Future<QStringList>&) { looked = true; });
            return found;
        };
        HomePageWidget page(services(), deps);
        page.resize(900, 600);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        ASSERT_TRUE(waitUntil([&] { return looked; }, 30000));
        QCoreApplication::processEvents();
        QWidget* notice = page.unfinishedNotice();
        if (notice->isVisible()) ++shownNotices;
        if (start == 0) {
            ASSERT_TRUE(notice->isVisible());
            EXPECT_TRUE(notice->findChild<QLabel*>()->text() == expected(file, source));
            // It stands until the user is done with it: the page's next refresh comes and goes
            // and it is still there; then open the list, then dismiss.
            QSignalSpy refreshed(&page.model(), &HomePageModel::pagesChanged);
            page.model()._updateUserData();
            ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.count() >= 1; }, 30000));
            EXPECT_TRUE(notice->isVisible());
            auto* showList = notice->findChild<QPushButton*>("showUnfinishedUploads");
            QTest::mouseClick(showList, Qt::LeftButton);
            ASSERT_NE(page.unfinishedList(), nullptr);
            // The notice and its list, for looking at.
            QDir().mkpath(QStringLiteral(VARDELO_BINARY_DIR "/screenshots"));
            EXPECT_TRUE(page.grab().save(QStringLiteral(VARDELO_BINARY_DIR "/screenshots/unfinished_uploads_notice.png")));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(page.unfinishedList()));
            EXPECT_TRUE(page.unfinishedList()->grab().save(
                QStringLiteral(VARDELO_BINARY_DIR "/screenshots/unfinished_uploads_list.png")));
            auto* listText = page.unfinishedList()->findChild<QPlainTextEdit*>("unfinishedUploadsText");
            EXPECT_EQ(listText->toPlainText(), expected(file, source));
            EXPECT_EQ(page.unfinishedList()->findChild<QLabel*>("unfinishedUploadsHeading")->text(),
                      "1 file did not reach the server");
            // Narrower than the line: it wraps, so the source path is read whole without scrolling.
            page.unfinishedList()->resize(360, 420);
            ASSERT_TRUE(waitUntil([&] { return listText->viewport()->width() < 360; }, 10000));
            QCoreApplication::processEvents();
            const QTextBlock line = listText->document()->firstBlock();
            ASSERT_NE(line.layout(), nullptr);
            EXPECT_GT(line.layout()->lineCount(), 1);
            EXPECT_EQ(listText->horizontalScrollBar()->maximum(), 0);
            for (int i = 0; i < line.layout()->lineCount(); ++i)
                EXPECT_LE(line.layout()->lineAt(i).naturalTextWidth(), listText->viewport()->width());
            QTest::mouseClick(notice->findChild<QPushButton*>("dismissUnfinishedUploads"), Qt::LeftButton);
            EXPECT_FALSE(notice->isVisible());
            EXPECT_TRUE(page.model().unfinishedUploads().isEmpty());
            QCoreApplication::processEvents();
            EXPECT_EQ(page.unfinishedList(), nullptr);
        }
        EXPECT_TRUE(page.model().notice().isEmpty());
    }
    EXPECT_EQ(shownNotices, 1);
    server->clearFaults();
    await(adding);
}

}  // namespace
