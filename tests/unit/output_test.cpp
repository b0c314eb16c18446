/*
 * Points standard output at a pipe and checks when appended text leaves its buffer: on a send, or
 * at once when the text is longer than the whole buffer. The tests compare what the pipe holds
 * after each step, so early output fails as surely as lost output.
 */
#include "output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

// Standard output redirected into a pipe for the test's life, read without waiting.
struct CapturedOutput {
  int pipe_ends[2] = {-1, -1};
  int saved = -1;

  CapturedOutput() {
    if (pipe(pipe_ends) != 0) return;
    // This process keeps the write end open, so a blocking read of an empty pipe would never
    // return; now it fails and ends the loop in written().
    fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
    // Nothing reads during a write, so the pipe needs room for a whole send.
    fcntl(pipe_ends[1], F_SETPIPE_SZ, 1 << 20);
    saved = dup(STDOUT_FILENO);
    dup2(pipe_ends[1], STDOUT_FILENO);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  ~CapturedOutput() {
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
  }

  // What has been written so far.
  std::string written() const {
    std::string all;
    char chunk[4096];
    ssize_t got = 0;
    // Reading drains the pipe: each call returns only what arrived since the last.
    while ((got = read(pipe_ends[0], chunk, sizeof chunk)) > 0) {
      all.append(chunk, static_cast<std::size_t>(got));
    }
    return all;
  }
};

TEST(Output, HoldsExactlyItsCapacityUntilSent) {
  CapturedOutput captured;
  ASSERT_GE(captured.saved, 0);
  auto output = std::make_unique<Output>();
  // With the "a" this fills the block to its last byte.
  const std::string rest(kOutputCapacity - 1, 'x');
  append_text(*output, "a");
  append_text(*output, rest.c_str());
  EXPECT_EQ("", captured.written());
  send_output(*output);
  EXPECT_EQ("a" + rest, captured.written());
  const std::string whole(kOutputCapacity, 'z');
  append_text(*output, whole.c_str());
  EXPECT_EQ("", captured.written());
  send_output(*output);
  EXPECT_EQ(whole, captured.written());
  EXPECT_FALSE(output->write_failed);
}

TEST(Output, SendsWhatIsHeldBeforeTextThatWouldNotFit) {
  CapturedOutput captured;
  ASSERT_GE(captured.saved, 0);
  auto output = std::make_unique<Output>();
  const std::string longer(kOutputCapacity + 1, 'y');
  append_text(*output, "File: ");
  append_text(*output, longer.c_str());
  // Longer than the block: it leaves at once, after what was held.
  EXPECT_EQ("File: " + longer, captured.written());
  append_text(*output, "\n");
  send_output(*output);
  EXPECT_EQ("\n", captured.written());
}

}  // namespace
