# A full update with DLLs planted beside the Updater: it runs to its end
# with the system's libraries.
start
# The network warning of a full update: "weiter".
wait-window "Netzwerkwarnung" 30000
click 1
# After the copy: no runtime package in the payload, so none runs; the
# success message, and the Updater ends (the main program is the desktop
# user's to start, and Wine runs no desktop shell).
wait-window "Quenta-Update" 60000
record
click 1
wait-exit 60000
