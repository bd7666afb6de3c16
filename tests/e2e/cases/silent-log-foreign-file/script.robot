# The foreign file is not touched; the update goes on and logs at the
# default place, saying why.
start /S /LOG=C:\Logs\daten.txt
watch-exit 60000
