#pragma once

// The order of a view's reads of one source: a poll's tick starts no read while an earlier
// one still waits, and an answer is applied only when no read started after it has been
// applied already (a slow answer must not undo a newer one).

#include <cstdint>

namespace vardelo {

class PollOrder {
  public:
    using Ticket = std::uint64_t;

    // A read begins (a timer's tick after `mayTick`, or a read asked for outright).
    Ticket begin() {
        ++waiting_;
        ++begun_;
        return ++issued_;
    }
    // The read of that ticket answered (or failed): true when its answer may be applied,
    // false when a read begun after it has been applied already.
    bool answered(Ticket ticket) {
        if (waiting_ > 0) --waiting_;
        if (ticket <= applied_) {
            ++stale_;
            return false;
        }
        applied_ = ticket;
        return true;
    }
    // Whether the answer of that ticket is still the newest one applied: the rest of its pass
    // (what it logs, what it says of the streak) counts only then.
    bool newest(Ticket ticket) const { return ticket == applied_; }
    // Whether a timer's tick may start a read: none waits.
    bool mayTick() {
        if (waiting_ == 0) return true;
        ++skipped_;
        return false;
    }

    int waiting() const { return waiting_; }
    // Counts for the tests: reads begun, ticks skipped, answers not applied.
    std::uint64_t begun() const { return begun_; }
    std::uint64_t skipped() const { return skipped_; }
    std::uint64_t stale() const { return stale_; }

  private:
    Ticket issued_ = 0;
    Ticket applied_ = 0;
    int waiting_ = 0;
    std::uint64_t begun_ = 0;
    std::uint64_t skipped_ = 0;
    std::uint64_t stale_ = 0;
};

}  // namespace vardelo
