/*
 * Checks that drawing operations are recorded in order, each with the state in force at that
 * moment, and that recording follows the right surfaces. The first test records one window through
 * the testing helpers and reads the sequence back by fixed index, so adding or moving a drawing
 * call shifts the indices used later. The second works with recorder handles directly and tells
 * surfaces apart by the x each one moves to.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/test_canvas.h"
#include "testing/recording.h"

using namespace qev::test;

namespace {

TEST(Recording, CapturesOperationsWithTheirState) {
  QevWindow* window = qev_window_create(40, 30);
  qev::recordStart(window);
  QevSurface* ws = qev_window_get_surface(window);
  // Created from ws while recording is on, so mem inherits the recorder and its calls land in the
  // same list.
  QevSurface* mem = qev_surface_create_compatible(ws);
  QevObject* bitmap = qev_bitmap_create_compatible(ws, 40, 30);
  QevObject* pen = qev_pen_create(QEV_PS_SOLID, 3, kRed);
  QevObject* brush = qev_brush_create_solid(kGreen);
  QevObject* font = qev_font_create(-12, 6, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "");

  QevObject* oldBitmap = qev_select_object(mem, bitmap);
  QevObject* oldPen = qev_select_object(mem, pen);
  const QevRect rect{1, 2, 3, 4};
  // The brush is passed here and not selected on mem; the later checks on the two brush colours
  // depend on that.
  qev_fill_rect(mem, &rect, brush);
  qev_set_text_colour(mem, kBlue);
  qev_set_bk_mode(mem, QEV_TRANSPARENT);
  qev_text_out(mem, 5, 6, "label", 5);
  QevObject* oldFont = qev_select_object(mem, font);
  qev_text_out(mem, 7, 8, "x", 1);
  qev_move_to(mem, 10, 11, nullptr);
  qev_line_to(mem, 12, 13);
  qev_arc_to(mem, 0, 0, 20, 20, 20, 10, 10, 0);
  qev_bit_blt(ws, 0, 0, 40, 30, mem, 0, 0, QEV_SRCCOPY);
  qev::recordStop();
  qev_line_to(mem, 1, 1);  // not recorded any more

  const std::vector<qev::DrawOp>& ops = qev::recorded();
  std::vector<std::string> names;
  for (const auto& op : ops) names.push_back(op.op);
  // Creating the objects and surfaces leaves no record; the selections, state changes and drawing
  // calls do.
  EXPECT_EQ(names, (std::vector<std::string>{"select_bitmap", "select_pen", "fill_rect", "set_text_colour",
                                             "set_bk_mode", "text_out", "select_font", "text_out", "move_to",
                                             "line_to", "arc_to", "bit_blt"}));
  ASSERT_EQ(ops.size(), names.size());

  const qev::DrawOp& selBitmap = ops[0];
  EXPECT_EQ(selBitmap.args, (std::vector<int32_t>{40, 30}));
  EXPECT_FALSE(selBitmap.windowSurface);

  // The selection is recorded after it takes effect, so the record already shows the new pen.
  const qev::DrawOp& selPen = ops[1];
  EXPECT_EQ(selPen.penWidth, 3);
  EXPECT_EQ(selPen.penColour, kRed);

  const qev::DrawOp& fill = ops[2];
  EXPECT_EQ(fill.args, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(fill.brushColour, kGreen) << "the brush passed, not the one selected";
  EXPECT_FALSE(fill.brushNull);

  const qev::DrawOp& label = ops[5];
  EXPECT_EQ(label.text, "label");
  // The arguments are x, y and the length as passed.
  EXPECT_EQ(label.args, (std::vector<int32_t>{5, 6, 5}));
  EXPECT_EQ(label.textColour, kBlue);
  EXPECT_EQ(label.bkMode, QEV_TRANSPARENT);
  // No font had been selected before this first text_out; the second one, ops[7], comes after
  // select_font.
  EXPECT_TRUE(label.systemFont);
  EXPECT_EQ(label.brushColour, kWhite) << "the surface's brush is still the stock white one";

  const qev::DrawOp& small = ops[7];
  EXPECT_FALSE(small.systemFont);
  EXPECT_EQ(small.fontHeight, -12);
  EXPECT_EQ(small.fontWidth, 6);
  EXPECT_EQ(small.fontWeight, 700);

  EXPECT_EQ(ops[10].args, (std::vector<int32_t>{0, 0, 20, 20, 20, 10, 10, 0}));
  EXPECT_EQ(ops[10].penWidth, 3);
  // No call changed the drawing mode, so this is the value a new surface starts with.
  EXPECT_EQ(ops[10].rop, QEV_R2_COPYPEN);

  const qev::DrawOp& blit = ops[11];
  EXPECT_TRUE(blit.windowSurface);
  // Serials tell the surfaces apart: the blit belongs to ws, the arc and the first selection to
  // mem.
  EXPECT_NE(blit.surface, ops[10].surface);
  EXPECT_EQ(ops[0].surface, ops[10].surface);

  qev::recordStart(window);
  EXPECT_TRUE(qev::recorded().empty()) << "a new recording starts empty";
  qev::recordStop();

  // The initial objects go back first, so that none of the test's own objects is still selected
  // when it is deleted.
  qev_select_object(mem, oldBitmap);
  qev_select_object(mem, oldPen);
  qev_select_object(mem, oldFont);
  for (QevObject* o : {bitmap, pen, brush, font}) qev_delete_object(o);
  qev_surface_delete(mem);
  qev_window_release_surface(window, ws);
  qev_window_destroy(window);
}

// The x arguments of the calls a recorder holds, through the C interface.
std::vector<int32_t> xsIn(const QevRecorder* recorder) {
  std::vector<int32_t> out;
  QevDrawOp op;
  // Ends at the first index the recorder refuses, which is one past its last record.
  for (size_t i = 0; qev_recorder_get(recorder, i, &op); ++i) out.push_back(op.args[0]);
  return out;
}

TEST(Recording, BelongsToTheSurfacesOfOneWindowOrSurface) {
  QevWindow* a = qev_window_create(20, 20);
  QevWindow* b = qev_window_create(20, 20);
  QevSurface* early = qev_window_get_surface(a);  // obtained before the recorder is set
  QevRecorder* ra = qev_recorder_create();
  QevRecorder* rm = qev_recorder_create();
  // Reaches early at once through the window's list of surfaces, and late through the recorder the
  // window keeps.
  ASSERT_NE(qev_window_set_recorder(a, ra), 0);
  QevSurface* late = qev_window_get_surface(a);
  QevSurface* made = qev_surface_create_compatible(late);
  QevSurface* other = qev_window_get_surface(b);
  // Made from no surface, so it has no recorder to inherit.
  QevSurface* loose = qev_surface_create_compatible(nullptr);
  QevSurface* own = qev_surface_create_compatible(nullptr);
  ASSERT_NE(qev_surface_set_recorder(own, rm), 0);
  QevSurface* ownMade = qev_surface_create_compatible(own);
  // Each surface moves to its own x.
  const std::vector<QevSurface*> all = {early, late, made, other, loose, own, ownMade};
  for (size_t i = 0; i < all.size(); ++i) qev_move_to(all[i], static_cast<int32_t>(i), 0, nullptr);
  // 0 to 2 are early, late and made. other belongs to window b and loose has no recorder, so 3 and
  // 4 appear in neither list.
  EXPECT_EQ(xsIn(ra), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(xsIn(rm), (std::vector<int32_t>{5, 6}));

  // Destroying a recorder stops its surfaces recording; they go on drawing.
  qev_recorder_destroy(rm);
  // The stale handle is only looked up by address, which gives 0.
  EXPECT_EQ(qev_recorder_count(rm), 0u);
  EXPECT_NE(qev_line_to(own, 5, 5), 0);
  EXPECT_EQ(qev_surface_set_recorder(own, rm), 0) << "a destroyed recorder is refused";
  // Clearing forgets; the window's surfaces stop when its recorder is taken away.
  qev_recorder_clear(ra);
  EXPECT_EQ(qev_recorder_count(ra), 0u);
  ASSERT_NE(qev_window_set_recorder(a, nullptr), 0);
  qev_line_to(early, 3, 3);
  qev_line_to(late, 3, 3);
  EXPECT_EQ(qev_recorder_count(ra), 0u);
  QevDrawOp none;
  EXPECT_EQ(qev_recorder_get(ra, 0, &none), 0);

  // early, late and other are left out because qev_surface_delete refuses window surfaces.
  for (QevSurface* s : {made, loose, own, ownMade}) qev_surface_delete(s);
  qev_recorder_destroy(ra);
  qev_window_destroy(a);  // with its surfaces
  qev_window_destroy(b);
}

}  // namespace
