#include "screens/browser/viewers/document_work.h"

#include <QMetaObject>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vardelo::viewers {

namespace {

std::atomic<int> running{0};
std::atomic<int> stoppedEarly{0};
std::atomic<bool> ending{false};
// Held while a result is handed over, so that none is handed to an application object that
// the end of the program is taking down.
std::mutex deliveryMutex;

QThreadPool& pool() {
    // Never deleted: the end of the program does not wait for its threads.
    static QThreadPool* workers = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
        return p;
    }();
    return *workers;
}

}  // namespace

bool WorkStop::requested() const {
    return stop_.load() || ending.load();
}

int documentWorkRunning() {
    return running.load();
}

int documentWorkStopped() {
    return stoppedEarly.load();
}

int endDocumentWork() {
    std::lock_guard lock(deliveryMutex);
    ending.store(true);
    return running.load();
}

void endProgramWithoutWaitingForDocumentWork(int code) {
    if (endDocumentWork() == 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

namespace detail {

void startDocumentWork(std::function<void()> task) {
    ++running;
    if (!QCoreApplication::instance()) {
        task();
        return;
    }
    pool().start(std::move(task));
}

void deliverDocumentWork(std::function<void()> deliver) {
    std::lock_guard lock(deliveryMutex);
    if (ending.load()) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, std::move(deliver), Qt::QueuedConnection);
    else
        deliver();
}

void documentWorkEnded(bool stopped) {
    if (stopped) ++stoppedEarly;
    --running;
}

}  // namespace detail

}  // namespace vardelo::viewers
