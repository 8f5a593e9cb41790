// Downloads a 1 GiB object with downloadAndVerify (streamed to disk, MD5 while streaming,
// checked against Content-MD5) and with a plain curl of the same link, and prints both
// rates. Two sources: the Python loopback Kaplet server the tests use, and a small C++
// loopback server in this program that sends the object from memory, which shows what
// the client itself reaches when the source is not the limit.
//
// A checked download cannot beat the machine's one-core MD5 rate, so the limit of each row
// is the slower of curl and `openssl speed -evp md5` (run before and after the downloads,
// the faster of the two taken, 16 KiB blocks), and the ratio printed is to that limit.
// Deleting the previous run's 1 GiB file is not timed, on either side.
//
//   bench_transfers [--size-mib=N] [benchmark flags]

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kaplet_fake_server.h"
#include "rest/http_client.h"
#include "utils/download_utils.h"

namespace {

qint64 gSize = qint64(1) << 30;
QByteArray gData;
QString gMd5Base64;
std::unique_ptr<QTemporaryDir> gDir;
std::unique_ptr<fakes::KapletFakeServer> gPython;
QString gPythonLink;
QString gNativeLink;
std::map<std::string, double> gBest;  // benchmark name -> best seconds
std::vector<double> gMd5Rates;         // MB/s of each `openssl speed` run
std::map<std::string, double> gFirstByte;  // source -> curl's least seconds to the first byte

// Serves gData with Content-Length and Content-MD5 to every GET on a loopback port.
class NativeServer {
public:
    NativeServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0)
            throw std::runtime_error("cannot listen on the loopback address");
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~NativeServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    void serve() {
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                       std::to_string(gData.size()) + "\r\nContent-MD5: " + gMd5Base64.toStdString() +
                                       "\r\nConnection: close\r\n\r\n";
            sendAll(c, answer.data(), answer.size());
            sendAll(c, gData.constData(), static_cast<std::size_t>(gData.size()));
            ::shutdown(c, SHUT_WR);
            while (::recv(c, buf, sizeof buf, 0) > 0) {
            }
            ::close(c);
        }
    }
    static void sendAll(int c, const char* p, std::size_t n) {
        while (n > 0) {
            const ssize_t sent = ::send(c, p, std::min<std::size_t>(n, 1 << 22), MSG_NOSIGNAL);
            if (sent <= 0) return;
            p += sent;
            n -= static_cast<std::size_t>(sent);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
std::unique_ptr<NativeServer> gNative;

void setUp() {
    gDir = std::make_unique<QTemporaryDir>();
    QDir().mkpath(gDir->path() + "/data");
    gData.resize(gSize);
    std::mt19937_64 random(42);
    auto* words = reinterpret_cast<std::uint64_t*>(gData.data());
    for (qint64 i = 0; i < gSize / 8; ++i) words[i] = random();
    gMd5Base64 = QString::fromLatin1(QCryptographicHash::hash(gData, QCryptographicHash::Md5).toBase64());

    gPython = std::make_unique<fakes::KapletFakeServer>();
    gPython->start();
    gPython->setConfig({{"get_digest", "content-md5"}, {"chunk_size", 1 << 20}, {"link_lifetime", 36000}});
    // The object goes in through its presigned PUT link.
    rest::HttpClient client;
    rest::RequestOptions put = client.prepare("PUT", gPython->presign("PUT", "vardelo-data/bench/big.bin"));
    put.body = rest::RequestBody::bytes(gData);
    put.responseType = rest::ResponseType::Plain;
    client.fetch(put).get();
    gPythonLink = gPython->presign("GET", "vardelo-data/bench/big.bin");

    gNative = std::make_unique<NativeServer>();
    gNativeLink = QStringLiteral("http://127.0.0.1:%1/s3/big.bin?X-Signature=bench").arg(gNative->port());
}

void tearDown() {
    gNative.reset();
    gPython.reset();
    gDir.reset();
}

void downloadWithDigest(benchmark::State& state, const QString& link) {
    rest::HttpClient client;
    const QString dest = gDir->path() + "/data/big.bin";
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(dest);
        state.ResumeTiming();
        vardelo::DownloadOptions options;
        options.root = gDir->path() + "/data";
        vardelo::downloadAndVerify(client, link, dest, gSize, "big.bin", options).get();
    }
    state.SetBytesProcessed(state.iterations() * gSize);
}

void curlDownload(benchmark::State& state, const QString& link, const std::string& source) {
    const QString dest = gDir->path() + "/data/curl.bin";
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(dest);
        state.ResumeTiming();
        QProcess curl;
        curl.start(CURL_PROGRAM, {"-s", "-f", "-o", dest, "-w", "%{time_starttransfer}", link});
        if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
            state.SkipWithError("curl failed");
            continue;
        }
        const double firstByte = curl.readAllStandardOutput().trimmed().toDouble();
        auto [it, inserted] = gFirstByte.emplace(source, firstByte);
        if (!inserted) it->second = std::min(it->second, firstByte);
    }
    state.SetBytesProcessed(state.iterations() * gSize);
}

