// The node-type attribute file: header line, shape line, count line, one
// line per element ("name,x0,y0,x1,y1,x2,y2,"), read with 128-byte line
// reads and 15-byte fields, as the stored files were written for.
//
// A drawing loads the records of all children of the node on show, most of
// them of the same type, so a file that parsed is kept parsed, by path, and
// answers again while its device, inode, size and modification time stay
// the same. Within one drawing (AttrFileScope) a file is looked at once:
// what its first read found answers the drawing's other reads of it.
#include "nodetype/attr_file.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>

#include "core/context.h"
#include "core/text.h"
#include "qev/platform.h"

namespace {

// The type name names a file in etc/; it may not reach out of the folder.
bool safeTypeName(const char* name) {
  return std::strchr(name, '/') == nullptr && std::strstr(name, "..") == nullptr;
}

// What a successful read put into the record, and the file it came from.
struct ParsedFile {
  dev_t device;
  ino_t inode;
  off_t size;
  int64_t modifiedNs;
  int64_t parsedNs;
  int32_t shapeKind;
  int32_t elementCount;
  ElementDef elements[kMaxElements];
};

constexpr size_t kMaxParsedFiles = 64;
// A file written within this time before it was parsed may be written again
// within the same tick of the file system's clock, leaving its time as it
// was; such an entry is not trusted, and the file is parsed again.
constexpr int64_t kSettleNs = 1000000000;

std::unordered_map<std::string, ParsedFile>& parsedFiles() {
  static std::unordered_map<std::string, ParsedFile> files;
  return files;
}

int64_t nanoseconds(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool sameFile(const ParsedFile& parsed, const struct stat& st) {
  return parsed.device == st.st_dev && parsed.inode == st.st_ino && parsed.size == st.st_size &&
         parsed.modifiedNs == nanoseconds(st.st_mtim) && parsed.parsedNs - parsed.modifiedNs > kSettleNs;
}

void applyParsed(const ParsedFile& parsed, NodeRecord* record) {
  record->shapeKind = parsed.shapeKind;
  record->elementCount = parsed.elementCount;
  if (parsed.elementCount > 0)
    std::memcpy(record->elements, parsed.elements, sizeof(ElementDef) * static_cast<size_t>(parsed.elementCount));
  record->rows = parsed.elementCount;
  record->cols = 1;
}

void keepParsed(const std::string& path, const struct stat& st, const NodeRecord& record) {
  auto& files = parsedFiles();
  if (files.size() >= kMaxParsedFiles && files.find(path) == files.end()) files.clear();
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  ParsedFile& parsed = files[path];
  parsed.device = st.st_dev;
  parsed.inode = st.st_ino;
  parsed.size = st.st_size;
  parsed.modifiedNs = nanoseconds(st.st_mtim);
  parsed.parsedNs = nanoseconds(now);
  parsed.shapeKind = record.shapeKind;
  parsed.elementCount = record.elementCount;
  if (record.elementCount > 0)
    std::memcpy(parsed.elements, record.elements, sizeof(ElementDef) * static_cast<size_t>(record.elementCount));
}

// What the reads of the scope open now found, by path: a file parsed (kept
// in parsedFiles) or one that could not be opened.
enum class Seen { kParsed, kUnopened };

struct ScopeState {
  int depth = 0;
  std::unordered_map<std::string, Seen> seen;
};

ScopeState& scope() {
  static ScopeState state;
  return state;
}

void noteSeen(const std::string& path, Seen what) {
  if (scope().depth > 0) scope().seen[path] = what;
}

}  // namespace

AttrFileScope::AttrFileScope() { ++scope().depth; }

AttrFileScope::~AttrFileScope() {
  if (--scope().depth == 0) scope().seen.clear();
}

bool gFitsNodeRecordNames(const char* typeName, const char* moduleName, const char* where, char* errText,
                          uint32_t errSize) {
  const size_t typeRoom = sizeof(NodeRecord::typeName) - 1, moduleRoom = sizeof(NodeRecord::moduleName) - 1;
  const bool typeFits = std::strlen(typeName) <= typeRoom;
  if (typeFits && std::strlen(moduleName) <= moduleRoom) return true;
  char message[160];
  std::snprintf(message, sizeof message, "%s: the %s name is longer than %zu characters", where,
                typeFits ? "module" : "type", typeFits ? moduleRoom : typeRoom);
  gSetError(errText, errSize, message);
  return false;
}

int gSplitLine(const char* line, char fields[kMaxFields][kFieldSize]) {
  std::memset(fields, 0, sizeof(char) * kMaxFields * kFieldSize);
  int count = 0;
  const char* start = line;
  for (const char* p = line; *p != '\0' && count < kMaxFields; ++p) {
    if (*p != ',') continue;
    // Each field keeps its first 15 bytes; the rest of it is lost.
    size_t length = static_cast<size_t>(p - start);
    if (length > kFieldSize - 1) length = kFieldSize - 1;
    std::memcpy(fields[count], start, length);
    ++count;
    start = p + 1;
  }
  return count;
}

int32_t gReadAttrFile(const ModuleContext& ctx, NodeRecord* record, char* errText, uint32_t errSize) {
  if (!safeTypeName(record->typeName)) {
    gSetError(errText, errSize, "Attrfile name error, the type name may not contain '/' or '..'!");
    return -1;
  }
  char path[256];
  gHomePath(ctx, path, sizeof path, "etc/qev_lnt_%s.txt", record->typeName);
  if (scope().depth > 0) {
    auto seen = scope().seen.find(path);
    if (seen != scope().seen.end()) {
      if (seen->second == Seen::kUnopened) {
        gSetError(errText, errSize, "Open attrfile error!");
        return -1;
      }
      // The file parsed in this scope is still kept, unless the parsed
      // files were dropped for room since: then it is looked at again.
      auto parsed = parsedFiles().find(path);
      if (parsed != parsedFiles().end()) {
        applyParsed(parsed->second, record);
        return 0;
      }
    }
  }
  struct stat st;
  if (::stat(path, &st) == 0) {
    auto it = parsedFiles().find(path);
    if (it != parsedFiles().end() && sameFile(it->second, st)) {
      applyParsed(it->second, record);
      noteSeen(path, Seen::kParsed);
      return 0;
    }
  }
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    noteSeen(path, Seen::kUnopened);
    gSetError(errText, errSize, "Open attrfile error!");
    return -1;
  }
  auto fail = [&](const char* message) {
    std::fclose(file);
    gSetError(errText, errSize, message);
    return -1;
  };
  // A line is one read of kTextLineSize bytes: a longer line is read as two,
  // which shifts every following line (the format relies on it).
  char line[kTextLineSize];
  char fields[kMaxFields][kFieldSize];

