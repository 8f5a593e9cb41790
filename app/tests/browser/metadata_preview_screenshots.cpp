// In a real window under a virtual X server: the thumbnail preview over the dataset tab
// strip, and the HDF5 metadata side panel of a dataset panel open on a netCDF-4 file read
// by the real plot worker. The pictures go to the build folder's screenshots.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "settings/globals.h"
#include "models/ds_list_notifier.h"
#include "models/file_db.h"
#include "models/opened_datasets.h"
#include "screens/browser/hdf5_metadata/hdf5_metadata_viewer.h"
#include "screens/browser/thumbnail_preview/thumbnail_preview.h"
#include "screens/opened_dataset/metadata_side_panel.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "screens/tabs/multi_tab.h"
#include "test_support.h"
#include "gateway/dataset_refresh.h"
#include "models/query_selection.h"
#include "startup/session_wiring.h"
#include "test_program.h"
#include "startup/shell_objects.h"

namespace vardelo {
namespace {

// Creates the folder on each call, because saving an image does not create missing directories.
// The macro must expand to a string literal, as it is joined to the slash at compile time.
QString shotPath(const char* name) {
    QDir().mkpath(QStringLiteral(VARDELO_SCREENSHOT_DIR));
    return QStringLiteral(VARDELO_SCREENSHOT_DIR "/") + QString::fromLatin1(name);
}

// The record has no file list yet; callers that need files attach one afterwards.
DatasetDBPtr dataset(const std::string& uuid, const std::string& name) {
    auto d = std::make_shared<DatasetDB>();
    d->uuid = uuid;
    d->name = name;
    return d;
}

TEST(MetadataPreviewScreens, ThumbnailPreviewOverTheTabStrip) {
    testing::ensureApp();
    // The host is given the address of this notifier, so it is declared before the window and is
    // destroyed after it.
    ValueNotifier<FileDBPtr> preview;
    QDir().mkpath(testing::testRoot());
    const QString picture = testing::testRoot() + "/preview.png";
    {
        QImage image(640, 400, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 640, 400);
        g.setColorAt(0, QColor(30, 80, 160));
        g.setColorAt(1, QColor(220, 120, 40));
        // A new QImage has undefined pixels; the gradient covers the whole rectangle, so none of
        // them reach the saved picture.
        p.fillRect(image.rect(), g);
        p.setPen(Qt::white);
        p.setFont(QFont(p.font().family(), 28));
        p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Thumbnail 3"));
        // The painter has to finish before the image is saved, while both are still in scope.
        p.end();
        ASSERT_TRUE(image.save(picture));
    }
    OpenedDatasetsNotifier opened;
    opened.setShowLivePlotSource([] { return false; });
    DsListNotifier list;
    // The name contains a line break, so the screenshot also shows what the tab strip makes of a
    // name with two lines.
    auto thumbs = dataset("ds", "Cooling run 14\nsecond line of the name");
    auto files = std::make_shared<DatasetDB::FileList>();
    for (int i = 1; i <= 5; ++i) {
        auto f = std::make_shared<FileDB>();
        f->uuid = QStringLiteral("t%1").arg(i).toStdString();
        f->versionId = 1;
        f->filename = QStringLiteral("__thumbnail_%1.png").arg(i).toStdString();
        f->name = f->filename;
        f->size = 1000;
        f->dataset = thumbs;
        files->push_back(f);
    }
    thumbs->files = files;
    for (const auto& d : {thumbs, dataset("b", "Calibration"), dataset("c", "Overnight drift")})
        opened.addNewDataset(opened.makeOpenedDataset(d));

    // Declared after the notifiers that the strip refers to, so the window and its children are
    // destroyed before them.
    QWidget window;
    window.resize(1100, 700);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // A label with the dataset's name stands in for the real panel, since only the strip and the
    // preview over it matter in this picture.
    auto* strip = new MultiTab(opened, &list, [](const PanelDescription& d, QWidget* parent) -> QWidget* {
        auto* label = new QLabel(QString::fromStdString(d.dataset->name), parent);
        label->setAlignment(Qt::AlignCenter);
        return label;
    }, testProgram().services().localDb, testProgram().selection());
    // A timer firing between here and the grab could change the strip while the picture is taken.
    strip->liveTimer().stop();
    // Answers at once with the picture drawn above, whichever file is asked for, so neither the
    // network nor a real thumbnail is involved.
    ThumbnailPreviewDeps deps{[picture](const FileDBPtr&) { return ThumbnailCache::Result::ready(picture); },
                              &testProgram().services().keys, &preview};
    auto* host = new ThumbnailPreviewHost(strip, &window, deps);
    layout->addWidget(host);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Index 2 is the third file, __thumbnail_3.png, which matches the caption painted into the
    // picture. The overlay must exist as soon as the value is set, since the next line checks it
    // without waiting.
    preview.setValue((*files)[2]);
    ASSERT_NE(host->overlay(), nullptr);
    // Lets the event loop run, so the overlay is laid out and drawn before the window is grabbed.
    QTest::qWait(200);
    ASSERT_TRUE(window.grab().save(shotPath("thumbnail_preview.png")));
    // The preview is in the picture, wholly inside the window.
    QWidget* overlay = host->overlay();
    EXPECT_TRUE(overlay->isVisible());
    // The overlay's corner is converted to window coordinates first; its own geometry is relative
    // to its parent and could not be compared with the window's rectangle.
    EXPECT_TRUE(window.rect().contains(QRect(overlay->mapTo(&window, QPoint(0, 0)), overlay->size())));
    // Ends the preview while the host and the window are still alive to react to it.
    preview.setValue(nullptr);
}

TEST(MetadataPreviewScreens, MetadataSidePanelOnANetCdf4File) {
    testing::ensureApp();
    QDir().mkpath(testing::testRoot());
    const QString path = testing::testRoot() + "/side.nc";
    // The snapshot attribute is JSON text with a nested object, which gives the tree in the side
    // panel more than one level to show. One of the variables is compressed.
    const QString script = QStringLiteral(
        "import sys, netCDF4, numpy as np\n"
        "with netCDF4.Dataset(sys.argv[1], 'w', format='NETCDF4') as nc:\n"
        "    nc.title = 'Cooling run 14'\n"
        "    nc.snapshot = '{\"sample\": \"A7\", \"setpoint_K\": 4.2, \"stage\": {\"heater\": \"on\"}}'\n"
        "    nc.institution = 'Low temperature lab'\n"
        "    nc.createDimension('time', 50)\n"
        "    t = nc.createVariable('time', 'f8', ('time',)); t[:] = np.arange(50.0); t.units = 's'\n"
        "    v = nc.createVariable('temperature', 'f4', ('time',), zlib=True); v[:] = np.linspace(300, 4, 50)\n"
        "    v.units = 'K'\n"
        "    v.long_name = 'sample temperature'\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

    auto record = dataset("side", "Cooling run 14");
    auto file = std::make_shared<FileDB>();
    file->uuid = "nc";
    file->versionId = 3;
    file->filename = "side.nc";
    file->name = "side.nc";
    file->type = FileDBType::HDF5_NETCDF;
    fenlow::File row;
    row.localPath = path.toStdString();
    // Marks the file as already present locally, with the path of the file that the script has
    // just written.
    row.status = fenlow::LocalFileStatus::complete;
    file->localFile = row;
    file->dataset = record;
    record->files = std::make_shared<DatasetDB::FileList>(DatasetDB::FileList{file});
    OpenedDatasetsNotifier opened;
    opened.setShowLivePlotSource([] { return false; });
    DsListNotifier list;
    opened.addNewDataset(opened.makeOpenedDataset(record));
    OpenedDatasetsPanel::Deps panelDeps;
    panelDeps.refreshingThrough(DatasetRefresh(testProgram().services().gateway, testProgram().services().localDb));
    panelDeps.isConnected = [] { return false; };
    // Builds the viewer with a fetch that returns the known path at once. The reader is left at
    // its default, so the real worker opens the file. The path is captured by value at both
    // levels, because the callbacks are stored and run later.
    panelDeps.metadataViewer = [path](const FileDBPtr& file, QWidget* parent) -> QWidget* {
        Hdf5MetadataDeps deps;
        deps.fetchFile = [path](const FileDBPtr&) { return rest::Future<std::optional<QString>>::ready(path); };
        return new Hdf5MetadataViewer(file, parent, deps);
    };
    // Declared last, so it is destroyed before the notifiers it was built on.
    OpenedDatasetsPanel panel(opened.currentViewDataset()->tabContent()->description(), opened, &list, panelDeps);
    panel.resize(1200, 700);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    auto* side = panel.findChild<MetadataSidePanel*>();
    ASSERT_NE(side, nullptr);
    side->tabButton()->click();
    // The test selects no file itself. The dataset has just this one, and a viewer exists here
    // only if the panel has picked it.
    auto* viewer = qobject_cast<Hdf5MetadataViewer*>(side->viewer());
    ASSERT_NE(viewer, nullptr);
    // A viewer has no load until it has been shown, so the pointer is tested before its future on
    // each pass of the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->load() && viewer->load()->future().isFinished(); }, 60000));
    EXPECT_EQ(viewer->tabNames(), (QStringList{"snapshot", "attributes", "H5Info"}));
    QTest::qWait(600);  // the slide and the rows that build once in view
    ASSERT_TRUE(panel.grab().save(shotPath("metadata_side_panel.png")));
}

}  // namespace
}  // namespace vardelo
