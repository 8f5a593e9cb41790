// Downloads and uploads against the loopback server's object storage, with its faults.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include <QProcess>

#include "kaplet_fake_server.h"
#include "logging/app_logger.h"
#include "rest/no_answer.h"
#include "screens/sync/agent_reachability.h"
#include "session/api_client.h"
#include "session/server_reachability.h"
#include "session/token_interceptors.h"
#include "utils/error_texts.h"
#include "utils/download_failure_text.h"
#include "vardelo_testing/loopback_sockets.hpp"
#include "vardelo_testing/request_errors.hpp"
#include "utils/file_db_type.h"
#include "rest/http_client.h"
#include "rest/request_error.h"
#include "test_support.h"
#include "utils/download_utils.h"
#include "utils/safe_paths.h"
#include "utils/transfer_exceptions.h"
#include "utils/upload_utils.h"

using namespace vardelo;
using nlohmann::ordered_json;

namespace {

// Bound, in milliseconds, given to a future's get and wait. Several tests that slow or silence the
// server pass 60000 instead, because their transfers take seconds by design.
constexpr int kWait = 15000;

// Lets each event through whatever its level, so a missing line in the captured text means the
// code did not log it and not that a filter dropped it.
class PassAll : public applog::LogFilter {
public:
    bool shouldLog(const applog::LogEvent&) const override { return true; }
};

// Log output that appends to a list it does not own. The list must outlive the logger holding this
// output; the fixture sees to that by the order of its members.
class Capture : public applog::LogOutput {
public:
    explicit Capture(QStringList* lines) : lines_(lines) {}
    // One call becomes one entry, with its lines joined by newlines. logText joins the entries the
    // same way, so a search finds text from a later line of a multi-line event too.
    void output(const QStringList& lines) override { *lines_ << lines.join('\n'); }

private:
    QStringList* lines_;
};

// Builds the same bytes for the same size on each run. The values start 7, 138, 18 (269 % 251) and
// repeat after 251 bytes, a period that does not divide the chunk sizes used here, so a lost or
// swapped chunk changes the content. The product i * 131 fits an int up to about 16 million bytes;
// a larger size would overflow it.
QByteArray content(int size) {
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + 7) % 251);
    return data;
}

// Gives 32 lower-case hex digits, the form in which ChecksumException reports the computed digest,
// so the two can be compared as plain text.
QString md5Hex(const QByteArray& d) {
    return QString::fromLatin1(QCryptographicHash::hash(d, QCryptographicHash::Md5).toHex());
}

// Truncates first, so a shorter text leaves no tail of the old content. The bytes are on disk when
// the function returns, because QFile closes on leaving the scope. A failed ASSERT here returns
// from this helper alone; the calling test is marked failed but runs on.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// A file that cannot be opened reads as empty, just like an empty file. Tests that must tell the
// two apart also ask QFile::exists.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Shared ground for the transfer tests: one loopback server for a whole suite, and a new folder,
// logger, client and test object for each test, since gtest builds a new fixture object every
// time. The upload tests derive from it and so inherit the same suite set-up and tear-down.
class TransferTest : public ::testing::Test {
protected:
    // The application object comes before the server and the clients, since the tests later run
    // its event loop to receive progress and results.
    static void SetUpTestSuite() {
        vardelo::testing::ensureApp();
        server_ = std::make_unique<fakes::KapletFakeServer>();
        server_->start();
    }
    static void TearDownTestSuite() { server_.reset(); }

    // The data folder is a child of the temporary one, which leaves room for files that are
    // outside the download root yet still removed with the test. A fatal ASSERT here makes gtest
    // skip the test body.
    void SetUp() override {
        server_->reset(false);
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path() + "/data";
        ASSERT_TRUE(QDir().mkpath(root_ + "/version"));
        log_ = std::make_unique<applog::AppLogger>(std::make_unique<PassAll>(), std::make_unique<Capture>(&lines_));
        client_ = std::make_unique<rest::HttpClient>();
        // 300017 bytes is no multiple of the chunk sizes used: at 16384 it is 18 full chunks and a
        // last one of 5105, so the short final chunk is exercised as well.
        data_ = content(300000 + 17);
        server_->putObject("vardelo-data/run/data.h5", data_);
        setDevelopmentObjectStoreHost("minio");
    }

    fakes::KapletFakeServer& server() { return *server_; }
    // Asks for a newly signed link on each call, so a test that downloads twice does not depend on
    // the first link still being valid.
    QString getLink() { return server().presign("GET", "vardelo-data/run/data.h5"); }
    QString dest() const { return root_ + "/version/data.h5"; }
    QString logText() const { return lines_.join('\n'); }

    // Starts a download and returns at once with its future. Root and logger are overwritten
    // whatever the caller put in the options; progress callback, cancel token, size bound and
    // record digest are passed on as given.
    rest::Future<rest::Unit> download(const QString& to, qint64 expected, DownloadOptions o = {}) {
        o.root = root_;
        o.logger = log_.get();
        return downloadAndVerify(*client_, getLink(), to, expected, "data.h5", std::move(o));
    }

    // A download of data_ from a storage that sends a chunk at a time, waited on until its
    // first bytes have reached the caller and the ".part" file.
    rest::Future<rest::Unit> startSlowDownload(int chunkSize, double chunkDelay) {
        // The fault carries no "times" count, so callers clear it before a download that should
        // run at full speed.
        server().addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "slow_body"},
                           {"chunk_size", chunkSize}, {"chunk_delay", chunkDelay}});
        // The counter is shared with the callback because the download is still running when this
        // function returns; a captured local would then be gone while progress keeps arriving.
        auto received = std::make_shared<qint64>(0);
        DownloadOptions o;
        o.onReceiveProgress = [received](qint64 r, qint64) { *received = r; };
        auto f = download(dest(), data_.size(), std::move(o));
        QDeadlineTimer limit(60000);
        // Progress reaches this thread through its event loop, so the loop must handle events and
        // not just sleep. Both signs are needed: bytes reported to the caller and bytes visible on
        // disk. It also ends when the download finishes or after 60 seconds, which is why callers
        // first assert that the future is not finished.
        while (!(*received > 0 && QFileInfo(dest() + ".part").size() > 0) && !f.isFinished() &&
               !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The future may already be finished here, if the transfer failed early or ran faster than
        // expected; the caller has to check.
        return f;
    }

    // Counts storage requests by method. The rfind call with position 0 is a starts-with test, so
    // requests to the server's other paths, such as /debug/, do not count.
    int countRequests(const std::string& method) {
        int n = 0;
        for (const auto& r : server().requests())
            if (r.method == method && r.path.rfind("/s3/", 0) == 0) ++n;
        return n;
    }

    // One server per suite, made in SetUpTestSuite and destroyed in TearDownTestSuite. What a test
    // changes on it is undone by the reset in SetUp, not by a new server.
    inline static std::unique_ptr<fakes::KapletFakeServer> server_;
    // Removes the folder and its content when the fixture is destroyed. It is the first of the
    // per-test members and thus the last to go, after the logger and the client.
    QTemporaryDir dir_;
    QString root_;
    // Must stay declared before log_: members are destroyed in reverse order, and the logger's
    // output keeps a pointer to this list.
    QStringList lines_;
    std::unique_ptr<applog::AppLogger> log_;
    std::unique_ptr<rest::HttpClient> client_;
    // The content stored at data.h5 on the server, and the reference that downloaded files are
    // compared with.
    QByteArray data_;
};

// ---- download ----------------------------------------------------------------------

