# The control: asked by name without the restriction, Wine takes each
# planted DLL from beside the program, so the probe's case could fail.
start --plain version.dll comctl32.dll NETAPI32.DLL PSAPI uxtheme.dll
wait-exit 30000
