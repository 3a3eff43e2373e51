// The real terminal layer on a pseudo-terminal: key-by-key mode while the
// program runs, and the terminal given back on every way out (normal exit,
// termination, break, stop), plus keys typed on the terminal itself. Every
// child has an alarm and the parent a deadline, so nothing can hang.
#include "platform/host_internal.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

namespace {

using Clock = std::chrono::steady_clock;
const std::string esc = "\x1b";

// A child process on the slave side of a new pseudo-terminal, which is its
// controlling terminal and its standard input, output and error.
struct PtyChild {
    int master = -1;
    int slave = -1;  // kept open here, so that its settings can be read
    pid_t pid = -1;
    std::string output;
    struct termios before;

    bool start(const std::function<int()>& body, const char* term = "xterm", const char* locale = "C.UTF-8") {
        struct winsize size = {};
        size.ws_row = 30;
        size.ws_col = 100;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return false;
        if (tcgetattr(slave, &before) != 0) return false;
        std::fflush(nullptr);
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            close(master);
            if (login_tty(dup(slave)) != 0) _exit(90);
            close(slave);
            alarm(15);
            if (term) {
                setenv("TERM", term, 1);
            } else {
                unsetenv("TERM");
            }
            setenv("LC_ALL", locale, 1);
            // Nothing may leave the child's body but its end: an exception
            // ends it through std::terminate, as in the program.
            auto run = [&]() noexcept { return body(); };
            _exit(run());
        }
        return true;
    }

    // Reads what the child wrote until the text appears after position
    // from, or the time is up.
    bool wait_for(const std::string& text, size_t from = 0, int timeout_ms = 10000) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (output.find(text, from) == std::string::npos) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0 || !read_some(left)) return false;
        }
        return true;
    }

    bool read_some(int timeout_ms) {
        struct pollfd watch = {master, POLLIN, 0};
        if (poll(&watch, 1, timeout_ms) <= 0) return false;
        char bytes[4096];
        ssize_t got = read(master, bytes, sizeof bytes);
        if (got <= 0) return false;
        output.append(bytes, static_cast<size_t>(got));
        return true;
    }

    void type(const std::string& bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    // Waits for the child to end, reading its output meanwhile; the raw
    // wait status, or -1 when it had to be killed.
    int finish(int timeout_ms = 10000) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        int status = 0;
        for (;;) {
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (Clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                pid = -1;
                return -1;
            }
            read_some(20);
        }
        pid = -1;
        while (read_some(50)) {
        }
        return status;
    }

    bool settings_restored() {
        struct termios now;
        if (tcgetattr(slave, &now) != 0) return false;
        return now.c_iflag == before.c_iflag && now.c_oflag == before.c_oflag && now.c_lflag == before.c_lflag &&
               now.c_cc[VMIN] == before.c_cc[VMIN] && now.c_cc[VTIME] == before.c_cc[VTIME];
    }

    bool in_key_mode() {
        struct termios now;
        if (tcgetattr(slave, &now) != 0) return false;
        return !(now.c_lflag & ICANON) && !(now.c_lflag & ECHO) && (now.c_lflag & ISIG) && !(now.c_iflag & IXON);
    }

    ~PtyChild() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
};

// The child's checks of its own state, as exit codes.
int started_in_key_mode() {
    struct termios now;
    if (tcgetattr(0, &now) != 0) return 10;
    if (now.c_lflag & (ICANON | ECHO)) return 11;
    if (!(now.c_lflag & ISIG)) return 12;
    if (console_get_info().rows != 30) return 13;
    if (!console_is_terminal()) return 14;
    return 0;
}

TEST(TerminalOnPty, NormalExitGivesTheTerminalBack) {
    PtyChild child;
    ASSERT_TRUE(child.start([]() -> int {
        host_start();
        host_start();  // a second call changes nothing
        if (int failed = started_in_key_mode()) return failed;
        // The console never lands on a standard descriptor.
        if (console_descriptor() <= 2) return 15;
        console_put_text("hello ");
        console_put_char(0xC9);
        bios_set_cursor_shape(0x2000);
        console_set_attr(0x70);
        console_put_char('x');
        std::exit(0);
    }));
    int status = child.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    size_t hidden = child.output.find(esc + "[?25l");
    ASSERT_NE(hidden, std::string::npos) << child.output;
    EXPECT_NE(child.output.find("hello ╔"), std::string::npos);
    EXPECT_NE(child.output.find(esc + "[0;30;47mx"), std::string::npos);
    EXPECT_NE(child.output.find(esc + "[0m", hidden), std::string::npos);
    EXPECT_NE(child.output.find(esc + "[?25h", hidden), std::string::npos);
    EXPECT_TRUE(child.settings_restored());
}

