#pragma once

#include <QLabel>

#include "screens/sync/shared/pass_loop.h"

namespace vardelo {

// The line a view shows while its pass has heard nothing from the agent for too long; hidden
// until then.
// Its place stays kept while it is hidden, so what lies below does not move when it comes and
// goes (a click aimed at a chip would land beside it).
inline QLabel* makeSilenceNotice(QWidget* parent, int sideMargin) {
    auto* notice = new QLabel(PassLoop::kNotAnswering, parent);
    notice->setObjectName(QStringLiteral("agentSilenceNotice"));
    notice->setTextFormat(Qt::PlainText);
    notice->setContentsMargins(sideMargin, 4, sideMargin, 4);
    QSizePolicy policy = notice->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    notice->setSizePolicy(policy);
    notice->hide();
    return notice;
}

}  // namespace vardelo
