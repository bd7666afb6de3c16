# The held file gives the "Datei kopieren" prompt; the other program lets go
# and Retry installs the new file.
start
wait-text "konnte nicht gel\xF6scht werden" 30000
record
signal C:\robot\release
wait-file C:\robot\released 10000
click 4
wait-exit 60000
