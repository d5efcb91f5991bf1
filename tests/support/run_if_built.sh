#!/bin/sh
# run_if_built.sh FILE... -- COMMAND...: runs the command when every file
# exists, else names the missing one and exits 77, the tests' skip code.
while [ "$1" != -- ]; do
  [ -e "$1" ] || { echo "SKIPPED: native tree not built: no $1"; exit 77; }
  shift
done
shift
exec "$@"
