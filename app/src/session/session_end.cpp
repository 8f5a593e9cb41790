/*
 * Carries what a lost session leaves behind over to the login page and the next sign-in. markLost
 * opens a collecting phase, keepTabs closes it with the open tabs, and takeTabsFor hands them to
 * the same user or drops them. The notice and the lines on unsaved work are taken separately.
 */
#include "session/session_end.h"

#include <utility>

namespace vardelo {

void SessionEnd::markLost(std::optional<std::string> sub) {
    notice_ = kSessionEndedNotice;
    lost_ = true;
    // A second loss before the next sign-in keeps the tabs of the first.
    if (tabs_ || collecting_) return;
    collecting_ = true;
    sub_ = std::move(sub);
}

void SessionEnd::markServerUnreachable() {
    notice_ = kServerUnreachableNotice;
    lost_ = false;
    unsaved_.clear();
}

void SessionEnd::forget() {
    notice_.reset();
    lost_ = false;
    unsaved_.clear();
    collecting_ = false;
    sub_.reset();
    tabs_.reset();
}

std::optional<QString> SessionEnd::takeNotice() {
    std::optional<QString> notice = std::move(notice_);
    // A moved-from optional still counts as holding a value, so this reset is what makes the
    // notice one-time.
    notice_.reset();
    lost_ = false;
    return notice;
}

void SessionEnd::noteUnsavedWork(const QString& form) {
    if (!lost_ || form.isEmpty()) return;
    const QString line = QStringLiteral("The changes typed in %1 were not saved.").arg(form);
    if (!unsaved_.contains(line)) unsaved_ << line;
}

QStringList SessionEnd::takeUnsavedWork() {
    return std::exchange(unsaved_, QStringList());
}

void SessionEnd::keepTabs(const QStringList& uuids, const QString& current) {
    if (!collecting_) return;
    collecting_ = false;
    // Tabs without a known user could not be matched at the next sign-in.
    if (uuids.isEmpty() || !sub_) return;
    tabs_ = Tabs{uuids, current};
}

std::optional<SessionEnd::Tabs> SessionEnd::takeTabsFor(const std::optional<std::string>& sub) {
    collecting_ = false;
    std::optional<Tabs> out;
    if (tabs_ && sub && sub == sub_) out = std::move(tabs_);
    tabs_.reset();
    sub_.reset();
    return out;
}

}  // namespace vardelo