TEST(TerminalOnPty, TerminationBySignalGivesTheTerminalBackAndDiesByIt) {
    for (int sig : {SIGTERM, SIGHUP}) {
        PtyChild child;
        ASSERT_TRUE(child.start([]() -> int {
            host_start();
            if (int failed = started_in_key_mode()) return failed;
            bios_set_cursor_shape(0x2000);
            console_put_text("pending");  // still in the console's buffer ...
            if (write(1, "ready", 5) != 5) return 16;  // ... when the signal can come
            for (;;) pause();
        }));
        ASSERT_TRUE(child.wait_for("ready")) << child.output;
        EXPECT_TRUE(child.in_key_mode());
        size_t ready = child.output.find("ready");
        kill(child.pid, sig);
        int status = child.finish();
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        size_t pending = child.output.find("pending", ready);
        EXPECT_NE(pending, std::string::npos) << child.output;
        EXPECT_NE(child.output.find(esc + "[?25h", pending), std::string::npos) << child.output;
        EXPECT_TRUE(child.settings_restored());
    }
}

TEST(TerminalOnPty, AbortGivesTheTerminalBack) {
    PtyChild child;
    ASSERT_TRUE(child.start([]() -> int {
        host_start();
        bios_set_cursor_shape(0x2000);
        console_put_text("ready");
        console_flush();
        throw std::runtime_error("nobody catches this");  // ends in abort
    }));
    int status = child.finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    size_t ready = child.output.find("ready");
    ASSERT_NE(ready, std::string::npos) << child.output;
    EXPECT_NE(child.output.find(esc + "[?25h", ready), std::string::npos) << child.output;
    EXPECT_TRUE(child.settings_restored());
}

TEST(TerminalOnPty, CtrlCTypedOnTheTerminalIsABreak) {
    PtyChild child;
    ASSERT_TRUE(child.start([]() -> int {
        host_start();
        bios_set_cursor_shape(0x2000);
        console_put_text("ready");
        console_flush();
        for (;;) {
            dos_break_check();
            usleep(1000);
        }
    }));
    ASSERT_TRUE(child.wait_for("ready")) << child.output;
    size_t ready = child.output.find("ready");
    child.type("\x03");  // the terminal turns it into SIGINT
    int status = child.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_NE(child.output.find(esc + "[?25h", ready), std::string::npos) << child.output;
    EXPECT_TRUE(child.settings_restored());
}

TEST(TerminalOnPty, KeysTypedOnTheTerminal) {
    PtyChild child;
    ASSERT_TRUE(child.start([]() -> int {
        host_start();
        console_put_text("ready");
        for (int i = 0; i < 6; ++i) console_print("K%04X;", bios_read_key());
        std::exit(0);
    }));
    ASSERT_TRUE(child.wait_for("ready")) << child.output;
    // Each key read is reported before the next is waited for, so the
    // next bytes go only after it, however slow the machine is.
    child.type("\x1b[A");
    ASSERT_TRUE(child.wait_for("K4800;")) << child.output;
    child.type("\x1b");  // Esc alone
    ASSERT_TRUE(child.wait_for("K011B;")) << child.output;
    child.type("s\r\x11 ");
    int status = child.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(child.output.find("K4800;K011B;K1F73;K1C0D;K1011;K3920;"), std::string::npos) << child.output;
    EXPECT_TRUE(child.settings_restored());
}

TEST(TerminalOnPty, DumbTerminalAndNoUtf8) {
    PtyChild child;
    ASSERT_TRUE(child.start(
        []() -> int {
            host_start();
            bios_set_cursor_shape(0x2000);
            console_set_attr(0x70);
            console_put_text("dumb");
            console_put_char(0x1B);
            console_put_char(0xC9);
            console_clear_eol();
            console_clear_screen();
            bios_set_cursor_shape(0x0607);
            bios_set_cursor_shape(0x2000);
            std::exit(0);
        },
        "dumb", "C"));
    int status = child.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(child.output.find("dumb?\xC9"), std::string::npos) << child.output;
    EXPECT_EQ(child.output.find('\x1b'), std::string::npos) << child.output;
    EXPECT_TRUE(child.settings_restored());
}

