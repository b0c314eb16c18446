#include "child.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "decode.h"
#include "sandbox.h"
#include "stop_signals.h"

namespace {

// The record the child fills and the parent reads once the child has ended: memory both see,
// mapped before the fork. Null when it cannot be mapped.
DecodeRecord* map_shared_record() {
  void* shared = mmap(nullptr, sizeof(DecodeRecord), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return shared == MAP_FAILED ? nullptr : static_cast<DecodeRecord*>(shared);
}

[[noreturn]] void decode_as_child(const FileBytes& bytes, ImageFormat format, DecodeRecord& record,
                                  char** argv) {
  confine_child(argv, own_pid(), caller_signals(), bytes.data.get(), bytes.size);
  decode_to_record(bytes.data.get(), bytes.size, format, Decoding::kSamples, record);
  _exit(0);
}

// Waits until `child` has ended, leaving it unreaped so that its pid cannot be reused meanwhile.
// True when it exited with status 0.
bool wait_for_clean_exit(pid_t child) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return false;
  }
  return info.si_code == CLD_EXITED && info.si_status == 0;
}

// So that the child's resource use counts in the parent's (what /usr/bin/time reports).
void reap(pid_t child) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED) != 0 && errno == EINTR) {
  }
}

// The stage the record can be trusted to: code inside the decoder shapes all of it.
DecodeRecord trusted_part(DecodeRecord record, bool exited_cleanly) {
  if (!has_valid_image(record)) record.stage = RecordStage::kNotDecoded;
  if (record.stage == RecordStage::kImageAndPalette &&
      (!exited_cleanly || !has_valid_palette(record))) {
    record.stage = RecordStage::kImage;
  }
  return record;
}

}  // namespace

DecodeRecord decode_in_child(FileBytes bytes, ImageFormat format, char** argv) {
  DecodeRecord* shared = map_shared_record();
  if (shared == nullptr) return {};
  // Until the child's pid is known, a stop signal waits.
  hold_stop_signals();
  const pid_t child = fork();
  if (child == 0) decode_as_child(bytes, format, *shared, argv);
  note_child(child);
  bytes.data.reset();
  release_stop_signals();
  if (child < 0) return {};
  // From here on the parent may make only the calls of its filter: no brk or mmap, so nothing
  // may allocate (the output's block is fixed for that); a call outside it kills hues.
  confine_parent(child, own_pid());
  const bool exited_cleanly = wait_for_clean_exit(child);
  const DecodeRecord record = *shared;
  forget_child();
  reap(child);
  return trusted_part(record, exited_cleanly);
}
