#include "runtime/console/link_gauge.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

using namespace std::chrono_literals;
using Clock = LinkGauge::Clock;
constexpr std::size_t kBound = LinkGauge::kBound;

// A gauge whose first request (sent after `take` bytes at the start) is answered at `answer`.
LinkGauge answered_once(std::size_t take, Clock::duration answer) {
  LinkGauge gauge;
  gauge.sent(take);
  gauge.request_sent(Clock::time_point{});
  gauge.answered(1, Clock::time_point{} + answer);
  return gauge;
}

TEST(LinkGaugeTest, ASlowTerminalIsJudgedByItsAnswers) {
  // 9,600 baud: 960 bytes a second, the bound's least.
  LinkGauge gauge;
  const Clock::time_point start{};
  EXPECT_TRUE(gauge.request_due()) << "the first request goes out before anything is drawn";
  gauge.sent(12);
  gauge.request_sent(start);
  EXPECT_FALSE(gauge.request_due()) << "one request out at a time";
  gauge.answered(1, start + 16ms);
  EXPECT_TRUE(gauge.answering());
  EXPECT_FALSE(gauge.outstanding());
  EXPECT_EQ(gauge.bound(), kBound);

  // What went before the answered request is confirmed; what came after it is on its way.
  gauge.sent(kBound / 2 - 1);
  EXPECT_FALSE(gauge.request_due());
  gauge.sent(1);
  EXPECT_TRUE(gauge.request_due()) << "half the bound unconfirmed";
  gauge.request_sent(start + 20ms);
  EXPECT_FALSE(gauge.busy(0));
  gauge.sent(kBound / 2 - 1);
  EXPECT_FALSE(gauge.busy(0));
  gauge.sent(1);
  EXPECT_TRUE(gauge.busy(0)) << "the bound is reached";
  EXPECT_TRUE(gauge.busy(kBound)) << "the driver's queue is not asked for";
  gauge.answered(1, start + 30ms);
  EXPECT_TRUE(gauge.busy(0)) << "no new answer yet";
  gauge.answered(2, start + 16ms + 100ms);  // 96 bytes in 0.1 s
  EXPECT_FALSE(gauge.busy(0)) << "the bytes before the request are through";
  EXPECT_EQ(gauge.bound(), kBound);
  EXPECT_TRUE(gauge.request_due()) << "the bytes after it are half the bound";
}

