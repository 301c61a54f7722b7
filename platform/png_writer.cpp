// The PNG writer for time rather than size: a window's picture as 8-bit RGB
// rows, each with the "up" filter (the difference to the row above, zero
// wherever the picture repeats downwards), compressed with zlib at the
// level the caller gives.
//
// Compression is what costs, so the picture is cut into strips of rows and
// the strips are compressed at once on several threads, each into a piece
// of one deflate stream: every piece but the last ends on a byte boundary
// (a sync flush), so the pieces in order are the stream, and each piece
// starts with the 32 KB before it as its dictionary, so that its first rows
// still refer to the strip above and the file is about as small as from one
// compressor. The strips depend on the picture's size alone, never on the
// number of threads, so one picture always gives the same bytes.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform_internal.h"

namespace {

constexpr size_t kStripBytes = 256 * 1024;  // filtered bytes per strip, about
constexpr size_t kWindowBytes = 32768;      // deflate's window, and a strip's dictionary
constexpr unsigned kMaxThreads = 8;
constexpr unsigned char kFilterUp = 2;

struct Picture {
  const unsigned char* data;
  size_t stride;
  int32_t width, height;
  size_t rowBytes;  // one filtered row: the filter byte and three bytes a pixel
};

// Rows [first, end) filtered, appended to out. The row above the first is
// read from the picture (none above row 0: it counts as zero).
void filterRows(const Picture& p, int32_t first, int32_t end, std::vector<unsigned char>& out) {
  for (int32_t y = first; y < end; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(p.data + static_cast<size_t>(y) * p.stride);
    const auto* above = y == 0 ? nullptr : reinterpret_cast<const uint32_t*>(p.data + static_cast<size_t>(y - 1) * p.stride);
    const size_t at = out.size();
    out.resize(at + p.rowBytes);
    unsigned char* o = out.data() + at;
    *o++ = kFilterUp;
    for (int32_t x = 0; x < p.width; ++x) {
      const uint32_t a = row[x];  // Cairo RGB24: 0x00RRGGBB
      const uint32_t b = above == nullptr ? 0 : above[x];
      o[0] = static_cast<unsigned char>((a >> 16) - (b >> 16));
      o[1] = static_cast<unsigned char>((a >> 8) - (b >> 8));
      o[2] = static_cast<unsigned char>(a - b);
      o += 3;
    }
  }
}

struct Strip {
  std::vector<unsigned char> deflated;  // this strip's piece of the stream
  uLong adler = 1;                      // of its filtered bytes
  size_t length = 0;                    // its filtered bytes
  bool ok = false;
};

// Compresses rows [first, end) into strip, as the last piece of the stream
// when last. work is the caller's buffer, reused from strip to strip.
void compressStrip(const Picture& p, int level, int32_t first, int32_t end, bool last, Strip& strip,
                   std::vector<unsigned char>& work) {
  work.clear();
  // The dictionary: the filtered bytes just above the strip, up to a window.
  const int32_t dictionaryRows =
      std::min<int32_t>(first, static_cast<int32_t>((kWindowBytes + p.rowBytes - 1) / p.rowBytes));
  filterRows(p, first - dictionaryRows, end, work);
  const size_t dictionaryBytes = std::min(kWindowBytes, static_cast<size_t>(dictionaryRows) * p.rowBytes);
  const size_t skipped = static_cast<size_t>(dictionaryRows) * p.rowBytes - dictionaryBytes;
  unsigned char* input = work.data() + skipped + dictionaryBytes;
  // A strip is at most kStripBytes or one row (under 100 KB): it fits
  // zlib's 32-bit counts.
  strip.length = work.size() - skipped - dictionaryBytes;
  strip.adler = adler32(1, input, static_cast<uInt>(strip.length));

  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  if (dictionaryBytes > 0 &&
      deflateSetDictionary(&z, work.data() + skipped, static_cast<uInt>(dictionaryBytes)) != Z_OK) {
    deflateEnd(&z);
    return;
  }
  // Room for the whole piece at once; more is added should it not do.
  strip.deflated.resize(deflateBound(&z, strip.length) + 64);
  z.next_in = input;
  z.avail_in = static_cast<uInt>(strip.length);
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  int rc;
  for (;;) {
    const size_t written = z.total_out;
    if (written == strip.deflated.size()) strip.deflated.resize(strip.deflated.size() * 2);
    z.next_out = strip.deflated.data() + written;
    z.avail_out = static_cast<uInt>(strip.deflated.size() - written);
    rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR || rc == Z_STREAM_END) break;
    // A sync flush is complete when it left room in the output.
    if (!last && z.avail_out > 0) break;
  }
  strip.deflated.resize(z.total_out);
  strip.ok = rc != Z_STREAM_ERROR;
  deflateEnd(&z);
}

// ---- the file ------------------------------------------------------------------

void putBig32(unsigned char* at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value >> 24);
  at[1] = static_cast<unsigned char>(value >> 16);
  at[2] = static_cast<unsigned char>(value >> 8);
  at[3] = static_cast<unsigned char>(value);
}

