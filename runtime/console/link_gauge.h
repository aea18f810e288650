// LinkGauge: how much of what was sent to the terminal may still be on its way there, so that
// pictures of a busy screen do not queue up on a slow line (a serial line, a slow remote link)
// ahead of the one that matters, such as "*Break*".
//
// The terminal itself tells how far it has got: it answers a device attributes request (ESC [ c)
// only once it has taken everything sent before it. The bytes sent since the last answered
// request are the most that can still be on the way, and the answers show how fast the line
// takes them. A picture waits while the bytes on their way are more than the line takes in
// kWindow (kBound at the least), as the last eight answers tell it, the lower of the last two
// such estimates: answers may come late and then in bunches. It is not lost, the next one that
// goes shows the screen as it is then. One request is out at a time; the next follows what is sent
// once half that much has gone out since the last answer, so a fast terminal is asked seldom. A
// terminal that has never answered is not judged by its answers, as it may give none: then only the
// driver's own output queue counts (a serial line keeps one, a pseudo terminal does not). Nor is
// one whose answer is long overdue, until it answers again.
//
// Pure: byte counts, answer counts and times in, decisions out. No terminal.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace rt {

class LinkGauge {
 public:
  using Clock = std::chrono::steady_clock;
  // At the least this much may be on its way (a picture of the counters is a few dozen
  // bytes), and at the most what the line takes in kWindow: at 9,600 baud both are 0.2 s.
  static constexpr std::size_t kBound = 192;
  static constexpr std::chrono::milliseconds kWindow{200};

  // `bytes` went to the terminal.
  void sent(std::size_t bytes) noexcept { sent_ += bytes; }
  // Whether a request should follow what was sent: none is out, and none was ever sent or half
  // the bound has gone out since the last answer.
  bool request_due() const noexcept {
    return !outstanding_ && (requests_ == 0 || unconfirmed() >= bound() / 2);
  }
  // A request went out right after the bytes sent so far.
  void request_sent(Clock::time_point now) noexcept;
  // The terminal has given `answers` answers in all, the last of them at `at`.
  void answered(std::uint32_t answers, Clock::time_point at) noexcept;
  std::uint32_t answers_seen() const noexcept { return answers_seen_; }

  bool outstanding() const noexcept { return outstanding_; }
  // True once the terminal has answered a request: from then on its answers count.
  bool answering() const noexcept { return answering_; }
  // How much may be on its way before a picture waits.
  std::size_t bound() const noexcept { return window_bytes_ > kBound ? window_bytes_ : kBound; }
  // Whether a picture sent now would only queue up behind what is on its way: by the
  // terminal's answers when it gives them, else by `queued`, the driver's count of bytes not
  // sent on yet.
  bool busy(std::size_t queued) const noexcept {
    return answering_ ? unconfirmed() >= bound() : queued >= kBound;
  }
  // An answer not come by answer_deadline(least) is taken for lost (another reader of the
  // terminal may have taken it): the terminal is judged by the driver's queue again until it
  // answers a later request, so that pictures are not held for good.
  void give_up_late(Clock::time_point now, Clock::duration least) noexcept {
    if (outstanding_ && now >= answer_deadline(least)) outstanding_ = answering_ = false;
  }
  // Until when the answer to the outstanding request is worth waiting for: `least` after it was
  // sent, or four times the longest round trip seen where that is more (a slow line answers a
  // request only after what went before it, the bound and one picture at the most).
  Clock::time_point answer_deadline(Clock::duration least) const noexcept;

 private:
  std::uint64_t unconfirmed() const noexcept { return sent_ - confirmed_; }

  std::uint64_t sent_ = 0;
  std::uint64_t confirmed_ = 0;  // sent_ when the last answered request went out
  std::uint64_t requested_ = 0;  // sent_ when the outstanding request went out
  std::uint32_t requests_ = 0;
  std::uint32_t answers_seen_ = 0;  // the count of answers last seen
  bool outstanding_ = false;
  bool answering_ = false;
  Clock::time_point asked_at_{};  // when the outstanding request went out
  Clock::duration longest_round_trip_{};
  std::size_t window_bytes_ = 0;   // what the line takes in kWindow, by the last answers
  std::size_t last_estimate_ = 0;  // what the last answer said of it
  // The last answers: when each came and the bytes confirmed by then.
  struct Point {
    Clock::time_point at;
    std::uint64_t confirmed = 0;
  };
  static constexpr std::size_t kPoints = 8;
  std::array<Point, kPoints> points_{};
  std::size_t next_point_ = 0;
  std::size_t kept_points_ = 0;
  std::uint32_t requests_answered_ = 0;
};

}  // namespace rt
