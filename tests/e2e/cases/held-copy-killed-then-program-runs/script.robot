# A silent update: the held data file cannot be moved aside, so after its
# retries the Updater copies it into its backup, and is killed 20 MB into
# that copy (a deployment tool's time-out). Its slot is the second in the
# journal (the data files come first, the replaced one before the held one).
start /S /LOG=C:\robot\first.log
wait-file C:\Programme\Kalmtor\~QuentaUpdate.alt 60000
wait-size C:\Programme\Kalmtor\~QuentaUpdate.alt\1.copy 20000000 60000
kill
# The reader lets go; the old main program is started again from the
# installation, then the same Updater silently with a one-second wait.
touch C:\robot\release
wait-file C:\robot\released 10000
launch C:\Programme\Kalmtor\bin\Kalmtor.exe C:\robot\kalmtor-runs 600
wait-file C:\robot\kalmtor-runs 30000
start /S /WAIT=1 /LOG=C:\robot\update.log
watch-exit 60000
