#include "session/session_end.h"

namespace vardelo {

void SessionEnd::markLost(std::optional<std::string> sub) {
    notice_ = kSessionEndedNotice;
    // A second loss before the next sign-in keeps the tabs of the first.
    if (tabs_ || collecting_) return;
    collecting_ = true;
    sub_ = std::move(sub);
}

void SessionEnd::markServerUnreachable() {
    notice_ = kServerUnreachableNotice;
}

void SessionEnd::forget() {
    notice_.reset();
    collecting_ = false;
    sub_.reset();
    tabs_.reset();
}

std::optional<QString> SessionEnd::takeNotice() {
    std::optional<QString> notice = std::move(notice_);
    notice_.reset();
    return notice;
}

void SessionEnd::keepTabs(const QStringList& uuids, const QString& current) {
    if (!collecting_) return;
    collecting_ = false;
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
