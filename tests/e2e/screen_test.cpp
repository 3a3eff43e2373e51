// Names as the user wrote them, and what the terminal shows: the status
// line on narrow and one-row terminals, the final screen of a run, a run
// in the background, and Ctrl-Z with fg at the pager's prompt.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/test_support.h"

namespace {

// ------------------------------------------------ names with a blank first

TEST(BlankFirstNames, SecondNameIsTheFileAsWritten) {
    TempDir dir;
    write_file(dir.file(" y.bin"), "one");
    write_file(dir.file("y.bin"), "two");
    write_file(dir.file("k.bin"), "r");
    RunResult r = run_talvo({"k.bin", " y.bin"}, in_dir(dir.path));
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_NE(r.out.find("\r\n    y.bin "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"one\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("two"), std::string::npos) << r.out;
}

TEST(BlankFirstNames, DirectoryIsTheOneAsWritten) {
    TempDir dir;
    mkdir(dir.file(" d").c_str(), 0755);
    mkdir(dir.file("d").c_str(), 0755);
    write_file(dir.file(" d/k.bin"), "q");
    write_file(dir.file("d/other.bin"), "zz");
    write_file(dir.file("k.bin"), "r");
    RunResult r = run_talvo({" d", "."}, in_dir(dir.path));
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_NE(r.out.find("\r\n    d/k.bin "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\r\n   k.bin "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"q\"\r\nTo\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("other.bin"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
}

}  // namespace