TEST(LinkGaugeTest, TheBoundIsWhatTheLineTakesInTheWindow) {
  struct Case {
    std::size_t bytes;  // between the first answer and the second request
    Clock::duration taking;
    std::size_t bound;
    const char* note;
  };
  const Case cases[] = {
      {1920, 2s, kBound, "9,600 baud: the least"},
      {1920, 500ms, 768, "38,400 baud"},
      {4000, 2ms, 400'000, "a local terminal: hardly ever"},
      {20, 1s, kBound, "little to take in a long time: the least"},
  };
  for (const Case& c : cases) {
    LinkGauge gauge = answered_once(12, 1ms);
    // Two answers at the same rate: the bound follows what both say.
    for (std::uint32_t answer = 2; answer <= 3; ++answer) {
      gauge.sent(c.bytes);
      gauge.request_sent(Clock::time_point{} + 1ms + (answer - 2) * c.taking);
      gauge.answered(answer, Clock::time_point{} + 1ms + (answer - 1) * c.taking);
    }
    EXPECT_EQ(gauge.bound(), c.bound) << c.note;
    gauge.sent(c.bound - 1);
    EXPECT_FALSE(gauge.busy(0)) << c.note;
    gauge.sent(1);
    EXPECT_TRUE(gauge.busy(0)) << c.note;
  }
}

TEST(LinkGaugeTest, AnAnswerRightAfterALateOneDoesNotWidenTheBound) {
  // 9,600 baud: 960 bytes a second. The second answer comes 400 ms late, the third on time, so
  // that the third's stretch seems to carry 960 bytes in 0.6 s.
  LinkGauge gauge = answered_once(12, 1ms);
  gauge.sent(960);
  gauge.request_sent(Clock::time_point{} + 1ms);
  gauge.answered(2, Clock::time_point{} + 1ms + 1400ms);
  gauge.sent(960);
  gauge.request_sent(Clock::time_point{} + 1ms + 1400ms);
  gauge.answered(3, Clock::time_point{} + 1ms + 2000ms);
  EXPECT_EQ(gauge.bound(), kBound) << "the bunch seemed a line of 1,600 bytes a second";
}

TEST(LinkGaugeTest, AfterALostAnswerTheBoundStaysWhatItWas) {
  // 9,600 baud; an answer is taken for lost while 10 KB go out, then the terminal answers
  // again at once: that is no line of 10 KB in a moment.
  LinkGauge gauge = answered_once(12, 1ms);
  gauge.sent(96);
  gauge.request_sent(Clock::time_point{} + 1ms);
  gauge.answered(2, Clock::time_point{} + 101ms);
  ASSERT_EQ(gauge.bound(), kBound);
  gauge.request_sent(Clock::time_point{} + 200ms);
  gauge.give_up_late(Clock::time_point{} + 2s, 1s);
  gauge.sent(10'000);
  gauge.request_sent(Clock::time_point{} + 12s);
  gauge.answered(3, Clock::time_point{} + 12s + 10ms);
  EXPECT_TRUE(gauge.answering());
  EXPECT_EQ(gauge.bound(), kBound);
}

TEST(LinkGaugeTest, ATerminalThatNeverAnsweredIsJudgedByTheDriversQueue) {
  LinkGauge gauge;
  gauge.sent(4);
  gauge.request_sent(Clock::time_point{});
  gauge.sent(10 * kBound);  // no answer: it may never come
  EXPECT_FALSE(gauge.answering());
  EXPECT_FALSE(gauge.busy(0)) << "a pseudo terminal keeps no queue count";
  EXPECT_FALSE(gauge.busy(kBound - 1));
  EXPECT_TRUE(gauge.busy(kBound)) << "a serial line's queue";
  EXPECT_FALSE(gauge.request_due()) << "the first request is still out";
}

TEST(LinkGaugeTest, AnAnswerNobodyHereAskedForConfirmsNothing) {
  LinkGauge gauge;
  const Clock::time_point start{};
  gauge.answered(1, start);  // another program's request
  EXPECT_FALSE(gauge.answering());
  gauge.sent(4);
  gauge.request_sent(start);
  gauge.answered(1, start + 1ms);
  EXPECT_TRUE(gauge.outstanding()) << "the count seen before the request is no answer";
  gauge.answered(2, start + 10ms);
  EXPECT_FALSE(gauge.outstanding());
  gauge.sent(kBound);
  gauge.answered(3, start + 20ms);  // unasked again: nothing is confirmed by it
  EXPECT_TRUE(gauge.busy(0));
}

TEST(LinkGaugeTest, AnAnswerLongOverdueIsTakenForLost) {
  // Another reader of the terminal took it: pictures must not wait for it for good.
  LinkGauge gauge = answered_once(12, 10ms);
  gauge.sent(gauge.bound());
  gauge.request_sent(Clock::time_point{} + 1s);
  EXPECT_TRUE(gauge.busy(0));
  gauge.give_up_late(Clock::time_point{} + 1s + 999ms, 1s);
  EXPECT_TRUE(gauge.busy(0)) << "not overdue yet";
  gauge.give_up_late(Clock::time_point{} + 2s, 1s);
  EXPECT_FALSE(gauge.outstanding());
  EXPECT_FALSE(gauge.busy(0)) << "judged by the driver's queue";
  EXPECT_TRUE(gauge.busy(kBound));
  EXPECT_TRUE(gauge.request_due()) << "asked again";
  gauge.answered(2, Clock::time_point{} + 3s);  // the lost one, late after all
  EXPECT_FALSE(gauge.answering()) << "an answer to no request out confirms nothing";
  gauge.request_sent(Clock::time_point{} + 3s);
  gauge.answered(3, Clock::time_point{} + 3s + 20ms);
  EXPECT_TRUE(gauge.answering()) << "answering again";
}

TEST(LinkGaugeTest, TheLastAnswerIsAwaitedLongerOnASlowLine) {
  LinkGauge gauge = answered_once(12, 400ms);  // a round trip of 0.4 s
  gauge.sent(kBound);
  gauge.request_sent(Clock::time_point{} + 2s);
  EXPECT_EQ(gauge.answer_deadline(1s), Clock::time_point{} + 2s + 1600ms) << "four round trips";
  EXPECT_EQ(gauge.answer_deadline(3s), Clock::time_point{} + 5s) << "or the least given";
  LinkGauge first;
  first.request_sent(Clock::time_point{});
  EXPECT_EQ(first.answer_deadline(1s), Clock::time_point{} + 1s) << "no round trip seen yet";
}

}  // namespace
}  // namespace rt
