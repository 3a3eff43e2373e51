#include "options/options.h"
// Stub: to be written.
void check_pair_conflict(int, int) {}
void reconcile_defaults(int, int) {}
void merge_defaults() {}
