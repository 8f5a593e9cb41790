/*
 * Compares the content versions of three tours and ties their Escape key and the sync page's
 * starter to a tour overlay. Both are kept in one state object per overlay, made on first need.
 * Installing the keyboard adds a handler to the key filter that dismisses shown tours; publishing
 * stores a starter, which notifyOpened later runs. The version functions are independent of that
 * state.
 */
#include "services/onboarding/sync_tour.h"

#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpression>
#include <limits>
#include <stdexcept>

#include "services/app_key_filter.h"
#include "services/onboarding/tour_overlay.h"

namespace vardelo::onboarding {

QStringList SyncTour::navStepVersions() {
    return {stepContentVersion};
}
QStringList SyncTour::pageStepVersions() {
    return {stepContentVersion, stepContentVersion, stepContentVersion, stepContentVersion};
}
QStringList SyncTour::settingsStepVersions() {
    return {stepContentVersion, stepContentVersion};
}

QString SyncTour::navContentVersion() {
    // A tour counts as new as its newest step, so one raised entry is enough to raise the whole
    // tour.
    return maxVersion(navStepVersions());
}
QString SyncTour::pageContentVersion() {
    return maxVersion(pageStepVersions());
}
QString SyncTour::settingsContentVersion() {
    return maxVersion(settingsStepVersions());
}

// Takes the first three dotted numbers found anywhere in the text: "v1.2.3-beta" gives {1, 2, 3}.
// A missing version, or one with too few parts such as "1.2", gives zeros and so is never newer
// than another.
std::array<long long, 3> SyncTour::_parse(const std::optional<QString>& version) {
    if (!version) return {0, 0, 0};
    static const QRegularExpression pattern(QStringLiteral("(\\d+)\\.(\\d+)\\.(\\d+)"));
    auto match = pattern.match(*version);
    if (!match.hasMatch()) return {0, 0, 0};
    std::array<long long, 3> parts{};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        parts[static_cast<std::size_t>(i)] = match.captured(i + 1).toLongLong(&ok);
        // A group too long for a number counts as the largest one.
        if (!ok) parts[static_cast<std::size_t>(i)] = std::numeric_limits<long long>::max();
    }
    return parts;
}

// Compares part by part as numbers, so "1.10.0" is newer than "1.9.0", which a text comparison
// would reverse. Equal versions are not newer.
bool SyncTour::_isNewer(const std::optional<QString>& a, const std::optional<QString>& b) {
    auto pa = _parse(a);
    auto pb = _parse(b);
    for (std::size_t i = 0; i < 3; ++i) {
        if (pa[i] != pb[i]) return pa[i] > pb[i];
    }
    return false;
}

QString SyncTour::maxVersion(const QStringList& versions) {
    // The first entry seeds the search below, so an empty list has no answer to give.
    if (versions.isEmpty()) throw std::invalid_argument("maxVersion needs at least one version");
    QString held = versions.front();
    for (int i = 1; i < versions.size(); ++i) {
        if (_isNewer(versions[i], held)) held = versions[i];
    }
    return held;
}

namespace {

// What the sync tours keep beside an overlay: whether their Escape key is installed and the
// sync page's starter. Goes with the overlay.
class SyncTourState : public QObject {
  public:
    explicit SyncTourState(TourOverlay* tours) : QObject(tours) { setObjectName(kName); }
    static inline const QString kName = QStringLiteral("syncTourState");

    bool keyboardInstalled = false;
    const void* owner = nullptr;
    std::function<void()> starter;
};

SyncTourState* findState(const TourOverlay& tours) {
    for (QObject* child : tours.children())
        if (child->objectName() == SyncTourState::kName) return static_cast<SyncTourState*>(child);
    return nullptr;
}

SyncTourState& stateOf(TourOverlay& tours) {
    if (SyncTourState* held = findState(tours)) return *held;
    // The overlay owns the new object as its QObject parent and deletes it.
    return *new SyncTourState(&tours);
}

}  // namespace

void SyncTourKeyboard::ensureInstalled(TourOverlay& tours, AppKeyFilter& keys) {
    SyncTourState& state = stateOf(tours);
    // One handler per overlay: a second call adds nothing, even when it passes another key filter.
    if (state.keyboardInstalled) return;
    state.keyboardInstalled = true;
    QPointer<TourOverlay> overlay(&tours);
    const AppKeyFilter::HandlerId id = keys.addHandler([overlay](const QKeyEvent& event) {
        // Only a fresh press counts; repeats from a held Escape are left to the other handlers.
        if (!overlay || event.type() != QEvent::KeyPress || event.key() != Qt::Key_Escape ||
            event.isAutoRepeat())
            return false;
        return handleEscape(*overlay);
    });
    QPointer<AppKeyFilter> filter(&keys);
    // The state is the overlay's child, so this runs when the overlay goes. The filter may have
    // gone first, hence the guarded pointer.
    QObject::connect(&state, &QObject::destroyed, [filter, id] {
        if (filter) filter->removeHandler(id);
    });
}

bool SyncTourKeyboard::isInstalled(const TourOverlay& tours) {
    const SyncTourState* state = findState(tours);
    return state && state->keyboardInstalled;
}

// Tries all three tours instead of stopping at the first, so one press can dismiss several. The
// answer is true only if one was dismissed; otherwise Escape goes on to the other handlers.
bool SyncTourKeyboard::handleEscape(TourOverlay& overlay) {
    bool dismissed = false;
    for (const QString& name :
         {SyncTour::navTourName, SyncTour::pageTourName, SyncTour::settingsTourName}) {
        if (!overlay.isRegistered(name) || !overlay.isStepShown(name)) continue;
        // A dialog opened over the tour's window takes its own Escape.
        if (AppKeyFilter::coveredByModal(overlay.dimmer(name))) continue;
        overlay.dismiss(name);
        dismissed = true;
    }
    return dismissed;
}

void SyncPageTourLauncher::publish(TourOverlay& tours, const void* owner,
                                   std::function<void()> starter) {
    SyncTourState& state = stateOf(tours);
    // Owner and starter change together, and a later publish replaces both. The owner is only
    // compared, never dereferenced.
    state.owner = owner;
    state.starter = std::move(starter);
}

void SyncPageTourLauncher::clear(TourOverlay& tours, const void* owner) {
    SyncTourState& state = stateOf(tours);
    // Only the current owner may clear: if A publishes and then B does, a late clear from A leaves
    // B's starter in place.
    if (state.owner != owner) return;
    state.owner = nullptr;
    state.starter = {};
}

bool SyncPageTourLauncher::hasStarter(const TourOverlay& tours) {
    const SyncTourState* state = findState(tours);
    return state && state->starter;
}

void SyncPageTourLauncher::notifyOpened(TourOverlay& tours) {
    // Calling a copy keeps the running function alive while the stored one is replaced or cleared.
    // The stored one is not used up, so the next opening runs it again.
    auto starter = stateOf(tours).starter;  // the starter may publish another one
    if (starter) starter();
}

// Registers the step and hands the target back unchanged, so the call can stand where the widget
// itself would.
QWidget* buildTourShowcase(TourOverlay& tours, QWidget* target, QWidget* /*context*/,
                           const QString& description, const QString& key,
                           const QString& tourName, const QString& title,
                           std::function<void()> onTargetClick) {
    if (!target) throw std::invalid_argument("a tour step needs a target");
    tours.addStep(
        key, TourStep{target, tourName, title, description, std::move(onTargetClick)});
    return target;
}

}  // namespace vardelo::onboarding
