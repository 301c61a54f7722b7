// One drill-down view: a drawing area that shows the picture of its platform
// window at the background's aspect ratio, forwards the left button and
// draws the rubber band of a drag.
#include "host/gui/view.h"

#include <algorithm>
#include <cstdlib>

namespace qevstore {

// An index outside 0 to 2 falls back to the first name, so 3 or -1 gives "Tank" and the result is
// never null.
const char* viewName(int view) {
  static const char* const kNames[] = {"Tank", "Rack", "Box"};
  return kNames[view < 0 || view > 2 ? 0 : view];
}

// The platform window comes first because place and the later signal handlers work with it. The
// widgets are only built here, not shown or put into a window: frame_ starts with a floating
// reference, which the container it is packed into takes over.
GuiView::GuiView(int view, int width, int height, Handlers handlers)
    : view_(view), handlers_(std::move(handlers)) {
  window_ = qev_window_create(width, height);
  // Gives the picture rectangle a value before GTK has allocated anything, so needsResize and the
  // painting methods have sizes to work with from the start.
  place(width, height);

  frame_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  caption_ = gtk_label_new(viewName(view_));
  gtk_label_set_xalign(GTK_LABEL(caption_), 0.0f);
  gtk_label_set_ellipsize(GTK_LABEL(caption_), PANGO_ELLIPSIZE_END);
  // With ellipsizing on, equal width and maximum width fix the label's request at about eight
  // characters, so a long caption is cut with an ellipsis and does not widen the view.
  gtk_label_set_width_chars(GTK_LABEL(caption_), 8);
  gtk_label_set_max_width_chars(GTK_LABEL(caption_), 8);
  gtk_box_pack_start(GTK_BOX(frame_), caption_, FALSE, FALSE, 0);

  area_ = gtk_drawing_area_new();
  // The size request is a minimum: with the expand flags below the area can grow with the window
  // but is not laid out smaller than the starting size.
  gtk_widget_set_size_request(area_, width, height);
  gtk_widget_set_hexpand(area_, TRUE);
  gtk_widget_set_vexpand(area_, TRUE);
  gtk_widget_set_can_focus(area_, TRUE);
  gtk_widget_set_has_tooltip(area_, TRUE);
  // A drawing area gets no button or motion events unless they are asked for here.
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK |
                                   GDK_POINTER_MOTION_MASK);
  g_signal_connect(area_, "draw", G_CALLBACK(&GuiView::onDraw), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(&GuiView::onButtonPress), this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK(&GuiView::onButtonRelease), this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK(&GuiView::onMotion), this);
  g_signal_connect(area_, "query-tooltip", G_CALLBACK(&GuiView::onQueryTooltip), this);
  g_signal_connect(area_, "size-allocate", G_CALLBACK(&GuiView::onSizeAllocate), this);
  // The main window may go first; the view then forgets its area.
  g_signal_connect(area_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer user) {
                     auto* self = static_cast<GuiView*>(user);
                     // The widgets go down together, so the three pointers are cleared together.
                     // From then on the null tests in setCaption, queueDraw, refresh and the
                     // destructor keep the view from touching dead widgets, while the platform
                     // window lives on until the destructor.
                     self->area_ = nullptr;
                     self->caption_ = nullptr;
                     self->frame_ = nullptr;
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(frame_), area_, TRUE, TRUE, 0);
}

// The timeout, the idle source and the signal handlers all hold a bare pointer to this view. They
// must be gone before the object is, or GTK would call into freed memory when the area outlives
// the view.
GuiView::~GuiView() {
  if (resizeSource_ != 0) g_source_remove(resizeSource_);
  if (flashSource_ != 0) g_source_remove(flashSource_);
  if (area_ != nullptr) g_signal_handlers_disconnect_by_data(area_, this);
  qev_window_destroy(window_);
}

void GuiView::setCaption(const std::string& text) {
  if (caption_ != nullptr) gtk_label_set_text(GTK_LABEL(caption_), text.c_str());
}

// A hint that is not empty replaces the picture and all overlays in onDraw; an empty one brings
// them back.
void GuiView::setHint(const std::string& text) {
  if (text == hint_) return;
  hint_ = text;
  if (area_ != nullptr) gtk_widget_queue_draw(area_);
}

