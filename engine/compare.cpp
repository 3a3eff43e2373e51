#include "engine/engine.h"
// Stub: to be written.
FileImage image1, image2;
int16_t count1 = 0, count2 = 0;
MatchMap match_map1, match_map2;
std::vector<int16_t> forward_diagonals, reverse_diagonals;
std::string pair_name1, pair_name2;
void compare_pair(const char*, const char*) {}
