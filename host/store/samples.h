// Samples in the store: putting one at a tube position, taking it out,
// moving it or a whole box's contents, bulk filling from the rows of an
// import file (read by csv_reader.h), and finding and showing samples with
// their history.
//
// A sample is a sample_info row: present at num_node while num_deleted is
// 0; taking it out sets num_deleted to 1 and keeps the row (num_node then
// names where it was last). Every change runs in one transaction with the
// user's right checked (kRightSamples on each position it touches) and
// leaves one sample_history row per sample: the command's id, who, when,
// what (put, take, move), from and to (node and path). A refusal changes
// nothing.
//
// Several commands may work on one store at once. Each runs in a write
// transaction (on SQLite it holds the write lock from its start), and each
// of its writes states what the command read: a sample is moved or taken
// only from the place it was read at, put back only while it is still out,
// and the store's unique indexes refuse a second sample at a position, a
// sample number or a bar code present twice. A command that another one
// got ahead of writes nothing and says what the other did ("sample 300 was
// put into 1/R01/B03/A1 by user 4 a moment ago").
#ifndef QEV_HOST_STORE_SAMPLES_H
#define QEV_HOST_STORE_SAMPLES_H

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/connection.h"
#include "host/store/audit.h"
#include "db/odbc.h"
#include "host/store/csv_reader.h"
#include "host/store/paths.h"
#include "host/store/rights.h"
#include "host/store/sample_record.h"

namespace qevstore {

// The states a sample may be put in: the values the plug-in counts as a
// sample present when it checks a position before removing it.
enum SampleState : int { kSampleStored = 1, kSampleLeaving = 2 };

struct Sample {
  int id = 0;
  std::string name;  // "" for none
  std::string code;  // bar code, "" for none
  int state = 0;
  bool present = false;  // false: taken out
  int node = 0;          // where it is, or was last
};

struct SampleEvent {
  std::string command;  // the id of the command that made it
  std::string action;   // "put", "take", "move"
  int user = 0;
  std::string when;     // as the store gives it back
  int from = 0, to = 0;
  std::string fromPath, toPath;
};

// A fresh id for one command: 32 hex digits.
std::string newCommandId();

// Where sample commands work: the store, its paths, the user, and the id
// that every history row of the command carries.
class SampleDesk {
 public:
  SampleDesk(qev::db::Connection& store, const std::string& home, int user, std::string command)
      : store_(store), paths_(store, home), user_(user), command_(std::move(command)) {}
  // An administrator's user number acting for user (--user): the history
  // rows record it as "admin for user" (num_adminid).
  void setActingAdmin(int admin) { actingAdmin_ = admin; }

  struct NewSample {
    int id = 0;
    std::string name, code;
    int state = kSampleStored;
    SampleRecord record{};  // the fields given; a sample put back keeps the others
  };

  // Each returns true with a line saying what was done in *done, or false
  // with the reason in *error and the store as it was.
  bool put(const std::string& position, const NewSample& sample, std::string* done, std::string* error);
  bool take(const std::string& position, std::string* done, std::string* error);
  bool move(const std::string& from, const std::string& to, std::string* done, std::string* error);
  // Moves every sample of box from to the same position of box to.
  bool moveBox(const std::string& from, const std::string& to, std::string* done, std::string* error);

  // Puts every row of an import file (csv_reader.h) in one transaction,
  // each sample in state kSampleStored: all or none. false with every bad
  // row added to problems ("line N: PATH: why"), or with error for a store
  // that fails. Problems already there (rows that did not read) keep the
  // rows from being committed as well. A lost connection ends it at once,
  // with error (the rows before it stay in problems).
  // The file's positions, samples and bar codes are read in a few
  // statements, the rows checked in their order against what was read and
  // the rows before them, and the samples and their history written by
  // multi-row inserts.
  bool import(const std::vector<ImportRow>& rows, int* imported, std::vector<std::string>* problems,
              std::string* error);
  // The same, a row at a time with its values bound: for a connection that
  // cannot say how its engine reads literals and for a file with a NUL byte
  // in a field, and the baseline the import's benchmark measures against.
  bool importRowByRow(const std::vector<ImportRow>& rows, int* imported, std::vector<std::string>* problems,
                      std::string* error);

  Paths& paths() { return paths_; }

  // For tests: runs once the bulk commands (import, move --box) have read
  // and checked what they write, before their first write, as another
  // writer that gets ahead of them would.
  void beforeWrites(std::function<void()> run) { beforeWrites_ = std::move(run); }

