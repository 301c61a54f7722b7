// The fast PNG writer (qev_window_save_png_level): its files decode to the
// pixels of qev_window_save_png's, hold together as PNG files (every
// chunk's check, the image data's check), are the same bytes for the same
// picture, and are refused or removed whole when they cannot be written.
#include <cairo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/test_canvas.h"

using namespace qev::test;

namespace {

std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "qev_png_writer_test_" + std::to_string(::getpid()) + "_" + name;
}

std::vector<unsigned char> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A window whose picture has what the writer must carry through: rows that
// repeat (the up filter's zeros), rows that all differ, blocks of noise
// that do not compress, and a few shapes, over the whole height so that
// every strip of a tall picture has some.
QevWindow* patternedWindow(int width, int height) {
  Canvas canvas(width, height, kWhite);
  for (int y = 0; y < height; y += 3)
    canvas.fillRect(QevRect{0, y, width / 2, y + 3}, QEV_RGB(y * 7, 255 - y, y * 13));
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int by = 0; by < height; by += 97)
    for (int bx = width / 3; bx < width; bx += 211)
      for (int y = by; y < by + 24 && y < height; ++y)
        for (int x = bx; x < bx + 24 && x < width; ++x)
          canvas.fillRect(QevRect{x, y, x + 1, y + 1}, next() >> 8);
  {
    Selected pen(canvas.surface, qev_pen_create(QEV_PS_SOLID, 3, kBlue));
    qev_ellipse(canvas.surface, width / 4, height / 4, width * 3 / 4, height * 3 / 4);
    qev_move_to(canvas.surface, 0, 0, nullptr);
    qev_line_to(canvas.surface, width - 1, height - 1);
  }
  qev_text_out(canvas.surface, 2, 2, "A1 B2", 5);

  QevWindow* window = qev_window_create(width, height);
  QevSurface* ws = qev_window_get_surface(window);
  qev_bit_blt(ws, 0, 0, width, height, canvas.surface, 0, 0, QEV_SRCCOPY);
  qev_window_release_surface(window, ws);
  return window;
}

// The pixels of a PNG file as Cairo decodes them (RGB24, alpha byte cleared),
// row by row; empty when it does not decode.
std::vector<uint32_t> decodedPixels(const std::string& path, int* width, int* height) {
  cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
  std::vector<uint32_t> pixels;
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    *width = cairo_image_surface_get_width(image);
    *height = cairo_image_surface_get_height(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < *height; ++y)
      for (int x = 0; x < *width; ++x)
        pixels.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFFu);
  }
  cairo_surface_destroy(image);
  return pixels;
}

uint32_t big32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Reads a PNG file chunk by chunk, checking each chunk's CRC, and inflates
// its image data with zlib (which checks the stream's own check value).
// Empty on success, else what is wrong.
std::string structureFault(const std::vector<unsigned char>& file, int width, int height) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) return "no PNG signature";
  std::vector<unsigned char> idat;
  bool ended = false;
  for (size_t at = 8; at < file.size();) {
    if (file.size() - at < 12) return "a chunk cut short";
    const uint32_t length = big32(&file[at]);
    if (file.size() - at - 12 < length) return "a chunk longer than the file";
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    if (crc32(0, &file[at + 4], length + 4) != big32(&file[at + 8 + length])) return "a wrong CRC in " + type;
    const unsigned char* data = &file[at + 8];
    if (type == "IHDR") {
      if (length != 13 || big32(data) != uint32_t(width) || big32(data + 4) != uint32_t(height) || data[8] != 8 ||
          data[9] != 2 || data[12] != 0)
        return "not the header of an 8-bit RGB picture of this size";
    } else if (type == "IDAT") {
      idat.insert(idat.end(), data, data + length);
    } else if (type == "IEND") {
      ended = at + 12 == file.size();
    }
    at += 12 + length;
  }
  if (!ended) return "no IEND at the end";
  const size_t rowBytes = 1 + 3 * static_cast<size_t>(width);
  std::vector<unsigned char> rows(rowBytes * height + 1);
  z_stream z{};
  inflateInit(&z);
  z.next_in = idat.data();
  z.avail_in = static_cast<uInt>(idat.size());
  z.next_out = rows.data();
  z.avail_out = static_cast<uInt>(rows.size());
  const int rc = inflate(&z, Z_FINISH);
  const size_t out = z.total_out, left = z.avail_in;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return "the image data do not inflate: " + std::to_string(rc);
  if (out != rowBytes * height) return "image data of " + std::to_string(out) + " bytes";
  if (left != 0) return "bytes after the image data's stream";
  return "";
}

