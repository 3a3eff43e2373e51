// The difference report: run reports and dump lines.
#pragma once

#include <cstdint>

extern int16_t differences_found;
extern int32_t last_match1, last_match2;

// Reports the difference before the matched run at (start1, start2) and,
// with -a or -s, the run itself. matched_length -1 resets for a new pair.
void report_run(int start1, int start2, int matched_length);

// Prints bytes first..last (1-based, inclusive) of file 0 or 1 as dump lines,
// taken from the pair's loaded images: the bytes that were compared.
void dump_bytes(int file, int first, int last);
// The byte at the 1-based position of file 0 (image1) or 1 (image2); FFh
// outside the image.
int read_byte_at(int file, int position);
// Adds a byte (value -1 flushes) to the pending dump line.
void dump_line_add(int offset, int value);
// Places one character cell at the cursor and moves one column right.
void put_raw_char(unsigned char c, int attr);