TEST_F(TransferTest, GoodDownloadLandsByContentMd5ByEtagAndBySize) {
    // The mode picks which digest headers the storage sends. With "none" there is no digest to
    // compare, and the size alone has to accept the file.
    for (const char* mode : {"content-md5", "etag", "both", "none"}) {
        SCOPED_TRACE(mode);
        // Without this, the checksum line logged in an earlier mode would still be found and the
        // last mode, which expects no such line, would fail.
        lines_.clear();
        QFile::remove(dest());
        server().setConfig({{"get_digest", mode}, {"chunk_size", 16384}});
        qint64 lastReceived = 0;
        qint64 lastTotal = 0;
        int calls = 0;
        DownloadOptions o;
        o.onReceiveProgress = [&](qint64 received, qint64 total) {
            ++calls;
            lastReceived = received;
            lastTotal = total;
        };
        // get rethrows the download's failure, so a refused download ends the test here. The
        // callback captures locals by reference, which holds because the download has finished
        // before they leave scope.
        download(dest(), data_.size(), std::move(o)).get(kWait);
        EXPECT_EQ(fileBytes(dest()), data_);
        EXPECT_FALSE(QFile::exists(dest() + ".part"));
        EXPECT_GE(calls, 1);
        // The last progress call must report the full count, so a progress display that follows it
        // ends at 100 percent.
        EXPECT_EQ(lastReceived, data_.size());
        EXPECT_EQ(lastTotal, data_.size());
        // The line has to be absent in mode "none": a download accepted by its size must not be
        // logged as verified by checksum.
        EXPECT_EQ(logText().contains("MD5 checksum verified for downloaded file: data.h5."),
                  std::string(mode) != "none");
    }
    // The finished downloads have left the table of running ones. An entry left behind would make
    // a later download of the same destination join a transfer that is over.
    EXPECT_EQ(runningDownloadCount(), 0);
}

TEST_F(TransferTest, DigestHeadersDecideAsAnnounced) {
    struct Case {
        const char* fault;
        bool accepted;
    };
    // Content-MD5 wins over a wrong ETag; an upper-case quoted ETag is the digest; a
    // multi-part ETag falls back to the size, which is right here.
    for (const Case& c : {Case{"md5_with_wrong_etag", true}, Case{"upper_etag", true},
                          Case{"multipart_etag", true}, Case{"no_length", true}}) {
        SCOPED_TRACE(c.fault);
        QFile::remove(dest());
        // One use is enough, since each case makes one request, and the next case then starts
        // without a leftover fault.
        server().addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", c.fault}, {"times", 1}});
        qint64 total = 0;
        DownloadOptions o;
        o.onReceiveProgress = [&](qint64, qint64 t) { total = t; };
        EXPECT_NO_THROW(download(dest(), data_.size(), std::move(o)).get(kWait));
        EXPECT_EQ(fileBytes(dest()), data_);
        // Without an announced length the total is reported as -1. The expected size is known to
        // the download but is not put in its place, so a progress callback must cope with a
        // negative total.
        EXPECT_EQ(total, std::string(c.fault) == "no_length" ? -1 : data_.size());
    }
}

TEST_F(TransferTest, BadDownloadsFailLeaveNoPartAndKeepTheGoodFile) {
    struct Case {
        const char* fault;
        // "checksum", "s3", "request"; a body the peer cuts (short or dropped midway) can
        // end without a transport error, and then its digest gives it away.
        const char* expectedClass;
    };
    // The wrong digests come with a complete body, so a checksum failure is the one accepted
    // result. A cut body has two accepted results, because it depends on how the connection ends
    // whether the client sees an error or just fewer bytes.
    const Case cases[] = {
        {"wrong_md5", "checksum"},   {"wrong_etag", "checksum"}, {"partial", "s3"},
        {"short_body", "checksum|request"},   {"drop_midway", "checksum|request"}, {"duplicate_md5", "s3"},
    };
    // Written once, before the loop: the same file has to survive all six failures, which shows
    // that the destination is not touched before a download is accepted.
    writeFile(dest(), "the good copy");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // The faults here have no use count, so the previous one would still answer if it were not
        // cleared.
        server().clearFaults();
        server().addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", c.fault}});
        auto f = download(dest(), data_.size());
        // wait leaves the failure inside the future, where get would throw it, so the future's
        // state and the error can be looked at one after the other.
        f.wait(kWait);
        ASSERT_TRUE(f.hasError());
        const std::string kind = c.expectedClass;
        try {
            std::rethrow_exception(f.error());
        } catch (const ChecksumException& e) {
            EXPECT_NE(kind.find("checksum"), std::string::npos);
            EXPECT_EQ(e.expected().size(), 32);
            // Where the whole body arrived, the computed digest is that of the full content. In
            // the cases that also allow a request error the body is incomplete and its digest
            // differs, so it is not compared.
            if (kind == "checksum") {
                EXPECT_EQ(e.computed(), md5Hex(data_));
            }
            EXPECT_EQ(e.toString(), "ChecksumException: MD5 checksum mismatch for downloaded file (data.h5): expected " +
                                        e.expected() + ", got " + e.computed());
        } catch (const S3DownloadException& e) {
            // Two cases end here: a 206 answer, refused although it is in the success range, and a
            // repeated Content-MD5 header, which leaves no single digest to compare with.
            EXPECT_EQ(kind, "s3");
            if (std::string(c.fault) == "partial") {
                EXPECT_EQ(e.message(), "S3 download failed with status code: 206 for file: data.h5");
                EXPECT_EQ(e.statusCode(), std::optional<int>(206));
            }
        } catch (const rest::RequestError& e) {
            // Reached by the cut bodies when the client notices the broken transfer itself.
            EXPECT_NE(kind.find("request"), std::string::npos) << e.toString().toStdString();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected failure: " << e.what();
        }
        EXPECT_EQ(fileBytes(dest()), "the good copy");
        EXPECT_FALSE(QFile::exists(dest() + ".part"));
    }
    EXPECT_EQ(runningDownloadCount(), 0);
}

// Tens of chunks of a MiB each, more than the hasher holds at once: the digest computed
// while the bytes arrive is the whole object's, so a good one lands byte for byte and a
// wrong announced one is caught with the right computed digest.
TEST_F(TransferTest, LargeDownloadIsHashedWhileArrivingAndAWrongDigestIsCaught) {
    // 24 MiB, less the 13 bytes cut off below, gives 25165811 bytes. The server sends that in 24
    // chunks of a MiB, the last one 13 bytes short.
    QByteArray big(24 << 20, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run. They do not repeat from chunk to chunk, so
    // chunks hashed in the wrong order would give another digest.
    std::mt19937_64 random(7);
    // The bound i + 8 <= size keeps the copy inside the array. As the size is still a multiple of
    // 8 at this point, no byte is left uninitialised.
    for (qsizetype i = 0; i + 8 <= big.size(); i += 8) {
        const std::uint64_t word = random();
        std::memcpy(big.data() + i, &word, 8);
    }
    big.chop(13);  // not a whole number of hashing steps
    // The object is stored through a signed PUT, so the large body travels the client's sending
    // side before it is downloaded.
    rest::RequestOptions put = client_->prepare("PUT", server().presign("PUT", "vardelo-data/run/data.h5"));
    put.body = rest::RequestBody::bytes(big);
    put.responseType = rest::ResponseType::Plain;
    // Stops here if the object was not stored; the downloads below would otherwise run against the
    // small object from SetUp and fail for a misleading reason.
    ASSERT_EQ(client_->fetch(put).get(kWait).statusCode, 200);
    server().setConfig({{"get_digest", "content-md5"}, {"chunk_size", 1 << 20}});

    download(dest(), big.size()).get(kWait);
    // Compared inside EXPECT_TRUE and not with EXPECT_EQ, which would print both arrays of about
    // 25 million bytes on a mismatch.
    EXPECT_TRUE(fileBytes(dest()) == big);
    EXPECT_TRUE(logText().contains("MD5 checksum verified for downloaded file: data.h5."));

    server().addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "wrong_md5"}, {"times", 1}});
    auto f = download(dest(), big.size());
    f.wait(kWait);
    ASSERT_TRUE(f.hasError());
    try {
        std::rethrow_exception(f.error());
    } catch (const ChecksumException& e) {
        // The storage announced a wrong digest but sent the right bytes, so the computed one must
        // match the content. Hashing that skipped or repeated a chunk would show here, and not in
        // the refusal alone.
        EXPECT_EQ(e.computed(), md5Hex(big));
        EXPECT_NE(e.expected(), e.computed());
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected failure: " << e.what();
    }
    // The copy from the first download is still whole, as the refused one went to the ".part"
    // file.
    EXPECT_TRUE(fileBytes(dest()) == big);
    EXPECT_FALSE(QFile::exists(dest() + ".part"));
    EXPECT_EQ(runningDownloadCount(), 0);
}