struct Case {
  int width, height;
  const char* what;
};

// Sizes that meet the writer's edges: one pixel, one row, one column; a
// picture of one strip; tall ones of many strips; rows wider than the
// dictionary, so that it starts inside a row.
const Case kCases[] = {
    {1, 1, "one pixel"},
    {1, 300, "one column"},
    {500, 1, "one row"},
    {37, 23, "one strip"},
    {300, 2000, "many strips"},
    {1920, 400, "strips of a full-width picture"},
    {12000, 12, "rows wider than the dictionary"},
};

TEST(PngWriter, FilesDecodeToThePixelsOfTheBestCompression) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    QevWindow* window = patternedWindow(c.width, c.height);
    const std::string best = tempPath("best.png");
    ASSERT_NE(qev_window_save_png(window, best.c_str()), 0);
    int w = 0, h = 0;
    const std::vector<uint32_t> expected = decodedPixels(best, &w, &h);
    ASSERT_EQ(expected.size(), size_t(c.width) * c.height);
    for (int level : {0, 1, 6, 9}) {
      SCOPED_TRACE("level " + std::to_string(level));
      const std::string fast = tempPath("fast.png");
      ASSERT_NE(qev_window_save_png_level(window, fast.c_str(), level), 0);
      EXPECT_EQ(structureFault(fileBytes(fast), c.width, c.height), "");
      int fw = 0, fh = 0;
      const std::vector<uint32_t> got = decodedPixels(fast, &fw, &fh);
      EXPECT_EQ(fw, c.width);
      EXPECT_EQ(fh, c.height);
      EXPECT_TRUE(got == expected) << "the pixels differ from qev_window_save_png's";
      std::remove(fast.c_str());
    }
    std::remove(best.c_str());
    qev_window_destroy(window);
  }
}

TEST(PngWriter, OnePictureGivesTheSameBytesAndFasterLevelsAreNoSmaller) {
  QevWindow* window = patternedWindow(1920, 1080);
  const std::string first = tempPath("first.png"), second = tempPath("second.png"), smallest = tempPath("9.png");
  ASSERT_NE(qev_window_save_png_level(window, first.c_str(), 1), 0);
  ASSERT_NE(qev_window_save_png_level(window, second.c_str(), 1), 0);
  ASSERT_NE(qev_window_save_png_level(window, smallest.c_str(), 9), 0);
  const std::vector<unsigned char> a = fileBytes(first), b = fileBytes(second);
  EXPECT_FALSE(a.empty());
  EXPECT_TRUE(a == b) << "two writes of one picture differ";
  EXPECT_LE(fileBytes(smallest).size(), a.size());
  for (const std::string& path : {first, second, smallest}) std::remove(path.c_str());
  qev_window_destroy(window);
}

TEST(PngWriter, RefusesWhatItCannotWrite) {
  QevWindow* window = patternedWindow(40, 30);
  QevWindow* empty = qev_window_create(0, 0);
  int notAWindow = 0;
  const std::string path = tempPath("refused.png");
  const struct {
    QevWindow* window;
    const char* path;
    int32_t level;
    const char* what;
  } refusals[] = {
      {window, path.c_str(), -1, "a level below 0"},
      {window, path.c_str(), 10, "a level above 9"},
      {window, nullptr, 1, "no path"},
      {empty, path.c_str(), 1, "an empty window"},
      {reinterpret_cast<QevWindow*>(&notAWindow), path.c_str(), 1, "no window"},
      {window, "/nonexistent-folder-of-the-test/x.png", 1, "a folder that is not there"},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(qev_window_save_png_level(r.window, r.path, r.level), 0) << r.what;
    EXPECT_FALSE(fileExists(path)) << r.what;
  }
  qev_window_destroy(empty);
  qev_window_destroy(window);
}

// A disk that fills up in the middle of the file (a file size limit, as in
// the module's tests of a full disk): the call fails and leaves no file.
TEST(PngWriter, AFileCutShortIsRemoved) {
  QevWindow* window = patternedWindow(300, 300);
  const std::string path = tempPath("cut.png");
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  limit.rlim_cur = 200;
  setrlimit(RLIMIT_FSIZE, &limit);
  const int32_t rc = qev_window_save_png_level(window, path.c_str(), 1);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(fileExists(path));
  qev_window_destroy(window);
}

}  // namespace
