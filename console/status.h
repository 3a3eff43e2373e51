// The status line, the cursor and the alarm.
#pragma once

// Shows the text on the console line at the cursor, cut to one column less
// than the console's width (79 characters on 80 columns and more); an empty
// text clears it. Showing what is already shown does nothing. Nothing is
// shown while the program runs in the terminal's background.
void show_status(const char* text);
void set_cursor_hidden(bool hidden);
void alarm_beep(int hz, int milliseconds);
