// Memory after big agent answers, and the UI thread while they are read.
//
// 1. Sync Settings opened and closed ten times while the catalogue host serves 300,000
//    connector entries (about 57 MB): resident memory after each closing (target: after ten
//    within 200 MB of after one), and for each opening with a search of all entries the UI
//    thread's CPU time, its longest stall and the entries it looked at itself.
// 2. A 15 MB source list polled for 20 s: the longest gap between two turns of a 100 ms timer
//    on the UI thread beyond its period (target: under 250 ms), and the UI thread's CPU time
//    per pass (target: under 300 ms, a third of what parsing one list costs).
//
//   QT_QPA_PLATFORM=offscreen build/bench/sync_memory/bench_sync_memory [sources]
//
// With "sources" only the second part runs.

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "screens/sync/sync_source/sync_source_list_state.h"
#include "screens/sync/sync_top_bar/sync_settings/packages_tab.h"
#include "screens/sync/sync_top_bar/sync_settings/sync_settings_dialog.h"
#include "settings/settings_manager.h"
#include "bench_program.h"
#include "startup/program_objects.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"
#include "sync_agent_fake.h"
#include "sync_client/default_packages.hpp"
#include "sync_client/sync_mgr.hpp"

namespace {

// The program's objects the bench's pages are handed, made once on first use.


using Json = nlohmann::ordered_json;

double residentMb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2) return 0;
    return fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

Json catalogue(int entries) {
    Json packages = Json::array();
    for (int i = 0; i < entries; ++i)
        packages.push_back({{"package_name", "vd-connector-" + std::to_string(i)},
                            {"display_name", "Connector number " + std::to_string(i)},
                            {"description", "A suggested connector for the benchmark, entry " + std::to_string(i)},
                            {"index_url", "https://index.example/simple/"}});
    return {{"packages", packages}};
}

Json sources(std::size_t bytes) {
    Json list = Json::array();
    std::size_t size = 0;
    for (int id = 1; size < bytes; ++id) {
        Json s = {{"id", id}, {"name", "Source " + std::to_string(id)}, {"connector_identifier", "folder"},
                  {"status", "stopped"}, {"items_total", 10}, {"items_synchronized", 5}, {"items_failed", 0},
                  {"last_update", "2024-05-01T13:05:09.000Z"},
                  {"config_data", {{"path", "/data/" + std::string(120, 'p')}, {"note", std::string(200, 'n')}}}};
        size += s.dump().size() + 1;
        list.push_back(std::move(s));
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Settings, logs and caches of the run in a folder of its own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    QApplication app(argc, argv);
    vardelo::SettingsManager::init();

    fakes::SyncAgentFake agent;
    agent.start();
    benchProgram().services().sync.applyAgentConfig({QStringLiteral("bench"), QStringLiteral("Bench"), agent.baseUrl() + "/", true});
    (void)sync_client::DefaultPackagesMgr::setCatalogueHost(agent.baseUrl());

    const Json doc = catalogue(300000);
    agent.setDocument({{"path", "/default_connectors.json"}, {"json", doc}});
    std::printf("catalogue: %zu entries, %.1f MB\n", doc["packages"].size(), double(doc.dump().size()) / 1e6);
    std::printf("resident before: %.0f MB\n", residentMb());

    const bool sourcesOnly = argc > 1 && std::strcmp(argv[1], "sources") == 0;
    QWidget window;
    window.resize(1200, 900);
    if (!sourcesOnly) window.show();
    double first = 0;
    double last = 0;
    // The UI thread while each opening loads and searches the catalogue.
    QElapsedTimer tickClock;
    tickClock.start();
    qint64 lastTick = 0;
    qint64 stall = 0;
    QTimer uiTicks;
    QObject::connect(&uiTicks, &QTimer::timeout, [&] {
        const qint64 now = tickClock.elapsed();
        stall = std::max(stall, now - lastTick - 100);
        lastTick = now;
    });
    const auto uiCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
    };
    for (int round = 1; round <= (sourcesOnly ? 0 : 10); ++round) {
        const double cpuAtOpen = uiCpuMs();
        const auto lookedAtOpen = vardelo::sync_settings::availableEntriesLookedAt();
        lastTick = tickClock.elapsed();
        stall = 0;
        uiTicks.start(100);
        auto* dialog = vardelo::sync_settings::SyncSettingsDialog::open(&window, benchProgram().services(),
                                                                         vardelo::sync_settings::SyncSettingsDialog::connectorsTab);
        vardelo::sync_settings::PackagesTab* tab = nullptr;
        for (auto* t : dialog->findChildren<vardelo::sync_settings::PackagesTab*>())
            if (t->state().kind() == vardelo::sync_settings::PackageKind::connector) tab = t;
        QElapsedTimer took;
        took.start();
        (void)QTest::qWaitFor([&] { return tab && !tab->state().isLoading() && tab->state().catalogue() != nullptr; },
                              300000);
        const qint64 loaded = took.elapsed();
        // A search of every entry typed into the tab, then cleared; each given 2 s to show.
        if (auto* search = tab ? tab->findChild<QLineEdit*>(QStringLiteral("availableSearch")) : nullptr) {
            search->setText(QStringLiteral("number 29999"));
            QTest::qWait(2000);
            search->clear();
            QTest::qWait(2000);
        }
        uiTicks.stop();
        const double uiCpu = uiCpuMs() - cpuAtOpen;
        const auto lookedAt = vardelo::sync_settings::availableEntriesLookedAt();
        std::printf("opening %2d: UI thread %.0f ms of CPU, longest stall beyond the 100 ms tick %lld ms; "
                    "entries looked at on it %lld, elsewhere %lld\n",
                    round, uiCpu, static_cast<long long>(stall),
                    static_cast<long long>(lookedAt.onMainThread - lookedAtOpen.onMainThread),
                    static_cast<long long>(lookedAt.elsewhere - lookedAtOpen.elsewhere));
        dialog->reject();
        delete dialog;
        QTest::qWait(200);
        last = residentMb();
        if (round == 1) first = last;
        std::printf("opening %2d: catalogue shown after %5lld ms, resident after closing %.0f MB\n", round,
                    static_cast<long long>(loaded), last);
        std::fflush(stdout);
    }
    if (!sourcesOnly)
        std::printf("growth from the first to the tenth: %.0f MB (target: within 200 MB)\n", last - first);

    // A 15 MB source list polled while a 100 ms timer counts the UI thread's gaps.
    const Json list = sources(15u << 20);
    agent.seed({{"sources", list}});
    std::printf("source list: %zu sources, %.1f MB\n", list.size(), double(list.dump().size()) / 1e6);
    vardelo::SyncSourceListState state(benchProgram().services().sync);
    QElapsedTimer clock;
    clock.start();
    qint64 previous = 0;
    qint64 longest = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - previous - 100);
        previous = now;
    });
    ticks.start(100);
    const auto threadCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
    };
    const double cpuBefore = threadCpuMs();
    state.start();
    QTest::qWait(20000);
    const double cpu = threadCpuMs() - cpuBefore;
    std::printf("passes in 20 s: %d, longest UI-thread stall beyond the 100 ms tick: %lld ms (target: under 250 ms)\n",
                state.passesCompleted(), static_cast<long long>(longest));
    std::printf("UI-thread CPU: %.0f ms, %.0f ms a pass (target: under 300 ms)\n", cpu,
                cpu / std::max(1, state.passesCompleted()));
    return 0;
}
