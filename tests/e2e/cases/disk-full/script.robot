# The held template gives the "Datei kopieren" prompt; meanwhile another
# writer fills the disk and the holder lets go. After Retry the template is
# written, and the staging write of the main program comes out short: the
# message of a short write, then the undo puts the previous version back.
start
# The network warning of a full update: "weiter".
wait-window "Netzwerkwarnung" 30000
click 1
wait-text "konnte nicht gel\xF6scht werden" 30000
signal C:\robot\fill
wait-file C:\robot\filled 10000
signal C:\robot\release
wait-file C:\robot\released 10000
click 4
wait-text "konnte nicht komplett geschrieben werden" 30000
record
click 1
wait-text "Die bisherige Version wurde wiederhergestellt." 30000
click 1
wait-exit 30000
