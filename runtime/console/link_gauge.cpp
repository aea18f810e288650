#include "runtime/console/link_gauge.h"

#include <algorithm>

namespace rt {

void LinkGauge::request_sent(Clock::time_point now) noexcept {
  requested_ = sent_;
  asked_at_ = now;
  ++requests_;
  outstanding_ = true;
}

void LinkGauge::answered(std::uint32_t answers, Clock::time_point at) noexcept {
  const bool news = answers != answers_seen_;
  answers_seen_ = answers;
  // An answer while none is awaited was asked for by someone else: it confirms nothing.
  if (!news || !outstanding_) return;
  // The line took the bytes between the two requests between the two answers (the first
  // request's from the start): seldom faster than that, as the bytes may have waited to be
  // sent.
  const Clock::time_point since = answering_ ? answered_at_ : asked_at_;
  using Seconds = std::chrono::duration<double>;
  const double taking = std::max(Seconds(at - since).count(), 0.001);
  const double taken = static_cast<double>(requested_ - (answering_ ? confirmed_ : 0));
  const auto estimate = static_cast<std::size_t>(
      std::min(taken / taking * Seconds(kWindow).count(), double{1u << 30}));
  // An answer that came late shortens the next one's stretch: the two together would seem a
  // fast line. The lower of the last two estimates holds one such bunch off; a line that is
  // faster shows it in both.
  window_bytes_ = answering_ ? std::min(estimate, last_estimate_) : estimate;
  last_estimate_ = estimate;
  outstanding_ = false;
  answering_ = true;
  confirmed_ = requested_;
  answered_at_ = at;
  longest_round_trip_ = std::max(longest_round_trip_, at - asked_at_);
}

LinkGauge::Clock::time_point LinkGauge::answer_deadline(Clock::duration least) const noexcept {
  return asked_at_ + std::max(least, 4 * longest_round_trip_);
}

}  // namespace rt
