#include "report/report.h"
// Stub: to be written.
int16_t differences_found = 0;
int16_t last_match1 = 0, last_match2 = 0;
void report_run(int, int, int) {}
