# The login dialog, shown by the dialog runner from the Updater's template:
# under Wine the user is always an administrator, so the Updater never asks.
start admin "Hans Meier"
wait-window "Admin-Rechte" 30000
record
signal C:\robot\login-dialog.ready
wait-file C:\robot\login-dialog.taken 30000
key escape
wait-text "Admin-Rechte 2"
click 1
wait-exit 15000
