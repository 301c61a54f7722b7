/*
 * Tests windows from creation to destruction: handle checks, message delivery, copying and drawing
 * into the picture, saving it and resizing. Windows are made directly through the platform calls
 * and each test destroys its own. Pixels reach a window through a surface obtained from it, and
 * are read back with the pixel call, the raw picture or a saved PNG. Several checks deliberately
 * use handles after destruction, which must be refused and not followed.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <cairo.h>

#include <string>

#include "platform/test_canvas.h"

using namespace qev::test;

namespace {

TEST(Window, RegistryKnowsLiveWindowsOnly) {
  QevWindow* w = qev_window_create(64, 48);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(qev_window_is_valid(w), 1);
  QevRect r{};
  ASSERT_NE(qev_window_get_client_rect(w, &r), 0);
  EXPECT_EQ(r.right, 64);
  EXPECT_EQ(r.bottom, 48);
  EXPECT_EQ(qev_window_get_pixel(w, 10, 10), kWhite);
  // Columns run from 0 to 63, so x = 64 is the first one outside and gives the failure value.
  EXPECT_EQ(qev_window_get_pixel(w, 64, 0), 0xFFFFFFFFu);

  QevSurface* s = qev_window_get_surface(w);
  ASSERT_NE(s, nullptr);
  // Destroyed with s still unreleased, to show that the window takes its surfaces along.
  qev_window_destroy(w);
  EXPECT_EQ(qev_window_is_valid(w), 0);
  EXPECT_EQ(qev_window_get_client_rect(w, &r), 0);
  EXPECT_EQ(qev_window_send_message(w, QEV_WM_USER, 0, 0), 0);
  // Its surfaces went with it.
  EXPECT_EQ(qev_window_release_surface(w, s), 0);
  EXPECT_EQ(qev_move_to(s, 1, 1, nullptr), 0);
  qev_window_destroy(w);  // ignored

  int local = 0;
  EXPECT_EQ(qev_window_is_valid(reinterpret_cast<QevWindow*>(&local)), 0);
  EXPECT_EQ(qev_window_is_valid(nullptr), 0);
  EXPECT_EQ(qev_window_create(-1, 10), nullptr);
}

// Holds the last message received and a running count; the handler reaches it through the user
// pointer.
struct Received {
  QevWindow* window = nullptr;
  uint32_t message = 0;
  intptr_t wParam = 0, lParam = 0;
  int calls = 0;
};

TEST(Window, SendMessageCallsTheHandlerSynchronously) {
  QevWindow* w = qev_window_create(10, 10);
  EXPECT_EQ(qev_window_send_message(w, QEV_WM_USER + 1, 1, 2), 0) << "no handler yet";
  Received got;
  qev_window_set_handler(
      w,
      [](QevWindow* window, uint32_t message, intptr_t wParam, intptr_t lParam, void* user) -> intptr_t {
        // The old count is read while the replacement is being built, so overwriting the whole
        // struct does not lose the tally.
        auto* r = static_cast<Received*>(user);
        *r = Received{window, message, wParam, lParam, r->calls + 1};
        return wParam + lParam;
      },
      &got);
  // The handler returns the sum of its parameters, so 42 shows that both arrived and that the
  // result came back from the same call.
  EXPECT_EQ(qev_window_send_message(w, QEV_WM_USER + 1, 40, 2), 42);
  EXPECT_EQ(got.calls, 1);
  EXPECT_EQ(got.window, w);
  EXPECT_EQ(got.message, QEV_WM_USER + 1);
  EXPECT_EQ(got.wParam, 40);
  EXPECT_EQ(got.lParam, 2);
  qev_window_destroy(w);
}

TEST(Window, CopyToWindowChangesPictureAndSerial) {
  QevWindow* w = qev_window_create(20, 10);
  // Taken before the copy, because the check below is for exactly one step up.
  const uint32_t serial = qev_window_picture_serial(w);
  {
    Canvas frame(20, 10, kBlue);
    // The left five columns are red and the rest blue, so x = 2 and x = 12 tell whether the copy
    // kept its horizontal position.
    frame.fillRect(QevRect{0, 0, 5, 10}, kRed);
    QevSurface* ws = qev_window_get_surface(w);
    ASSERT_NE(qev_bit_blt(ws, 0, 0, 20, 10, frame.surface, 0, 0, QEV_SRCCOPY), 0);
    EXPECT_NE(qev_window_release_surface(w, ws), 0);
  }
  EXPECT_EQ(qev_window_picture_serial(w), serial + 1);
  EXPECT_EQ(qev_window_get_pixel(w, 2, 5), kRed);
  EXPECT_EQ(qev_window_get_pixel(w, 12, 5), kBlue);

  const uint32_t* pixels = nullptr;
  int32_t width = 0, height = 0, stride = 0;
  ASSERT_NE(qev_window_get_picture(w, &pixels, &width, &height, &stride), 0);
  EXPECT_EQ(width, 20);
  // The stride is divided by 4 to count in pixels, not bytes. The mask drops the top byte, which
  // RGB24 leaves unused.
  EXPECT_EQ(pixels[5 * (stride / 4) + 12] & 0xFFFFFFu, 0x0000FFu) << "Cairo RGB24: 0x00RRGGBB";

  // The process number keeps test programs running at the same time apart.
  const std::string png = ::testing::TempDir() + "qev_window_test_" + std::to_string(::getpid()) + ".png";
  ASSERT_NE(qev_window_save_png(w, png.c_str()), 0);
  cairo_surface_t* read = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(read), 20);
  const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(read));
  // Reads pixel (2, 5) from the file, which must have the red of the left columns.
  EXPECT_EQ(data[5 * (cairo_image_surface_get_stride(read) / 4) + 2] & 0xFFFFFFu, 0xFF0000u);
  cairo_surface_destroy(read);
  std::remove(png.c_str());

  // Resizing keeps what fits and whitens the rest.
  ASSERT_NE(qev_window_set_client_size(w, 30, 12), 0);
  EXPECT_EQ(qev_window_get_pixel(w, 2, 5), kRed);
  // Column 25 and, below, row 11 did not exist at 20 x 10, so both must be white.
  EXPECT_EQ(qev_window_get_pixel(w, 25, 5), kWhite);
  EXPECT_EQ(qev_window_get_pixel(w, 2, 11), kWhite);
  qev_window_destroy(w);
}

TEST(Window, SurfaceDrawsIntoThePicture) {
  QevWindow* w = qev_window_create(10, 10);
  QevSurface* s = qev_window_get_surface(w);
  QevObject* bitmap = qev_bitmap_create_compatible(s, 2, 2);
  EXPECT_EQ(qev_select_object(s, bitmap), nullptr) << "no bitmap in a window";
  // The refused bitmap was never selected, so it still belongs to the test and is deleted here.
  qev_delete_object(bitmap);
  qev_move_to(s, 0, 4, nullptr);
  qev_line_to(s, 10, 4);
  // Resizing replaces the picture while s is still held. The first line must survive the copy, and
  // the second must land in the new picture: its pixel at x = 11 lies outside the old width of 10.
  qev_window_set_client_size(w, 12, 12);  // the surface follows the new picture
  qev_move_to(s, 0, 6, nullptr);
  qev_line_to(s, 12, 6);
  EXPECT_EQ(qev_window_get_pixel(w, 9, 4), kBlack);
  EXPECT_EQ(qev_window_get_pixel(w, 11, 6), kBlack);
  EXPECT_EQ(qev_surface_delete(s), 0) << "a window surface is released, not deleted";
  qev_window_release_surface(w, s);
  qev_window_destroy(w);
}

}  // namespace
