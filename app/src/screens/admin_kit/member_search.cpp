/*
 * Words the note under a member search and wires a search bar to its state. Typing in the frame
 * asks the state for suggestions, and the state's signals come back as redraws of the rows, the
 * note and the chosen list. The frame, the state and the bar are joined only through these
 * connections.
 */
#include "screens/admin_kit/member_search.h"

#include <QListView>
#include <QStringList>
#include <QVBoxLayout>

#include "screens/admin_kit/member_search_frame.h"

namespace vardelo::admin {

QString memberSearchNote(bool failed, std::size_t read, std::size_t unreadable,
                         std::size_t pageLimit) {
    if (failed) return QStringLiteral("The users could not be loaded. Type again to retry.");
    QStringList parts;
    if (unreadable == 1)
        parts << QStringLiteral("1 user record could not be read and is left out.");
    else if (unreadable > 1)
        parts << QStringLiteral("%1 user records could not be read and are left out.")
                     .arg(unreadable);
    // Unreadable records count towards the page: 98 read and 2 unreadable fill a limit of 100. A
    // limit of 0 means no page.
    if (pageLimit > 0 && read + unreadable >= pageLimit)
        parts << QStringLiteral("Only the first %1 users are searched.").arg(pageLimit);
    return parts.join(QLatin1Char(' '));
}

void joinMemberSearch(QWidget* bar, MemberSearchFrame* frame, MemberSearchSignals* state,
                      std::function<void()> showSuggestions, std::function<void()> showChosen) {
    auto* layout = new QVBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    QObject::connect(frame, &MemberSearchFrame::suggestionsWanted, state,
                     &MemberSearchSignals::buildSuggestions);
    QObject::connect(state, &MemberSearchSignals::suggestionsChanged, bar,
                     std::move(showSuggestions));
    QObject::connect(state, &MemberSearchSignals::noteChanged, frame,
                     [frame, state] { frame->setNote(state->note()); });
    QObject::connect(state, &MemberSearchSignals::selectionChanged, bar, [frame, showChosen] {
        frame->suggestionView()->viewport()->update();
        showChosen();
    });
    // The chosen list may already hold users, and no signal announces those.
    showChosen();
}

}  // namespace vardelo::admin
