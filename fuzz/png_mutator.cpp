// libFuzzer's mutations for PNG files that keep them a sequence of chunks, so that most reach the
// decoders' rules rather than stop at the signature or a chunk's length: the IDAT chunks split,
// merged or interleaved; the image data inflated, its filter bytes and rows changed and
// compressed again; PLTE and tRNS repeated, moved or resized; the header's fields changed, now and
// then with the image data remade to the new size; chunks no decoder knows; the end of the file
// changed; now and then the whole file, as libFuzzer would.
#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

using Random = std::mt19937;

struct Chunk {
  std::string type;  // four bytes
  std::vector<std::uint8_t> data;
};

struct Png {
  std::vector<Chunk> chunks;
  std::vector<std::uint8_t> tail;  // what follows the last whole chunk
};

struct Header {
  std::uint32_t width;
  std::uint32_t height;
  std::uint8_t bit_depth;
  std::uint8_t colour_type;
  std::uint8_t interlace;
};

struct PassShape {
  std::uint64_t width;
  std::uint64_t height;
};

constexpr unsigned kWholeFileOneIn = 8;
constexpr unsigned kAttempts = 4;
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t kChunkOverhead = 12;  // length, type and CRC
constexpr std::size_t kHeaderSize = 13;
// Image data past this is not worth its inflate on every mutation; such files are left to the
// other mutations.
constexpr std::size_t kMaxInflated = 4 << 20;
constexpr std::size_t kInflateStep = 64 << 10;
// The target skips images past this many pixels, and a decode of that size takes seconds under
// the sanitizers: a size is changed to one past it only to reach the limits, and otherwise kept
// under the smaller bound.
constexpr std::uint32_t kMaxPixels = 1 << 20;
constexpr std::uint32_t kMaxChangedPixels = 1 << 14;
constexpr std::size_t kMaxMutatedWindow = 32;
constexpr std::size_t kMaxResize = 8;
constexpr std::size_t kMaxUnknownChunkSize = 16;
constexpr std::size_t kMaxBytesAfterEnd = 32;
constexpr std::uint8_t kFilterTypes = 5;
constexpr std::uint8_t kBitDepths[] = {1, 2, 4, 8, 16};
constexpr std::uint8_t kColourTypes[] = {0, 2, 3, 4, 6};
// What the decoders act on; an unknown chunk is none of these.
constexpr const char* kKnownTypes[] = {"IHDR", "PLTE", "IDAT", "IEND", "CgBI", "tRNS"};

std::size_t below(Random& random, std::size_t bound) { return random() % bound; }

bool one_in(Random& random, std::size_t n) { return below(random, n) == 0; }

std::uint8_t random_byte(Random& random) { return static_cast<std::uint8_t>(random()); }

std::vector<std::uint8_t> random_bytes(Random& random, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::uint8_t& byte : bytes) byte = random_byte(random);
  return bytes;
}

template <typename Items>
auto at(Items& items, std::size_t index) {
  return items.begin() + static_cast<std::ptrdiff_t>(index);
}

std::uint32_t read_u32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

void write_u32(std::uint8_t* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  write_u32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

// Chunks as far as they are whole; whatever follows them, a chunk cut short or bytes that are no
// chunk, is kept as it is.
std::optional<Png> parse_png(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0) {
    return std::nullopt;
  }
  Png png;
  std::size_t pos = sizeof kSignature;
  while (size - pos >= kChunkOverhead) {
    const std::size_t length = read_u32(data + pos);
    if (length > size - pos - kChunkOverhead) break;
    const std::uint8_t* body = data + pos + 8;
    png.chunks.push_back({std::string(reinterpret_cast<const char*>(data + pos + 4), 4),
                          std::vector<std::uint8_t>(body, body + length)});
    pos += kChunkOverhead + length;
  }
  png.tail.assign(data + pos, data + size);
  return png;
}

std::uint32_t chunk_crc(const Chunk& chunk) {
  const uLong of_type = crc32(0, reinterpret_cast<const Bytef*>(chunk.type.data()), 4);
  return static_cast<std::uint32_t>(
      crc32(of_type, chunk.data.data(), static_cast<uInt>(chunk.data.size())));
}

