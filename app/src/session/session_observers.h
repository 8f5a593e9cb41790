#pragma once

// What the layers above the session do at its turning points: the search selection and the
// scope record are cleared at a sign-out, what was read as the last user is forgotten at a
// sign-in, the selected scope is read anew when the server answers again after a start
// without it, and the signed-in user's preferences are loaded after a sign-in. Their owners register here (the start-up does, for each program's
// objects), so the session reaches nothing above it. With nothing registered the session
// only does its own part.

#include <functional>
#include <map>

#include "rest/future.h"

namespace vardelo {

class ApiClient;

class SessionObservers {
  public:
    using ObserverId = int;
    using SignedOut = std::function<void()>;
    using SignedIn = std::function<void()>;
    using ServerReturned = std::function<void(ApiClient&)>;
    using PreferencesLoader = std::function<rest::Future<rest::Unit>(ApiClient&)>;

    // Told at a sign-out once the tokens are discarded, while the user is still known.
    ObserverId addSignedOut(SignedOut observer);
    // Told at a sign-in once the new tokens are held, before the user is fetched.
    ObserverId addSignedIn(SignedIn observer);
    // Told when the server answers again after a start without it.
    ObserverId addServerReturned(ServerReturned observer);
    void remove(ObserverId id);
    // Loads the signed-in user's preferences; an empty one loads nothing.
    void setPreferencesLoader(PreferencesLoader loader);
    bool hasPreferencesLoader() const { return static_cast<bool>(loader_); }

    // Called by the session; observers are told in the order they were added, over a copy
    // (an observer may add or remove observers).
    void signedOut() const;
    void signedIn() const;
    void serverReturned(ApiClient& session) const;
    rest::Future<rest::Unit> loadPreferences(ApiClient& session) const;

  private:
    std::map<ObserverId, SignedOut> signedOut_;
    std::map<ObserverId, SignedIn> signedIn_;
    std::map<ObserverId, ServerReturned> serverReturned_;
    PreferencesLoader loader_;
    ObserverId nextId_ = 1;
};

}  // namespace vardelo
