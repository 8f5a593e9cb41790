#pragma once

#include <QLabel>

#include "screens/sync/shared/pass_loop.h"

namespace vardelo {

// The line a view shows while its pass has waited too long for the agent; hidden until then.
inline QLabel* makeSilenceNotice(QWidget* parent, int sideMargin) {
    auto* notice = new QLabel(PassLoop::kNotAnswering, parent);
    notice->setObjectName(QStringLiteral("agentSilenceNotice"));
    notice->setTextFormat(Qt::PlainText);
    notice->setContentsMargins(sideMargin, 4, sideMargin, 4);
    notice->hide();
    return notice;
}

}  // namespace vardelo
