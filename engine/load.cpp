// Loading one file of the pair into memory, with its listing line (name,
// size, date and time) under the pair's heading.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console/errors.h"
#include "console/output.h"
#include "console/status.h"
#include "console/text.h"
#include "engine/engine.h"
#include "pairing/pairing.h"
#include "platform/platform.h"
#include "run/run.h"

int16_t read_break_counter = 0;

namespace {

constexpr size_t STREAM_BUFFER_BYTES = 8192;
constexpr int32_t FIRST_CAPACITY = 500;
// Byte MAX_FILE_BYTES + 1 may never be stored: reaching this capacity is the
// refusal point.
constexpr int32_t CAPACITY_LIMIT = MAX_FILE_BYTES + 1;
constexpr int BREAK_CHECK_BYTES = 400;
constexpr int MAX_NAME_PADDING = 40;
const char NO_MEMORY[] = "not enough memory to process these files";

struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using StreamHolder = std::unique_ptr<std::FILE, StreamCloser>;

// The name followed by spaces up to the name column's width, at most 40 of
// them; a name at least that wide is left as it is. The width is what the
// name takes where it is shown: columns on the screen, bytes in a file.
std::string padded_name(const char* path) {
    std::string name = shown_name(path);
    size_t shown = shown_width(name);
    if (name_width > 0 && shown < static_cast<size_t>(name_width)) {
        size_t spaces = static_cast<size_t>(name_width) - shown;
        if (spaces > MAX_NAME_PADDING) spaces = MAX_NAME_PADDING;
        name.append(spaces, ' ');
    }
    return name;
}

// The listing line of a file: padded name, length, date and time of its
// last change (12-hour clock, seconds not shown).
std::string listing_line(const char* path, int32_t length, std::FILE* stream) {
    uint16_t time = 0;
    uint16_t date = 0;
    int month = 0, day = 0, year = 0, hour12 = 0, minutes = 0;
    char suffix = ' ';
    if (dos_get_file_time(stream, &time, &date) == 0) {
        day = date & 0x1F;
        month = (date >> 5) & 0x0F;
        year = ((date >> 9) & 0x7F) + 80;
        int hour = (time >> 11) & 0x1F;
        minutes = (time >> 5) & 0x3F;
        hour12 = (hour + 11) % 12 + 1;
        suffix = hour < 12 ? 'a' : 'p';
    }
    return format_text("   %s  %9ld  %2d-%02d-%02d  %2d:%02d%c\r\n", padded_name(path).c_str(),
                       static_cast<long>(length), month, day, year, hour12, minutes, suffix);
}

// The capacity for a file whose byte i has just been read (i bytes consumed
// so far): about 1.02 times its length plus 50, so that one enlargement
// normally holds the whole file. The result always lies above i and at most
// at the limit, also for a file that grew while it was read or whose length
// could not be had.
int32_t estimate_capacity(int32_t length, int32_t i) {
    int64_t consumed = i;
    int64_t estimate = (static_cast<int64_t>(length) * 102) / consumed * i / 100 + 50;
    if (estimate <= i) estimate = static_cast<int64_t>(i) + 50;
    if (estimate > CAPACITY_LIMIT) estimate = CAPACITY_LIMIT;
    return static_cast<int32_t>(estimate);
}

}  // namespace

int load_file(const char* path, FileImage* image) {
    // The stream buffer is declared before the stream so that it outlives it.
    // It is filled by the stream before it is read, so it is not cleared.
    std::unique_ptr<char[]> stream_buffer;
    StreamHolder file(dos_open_read(path));
    if (!file) pair_error(format_text("file %s wasn't found", path).c_str());

    int32_t length = dos_file_length(file.get());
    std::string line = listing_line(path, length, file.get());
    if (to_screen) show_status("");
    emit_text(line.c_str());

    try {
        stream_buffer = std::make_unique_for_overwrite<char[]>(STREAM_BUFFER_BYTES);
    } catch (const std::bad_alloc&) {
        file.reset();
        pair_error(NO_MEMORY);
    }
    if (std::setvbuf(file.get(), stream_buffer.get(), _IOFBF, STREAM_BUFFER_BYTES) != 0) {
        file.reset();
        pair_error(NO_MEMORY);
    }

    show_status(format_text("Reading file %s", path).c_str());

    int32_t capacity = FIRST_CAPACITY;
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(static_cast<size_t>(capacity) + 2);
    } catch (const std::bad_alloc&) {
        file.reset();
        pair_error(NO_MEMORY);
    }

    // The counter and the buffer's bytes are kept in locals through the loop:
    // stores of bytes may alias any global, which would otherwise be read
    // and written again for every byte.
    int32_t i = 1;
    int counter = read_break_counter;
    uint8_t* bytes = buffer.data();
    for (;;) {
        // A run of bytes that reaches neither the next break check nor the
        // end of the buffer is taken from the stream's buffer in one block;
        // every byte still counts towards the break check. The byte at such
        // a boundary is read alone below.
        int32_t room = capacity - i;
        int32_t until_check = BREAK_CHECK_BYTES - counter;
        int32_t block = room < until_check ? room : until_check;
        if (block > 0) {
            size_t got = std::fread(bytes + i, 1, static_cast<size_t>(block), file.get());
            counter += static_cast<int>(got);
            i += static_cast<int32_t>(got);
            if (got < static_cast<size_t>(block)) break;  // end of file, or a read error
            continue;
        }
        int c = dos_read_byte(file.get());
        if (c == EOF) break;
        if (++counter > BREAK_CHECK_BYTES) {
            dos_break_check();
            counter = 0;
        }
        if (i >= capacity) {
            read_break_counter = static_cast<int16_t>(counter);
            if (capacity >= CAPACITY_LIMIT) {
                // Handed to the image so that the pair's clean-up releases it.
                image->bytes = std::move(buffer);
                image->capacity = capacity;
                image->count = static_cast<int16_t>(i - 1);
                file.reset();
                pair_error(format_text("more than %u bytes in file %s",
                                       static_cast<unsigned>(MAX_FILE_BYTES), path)
                               .c_str());
            }
            capacity = estimate_capacity(length, i);
            try {
                buffer.resize(static_cast<size_t>(capacity) + 2);
            } catch (const std::bad_alloc&) {
                buffer = std::vector<uint8_t>();
                file.reset();
                pair_error(NO_MEMORY);
            }
            bytes = buffer.data();
        }
        bytes[i] = static_cast<uint8_t>(c);
        ++i;
    }
    read_break_counter = static_cast<int16_t>(counter);

    file.reset();
    image->bytes = std::move(buffer);
    image->capacity = capacity;
    image->count = static_cast<int16_t>(i - 1);
    return image->count;
}