TEST_F(TransferTest, WithoutDigestTheSizeDecides) {
    server().setConfig({{"get_digest", "none"}});
    // Records 300022 bytes for an object of 300017. With no digest announced, the five missing
    // bytes are the only sign that something is wrong.
    auto f = download(dest(), data_.size() + 5);
    f.wait(kWait);
    try {
        std::rethrow_exception(f.error());
    } catch (const S3DownloadException& e) {
        // The text puts the size that arrived first and the recorded size second; swapping them
        // would mislead whoever reads the log.
        EXPECT_EQ(e.toString(), QStringLiteral("S3DownloadException: Downloaded size (%1 bytes) does not match "
                                               "expected size (%2 bytes) for file: data.h5")
                                    .arg(data_.size())
                                    .arg(data_.size() + 5));
    } catch (...) {
        ADD_FAILURE() << "no size failure";
    }
    EXPECT_FALSE(QFile::exists(dest()));
    EXPECT_FALSE(QFile::exists(dest() + ".part"));

    // An empty object with no digest: fine for 0 bytes, refused for 5.
    server().putObject("vardelo-data/run/data.h5", QByteArray());
    // No data chunk arrives for an empty object, so the file has to be created without one. A
    // destination that came to exist only with the first write would be missing here.
    download(dest(), 0).get(kWait);
    EXPECT_TRUE(QFile::exists(dest()));
    EXPECT_EQ(QFileInfo(dest()).size(), 0);
    QFile::remove(dest());
    // Zero bytes received are still compared with the record; an empty answer is not taken as an
    // unknown size.
    EXPECT_THROW(download(dest(), 5).get(kWait), S3DownloadException);
    EXPECT_FALSE(QFile::exists(dest()));
}

// The record's checksum is the last word: bytes that match what the storage announces but
// not the record are refused; a record digest in any case is taken, one that is no MD5 text
// is logged and left out, and without storage digests the record alone decides.
TEST_F(TransferTest, TheRecordsChecksumDecidesOverTheStoragesOwnDigest) {
    // The digest the storage announces and the one in the record are set separately, so each row
    // shows which of the two decides.
    struct Case {
        const char* what;
        const char* getDigest;
        QString recordMd5;
        bool accepted;
    };
    const QString right = md5Hex(data_);
    // A well-formed MD5, that of the content with one byte added. It is refused because it differs
    // and not because of its form, which is what the last row covers.
    const QString wrong = md5Hex(data_ + "x");
    const Case cases[] = {
        {"right, storage announces etag", "etag", right, true},
        {"right in upper case", "content-md5", right.toUpper(), true},
        {"wrong, storage announces its own", "both", wrong, false},
        {"wrong, storage announces nothing", "none", wrong, false},
        {"not an MD5 text", "etag", "not-a-digest", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lines_.clear();
        QFile::remove(dest());
        server().setConfig({{"get_digest", c.getDigest}});
        DownloadOptions o;
        o.recordMd5 = c.recordMd5;
        auto f = download(dest(), data_.size(), std::move(o));
        // A time-out fails here, so that a download still running is not mistaken for one that was
        // refused.
        ASSERT_TRUE(f.wait(kWait));
        if (c.accepted) {
            EXPECT_TRUE(f.hasValue());
            EXPECT_EQ(fileBytes(dest()), data_);
        } else {
            ASSERT_TRUE(f.hasError());
            EXPECT_THROW(std::rethrow_exception(f.error()), ChecksumException);
            EXPECT_FALSE(QFile::exists(dest()));
        }
        EXPECT_FALSE(QFile::exists(dest() + ".part"));
        // The warning belongs to the one row whose text is no MD5. The upper-case digest must not
        // cause it, and the clear at the top of the loop keeps a row from seeing another row's
        // warning.
        EXPECT_EQ(logText().contains("gives no usable MD5 checksum"), c.recordMd5 == "not-a-digest");
    }
    server().setConfig({{"get_digest", "etag"}});
}

// Silence ends a download, before the headers or after some bytes, with its own failure and
// no temporary file; a slow but steady answer is not silence.
TEST_F(TransferTest, ADownloadThatReceivesNothingForTheIdleTimeFails) {
    // Short enough for a quick test, yet well below the 20 seconds of silence the faults hold for,
    // so the client's own limit ends the transfer and not the server.
    setDownloadIdleTimeout(std::chrono::milliseconds(1500));
    struct Case {
        ordered_json fault;
        bool fails;
    };
    // Three silent cases: no answer at all, headers without a body, and silence after 100000
    // bytes. The fourth sends 65536 bytes each half second, five chunks for this object, so it
    // takes about two seconds in total, more than the idle limit, while no single gap reaches it.
    const Case cases[] = {
        {{{"action", "hold"}, {"seconds", 20}}, true},
        {{{"action", "stall"}, {"after", 0}, {"seconds", 20}}, true},
        {{{"action", "stall"}, {"after", 100000}, {"seconds", 20}}, true},
        {{{"action", "slow_body"}, {"chunk_size", 65536}, {"chunk_delay", 0.5}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.dump());
        server().clearFaults();
        QFile::remove(dest());
        // The cases are const, so the fields common to all faults are added to a copy.
        ordered_json rule = c.fault;
        rule["method"] = "GET";
        rule["path_prefix"] = "/s3/";
        server().addFault(rule);
        auto f = download(dest(), data_.size());
        ASSERT_TRUE(f.wait(60000));
        if (c.fails) {
            ASSERT_TRUE(f.hasError());
            try {
                std::rethrow_exception(f.error());
            } catch (const DownloadStalledException& e) {
                // The 1500 ms limit is reported as 2 whole seconds; cutting the fraction off would
                // say 1.
                EXPECT_EQ(e.seconds(), 2);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "another failure: " << e.what();
            }
            EXPECT_FALSE(QFile::exists(dest()));
        } else {
            EXPECT_TRUE(f.hasValue());
            EXPECT_EQ(fileBytes(dest()), data_);
        }
        EXPECT_FALSE(QFile::exists(dest() + ".part"));
    }
    server().clearFaults();
    // The limit is not part of the fixture, so a test that follows would run with 1.5 seconds if
    // it were left.
    setDownloadIdleTimeout(kDefaultDownloadIdleTimeout);
}

// The reading and writing do not wait for the UI thread: while it is held busy (no event
// handled), the ".part" file grows.
TEST_F(TransferTest, ADownloadGoesOnWhileTheUiThreadIsBusy) {
    // Five chunks with 0.2 seconds between them: enough time left, once the first bytes are there,
    // for the file to grow while this thread is held.
    auto f = startSlowDownload(65536, 0.2);
    ASSERT_FALSE(f.isFinished());
    const qint64 before = QFileInfo(dest() + ".part").size();
    ASSERT_GT(before, 0);
    // Held: no event of this thread is handled until the file grew (or the limit passed).
    QDeadlineTimer held(60000);
    qint64 grown = before;
    // The loop sleeps and handles no events on purpose; handling them would let a download that
    // depends on this thread pass too. The existing destination is a way out as well, since a
    // download that completes gives up its ".part" name and that file would not grow any more.
    while (grown <= before && !QFile::exists(dest()) && !held.hasExpired()) {
        QThread::msleep(20);
        // QFileInfo gives size 0 for a missing file, so the larger of the two sizes is right both
        // before and after the file takes its final name.
        grown = std::max(QFileInfo(dest() + ".part").size(), QFileInfo(dest()).size());
    }
    EXPECT_GT(grown, before);
    ASSERT_TRUE(f.wait(kWait));
    EXPECT_TRUE(f.hasValue());
    EXPECT_EQ(fileBytes(dest()), data_);
    server().clearFaults();
}

// The program ends while a download runs on its worker thread: the download is cancelled, its
// ".part" file removed and its thread ended, and the caller has the failure when
// endDownloads returns; a download started afterwards works as before.
TEST_F(TransferTest, TheProgramsEndStopsARunningDownloadAndKeepsNothing) {
    // At one second for each of 19 chunks the transfer would need well over ten seconds, so it is
    // certain to be still running when endDownloads is called.
    auto f = startSlowDownload(16384, 1.0);
    ASSERT_FALSE(f.isFinished());
    ASSERT_TRUE(QFile::exists(dest() + ".part"));
    ASSERT_EQ(runningDownloadCount(), 1);

    endDownloads();
    // Checked with no event handling in between: endDownloads itself must settle the future,
    // because at the program's end no event loop may be left to deliver a result.
    ASSERT_TRUE(f.isFinished());
    ASSERT_TRUE(f.hasError());
    const auto error = rest::asRequestError(f.error());
    ASSERT_TRUE(error.has_value());
    // The caller gets the same kind of error as for a cancelled token, so ending the program needs
    // no handling of its own.
    EXPECT_EQ(error->kind(), rest::RequestError::Kind::Cancel);
    EXPECT_FALSE(QFile::exists(dest() + ".part"));
    EXPECT_FALSE(QFile::exists(dest()));
    EXPECT_EQ(runningDownloadCount(), 0);
    // Its result is handed over once: the worker's own post changes nothing.
    endDownloads();
    // Lets through anything the worker had posted to this thread before it ended. Were that
    // handled as a second result, the future would be settled twice.
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.hasError());

    server().clearFaults();
    // Shows that endDownloads leaves no lasting closed state behind: the same destination can be
    // downloaded again in the same process.
    auto again = download(dest(), data_.size());
    ASSERT_TRUE(again.wait(kWait));
    EXPECT_TRUE(again.hasValue());
    EXPECT_EQ(fileBytes(dest()), data_);
}

// A byte now and then keeps the idle wait from ever firing; the rate floor ends the download
// with its own text and keeps nothing. A download well above the floor passes.
TEST_F(TransferTest, ADownloadThatDripsBelowItsRateFloorEndsWithItsOwnText) {
    // The drip sends a byte each half second, so the gaps stay below this limit and the idle rule
    // cannot be the one that ends the download.
    setDownloadIdleTimeout(std::chrono::milliseconds(1500));
    // The floor asks for 4096 bytes in 2 seconds, and the drip delivers about 4 in that time.
    setDownloadRateFloor({4096, std::chrono::milliseconds(2000)});
    server().addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "slow_body"},
                       {"chunk_size", 1}, {"chunk_delay", 0.5}});
    auto dripping = download(dest(), data_.size());
    ASSERT_TRUE(dripping.wait(60000));
    ASSERT_TRUE(dripping.hasError());
    const auto error = rest::asRequestError(dripping.error());
    ASSERT_TRUE(error.has_value()) << rest::errorText(dripping.error()).toStdString();
    EXPECT_EQ(error->kind(), rest::RequestError::Kind::TooSlow);
    // Both numbers in the text come from the floor set above, with the window of 2000 ms written
    // as 2 seconds.
    EXPECT_EQ(downloadFailureText(dripping.error()),
              "The download stopped: less than 4096 bytes arrived in 2 seconds");
    EXPECT_FALSE(QFile::exists(dest() + ".part"));
    EXPECT_FALSE(QFile::exists(dest()));

    server().clearFaults();
    // 8192 bytes each tenth of a second is about 160000 in the two-second window, some forty times
    // the floor. The 37 chunks take more than three seconds, so the download outlasts a full
    // window and is really measured.
    server().addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "slow_body"},
                       {"chunk_size", 8192}, {"chunk_delay", 0.1}});
    auto steady = download(dest(), data_.size());
    ASSERT_TRUE(steady.wait(60000));
    EXPECT_TRUE(steady.hasValue()) << rest::errorText(steady.error()).toStdString();
    EXPECT_EQ(fileBytes(dest()), data_);
    server().clearFaults();
    // Both limits apply to downloads in general and not to this client, so later tests need the
    // defaults back.
    setDownloadRateFloor(kDefaultDownloadRateFloor);
    setDownloadIdleTimeout(kDefaultDownloadIdleTimeout);
}

