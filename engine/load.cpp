// Loading one file of the pair into memory, with its listing line (name,
// size, date and time) under the pair's heading.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console/errors.h"
#include "console/output.h"
#include "console/screen.h"
#include "console/status.h"
#include "console/text.h"
#include "engine/engine.h"
#include "engine/pool.h"
#include "pairing/pairing.h"
#include "platform/platform.h"

int16_t read_break_counter = 0;

namespace {

// Reads go to the file in blocks of this size, into a buffer kept for the
// run; it is written by each read before its bytes are taken.
constexpr size_t READ_BLOCK_BYTES = 8192;
constexpr int32_t FIRST_CAPACITY = 500;
// Byte size_limit + 1 may never be stored: reaching this capacity is the
// refusal point.
int32_t capacity_limit() { return size_limit + 1; }
constexpr int BREAK_CHECK_BYTES = 400;
constexpr int MAX_NAME_PADDING = 40;
const char NO_MEMORY[] = "not enough memory to process these files";

std::unique_ptr<uint8_t[]> read_block;

// Closes the file on every way out of load_file.
struct FileCloser {
    ReadFile* file;
    ~FileCloser() { dos_close_file(file); }
};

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
std::string listing_line(const char* path, const ReadFile& file) {
    int day = file.date & 0x1F;
    int month = (file.date >> 5) & 0x0F;
    int year = ((file.date >> 9) & 0x7F) + 80;
    int hour = (file.time >> 11) & 0x1F;
    int minutes = (file.time >> 5) & 0x3F;
    int hour12 = (hour + 11) % 12 + 1;
    char suffix = hour < 12 ? 'a' : 'p';
    return format_text("   %s  %9lld  %2d-%02d-%02d  %2d:%02d%c\r\n", padded_name(path).c_str(),
                       static_cast<long long>(file.length), month, day, year, hour12, minutes,
                       suffix);
}

// The capacity for a file whose byte i has just been read (i bytes consumed
// so far): about 1.02 times its length plus 50, so that one enlargement
// normally holds the whole file. The result always lies above i and at most
// at the limit, also for a file that grew while it was read, one far longer
// than the limit, or one whose length could not be had.
int32_t estimate_capacity(int64_t length, int32_t i) {
    const int64_t limit = capacity_limit();
    if (length > limit) length = limit;
    int64_t consumed = i;
    int64_t estimate = (length * 102) / consumed * i / 100 + 50;
    if (estimate <= i) estimate = static_cast<int64_t>(i) + 50;
    if (estimate > limit) estimate = limit;
    return static_cast<int32_t>(estimate);
}

// The refusal of a file longer than the limit in force.
std::string refusal(const char* path) {
    return format_text("more than %u bytes in file %s", static_cast<unsigned>(size_limit), path);
}

// The image's own storage, kept from the pair before, taken for the file
// and sized for the capacity; abandons the pair when there is no memory.
ImageBytes take_buffer(FileImage* image, int32_t capacity, ReadFile* file) {
    ImageBytes buffer = std::move(image->bytes);
    *image = FileImage();
    try {
        buffer.resize(static_cast<size_t>(capacity) + 2);
    } catch (const std::bad_alloc&) {
        dos_close_file(file);
        pair_error(NO_MEMORY);
    }
    return buffer;
}

// Closes the file and hands the buffer with its count bytes to the image.
// The bytes around the file's are never compared, but are defined.
int finish_image(ImageBytes buffer, int32_t capacity, int32_t count, ReadFile* file,
                 FileImage* image) {
    dos_close_file(file);
    uint8_t* bytes = buffer.data();
    bytes[0] = 0;
    bytes[count + 1] = 0;
    bytes[count + 2] = 0;
    image->bytes = std::move(buffer);
    image->capacity = capacity;
    image->count = count;
    return count;
}

// A file loaded at its length is read in parts of this size, each straight
// into its own place in the image, by up to MOST_LOAD_THREADS threads of
// the search's team per file at once: the system then clears and fills the
// image's fresh pages on several processors instead of one. A part is a
// large page of the image (whose first byte starts one), so that no two
// threads wait on the clearing of the same page. Each read takes at most
// READ_BYTES; the loading thread makes a break check after each read of its
// own and after each job, so a large file has one at least every few such
// reads.
constexpr int64_t PART_BYTES = int64_t{2} << 20;
constexpr size_t READ_BYTES = size_t{256} << 10;
constexpr int PARTS_PER_JOB = 64;
constexpr int MOST_LOAD_THREADS = 4;
int load_threads = 0;  // set_load_threads

// A file being read at its length: its record, its image's buffer, and the
// bytes read so far from its start (every part before them whole).
struct AtLength {
    ReadFile file;
    ImageBytes buffer;
    int32_t capacity = 0;
    int64_t total = 0;
    bool ended = false;  // a part came back short: the image ends there
    bool done() const { return ended || total >= file.length; }
};

// One job of parts of one or two files: chunk c is part c of the first
// file below parts[0], else part c - parts[0] of the second; part i of a
// file covers its bytes from total + i * PART_BYTES.
struct PartsJob {
    AtLength* files[2];
    int parts[2];
    int64_t got[2][PARTS_PER_JOB];
};

// The bytes of part i of a job that starts at the file's total so far.
int64_t part_size(const AtLength& a, int part) {
    return std::min(PART_BYTES, a.file.length - (a.total + part * PART_BYTES));
}

// Reads one part whole, or up to the end of a file that shrank or a read
// error.
int read_part(void* context, int chunk, int thread) {
    PartsJob& job = *static_cast<PartsJob*>(context);
    const int f = chunk < job.parts[0] ? 0 : 1;
    const int part = f == 0 ? chunk : chunk - job.parts[0];
    AtLength& a = *job.files[f];
    const int64_t offset = a.total + part * PART_BYTES;
    const int64_t wanted = part_size(a, part);
    uint8_t* bytes = a.buffer.data() + 1;
    int64_t done = 0;
    while (done < wanted) {
        const size_t size = static_cast<size_t>(std::min<int64_t>(wanted - done, READ_BYTES));
        long got = dos_read_file_at(&a.file, bytes + offset + done, size, offset + done);
        if (got <= 0) break;  // end of file, or a read error
        done += got;
        if (thread == 0) dos_break_check();
    }
    job.got[f][part] = done;
    return 0;
}

// Reads the files (the second may be null) to the length each had when it
// was opened, and no further (what is added while a file is read is not
// compared, as on the byte-by-byte path). A file's image is the file up to
// its first part that came back short: a file that shrank, or a read
// error, ends it early with what was read before.
void read_at_length(AtLength* first, AtLength* second) {
    const int files = second ? 2 : 1;
    const int threads = load_threads > 0
                            ? load_threads
                            : std::min(pool_team_size(), MOST_LOAD_THREADS * files);
    PartsJob job{{first, second}, {0, 0}, {}};
    while (!first->done() || (second && !second->done())) {
        for (int f = 0; f < files; ++f) {
            const AtLength& a = *job.files[f];
            const int64_t left =
                a.done() ? 0 : (a.file.length - a.total + PART_BYTES - 1) / PART_BYTES;
            job.parts[f] = static_cast<int>(std::min<int64_t>(PARTS_PER_JOB, left));
        }
        const int chunks = job.parts[0] + job.parts[1];
        pool_run(read_part, &job, chunks, std::min(chunks, threads));
        for (int f = 0; f < files; ++f) {
            AtLength& a = *job.files[f];
            int64_t read = 0;
            for (int part = 0; part < job.parts[f] && !a.ended; ++part) {
                read += job.got[f][part];
                a.ended = job.got[f][part] < part_size(a, part);
            }
            a.total += read;
        }
        dos_break_check();
    }
    pool_rest();
}

// Closes the file and hands its buffer, with the bytes read, to the image.
int finish_at_length(AtLength& a, FileImage* image) {
    // The bytes count towards the next break check as they do when taken
    // one by one.
    read_break_counter =
        static_cast<int16_t>((read_break_counter + a.total) % (BREAK_CHECK_BYTES + 1));
    return finish_image(std::move(a.buffer), a.capacity, static_cast<int32_t>(a.total), &a.file,
                        image);
}

// The second file of a pair, opened and read at its length together with
// the first (load_first_file), until its own load_file takes it: its open
// is then that file's open, and its listing line is written from it.
struct ReadAhead {
    std::string path;
    AtLength load;
    bool held = false;
};
ReadAhead ahead;

void discard_read_ahead() {
    dos_close_file(&ahead.load.file);
    ahead = ReadAhead();
}

// Opens the file quietly and readies an image for it, where it is one to
// be read at its length; false, with nothing held, otherwise (it is then
// opened and loaded on its own, and any fault found by its own load_file).
bool open_ahead(const char* path) {
    AtLength next;
    if (dos_open_file(path, &next.file) != 0) return false;
    if (next.file.length <= MAX_FILE_BYTES || next.file.length > size_limit) {
        dos_close_file(&next.file);
        return false;
    }
    next.capacity = static_cast<int32_t>(next.file.length) + 1;
    try {
        next.buffer.resize(static_cast<size_t>(next.capacity) + 2);
    } catch (const std::bad_alloc&) {
        dos_close_file(&next.file);
        return false;
    }
    ahead.path = path;
    ahead.load = std::move(next);
    ahead.held = true;
    return true;
}

// load_file, and where `also` is given and this file is read at its
// length, the file `also` read together with it.
int load_one(const char* path, FileImage* image, const char* also) {
    ReadFile file;
    FileCloser closer{&file};
    AtLength taken;
    const bool read_ahead = !also && ahead.held && ahead.path == path;
    if (read_ahead) {
        taken = std::move(ahead.load);
        ahead = ReadAhead();
        file = taken.file;
        taken.file = ReadFile();
    } else {
        discard_read_ahead();
        if (dos_open_file(path, &file) != 0) {
            pair_error(format_text("file %s wasn't found", path).c_str());
        }
    }

    std::string line = listing_line(path, file);
    if (to_screen) show_status("");
    emit_text(line.c_str());

    if (!read_block) {
        try {
            read_block = std::make_unique_for_overwrite<uint8_t[]>(READ_BLOCK_BYTES);
        } catch (const std::bad_alloc&) {
            dos_close_file(&file);
            pair_error(NO_MEMORY);
        }
    }

    // Under a limit beyond the old one, a file already longer than it when
    // opened is refused unread: reading up to a gigabyte only to refuse it
    // would cost seconds and as much memory.
    if (size_limit > MAX_FILE_BYTES && file.length > size_limit) {
        dos_close_file(&file);
        pair_error(refusal(path).c_str());
    }

    show_status(format_text("Reading file %s", path).c_str());

    // Beyond the old limit a file with a length is read at that length;
    // files within it, and those that say they are empty (files of /proc),
    // byte by byte into a buffer that grows.
    if (size_limit > MAX_FILE_BYTES && file.length > MAX_FILE_BYTES) {
        if (read_ahead) {
            taken.file = file;
            file = ReadFile();
            return finish_at_length(taken, image);
        }
        AtLength load;
        load.file = file;
        file = ReadFile();
        load.capacity = static_cast<int32_t>(load.file.length) + 1;
        load.buffer = take_buffer(image, load.capacity, &load.file);
        read_at_length(&load, also && open_ahead(also) ? &ahead.load : nullptr);
        return finish_at_length(load, image);
    }

    int32_t capacity = FIRST_CAPACITY < capacity_limit() ? FIRST_CAPACITY : capacity_limit();
    ImageBytes buffer = take_buffer(image, capacity, &file);

    // The counter and the buffer's bytes are kept in locals through the loop:
    // stores of bytes may alias any global, which would otherwise be read
    // and written again for every byte.
    int32_t i = 1;
    int counter = read_break_counter;
    uint8_t* bytes = buffer.data();
    const uint8_t* next = read_block.get();
    const uint8_t* end = next;
    int64_t total = 0;
    bool at_length = false;
    for (;;) {
        if (next == end) {
            // Once the bytes reach the length the file had when it was
            // opened, no further read is made.
            if (at_length) break;
            // A file with a length is read up to the length that it had at
            // the open and that its listing line gives, and no further:
            // bytes added while it is read are not compared. A file that
            // says it is empty (a file of /proc) is read to its end.
            size_t wanted = READ_BLOCK_BYTES;
            if (file.length > 0 && file.length - total < static_cast<int64_t>(wanted))
                wanted = static_cast<size_t>(file.length - total);
            long got = dos_read_file(&file, read_block.get(), wanted);
            if (got <= 0) break;  // end of file, or a read error
            total += got;
            at_length = file.length > 0 && total >= file.length;
            next = read_block.get();
            end = next + got;
        }
        // A run of bytes that reaches neither the next break check nor the
        // end of the buffer is copied in one block; every byte still counts
        // towards the break check. The byte at such a boundary is taken
        // alone below.
        int32_t room = capacity - i;
        int32_t until_check = BREAK_CHECK_BYTES - counter;
        int32_t block = room < until_check ? room : until_check;
        if (block > end - next) block = static_cast<int32_t>(end - next);
        if (block > 0) {
            std::memcpy(bytes + i, next, static_cast<size_t>(block));
            next += block;
            counter += block;
            i += block;
            continue;
        }
        uint8_t c = *next++;
        if (++counter > BREAK_CHECK_BYTES) {
            dos_break_check();
            counter = 0;
        }
        if (i >= capacity) {
            read_break_counter = static_cast<int16_t>(counter);
            if (capacity >= capacity_limit()) {
                // Handed to the image so that the pair's clean-up releases it.
                image->bytes = std::move(buffer);
                image->capacity = capacity;
                image->count = i - 1;
                dos_close_file(&file);
                pair_error(refusal(path).c_str());
            }
            capacity = estimate_capacity(file.length, i);
            try {
                buffer.resize(static_cast<size_t>(capacity) + 2);
            } catch (const std::bad_alloc&) {
                buffer = ImageBytes();
                dos_close_file(&file);
                pair_error(NO_MEMORY);
            }
            bytes = buffer.data();
        }
        bytes[i] = c;
        ++i;
    }
    read_break_counter = static_cast<int16_t>(counter);
    return finish_image(std::move(buffer), capacity, i - 1, &file, image);
}

}  // namespace

int load_file(const char* path, FileImage* image) { return load_one(path, image, nullptr); }

int load_first_file(const char* path, FileImage* image, const char* next) {
    return load_one(path, image, next);
}

void set_load_threads(int threads) { load_threads = threads; }
