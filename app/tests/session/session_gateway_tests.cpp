/*
 * Checks the session gateway against a loopback test server whose requests are recorded and whose
 * answers can be replaced by faults. The Gateway fixture signs in first, after which a test sets
 * the program's shared query selection, calls the gateway, waits for the future and compares
 * either the result or the recorded request. An addFault entry with "times" is used up after that
 * many answers, and one without it holds until the faults are cleared. Log counts matter as much
 * as results in several tests, because repeated failures must not fill the log. The closing
 * SessionHooks test works without the fixture and reads the same selection through the local
 * database manager.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QFile>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>

#include "kaplet_client/records/serializers.hpp"
#include "models/dataset_db.h"
#include "models/file_db.h"
#include "gateway/gateway_views.h"
#include "session/session_hooks.h"
#include "models/query_selection.h"
#include "rest/request_error.h"
#include "session_test_support.h"
#include "startup/session_wiring.h"
#include "utils/transfer_exceptions.h"
#include "session/local_db_manager.h"
#include "test_program.h"

namespace vardelo::testing {
namespace {

using Json = nlohmann::ordered_json;
namespace kc = kaplet_client;


// Goes through the standard serializers, so the comparison covers what would be sent. Json is
// ordered_json, which keeps insertion order, so a comparison of dump() texts also fails when only
// the order of the keys changes.
Json encoded(const kc::DatasetSearch& search) { return kc::standardSerializers().encodeAs<kc::DatasetSearch>(search); }

// Gives every test a signed-in session with a loaded user, an empty request record and short ways
// to the shared selection and to upload inputs.
class Gateway : public SessionTest {
protected:
    // The order matters: reading the user needs the token, and clearing comes last so that this
    // read is not counted by tests that expect an exact number of requests or none.
    void SetUp() override {
        SessionTest::SetUp();
        signInWithIssuedToken(3600);
        await(client_->getUserMe());
        server->clearRequests();
    }
    QuerySelectionNotifier& selection() { return testProgram().selection(); }
    // Reads the dataset from the server, which itself leaves a request in the record; a test that
    // expects an empty record has to clear it afterwards. EXPECT_TRUE is used because the ASSERT
    // macros cannot return from a function that has a result.
    DatasetDBPtr remoteDatasetViewFor() {
        const auto dataset = await(gateway().getDataset(kDataset1));
        EXPECT_TRUE(dataset.has_value());
        return remoteDatasetView(*dataset);
    }
    // A first version of a file of the dataset, as an upload takes it.
    static FileDB uploadable(const std::string& name, const std::string& uuid, FileDBType type, qint64 size,
                             const DatasetDBPtr& dataset) {
        FileDB file;
        file.name = file.filename = name;
        file.uuid = uuid;
        file.versionId = 1;
        file.creator = "alice";
        file.type = type;
        file.size = size;
        // The back link is read with lock() elsewhere, so it does not keep the dataset alive. The
        // caller holds its DatasetDBPtr for as long as the file is in use.
        file.dataset = dataset;
        return file;
    }
};

// Without a selected scope both the body builder and the search itself throw, and the empty
// request record shows that the refusal comes before anything is sent.
TEST_F(Gateway, SearchBodyFromTheSelection) {
    EXPECT_THROW(gateway().measurementsSearchBody(std::nullopt), SessionStateError);
    EXPECT_THROW(await(gateway().getMeasurementsList()), SessionStateError);
    EXPECT_TRUE(server->requests().empty());

    // An attribute selected without values is no filter. Both names are left out, so the body
    // holds an empty "attributes" object and not two empty lists.
    selection().updateScope(kPhysics);
    selection().setAttributes("sample", {});
    selection().setAttributes("instrument", {});
    EXPECT_EQ(encoded(gateway().measurementsSearchBody(std::nullopt)).dump(),
              R"({"scope_uuids":["5e7c1a00-0000-4000-8000-000000000010"],"attributes":{}})");

    // Test time zone: UTC+1. The selected day starts at local midnight.
    selection().updateDate(QDateTime(QDate(2024, 3, 7), QTime(15, 30)));
    selection().setAttributes("sample", {"S1", "S2"});
    selection().updateSearchQuery("laser");
    selection().updateRanking(-1);
    // The 15:30 of the selected date is dropped: 7 March local time runs from 23:00 UTC on 6 March
    // to 23:00 UTC on 7 March. The still empty "instrument" stays out, and a negative ranking is
    // sent as it is.
    EXPECT_EQ(encoded(gateway().measurementsSearchBody(std::nullopt)).dump(),
              R"({"scope_uuids":["5e7c1a00-0000-4000-8000-000000000010"],"attributes":{"sample":["S1","S2"]},)"
              R"("search_query":"laser","ranking":-1,"start_date":"2024-03-06T23:00:00.000Z",)"
              R"("end_date":"2024-03-07T23:00:00.000Z"})");
    // An explicit start replaces only the lower bound, and the end still comes from the selected
    // day. The 5 ms show that milliseconds reach the body, zero-padded to three digits.
    const QDateTime after = QDateTime(QDate(2024, 3, 7), QTime(10, 0, 0, 5), Qt::UTC);
    const Json withStart = encoded(gateway().measurementsSearchBody(after));
    EXPECT_EQ(withStart["start_date"], "2024-03-07T10:00:00.005Z");
    EXPECT_EQ(withStart["end_date"], "2024-03-07T23:00:00.000Z");
}

TEST_F(Gateway, MeasurementsListAsMergedViews) {
    selection().updateScope(kPhysics);
    const auto views = await(gateway().getMeasurementsList(std::nullopt, 10, 0));
    ASSERT_FALSE(views.empty());
    // Nothing was stored locally, so each view is remote only. Every file must point back to the
    // very view that lists it, not to an equal copy.
    for (const auto& view : views) {
        EXPECT_TRUE(view->hasRemote);
        EXPECT_FALSE(view->hasLocal);
        EXPECT_EQ(view->scopeUuid, kPhysics.toStdString());
        for (const auto& file : *view->files) EXPECT_EQ(file->dataset.lock(), view);
    }
    // One call makes one request. Page size and offset travel in the query string, while the
    // filters travel in the body.
    const auto searches = requestsTo("POST", "/api/v2/datasets/search/");
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].queryValue("limit"), "10");
    EXPECT_EQ(searches[0].queryValue("offset"), "0");
    const Json body = searches[0].bodyJson();
    // Fields that the search does not set are absent rather than null, whereas "attributes" is
    // present even when empty.
    EXPECT_FALSE(body.contains("time_zone"));
    EXPECT_FALSE(body.contains("has_notes"));
    EXPECT_EQ(body["attributes"], Json::object());
}

// The resident memory of this process, in bytes.
qint64 residentBytes() {
    // Returns 0 when the status file cannot be opened or has no such line. Both samples are then 0
    // and the growth check passes without measuring anything.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    // The kernel gives this figure in kB: a line with 51200 kB yields 51200 * 1024 = 52428800
    // bytes. mid(6) cuts the label and trimmed() the padding before the number.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

TEST_F(Gateway, AnEndlessSearchAnswerIsRefusedWithTheMemoryFlat) {
    selection().updateScope(kPhysics);
    // Each run takes its own starting value, so the limit applies to the growth within one search
    // and not to the sum of the three.
    for (int run = 0; run < 3; ++run) {
        server->addFault({{"method", "POST"}, {"path", "/api/v2/datasets/search/"}, {"action", "endless"}, {"times", 1}});
        const qint64 before = residentBytes();
        qint64 peak = before;
        // The timer fires on this thread's event loop, so samples are taken while the wait below
        // runs it. Every 20 ms the highest value is kept, which catches a peak that is gone again
        // by the time the search has failed.
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentBytes()); });
        sampler.start(20);
        const auto search = gateway().getMeasurementsList(std::nullopt, 20, 0);
        ASSERT_TRUE(search.wait(60000));
        sampler.stop();
        // wait() returning true only says that the search ended within the minute. It must have
        // ended with an error, not with a shortened list.
        ASSERT_TRUE(search.hasError());
        EXPECT_NE(rest::errorText(search.error()).indexOf("The answer is too large"), -1)
            << rest::errorText(search.error()).toStdString();
        // The bound is 64 MiB; unbounded, the answer took gigabytes in these seconds.
        EXPECT_LT(peak - before, 300ll * 1024 * 1024) << "run " << run;
    }
    // The next search is answered as usual.
    EXPECT_FALSE(await(gateway().getMeasurementsList(std::nullopt, 10, 0)).empty());
}

TEST_F(Gateway, AnOutageIsLoggedOncePerEndpointAndKindOfFailure) {
    selection().updateScope(kPhysics);
    const auto failed = [this](const rest::Future<std::vector<DatasetDBPtr>>& f) { return f.wait(30000) && f.hasError(); };
    // The generic form is needed because a dataset read yields a different future type from the
    // search. Both helpers are true only for a call that finished in time and failed.
    const auto readFailed = [](const auto& f) { return f.wait(30000) && f.hasError(); };
    const QString entry = QStringLiteral("Got error code in API response.");
    // A long outage of the search and the dataset read, as the list's polls meet it.
    server->addFault({{"path_prefix", "/api/v2/dataset"}, {"action", "status"}, {"status", 503}});
    // Empties the log so that the counts below start from zero. The fault has no "times" and its
    // prefix matches both the search and the single dataset path, so it answers all 300 calls of
    // the loop.
    log_.clear();
    for (int i = 0; i < 150; ++i) {
        ASSERT_TRUE(failed(gateway().getMeasurementsList(std::nullopt, 20, 0))) << i;
        ASSERT_TRUE(readFailed(gateway().getDataset(kDataset1))) << i;
    }
    // 150 failures on each of two endpoints leave one entry per endpoint. The line limit below
    // also catches any other message written per failure, since 300 calls would exceed 200 lines.
    EXPECT_EQ(log_.count(entry), 2);
    EXPECT_LT(log_.allMessages().join('\n').count('\n'), 200);

    // Another kind of failure of the same endpoint is logged, and so is the old one once
    // an answer has ended its streak.
    server->clearFaults();
    // The status changes from 503 to 500 on the dataset read. Three failures in a row add a single
    // entry, which takes the count from 2 to 3.
    server->addFault({{"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 500}, {"times", 3}});
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(readFailed(gateway().getDataset(kDataset1)));
    EXPECT_EQ(log_.count(entry), 3);
    // The three faults are used up, so this read succeeds and ends the streak. The same 500 right
    // after it is therefore logged again, as the fourth entry.
    EXPECT_TRUE(await(gateway().getDataset(kDataset1)).has_value());
    server->addFault({{"path", "/api/v2/dataset/"}, {"action", "status"}, {"status", 500}, {"times", 1}});
    ASSERT_TRUE(readFailed(gateway().getDataset(kDataset1)));
    EXPECT_EQ(log_.count(entry), 4);
}

TEST_F(Gateway, APageKeepsNoMoreEntriesThanItAskedFor) {
    selection().updateScope(kPhysics);
    // A real record serves as the template, so that each entry of the oversized page decodes like
    // a normal answer.
    const auto one = await(gateway().getDataset(kDataset1));
    ASSERT_TRUE(one.has_value());
    const Json record = kc::standardSerializers().encodeAs<kc::DatasetRead>(*one);
    Json page = Json::array();
    // All 45 entries carry the same uuid, yet 20 come back below: the limit counts entries and
    // does not merge duplicates.
    for (int i = 0; i < 45; ++i) page.push_back(record);
    // The fault answers two searches, one for a page of 20 and one for a page of 5. The third
    // search reaches the server's own answer.
    server->addFault({{"method", "POST"}, {"path", "/api/v2/datasets/search/"}, {"action", "status"}, {"status", 200},
                      {"body", page}, {"times", 2}});
    EXPECT_EQ(await(gateway().getMeasurementsList(std::nullopt, 20, 0)).size(), 20u);
    EXPECT_TRUE(log_.contains("The dataset search answered 45 entries for a page of 20; the rest is left out"));
    // The same answer again, to a bounded poll: cut too, and not said again.
    EXPECT_EQ(await(gateway().getMeasurementsList(QDateTime::currentDateTimeUtc().addYears(-10), 5)).size(), 5u);
    EXPECT_EQ(log_.count("the rest is left out"), 1);
    // An answer within the page passes whole, without a word, and ends the run.
    const auto normal = await(gateway().getMeasurementsList(std::nullopt, 20, 0));
    EXPECT_FALSE(normal.empty());
    EXPECT_LE(normal.size(), 20u);
    EXPECT_EQ(log_.count("the rest is left out"), 1);
    // The normal answer in between ended the run of oversized pages, so the same fault now
    // produces a second log entry.
    server->addFault({{"method", "POST"}, {"path", "/api/v2/datasets/search/"}, {"action", "status"}, {"status", 200},
                      {"body", page}, {"times", 1}});
    EXPECT_EQ(await(gateway().getMeasurementsList(std::nullopt, 20, 0)).size(), 20u);
    EXPECT_EQ(log_.count("the rest is left out"), 2);
}

TEST_F(Gateway, DistinctDatesCarryTheZoneAndNoPeriod) {
    // A day is selected although this request must not be limited to it: the list of days with
    // data would otherwise shrink to the chosen one. The first request also goes out without a
    // scope, which the measurement search refuses.
    selection().updateDate(QDateTime(QDate(2024, 3, 7), QTime(0, 0)));
    server->addFault({{"path", "/api/v2/datasets/distinct_dates/"}, {"action", "status"}, {"status", 200},
                      {"body", {"2024-03-07", "2024-01-31"}}});
    const auto days = await(gateway().getDistinctDates());
    ASSERT_EQ(days.size(), 2);
    // A bare date from the server becomes midnight in local time, so it compares equal to a day
    // picked on this machine.
    EXPECT_EQ(days[0], QDateTime(QDate(2024, 3, 7), QTime(0, 0)));
    EXPECT_EQ(days[0].timeSpec(), Qt::LocalTime);
    EXPECT_EQ(days[1], QDateTime(QDate(2024, 1, 31), QTime(0, 0)));
    selection().updateScope(kPhysics);
    await(gateway().getDistinctDates());
    const auto requests = requestsTo("POST", "/api/v2/datasets/distinct_dates/");
    ASSERT_EQ(requests.size(), 2u);
    // The first request was sent before a scope was chosen and has no "scope_uuids" key at all;
    // the second has a one-element array.
    const Json first = requests[0].bodyJson();
    EXPECT_EQ(first["time_zone"], "UTC+01:00");
    EXPECT_FALSE(first.contains("start_date"));
    EXPECT_FALSE(first.contains("end_date"));
    EXPECT_FALSE(first.contains("scope_uuids"));
    EXPECT_EQ(requests[1].bodyJson()["scope_uuids"], Json::array({kPhysics.toStdString()}));
    // The sign belongs to the whole offset: -12600 seconds are 3 h 30 min behind, not -4 h plus 30
    // min. The next line covers a quarter-hour zone, where 20700 seconds give 5 h 45 min.
    EXPECT_EQ(utcOffsetText(-(3 * 3600 + 1800)), "UTC-03:30");
    EXPECT_EQ(utcOffsetText(5 * 3600 + 2700), "UTC+05:45");
}

TEST_F(Gateway, AttributesFollowTheFirstSchemaOfTheScope) {
    server->addFault({{"path", "/api/v2/datasets/attributes/"}, {"action", "status"}, {"status", 200},
                      {"body", {{"sample", {"S1"}}, {"operator", {"ann"}}, {"instrument", {"XRD", "SEM"}}}}});
    selection().updateScope(kPhysics);
    // Taken once and passed to both calls, so the shorter second result can come only from the
    // scope record set in between.
    const auto selectionBody = selection().getDatsetSelection();
    AttributeValues all = await(gateway().getDistinctAttributes(selectionBody));
    ASSERT_EQ(all.size(), 3);
    // Without a scope record nothing is filtered, and the names and their values keep the order of
    // the server's answer.
    EXPECT_EQ(all[0].first, "sample");
    EXPECT_EQ(all[2].second, (QStringList{"XRD", "SEM"}));

    auto schema = [](const char* uuid, bool restrict, Json attributes) {
        return Json{{"uuid", uuid},
                    {"name", uuid},
                    {"schema", {{"attributes", attributes}, {"restrict_attributes", restrict}}},
                    {"created", "2024-01-01T00:00:00Z"},
                    {"modified", "2024-01-01T00:00:00Z"}};
    };
    // The first schema restricts the attributes to "sample" and "gone", and the second restricts
    // nothing. Were the second applied, all three attributes would come back.
    const Json scope{{"name", "Physics Lab"},
                     {"uid", kPhysics.toStdString()},
                     {"created", "2024-01-01T00:00:00Z"},
                     {"modified", "2024-01-01T00:00:00Z"},
                     {"included",
                      {{"schemas",
                        {schema("first", true, {{{"name", "sample"}, {"type", "string"}}, {{"name", "gone"}, {"type", "string"}}}),
                         schema("second", false, Json::array())}}}}};
    testProgram().selection().scopeRecordNotifier().setValue(kc::standardSerializers().decodeAs<kc::ScopeReadV3>(scope));
    const AttributeValues restricted = await(gateway().getDistinctAttributes(selectionBody));
    // "operator" and "instrument" are dropped because the first schema does not name them. "gone"
    // is named there but has no values in the answer, so no empty entry is made for it.
    ASSERT_EQ(restricted.size(), 1);
    EXPECT_EQ(restricted[0].first, "sample");
}

TEST_F(Gateway, UploadAnnouncesUploadsAndConfirms) {
    const auto dataset = remoteDatasetViewFor();
    QFile content(dir_.path() + "/upload.txt");
    ASSERT_TRUE(content.open(QIODevice::WriteOnly));
    // 17 bytes repeated 5000 times make the 85000 that the announcement must state as "size".
    const QByteArray bytes = QByteArray("measurement data\n").repeated(5000);
    content.write(bytes);
    // Closing writes out the buffered bytes, so the upload, which opens the file by its path, sees
    // the whole content.
    content.close();

    FileDB file;
    file.name = "upload.txt";
    file.filename = "upload.txt";
    file.uuid = "5e7c1a00-0000-4000-8000-00000000f101";
    file.versionId = 1;
    file.creator = "alice";
    file.type = FileDBType::TEXT;
    file.collected = fenlow::utcDateTime(2024, 3, 7, 10);
    file.size = bytes.size();
    file.dataset = dataset;

    EXPECT_EQ(await(gateway().uploadFileFromFileDB(file, content.fileName())), QString::fromStdString(file.uuid));
    const auto announce = requestsTo("POST", "/api/v2/file/");
    ASSERT_EQ(announce.size(), 1u);
    // Compared as text to fix both key order and date format. "ds_uuid" comes from the linked
    // dataset, and "collected" is written in UTC with milliseconds.
    EXPECT_EQ(announce[0].bodyText(),
              R"({"name":"upload.txt","uuid":"5e7c1a00-0000-4000-8000-00000000f101","filename":"upload.txt",)"
              R"("immutable":true,"file_generator":"Vardelo","version_id":1,"creator":"alice",)"
              R"("collected":"2024-03-07T10:00:00.000Z","size":85000,"type":"TEXT","ranking":0,)"
              R"("ds_uuid":"5e7c1a00-0000-4000-8000-000000000101"})");
    const auto validate = requestsTo("POST", "/api/v2/file/validate_upload/single_part/");
    ASSERT_EQ(validate.size(), 1u);
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    // The confirmation repeats uuid and version and carries the MD5 of the content as lower-case
    // hex, computed here independently from the same bytes.
    EXPECT_EQ(validate[0].bodyJson(), (Json{{"uuid", file.uuid},
                                            {"version_id", 1},
                                            {"upload_id", ""},
                                            {"md5_checksum", md5.toStdString()}}));
    EXPECT_FALSE(log_.contains("upload validation failed"));
    // The presigned upload goes out without server credentials.
    for (const auto& r : server->requests())
        if (r.method == "PUT") {
            EXPECT_FALSE(r.hasHeader("Authorization"));
        }
}

// A confirmation other than 202 means the server may not hold the content: the upload fails.
TEST_F(Gateway, UnconfirmedUploadFails) {
    QFile content(dir_.path() + "/b.txt");
    ASSERT_TRUE(content.open(QIODevice::WriteOnly));
    content.write("abcdef");
    content.close();
    const auto dataset = remoteDatasetViewFor();
    FileDB file = uploadable("b.txt", "5e7c1a00-0000-4000-8000-00000000f103", FileDBType::JSON, 6, dataset);
    // Only the confirmation step is replaced; announcement and link keep the server's normal
    // answers. The status is a success code on purpose, since 200 must fail just as an error
    // would.
    server->addFault({{"path", "/api/v2/file/validate_upload/single_part/"}, {"action", "status"}, {"status", 200},
                      {"body", {{"detail", "fine"}}}});
    try {
        await(gateway().uploadFileFromFileDB(file, content.fileName()));
        ADD_FAILURE() << "an unconfirmed upload counted as done";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "upload validation failed with status code 200, message: OK");
    }
    EXPECT_TRUE(log_.contains("upload validation failed with status code 200, message: OK"));
}

TEST_F(Gateway, UploadWithoutALinkFails) {
    QFile content(dir_.path() + "/a.txt");
    ASSERT_TRUE(content.open(QIODevice::WriteOnly));
    content.write("abc");
    content.close();
    const auto dataset = remoteDatasetViewFor();
    FileDB file = uploadable("a.txt", "5e7c1a00-0000-4000-8000-00000000f102", FileDBType::TEXT, 3, dataset);
    // The request for the link succeeds but brings no link, which must not be mistaken for a
    // failed transfer.
    server->addFault({{"path", "/api/v2/file/presigned_link/single_part/"}, {"action", "status"}, {"status", 200},
                      {"body", ""}, {"content_type", "application/json"}});
    try {
        await(gateway().uploadFileFromFileDB(file, content.fileName()));
        ADD_FAILURE() << "an upload without a link counted as done";
    } catch (const UploadLinkMissingException& e) {
        // Not the retry failure: no attempt was made.
        EXPECT_EQ(e.toString(), "The server gave no upload link for a.txt");
    }
    EXPECT_TRUE(log_.contains("upload info is null"));
    // The upload stops between the link and the transfer: no content is sent and no confirmation
    // is asked for.
    for (const auto& r : server->requests()) EXPECT_NE(r.method, "PUT");
    EXPECT_TRUE(requestsTo("POST", "/api/v2/file/validate_upload/single_part/").empty());

    // Cleared so that the check at the end covers just the two calls below. Both are refused
    // before the announcement, which leaves no file record on the server without content.
    server->clearRequests();
    file.type = FileDBType::HDF5_CACHE;
    EXPECT_THROW(await(gateway().uploadFileFromFileDB(file, content.fileName())), FormatException);
    EXPECT_THROW(await(gateway().uploadFileFromFileDB(file, dir_.path() + "/missing.txt")), std::runtime_error);
    EXPECT_TRUE(server->requests().empty());
}

// The file is hashed on a worker thread: a FIFO whose writer comes only after the call
// returned would block the UI thread forever if it were read there.
TEST_F(Gateway, UploadHashesOffTheUiThread) {
    const QString fifo = dir_.path() + "/slow.bin";
    // Opening a FIFO for reading blocks until a writer opens it, and the other way round. That
    // makes the moment at which the upload reads its file observable.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto dataset = remoteDatasetViewFor();
    FileDB file = uploadable("slow.bin", "5e7c1a00-0000-4000-8000-00000000f104", FileDBType::TEXT, 5, dataset);

    // Both flags are shared between the writer thread and this one, hence the atomics.
    std::atomic<bool> returned{false};
    std::atomic<bool> writtenFirst{false};
    std::thread writer([&] {
        // Safety net for a blocking read: write anyway after a minute, so the test ends. The
        // verdict is whether the call came back before the bytes, however slow the machine.
        for (int i = 0; i < 6000 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Recorded before the FIFO is opened, because opening may block until the upload reads. It
        // is true only if the 6000 steps of 10 ms ran out while the call had still not returned.
        writtenFirst = !returned;
        QFile w(fifo);
        if (w.open(QIODevice::WriteOnly)) w.write("hello");
    });
    auto upload = gateway().uploadFileFromFileDB(file, fifo);
    // Releases the writer. The join must come before writtenFirst is read and before the locals
    // captured by the thread go out of scope.
    returned = true;
    writer.join();
    EXPECT_FALSE(writtenFirst) << "the upload read its file on the UI thread";
    // A FIFO is no regular file: the upload itself refuses it, after the announcement.
    EXPECT_THROW(await(std::move(upload)), std::runtime_error);
    EXPECT_EQ(requestsTo("POST", "/api/v2/file/").size(), 1u);
}

TEST_F(Gateway, OneFileVersionAmongOthers) {
    const std::string fileUuid = "5e7c1a00-0000-4000-8000-000000000201";
    const auto real = await(gateway().getFileWithVersion(QString::fromStdString(fileUuid), 1));
    ASSERT_TRUE(real.has_value());
    // Two versions made from one real record, differing in version number and name, so a wrong
    // pick shows up in the name.
    Json v1 = kc::standardSerializers().encodeAs<kc::FileRead>(*real);
    Json v2 = v1;
    v2["version_id"] = 2;
    v2["name"] = "second";
    server->addFault({{"path", "/api/v2/file/read/"}, {"action", "status"}, {"status", 200}, {"body", {v1, v2}}});
    const auto second = await(gateway().getFileWithVersion(QString::fromStdString(fileUuid), 2));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->name(), "second");
    // A version that is not in the answer gives an empty optional, not an error and not the
    // nearest version.
    EXPECT_FALSE(await(gateway().getFileWithVersion(QString::fromStdString(fileUuid), 3)).has_value());
}

TEST_F(Gateway, EmptyAnswers) {
    for (const char* path : {"/api/v2/S3/resource/read/", "/api/v3/users", "/api/v2/S3/bucket/read/"})
        server->addFault({{"path", path}, {"action", "status"}, {"status", 200}, {"body", ""},
                          {"content_type", "application/json"}});
    // A success answer without content is no error: the single objects become empty optionals and
    // the user list an empty list.
    EXPECT_FALSE(await(gateway().getS3Resources()).has_value());
    EXPECT_FALSE(await(gateway().getBuckets()).has_value());
    EXPECT_TRUE(await(gateway().getUsersV3()).empty());
}

TEST_F(Gateway, AdministrationForwarding) {
    const auto scopes = await(gateway().getScopesV3());
    ASSERT_FALSE(scopes.empty());
    const auto scopeRequests = requestsTo("GET", "/api/v3/scopes");
    ASSERT_EQ(scopeRequests.size(), 1u);
    // The schemas have to be asked for explicitly. The attribute filter reads them from the scope
    // record.
    EXPECT_EQ(scopeRequests[0].queryValues("include"), std::vector<std::string>{"schemas"});
    EXPECT_EQ(await(gateway().getScopeReadV3FromUuid(kPhysics))->name(), "Physics Lab");
    await(gateway().addUserGroupToScope(kPhysics, "physicists"));
    const auto add = requestsTo("POST", "/api/v3/scopes/" + kPhysics.toStdString() + "/members/usergroups");
    ASSERT_EQ(add.size(), 1u);
    // The endpoint takes a list, so a single group name is sent as an array of one.
    EXPECT_EQ(add[0].bodyJson(), Json::array({"physicists"}));
    EXPECT_FALSE(await(gateway().getUserGroupUsers("physicists")).empty());
    // A new dataset needs a selected scope; nothing is sent without one.
    server->clearRequests();
    EXPECT_THROW(await(gateway().createEmptyDataset("5e7c1a00-0000-4000-8000-00000000d001")), SessionStateError);
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(Gateway, NewEmptyDataset) {
    selection().updateScope(kPhysics);
    await(gateway().createEmptyDataset("5e7c1a00-0000-4000-8000-00000000d001"));
    const auto created = requestsTo("POST", "/api/v2/dataset/");
    ASSERT_EQ(created.size(), 1u);
    const Json body = created[0].bodyJson();
    std::vector<std::string> keys;
    // Collects the keys in the order they were sent. Comparing the whole list also catches any
    // additional key.
    for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"uuid", "collected", "name", "creator", "keywords", "ranking", "scope_uuid"}));
    EXPECT_EQ(body["name"], "New Dataset");
    EXPECT_EQ(body["creator"], "alice");
    EXPECT_EQ(body["keywords"], Json::array());
    // Reads the dataset back under the uuid chosen by the caller, which shows that the server
    // stored it under that one.
    EXPECT_EQ(await(gateway().getDataset("5e7c1a00-0000-4000-8000-00000000d001"))->name(), "New Dataset");
}

}  // namespace
}  // namespace vardelo::testing

namespace vardelo::testing {
namespace {

// A plain TEST without the session fixture, so it resets the shared selection itself, both before
// and after.
TEST(SessionHooks, DataManagersSeeTheSelectionAndScope) {
    auto& selection = testProgram().selection();
    // As the program's objects hand them to their local database.
    LocalDbManager& db = testProgram().localDb();
    selection.clear();
    selection.updateScope(QString("s1"));
    selection.setAttributes("sample", {"A", "B"});
    selection.setAttributes("empty", {});
    selection.updateDate(QDateTime(QDate(2024, 3, 7), QTime(12, 0)));
    const SearchSelectionSnapshot snapshot = db.searchSelection();
    EXPECT_EQ(snapshot.scopeUuid, "s1");
    // "empty" has no values and is left out, as in the search body.
    EXPECT_EQ(snapshot.attributes, (fenlow::AttributeFilter{{"sample", {"A", "B"}}}));
    ASSERT_TRUE(snapshot.selectedDay.has_value());
    // The snapshot holds the start of the local day: noon on 7 March at UTC+1 becomes 23:00 UTC on
    // 6 March.
    EXPECT_EQ(fenlow::dateTimeText(*snapshot.selectedDay), fenlow::dateTimeText(fenlow::utcDateTime(2024, 3, 6, 23)));
    selection.clear();
    EXPECT_FALSE(db.searchSelection().scopeUuid.has_value());
    // The scope record sits in a notifier of its own and is reset separately, so that no later
    // test finds one.
    testProgram().selection().scopeRecordNotifier().setValue(std::nullopt);
}

}  // namespace
}  // namespace vardelo::testing