std::vector<std::uint8_t> serialize(const Png& png) {
  std::vector<std::uint8_t> out(std::begin(kSignature), std::end(kSignature));
  for (const Chunk& chunk : png.chunks) {
    append_u32(out, static_cast<std::uint32_t>(chunk.data.size()));
    out.insert(out.end(), chunk.type.begin(), chunk.type.end());
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    append_u32(out, chunk_crc(chunk));
  }
  out.insert(out.end(), png.tail.begin(), png.tail.end());
  return out;
}

// The index of the first chunk of the type, or the number of chunks if there is none.
std::size_t index_of(const Png& png, const std::string& type) {
  const auto found = std::find_if(png.chunks.begin(), png.chunks.end(),
                                  [&](const Chunk& chunk) { return chunk.type == type; });
  return static_cast<std::size_t>(found - png.chunks.begin());
}

bool has_chunk(const Png& png, const std::string& type) {
  return index_of(png, type) < png.chunks.size();
}

// The IDAT chunks the decoders read: those before IEND.
std::vector<std::size_t> idat_indices(const Png& png) {
  std::vector<std::size_t> indices;
  const std::size_t end = index_of(png, "IEND");
  for (std::size_t i = 0; i < end; ++i) {
    if (png.chunks[i].type == "IDAT") indices.push_back(i);
  }
  return indices;
}

std::size_t before_image_data(const Png& png) {
  const std::vector<std::size_t> idats = idat_indices(png);
  return idats.empty() ? index_of(png, "IEND") : idats.front();
}

// Right after IHDR: the first place where the decoders take a chunk other than CgBI.
std::size_t after_header(const Png& png) {
  return std::min(index_of(png, "IHDR") + 1, png.chunks.size());
}

void insert_chunk(Png& png, std::size_t index, Chunk chunk) {
  png.chunks.insert(at(png.chunks, std::min(index, png.chunks.size())), std::move(chunk));
}

std::optional<Header> read_header(const Png& png) {
  const std::size_t index = index_of(png, "IHDR");
  if (index == png.chunks.size() || png.chunks[index].data.size() < kHeaderSize) {
    return std::nullopt;
  }
  const std::uint8_t* data = png.chunks[index].data.data();
  return Header{read_u32(data), read_u32(data + 4), data[8], data[9], data[12]};
}

void write_header(Png& png, const Header& header) {
  std::uint8_t* data = png.chunks[index_of(png, "IHDR")].data.data();
  write_u32(data, header.width);
  write_u32(data + 4, header.height);
  data[8] = header.bit_depth;
  data[9] = header.colour_type;
  data[12] = header.interlace;
}

std::optional<unsigned> channels_of(std::uint8_t colour_type) {
  switch (colour_type) {
    case 0:
    case 3:
      return 1;
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return std::nullopt;
  }
}

// The Adam7 passes' sizes, or the whole image's; a pass may be empty.
std::vector<PassShape> pass_shapes(const Header& header) {
  if (header.interlace != 1) return {{header.width, header.height}};
  constexpr std::uint64_t kStartX[] = {0, 4, 0, 2, 0, 1, 0};
  constexpr std::uint64_t kStartY[] = {0, 0, 4, 0, 2, 0, 1};
  constexpr std::uint64_t kStepX[] = {8, 8, 4, 4, 2, 2, 1};
  constexpr std::uint64_t kStepY[] = {8, 8, 8, 4, 4, 2, 2};
  const auto span = [](std::uint64_t size, std::uint64_t start, std::uint64_t step) {
    return size > start ? (size - start + step - 1) / step : 0;
  };
  std::vector<PassShape> shapes;
  for (std::size_t pass = 0; pass < 7; ++pass) {
    shapes.push_back({span(header.width, kStartX[pass], kStepX[pass]),
                      span(header.height, kStartY[pass], kStepY[pass])});
  }
  return shapes;
}

// A row's bytes, its filter byte included.
std::uint64_t row_size(std::uint64_t width, unsigned channels, std::uint8_t bit_depth) {
  return 1 + (width * channels * bit_depth + 7) / 8;
}

