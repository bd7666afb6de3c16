# The Updater's way: the search restricted, each library from the system
# folder (exit code 0), PSAPI by a name without extension; no planted DLL
# leaves its mark.
start version.dll comctl32.dll NETAPI32.DLL PSAPI uxtheme.dll
wait-exit 30000
