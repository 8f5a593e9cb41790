// A server that ignores "limit" answers every dataset search (limit 21, as the newer-datasets
// probe asks) with thousands of entries. A search goes out every second for the run while a
// 100 ms timer fires on the calling (UI) thread; each row gives the UI thread's longest busy
// run: the most CPU time that thread spent between two ticks (busy_ms, unaffected by other
// load on the machine) and the longest wall gap between two ticks beyond their 100 ms
// (gap_ms). Rows: the answer refused for its size (the session's bound per listed record),
// a smaller flood decoded off the UI thread and cut to the limit, and a client without the
// bound, whose 40,000 entries are parsed and decoded off the UI thread. The last row answers
// every route with a body that never ends: each request is read up to its bound (64 MB, or its
// limit's worth) and refused, several routes at once, as the program's polls would.
//
//   build/bench/server_answers/bench_server_answers [--seconds=N] [benchmark flags]

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>
#include <string>

#include "kaplet_client/kaplet_client.h"
#include "kaplet_client/records/datasets.hpp"
#include "kaplet_fake_server.h"
#include "rest/http_client.h"

namespace {

int gSeconds = 10;
std::unique_ptr<fakes::KapletFakeServer> gServer;

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Run {
  double busyMs = 0;    // the most UI-thread CPU between two ticks
  double gapMs = 0;     // the longest wall gap between two ticks beyond 100 ms
  int searches = 0;
  int refused = 0;
  std::size_t mostKept = 0;
  double uiCopiedMb = 0;  // answer bytes the client copied on the UI thread
};

Run searchFor(int flood, std::optional<qint64> bytesPerEntry) {
  gServer->setConfig({{"search_flood", flood}});
  rest::ClientOptions options;
  options.baseUrl = gServer->baseUrl();
  options.maxBytesPerLimitEntry = bytesPerEntry;
  kaplet_client::KapletClient client(std::make_shared<rest::HttpClient>(options));
  client.setOAuthToken(gServer->accessToken("alice"));
  const kaplet_client::DatasetsApi datasets = client.getDatasetsApi();
  const auto search = kaplet_client::DatasetSearchBuilder().build();

  Run run;
  QElapsedTimer wall;
  wall.start();
  double lastCpu = threadCpuMs();
  qint64 lastTick = wall.elapsed();
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const double cpu = threadCpuMs();
    const qint64 now = wall.elapsed();
    run.busyMs = std::max(run.busyMs, cpu - lastCpu);
    run.gapMs = std::max(run.gapMs, static_cast<double>(now - lastTick - 100));
    lastCpu = cpu;
    lastTick = now;
  });
  ticker.start(100);
  int pending = 0;
  QTimer asker;
  QObject::connect(&asker, &QTimer::timeout, [&] {
    if (pending > 0) return;  // one at a time, as the list's probe
    ++pending;
    datasets.datasetSearchApiV2DatasetsSearchPost(search, 0, 21).onFinished([&](const auto& done) {
      --pending;
      ++run.searches;
      if (done.hasError())
        ++run.refused;
      else if (done.value().data)
        run.mostKept = std::max(run.mostKept, done.value().data->size());
    });
  });
  asker.start(1000);
  QEventLoop loop;
  QTimer::singleShot(gSeconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  asker.stop();
  while (pending > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  gServer->setConfig({{"search_flood", 0}});
  return run;
}

// The ticker of a run: the UI thread's longest busy run and the longest late tick.
struct Ticks {
  explicit Ticks(Run& run) : run_(run) {
    wall_.start();
    lastCpu_ = threadCpuMs();
    lastTick_ = wall_.elapsed();
    ticker_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      const double cpu = threadCpuMs();
      const qint64 now = wall_.elapsed();
      run_.busyMs = std::max(run_.busyMs, cpu - lastCpu_);
      run_.gapMs = std::max(run_.gapMs, static_cast<double>(now - lastTick_ - 100));
      lastCpu_ = cpu;
      lastTick_ = now;
    });
    ticker_.start(100);
  }
  Run& run_;
  QElapsedTimer wall_;
  double lastCpu_ = 0;
  qint64 lastTick_ = 0;
  QTimer ticker_;
};

