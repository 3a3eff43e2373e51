#include "report/report.h"
// Stub: to be written.
DumpStream dump_stream[2];
void dump_bytes(int, int, int) {}
int read_byte_at(int, int) { return 0xFF; }
void dump_line_add(int, int) {}
void put_raw_char(unsigned char, int) {}
