#include "engine/engine.h"
// Stub: to be written.
int16_t marked_to1 = 0, marked_to2 = 0, reported_to1 = 0, reported_to2 = 0;
void refine_and_report(int, int, int) {}
