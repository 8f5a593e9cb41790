// The rate floor's rule on answers laid out in time, with the waits the program really uses:
// which shapes of answer it ends and which it lets through.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <vector>

#include "rest/http_client.h"
#include "rest/rate_floor.h"

namespace {

using rest::Milliseconds;

// The bytes of an answer as they come: `bytes` at `atMs` after its head.
struct Arrival {
  qint64 atMs;
  qint64 bytes;
};

// An answer's shape, built piece by piece.
class Shape {
 public:
  // `bytes` over `ms` at an even rate, in pieces every `pieceMs`.
  Shape& steady(qint64 bytes, qint64 ms, qint64 pieceMs = 100) {
    const qint64 pieces = std::max<qint64>(1, ms / pieceMs);
    qint64 sent = 0;
    for (qint64 i = 1; i <= pieces; ++i) {
      const qint64 upTo = bytes * i / pieces;
      arrivals_.push_back({now_ + ms * i / pieces, upTo - sent});
      sent = upTo;
    }
    now_ += ms;
    return *this;
  }
  Shape& silence(qint64 ms) {
    now_ += ms;
    return *this;
  }
  Shape& repeat(int times, qint64 burstBytes, qint64 silenceMs) {
    for (int i = 0; i < times; ++i) steady(burstBytes, 100).silence(silenceMs);
    return *this;
  }
  const std::vector<Arrival>& arrivals() const { return arrivals_; }
  qint64 endMs() const { return now_; }

