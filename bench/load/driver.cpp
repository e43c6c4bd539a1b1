#include "driver.h"

#include "clock.h"

#include <algorithm>
#include <string_view>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

// How long the connections must stay silent before a drain counts as done.
constexpr std::int64_t quiet_ns = 50'000'000;
// Longest single sleep, so that time-outs are noticed while nothing arrives.
constexpr std::int64_t max_sleep_ns = 20'000'000;
constexpr int max_events = 64;

// Two commands of one size that undo each other, so a run on a real desktop leaves the
// pointer where it was.
constexpr std::string_view commands[2] = {"touchmove 1,-1", "touchmove -1,1"};

enum class phase { drain, probe, warmup, window, tail };

} // namespace

class load_driver {
  public:
    load_driver(std::vector<client>& clients, const load_plan& plan, const probe& p)
        : clients_(clients), plan_(plan), probe_(p),
          interval_ns_(static_cast<std::int64_t>(1e9 / plan.rate_per_client)) {}

    ~load_driver();
    bool prepare();
    bool measure(double seconds);
    bool settle_tail();
    load_result& result() { return result_; }

  private:
    bool setup();
    bool drain();
    bool probe_each();
    bool warm_up();

    // Reads replies until `deadline` or until `done()` holds; false on a failure.
    template <typename Done> bool pump(std::int64_t deadline, Done&& done);
    bool read_client(client& c);
    bool on_reply(client& c, std::int64_t now);
    bool send_command(client& c, std::int64_t started);
    bool send_due_commands(std::int64_t now);
    std::int64_t next_wake(std::int64_t deadline) const;
    bool check_timeouts(std::int64_t now);
    bool may_send() const;
    bool all_idle() const;

    std::vector<client>& clients_;
    const load_plan& plan_;
    const probe& probe_;
    std::int64_t interval_ns_;
    int epoll_fd_ = -1;
    phase phase_ = phase::drain;
    std::int64_t window_end_ = 0;
    std::int64_t window_sent_ = 0;
    std::int64_t last_reply_ = 0;
    std::int64_t next_timeout_check_ = 0;
    std::uint32_t mask_state_ = 0x9e3779b9;
    load_result result_;
};

load_driver::~load_driver() {
    if (epoll_fd_ >= 0)
        ::close(epoll_fd_);
}

bool load_driver::prepare() {
    bool ok = setup() && drain() && probe_each();
    for (const auto& c : clients_)
        result_.unasked += static_cast<std::size_t>(c.unasked);
    return ok && warm_up();
}

bool load_driver::setup() {
    result_.latencies_ns.reserve(static_cast<std::size_t>(plan_.max_messages));
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < clients_.size(); ++i) {
        if (!clients_[i].conn.set_nonblocking(result_.error))
            return false;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = i;
        if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, clients_[i].conn.fd(), &ev) != 0) {
            result_.error = "epoll_ctl failed";
            return false;
        }
    }
    return true;
}

// The server may answer a handshake with an "OK" of its own when the slot's writer is still
// serving an earlier connection; whatever arrives before the first command is dropped.
bool load_driver::drain() {
    phase_ = phase::drain;
    last_reply_ = now_ns();
    return pump(now_ns() + 10 * quiet_ns, [&] { return now_ns() - last_reply_ >= quiet_ns; });
}

// One command each, its reply, and a further quiet spell: an unasked "OK" that came late is
// taken here rather than paired with a measured command.
bool load_driver::probe_each() {
    phase_ = phase::probe;
    for (auto& c : clients_)
        if (!send_command(c, 0))
            return false;
    std::int64_t deadline = now_ns() + plan_.reply_timeout_ms * 1'000'000LL;
    if (!pump(deadline, [&] { return all_idle(); }))
        return false;
    if (!all_idle()) {
        result_.error = "no reply to the first command";
        return false;
    }
    return drain();
}

bool load_driver::warm_up() {
    phase_ = phase::warmup;
    if (plan_.warmup == 0)
        return true;
    for (auto& c : clients_) {
        c.warmup_left = plan_.warmup - 1;
        if (!send_command(c, 0))
            return false;
    }
    std::int64_t deadline = now_ns() + 60'000'000'000LL;
    return pump(deadline, [&] { return all_idle(); });
}

bool load_driver::measure(double seconds) {
    std::int64_t cpu_before = probe_.cpu_ns();
    std::int64_t allocations_before = probe_.allocations();
    std::int64_t start = now_ns();
    phase_ = phase::window;
    window_end_ = start + static_cast<std::int64_t>(seconds * 1e9);
    for (std::size_t i = 0; i < clients_.size(); ++i) {
        client& c = clients_[i];
        if (plan_.mode == mode_kind::closed) {
            if (!send_command(c, 0))
                return false;
        } else {
            // Spread the clients over one interval so they do not all send at the same instant.
            c.due = start + interval_ns_ * static_cast<std::int64_t>(i) /
                                static_cast<std::int64_t>(clients_.size());
        }
    }
    std::int64_t deadline = window_end_ + plan_.reply_timeout_ms * 1'000'000LL;
    if (!pump(deadline, [&] { return !may_send() && all_idle(); }))
        return false;
    std::int64_t end = now_ns();
    std::int64_t cpu_after = probe_.cpu_ns();
    std::int64_t allocations_after = probe_.allocations();
    memory_kib memory = probe_.memory();
    if (memory.resident > result_.memory.resident)
        result_.memory = memory;
    if (!all_idle()) {
        result_.error = "replies missing at the end of the window";
        return false;
    }
    result_.window_ns += end - start;
    if (cpu_before >= 0 && cpu_after >= 0)
        result_.cpu_ns = std::max<std::int64_t>(result_.cpu_ns, 0) + cpu_after - cpu_before;
    if (allocations_before >= 0 && allocations_after >= 0)
        result_.allocations =
            std::max<std::int64_t>(result_.allocations, 0) + allocations_after - allocations_before;
    return true;
}

