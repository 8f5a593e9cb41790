/*
 * Keeps the callbacks registered by the layers above the session and runs them when the session
 * says so. The three maps share one id counter, so an id names a single registration, and the
 * maps' key order is the order of adding.
 */
#include "session/session_observers.h"

#include <utility>

namespace vardelo {

SessionObservers::ObserverId SessionObservers::addSignedOut(SignedOut observer) {
    signedOut_.emplace(nextId_, std::move(observer));
    return nextId_++;
}

SessionObservers::ObserverId SessionObservers::addSignedIn(SignedIn observer) {
    signedIn_.emplace(nextId_, std::move(observer));
    return nextId_++;
}

SessionObservers::ObserverId SessionObservers::addServerReturned(ServerReturned observer) {
    serverReturned_.emplace(nextId_, std::move(observer));
    return nextId_++;
}

// Erasing an id that a map does not hold does nothing, so the caller need not say which kind it
// was.
void SessionObservers::remove(ObserverId id) {
    signedOut_.erase(id);
    signedIn_.erase(id);
    serverReturned_.erase(id);
}

void SessionObservers::setPreferencesLoader(PreferencesLoader loader) {
    loader_ = std::move(loader);
}

void SessionObservers::signedOut() const {
    // An observer removed by an earlier one in the same round is still called, from the copy.
    const auto observers = signedOut_;
    for (const auto& [id, observer] : observers) observer();
}

void SessionObservers::signedIn() const {
    const auto observers = signedIn_;
    for (const auto& [id, observer] : observers) observer();
}

void SessionObservers::serverReturned(ApiClient& session) const {
    const auto observers = serverReturned_;
    for (const auto& [id, observer] : observers) observer(session);
}

rest::Future<rest::Unit> SessionObservers::loadPreferences(ApiClient& session) const {
    if (!loader_) return rest::Future<rest::Unit>::ready(rest::Unit{});
    const PreferencesLoader loader = loader_;
    return loader(session);
}

}  // namespace vardelo
