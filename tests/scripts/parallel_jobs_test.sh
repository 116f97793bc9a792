#!/usr/bin/env bash
# scripts/run-example and scripts/run-octave-example build with as many
# parallel jobs as VALDRIN_JOBS asks, and with one per processor without it.
# Each script runs from a copy of the tree's layout in which install-deps,
# cmake, the example hosts and octave-cli are stand-ins that record their
# calls, so nothing is installed, built or run.
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
root="$work/root"
mkdir -p "$root/scripts" "$root/build/release/examples" "$work/bin"
cp "$source_dir/scripts/run-example" "$source_dir/scripts/run-octave-example" "$root/scripts/"
stand_in() {
  printf '#!/bin/sh\necho "%s $*" >> "$CALLS"\n' "$(basename "$1")" > "$1"
  chmod +x "$1"
}
stand_in "$root/scripts/install-deps"
stand_in "$work/bin/cmake"
stand_in "$work/bin/octave-cli"
for host in valdrin_example valdrin_flash_job valdrin_run_job valdrin_howto_flash valdrin_howto_saturation \
  valdrin_howto_diagrams valdrin_howto_tension valdrin_howto_brine; do
  stand_in "$root/build/release/examples/$host"
done

processors="$(nproc 2>/dev/null || echo 2)"
failed=0
for script in run-example run-octave-example; do
  for jobs in 3 ""; do
    : > "$work/calls"
    CALLS="$work/calls" VALDRIN_JOBS="$jobs" PATH="$work/bin:$PATH" "$root/scripts/$script" > /dev/null
    want="${jobs:-$processors}"
    if ! grep -q -- "^cmake --build .* -j $want " "$work/calls"; then
      echo "$script with VALDRIN_JOBS='$jobs' does not build with -j $want:"
      cat "$work/calls"
      failed=1
    fi
  done
done
[ "$failed" = 0 ] && echo "all checks passed"