// A caller's cancelled token stops the download once every caller sharing it has stopped it;
// the ".part" file goes and nothing takes the destination's name.
TEST_F(TransferTest, AStoppedDownloadEndsAndKeepsNothing) {
    // At half a second for each of 19 chunks the transfer lasts about nine seconds, time enough to
    // cancel one caller, watch it go on and then cancel the other.
    server().addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "slow_body"},
                       {"chunk_size", 16384}, {"chunk_delay", 0.5}});
    rest::CancelToken first;
    rest::CancelToken second;
    DownloadOptions o1;
    // The options and the local variable refer to one cancel state: cancelling "first" later
    // reaches the download that was given it here.
    o1.cancel = first;
    auto received = std::make_shared<qint64>(0);
    o1.onReceiveProgress = [received](qint64 r, qint64) { *received = r; };
    auto a = download(dest(), data_.size(), std::move(o1));
    DownloadOptions o2;
    o2.cancel = second;
    // Same destination while the first runs, so this call joins that transfer. Its token counts
    // separately: one caller giving up must not take the file from the other.
    auto b = download(dest(), data_.size(), std::move(o2));
    QDeadlineTimer limit(60000);
    while (!(*received > 0 && QFileInfo(dest() + ".part").size() > 0) && !a.isFinished() &&
           !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(a.isFinished());
    ASSERT_TRUE(QFile::exists(dest() + ".part"));

    first.cancel("the tab was closed");
    // The other caller still wants it: the transfer goes on.
    const qint64 before = *received;
    QDeadlineTimer more(60000);
    // Waits for more than one further chunk. Bytes that were already on their way when the first
    // token was cancelled could make up a single chunk and would prove nothing.
    while (*received <= before + 16384 && !a.isFinished() && !more.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(a.isFinished());
    EXPECT_GT(*received, before);

    second.cancel("the tab was closed");
    ASSERT_TRUE(a.wait(kWait));
    ASSERT_TRUE(a.hasError());
    // No wait of its own: the shared transfer settles both futures, so when the first is finished
    // the second has to be as well.
    ASSERT_TRUE(b.isFinished());
    const auto error = rest::asRequestError(a.error());
    ASSERT_TRUE(error.has_value()) << rest::errorText(a.error()).toStdString();
    EXPECT_EQ(error->kind(), rest::RequestError::Kind::Cancel);
    // A stop asked for by the user has its own text and does not read like a network failure.
    EXPECT_EQ(downloadFailureText(a.error()), download_failure_texts::kStopped);
    EXPECT_FALSE(QFile::exists(dest() + ".part"));
    EXPECT_FALSE(QFile::exists(dest()));
    EXPECT_EQ(runningDownloadCount(), 0);

    // A token cancelled before the download starts stops it at once.
    rest::CancelToken early;
    // Cancelled before any download knows the token, so there is no later change of state to react
    // to; the start itself has to look at it.
    early.cancel("gone");
    DownloadOptions o3;
    o3.cancel = early;
    auto c = download(dest(), data_.size(), std::move(o3));
    ASSERT_TRUE(c.wait(kWait));
    EXPECT_TRUE(c.hasError());
    EXPECT_FALSE(QFile::exists(dest() + ".part"));
    server().clearFaults();
}

TEST_F(TransferTest, RefusedStatusesAreTheClientsErrorWithoutTheLinksQuery) {
    const QString link = server().presign("GET", "vardelo-data/run/missing.h5");
    // The options are given by position here, with the root second and the logger third, so a
    // change in the order of those fields breaks this call and the one below.
    auto f = downloadAndVerify(*client_, link, dest(), 1, "missing.h5", {{}, root_, log_.get(), {}, {}, {}});
    f.wait(kWait);
    const auto error = rest::asRequestError(f.error());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->statusCode(), 404);
    // A signed link's query is what grants access to the object. The error travels into logs and
    // messages, so the query must be gone from the request it carries as well as from its text.
    EXPECT_FALSE(error->request().urlText().contains("Signature"));
    EXPECT_FALSE(error->toString().contains("Signature"));
    EXPECT_FALSE(QFile::exists(dest() + ".part"));

    // A refused connection: the address is gone, its query with it.
    auto refused = downloadAndVerify(*client_, "http://127.0.0.1:1/s3/x?X-Loopback-Signature=secret", dest(), 1, "x",
                                     {{}, root_, log_.get(), {}, {}, {}});
    // Nothing listens on port 1, so the error comes from the connection and not from an answer. It
    // takes another way through the client than the 404 above and is checked for the same leak.
    refused.wait(kWait);
    const auto refusedError = rest::asRequestError(refused.error());
    ASSERT_TRUE(refusedError.has_value());
    EXPECT_FALSE(refusedError->toString().contains("secret"));
    EXPECT_FALSE(refusedError->request().urlText().contains("secret"));
}

