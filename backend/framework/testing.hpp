// For tests only: forgets the settings, the routes and the search path so
// that one test process can set the framework up more than once. The
// registered apps and filters stay.
#pragma once

namespace framework::testing {

void reset();

}  // namespace framework::testing
