// The status line, the cursor and the alarm.
#pragma once

// Shows the text on the console line at the cursor (at most 79 characters);
// an empty text clears it. Showing what is already shown does nothing.
void show_status(const char* text);
void set_cursor_hidden(bool hidden);
void alarm_beep(int hz, int milliseconds);