class PngFile {
 public:
  explicit PngFile(const char* path) : path_(path), fd_(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {}
  ~PngFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!done_) ::unlink(path_);  // a picture cut short is no picture
  }
  PngFile(const PngFile&) = delete;
  PngFile& operator=(const PngFile&) = delete;

  bool opened() const { return fd_ >= 0; }
  bool write(const void* bytes, size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
      const ssize_t n = ::write(fd_, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  // A chunk of the given type whose data are the parts one after another.
  bool chunk(const char type[4], std::initializer_list<std::pair<const unsigned char*, size_t>> parts) {
    size_t length = 0;
    for (const auto& part : parts) length += part.second;
    if (length > 0x7FFFFFFFu) return false;
    unsigned char head[8];
    putBig32(head, static_cast<uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (!write(head, sizeof head)) return false;
    for (const auto& part : parts) {
      if (part.second == 0) continue;
      crc = crc32_z(crc, part.first, part.second);
      if (!write(part.first, part.second)) return false;
    }
    unsigned char tail[4];
    putBig32(tail, static_cast<uint32_t>(crc));
    return write(tail, sizeof tail);
  }
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return false;
    done_ = true;
    return true;
  }

 private:
  const char* path_;
  int fd_;
  bool done_ = false;
};

// The zlib header of the stream: deflate with a 32 KB window, the level's
// class, and the check bits that make the pair a multiple of 31.
void zlibHeader(int level, unsigned char out[2]) {
  const unsigned levelClass = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
  out[0] = 0x78;
  unsigned flags = levelClass << 6;
  flags += 31 - ((out[0] * 256u + flags) % 31);
  out[1] = static_cast<unsigned char>(flags);
}

bool writeStrips(const char* path, const Picture& p, int level, const std::vector<Strip>& strips) {
  PngFile file(path);
  if (!file.opened()) return false;
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char header[13];
  putBig32(header, static_cast<uint32_t>(p.width));
  putBig32(header + 4, static_cast<uint32_t>(p.height));
  header[8] = 8;   // bits per channel
  header[9] = 2;   // RGB
  header[10] = 0;  // deflate
  header[11] = 0;  // the five filters
  header[12] = 0;  // not interlaced
  if (!file.write(kSignature, sizeof kSignature) || !file.chunk("IHDR", {{header, sizeof header}})) return false;

  unsigned char zlib[2];
  zlibHeader(level, zlib);
  uLong adler = 1;
  for (const Strip& strip : strips) adler = adler32_combine(adler, strip.adler, static_cast<z_off_t>(strip.length));
  unsigned char check[4];
  putBig32(check, static_cast<uint32_t>(adler));
  // One IDAT chunk per strip: the stream's header before the first piece,
  // its check after the last.
  for (size_t i = 0; i < strips.size(); ++i) {
    const bool first = i == 0, last = i + 1 == strips.size();
    if (!file.chunk("IDAT", {{zlib, first ? sizeof zlib : 0},
                             {strips[i].deflated.data(), strips[i].deflated.size()},
                             {check, last ? sizeof check : 0}}))
      return false;
  }
  return file.chunk("IEND", {}) && file.close();
}

}  // namespace

bool qev::detail::writeFastPng(cairo_surface_t* picture, int level, const char* path) {
  cairo_surface_flush(picture);
  const Picture p{cairo_image_surface_get_data(picture), static_cast<size_t>(cairo_image_surface_get_stride(picture)),
                  cairo_image_surface_get_width(picture), cairo_image_surface_get_height(picture),
                  1 + 3 * static_cast<size_t>(cairo_image_surface_get_width(picture))};
  if (p.data == nullptr || p.width <= 0 || p.height <= 0) return false;
  const int32_t stripRows = static_cast<int32_t>(std::max<size_t>(1, kStripBytes / p.rowBytes));
  const int32_t stripCount = (p.height + stripRows - 1) / stripRows;
  try {
    std::vector<Strip> strips(static_cast<size_t>(stripCount));
    std::atomic<int32_t> next{0};
    auto work = [&] {
      std::vector<unsigned char> buffer;
      try {
        for (int32_t i; (i = next.fetch_add(1)) < stripCount;) {
          const int32_t first = i * stripRows;
          compressStrip(p, level, first, std::min(p.height, first + stripRows), i + 1 == stripCount, strips[i], buffer);
        }
      } catch (const std::bad_alloc&) {
        // The strips this worker did not finish stay failed.
      }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned extraThreads = std::min({cores, kMaxThreads, static_cast<unsigned>(stripCount)}) - 1;
    std::vector<std::thread> threads;
    try {
      for (unsigned t = 0; t < extraThreads; ++t) threads.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer threads: the strips are the same, only done by fewer hands.
    }
    work();
    for (std::thread& t : threads) t.join();
    for (const Strip& strip : strips)
      if (!strip.ok) return false;
    return writeStrips(path, p, level, strips);
  } catch (const std::bad_alloc&) {
    return false;
  }
}
