// Rebuilds the second file of a pair from the first one and the pair's
// redirected listing: every report and its dump lines applied in order.
#pragma once

#include <string>

// Applies the reports of the listing (its first pair) to `first`. Returns
// the rebuilt second file, or sets `fault` to what in the listing is
// untrue: a report out of order, a dump line that does not show the bytes
// it names, positions that do not follow on from one another.
std::string replay_listing(const std::string& first, const std::string& listing,
                           std::string* fault);
