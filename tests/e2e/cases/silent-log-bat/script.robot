# No .bat is made; the update goes on and logs at the default place.
start /S /LOG=C:\Startup\update.bat
watch-exit 60000