  if (!gReadTextLine(file, line, sizeof line)) return fail("Attrfile format error, no type!");
  if (!gReadTextLine(file, line, sizeof line)) return fail("Attrfile format error, no type!");
  gSplitLine(line, fields);
  if (fields[0][0] == '\0') return fail("Attrfile format error, no type!");
  record->shapeKind = gAtol(fields[0]);

  if (!gReadTextLine(file, line, sizeof line)) return fail("Attrfile format error, no type!");
  gSplitLine(line, fields);
  if (fields[0][0] == '\0') return fail("Attrfile format error, no Num!");
  // Read without the 32-bit wrap, which would turn 2^32 + 2 into 2.
  const int64_t count = gAtol64(fields[0]);
  record->elementCount = count < INT32_MIN ? INT32_MIN : count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
  if (count > kMaxElements) return fail("Attrfile format error, more than 256 elements!");

  for (int32_t i = 0; i < record->elementCount; ++i) {
    if (!gReadTextLine(file, line, sizeof line)) return fail("Attrfile format error, no type!");
    gSplitLine(line, fields);
    ElementDef& e = record->elements[i];
    gCopyText(e.name, sizeof e.name, fields[0]);
    int32_t* const coordinates[6] = {&e.x0, &e.y0, &e.x1, &e.y1, &e.x2, &e.y2};
    for (int c = 0; c < 6; ++c) {
      // A coordinate the drawing cannot scale is no picture coordinate.
      const int64_t value = gAtol64(fields[1 + c]);
      if (value < -kMaxPictureCoordinate || value > kMaxPictureCoordinate) {
        char message[384];
        std::snprintf(message, sizeof message,
                      "Attrfile format error, coordinate out of range (-%d to %d): %s, line %d", kMaxPictureCoordinate,
                      kMaxPictureCoordinate, path, 4 + i);
        return fail(message);
      }
      *coordinates[c] = static_cast<int32_t>(value);
    }
  }
  record->rows = record->elementCount;
  record->cols = 1;
  struct stat read;
  if (::fstat(fileno(file), &read) == 0) {
    keepParsed(path, read, *record);
    noteSeen(path, Seen::kParsed);
  }
  std::fclose(file);
  return 0;
}

int32_t gGetNodeTypeDesc(const ModuleContext& ctx, NodeRecord* record, int32_t pAttrIndex, char* errText,
                         uint32_t errSize) {
  std::memset(record, 0, sizeof *record);
  const int32_t count = qev_profile_get_int("System", "tempNum", 0, ctx.moduleIniFile);
  if (count < pAttrIndex) {
    gSetError(errText, errSize, "Parameter pAttrIndex is out of Num");
    return -1;
  }
  char section[32];
  std::snprintf(section, sizeof section, "%s%d", "TempAttr", pAttrIndex);
  // Read with room to spare: a name cut to its field would name another
  // type's file.
  char typeName[256], moduleName[256];
  qev_profile_get_string(section, "NAME", "", typeName, sizeof typeName, ctx.moduleIniFile);
  qev_profile_get_string(section, "NodeTypeName", "", moduleName, sizeof moduleName, ctx.moduleIniFile);
  if (!gFitsNodeRecordNames(typeName, moduleName, section, errText, errSize)) return -1;
  gCopyText(record->typeName, sizeof record->typeName, typeName);
  gCopyText(record->moduleName, sizeof record->moduleName, moduleName);
  return gReadAttrFile(ctx, record, errText, errSize);
}