bool load_driver::settle_tail() {
    phase_ = phase::tail;
    last_reply_ = now_ns();
    return pump(now_ns() + quiet_ns, [] { return false; });
}

template <typename Done> bool load_driver::pump(std::int64_t deadline, Done&& done) {
    epoll_event events[max_events];
    while (!done()) {
        std::int64_t now = now_ns();
        if (now >= deadline)
            return true;
        std::int64_t wait = std::clamp(next_wake(deadline) - now, std::int64_t{0}, max_sleep_ns);
        timespec ts{wait / 1'000'000'000, wait % 1'000'000'000};
        int n = ::epoll_pwait2(epoll_fd_, events, max_events, &ts, nullptr);
        for (int i = 0; i < n; ++i)
            if (!read_client(clients_[events[i].data.u64]))
                return false;
        now = now_ns();
        if (!send_due_commands(now) || !check_timeouts(now))
            return false;
    }
    return true;
}

bool load_driver::read_client(client& c) {
    unsigned char buf[4096];
    for (;;) {
        long n = c.conn.read_some(buf, sizeof buf);
        if (n < 0) {
            result_.error = "the server closed a connection";
            return false;
        }
        if (n == 0)
            return true;
        int oks = c.replies.feed(buf, static_cast<std::size_t>(n));
        if (c.replies.other_frames() != 0) {
            result_.error = "the server sent a frame other than OK";
            return false;
        }
        std::int64_t now = now_ns();
        for (int i = 0; i < oks; ++i)
            if (!on_reply(c, now))
                return false;
        if (static_cast<std::size_t>(n) < sizeof buf && !c.conn.has_buffered())
            return true;
    }
}

bool load_driver::on_reply(client& c, std::int64_t now) {
    last_reply_ = now;
    if (!c.waiting) {
        // Before the warm-up an unasked reply is expected now and then; from then on none may come.
        if (phase_ == phase::drain || phase_ == phase::probe)
            ++c.unasked;
        else
            ++result_.strays;
        return true;
    }
    c.waiting = false;
    if (phase_ == phase::warmup && c.warmup_left > 0) {
        --c.warmup_left;
        return send_command(c, 0);
    }
    if (phase_ != phase::window)
        return true;
    if (c.measured)
        result_.latencies_ns.push_back(now - c.started);
    if (!may_send())
        return true;
    if (plan_.mode == mode_kind::closed)
        return send_command(c, 0);
    // The reply came after the next command was due: that command is late because of the
    // server, so its latency counts from when it was due, not from when it could leave.
    if (c.due <= now)
        return send_command(c, c.due);
    return true;
}

bool load_driver::send_command(client& c, std::int64_t started) {
    unsigned char frame[max_command_frame];
    mask_state_ ^= mask_state_ << 13;
    mask_state_ ^= mask_state_ >> 17;
    mask_state_ ^= mask_state_ << 5;
    std::size_t size = masked_text_frame(commands[c.flip ^= 1], mask_state_, frame);
    std::int64_t now = now_ns();
    long written = c.conn.write_some(frame, size);
    if (written != static_cast<long>(size)) {
        result_.error =
            written < 0 ? "writing a command failed" : "a command could not be written at once";
        return false;
    }
    c.waiting = true;
    c.sent_at = now;
    c.started = started != 0 ? started : now;
    c.measured = phase_ == phase::window;
    if (c.measured) {
        ++window_sent_;
        if (plan_.mode == mode_kind::paced)
            c.due += interval_ns_;
    }
    return true;
}

bool load_driver::send_due_commands(std::int64_t now) {
    if (phase_ != phase::window || plan_.mode != mode_kind::paced)
        return true;
    for (auto& c : clients_)
        if (!c.waiting && c.due <= now && may_send() && !send_command(c, 0))
            return false;
    return true;
}

std::int64_t load_driver::next_wake(std::int64_t deadline) const {
    std::int64_t wake = deadline;
    if (phase_ == phase::window && plan_.mode == mode_kind::paced && may_send())
        for (const auto& c : clients_)
            if (!c.waiting)
                wake = std::min(wake, c.due);
    return wake;
}

bool load_driver::check_timeouts(std::int64_t now) {
    if (now < next_timeout_check_)
        return true;
    next_timeout_check_ = now + max_sleep_ns;
    std::int64_t limit = plan_.reply_timeout_ms * 1'000'000LL;
    for (const auto& c : clients_)
        if (c.waiting && now - c.sent_at > limit) {
            result_.error = "no reply within " + std::to_string(plan_.reply_timeout_ms) + " ms";
            return false;
        }
    return true;
}

bool load_driver::may_send() const {
    return phase_ == phase::window && window_sent_ < plan_.max_messages && now_ns() < window_end_;
}

bool load_driver::all_idle() const {
    return std::none_of(clients_.begin(), clients_.end(),
                        [](const client& c) { return c.waiting; });
}

load_session::load_session(std::vector<client>& clients, const load_plan& plan, const probe& p)
    : driver_(std::make_unique<load_driver>(clients, plan, p)) {}

load_session::~load_session() = default;

bool load_session::prepare() {
    return driver_->prepare();
}

bool load_session::measure(double seconds) {
    return driver_->measure(seconds);
}

bool load_session::finish() {
    return driver_->settle_tail();
}

load_result& load_session::result() {
    return driver_->result();
}
