// Holds on free tube positions: a position held for an incoming shipment
// takes no other user's sample until the hold ends or is released; its
// holder puts there as anywhere. A hold is a position_hold row: the node
// (the table's key, so that two writers can never hold one position), the
// holder, what it is for, until when (NULL: until released) and the command
// that made it. A hold whose time has passed frees itself: it counts for
// nothing, and the next hold of the position replaces its row.
#ifndef QEV_HOST_STORE_RESERVATIONS_H
#define QEV_HOST_STORE_RESERVATIONS_H

#include <string>
#include <vector>

#include "db/connection.h"
#include "host/store/paths.h"

namespace qevstore {

struct Hold {
  int node = 0;
  int user = 0;
  std::string forText;
  std::string until;  // "" for none
  std::string path;   // filled by listHolds
};

// "is held by user 2 for shipment 7 until 2027-01-05 12:00:00".
std::string holdText(const Hold& hold);

// The holds in force on nodes. false with the driver's message.
bool holdsOn(qev::db::Connection& store, const std::vector<int>& nodes, std::vector<Hold>* holds,
             std::string* error);

// The time an --until operand names, as the store's literal ('2027-01-05
// 12:00:00'): YYYY-MM-DD, YYYY-MM-DD HH:MM or YYYY-MM-DD HH:MM:SS (also with
// a T). false when the text is none of them.
bool untilLiteral(const std::string& text, std::string* literal);

class HoldDesk {
 public:
  HoldDesk(qev::db::Connection& store, const std::string& home, int user, std::string command)
      : store_(store), paths_(store, home), user_(user), command_(std::move(command)) {}

  // Holds every tube position of positions (tube positions, or boxes for
  // all their tubes) for forText until until ("" for none; else a literal
  // of untilLiteral), in one transaction. Refused, holding nothing, when a
  // position holds a sample or another user holds it. false with the
  // reason.
  bool reserve(const std::vector<std::string>& positions, const std::string& forText, const std::string& until,
               int* held, std::string* error);
  // Ends the user's holds on positions (or on every tube of a box), which
  // takes the samples right on each, as making them does. A position
  // another user holds is refused, naming the holder.
  bool release(const std::vector<std::string>& positions, int* released, std::string* error);
  // The holds in force, by path, with their paths.
  bool list(std::vector<Hold>* holds, std::string* error);

 private:
  // The tube positions that text names: itself, or a box's tubes.
  bool tubesOf(const std::string& text, std::vector<std::pair<int, std::string>>* tubes, std::string* error);
  // The distinct tubes of positions in node order, with their nodes, once
  // the user's right to verb ("hold", "release") each is checked.
  bool tubesToChange(const std::vector<std::string>& positions, const char* verb,
                     std::vector<std::pair<int, std::string>>* tubes, std::vector<int>* nodes, std::string* error);

  qev::db::Connection& store_;
  Paths paths_;
  int user_;
  std::string command_;
};

}  // namespace qevstore

#endif
