#pragma once

// Agent texts as the console shows them: a bounded prefix, decoded from the agent's UTF-8
// without reading past what can be shown, so a megabyte name costs no more than a short one
// at every paint.

#include <QString>
#include <algorithm>
#include <string>

#include "ui_common/plain_text.h"

namespace vardelo::sync_text {

inline QString shown(const std::string& text) {
    // Four bytes per shown character at most, and one more for the cut mark to appear.
    const std::size_t bytes =
        std::min(text.size(), static_cast<std::size_t>(ui::kShownTextLimit) * 4 + 4);
    return ui::shownText(QString::fromUtf8(text.data(), static_cast<qsizetype>(bytes)));
}

}  // namespace vardelo::sync_text
