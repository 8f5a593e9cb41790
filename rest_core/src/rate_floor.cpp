#include "rest/rate_floor.h"

#include <algorithm>

namespace rest {

RateFloorJudge::RateFloorJudge(RateFloor floor, std::optional<Milliseconds> idleWait)
    : floor_(floor), idleMs_(idleWait ? std::max<qint64>(0, idleWait->count()) : 0) {}

bool RateFloorJudge::active() const { return floor_.bytes > 0 && floor_.window.count() > 0; }

Milliseconds RateFloorJudge::span() const { return Milliseconds(floor_.window.count() + idleMs_); }

void RateFloorJudge::begin(qint64 nowMs) {
  spanStart_ = nowMs;
  spanBytes_ = 0;
  lastArrival_ = nowMs;
  longestSilence_ = 0;
}

void RateFloorJudge::noteSilenceUntil(qint64 nowMs) {
  longestSilence_ = std::max(longestSilence_, nowMs - std::max(lastArrival_, spanStart_));
}

void RateFloorJudge::arrived(qint64 nowMs, qint64 bytes) {
  noteSilenceUntil(nowMs);
  lastArrival_ = nowMs;
  spanBytes_ += bytes;
}

bool RateFloorJudge::spanEnded(qint64 nowMs) {
  noteSilenceUntil(nowMs);
  // Without an idle wait nothing else ends a silence, so none is excused.
  const qint64 excused = std::min(longestSilence_, idleMs_);
  const qint64 judged = std::max<qint64>(0, nowMs - spanStart_ - excused);
  // bytes / window is the rate; compared without a division that would round.
  if (spanBytes_ * floor_.window.count() < floor_.bytes * judged) return false;
  spanStart_ = nowMs;
  spanBytes_ = 0;
  longestSilence_ = 0;
  return true;
}

}  // namespace rest
