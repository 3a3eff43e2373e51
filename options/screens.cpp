// The option summary, the two information screens and the lines of long
// options that --help writes below the usage screen.
#include "options/options.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "console/output.h"
#include "console/screen.h"
#include "console/text.h"
#include "platform/platform.h"

void format_options(std::string& text) {
    for (int index : {OPTION_A, OPTION_S, OPTION_X}) {
        const char letter = option_letters[index];
        const bool screen_on = working_options.screen_values[index] > 0;
        const bool file_on = working_options.file_values[index] > 0;
        if (screen_on && file_on)
            text += format_text("-%c ", letter);
        else if (screen_on)
            text += format_text("-%cs ", letter);
        else if (file_on)
            text += format_text("-%cf ", letter);
    }
    const char letter = option_letters[OPTION_C];
    const int screen = working_options.screen_values[OPTION_C];
    const int file = working_options.file_values[OPTION_C];
    if (screen > 0 && file > 0 && screen == file) {
        text += format_text("-%c%d ", letter, screen);
    } else {
        if (screen > 0) text += format_text("-%cs%d ", letter, screen);
        if (file > 0) text += format_text("-%cf%d ", letter, file);
    }
}

namespace {

// Both screens are boxes 79 characters wide drawn with the code page 437
// double-line characters; the console translates them for the terminal.
constexpr char BOX_TOP_LEFT = '\xC9';
constexpr char BOX_HORIZONTAL = '\xCD';
constexpr char BOX_TOP_RIGHT = '\xBB';
constexpr char BOX_VERTICAL = '\xBA';
constexpr char BOX_BOTTOM_LEFT = '\xC8';
constexpr char BOX_BOTTOM_RIGHT = '\xBC';
constexpr size_t BOX_INNER = 77;
constexpr size_t BOX_LINE = BOX_INNER + 2;

// Lines of the box including both borders; every line but the bottom one
// ends in CR LF, the bottom one has no line end. One more byte for the
// terminating zero.
constexpr size_t box_size(size_t inner_lines) {
    return (inner_lines + 1) * (BOX_LINE + 2) + BOX_LINE + 1;
}

template <size_t N>
consteval std::array<char, box_size(N)> make_box(const std::array<std::string_view, N>& inner) {
    std::array<char, box_size(N)> box{};
    size_t at = 0;
    auto put = [&](char c) { box[at++] = c; };
    auto border = [&](char left, char right) {
        put(left);
        for (size_t i = 0; i < BOX_INNER; ++i) put(BOX_HORIZONTAL);
        put(right);
    };
    border(BOX_TOP_LEFT, BOX_TOP_RIGHT);
    put('\r');
    put('\n');
    for (std::string_view line : inner) {
        // An inner text longer than the box stops the build here.
        if (line.size() > BOX_INNER) throw "inner line longer than 77 characters";
        put(BOX_VERTICAL);
        for (char c : line) put(c);
        for (size_t i = line.size(); i < BOX_INNER; ++i) put(' ');
        put(BOX_VERTICAL);
        put('\r');
        put('\n');
    }
    border(BOX_BOTTOM_LEFT, BOX_BOTTOM_RIGHT);
    put('\0');
    return box;
}

constexpr std::array<std::string_view, 17> usage_lines = {
    "",
    "",
    "  TALVO lists the differences between two binary files.  Files containing",
    "  up to 32,700 bytes can be compared.  Invoke via:",
    "       talvo  file1  file2  options",
    "  Use wildcards in file names to do multiple comparisons.  Options are:",
    "     -a      list all bytes (whether different or the same)",
    "     -s      list only bytes that are the same",
    "     -c<n>   show context for changes - list up to <n> unchanged bytes as",
    "             changed when that's clearer - default <n> is 1",
    "     -x      show extended ASCII characters",
    "     -u      update default options, -u- clears old defaults first",
    "     >file3  put difference listing in file file3",
    "",
    "  Use minus to turn off an option (e.g. -c-).  Use \"s\" after an option to",
    "     control output to the screen (e.g. -cs2), and \"f\" for output to a file.",
    "  Default options are:",
};

constexpr std::array<std::string_view, 20> about_lines = {
    "",
    "",
    " TALVO is a file comparison utility that lists the differences between two",
    " binary files.",
    "",
    " It lines the two files up byte by byte and reports every stretch in which",
    " they differ as changed, deleted or inserted bytes, shown in hexadecimal and",
    " as characters.",
    "",
    " The first name is one file, a wildcard pattern such as '*.bin' (quoted",
    " against the shell) or a directory.  Every file that it matches is compared",
    " with its counterpart, given by the second name: a directory holding files",
    " of the same names, a pattern whose * or .* take the first file's name or",
    " extension, or one file.",
    "",
    " Long options, anywhere on the command line: --exit-code, --utf8, --summary,",
    " --max-size=SIZE, --minimal, --help and --version (the manual tells more).",
    "",
    " To learn how to use TALVO, type \"talvo '?'\".  To display the manual, type",
    " \"man talvo\".",
};

const std::array<char, box_size(usage_lines.size())> usage_screen = make_box(usage_lines);
const std::array<char, box_size(about_lines.size())> about_screen = make_box(about_lines);

// What --help writes below the usage screen: plain lines, indented as the
// box's text is, each ending in CR LF like the lines of the box.
constexpr char long_option_lines[] =
    "   Long options, anywhere on the command line:\r\n"
    "      --max-size=SIZE  largest file to compare: bytes, or K, M, G\r\n"
    "      --minimal        the fewest differences, whatever the search costs\r\n"
    "      --exit-code      exit status 0 identical, 1 different, 2 not compared\r\n"
    "      --utf8           a redirected listing as UTF-8 text with LF line ends\r\n"
    "      --summary        a closing line that counts the pairs\r\n"
    "      --help           the usage screen and these lines\r\n"
    "      --version        the version line\r\n";

// Writes the text of a screen: on the screen to the console at the cursor,
// which acts on CR and LF and shows every other byte as its code page 437
// glyph; redirected as it is, or as UTF-8 text with LF line ends.
void write_screen_text(const std::string& text) {
    if (to_screen) {
        for (char c : text) console_put_char(static_cast<unsigned char>(c));
    } else if (utf8_listing) {
        std::fputs(utf8_glyph_text(text.data(), text.size()).c_str(), output_stream);
    } else {
        std::fwrite(text.data(), 1, text.size(), output_stream);
    }
}

}  // namespace

