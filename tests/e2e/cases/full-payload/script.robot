# A full payload is installed byte for byte; the Updater closes after the
# messages that follow the copy.
start
# The network warning of a full update: "weiter".
wait-window "Netzwerkwarnung" 30000
click 1
# After the copy: no runtime package in the payload, so none runs; the
# success message; the main program is the desktop user's to start, and
# Wine runs no desktop shell: the Updater ends.
wait-window "Quenta-Update" 60000
record
click 1
wait-exit 60000
