/*
 * Builds the host's settings on the named profile, which member order constructs first.
 */
#include "bench/support/QuietHost.h"

namespace bench {

QuietHost::QuietHost(const std::string& profileName) : profile_(profileName), settings_(profile_) {}

}  // namespace bench
