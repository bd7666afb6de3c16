# A damaged payload is refused in the error box before anything is written.
start
wait-window "Fehler" 30000
record
signal C:\robot\error-box.ready
wait-file C:\robot\error-box.taken 30000
click 1
wait-exit 15000
