#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace vardelo {

// The three sources of errors that nobody caught; each is logged with its own text.
enum class UncaughtSource {
    framework,  // an exception out of a widget's event handling
    platform,   // a critical message of Qt or its platform plugin
    runtime,    // an exception out of a timer, a queued call or guarded asynchronous work
};

QString uncaughtSourceName(UncaughtSource source);
// "Uncaught error from <source name>"
QString uncaughtErrorText(UncaughtSource source);

// Logs an uncaught error at error level on the application logger; the platform and
// runtime sources also print the error and the stack trace on the console.
void reportUncaughtError(UncaughtSource source, const QString& error);

// Hands a failure nobody waits for (a started, not awaited load) to the runtime source; a
// request cancelled through its token (as a sign-out cancels them) is no failure.
void reportUnawaitedFailure(const std::exception_ptr& error);

// A request's failure that the caller has said to the user itself (a refusal, a time-out, an
// answer it could not read): one warning line with the context, no stack. Anything that is no
// request's failure is reported as uncaught.
void reportRequestFailure(const QString& context, const std::exception_ptr& error);

// Runs work and logs whatever it throws as an uncaught runtime error; never throws.
void runGuarded(const std::function<void()>& work);

// Installs the handler of Qt's critical and fatal messages (the platform source).
void installPlatformErrorHandler();

// The application object: exceptions out of event delivery are logged, never fatal.
class VardeloApplication : public QApplication {
    Q_OBJECT
  public:
    VardeloApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace vardelo
