// Error reporting: fatal_error ends the program, pair_error abandons the
// file pair being compared.
#pragma once

extern const char hint_text[];  // "To learn about TALVO, type 'talvo ?'"

// Clears the status line, beeps, writes the message to the console (and to
// redirected standard output), the hint when asked, and ends with exit 1
// (2 with --exit-code).
[[noreturn]] void fatal_error(const char* message, bool show_hint);

// --exit-code: the exit status of a comparison run says what it found, the
// worst of its findings: 0 every pair compared was identical, 1 a pair
// listed a difference, 2 a pair could not be compared or the run ended
// with a fatal error. Without it a run that ends in order ends with 0.
extern bool exit_code_option;
enum : int {
    FOUND_IDENTICAL = 0,
    FOUND_DIFFERENCE = 1,
    FOUND_TROUBLE = 2,
};
// Keeps the finding when it is worse than those so far.
void note_finding(int finding);
// The exit status of a comparison run that ends now in order (after the
// last pair, or quit at the pager).
int run_exit_status();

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
