// A realistic sample school for tests, benchmarks and demonstrations:
// Turkish names, classes 9-A to 12-F, guardians with phone numbers and
// several academic years of incidents whose cases went through the whole
// process (the current year's still on their way). Deterministic for a seed.
//
// Writes through the same sealed columns as the API, in one transaction;
// the data key must be loaded. Raises framework::DatabaseError and the
// crypto module's errors.
#pragma once

#include <cstdint>

#include "backend/records/store.hpp"

namespace records {

struct SampleSchool {
  int students = 2000;
  int incidents = 10000;
  int years = 4;              // academic years back from the current one
  std::uint32_t seed = 20261215;
};

void generate_sample_school(Db& db, const SampleSchool& options);

}  // namespace records
