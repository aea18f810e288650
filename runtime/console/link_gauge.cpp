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
  using Seconds = std::chrono::duration<double>;
  const auto window_of = [](double bytes, Clock::duration taking) {
    const double seconds = std::max(Seconds(taking).count(), 0.001);
    return static_cast<std::size_t>(
        std::min(bytes / seconds * Seconds(kWindow).count(), double{1u << 30}));
  };
  if (!answering_ && requests_answered_ == 0) {
    // The first answer: the line took what went before the request in its round trip, seldom
    // faster than that, as the bytes may have waited to be sent.
    window_bytes_ = last_estimate_ = window_of(static_cast<double>(requested_), at - asked_at_);
  } else if (answering_) {
    // The line took what was confirmed since the oldest answer kept, in the time since: over
    // several answers, so that one that came late (and the next, which then seems quick) moves
    // the estimate little. The lower of the last two estimates holds off what is left.
    const Point& oldest = points_[(next_point_ + kPoints - kept_points_) % kPoints];
    const std::size_t estimate =
        window_of(static_cast<double>(requested_ - oldest.confirmed), at - oldest.at);
    window_bytes_ = std::min(estimate, last_estimate_);
    last_estimate_ = estimate;
  } else {
    // Answering again after an answer was taken for lost: what was sent meanwhile went at no
    // known pace, so the bound stays what it was, and the count of the pace starts afresh.
    kept_points_ = 0;
  }
  outstanding_ = false;
  answering_ = true;
  confirmed_ = requested_;
  ++requests_answered_;
  points_[next_point_] = Point{at, confirmed_};
  next_point_ = (next_point_ + 1) % kPoints;
  kept_points_ = std::min(kept_points_ + 1, kPoints);
  longest_round_trip_ = std::max(longest_round_trip_, at - asked_at_);
}

LinkGauge::Clock::time_point LinkGauge::answer_deadline(Clock::duration least) const noexcept {
  return asked_at_ + std::max(least, 4 * longest_round_trip_);
}

}  // namespace rt
