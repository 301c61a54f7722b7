// The contents of a container as rows: every tube position below it, in
// position order level by level, with its path, node and the sample it
// holds; and those rows as CSV or JSON.
#ifndef QEV_HOST_STORE_EXPORT_H
#define QEV_HOST_STORE_EXPORT_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "host/store/paths.h"
#include "host/store/samples.h"

namespace qevstore {

struct ContentRow {
  std::string path;
  int node = 0;
  std::optional<Sample> sample;  // empty: a free position
};

// Every tube position at or below node. false with a message.
bool contentsOf(qev::db::Connection& store, Paths& paths, int node, std::vector<ContentRow>* rows,
                std::string* error);

// The rows as CSV: a header "path,node,sample_id,name,code,state" and a
// line per row, fields quoted where they need it, a free position's sample
// fields empty. Texts of the store go through convert on their way out
// (the store's code page to the file's).
std::string contentsCsv(const std::vector<ContentRow>& rows,
                        const std::function<std::string(const std::string&)>& convert);

// One value for a CSV line, quoted when it holds a comma, a quote or a line end.
std::string csvField(const std::string& text);

}  // namespace qevstore

#endif
