#include "engine/engine.h"
// Stub: to be written.
void (*snake_receiver)(int, int, int) = refine_and_report;
void bisect(int, int, int, int) {}
void find_middle_snake(int a, int b, int, int, int* x1, int* y1, int* x2, int* y2) { *x1 = *x2 = a; *y1 = *y2 = b; }
