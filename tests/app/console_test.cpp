#include "app/console.h"
#include "platform/last_error.h"
#include "tests/support/wait.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Failure guard for everything that waits on another process or on the terminal; never a
// measurement.
constexpr auto k_guard = 10s;

std::string describe_mode(const termios& mode) {
    char text[64];
    std::snprintf(text, sizeof text, "i%x o%x c%x l%x cc", static_cast<unsigned>(mode.c_iflag),
                  static_cast<unsigned>(mode.c_oflag), static_cast<unsigned>(mode.c_cflag),
                  static_cast<unsigned>(mode.c_lflag));
    std::string result = text;
    for (cc_t c : mode.c_cc) {
        result += ' ';
        result += std::to_string(c);
    }
    return result;
}

termios mode_of(int fd) {
    termios mode{};
    EXPECT_EQ(tcgetattr(fd, &mode), 0);
    return mode;
}

int queued_input(int terminal) {
    int count = -1;
    EXPECT_EQ(ioctl(terminal, FIONREAD, &count), 0);
    return count;
}

// Bytes written to a terminal's master side reach the line discipline a moment later.
::testing::AssertionResult wait_for_queued_input(int terminal, int count) {
    return wait_until([&] { return queued_input(terminal) == count; },
                      std::to_string(count) + " bytes queued on the terminal", k_guard);
}

void write_all(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// ---- The console-input callback on a terminal, called in this process ----

// Standard input is a raw pseudo-terminal for the length of a test; the test types on the master
// side and calls the callback the way the wait thread does.
class console_input_on_a_terminal : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        termios raw = mode_of(slave_);
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(slave_, TCSANOW, &raw), 0);
        saved_stdin_ = dup(STDIN_FILENO);
        ASSERT_EQ(dup2(slave_, STDIN_FILENO), STDIN_FILENO);
        ASSERT_EQ(console.quit_event.create(true, false), 0);
    }

    void TearDown() override {
        console.quit_event.close();
        if (saved_stdin_ >= 0) {
            dup2(saved_stdin_, STDIN_FILENO);
            close(saved_stdin_);
        } else {
            close(STDIN_FILENO);
        }
        close(slave_);
        close(master_);
    }

    // Types the bytes and waits until the terminal holds all of them, so that one callback sees
    // them together.
    void type(const std::string& bytes) {
        write_all(master_, bytes);
        ASSERT_TRUE(wait_for_queued_input(slave_, static_cast<int>(bytes.size())));
    }

    void input_signalled() { on_console_input(win::GetStdHandle(win::STD_INPUT_HANDLE), 0); }

    bool quit_set() { return console.quit_event.wait(0) == 0; }

    int master_ = -1;
    int slave_ = -1;
    int saved_stdin_ = -1;
};