// The size of the filtered data the header calls for, if it can be told and is within what is
// inflated.
std::optional<std::size_t> filtered_size(const Header& header) {
  const std::optional<unsigned> channels = channels_of(header.colour_type);
  if (!channels) return std::nullopt;
  std::uint64_t size = 0;
  for (const PassShape& pass : pass_shapes(header)) {
    if (pass.width == 0 || pass.height == 0) continue;
    const std::uint64_t row = row_size(pass.width, *channels, header.bit_depth);
    if (row > kMaxInflated || pass.height > kMaxInflated) return std::nullopt;
    size += row * pass.height;
    if (size > kMaxInflated) return std::nullopt;
  }
  return static_cast<std::size_t>(size);
}

// Where the rows' filter bytes fall in `size` bytes of filtered data shaped by the header.
std::vector<std::size_t> filter_offsets(const Header& header, std::size_t size) {
  std::vector<std::size_t> offsets;
  const std::optional<unsigned> channels = channels_of(header.colour_type);
  if (!channels) return offsets;
  std::uint64_t offset = 0;
  for (const PassShape& pass : pass_shapes(header)) {
    if (pass.width == 0) continue;
    const std::uint64_t row = row_size(pass.width, *channels, header.bit_depth);
    for (std::uint64_t y = 0; y < pass.height; ++y, offset += row) {
      if (offset >= size) return offsets;
      offsets.push_back(static_cast<std::size_t>(offset));
    }
  }
  return offsets;
}

// With CgBI the decoders read the image data as a raw DEFLATE stream, without zlib's header and
// checksum, so it is written so.
int written_window_bits(const Png& png) { return has_chunk(png, "CgBI") ? -MAX_WBITS : MAX_WBITS; }

// Read as it is rather than as the file says: the data of a file given or rid of its CgBI chunk
// is still as it was.
int read_window_bits(const std::vector<std::uint8_t>& stream) {
  const bool zlib_header = stream.size() >= 2 && (stream[0] & 0x0F) == Z_DEFLATED &&
                           (stream[0] << 8 | stream[1]) % 31 == 0;
  return zlib_header ? MAX_WBITS : -MAX_WBITS;
}

