# The refusal of Windows versions before Vista.
start
wait-window "keine Betriebssystem" 30000
record
signal C:\robot\old-windows.ready
wait-file C:\robot\old-windows.taken 30000
click 1
wait-exit 15000
