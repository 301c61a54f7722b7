// The pictures of a new home directory: view backgrounds and state icons.
#ifndef QEV_HOST_STORE_PICTURES_H
#define QEV_HOST_STORE_PICTURES_H

#include <string>

namespace qevstore {

// Writes the pictures of a new home: HOME/pic/qev_v0.bmp ... qev_v2.bmp
// (neutral backgrounds: a tank outline, a rack frame, a box tray, with no
// positions painted in, so that any node type lays its elements onto a clean
// picture), the same in other tones as qev_H0..2.bmp and qev_G0..2.bmp, and
// the state icons webs16.bmp and webs16_jc.bmp (16 x 16). false with a
// message.
bool writeHomePictures(const std::string& home, std::string* error);

}  // namespace qevstore

#endif
