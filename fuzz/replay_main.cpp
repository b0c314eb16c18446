// Runs a fuzz target once over each file named, or each file in a directory named, so that every
// build replays the corpus and the regression inputs without libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool run_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return true;
}

// The number of files run, or -1 when one cannot be read.
long run_path(const std::filesystem::path& path) {
  if (!std::filesystem::is_directory(path)) return run_file(path) ? 1 : -1;
  long files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    const long run = run_path(entry);
    if (run < 0) return run;
    files += run;
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  // The palettes the targets print are not what a replay checks.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  long files = 0;
  for (int i = 1; i < argc; ++i) {
    const long run = run_path(argv[i]);
    if (run < 0) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    files += run;
  }
  // An empty replay would pass without checking anything.
  return files > 0 ? 0 : 1;
}