TEST_F(TransferTest, LeftoverPartIsReplacedAndPlantedLinksAreNotFollowed) {
    // Longer than the 300017 bytes to come. If the old file were opened without being emptied,
    // about 700000 old bytes would stay behind the new content.
    writeFile(dest() + ".part", QByteArray(1000000, 'x'));
    download(dest(), data_.size()).get(kWait);
    EXPECT_EQ(fileBytes(dest()), data_);

    // A link planted as the temporary file must not write through to its target.
    QFile::remove(dest());
    const QString victim = dir_.path() + "/victim.txt";
    writeFile(victim, "precious");
    // The ".part" name is easy to predict, so something else can already be there. Opening this
    // link for writing would overwrite the file it points to.
    ASSERT_TRUE(QFile::link(victim, dest() + ".part"));
    download(dest(), data_.size()).get(kWait);
    // The untouched target is the real proof: the destination would read correctly even if the
    // bytes had been written through the link.
    EXPECT_EQ(fileBytes(victim), "precious");
    EXPECT_EQ(fileBytes(dest()), data_);
}

TEST_F(TransferTest, AnAnswerLargerThanTheRecordOrTheBoundStopsThereAndLeavesNoPart) {
    server().addFault({{"method", "GET"}, {"path_prefix", "/s3/"}, {"action", "endless"},
                       {"content_type", "application/octet-stream"}});
    // The bound that applies is the smaller of the recorded size and the download's own limit. A
    // record of 500000 with a limit of 12000 stops at 12000, and a record of 0 with the same limit
    // stops at 0.
    struct Case {
        qint64 recorded;
        std::optional<qint64> maxBytes;
        qint64 bound;
    };
    // A record of size 0 accepts no byte at all, whatever bound the download has of its own;
    // an unknown size (below 0) takes that bound.
    for (const Case& c : {Case{395, std::nullopt, 395}, Case{0, std::nullopt, 0}, Case{0, 12000, 0},
                          Case{500000, 12000, 12000}, Case{-1, 12000, 12000}}) {
        SCOPED_TRACE(c.bound);
        qint64 seen = 0;
        DownloadOptions o;
        o.maxBytes = c.maxBytes;
        o.onReceiveProgress = [&](qint64 received, qint64) { seen = received; };
        auto f = download(dest(), c.recorded, std::move(o));
        f.wait(kWait);
        // The server's body has no end, so a download without a working bound would still be
        // running here when the wait gives up.
        ASSERT_TRUE(f.isFinished());
        ASSERT_TRUE(f.hasError());
        try {
            std::rethrow_exception(f.error());
        } catch (const S3DownloadException& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("The download is larger than the expected %1 bytes for file: data.h5").arg(c.bound));
        }
        // No more than one read of the client's buffer beyond the bound.
        EXPECT_LT(seen, c.bound + 2 * 1024 * 1024);
        // Nothing is written past the bound: an empty record refuses its first byte.
        if (c.bound == 0) {
            // Even progress is not reported: the first bytes are refused before the callback runs.
            EXPECT_EQ(seen, 0);
        }
        EXPECT_FALSE(QFile::exists(dest() + ".part"));
        EXPECT_FALSE(QFile::exists(dest()));
    }
    EXPECT_EQ(runningDownloadCount(), 0);
}

TEST_F(TransferTest, LeftoverPartFilesOfAnEarlierRunAreRemovedAtStart) {
    // Two leftovers at different depths, one beside the good file and one three folders down, so a
    // search of a single level would miss one.
    const QString old = root_ + "/version/old.h5.part";
    const QString nested = root_ + "/a/b/c/deep.png.part";
    ASSERT_TRUE(QDir().mkpath(root_ + "/a/b/c"));
    writeFile(old, "half");
    writeFile(nested, "half");
    writeFile(root_ + "/version/kept.h5", "whole");
    const QString victim = dir_.path() + "/victim.txt";
    writeFile(victim, "precious");
    ASSERT_TRUE(QFile::link(victim, root_ + "/version/planted.part"));
    // A second is added so that the files just written are surely older than the start, even where
    // file times are coarse.
    const auto started = std::filesystem::file_time_type::clock::now() + std::chrono::seconds(1);
    // Written during this run: kept.
    writeFile(root_ + "/version/running.h5.part", "in progress");
    // The time is set by hand to five seconds after the assumed start, as a file written now would
    // count as a leftover.
    std::filesystem::last_write_time((root_ + "/version/running.h5.part").toStdString(),
                                     started + std::chrono::seconds(5));
    // The three are the two leftovers and the planted link. A folder that does not exist adds
    // nothing and causes no failure, as may happen on a first start.
    EXPECT_EQ(removeLeftoverPartFiles({root_, dir_.path() + "/missing"}, started), 3);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_FALSE(QFile::exists(nested));
    // isSymLink looks at the link itself. exists follows it to the target and would say nothing
    // certain about the link.
    EXPECT_FALSE(QFileInfo(root_ + "/version/planted.part").isSymLink());
    EXPECT_EQ(fileBytes(victim), "precious");
    EXPECT_EQ(fileBytes(root_ + "/version/kept.h5"), "whole");
    EXPECT_TRUE(QFile::exists(root_ + "/version/running.h5.part"));
}

TEST_F(TransferTest, DestinationsOutsideTheRootAreRefusedBeforeAnyRequest) {
    server().clearRequests();
    // Three ways out of the root: climbing with "..", a neighbouring folder named outright, and a
    // path that lies inside as text but resolves to the root folder itself, which is no file
    // destination.
    const QStringList outside = {root_ + "/../escaped.h5", dir_.path() + "/elsewhere.h5", root_ + "/version/.."};
    for (const QString& to : outside) {
        SCOPED_TRACE(to.toStdString());
        // Calling get as well makes the check hold whether the refusal is thrown by the call or
        // delivered through the future.
        EXPECT_THROW(download(to, data_.size()).get(kWait), UnsafePathException);
    }
    // The path below this link starts with the root and has no "..", so a comparison of texts
    // would accept it. It is refused only if links are resolved first.
    ASSERT_TRUE(QFile::link(dir_.path(), root_ + "/jump"));
    EXPECT_THROW(download(root_ + "/jump/x.h5", data_.size()).get(kWait), UnsafePathException);
    EXPECT_FALSE(QFile::exists(dir_.path() + "/escaped.h5"));
    EXPECT_FALSE(QFile::exists(dir_.path() + "/x.h5"));
    // The refusals come before the network: a request made and then thrown away would be counted
    // here.
    EXPECT_EQ(countRequests("GET"), 0);
}

TEST_F(TransferTest, TwoDownloadsOfOneDestinationShareOneTransfer) {
    // Small delays between five chunks keep the first transfer running until the second call has
    // been made.
    server().setConfig({{"chunk_size", 65536}, {"chunk_delay", 0.01}});
    server().clearRequests();
    int firstCalls = 0;
    int secondCalls = 0;
    DownloadOptions a;
    a.onReceiveProgress = [&](qint64, qint64) { ++firstCalls; };
    DownloadOptions b;
    b.onReceiveProgress = [&](qint64, qint64) { ++secondCalls; };
    auto first = download(dest(), data_.size(), std::move(a));
    // Another spelling of the same file. The running download has to be found by its resolved
    // path; by the text as given there would be two transfers writing one ".part" file.
    auto second = download(root_ + "/version/../version/data.h5", data_.size(), std::move(b));
    EXPECT_EQ(runningDownloadCount(), 1);
    first.get(kWait);
    second.get(kWait);
    EXPECT_EQ(countRequests("GET"), 1);
    // Sharing the transfer must not cost a caller its progress: the second callback is called too,
    // although no request was made for it.
    EXPECT_GT(firstCalls, 0);
    EXPECT_GT(secondCalls, 0);
    EXPECT_EQ(fileBytes(dest()), data_);
    EXPECT_EQ(runningDownloadCount(), 0);
}

