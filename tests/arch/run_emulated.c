// A program of this machine that runs a cross build's hues under its qemu-user emulator, so that
// the end-to-end cases start it as they start a native hues, some with an argv[0] of their own
// (exec -a): qemu's -0 hands that argv[0] to hues unchanged. The environment names the two:
// HUES_EMULATOR and HUES_EMULATED_BIN.
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* emulator = getenv("HUES_EMULATOR");
  const char* target = getenv("HUES_EMULATED_BIN");
  if (emulator == NULL || target == NULL) return 127;
  char** args = calloc((size_t)argc + 4, sizeof *args);
  if (args == NULL) return 127;
  args[0] = (char*)emulator;
  args[1] = (char*)"-0";
  args[2] = argc > 0 ? argv[0] : (char*)"";
  args[3] = (char*)target;
  for (int i = 1; i < argc; ++i) args[i + 3] = argv[i];
  execv(emulator, args);
  return 127;
}
