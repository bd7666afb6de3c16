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
  cp -a "$template/." "$copy/" || { rm -rf "$copy"; return 1; }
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

# Starts Xvfb when no display is set; sets DISPLAY and QUENTA_XVFB_PID.
quenta_start_xvfb() {
  [ -n "${DISPLAY:-}" ] && return 0
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    QUENTA_XVFB_PID=$!
    local i
    for i in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && { export DISPLAY=":$n"; return 0; }
      kill -0 "$QUENTA_XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$QUENTA_XVFB_PID" 2>/dev/null || true
  done
  echo "prefix: could not start Xvfb" >&2
  return 1
}