// Sizes of zero or less are turned away because place divides by both values. Only the picture
// rectangle changes here; the platform window keeps its size until resizeWindow is called.
void GuiView::setAspect(int width, int height) {
  if (width <= 0 || height <= 0 || (width == aspectWidth_ && height == aspectHeight_)) return;
  aspectWidth_ = width;
  aspectHeight_ = height;
  place(areaWidth_, areaHeight_);
  if (area_ != nullptr) gtk_widget_queue_draw(area_);
}

// The largest rectangle of the aspect ratio within the area, centred.
void GuiView::place(int areaWidth, int areaHeight) {
  areaWidth_ = areaWidth;
  areaHeight_ = areaHeight;
  int w = areaWidth;
  // Tries the full width first and falls back to the full height. At an aspect of 2:1, an area of
  // 300 x 300 gives 300 x 150 at (0, 75); an area of 300 x 100 would need a height of 150, so it
  // becomes 200 x 100 at (50, 0). The products are formed in long long so that large sizes do not
  // overflow an int.
  int h = static_cast<int>(static_cast<long long>(areaWidth) * aspectHeight_ / aspectWidth_);
  if (h > areaHeight) {
    h = areaHeight;
    w = static_cast<int>(static_cast<long long>(areaHeight) * aspectWidth_ / aspectHeight_);
  }
  pictureWidth_ = w;
  pictureHeight_ = h;
  pictureX_ = (areaWidth - w) / 2;
  pictureY_ = (areaHeight - h) / 2;
}

// True while the platform window's client size differs from the picture rectangle. An empty
// rectangle and the size last refused by the platform count as nothing to do.
bool GuiView::needsResize() const {
  if (pictureWidth_ <= 0 || pictureHeight_ <= 0) return false;
  if (pictureWidth_ == refusedWidth_ && pictureHeight_ == refusedHeight_) return false;
  QevRect client{0, 0, 0, 0};
  qev_window_get_client_rect(window_, &client);
  return client.right != pictureWidth_ || client.bottom != pictureHeight_;
}

// Returns true only if the platform window really took a new size, so a caller can tell whether
// its contents need drawing again.
bool GuiView::resizeWindow() {
  if (!needsResize()) return false;
  if (!qev_window_set_client_size(window_, pictureWidth_, pictureHeight_)) {
    // Remembering the refused size stops needsResize from asking for it again at each layout; a
    // different size is still tried.
    refusedWidth_ = pictureWidth_;
    refusedHeight_ = pictureHeight_;
    return false;
  }
  if (area_ != nullptr) gtk_widget_queue_draw(area_);
  return true;
}

// Cheap to call often: it queues a redraw only if the window's picture has changed since onDraw
// last painted it. Changes to overlays do not alter that serial, so their setters queue a redraw
// themselves.
void GuiView::refresh() {
  if (area_ != nullptr && qev_window_picture_serial(window_) != paintedSerial_) gtk_widget_queue_draw(area_);
}

// Paints from the bottom up: background, picture, overlays, rubber band, carry. The overlays are
// drawn over a copy on the screen and never into the platform window's own picture.
gboolean GuiView::onDraw(GtkWidget*, cairo_t* cr, gpointer user) {
  auto* self = static_cast<GuiView*>(user);
  // What the picture does not cover: the margins of the aspect ratio, and
  // everything while a resize is on its way.
  cairo_set_source_rgb(cr, 0.82, 0.84, 0.86);
  cairo_paint(cr);
  if (!self->hint_.empty()) {
    self->paintHint(cr);
    return TRUE;
  }
  const uint32_t* pixels = nullptr;
  int32_t width = 0, height = 0, stride = 0;
  if (qev_window_get_picture(self->window_, &pixels, &width, &height, &stride) && width > 0 && height > 0) {
    // The picture stays valid while nothing draws into the window, which is
    // the case during this call.
    cairo_surface_t* picture = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels)), CAIRO_FORMAT_RGB24, width, height, stride);
    // The picture is placed unscaled, at its own width and height. While a resize is pending these
    // can differ from pictureWidth_ and pictureHeight_.
    cairo_set_source_surface(cr, picture, self->pictureX_, self->pictureY_);
    cairo_rectangle(cr, self->pictureX_, self->pictureY_, width, height);
    cairo_fill(cr);
    cairo_surface_destroy(picture);
    // Recorded only when the picture was painted. After a hint or a failed fetch the old serial
    // stays, so refresh still sees a newer picture as unpainted.
    self->paintedSerial_ = qev_window_picture_serial(self->window_);
  }
  self->paintOverlays(cr);
  self->paintBand(cr);
  self->paintCarry(cr);
  return TRUE;
}

