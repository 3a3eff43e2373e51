// Keys from the terminal, as PC key codes: scan code in the high byte,
// character code in the low byte. An escape sequence (a function or cursor
// key) is read whole and becomes one code that no key table names.
#include "platform/platform.h"
#include "platform/host_internal.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr unsigned char esc = 0x1B;
// How long the bytes of one escape sequence may be apart; an Esc with
// nothing after it for this long is the Esc key.
constexpr int sequence_gap_ms = 25;

unsigned char pending[64];
size_t pending_count = 0;
bool terminal_gone = false;    // end of input: nobody is there any more
bool break_reported = false;   // bios_key_ready showed a break as a key

enum WaitResult { WAIT_INPUT, WAIT_TIMEOUT, WAIT_INTERRUPTED, WAIT_GONE };

// Waits up to the time (-1: for ever) for bytes from the terminal and adds
// what came to the pending bytes. With continue_seen, a continue of the
// program (a count other than the one given) ends the wait as well.
WaitResult read_more(int timeout_ms, const unsigned* continue_seen = nullptr) {
    if (terminal_gone) return WAIT_GONE;
    if (pending_count == sizeof pending) return WAIT_INPUT;
    int fd = console_descriptor();
    struct pollfd watch = {fd, POLLIN, 0};
    int ready;
    if (timeout_ms == 0) {
        ready = poll(&watch, 1, 0);
    } else {
        // A break or a stop and continue that comes between the look at
        // the break flag and the continue count and the start of the wait
        // must still end the wait: those signals are held back until the
        // wait has begun.
        sigset_t interrupt;
        sigset_t previous;
        sigemptyset(&interrupt);
        for (int sig : {SIGINT, SIGTSTP, SIGCONT}) sigaddset(&interrupt, sig);
        sigprocmask(SIG_BLOCK, &interrupt, &previous);
        if (break_recorded() || (continue_seen && console_continue_count() != *continue_seen)) {
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            return WAIT_INTERRUPTED;
        }
        sigset_t during = previous;
        for (int sig : {SIGINT, SIGTSTP, SIGCONT}) sigdelset(&during, sig);
        struct timespec limit = {timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
        ready = ppoll(&watch, 1, timeout_ms < 0 ? nullptr : &limit, &during);
        int saved_errno = errno;
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        errno = saved_errno;
    }
    if (ready < 0) return errno == EINTR ? WAIT_INTERRUPTED : WAIT_GONE;
    if (ready == 0) return WAIT_TIMEOUT;
    ssize_t got = read(fd, pending + pending_count, sizeof pending - pending_count);
    if (got > 0) {
        pending_count += static_cast<size_t>(got);
        return WAIT_INPUT;
    }
    if (got < 0 && errno == EINTR) return WAIT_INTERRUPTED;
    if (got < 0 && errno == EAGAIN) return WAIT_TIMEOUT;
    terminal_gone = true;
    return WAIT_GONE;
}

void drop_pending(size_t count) {
    if (count > pending_count) count = pending_count;
    std::memmove(pending, pending + count, pending_count - count);
    pending_count -= count;
}

// The number of bytes of a UTF-8 character that begins with the byte; 1
// for anything that does not begin one.
size_t utf8_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// Takes the next key from the pending bytes, waiting briefly for the rest
// of an escape sequence. There is at least one pending byte.
uint16_t take_key() {
    unsigned char first = pending[0];
    if (first != esc) {
        // A character typed as several bytes is one key: the bytes of it
        // that have arrived are dropped together.
        size_t length = utf8_length(first);
        size_t take = 1;
        while (take < length && take < pending_count && (pending[take] & 0xC0) == 0x80) ++take;
        drop_pending(take);
        return key_code_for_byte(first);
    }
    for (;;) {
        size_t length = escape_sequence_length(pending, pending_count);
        if (length == 1) {
            drop_pending(1);
            return KEY_ESC;
        }
        if (length > 1) {
            drop_pending(length);
            return KEY_FUNCTION;
        }
        if (pending_count == sizeof pending) {
            drop_pending(pending_count);
            return KEY_FUNCTION;
        }
        if (read_more(sequence_gap_ms) != WAIT_INPUT) {
            // Nothing more came (or a break came first): a lone Esc, or a
            // sequence cut short.
            bool alone = pending_count == 1;
            drop_pending(pending_count);
            return alone ? KEY_ESC : KEY_FUNCTION;
        }
    }
}

// bios_read_key, and with continue_seen bios_read_key_or_resume.
uint16_t read_key(const unsigned* continue_seen) {
    console_flush();
    for (;;) {
        if (break_recorded()) {
            break_consume();
            uint16_t code = break_reported ? KEY_CTRL_C : KEY_CTRL_BREAK;
            break_reported = false;
            return code;
        }
        // The prompt comes back before a key typed ahead is taken.
        if (continue_seen && console_continue_count() != *continue_seen) return KEY_RESUMED;
        if (pending_count > 0) return take_key();
        if (console_mode() == CONSOLE_STDERR) return KEY_ENTER;  // nobody to wait for
        terminal_enter_key_mode();
        if (read_more(-1, continue_seen) == WAIT_GONE && pending_count == 0) return KEY_ESC;
    }
}

}  // namespace

uint16_t key_code_for_byte(unsigned char c) {
    switch (c) {
    case 0x00: return 0x0300;  // never 0000h, which stands for a break
    case 0x03: return KEY_CTRL_C;
    case 0x08: return 0x0E08;
    case 0x09: return 0x0F09;
    case 0x0A:
    case 0x0D: return KEY_ENTER;
    case 0x11: return KEY_CTRL_Q;
    case 0x1B: return KEY_ESC;
    case 0x20: return KEY_SPACE;
    case 's': return KEY_S_LOWER;
    case 'S': return KEY_S_UPPER;
    case 0x7F: return 0x0E08;
    default: return c;
    }
}

size_t escape_sequence_length(const unsigned char* bytes, size_t count) {
    if (count == 0 || bytes[0] != esc) return 0;
    if (count == 1) return 0;
    unsigned char second = bytes[1];
    if (second == esc) return 1;  // Esc, then another key
    if (second == 'O') return count >= 3 ? 3 : 0;  // SS3: one final byte
    if (second != '[') return 2;                    // Alt with a key
    // CSI: parameter and intermediate bytes up to a final byte. The Linux
    // console's "ESC [ [ letter" function keys take one more byte.
    if (count >= 3 && bytes[2] == '[') return count >= 4 ? 4 : 0;
    for (size_t i = 2; i < count; ++i) {
        unsigned char c = bytes[i];
        if (c >= 0x40 && c <= 0x7E) return i + 1;
        if (c < 0x20 || c > 0x3F) return i;  // broken off: what came so far
    }
    return 0;
}

void keyboard_reset() {
    pending_count = 0;
    terminal_gone = false;
    break_reported = false;
}

int bios_key_ready() {
    if (break_recorded()) {
        break_reported = true;
        return 1;
    }
    if (pending_count > 0) return 1;
    if (console_mode() == CONSOLE_STDERR) return 0;
    // What is typed in the background is meant for the job in front.
    if (!console_in_foreground()) return 0;
    terminal_enter_key_mode();
    if (terminal_gone) return 1;
    WaitResult result = read_more(0);
    if (result == WAIT_INTERRUPTED && break_recorded()) {
        break_reported = true;
        return 1;
    }
    return result == WAIT_INPUT || result == WAIT_GONE;
}

uint16_t bios_read_key() { return read_key(nullptr); }

uint16_t bios_read_key_or_resume(unsigned continue_count) { return read_key(&continue_count); }
