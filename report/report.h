// The difference report: run reports and dump lines.
#pragma once

#include <cstdint>
#include <cstdio>

extern int16_t differences_found;
extern int16_t last_match1, last_match2;

// Reports the difference before the matched run at (start1, start2) and,
// with -a or -s, the run itself. matched_length -1 resets for a new pair.
void report_run(int start1, int start2, int matched_length);

// A second read stream per file of the pair, read strictly forward.
struct DumpStream {
    std::FILE* stream = nullptr;
    int32_t delivered = 0;  // bytes read so far = position of the last one
};
extern DumpStream dump_stream[2];

// Prints bytes first..last (1-based, inclusive) of file 0 or 1 as dump lines.
void dump_bytes(int file, int first, int last);
int read_byte_at(int file, int position);
// Adds a byte (value -1 flushes) to the pending dump line.
void dump_line_add(int offset, int value);
// Places one character cell at the cursor and moves one column right.
void put_raw_char(unsigned char c, int attr);