TEST(ExtractMd5, HeadersGiveTheExpectedDigest) {
    const QString hex = "0123456789abcdef0123456789abcdef";
    // Content-MD5 carries the 16 raw digest bytes in base64 where an ETag carries hex digits, so
    // the same digest is prepared in both forms.
    const QString b64 = QString::fromLatin1(QByteArray::fromHex(hex.toLatin1()).toBase64());
    EXPECT_EQ(extractMd5(rest::Headers{{"Content-MD5", b64}}), hex);
    // The quotes are removed and the letters lowered, so the result can be compared with a
    // computed digest as plain text.
    EXPECT_EQ(extractMd5(rest::Headers{{"ETag", "\"" + hex.toUpper() + "\""}}), hex);
    // Content-MD5 is taken before the ETag, and its name is found in lower case too, as HTTP
    // header names do not depend on case.
    EXPECT_EQ(extractMd5(rest::Headers{{"ETag", "\"ffff\""}, {"content-md5", b64}}), hex);
    // An ETag of this form belongs to a multi-part object and is no MD5 of its content. Taken as a
    // digest it would refuse good files, so there is no digest and the size decides.
    EXPECT_EQ(extractMd5(rest::Headers{{"etag", "\"abc-3\""}}), std::nullopt);
    EXPECT_EQ(extractMd5(rest::Headers{}), std::nullopt);
    // A leading zero byte keeps its two digits.
    const QString zeros = "00ff000000000000000000000000000a";
    // Turning each byte into hex without padding would lose the zero in "00" and "0a" and give a
    // text shorter than 32 digits.
    EXPECT_EQ(extractMd5(rest::Headers{{"Content-MD5", QByteArray::fromHex(zeros.toLatin1()).toBase64()}}), zeros);
    // A broken digest is an error and not an absent one: falling back to the size would accept a
    // file whose announced check could not be made.
    EXPECT_THROW(extractMd5(rest::Headers{{"Content-MD5", "not base64!"}}), FormatException);
    // Repeated headers are refused in both shapes, joined by a comma in one value or as two
    // entries. They are refused even when the values agree, as here.
    EXPECT_THROW(extractMd5(rest::Headers{{"Content-MD5", b64 + ", " + b64}}), S3DownloadException);
    EXPECT_THROW(extractMd5(rest::Headers{{"ETag", "\"a\""}, {"ETag", "\"b\""}}), S3DownloadException);
}

TEST(TransferExceptions, TextForms) {
    EXPECT_EQ(S3DownloadException("f.h5").toString(), "S3DownloadException: S3 download failed for file: f.h5");
    EXPECT_EQ(S3DownloadException("f.h5", std::nullopt, 204).message(),
              "S3 download failed with status code: 204 for file: f.h5");
    // A text of its own replaces the whole message, so the file name does not appear unless that
    // text holds it.
    EXPECT_EQ(S3DownloadException("f.h5", QString("custom")).message(), "custom");
    const RemoteFileStatusException status("Remote file status is not secured. Try again download later");
    // This type puts its name before the text in what(), while the upload failure below gives the
    // bare sentence. Code that shows what() to a user has to know which one it holds.
    EXPECT_STREQ(status.what(),
                 "RemoteFileStatusException: Remote file status is not secured. Try again download later");
    EXPECT_STREQ(UploadFailedException().what(), "Failed to upload file after 3 attempts");
    EXPECT_EQ(UploadFailedException().toString(), UploadFailedException().message());
    EXPECT_STREQ(UploadLinkMissingException("run.h5").what(), "The server gave no upload link for run.h5");
}

// ---- upload ------------------------------------------------------------------------

class UploadTest : public TransferTest {
protected:
    // The base set-up must run first, since the source file is written from its folder and
    // content. Requests are cleared last, so the counts in the tests begin with the upload.
    void SetUp() override {
        TransferTest::SetUp();
        source_ = dir_.path() + "/upload.bin";
        writeFile(source_, data_);
        server().clearRequests();
    }
    QString putLink() { return server().presign("PUT", "vardelo-data/run/upload.bin"); }
    // Starts an upload of source_ whose pauses between attempts take no real time. onWait runs in
    // place of a pause, which lets a test change something exactly between two attempts.
    rest::Future<bool> upload(std::function<void(std::chrono::milliseconds)> onWait = {},
                              std::optional<QByteArray> preUploadDigest = std::nullopt) {
        UploadOptions o;
        o.logger = log_.get();
        o.preUploadDigest = std::move(preUploadDigest);
        // The returned future is already finished, so the next attempt follows at once; the length
        // asked for is recorded and checked later. The fixture is captured by pointer and must
        // outlive the upload.
        o.wait = [this, onWait](std::chrono::milliseconds d) {
            waits_.push_back(d.count());
            if (onWait) onWait(d);
            return rest::Future<rest::Unit>::ready(rest::Unit{});
        };
        return uploadFileWithRetry(*client_, source_, putLink(), std::move(o));
    }

    QString source_;
    // One entry in milliseconds for each pause asked for, in order. It is empty when the first
    // attempt succeeds.
    std::vector<long long> waits_;
};

TEST_F(UploadTest, GoodUploadIsVerifiedAndCarriesTheStorageHeaders) {
    // With "none" the storage gives nothing to compare with, and the upload still counts as good
    // after one request.
    for (const char* mode : {"etag", "content-md5", "none"}) {
        SCOPED_TRACE(mode);
        server().setConfig({{"put_digest", mode}});
        server().clearRequests();
        EXPECT_TRUE(upload().get(kWait));
        EXPECT_EQ(server().getObject("vardelo-data/run/upload.bin"), data_);
        const auto requests = server().requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "PUT");
        EXPECT_EQ(requests[0].header("x-ms-blob-type"), std::optional<std::string>("BlockBlob"));
        EXPECT_EQ(requests[0].header("Content-Type"), std::optional<std::string>("application/octet-stream"));
        // The length is announced exactly. Without it the body would have to be sent in chunked
        // form, which signed storage uploads often refuse.
        EXPECT_EQ(requests[0].header("Content-Length"), std::optional<std::string>(std::to_string(data_.size())));
        EXPECT_TRUE(waits_.empty());
    }
    // The log is not cleared between the modes, so these two lines show that at least one of them
    // logged the text.
    EXPECT_TRUE(logText().contains("Upload attempt 1 of 3 for file: " + source_));
    EXPECT_TRUE(logText().contains("Checksum verification successful for " + source_));
}

// The caller's digest stands for the pre-upload one: the file is not read for it again.
TEST_F(UploadTest, CallersDigestIsThePreUploadDigest) {
    // The raw 16 bytes, not hex text; that is the form the option takes.
    const QByteArray right = QCryptographicHash::hash(data_, QCryptographicHash::Md5);
    EXPECT_TRUE(upload({}, right).get(kWait));
    EXPECT_EQ(countRequests("PUT"), 1);

    server().clearRequests();
    // A digest of other content is what a file changed since the caller hashed it looks like.
    auto f = upload({}, QCryptographicHash::hash("other content", QCryptographicHash::Md5));
    f.wait(kWait);
    ASSERT_TRUE(f.hasError());
    EXPECT_THROW(std::rethrow_exception(f.error()), UploadFailedException);
    // A local mismatch uses up its attempt like any other failure, so all three are made although
    // the given digest cannot match on a later one.
    EXPECT_EQ(countRequests("PUT"), 3);
    EXPECT_TRUE(logText().contains("Local checksum mismatch for " + source_));
}

TEST_F(UploadTest, RetriesAfterServerErrorsWithGrowingWaits) {
    // Two uses of the fault make the first two attempts fail and let the third through, so success
    // comes on the last attempt allowed.
    server().addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "status"}, {"status", 500}, {"times", 2}});
    EXPECT_TRUE(upload().get(kWait));
    EXPECT_EQ(countRequests("PUT"), 3);
    // The pause doubles from 2 to 4 seconds. There are two for three attempts, as none follows the
    // last.
    EXPECT_EQ(waits_, (std::vector<long long>{2000, 4000}));
    EXPECT_TRUE(logText().contains("Upload attempt 3 of 3"));
    EXPECT_TRUE(logText().contains("Error while uploading file " + source_));
}

TEST_F(UploadTest, GivesUpAfterThreeWrongDigests) {
    for (const char* fault : {"wrong_etag", "wrong_md5"}) {
        SCOPED_TRACE(fault);
        // The pauses are compared as a whole list, so those of the first round must go before the
        // second.
        waits_.clear();
        server().clearRequests();
        server().clearFaults();
        server().addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", fault}});
        auto f = upload();
        f.wait(kWait);
        ASSERT_TRUE(f.hasError());
        try {
            std::rethrow_exception(f.error());
        } catch (const UploadFailedException& e) {
            EXPECT_STREQ(e.what(), "Failed to upload file after 3 attempts");
        } catch (...) {
            ADD_FAILURE() << "not an UploadFailedException";
        }
        EXPECT_EQ(countRequests("PUT"), 3);
        EXPECT_EQ(waits_, (std::vector<long long>{2000, 4000}));
        // The log still holds the first round's lines, but the two faults are logged with
        // different words, so neither can stand in for the other.
        EXPECT_TRUE(logText().contains(std::string(fault) == "wrong_etag" ? "ETag mismatch for " + source_
                                                                          : "Content-MD5 mismatch for " + source_));
        EXPECT_TRUE(logText().contains("Checksum verification FAILED for " + source_));
    }
}