void GuiView::queueDraw() {
  if (area_ != nullptr) gtk_widget_queue_draw(area_);
}

// Marks and outlines are in picture coordinates, with the origin at the picture's top left corner.
// Painting shifts but does not scale them, so they fit only the picture size they were computed
// for. Each setter replaces the whole list, and an empty one clears it.
void GuiView::setMarks(std::vector<Mark> marks) {
  marks_ = std::move(marks);
  queueDraw();
}

void GuiView::setSelection(std::vector<Outline> outlines) {
  selection_ = std::move(outlines);
  queueDraw();
}

void GuiView::setProposals(std::vector<Outline> outlines) {
  proposals_ = std::move(outlines);
  queueDraw();
}

// The flag lets paintCarry draw the target even if carrying() is false for this view. The pointer
// position is in picture coordinates and shares its fields with the view's own drags.
void GuiView::showCarryTarget(const CarryTarget& target, int x, int y) {
  foreignCarry_ = true;
  carryTarget_ = target;
  pointerX_ = x;
  pointerY_ = y;
  queueDraw();
}

// The early return also protects a carry of the view's own: without a foreign one, its target is
// left alone.
void GuiView::hideCarryTarget() {
  if (!foreignCarry_) return;
  foreignCarry_ = false;
  carryTarget_ = CarryTarget();
  queueDraw();
}

void GuiView::flash(const Outline& outline, bool ok) {
  flash_ = outline;
  flashOk_ = ok;
  // Restarts the time for the new outline. Without this, a flash 500 ms after another would be
  // cleared by the first timer after 200 ms instead of its full 700.
  if (flashSource_ != 0) g_source_remove(flashSource_);
  flashSource_ = g_timeout_add(700, +[](gpointer user) -> gboolean {
    auto* self = static_cast<GuiView*>(user);
    // The source ends with this call, so its id must be forgotten, or the next flash or the
    // destructor would remove a source that no longer exists.
    self->flashSource_ = 0;
    self->flash_.clear();
    self->queueDraw();
    return G_SOURCE_REMOVE;
  }, this);
  queueDraw();
}

namespace {

// An empty outline leaves an empty path, so stroking or filling it draws nothing.
void tracePath(cairo_t* cr, const Outline& outline) {
  cairo_new_path(cr);
  for (size_t i = 0; i < outline.size(); ++i) {
    if (i == 0)
      cairo_move_to(cr, outline[i].first, outline[i].second);
    else
      cairo_line_to(cr, outline[i].first, outline[i].second);
  }
  cairo_close_path(cr);
}

// A thick dark outline with a light line inside it: one of the two stands
// out against any fill colour.
void strokeTwice(cairo_t* cr, const Outline& outline, double width, double r, double g, double b) {
  tracePath(cr, outline);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
  // The path is traced again because cairo_stroke clears it. With a width of 6 the white line is 2
  // wide and leaves 2 of the dark colour on either side.
  tracePath(cr, outline);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, width / 3);
  cairo_stroke(cr);
}

// A text in a rounded light box centred at (x, y).
void paintTag(cairo_t* cr, PangoLayout* layout, double x, double y, bool dark) {
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  // The box adds 3 pixels at each side and 1 above and below. A text of 40 x 16 centred at (100,
  // 50) gets a box of 46 x 18 at (77, 41), and the text starts at (80, 42). The room test in
  // paintOverlays counts the same 6 pixels.
  const double left = x - w / 2.0 - 3, top = y - h / 2.0 - 1;
  cairo_new_path(cr);
  cairo_rectangle(cr, left, top, w + 6, h + 2);
  if (dark)
    cairo_set_source_rgba(cr, 0.15, 0.15, 0.15, 0.85);
  else
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
  cairo_fill(cr);
  if (dark)
    cairo_set_source_rgb(cr, 1, 1, 1);
  else
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_move_to(cr, left + 3, top + 1);
  pango_cairo_show_layout(cr, layout);
}

}  // namespace

