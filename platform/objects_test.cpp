/*
 * Checks the life cycle of drawing objects through the public C functions: create, select into a
 * surface, select something else, delete. The tests follow how often an object is selected, since
 * deletion is refused until no surface holds it. They also check that stock objects outlive
 * deletion and that unknown handles are turned away.
 */
#include <gtest/gtest.h>

#include "platform/test_canvas.h"

using namespace qev::test;

namespace {

TEST(Select, ReturnsThePreviousObjectOfTheSameKind) {
  QevSurface* s = qev_surface_create_compatible(nullptr);
  QevObject* pen = qev_pen_create(QEV_PS_SOLID, 2, kRed);
  QevObject* brush = qev_brush_create_solid(kBlue);
  QevObject* font = qev_font_create(-12, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  QevObject* bitmap = qev_bitmap_create_compatible(s, 4, 4);

  // A new surface starts with stock objects selected, so the first selection of each kind returns
  // one of them.
  EXPECT_EQ(qev_select_object(s, pen), qev_stock_object(QEV_BLACK_PEN));
  EXPECT_EQ(qev_select_object(s, brush), qev_stock_object(QEV_WHITE_BRUSH));
  EXPECT_EQ(qev_select_object(s, font), qev_stock_object(QEV_SYSTEM_FONT));
  QevObject* initialBitmap = qev_select_object(s, bitmap);
  ASSERT_NE(initialBitmap, nullptr);
  int32_t w = 0, h = 0;
  ASSERT_NE(qev_bitmap_get_size(initialBitmap, &w, &h), 0);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);

  // Selecting one kind leaves the others in place.
  EXPECT_EQ(qev_select_object(s, qev_stock_object(QEV_NULL_PEN)), pen);
  // The brush comes back although a pen was selected in between, since each kind has its own slot.
  EXPECT_EQ(qev_select_object(s, qev_stock_object(QEV_NULL_BRUSH)), brush);

  // Deleting a selected object is refused and leaves it usable.
  EXPECT_EQ(qev_delete_object(font), 0);
  EXPECT_EQ(qev_delete_object(bitmap), 0);
  EXPECT_EQ(qev_select_object(s, qev_stock_object(QEV_SYSTEM_FONT)), font);
  EXPECT_EQ(qev_select_object(s, initialBitmap), bitmap);

  // By now all four have been displaced from the surface, so their select counts are 0 and
  // deletion succeeds.
  for (QevObject* o : {pen, brush, font, bitmap}) EXPECT_NE(qev_delete_object(o), 0);
  EXPECT_EQ(qev_delete_object(pen), 0) << "a deleted handle is unknown";
  EXPECT_EQ(qev_select_object(s, pen), nullptr);
  EXPECT_NE(qev_surface_delete(s), 0);
}

TEST(Select, ObjectSelectedInAnotherSurfaceOrDeletedSurface) {
  QevSurface* a = qev_surface_create_compatible(nullptr);
  QevSurface* b = qev_surface_create_compatible(a);
  QevObject* brush = qev_brush_create_solid(kGreen);
  QevObject* bitmap = qev_bitmap_create_compatible(a, 2, 2);
  // The old bitmap is kept so that it can be put back later, which frees the new one from surface
  // a.
  QevObject* oldA = qev_select_object(a, bitmap);
  qev_select_object(a, brush);
  qev_select_object(b, brush);  // a brush may be in several surfaces
  EXPECT_EQ(qev_select_object(b, bitmap), nullptr) << "a bitmap belongs to one surface at a time";

  // Deleting a surface releases what it had selected, without deleting it.
  qev_surface_delete(b);
  qev_select_object(a, oldA);
  // The brush was counted twice, once for each surface. Deleting b brings it to 1, which still
  // blocks deletion; deleting a brings it to 0.
  EXPECT_EQ(qev_delete_object(brush), 0);  // still in a
  qev_surface_delete(a);
  EXPECT_NE(qev_delete_object(brush), 0);
  EXPECT_NE(qev_delete_object(bitmap), 0);
  EXPECT_EQ(qev_surface_delete(a), 0);
}

TEST(Stock, ObjectsSurviveDeletion) {
  for (int which : {QEV_WHITE_BRUSH, QEV_NULL_BRUSH, QEV_BLACK_PEN, QEV_NULL_PEN, QEV_SYSTEM_FONT}) {
    QevObject* o = qev_stock_object(which);
    ASSERT_NE(o, nullptr) << which;
    // The result is not checked here; what matters is that the same handle comes back and can
    // still be selected.
    qev_delete_object(o);
    EXPECT_EQ(qev_stock_object(which), o);
    Canvas canvas(2, 2);
    QevObject* previous = qev_select_object(canvas.surface, o);
    EXPECT_NE(previous, nullptr) << which;
    // Puts the canvas back as it was, so that it no longer holds the stock object when it goes
    // away.
    qev_select_object(canvas.surface, previous);
  }
  EXPECT_EQ(qev_stock_object(99), nullptr);
}

TEST(Objects, RejectsBadArguments) {
  EXPECT_EQ(qev_pen_create(42, 1, 0), nullptr);
  EXPECT_EQ(qev_bitmap_create_compatible(nullptr, -1, 5), nullptr);
  // The weight of 5000 is over the limit of 1000.
  EXPECT_EQ(qev_font_create(-12, 0, 0, 0, 5000, 0, 0, 0, 0, 0, 0, 0, 0, nullptr), nullptr);
  int local = 0;
  // A real address that was never registered: the calls must refuse it by lookup alone, since an
  // int is too small to be read as a QevObject.
  auto* bogus = reinterpret_cast<QevObject*>(&local);
  EXPECT_EQ(qev_delete_object(bogus), 0);
  EXPECT_EQ(qev_bitmap_get_size(bogus, nullptr, nullptr), 0);
  // Colours use only the low 24 bits, so this value cannot be mistaken for a pixel.
  EXPECT_EQ(qev_bitmap_get_pixel(bogus, 0, 0), 0xFFFFFFFFu);
  Canvas canvas(2, 2);
  EXPECT_EQ(qev_select_object(canvas.surface, bogus), nullptr);
  // Here the object is valid and the surface is not, so the surface check alone has to refuse the
  // call.
  EXPECT_EQ(qev_select_object(reinterpret_cast<QevSurface*>(&local), qev_stock_object(QEV_BLACK_PEN)), nullptr);
}

}  // namespace
