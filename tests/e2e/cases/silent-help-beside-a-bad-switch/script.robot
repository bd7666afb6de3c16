# With a silent switch the help goes into the log and nothing is shown; the
# misspelt switch starts no update and ends the run with 1639.
start /S /? /LGO=C:\robot\x.log
watch-exit 60000
