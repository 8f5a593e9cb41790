#pragma once

#include <QString>
#include <QVariant>

class QComboBox;

namespace vardelo::ui {

// The most characters of one outside name that a drop-down entry lays out.
inline constexpr int kChoiceNameLimit = 120;

// A drop-down that lists names from outside (an agent's connectors, a server's resources,
// buckets, schemas): its width follows the form it sits in, never its longest entry, and
// its open list cuts what does not fit.
void prepareOutsideChoices(QComboBox* box);

// One entry for a name from outside: shown as outsideLine (bounded, hidden characters and
// line breaks as codes such as "<U+202E>"), the name itself (bounded) as the entry's plain
// tooltip.
void addOutsideChoice(QComboBox* box, const QString& name, const QVariant& data = {});

}  // namespace vardelo::ui
