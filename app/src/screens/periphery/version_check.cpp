/*
 * Judges the running version against the released-versions document and carries out what follows:
 * an offer of updates, or a required update with a countdown that ends in shutdown. A check goes
 * from the connection probe to the status, the fetch and then act(), which turns the verdict into
 * signals. The shutdown service and the note that updates were offered are shared by the whole
 * process. Once begun, the countdown runs on whatever later checks find.
 */
#include "screens/periphery/version_check.h"
#include "logging/log_safe.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "logging/app_logger.h"
#include "platform/window_service.h"
#include "screens/periphery/version_precedence.h"
#include "services/frame_services.h"
#include "settings/version.h"

namespace vardelo {

namespace {

AppShutdownService*& shutdownOverride() {
    static AppShutdownService* service = nullptr;
    return service;
}

}  // namespace

// The latest version is parsed even when a listed record decides the requirement, so a text that
// cannot be compared throws either way; the minimum is parsed only for an unlisted version.
// Running 1.2.0 with latest 1.3.0 and minimum 1.2.1 is older and, if unlisted, required; a listed
// record with both flags false makes it older only.
VersionVerdict judgeVersion(const QString& running, const VardeloVersionInfo& info) {
    const SemanticVersion current = SemanticVersion::parse(running);
    VersionVerdict verdict;
    verdict.older = compareVersions(current, SemanticVersion::parse(info.latestVersion)) < 0;
    if (const VardeloVersion* listed = info.find(running))
        verdict.required = listed->forceUpdate || listed->deprecated;
    else
        verdict.required =
            compareVersions(current, SemanticVersion::parse(info.minimumSupportedVersion)) < 0;
    return verdict;
}

// 299 splits into 4 and 59 and gives "04:59"; from 6000 on the minutes take three digits.
QString formatCountdown(int seconds) {
    const int minutes = seconds / 60;
    const int rest = seconds % 60;
    return QStringLiteral("%1:%2")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(rest, 2, 10, QLatin1Char('0'));
}

QString countdownText(int seconds) {
    return QStringLiteral("The app will shut down in ") + formatCountdown(seconds) +
           QStringLiteral(" minutes.");
}

void WindowAppShutdown::closeMainWindow() {
    platform::WindowService* service = frameServices().windowService;
    if (!service || !service->window())
        throw std::runtime_error("there is no main window to close");
    service->close();
}

void WindowAppShutdown::endApplication() {
    QCoreApplication::quit();
}

void setAppShutdownService(AppShutdownService* service) {
    shutdownOverride() = service;
}

AppShutdownService& appShutdownService() {
    static WindowAppShutdown standard;
    return shutdownOverride() ? *shutdownOverride() : standard;
}

// One flag for the process, so a second model does not offer the dialog again.
bool& updatesDialogOfferedThisRun() {
    static bool offered = false;
    return offered;
}

VersionCheckerModel::VersionCheckerModel(Deps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), checkTimer_(new QTimer(this)) {
    // The program's own for every function left empty, so an empty one is never called.
    if (!deps_.probe) deps_.probe = [] { return connCheck().checkConnectionPlus(); };
    if (!deps_.status) deps_.status = [] { return connCheck().status(); };
    if (!deps_.fetch) deps_.fetch = [] { return fetchVardeloVersionInfo(); };
    if (!deps_.runningVersion) deps_.runningVersion = [] { return vardeloVersion(); };
    checkTimer_->setInterval(kCheckIntervalMs);
    connect(checkTimer_, &QTimer::timeout, this, [this] { checkVersion(); });
}

VersionCheckerModel::~VersionCheckerModel() = default;

applog::AppLogger& VersionCheckerModel::log() const {
    return deps_.log ? *deps_.log : logger();
}

QString VersionCheckerModel::runningVersion() const {
    return deps_.runningVersion();
}

// The timer first fires after a whole interval, hence the direct check before it.
void VersionCheckerModel::start() {
    checkVersion();
    checkTimer_->start();
}

void VersionCheckerModel::setCheckInterval(int ms) {
    checkTimer_->setInterval(ms);
}

// The probe's own result is ignored; the status read after it decides whether to fetch. Without a
// connection, or with no status yet, the check ends quietly and lastInfo_ stays as it was.
rest::Future<rest::Unit> VersionCheckerModel::checkVersion() {
    // A slow host must not see a second read start beside the first every interval.
    if (running_) return *running_;
    // The callbacks can run after the model is gone. They then find self null and still resolve
    // done, so that a waiting caller is not left hanging.
    QPointer<VersionCheckerModel> self(this);
    auto probe = deps_.probe();
    rest::Promise<rest::Unit> done;
    probe.onFinished([self, done](const rest::Future<rest::Unit>&) mutable {
        if (!self) return done.resolve(rest::Unit{});
        const auto status = self->deps_.status();
        if (status != ConnectionStatus::connected) return done.resolve(rest::Unit{});
        rest::Future<VardeloVersionInfo> fetched;
        try {
            fetched = self->deps_.fetch();
        } catch (...) {
            // A fetch that throws at once becomes a failed future and takes the same route as one
            // that fails later.
            fetched = rest::Future<VardeloVersionInfo>::failed(std::current_exception());
        }
        fetched.onFinished([self, done](const rest::Future<VardeloVersionInfo>& result) mutable {
            if (!self) return done.resolve(rest::Unit{});
            // A check repeats every minute: a host that stays away, or a document that stays
            // unreadable, is logged once until it has been read (or judged) again.
            if (result.hasError()) {
                self->readFailures_.failed(result.error(), &self->log());
                return done.resolve(rest::Unit{});
            }
            self->readFailures_.succeeded();
            try {
                self->act(result.value());
                self->judgeFailures_.succeeded();
            } catch (...) {
                self->judgeFailures_.failed(std::current_exception(), &self->log());
            }
            done.resolve(rest::Unit{});
        });
    });
    // A chain that has finished already is not kept: the callback below could reset running_ at
    // once, and the last line would then read an empty optional.
    if (done.future().isFinished()) return done.future();
    running_ = done.future();
    done.future().onFinished([self](const rest::Future<rest::Unit>&) {
        if (self) self->running_.reset();
    });
    return *running_;
}

void VersionCheckerModel::act(const VardeloVersionInfo& info) {
    const QString running = runningVersion();
    printLine(QStringLiteral("versionInfo: ") + info.latestVersion);
    const VersionVerdict verdict = judgeVersion(running, info);
    // Stored after the judgement, which may throw and then leaves the earlier document in place,
    // and before the signals, whose slots read it.
    lastInfo_ = info;
    if (verdict.required) {
        if (requiredShowing_) return;
        requiredShowing_ = true;
        emit requiredUpdateFound();
        // The timer pointer is not cleared when the dialog closes, so a dialog shown again by a
        // later check finds the countdown going on instead of starting a second one.
        if (!countdownRunning()) startCountdown();
    } else if (verdict.older && !updatesDialogOfferedThisRun()) {
        updatesDialogOfferedThisRun() = true;
        emit updatesOffered();
    }
}

void VersionCheckerModel::requiredDialogClosed() {
    requiredShowing_ = false;
}

// The interval is read here, so setCountdownInterval() has an effect only before the countdown
// begins.
void VersionCheckerModel::startCountdown() {
    countdownTimer_ = new QTimer(this);
    countdownTimer_->setInterval(countdownIntervalMs_);
    connect(countdownTimer_, &QTimer::timeout, this, &VersionCheckerModel::countdownTick);
    countdownTimer_->start();
}

void VersionCheckerModel::countdownTick() {
    // From 300, three hundred ticks bring the value to 0 and the next one shuts down, so with
    // one-second ticks the end comes after about 301 seconds.
    if (countdown_ < 1) {
        if (countdownTimer_) countdownTimer_->stop();
        shutdownApp();
        return;
    }
    --countdown_;
    emit countdownChanged(countdown_);
}

void VersionCheckerModel::shutdownApp() {
    log().w(QStringLiteral("Shutting down the app due to required update."));
    AppShutdownService& service = deps_.shutdown ? *deps_.shutdown : appShutdownService();
    // A window that cannot be closed is only logged; the application is ended all the same.
    try {
        service.closeMainWindow();
    } catch (const std::exception& e) {
        log().e(QString::fromUtf8(e.what()));
    } catch (...) {
        log().e(QStringLiteral("unknown error"));
    }
    service.endApplication();
}

}  // namespace vardelo