void GuiView::paintOverlays(cairo_t* cr) {
  if (!hint_.empty()) return;
  cairo_save(cr);
  cairo_translate(cr, pictureX_, pictureY_);
  const double shorter = std::min(pictureWidth_, pictureHeight_);
  if (!marks_.empty()) {
    PangoLayout* layout = gtk_widget_create_pango_layout(area_, "");
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    // The text grows with the picture within limits: a shorter side of 300 gives 10 pixels, one of
    // 600 would give 20 and is held at 16.
    pango_font_description_set_absolute_size(font, std::clamp(shorter / 30.0, 9.0, 16.0) * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    for (const Mark& m : marks_) {
      pango_layout_set_text(layout, m.text.c_str(), -1);
      int w = 0;
      pango_layout_get_pixel_size(layout, &w, nullptr);
      // A room of 0 or less means no limit. Otherwise the full text is tried, then the short one,
      // and a mark that fits neither is left out. With a room of 50, a text 48 wide needs 54 and
      // gives way to a short text 20 wide, which needs 26.
      if (m.room > 0 && w + 6 > m.room) {
        pango_layout_set_text(layout, m.shortText.c_str(), -1);
        pango_layout_get_pixel_size(layout, &w, nullptr);
        if (m.shortText.empty() || w + 6 > m.room) continue;
      }
      cairo_save(cr);
      // Moving the origin to the mark before rotating turns the tag about its own centre.
      cairo_translate(cr, m.x, m.y);
      cairo_rotate(cr, m.angle);
      paintTag(cr, layout, 0, 0, m.full);
      cairo_restore(cr);
    }
    g_object_unref(layout);
  }
  const double line = std::clamp(shorter / 80.0, 3.0, 6.0);
  for (const Outline& o : selection_) strokeTwice(cr, o, line, 0.05, 0.05, 0.35);
  // The proposal over the selection: it is often the position just shown.
  for (size_t i = 0; i < proposals_.size(); ++i)
    if (!proposals_[i].empty()) strokeTwice(cr, proposals_[i], i == 0 ? line * 1.5 : line, 0.0, 0.35, 0.95);
  if (!flash_.empty()) {
    tracePath(cr, flash_);
    if (flashOk_)
      cairo_set_source_rgba(cr, 0.10, 0.75, 0.20, 0.55);
    else
      cairo_set_source_rgba(cr, 0.90, 0.10, 0.10, 0.55);
    cairo_fill(cr);
    strokeTwice(cr, flash_, line, flashOk_ ? 0.0 : 0.6, flashOk_ ? 0.45 : 0.0, 0.0);
  }
  cairo_restore(cr);
}

// The carried thing's target, and a tag at the pointer that says what the
// drop would do or why it cannot.
void GuiView::paintCarry(cairo_t* cr) {
  if (!carrying() && !foreignCarry_) return;
  cairo_save(cr);
  cairo_translate(cr, pictureX_, pictureY_);
  const double shorter = std::min(pictureWidth_, pictureHeight_);
  const double line = std::clamp(shorter / 80.0, 3.0, 6.0);
  if (!carryTarget_.outline.empty()) {
    if (carryTarget_.accepted)
      strokeTwice(cr, carryTarget_.outline, line, 0.0, 0.55, 0.1);
    else
      strokeTwice(cr, carryTarget_.outline, line, 0.8, 0.0, 0.0);
  }
  if (!carryTarget_.text.empty()) {
    PangoLayout* layout = gtk_widget_create_pango_layout(area_, carryTarget_.text.c_str());
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // Beside the pointer, kept inside the picture.
    const double x = std::clamp<double>(pointerX_ + 14 + w / 2.0, w / 2.0 + 4, std::max(w / 2.0 + 4, pictureWidth_ - w / 2.0 - 4));
    // std::clamp needs a lower bound no greater than the upper one, which std::max ensures for
    // tiny pictures. For a tag 16 high in a picture 100 high the range is 10 to 90, so a pointer
    // at 85 gives 103 and then 90. In a picture 10 high both bounds become 10.
    const double y = std::clamp<double>(pointerY_ + 18, h / 2.0 + 2, std::max(h / 2.0 + 2, pictureHeight_ - h / 2.0 - 2));
    paintTag(cr, layout, x, y, !carryTarget_.accepted);
    g_object_unref(layout);
  }
  cairo_restore(cr);
}

void GuiView::paintHint(cairo_t* cr) {
  PangoLayout* layout = gtk_widget_create_pango_layout(area_, hint_.c_str());
  // The hint is laid out over the whole area, not the picture rectangle. An area 200 wide gives a
  // text width of 160 starting at 20; one of 40 or less is used in full from 0. The condition must
  // match the one that places the text below.
  pango_layout_set_width(layout, (areaWidth_ > 40 ? areaWidth_ - 40 : areaWidth_) * PANGO_SCALE);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  int textHeight = 0;
  pango_layout_get_pixel_size(layout, nullptr, &textHeight);
  cairo_set_source_rgb(cr, 0.30, 0.33, 0.36);
  // The layout centres each line within its width.
  cairo_move_to(cr, areaWidth_ > 40 ? 20 : 0, (areaHeight_ - textHeight) / 2.0);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

// The band covers the half-open rectangle the plug-in tests the elements
// against: from the smaller to the larger of the two corners.
void GuiView::paintBand(cairo_t* cr) {
  if (!bandShown_) return;
  const int left = std::min(pressX_, pointerX_), right = std::max(pressX_, pointerX_);
  const int top = std::min(pressY_, pointerY_), bottom = std::max(pressY_, pointerY_);
  cairo_save(cr);
  cairo_translate(cr, pictureX_, pictureY_);
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  cairo_set_source_rgba(cr, 0.20, 0.45, 0.90, 0.18);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.10, 0.30, 0.80);
  cairo_set_line_width(cr, 1.0);
  const double dash[] = {4.0, 3.0};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_rectangle(cr, left + 0.5, top + 0.5, right - left - 1, bottom - top - 1);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Keeps the pointer position even when no band is shown. The band handler hears of every step
// while the band is visible and once more when it disappears; a hidden band that stays hidden is
// not reported.
void GuiView::setBand(bool shown, int x, int y) {
  pointerX_ = x;
  pointerY_ = y;
  if (!shown && !bandShown_) return;
  bandShown_ = shown;
  if (area_ != nullptr) gtk_widget_queue_draw(area_);
  if (handlers_.band) handlers_.band(*this, shown, pressX_, pressY_, pointerX_, pointerY_);
}

gboolean GuiView::onButtonPress(GtkWidget*, GdkEventButton* event, gpointer user) {
  auto* self = static_cast<GuiView*>(user);
  // Only the plain press opens the menu. The extra double press event of a fast second click falls
  // through to the next test and is left to GTK.
  if (event->button == GDK_BUTTON_SECONDARY && event->type == GDK_BUTTON_PRESS) {
    gtk_widget_grab_focus(self->area_);
    if (self->handlers_.menu)
      self->handlers_.menu(*self, static_cast<int>(event->x) - self->pictureX_,
                           static_cast<int>(event->y) - self->pictureY_, event);
    return TRUE;
  }
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  gtk_widget_grab_focus(self->area_);
  // GTK reports a double click as press, press, double press: the plug-in
  // gets the two presses as presses and the double press as a double click.
  int clicks = 1;
  if (event->type == GDK_2BUTTON_PRESS) clicks = 2;
  // The third press has already arrived as a plain press, so the triple event is swallowed.
  if (event->type == GDK_3BUTTON_PRESS) return TRUE;
  const int x = static_cast<int>(event->x) - self->pictureX_;
  const int y = static_cast<int>(event->y) - self->pictureY_;
  // Only a plain press sets a new starting point and asks whether a carry begins. The double press
  // that follows keeps the state of the plain press just before it.
  if (clicks == 1) {
    self->pressX_ = self->pointerX_ = x;
    self->pressY_ = self->pointerY_ = y;
    self->setBand(false, x, y);
    self->carryMoved_ = false;
    self->carryTarget_ = CarryTarget();
    // The answer decides what the drag will be: a carry if the handler accepts, a rubber band
    // otherwise or without a handler.
    self->carrying_ = self->handlers_.carryStart && self->handlers_.carryStart(*self, x, y);
  }
  if (self->handlers_.press) self->handlers_.press(*self, x, y, clicks);
  return TRUE;
}

gboolean GuiView::onMotion(GtkWidget*, GdkEventMotion* event, gpointer user) {
  auto* self = static_cast<GuiView*>(user);
  if ((event->state & GDK_BUTTON1_MASK) == 0 || !self->pressed) return FALSE;
  const int x = static_cast<int>(event->x) - self->pictureX_;
  const int y = static_cast<int>(event->y) - self->pictureY_;
  // Horizontal and vertical distance are added: from (10, 10) to (13, 14) counts as 7.
  const bool far = std::abs(x - self->pressX_) + std::abs(y - self->pressY_) >= kDragDistance;
  if (self->carrying_) {
    self->pointerX_ = x;
    self->pointerY_ = y;
    // Once far enough, a carry stays moved even if the pointer returns to its start, while the
    // band below is hidden again when the pointer comes back. Until then carryOver is not asked,
    // so there is no target to paint.
    self->carryMoved_ = self->carryMoved_ || far;
    if (self->carryMoved_ && self->handlers_.carryOver) self->carryTarget_ = self->handlers_.carryOver(*self, x, y);
    self->queueDraw();
    return TRUE;
  }
  self->setBand(far, x, y);
  return TRUE;
}

gboolean GuiView::onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer user) {
  auto* self = static_cast<GuiView*>(user);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  // The area keeps the pointer from press to release, so the release point
  // may lie outside it (negative or beyond its size), as the plug-in expects
  // of a drag that leaves the window.
  const int x = static_cast<int>(event->x) - self->pictureX_;
  const int y = static_cast<int>(event->y) - self->pictureY_;
  if (self->carrying_) {
    // The distance is measured again at the release point, which may be further away than the last
    // motion event reported. This must happen before carryMoved_ is cleared below.
    const bool moved = self->carryMoved_ ||
                       std::abs(x - self->pressX_) + std::abs(y - self->pressY_) >= kDragDistance;
    // The carry is over before the handlers run, so a redraw or a tooltip query during them finds
    // no carry in progress.
    self->carrying_ = self->carryMoved_ = false;
    self->carryTarget_ = CarryTarget();
    self->queueDraw();
    // The plug-in sees a click where the carry began: the carried position
    // stays selected, and no rectangle is selected on the way.
    if (self->handlers_.release) self->handlers_.release(*self, self->pressX_, self->pressY_);
    // The drop comes after the plug-in has seen its click completed. A carry that never moved ends
    // as that click alone.
    if (moved && self->handlers_.carryDrop) self->handlers_.carryDrop(*self, self->pressX_, self->pressY_, x, y);
    return TRUE;
  }
  // The band is taken away first, so the band handler hears of its end before the release handler
  // acts on the drag.
  self->setBand(false, x, y);
  if (self->handlers_.release) self->handlers_.release(*self, x, y);
  return TRUE;
}

gboolean GuiView::onQueryTooltip(GtkWidget*, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip, gpointer user) {
  auto* self = static_cast<GuiView*>(user);
  // A tooltip asked for by keyboard has no pointer position to look up, and during a drag it would
  // cover the target.
  if (keyboard || !self->handlers_.tooltip || self->bandShown_ || self->carrying()) return FALSE;
  std::string text;
  if (!self->handlers_.tooltip(*self, x - self->pictureX_, y - self->pictureY_, &text) || text.empty()) return FALSE;
  gtk_tooltip_set_text(tooltip, text.c_str());
  return TRUE;
}

// Runs at each layout. A resizeSource_ other than 0 means an idle call is already queued, so
// several allocations in a row lead to one resize, at the last size.
void GuiView::onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer user) {
  auto* self = static_cast<GuiView*>(user);
  self->place(allocation->width, allocation->height);
  // Drawing again inside the allocation would lay out the window while it
  // is being laid out; the resize follows when GTK is idle.
  if (self->needsResize() && self->resizeSource_ == 0)
    self->resizeSource_ = g_idle_add(&GuiView::onIdleResize, self);
}

gboolean GuiView::onIdleResize(gpointer user) {
  auto* self = static_cast<GuiView*>(user);
  // Cleared before the handler runs, so that a new allocation during it can queue another idle
  // call.
  self->resizeSource_ = 0;
  // Asked again because the area may have returned to the old size since the call was queued. The
  // resize itself is left to the handler.
  if (self->needsResize() && self->handlers_.resized) self->handlers_.resized(*self);
  return G_SOURCE_REMOVE;
}

}  // namespace qevstore
