#pragma once

#include <optional>

#include <QtGlobal>

#include "rest/request.h"

namespace rest {

// How one answer is held to its rate floor, from its head on, on a clock of milliseconds.
//
// The floor is judged over spans as long as its window and the idle wait together, never over
// less than the idle wait: a pause shorter than the idle wait is the idle wait's business, so the
// longest silence of a span (at most the idle wait) is not held against it. What is left of the
// span must have brought the floor's rate. A silence is excused in the spans it lies in, but a
// span right after one that excused a silence excuses no other: a pause is let through, a pause
// again and again (bursts under the floor) is a trickle. A steady drip under the floor, or bursts
// that leave most of each span silent, still end; a healthy answer with a pause in it does not.
class RateFloorJudge {
 public:
  RateFloorJudge(RateFloor floor, std::optional<Milliseconds> idleWait);

  // Whether there is anything to judge (a floor with bytes over a window).
  bool active() const;
  Milliseconds span() const;
  // The head of the answer came: the first span begins.
  void begin(qint64 nowMs);
  // Bytes of the answer arrived.
  void arrived(qint64 nowMs, qint64 bytes);
  // At a span's end: true when it brought enough, and the next span begins; false when the
  // answer is too slow.
  bool spanEnded(qint64 nowMs);

 private:
  void noteSilenceUntil(qint64 nowMs);

  RateFloor floor_;
  qint64 idleMs_ = 0;
  qint64 spanStart_ = 0;
  qint64 spanBytes_ = 0;
  qint64 lastArrival_ = 0;
  // The longest silence of the span (its part in the span) and the arrival it followed.
  qint64 longestSilence_ = 0;
  qint64 longestFrom_ = 0;
  // The silence that began at the last arrival before the span, as far as it lies in the span.
  qint64 carriedSilence_ = 0;
  qint64 carriedFrom_ = 0;
  // The arrival after which the silence that the span before needed excused began; none when it
  // needed none.
  std::optional<qint64> excusedFrom_;
};

}  // namespace rest
