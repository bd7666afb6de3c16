# A whole full update: the network warning, the dialog while the main
# program runs, the retry prompt for the held template with the bar behind
# it, the success message.
start
wait-window "Netzwerkwarnung" 30000
signal C:\robot\network-warning.ready
wait-file C:\robot\network-warning.taken 30000
click 1
wait-window "Update-Programm f\xFCr Kalmtor" 10000
sleep 1000
read 1000
read 1001
signal C:\robot\update-dialog-waiting.ready
wait-file C:\robot\update-dialog-waiting.taken 30000
wait-text "konnte nicht gel\xF6scht werden" 60000
record
signal C:\robot\retry-prompt.ready
wait-file C:\robot\retry-prompt.taken 30000
# The dialog behind the prompt: the bar stands where the copy stopped.
wait-window "Update-Programm f\xFCr Kalmtor" 10000
read 1000
read 1001
signal C:\robot\update-dialog-copying.ready
wait-file C:\robot\update-dialog-copying.taken 30000
wait-text "konnte nicht gel\xF6scht werden" 10000
signal C:\robot\release
wait-file C:\robot\released 10000
click 4
wait-window "Quenta-Update" 60000
record
signal C:\robot\success-message.ready
wait-file C:\robot\success-message.taken 30000
click 1
wait-exit 30000