TEST_F(console_input_on_a_terminal, quit_keys_set_the_quit_event_and_everything_is_discarded) {
    const struct {
        std::string typed;
        bool quits;
    } cases[] = {
        {"q", true},           {"Q", true}, {"\x1b", true}, // Esc alone: nothing follows it
        {"\x11", true},                                     // Ctrl+Q
        {"\x1bQ", true},                                    // Alt+Shift+Q
        {"\x1b\x1b", true},                                 // Alt+Esc
        {"ab c\rQ", true},                                  // the quit key after other keys
        {"\x1b[A", false},                                  // arrow up
        {"\x1bOB", false},                                  // arrow down, application mode
        {"\x1b[5~", false},                                 // page up
        {"\x1b[", false},                                   // a sequence cut short is no Esc
        {"x\r\t\x7f%", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        win::ResetEvent(console.quit_event.handle.load());
        type(c.typed);
        input_signalled();
        EXPECT_EQ(quit_set(), c.quits);
        EXPECT_EQ(queued_input(slave_), 0);
    }
}

// At most 128 keys are looked at per call; whatever else is pending goes with them.
TEST_F(console_input_on_a_terminal, a_quit_key_beyond_the_first_128_keys_is_discarded) {
    const struct {
        size_t keys_before;
        bool quits;
    } cases[] = {{127, true}, {128, false}, {200, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys_before);
        win::ResetEvent(console.quit_event.handle.load());
        type(std::string(c.keys_before, 'x') + "q");
        input_signalled();
        EXPECT_EQ(quit_set(), c.quits);
        EXPECT_EQ(queued_input(slave_), 0);
    }
}

TEST_F(console_input_on_a_terminal, no_context_reads_nothing) {
    type("q");
    on_console_input(nullptr, 0);
    EXPECT_FALSE(quit_set());
    EXPECT_EQ(queued_input(slave_), 1);
}

// ---- The exit handler, called in a child process: it may point the standard streams away ----

bool is_null_device(int fd) {
    struct stat stream {};
    struct stat null_device {};
    return fstat(fd, &stream) == 0 && stat("/dev/null", &null_device) == 0 &&
           S_ISCHR(stream.st_mode) && stream.st_rdev == null_device.st_rdev;
}

// The quit event is set before it is closed, so that a waiter still blocked on it wakes. A closed
// event stays readable through its old handle.
TEST(console_exit, sets_and_closes_the_quit_event_and_zeroes_the_record) {
    ASSERT_EQ(console.quit_event.create(true, false), 0);
    win::HANDLE quit = console.quit_event.handle.load();
    console.ctrl_seen.store(1);
    console.had_console = 1;
    console.std_in = win::GetStdHandle(win::STD_INPUT_HANDLE);
    console.std_out = win::GetStdHandle(win::STD_OUTPUT_HANDLE);
    console_exit();
    EXPECT_EQ(win::WaitForSingleObject(quit, 0), win::WAIT_OBJECT_0);
    EXPECT_FALSE(console.quit_event.is_valid());
    EXPECT_EQ(console.quit_event.handle.load(), nullptr);
    EXPECT_EQ(console.ctrl_seen.load(), 0);
    EXPECT_EQ(console.had_console, 0);
    EXPECT_EQ(console.std_in, nullptr);
    EXPECT_EQ(console.std_out, nullptr);
    EXPECT_EQ(console.quit_event.wait(), static_cast<int>(win::ERROR_INVALID_HANDLE));
}

// Only a console the program allocated itself is released, and not while a control event ends
// the process.
TEST(console_exit, releases_only_a_console_the_program_allocated) {
    const struct {
        uint8_t had_console;
        uint8_t ctrl_seen;
        bool released;
    } cases[] = {{0, 0, true}, {0, 1, false}, {1, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "had_console " << int{c.had_console} << " ctrl_seen " << int{c.ctrl_seen});
        EXPECT_EXIT(
            {
                // A console window needs a terminal; the child gets one on its standard input.
                int master = -1;
                int slave = -1;
                if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 ||
                    dup2(slave, STDIN_FILENO) != STDIN_FILENO)
                    std::_Exit(2);
                console.hwnd_console = win::GetConsoleWindow();
                console.had_console = c.had_console;
                console.ctrl_seen.store(c.ctrl_seen);
                console_exit();
                bool released = is_null_device(STDOUT_FILENO) && is_null_device(STDERR_FILENO) &&
                                is_null_device(STDIN_FILENO) && win::GetConsoleWindow() == 0;
                std::_Exit(released == c.released ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST(console_attach, there_is_no_console_to_allocate_next_to_a_terminal) {
    EXPECT_EXIT(
        {
            int master = -1;
            int slave = -1;
            if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 ||
                dup2(slave, STDIN_FILENO) != STDIN_FILENO)
                std::_Exit(2);
            std::_Exit(console_attach() == 5 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            int null_device = open("/dev/null", O_RDWR);
            if (null_device < 0 || dup2(null_device, STDIN_FILENO) != STDIN_FILENO ||
                dup2(null_device, STDOUT_FILENO) != STDOUT_FILENO)
                std::_Exit(2);
            std::_Exit(console_attach() == 50 && console.hwnd_console == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// ---- The whole console in a program of its own, driven from outside ----

enum class input_kind { terminal, null_device, pipe };

// How the probe sits on its terminal: as the session leader itself, or as a job started by a
// session leader the way a shell starts one.
enum class job_kind { session_leader, foreground, background };

struct probe_options {
    input_kind input = input_kind::terminal;
    bool output_to_terminal = true;
    job_kind job = job_kind::session_leader;
    const char* how = "exit";
};

// The console probe on a pseudo-terminal that is its session's controlling terminal (or, without
// terminal streams, in a session of its own without one).
class probe_run {
  public:
    explicit probe_run(probe_options options) : options_(options) {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
        fcntl(master_, F_SETFL, O_NONBLOCK);
        mode_before_ = mode_of(slave_);
        int out[2];
        int in[2];
        int go[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2");
        out_read_ = out[0];
        in_read_ = in[0];
        in_write_ = in[1];
        fcntl(out_read_, F_SETFL, O_NONBLOCK);
        fcntl(in_read_, F_SETFL, O_NONBLOCK);
        int null_device = open("/dev/null", O_RDWR | O_CLOEXEC);
        const char* argv[] = {KT_CONSOLE_PROBE, options_.how, nullptr};

        child_ = fork();
        if (child_ == 0) {
            setsid();
            bool terminal = options_.input == input_kind::terminal || options_.output_to_terminal;
            if (terminal)
                ioctl(slave_, TIOCSCTTY, 0);
            int input = options_.input == input_kind::terminal ? slave_
                        : options_.input == input_kind::pipe   ? in_read_
                                                               : null_device;
            int output = options_.output_to_terminal ? slave_ : out[1];
            dup2(input, STDIN_FILENO);
            dup2(output, STDOUT_FILENO);
            dup2(terminal ? slave_ : out[1], STDERR_FILENO);
            rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            if (options_.job != job_kind::session_leader) {
                pid_t job = fork();
                if (job == 0) {
                    setpgid(0, 0);
                    char go_ahead = 0;
                    if (options_.job == job_kind::foreground && read(go[0], &go_ahead, 1) != 1)
                        _exit(126);
                    execv(argv[0], const_cast<char**>(argv));
                    _exit(127);
                }
                setpgid(job, job);
                if (options_.job == job_kind::foreground) {
                    tcsetpgrp(slave_, job);
                    if (write(go[1], "g", 1) != 1)
                        _exit(126);
                }
                int status = 0;
                while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
                }
                _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            }
            execv(argv[0], const_cast<char**>(argv));
            _exit(127);
        }
        close(out[1]);
        close(go[0]);
        close(go[1]);
        close(null_device);
        if (child_ < 0)
            throw std::runtime_error("fork");
    }

    ~probe_run() {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            if (probe_pid_ > 0)
                kill(probe_pid_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        for (int fd : {master_, slave_, out_read_, in_read_, in_write_}) {
            if (fd >= 0)
                close(fd);
        }
    }

    probe_run(const probe_run&) = delete;
    probe_run& operator=(const probe_run&) = delete;

    // Waits until the probe reports that the console is prepared.
    ::testing::AssertionResult wait_ready() {
        auto ready = [&] {
            collect();
            const std::string& output = options_.output_to_terminal ? terminal_ : piped_;
            size_t at = output.find("ready ");
            if (at == std::string::npos || output.find('\n', at) == std::string::npos)
                return false;
            probe_pid_ = std::stoi(output.substr(at + 6));
            return true;
        };
        return wait_until(ready, "the probe to report its console prepared", k_guard);
    }

    void type(const std::string& bytes) { write_all(master_, bytes); }
    void feed_stdin(const std::string& bytes) { write_all(in_write_, bytes); }
    void send(int signal_number) { ASSERT_EQ(kill(probe_pid_, signal_number), 0); }
    void hang_up() {
        close(master_);
        master_ = -1;
    }

    // The wait status, or -1 when the probe did not end within the guard.
    int wait_exit() {
        int status = -1;
        auto ended = [&] {
            collect();
            if (waitpid(child_, &status, WNOHANG) != child_)
                return false;
            child_ = -1;
            collect();
            return true;
        };
        EXPECT_TRUE(wait_until(ended, "the probe to exit", k_guard));
        return status;
    }

    // Everything the probe wrote to the terminal (with the terminal's echo) and to the pipe.
    const std::string& terminal_output() const { return terminal_; }
    const std::string& piped_output() const { return piped_; }
    // What is still in the pipe on the probe's standard input.
    std::string unread_stdin() {
        std::string rest;
        drain(in_read_, rest);
        return rest;
    }
    const termios& mode_before() const { return mode_before_; }
    termios mode_now() const { return mode_of(slave_); }
    int terminal() const { return slave_; }

  private:
    static void drain(int fd, std::string& into) {
        char buffer[4096];
        for (;;) {
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0)
                return;
            into.append(buffer, static_cast<size_t>(got));
        }
    }

    void collect() {
        if (master_ >= 0)
            drain(master_, terminal_);
        drain(out_read_, piped_);
    }

    probe_options options_;
    int master_ = -1;
    int slave_ = -1;
    int out_read_ = -1;
    int in_read_ = -1;
    int in_write_ = -1;
    pid_t child_ = -1;
    pid_t probe_pid_ = -1;
    termios mode_before_{};
    std::string terminal_;
    std::string piped_;
};

bool exited_with(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

const std::string k_title_sequence = "\x1b]0;kinetrope\a";

TEST(console_probe, keys_typed_at_the_terminal) {
    const struct {
        std::string typed;
        const char* ended;
    } cases[] = {
        {"xzj\x1b", "ended wait=0 ctrl_seen=0"}, // Esc
        {"xzjq", "ended wait=0 ctrl_seen=0"},     {"xzjQ", "ended wait=0 ctrl_seen=0"},
        {"xzj\x1aq", "ended wait=0 ctrl_seen=0"}, // Ctrl+Z neither stops the process nor quits
        {"xzj\x03", "ended wait=0 ctrl_seen=1"},  // Ctrl+C
        {"xzj\x1c", "ended wait=0 ctrl_seen=1"},  // Ctrl+backslash
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        probe_run probe({input_kind::terminal, true, job_kind::foreground});
        ASSERT_TRUE(probe.wait_ready());
        termios running = probe.mode_now();
        EXPECT_EQ(running.c_lflag & (ECHO | ICANON), 0u);
        probe.type(c.typed);
        int status = probe.wait_exit();
        EXPECT_TRUE(exited_with(status, 0)) << status;
        EXPECT_NE(probe.terminal_output().find(c.ended), std::string::npos)
            << testing::PrintToString(probe.terminal_output());
        EXPECT_EQ(probe.terminal_output().find_first_of("xzjqQ"), std::string::npos)
            << testing::PrintToString(probe.terminal_output());
        EXPECT_EQ(describe_mode(probe.mode_now()), describe_mode(probe.mode_before()));
    }
}

// The keys an arrow sends begin with Esc but are no Esc: the probe is still running when a
// signal comes after them. (A build that took them for Esc would print ctrl_seen=0 or be gone.)
TEST(console_probe, arrow_keys_do_not_quit) {
    probe_run probe({});
    ASSERT_TRUE(probe.wait_ready());
    probe.type("\x1b[A\x1bOB");
    ASSERT_TRUE(wait_for_queued_input(probe.terminal(), 0));
    probe.send(SIGTERM);
    int status = probe.wait_exit();
    EXPECT_TRUE(exited_with(status, 0)) << status;
    EXPECT_NE(probe.terminal_output().find("ended wait=0 ctrl_seen=1"), std::string::npos)
        << testing::PrintToString(probe.terminal_output());
    EXPECT_EQ(describe_mode(probe.mode_now()), describe_mode(probe.mode_before()));
}

TEST(console_probe, control_signals_end_the_run_with_code_0) {
    const struct {
        const char* name;
        probe_options options;
    } setups[] = {
        {"terminal", {}},
        {"no terminal", {input_kind::null_device, false}},
        {"input from a pipe", {input_kind::pipe, false}},
        {"terminal input, output to a pipe", {input_kind::terminal, false}},
    };
    for (const auto& setup : setups) {
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            SCOPED_TRACE(testing::Message() << setup.name << ", signal " << signal_number);
            probe_run probe(setup.options);
            ASSERT_TRUE(probe.wait_ready());
            if (setup.options.input == input_kind::pipe)
                probe.feed_stdin("q\x1bQ");
            probe.send(signal_number);
            int status = probe.wait_exit();
            EXPECT_TRUE(exited_with(status, 0)) << status;
            const std::string& output =
                setup.options.output_to_terminal ? probe.terminal_output() : probe.piped_output();
            EXPECT_NE(output.find("ended wait=0 ctrl_seen=1"), std::string::npos)
                << testing::PrintToString(output);
            EXPECT_EQ(describe_mode(probe.mode_now()), describe_mode(probe.mode_before()));
            if (setup.options.input == input_kind::pipe) {
                EXPECT_EQ(probe.unread_stdin(), "q\x1bQ");
            }
        }
    }
}

TEST(console_probe, the_title_goes_to_a_terminal_output_only) {
    const struct {
        const char* name;
        probe_options options;
        bool titled;
    } setups[] = {
        {"terminal", {}, true},
        {"output to a pipe", {input_kind::terminal, false}, false},
        {"no terminal", {input_kind::null_device, false}, false},
    };
    for (const auto& setup : setups) {
        SCOPED_TRACE(setup.name);
        probe_run probe(setup.options);
        ASSERT_TRUE(probe.wait_ready());
        probe.send(SIGTERM);
        EXPECT_TRUE(exited_with(probe.wait_exit(), 0));
        EXPECT_EQ(probe.terminal_output().find(k_title_sequence) != std::string::npos, setup.titled)
            << testing::PrintToString(probe.terminal_output());
        EXPECT_EQ(probe.piped_output().find("\x1b]"), std::string::npos)
            << testing::PrintToString(probe.piped_output());
    }
}

// A background job may not take the terminal: its mode stays, and signals still end the run.
TEST(console_probe, a_background_job_leaves_the_terminal_alone) {
    probe_run probe({input_kind::terminal, true, job_kind::background});
    ASSERT_TRUE(probe.wait_ready());
    EXPECT_EQ(describe_mode(probe.mode_now()), describe_mode(probe.mode_before()));
    probe.send(SIGTERM);
    int status = probe.wait_exit();
    EXPECT_TRUE(exited_with(status, 0)) << status;
    EXPECT_NE(probe.terminal_output().find("ended wait=0 ctrl_seen=1"), std::string::npos)
        << testing::PrintToString(probe.terminal_output());
    EXPECT_EQ(describe_mode(probe.mode_now()), describe_mode(probe.mode_before()));
}

// Closing the terminal hangs it up: the run ends through the quit event like any control event.
TEST(console_probe, a_closed_terminal_ends_the_run_with_code_0) {
    probe_run probe({});
    ASSERT_TRUE(probe.wait_ready());
    probe.hang_up();
    int status = probe.wait_exit();
    EXPECT_TRUE(exited_with(status, 0)) << status;
}

// Ways out that skip the exit handlers still give the terminal its mode back.
TEST(console_probe, abnormal_exits_restore_the_terminal) {
    {
        SCOPED_TRACE("ExitProcess");
        probe_run probe({input_kind::terminal, true, job_kind::session_leader, "exit_process"});
        ASSERT_TRUE(probe.wait_ready());
        probe.type("q");
        int status = probe.wait_exit();
        EXPECT_TRUE(exited_with(status, 3)) << status;
        EXPECT_EQ(describe_mode(probe.mode_now()), describe_mode(probe.mode_before()));
    }
    {
        SCOPED_TRACE("abort");
        probe_run probe({input_kind::terminal, true, job_kind::session_leader, "abort"});
        ASSERT_TRUE(probe.wait_ready());
        probe.type("q");
        int status = probe.wait_exit();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
        EXPECT_EQ(describe_mode(probe.mode_now()), describe_mode(probe.mode_before()));
    }
}

} // namespace
