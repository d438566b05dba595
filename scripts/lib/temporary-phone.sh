# Sourced by the scripts that show a phone (they set `bin` first).
# boot_temporary_phone NAME boots a virtual phone in a temporary device set of
# its own and sets `udid`; when the script exits, the phone is shut down and
# the set removed.

remove_temporary_phone() {
  if [ -n "${udid:-}" ]; then "$bin/virtual-sim" shutdown "$udid" >/dev/null 2>&1 || true; fi
  rm -rf "$VEMRA_VIRTUAL_SIM_DEVICE_SET"
}

boot_temporary_phone() {
  export VEMRA_VIRTUAL_SIM_DEVICE_SET
  VEMRA_VIRTUAL_SIM_DEVICE_SET=$(mktemp -d)
  trap remove_temporary_phone EXIT
  # The indigo transport takes input at once; on the default one a freshly
  # booted phone holds input back for its first ten seconds.
  udid=$("$bin/virtual-sim" create "$1" --size 1170x2532 --scale 3 transport=indigo)
  "$bin/virtual-sim" boot "$udid"
}
