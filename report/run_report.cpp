// The reports of one pair: each difference between two matched runs as a
// Changed, Deleted or Inserted report, and with -a or -s the matched runs
// as Unchanged reports, each followed by its dump lines.
#include <cstdint>
#include <string>

#include "console/errors.h"
#include "console/output.h"
#include "console/screen.h"
#include "console/status.h"
#include "console/text.h"
#include "engine/engine.h"
#include "options/options.h"
#include "report/report.h"

int16_t differences_found = 0;
int32_t last_match1 = 0, last_match2 = 0;

namespace {

// Deleted bytes of file 1 (positions after last_match1 up to start1 - 1):
// the rest of the heading's line, then their dump.
void report_deleted(int start1, int deleted) {
    if (deleted == 1) {
        emit_text(format_text("byte %04X\r\n", last_match1).c_str());
    } else {
        emit_text(format_text("bytes %04X-%04X\r\n", last_match1, start1 - 2).c_str());
    }
    dump_bytes(0, last_match1 + 1, start1 - 1);
}

void report_change(int start1, int start2, int deleted, int inserted) {
    if (deleted != 0 && inserted != 0) {
        emit_text("\r\nChanged ");
    } else if (deleted != 0) {
        emit_text("\r\nDeleted ");
    } else if (last_match1 != 0) {
        emit_text(format_text("\r\nInserted after byte %04X\r\n", last_match1 - 1).c_str());
    } else {
        emit_text("\r\nInserted before byte 0000\r\n");
    }
    if (deleted != 0) report_deleted(start1, deleted);
    if (inserted != 0) {
        if (deleted != 0) emit_text("To\r\n");
        dump_bytes(1, last_match2 + 1, start2 - 1);
    }
}

void report_unchanged(int start1, int end1, int matched_length) {
    if (matched_length == 1) {
        emit_text(format_text("\r\nUnchanged byte %04X\r\n", start1 - 1).c_str());
    } else {
        emit_text(format_text("\r\nUnchanged bytes %04X-%04X\r\n", start1 - 1, end1 - 1).c_str());
    }
    dump_bytes(0, start1, end1);
}

}  // namespace

void report_run(int start1, int start2, int matched_length) {
    if (start1 <= 1 && start2 <= 1) {
        last_match1 = 0;
        last_match2 = 0;
    }
    int end1 = start1 + matched_length - 1;
    int end2 = start2 + matched_length - 1;
    int deleted = start1 - last_match1 - 1;
    int inserted = start2 - last_match2 - 1;

    if (matched_length < 0) return;
    if (matched_length == 0 && !(start1 >= count1 && start2 >= count2)) return;

    if (deleted != 0 || inserted != 0) {
        differences_found = 1;
        note_finding(FOUND_DIFFERENCE);
    }
    if (to_screen) show_status("");

    if (option_value(OPTION_S) == 0 && (deleted != 0 || inserted != 0)) {
        report_change(start1, start2, deleted, inserted);
    }
    last_match1 = end1;
    last_match2 = end2;

    if ((option_value(OPTION_A) != 0 || option_value(OPTION_S) != 0) && matched_length >= 1) {
        report_unchanged(start1, end1, matched_length);
    }

    if (to_screen) {
        show_status(format_text("Comparing files %s and %s", pair_name1.c_str(),
                                pair_name2.c_str())
                        .c_str());
    }
}
