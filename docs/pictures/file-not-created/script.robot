# Cancel in the retry prompt creates the file anyway; that fails, the error
# box says so and the update goes on (the template lies outside "bin").
start
wait-window "Netzwerkwarnung" 30000
click 1
wait-text "konnte nicht gel\xF6scht werden" 60000
click 2
wait-window "Fehler" 30000
record
signal C:\robot\error-box-create.ready
wait-file C:\robot\error-box-create.taken 30000
click 1
wait-window "Quenta-Update" 60000
click 1
wait-exit 30000