extern const char version_line[] = "TALVO version 1.2";

void show_info_screen(int selector) {
    const bool usage = selector != 0;
    // The screen is filled in on a copy, so that it can be shown again.
    std::string screen = usage ? usage_screen.data() : about_screen.data();

    if (usage) {
        working_options = stored_defaults;
        std::string summary;
        format_options(summary);
        // The summary goes two characters after the colon of "Default
        // options are:", over the blanks of that line and never over its
        // right border.
        const size_t colon = screen.rfind(':');
        const size_t border = screen.find(BOX_VERTICAL, colon);
        const size_t start = colon + 2;
        const size_t room = border > start ? border - start : 0;
        screen.replace(start, std::min(summary.size(), room), summary, 0,
                       std::min(summary.size(), room));
    }

    // The version line is centred in the first inner line.
    const size_t left_border = screen.find(BOX_VERTICAL);
    const size_t length = std::strlen(version_line);
    screen.replace(left_border + (80 - length) / 2 - 1, length, version_line);

    if (to_screen && !usage && screen_rows <= 25) console_clear_screen();
    // The box is code page 437 glyphs, byte by byte, not text. On the
    // screen no line end follows its bottom border.
    write_screen_text(screen);
    if (!to_screen) write_screen_text("\r\n");
}

void show_long_options() {
    // The usage screen before these lines ends on its bottom border.
    if (to_screen) write_screen_text("\r\n");
    write_screen_text(long_option_lines);
}
