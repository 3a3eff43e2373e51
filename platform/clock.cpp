#include "platform/platform.h"
// Stub: to be written.
LocalTime host_local_time() { return {2026, 1, 1, 0, 0, 0}; }
