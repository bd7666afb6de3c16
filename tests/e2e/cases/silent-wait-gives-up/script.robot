# A silent run waits two seconds for the running program, then ends without
# writing anything. Nothing shows.
start /S /WAIT=2 /LOG=C:\robot\update.log
watch-exit 30000
