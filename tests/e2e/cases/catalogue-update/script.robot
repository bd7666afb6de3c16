# No network warning and no wait for the running program: the catalogue is
# copied; without the marker file the actions after a copy follow, as after
# a full update, and the success message stands over the titled dialog.
start
# After the copy: no runtime package in the payload, so none runs; the
# success message; the main program is the desktop user's to start, and
# Wine runs no desktop shell: the Updater ends.
wait-window "Quenta-Update" 60000
record
click 1
wait-exit 60000
