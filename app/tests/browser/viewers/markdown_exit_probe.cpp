// A program that shows a Markdown file in the real viewer, closes its window while documents
// are still being built and ends the way vardelo does. Beside the viewer's own parse runs one
// that never ends by itself, as a parse slower than any would. The test that starts it reads
// its lines and waits for its end.

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

#include "screens/browser/viewers/document_work.h"
#include "screens/browser/viewers/markdown_viewer_widget.h"

using namespace vardelo::viewers;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QApplication app(argc, argv);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new MarkdownViewerWidget(QString::fromLocal8Bit(argv[1])));
    window.resize(800, 600);
    window.show();

    auto stop = std::make_shared<WorkStop>();
    runDocumentWork(stop, [](const WorkStop& own) {
        std::fprintf(stdout, "slow parse started\n");
        std::fflush(stdout);
        // Ten minutes unless told to stop.
        for (int i = 0; i < 60000 && !own.requested(); ++i) QThread::msleep(10);
        std::fprintf(stdout, "slow parse told to stop: %s\n", own.requested() ? "yes" : "no");
        std::fflush(stdout);
        return 0;
    });
    // The window closes while the works run, as the user's click on its close button does.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (documentWorkRunning() < 2) return;
        poll.stop();
        std::fprintf(stdout, "closing the window with %d document works running\n", documentWorkRunning());
        std::fflush(stdout);
        window.close();
    });
    poll.start(5);
    const int code = app.exec();
    std::fprintf(stdout, "event loop ended, %d document works running\n", documentWorkRunning());
    std::fflush(stdout);
    endProgramWithoutWaitingForDocumentWork(code);
    std::fprintf(stdout, "ended after the teardown\n");
    return code;
}
