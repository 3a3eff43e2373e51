// The console: the controlling terminal, opened once at start-up apart from
// standard input and output, or standard error when there is no terminal.
// It is an 80-column text screen whose cursor position is tracked here (the
// terminal is never asked), written through one buffer that goes out before
// every wait, every delay and every way out. Single characters are code
// page 437 glyphs; text is shown as text.cpp decides, in the columns that
// the terminal gives it.
#include "platform/platform.h"
#include "platform/host_internal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int screen_columns = 80;
constexpr int normal_attribute = 0x07;

bool started = false;
int console_fd = STDERR_FILENO;
ConsoleMode mode = CONSOLE_STDERR;
int screen_height = 25;
int screen_width = 80;

// Where the last blank was put in the buffer: a raw cell that replaces it
// (the dump's control characters) takes its place in the buffer instead of
// moving the cursor back, which works on any terminal, however narrow.
bool last_blank_valid = false;
size_t last_blank_offset = 0;
size_t last_blank_end = 0;  // end of the buffer after it (and its wrap)
int last_blank_column = 0;
int last_blank_row = 0;

int current_attr = normal_attribute;  // what the program asked for
int cursor_column = 1;                // tracked position, 1-based
int cursor_row = 25;
bool lf_returns_to_column_1 = true;   // the terminal turns LF into CR LF

// State that the signal handlers read.
volatile sig_atomic_t emitted_attr = normal_attribute;  // in force on the terminal
volatile sig_atomic_t cursor_hidden = 0;       // hidden on the terminal by the program
volatile sig_atomic_t cursor_hide_wanted = 0;  // what the program asked for
// Calls of terminal_resume_signal_safe: every continue after a stop or in
// the background. Whatever was drawn before it may be gone from the screen.
volatile sig_atomic_t continue_count = 0;
volatile sig_atomic_t key_mode_wanted = 0;
volatile sig_atomic_t key_mode_active = 0;
bool have_saved_settings = false;
struct termios saved_settings;
struct termios key_settings;

char out_buffer[8192];
size_t out_used = 0;

// ------------------------------------------------------------ writing

void write_all(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t done = write(fd, bytes, count);
        if (done < 0) {
            if (errno == EINTR) continue;
            return;  // a terminal that went away: the text is lost
        }
        bytes += done;
        count -= static_cast<size_t>(done);
    }
}

// Adds bytes to the buffer. Each call holds whole escape sequences, and
// the buffer is written out only between calls, so that nothing reaches
// the terminal cut in the middle of a sequence.
void out(const char* bytes, size_t count) {
    if (out_used + count > sizeof out_buffer) {
        console_flush();
        if (count > sizeof out_buffer) {
            write_all(console_fd, bytes, count);
            return;
        }
    }
    std::memcpy(out_buffer + out_used, bytes, count);
    // A signal handler that writes the buffer out sees only whole appends.
    std::atomic_signal_fence(std::memory_order_release);
    out_used += count;
}

void out(const char* text) { out(text, std::strlen(text)); }

// Appends the decimal digits of a non-negative number.
size_t put_number(char* where, int value) {
    char digits[12];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (size_t i = 0; i < count; ++i) where[i] = digits[count - 1 - i];
    return count;
}

// "ESC [ n letter", for the cursor movements.
void out_csi(int count, char letter) {
    char sequence[20] = {'\x1b', '['};
    size_t length = 2 + put_number(sequence + 2, count);
    sequence[length++] = letter;
    out(sequence, length);
}

void out_sgr(int attr) {
    char sequence[24];
    out(sequence, format_sgr(attr, sequence));
    emitted_attr = attr & 0x7F;
}

// Makes the terminal's colours those of the attribute, when they differ.
void use_attr(int attr) {
    if (mode != CONSOLE_TERMINAL) return;
    if ((attr & 0x7F) != emitted_attr) out_sgr(attr);
}