 private:
  // A position and its path.
  struct Place {
    int node = 0;
    std::string path;
  };
  // The tube position that text names, checked for the user's right to
  // act (what: "put a sample into").
  bool tubeFor(const std::string& text, const char* what, Place* tube, std::string* error);
  // The box position that text names.
  bool boxFor(const std::string& text, Place* box, std::string* error);
  struct Move {
    int sample;
    Place from, to;
  };
  // The moves of every sample of box from to the same position of box to
  // (none: an error); a position that box to lacks or holds a sample at goes
  // to problems instead.
  bool planBoxMoves(const Place& from, const Place& to, std::vector<Move>* moves, std::vector<std::string>* problems,
                    std::string* error);
  // For import: the sample_info rows of ids (num_node, present, chr_code
  // only) and the samples present at nodes (node -> sample); both lists of
  // numbers as text.
  bool readImportTargets(const std::vector<std::string>& ids, const std::vector<std::string>& nodes,
                         std::map<int, Sample>* byId, std::map<int, int>* atNode, std::string* error);
  // The samples present with codes: code -> sample.
  bool readCodesInUse(const std::set<std::string>& codes, const qev::db::LiteralRules& rules,
                      std::map<std::string, int>* byCode, std::string* error);
  // A history row to write: from and to node 0 and path "" for none.
  struct Event {
    int sample;
    const char* action;
    Place from, to;
  };
  // The history rows of events, in their order, by multi-row inserts.
  bool recordAll(const std::vector<Event>& events, std::string* error);
  // The moves of a box: all in one statement, else (another command got
  // ahead, or no savepoint) one by one with relocate's refusal.
  bool relocateAll(const std::vector<Move>& moves, std::string* error);
  bool relocateEach(const std::vector<Move>& moves, std::string* error);
  bool checkRight(int node, const std::string& what, std::string* error);
  // false, saying who holds it and until when, for a position that another
  // user holds (host/store/reservations.h).
  bool notHeldForOthers(const Place& tube, std::string* error);
  // The sample present at node, 0 without one.
  bool occupant(int node, int* sample, std::string* error);
  bool putIn(const Place& tube, const NewSample& sample, std::string* error);
  // The write of a put that was checked: sample's row made, or (existing)
  // brought back from out of the store with code. false with a refusal as
  // putIn gives it.
  bool writePut(const Place& tube, const NewSample& sample, bool existing, const std::string& code,
                std::string* error);
  // Moves sample from where it was read to *to, or takes it out of the
  // store (to null): a write that states the place the sample was read at,
  // so that it changes nothing when another command moved or took the
  // sample meanwhile. false with a refusal that says what that command did
  // (or the driver's message).
  bool relocate(int sample, const Place& from, const Place* to, std::string* error);
  // What another command did to sample, for a refusal: "was put into PATH
  // by user 4 a moment ago", from its last history row.
  std::string lastChange(int sample);
  // After a put that another command got ahead of: what now stands in the
  // way of sample id at tube with code, and what put it there, in *error.
  // false when nothing stands in the way (or the store cannot say).
  bool refusePut(const Place& tube, int id, const std::string& code, std::string* error);
  bool record(int sample, const char* action, const Place* from, const Place* to, std::string* error);
  // The audit trail's row of one sample's change (written by the host on SQLite).
  AuditChange auditChange(int sample, const std::string& action, const Place* from, const Place* to) const;
  std::string now() const;

  qev::db::Connection& store_;
  Paths paths_;
  int user_;
  int actingAdmin_ = 0;  // the administrator acting for user_, else 0
  std::string command_;
  std::map<int, Right> rights_;       // by node, for this command
  std::optional<std::map<int, int>> userRights_;  // the user's org_right rows: node -> level
  std::function<void()> beforeWrites_;
  bool importing_ = false;  // puts of an import: their audit rows say so
};

// The sample of that id; an empty optional without one. false with the
// driver's message.
bool sampleById(qev::db::Connection& store, int id, std::optional<Sample>* sample, std::string* error);
// The sample present with that bar code, else the last one taken out
// that had it.
bool sampleByCode(qev::db::Connection& store, const std::string& code, std::optional<Sample>* sample,
                  std::string* error);
// The sample present at node.
bool sampleAt(qev::db::Connection& store, int node, std::optional<Sample>* sample, std::string* error);
// The samples whose name, bar code or any text field of their record holds
// text (without regard to ASCII case), present ones first, then by number;
// at most limit. false with the driver's message.
bool samplesWithText(qev::db::Connection& store, const std::string& text, int limit, std::vector<Sample>* samples,
                     std::string* error);
// The history of a sample, oldest first.
bool sampleHistory(qev::db::Connection& store, int id, std::vector<SampleEvent>* events, std::string* error);

}  // namespace qevstore

#endif
