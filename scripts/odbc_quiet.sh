# Sourced by the scripts that start PostgreSQL clients. Debian registers the
# PostgreSQL drivers with CommLog=1, so every process that loads one leaves a
# psqlodbc_*.log in /tmp. quiet_driver_log DIR writes a copy of the driver
# list without it into DIR/odbc and points ODBCSYSINI there.
quiet_driver_log() {
  local drivers
  drivers=$(odbcinst -j | sed -n 's/^DRIVERS\.*: //p')
  mkdir -p "$1/odbc"
  sed 's/^\([[:space:]]*CommLog[[:space:]]*=\).*/\10/' "$drivers" >"$1/odbc/odbcinst.ini"
  export ODBCSYSINI=$1/odbc
}
