// qev_lnt.so is linked from the module's code as a whole; this file gives the
// library a translation unit of its own. The export list is qev_lnt.map.
