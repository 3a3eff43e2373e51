// Keys: the codes of single bytes, escape sequences, reading from the
// console's descriptor, and breaks recorded before or during a wait.
#include "platform/host_internal.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <csignal>
#include <string>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(KeyCodes, BytesGiveThePcCodes) {
    struct KeyCase {
        unsigned char byte;
        uint16_t code;
    };
    const KeyCase cases[] = {
        {0x1B, KEY_ESC},     {0x0D, KEY_ENTER},   {0x0A, KEY_ENTER},  {0x20, KEY_SPACE},
        {'s', KEY_S_LOWER},  {'S', KEY_S_UPPER},  {0x11, KEY_CTRL_Q}, {0x03, KEY_CTRL_C},
        {'q', 0x0071},       {0xE9, 0x00E9},      {0x00, 0x0300},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(key_code_for_byte(c.byte), c.code) << int(c.byte);
    for (int byte = 0; byte < 256; ++byte) {
        EXPECT_NE(key_code_for_byte(static_cast<unsigned char>(byte)), KEY_CTRL_BREAK) << byte;
    }
}

TEST(KeyCodes, EscapeSequenceLengths) {
    struct SequenceCase {
        const char* bytes;
        size_t length;
    };
    const SequenceCase cases[] = {
        {"\x1b", 0},            // maybe more to come
        {"\x1b[", 0},
        {"\x1b[1;5", 0},
        {"\x1b[A", 3},          // cursor up
        {"\x1b[1;5C", 6},       // Ctrl+Right
        {"\x1b[15~", 5},        // F5
        {"\x1b[A\x1b[B", 3},    // two keys typed at once
        {"\x1bOP", 3},          // F1 as SS3
        {"\x1bO", 0},
        {"\x1b[[A", 4},         // F1 on the Linux console
        {"\x1b[[", 0},
        {"\x1bx", 2},           // Alt+x
        {"\x1b\x1b", 1},        // Esc, then another Esc
        {"\x1b[1\x03", 3},      // broken off by a control byte
    };
    for (const SequenceCase& c : cases) {
        std::string bytes = c.bytes;
        EXPECT_EQ(escape_sequence_length(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
                  c.length)
            << testing::PrintToString(bytes);
    }
}

// Keys read from one end of a socket pair, written at the other.
class KeyReading : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        console_attach_for_test(ends[0], CONSOLE_TERMINAL, true, 25);
        keyboard_reset();
    }
    void TearDown() override {
        console_attach_for_test(2, CONSOLE_STDERR, false, 25);
        keyboard_reset();
        close(ends[0]);
        if (ends[1] >= 0) close(ends[1]);
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int ends[2] = {-1, -1};
};

TEST_F(KeyReading, KeysSequencesAndCharactersOfSeveralBytes) {
    alarm(20);  // a read that waits for ever ends the test binary
    EXPECT_EQ(bios_key_ready(), 0);
    type("s\r\x1b[A\x1b[15~ \xc3\xa9\x11q\x1bOP");
    EXPECT_NE(bios_key_ready(), 0);
    EXPECT_NE(bios_key_ready(), 0);  // the key stays
    const uint16_t expected[] = {KEY_S_LOWER, KEY_ENTER, KEY_FUNCTION, KEY_FUNCTION, KEY_SPACE,
                                 0x00C3, KEY_CTRL_Q, 0x0071, KEY_FUNCTION};
    for (uint16_t code : expected) EXPECT_EQ(bios_read_key(), code);
    EXPECT_EQ(bios_key_ready(), 0);
    alarm(0);
}

TEST_F(KeyReading, EscAloneAfterAShortPause) {
    alarm(20);
    type("\x1b");
    EXPECT_EQ(bios_read_key(), KEY_ESC);
    type("\x1b\x1b");
    EXPECT_EQ(bios_read_key(), KEY_ESC);
    EXPECT_EQ(bios_read_key(), KEY_ESC);
    type("\x1b[1;");  // a sequence cut short is still one key
    EXPECT_EQ(bios_read_key(), KEY_FUNCTION);
    EXPECT_EQ(bios_key_ready(), 0);
    alarm(0);
}

TEST_F(KeyReading, EndOfInputQuitsInsteadOfWaiting) {
    alarm(20);
    close(ends[1]);
    ends[1] = -1;
    EXPECT_NE(bios_key_ready(), 0);
    EXPECT_EQ(bios_read_key(), KEY_ESC);
    EXPECT_EQ(bios_read_key(), KEY_ESC);
    alarm(0);
}

TEST(KeysWithoutTerminal, EnterAtOnceAndNoKeyWaiting) {
    console_attach_for_test(2, CONSOLE_STDERR, false, 25);
    keyboard_reset();
    EXPECT_EQ(bios_key_ready(), 0);
    EXPECT_EQ(bios_read_key(), KEY_ENTER);
}


TEST(Break, RecordedBreakIsAKeyOrEndsTheProgram) {
    // Seen waiting by the key poll: read as Ctrl-C.
    EXPECT_EQ(in_child([] {
                  console_attach_for_test(2, CONSOLE_STDERR, false, 25);
                  signals_install(false);
                  raise(SIGINT);
                  if (!bios_key_ready()) return 1;
                  if (bios_read_key() != KEY_CTRL_C) return 2;
                  if (bios_key_ready()) return 3;  // consumed
                  if (bios_read_key() != KEY_ENTER) return 4;
                  // Not seen first: read as the break code.
                  raise(SIGINT);
                  if (bios_read_key() != KEY_CTRL_BREAK) return 5;
                  dos_break_check();  // nothing recorded now
                  raise(SIGINT);
                  dos_break_check();
                  return 6;
              }),
              130);
}

TEST(Break, BreakDuringTheWaitForAKey) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        alarm(20);
        console_attach_for_test(ends[0], CONSOLE_TERMINAL, true, 25);
        keyboard_reset();
        signals_install(false);
        if (write(ends[0], "R", 1) != 1) _exit(1);
        _exit(bios_read_key() == KEY_CTRL_BREAK ? 0 : 2);
    }
    char ready = 0;
    ASSERT_EQ(read(ends[1], &ready, 1), 1);  // the child is about to wait
    usleep(50000);
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    close(ends[0]);
    close(ends[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
