#include "screens/admin_kit/member_search.h"

#include <QListView>
#include <QVBoxLayout>

#include "screens/admin_kit/member_search_frame.h"

namespace vardelo::admin {

void joinMemberSearch(QWidget* bar, MemberSearchFrame* frame, MemberSearchSignals* state,
                      std::function<void()> showSuggestions, std::function<void()> showChosen) {
    auto* layout = new QVBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    QObject::connect(frame, &MemberSearchFrame::suggestionsWanted, state,
                     &MemberSearchSignals::buildSuggestions);
    QObject::connect(state, &MemberSearchSignals::suggestionsChanged, bar,
                     std::move(showSuggestions));
    QObject::connect(state, &MemberSearchSignals::selectionChanged, bar, [frame, showChosen] {
        frame->suggestionView()->viewport()->update();
        showChosen();
    });
    showChosen();
}

}  // namespace vardelo::admin
