// find_in_memory PID TEXT: exit 0 when TEXT lies anywhere in the readable memory of process PID,
// 1 when it does not, 2 when that memory cannot be read (a process that is not dumpable shows it
// to root alone). It prints where it found TEXT.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Region {
  unsigned long start;
  unsigned long end;
  std::string name;
};

std::vector<Region> readable_regions(const std::string& pid) {
  std::vector<Region> regions;
  std::ifstream maps("/proc/" + pid + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, name;
    fields >> range >> permissions >> offset >> device >> inode;
    std::getline(fields, name);
    if (permissions.empty() || permissions[0] != 'r') continue;
    const std::size_t dash = range.find('-');
    regions.push_back({std::stoul(range.substr(0, dash), nullptr, 16),
                       std::stoul(range.substr(dash + 1), nullptr, 16), name});
  }
  return regions;
}

// Whether `text` is in the region, read in pieces that overlap by its length.
bool holds(int memory, const Region& region, const std::string& text) {
  constexpr std::size_t kPiece = 1 << 20;
  std::vector<char> piece(kPiece + text.size());
  for (unsigned long at = region.start; at < region.end; at += kPiece) {
    const std::size_t wanted = std::min<unsigned long>(piece.size(), region.end - at);
    const ssize_t got = pread(memory, piece.data(), wanted, static_cast<off_t>(at));
    if (got <= 0) break;  // [vvar] and the like cannot be read
    if (std::search(piece.begin(), piece.begin() + got, text.begin(), text.end()) !=
        piece.begin() + got) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || argv[2][0] == '\0') {
    std::fprintf(stderr, "usage: find_in_memory PID TEXT\n");
    return 2;
  }
  const std::string pid = argv[1];
  const std::vector<Region> regions = readable_regions(pid);
  const int memory = open(("/proc/" + pid + "/mem").c_str(), O_RDONLY);
  if (regions.empty() || memory < 0) {
    std::printf("cannot read the memory of process %s\n", pid.c_str());
    return 2;
  }
  bool found = false;
  for (const Region& region : regions) {
    if (holds(memory, region, argv[2])) {
      std::printf("found in %lx-%lx%s\n", region.start, region.end, region.name.c_str());
      found = true;
    }
  }
  close(memory);
  return found ? 0 : 1;
}
