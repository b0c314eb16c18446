#include "read_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

bool never_stopped() { return false; }

// What counted_stop answers, and how often it was asked.
bool stop_after_first_ask = false;
int asks = 0;
bool counted_stop() {
  ++asks;
  return stop_after_first_ask;
}

using Bytes = std::vector<unsigned char>;

// Bytes that differ from their neighbours and from the same place in other 64 KiB blocks, so
// that a piece lost, repeated or out of order shows.
Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<unsigned char>((i * 7) ^ (i >> 8) ^ (i >> 16));
  }
  return bytes;
}

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

void pause_briefly() {
  const timespec pause{0, 1000 * 1000};
  nanosleep(&pause, nullptr);
}

// A child that writes into a pipe; the parent holds the read end.
struct Writer {
  pid_t pid;
  int read_end;
};

// Writes `bytes` in pieces of 1 to 7 bytes, pausing after each of the first `paused_pieces`, so
// that the reader keeps finding the pipe empty and each read returns a piece or two. With an
// `interruption`, the writer first sends the parent that signal a few times as it waits in read.
Writer start_writer(const Bytes& bytes, std::size_t paused_pieces, int interruption = 0) {
  int ends[2];
  if (pipe(ends) != 0) return {-1, -1};
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    for (int i = 0; interruption != 0 && i < 5; ++i) {
      pause_briefly();
      kill(getppid(), interruption);
    }
    std::size_t piece = 0;
    for (std::size_t at = 0; at < bytes.size(); ++piece) {
      const std::size_t length = std::min(piece % 7 + 1, bytes.size() - at);
      if (write(ends[1], bytes.data() + at, length) != static_cast<ssize_t>(length)) _exit(1);
      at += length;
      if (piece < paused_pieces) pause_briefly();
    }
    _exit(0);
  }
  close(ends[1]);
  return {pid, ends[0]};
}

// Closes the read end first, so that a writer the reader left behind ends.
bool writer_finished(const Writer& writer) {
  close(writer.read_end);
  int status = 0;
  pid_t ended;
  while ((ended = waitpid(writer.pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return ended == writer.pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Bytes contents(const FileBytes& bytes) {
  return Bytes(bytes.data.get(), bytes.data.get() + bytes.size);
}

// What is left to read, to the end.
Bytes rest_of(int file) {
  Bytes rest;
  unsigned char piece[256];
  for (ssize_t got; (got = read(file, piece, sizeof piece)) > 0;) {
    rest.insert(rest.end(), piece, piece + got);
  }
  return rest;
}

// The signal's handler does nothing and is installed without SA_RESTART: a call the signal
// interrupts fails with EINTR. The old action is back at the end of the scope.
struct InterruptingSignal {
  explicit InterruptingSignal(int signal_number) : number(signal_number) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, &saved);
  }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;
  ~InterruptingSignal() { sigaction(number, &saved, nullptr); }
  int number;
  struct sigaction saved;
};

// A directory of the test's own, removed with all it holds.
struct ScratchDirectory {
  ScratchDirectory() {
    std::string name = (std::filesystem::temp_directory_path() / "read_file_test.XXXXXX").string();
    if (mkdtemp(name.data()) != nullptr) path = name;
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  std::string path;
};

bool write_file(const std::string& path, const Bytes& bytes, int flags = O_TRUNC) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | flags, 0600);
  if (file < 0) return false;
  const bool written =
      write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(file) == 0 && written;
}

// The number the next descriptor would get: the same before and after a call that leaks none.
int next_descriptor() {
  const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(probe);
  return probe;
}

TEST(ReadRest, PipeComesBackWholeAndInOrder) {
  struct PipeCase {
    const char* name;
    std::size_t head_size;  // bytes the caller read before
    std::size_t size;       // head and what the writer sends
    std::size_t paused_pieces;
  };
  // fstat gives a pipe no size: its first block is 64 KiB, then it grows by at least as much.
  const PipeCase cases[] = {
      {"small pieces, no head", 0, 600, 200},
      {"small pieces after an 8-byte head", 8, 600, 200},
      {"one byte short of the first block", 8, 65535, 20},
      {"exactly the first block", 8, 65536, 20},
      {"one byte past the first block", 8, 65537, 20},
      {"past four growth steps", 8, 400 * 1024, 20},
  };
  for (const PipeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes expected = pattern(c.size);
    const Bytes sent = slice(expected, c.head_size, c.size);
    const Writer writer = start_writer(sent, c.paused_pieces);
    ASSERT_GE(writer.pid, 0);
    const std::optional<FileBytes> bytes =
        read_rest(writer.read_end, expected.data(), c.head_size, never_stopped);
    EXPECT_TRUE(writer_finished(writer));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(expected, contents(*bytes));
  }
}

// read_rest takes the size from fstat again: what counts is the file when it reads, not when it
// was opened.
TEST(ReadRest, FileChangedAfterItsOpenIsReadAsItIsNow) {
  struct ChangeCase {
    const char* name;
    std::size_t size_at_open;
    std::size_t size_at_read;
  };
  const ChangeCase cases[] = {
      {"unchanged", 5000, 5000},
      {"grew by 200 KiB in four appends", 5000, 5000 + 200 * 1024},
      {"shrank", 100 * 1024, 5000},
      {"shrank below the head already read", 5000, 3},
  };
  const ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path.empty());
  const std::string path = scratch.path + "/image";
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes final_bytes = pattern(std::max(c.size_at_open, c.size_at_read));
    ASSERT_TRUE(write_file(path, slice(final_bytes, 0, c.size_at_open)));
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(file.fd, 0);
    unsigned char head[8] = {};
    const std::size_t head_size = read_into(file.fd, head, 0, sizeof head);
    ASSERT_EQ(sizeof head, head_size);
    for (std::size_t size = c.size_at_open; size < c.size_at_read;) {
      const std::size_t step = std::min<std::size_t>(50 * 1024, c.size_at_read - size);
      ASSERT_TRUE(write_file(path, slice(final_bytes, size, size + step), O_APPEND));
      size += step;
    }
    if (c.size_at_read < c.size_at_open) {
      ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(c.size_at_read)));
    }
    const std::optional<FileBytes> bytes = read_rest(file.fd, head, head_size, never_stopped);
    ASSERT_TRUE(bytes.has_value());
    const std::size_t kept = std::max(c.size_at_read, head_size);
    EXPECT_EQ(slice(final_bytes, 0, kept), contents(*bytes));
  }
}

