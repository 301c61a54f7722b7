// Labels with bar codes. libzint encodes the code and gives its modules as
// rectangles (its vector output); they are drawn here with Cairo, scaled to
// the label, so a label is as sharp in a PDF as the printer can make it.
#include "host/store/labels.h"

#include <strings.h>
#include <zint.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/store/export.h"
#include "host/store/home.h"
#include "host/store/rights_below.h"
#include "host/store/store_text.h"
#include "qev/platform.h"

namespace qevstore {
namespace {

// The narrowest module a label printer at 300 dpi prints as two dots and a
// scanner still tells apart; the widest one worth drawing (a short code
// does not need bars a millimetre wide).
constexpr double kMinModule = 0.17 * kPointsPerMm;
constexpr double kMaxModule = 0.5 * kPointsPerMm;
constexpr double kMaxMatrixModule = 1.0 * kPointsPerMm;
// Bars taller than this read no better and crowd the text off a label.
constexpr double kMaxBarHeight = 15 * kPointsPerMm;

// A length of [LABELS] in millimetres, as points; the fallback (points)
// when the key is missing.
bool lengthSetting(const std::string& ini, const char* key, double fallback, bool positive, double* out,
                   std::string* error) {
  char text[64] = {0};
  qev_profile_get_string("LABELS", key, "", text, sizeof text, ini.c_str());
  if (text[0] == '\0') {
    *out = fallback;
    return true;
  }
  char* end = nullptr;
  const double mm = std::strtod(text, &end);
  while (end != nullptr && *end == ' ') ++end;
  if (end == text || *end != '\0' || mm < 0 || (positive && mm <= 0) || mm > 2000) {
    *error = std::string("[LABELS] ") + key + "=" + text + " in " + ini + " is no length in millimetres" +
             (positive ? " above 0" : "");
    return false;
  }
  *out = mm * kPointsPerMm;
  return true;
}

struct SymbolDeleter {
  void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};

std::string containerCode(int node) {
  char text[16];
  std::snprintf(text, sizeof text, "$%.6d", node);
  return text;
}

}  // namespace

bool symbologyNamed(const std::string& name, Symbology* symbology) {
  if (strcasecmp(name.c_str(), "code128") == 0) {
    *symbology = Symbology::kCode128;
    return true;
  }
  if (strcasecmp(name.c_str(), "datamatrix") == 0) {
    *symbology = Symbology::kDataMatrix;
    return true;
  }
  return false;
}

bool labelLayoutOf(const std::string& home, LabelLayout* layout, std::string* error) {
  const std::string ini = systemSettingsPath(home);
  LabelLayout l;
  char name[32] = {0};
  qev_profile_get_string("LABELS", "Symbology", "code128", name, sizeof name, ini.c_str());
  if (!symbologyNamed(name, &l.symbology)) {
    *error = std::string("[LABELS] Symbology=") + name + " in " + ini + " is neither code128 nor datamatrix";
    return false;
  }
  if (!lengthSetting(ini, "PageWidth", l.paper.width, true, &l.paper.width, error) ||
      !lengthSetting(ini, "PageHeight", l.paper.height, true, &l.paper.height, error) ||
      !lengthSetting(ini, "Width", l.width, true, &l.width, error) ||
      !lengthSetting(ini, "Height", l.height, true, &l.height, error) ||
      !lengthSetting(ini, "MarginLeft", l.left, false, &l.left, error) ||
      !lengthSetting(ini, "MarginTop", l.top, false, &l.top, error) ||
      !lengthSetting(ini, "GapX", l.gapX, false, &l.gapX, error) ||
      !lengthSetting(ini, "GapY", l.gapY, false, &l.gapY, error) ||
      !lengthSetting(ini, "Padding", l.padding, false, &l.padding, error))
    return false;
  l.columns = qev_profile_get_int("LABELS", "Columns", l.columns, ini.c_str());
  l.rows = qev_profile_get_int("LABELS", "Rows", l.rows, ini.c_str());
  if (l.columns < 1 || l.rows < 1 || l.columns > 100 || l.rows > 100) {
    *error = "[LABELS] Columns and Rows in " + ini + " must be from 1 to 100";
    return false;
  }
  // A little slack for lengths given to a tenth of a millimetre.
  constexpr double kSlack = 0.5 * kPointsPerMm;
  if (l.left + l.columns * l.width + (l.columns - 1) * l.gapX > l.paper.width + kSlack ||
      l.top + l.rows * l.height + (l.rows - 1) * l.gapY > l.paper.height + kSlack) {
    *error = "the labels of [LABELS] in " + ini + " (" + std::to_string(l.columns) + " x " + std::to_string(l.rows) +
             ") run off the page";
    return false;
  }
  if (2 * l.padding >= std::min(l.width, l.height)) {
    *error = "[LABELS] Padding in " + ini + " leaves no room inside a label";
    return false;
  }
  *layout = l;
  return true;
}

bool labelOfNode(qev::db::Connection& store, Paths& paths, int node, Label* label, std::string* error) {
  std::string path;
  int depth = 0;
  if (!paths.pathOf(node, &path, &depth, error)) return false;
  const StoreEncoding encoding = storeEncodingOf(paths.types().home());
  label->path = storeToUtf8(path, encoding);
  if (depth >= kTubeDepth) {
    qev::db::Rows rows;
    if (!store.query("select num_id, chr_code from sample_info where num_node = ? and num_deleted = 0", {node}, &rows,
                     error))
      return false;
    if (rows.empty()) {
      *error = path + " (node " + std::to_string(node) + ") holds no sample to label";
      return false;
    }
    const std::string code = rows[0][1].value_or("");
    if (code.find_first_not_of(' ') == std::string::npos) {
      *error = "sample " + rows[0][0].value_or("?") + " at " + path + " has no bar code to print";
      return false;
    }
    label->code = storeToUtf8(code, encoding);
    return true;
  }
  qev::db::Rows rows;
  if (!store.query("select chr_code from container_node where num_node = ?", {node}, &rows, error)) return false;
  const std::string own = rows.empty() ? std::string() : rows[0][0].value_or("");
  label->code = own.find_first_not_of(' ') == std::string::npos ? containerCode(node) : storeToUtf8(own, encoding);
  return true;
}

bool tubeLabelsBelow(qev::db::Connection& store, Paths& paths, int user, int node, std::vector<Label>* labels,
                     std::vector<std::string>* skipped, std::string* error) {
  std::string base;
  if (!paths.pathOf(node, &base, nullptr, error)) return false;
  RightsBelow below;
  if (!below.read(store, paths, user, base, error)) return false;
  std::vector<ContentRow> rows;
  if (!contentsOf(store, paths, node, &rows, error)) return false;
  const StoreEncoding encoding = storeEncodingOf(paths.types().home());
  for (const ContentRow& row : rows) {
    if (!row.sample || (!below.empty() && !below.visible(row.path))) continue;
    if (row.sample->code.find_first_not_of(' ') == std::string::npos)
      skipped->push_back("sample " + std::to_string(row.sample->id) + " at " + storeToUtf8(row.path, encoding));
    else
      labels->push_back({storeToUtf8(row.sample->code, encoding), storeToUtf8(row.path, encoding)});
  }
  return true;
}

namespace {

// A code encoded and fitted to a room: the encoder's symbol, and the scales
// from its vector units to points across and down.
struct FittedCode {
  std::unique_ptr<zint_symbol, SymbolDeleter> symbol;
  double scale = 0, scaleY = 0;
  double width = 0, height = 0;  // as drawn, quiet zone included
};

bool fitCode(const std::string& code, Symbology symbology, double width, double height, FittedCode* fitted,
             std::string* error) {
  fitted->symbol.reset(ZBarcode_Create());
  zint_symbol* symbol = fitted->symbol.get();
  if (symbol == nullptr) {
    *error = "cannot make a bar code: out of memory";
    return false;
  }
  const bool matrix = symbology == Symbology::kDataMatrix;
  symbol->symbology = matrix ? BARCODE_DATAMATRIX : BARCODE_CODE128;
  symbol->input_mode = UNICODE_MODE;
  symbol->show_hrt = 0;  // the label prints the code itself, in its own font
  // The standard's quiet zone around the symbol: ten modules on each side
  // of Code 128, one all round a DataMatrix. A scanner needs it to find
  // where the code begins, so it is part of the room the code takes.
  symbol->output_options = BARCODE_QUIET_ZONES;
  if (matrix) symbol->option_3 = DM_SQUARE;
  const int rc = ZBarcode_Encode_and_Buffer_Vector(symbol, reinterpret_cast<const unsigned char*>(code.data()),
                                                   static_cast<int>(code.size()), 0);
  if (rc >= ZINT_ERROR || symbol->vector == nullptr) {
    *error = "cannot encode '" + code + "' as " + (matrix ? "DataMatrix" : "Code 128") + ": " + symbol->errtxt;
    return false;
  }
  const zint_vector& v = *symbol->vector;
  // The modules' span in the vector's units, for the width of one module.
  double first = v.width, last = 0;
  for (const zint_vector_rect* r = v.rectangles; r != nullptr; r = r->next) {
    first = std::min<double>(first, r->x);
    last = std::max<double>(last, r->x + r->width);
  }
  if (last <= first || symbol->width <= 0 || v.width <= 0 || v.height <= 0) {
    *error = "cannot encode '" + code + "': the encoder drew nothing";
    return false;
  }
  const double unitsPerModule = (last - first) / symbol->width;
  double scale = matrix ? std::min(width / v.width, height / v.height) : width / v.width;
  scale = std::min(scale, (matrix ? kMaxMatrixModule : kMaxModule) / unitsPerModule);
  if (scale * unitsPerModule < kMinModule) {
    *error = "'" + code + "' takes " + std::to_string(symbol->width) + " modules: too many for the " +
             std::to_string(static_cast<int>(width / kPointsPerMm)) + " mm that a label leaves for its bar code";
    return false;
  }
  fitted->scale = scale;
  // Code 128 bars stand as high as the room, up to kMaxBarHeight; a
  // DataMatrix keeps its squares.
  fitted->scaleY = matrix ? scale : std::min(height, kMaxBarHeight) / v.height;
  fitted->width = v.width * scale;
  fitted->height = v.height * fitted->scaleY;
  return true;
}

void drawFitted(cairo_t* cr, const FittedCode& fitted, double left, double top) {
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const zint_vector_rect* r = fitted.symbol->vector->rectangles; r != nullptr; r = r->next)
    cairo_rectangle(cr, left + r->x * fitted.scale, top + r->y * fitted.scaleY, r->width * fitted.scale,
                    r->height * fitted.scaleY);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace

bool drawLabel(cairo_t* cr, const Label& label, Symbology symbology, double x, double y, double width, double height,
               double padding, std::string* error) {
  const double innerWidth = width - 2 * padding, innerHeight = height - 2 * padding;
  // Two lines of text under the code: a seventh of the room each, from 4 to 8 points.
  const double size = std::clamp(innerHeight / 7, 4.0, 8.0);
  const double line = textLineHeight(cr, size), gap = size * 0.3;
  const double room = innerHeight - 2 * line - gap;
  if (room <= 0) {
    *error = "a label is too small for its bar code and text";
    return false;
  }
  FittedCode fitted;
  if (!fitCode(label.code, symbology, innerWidth, room, &fitted, error)) return false;
  // The code and its lines as one block in the middle of the label.
  const double top = y + padding + (innerHeight - (fitted.height + gap + 2 * line)) / 2;
  drawFitted(cr, fitted, x + padding + (innerWidth - fitted.width) / 2, top);
  cairo_set_source_rgb(cr, 0, 0, 0);
  const double textTop = top + fitted.height + gap;
  drawText(cr, label.code, x + padding, textTop, innerWidth, size, true, TextAlign::kCentre);
  drawText(cr, label.path, x + padding, textTop + line, innerWidth, size, false, TextAlign::kCentre);
  return true;
}

bool printLabels(const std::vector<Label>& labels, const LabelLayout& layout, int skip, const std::string& output,
                 std::string* error) {
  const int perPage = layout.columns * layout.rows;
  skip = std::clamp(skip, 0, perPage - 1);
  // Every label is tried before the file is made, so that a code that
  // cannot be encoded leaves no half-printed file behind.
  {
    cairo_surface_t* scratch = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* cr = cairo_create(scratch);
    bool ok = true;
    for (const Label& label : labels)
      if (!drawLabel(cr, label, layout.symbology, 0, 0, layout.width, layout.height, layout.padding, error)) {
        *error = label.path + ": " + *error;
        ok = false;
        break;
      }
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    if (!ok) return false;
  }
  PdfDocument pdf;
  if (!pdf.open(output, layout.paper, error)) return false;
  pdf.setTitle(labels.size() == 1 ? "Label of " + labels[0].path : std::to_string(labels.size()) + " labels");
  for (size_t i = 0; i < labels.size(); ++i) {
    const int place = static_cast<int>((i + skip) % perPage);
    if (i > 0 && place == 0) pdf.nextPage();
    const double x = layout.left + (place % layout.columns) * (layout.width + layout.gapX);
    const double y = layout.top + static_cast<double>(place / layout.columns) * (layout.height + layout.gapY);
    if (!drawLabel(pdf.page(), labels[i], layout.symbology, x, y, layout.width, layout.height, layout.padding, error))
      return false;
  }
  return pdf.finish(error);
}

}  // namespace qevstore
