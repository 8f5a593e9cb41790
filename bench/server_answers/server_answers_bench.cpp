// A server that ignores "limit" answers every dataset search (limit 21, as the newer-datasets
// probe asks) with thousands of entries. A search goes out every second for the run while a
// 100 ms timer fires on the calling (UI) thread; each row gives the UI thread's longest busy
// run: the most CPU time that thread spent between two ticks (busy_ms, unaffected by other
// load on the machine) and the longest wall gap between two ticks beyond their 100 ms
// (gap_ms). Rows: the answer refused for its size (the session's bound per listed record),
// a smaller flood decoded off the UI thread and cut to the limit, and a client without the
// bound, whose 40,000 entries are parsed and decoded off the UI thread.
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
#include <memory>
#include <string>

#include "kaplet_client/kaplet_client.h"
#include "kaplet_client/records/datasets.hpp"
#include "kaplet_fake_server.h"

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

void report(benchmark::State& state, const Run& run) {
  state.SetIterationTime(gSeconds);
  state.counters["busy_ms"] = run.busyMs;
  state.counters["gap_ms"] = run.gapMs;
  state.counters["searches"] = run.searches;
  state.counters["refused"] = run.refused;
  state.counters["kept"] = static_cast<double>(run.mostKept);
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

BENCHMARK(BM_FloodRefusedForItsSize)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SmallerFloodDecodedOffTheUiThread)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FloodWithoutABoundDecodedOffTheUiThread)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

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