// The bytes that show one code page 437 character.
void out_glyph(unsigned char c) { out(terminal_glyph(c)); }

// The console's own line break: the start of the next row (without a
// terminal only the tracked position moves).
void next_row() {
    cursor_column = 1;
    if (cursor_row < screen_height) ++cursor_row;
    if (mode != CONSOLE_STDERR) out("\r\n", 2);
}

// Moves the tracked cursor on by the columns just written; after the last
// column the console goes on at the start of the next row by itself.
void advance_cursor(int columns) {
    cursor_column += columns;
    if (cursor_column > console_width()) next_row();
}

// One unit of text (terminal_text_unit). A wide character that does not
// fit in what is left of the row starts the next one, so that the terminal
// never wraps it on its own and the tracked cursor stays where the
// terminal's is.
void put_text_unit(const TextUnit& unit) {
    use_attr(current_attr);
    if (cursor_column > 1 && cursor_column - 1 + unit.columns > console_width()) next_row();
    out(unit.bytes, unit.count);
    advance_cursor(unit.columns);
}

// ------------------------------------------------------------ settings

void make_key_settings() {
    key_settings = saved_settings;
    key_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    key_settings.c_lflag |= ISIG;
    key_settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    key_settings.c_cc[VMIN] = 1;
    key_settings.c_cc[VTIME] = 0;
}

// True while the program's process group is the terminal's foreground
// group. A console that is no terminal (a test's pipe) has no foreground to
// lose. Async-signal-safe; errno is changed.
bool in_foreground() {
    pid_t owner = tcgetpgrp(console_fd);
    if (owner < 0) return errno == ENOTTY;
    return owner == getpgrp();
}

int terminal_height(int fd) {
    struct winsize size;
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
    return 25;
}

int terminal_width(int fd) {
    struct winsize size;
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return screen_columns;
}

void restore_at_exit() {
    // The shell's prompt comes next: it starts on a line of its own, as after
    // any other command, also when the last text (the bottom border of an
    // information screen) has no line end.
    if (mode != CONSOLE_STDERR && cursor_column != 1 && in_foreground()) out("\r\n", 2);
    console_flush();
    terminal_restore_signal_safe(true);
}

// PC colour numbers (blue 1, red 4) in the ANSI order (red 1, blue 4).
const int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// ------------------------------------------------------------ internals

ConsoleMode console_mode() { return mode; }
int console_descriptor() { return console_fd; }

size_t format_sgr(int attr, char* out_text) {
    attr &= 0x7F;  // blink is never used
    size_t length = 0;
    auto add = [&](const char* text) {
        while (*text) out_text[length++] = *text++;
    };
    if (attr == normal_attribute) {
        add("\x1b[0m");
        return length;
    }
    int foreground = ansi_colour[attr & 0x07];
    int background = ansi_colour[(attr >> 4) & 0x07];
    add("\x1b[0;");
    length += put_number(out_text + length, ((attr & 0x08) ? 90 : 30) + foreground);
    add(";");
    length += put_number(out_text + length, 40 + background);
    add("m");
    return length;
}

bool terminal_enter_key_mode() {
    if (mode == CONSOLE_STDERR || !have_saved_settings) return false;
    key_mode_wanted = 1;
    if (key_mode_active) return true;
    // The settings belong to the job in the foreground; a run in the
    // background (which would be stopped for trying) takes them only when
    // it is brought to the front (terminal_resume_signal_safe).
    if (!in_foreground()) return false;
    // Marked first: a signal that ends the program as the settings change
    // must find them to give back. Restoring settings that were never
    // changed does no harm.
    key_mode_active = 1;
    if (tcsetattr(console_fd, TCSANOW, &key_settings) != 0) {
        key_mode_active = 0;
        return false;
    }
    return true;
}

void console_clear_status_line() {
    if (mode == CONSOLE_STDERR || cursor_column != 1 || !in_foreground()) return;
    console_clear_eol();
    console_flush();
}

