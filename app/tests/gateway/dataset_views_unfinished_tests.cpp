// Uploads a run of the program announced and never confirmed: the record kept in the
// program's own folder, and a later start that finds them on the loopback server and says so
// once.
#include <gtest/gtest.h>

#include <QTest>

#include "dataset_views_support.h"
#include "gateway/unfinished_uploads.h"
#include "models/unconfirmed_uploads.h"
#include "models/uploads_in_flight.h"
#include "screens/home/home_page.h"
#include "ui_common/snack_bar.h"
#include "test_program.h"

using namespace vardelo;
using namespace vardelo::testing;

namespace {

UnconfirmedUploads::Entry entry(const std::string& file, std::int64_t version, const QString& server = "http://a") {
    return UnconfirmedUploads::Entry{server, file, version, QString::fromStdString(file) + ".h5", "d1", "Run 42"};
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

TEST(UnfinishedUploadsNotice, AFewLinesAreShownAndTheRestCounted) {
    QStringList lines;
    for (int i = 1; i <= 7; ++i) lines << unfinishedUploadText(QStringLiteral("scan%1.h5").arg(i), "Run 42");
    EXPECT_EQ(lines[0], "The upload of scan1.h5 to Run 42 did not finish; it is not on the server");
    EXPECT_EQ(HomePageModel::noticeOf(lines.mid(0, 1)), lines[0]);
    EXPECT_EQ(HomePageModel::noticeOf(lines.mid(0, 5)), lines.mid(0, 5).join('\n'));
    EXPECT_EQ(HomePageModel::noticeOf(lines),
              (lines.mid(0, 4) + QStringList{"3 more uploads did not finish; they are not on the server"}).join('\n'));
    // A name cannot break the notice into lines of its own.
    EXPECT_EQ(unfinishedUploadText("a\nb.h5", "Run\t42"), "The upload of a b.h5 to Run 42 did not finish; it is not on the server");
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
    std::optional<kaplet_client::FileStatus> serverStatus(const FileDBPtr& file) {
        const auto found = await(gateway().getFileWithVersion(QString::fromStdString(file->uuid), file->versionId));
        if (!found) return std::nullopt;
        return found->status();
    }
    // What a start with a fresh record on the program's file and no upload of its own says.
    QStringList laterStart() {
        UnconfirmedUploads record;
        record.useFile(recordPath_);
        UploadsInFlight none;
        return await(findUnfinishedUploads(gateway(), record, none));
    }
    QString expected(const FileDBPtr& file) {
        return "The upload of " + QString::fromStdString(file->name) + " to " + QString::fromStdString(file->dataset.lock()->name) +
               " did not finish; it is not on the server";
    }

    QString recordPath_;
    // The record of this test's uploads.
    UnconfirmedUploads& record_ = data_.unconfirmedUploads;
};

TEST_F(UnfinishedUploads, AVersionAKilledRunLeftUnconfirmedIsSaidOnceAtTheNextStart) {
    struct Case {
        const char* step;  // where the run stops for good
        nlohmann::ordered_json fault;
        std::string seenMethod, seenPrefix;
        kaplet_client::FileStatus left;
    };
    const std::vector<Case> cases{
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
        EXPECT_EQ(laterStart(), QStringList{expected(file)});
        EXPECT_EQ(log_.count(expected(file)), 1);
        const int reads = requestsTo("GET", "/api/v2/file/read/");
        EXPECT_TRUE(laterStart().isEmpty());
        EXPECT_EQ(requestsTo("GET", "/api/v2/file/read/"), reads);
        EXPECT_EQ(serverStatus(file), c.left);

        server->clearFaults();
        await(adding);
        EXPECT_TRUE(record_.entries().empty());
    }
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

TEST_F(UnfinishedUploads, EntriesTheServerSecuredNoLongerListsOrCannotAnswerAreNotSaid) {
    const QString here = serverAddressOf(gateway());
    record_.add(entry(kFile, 1, here));                                   // secured there
    record_.add(entry(kFile, 9, here));                                   // a version it does not list
    record_.add(entry("5e7c1a00-0000-4000-8000-0000000009ff", 1, here));  // a file it does not know
    record_.add(entry("f-elsewhere", 1, "http://127.0.0.1:1"));           // another server's

    // The server cannot answer: nothing is said and every entry waits for a later start.
    server->addFault({{"method", "GET"}, {"path_prefix", "/api/v2/file/read/"}, {"action", "status"}, {"status", 503}});
    EXPECT_TRUE(laterStart().isEmpty());
    EXPECT_EQ(record_.entries().size(), 4u);
    EXPECT_GE(requestsTo("GET", "/api/v2/file/read/"), 3);

    server->clearFaults();
    EXPECT_TRUE(laterStart().isEmpty());
    EXPECT_EQ(record_.entries(), std::vector<UnconfirmedUploads::Entry>{entry("f-elsewhere", 1, "http://127.0.0.1:1")});
}

TEST_F(UnfinishedUploads, TheHomePageSaysItOnceAfterSignIn) {
    auto view = DatasetDB::fromRemoteDataset(serverDataset());
    server->addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "hold"}, {"seconds", 120}});
    const QString source = writeSource("scan.json", "{\"c\": 3}\n");
    const FileDBPtr file = DatasetUtils::ioFile2FileDB(source, view);
    const rest::Future<AddFileOutcome> adding = datasets().addFileToDatasetWithOutcome(file, source);
    ASSERT_TRUE(waitUntil([&] { return requestsTo("PUT", "/s3/") == 1; }, 30000));

    ui::SnackBarManager::instance().dismissAll();
    QStringList shown;
    QObject listening;
    QObject::connect(&ui::SnackBarManager::instance(), &ui::SnackBarManager::shown, &listening,
                     [&](const QString& text) { shown << text; });
    // Two starts after the kill, one after the other, each with the program's record file.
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
        if (start == 0) {
            ASSERT_TRUE(waitUntil([&] { return ui::SnackBarManager::instance().visibleTexts().contains(expected(file)); }, 10000));
            EXPECT_EQ(ui::SnackBarManager::instance().toneOf(expected(file)), ui::SnackTone::warning);
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(page.model().notice().isEmpty());
        ui::SnackBarManager::instance().dismissAll();
    }
    EXPECT_EQ(shown, QStringList{expected(file)});
    server->clearFaults();
    await(adding);
}

}  // namespace
