// Error reporting: fatal_error ends the program, pair_error abandons the
// file pair being compared.
#pragma once

extern const char hint_text[];  // "To learn about TALVO, type 'talvo ?'"

// Clears the status line, beeps, writes the message to the console (and to
// redirected standard output), the hint when asked, and ends with exit 1.
[[noreturn]] void fatal_error(const char* message, bool show_hint);

// Thrown by pair_error and caught by compare_pair, which then releases what
// the pair holds and returns.
struct PairAbandoned {};

#ifdef TALVO_FUZZ
// In the fuzz build fatal_error throws this instead of ending the process,
// so that a fuzz target can go on with its next input.
struct FatalOutcome {};
#endif

// Clears the status line, writes "TALVO error: " and the message through
// emit_text, and resumes in compare_pair.
[[noreturn]] void pair_error(const char* message);