void console_clear_status_line_signal_safe() {
    if (mode != CONSOLE_TERMINAL || cursor_column != 1) return;
    // From the start of the line: the terminal may have echoed the ^C.
    write_all(console_fd, "\r\x1b[K", 4);
}

void terminal_restore_signal_safe(bool final) {
    if (mode == CONSOLE_STDERR) return;
    // In the background the terminal is someone else's, and what the
    // program changed on it was given back when it left the foreground
    // (a stop): nothing is written there.
    if (mode == CONSOLE_TERMINAL && in_foreground()) {
        char sequence[24];
        size_t length = 0;
        if (emitted_attr != normal_attribute) {
            std::memcpy(sequence, "\x1b[0m", 4);
            length += 4;
        }
        if (cursor_hidden) {
            std::memcpy(sequence + length, "\x1b[?25h", 6);
            length += 6;
        }
        if (length > 0) write_all(console_fd, sequence, length);
        if (final) {
            emitted_attr = normal_attribute;
            cursor_hidden = 0;
        }
    }
    if (key_mode_active) {
        tcsetattr(console_fd, TCSANOW, &saved_settings);
        key_mode_active = 0;
    }
    if (final) key_mode_wanted = 0;
}

void terminal_resume_signal_safe() {
    continue_count = continue_count + 1;
    if (mode == CONSOLE_STDERR || !in_foreground()) return;
    if (key_mode_wanted && !key_mode_active && have_saved_settings) {
        // The settings may have been changed while the program was stopped:
        // they are what is given back at the end.
        struct termios now;
        if (tcgetattr(console_fd, &now) == 0) {
            saved_settings = now;
            make_key_settings();
        }
        key_mode_active = 1;
        if (tcsetattr(console_fd, TCSANOW, &key_settings) != 0) key_mode_active = 0;
    }
    if (mode == CONSOLE_TERMINAL) {
        char sequence[40];
        size_t length = 0;
        if (cursor_hide_wanted || cursor_hidden) {
            std::memcpy(sequence, cursor_hide_wanted ? "\x1b[?25l" : "\x1b[?25h", 6);
            length += 6;
            cursor_hidden = cursor_hide_wanted;
        }
        if (emitted_attr != normal_attribute) length += format_sgr(emitted_attr, sequence + length);
        if (length > 0) write_all(console_fd, sequence, length);
    }
}

void console_attach_for_test(int fd, ConsoleMode new_mode, bool utf8, int rows) {
    console_flush();
    console_fd = fd;
    mode = new_mode;
    text_set_utf8_for_test(utf8);
    screen_height = rows;
    current_attr = normal_attribute;
    emitted_attr = normal_attribute;
    cursor_hidden = 0;
    cursor_hide_wanted = 0;
    cursor_column = 1;
    cursor_row = rows;
    lf_returns_to_column_1 = false;
    have_saved_settings = false;
    key_mode_wanted = 0;
    key_mode_active = 0;
}

// ------------------------------------------------------------ start-up

void host_start() {
    if (started) return;
    started = true;

    files_check_standard_descriptors();
    text_start();

    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        // Never on a standard descriptor's place, whatever happens to them.
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        fd = moved;
    }
    if (fd >= 0 && isatty(fd) && tcgetattr(fd, &saved_settings) == 0) {
        console_fd = fd;
        have_saved_settings = true;
        make_key_settings();
        const char* term = std::getenv("TERM");
        mode = (!term || !*term || std::strcmp(term, "dumb") == 0) ? CONSOLE_DUMB : CONSOLE_TERMINAL;
        screen_height = terminal_height(fd);
        screen_width = terminal_width(fd);
        lf_returns_to_column_1 = (saved_settings.c_oflag & OPOST) && (saved_settings.c_oflag & ONLCR);
    } else {
        if (fd >= 0) close(fd);
        console_fd = STDERR_FILENO;
        mode = CONSOLE_STDERR;
        screen_height = 25;
    }
    cursor_column = 1;
    cursor_row = screen_height;

    signals_install(mode != CONSOLE_STDERR);
    std::atexit(restore_at_exit);

    // When the listing goes to the screen the pager reads keys: typed keys
    // must neither echo nor wait for Enter from now on. A listing that is
    // redirected leaves the terminal's settings alone (another program
    // reading the same terminal, such as a pager at the end of a pipe,
    // keeps its own).
    if (dos_is_device(stdout)) terminal_enter_key_mode();
}

