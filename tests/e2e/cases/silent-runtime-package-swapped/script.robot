# Tests that the elevated Updater never starts the runtime package from the
# installation folder: the program swapped in there does not run, the
# payload's package runs from its own copy in the administrators' folder.
launch C:\robot\squatter.exe swap C:\Programme\Kalmtor\vcredist_x86.exe C:\robot\forged.exe
start /S
watch-exit 120000
