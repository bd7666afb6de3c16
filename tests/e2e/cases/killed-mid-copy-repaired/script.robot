# A run killed while it copies (a power loss, a deployment tool's time-out)
# leaves a data file replaced and a large one half written.
start
wait-window "Netzwerkwarnung" 30000
click 1
wait-window "Update-Programm" 30000
wait-progress 1001 20 60000
kill
# The next start puts the previous version back before it asks anything and
# says so in one box; the user then cancels the network warning.
start
wait-text "Ein Update wurde unterbrochen" 30000
record
click 1
wait-window "Netzwerkwarnung" 30000
click 2
wait-exit 30000
