// One drill-down view: a drawing area that shows the picture of its platform
// window and forwards the left button.
#include "host/gui/view.h"

namespace qevstore {

const char* viewName(int view) {
  static const char* const kNames[] = {"Tank", "Rack", "Box"};
  return kNames[view < 0 || view > 2 ? 0 : view];
}

GuiView::GuiView(int view, int width, int height, Handlers handlers)
    : view_(view), handlers_(std::move(handlers)), areaWidth_(width), areaHeight_(height) {
  window_ = qev_window_create(width, height);

  frame_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  caption_ = gtk_label_new(viewName(view_));
  gtk_label_set_xalign(GTK_LABEL(caption_), 0.0f);
  gtk_label_set_ellipsize(GTK_LABEL(caption_), PANGO_ELLIPSIZE_END);
  gtk_label_set_width_chars(GTK_LABEL(caption_), 8);
  gtk_label_set_max_width_chars(GTK_LABEL(caption_), 8);
  gtk_box_pack_start(GTK_BOX(frame_), caption_, FALSE, FALSE, 0);

  area_ = gtk_drawing_area_new();
  gtk_widget_set_size_request(area_, width, height);
  gtk_widget_set_hexpand(area_, TRUE);
  gtk_widget_set_vexpand(area_, TRUE);
  gtk_widget_set_can_focus(area_, TRUE);
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(area_, "draw", G_CALLBACK(&GuiView::onDraw), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(&GuiView::onButtonPress), this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK(&GuiView::onButtonRelease), this);
  g_signal_connect(area_, "size-allocate", G_CALLBACK(&GuiView::onSizeAllocate), this);
  // The main window may go first; the view then forgets its area.
  g_signal_connect(area_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer user) {
                     auto* self = static_cast<GuiView*>(user);
                     self->area_ = nullptr;
                     self->caption_ = nullptr;
                     self->frame_ = nullptr;
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(frame_), area_, TRUE, TRUE, 0);
}

GuiView::~GuiView() {
  if (resizeSource_ != 0) g_source_remove(resizeSource_);
  if (area_ != nullptr) g_signal_handlers_disconnect_by_data(area_, this);
  qev_window_destroy(window_);
}

void GuiView::setCaption(const std::string& text) {
  if (caption_ != nullptr) gtk_label_set_text(GTK_LABEL(caption_), text.c_str());
}

void GuiView::setHint(const std::string& text) {
  if (text == hint_) return;
  hint_ = text;
  if (area_ != nullptr) gtk_widget_queue_draw(area_);
}

bool GuiView::needsResize() const {
  if (areaWidth_ <= 0 || areaHeight_ <= 0) return false;
  if (areaWidth_ == refusedWidth_ && areaHeight_ == refusedHeight_) return false;
  QevRect client{0, 0, 0, 0};
  qev_window_get_client_rect(window_, &client);
  return client.right != areaWidth_ || client.bottom != areaHeight_;
}

bool GuiView::resizeWindow() {
  if (!needsResize()) return false;
  if (!qev_window_set_client_size(window_, areaWidth_, areaHeight_)) {
    refusedWidth_ = areaWidth_;
    refusedHeight_ = areaHeight_;
    return false;
  }
  if (area_ != nullptr) gtk_widget_queue_draw(area_);
  return true;
}

void GuiView::refresh() {
  if (area_ != nullptr && qev_window_picture_serial(window_) != paintedSerial_) gtk_widget_queue_draw(area_);
}

gboolean GuiView::onDraw(GtkWidget*, cairo_t* cr, gpointer user) {
  auto* self = static_cast<GuiView*>(user);
  // What the picture does not cover (while a resize is on its way).
  cairo_set_source_rgb(cr, 0.82, 0.84, 0.86);
  cairo_paint(cr);
  if (!self->hint_.empty()) {
    self->paintHint(cr);
    return TRUE;
  }
  const uint32_t* pixels = nullptr;
  int32_t width = 0, height = 0, stride = 0;
  if (!qev_window_get_picture(self->window_, &pixels, &width, &height, &stride) || width <= 0 || height <= 0)
    return TRUE;
  // The picture stays valid while nothing draws into the window, which is
  // the case during this call.
  cairo_surface_t* picture = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels)), CAIRO_FORMAT_RGB24, width, height, stride);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill(cr);
  cairo_surface_destroy(picture);
  self->paintedSerial_ = qev_window_picture_serial(self->window_);
  return TRUE;
}

void GuiView::paintHint(cairo_t* cr) {
  PangoLayout* layout = gtk_widget_create_pango_layout(area_, hint_.c_str());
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

gboolean GuiView::onButtonPress(GtkWidget*, GdkEventButton* event, gpointer user) {
  auto* self = static_cast<GuiView*>(user);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  gtk_widget_grab_focus(self->area_);
  // GTK reports a double click as press, press, double press: the plug-in
  // gets the two presses as presses and the double press as a double click.
  int clicks = 1;
  if (event->type == GDK_2BUTTON_PRESS) clicks = 2;
  if (event->type == GDK_3BUTTON_PRESS) return TRUE;
  if (self->handlers_.press)
    self->handlers_.press(*self, static_cast<int>(event->x), static_cast<int>(event->y), clicks);
  return TRUE;
}

gboolean GuiView::onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer user) {
  auto* self = static_cast<GuiView*>(user);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  // The area keeps the pointer from press to release, so the release point
  // may lie outside it (negative or beyond its size), as the plug-in expects
  // of a drag that leaves the window.
  if (self->handlers_.release)
    self->handlers_.release(*self, static_cast<int>(event->x), static_cast<int>(event->y));
  return TRUE;
}

void GuiView::onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer user) {
  auto* self = static_cast<GuiView*>(user);
  self->areaWidth_ = allocation->width;
  self->areaHeight_ = allocation->height;
  // Drawing again inside the allocation would lay out the window while it
  // is being laid out; the resize follows when GTK is idle.
  if (self->needsResize() && self->resizeSource_ == 0)
    self->resizeSource_ = g_idle_add(&GuiView::onIdleResize, self);
}

gboolean GuiView::onIdleResize(gpointer user) {
  auto* self = static_cast<GuiView*>(user);
  self->resizeSource_ = 0;
  if (self->needsResize() && self->handlers_.resized) self->handlers_.resized(*self);
  return G_SOURCE_REMOVE;
}

}  // namespace qevstore
