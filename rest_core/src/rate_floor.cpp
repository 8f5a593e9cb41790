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
  longestFrom_ = nowMs;
  carriedSilence_ = 0;
  carriedFrom_ = nowMs;
  excusedFrom_.reset();
}

void RateFloorJudge::noteSilenceUntil(qint64 nowMs) {
  const qint64 silence = nowMs - std::max(lastArrival_, spanStart_);
  if (silence > longestSilence_) {
    longestSilence_ = silence;
    longestFrom_ = lastArrival_;
  }
  if (lastArrival_ == carriedFrom_) carriedSilence_ = std::max(carriedSilence_, silence);
}

void RateFloorJudge::arrived(qint64 nowMs, qint64 bytes) {
  noteSilenceUntil(nowMs);
  lastArrival_ = nowMs;
  spanBytes_ += bytes;
}

bool RateFloorJudge::spanEnded(qint64 nowMs) {
  noteSilenceUntil(nowMs);
  // Without an idle wait nothing else ends a silence, so none is excused. After a span that
  // excused a silence only that same silence is excused, as far as it lasted into this span.
  qint64 silence = longestSilence_;
  qint64 from = longestFrom_;
  if (excusedFrom_ && *excusedFrom_ != from) {
    silence = *excusedFrom_ == carriedFrom_ ? carriedSilence_ : 0;
    from = *excusedFrom_;
  }
  // bytes / window is the rate; compared without a division that would round.
  const auto enough = [&](qint64 excused) {
    const qint64 judged = std::max<qint64>(0, nowMs - spanStart_ - excused);
    return spanBytes_ * floor_.window.count() >= floor_.bytes * judged;
  };
  // A silence counts as excused only where the span needed it.
  if (enough(0)) {
    excusedFrom_.reset();
  } else {
    if (!enough(std::min(silence, idleMs_))) return false;
    excusedFrom_ = from;
  }
  spanStart_ = nowMs;
  spanBytes_ = 0;
  longestSilence_ = 0;
  longestFrom_ = lastArrival_;
  carriedSilence_ = 0;
  carriedFrom_ = lastArrival_;
  return true;
}

}  // namespace rest
