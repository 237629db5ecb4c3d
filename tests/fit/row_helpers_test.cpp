// SPDX-License-Identifier: MIT
// A fit whose rows are coded by helpers, each with its own copy of the
// picture, as the page's workers code them: the same picture, to the byte,
// as the fit that codes them itself. This program links its own helpers in
// place of the programs' none; they serve the jobs through RowService and
// copy back only each job's rows, as the page's do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "fit/optimal.h"
#include "fit/row_helpers.h"
#include "fit/row_service.h"
#include "support/pictures.h"

namespace {

struct Helpers {
  int32_t count = 0;       // 0: the fit has none
  int32_t fail_from = -1;  // from this call on they fail (-1: never)
  int32_t calls = 0;
  int64_t rows = 0;        // coded by them
  std::vector<std::unique_ptr<RowService>> services;
};
Helpers helpers;

void copy_job(const RowArrays& from, const RowJob& job, const RowArrays& to) {
  const size_t a = static_cast<size_t>(job.first) * static_cast<size_t>(to.width);
  const size_t z = static_cast<size_t>(job.end) * static_cast<size_t>(to.width);
  std::copy(from.codes + a, from.codes + z, to.codes + a);
  std::copy(from.words + job.first, from.words + job.end, to.words + job.first);
  std::copy(from.distortion + job.first, from.distortion + job.end, to.distortion + job.first);
  if (job.fed) std::copy(from.targets + 3 * a, from.targets + 3 * z, to.targets + 3 * a);
}

}  // namespace

int32_t row_helpers_begin(const DecodedImage& image, const OptimalOptions& options) {
  helpers.services.clear();
  helpers.calls = 0;
  helpers.rows = 0;
  for (int32_t i = 0; i < helpers.count; ++i) {
    helpers.services.push_back(std::make_unique<RowService>());
    if (row_service_begin(image, options, helpers.services.back().get()) != 0) return 0;
  }
  return helpers.count;
}

int row_helpers_code(double lambda, const RowJob* jobs, int32_t count, const RowArrays& to) {
  if (helpers.fail_from >= 0 && helpers.calls >= helpers.fail_from) return 1;
  ++helpers.calls;
  // Last job first, each to the next helper in turn: the order they are
  // coded in must not matter.
  for (int32_t k = count - 1; k >= 0; --k) {
    RowService& s = *helpers.services[static_cast<size_t>(k) % helpers.services.size()];
    if (row_service_code(&s, lambda, jobs[k]) != 0) return 1;
    copy_job(s.rows, jobs[k], to);
    helpers.rows += jobs[k].end - jobs[k].first;
  }
  return 0;
}

namespace {

struct Coded {
  int status = -1;
  DecodedImage image;
  OptimalResult result;
};

Coded code(const DecodedImage& picture, bool feedback, int32_t budget) {
  OptimalOptions options;
  options.threads = 1;
  options.feedback = feedback;
  options.budget = budget;
  Coded c;
  c.status = fit_optimal(picture, options, &c.image, &c.result);
  return c;
}

TEST(RowHelpers, FitCodedByHelpersIsTheFitCodedAlone) {
  struct Case {
    const char* name;
    DecodedImage picture;
    bool feedback;
    int32_t budget;
  };
  std::vector<Case> cases;
  cases.push_back({"photo, fed", pictures::photo(31, 10), true, MAX_ENCODED_WORDS});
  cases.push_back({"photo, plain", pictures::photo(31, 10), false, MAX_ENCODED_WORDS});
  cases.push_back({"shapes, fed", pictures::shapes(7), true, 12000});
  // 40 rows: a band shorter than the others, and the probe's bands close together.
  DecodedImage strip = pictures::blank(pictures::WIDTH, 40);
  pictures::Rng rng(32);
  for (int32_t i = 0; i < 3 * pictures::WIDTH * 40; ++i) {
    strip.pixels[static_cast<size_t>(i)] = static_cast<uint8_t>(rng.next() >> 24);
  }
  cases.push_back({"40 noisy rows, fed", std::move(strip), true, 1500});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    helpers = Helpers();
    const Coded alone = code(c.picture, c.feedback, c.budget);
    ASSERT_EQ(alone.status, 0);
    ASSERT_FALSE(alone.result.fitted_as_it_was);
    for (int32_t fail_from : {-1, 2}) {
      SCOPED_TRACE(fail_from < 0 ? "helpers throughout" : "helpers failing from their third call");
      helpers = Helpers();
      helpers.count = 3;
      helpers.fail_from = fail_from;
      const Coded helped = code(c.picture, c.feedback, c.budget);
      ASSERT_EQ(helped.status, 0);
      EXPECT_GT(helpers.rows, 0);
      EXPECT_EQ(pictures::bytes_of(helped.image), pictures::bytes_of(alone.image));
      EXPECT_EQ(helped.result.words, alone.result.words);
      EXPECT_EQ(helped.result.lambda, alone.result.lambda);
      EXPECT_EQ(helped.result.trials, alone.result.trials);
    }
  }
}

TEST(RowHelpers, ServiceRefusesJobsOutsideItsPicture) {
  RowService service;
  RowJob job;
  job.first = 0;
  job.end = 1;
  EXPECT_NE(row_service_code(&service, 100, job), 0);  // no picture yet
  OptimalOptions plain;
  plain.feedback = false;
  ASSERT_EQ(row_service_begin(pictures::photo(3, 5), plain, &service), 0);
  EXPECT_EQ(row_service_code(&service, 100, job), 0);
  for (RowJob bad : {RowJob{-1, 2, 0}, RowJob{5, 5, 0}, RowJob{590, 601, 0}, RowJob{0, 24, 1}}) {
    EXPECT_NE(row_service_code(&service, 100, bad), 0) << bad.first << ".." << bad.end;
  }
}

}  // namespace