// ------------------------------------------------------------- console

ConsoleInfo console_get_info() { return {current_attr, screen_height, cursor_column, cursor_row}; }

void console_set_attr(int attr) { current_attr = attr & 0xFF; }

void console_put_char(unsigned char c) {
    bool terminal = mode != CONSOLE_STDERR;
    switch (c) {
    case '\r':
        cursor_column = 1;
        out("\r", 1);
        return;
    case '\n':
        if (cursor_row < screen_height) ++cursor_row;
        if (lf_returns_to_column_1 || !terminal) cursor_column = 1;
        out("\n", 1);
        return;
    case 0x07:
        if (terminal) out("\a", 1);
        return;
    case 0x08:
        if (cursor_column > 1) {
            --cursor_column;
            out("\b", 1);
        }
        return;
    default:
        break;
    }
    use_attr(current_attr);
    if (c == ' ') {
        last_blank_valid = true;
        last_blank_offset = out_used;
        last_blank_column = cursor_column;
        last_blank_row = cursor_row;
    }
    out_glyph(c);
    // The console is 80 columns wide, whatever the terminal's width.
    advance_cursor(1);
    if (c == ' ') last_blank_end = out_used;
}

void console_put_text(const char* text) {
    while (*text) {
        unsigned char c = static_cast<unsigned char>(*text);
        if (c == '\r' || c == '\n' || c == '\a' || c == '\b') {
            console_put_char(c);
            ++text;
            continue;
        }
        TextUnit unit = terminal_text_unit(text);
        put_text_unit(unit);
        text += unit.length;
    }
}

void console_print(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length > 0) {
        std::string text(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(length));
        console_put_text(text.c_str());
    }
    va_end(again);
}

void console_clear_eol() {
    if (mode == CONSOLE_TERMINAL) {
        use_attr(current_attr);
        out("\x1b[K");
    } else if (mode == CONSOLE_DUMB) {
        // Blanks up to the column before the last (the last would wrap),
        // then back.
        int blanks = console_width() - cursor_column;
        if (blanks <= 0) return;
        std::string text(static_cast<size_t>(blanks), ' ');
        if (cursor_column == 1) {
            text += '\r';
        } else {
            text.append(static_cast<size_t>(blanks), '\b');
        }
        out(text.data(), text.size());
    }
}

void console_clear_screen() {
    if (mode == CONSOLE_TERMINAL) {
        use_attr(current_attr);
        out("\x1b[H\x1b[2J");
    } else if (mode == CONSOLE_DUMB && cursor_column != 1) {
        out("\r\n");
    }
    cursor_column = 1;
    cursor_row = 1;
}

void console_cursor_pos(int* column, int* row) {
    *column = cursor_column;
    *row = cursor_row;
}

// True when the cell is the blank written last, still in the buffer, with
// nothing written after it.
bool cell_is_last_blank(int column, int row) {
    return last_blank_valid && column == last_blank_column && row == last_blank_row &&
           out_used == last_blank_end && last_blank_end > last_blank_offset &&
           out_buffer[last_blank_offset] == ' ';
}

