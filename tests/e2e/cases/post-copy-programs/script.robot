# After the copy the runtime package runs and has ended before the success
# message shows; after OK the Updater ends (the main program is the desktop
# user's to start, and Wine runs no desktop shell).
start
# The network warning of a full update: "weiter".
wait-window "Netzwerkwarnung" 30000
click 1
wait-window "Quenta-Update" 60000
wait-file C:\robot\vcredist_x86.exe.txt 100
record
click 1
wait-exit 30000
