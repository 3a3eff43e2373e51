// A model of the terminal that the program writes to under a
// pseudo-terminal, for tests that look at what the screen shows.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// What a terminal of the given size shows after the bytes: one cell per
// character (UTF-8 sequences are one cell), the lines that scrolled off the
// top kept in order. It follows the sequences the program sends: CR, LF,
// BS, erase to the end of the line, clear and home, cursor moves, save and
// restore; colours and cursor visibility are ignored. Like common terminals
// it wraps late: a character in the last column leaves the cursor there
// until the next character comes.
struct Screen {
    int rows;
    int columns;
    std::vector<std::vector<std::string>> cells;
    std::vector<std::string> scrolled_off;
    int row = 0;
    int col = 0;
    bool wrap_pending = false;
    int saved_row = 0;
    int saved_col = 0;

    Screen(int rows_, int columns_)
        : rows(rows_), columns(columns_), cells(rows_, std::vector<std::string>(columns_, " ")) {}

    std::string line(int r) const {
        std::string text;
        for (const std::string& cell : cells[static_cast<size_t>(r)]) text += cell;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }

    // Every line, those scrolled off first.
    std::vector<std::string> all_lines() const {
        std::vector<std::string> lines = scrolled_off;
        for (int r = 0; r < rows; ++r) lines.push_back(line(r));
        return lines;
    }

    void line_feed() {
        if (row + 1 < rows) {
            ++row;
            return;
        }
        scrolled_off.push_back(line(0));
        cells.erase(cells.begin());
        cells.emplace_back(static_cast<size_t>(columns), " ");
    }

    void put(const std::string& glyph) {
        if (wrap_pending) {
            col = 0;
            line_feed();
            wrap_pending = false;
        }
        cells[static_cast<size_t>(row)][static_cast<size_t>(col)] = glyph;
        if (col + 1 < columns) {
            ++col;
        } else {
            wrap_pending = true;
        }
    }

    void control_sequence(const std::string& parameters, char final_byte) {
        if (!parameters.empty() && parameters[0] == '?') return;  // cursor shown or hidden
        int first = parameters.empty() ? 0 : std::atoi(parameters.c_str());
        int count = first > 0 ? first : 1;
        wrap_pending = false;
        switch (final_byte) {
        case 'K':
            for (int c = col; c < columns; ++c) cells[static_cast<size_t>(row)][static_cast<size_t>(c)] = " ";
            break;
        case 'J':
            for (auto& cells_row : cells) cells_row.assign(static_cast<size_t>(columns), " ");
            break;
        case 'H': {
            size_t semicolon = parameters.find(';');
            row = std::max(1, first) - 1;
            col = semicolon == std::string::npos ? 0 : std::max(1, std::atoi(parameters.c_str() + semicolon + 1)) - 1;
            break;
        }
        case 'A': row = std::max(0, row - count); break;
        case 'B': row = std::min(rows - 1, row + count); break;
        case 'C': col = std::min(columns - 1, col + count); break;
        case 'D': col = std::max(0, col - count); break;
        default: break;  // colours
        }
    }

    void feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == '\r') {
                col = 0;
                wrap_pending = false;
            } else if (c == '\n') {
                line_feed();
                wrap_pending = false;
            } else if (c == '\b') {
                if (col > 0) --col;
                wrap_pending = false;
            } else if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                size_t end = i + 2;
                while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
                if (end >= bytes.size()) break;
                control_sequence(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end;
            } else if (c == 0x1B && i + 1 < bytes.size()) {
                if (bytes[i + 1] == '7') {
                    saved_row = row;
                    saved_col = col;
                } else if (bytes[i + 1] == '8') {
                    row = saved_row;
                    col = saved_col;
                    wrap_pending = false;
                }
                ++i;
            } else if (c >= 0x20) {
                size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                put(bytes.substr(i, length));
                i += length - 1;
            }
        }
    }
};
