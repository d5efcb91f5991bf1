/* Prints the version of the installed headers, after checking that its parts
 * agree; compiles as C89. */
#include <stdio.h>

#include "saopt.h"
#include "saopt_version.h"

#if SAOPT_VERSION_NUM != SAOPT_VERSION_MAJOR * 10000 + SAOPT_VERSION_MINOR * 100 + SAOPT_VERSION_PATCH
#error "SAOPT_VERSION_NUM does not match SAOPT_VERSION_MAJOR/MINOR/PATCH"
#endif

int main(void) {
  char parts[32];
  sprintf(parts, "%d.%d.%d", SAOPT_VERSION_MAJOR, SAOPT_VERSION_MINOR, SAOPT_VERSION_PATCH);
  printf("%s %s\n", SAOPT_VERSION, parts);
  return 0;
}