// A file of several reads' worth: read whole, and given up once a stop comes between reads.
TEST(ReadRest, AsksForAStopBetweenBoundedReads) {
  const ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path.empty());
  const std::string path = scratch.path + "/image";
  const Bytes whole = pattern(std::size_t{20} << 20);
  ASSERT_TRUE(write_file(path, whole));
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "a stop after the first read" : "no stop");
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(file.fd, 0);
    stop_after_first_ask = stop;
    asks = 0;
    const unsigned char no_head[1] = {};
    const std::optional<FileBytes> bytes = read_rest(file.fd, no_head, 0, counted_stop);
    if (stop) {
      EXPECT_FALSE(bytes.has_value());
      EXPECT_EQ(1, asks);
    } else {
      ASSERT_TRUE(bytes.has_value());
      EXPECT_EQ(whole, contents(*bytes));
      EXPECT_GE(asks, 3);
    }
  }
}

TEST(ReadInto, StopsAtCapacityOrAtTheEnd) {
  struct IntoCase {
    const char* name;
    std::size_t sent;
    std::size_t filled;
    std::size_t capacity;
    std::size_t result;
  };
  const IntoCase cases[] = {
      {"stops at capacity", 40, 0, 25, 25},
      {"stops at the end", 20, 0, 40, 20},
      {"the end just at capacity", 25, 0, 25, 25},
      {"goes on from what is filled", 40, 10, 30, 30},
      {"a full block reads nothing", 20, 16, 16, 16},
  };
  constexpr unsigned char kUntouched = 0xEE;
  for (const IntoCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes sent = pattern(c.sent);
    const Writer writer = start_writer(sent, c.sent);
    ASSERT_GE(writer.pid, 0);
    Bytes block(c.capacity + 8, kUntouched);
    const std::size_t filled = read_into(writer.read_end, block.data(), c.filled, c.capacity);
    const Bytes rest = rest_of(writer.read_end);
    EXPECT_TRUE(writer_finished(writer));
    EXPECT_EQ(c.result, filled);
    const std::size_t taken = c.result - c.filled;
    Bytes expected(c.filled, kUntouched);
    const Bytes read = slice(sent, 0, taken);
    expected.insert(expected.end(), read.begin(), read.end());
    expected.resize(block.size(), kUntouched);
    EXPECT_EQ(expected, block);
    EXPECT_EQ(slice(sent, taken, c.sent), rest);
  }
}