void BM_PythonServer_DownloadAndVerify(benchmark::State& s) { downloadWithDigest(s, gPythonLink); }
void BM_PythonServer_Curl(benchmark::State& s) { curlDownload(s, gPythonLink, "PythonServer"); }
void BM_NativeServer_DownloadAndVerify(benchmark::State& s) { downloadWithDigest(s, gNativeLink); }
void BM_NativeServer_Curl(benchmark::State& s) { curlDownload(s, gNativeLink, "NativeServer"); }

#define BENCH_TRANSFER(fn) BENCHMARK(fn)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->UseRealTime()
BENCH_TRANSFER(BM_PythonServer_DownloadAndVerify);
BENCH_TRANSFER(BM_PythonServer_Curl);
BENCH_TRANSFER(BM_NativeServer_DownloadAndVerify);
BENCH_TRANSFER(BM_NativeServer_Curl);

class BestTimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const double seconds = run.GetAdjustedRealTime();  // the unit is s
            auto [it, inserted] = gBest.emplace(run.run_name.function_name, seconds);
            if (!inserted && seconds < it->second) it->second = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// One-core MD5 rate in MB/s from `openssl speed -evp md5` at its largest default block
// (16384 bytes; the figures there are in 1000s of bytes per second), or 0.
double opensslMd5Rate() {
    QProcess speed;
    speed.start(QStringLiteral("openssl"), {"speed", "-evp", "md5", "-seconds", "3", "-bytes", "16384"});
    if (!speed.waitForFinished(60000) || speed.exitCode() != 0) return 0;
    for (const QByteArray& line : speed.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 2 && fields[0] == "md5" && fields[1].endsWith('k')) return fields[1].chopped(1).toDouble() / 1000;
    }
    return 0;
}

void printSummary() {
    const double mib = double(gSize) / (1 << 20);
    auto rate = [&](const std::string& name) {
        auto it = gBest.find(name);
        return it == gBest.end() || it->second <= 0 ? 0.0 : double(gSize) / 1e6 / it->second;
    };
    double md5 = 0;
    for (double r : gMd5Rates) md5 = std::max(md5, r);
    std::printf("\nBest of 3, %.0f MiB object (MB/s = 10^6 bytes per second):\n", mib);
    std::printf("  MD5 on one core (openssl speed -evp md5, 16 KiB blocks):");
    for (double r : gMd5Rates) std::printf(" %.1f", r);
    std::printf(" MB/s, limit taken %.1f MB/s\n", md5);
    for (const char* source : {"PythonServer", "NativeServer"}) {
        const double ours = rate(std::string("BM_") + source + "_DownloadAndVerify");
        const double curl = rate(std::string("BM_") + source + "_Curl");
        const double limit = curl > 0 && md5 > 0 ? std::min(curl, md5) : 0.0;
        std::printf("  %-13s downloadAndVerify %8.1f MB/s   curl %8.1f MB/s   ours/curl %.2f   ours/MD5 %.2f   "
                    "ours/min(curl, MD5) %.2f\n",
                    source, ours, curl, curl > 0 ? ours / curl : 0.0, md5 > 0 ? ours / md5 : 0.0,
                    limit > 0 ? ours / limit : 0.0);
    }
    std::printf("  curl's least time to the first byte:");
    for (const auto& [source, seconds] : gFirstByte) std::printf(" %s %.3f s", source.c_str(), seconds);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    // The application log and folders go to a folder of the run, not the user's.
    QTemporaryDir appData;
    qputenv("LOCALAPPDATA", appData.path().toUtf8());
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size-mib=", 11) == 0) gSize = qint64(std::atoll(argv[i] + 11)) << 20;
    }
    benchmark::Initialize(&argc, argv);
    setUp();
    gMd5Rates.push_back(opensslMd5Rate());
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    gMd5Rates.push_back(opensslMd5Rate());
    printSummary();
    tearDown();
    benchmark::Shutdown();
    return 0;
}
