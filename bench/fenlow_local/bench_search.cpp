// Full-text dataset search with scope, ranking, date and attribute filters over 100,000
// datasets (two file versions and three attributes each). Target: under 20 ms per search.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "fenlow/dataset_dao.h"
#include "fenlow/fenlow_db.h"

using namespace fenlow;

namespace {

// Builds one populated database in a temporary folder and times two searches against it. A single
// fixture, created on the first call to the accessor, owns both folder and database, and the two
// benchmarks share it and only read from it. Its constructor writes scopes, then attribute pairs,
// then datasets with their files and links, because each later row stores ids returned by earlier
// inserts. The entry point touches the fixture before running any benchmark, so the build stays
// out of the measured time.
constexpr int kDatasets = 100000;
constexpr int kScopes = 5;

const char* kWords[] = {"fridge",   "cooldown", "qubit",   "resonator", "sweep",   "flux",     "bias",     "readout",
                        "hahn",     "ramsey",   "echo",    "rabi",      "chevron", "coupler",  "drive",    "pulse",
                        "noise",    "thermal",  "magnet",  "field",     "cavity",  "photon",   "phonon",   "lattice",
                        "sample",   "wafer",    "anneal",  "etch",      "mask",    "layer",    "gate",     "voltage",
                        "current",  "power",    "signal",  "mixer",     "filter",  "ampl",     "phase",    "tomography",
                        "benchmark", "crosstalk", "leakage", "decay",   "lifetime", "coherence", "detuning", "offset"};
// Derived from the array, so words can be added freely; doing so changes which words the seeded
// generator picks.
constexpr int kWordCount = int(sizeof(kWords) / sizeof(kWords[0]));

// Two different n, or two different kinds, give different ids, and kind must fit in four hex
// digits. For example, uuid(2, 0x5c0e) gives 00000002-5c0e-41d1-80b4-00c04fd430c8. The result has
// 36 characters plus the terminator, which fits the 40-byte buffer.
std::string uuid(int n, int kind) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-41d1-80b4-00c04fd430c8", n, kind);
  return buf;
}

class Fixture {
 public:
  Fixture() {
    // A writable array, because mkdtemp replaces the X characters in place with the name of the
    // folder it creates.
    char tmpl[] = "/tmp/fenlow_bench_XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir_ = tmpl;
    db_ = std::make_unique<FenlowDb>(dir_ + "/sql/kaplet_db.sql");
    fill();
  }
  ~Fixture() {
    // The close is awaited first, since db_ is destroyed only after this body, when its folder is
    // already gone.
    db_->close().get();
    std::filesystem::remove_all(dir_);
  }
  FenlowDb& db() { return *db_; }
  std::string scopeUuid(int i) const { return uuid(i, 0x5c0e); }

