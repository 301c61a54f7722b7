// Numbers for new samples where the user gives none: a scanner's tube
// codes and the desktop program's put dialog propose the next number above
// every sample the store has ever held (present or taken out), so that a
// number is never handed out twice. Two programs that ask at once get the
// same number; the put of the second is then refused by the store's index,
// and asking again gives the next one.
#ifndef QEV_HOST_STORE_SAMPLE_NUMBERS_H
#define QEV_HOST_STORE_SAMPLE_NUMBERS_H

#include <string>

#include "db/connection.h"

namespace qevstore {

// The number after the largest sample number in the store (1 in a store
// without samples). false with the driver's message.
bool nextSampleId(qev::db::Connection& store, int* id, std::string* error);

}  // namespace qevstore

#endif