// A stream cut short or damaged gives what was inflated before the fault: its rows still make
// a file to mutate.
std::optional<std::vector<std::uint8_t>> inflate_stream(const std::vector<std::uint8_t>& stream,
                                                        int bits) {
  z_stream inflater{};
  if (inflateInit2(&inflater, bits) != Z_OK) return std::nullopt;
  inflater.next_in = stream.data();
  inflater.avail_in = static_cast<uInt>(stream.size());
  std::vector<std::uint8_t> out;
  int status = Z_OK;
  while (status == Z_OK && out.size() <= kMaxInflated) {
    const std::size_t done = out.size();
    out.resize(done + kInflateStep);
    inflater.next_out = out.data() + done;
    inflater.avail_out = static_cast<uInt>(kInflateStep);
    status = inflate(&inflater, Z_NO_FLUSH);
    out.resize(done + kInflateStep - inflater.avail_out);
  }
  inflateEnd(&inflater);
  if (out.size() > kMaxInflated) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> deflate_stream(const std::vector<std::uint8_t>& data,
                                                        int level, int bits) {
  z_stream deflater{};
  if (deflateInit2(&deflater, level, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(deflateBound(&deflater, static_cast<uLong>(data.size())));
  deflater.next_in = data.data();
  deflater.avail_in = static_cast<uInt>(data.size());
  deflater.next_out = out.data();
  deflater.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&deflater, Z_FINISH);
  out.resize(deflater.total_out);
  deflateEnd(&deflater);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

std::vector<std::uint8_t> image_data_stream(const Png& png) {
  std::vector<std::uint8_t> stream;
  for (const std::size_t index : idat_indices(png)) {
    const std::vector<std::uint8_t>& data = png.chunks[index].data;
    stream.insert(stream.end(), data.begin(), data.end());
  }
  return stream;
}

std::optional<std::vector<std::uint8_t>> inflate_image_data(const Png& png) {
  if (idat_indices(png).empty()) return std::nullopt;
  const std::vector<std::uint8_t> stream = image_data_stream(png);
  return inflate_stream(stream, read_window_bits(stream));
}

// The stream in one IDAT where the first one was, or in a few split at random points.
void replace_image_data(Png& png, const std::vector<std::uint8_t>& stream, Random& random) {
  const std::vector<std::size_t> idats = idat_indices(png);
  const std::size_t first = idats.empty() ? before_image_data(png) : idats.front();
  for (auto index = idats.rbegin(); index != idats.rend(); ++index) {
    png.chunks.erase(at(png.chunks, *index));
  }
  std::vector<std::size_t> cuts = {0, stream.size()};
  const std::size_t extra_cuts = one_in(random, 2) ? 0 : 1 + below(random, 3);
  for (std::size_t i = 0; i < extra_cuts; ++i) cuts.push_back(below(random, stream.size() + 1));
  std::sort(cuts.begin(), cuts.end());
  for (std::size_t i = cuts.size() - 1; i > 0; --i) {
    insert_chunk(png, first,
                 {"IDAT", std::vector<std::uint8_t>(at(stream, cuts[i - 1]), at(stream, cuts[i]))});
  }
}

bool recompress_image_data(Png& png, const std::vector<std::uint8_t>& filtered, Random& random) {
  const int level = 1 + static_cast<int>(below(random, 9));
  const std::optional<std::vector<std::uint8_t>> stream =
      deflate_stream(filtered, level, written_window_bits(png));
  if (!stream) return false;
  replace_image_data(png, *stream, random);
  return true;
}

// Another of the five filter types mostly, now and then one that does not exist.
bool change_filter_byte(std::vector<std::uint8_t>& filtered, const std::optional<Header>& header,
                        Random& random) {
  if (!header) return false;
  const std::vector<std::size_t> offsets = filter_offsets(*header, filtered.size());
  if (offsets.empty()) return false;
  std::uint8_t& filter = filtered[offsets[below(random, offsets.size())]];
  if (one_in(random, 8)) {
    filter = static_cast<std::uint8_t>(kFilterTypes + below(random, 256 - kFilterTypes));
  } else {
    filter =
        static_cast<std::uint8_t>((filter % kFilterTypes + 1 + below(random, 4)) % kFilterTypes);
  }
  return true;
}

// libFuzzer's own changes within a few bytes, which may also drop some of them.
void mutate_some_bytes(std::vector<std::uint8_t>& filtered, Random& random) {
  const std::size_t begin = below(random, filtered.size());
  const std::size_t window =
      std::min(filtered.size() - begin, 1 + below(random, kMaxMutatedWindow));
  std::vector<std::uint8_t> part(at(filtered, begin), at(filtered, begin + window));
  const std::size_t changed = LLVMFuzzerMutate(part.data(), part.size(), part.size());
  std::copy(part.begin(), at(part, changed), at(filtered, begin));
  filtered.erase(at(filtered, begin + changed), at(filtered, begin + window));
}

// A few bytes short of the rows or past them.
void cut_or_extend(std::vector<std::uint8_t>& filtered, Random& random) {
  const std::size_t count = 1 + below(random, kMaxResize);
  if (one_in(random, 2)) {
    filtered.resize(filtered.size() - std::min(count, filtered.size()));
  } else {
    const std::vector<std::uint8_t> extra = random_bytes(random, count);
    filtered.insert(filtered.end(), extra.begin(), extra.end());
  }
}

void change_filtered_data(std::vector<std::uint8_t>& filtered, const std::optional<Header>& header,
                          Random& random) {
  const std::size_t choice = below(random, 3);
  if (choice == 0 && change_filter_byte(filtered, header, random)) return;
  if (choice <= 1 && !filtered.empty()) {
    mutate_some_bytes(filtered, random);
    return;
  }
  cut_or_extend(filtered, random);
}

// The filtered data cut or padded to the size the header calls for, with a filter type that
// exists at each row's start, so that a file whose shape changed still decodes.
void remake_image_data(Png& png, const Header& header, Random& random) {
  const std::optional<std::size_t> size = filtered_size(header);
  std::optional<std::vector<std::uint8_t>> filtered = inflate_image_data(png);
  if (!size || !filtered || filtered->size() == *size) return;
  filtered->resize(*size);
  for (const std::size_t offset : filter_offsets(header, *size)) {
    (*filtered)[offset] = static_cast<std::uint8_t>((*filtered)[offset] % kFilterTypes);
  }
  recompress_image_data(png, *filtered, random);
}

// Mostly a step of a few pixels or another size that decodes fast; now and then zero or a size at
// or past the target's or a decoder's limit.
std::uint32_t changed_dimension(std::uint32_t value, std::uint32_t other, Random& random) {
  const std::uint32_t other_side = std::max(other, 1u);
  const std::uint32_t limits[] = {
      0, kMaxPixels / other_side + 1, 1u << 24, (1u << 24) + 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  if (one_in(random, 16)) return limits[below(random, std::size(limits))];
  if (one_in(random, 4)) {
    return static_cast<std::uint32_t>(1 +
                                      below(random, std::max(kMaxChangedPixels / other_side, 1u)));
  }
  const auto step = static_cast<std::uint32_t>(1 + below(random, 8));
  return (one_in(random, 2) || value <= step) ? value + step : value - step;
}

template <std::size_t N>
std::uint8_t usual_or_any(const std::uint8_t (&usual)[N], Random& random) {
  return one_in(random, 8) ? random_byte(random) : usual[below(random, N)];
}

Header changed_header(Header header, Random& random) {
  switch (below(random, 5)) {
    case 0:
      header.width = changed_dimension(header.width, header.height, random);
      break;
    case 1:
      header.height = changed_dimension(header.height, header.width, random);
      break;
    case 2:
      header.bit_depth = usual_or_any(kBitDepths, random);
      break;
    case 3:
      header.colour_type = usual_or_any(kColourTypes, random);
      break;
    default:
      header.interlace =
          one_in(random, 8) ? random_byte(random) : std::uint8_t{header.interlace == 0};
      break;
  }
  return header;
}

bool mutate_header(Png& png, Random& random) {
  const std::optional<Header> header = read_header(png);
  if (!header) return false;
  const Header changed = changed_header(*header, random);
  write_header(png, changed);
  if (one_in(random, 2)) remake_image_data(png, changed, random);
  return true;
}

bool mutate_image_data(Png& png, Random& random) {
  std::optional<std::vector<std::uint8_t>> filtered = inflate_image_data(png);
  if (!filtered) return false;
  change_filtered_data(*filtered, read_header(png), random);
  return recompress_image_data(png, *filtered, random);
}

void split_idat_at(Png& png, std::size_t index, std::size_t point) {
  std::vector<std::uint8_t>& data = png.chunks[index].data;
  Chunk second{"IDAT", std::vector<std::uint8_t>(at(data, point), data.end())};
  data.resize(point);
  insert_chunk(png, index + 1, std::move(second));
}

// At any point, the ends included: an empty IDAT is a case of its own.
bool split_idat(Png& png, Random& random) {
  const std::vector<std::size_t> idats = idat_indices(png);
  if (idats.empty()) return false;
  const std::size_t index = idats[below(random, idats.size())];
  split_idat_at(png, index, below(random, png.chunks[index].data.size() + 1));
  return true;
}

bool merge_idats(Png& png, Random& random) {
  std::vector<std::size_t> firsts;
  const std::vector<std::size_t> idats = idat_indices(png);
  for (std::size_t i = 1; i < idats.size(); ++i) {
    if (idats[i] == idats[i - 1] + 1) firsts.push_back(idats[i - 1]);
  }
  if (firsts.empty()) return false;
  const std::size_t first = firsts[below(random, firsts.size())];
  const std::vector<std::uint8_t> second = png.chunks[first + 1].data;
  png.chunks[first].data.insert(png.chunks[first].data.end(), second.begin(), second.end());
  png.chunks.erase(at(png.chunks, first + 1));
  return true;
}

bool insert_empty_idat(Png& png, Random& random) {
  const std::vector<std::size_t> idats = idat_indices(png);
  if (idats.empty()) return false;
  const std::size_t first = idats.front();
  insert_chunk(png, first + below(random, idats.back() + 2 - first), {"IDAT", {}});
  return true;
}

bool is_ancillary(const Chunk& chunk) { return (chunk.type[0] & 0x20) != 0; }

// After an IDAT and before another, splitting the only one if need be.
bool move_ancillary_between_idats(Png& png, Random& random) {
  std::vector<std::size_t> ancillary;
  const std::size_t end = index_of(png, "IEND");
  for (std::size_t i = 0; i < end; ++i) {
    if (is_ancillary(png.chunks[i])) ancillary.push_back(i);
  }
  if (ancillary.empty() || idat_indices(png).empty()) return false;
  const std::size_t from = ancillary[below(random, ancillary.size())];
  Chunk moved = png.chunks[from];
  png.chunks.erase(at(png.chunks, from));
  std::vector<std::size_t> idats = idat_indices(png);
  if (idats.size() == 1) {
    split_idat_at(png, idats[0], below(random, png.chunks[idats[0]].data.size() + 1));
    idats = idat_indices(png);
  }
  insert_chunk(png, idats[below(random, idats.size() - 1)] + 1, std::move(moved));
  return true;
}

std::size_t palette_entries(const Png& png) {
  const std::size_t index = index_of(png, "PLTE");
  return index < png.chunks.size() ? png.chunks[index].data.size() / 3 : 0;
}

void resize_with_random_bytes(std::vector<std::uint8_t>& data, std::size_t size, Random& random) {
  const std::size_t before = data.size();
  data.resize(size);
  for (std::size_t i = before; i < size; ++i) data[i] = random_byte(random);
}

// A second PLTE, of another length and with other entries: after the first, or after the image
// data, where a decoder reading the chunks in order takes it for the palette.
bool add_second_plte(Png& png, Random& random) {
  const std::size_t entries = palette_entries(png);
  const std::size_t step = 1 + below(random, 8);
  const std::size_t lengths[] = {
      entries > step ? entries - step : 0, entries + step, 0, 1, 256, 257};
  std::vector<std::uint8_t> data =
      has_chunk(png, "PLTE") ? png.chunks[index_of(png, "PLTE")].data : std::vector<std::uint8_t>{};
  const std::size_t partial_entry = one_in(random, 8) ? 1 + below(random, 2) : 0;
  resize_with_random_bytes(data, 3 * lengths[below(random, std::size(lengths))] + partial_entry,
                           random);
  const std::size_t changes = data.empty() ? 0 : 1 + below(random, 4);
  for (std::size_t i = 0; i < changes; ++i) data[below(random, data.size())] = random_byte(random);
  const std::vector<std::size_t> idats = idat_indices(png);
  const bool after_data = !idats.empty() && one_in(random, 2);
  insert_chunk(png, after_data ? idats.back() + 1 : before_image_data(png),
               {"PLTE", std::move(data)});
  return true;
}

// Before PLTE (right after the header if there is none), after an IDAT, or nowhere.
bool move_trns(Png& png, Random& random) {
  const std::size_t from = index_of(png, "tRNS");
  if (from == png.chunks.size()) return false;
  Chunk trns = png.chunks[from];
  png.chunks.erase(at(png.chunks, from));
  const std::vector<std::size_t> idats = idat_indices(png);
  const std::size_t choice = below(random, 3);
  if (choice == 0) {
    insert_chunk(png, std::min(index_of(png, "PLTE"), after_header(png)), std::move(trns));
  } else if (choice == 1 && !idats.empty()) {
    insert_chunk(png, idats[below(random, idats.size())] + 1, std::move(trns));
  }
  return true;
}

// The lengths that are right for a grey or RGB image or for the palette, around them, and any.
std::size_t trns_length(const Png& png, Random& random) {
  const std::size_t entries = palette_entries(png);
  const std::size_t lengths[] = {0, 1, 2, 6, entries, entries + 1, 256, 257, below(random, 300)};
  return lengths[below(random, std::size(lengths))];
}

bool resize_trns(Png& png, Random& random) {
  const std::size_t index = index_of(png, "tRNS");
  if (index == png.chunks.size()) return false;
  resize_with_random_bytes(png.chunks[index].data, trns_length(png, random), random);
  return true;
}

// Before the image data, whatever the colour type: on grey or RGB with alpha (4, 6) one that the
// type does not take, elsewhere a first one or a second.
bool add_trns(Png& png, Random& random) {
  insert_chunk(png, before_image_data(png),
               {"tRNS", random_bytes(random, trns_length(png, random))});
  return true;
}

bool is_known_type(const std::string& type) {
  return std::find(std::begin(kKnownTypes), std::end(kKnownTypes), type) != std::end(kKnownTypes);
}

// Random letters; bit 5 of the first byte tells a decoder whether it may skip the chunk.
std::string unknown_type(bool critical, Random& random) {
  std::string type(4, ' ');
  do {
    for (char& letter : type) {
      const auto offset = static_cast<char>(below(random, 26));
      letter = static_cast<char>((one_in(random, 2) ? 'a' : 'A') + offset);
    }
    type[0] = static_cast<char>(critical ? type[0] & ~0x20 : type[0] | 0x20);
  } while (is_known_type(type));
  return type;
}

bool insert_unknown_chunk(Png& png, bool critical, Random& random) {
  const std::size_t first = after_header(png);
  Chunk chunk{unknown_type(critical, random),
              random_bytes(random, below(random, kMaxUnknownChunkSize + 1))};
  insert_chunk(png, first + below(random, png.chunks.size() - first + 1), std::move(chunk));
  return true;
}

bool insert_unknown_critical(Png& png, Random& random) {
  return insert_unknown_chunk(png, true, random);
}

bool insert_unknown_ancillary(Png& png, Random& random) {
  return insert_unknown_chunk(png, false, random);
}

// Before IHDR, where it belongs, or anywhere; now and then with the image data's zlib header
// taken off, as a CgBI file's data has it, so that the decoders go on to inflate it.
bool insert_cgbi(Png& png, Random& random) {
  const bool strip_zlib_header = !has_chunk(png, "CgBI") && one_in(random, 2);
  const std::size_t index = one_in(random, 2) ? 0 : below(random, png.chunks.size() + 1);
  insert_chunk(png, index, {"CgBI", random_bytes(random, 4)});
  if (!strip_zlib_header || idat_indices(png).empty()) return true;
  std::vector<std::uint8_t> stream = image_data_stream(png);
  stream.erase(stream.begin(), at(stream, std::min<std::size_t>(2, stream.size())));
  replace_image_data(png, stream, random);
  return true;
}

bool drop_iend(Png& png, Random&) {
  const std::size_t index = index_of(png, "IEND");
  if (index == png.chunks.size()) return false;
  png.chunks.erase(at(png.chunks, index));
  return true;
}

// A copy of one of the file's chunks (an IDAT, a PLTE ...) or bytes that are no chunk.
bool add_data_after_iend(Png& png, Random& random) {
  const std::size_t end = index_of(png, "IEND");
  if (end == png.chunks.size()) return false;
  if (one_in(random, 2)) {
    const std::vector<std::uint8_t> bytes =
        random_bytes(random, 1 + below(random, kMaxBytesAfterEnd));
    png.tail.insert(png.tail.end(), bytes.begin(), bytes.end());
  } else {
    const Chunk copy = png.chunks[below(random, png.chunks.size())];
    insert_chunk(png, end + 1 + below(random, png.chunks.size() - end), copy);
  }
  return true;
}

// At any byte past the signature.
bool truncate_file(Png& png, Random& random) {
  const std::vector<std::uint8_t> bytes = serialize(png);
  if (bytes.size() <= sizeof kSignature) return false;
  const std::size_t size = sizeof kSignature + below(random, bytes.size() - sizeof kSignature);
  png = *parse_png(bytes.data(), size);
  return true;
}

using Mutation = bool (*)(Png&, Random&);

constexpr Mutation kMutations[] = {
    split_idat,
    merge_idats,
    insert_empty_idat,
    move_ancillary_between_idats,
    mutate_image_data,
    add_second_plte,
    move_trns,
    resize_trns,
    add_trns,
    mutate_header,
    insert_cgbi,
    insert_unknown_critical,
    insert_unknown_ancillary,
    drop_iend,
    add_data_after_iend,
    truncate_file,
};

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  Random random(seed);
  const std::optional<Png> png = parse_png(data, size);
  if (!png || one_in(random, kWholeFileOneIn)) return LLVMFuzzerMutate(data, size, max_size);
  // A mutation that finds nothing to change, or makes the file too large, gives way to another.
  for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
    Png mutated = *png;
    if (!kMutations[below(random, std::size(kMutations))](mutated, random)) continue;
    const std::vector<std::uint8_t> bytes = serialize(mutated);
    if (bytes.size() > max_size) continue;
    std::memcpy(data, bytes.data(), bytes.size());
    return bytes.size();
  }
  return LLVMFuzzerMutate(data, size, max_size);
}
