// SPDX-License-Identifier: MIT
// The status codes of src/fit, one numbering for the whole module: 0 for
// success, then the faults that placing (place.h), fitting (fit.h) and the
// optimal coder (optimal.h) share.
#pragma once

constexpr int FIT_OK = 0;
constexpr int FIT_ERR_NOMEM = 1;     // working memory or the result cannot be had
constexpr int FIT_ERR_ARGUMENT = 2;  // what the call does not take: an empty picture or screen,
                                     // no pixels, a colour cap outside 1..FIT_MAX_COLORS, a
                                     // budget below 0
