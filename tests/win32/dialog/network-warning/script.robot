# Tests that the network warning opens as its template says with the focus
# on "weiter"; that Enter at once and "weiter" confirm with 1, and the close
# box, Escape and "Abbrechen" cancel with 2.
start netz netz netz netz netz
wait-window "Netzwerkwarnung"
record
focus
key enter
wait-text "Netzwerkwarnung 1"
read 65535
click 1
wait-window "Netzwerkwarnung"
close-box
wait-text "Netzwerkwarnung 2"
read 65535
click 1
wait-window "Netzwerkwarnung"
key escape
wait-text "Netzwerkwarnung 2"
read 65535
click 1
wait-window "Netzwerkwarnung"
click 2
wait-text "Netzwerkwarnung 2"
read 65535
click 1
wait-window "Netzwerkwarnung"
click 1
wait-text "Netzwerkwarnung 1"
read 65535
click 1
wait-exit 15000