TEST_F(UploadTest, OtherStatusesFailWithoutVerificationAnd201Counts) {
    // The two faults are used up in order: the first attempt gets 404, the second 201.
    server().addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "put_status"}, {"status", 404}, {"times", 1}});
    server().addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "put_status"}, {"status", 201}, {"times", 1}});
    EXPECT_TRUE(upload().get(kWait));
    EXPECT_EQ(countRequests("PUT"), 2);
    EXPECT_TRUE(logText().contains("Failed to upload file " + source_ + ". Status code: 404"));
    // Counted, not just searched for: the 404 attempt must skip the check, because an answer that
    // refuses the upload says nothing about stored content.
    EXPECT_EQ(logText().count("starting checksum verification"), 1);
}

TEST_F(UploadTest, AFileThatChangesDuringTheUploadNeverSucceeds) {
    server().addFault({{"method", "PUT"}, {"path_prefix", "/s3/"}, {"action", "status"}, {"status", 500}, {"times", 1}});
    // The file is rewritten after the failed first attempt and is then four bytes longer. The
    // digest taken before that attempt stays the reference, so later attempts find a mismatch even
    // when the storage confirms what it received. Taking a new digest for each attempt would
    // accept the changed file.
    auto f = upload([this](std::chrono::milliseconds) { writeFile(source_, data_ + "more"); });
    f.wait(kWait);
    EXPECT_TRUE(f.hasError());
    EXPECT_TRUE(logText().contains("Local checksum mismatch for " + source_ + " (file changed during upload)"));
    EXPECT_EQ(countRequests("PUT"), 3);
}

TEST_F(UploadTest, UnreadableFileFailsBeforeAnyAttempt) {
    source_ = dir_.path() + "/missing.bin";
    auto f = upload();
    f.wait(kWait);
    ASSERT_TRUE(f.hasError());
    // EXPECT_THROW also accepts derived types, so this fixes the family of the failure and leaves
    // its exact class open.
    EXPECT_THROW(std::rethrow_exception(f.error()), std::runtime_error);
    EXPECT_EQ(countRequests("PUT"), 0);
}

TEST_F(UploadTest, DevelopmentStoreLinksGoWithoutTheStorageHeaders) {
    // Makes the loopback server count as the development store, so the links of this test fall
    // under the rule for such links.
    setDevelopmentObjectStoreHost("127.0.0.1");
    EXPECT_TRUE(upload().get(kWait));
    const auto requests = server().requests();
    ASSERT_EQ(requests.size(), 1u);
    // Both headers go together. The upload itself must still work without them, as the comparison
    // of the stored object shows.
    EXPECT_FALSE(requests[0].hasHeader("x-ms-blob-type"));
    EXPECT_FALSE(requests[0].hasHeader("Content-Type"));
    EXPECT_EQ(server().getObject("vardelo-data/run/upload.bin"), data_);
}

// ---- one reading of "no answer" -----------------------------------------------------

// A TLS server on the loopback address with a self-signed certificate, which the client's
// verification refuses.
const char* kTlsServer = R"PY(
import socket, ssl, sys
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    try:
        t = ctx.wrap_socket(c, server_side=True)
        t.recv(65536)
        t.close()
    except Exception:
        pass
    finally:
        c.close()
)PY";

// Fails every request with the one error it holds, as the network gave it.
class FailWith : public rest::Interceptor {
public:
    // Keeps its own copy of the error, so one client can fail the three attempts of an upload with
    // the same one.
    explicit FailWith(rest::RequestError error) : error_(std::move(error)) {}
    // The request is rejected before it leaves the client. This gives the upload failures that no
    // loopback peer could produce during a PUT.
    void onRequest(rest::RequestOptions, rest::RequestHandler handler) override { handler.reject(error_); }

private:
    rest::RequestError error_;
};

