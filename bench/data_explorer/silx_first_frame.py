"""Times silx, as a black box, from the "click" to the first painted frame of an image read
from an HDF5 file: h5py reads the dataset, silx's Plot2D shows it (addImage), and the time
ends at the first paint of the plot's drawing area. Prints "FIRST_FRAME <ms>", or "SILX_MISSING"
when silx cannot be imported (it is installed for the benchmark only).

    silx_first_frame.py <file> <dataset> [seconds before the click]
"""
import os
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
try:
    import h5py
    from silx.gui import qt
    from silx.gui.plot import Plot2D
except ImportError as e:
    print("SILX_MISSING", e)
    sys.exit(0)


class PaintWatcher(qt.QObject):
    def __init__(self, canvas):
        super().__init__()
        self.canvas = canvas
        self.painted = False

    def eventFilter(self, watched, event):
        if not self.painted and event.type() == qt.QEvent.Paint and isinstance(watched, qt.QWidget):
            if watched is self.canvas or self.canvas.isAncestorOf(watched):
                self.painted = True
        return False


def main():
    path, name = sys.argv[1], sys.argv[2]
    wait = float(sys.argv[3]) if len(sys.argv) > 3 else 1.5
    app = qt.QApplication([])
    # The window the user looks at before the click, as in the program's run.
    before = qt.QListWidget()
    for i in range(20):
        before.addItem("file_%02d.nc" % i)
    before.resize(1600, 1000)
    before.show()
    end = time.monotonic() + wait
    while time.monotonic() < end:
        app.processEvents(qt.QEventLoop.AllEvents, 5)
        time.sleep(0.002)

    click = time.monotonic()
    with h5py.File(path, "r") as f:
        data = f[name][()]
    read = time.monotonic()
    plot = Plot2D()
    made = time.monotonic()
    # The plot's drawing area (its backend's widget), not its tool bars.
    watcher = PaintWatcher(plot.getWidgetHandle())
    app.installEventFilter(watcher)
    plot.addImage(data)
    added = time.monotonic()
    plot.resize(1600, 1000)
    plot.show()
    limit = click + 180
    while not watcher.painted and time.monotonic() < limit:
        app.processEvents(qt.QEventLoop.AllEvents, 5)
    if not watcher.painted:
        print("NO_FRAME")
        sys.exit(1)
    done = time.monotonic()
    print("FIRST_FRAME %.1f" % ((done - click) * 1000.0))
    print("PHASES read %.1f, plot made %.1f, image added %.1f, painted %.1f ms" %
          tuple((t - click) * 1000.0 for t in (read, made, added, done)))
    sys.stdout.flush()


main()
