// After the real start-up, isHDF5plottable asks the plot engine: a file with line variables
// is plottable, a text file and a missing file are not, a file cut short is damaged.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "netcdf4_agent/store/plot_state_storage.h"
#include "utils/plot_state_store.h"
#include "startup/app_startup.h"
#include "test_support.h"
#include "utils/file_name_rules.h"

using namespace vardelo;

namespace {

// A small HDF5 file (netCDF-4 layout) with one coordinate and two line variables.
void writeLinesFile(const QString& path) {
    // x shares its name with the dimension it runs along, which is what makes it a coordinate
    // variable in netCDF. temp runs along the same dimension, so its values 0, 2, 4, 6, 8 can be
    // drawn over x.
    const QString script = QStringLiteral(
        "import sys, netCDF4, numpy as np\n"
        "with netCDF4.Dataset(sys.argv[1], 'w', format='NETCDF4') as nc:\n"
        "    nc.createDimension('x', 5)\n"
        "    x = nc.createVariable('x', 'f8', ('x',)); x[:] = np.arange(5.0); x.units = 'm'\n"
        "    t = nc.createVariable('temp', 'f8', ('x',)); t[:] = np.arange(5.0) * 2; t.units = 'mV'\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    // waitForFinished is also false when the interpreter cannot be started, so the exit code is
    // read only after a run that really ended.
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

}  // namespace

TEST(RecommendedPlotsAtStartup, TheRealStartupConnectsTheCounterToThePlotEngine) {
    vardelo::testing::ensureApp();
    netcdf4_agent::plotStateStore().close();
    // Start-up has to install the counter itself: with an empty one set first, a true answer
    // further down cannot come from a counter left by an earlier test in this process.
    setRecommendedPlotCounter({});

    // Kept for the whole test, because the main window closed at the end is reached through these
    // steps.
    DefaultStartupSteps steps;
    ASSERT_EQ(runStartup(steps), std::nullopt);

    const QString folder = vardelo::testing::testRoot() + QStringLiteral("/plottable");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString h5 = folder + QStringLiteral("/run.nc");
    writeLinesFile(h5);
    const QString text = folder + QStringLiteral("/notes.txt");
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("just some notes\n");
    // Closing flushes the text to disk before the plot engine is asked about the file.
    notes.close();

    EXPECT_TRUE(isHDF5plottable(QStringLiteral("a1_1"), h5).get(60000));
    EXPECT_FALSE(isHDF5plottable(QStringLiteral("a2_1"), text).get(60000));
    // A missing file is an ordinary false. Only the damaged files further down make get() throw.
    EXPECT_FALSE(isHDF5plottable(QStringLiteral("a3_1"), folder + QStringLiteral("/missing.h5")).get(60000));

    // An h5py file cut short is named damaged, with the library's reason, not "not plottable".
    const QString whole = folder + QStringLiteral("/whole.h5");
    QProcess python;
    // Making t a dimension scale and attaching it to v is how HDF5 records that v is drawn over t.
    // Two datasets of 4000 doubles take 64000 bytes, so half of the file is still a sizeable
    // piece.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, h5py, numpy as np\n"
                                 "with h5py.File(sys.argv[1], 'w') as f:\n"
                                 "    t = f.create_dataset('t', data=np.arange(4000.0)); t.make_scale('t')\n"
                                 "    v = f.create_dataset('v', data=np.arange(4000.0) * 2)\n"
                                 "    v.dims[0].attach_scale(t)\n"),
                  whole});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // The whole file has to be plottable first; otherwise the failures of its shortened copies
    // would prove nothing about the cut.
    EXPECT_TRUE(isHDF5plottable(QStringLiteral("a4_1"), whole).get(60000));

    // A frame stack that its h5py writer made and put no frame in yet is plotted (its plot
    // says that there are no records yet), not called "not netCDF4 compliant".
    const QString zero = folder + QStringLiteral("/zero.h5");
    QProcess zeroWriter;
    // Length 0 with a maxshape of None is a dimension that can still grow, and HDF5 needs chunked
    // storage for that. frames therefore has the shape 0 by 3: a full x axis, but no record along
    // k.
    zeroWriter.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, h5py, numpy as np\n"
                                     "with h5py.File(sys.argv[1], 'w') as f:\n"
                                     "    k = f.create_dataset('k', shape=(0,), maxshape=(None,), dtype='f8', chunks=(5,))\n"
                                     "    k.make_scale('k')\n"
                                     "    x = f.create_dataset('x', data=np.arange(3.0)); x.make_scale('x')\n"
                                     "    d = f.create_dataset('frames', shape=(0, 3), maxshape=(None, 3), chunks=(1, 3))\n"
                                     "    d.dims[0].attach_scale(k); d.dims[1].attach_scale(x)\n"),
                      zero});
    ASSERT_TRUE(zeroWriter.waitForFinished(60000));
    ASSERT_EQ(zeroWriter.exitCode(), 0) << zeroWriter.readAllStandardError().toStdString();
    EXPECT_TRUE(isHDF5plottable(QStringLiteral("a9_1"), zero).get(60000));

    // The same while its writer still holds it open (and the library's lock on it).
    const QString held = folder + QStringLiteral("/held.h5");
    QProcess holder;
    // The script flushes the file before it prints, so "ready" means that the structure is on
    // disk. The print is flushed too, since output to a pipe is buffered. Reading stdin then
    // blocks the script with the file open.
    holder.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, h5py, numpy as np\n"
                                 "f = h5py.File(sys.argv[1], 'w')\n"
                                 "k = f.create_dataset('k', shape=(0,), maxshape=(None,), dtype='f8', chunks=(5,))\n"
                                 "k.make_scale('k')\n"
                                 "x = f.create_dataset('x', data=np.arange(3.0)); x.make_scale('x')\n"
                                 "d = f.create_dataset('frames', shape=(0, 3), maxshape=(None, 3), chunks=(1, 3))\n"
                                 "d.dims[0].attach_scale(k); d.dims[1].attach_scale(x)\n"
                                 "f.flush()\n"
                                 "print('ready', flush=True)\n"
                                 "sys.stdin.read()\n"
                                 "f.close()\n"),
                  held});
    // Without this wait the question could be asked before the file exists or has its datasets.
    ASSERT_TRUE(holder.waitForReadyRead(60000));
    EXPECT_TRUE(isHDF5plottable(QStringLiteral("a10_1"), held).get(60000));
    // End of input lets the script's read return, so it closes the file and exits by itself;
    // waiting for the exit before this would only run into the timeout.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(60000));
    EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardError().toStdString();
    const qint64 size = QFileInfo(whole).size();
    // The loop goes on with a5_1 and a6_1, so no key of this test is used twice.
    int key = 5;
    // One cut loses half of the file, the other only its last byte: even the smallest loss has to
    // be reported.
    for (const qint64 length : {size / 2, size - 1}) {
        SCOPED_TRACE(length);
        // The length in the name keeps the two copies apart; QFile::copy does not overwrite an
        // existing file.
        const QString cut = folder + QStringLiteral("/cut%1.h5").arg(length);
        ASSERT_TRUE(QFile::copy(whole, cut));
        ASSERT_TRUE(QFile::resize(cut, length));
        try {
            // The error raised while the file was examined comes out of get(), so the call has to
            // be waited for inside the try block.
            isHDF5plottable(QStringLiteral("a%1_1").arg(key++), cut).get(60000);
            ADD_FAILURE() << "a file cut short was answered";
        } catch (const DamagedHdf5File& e) {
            // rfind with position 0 yields 0 only if the message begins with this text. The number
            // is the shortened length: a copy cut to 35000 bytes must report "eof = 35000".
            // Whatever the library adds after it is left open.
            EXPECT_EQ(std::string(e.what()).rfind("The file is damaged or cut short: truncated file: eof = " +
                                                      std::to_string(length),
                                                  0),
                      0u)
                << e.what();
        }
    }

    // The checks cover a start-up that made no app or no main window. Store and counter are then
    // reset as at the beginning, so later tests in this process do not inherit them.
    if (steps.app() && steps.app()->mainWindow()) steps.app()->mainWindow()->close();
    netcdf4_agent::plotStateStore().close();
    setRecommendedPlotCounter({});
}
