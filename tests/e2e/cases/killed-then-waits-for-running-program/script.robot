# A silent update killed while it writes the large file (a deployment tool's
# time-out) leaves a data file replaced and a large one half written.
start /S /LOG=C:\robot\first.log
wait-file C:\Programme\Kalmtor\Daten\gross.dat 60000
kill
# The main program is started again from elsewhere, then the same Updater
# silently with a one-second wait: it repairs first, gives up the wait and
# ends with 4, before any change of its own.
launch C:\Andere\Kalmtor.exe C:\robot\kalmtor-runs 600
wait-file C:\robot\kalmtor-runs 30000
start /S /WAIT=1 /LOG=C:\robot\update.log
watch-exit 60000
