// qev_lnt.so is linked from the entry floor (entry/) and the floors below it;
// this file gives the library a translation unit of its own. The export list
// is qev_lnt.map.
