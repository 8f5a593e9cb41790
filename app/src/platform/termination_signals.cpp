/*
 * Carries termination signals from signal context into the Qt event loop through a socket pair.
 * The handler notes the first signal and writes its number as one byte to end 0; a notifier on end
 * 1 reads the byte and calls the stored handler. Bytes written before the notifier exists wait in
 * the socket.
 */
#include "platform/termination_signals.h"

#include <QSocketNotifier>

#include <csignal>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vardelo::platform {

namespace {
volatile std::sig_atomic_t firstSignal = 0;
#ifndef Q_OS_WIN
int signalPipe[2] = {-1, -1};

// Limited to what a signal handler may do: set a flag and call write. Without the pair the first
// signal is still recorded.
void onSignal(int sig) {
    if (firstSignal == 0) firstSignal = sig;
    if (signalPipe[0] < 0) return;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] auto written = ::write(signalPipe[0], &byte, 1);
}
#endif
}  // namespace

void catchTerminationSignals() {
#ifndef Q_OS_WIN
    static bool installed = false;
    if (installed) return;
    installed = true;
    // Made before the handlers are installed, and non-blocking so that a full socket cannot hang
    // the handler.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        signalPipe[0] = signalPipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
#endif
}

int caughtTerminationSignal() {
    return firstSignal;
}

TerminationSignals::TerminationSignals(std::function<void(int)> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
#ifndef Q_OS_WIN
    catchTerminationSignals();
    if (signalPipe[1] < 0) return;
    notifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        if (::read(signalPipe[1], &byte, 1) == 1 && handler_) handler_(byte);
    });
#endif
}

TerminationSignals::~TerminationSignals() {
    // The handlers stay: a signal during the last steps of the exit is still the same
    // request to end, and the program is on its way out already.
}

}  // namespace vardelo::platform