void console_write_cell(int column, int row, unsigned char c, int attr) {
    if (mode != CONSOLE_STDERR && cell_is_last_blank(column, row)) {
        // What followed the blank (the line break of a wrap) follows the
        // glyph instead.
        last_blank_valid = false;
        std::string after(out_buffer + last_blank_offset + 1, out_buffer + out_used);
        out_used = last_blank_offset;
        int previous = emitted_attr;
        use_attr(attr);
        out_glyph(c);
        if (mode == CONSOLE_TERMINAL && (attr & 0x7F) != previous) out_sgr(previous);
        if (!after.empty()) out(after.data(), after.size());
        return;
    }
    if (column < 1) column = 1;
    if (column > console_width()) column = console_width();
    if (row < 1) row = 1;
    if (row > screen_height) row = screen_height;
    if (mode == CONSOLE_DUMB) {
        // Without cursor movements only the cell just left of the cursor,
        // or the one under it, can be reached.
        if (row != cursor_row) return;
        if (column == cursor_column - 1) {
            out("\b", 1);
            out_glyph(c);
        } else if (column == cursor_column && column < console_width()) {
            out_glyph(c);
            out("\b", 1);
        }
        return;
    }
    if (mode != CONSOLE_TERMINAL) return;
    int previous = emitted_attr;
    out("\x1b" "7\r", 3);
    if (row < cursor_row) out_csi(cursor_row - row, 'A');
    if (row > cursor_row) out_csi(row - cursor_row, 'B');
    if (column > 1) out_csi(column - 1, 'C');
    use_attr(attr);
    out_glyph(c);
    out("\x1b" "8", 2);
    // Not every terminal brings the colours back with the position.
    if ((attr & 0x7F) != previous) out_sgr(previous);
}

void console_flush() {
    last_blank_valid = false;
    if (out_used == 0) return;
    size_t count = out_used;
    out_used = 0;
    std::atomic_signal_fence(std::memory_order_release);
    write_all(console_fd, out_buffer, count);
}

void console_flush_signal_safe() {
    size_t count = out_used;
    std::atomic_signal_fence(std::memory_order_acquire);
    out_used = 0;
    if (count > 0) write_all(console_fd, out_buffer, count);
}

bool console_is_terminal() { return mode != CONSOLE_STDERR; }

int console_width() {
    if (mode == CONSOLE_STDERR || screen_width > screen_columns) return screen_columns;
    return screen_width;
}

// ------------------------------------------------------ speaker, delay

void speaker_on(int) {
    if (mode != CONSOLE_STDERR && in_foreground()) out("\a", 1);
}

void speaker_off() {}

void delay_ms(int milliseconds) {
    console_flush();
    if (milliseconds <= 0) return;
    struct timespec left;
    left.tv_sec = milliseconds / 1000;
    left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// ---------------------------------------------------- display page, cursor

int bios_active_page() { return 0; }
void bios_select_page(int) {}
uint16_t bios_get_cursor_shape(int) { return 0x0607; }

void bios_set_cursor_shape(uint16_t shape) {
    bool hide = shape == 0x2000;
    cursor_hide_wanted = hide ? 1 : 0;
    // In the background the cursor is the foreground job's: the program's
    // wish is carried out when it comes to the front.
    if (hide != static_cast<bool>(cursor_hidden) && in_foreground()) {
        if (mode == CONSOLE_TERMINAL) out(hide ? "\x1b[?25l" : "\x1b[?25h");
        cursor_hidden = hide ? 1 : 0;
    }
    // A shown cursor marks text for the user to see now (the status line).
    if (!hide) console_flush();
}

// --------------------------------------------------------- foreground

bool console_in_foreground() { return mode != CONSOLE_STDERR && in_foreground(); }

unsigned console_continue_count() { return static_cast<unsigned>(continue_count); }

void console_wait_for_foreground() {
    if (mode == CONSOLE_STDERR) return;
    while (!in_foreground()) {
        console_flush();
        sig_atomic_t before = continue_count;
        // The job stops as a read from the terminal would stop it, until
        // the shell brings it to the front. A group that nobody can bring
        // there (an orphaned one) is not stopped: then there is no waiting.
        kill(0, SIGTTIN);
        if (continue_count == before) return;
    }
}
