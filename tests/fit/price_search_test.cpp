// SPDX-License-Identifier: MIT
// The feedback's price search: at most two full passes over the picture,
// and what they leave of the budget filled, on pictures of every kind.
#include <gtest/gtest.h>

#include <string>

#include "fit/optimal.h"
#include "support/pictures.h"

namespace {

TEST(PriceSearch, AtMostTwoPassesFillTheBudget) {
  struct Case {
    const char* name;
    DecodedImage picture;
    int32_t budget;
  } cases[] = {
      {"photograph", pictures::photo(41, 8), MAX_ENCODED_WORDS},
      {"smooth gradient", pictures::photo(42, 0), MAX_ENCODED_WORDS},
      {"antialiased shapes", pictures::shapes(43), 12000},
      {"pure noise", pictures::noise(44), MAX_ENCODED_WORDS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OptimalOptions options;
    options.threads = 4;
    options.budget = c.budget;
    DecodedImage out;
    OptimalResult result;
    ASSERT_EQ(fit_optimal(c.picture, options, &out, &result), 0);
    ASSERT_FALSE(result.fitted_as_it_was);
    EXPECT_GE(result.trials, 1);
    EXPECT_LE(result.trials, 2);
    EXPECT_LE(result.words, c.budget);
    EXPECT_GE(result.words, c.budget - c.budget / 200);
  }
}

}  // namespace
