// The node list that qev_create builds while it works: the numbers of the
// new children, one "%d\n" line each, in a file made for that call alone in
// the home's temp/ folder, which replaces the caller's node-list file once
// every container is done.
//
// Each call has its own file (mkstemp, named after the module with a unique
// ending), so two processes laying out containers on one home, or a host
// that runs two calls at once, never write into each other's list. The file
// replaces the list with a rename, which is atomic on one file system (a
// list reached through a symbolic link is replaced where the link points);
// where the rename cannot be made (another file system, a folder that may
// not be written), its content is copied over the list instead. Either way
// the list holds its old content or the whole new one.
#ifndef QEV_STRUCTURE_NEW_LIST_H
#define QEV_STRUCTURE_NEW_LIST_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class NewNodeList {
 public:
  NewNodeList() = default;
  // Removes the file unless it has replaced a list.
  ~NewNodeList();
  NewNodeList(const NewNodeList&) = delete;
  NewNodeList& operator=(const NewNodeList&) = delete;

  // Makes the file as prefix followed by six unique characters, readable
  // and writable by its owner alone until it replaces a list. false when it
  // cannot be made.
  bool create(const std::string& prefix);

  // Appends one line per number. false once any write has failed; the
  // failure is kept for replace(), and writeFailure() tells it.
  bool append(const std::vector<int32_t>& numbers);
  // "Write of the new node list failed: <reason>" after a failed write.
  std::string writeFailure() const;

  // Flushes and closes the file, gives it the mode of the list it replaces,
  // and replaces list with it. false with the reason in message (a failed
  // write, flush or close, or a failed replacement); then list is as it was.
  bool replace(const char* list, char* message, size_t messageSize);

  // The file's path ("" before create).
  const std::string& path() const { return path_; }

 private:
  FILE* file_ = nullptr;
  std::string path_;
  int writeError_ = 0;  // errno of the first failed write
  bool replaced_ = false;
};

#endif
