// What start-up learned about standard output and the screen. The run
// sequence sets these once, before any output, and nothing changes them
// afterwards; every part of the program that writes reads them here.
#pragma once

#include <cstdint>

extern int16_t to_screen;    // standard output is a character device
extern int16_t screen_rows;  // console height, at most 200
extern int16_t normal_attr;  // console attribute at start-up
extern int16_t prompt_attr;  // attribute of the pager prompt
