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

// What an entry shows of an outside name: outsideLine (line breaks coded too), and when longer than
// limit its start and its end with "\u2026" between, so coded characters at the end show.
QString outsideChoiceText(const QString& name, int limit = kChoiceNameLimit);

// One entry for a name from outside: shown as outsideName (bounded, hidden characters as
// codes such as "<U+202E>"), the name itself (bounded at both ends) as the entry's plain
// tooltip and, while it is the current entry, the box's.
void addOutsideChoice(QComboBox* box, const QString& name, const QVariant& data = {});

}  // namespace vardelo::ui
