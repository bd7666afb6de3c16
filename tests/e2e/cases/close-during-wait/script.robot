# While the Updater waits for the running program, the user closes the
# dialog: the program ends and no payload file is written.
start
wait-window "Netzwerkwarnung" 30000
click 1
wait-window "Update-Programm f\xFCr Kalmtor" 10000
read 1000
sleep 1500
close-box
wait-exit 15000
