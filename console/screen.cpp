/*
 * Holds the output settings, with defaults that stand until start-up replaces them.
 */
#include "console/screen.h"

int16_t to_screen = 0;
int16_t screen_rows = 25;
int16_t normal_attr = 0x07;
int16_t prompt_attr = 0x70;
