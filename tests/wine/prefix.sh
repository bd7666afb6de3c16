# Shared by tests/wine/session, tests/wine/run-in-wine and the end-to-end runner
# (sourced, not run). Keeps one fully booted 32-bit Wine prefix as a template
# under build/wine/ and hands out throw-away copies of it.
#
#   quenta_wine_template          path of the template (QUENTA_WINE_TEMPLATE overrides)
#   quenta_wine_ensure_template   boots the template once; safe when several callers race
#   quenta_wine_new_prefix        copies the template, prints the copy's path
#   quenta_wine_end_prefix DIR    stops DIR's wineserver and removes DIR unless QUENTA_WINE_KEEP is set

quenta_repo_root() { (cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd); }

export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win32
# No Mono or Gecko install prompts: the Updater needs neither.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

quenta_wine_template() { echo "${QUENTA_WINE_TEMPLATE:-$(quenta_repo_root)/build/wine/template}"; }

quenta_wine_ensure_template() {
  local template lock
  template=$(quenta_wine_template)
  [ -f "$template/.quenta-ready" ] && return 0
  mkdir -p "$(dirname "$template")"
  lock="$template.lock"
  (
    flock -w 600 9 || { echo "prefix: waited too long for $lock" >&2; exit 1; }
    [ -f "$template/.quenta-ready" ] && exit 0
    rm -rf "$template"
    echo "prefix: booting a 32-bit Wine prefix in $template (once)" >&2
    WINEPREFIX="$template" timeout 300 wineboot -i >/dev/null 2>&1 || { echo "prefix: wineboot failed" >&2; exit 1; }
    WINEPREFIX="$template" timeout 60 wineserver -w
    # A virtual desktop gives captions and quick closing without a window
    # manager. It must be in the registry before the copies start their first
    # program; the template's own desktop has ended by now.
    WINEPREFIX="$template" timeout 120 wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 &&
      WINEPREFIX="$template" timeout 120 wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1 ||
      { echo "prefix: setting the virtual desktop failed" >&2; exit 1; }
    WINEPREFIX="$template" timeout 60 wineserver -w
    touch "$template/.quenta-ready"
  ) 9>"$lock"
}

quenta_wine_new_prefix() {
  local template copy
  template=$(quenta_wine_template)
  quenta_wine_ensure_template || return 1
  copy=$(mktemp -d "$(dirname "$template")/prefix.XXXXXX")
  # The system folder is nine tenths of a prefix and no test writes into it:
  # its files are hard links to the template's, the rest is copied. Copying
  # it all took seconds a test and filled the disk's write queue when tests
  # run side by side.
  local system=drive_c/windows/system32
  tar -C "$template" --exclude="./$system" -cf - . | tar -C "$copy" -xf -
  local copied=("${PIPESTATUS[@]}")
  if [ "${copied[0]}" -ne 0 ] || [ "${copied[1]}" -ne 0 ] || ! cp -al "$template/$system" "$copy/$system"; then
    rm -rf "$copy"
    return 1
  fi
  # Wine refuses a prefix not owned by the user running it.
  echo "$copy"
}

quenta_wine_end_prefix() {
  local copy=$1
  [ -n "$copy" ] && [ -d "$copy" ] || return 0
  WINEPREFIX="$copy" wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$copy" timeout 10 wineserver -w >/dev/null 2>&1 || true
  if [ -n "${QUENTA_WINE_KEEP:-}" ]; then
    echo "prefix: kept $copy" >&2
  else
    rm -rf "$copy"
  fi
}

# Starts Xvfb when no display is set; sets DISPLAY and QUENTA_XVFB_PID. Xvfb
# picks a free display number itself (-displayfd), so sessions started side by
# side never share one.
quenta_start_xvfb() {
  [ -n "${DISPLAY:-}" ] && return 0
  local number_file number i
  number_file=$(mktemp) || return 1
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  QUENTA_XVFB_PID=$!
  for i in $(seq 1 100); do
    # The number and a newline, written once Xvfb takes connections.
    number=$(head -n 1 "$number_file")
    if [ "$(wc -l <"$number_file")" -ge 1 ] && [ -n "$number" ]; then
      rm -f "$number_file"
      export DISPLAY=":$number"
      return 0
    fi
    kill -0 "$QUENTA_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill "$QUENTA_XVFB_PID" 2>/dev/null
  rm -f "$number_file"
  echo "prefix: could not start Xvfb" >&2
  return 1
}