 private:
  std::vector<Arrival> arrivals_;
  qint64 now_ = 0;
};

enum class Outcome { whole, tooSlow, idle };

const char* name(Outcome o) {
  switch (o) {
    case Outcome::whole: return "read whole";
    case Outcome::tooSlow: return "too slow";
    case Outcome::idle: return "idle wait";
  }
  return "?";
}

// Plays the answer against the judge as the client does: a span timer from the head on, each
// arrival noted, the idle wait restarted by every byte.
Outcome play(const Shape& shape, rest::RateFloor floor, std::optional<Milliseconds> idle) {
  rest::RateFloorJudge judge(floor, idle);
  judge.begin(0);
  qint64 spanEnd = judge.span().count();
  qint64 last = 0;
  for (const Arrival& a : shape.arrivals()) {
    while (spanEnd <= a.atMs) {
      if (idle && spanEnd - last >= idle->count()) return Outcome::idle;
      if (!judge.spanEnded(spanEnd)) return Outcome::tooSlow;
      spanEnd += judge.span().count();
    }
    if (idle && a.atMs - last >= idle->count()) return Outcome::idle;
    judge.arrived(a.atMs, a.bytes);
    last = a.atMs;
  }
  return Outcome::whole;
}

struct Case {
  const char* what;
  Shape shape;
  rest::RateFloor floor;
  std::optional<Milliseconds> idle;
  Outcome expected;
};

// The client's and the downloads' floors and idle waits, and the agent's read wait.
const rest::RateFloor kClientFloor = rest::kDefaultRateFloor;
const Milliseconds kClientIdle = rest::kDefaultReceiveTimeout;
const rest::RateFloor kDownloadFloor{4096, Milliseconds(60000)};
const Milliseconds kDownloadIdle{60000};
const Milliseconds kAgentReadIdle{10000};

TEST(RateFloorRule, OnlyARealTrickleEndsARead) {
  const std::vector<Case> cases = {
      {"30 KB, 25 s of silence, 30 KB", Shape().steady(30000, 1500).silence(25000).steady(30000, 1500),
       kClientFloor, kClientIdle, Outcome::whole},
      {"30 KB, 15 s of silence, 30 KB", Shape().steady(30000, 1500).silence(15000).steady(30000, 1500),
       kClientFloor, kClientIdle, Outcome::whole},
      {"the head, 29 s of silence, then 20 KB/s", Shape().silence(29000).steady(200000, 10000), kClientFloor,
       kClientIdle, Outcome::whole},
      {"3 KB/s for 134 s", Shape().steady(3000 * 134, 134000), kClientFloor, kClientIdle, Outcome::whole},
      {"3 KB/s with a 29 s pause in each minute",
       Shape().steady(90000, 30000).silence(29000).steady(90000, 30000).silence(29000).steady(90000, 30000),
       kClientFloor, kClientIdle, Outcome::whole},
      {"a link just over the floor (450 B/s) with a 29 s pause",
       Shape().steady(450 * 60, 60000).silence(29000).steady(450 * 60, 60000), kClientFloor, kClientIdle,
       Outcome::whole},
      {"a silence as long as the idle wait", Shape().steady(30000, 1500).silence(30000).steady(100, 100),
       kClientFloor, kClientIdle, Outcome::idle},
      {"a 380 B/s drip", Shape().steady(380 * 200, 200000), kClientFloor, kClientIdle, Outcome::tooSlow},
      {"a 380 B/s drip in pieces of a second", Shape().steady(380 * 200, 200000, 1000), kClientFloor, kClientIdle,
       Outcome::tooSlow},
      {"a byte every 29 s", Shape().repeat(10, 1, 29000), kClientFloor, kClientIdle, Outcome::tooSlow},
      {"1 KB bursts, 29 s apart", Shape().repeat(10, 1000, 29000), kClientFloor, kClientIdle, Outcome::tooSlow},
      // Under the floor in bursts, a silence under the idle wait in every span: each silence is
      // a pause, but a pause again and again is a trickle.
      {"5 KB bursts, 20 s apart (250 B/s)", Shape().repeat(20, 5000, 20000), kClientFloor, kClientIdle,
       Outcome::tooSlow},
      {"8 KB bursts, 25 s apart (320 B/s)", Shape().repeat(20, 8000, 25000), kClientFloor, kClientIdle,
       Outcome::tooSlow},
      {"8 KB bursts, 29 s apart (275 B/s)", Shape().repeat(20, 8000, 29000), kClientFloor, kClientIdle,
       Outcome::tooSlow},
      {"a download in 3 KB bursts, 50 s apart (60 B/s)", Shape().repeat(20, 3000, 50000), kDownloadFloor,
       kDownloadIdle, Outcome::tooSlow},
      {"a fast start, then a 100 B/s drip", Shape().steady(4000000, 2000).steady(100 * 300, 300000), kClientFloor,
       kClientIdle, Outcome::tooSlow},
      {"a 4 MB download at 20 KB/s", Shape().steady(4 * 1024 * 1024, 4 * 1024 * 1024 / 20), kDownloadFloor,
       kDownloadIdle, Outcome::whole},
      {"a download with a 50 s pause", Shape().steady(500000, 10000).silence(50000).steady(500000, 10000),
       kDownloadFloor, kDownloadIdle, Outcome::whole},
      {"a download dripping 50 B/s", Shape().steady(50 * 600, 600000), kDownloadFloor, kDownloadIdle,
       Outcome::tooSlow},
      {"an agent read with an 8 s pause", Shape().steady(20000, 500).silence(8000).steady(20000, 500),
       kClientFloor, kAgentReadIdle, Outcome::whole},
      {"an agent read dripping 300 B/s", Shape().steady(300 * 100, 100000), kClientFloor, kAgentReadIdle,
       Outcome::tooSlow},
      // Without an idle wait the floor is all that ends a silence: none is excused.
      {"no idle wait, 25 s of silence", Shape().steady(30000, 1500).silence(25000).steady(30000, 1500),
       kClientFloor, std::nullopt, Outcome::tooSlow},
      {"no idle wait, a steady 1 KB/s", Shape().steady(60000, 60000), kClientFloor, std::nullopt, Outcome::whole},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name(play(c.shape, c.floor, c.idle)), std::string(name(c.expected))) << c.what;
  }
}

// The span is never shorter than the idle wait; a floor with nothing to judge is none.
TEST(RateFloorRule, TheSpanCoversTheWindowAndTheIdleWait) {
  EXPECT_EQ(rest::RateFloorJudge(kClientFloor, kClientIdle).span(), Milliseconds(40000));
  EXPECT_EQ(rest::RateFloorJudge(kClientFloor, std::nullopt).span(), kClientFloor.window);
  EXPECT_GE(rest::RateFloorJudge(kDownloadFloor, kDownloadIdle).span(), kDownloadIdle);
  EXPECT_TRUE(rest::RateFloorJudge(kClientFloor, kClientIdle).active());
  EXPECT_FALSE(rest::RateFloorJudge(rest::RateFloor{0, Milliseconds(1000)}, kClientIdle).active());
  EXPECT_FALSE(rest::RateFloorJudge(rest::RateFloor{10, Milliseconds(0)}, kClientIdle).active());
}

}  // namespace
