# A run killed while it copies, then a silent start of the same Updater: it
# puts the previous version back, then updates as usual.
start
wait-window "Netzwerkwarnung" 30000
click 1
wait-window "Update-Programm" 30000
wait-progress 1001 20 60000
kill
start /S "/LOG=C:\robot\log.txt"
wait-exit 120000
