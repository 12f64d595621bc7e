/*
 * Defines the version text from TOVIRA_VERSION in the build configuration.
 */
#include "app/version.h"

#include "app/build_config.h"

namespace tovira {

const char kProgramVersion[] = TOVIRA_VERSION;

}  // namespace tovira
