# Lays out an installed Kalmtor product in a Wine prefix, as the Updater finds
# it on a user's machine (sourced, not run). Used by the end-to-end runner,
# scripts/demo and the installation benchmark.
#
#   quenta_install_product PREFIX INSTALLDIR
#       both of the following: the registry entry and the folder tree.
#   quenta_product_registry PREFIX INSTALLDIR
#       HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\Kalmtor.Exe,
#       value "PATH" = INSTALLDIR\bin. Written straight into the prefix's
#       system.reg, so call it before any Wine program runs in PREFIX (a
#       running wineserver keeps its own copy of the registry and writes it
#       back when it ends).
#   quenta_product_files PREFIX INSTALLDIR
#       INSTALLDIR afresh (removed first) with bin\Kalmtor.exe and
#       bin\Ostrel.exe stand-ins ("MZ old Kalmtor", "MZ old Ostrel"). Safe
#       while Wine runs: call it again for a fresh installation.
#   quenta_wine_unix_path PREFIX WINDOWS-PATH
#       prints the Unix path of a Windows path in PREFIX, through the prefix's
#       drive links (dosdevices), letter case as given.
#
# INSTALLDIR is a Windows path such as 'C:\Programme\Kalmtor' (a trailing
# backslash is allowed). A drive other than C: must be linked in
# PREFIX/dosdevices first.
#
# In a benchmark that keeps a persistent wineserver:
#   . tests/wine/installed-product.sh
#   prefix=$(quenta_wine_new_prefix)
#   quenta_install_product "$prefix" 'C:\Programme\Kalmtor'    # before wineserver -p
#   ...; quenta_product_files "$prefix" 'C:\Programme\Kalmtor'  # before each round

quenta_wine_unix_path() {
  local prefix=$1 path=$2
  case $path in
    [A-Za-z]:\\*) ;;
    *) echo "installed-product: not a Windows path with a drive: $path" >&2; return 1 ;;
  esac
  local letter=${path:0:1} rest=${path:3}
  printf '%s/dosdevices/%s:/%s' "$prefix" "${letter,,}" "$(printf '%s' "$rest" | tr '\\' '/')"
}

quenta_product_registry() {
  local prefix=$1 dir=${2%\\}
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/wine_registry.py" set "$prefix" \
    'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\Kalmtor.Exe' PATH sz "$dir\\bin"
}

quenta_product_files() {
  local prefix=$1 dir=${2%\\} unix
  case $dir in
    [A-Za-z]:\\?*) ;;
    *) echo "installed-product: the installation directory must lie below a drive's root: $2" >&2; return 1 ;;
  esac
  unix=$(quenta_wine_unix_path "$prefix" "$dir") || return 1
  rm -rf "$unix" && mkdir -p "$unix/bin" || return 1
  printf 'MZ old Kalmtor\n' >"$unix/bin/Kalmtor.exe" && printf 'MZ old Ostrel\n' >"$unix/bin/Ostrel.exe"
}

quenta_install_product() {
  quenta_product_registry "$1" "$2" && quenta_product_files "$1" "$2"
}