 private:
  void fill() {
    // All inserts share one transaction, which avoids a commit per row. The get() at its end
    // waits, so fill() does not go on to ANALYZE before the rows are in.
    db_->transaction([this](Connection& c) {
         // The fixed seed repeats the same number sequence on every run. Adding or removing a draw
         // shifts all the data generated after it.
         std::mt19937 rng(42);
         auto word = [&] { return std::string(kWords[rng() % kWordCount]); };
         const DateTime start = utcDateTime(2023, 1, 1);
         std::vector<std::int64_t> scopeIds;
         for (int s = 0; s < kScopes; ++s) {
           scopeIds.push_back(*insertRow(c, db_->scopes(),
                                         ScopesCompanion{.uuid = scopeUuid(s), .created = start, .modified = start,
                                                         .name = "scope " + std::to_string(s), .description = "",
                                                         .archived = false}));
         }
         // Attribute pairs per scope: sample B0..B49, cooler dry/wet, operator op0..op9.
         std::vector<std::vector<std::pair<std::string, std::string>>> pairs = {{}, {}, {}};
         for (int i = 0; i < 50; ++i) pairs[0].emplace_back("sample", "B" + std::to_string(i));
         pairs[1] = {{"cooler", "dry"}, {"cooler", "wet"}};
         for (int i = 0; i < 10; ++i) pairs[2].emplace_back("operator", "op" + std::to_string(i));
         // Maps scope, attribute kind (index into pairs) and value index to the row id. Each scope
         // gets its own 50 + 2 + 10 = 62 rows, 310 in total.
         std::map<std::tuple<int, int, int>, std::int64_t> pairIds;
         for (int s = 0; s < kScopes; ++s)
           for (int k = 0; k < 3; ++k)
             for (int v = 0; v < int(pairs[std::size_t(k)].size()); ++v) {
               const auto& [key, value] = pairs[std::size_t(k)][std::size_t(v)];
               pairIds[{s, k, v}] = *insertRow(c, db_->datasetAttrs(),
                                              DatasetAttrsCompanion{.key = key, .value = value, .scopeId = scopeIds[std::size_t(s)]});
             }
         for (int i = 0; i < kDatasets; ++i) {
           // Round robin, so each scope holds 20,000 datasets.
           const int s = i % kScopes;
           const std::string name = word() + " " + word() + " " + std::to_string(i);
           const std::string desc = word() + " " + word() + " " + word() + " " + word();
           const int v0 = int(rng() % 50), v1 = int(rng() % 2), v2 = int(rng() % 10);
           AttrMap attrs{pairs[0][std::size_t(v0)], pairs[1][std::size_t(v1)], pairs[2][std::size_t(v2)]};
           // Collection times are five minutes apart, so 100,000 datasets span about 347 days.
           // About one in ten gets ranking -1, below the minRanking of 0 that both queries set.
           DatasetsCompanion ds{.uuid = uuid(i, 0xda7a),
                                .collected = start + std::chrono::minutes(5 * i),
                                .created = start,
                                .modified = start,
                                .name = name,
                                .scopeId = scopeIds[std::size_t(s)],
                                .creator = "ada",
                                .description = OptText(desc),
                                .keywords = std::vector<std::string>{word(), word()},
                                .ranking = std::int64_t(rng() % 10 == 0 ? -1 : 0),
                                .synchronized = true};
           std::vector<FilesCompanion> files;
           for (int f = 0; f < 2; ++f) {
             // i * 2 + f keeps file ids distinct across datasets: dataset 3 gets 6 and 7.
             files.push_back(FilesCompanion{.name = "run_" + std::to_string(i),
                                            .filename = "run_" + std::to_string(i) + (f ? ".png" : ".hdf5"),
                                            .uuid = uuid(i * 2 + f, 0xf11e),
                                            .versionId = 1,
                                            .creator = "ada",
                                            .type = f ? LocalFileType::UNKNOWN : LocalFileType::HDF5,
                                            .scopeId = scopeIds[std::size_t(s)],
                                            .collected = start,
                                            .created = start,
                                            .modified = start,
                                            .size = 1000,
                                            .status = LocalFileStatus::complete,
                                            .synchronized = true});
           }
           // Built from the attributes, the dataset and its files, so it must follow the files
           // loop and precede the dataset insert that stores it.
           ds.searchHelper = DatasetDao::generateSearchHelper(attrs, ds, files);
           const std::int64_t d = *insertRow(c, db_->datasets(), ds);
           for (auto& f : files) {
             // The dataset's id exists only after its insert, so the files are completed and
             // written here.
             f.datasetId = d;
             insertRow(c, db_->files(), f);
           }
           // The keys include s, so a dataset links to attribute rows of its own scope. Each key
           // was filled above; operator[] would otherwise yield id 0.
           for (const auto& id : {pairIds[{s, 0, v0}], pairIds[{s, 1, v1}], pairIds[{s, 2, v2}]}) {
             insertRow(c, db_->dsAttrLinks(), DsAttrLinksCompanion{.datasetId = d, .datasetAttrId = id});
           }
         }
       }).get();
    // Gathers table statistics for the query planner, so it has to follow the bulk load.
    db_->customStatement("ANALYZE").get();
  }

  std::string dir_;
  std::unique_ptr<FenlowDb> db_;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_FullTextSearchWithFilters(benchmark::State& state) {
  Fixture& fx = fixture();
  DatasetQuery q;
  // "cool" is not a whole word in kWords; it begins "cooldown" and the attribute key "cooler".
  q.searchQuery = "fridge cool";
  q.scopeUuids = std::vector<std::string>{fx.scopeUuid(2)};
  // Half the datasets have a dry cooler and 8 of 50 samples are listed, so about 8% satisfy both,
  // or 1,600 of the scope's 20,000.
  q.attributes = AttributeFilter{{"cooler", {"dry"}}, {"sample", {"B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8"}}};
  // 31 days after the first collection time; the first 8,928 datasets were collected earlier.
  q.startDate = utcDateTime(2023, 2, 1);
  q.minRanking = 0;
  q.limit = 20;
  std::size_t found = 0;
  for (auto _ : state) {
    // Waiting on get() inside the loop makes each iteration time the complete search.
    auto page = fx.db().datasetDao().getDatasetScopeFileAttrs(q).get();
    found = page.size();
    benchmark::DoNotOptimize(page);
  }
  // Size of the last page returned, not the total number of matches.
  state.counters["results"] = double(found);
}

void BM_FullTextSearchCommonWord(benchmark::State& state) {
  Fixture& fx = fixture();
  DatasetQuery q;
  q.searchQuery = "run";  // every dataset's file names: the widest match
  q.scopeUuids = std::vector<std::string>{fx.scopeUuid(1)};
  q.minRanking = 0;
  q.limit = 20;
  std::size_t found = 0;
  for (auto _ : state) {
    auto page = fx.db().datasetDao().getDatasetScopeFileAttrs(q).get();
    found = page.size();
    benchmark::DoNotOptimize(page);
  }
  state.counters["results"] = double(found);
}

}  // namespace

BENCHMARK(BM_FullTextSearchWithFilters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullTextSearchCommonWord)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("Building %d datasets ...\n", kDatasets);
  const auto t0 = std::chrono::steady_clock::now();
  // Forces the build here, so its duration is printed separately.
  fixture();
  std::printf("fixture ready in %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