TEST(ReadInto, RetriesAReadASignalInterrupted) {
  const InterruptingSignal interrupting(SIGUSR1);
  const Bytes sent = pattern(100);
  const Writer writer = start_writer(sent, sent.size(), SIGUSR1);
  ASSERT_GE(writer.pid, 0);
  Bytes block(sent.size());
  const std::size_t filled = read_into(writer.read_end, block.data(), 0, block.size());
  EXPECT_TRUE(writer_finished(writer));
  EXPECT_EQ(sent.size(), filled);
  EXPECT_EQ(sent, block);
}

// What the path can name.
bool make_regular_file(const std::string& path) { return write_file(path, pattern(10)); }

bool make_link_to_regular_file(const std::string& path) {
  return make_regular_file(path + ".target") &&
         symlink((path + ".target").c_str(), path.c_str()) == 0;
}

bool make_fifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

bool make_link_to_dev_zero(const std::string& path) {
  return symlink("/dev/zero", path.c_str()) == 0;
}

bool make_directory(const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }

bool make_dangling_link(const std::string& path) {
  return symlink((path + ".nowhere").c_str(), path.c_str()) == 0;
}

bool make_nothing(const std::string&) { return true; }

TEST(OpenRegularFile, OpensOnlyARegularFile) {
  struct OpenCase {
    const char* name;
    bool (*make)(const std::string& path);
    OpenStatus status;
  };
  const OpenCase cases[] = {
      {"a regular file", make_regular_file, OpenStatus::kOpened},
      {"a symlink to a regular file", make_link_to_regular_file, OpenStatus::kOpened},
      {"a FIFO with no writer, which an open for reading would wait on", make_fifo,
       OpenStatus::kNotFound},
      {"a symlink to /dev/zero", make_link_to_dev_zero, OpenStatus::kNotFound},
      {"a directory", make_directory, OpenStatus::kNotFound},
      {"a dangling symlink", make_dangling_link, OpenStatus::kNotFound},
      {"nothing", make_nothing, OpenStatus::kNotFound},
  };
  const ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path.empty());
  int number = 0;
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.path + "/image" + std::to_string(number++);
    ASSERT_TRUE(c.make(path));
    const int next = next_descriptor();
    FileDescriptor file(-1);
    {
      // An open that waits on the FIFO is interrupted and fails, rather than hang the test.
      const InterruptingSignal interrupting(SIGALRM);
      alarm(5);
      EXPECT_EQ(c.status, open_regular_file(path.c_str(), file));
      alarm(0);
    }
    if (c.status == OpenStatus::kOpened) {
      ASSERT_GE(file.fd, 0);
      EXPECT_EQ(pattern(10), rest_of(file.fd));
      file.close();
    } else {
      EXPECT_EQ(-1, file.fd);
    }
    EXPECT_EQ(next, next_descriptor());
  }
}

// Opening a FIFO for reading releases a writer waiting in its open; a device's open runs its
// driver (a new pseudo-terminal, for /dev/ptmx). inotify tells of every such open at once.
TEST(OpenRegularFile, NeverOpensWhatIsNotARegularFile) {
  const ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path.empty());
  const std::string fifo = scratch.path + "/fifo";
  ASSERT_TRUE(make_fifo(fifo));
  const FileDescriptor opens(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_GE(opens.fd, 0);
  ASSERT_GE(inotify_add_watch(opens.fd, fifo.c_str(), IN_OPEN), 0);
  // Room for a few events: inotify_event ends in a flexible array, so it cannot be an element.
  alignas(inotify_event) char events[4 * sizeof(inotify_event)];
  FileDescriptor file(-1);
  {
    const InterruptingSignal interrupting(SIGALRM);
    alarm(5);
    EXPECT_EQ(OpenStatus::kNotFound, open_regular_file(fifo.c_str(), file));
    alarm(0);
  }
  EXPECT_EQ(-1, read(opens.fd, events, sizeof events)) << "the FIFO was opened";
  // The watch itself sees an open for reading.
  const FileDescriptor reader(open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_GE(reader.fd, 0);
  EXPECT_GT(read(opens.fd, events, sizeof events), 0);
}

}  // namespace
