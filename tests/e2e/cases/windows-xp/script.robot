# The refusal of old Windows versions comes after the title was set and
# "PROJEKTE" created; its OK ends the Updater with nothing copied.
start
wait-window "keine Betriebssystem" 30000
record
click 1
wait-exit 15000
