// The pictures of the demo tank, written over a home's neutral ones.
#ifndef QEV_HOST_STORE_DEMO_PICTURES_H
#define QEV_HOST_STORE_DEMO_PICTURES_H

#include <string>

namespace qevstore {

// The files of writeHomePictures (pictures.h) with the detailed pictures of
// the demo tank: the tank lid with the level gauge, the 13-box rack in the
// open tank, the 10 x 10 box with its tube holes. false with a message.
bool writeDemoPictures(const std::string& home, std::string* error);

}  // namespace qevstore

#endif
