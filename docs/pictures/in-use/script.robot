# The in-use prompt for the main program; once the other program has let go,
# OK checks again and the update goes on.
start
wait-window "Netzwerkwarnung" 30000
click 1
wait-window "Kalmtor-Update" 30000
record
signal C:\robot\in-use-prompt.ready
wait-file C:\robot\in-use-prompt.taken 30000
signal C:\robot\release
wait-file C:\robot\released 10000
click 1
wait-window "Quenta-Update" 60000
click 1
wait-exit 30000
