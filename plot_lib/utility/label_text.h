// Texts a plot shows that came from a file: variable and dimension names, units, category
// names and legend labels.
#pragma once

#include <QString>
#include <string>

#include "ui_common/outside_text.h"

namespace vardelo::plot {

// The file's text as a label shows it: a right-to-left override or an invisible character
// in a name is shown as its code, as the lists and chips show it, instead of reordering or
// hiding the label around it.
inline QString fileLabelText(const std::string& text) {
    return ui::outsideText(QString::fromStdString(text));
}

}  // namespace vardelo::plot
