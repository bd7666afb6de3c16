# The held file gives the "Datei kopieren" prompt; the other program lets go
# and Retry installs the new file.
start
# The network warning of a full update: "weiter".
wait-window "Netzwerkwarnung" 30000
click 1
wait-text "konnte nicht gel\xF6scht werden" 30000
record
signal C:\robot\release
wait-file C:\robot\released 10000
click 4
# After the copy: no runtime package in the payload, so none runs; the
# success message; the main program is the desktop user's to start, and
# Wine runs no desktop shell: the Updater ends.
wait-window "Quenta-Update" 60000
click 1
wait-exit 60000