// Turns a stored failure into its what() text. The pointer must not be null, as rethrow_exception
// requires an exception. One not derived from std::exception is not caught here and passes on to
// the caller.
QString exceptionText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Each kind of failure as the HTTP client makes it (from loopback peers where one can), then
// read by the sign-in, the upload's log, the download's text, the session's and the agent's
// reachability.
TEST_F(UploadTest, EachFailureHasItsOwnTextOnEveryRoad) {
    QTemporaryDir keys;
    ASSERT_TRUE(keys.isValid());
    QProcess openssl;
    // openssl writes its complaints to the error channel. Merging the two puts them into the
    // output printed when the exit code is not 0.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keys.filePath("key.pem"),
                              "-out", keys.filePath("cert.pem"), "-days", "1", "-subj", "/CN=127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAll().toStdString();
    QFile script(keys.filePath("tls_server.py"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(kTlsServer);
    // Closing writes out what is still buffered; the interpreter started next could otherwise read
    // an incomplete script.
    script.close();
    QProcess tls;
    tls.start(VARDELO_PYTHON, {script.fileName(), keys.filePath("cert.pem"), keys.filePath("key.pem")});
    // The script listens on a port the system picks and prints it once it is listening, so this
    // line both gives the port and says that connections will be taken.
    ASSERT_TRUE(tls.waitForReadyRead(30000));
    const int tlsPort = tls.readLine().trimmed().toInt();
    ASSERT_GT(tlsPort, 0);
    // The script loops without end. This guard stops it however the test is left, including the
    // early return of a failed ASSERT. It is declared after the process it refers to and so is
    // destroyed before it.
    struct TlsStop {
        QProcess& p;
        ~TlsStop() {
            p.kill();
            p.waitForFinished(3000);
        }
    } tlsStop{tls};

    const QString base = server().baseUrl();
    // Makes one request with a client of its own and returns its error. A path is completed with
    // the loopback server's address and a full address is used as it is. An empty "change" is
    // allowed. The client stays alive during the request, because the call waits for the result.
    const auto failureOf = [&](QString url, std::function<void(rest::RequestOptions&)> change) {
        rest::ClientOptions o;
        o.baseUrl = base;
        rest::HttpClient client(o);
        rest::RequestOptions request = client.prepare("GET", url);
        if (change) change(request);
        return vardelo_testing::requestErrorOf(client.fetch(request), 60000);
    };
    // Has to stay alive while the connect time-out is measured: without a listener the connection
    // would be refused at once and give the other kind of error.
    vardelo_testing::StalledListener stalled;
    const rest::RequestError refused =
        failureOf(QStringLiteral("http://127.0.0.1:%1/x").arg(vardelo_testing::unusedPort()), {});
    const rest::RequestError connectTimeout =
        failureOf(QStringLiteral("http://127.0.0.1:%1/x").arg(stalled.port()),
                  [](rest::RequestOptions& r) { r.connectTimeout = rest::Milliseconds(300); });
    // The answer would take 5 seconds against a limit of 0.3, so the wide gap makes the result
    // independent of a slow machine.
    const rest::RequestError receiveTimeout = failureOf("/debug/slow", [](rest::RequestOptions& r) {
        r.query.set("seconds", 5.0);
        r.receiveTimeout = rest::Milliseconds(300);
    });
    // Forty chunks at a tenth of a second would last about 4 seconds. Something keeps arriving, so
    // it is the 0.6-second limit on the whole answer that ends it and not silence.
    const rest::RequestError deadline = failureOf("/debug/trickle", [](rest::RequestOptions& r) {
        r.query.set("chunks", qint64(40));
        r.query.set("interval", 0.1);
        r.answerDeadline = rest::Milliseconds(600);
    });
    // The gaps of 0.3 seconds stay far below the receive limit of 3 seconds, which leaves the rate
    // floor to end the answer. The 40 chunks would last about 12 seconds, long enough for the
    // floor to be judged.
    const rest::RequestError tooSlow = failureOf("/debug/trickle", [](rest::RequestOptions& r) {
        r.query.set("chunks", qint64(40));
        r.query.set("interval", 0.3);
        r.rateFloor = rest::RateFloor{10, rest::Milliseconds(1000)};
        r.receiveTimeout = rest::Milliseconds(3000);  // the floor is judged over it and its window
    });
    // The limit of 1000 is smaller than the 5000 bytes asked for; it returns in the texts below,
    // which name the limit and not the size of the answer.
    const rest::RequestError tooLarge = failureOf("/debug/large", [](rest::RequestOptions& r) {
        r.query.set("bytes", qint64(5000));
        r.maxBodyBytes = 1000;
    });
    const rest::RequestError status500 = failureOf("/debug/status/500", {});
    const rest::RequestError certificate = failureOf(QStringLiteral("https://127.0.0.1:%1/x").arg(tlsPort), {});
    // Made where no peer can make them: a body that found no reader, a refresh that failed.
    const rest::RequestError sendTimeout(rest::RequestError::Kind::SendTimeout, rest::RequestOptions{},
                                         "Sending the request timed out after 10 s");
    const rest::RequestError tokenNotRefreshed(rest::RequestError::Kind::TokenNotRefreshed, rest::RequestOptions{},
                                               kTokenNotRefreshed);

    const QString network = QStringLiteral("NetworkException: Network connection error occurred during login.");
    const QString slow = QStringLiteral("NetworkException: The server answers too slowly.");
    const QString timeoutLine = QStringLiteral("Timeout while uploading file ");
    const QString errorLine = QStringLiteral("Error while uploading file ");
    namespace texts = download_failure_texts;
    // One failure and how each reader has to take it. The columns are independent on purpose: the
    // same error can be a network failure for the sign-in and yet not count against the agent.
    struct Row {
        const char* name;
        rest::RequestError error;
        QString login;       // the sign-in's exception, in its text form
        QString uploadLine;  // the start of the upload attempt's warning
        QString download;
        bool serverUnreachable;
        bool agentUnreachable;
    };
    // The rows that need care are those where readers differ. A connect time-out is logged by the
    // upload as an error, not as a time-out. A slow answer makes the server unreachable but not
    // the agent. A 500 or a refused certificate makes neither unreachable. The receive limit of
    // 300 ms appears as 1 second.
    const Row rows[] = {
        {"refused", refused, network, errorLine, texts::kNetwork, true, true},
        {"connect time-out", connectTimeout, network, errorLine, texts::kNetwork, true, true},
        {"send time-out", sendTimeout, network, timeoutLine, texts::kNetwork, true, true},
        {"receive time-out", receiveTimeout, network, timeoutLine, texts::stalled(1), true, true},
        // The peer began to answer, too slowly: said so, and no agent counted away.
        {"answer deadline", deadline, slow, timeoutLine, texts::kNetwork, true, false},
        {"below the rate floor", tooSlow, slow, errorLine, texts::tooSlow(10, 1), true, false},
        {"too large", tooLarge, "ServerException: Login failed: The answer is too large: more than 1000 bytes",
         errorLine, texts::tooLarge(1000), false, false},
        {"500", status500, "ServerException: Login failed: " + status500.message(), errorLine,
         texts::storageRefused(500), false, false},
        {"token not refreshed", tokenNotRefreshed, "ServerException: Login failed: " + kTokenNotRefreshed, errorLine,
         texts::other(kTokenNotRefreshed), true, false},
        {"certificate", certificate, "ServerException: Login failed: " + certificate.message(), errorLine,
         texts::kCertificate, false, false},
    };
    // Confirms that each peer produced the failure its name promises. If one did not, the
    // mismatches in the table below would point to the wrong place.
    EXPECT_EQ(refused.kind(), rest::RequestError::Kind::ConnectionError);
    EXPECT_EQ(connectTimeout.kind(), rest::RequestError::Kind::ConnectionTimeout);
    EXPECT_EQ(receiveTimeout.kind(), rest::RequestError::Kind::ReceiveTimeout);
    EXPECT_EQ(deadline.kind(), rest::RequestError::Kind::AnswerDeadline);
    EXPECT_EQ(tooSlow.kind(), rest::RequestError::Kind::TooSlow);
    EXPECT_EQ(tooLarge.kind(), rest::RequestError::Kind::TooLarge);
    EXPECT_EQ(status500.kind(), rest::RequestError::Kind::BadResponse);
    EXPECT_EQ(certificate.kind(), rest::RequestError::Kind::BadCertificate);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto failure = std::make_exception_ptr(row.error);
        EXPECT_EQ(exceptionText(loginFailure(row.error)), row.login);
        EXPECT_EQ(downloadFailureText(failure), row.download);
        EXPECT_EQ(isServerUnreachable(failure), row.serverUnreachable);
        EXPECT_EQ(isAgentUnreachable(failure), row.agentUnreachable);
        // The reading as "no answer" applies to errors without a response, so the row with status
        // 500 is left out.
        if (!row.error.hasResponse()) {
            const rest::NoAnswer reading = rest::classifyNoAnswer(row.error);
            // Three readings have fixed texts of their own, and for the rest the error's message
            // is shown as it is. A failed token refresh tells the user that the session has ended
            // and not that the agent failed.
            EXPECT_EQ(agentFailureText(failure),
                      reading == rest::NoAnswer::tooLarge            ? agentAnswerTooLargeText()
                      : reading == rest::NoAnswer::tooSlow           ? agentTooSlowText()
                      : reading == rest::NoAnswer::tokenNotRefreshed ? QString(kSessionEndedNotice)
                                                                     : row.error.message());
        }

        // The upload through a client whose every request fails so.
        lines_.clear();
        rest::HttpClient failing;
        failing.addInterceptor(std::make_shared<FailWith>(row.error));
        UploadOptions o;
        o.logger = log_.get();
        // Pauses end at once; each row makes its three attempts without the six seconds they would
        // otherwise wait.
        o.wait = [](std::chrono::milliseconds) { return rest::Future<rest::Unit>::ready(rest::Unit{}); };
        auto uploaded = uploadFileWithRetry(failing, source_, putLink(), std::move(o));
        ASSERT_TRUE(uploaded.wait(kWait));
        EXPECT_TRUE(uploaded.hasError());
        EXPECT_TRUE(logText().contains(row.uploadLine + source_)) << logText().toStdString();
        // Looks for the other wording as well, since a log holding both lines would pass the check
        // above and still be wrong.
        const QString other = row.uploadLine == timeoutLine ? errorLine : timeoutLine;
        EXPECT_FALSE(logText().contains(other + source_)) << logText().toStdString();
    }
    // A download from the storage behind that certificate says so, not the network text.
    DownloadOptions tlsOptions;
    tlsOptions.root = root_;
    tlsOptions.logger = log_.get();
    // The refusal comes during the TLS handshake, so the expected size of 10 plays no part. It
    // runs through the real download, where the table used only the error by itself.
    auto fromTls = downloadAndVerify(*client_, QStringLiteral("https://127.0.0.1:%1/s3/x").arg(tlsPort), dest(), 10,
                                     "data.h5", std::move(tlsOptions));
    ASSERT_TRUE(fromTls.wait(kWait));
    ASSERT_TRUE(fromTls.hasError());
    EXPECT_EQ(downloadFailureText(fromTls.error()), texts::kCertificate);
    EXPECT_FALSE(QFile::exists(dest() + ".part"));
}

TEST(UploadRules, TimeOutsAndDevelopmentLinks) {
    // The limit is one second for each 100000 bytes, fraction dropped, held between 10 and 1800.
    // So 5555555 bytes give 55, an empty file is raised to 10, and 250000000 bytes would give 2500
    // and are cut to 1800.
    EXPECT_EQ(uploadTimeoutSeconds(0), 10);
    EXPECT_EQ(uploadTimeoutSeconds(5555555), 55);
    EXPECT_EQ(uploadTimeoutSeconds(250000000), 1800);
    setDevelopmentObjectStoreHost("minio");
    // The host occurs twice, in the address and in the query, and both are rewritten while port
    // and signature stay as they were.
    const UploadTarget dev = uploadTarget("http://minio:9000/bucket/k?X-Amz-Signature=s&host=minio:9000");
    EXPECT_FALSE(dev.withHeaders);
    EXPECT_EQ(dev.url, "http://localhost:9000/bucket/k?X-Amz-Signature=s&host=localhost:9000");
    // The host is compared as a whole. This one merely begins with the development name, so the
    // link stays unchanged and keeps its headers.
    const UploadTarget other = uploadTarget("https://minio.example.org:9000/bucket/k?s=1");
    EXPECT_TRUE(other.withHeaders);
    EXPECT_EQ(other.url, "https://minio.example.org:9000/bucket/k?s=1");
    // The right host under another scheme does not make a development link, so the storage headers
    // are still sent.
    EXPECT_TRUE(uploadTarget("ftp://minio:9000/x").withHeaders);
}

}  // namespace
