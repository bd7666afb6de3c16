# A worker's failure report: the error box over the update dialog, then the
# dialog closes and the worker ends with -1. Caption "Fehler", owner the
# dialog, an icon (control 1088), OK only, and WS_EX_TOPMOST (0x8) in the
# extended style: MB_ICONERROR | MB_SYSTEMMODAL as the robot can see it.
start
wait-window "Fehler"
record icons
click 1
wait-exit 15000
