// The shared pieces that show outside text, each fed a megabyte (a refusal detail, a name, an
// identifier, a configuration value): the time from the text handed over to the widget laid
// out and painted once. Target: under 200 ms each (a word-wrapped megabyte took 5 to 95 s).
// The detail panel is also timed for a pass that changes only its counters.
//
//   QT_QPA_PLATFORM=offscreen build/bench/outside_text/bench_outside_text

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>

#include "screens/admin_kit/named_multi_selection.h"
#include "screens/sync/shared/error_box.h"
#include "screens/sync/sync_source/source_delete_dialog.h"
#include "screens/sync/sync_source/source_detail_panel.h"
#include "screens/sync/sync_top_bar/sync_settings/package_cards.h"
#include "bench_program.h"
#include "startup/program_objects.h"
#include "settings/settings_manager.h"
#include "startup/shell_objects.h"
#include "sync_client/default_packages.hpp"
#include "sync_client/serializers.hpp"
#include "ui_common/plain_label.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/inline_error_message.h"
#include "widgets/titled_dialog.h"

namespace {

// The program's objects the bench's pages are handed, made once on first use.


using Json = nlohmann::ordered_json;

// 1 << 20 is 1048576 characters without a single space, so word wrap finds no place to break the
// line.
const std::string kMega(1 << 20, 'x');
// Eight characters a round, so 131072 rounds end at exactly 1048576: the same length as kMega, but
// with a break after each word.
const std::string kMegaWords = [] {
    std::string out;
    while (out.size() < (1u << 20)) out += "refused ";
    return out;
}();

// Shows the widget at that size, lets it lay out and paints it once.
void showAndPaint(QWidget* w, QSize size = QSize(600, 500)) {
    // Sized before it is shown, so the first layout is already made at the final size.
    w->resize(size);
    w->show();
    QApplication::processEvents();
    // The pixmap is thrown away; grab is called because it renders the widget at once, inside the
    // timed part.
    w->grab();
}

// One host window per round: what a row builds in it goes with it.
void timeRow(benchmark::State& state, const std::function<void(QWidget* host)>& build) {
    // Making and showing the empty host is timed too, so each row carries that same small cost on
    // top of its own.
    for (auto _ : state) {
        auto host = std::make_unique<QWidget>();
        host->resize(900, 700);
        host->show();
        QApplication::processEvents();
        build(host.get());
        // A dialog is a window of its own and not part of the host, so whatever build opened is
        // found among the top-level widgets and painted here, still on the clock.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != host.get() && w->isVisible()) w->grab();
        state.PauseTiming();
        // topLevelWidgets returns a list by value, so deleting while walking it is fine. A dialog
        // left open would be found and painted again in the next round, adding to that round's
        // time.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != host.get() && w->inherits("QDialog")) delete w;
        host.reset();
        // Runs what the teardown has queued before the clock starts again; otherwise the next
        // round would pay for it.
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

// Callers decode outside the timed part, so parsing a megabyte record is not counted.
sync_client::SyncSourceReadV1 sourceRecord(const Json& j) {
    return sync_client::customSerializers().decodeAs<sync_client::SyncSourceReadV1>(j);
}

// Two megabytes in one record: the scope identifier and the note in config_data. The other fields
// stay short, the name included.
Json megaSource() {
    return {
        {"id", 1},
        {"name", "beam line"},
        {"connector_identifier", "folder"},
        {"status", "stopped"},
        {"items_total", 10},
        {"items_synchronized", 5},
        {"items_failed", 0},
        {"last_update", "2024-05-01T13:05:09.000Z"},
        {"supports_scope_mapping", true},
        {"scope_mappings", Json::array({{{"id", 1},
                                         {"sync_source_id", 1},
                                         {"scope_identifier", kMega},
                                         {"scope_uuid", "5e7c1a00-0000-4000-8000-000000000010"}}})},
        {"config_data", {{"path", "/data"}, {"note", kMega}}}};
}

// Replaces only the debug hook, with one that drops its text; the other hooks keep their defaults.
vardelo::sync_source::DetailHooks quietHooks() {
    vardelo::sync_source::DetailHooks hooks;
    hooks.debug = [](const QString&) {};
    return hooks;
}

template <class F>
void add(const char* name, F&& f) {
    benchmark::RegisterBenchmark(name, std::forward<F>(f))->Unit(benchmark::kMillisecond);
}

// The rows run later, from RunSpecifiedBenchmarks, when these locals are gone. That is why the
// outer lambdas capture by value; copying a QString only shares its data. The inner ones may
// capture by reference, as timeRow is done with them before it returns.
void registerRows() {
    const QString words = QString::fromStdString(kMegaWords);
    const QString word = QString::fromStdString(kMega);
    add("plainLabel", [=](benchmark::State& s) {
        timeRow(s, [&](QWidget* host) {
            auto* column = new QVBoxLayout(host);
            column->addWidget(vardelo::ui::plainLabel(word, host));
            // A widget added through the layout of a visible host is shown by a queued call, so
            // without this pass it would not be laid out or painted.
            QApplication::processEvents();
        });
    });
    add("InlineErrorMessage", [=](benchmark::State& s) {
        timeRow(s, [&](QWidget* host) {
            auto* column = new QVBoxLayout(host);
            auto* line = new vardelo::InlineErrorMessage(QString(), host);
            column->addWidget(line);
            // Set after the line is in the visible host's layout, as when an error arrives on an
            // open page.
            line->setMessage(words);
            QApplication::processEvents();
        });
    });
    add("ErrorBox", [=](benchmark::State& s) {
        timeRow(s, [&](QWidget* host) {
            auto* column = new QVBoxLayout(host);
            auto* box = new vardelo::ErrorBox(host, true);
            column->addWidget(box);
            box->setError(words);
            QApplication::processEvents();
        });
    });
    add("confirmation dialog", [=](benchmark::State& s) {
        timeRow(s, [&](QWidget* host) {
            // The sentence is put together inside the timed part, so copying the megabyte into it
            // counts.
            vardelo::showConfirmationDialog(
                host, QStringLiteral("Delete API Token"),
                QStringLiteral("Delete token \"%1\"? This cannot be undone.").arg(word), nullptr);
            QApplication::processEvents();
        });
    });
    add("source delete dialog", [](benchmark::State& s) {
        Json j = megaSource();
        // Overwrites the short name, which brings this record to three megabytes.
        j["name"] = kMega;
        const auto record = sourceRecord(j);
        timeRow(s, [&](QWidget* host) {
            vardelo::sync_source::SyncSourceDeleteDialog::open(host, benchProgram().services(), record);
            QApplication::processEvents();
        });
    });
    add("detail panel", [](benchmark::State& s) {
        const auto record = sourceRecord(megaSource());
        timeRow(s, [&](QWidget* host) {
            auto* panel = new vardelo::sync_source::SyncSourceDetailPanel(
                record, benchProgram().services(), [] {}, host, quietHooks());
            // The panel has no layout around it and its host is already visible, so it must be
            // sized and shown explicitly.
            showAndPaint(panel, QSize(900, 700));
        });
    });
    add("detail panel counters pass", [](benchmark::State& s) {
        Json j = megaSource();
        QWidget host;
        // Declared after the host and so destroyed before it; the other way round the host would
        // delete a child that lives on the stack.
        vardelo::sync_source::SyncSourceDetailPanel panel(
            sourceRecord(j), benchProgram().services(), [] {}, &host, quietHooks());
        host.resize(900, 700);
        panel.resize(900, 700);
        host.show();
        QApplication::processEvents();
        int total = 10;
        for (auto _ : s) {
            s.PauseTiming();
            // Starts from the record's 10, so the passes see 11, 12, 13 and so on: the counter
            // differs each time while the long texts stay equal.
            j["items_total"] = ++total;
            const auto record = sourceRecord(j);
            s.ResumeTiming();
            panel.setSource(record);
            QApplication::processEvents();
            panel.grab();
        }
    });
    add("package card", [](benchmark::State& s) {
        // One megabyte each in the display name, the description and the single converter.
        const auto package =
            sync_client::DefaultPackage::fromJson({{"package_name", "vd-folder"},
                                                   {"display_name", kMega},
                                                   {"description", kMega},
                                                   {"converters", Json::array({kMega})}});
        timeRow(s, [&](QWidget* host) {
            auto* card = new vardelo::sync_settings::AvailablePackageCard(
                package, "storage", QColor("#1e88e5"), "Install",
                [] { return rest::Future<rest::Unit>::ready({}); }, {}, host);
            showAndPaint(card);
        });
    });
    add("chip", [=](benchmark::State& s) {
        timeRow(s, [&](QWidget* host) {
            // Made anew each round with g1, the id of the only option, already chosen; that option
            // carries the megabyte twice.
            auto selection = std::make_shared<QStringList>(QStringList{"g1"});
            auto* control = new vardelo::admin::NamedMultiSelection({{"g1", word, word}}, selection,
                                                                    QStringLiteral("Groups"), host);
            showAndPaint(control);
        });
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed. A value
    // already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Takes Qt's own options out of argv before the benchmark library parses the rest.
    QApplication app(argc, argv);
    registerRows();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