TEST(TerminalOnPty, RedirectedOutputLeavesTheSettingsAlone) {
    PtyChild child;
    ASSERT_TRUE(child.start([]() -> int {
        int file = open("/dev/null", O_WRONLY);
        dup2(file, 1);  // standard output goes to a device, but stays usable
        close(file);
        int ends[2];
        if (pipe(ends) != 0) return 20;
        dup2(ends[1], 1);  // standard output is a pipe now
        host_start();
        struct termios now;
        if (tcgetattr(0, &now) != 0) return 21;
        if (!(now.c_lflag & ICANON)) return 22;  // a pager at the pipe's end keeps its settings
        bios_set_cursor_shape(0x2000);
        console_put_text("status");
        std::exit(0);
    }));
    int status = child.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(child.output.find("status"), std::string::npos);
    EXPECT_NE(child.output.find(esc + "[?25h"), std::string::npos);
    EXPECT_TRUE(child.settings_restored());
}

// Ctrl-Z, as under a shell: the program runs in a process group of its own
// in the terminal's foreground, and a parent in the same session continues
// it after each stop. The second stop finds the stop handler in place again.
TEST(TerminalOnPty, StopGivesTheTerminalBackAndContinueTakesItAgain) {
    constexpr int STOPS = 2;
    int go_on[2];
    ASSERT_EQ(pipe(go_on), 0);
    PtyChild child;
    ASSERT_TRUE(child.start([&]() -> int {
        close(go_on[1]);
        signal(SIGTTOU, SIG_IGN);
        int ready[2];
        if (pipe(ready) != 0) return 30;
        pid_t program = fork();
        if (program == 0) {
            close(ready[1]);
            char byte;
            if (read(ready[0], &byte, 1) != 1) _exit(31);  // in the foreground now
            signal(SIGTTOU, SIG_DFL);
            host_start();
            bios_set_cursor_shape(0x2000);
            console_put_text("ready");
            uint16_t key = bios_read_key();  // stopped and continued while waiting
            console_print("K%04X;", key);
            std::exit(0);
        }
        setpgid(program, program);
        if (tcsetpgrp(0, program) != 0) return 32;
        if (write(ready[1], "g", 1) != 1) return 33;
        int status = 0;
        for (int stop = 0; stop < STOPS; ++stop) {
            if (waitpid(program, &status, WUNTRACED) != program || !WIFSTOPPED(status)) return 34;
            char byte;
            if (read(go_on[0], &byte, 1) != 1) return 35;
            kill(program, SIGCONT);
        }
        if (waitpid(program, &status, 0) != program) return 36;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 40;
    }));
    close(go_on[0]);
    ASSERT_TRUE(child.wait_for("ready")) << child.output;
    size_t from = child.output.find("ready");
    EXPECT_TRUE(child.in_key_mode());
    for (int stop = 0; stop < STOPS; ++stop) {
        SCOPED_TRACE("stop " + std::to_string(stop + 1));
        child.type("\x1a");  // Ctrl-Z: the terminal sends SIGTSTP
        // Stopped: the settings are the user's again, and the cursor shows.
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!child.settings_restored() && Clock::now() < deadline) usleep(10000);
        EXPECT_TRUE(child.settings_restored());
        EXPECT_TRUE(child.wait_for(esc + "[?25h", from, 1000)) << child.output;
        size_t shown = child.output.find(esc + "[?25h", from);
        if (shown != std::string::npos) from = shown;
        ASSERT_EQ(write(go_on[1], "c", 1), 1);
        // Continued: key-by-key mode and the hidden cursor come back.
        ASSERT_TRUE(child.wait_for(esc + "[?25l", from)) << child.output;
        from = child.output.find(esc + "[?25l", from);
        deadline = Clock::now() + std::chrono::seconds(10);
        while (!child.in_key_mode() && Clock::now() < deadline) usleep(10000);
        EXPECT_TRUE(child.in_key_mode());
    }
    close(go_on[1]);
    child.type("q");
    int status = child.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(child.output.find("K0071;"), std::string::npos) << child.output;
    EXPECT_TRUE(child.settings_restored());
}

}  // namespace
