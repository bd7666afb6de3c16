# A read-only target is replaced without a prompt; the new file is writable.
start
# The network warning of a full update: "weiter".
wait-window "Netzwerkwarnung" 30000
click 1
# After the copy: no runtime package in the payload, so none runs; the
# success message; the main program is the desktop user's to start, and
# Wine runs no desktop shell: the Updater ends.
wait-window "Quenta-Update" 60000
click 1
wait-exit 60000