// The routes the program polls or opens, each answered without end; one request per route at
// a time, a round every second.
Run endlessOnEveryRoute() {
  gServer->addFault({{"path_prefix", "/api/"}, {"action", "endless"}});
  rest::ClientOptions options;
  options.baseUrl = gServer->baseUrl();
  options.maxBytesPerLimitEntry = 512 * 1024;  // the session's bound per listed record
  auto http = std::make_shared<rest::HttpClient>(options);
  struct Route {
    const char* method;
    const char* path;
    int limit;  // 0: none
  };
  const Route routes[] = {
      {"GET", "/api/v3/me", 0},
      {"GET", "/api/v3/scopes", 0},
      {"POST", "/api/v2/datasets/search", 21},
      {"POST", "/api/v2/datasets/search", 100},
      {"POST", "/api/v2/datasets/attributes/", 0},
      {"POST", "/api/v2/datasets/distinct_dates/", 0},
      {"GET", "/api/v2/files/", 100},
      {"GET", "/api/v3/users", 0},
      {"GET", "/api/v3/schemas", 0},
  };
  Run run;
  const rest::AnswerCopyCounts copiedBefore = rest::answerCopyCounts();
  Ticks ticks(run);
  std::vector<bool> pending(std::size(routes), false);
  QTimer asker;
  QObject::connect(&asker, &QTimer::timeout, [&] {
    for (std::size_t i = 0; i < std::size(routes); ++i) {
      if (pending[i]) continue;
      pending[i] = true;
      rest::RequestOptions request = http->prepare(QString::fromLatin1(routes[i].method), QString::fromLatin1(routes[i].path));
      if (routes[i].limit > 0) request.query.set(QStringLiteral("limit"), qint64(routes[i].limit));
      if (request.method == QLatin1String("POST")) request.body = rest::RequestBody::json(nlohmann::ordered_json::object());
      http->fetch(std::move(request)).onFinished([&, i](const auto& done) {
        pending[i] = false;
        ++run.searches;
        if (done.hasError()) ++run.refused;
      });
    }
  });
  asker.start(1000);
  QEventLoop loop;
  QTimer::singleShot(gSeconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  asker.stop();
  while (std::any_of(pending.begin(), pending.end(), [](bool p) { return p; }))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  gServer->clearFaults();
  const rest::AnswerCopyCounts copiedAfter = rest::answerCopyCounts();
  run.uiCopiedMb = static_cast<double>(copiedAfter.onRequestThread - copiedBefore.onRequestThread) / (1 << 20);
  return run;
}

void report(benchmark::State& state, const Run& run) {
  state.SetIterationTime(gSeconds);
  state.counters["busy_ms"] = run.busyMs;
  state.counters["gap_ms"] = run.gapMs;
  state.counters["searches"] = run.searches;
  state.counters["refused"] = run.refused;
  state.counters["kept"] = static_cast<double>(run.mostKept);
  state.counters["ui_copied_mb"] = run.uiCopiedMb;
}

void BM_FloodRefusedForItsSize(benchmark::State& state) {
  for (auto _ : state) report(state, searchFor(40000, 512 * 1024));
}
void BM_SmallerFloodDecodedOffTheUiThread(benchmark::State& state) {
  for (auto _ : state) report(state, searchFor(3000, 512 * 1024));
}
void BM_FloodWithoutABoundDecodedOffTheUiThread(benchmark::State& state) {
  for (auto _ : state) report(state, searchFor(40000, std::nullopt));
}

void BM_EndlessAnswersOnEveryRoute(benchmark::State& state) {
  for (auto _ : state) report(state, endlessOnEveryRoute());
}

BENCHMARK(BM_FloodRefusedForItsSize)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SmallerFloodDecodedOffTheUiThread)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FloodWithoutABoundDecodedOffTheUiThread)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_EndlessAnswersOnEveryRoute)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
      gSeconds = std::max(1, std::atoi(argv[i] + 10));
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  QCoreApplication app(argc, argv);
  gServer = std::make_unique<fakes::KapletFakeServer>();
  gServer->start();
  gServer->reset(true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gServer.reset();
  return 0;
}
